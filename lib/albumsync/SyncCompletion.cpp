/*
 * Keeps the running totals of a sync. Reset starts a round, the session counts items in and
 * answers off, and the first TakeCompletion of the round gets true. Outcomes pass through
 * CountProgress and Count into one report per kind, while failures gather in a list without
 * duplicates. Separately, CBusy objects count threads in and out, and WaitIdle sleeps until that
 * count is zero.
 */
#include "lib/albumsync/SyncCompletion.h"

#include "platform/base/case.h"

#include <cstring>

void CSyncCompletion::Reset()
{
    m_lAdded = m_lAnswered = 0;
    m_bAllAdded = m_bCompleted = false;
    m_recordedUntil = {};
}

bool CSyncCompletion::TakeCompletion()
{
    const bool first = !m_bCompleted;
    m_bCompleted = true;
    return first;
}

bool CSyncCompletion::CopyReport(std::int32_t kind, AlbumSyncReport* out) const
{
    if (kind < 0 || kind >= static_cast<std::int32_t>(m_reports.size()))
    {
        return false;
    }
    std::memcpy(out, &m_reports[kind], sizeof *out);
    return true;
}

void CSyncCompletion::Count(std::int32_t kind, AlbumSyncReportIndex index, std::int32_t delta)
{
    if (kind >= 0 && kind < static_cast<std::int32_t>(m_reports.size()))
    {
        m_reports[kind].alCount[index] += delta;
    }
}

void CSyncCompletion::CountProgress(std::int32_t kind, std::int32_t operation, bool succeeded,
                                    LONG count)
{
    // A copy record adds 1 whatever `count` says; a removal record adds `count`, so one
    // DeletedOnPc record with a count of 5 raises that total by 5.
    switch (operation)
    {
    case enumAlbumSyncOperation_ToDevice:
        Count(kind,
              succeeded ? enumAlbumSyncReport_CopiedToDevice : enumAlbumSyncReport_MissedToDevice,
              1);
        break;
    case enumAlbumSyncOperation_ToPc:
        Count(kind, succeeded ? enumAlbumSyncReport_CopiedToPc : enumAlbumSyncReport_MissedToPc, 1);
        break;
    case enumAlbumSyncOperation_DeletedOnPc:
        Count(kind, enumAlbumSyncReport_DeletedOnPc, count);
        break;
    case enumAlbumSyncOperation_DeletedOnDevice:
        Count(kind, enumAlbumSyncReport_DeletedOnDevice, count);
        break;
    default:
        break;
    }
}

void CSyncCompletion::AddFailure(const AlbumSyncFailedFile& failure)
{
    for (const AlbumSyncFailedFile& existing : m_failures)
    {
        if (existing.lMediaKind == failure.lMediaKind && existing.lSide == failure.lSide &&
            platform::base::EqualsNoCase(existing.wszFile, failure.wszFile))
        {
            return;
        }
    }
    m_failures.push_back(failure);
}

CSyncCompletion::CBusy::CBusy(CSyncCompletion& completion) : m_completion(completion)
{
    std::lock_guard guard(m_completion.m_busyLock);
    ++m_completion.m_nBusy;
}

CSyncCompletion::CBusy::~CBusy()
{
    std::lock_guard guard(m_completion.m_busyLock);
    if (--m_completion.m_nBusy == 0)
    {
        // Notified under the lock, so a waiter cannot return, and perhaps destroy this object,
        // before notify_all is done with the condition variable.
        m_completion.m_busyIdle.notify_all();
    }
}

bool CSyncCompletion::WaitIdle(std::chrono::milliseconds within)
{
    std::unique_lock lock(m_busyLock);
    // Zero is a momentary state: threads can still enter afterwards unless the caller has first
    // stopped whatever calls back.
    return m_busyIdle.wait_for(lock, within, [&] { return m_nBusy == 0; });
}

void CSyncCompletion::WaitIdle()
{
    std::unique_lock lock(m_busyLock);
    m_busyIdle.wait(lock, [&] { return m_nBusy == 0; });
}
