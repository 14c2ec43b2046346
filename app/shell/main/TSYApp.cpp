/*
 * Takes the program from its entry to its exit code under a per-session file lock. TsyMain
 * initialises COM, then either runs the main window, if it was given the lock, or signals the
 * running instance. RunMainWindow keeps a fixed order: toolkit, folder permissions, data
 * migration, metrics and fonts, resources, then the modal window. The migration starts an external
 * converter and polls it against a deadline, so start-up waits for it.
 */
#include "app/shell/main/TSYApp.h"

#include "app/shell/main/MainWnd.h"
#include "app/ui/controls/ControlHelpers.h"
#include "app/ui/support/DeviceMgtLogger.h"
#include "app/ui/support/FolderHelpers.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/support/SystemQueries.h"
#include "app/ui/support/UIMetrics.h"
#include "platform/base/text.h"
#include "platform/com/creation.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/private_places.h"
#include "platform/logging/ledgerline_client.h"
#include "platform/msg/atoms.h"
#include "platform/ui/application.h"
#include "platform/ui/metrics.h"
#include "platform/ui/session_end.h"
#include "platform/ui/window.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
std::string U8(const WCHAR* text)
{
    return platform::base::Utf16ToUtf8(text);
}

std::string WithoutTrailingSeparator(std::string folder)
{
    // A lone "/" stays as it is; "/data//" becomes "/data".
    while (folder.size() > 1 && folder.back() == '/')
    {
        folder.pop_back();
    }
    return folder;
}
} // namespace

std::optional<CInstanceLock> CInstanceLock::Acquire(const std::filesystem::path& folder)
{
    const std::string path = (folder / "Corvana Tessaly(Dare).lock").string();
    // Close-on-exec matters: a flock belongs to the open file, so a converter that inherited the
    // descriptor and outlived this process would keep the lock held. The file stays on disk, but
    // only the lock on it counts, so a leftover file does not stop the next start.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        return std::nullopt;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close(fd);
        return std::nullopt;
    }
    return CInstanceLock(fd);
}

std::optional<CInstanceLock> CInstanceLock::OfSession()
{
    const std::optional<std::filesystem::path> runtime =
        platform::fs::GetRuntimeFolder(platform::fs::RuntimeScope::Session);
    return runtime ? Acquire(*runtime) : std::nullopt;
}

CInstanceLock::CInstanceLock(CInstanceLock&& other) noexcept : m_fd(other.m_fd)
{
    // Without this the moved-from object's destructor would close the descriptor and drop the lock
    // under its new owner.
    other.m_fd = -1;
}

CInstanceLock::~CInstanceLock()
{
    if (m_fd >= 0)
    {
        ::close(m_fd);
    }
}

void RaiseRunningInstance()
{
    const UINT message = platform::msg::RegisterWindowMessageW(kInstanceName);
    if (message != 0)
    {
        // The start is the user's action: its time lets the window
        // manager hand the running window the keyboard.
        platform::ui::PostMessageW(HWND_BROADCAST, message, platform::ui::GetDisplayTime(), 0);
    }
}

