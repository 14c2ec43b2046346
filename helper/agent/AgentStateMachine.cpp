/*
 * Turns the service's messages into state changes and program starts for a connected phone. A
 * phone-connected message that arrives in StateServiceEnabled or StatePhoneIsDisconnected first
 * switches the machine to StatePhoneConnected and is then processed again, so that state's handler
 * passes it to Decide. Decide updates the tray icon, menu flags and phone texts, then chooses a
 * program from connection kind, phone class and launch choice. The launch flags are reset on
 * entering StatePhoneConnected and shared by further messages of the same connection. StateInit
 * ignores phone messages, and StateShuttingDown has no way out.
 */
#include "helper/agent/AgentStateMachine.h"

#include "helper/agent/Agent.h"
#include "helper/agent/AgentLog.h"
#include "helper/agent/AgentSettings.h"
#include "helper/agent/AutoplaySuppress.h"

#include <cstring>

namespace
{
using Machine = CCorvaConnectAgentStateMachine;

std::string FieldText(const char* pField, std::size_t size)
{
    // The field has a fixed size and may be filled to its last byte with no terminator, so strnlen
    // stops at the size: 8 used bytes in an 8-byte field give 8 characters, not a read past the
    // end.
    return std::string(pField, strnlen(pField, size));
}

void LogServiceExit(const char* pszFunction)
{
    LogInfo(pszFunction) << "ServiceExit";
}
} // namespace

Machine::PhoneDisconnected::PhoneDisconnected(const PhoneDisconnectedInfo& info) : info(info)
{
    // This takes effect when the message is built, before a state sees it, and so even when the
    // current state ignores the message. The desktop's own setting is put back later, on entry to
    // StatePhoneIsDisconnected.
    if (CCorvaConnectAgent* pAgent = CCorvaConnectAgent::GetInstance())
    {
        pAgent->m_bShallSuppressAutoWin = false;
    }
}

class Machine::CStateInit : public State<StateInit>
{
public:
    void HandleMessage(const MessageBase* pMessage) override
    {
        switch (pMessage->GetMessageID())
        {
        case ServiceHandshakeID:
            m_pMachine->ChangeState(StateServiceEnabled);
            break;
        case ServiceExitID:
            LogServiceExit("CCorvaConnectAgentStateMachine::StateInit::HandleMessage");
            m_pMachine->ChangeState(StateShuttingDown);
            break;
        // A phone message that arrives before the handshake is dropped here, not kept for later.
        default:
            break;
        }
    }
};

class Machine::CStateServiceEnabled : public State<StateServiceEnabled>
{
public:
    void HandleMessage(const MessageBase* pMessage) override
    {
        switch (pMessage->GetMessageID())
        {
        case ServiceExitID:
            LogServiceExit("CCorvaConnectAgentStateMachine::StateServiceEnabled::HandleMessage");
            m_pMachine->ChangeState(StateShuttingDown);
            break;
        case PhoneConnectedID:
            // The state has to change before the message is processed again: StatePhoneConnected
            // then resets the flags on entry and runs Decide on the same message. In the other
            // order the message would come back to this very case.
            m_pMachine->ChangeState(StatePhoneConnected);
            m_pMachine->ProcessMessage(pMessage);
            break;
        default:
            break;
        }
    }
};

class Machine::CStateShuttingDown : public State<StateShuttingDown>
{
public:
    // Ignoring every message makes this the final state, so a late phone message can't start a
    // program during shutdown.
    void HandleMessage(const MessageBase*) override {}
    void EntryAction(CorvaConnectAgentStateID) override { m_pMachine->GetOwner()->Shutdown(); }
};

class Machine::CStatePhoneConnected : public State<StatePhoneConnected>
{
public:
    void HandleMessage(const MessageBase* pMessage) override
    {
        switch (pMessage->GetMessageID())
        {
        case ServiceExitID:
            LogServiceExit("CCorvaConnectAgentStateMachine::StatePhoneConnected::HandleMessage");
            m_pMachine->ChangeState(StateShuttingDown);
            break;
        case PhoneConnectedID:
            // A further phone-connected message runs Decide without entering the state again, so
            // the launch flags survive. A KRV_TYPE phone with choice 4 that reports E_MODEM and
            // then E_MASS_STORAGE starts KRV on the first message and finds m_bKRVLaunched set on
            // the second.
            m_pMachine->Decide(static_cast<const PhoneConnected*>(pMessage)->info);
            break;
        case PhoneDisconnectedID:
            m_pMachine->ChangeState(StatePhoneIsDisconnected);
            break;
        default:
            break;
        }
    }

