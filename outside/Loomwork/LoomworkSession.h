#pragma once

// One session of the thread manager: an adapter session and the queue of
// jobs it runs, one at a time, in the order they were added, on one worker
// thread that also creates and destroys the adapter's session (adapters
// that enter a COM apartment do so on that thread).
//
// Guarantees: each job record is a private copy, handed to the adapter once;
// a removed job never runs, and a running job that was removed reports
// nothing more to the client; a cancel reaches the running job at once and
// every job that was queued with it when it starts; after Stop returns the
// adapter has left the session and nothing more is reported. Events are
// forwarded without any lock held, so the client may call back into the
// thread manager from its callback. Not guaranteed: that an adapter honours
// a cancel, or reports anything for a job at all. Cost: one thread per
// session, and a lookup under a lock per event.

#include "outside/Loomwork/AdapterLibrary.h"
#include "outside/Loomwork/NLoomwork.h"
#include "platform/base/packed_bytes.h"
#include "platform/sync/thread_checker.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace loomwork
{
class CLoomworkSession : public std::enable_shared_from_this<CLoomworkSession>
{
public:
    CLoomworkSession(std::int64_t id, std::unique_ptr<CAdapterLibrary> adapter,
                     std::vector<std::byte> parameter, LoomworkEventCallback callback,
                     std::int64_t userData);
    ~CLoomworkSession();
    CLoomworkSession(const CLoomworkSession&) = delete;
    CLoomworkSession& operator=(const CLoomworkSession&) = delete;

    // Starts the worker and waits until the adapter has made its session;
    // false (the worker gone) when it made none.
    [[nodiscard]] bool Start();
    void Add(std::int64_t itemId, const void* record, std::size_t size);
    void Remove(std::int64_t itemId);
    void Cancel();
    // Cancels, drops the queue and lets the worker end; waits for it unless
    // called on the worker itself.
    void Stop();

    // An event of the adapter, on whatever thread the adapter reports it.
    std::int64_t Dispatch(std::int32_t code, std::int64_t value, std::int64_t record);

private:
    struct Job
    {
        std::int64_t id = 0;
        // Packed: a session's whole queue of jobs may wait at once.
        platform::base::PackedBytes record;
        bool cancelled = false;
    };
    enum class State
    {
        Starting,
        Running,
        Failed,
        Stopping,
    };

    void Work();
    bool NextJob(Job& job);
    void CancelAdapter();

    const std::int64_t m_id;
    const std::unique_ptr<CAdapterLibrary> m_pAdapter;
    const std::vector<std::byte> m_parameter;
    const LoomworkEventCallback m_pfnCallback;
    const std::int64_t m_userData;
    std::uint32_t m_token = 0;
    void* m_pAdapterSession = nullptr;

    // Held while the running job changes and while the adapter is told to
    // cancel, so that a cancel meant for one job never reaches the next.
    std::mutex m_switchLock;
    std::mutex m_lock;
    std::condition_variable m_wake;
    State m_state = State::Starting;
    std::deque<Job> m_queue;
    std::int64_t m_currentId = 0;
    bool m_bCurrentRemoved = false;
    bool m_bCurrentCancelPending = false;
    std::thread m_worker;
    // Work and NextJob run on the worker only.
    platform::sync::ThreadChecker m_workerThread;
};
} // namespace loomwork
