/*
 * Stores an engine's progress figures and announces each change to the owner, lets one thread wait
 * for another's completion signal, and gathers failed files until the manager takes them. The
 * setters store first and notify second, so an owner that reads a figure from inside the callback
 * gets the new value.
 */
#include "app/sync/BaseSyncEngine.h"

#include "app/sync/HistoryManager.h"

#include <set>

CBaseSyncEngine::CBaseSyncEngine(SyncCallback callback, std::uintptr_t userData)
    : m_pfnCallback(callback), m_ulUserData(userData)
{
}

CBaseSyncEngine::~CBaseSyncEngine() = default;

// The callback runs on the calling thread, before the setter returns. Without a callback the
// figures are still stored and can be polled.
void CBaseSyncEngine::Notify(std::int32_t code, std::intptr_t a, std::intptr_t b) const
{
    if (m_pfnCallback != nullptr)
    {
        m_pfnCallback(m_ulUserData, code, a, b);
    }
}

void CBaseSyncEngine::SetPrepared()
{
    m_bPreparing = false;
    Notify(enumSyncCallback_Prepared);
}

void CBaseSyncEngine::SetProgress(double percent)
{
    m_dProgress = percent;
    Notify(enumSyncCallback_Progress);
}

// Both values are stored before the single call, so the callback sees a matching pair; a thread
// that polls in between can meet the new operation with the old kind.
void CBaseSyncEngine::SetCurrentItem(std::int32_t operation, std::int32_t kind)
{
    m_lOperation = operation;
    m_lMediaKind = kind;
    Notify(enumSyncCallback_CurrentItem);
}

void CBaseSyncEngine::SetTotalCount(std::int32_t count)
{
    m_lTotalCount = count;
    Notify(enumSyncCallback_TotalCount);
}

void CBaseSyncEngine::SetDoneCount(std::int32_t count)
{
    m_lDoneCount = count;
    Notify(enumSyncCallback_DoneCount);
}

void CBaseSyncEngine::SetTimeValue(double seconds)
{
    m_dRemainingTime = seconds;
    Notify(enumSyncCallback_RemainingTime);
}

void CBaseSyncEngine::SignalCompletion()
{
    {
        // Setting the flag under the lock keeps a waiter from missing the signal between its test
        // of the flag and its sleep.
        std::lock_guard guard(m_completionLock);
        m_bCompleted = true;
    }
    m_completionChanged.notify_all();
}

bool CBaseSyncEngine::WaitCompletion(std::chrono::milliseconds bound)
{
    std::unique_lock lock(m_completionLock);
    // The predicate covers a signal that came before the wait as well as spurious wake-ups.
    // Nothing clears the flag, so once signalled, later waits return true at once.
    return m_completionChanged.wait_for(lock, bound, [&] { return m_bCompleted; });
}

// Failures with codes 5, 7 and 5 in the same class make two groups, the first with two entries.
// Repeated files are kept.
void CBaseSyncEngine::AddFailedEntry(SyncResultRecord* record, const std::u16string& path,
                                     const std::u16string& text, std::int32_t errorCode,
                                     std::int32_t failureClass)
{
    if (record == nullptr)
    {
        return;
    }
    FailedFileGroup* group = nullptr;
    for (const auto& candidate : record->groups)
    {
        if (candidate->lErrorCode == errorCode && candidate->lFailureClass == failureClass)
        {
            group = candidate.get();
            break;
        }
    }
    if (group == nullptr)
    {
        record->groups.push_back(std::make_unique<FailedFileGroup>());
        // The group lives on the heap, so this pointer stays valid when the vector grows.
        group = record->groups.back().get();
        group->lErrorCode = errorCode;
        group->lFailureClass = failureClass;
    }
    group->entries.push_back(
        std::make_unique<FailedFileEntry>(FailedFileEntry{path, text, errorCode, failureClass}));
}

void CBaseSyncEngine::CollectResults(SyncResults* results, CBaseSyncEngine* engine)
{
    if (results == nullptr || engine == nullptr)
    {
        return;
    }
    CHistoryManager* history = CHistoryManager::GetInstance();
    for (auto& record : engine->m_results)
    {
        // A file is listed once per copy it missed (a song of two playlists
        // twice); the history names it once.
        std::set<std::pair<std::u16string, std::u16string>> named;
        for (const auto& group : record->groups)
        {
            for (const auto& entry : group->entries)
            {
                // The error code is not part of the key: a file that failed with two codes is
                // named with the first one met. The set is made anew for each record, so another
                // kind names the file again.
                if (named.emplace(entry->strPath, entry->strText).second)
                {
                    history->AddFailedFile(record->lKind, entry->strPath.c_str(),
                                           entry->strText.c_str(), entry->lErrorCode,
                                           entry->lFailureClass);
                }
            }
        }
        results->push_back(std::move(record));
    }
    // The moves left null pointers behind; clearing them lets a second call find nothing to add.
    engine->m_results.clear();
}
