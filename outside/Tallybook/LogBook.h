#pragma once

#include "outside/Tallybook/LogDatabase.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace Tallybook
{
// The process's log book. WriteLog hands a line to a queue and returns; one
// writer thread stores the queued lines in their order, all that wait at a
// time in one transaction, so no caller waits for the disk and a burst of
// lines costs one commit. A line is stamped with the time and process of
// the call. Lines written before the process's first InitLog wait in the
// queue and go to the database that InitLog opens; UninitLog, a later
// InitLog and the end of the process (exit, return from main, unloading
// the library) first store every line accepted before them.
// Not kept: lines written after UninitLog or after a refused InitLog, the
// lines of a process that never calls InitLog, and lines still queued when
// the process is killed or leaves by _exit. A forked child starts with an
// empty book of its own, as a new process does.
// Cost to a caller: one copy of the line, a time stamp and a short lock
// (2-3 microseconds, in bursts as well); it waits only when kMaxQueuedBytes
// wait while a database is open (some 55,000 lines of 100 characters), and
// loses the line when they wait for a first InitLog. A caller that keeps
// writing faster than the disk stores fills the queue and from then on goes
// at the writer's pace, which is SQLite's for rows inserted in one
// transaction (2-4 microseconds a line on a disk or tmpfs): the writer
// stores CLogDatabase::kLinesPerInsert lines a statement and everything
// queued in one commit.
class CLogBook
{
public:
    static constexpr std::size_t kMaxQueuedBytes = 16 * 1024 * 1024;

    static CLogBook& Instance();

    // Stores what is queued, closes the database that is open and opens
    // this one; false (and the queued lines dropped) when it is refused.
    bool Open(const std::string& utf8Path, const std::string& userName,
              const std::string& password);
    // Stores what is queued and closes the database.
    void Close();
    // False when the line is not kept.
    bool Write(INT code, std::u16string_view text, INT category, INT severity);

    CLogBook(const CLogBook&) = delete;
    CLogBook& operator=(const CLogBook&) = delete;

private:
    enum class State
    {
        Waiting, // for the first InitLog, or for one under way: lines queue
        Open,    // the writer stores them
        Closed,  // lines are dropped
    };

    // A book left behind by fork stays reachable from its successor.
    explicit CLogBook(CLogBook* forsaken) : m_pForsaken(forsaken) {}
    // Never destroyed, so a line written by another library's destructor at
    // the process's end still meets a book (a closed one).
    static CLogBook*& Pointer();
    static void StartAfterFork();
    // Lets the writer store every queued line, ends it and closes the
    // database; lines written meanwhile follow the next state.
    void StopWriter(State next);
    void Run();

    [[maybe_unused]] CLogBook* m_pForsaken;
    std::mutex m_openLock;          // serialises Open and Close
    std::mutex m_lock;              // everything below but the database
    std::condition_variable m_wake; // lines queued, or the writer is to stop
    std::condition_variable m_room; // the writer took the queue, or the state changed
    State m_state = State::Waiting;
    bool m_bStop = false;
    std::vector<CLogLine> m_queue;
    std::size_t m_nQueuedBytes = 0;
    std::unique_ptr<std::thread> m_pWriter;
    // Used by the writer alone while it runs, by Open and Close otherwise.
    std::unique_ptr<CLogDatabase> m_pDatabase;
};
} // namespace Tallybook
