/*
 * Drives a small three-state machine and compares the journal its states write with the expected
 * lines. A message goes from ProcessMessage to the current state, which notes it and may call
 * ChangeState; that runs the old state's exit action and then the new state's entry action. The
 * journal is the machine's owner, and a counter records state deletions. Both are used by pointer
 * and must outlive the machine.
 */
#include "helper/common/StateMachine.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// The numbers appear in the journal text ("exit Idle to 2"), so changing one means changing the
// expected lines. None has no state object, which is why the first change runs no exit action.
enum TestStateID : int
{
    enumTestState_None = 0,
    enumTestState_Idle = 1,
    enumTestState_Busy = 2,
    enumTestState_Done = 3,
};

enum TestMessageID : int
{
    enumTestMessage_Start = 10,
    enumTestMessage_Finish = 11,
    enumTestMessage_Unknown = 12,
};

class CTestMachine;
using Base = CStateMachine<TestStateID, TestMessageID, CTestMachine, std::vector<std::string>>;

// A small machine whose states write what happens into their owner's
// journal: Idle goes to Busy on Start and hands Start on; Busy answers
// Start and goes to Done on Finish; nobody handles Unknown.
class CTestMachine : public Base
{
public:
    using StartMessage = Message<enumTestMessage_Start>;
    using FinishMessage = Message<enumTestMessage_Finish>;
    using UnknownMessage = Message<enumTestMessage_Unknown>;

    // Defined after the state classes, because it creates them and they in turn need this class
    // complete.
    CTestMachine(std::vector<std::string>* pJournal, int* pDeleted);

    // The owner given to Base is the journal itself, so a line lands directly in the test's
    // vector.
    void Note(const std::string& line) { GetOwner()->push_back(line); }
};

// Notes each entry, exit and message, so that a concrete state adds just its transitions in
// OnMessage.
template <TestStateID N>
class CJournalState : public CTestMachine::State<N>
{
public:
    CJournalState(const char* name, int* pDeleted) : m_pszName(name), m_pnDeleted(pDeleted) {}
    // Runs while the machine is being destroyed, so it keeps its own counter.
    ~CJournalState() override { ++*m_pnDeleted; }

    void EntryAction(TestStateID previous) override
    {
        // The base class depends on N, so its member is found only through this->.
        this->m_pMachine->Note(std::string("enter ") + m_pszName + " from " +
                               std::to_string(previous));
    }
    void ExitAction(TestStateID next) override
    {
        this->m_pMachine->Note(std::string("exit ") + m_pszName + " to " + std::to_string(next));
    }
    void HandleMessage(const CMessageBase<TestMessageID>* pMessage) override
    {
        const TestMessageID id = pMessage->GetMessageID();
        // Noted before OnMessage runs, so "Idle got 10" comes ahead of the exit and entry lines
        // that the message causes.
        this->m_pMachine->Note(std::string(m_pszName) + " got " + std::to_string(id));
        OnMessage(id, pMessage);
    }

protected:
    // The default ignores the message; Done relies on it.
    virtual void OnMessage(TestMessageID, const CMessageBase<TestMessageID>*) {}
    const char* m_pszName;
    int* m_pnDeleted;
};

class CIdleState : public CJournalState<enumTestState_Idle>
{
public:
    explicit CIdleState(int* pDeleted) : CJournalState("Idle", pDeleted) {}
    void OnMessage(TestMessageID id, const CMessageBase<TestMessageID>* pMessage) override
    {
        if (id == enumTestMessage_Start)
        {
            // The change must come first, so that ProcessMessage reaches Busy. The other way
            // round, the message would come back to Idle and recurse without end.
            m_pMachine->ChangeState(enumTestState_Busy);
            m_pMachine->ProcessMessage(pMessage);
        }
    }
};

class CBusyState : public CJournalState<enumTestState_Busy>
{
public:
    explicit CBusyState(int* pDeleted) : CJournalState("Busy", pDeleted) {}
    void OnMessage(TestMessageID id, const CMessageBase<TestMessageID>*) override
    {
        if (id == enumTestMessage_Finish)
        {
            m_pMachine->ChangeState(enumTestState_Done);
        }
    }
};

class CDoneState : public CJournalState<enumTestState_Done>
{
public:
    explicit CDoneState(int* pDeleted) : CJournalState("Done", pDeleted) {}
};

CTestMachine::CTestMachine(std::vector<std::string>* pJournal, int* pDeleted) : Base(pJournal)
{
    // The machine takes ownership of each state and deletes it on replacement or on its own
    // destruction.
    AddState(new CIdleState(pDeleted));
    AddState(new CBusyState(pDeleted));
    AddState(new CDoneState(pDeleted));
}

