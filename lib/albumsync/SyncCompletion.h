#pragma once

// How far one sync has come: the transfer items queued and answered, whether
// Start queued its last one, whether COMPLETED was raised (once per sync),
// the report of each media kind and the files the traverse could not take;
// and the threads inside the transfer callback, which the session's end
// waits for.
//
// The count of threads inside the callback has its own lock; for the rest
// the session holds its answer lock around every use, as an answer changes
// the totals together with the transfer plan.

#include "lib/albumsync/TidewellRecords.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

class CSyncCompletion
{
public:
    // A new sync: no item queued or answered. Reports stay.
    void Reset();
    std::int32_t CountAdded() { return ++m_lAdded; }
    std::int32_t CountAnswered() { return ++m_lAnswered; }
    std::int32_t Added() const { return m_lAdded; }
    std::int32_t Answered() const { return m_lAnswered; }
    void SetAllAdded() { m_bAllAdded = true; }
    // Every item was queued and answered.
    bool AllAnswered() const { return m_bAllAdded && m_lAnswered >= m_lAdded; }
    // True for the first caller of the sync, who completes it.
    bool TakeCompletion();

    // Until when a time recorded in this sync could still be the time of a
    // later change: a file's time is known to the second, so one recorded
    // within the second it names is final only once that second is over.
    void NoteRecordedUntil(std::chrono::system_clock::time_point until)
    {
        m_recordedUntil = std::max(m_recordedUntil, until);
    }
    std::chrono::system_clock::time_point RecordedUntil() const { return m_recordedUntil; }

    // The report of a media kind 0 to 3; false for another kind.
    bool CopyReport(std::int32_t kind, AlbumSyncReport* out) const;
    void Count(std::int32_t kind, AlbumSyncReportIndex index, std::int32_t delta);
    // A progress record's copy or removals, by its operation.
    void CountProgress(std::int32_t kind, std::int32_t operation, bool succeeded, LONG count);

    // A file the traverse could not take, listed once per kind, side and path.
    void AddFailure(const AlbumSyncFailedFile& failure);
    std::size_t FailureCount() const { return m_failures.size(); }
    const AlbumSyncFailedFile& Failure(std::size_t index) const { return m_failures[index]; }

    // Counts a thread in while it is inside the transfer callback.
    class CBusy
    {
    public:
        explicit CBusy(CSyncCompletion& completion);
        ~CBusy();
        CBusy(const CBusy&) = delete;
        CBusy& operator=(const CBusy&) = delete;

    private:
        CSyncCompletion& m_completion;
    };
    // Until no thread is inside the callback; false when `within` passed first.
    bool WaitIdle(std::chrono::milliseconds within);
    void WaitIdle();

private:
    std::int32_t m_lAdded = 0;
    std::int32_t m_lAnswered = 0;
    bool m_bAllAdded = false;
    bool m_bCompleted = false;
    std::chrono::system_clock::time_point m_recordedUntil{};
    std::array<AlbumSyncReport, 4> m_reports{};
    std::vector<AlbumSyncFailedFile> m_failures;

    std::mutex m_busyLock;
    std::condition_variable m_busyIdle;
    int m_nBusy = 0;
};