    void EntryAction(CorvaConnectAgentStateID) override
    {
        const char* pszFunction =
            "CCorvaConnectAgentStateMachine::StatePhoneConnected::EntryAction";
        UtilityLog::Scope scope(1, kAgentTag, pszFunction);
        // Flags left from the previous connection would block this one's launches and keep its
        // menu entries. The TSY mark belongs to the agent, so ClearLaunchFlags doesn't cover it
        // and it is reset separately.
        m_pMachine->ClearLaunchFlags();
        CCorvaConnectAgent* pAgent = m_pMachine->GetOwner();
        pAgent->m_bTSYLaunched = false;
        LogInfo(pszFunction) << "m_bTSYLaunched Flag initialized to False";
        pAgent->ClearMenuFlags();
        std::string path;
        static_cast<void>(pAgent->Launchers().IsTSYInstalled(&path));
    }
};

class Machine::CStatePhoneIsDisconnected : public State<StatePhoneIsDisconnected>
{
public:
    void HandleMessage(const MessageBase* pMessage) override
    {
        switch (pMessage->GetMessageID())
        {
        case ServiceExitID:
            LogServiceExit(
                "CCorvaConnectAgentStateMachine::StatePhoneIsDisconnected::HandleMessage");
            m_pMachine->ChangeState(StateShuttingDown);
            break;
        case PhoneConnectedID:
            m_pMachine->ChangeState(StatePhoneConnected);
            m_pMachine->ProcessMessage(pMessage);
            break;
        default:
            break;
        }
    }

    void EntryAction(CorvaConnectAgentStateID) override
    {
        CCorvaConnectAgent* pAgent = m_pMachine->GetOwner();
        LogInfo("CCorvaConnectAgentStateMachine::StatePhoneIsDisconnected::EntryAction")
            << "Hide connect icon";
        pAgent->ShowTrayIcon(false);
        AutoplaySuppress::Restore();
        // Dialogs run a message loop on this thread, so the phone can go away while the picker is
        // open. It is then ended with result 0 instead of offering choices for a phone that is
        // gone.
        if (m_pMachine->Launcher().IsOptionPickerOpen())
        {
            pAgent->Shell().EndOptionPicker(0);
        }
    }

    void ExitAction(CorvaConnectAgentStateID) override { m_pMachine->ClearLaunchFlags(); }
};

Machine::CCorvaConnectAgentStateMachine(CCorvaConnectAgent* pAgent)
    : CStateMachine(pAgent), m_Launcher(pAgent)
{
    AddState(new CStateInit);
    AddState(new CStateServiceEnabled);
    AddState(new CStateShuttingDown);
    AddState(new CStatePhoneConnected);
    AddState(new CStatePhoneIsDisconnected);
}

Machine::~CCorvaConnectAgentStateMachine() = default;

std::string Machine::GetPhoneAddress() const
{
    // The copy is made under the lock, because Decide may replace the text on the user-interface
    // thread while another thread reads it.
    std::lock_guard hold(m_TextLock);
    return m_PhoneAddress;
}

std::string Machine::GetPhoneKey() const
{
    std::lock_guard hold(m_TextLock);
    return m_PhoneKey;
}

void Machine::ClearLaunchFlags()
{
    m_bKRVLaunched = false;
    m_bWarningShown = false;
    m_bQKDialerLaunched = false;
}

void Machine::StartTSYOnce(const char* pszSkipped)
{
    CCorvaConnectAgent* pAgent = GetOwner();
    if (pAgent->m_bTSYLaunched)
    {
        LogInfo("CCorvaConnectAgentStateMachine::StatePhoneConnected::HandleMessage") << pszSkipped;
        return;
    }
    // The mark is set before the start and the outcome of RunTSY isn't looked at here, so a failed
    // start isn't tried again by later messages of this connection. StartKRVOnce and
    // StartDialerOnce work the same way.
    pAgent->m_bTSYLaunched = true;
    pAgent->Launchers().RunTSY();
}

void Machine::StartKRVOnce()
{
    if (!m_bKRVLaunched)
    {
        m_bKRVLaunched = true;
        GetOwner()->Launchers().RunKRV();
    }
}

