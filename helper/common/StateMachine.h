#pragma once

// The state-machine template of the helper service's phone machines and the
// tray agent's machine: state objects kept by number, one current state,
// messages handed to it. A machine has no lock; each instance is driven from
// one thread. Messages are values the sender owns; the machine never keeps
// one. States are owned by the machine and deleted with it.

#include <map>
#include <memory>

template <class MessageID>
class CMessageBase
{
public:
    virtual MessageID GetMessageID() const = 0;
    virtual ~CMessageBase() = default;
};

template <class StateID, class MessageID>
class CStateBase
{
public:
    virtual StateID GetStateID() const = 0;
    virtual void HandleMessage(const CMessageBase<MessageID>* pMessage) = 0;
    // `previous` is 0 when no state was current.
    virtual void EntryAction(StateID previous) = 0;
    virtual void ExitAction(StateID next) = 0;
    virtual ~CStateBase() = default;
};

// Owner is the object through which states reach what owns the machine
// (the phone object for a phone machine).
template <class StateID, class MessageID, class Machine, class Owner = void>
class CStateMachine
{
public:
    using MessageBase = CMessageBase<MessageID>;

    template <MessageID N>
    class Message : public MessageBase
    {
    public:
        MessageID GetMessageID() const override { return N; }
    };

    class CState : public CStateBase<StateID, MessageID>
    {
    public:
        void EntryAction(StateID) override {}
        void ExitAction(StateID) override {}

    protected:
        Machine* m_pMachine = nullptr;

    private:
        friend class CStateMachine;
    };

    template <StateID N>
    class State : public CState
    {
    public:
        StateID GetStateID() const override { return N; }
    };

    explicit CStateMachine(Owner* pOwner = nullptr) : m_pOwner(pOwner) {}
    CStateMachine(const CStateMachine&) = delete;
    CStateMachine& operator=(const CStateMachine&) = delete;

    virtual ~CStateMachine()
    {
        for (auto& [id, state] : m_States)
        {
            state.reset();
        }
        m_States.clear();
    }

    // Takes ownership; a state with the same number is replaced.
    void AddState(CState* pState)
    {
        pState->m_pMachine = static_cast<Machine*>(this);
        m_States[pState->GetStateID()].reset(pState);
    }

    // The current number changes before any action runs; changing to the
    // current state runs its exit and then its entry action again.
    void ChangeState(StateID next)
    {
        const StateID previous = m_CurrentState;
        m_CurrentState = next;
        if (previous != StateID{})
        {
            if (CState* pPrevious = Find(previous))
            {
                pPrevious->ExitAction(next);
            }
        }
        if (CState* pNext = Find(next))
        {
            pNext->EntryAction(previous);
        }
    }

    void ProcessMessage(const MessageBase* pMessage)
    {
        if (CState* pCurrent = Find(m_CurrentState))
        {
            pCurrent->HandleMessage(pMessage);
        }
    }

    StateID GetCurrentState() const { return m_CurrentState; }
    Owner* GetOwner() const { return m_pOwner; }

private:
    // A number nobody registered finds nothing, so no action runs for it.
    CState* Find(StateID id) const
    {
        auto it = m_States.find(id);
        return it == m_States.end() ? nullptr : it->second.get();
    }

    std::map<StateID, std::unique_ptr<CState>> m_States;
    StateID m_CurrentState{};
    Owner* m_pOwner;
};
