/*
 * Turns a phone's connection events into messages for the agent and into the phone's own work. A
 * state that has no answer to an event often changes the state first and then gives the same
 * message to the machine again, so that the new state handles it. In the plain connected state, a
 * test-command or diagnostic connection also runs the phone's work. The two sharing states tell
 * the phone and the agent that sharing is on, then return to the plain connected state. The flag
 * s_bPhoneConnected is static and so shared by all machines.
 */
#include "helper/service/PhoneStateMachine.h"

#include "helper/service/CorvaConnectServer.h"
#include "helper/service/ICSManager.h"
#include "helper/service/LocaleSetting.h"
#include "helper/service/Phone.h"
#include "helper/service/ServiceLog.h"
#include "helper/service/UtilityHttpWeb.h"
#include "platform/sync/thread.h"

namespace
{
using Machine = CPhoneStateMachine;

CCorvaConnectServer* Server()
{
    return CCorvaConnectServer::GetInstance();
}

void SendConnected(const PhoneConnectedInfo& info)
{
    // Without a server instance the message is dropped silently; the state changes do not depend
    // on its delivery.
    if (Server())
    {
        Server()->SendPhoneConnected(info);
    }
}

void SendDisconnected(const PhoneDisconnectedInfo& info)
{
    if (Server())
    {
        Server()->SendPhoneDisconnected(info);
    }
}

const PhoneConnectedInfo& Connected(const CMessageBase<PhoneMessageID>* pMessage)
{
    // The cast is unchecked: call this only after GetMessageID gave PhoneConnectedID. The
    // reference lives no longer than the message.
    return static_cast<const Machine::PhoneConnected*>(pMessage)->m_Info;
}

const PhoneDisconnectedInfo& Disconnected(const CMessageBase<PhoneMessageID>* pMessage)
{
    // Valid only for a PhoneDisconnectedID message. An AgentExit has no m_Info, which is why the
    // sharing states test the id first.
    return static_cast<const Machine::PhoneDisconnected*>(pMessage)->m_Info;
}

// The handler's log name for a kind of connection.
const char* KindWord(std::int32_t nKind)
{
    switch (nKind)
    {
    case E_TC:
        return "PhoneConnected::E_TC";
    case E_DIAG:
        return "PhoneConnected::E_DIAG";
    case E_MODEM:
        return "PhoneConnected::E_MODEM";
    case E_MTP:
        return "PhoneConnected::E_MTP";
    case E_MASS_STORAGE:
        return "PhoneConnected::E_MASS_STORAGE";
    default:
        return "PhoneConnected::message ignored";
    }
}
} // namespace

// Waits for the first connection. Other messages are dropped, since no phone has been announced
// that could be taken back.
class CPhoneStateMachine::StateInit : public State<StateInitID>
{
public:
    void HandleMessage(const MessageBase* pMessage) override
    {
        if (pMessage->GetMessageID() == PhoneConnectedID)
        {
            // The state must change before the message is handed on; in the other order this
            // handler would get it again and call itself without end.
            m_pMachine->ChangeState(StatePhoneConnectedID);
            m_pMachine->ProcessMessage(pMessage);
        }
    }
};

// Stays in place for further connections, so each interface of a phone is reported as it arrives.
// Any other message leads to the disconnected state.
class CPhoneStateMachine::StatePhoneConnected : public State<StatePhoneConnectedID>
{
public:
    // Stays set until StatePhoneDisconnected is entered.
    void EntryAction(PhoneStateID) override { s_bPhoneConnected = true; }

    void HandleMessage(const MessageBase* pMessage) override
    {
        const char* pszFunction = "CPhoneStateMachine::StatePhoneConnected::HandleMessage";
        // Both PhoneDisconnected and AgentExit come this way; the disconnected state tells them
        // apart.
        if (pMessage->GetMessageID() != PhoneConnectedID)
        {
            LogInfo(pszFunction) << "PhoneDisconnected";
            m_pMachine->ChangeState(StatePhoneDisconnectedID);
            m_pMachine->ProcessMessage(pMessage);
            return;
        }
        const PhoneConnectedInfo& info = Connected(pMessage);
        LogInfo(pszFunction) << KindWord(info.connectionKind);
        switch (info.connectionKind)
        {
        case E_TC:
        case E_DIAG:
            // The agent is told of the connection before the phone's work starts.
            SendConnected(info);
            m_pMachine->GetOwner()->Run();
            break;
        case E_MODEM:
        case E_MTP:
        case E_MASS_STORAGE:
            SendConnected(info);
            break;
        // An unsupported kind is logged but neither sent nor acted on.
        default:
            break;
        }
    }
};

// Reports the loss on entry and again, with details, for each PhoneDisconnected it handles.
// Leaving the connected state by an unplugged interface thus sends two messages: an empty one,
// then the one with the kind. After an agent's exit only the entry's message is tried.
class CPhoneStateMachine::StatePhoneDisconnected : public State<StatePhoneDisconnectedID>
{
public:
    void EntryAction(PhoneStateID) override
    {
        SendDisconnected(PhoneDisconnectedInfo{});
        s_bPhoneConnected = false;
    }

