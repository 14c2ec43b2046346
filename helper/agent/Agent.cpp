/*
 * Runs a user's agent on one message loop behind a hidden window. Frames from the service arrive
 * through the client's callback, are copied to the heap and posted to that window, and
 * OnUserMessage checks them and feeds them to the state machine; tasks travel the same way. Run
 * takes the mutex, then Start creates the window, enters the first state and only then starts the
 * client, and Shutdown ends the loop. The tray data is shared under m_AgentLock.
 */
#include "helper/agent/Agent.h"

#include "helper/agent/AgentLog.h"
#include "helper/agent/AgentSettings.h"
#include "helper/agent/AutoplaySuppress.h"
#include "helper/agent/BrowserProxy.h"
#include "platform/msg/hidden_window.h"
#include "platform/msg/modal_loop.h"
#include "platform/msg/queue.h"
#include "platform/msg/windows.h"
#include "platform/sync/mutex.h"
#include "platform/sync/wait.h"

#include <cstring>

namespace msg = platform::msg;

namespace
{
// One agent per user: each user's helper service starts its own, and a
// machine-wide name would let any user keep every other user's agent out.
constexpr const char16_t* kMutexName = u"Local\\{FF761C85-8F59-4fb1-ACDF-C3FEA065ADF8}";
constexpr const char16_t* kWindowTitle = u"{FF761C85-8F59-4fb1-ACDF-C3FEA065ADF8}";

// The caller must have checked that the payload is exactly as long as Record, for the copy reads
// that many bytes. Copying also avoids reading the record at an unsuitable alignment.
template <class Record>
Record RecordOf(const AgentServiceFrame& frame)
{
    Record record;
    std::memcpy(&record, frame.payload.data(), sizeof record);
    return record;
}
} // namespace

CCorvaConnectAgent::CCorvaConnectAgent(const AgentOptions& options)
    : m_pLaunchers(options.pLaunchers), m_pShell(options.pShell)
{
    m_pClient = std::make_unique<CCorvaConnectClient>(
        options.linkPath, [this](const AgentServiceFrame& frame) { PostFrame(frame); });
    m_pStateMachine = std::make_unique<CCorvaConnectAgentStateMachine>(this);
}

CCorvaConnectAgent::~CCorvaConnectAgent()
{
    // Stopped first, so that no new frame arrives while the queue is emptied below.
    m_pClient->Stop();
    if (m_pStateMachine->Launcher().IsOptionPickerOpen())
    {
        m_pShell->EndOptionPicker(0);
    }
    // Comes after the picker has been closed, so that the join does not wait on one still open.
    m_pStateMachine->Launcher().JoinOffer();
    if (m_hWnd)
    {
        // Frames and tasks still queued own what they point to.
        MSG queued;
        // The range takes only the two agent messages. Tasks are deleted without being run, as
        // they could still use an agent that is being torn down.
        while (msg::PeekMessageW(&queued, m_hWnd, WM_AGENT_FRAME, WM_AGENT_TASK, msg::PM_REMOVE))
        {
            if (queued.message == WM_AGENT_FRAME)
            {
                delete reinterpret_cast<AgentServiceFrame*>(queued.lParam);
            }
            else
            {
                delete reinterpret_cast<std::function<void()>*>(queued.lParam);
            }
        }
        HWND hWnd = m_hWnd;
        // Cleared before the window goes, so a post made meanwhile frees its frame or task at
        // once.
        m_hWnd = nullptr;
        msg::DestroyWindow(hWnd);
    }
    m_pStateMachine.reset();
    m_pClient.reset();
}

int CCorvaConnectAgent::Run()
{
    HANDLE hMutex = platform::sync::CreateMutex(FALSE, kMutexName);
    // Ownership decides, not creation: a second instance can also get a handle, but its wait of 0
    // ms fails at once and it leaves with 0.
    if (!hMutex || platform::sync::WaitForSingleObject(hMutex, 0) != WAIT_OBJECT_0)
    {
        LogInfo("CCorvaConnectAgent::Run") << "Another instance is already running";
        if (hMutex)
        {
            platform::sync::CloseHandle(hMutex);
        }
        return 0;
    }
    // A setting an earlier run left changed is put back first.
    AutoplaySuppress::Restore();
    static_cast<void>(CheckProxyDesktop());
    int nExit = 0;
    if (!Start())
    {
        LogError("CCorvaConnectAgent::Run") << "the message window could not be created";
        nExit = 1;
    }
    else
    {
        msg::RunMessageLoop();
    }
    // Reached after a failed start as well, so both paths hide the icon, undo the autoplay setting
    // and free the mutex.
    ShowTrayIcon(false);
    AutoplaySuppress::Restore();
    static_cast<void>(platform::sync::ReleaseMutex(hMutex));
    platform::sync::CloseHandle(hMutex);
    return nExit;
}

