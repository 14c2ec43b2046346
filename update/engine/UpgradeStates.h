#pragma once

// The states' shared parts: the worker pattern (entry, start, thread,
// removal wait, next state, exit) and where each state is made.

#include "platform/sync/event.h"
#include "platform/sync/wait.h"
#include "update/engine/EngineLog.h"
#include "update/engine/UpgradeStateMachine.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>

namespace Firmlift
{
class CWorkerState : public CState
{
public:
    CWorkerState(CUpgradeStateMachine& machine, int id, int defaultCode, const char* className,
                 std::map<int, const char*> texts);
    ~CWorkerState() override;

protected:
    // The work on the worker thread; the run tells whether the state was
    // left meanwhile.
    virtual void DoWork(const std::shared_ptr<WorkerRun>& run) = 0;
    // The next state for the code; -1 to stay.
    virtual int NextState(int code) = 0;
    // Where an exception or a failed thread start leads.
    virtual int FailureState() const { return UpgradeStateUpgradeFailed; }
    virtual int ThreadFailureCode() const { return 1; }
    virtual const char* ExceptionText() const = 0;
    virtual DWORD ExitWaitMs();

    void EnterWorker();
    void StartWorker();
    // Waits for a worker of another thread; false when it did not end.
    bool WaitForWorker(DWORD ms);
    void LeaveWorker(bool addToSummary);

    bool Cancelled() const;
    bool Removed() const;
    // After an agent step that failed and was not cancelled: true when the
    // phone went within the wait.
    bool RemovalWait();
    void Abort(bool cancelEvent, bool agent, bool web);
    const char* Text(int code) const;

    std::atomic<int> m_nResult;
    const int m_nDefault;
    const char* m_pszClass;
    std::map<int, const char*> m_texts;
    HANDLE m_hCancel = nullptr;
    HANDLE m_hRemoved = nullptr;
    std::shared_ptr<WorkerRun> m_run;
};

void AddCheckingStates(CUpgradeStateMachine& machine, std::vector<std::unique_ptr<CState>>& states);
void AddUpdateStates(CUpgradeStateMachine& machine, std::vector<std::unique_ptr<CState>>& states);
void AddNoticeStates(CUpgradeStateMachine& machine, std::vector<std::unique_ptr<CState>>& states);
// The states in id order.
std::vector<std::unique_ptr<CState>> CreateStates(CUpgradeStateMachine& machine);
} // namespace Firmlift
