#pragma once

// One sync of the main program: an ordered queue of tasks that a worker
// thread runs one after another, each through an engine made for the
// task's type, with the engines' progress forwarded to one owner callback
// (SyncCallback.h), the start and end of every task and the end of the
// sync reported, and the engines' result records gathered. The sync window
// makes one manager per sync, sets the callback, queues the tasks, starts
// it, may cancel it and reads the figures; after code 9 it reads the
// result code. A manager serves one sync.
//
// Guarantees: one lock guards the queue, the current engine, the results
// and the state; the owner takes it (GetLock) to read the current engine's
// fields, from any thread, the album sync engine's included. Cancel never
// calls into an engine under that lock, and the engine it cancels stays
// alive until its Cancel has returned, so an engine may wait for threads
// that are calling the owner back. Limits: the callback and user data are
// set before Start and not changed afterwards.

#include "app/sync/BaseSyncEngine.h"
#include "platform/sync/file_lock.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Makes the engine of a task; null when it has none.
using SyncEngineFactory = std::shared_ptr<CBaseSyncEngine> (*)(const SyncTask& task,
                                                               SyncCallback callback,
                                                               std::uintptr_t userData);
// The engine maker of a task type (1 to 5) for every manager of the
// process, returning the one it replaces. The media sync's is there from
// the start; the other engines register theirs.
SyncEngineFactory SetSyncEngineFactory(std::int32_t type, SyncEngineFactory factory);

// The phone a sync of this process would sync (its serial number; empty
// without one), for every manager: one sync per phone runs at a time, in
// any process of the user. No source: no phone to keep to one sync.
void SetSyncPhoneSource(std::function<std::u16string()> source);

enum SyncManagerState : std::int32_t
{
    enumSyncState_Idle = 0,
    enumSyncState_Running = 1,
    enumSyncState_Cancelling = 2,
    enumSyncState_Finished = 3,
};

class CSyncManager
{
public:
    CSyncManager();
    // Waits for the worker thread.
    ~CSyncManager();
    CSyncManager(const CSyncManager&) = delete;
    CSyncManager& operator=(const CSyncManager&) = delete;

    void SetCallback(SyncCallback callback, std::uintptr_t userData);

    // Queues a copy of the task (done flag clear); false for a null task or
    // one that could not be queued.
    [[nodiscard]] bool AddTask(const SyncTask* task);
    // False with an empty queue (nothing starts, no callback comes), when
    // another sync of the same phone runs (its lock file is held: this one
    // does not wait for it), or when the worker cannot be started.
    [[nodiscard]] bool Start();
    // Stops the queue; the running engine's Cancel result, false between tasks.
    bool Cancel();

    // The current engine's figures; 0 between tasks.
    std::int32_t GetDoneCount();
    std::int32_t GetTotalCount();
    double GetRemainingTime();

    // Held by the owner to read CurrentEngine's operation, media kind and
    // progress percent.
    std::recursive_mutex& GetLock() { return m_lock; }
    // Null between tasks; use under GetLock.
    CBaseSyncEngine* CurrentEngine() { return m_pCurrentEngine.get(); }

    std::int32_t GetState();
    std::int32_t GetCurrentTaskType();
    // The last non-zero result code of the sync's engines; read after code 9.
    std::int32_t GetResultCode();
    // The result records of the sync's engines, for the owner after code 9.
    const SyncResults& GetResults() const { return m_results; }

private:
    void Worker();
    std::shared_ptr<CBaseSyncEngine> CreateEngine(const SyncTask* task);
    // Runs one task through its engine; the engine, for its results.
    std::shared_ptr<CBaseSyncEngine> RunTask(SyncTask* task, bool ignoreCancel);
    SyncTask* NextTask(bool modeSwitchOnly);
    void Notify(std::int32_t code);

    std::recursive_mutex m_lock;
    std::shared_ptr<CBaseSyncEngine> m_pCurrentEngine;
    std::atomic<bool> m_bCancel{false};
    std::vector<std::unique_ptr<SyncTask>> m_tasks;
    SyncCallback m_pfnCallback = nullptr;
    std::uintptr_t m_ulUserData = 0;
    SyncResults m_results;
    std::int32_t m_lState = enumSyncState_Idle;
    std::int32_t m_lCurrentTaskType = 0;
    std::int32_t m_lResultCode = 0;
    // The phone's lock, held from Start until the sync is over.
    std::unique_ptr<platform::sync::CFileLock> m_pPhoneLock;
    std::thread m_worker;
};
