#pragma once

// The base of the engines the sync manager makes, one per task: the
// progress figures the owner reads, the owner callback through which every
// change is announced, a completion event for engines that wait for
// another component, the engine's cancel flag and result code, and its
// result records (failed files grouped by error code and failure class),
// which the manager takes over when the task ends.
//
// Guarantees: the figures may be written by other threads (the album sync
// engine's) while the owner reads them; each is read whole. Limits: the
// result records belong to the engine's own thread until CollectResults.

#include "app/sync/SyncCallback.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct FailedFileEntry
{
    std::u16string strPath;
    std::u16string strText; // the second text the album sync engine gives with the file
    std::int32_t lErrorCode = 0;
    std::int32_t lFailureClass = 0;
};

// Failed files that share an error code and failure class.
struct FailedFileGroup
{
    std::int32_t lErrorCode = 0;
    std::int32_t lFailureClass = 0;
    std::vector<std::unique_ptr<FailedFileEntry>> entries;
};

// What an engine reports on one media kind.
struct SyncResultRecord
{
    std::int32_t lKind = enumSyncKind_None;
    std::vector<std::unique_ptr<FailedFileGroup>> groups;
};
using SyncResults = std::vector<std::unique_ptr<SyncResultRecord>>;

// Engine states the media sync uses.
enum SyncEngineState : std::int32_t
{
    enumEngineState_None = 0,
    enumEngineState_Started = 1,
    enumEngineState_Completed = 3,
    enumEngineState_Cancelled = 5,
};

class CBaseSyncEngine
{
public:
    CBaseSyncEngine(SyncCallback callback, std::uintptr_t userData);
    virtual ~CBaseSyncEngine();
    CBaseSyncEngine(const CBaseSyncEngine&) = delete;
    CBaseSyncEngine& operator=(const CBaseSyncEngine&) = delete;

    // Prepares the task; false skips it.
    virtual bool Init() = 0;
    // Runs the task; returns once it is finished or cancelled.
    virtual bool Start() = 0;
    // Asks the running task to stop; called from another thread while Start
    // runs, never under the manager's lock.
    virtual bool Cancel() = 0;
    // Called by the engine itself when its work is over.
    virtual void OnFinished() = 0;

    // Each stores its value, then calls the owner (code in brackets).
    void SetPrepared();                                             // 1
    void SetProgress(double percent);                               // 2
    void SetCurrentItem(std::int32_t operation, std::int32_t kind); // 3
    void SetTotalCount(std::int32_t count);                         // 4
    void SetDoneCount(std::int32_t count);                          // 5
    void SetTimeValue(double seconds);                              // 6

    double GetProgress() const { return m_dProgress; }
    double GetRemainingTime() const { return m_dRemainingTime; }
    std::int32_t GetTotalCount() const { return m_lTotalCount; }
    std::int32_t GetDoneCount() const { return m_lDoneCount; }
    // 1 and 2: the two kinds of transfer, 3 the fitness-device sync.
    std::int32_t GetOperation() const { return m_lOperation; }
    std::int32_t GetMediaKind() const { return m_lMediaKind; }
    std::int32_t GetState() const { return m_lState; }
    bool IsPreparing() const { return m_bPreparing; }
    bool IsCancelled() const { return m_bCancel; }
    // 0 success; copied into the manager's result code when not.
    std::int32_t GetResultCode() const { return m_lResultCode; }

    // Adds the entry to the record's group of the same error code and
    // failure class, opening a group after the others when there is none.
    static void AddFailedEntry(SyncResultRecord* record, const std::u16string& path,
                               const std::u16string& text, std::int32_t errorCode,
                               std::int32_t failureClass);
    // Moves the engine's records to the manager's, adding each failed file
    // to the sync history on the way.
    static void CollectResults(SyncResults* results, CBaseSyncEngine* engine);

protected:
    void Notify(std::int32_t code, std::intptr_t a = 0, std::intptr_t b = 0) const;
    void SignalCompletion();
    // True once signalled; false when the wait ran out first.
    bool WaitCompletion(std::chrono::milliseconds bound);

    std::atomic<double> m_dProgress{0.0};
    std::atomic<double> m_dRemainingTime{0.0};
    std::atomic<std::int32_t> m_lTotalCount{0};
    std::atomic<std::int32_t> m_lDoneCount{0};
    std::atomic<std::int32_t> m_lOperation{0};
    std::atomic<std::int32_t> m_lState{enumEngineState_None};
    std::atomic<std::int32_t> m_lMediaKind{enumSyncKind_None};
    std::atomic<bool> m_bCancel{false};
    SyncCallback m_pfnCallback;
    std::uintptr_t m_ulUserData;
    SyncResults m_results;
    std::atomic<std::int32_t> m_lResultCode{0};
    std::atomic<bool> m_bPreparing{true};

private:
    std::mutex m_completionLock;
    std::condition_variable m_completionChanged;
    bool m_bCompleted = false;
};
