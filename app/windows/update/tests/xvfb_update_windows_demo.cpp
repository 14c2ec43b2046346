// Shows one update window on the display it is given while its worker is
// busy, prints its outer size and every text control whose text does not
// fit, takes a screenshot of the display with ImageMagick's import and
// closes:  xvfb_update_windows_demo check|device <screenshot.png>
// The program update check asks the service the INI file beside the
// program names; the phone update's device manager lists no phone and
// takes its time reloading the data.

#include "app/windows/frame/tests/xvfb_report.h"
#include "app/windows/update/CCheckForDeviceUpdateWnd.h"
#include "app/windows/update/CCheckForUpdateWnd.h"
#include "app/windows/update/DeviceUpdateHost.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace
{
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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: xvfb_update_windows_demo check|device <screenshot.png>\n");
        return 2;
    }
    CResModule resources;
    if (!feature_windows_test::PrepareDisplayProgram(resources))
    {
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
    feature_windows_test::ReportOnceOnScreen(*window, argv[2]);
    const INT_PTR result = window->Show();
    window.reset();
    SetDeviceUpdateHost(nullptr);
    FreeResourceModules(&resources);
    return result == 0 ? 0 : 1;
}
