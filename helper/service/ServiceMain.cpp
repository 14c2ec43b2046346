/*
 * Runs the helper service process from its command line to its shutdown. ServiceMainEntry sets up
 * logging and then installs, removes or runs the service. A run starts the phone manager and the
 * agent link server, waits a bounded time for the agent, brings up the phone link core and then
 * pumps messages, passing the core's and the agent's on to the manager's thread. A stop travels
 * two ways at once, through a process-wide event for code that waits or polls and through WM_QUIT
 * for the blocked message loop. The teardown order matters, because the manager's thread calls
 * into the phone link.
 */
#include "helper/service/ServiceMain.h"

#include "helper/service/CorvaConnectServer.h"
#include "helper/service/Phone.h"
#include "helper/service/PhoneManager.h"
#include "helper/service/Process.h"
#include "helper/service/ServiceLog.h"
#include "lib/helperbase/UtilityLog.h"
#include "platform/base/text.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/paths.h"
#include "platform/fs/private_places.h"
#include "platform/module/library.h"
#include "platform/msg/hidden_window.h"
#include "platform/msg/queue.h"
#include "platform/service/user_units.h"
#include "platform/session/active_session.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "platform/sync/wait.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <optional>

namespace svc = platform::service;

namespace
{
constexpr const char* kRuleName = "70-corvana-phones.rules";

// Guards the creation of the event below, as the first caller of StopEvent may be on any thread.
std::mutex g_StopLock;
HANDLE g_hStopEvent = nullptr;
// Thread id of the message loop, or 0 while none can take a WM_QUIT.
std::atomic<DWORD> g_dwRunLoopThread{0};

HANDLE StopEvent()
{
    std::lock_guard hold(g_StopLock);
    if (!g_hStopEvent)
    {
        // Manual reset (TRUE), initially unset (FALSE). The run loop, the handshake wait and
        // IsServiceStopping all look at this event; with automatic reset the first look would use
        // up the stop and the others would miss it.
        g_hStopEvent = platform::sync::CreateEvent(TRUE, FALSE);
    }
    return g_hStopEvent;
}

std::string ProgramPath()
{
    return platform::module::GetModuleFileName(nullptr).string();
}

// The rule ships beside the program (udev/ in the source tree).
std::filesystem::path ShippedRule()
{
    const std::filesystem::path beside = platform::fs::ProgramFolder() / kRuleName;
    std::error_code ignored;
    // A failed lookup counts as "not there" and leads to the path fixed at build time, without an
    // exception.
    return std::filesystem::exists(beside, ignored)
               ? beside
               : std::filesystem::path(CORVANA_UDEV_RULE_SOURCE);
}

// The rule goes into the udev folder directly when it may be written there,
// else through pkexec of the system's install program.
bool InstallUdevRule()
{
    const char* pszFunction = "CmdInstallService";
    const std::optional<std::string> rule = platform::fs::ReadFileContent(ShippedRule());
    if (!rule)
    {
        LogError(pszFunction) << "no udev rule at " << ShippedRule().string().c_str();
        return false;
    }
    const std::filesystem::path target = svc::UdevRulesFolder() / kRuleName;
    std::error_code ignored;
    // The result can be ignored: if the folder could not be made, the write below fails too and
    // leads to the pkexec attempt.
    std::filesystem::create_directories(target.parent_path(), ignored);
    if (platform::fs::WriteFileAtomically(target, *rule))
    {
        return true;
    }
    // Only exit code 0 counts as installed; anything else falls through to the error.
    if (svc::RunAndWait({"/usr/bin/pkexec", "/usr/bin/install", "-m", "0644",
                         ShippedRule().string(), target.string()}) == 0)
    {
        return true;
    }
    LogError(pszFunction) << "the udev rule could not be installed to " << target.string().c_str();
    return false;
}

// Nothing is handled here because the run loop picks the phone link's messages out of the queue
// before they would be dispatched to this window.
LRESULT NotificationWindowProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    return platform::msg::DefWindowProcW(hWnd, nMessage, wParam, lParam);
}