bool CCorvaConnectAgent::Start()
{
    m_hWnd = msg::CreateHiddenWindow(&CCorvaConnectAgent::WindowProc, this, kWindowTitle);
    if (!m_hWnd)
    {
        return false;
    }
    // The saved reminder is loaded before the first state, and that state is entered before the
    // client starts, so the first frame finds both in place.
    SetReminderOn(GetTOVSavedStatus());
    m_pStateMachine->ChangeState(StateInit);
    m_pClient->Start();
    // Asked before there was a window to hand it to.
    if (m_bStopRequested)
    {
        RequestStop();
    }
    return true;
}

void CCorvaConnectAgent::RequestStop()
{
    // Set before the post: without a window PostTask drops the task, and the flag is what lets
    // Start ask again. The task runs on the loop's thread, and of two requests the second finds
    // StateShuttingDown and does nothing.
    m_bStopRequested = true;
    PostTask(
        [this]
        {
            if (m_pStateMachine->GetCurrentState() != StateShuttingDown)
            {
                LogInfo("CCorvaConnectAgent::RequestStop") << "asked to end: shutting down";
                m_pStateMachine->ChangeState(StateShuttingDown);
            }
        });
}

void CCorvaConnectAgent::Shutdown()
{
    // From here PostFrame discards frames, while tasks can still be posted.
    m_bShutDown = true;
    // The client's thread may be the one waiting; the stop only marks and
    // closes, the join happens when the agent goes.
    m_pClient->Disconnect();
    if (m_pStateMachine->Launcher().IsOptionPickerOpen())
    {
        m_pShell->EndOptionPicker(0);
    }
    // Ends the loop of the calling thread only, so Shutdown has to run on the thread that is in
    // Run.
    msg::PostQuitMessage(0);
}

LRESULT CCorvaConnectAgent::WindowProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    if (nMessage == WM_AGENT_FRAME || nMessage == WM_AGENT_TASK)
    {
        if (CCorvaConnectAgent* pAgent = GetInstance())
        {
            return pAgent->OnUserMessage(nMessage, wParam, lParam);
        }
    }
    return msg::DefWindowProcW(hWnd, nMessage, wParam, lParam);
}

void CCorvaConnectAgent::PostFrame(const AgentServiceFrame& frame)
{
    auto* pFrame = new AgentServiceFrame(frame);
    // Ownership passes to the message only if the post succeeds; otherwise the copy is freed here.
    if (!m_hWnd || m_bShutDown ||
        !msg::PostMessageW(m_hWnd, WM_AGENT_FRAME, 0, reinterpret_cast<LPARAM>(pFrame)))
    {
        delete pFrame;
    }
}

void CCorvaConnectAgent::PostTask(std::function<void()> task)
{
    auto* pTask = new std::function<void()>(std::move(task));
    if (!m_hWnd || !msg::PostMessageW(m_hWnd, WM_AGENT_TASK, 0, reinterpret_cast<LPARAM>(pTask)))
    {
        delete pTask;
    }
}

LRESULT CCorvaConnectAgent::OnUserMessage(UINT nMessage, WPARAM, LPARAM lParam)
{
    if (nMessage == WM_AGENT_TASK)
    {
        // Takes ownership, so the task is freed even if it throws.
        std::unique_ptr<std::function<void()>> pTask(
            reinterpret_cast<std::function<void()>*>(lParam));
        (*pTask)();
        return 1;
    }
    if (nMessage != WM_AGENT_FRAME)
    {
        return 0;
    }
    const char* pszFunction = "CCorvaConnectAgent::OnUserMessage";
    std::unique_ptr<AgentServiceFrame> pFrame(reinterpret_cast<AgentServiceFrame*>(lParam));
    const AgentServiceFrame& frame = *pFrame;
    using Machine = CCorvaConnectAgentStateMachine;
    switch (frame.type)
    {
    case E_ServiceHandShake:
        LogInfo(pszFunction) << "E_ServiceHandShake - HANDSHAKE COMPLETED";
        if (CCorvaConnectClient::IsServiceHandshake(frame))
        {
            const Machine::ServiceHandshake message;
            m_pStateMachine->ProcessMessage(&message);
        }
        else
        {
            LogError(pszFunction) << "invalid handshake received";
            m_pClient->Disconnect();
        }
        break;
    case E_ServiceExit:
    {
        LogInfo(pszFunction) << "E_ServiceExit";
        const Machine::ServiceExit message;
        m_pStateMachine->ProcessMessage(&message);
        break;
    }
    case E_PhoneConnected:
        // An exact match is required before the bytes are copied: one byte too few or too many
        // drops the link.
        if (frame.payload.size() == sizeof(PhoneConnectedInfo))
        {
            const Machine::PhoneConnected message(RecordOf<PhoneConnectedInfo>(frame));
            m_pStateMachine->ProcessMessage(&message);
        }
        else
        {
            LogError(pszFunction) << "invalid handshake received";
            m_pClient->Disconnect();
        }
        break;
    case E_PhoneDisconnected:
        if (frame.payload.size() == sizeof(PhoneDisconnectedInfo))
        {
            const Machine::PhoneDisconnected message(RecordOf<PhoneDisconnectedInfo>(frame));
            m_pStateMachine->ProcessMessage(&message);
        }
        else
        {
            LogError(pszFunction) << "invalid handshake received";
            m_pClient->Disconnect();
        }
        break;
    case E_ICSMessage:
        if (frame.payload.size() == 4)
        {
            std::int32_t nCode = 0;
            // The four bytes are taken in the machine's own order, so 02 00 00 00 gives 2 on a
            // little-endian one.
            std::memcpy(&nCode, frame.payload.data(), 4);
            const Machine::ICSMessage message(nCode);
            m_pStateMachine->ProcessMessage(&message);
        }
        else
        {
            m_pClient->Disconnect();
        }
        break;
    case E_Disconnect:
        // Only logged: no message goes to the state machine.
        LogInfo(pszFunction) << "E_Disconnect";
        break;
    default:
        LogInfo(pszFunction) << "Message ignored";
        break;
    }
    return 1;
}

