#pragma once

// Ends the file-cache view's refresh transaction once its steps stop. The
// steps of a pass share one write transaction of the cache file (see
// DBFileSys.h); a caller that makes no further step would keep it, and
// every other writer of the file (the folder monitor, which waits 5 s)
// would fail. Each step that leaves the transaction open arms the closer;
// a thread of its own commits the transaction under the session's call
// lock once no step came for kRefreshIdle. The session stops the closer
// before anything else of it goes, with its call lock free.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

class CDBFileSys;

// As long as one transaction of steps may last (kRefreshBatchTime).
constexpr std::chrono::milliseconds kRefreshIdle{1000};

class CRefreshCloser
{
public:
    CRefreshCloser(std::recursive_mutex& callLock, CDBFileSys& view);
    ~CRefreshCloser();
    CRefreshCloser(const CRefreshCloser&) = delete;
    CRefreshCloser& operator=(const CRefreshCloser&) = delete;

    // After a step, under the call lock.
    void Arm();

private:
    using Clock = std::chrono::steady_clock;
    void Run();

    std::recursive_mutex& m_callLock;
    CDBFileSys& m_view;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::optional<Clock::time_point> m_deadline;
    bool m_bStop = false;
    std::thread m_thread; // started by the first Arm
};
