/*
 * Feeds window commands through one worker thread. Callers turn command types into small objects
 * and append them to a locked queue; the worker looks at the front one, polls until it may run,
 * executes it, polls until its effect shows and only then pops it. Most commands post a message to
 * the main window and judge readiness and completion by the window registry. Stopping sets a flag
 * that each wait tests, then joins the worker, so a reset can clear the queue with nobody using
 * it.
 */
#include "app/shell/main/RemoteCommandController.h"

#include "app/shell/main/ShellMessages.h"
#include "app/ui/support/DeviceMgtLogger.h"
#include "app/ui/windows/CPopupWnd.h"
#include "app/ui/windows/CWndMgt.h"
#include "platform/ui/window.h"

#include <cstdarg>

namespace
{
CWndMgt* Registry()
{
    return CWndMgt::GetInstance();
}

bool NoSubWindow()
{
    return Registry()->GetWindowCount() == 0;
}

// Without a main window or its handle the message is dropped without a sign to the caller, and the
// command still counts as executed.
void PostToMain(UINT message, WPARAM wParam = 0)
{
    CPopupWnd* main = Registry()->m_pMainWnd.load();
    if (main != nullptr && main->m_hWnd != nullptr)
    {
        platform::ui::PostMessageW(main->m_hWnd, message, wParam, 0);
    }
}

// A command that posts its message unless a window of one of the types is
// open, runs only with no sub-window open and is finished at once.
class CPostCmd : public IWndCommand
{
public:
    CPostCmd(std::int32_t type, UINT message, DWORD blockingTypes)
        : m_type(type), m_message(message), m_blocking(blockingTypes)
    {
    }
    void Execute() override
    {
        // Tests the type mask one bit at a time; shifting the top bit out of the unsigned value
        // gives 0, which ends the loop. CanExecute looked at the registry earlier, so this second
        // look catches a blocking window opened in between.
        for (DWORD bit = 1; bit != 0; bit <<= 1)
        {
            if ((m_blocking & bit) != 0 && Registry()->HasWindowOfType(bit))
            {
                return;
            }
        }
        PostToMain(m_message);
    }
    bool CanExecute() override { return NoSubWindow(); }
    bool IsFinished() override { return true; }
    std::int32_t Type() const override { return m_type; }

private:
    std::int32_t m_type;
    UINT m_message;
    DWORD m_blocking;
};

// Finished only once the registry is empty, so a following command that needs no sub-window open
// finds that condition met.
class CCloseAllSubWndCmd : public IWndCommand
{
public:
    void Execute() override { Registry()->CloseAllWindows(); }
    bool CanExecute() override { return true; }
    bool IsFinished() override { return NoSubWindow(); }
    std::int32_t Type() const override { return enumCommandType_CloseAllSubWnd; }
};

// Closes the windows but spares the device switching one.
class CCloseSpecialWndCmd : public IWndCommand
{
public:
    void Execute() override
    {
        Registry()->CloseAllExcept(enumWndType_DeviceSwitching, kEndOfTypeList);
    }
    bool CanExecute() override { return true; }
    bool IsFinished() override
    {
        // With the switching window still open the count must fall to exactly 1, that window
        // itself; without it the count must be 0.
        return Registry()->HasWindowOfType(enumWndType_DeviceSwitching)
                   ? Registry()->GetWindowCount() == 1
                   : NoSubWindow();
    }
    std::int32_t Type() const override { return enumCommandType_CloseSpecialWnd; }
};

// Unlike its base, it holds the queue until the posted message has led to a registered window. If
// that window is already open, Execute posts nothing and this test holds at once.
class CShowDisconnectedWndCmd : public CPostCmd
{
public:
    CShowDisconnectedWndCmd()
        : CPostCmd(enumCommandType_ShowDisconnectedWnd, WM_TSY_SHOW_DISCONNECTED,
                   enumWndType_DeviceDisconnected)
    {
    }
    bool IsFinished() override
    {
        return Registry()->HasWindowOfType(enumWndType_DeviceDisconnected);
    }
};

// Waits for nothing: it posts even while sub-windows are open, which a CPostCmd would not do.
class CModeSwitchSucceedCmd : public IWndCommand
{
public:
    void Execute() override { PostToMain(WM_TSY_MODESWITCH_SUCCEED, enumDataLoad_DeviceConnect); }
    bool CanExecute() override { return true; }
    bool IsFinished() override { return true; }
    std::int32_t Type() const override { return enumCommandType_ModeSwitchSucceed; }
};

// Stands in for an unknown type, so that CreateCommand never returns null; it passes through the
// queue without effect and keeps its type for the log.
class CNoCommand : public IWndCommand
{
public:
    explicit CNoCommand(std::int32_t type) : m_type(type) {}
    void Execute() override {}
    bool CanExecute() override { return true; }
    bool IsFinished() override { return true; }
    std::int32_t Type() const override { return m_type; }

private:
    std::int32_t m_type;
};
} // namespace