ConverterOutcome RunConverter(const std::filesystem::path& program,
                              const std::vector<std::string>& arguments,
                              std::chrono::milliseconds bound)
{
    if (::access(program.c_str(), X_OK) != 0)
    {
        return ConverterOutcome::NotInstalled;
    }
    // The argument vector holds bare pointers into these strings, so they are taken only after the
    // last insert, as growth could move the text. By convention the first word is the program
    // itself, and a null ends the list.
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
    {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
    {
        return ConverterOutcome::NotInstalled;
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (true)
    {
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        // Zero from waitpid means the child still runs. An error other than EINTR, such as no
        // child left to wait for, also ends the loop, since polling again would bring no result.
        if (done == child || (done < 0 && errno != EINTR))
        {
            return ConverterOutcome::Ended;
        }
        // Tested after the poll, so even a bound of zero looks at the child once.
        if (std::chrono::steady_clock::now() >= deadline)
        {
            // Left to finish on its own; a reaper thread keeps it from
            // lingering as a zombie.
            std::thread([child] { ::waitpid(child, nullptr, 0); }).detach();
            return ConverterOutcome::TimedOut;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool RunDataMigration(std::chrono::milliseconds bound)
{
    WCHAR version[50] = {};
    if (!GetPreinstalledVersion(version) || !IsUpdateModeUnset())
    {
        return false;
    }
    WCHAR newFolder[MAX_PATH] = {};
    WCHAR programFolder[MAX_PATH] = {};
    if (!InitDataRootFolder() || !CreateZoriDataFolder(newFolder) || !GetModuleDir(programFolder))
    {
        return false;
    }
    const std::filesystem::path converter = std::filesystem::path(U8(programFolder)) / "Formwright";
    LogDeviceMgtInfo(u"Data Migration starting...");
    const ConverterOutcome outcome =
        RunConverter(converter,
                     {WithoutTrailingSeparator(U8(GetDataRootFolder())),
                      WithoutTrailingSeparator(U8(newFolder)), U8(version)},
                     bound);
    LogDeviceMgtInfo(u"Data Migration Finished...");
    if (outcome != ConverterOutcome::Ended)
    {
        // Tried again at the next start: the data has not moved.
        LogDeviceMgtInfo(outcome == ConverterOutcome::NotInstalled
                             ? u"The data converter is not installed"
                             : u"The data converter did not end in time");
        return false;
    }
    return SetUpdateMode() != 0;
}

namespace
{
// Start-up of the running instance up to the end of its main window.
int RunMainWindow()
{
    // A start with no display to show the window on ends here, saying
    // which display it could not open (the connection's own end).
    platform::ui::EnsureUiApplication();
    // What an older version left open to other users is closed before
    // anything is written.
    platform::fs::TightenSuiteFolders();
    // The outcome is dropped: start-up goes on whether or not data was moved. The call blocks, by
    // default for up to about ten minutes, before the main window is made.
    static_cast<void>(RunDataMigration());

    // A logout closes the main window as a close by hand does.
    if (!platform::ui::WatchSessionEnd())
    {
        LogDeviceMgtInfo(u"The end of the session cannot be watched");
    }
    InitUIMetrics();
    InitDefaultCtrlFonts();
    auto resources = std::make_unique<CResModule>();
    if (!InitResourceModules(resources.get()))
    {
        std::fprintf(stderr, "TSY: the resource modules are missing\n");
        return 1;
    }
    const int frame = platform::ui::GetSystemMetrics(platform::ui::SM_CXFRAME);
    const int width = kMainClientWidth + 2 * frame;
    const int height = kMainClientHeight + frame +
                       platform::ui::GetSystemMetrics(platform::ui::SM_CYMENU) +
                       platform::ui::GetSystemMetrics(platform::ui::SM_CYCAPTION);
    const int screenWidth = platform::ui::GetSystemMetrics(platform::ui::SM_CXSCREEN);
    const int screenHeight = platform::ui::GetSystemMetrics(platform::ui::SM_CYSCREEN);
    // Centres the window: 1000 wide on a 1920 screen gives left 460 and right 1460. One wider than
    // the screen gets a negative left.
    RECT rect{(screenWidth - width) / 2, (screenHeight - height) / 2, 0, 0};
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
    WCHAR title[260] = {};
    INT_PTR result = -1;
    {
        // The inner scope destroys the window before the resource modules it was given are freed.
        auto window = std::make_unique<CMainWnd>(resources.get(), title, &rect);
        result = window->Show();
    }
    FreeResourceModules(resources.get());
    return result == 0 ? 0 : 1;
}
} // namespace

int TsyMain(int argc, char** argv)
{
    return TsyMain(argc, argv, CInstanceLock::OfSession());
}

int TsyMain(int, char**, std::optional<CInstanceLock> instance)
{
    if (FAILED(platform::com::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
    {
        std::fprintf(stderr, "TSY: COM could not be initialised\n");
        return 1;
    }
    int result = 1;
    // An empty lock does not say why it is empty, so the runtime folder is asked for again:
    // without one the start fails with 1, with one another instance is taken to be running and
    // this start ends with 0.
    if (instance)
    {
        result = RunMainWindow();
    }
    else if (!platform::fs::GetRuntimeFolder(platform::fs::RuntimeScope::Session))
    {
        std::fprintf(stderr, "TSY: no runtime folder for the instance lock\n");
    }
    else
    {
        RaiseRunningInstance();
        result = 0;
    }
    // Whatever way start-up ended: the logging library shut down, then the
    // thread's COM, then the instance lock let go.
    Ledgerline::CloseLogging();
    platform::com::CoUninitialize();
    // Coming after the logging and COM shutdown, this keeps the next start that gets the lock from
    // overlapping that cleanup.
    instance.reset();
    return result;
}