void Machine::StartDialerOnce()
{
    if (!m_bQKDialerLaunched)
    {
        m_bQKDialerLaunched = true;
        GetOwner()->Launchers().RunQKPCDialer();
    }
}

void Machine::PortalWarning(int nType, int nChoice)
{
    // The warning concerns just two phone classes with launch choice 2, and a stored "do not ask
    // again" silences it for later connections too.
    if ((nType != TSY_DVK_TYPE && nType != XK_TSY) || nChoice != 2 || GetDVKDoNotAskAgain())
    {
        return;
    }
    LogInfo("CCorvaConnectAgentStateMachine::StatePhoneConnected::HandleMessage")
        << "Show warning screen";
    if (!m_bWarningShown)
    {
        // The dialog runs a message loop, so another phone-connected message can reach this
        // function while it is open. Setting the flag first keeps that message from opening a
        // second warning.
        m_bWarningShown = true;
        if (GetOwner()->Shell().ShowDVKWarning() == 1)
        {
            SetDVKDoNotAskAgain(true);
        }
    }
}

void Machine::Decide(const PhoneConnectedInfo& info)
{
    const char* pszFunction = "CCorvaConnectAgentStateMachine::StatePhoneConnected::HandleMessage";
    // The lock is recursive because a dialog opened from here handles messages on the same thread,
    // and one of them may enter Decide again. A plain mutex would deadlock there.
    std::lock_guard decision(m_DecisionLock);
    CCorvaConnectAgent* pAgent = GetOwner();
    // An express message sets the Autoplay mark in either direction and ends here: it shows no
    // icon, sets no menu flag and starts nothing.
    if (info.expressMessage)
    {
        pAgent->m_bShallSuppressAutoWin = info.suppressAutoplay != 0;
        LogInfo(pszFunction) << " Received xpress message ............m_bShallSuppressAutoWin "
                             << pAgent->m_bShallSuppressAutoWin.load();
        if (info.suppressAutoplay)
        {
            static_cast<void>(AutoplaySuppress::Suppress());
        }
        return;
    }
    // A full message can turn the mark on but not off. When an express message has set it already,
    // Suppress isn't run a second time.
    if (!pAgent->m_bShallSuppressAutoWin && info.suppressAutoplay)
    {
        pAgent->m_bShallSuppressAutoWin = true;
        static_cast<void>(AutoplaySuppress::Suppress());
    }
    pAgent->hideIcon = info.hideIcon != 0;
    if (pAgent->hideIcon)
    {
        LogInfo(pszFunction) << " Received device for which ICON needs to be hidden............";
    }
    LogInfo(pszFunction) << "Show connect icon";
    pAgent->ShowTrayIcon(true);
    m_nConnectionMode = 1;
    {
        std::lock_guard hold(m_TextLock);
        m_PhoneKey = FieldText(info.phoneKey, sizeof info.phoneKey);
    }
    pAgent->portalSupported = info.portalSupported != 0;
    if (pAgent->portalSupported)
    {
        pAgent->SetMenuFlag(MENU_FLAG_DVK_ENABLED);
    }
    if (info.reminderSupported)
    {
        pAgent->SetMenuFlag(MENU_FLAG_TOV_ENABLED);
    }
    // Choice 0 passes the launch tests of every program below, 1 that of TSY, 4 that of KRV and 6
    // that of the dialer. Choice 1 without TSY installed becomes 0, which changes the result: a
    // KRV_TYPE phone on E_MODEM then starts KRV, whereas with TSY installed it would start TSY.
    int nChoice = pAgent->GetLaunchApp();
    std::string path;
    // IsTSYInstalled runs for choice 1 alone, so for other choices the path logged below is empty.
    if (nChoice == 1 && !pAgent->Launchers().IsTSYInstalled(&path))
    {
        nChoice = 0;
    }
    else
    {
        LogInfo(pszFunction) << "TSY path: " << path.c_str();
    }
    pAgent->SetLaunchApp(nChoice);
    const int nType = info.stateMachineType;
    LogInfo(pszFunction) << "eLaunch = " << nChoice << " StateMachineType = " << nType;
    if (nType == KRV_TYPE)
    {
        pAgent->SetMenuFlag(MENU_FLAG_KRV_ENABLED);
    }
    else if (nType == QK_PC_DIALER_TYPE)
    {
        pAgent->SetMenuFlag(MENU_FLAG_QK_DIALER_ENABLED);
    }
    const bool bTSYChoice = nChoice == 0 || nChoice == 1;
    const bool bRunning = info.mainProgramRunning != 0;
    // Covers the tests the TSY branches share: another launch choice ends it silently, a running
    // main program ends it with a log line, and StartTSYOnce then checks the mark of this
    // connection.
    auto startTSY = [&](const char* pszSkipped)
    {
        if (!bTSYChoice)
        {
            return;
        }
        if (bRunning)
        {
            LogInfo(pszFunction) << "Crv app running";
            return;
        }
        StartTSYOnce(pszSkipped);
    };
    switch (info.connectionKind)
    {
    case E_TC:
        LogInfo(pszFunction) << "PhoneConnected::E_TC";
        if (bRunning)
        {
            LogInfo(pszFunction) << "Crv app running";
            break;
        }
        {
            // The block ends the lock before GetPhoneAddress is called below. That method takes
            // the same non-recursive mutex and would deadlock if it were still held.
            std::lock_guard hold(m_TextLock);
            m_PhoneAddress = FieldText(info.phoneAddress, sizeof info.phoneAddress);
        }
        if (nType == TSY_DVK_TYPE)
        {
            m_Launcher.SetPhoneAddress(GetPhoneAddress());
            m_Launcher.Run();
        }
        else if (nType == QUILLON_TYPE)
        {
            startTSY("PhoneConnected::E_TC QUILLON_TYPE=> Skipped LaunchTSY coz already running!!");
        }
        break;
    case E_MODEM:
        LogInfo(pszFunction) << "PhoneConnected::E_MODEM";
        if (nType == QK_PC_DIALER_TYPE)
        {
            if (nChoice == 0 || nChoice == 6)
            {
                StartDialerOnce();
            }
        }
        else if (nType == KRV_TYPE && (nChoice == 0 || nChoice == 4))
        {
            StartKRVOnce();
        }
        else if (nType == TSY_DVK_TYPE || nType == KRV_TYPE)
        {
            if (bTSYChoice && !bRunning && !pAgent->m_bTSYLaunched)
            {
                LogInfo(pszFunction) << "PhoneConnected::E_MODEM TSY_DVK_TYPE=> Try LaunchTSY as "
                                        "not yet running!!";
            }
            startTSY("PhoneConnected::E_MODEM TSY_DVK_TYPE/KRV_TYPE=> Skipped LaunchTSY coz "
                     "already running!!");
        }
        break;
    case E_MTP:
        LogInfo(pszFunction) << "PhoneConnected::E_MTP";
        // Unlike E_MODEM and E_MASS_STORAGE, a KRV_TYPE phone with choice 1 starts nothing here.
        if (nType == KRV_TYPE)
        {
            if (nChoice == 0 || nChoice == 4)
            {
                StartKRVOnce();
            }
        }
        else if (nType == QUILLON_TYPE)
        {
            startTSY(
                "PhoneConnected::E_MTP QUILLON_TYPE=> Skipped LaunchTSY coz already running!!");
        }
        else if (nType == MTP_TYPE)
        {
            LogInfo(pszFunction) << "MTP_TYPE -> Non TJ MTP experience";
        }
        break;
    case E_MASS_STORAGE:
        LogInfo(pszFunction) << "PhoneConnected::E_MASS_STORAGE";
        // Replaces the 1 set above before the warning opens, so a reader of GetConnectionMode sees
        // 2 while the dialog waits.
        m_nConnectionMode = 2;
        PortalWarning(nType, nChoice);
        if (nType == KRV_TYPE && (nChoice == 0 || nChoice == 4))
        {
            // Skipping leaves m_bKRVLaunched clear, so a later message of this connection without
            // skipCarrierLaunch can still start KRV.
            if (info.skipCarrierLaunch)
            {
                LogInfo(pszFunction) << "Skip LaunchKRV";
            }
            else
            {
                StartKRVOnce();
            }
        }
        else if (nType == QK_PC_DIALER_TYPE)
        {
            if (nChoice == 0 || nChoice == 6)
            {
                StartDialerOnce();
            }
        }
        else if (nType == XK_TSY || nType == KRV_TYPE)
        {
            startTSY("PhoneConnected::E_MASS_STORAGE/KRV_TYPE/XK_TSY=> Skipped LaunchTSY coz "
                     "already running!!");
        }
        break;
    default:
        break;
    }
}
