/*
 * Runs a thread that probes a serial port for a phone in rounds and tells the session when one
 * appears or goes. Callers steer it through m_nState: Start, Suspend and WaitForState set a state
 * and wait for the event with which Run acknowledges it. Run reads the state anew on each pass,
 * acts on it and then sleeps until it is woken or the scan interval is over. The thread owns a
 * shared reference to the session, so a shared_ptr must already hold the session when Start
 * creates the thread.
 */
#include "phonelink/core/SerialScanner.h"

#include "phonelink/core/SerialSession.h"
#include "phonelink/protocols/CoreLink.h"
#include "platform/base/format.h"

#include <algorithm>
#include <cstring>

CVYXSerialScanner::CVYXSerialScanner(CVYXSerialDeviceSession* session) : m_pSession(session)
{
    const CString port = session->GetPortName();
    if (!platform::base::CopyWhole(m_szPortName, std::string_view(port.Str())))
    {
        LogCoreMessage(session->GetDeviceId(), VYX_LOG_ERROR, 2,
                       "CVYXSerialScanner - Port name of (%d) characters refused",
                       port.GetLength());
    }
}

CVYXSerialScanner::~CVYXSerialScanner()
{
    SetState(enumState_Exit);
}

void CVYXSerialScanner::ReadSettings()
{
    if (m_bSettingsRead)
    {
        return;
    }
    m_bSettingsRead = true;
    const int interval = 1000;
    const int wait = 30000;
    int value = 0;
    ReadIniInt("SERIAL_CFG", "ScanInterval", &interval, &value);
    // A lower bound as well as a default: 200 becomes 1000, 5000 stays.
    m_nScanInterval = static_cast<DWORD>(std::max(value, 1000));
    ReadIniInt("SERIAL_CFG", "ScanWaitTimeout", &wait, &value);
    m_nScanWaitTimeout = static_cast<DWORD>(std::max(value, 30000));
}

bool CVYXSerialScanner::Start()
{
    ReadSettings();
    if (HasThread())
    {
        LogCoreMessage(0xFFFF, 1, 8, "CVYXSerialScanner::Starting serial scanning thread");
        SetState(enumState_Run);
        return m_hStartedEvent.Wait(m_nScanWaitTimeout);
    }
    LogCoreMessage(0xFFFF, 1, 8, "CVYXSerialScanner::Creating serial scanning thread");
    // Set before the thread exists, because Run leaves at once on Exit and acknowledges the start
    // just when m_nPrevState is not Wait.
    m_nState = enumState_Run;
    m_nPrevState = enumState_Run;
    std::shared_ptr<CVYXSerialDeviceSession> session = m_pSession->shared_from_this();
    if (!CreateWorkerThread([this, session]() mutable { Run(std::move(session)); }))
    {
        LogCoreMessage(0xFFFF, 1, 8, "CVYXSerialScanner::Thread failed creation");
        return false;
    }
    // Acknowledged after the thread has registered, so that uninitialisation
    // that follows a start always finds it.
    return m_hStartedEvent.Wait(m_nScanWaitTimeout);
}

bool CVYXSerialScanner::WaitForState(int state, DWORD timeout)
{
    // Both values are stored before the Wait state is set, since the thread may read them as soon
    // as it sees that state. A timeout below 30000 ms is raised to it, so 5000 waits for up to 30
    // seconds.
    m_nAwaitedState = state;
    m_nStateBeforeWait = m_nState.load();
    SetState(enumState_Wait);
    if (m_hStateReachedEvent.Wait(std::max<DWORD>(timeout, 30000)))
    {
        return true;
    }
    // Not reached: the thread goes back to what it did before the wait
    // rather than probing for the state for ever.
    SetState(m_nStateBeforeWait);
    return false;
}

bool CVYXSerialScanner::Suspend()
{
    ReadSettings();
    SetState(enumState_Suspend);
    if (!HasThread() || m_hSuspendedEvent.Wait(m_nScanWaitTimeout))
    {
        return true;
    }
    LogCoreMessage(0xFFFF, 4, 8, "CVYXSerialScanner::Suspend failure");
    return false;
}

void CVYXSerialScanner::Round(CVYXSerialDeviceSession& session)
{
    // Acts on a change alone: a phone seen while connected, or none seen while not connected,
    // leaves the session as it is.
    const int state = session.DetectPhoneNew();
    if (state == enumSerialDetect_None && session.IsConnected())
    {
        session.OnDeviceRemoval();
    }
    else if (state != enumSerialDetect_None && !session.IsConnected())
    {
        session.OnDeviceArrival();
    }
}

void CVYXSerialScanner::Run(std::shared_ptr<CVYXSerialDeviceSession> session)
{
    // Uninitialisation asks the thread to end; it can never be killed. The
    // request reaches the session only while someone still holds it.
    if (CVYXSupervisor* supervisor = CVYXSupervisor::GetInstance())
    {
        std::weak_ptr<CVYXSerialDeviceSession> weak = session;
        supervisor->OnThreadEntrance(
            [weak]
            {
                if (std::shared_ptr<CVYXSerialDeviceSession> held = weak.lock())
                {
                    held->RequestScanEnd();
                }
                return 0;
            },
            m_end);
    }
    while (m_nState != enumState_Exit)
    {
        const int state = m_nState;
        if (state == enumState_Suspend)
        {
            LogCoreMessage(0xFFFF, 1, 8, "CVYXSerialScanner::Suspending scanning thread");
            m_hSuspendedEvent.Set();
            // Sleeps without a time limit. A wake that does not change the state leads back here
            // through `continue`, and the suspend is acknowledged again.
            m_hWakeEvent.Wait(INFINITE);
            m_hSuspendedEvent.Reset();
            continue;
        }
        if (state == enumState_Run)
        {
            // After a reached wait the thread goes back to its former state by itself, with no
            // Start to answer, so the started event is left alone.
            if (m_nPrevState != enumState_Wait)
            {
                m_hStartedEvent.Set();
            }
            Round(*session);
            m_hStartedEvent.Reset();
        }
        else if (state == enumState_Wait)
        {
            LogCoreMessage(0xFFFF, 1, 8,
                           "CVYXSerialScanner::Setting scanning thread into wait state");
            Round(*session);
            const int awaited = m_nAwaitedState;
            // A caller may have set another state during the round; without this second look at
            // m_nState the restore below would overwrite that command. An awaited state of -1
            // accepts the outcome of one round, whatever it is.
            if (m_nState == enumState_Wait &&
                (awaited == -1 || session->GetDetectState() == awaited))
            {
                m_nState = m_nStateBeforeWait.load();
                m_nPrevState = enumState_Wait;
                m_hStateReachedEvent.Set();
                continue;
            }
        }
        m_hWakeEvent.Wait(m_nScanInterval);
    }
    session->ClosePort();
    if (CVYXSupervisor* current = CVYXSupervisor::GetInstance())
    {
        current->OnThreadExit();
    }
    // The last reference may be this one: the session then goes with the
    // thread, which lets itself go (the worker's destructor).
    session.reset();
}