// Starts the phone link core for the window: USB, socket and USB-network
// scanning, the service's folder for its settings, the window registered
// for the core's messages (this core delivers them to registered windows only).
void InitializePhoneLink(HWND hWnd)
{
    VYXInitParams params;
    params.scanFlags = VYX_SCAN_USB | VYX_SCAN_SOCKETS | VYX_SCAN_USB_NETWORK;
    params.hNotifyWnd = hWnd;
    params.registerFlags = VYX_REGISTER_NOTIFY_WINDOW;
    params.defaultSwitchMode = 0;
    const std::u16string folder =
        platform::base::Utf8ToUtf16(platform::fs::ProgramFolder().string());
    // Copies at most 32766 UTF-16 units, so a longer folder path is cut short instead of
    // overrunning the field.
    std::copy_n(folder.begin(), std::min<std::size_t>(folder.size(), 32766), params.configDir);
    params.testCommandOption = 8;
    params.detectionMode = 0;
    params.deviceIdMode = 32;
    params.enableBlankFlashTIROM = 0;
    // A failure is only logged: the run loop still starts, and the agent's messages are still
    // forwarded.
    if (const int nResult = VYXInitializeAndRegisterEx(&params))
    {
        LogError("CMessageWindow::WinProcCallback")
            << "VYXInitializeAndRegisterEx failed " << nResult;
    }
}
} // namespace

ServiceOptions DefaultServiceOptions()
{
    // Waits up to 30 seconds for the first handshake; the agent start delay is not given, so it
    // keeps the 1000 ms set in the struct.
    return {AgentLinkPath(), 30000};
}

HANDLE ServiceStopEvent()
{
    return StopEvent();
}

bool IsServiceStopping()
{
    // A timeout of 0 makes this a poll that returns at once.
    return platform::sync::WaitForSingleObject(StopEvent(), 0) == WAIT_OBJECT_0;
}

void RequestServiceStop()
{
    LogInfo("ServiceStop") << "SERVICE_CONTROL_STOP";
    // The event is set before the thread id is read. A stop that comes before the loop is up finds
    // id 0 and posts nothing, but the event stays set and ServiceStart sees it before it enters
    // the loop.
    platform::sync::SetEvent(StopEvent());
    if (const DWORD dwThread = g_dwRunLoopThread.load())
    {
        // GetMessageW does not watch the event, so a loop blocked in it needs this message to wake
        // and end.
        platform::msg::PostThreadMessageW(dwThread, WM_QUIT, 0, 0);
    }
}

