#pragma once

// The state machine of one phone: tells the tray agent which interface of
// the phone came or went, runs the phone family's work when its command
// interfaces arrive, and drives the phone's side of Internet sharing.
// Driven from the phone manager's thread only.

#include "helper/common/StateMachine.h"
#include "helper/service/AgentFrames.h"

class CPhone;

enum PhoneStateID : int
{
    StateInitID = 1,
    StatePhoneDisconnectedID = 3,
    StatePhoneConnectedID = 4,
    StatePhoneConnectedSharingICSID = 6,
    StatePhoneSharingICSRestartingID = 7,
};

enum PhoneMessageID : int
{
    AgentExitID = 1,
    PhoneConnectedID = 5,
    PhoneDisconnectedID = 6,
};

class CPhoneStateMachine
    : public CStateMachine<PhoneStateID, PhoneMessageID, CPhoneStateMachine, CPhone>
{
public:
    class PhoneConnected : public Message<PhoneConnectedID>
    {
    public:
        explicit PhoneConnected(const PhoneConnectedInfo& info) : m_Info(info) {}
        PhoneConnectedInfo m_Info;
    };
    class PhoneDisconnected : public Message<PhoneDisconnectedID>
    {
    public:
        explicit PhoneDisconnected(const PhoneDisconnectedInfo& info) : m_Info(info) {}
        PhoneDisconnectedInfo m_Info;
    };
    class AgentExit : public Message<AgentExitID>
    {
    };

    explicit CPhoneStateMachine(CPhone* pPhone);

    // Set while a phone is in StatePhoneConnected; read by the fitness family.
    static inline bool s_bPhoneConnected = false;
    // Attempts of the locale request after sharing came up, and the wait between.
    static inline unsigned s_nLocaleRetryMs = 1000;

    class StateInit;
    class StatePhoneConnected;
    class StatePhoneDisconnected;
    class StatePhoneConnectedSharingICS;
    class StatePhoneSharingICSRestarting;
};
