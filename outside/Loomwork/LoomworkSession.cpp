/*
 * Runs jobs through an adapter on a dedicated worker thread and routes the adapter's events back
 * to the client. Start registers a token and launches Work, which creates the adapter session,
 * loops over NextJob and destroys the session at the end. Add, Remove, Cancel and Stop change the
 * queue and the current-job fields under m_lock. Events enter through OnAdapterEvent, which turns
 * the token into a session and calls Dispatch. Where both locks are held, m_switchLock is taken
 * first or the two are taken together.
 */
#include "outside/Loomwork/LoomworkSession.h"

#include <unordered_map>
#include <utility>

namespace loomwork
{
namespace
{
// The adapters get a 32-bit token as their user data and hand it back with
// every event; the token finds the session.
std::mutex g_tokenLock;
std::uint32_t g_nextToken = 1;
std::unordered_map<std::uint32_t, std::weak_ptr<CLoomworkSession>> g_sessions;

std::uint32_t RegisterToken(const std::shared_ptr<CLoomworkSession>& session)
{
    std::lock_guard guard(g_tokenLock);
    std::uint32_t token = g_nextToken++;
    // 0 is skipped when the counter wraps: after 4294967295 the next draw gives 0 and a second one
    // gives 1.
    if (token == 0)
    {
        token = g_nextToken++;
    }
    g_sessions[token] = session;
    return token;
}

void UnregisterToken(std::uint32_t token)
{
    std::lock_guard guard(g_tokenLock);
    g_sessions.erase(token);
}

std::int64_t OnAdapterEvent(std::uintptr_t userData, std::int32_t code, std::int64_t value,
                            std::int64_t record)
{
    std::shared_ptr<CLoomworkSession> session;
    {
        std::lock_guard guard(g_tokenLock);
        auto found = g_sessions.find(static_cast<std::uint32_t>(userData));
        if (found != g_sessions.end())
        {
            // The strong reference holds the session through Dispatch, which runs after the token
            // lock is released so that the client's callback may create or destroy sessions.
            session = found->second.lock();
        }
    }
    return session ? session->Dispatch(code, value, record) : 0;
}
} // namespace

CLoomworkSession::CLoomworkSession(std::int64_t id, std::unique_ptr<CAdapterLibrary> adapter,
                                   std::vector<std::byte> parameter, LoomworkEventCallback callback,
                                   std::int64_t userData)
    : m_id(id), m_pAdapter(std::move(adapter)), m_parameter(std::move(parameter)),
      m_pfnCallback(callback), m_userData(userData)
{
}

CLoomworkSession::~CLoomworkSession()
{
    // Destroying a joinable std::thread would terminate the process.
    if (m_worker.joinable())
    {
        m_worker.detach();
    }
}

bool CLoomworkSession::Start()
{
    // Needs a session already owned by a shared_ptr. The token is set before the thread exists, as
    // Work reads it without a lock.
    m_token = RegisterToken(shared_from_this());
    // The worker keeps the session alive until it has left the adapter.
    m_worker = std::thread([self = shared_from_this()] { self->Work(); });
    std::unique_lock lock(m_lock);
    m_wake.wait(lock, [this] { return m_state != State::Starting; });
    if (m_state == State::Failed)
    {
        lock.unlock();
        m_worker.join();
        UnregisterToken(m_token);
        return false;
    }
    return true;
}

void CLoomworkSession::Add(std::int64_t itemId, const void* record, std::size_t size)
{
    Job job;
    job.id = itemId;
    // Packing happens before the lock is taken, so a large record does not hold up the other
    // threads.
    job.record.Pack(record, size);
    {
        std::lock_guard guard(m_lock);
        m_queue.push_back(std::move(job));
    }
    m_wake.notify_all();
}

void CLoomworkSession::Remove(std::int64_t itemId)
{
    std::lock_guard guard(m_lock);
    // The running job is already off the queue; the mark makes Dispatch answer its later events
    // with 0.
    if (itemId == m_currentId)
    {
        m_bCurrentRemoved = true;
        return;
    }
    std::erase_if(m_queue, [itemId](const Job& job) { return job.id == itemId; });
}

void CLoomworkSession::Cancel()
{
    // Held across the check and the call, so the job seen running cannot give way to another in
    // between. With job 5 running and 6 and 7 queued, 5 is cancelled here and 6 and 7 are marked;
    // a job 8 added afterwards is not.
    std::lock_guard switching(m_switchLock);
    bool running = false;
    {
        std::lock_guard guard(m_lock);
        for (Job& job : m_queue)
        {
            job.cancelled = true;
        }
        running = m_currentId != 0;
        m_bCurrentCancelPending = false;
    }
    if (running)
    {
        CancelAdapter();
    }
}

void CLoomworkSession::Stop()
{
    {
        std::lock_guard switching(m_switchLock);
        bool running = false;
        {
            std::lock_guard guard(m_lock);
            m_state = State::Stopping;
            m_queue.clear();
            running = m_currentId != 0;
            m_bCurrentRemoved = true;
        }
        if (running)
        {
            CancelAdapter();
        }
    }
    m_wake.notify_all();
    UnregisterToken(m_token);
    // A thread cannot join itself. The reference captured in Start keeps the session alive until
    // Work has returned.
    if (m_worker.get_id() == std::this_thread::get_id())
    {
        m_worker.detach();
    }
    else if (m_worker.joinable())
    {
        m_worker.join();
    }
}

std::int64_t CLoomworkSession::Dispatch(std::int32_t code, std::int64_t value, std::int64_t record)
{
    std::int64_t item = 0;
    bool cancelNow = false;
    {
        std::lock_guard guard(m_lock);
        item = m_bCurrentRemoved ? 0 : m_currentId;
        cancelNow = std::exchange(m_bCurrentCancelPending, false);
    }
    if (cancelNow)
    {
        std::lock_guard switching(m_switchLock);
        CancelAdapter();
    }
    if (item == 0)
    {
        return 0;
    }
    // A value of 0x0000000200000001 reaches the client as 1 and then 2.
    return m_pfnCallback(m_id, item, m_userData, code, static_cast<std::int32_t>(value),
                         static_cast<std::int32_t>(static_cast<std::uint64_t>(value) >> 32),
                         record);
}

void CLoomworkSession::Work()
{
    CORVANA_CHECK_THREAD(m_workerThread);
    void* session = m_pAdapter->CreateSession(m_parameter.empty() ? nullptr : m_parameter.data(),
                                              &OnAdapterEvent, m_token);
    {
        std::lock_guard guard(m_lock);
        m_pAdapterSession = session;
        m_state = session == nullptr ? State::Failed : State::Running;
    }
    m_wake.notify_all();
    if (session == nullptr)
    {
        return;
    }
    Job job;
    std::vector<std::byte> record;
    while (NextJob(job))
    {
        record.resize(job.record.RecordSize());
        job.record.UnpackInto(record.data());
        m_pAdapter->RunThread(session, record.empty() ? nullptr : record.data());
        // Both locks are released at the end of this pass, before NextJob takes them again. A
        // canceller holding the switch lock finishes its call before the job counts as ended.
        std::scoped_lock switching(m_switchLock, m_lock);
        m_currentId = 0;
        m_bCurrentRemoved = false;
        m_bCurrentCancelPending = false;
    }
    // m_currentId is 0 here, so Cancel and Stop no longer call into the adapter session.
    m_pAdapter->DestroySession(session);
}

bool CLoomworkSession::NextJob(Job& job)
{
    CORVANA_CHECK_THREAD(m_workerThread);
    std::unique_lock lock(m_lock);
    for (;;)
    {
        m_wake.wait(lock, [this] { return m_state == State::Stopping || !m_queue.empty(); });
        if (m_state == State::Stopping)
        {
            return false;
        }
        // The switch lock comes first; a cancel may slip in between.
        lock.unlock();
        std::scoped_lock switching(m_switchLock);
        lock.lock();
        // State and queue are tested again because both may have changed while m_lock was free;
        // Remove could have taken the only job.
        if (m_state == State::Stopping)
        {
            return false;
        }
        if (m_queue.empty())
        {
            continue;
        }
        job = std::move(m_queue.front());
        m_queue.pop_front();
        m_currentId = job.id;
        m_bCurrentRemoved = false;
        // A cancel that came while the job was queued is carried over here and delivered by
        // Dispatch at the job's first event.
        m_bCurrentCancelPending = job.cancelled;
        return true;
    }
}

// The caller must hold m_switchLock.
void CLoomworkSession::CancelAdapter()
{
    m_pAdapter->CancelSession(m_pAdapterSession);
}
} // namespace loomwork