class StateMachineTest : public testing::Test
{
protected:
    std::vector<std::string> m_journal;
    int m_nDeleted = 0;
};

TEST_F(StateMachineTest, FirstChangeRunsOnlyTheEntryAction)
{
    CTestMachine machine(&m_journal, &m_nDeleted);
    EXPECT_EQ(machine.GetCurrentState(), enumTestState_None);
    machine.ChangeState(enumTestState_Idle);
    EXPECT_EQ(m_journal, (std::vector<std::string>{"enter Idle from 0"}));
}

// The table of messages against the journal they leave, starting in Idle.
TEST_F(StateMachineTest, MessagesDriveEntryAndExitInOrder)
{
    struct Case
    {
        const char* name;
        std::vector<TestMessageID> messages;
        std::vector<std::string> journal;
        TestStateID finalState;
    };
    const Case cases[] = {
        {"a handler that changes state and hands the message on",
         {enumTestMessage_Start},
         {"Idle got 10", "exit Idle to 2", "enter Busy from 1", "Busy got 10"},
         enumTestState_Busy},
        {"a full run",
         {enumTestMessage_Start, enumTestMessage_Finish},
         {"Idle got 10", "exit Idle to 2", "enter Busy from 1", "Busy got 10", "Busy got 11",
          "exit Busy to 3", "enter Done from 2"},
         enumTestState_Done},
        {"unknown and unhandled messages change nothing",
         {enumTestMessage_Unknown, enumTestMessage_Finish},
         {"Idle got 12", "Idle got 11"},
         enumTestState_Idle},
    };
    for (const Case& c : cases)
    {
        // Declared before the machine, so both are still alive when its destructor deletes the
        // states and they bump the counter.
        std::vector<std::string> journal;
        int deleted = 0;
        CTestMachine machine(&journal, &deleted);
        machine.ChangeState(enumTestState_Idle);
        // Drops the "enter Idle from 0" line, so each row lists just what its messages cause.
        journal.clear();
        for (TestMessageID id : c.messages)
        {
            const CMessageBase<TestMessageID>* pMessage = nullptr;
            CTestMachine::StartMessage start;
            CTestMachine::FinishMessage finish;
            CTestMachine::UnknownMessage unknown;
            // The three message types are unrelated to one another, so the casts to their common
            // base give the conditional a single type. The objects live on the stack and last
            // through the ProcessMessage call.
            pMessage = id == enumTestMessage_Start
                           ? static_cast<const CMessageBase<TestMessageID>*>(&start)
                       : id == enumTestMessage_Finish
                           ? static_cast<const CMessageBase<TestMessageID>*>(&finish)
                           : &unknown;
            machine.ProcessMessage(pMessage);
        }
        EXPECT_EQ(journal, c.journal) << c.name;
        EXPECT_EQ(machine.GetCurrentState(), c.finalState) << c.name;
    }
}

TEST_F(StateMachineTest, ChangingToTheCurrentStateRunsExitThenEntry)
{
    CTestMachine machine(&m_journal, &m_nDeleted);
    machine.ChangeState(enumTestState_Busy);
    m_journal.clear();
    machine.ChangeState(enumTestState_Busy);
    // Busy is 2 on both sides: a change to the same state is carried out in full, not skipped.
    EXPECT_EQ(m_journal, (std::vector<std::string>{"exit Busy to 2", "enter Busy from 2"}));
}

TEST_F(StateMachineTest, UnregisteredNumbersRunNothing)
{
    CTestMachine machine(&m_journal, &m_nDeleted);
    // The machine takes 99 as its current state although nothing is registered there; the later
    // "enter Idle from 99" shows it. The enum's fixed int type makes the cast valid.
    machine.ChangeState(static_cast<TestStateID>(99));
    CTestMachine::StartMessage start;
    machine.ProcessMessage(&start);
    EXPECT_TRUE(m_journal.empty());
    // Leaving the unregistered state runs only the entry of the new one.
    machine.ChangeState(enumTestState_Idle);
    EXPECT_EQ(m_journal, (std::vector<std::string>{"enter Idle from 99"}));
}

TEST_F(StateMachineTest, DestroyingTheMachineDeletesEachStateOnce)
{
    {
        CTestMachine machine(&m_journal, &m_nDeleted);
        // A second state under a number already taken replaces (and deletes) the first.
        machine.AddState(new CDoneState(&m_nDeleted));
        EXPECT_EQ(m_nDeleted, 1);
    }
    // One deletion came from the replaced Done; Idle, Busy and the second Done add three more when
    // the machine goes.
    EXPECT_EQ(m_nDeleted, 4);
}
} // namespace