CRemoteCommandController* CRemoteCommandController::GetInstance()
{
    // A window that never closes must not hold device handling for good.
    static CRemoteCommandController instance(
        std::chrono::milliseconds(500), std::chrono::milliseconds(100), std::chrono::seconds(120));
    return &instance;
}

// Each command has two waits, and the bound applies to each. With a bound of 120 seconds a command
// may hold the queue for about 240 seconds, plus its own Execute.
CRemoteCommandController::CRemoteCommandController(std::chrono::milliseconds idlePoll,
                                                   std::chrono::milliseconds poll,
                                                   std::chrono::milliseconds bound)
    : m_idlePoll(idlePoll), m_poll(poll), m_bound(bound)
{
    Start();
}

CRemoteCommandController::~CRemoteCommandController()
{
    // Lets a Reset under way on another thread finish first; the worker must be joined here, since
    // destroying a joinable std::thread ends the program.
    std::lock_guard turn(m_resetLock);
    Stop();
}

std::unique_ptr<IWndCommand> CRemoteCommandController::CreateCommand(std::int32_t type)
{
    LogDeviceMgtInfo(u"Create command, cmdType: %d", static_cast<int>(type));
    switch (type)
    {
    case enumCommandType_CloseAllSubWnd:
        return std::make_unique<CCloseAllSubWndCmd>();
    case enumCommandType_CloseSpecialWnd:
        return std::make_unique<CCloseSpecialWndCmd>();
    case enumCommandType_SetUIWhenDisconnected:
        return std::make_unique<CPostCmd>(type, WM_TSY_SET_UI_DISCONNECTED,
                                          enumWndType_DeviceDisconnected);
    case enumCommandType_ShowDisconnectedWnd:
        return std::make_unique<CShowDisconnectedWndCmd>();
    case enumCommandType_DoModeSwitch:
        return std::make_unique<CPostCmd>(type, WM_TSY_SHOW_MODE_SWITCHING,
                                          enumWndType_DeviceDisconnected |
                                              enumWndType_DeviceSwitching);
    case enumCommandType_ModeSwitchSucceed:
        return std::make_unique<CModeSwitchSucceedCmd>();
    case enumCommandType_CheckMutipleStorage:
        return std::make_unique<CPostCmd>(type, TSY_SHOW_MUTIPLE_DLG_MESSAGE,
                                          enumWndType_DeviceDisconnected);
    case enumCommandType_CheckQuillon:
        return std::make_unique<CPostCmd>(type, WM_TSY_CHECK_QUILLON,
                                          enumWndType_DeviceDisconnected);
    case enumCommandType_CompleteUIPreparation:
        return std::make_unique<CPostCmd>(type, WM_TSY_UI_PREPARED, enumWndType_DeviceDisconnected);
    default:
        return std::make_unique<CNoCommand>(type);
    }
}

