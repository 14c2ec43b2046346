// One start of the program for the start-up benchmark, in a process of its
// own (the environment names the data folders, as scripts/run does):
//
//   tsy_startup_probe make <pc tracks> <phone tracks> <song>
//       puts copies of the song in the home's music folder and on the
//       simulated phone's internal memory, once
//   tsy_startup_probe tsy
//       TSY on the simulated phone; at the moment its main window shows
//       the phone's pages it prints "ready <monotonic ns> <resident kB>
//       <peak resident kB> <the music page's rows>", the same with "whole"
//       once the pages are whole (what is read behind the first pages is
//       in), and closes the window
//   tsy_startup_probe floor
//       the toolkit's bare window showing the two folders' track counts,
//       read by a plain directory walk; "ready ..." once it is shown

#include "app/shell/main/MainWnd.h"
#include "app/shell/main/TSYApp.h"
#include "app/ui/controls/CNStatic.h"
#include "app/ui/controls/ControlHelpers.h"
#include "app/ui/support/FolderHelpers.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/support/UIMetrics.h"
#include "platform/base/text.h"
#include "platform/device/device_service.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "platform/wpd/device.h"
#include "testing/device/plugged_phone.h"
#include "tools/installer/ProgramServers.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace stdfs = std::filesystem;

namespace
{
long long MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:"); -1 unread.
long StatusKb(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
    {
        if (line.rfind(field, 0) == 0)
        {
            return std::strtol(line.c_str() + field.size(), nullptr, 10);
        }
    }
    return -1;
}

// "<word> <monotonic ns> <resident kB> <peak resident kB> <what>".
void Report(const char* word, const std::string& what)
{
    std::printf("%s %lld %ld %ld %s\n", word, MonotonicNs(), StatusKb("VmRSS:"), StatusKb("VmHWM:"),
                what.c_str());
    std::fflush(stdout);
}

void Ready(const std::string& what)
{
    Report("ready", what);
}

stdfs::path Root()
{
    const char* root = std::getenv("CORVANA_ROOT");
    return root != nullptr ? stdfs::path(root) : stdfs::path();
}

stdfs::path PCMusic()
{
    const char* home = std::getenv("HOME");
    return stdfs::path(home != nullptr ? home : "") / "Music";
}

void PutTracks(const stdfs::path& folder, int count, const stdfs::path& song)
{
    for (int i = 0; i < count; ++i)
    {
        const stdfs::path file =
            folder / ("Album " + std::to_string(i / 100)) / ("Track " + std::to_string(i) + ".mp3");
        if (!stdfs::exists(file))
        {
            stdfs::create_directories(file.parent_path());
            stdfs::copy_file(song, file);
        }
    }
}

std::size_t CountTracks(const stdfs::path& folder)
{
    std::size_t count = 0;
    std::error_code error;
    for (const auto& entry : stdfs::recursive_directory_iterator(folder, error))
    {
        count += entry.is_regular_file() && entry.path().extension() == ".mp3" ? 1 : 0;
    }
    return count;
}

std::string Rows(const PageData& page)
{
    return "pc-rows " + std::to_string(page.pcRows.size()) + " phone-rows " +
           std::to_string(page.phoneRows.size()) + " items " + std::to_string(page.items);
}

void WatchMainWindow(HWND, UINT, UINT_PTR, DWORD)
{
    static bool shown = false;
    static bool done = false;
    auto* window = dynamic_cast<CMainWnd*>(CWndMgt::GetInstance()->m_pMainWnd.load());
    if (done)
    {
        // The question of the phone's two volumes (first connection) would
        // hold the closing main window.
        CWndMgt::GetInstance()->CloseAllWindows();
        return;
    }
    if (window == nullptr || !window->IsUIPrepared())
    {
        return;
    }
    if (!shown)
    {
        shown = true;
        Ready(Rows(window->Page(enumMediaPage_Music)));
    }
    // The music page whole: what was read behind the first pages is in.
    if (!window->ArePagesWhole())
    {
        return;
    }
    done = true;
    const PageData page = window->Page(enumMediaPage_Music);
    Report("whole", Rows(page));
    platform::ui::PostMessageW(window->m_hWnd, 0x0010 /* WM_CLOSE */, 0, 0);
}

// The floor: the toolkit's window with one line of text, shown.
class CCountsWnd : public CPopupWnd
{
public:
    CCountsWnd(CResModule* resources, const RECT* rect, std::u16string text)
        : CPopupWnd(nullptr, rect, u"", TRUE), m_pResModule(resources), m_text(std::move(text))
    {
    }
    BOOL OnInitWnd() override
    {
        static const StaticCreateParams line{0, 0, 12, 10, 600, 22, 0};
        CBaseControl* label =
            CreateControl(enumCtrlType_Static, &line, nullptr, 0, 0, 0, m_pResModule, nullptr);
        platform::ui::SetWindowTextW(label != nullptr ? label->GetSafeHwnd() : nullptr,
                                     m_text.c_str());
        return TRUE;
    }
    void OnDeferredStart() override
    {
        Ready("floor");
        EndDialog(0);
    }

private:
    CResModule* m_pResModule;
    std::u16string m_text;
};

int Floor(const stdfs::path& phone)
{
    const std::u16string text =
        platform::base::Utf8ToUtf16(std::to_string(CountTracks(PCMusic())) + " PC tracks, " +
                                    std::to_string(CountTracks(phone / "Music")) + " phone tracks");
    platform::ui::EnsureUiApplication();
    InitUIMetrics();
    InitDefaultCtrlFonts();
    CResModule resources;
    if (!InitResourceModules(&resources))
    {
        return 1;
    }
    RECT rect{100, 100, 100 + kMainClientWidth, 100 + kMainClientHeight};
    {
        CCountsWnd window(&resources, &rect, text);
        static_cast<void>(window.Show());
    }
    FreeResourceModules(&resources);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    std::string error;
    const std::optional<corvana::testing::PluggedPhone> plugged =
        corvana::testing::PlugInSimulatedPhone(Root(), &error);
    if (!plugged)
    {
        std::fprintf(stderr, "tsy_startup_probe: the simulated phone: %s\n", error.c_str());
        return 1;
    }
    const stdfs::path& phone = plugged->internalVolume;
    int result = 2;
    if (mode == "make" && argc == 5)
    {
        PutTracks(PCMusic(), std::atoi(argv[2]), argv[4]);
        PutTracks(phone / "Music", std::atoi(argv[3]), argv[4]);
        result = 0;
    }
    else if (mode == "tsy")
    {
        if (!RegisterProgramServers(&error))
        {
            std::fprintf(stderr, "tsy_startup_probe: not registered: %s\n", error.c_str());
            return 1;
        }
        platform::ui::SetTimer(nullptr, 0, 2, &WatchMainWindow);
        result = TsyMain(argc, argv);
    }
    else if (mode == "floor")
    {
        result = Floor(phone);
    }
    platform::wpd::SetBackend(nullptr);
    platform::device::SetBackend(nullptr);
    return result;
}