int ServiceStart(const ServiceOptions& options)
{
    const char* pszFunction = "ServiceStart";
    UtilityLog::Scope scope(1, kServiceTag, pszFunction);
    LogInfo(pszFunction) << kServiceDisplayName << " is running";
    const DWORD dwThread = platform::sync::GetCurrentThreadId();
    MSG msg;
    // Peeking makes the system create this thread's message queue. It has to come before the id is
    // published, since a WM_QUIT posted to a thread without a queue would be lost.
    platform::msg::PeekMessageW(&msg, nullptr, 0, 0, platform::msg::PM_NOREMOVE);
    g_dwRunLoopThread = dwThread;
    HANDLE hStop = StopEvent();
    int nExit = 0;
    {
        // The phones are the active session's user's; a change of it is
        // told to the manager's thread, which asks again. The watch outlives
        // the manager's thread, which asks it.
        std::atomic<DWORD> dwManagerThread{0};
        // Declared after the thread id its callback refers to and before the manager whose check
        // asks it. Locals are destroyed in reverse order, so each outlives what uses it, on the
        // early return as well.
        std::optional<platform::session::ActiveSessionWatch> seat;
        seat.emplace(PhoneManager::kPhoneSeat,
                     [&dwManagerThread](bool)
                     {
                         platform::msg::PostThreadMessageW(
                             dwManagerThread.load(), PhoneManager::SessionChangedMessage(), 0, 0);
                     });
        PhoneManager manager;
        if (seat->Known())
        {
            manager.SetSessionCheck([&seat] { return seat->IsActive(); });
        }
        else
        {
            LogInfo(pszFunction) << "logind cannot say whose session is active ("
                                 << seat->Failure().c_str() << "): every phone is acted on";
        }
        if (!manager.Start())
        {
            LogError(pszFunction) << "EXCEPTION";
            g_dwRunLoopThread = 0;
            return 1;
        }
        dwManagerThread = manager.GetThreadId();
        CCorvaConnectServer server(dwThread, options.agentLinkPath);
        server.SetAgentStartDelay(options.dwAgentStartDelayMs);
        if (!server.Start())
        {
            // Not fatal: phones are still served without an agent.
            LogError(pszFunction) << "the agent link could not be started";
        }
        // The first handshake is awaited for a while, never past a stop.
        const HANDLE waits[2] = {server.GetHandshakeEvent(), hStop};
        // FALSE means that either handle ends the wait, so a stop during start-up does not have to
        // sit out the full handshake time.
        const DWORD dwWait =
            platform::sync::WaitForMultipleObjects(2, waits, FALSE, options.dwFirstHandshakeWaitMs);
        if (dwWait == WAIT_TIMEOUT)
        {
            LogInfo(pszFunction) << "no agent handshake yet, going on without it";
        }
        // The stop is tested by itself because the wait reports the lowest signalled index: with
        // both handles set it names the handshake and hides the stop.
        if (platform::sync::WaitForSingleObject(hStop, 0) != WAIT_OBJECT_0)
        {
            CCorvaConnectServer::SetupTasksAtFirstLaunch();
            CCorvaConnectServer::SendInstallMessage();
            HWND hWnd =
                platform::msg::CreateHiddenWindow(NotificationWindowProc, nullptr, nullptr,
                                                  platform::msg::HiddenWindowKind::TopLevel);
            if (!hWnd)
            {
                LogError(pszFunction) << "failed to initialize a notification receiver window";
                // Without the window there is no loop to run; control goes on to the common
                // clean-up below and the exit code is 1.
                nExit = 1;
            }
            else
            {
                InitializePhoneLink(hWnd);
                const ServiceMessages& messages = ServiceMessages::Get();
                const UINT forwarded[] = {messages.WM_VYX_DEVICE_ARRIVAL,
                                          messages.WM_VYX_MDMDEVICE_ARRIVAL,
                                          messages.WM_VYX_DEVICE_REMOVAL, messages.WM_AGENT,
                                          messages.WM_AGENT_DISCONNECTED};
                // The event is tested before each blocking read, so a stop that came before the
                // loop ends it at once. "> 0" also ends it on WM_QUIT (0) and on an error (-1),
                // which a plain non-zero test would take for a message.
                while (platform::sync::WaitForSingleObject(hStop, 0) != WAIT_OBJECT_0 &&
                       platform::msg::GetMessageW(&msg, nullptr, 0, 0) > 0)
                {
                    if (std::find(std::begin(forwarded), std::end(forwarded), msg.message) !=
                        std::end(forwarded))
                    {
                        // A WM_AGENT message carries a heap-allocated AgentServiceFrame in lParam.
                        // A successful post passes its ownership to the manager's thread; after a
                        // failed one nobody else would free it, so it is deleted here. The other
                        // forwarded messages have nothing released here.
                        if (!platform::msg::PostThreadMessageW(manager.GetThreadId(), msg.message,
                                                               msg.wParam, msg.lParam) &&
                            msg.message == messages.WM_AGENT)
                        {
                            delete reinterpret_cast<AgentServiceFrame*>(msg.lParam);
                        }
                        continue;
                    }
                    platform::msg::TranslateMessage(&msg);
                    platform::msg::DispatchMessageW(&msg);
                }
                LogInfo("CMessageWindow::WinProcCallback") << "WM_DESTROY";
                platform::msg::DestroyWindow(hWnd);
                // The manager's thread calls into the phone link (a session
                // change wakes it as a phone does): it ends, and the watch
                // that wakes it, before the link does.
                manager.Stop();
                dwManagerThread = 0;
                seat.reset();
                // The phone link logs how its shutdown went; the service
                // ends either way.
                static_cast<void>(VYXUninitialize());
            }
        }
        // From here on a further stop request sets the event but no longer posts WM_QUIT to a
        // thread that has left its loop.
        g_dwRunLoopThread = 0;
        // The server goes first (it tells the agent), then the phone manager.
    }
    // Done after the block above, so that IsServiceStopping stays true while the server and the
    // manager are being destroyed. The event resets only by hand and is shared by the process, so
    // without this a later ServiceStart would stop at once.
    platform::sync::ResetEvent(hStop);
    return nExit;
}