void CCorvaConnectAgent::ShowBalloon(const std::string& text)
{
    std::lock_guard hold(m_AgentLock);
    m_pShell->ShowBalloon(text);
}

void CCorvaConnectAgent::ShowTrayIcon(bool bShow)
{
    std::lock_guard hold(m_AgentLock);
    if (hideIcon)
    {
        LogInfo("CMessageProxy::ShowTrayIcon") << " NOT-SHOWING ICON............";
    }
    // The hideIcon setting only holds back showing; a call with false reaches the shell unchanged.
    m_pShell->ShowTrayIcon(bShow && !hideIcon);
}

void CCorvaConnectAgent::SetMenuFlag(std::uint32_t dwBits)
{
    std::lock_guard hold(m_AgentLock);
    // Bits add up until ClearMenuFlags: 1 and then 4 leave 5.
    m_Tray.dwMenuLaunch |= dwBits;
}

void CCorvaConnectAgent::ClearMenuFlags()
{
    std::lock_guard hold(m_AgentLock);
    m_Tray.dwMenuLaunch = 0;
}

void CCorvaConnectAgent::SetLaunchSelection(int nSelection)
{
    std::lock_guard hold(m_AgentLock);
    m_Tray.nLaunchSelection = nSelection;
}

void CCorvaConnectAgent::SetTSY15Installed(bool bValue)
{
    std::lock_guard hold(m_AgentLock);
    m_Tray.bTSY15Installed = bValue;
}

bool CCorvaConnectAgent::IsTSY15Installed()
{
    std::lock_guard hold(m_AgentLock);
    return m_Tray.bTSY15Installed;
}

void CCorvaConnectAgent::ToggleTOVState()
{
    bool bOn = false;
    {
        std::lock_guard hold(m_AgentLock);
        m_Tray.bReminderOn = !m_Tray.bReminderOn;
        bOn = m_Tray.bReminderOn;
    }
    // Saved outside the lock from the copy, so other users of the tray data do not wait for the
    // write.
    SetTOVSavedStatus(bOn);
}

void CCorvaConnectAgent::SetReminderOn(bool bOn)
{
    std::lock_guard hold(m_AgentLock);
    m_Tray.bReminderOn = bOn;
}

TrayData CCorvaConnectAgent::GetTrayData()
{
    std::lock_guard hold(m_AgentLock);
    return m_Tray;
}

// Reading also moves the tray's selection to the saved choice of the current phone. SetLaunchApp,
// by contrast, only saves, and RecordLaunch does both.
int CCorvaConnectAgent::GetLaunchApp()
{
    const int nChoice = ReadLaunchApp(GetPhoneKey());
    SetLaunchSelection(nChoice);
    return nChoice;
}

void CCorvaConnectAgent::SetLaunchApp(int nChoice)
{
    WriteLaunchApp(GetPhoneKey(), nChoice);
}

void CCorvaConnectAgent::RecordLaunch(int nChoice)
{
    SetLaunchSelection(nChoice);
    SetLaunchApp(nChoice);
}

std::string CCorvaConnectAgent::GetPhoneAddress() const
{
    return m_pStateMachine->GetPhoneAddress();
}

std::string CCorvaConnectAgent::GetPhoneKey() const
{
    return m_pStateMachine->GetPhoneKey();
}

int CCorvaConnectAgent::GetConnectionMode() const
{
    return m_pStateMachine->GetConnectionMode();
}
