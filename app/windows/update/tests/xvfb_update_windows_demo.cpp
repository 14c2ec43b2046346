// Shows one update window on the display it is given while its worker is
// busy, prints its outer size and every text control whose text does not
// fit, takes a screenshot of the display with ImageMagick's import and
// closes:  xvfb_update_windows_demo check|device <screenshot.png>
// The program update check asks the service the INI file beside the
// program names; the phone update's device manager lists no phone and
// takes its time reloading the data.

#include "app/ui/controls/ControlHelpers.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/support/UIMetrics.h"
#include "app/windows/update/CCheckForDeviceUpdateWnd.h"
#include "app/windows/update/CCheckForUpdateWnd.h"
#include "app/windows/update/DeviceUpdateHost.h"
#include "platform/base/text.h"
#include "platform/ui/application.h"
#include "platform/ui/dc.h"
#include "platform/ui/window.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace platform::ui;

namespace
{
CFeatureWnd* g_window = nullptr;
std::string g_shot;

class SlowReload : public IDeviceUpdateHost
{
public:
    std::int32_t GetCurrentMode() override { return 1; }
    void SetCurrentMode(std::int32_t) override {}
    int GetDeviceNum() override { return 0; }
    bool IsCurrentDevicePresent(int) override { return false; }
    int SetGlobalProperty(std::int32_t, std::int32_t) override { return 0; }
    bool ModeSwitch(std::int32_t) override { return false; }
    std::int32_t StartFWLUpdate(HWND) override { return 0; }
    void SetModeSwitchRemoveCallback() override {}
    void ClearCurrentDevice() override {}
    void HandleDeviceArrival() override {}
    bool IsWmpSupported() override { return true; }
    void SelectProfile() override {}
    void ReloadData(bool) override { std::this_thread::sleep_for(std::chrono::seconds(4)); }
    void ClearTaskReady() override {}
};

void Report()
{
    RECT rect{};
    GetWindowRect(g_window->GetSafeHwnd(), &rect);
    std::printf("size %ld %ld\n", static_cast<long>(rect.right - rect.left),
                static_cast<long>(rect.bottom - rect.top));
    int checked = 0;
    for (std::size_t slot = 0; slot < kMaxControls && g_window->GetCtrlRecord(slot); ++slot)
    {
        const CtrlRecord* record = g_window->GetCtrlRecord(slot);
        HWND control = record->pCtrl ? record->pCtrl->GetSafeHwnd() : nullptr;
        const std::u16string text = control ? GetWindowTextString(control) : std::u16string();
        if (text.empty() || !IsWindowVisible(control))
        {
            continue;
        }
        RECT box{};
        GetClientRect(control, &box);
        HDC dc = GetDC(control);
        HGDIOBJ old = SelectObject(dc, GetCtrlFontObject(control));
        SIZE extent{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
        SelectObject(dc, old);
        ReleaseDC(control, dc);
        const int room = box.right - box.left - (record->nType == enumCtrlType_Button ? 20 : 0);
        const int lines = std::max<int>(1, (box.bottom - box.top) / std::max<int>(1, extent.cy));
        ++checked;
        if (extent.cx > room * lines)
        {
            std::printf("overflow %d>%dx%d %s\n", static_cast<int>(extent.cx), room, lines,
                        platform::base::Utf16ToUtf8(text).c_str());
        }
    }
    std::printf("texts %d\n", checked);
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0)
    {
        execlp("import", "import", "-window", "root", g_shot.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::printf("shot %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::fflush(stdout);
    g_window->EndDialog(0);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: xvfb_update_windows_demo check|device <screenshot.png>\n");
        return 2;
    }
    g_shot = argv[2];
    EnsureUiApplication();
    InitUIMetrics();
    InitDefaultCtrlFonts();
    CResModule resources;
    if (!InitResourceModules(&resources))
    {
        std::fprintf(stderr, "no resource modules\n");
        return 1;
    }
    SlowReload host;
    SetDeviceUpdateHost(&host);
    std::unique_ptr<CFeatureWnd> window;
    if (std::string(argv[1]) == "check")
    {
        window = std::make_unique<CCheckForUpdateWnd>(&resources, nullptr);
    }
    else
    {
        window = std::make_unique<CCheckForDeviceUpdateWnd>(&resources, nullptr);
    }
    g_window = window.get();
    SetTimer(nullptr, 0, 1500,
             [](HWND, UINT, UINT_PTR id, DWORD)
             {
                 KillTimer(nullptr, id);
                 Report();
             });
    const INT_PTR result = window->Show();
    window.reset();
    SetDeviceUpdateHost(nullptr);
    FreeResourceModules(&resources);
    return result == 0 ? 0 : 1;
}