    void HandleMessage(const MessageBase* pMessage) override
    {
        const char* pszFunction = "CPhoneStateMachine::StatePhoneDisconnected::HandleMessage";
        switch (pMessage->GetMessageID())
        {
        case PhoneDisconnectedID:
        {
            LogInfo(pszFunction) << "PhoneDisconnected";
            const PhoneDisconnectedInfo& info = Disconnected(pMessage);
            SendDisconnected(info);
            // Sharing runs over the command interface, so losing a modem or diagnostic interface
            // leaves it alone, as does a phone without the IP tunnel.
            if (info.connectionKind == E_TC && info.ipTunnelSupported)
            {
                CICSManager ics;
                ics.Init();
                if (!ics.StopSharing())
                {
                    LogError(pszFunction) << "sharing could not be stopped";
                }
            }
            break;
        }
        case AgentExitID:
            // The agent has gone and its connection is closed: nothing to tell.
            LogInfo(pszFunction) << "PhoneDisconnected";
            break;
        // Of the three message ids only PhoneConnectedID is left: the phone is back and the
        // connected state takes the message.
        default:
            LogInfo(pszFunction) << "PhoneConnected";
            m_pMachine->ChangeState(StatePhoneConnectedID);
            m_pMachine->ProcessMessage(pMessage);
        }
    }
};

// Completes sharing once the command interface arrives. Modem and MTP arrivals are passed to the
// agent without leaving the state, and other kinds are only logged.
class CPhoneStateMachine::StatePhoneConnectedSharingICS
    : public State<StatePhoneConnectedSharingICSID>
{
public:
    void HandleMessage(const MessageBase* pMessage) override
    {
        const char* pszFunction =
            "CPhoneStateMachine::StatePhoneConnectedSharingICS::HandleMessage";
        if (pMessage->GetMessageID() != PhoneConnectedID)
        {
            LogInfo(pszFunction) << "PhoneDisconnected - Hide icon";
            // An AgentExit also moves on to the restarting state but has no disconnect details to
            // send.
            if (pMessage->GetMessageID() == PhoneDisconnectedID)
            {
                SendDisconnected(Disconnected(pMessage));
            }
            m_pMachine->ChangeState(StatePhoneSharingICSRestartingID);
            return;
        }
        // A copy, because the connection kind is rewritten below before it is sent.
        PhoneConnectedInfo info = Connected(pMessage);
        switch (info.connectionKind)
        {
        case E_TC:
        {
            const std::string address = info.phoneAddress;
            LogInfo(pszFunction) << "PhoneConnected::E_TC [" << address.c_str() << "]";
            // A failed request is only logged; the agent is told that sharing is on all the same.
            if (!UtilityHttpWeb::SendHTTPRequestGET(
                    PhoneServerUrl(address, "/device/corvaconnect/ics?c=1&m=enabled")))
            {
                LogInfo(pszFunction) << "the phone was not told that sharing is on";
            }
            if (Server())
            {
                Server()->SendICSMessage(ICS_ENABLED);
            }
            // The agent gets E_TC_ICS in place of E_TC, which marks this connection as one with
            // sharing.
            info.connectionKind = E_TC_ICS;
            SendConnected(info);
            const std::string url = CLocaleSetting::BuildLocaleURL(address);
            // At most three attempts, with a wait before the second and the third: at the default
            // 1000 ms that is 2 s of waiting in all, during which the manager's thread handles no
            // other message.
            for (int nAttempt = 0; nAttempt < 3; ++nAttempt)
            {
                if (nAttempt > 0)
                {
                    platform::sync::Sleep(s_nLocaleRetryMs);
                }
                if (UtilityHttpWeb::SendHTTPRequestGET(url))
                {
                    break;
                }
            }
            // Reached whether or not the locale request succeeded. The message is not handed on,
            // so this arrival is not reported a second time as a plain E_TC.
            m_pMachine->ChangeState(StatePhoneConnectedID);
            break;
        }
        case E_MODEM:
        case E_MTP:
            LogInfo(pszFunction) << KindWord(info.connectionKind);
            SendConnected(info);
            break;
        default:
            LogInfo(pszFunction) << KindWord(info.connectionKind);
            break;
        }
    }
};

// Waits for the command interface to come back. Disconnects are passed to the agent without a
// change of state, because the phone is expected to return.
class CPhoneStateMachine::StatePhoneSharingICSRestarting
    : public State<StatePhoneSharingICSRestartingID>
{
public:
    void HandleMessage(const MessageBase* pMessage) override
    {
        const char* pszFunction =
            "CPhoneStateMachine::StatePhoneSharingICSRestarting::HandleMessage";
        if (pMessage->GetMessageID() != PhoneConnectedID)
        {
            LogInfo(pszFunction) << "PhoneDisconnected - Hide icon";
            if (pMessage->GetMessageID() == PhoneDisconnectedID)
            {
                SendDisconnected(Disconnected(pMessage));
            }
            return;
        }
        const PhoneConnectedInfo& info = Connected(pMessage);
        LogInfo(pszFunction) << "PhoneConnected";
        switch (info.connectionKind)
        {
        case E_TC:
            LogInfo(pszFunction) << "E_TC";
            // The change comes first, so that the sharing state gets this same E_TC message and
            // does the work for it.
            m_pMachine->ChangeState(StatePhoneConnectedSharingICSID);
            m_pMachine->ProcessMessage(pMessage);
            break;
        case E_MODEM:
        case E_MTP:
            LogInfo(pszFunction) << KindWord(info.connectionKind);
            SendConnected(info);
            break;
        default:
            LogInfo(pszFunction) << "Ignore message";
        }
    }
};

CPhoneStateMachine::CPhoneStateMachine(CPhone* pPhone) : CStateMachine(pPhone)
{
    // Every state that a ChangeState call above names is added here; a new state class needs its
    // own line.
    AddState(new StateInit);
    AddState(new StatePhoneConnected);
    AddState(new StatePhoneDisconnected);
    AddState(new StatePhoneSharingICSRestarting);
    AddState(new StatePhoneConnectedSharingICS);
}
