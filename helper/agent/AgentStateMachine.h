#pragma once

// The agent state machine: the service's messages drive it on the
// user-interface thread, and a phone-connected message runs the decision
// of what starts for the phone's connection kind, its family (the
// service's phone class) and the launch choice saved for it. Launches are
// kept to once per connection by the flags cleared on every connection.

#include "helper/agent/LaunchDispatcher.h"
#include "helper/common/StateMachine.h"
#include "helper/service/AgentFrames.h"

#include <mutex>
#include <string>

class CCorvaConnectAgent;

enum CorvaConnectAgentStateID
{
    StateNone = 0,
    StateInit = 1,
    StateServiceEnabled = 2,
    StateShuttingDown = 3,
    StatePhoneConnected = 4,
    StatePhoneIsDisconnected = 5,
};

enum CorvaConnectAgentMessageID
{
    ServiceHandshakeID = 0,
    ServiceExitID = 1,
    ICSMessageID = 2,
    PhoneConnectedID = 3,
    PhoneDisconnectedID = 4,
};

// The service's phone classes, as stateMachineType carries them.
enum PhoneStateMachineType
{
    BASE_TYPE = 0,
    TSY_DVK_TYPE = 1,
    XK_TSY = 2,
    QUILLON_TYPE = 3,
    KRV_TYPE = 4,
    QK_PC_DIALER_TYPE = 5,
    MTP_TYPE = 6,
};

class CCorvaConnectAgentStateMachine
    : public CStateMachine<CorvaConnectAgentStateID, CorvaConnectAgentMessageID,
                           CCorvaConnectAgentStateMachine, CCorvaConnectAgent>
{
public:
    class ServiceHandshake : public Message<ServiceHandshakeID>
    {
    };
    class ServiceExit : public Message<ServiceExitID>
    {
    };
    class ICSMessage : public Message<ICSMessageID>
    {
    public:
        explicit ICSMessage(std::int32_t nCode) : nCode(nCode) {}
        std::int32_t nCode;
    };
    class PhoneConnected : public Message<PhoneConnectedID>
    {
    public:
        explicit PhoneConnected(const PhoneConnectedInfo& info) : info(info) {}
        PhoneConnectedInfo info;
    };
    class PhoneDisconnected : public Message<PhoneDisconnectedID>
    {
    public:
        // Building it clears the agent's Autoplay mark.
        explicit PhoneDisconnected(const PhoneDisconnectedInfo& info);
        PhoneDisconnectedInfo info;
    };

    explicit CCorvaConnectAgentStateMachine(CCorvaConnectAgent* pAgent);
    ~CCorvaConnectAgentStateMachine() override;

    std::string GetPhoneAddress() const;
    std::string GetPhoneKey() const;
    int GetConnectionMode() const { return m_nConnectionMode; }
    CLaunchCorvana& Launcher() { return m_Launcher; }

private:
    class CStateInit;
    class CStateServiceEnabled;
    class CStateShuttingDown;
    class CStatePhoneConnected;
    class CStatePhoneIsDisconnected;

    void Decide(const PhoneConnectedInfo& info);
    void ClearLaunchFlags();
    void StartTSYOnce(const char* pszSkipped);
    void StartKRVOnce();
    void StartDialerOnce();
    void PortalWarning(int nType, int nChoice);

    mutable std::mutex m_TextLock; // the address and key, read from other threads
    std::string m_PhoneAddress;
    std::string m_PhoneKey;
    std::atomic<int> m_nConnectionMode{0};
    CLaunchCorvana m_Launcher;
    bool m_bKRVLaunched = false;
    bool m_bWarningShown = false;
    bool m_bQKDialerLaunched = false;
    std::recursive_mutex m_DecisionLock;
};