int CmdInstallService()
{
    const char* pszFunction = "CmdInstallService";
    UtilityLog::Scope scope(1, kServiceTag, pszFunction);
    const std::string program = ProgramPath();
    if (program.empty())
    {
        LogError(pszFunction) << "GetModuleFileName() failed: "
                              << static_cast<UINT>(ERROR_FILE_NOT_FOUND);
        return 1;
    }
    LogInfo(pszFunction) << "GetModuleFileName : " << program.c_str();
    std::string error;
    // The unit starts the program without arguments, which is the case ServiceMainEntry treats as
    // "run the service".
    svc::ServiceUnit unit{kServiceName, kServiceDisplayName, {program}};
    unit.sessionTarget = "graphical-session.target";
    if (!svc::InstallService(unit, &error))
    {
        LogError(pszFunction) << "CreateService() failed: " << error.c_str();
        return 1;
    }
    LogInfo(pszFunction) << kServiceDisplayName << " successfully installed";
    // The service is started only once the rule is in place. A failure here returns 1 with the
    // unit already installed but not started.
    if (!InstallUdevRule())
    {
        return 1;
    }
    if (!svc::StartService(kServiceName, &error))
    {
        LogError("WinMain") << "unable to start service: " << error.c_str();
        return 1;
    }
    LogInfo("WinMain") << "service started";
    return 0;
}

int CmdRemoveService()
{
    const char* pszFunction = "CmdRemoveService";
    UtilityLog::Scope scope(1, kServiceTag, pszFunction);
    bool bExisted = false;
    std::string error;
    if (!svc::RemoveService(kServiceName, &bExisted, &error))
    {
        LogError(pszFunction) << kServiceDisplayName << " removing failed: " << error.c_str();
        return 1;
    }
    // Removing a service that is not there counts as success, so the command can be repeated.
    if (!bExisted)
    {
        LogInfo(pszFunction) << "service(" << kServiceName << ") does not exist";
        return 0;
    }
    // Removal can succeed and still leave an error text from stopping; that is logged, and the
    // exit code stays 0.
    if (!error.empty())
    {
        LogError(pszFunction) << "stopping failed. service status: " << error.c_str();
    }
    LogInfo(pszFunction) << kServiceDisplayName << " successfully removed";
    return 0;
}

int ServiceMainEntry(const std::vector<std::string>& args)
{
    // What an older version left open to other users is closed before
    // anything is written.
    platform::fs::TightenSuiteFolders();
    UtilityLog::SetProgramTag(kServiceTag);
    UtilityLog::Init();
    LogInfo("WinMain") << std::string(98, '-').c_str();
    std::string version;
    ReadInstalledVersion(&version);
    // The first two characters are left out of the log: "ab12" is shown as "12", and a version of
    // two characters or fewer as nothing.
    LogInfo("WinMain") << "CorvaHelper version: "
                       << (version.size() > 2 ? version.substr(2) : "").c_str();
    std::string action;
    // Only a first argument with "-" or "/" is a command, in any case: "-Install" and "/INSTALL"
    // both install. One leading character is removed, so "--install" becomes "-install", matches
    // nothing and returns 1. An argument without such a prefix is ignored and the service runs.
    if (!args.empty() && (args[0].starts_with("-") || args[0].starts_with("/")))
    {
        action = args[0].substr(1);
        std::transform(action.begin(), action.end(), action.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (action == "install")
        {
            LogInfo("WinMain") << "Installing " << kServiceDisplayName;
            return CmdInstallService();
        }
        if (action == "remove")
        {
            LogInfo("WinMain") << "Removing " << kServiceDisplayName;
            return CmdRemoveService();
        }
        return 1;
    }
    LogInfo("WinMain") << "Starting " << kServiceDisplayName;
    // Must exist before ServiceStart and, as a local, lasts until that returns, so a stop signal
    // is turned into RequestServiceStop for the whole run.
    svc::StopSignals signals([] { RequestServiceStop(); });
    return ServiceStart(DefaultServiceOptions());
}
