#pragma once

// For the feature windows' programs that run on an X server of a test's
// own: prints a shown window's outer size, the screen rectangle of every
// visible panel and every visible text control whose text does not fit its
// control ("size", "panel", "overflow", "texts" lines), then takes a
// screenshot of the display with ImageMagick's import ("shot" and its exit
// code). A loaded machine may take a while to put a shown window on the
// screen: ShowsItsBackground tells when it is there, and ReportOnceOnScreen
// waits for it.

#include "app/ui/controls/ControlHelpers.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/support/UIMetrics.h"
#include "app/windows/frame/CFeatureWnd.h"
#include "app/windows/frame/FeatureHost.h"
#include "platform/base/text.h"
#include "platform/ui/application.h"
#include "platform/ui/dc.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace feature_windows_test
{
// What a window's program sets up before it makes its window: the
// application, the metrics and fonts, and the resource modules (false,
// told on standard error, without them).
inline bool PrepareDisplayProgram(CResModule& resources)
{
    // The shell as without a phone, its settings naming a compatibility page.
    class DisplayHost : public IFeatureHost
    {
    public:
        bool HasDevice() override { return false; }
        void HandleDeviceGone() override {}
        void StopVerifyDisconnectedTimer() override {}
        void ClearScheduledTasks() override {}
        const char16_t* CompatibilityPage() override { return u"https://example.invalid/compat"; }
    };
    static DisplayHost host;
    SetFeatureHost(&host);
    platform::ui::EnsureUiApplication();
    InitUIMetrics();
    InitDefaultCtrlFonts();
    if (!InitResourceModules(&resources))
    {
        std::fprintf(stderr, "no resource modules\n");
        return false;
    }
    return true;
}

// Whether the window has reached the screen: the pixel just inside its
// client area's top-left corner shows the white background every feature
// window (and every message box) has there.
inline bool ShowsItsBackground(CPopupWnd& window)
{
    POINT corner{2, 2};
    if (!platform::ui::ClientToScreen(window.GetSafeHwnd(), &corner))
    {
        return false;
    }
    const std::string command = "import -window root -crop 1x1+" + std::to_string(corner.x) + "+" +
                                std::to_string(corner.y) + " txt:- 2>/dev/null";
    FILE* pixel = popen(command.c_str(), "r");
    if (!pixel)
    {
        return false;
    }
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pixel))
    {
        text += buffer;
    }
    pclose(pixel);
    return text.find("#FFFFFF") != std::string::npos;
}

inline void ReportShownWindow(CPopupWnd& window, const std::string& shot)
{
    using namespace platform::ui;
    RECT rect{};
    GetWindowRect(window.GetSafeHwnd(), &rect);
    std::printf("size %ld %ld\n", static_cast<long>(rect.right - rect.left),
                static_cast<long>(rect.bottom - rect.top));
    int checked = 0;
    for (std::size_t slot = 0; slot < kMaxControls && window.GetCtrlRecord(slot); ++slot)
    {
        const CtrlRecord* record = window.GetCtrlRecord(slot);
        if (!record->pCtrl)
        {
            continue;
        }
        HWND control = record->pCtrl->GetSafeHwnd();
        if (record->nType == enumCtrlType_Panel && IsWindowVisible(control))
        {
            RECT panel{};
            GetWindowRect(control, &panel);
            std::printf("panel %ld %ld %ld %ld\n", static_cast<long>(panel.left),
                        static_cast<long>(panel.top), static_cast<long>(panel.right),
                        static_cast<long>(panel.bottom));
        }
        const std::u16string text = GetWindowTextString(control);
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
        // A check box's or button's text shares its box with the mark or the frame.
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
        execlp("import", "import", "-window", "root", shot.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::printf("shot %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::fflush(stdout);
}

// Reports the window once it has been up for a moment and is on the
// screen, or at the bound with what the screen has then; then runs
// `after` (which may print more) and ends the window's dialog.
inline void ReportOnceOnScreen(CPopupWnd& window, const std::string& shot,
                               void (*after)(CPopupWnd&) = nullptr)
{
    struct Pending
    {
        CPopupWnd* window;
        std::string shot;
        void (*after)(CPopupWnd&);
        UINT elapsedMs;
    };
    static Pending pending;
    pending = Pending{&window, shot, after, 0};
    constexpr UINT kTickMs = 250;
    constexpr UINT kSettleMs = 1500;
    constexpr UINT kBoundMs = 30000;
    platform::ui::SetTimer(
        nullptr, 0, kTickMs,
        [](HWND, UINT, UINT_PTR id, DWORD)
        {
            pending.elapsedMs += kTickMs;
            if (pending.elapsedMs < kSettleMs ||
                (pending.elapsedMs < kBoundMs && !ShowsItsBackground(*pending.window)))
            {
                return;
            }
            platform::ui::KillTimer(nullptr, id);
            ReportShownWindow(*pending.window, pending.shot);
            if (pending.after)
            {
                pending.after(*pending.window);
            }
            pending.window->EndDialog(0);
        });
}
} // namespace feature_windows_test