void CRemoteCommandController::AddCommand(std::int32_t type, ...)
{
    va_list types;
    va_start(types, type);
    // The list must end with kEndOfCommands, as nothing else stops the reading of arguments. Each
    // command is queued under its own lock, so commands from other threads may land between those
    // of one call.
    for (std::int32_t next = type; next != kEndOfCommands; next = va_arg(types, std::int32_t))
    {
        Add(CreateCommand(next));
    }
    va_end(types);
}

void CRemoteCommandController::AddSingleCommand(std::int32_t type)
{
    Add(CreateCommand(type));
}

void CRemoteCommandController::Add(std::unique_ptr<IWndCommand> command)
{
    {
        std::lock_guard guard(m_lock);
        m_commands.push_back(std::move(command));
    }
    m_wake.notify_one();
}

std::size_t CRemoteCommandController::Pending()
{
    std::lock_guard guard(m_lock);
    // Includes the command now being run, because the worker pops it only afterwards.
    return m_commands.size();
}

void CRemoteCommandController::Reset()
{
    std::lock_guard turn(m_resetLock);
    // The worker uses the front command through a raw pointer without the lock, so it must be
    // joined before the queue is cleared. Commands added in between are cleared too.
    Stop();
    {
        std::lock_guard guard(m_lock);
        m_commands.clear();
    }
    Start();
}

void CRemoteCommandController::Start()
{
    // Must be cleared before the thread starts, or the new worker would see the old stop and leave
    // at once.
    m_bStop = false;
    m_worker = std::thread([this] { ThreadProc(); });
}

void CRemoteCommandController::Stop()
{
    {
        // Under the lock, so an idle worker cannot miss it between its look and its wait.
        std::lock_guard guard(m_lock);
        m_bStop = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable())
    {
        // Returns only after a running Execute has ended and a sleeping wait has noticed the flag,
        // which can take one poll interval. Called on the worker itself, it would be a thread
        // joining itself.
        m_worker.join();
    }
}

template <class Test>
bool CRemoteCommandController::WaitUntil(Test test)
{
    const auto deadline = std::chrono::steady_clock::now() + m_bound;
    while (!m_bStop)
    {
        // The test comes before the deadline check, so it runs at least once even with a bound of
        // 0, and once more after the last sleep. False means either the bound passed or a stop;
        // callers tell them apart by m_bStop.
        if (test())
        {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(m_poll);
    }
    return false;
}

void CRemoteCommandController::ThreadProc()
{
    while (!m_bStop)
    {
        IWndCommand* command = nullptr;
        {
            std::unique_lock guard(m_lock);
            if (m_commands.empty())
            {
                m_wake.wait_for(guard, m_idlePoll,
                                [this] { return m_bStop || !m_commands.empty(); });
                // Goes back to the loop head whatever ended the wait, so the stop flag and the
                // queue are both looked at afresh.
                continue;
            }
            // The pointer stays valid after the lock is released: adding to the deque does not
            // move the command object, and it is destroyed only by this thread's pop or after this
            // thread is joined.
            command = m_commands.front().get();
        }
        if (WaitUntil([&] { return command->CanExecute(); }))
        {
            command->Execute();
            if (!WaitUntil([&] { return command->IsFinished(); }) && !m_bStop)
            {
                LogDeviceMgtInfo(u"Command %d did not finish in time, taking the next",
                                 static_cast<int>(command->Type()));
            }
        }
        else if (!m_bStop)
        {
            LogDeviceMgtInfo(u"Command %d could not run in time, dropped",
                             static_cast<int>(command->Type()));
        }
        if (m_bStop)
        {
            // Leaves the command in the queue; Reset or the destructor of the controller disposes
            // of it.
            break;
        }
        std::lock_guard guard(m_lock);
        if (!m_commands.empty())
        {
            m_commands.pop_front();
        }
    }
}
