#include "platform/base/last_error.h"
#include "platform/base/time.h"
#include "platform/msg/internal.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

namespace platform::msg
{
namespace detail
{
namespace
{
using Clock = std::chrono::steady_clock;

// How often a thread looks again, a pause apart, before it sleeps.
constexpr int kSpins = 64;

void Pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

struct QueueRegistry
{
    std::mutex lock;
    std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;
};

QueueRegistry& Registry()
{
    static QueueRegistry* registry = new QueueRegistry; // used by threads ending after main
    return *registry;
}

// Takes the queue's lock, trying for a moment before sleeping on it: the
// poster and the owner hold it only briefly, and a sleep on it costs both a
// system call.
std::unique_lock<std::mutex> LockBriefly(ThreadQueue& queue)
{
    std::unique_lock guard(queue.lock, std::try_to_lock);
    for (int i = 0; i < kSpins && !guard.owns_lock(); ++i)
    {
        Pause();
        guard.try_lock();
    }
    if (!guard.owns_lock())
    {
        guard.lock();
    }
    return guard;
}

// Hands a sent message its answer and wakes its sender.
void Answer(SentMessage& sent, LRESULT result)
{
    bool wake = false;
    {
        std::lock_guard guard(sent.sender->lock);
        sent.result = result;
        sent.done = true;
        wake = sent.sender->MarkChanged();
    }
    if (wake)
    {
        sent.sender->changed.notify_one();
    }
}

// Ends with its thread: the queue is unlisted and every message still
// waiting for an answer from it is answered 0.
struct QueueHolder
{
    std::shared_ptr<ThreadQueue> queue;

    ~QueueHolder()
    {
        if (!queue)
        {
            return;
        }
        {
            std::lock_guard guard(Registry().lock);
            Registry().queues.erase(queue->threadId);
        }
        std::deque<std::shared_ptr<SentMessage>> pending;
        {
            std::lock_guard guard(queue->lock);
            queue->alive = false;
            pending.swap(queue->sent);
            // Posters may still hold the queue; what it held goes now.
            queue->posted.clear();
            queue->claimed.clear();
        }
        for (auto& sent : pending)
        {
            Answer(*sent, 0);
        }
    }
};

thread_local QueueHolder t_holder;

struct ThreadState
{
    DWORD lastTime = 0;
    POINT lastPos{};
};
thread_local ThreadState t_state;

std::atomic<MessageTranslator> g_translator{nullptr};
std::atomic<POINT (*)()> g_posSource{nullptr};

bool MatchesWindow(HWND filter, HWND hwnd)
{
    if (!filter)
    {
        return true;
    }
    if (filter == reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1)))
    {
        return hwnd == nullptr;
    }
    return filter == hwnd;
}

bool MatchesRange(UINT first, UINT last, UINT message)
{
    return (first == 0 && last == 0) || (message >= first && message <= last);
}

DWORD MillisecondsUntil(Clock::time_point due)
{
    auto now = Clock::now();
    if (due <= now)
    {
        return 0;
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count() + 1;
    return static_cast<DWORD>(std::min<long long>(ms, 0x7FFFFFFF));
}

MSG MakeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG msg;
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = TickCount();
    if (auto source = g_posSource.load())
    {
        msg.pt = source();
    }
    return msg;
}

// Runs every message that other threads sent to this one.
void DeliverSentMessages(ThreadQueue& queue)
{
    for (;;)
    {
        std::shared_ptr<SentMessage> sent;
        {
            std::lock_guard guard(queue.lock);
            if (queue.sent.empty())
            {
                return;
            }
            sent = std::move(queue.sent.front());
            queue.sent.pop_front();
            queue.sentWaiting = !queue.sent.empty();
        }
        LRESULT result = 0;
        if (WindowRecord* record = FindOwnWindowRecord(sent->hwnd))
        {
            result = CallWindow(*record, sent->message, sent->wParam, sent->lParam);
        }
        Answer(*sent, result);
    }
}

// The oldest claimed message that passes the filter. Owner only.
bool TakeClaimed(ThreadQueue& queue, MSG& out, HWND hwnd, UINT first, UINT last, bool remove)
{
    if (queue.claimed.empty())
    {
        return false;
    }
    auto it = !hwnd && first == 0 && last == 0
                  ? queue.claimed.begin()
                  : std::find_if(queue.claimed.begin(), queue.claimed.end(),
                                 [&](const MSG& m) {
                                     return MatchesWindow(hwnd, m.hwnd) &&
                                            MatchesRange(first, last, m.message);
                                 });
    if (it == queue.claimed.end())
    {
        return false;
    }
    out = *it;
    if (remove)
    {
        if (it == queue.claimed.begin())
        {
            queue.claimed.pop_front();
        }
        else
        {
            queue.claimed.erase(it);
        }
        queue.takenTotal.fetch_add(1, std::memory_order_relaxed);
    }
    return true;
}

// Moves every posted message behind the claimed ones. Called with lock held.
void ClaimPosted(ThreadQueue& queue)
{
    if (queue.claimed.empty())
    {
        queue.claimed.swap(queue.posted);
        return;
    }
    queue.claimed.insert(queue.claimed.end(), queue.posted.begin(), queue.posted.end());
    queue.posted.clear();
}

bool TakeDueTimer(ThreadQueue& queue, MSG& out, HWND hwnd, UINT first, UINT last, bool remove)
{
    if (queue.timers.empty() || !MatchesRange(first, last, WM_TIMER))
    {
        return false;
    }
    auto now = Clock::now();
    auto best = queue.timers.end();
    for (auto it = queue.timers.begin(); it != queue.timers.end(); ++it)
    {
        HWND owner = reinterpret_cast<HWND>(it->first.first);
        if (it->second.due <= now && MatchesWindow(hwnd, owner) &&
            (best == queue.timers.end() || it->second.due < best->second.due))
        {
            best = it;
        }
    }
    if (best == queue.timers.end())
    {
        return false;
    }
    out = MakeMessage(reinterpret_cast<HWND>(best->first.first), WM_TIMER, best->first.second,
                      reinterpret_cast<LPARAM>(best->second.procedure));
    if (remove)
    {
        best->second.due = now + std::chrono::milliseconds(best->second.elapse);
    }
    return true;
}

// Sleeps until the queue changed since the owner last looked or its next
// timer is due. Called with the lock held, on a thread without a pump.
void WaitLocked(ThreadQueue& queue, std::unique_lock<std::mutex>& guard, DWORD timeout)
{
    const auto deadline = timeout == INFINITE ? Clock::time_point::max()
                                              : Clock::now() + std::chrono::milliseconds(timeout);
    queue.Sleep(guard, deadline, [&] { return queue.generation != queue.lookedAt; });
}

// A poster that keeps posting usually follows within a microsecond or two;
// looking again for that long, without the lock, spares both threads the
// system calls of a sleep and its wake-up. True when a post or a send came.
bool SpinForPosts(ThreadQueue& queue, std::unique_lock<std::mutex>& guard)
{
    const std::uint64_t seen = queue.postedTotal.load(std::memory_order_relaxed);
    guard.unlock();
    bool came = false;
    for (int i = 0; i < kSpins && !came; ++i)
    {
        Pause();
        came = queue.postedTotal.load(std::memory_order_relaxed) != seen ||
               queue.sentWaiting.load(std::memory_order_relaxed);
    }
    guard.lock();
    return came;
}

DWORD UntilNextTimer(const ThreadQueue& queue)
{
    DWORD timeout = INFINITE;
    for (const auto& [key, timer] : queue.timers)
    {
        timeout = std::min(timeout, MillisecondsUntil(timer.due));
    }
    return timeout;
}

// Looks for a message in the order the queue hands them out. With wait, a
// thread without a pump sleeps for more under the same lock; a pump's
// thread returns false and waits in WaitForMore.
bool PeekInternal(ThreadQueue& queue, MSG& out, HWND hwnd, UINT first, UINT last, bool remove,
                  bool wait = false)
{
    // While posted messages keep coming, the owner takes the lock once per
    // batch rather than once per message, so posters seldom find it held.
    if (!queue.sentWaiting.load(std::memory_order_acquire) &&
        TakeClaimed(queue, out, hwnd, first, last, remove))
    {
        return true;
    }
    {
        std::unique_lock guard = LockBriefly(queue);
        for (;;)
        {
            while (!queue.sent.empty())
            {
                guard.unlock();
                DeliverSentMessages(queue);
                guard.lock();
            }
            queue.lookedAt = queue.generation;
            ClaimPosted(queue);
            if (TakeClaimed(queue, out, hwnd, first, last, remove))
            {
                return true;
            }
            if (queue.quitPosted)
            {
                out = MakeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0);
                if (remove)
                {
                    queue.quitPosted = false;
                }
                return true;
            }
            if (queue.pump)
            {
                break;
            }
            if (TakeDueTimer(queue, out, hwnd, first, last, remove))
            {
                return true;
            }
            if (!wait)
            {
                return false;
            }
            if (!SpinForPosts(queue, guard))
            {
                WaitLocked(queue, guard, UntilNextTimer(queue));
            }
        }
    }
    // The pump is the owner's to change, so it may be used unlocked.
    if (queue.pump->Synthesize(hwnd, first, last, remove, out))
    {
        return true;
    }
    std::lock_guard guard(queue.lock);
    return TakeDueTimer(queue, out, hwnd, first, last, remove);
}

// Blocks until something arrived since the thread last looked: a sent or
// posted message, a quit, a due timer or (through the pump) a display
// event. Messages the last look passed over do not count, so a filtered
// wait sleeps instead of spinning over them.
void WaitForMore(ThreadQueue& queue)
{
    std::unique_lock guard(queue.lock);
    if (queue.generation != queue.lookedAt)
    {
        return;
    }
    const DWORD timeout = UntilNextTimer(queue);
    if (timeout == 0)
    {
        return;
    }
    if (ThreadPump* pump = queue.pump)
    {
        guard.unlock();
        pump->Wait(timeout);
        return;
    }
    WaitLocked(queue, guard, timeout);
}

void Remember(const MSG& msg)
{
    t_state.lastTime = msg.time;
    t_state.lastPos = msg.pt;
}

// Hands a message to a window of another thread and waits for the answer,
// handling what is sent to this thread meanwhile.
bool SendAcross(const WindowRecord& record, UINT message, WPARAM wParam, LPARAM lParam,
                DWORD timeoutMs, LRESULT& result)
{
    auto target = record.queue.lock();
    auto self = CurrentQueue();
    auto sent = std::make_shared<SentMessage>();
    sent->hwnd = record.hwnd;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    sent->sender = self;
    bool wake = false;
    {
        if (!target)
        {
            result = 0;
            return true;
        }
        std::lock_guard guard(target->lock);
        // A window being destroyed takes no more; what waited for it was
        // answered when its messages were forgotten (under this lock).
        if (!target->alive || record.destroying.load())
        {
            result = 0;
            return true;
        }
        target->sent.push_back(sent);
        target->sentWaiting = true;
        wake = target->MarkChanged();
    }
    if (wake)
    {
        target->changed.notify_one();
    }
    auto deadline = timeoutMs == INFINITE ? Clock::time_point::max()
                                          : Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        DeliverSentMessages(*self);
        std::unique_lock guard(self->lock);
        if (sent->done)
        {
            result = sent->result;
            return true;
        }
        if (!self->sent.empty())
        {
            continue;
        }
        std::uint64_t seen = self->generation;
        if (!self->Sleep(guard, deadline, [&] { return self->generation != seen; }) && !sent->done)
        {
            return false;
        }
    }
}
} // namespace

bool ThreadQueue::MarkChanged()
{
    ++generation;
    if (pump)
    {
        pump->Wake();
    }
    return sleeping;
}

std::shared_ptr<ThreadQueue> CurrentQueue()
{
    OwnQueue();
    return t_holder.queue;
}

ThreadQueue& OwnQueue()
{
    if (!t_holder.queue)
    {
        // The kernel's thread id is asked once per thread, here; the queue
        // keeps it for every later check.
        t_holder.queue = std::make_shared<ThreadQueue>(GetCurrentThreadId());
        std::lock_guard guard(Registry().lock);
        Registry().queues[t_holder.queue->threadId] = t_holder.queue;
    }
    return *t_holder.queue;
}

// The windows a thread posted to last, so that posting again finds the
// window's queue without the window table's lock. An entry holds while no
// window has been erased since it was looked up; a queue whose thread has
// ended takes no more posts.
struct PostTarget
{
    HWND hwnd = nullptr;
    std::shared_ptr<ThreadQueue> queue;
    std::uint64_t erased = 0;
};
thread_local std::array<PostTarget, 4> t_postTargets;

// The queue to post to for the window, or null; valid until the thread's
// next call.
ThreadQueue* QueueToPostTo(HWND hwnd)
{
    PostTarget& target =
        t_postTargets[(reinterpret_cast<std::uintptr_t>(hwnd) >> 1) % t_postTargets.size()];
    const std::uint64_t erased = ErasedWindowCount();
    if (target.hwnd != hwnd || target.erased != erased)
    {
        target.queue = FindWindowQueue(hwnd);
        target.hwnd = target.queue ? hwnd : nullptr;
        target.erased = erased;
    }
    return target.queue.get();
}

// Queues a posted message unless its thread has ended (deadError) or its
// queue is full.
BOOL Post(ThreadQueue& queue, const MSG& msg, DWORD deadError)
{
    bool wake = false;
    {
        std::unique_lock guard = LockBriefly(queue);
        if (!queue.alive)
        {
            base::SetLastError(deadError);
            return FALSE;
        }
        // What the owner has taken is read only near the quota: it is on
        // the owner's cache line.
        const std::uint64_t total = queue.postedTotal.load(std::memory_order_relaxed);
        if (total - queue.takenSeen >= kPostedMessageQuota)
        {
            queue.takenSeen = queue.takenTotal.load(std::memory_order_relaxed);
        }
        if (total - queue.takenSeen >= kPostedMessageQuota)
        {
            base::SetLastError(ERROR_NOT_ENOUGH_QUOTA);
            return FALSE;
        }
        queue.posted.push_back(msg);
        queue.postedTotal.store(total + 1, std::memory_order_relaxed);
        wake = queue.MarkChanged();
    }
    if (wake)
    {
        queue.changed.notify_one();
    }
    return TRUE;
}

std::shared_ptr<ThreadQueue> QueueOfThread(DWORD threadId)
{
    std::lock_guard guard(Registry().lock);
    auto it = Registry().queues.find(threadId);
    return it == Registry().queues.end() ? nullptr : it->second;
}

void ForgetWindowMessages(HWND hwnd, DWORD threadId)
{
    auto queue = QueueOfThread(threadId);
    if (!queue)
    {
        return;
    }
    auto ofWindow = [&](const MSG& m) { return m.hwnd == hwnd; };
    std::vector<std::shared_ptr<SentMessage>> unanswered;
    {
        std::lock_guard guard(queue->lock);
        std::size_t dropped = std::erase_if(queue->posted, ofWindow);
        if (queue == t_holder.queue) // only the owner touches what it claimed
        {
            dropped += std::erase_if(queue->claimed, ofWindow);
        }
        queue->takenTotal.fetch_add(dropped, std::memory_order_relaxed);
        std::erase_if(queue->timers, [&](const auto& entry)
                      { return entry.first.first == reinterpret_cast<std::uintptr_t>(hwnd); });
        // Their senders would otherwise wait for a thread that may be
        // waiting for them.
        std::erase_if(queue->sent,
                      [&](const std::shared_ptr<SentMessage>& sent)
                      {
                          if (sent->hwnd != hwnd)
                          {
                              return false;
                          }
                          unanswered.push_back(sent);
                          return true;
                      });
        queue->sentWaiting = !queue->sent.empty();
    }
    for (auto& sent : unanswered)
    {
        Answer(*sent, 0);
    }
}

DWORD TickCount()
{
    return base::GetTickCount();
}

void PostToBroadcastWindows(UINT message, WPARAM wParam, LPARAM lParam)
{
    for (HWND target : BroadcastTargets())
    {
        PostMessageW(target, message, wParam, lParam);
    }
}
} // namespace detail

using detail::CurrentQueue;
using detail::FindWindowRecord;
using detail::OwnQueue;
using detail::ThreadQueue;

void SetThreadPump(ThreadPump* pump)
{
    ThreadQueue& queue = OwnQueue();
    std::lock_guard guard(queue.lock);
    queue.pump = pump;
}

void SetMessageTranslator(MessageTranslator translator)
{
    detail::g_translator = translator;
}

void SetMessagePosSource(POINT (*source)())
{
    detail::g_posSource = source;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto queue = detail::QueueOfThread(threadId);
    if (!queue)
    {
        base::SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return detail::Post(*queue, detail::MakeMessage(nullptr, message, wParam, lParam),
                        ERROR_INVALID_THREAD_ID);
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!hwnd)
    {
        return detail::Post(OwnQueue(), detail::MakeMessage(nullptr, message, wParam, lParam),
                            ERROR_INVALID_THREAD_ID);
    }
    if (hwnd == HWND_BROADCAST)
    {
        detail::PostToBroadcastWindows(message, wParam, lParam);
        detail::PostToSession(message, wParam, lParam);
        return TRUE;
    }
    ThreadQueue* queue = detail::QueueToPostTo(hwnd);
    if (!queue)
    {
        base::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return detail::Post(*queue, detail::MakeMessage(hwnd, message, wParam, lParam),
                        ERROR_INVALID_WINDOW_HANDLE);
}

BOOL PostMessageRecord(const MSG& msg)
{
    ThreadQueue* queue = detail::QueueToPostTo(msg.hwnd);
    if (!queue)
    {
        base::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    MSG copy = msg;
    if (copy.time == 0)
    {
        copy.time = detail::TickCount();
    }
    return detail::Post(*queue, copy, ERROR_INVALID_WINDOW_HANDLE);
}

void PostQuitMessage(int exitCode)
{
    ThreadQueue& queue = OwnQueue();
    std::lock_guard guard(queue.lock);
    queue.quitPosted = true;
    queue.quitCode = exitCode;
    queue.MarkChanged(); // the caller is the owner, so it does not sleep
}

LRESULT SendMessageTimeoutW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT,
                            UINT timeoutMs, LRESULT* result)
{
    LRESULT answer = 0;
    if (hwnd == HWND_BROADCAST)
    {
        for (HWND target : BroadcastTargets())
        {
            SendMessageTimeoutW(target, message, wParam, lParam, 0, timeoutMs, nullptr);
        }
        // Other processes get it posted: a sender never waits for them.
        detail::PostToSession(message, wParam, lParam);
        if (result)
        {
            *result = 0;
        }
        return TRUE;
    }
    bool answered = true;
    if (detail::WindowRecord* own = detail::FindOwnWindowRecord(hwnd))
    {
        answer = detail::CallWindow(*own, message, wParam, lParam);
    }
    else if (auto record = FindWindowRecord(hwnd))
    {
        answered = detail::SendAcross(*record, message, wParam, lParam, timeoutMs, answer);
    }
    else
    {
        base::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (!answered)
    {
        base::SetLastError(ERROR_TIMEOUT);
        return 0;
    }
    if (result)
    {
        *result = answer;
    }
    return TRUE;
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    SendMessageTimeoutW(hwnd, message, wParam, lParam, SMTO_NORMAL, INFINITE, &result);
    return result;
}

BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT first, UINT last, UINT removeFlags)
{
    if (!msg)
    {
        return FALSE;
    }
    ThreadQueue& queue = OwnQueue();
    const bool remove = (removeFlags & PM_REMOVE) != 0;
    bool found = detail::PeekInternal(queue, *msg, hwnd, first, last, remove);
    if (!found && queue.pump)
    {
        // Display input reaches the queue only while the pump handles its
        // events: take in what is pending, without waiting, and look again.
        queue.pump->Wait(0);
        found = detail::PeekInternal(queue, *msg, hwnd, first, last, remove);
    }
    if (!found)
    {
        return FALSE;
    }
    detail::Remember(*msg);
    return TRUE;
}

BOOL GetMessageW(MSG* msg, HWND hwnd, UINT first, UINT last)
{
    if (!msg)
    {
        return -1;
    }
    ThreadQueue& queue = OwnQueue();
    while (!detail::PeekInternal(queue, *msg, hwnd, first, last, true, true))
    {
        detail::WaitForMore(queue);
    }
    detail::Remember(*msg);
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WaitMessage()
{
    ThreadQueue& queue = OwnQueue();
    MSG msg;
    if (!detail::PeekInternal(queue, msg, nullptr, 0, 0, false))
    {
        detail::WaitForMore(queue);
    }
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg)
{
    if (!msg)
    {
        return 0;
    }
    if (msg->message == WM_TIMER && msg->lParam != 0)
    {
        // Only a procedure this thread set for that very timer is called:
        // a posted WM_TIMER cannot make us jump to an address it names.
        TIMERPROC procedure = nullptr;
        {
            ThreadQueue& queue = OwnQueue();
            std::lock_guard guard(queue.lock);
            auto it = queue.timers.find({reinterpret_cast<std::uintptr_t>(msg->hwnd), msg->wParam});
            if (it != queue.timers.end() &&
                reinterpret_cast<LPARAM>(it->second.procedure) == msg->lParam)
            {
                procedure = it->second.procedure;
            }
        }
        if (procedure)
        {
            procedure(msg->hwnd, WM_TIMER, msg->wParam, detail::TickCount());
        }
        return 0;
    }
    // Only a window of this thread: its record stays valid while its own
    // procedure runs, even if that destroys it.
    detail::WindowRecord* record = msg->hwnd ? detail::FindOwnWindowRecord(msg->hwnd) : nullptr;
    return record ? detail::CallWindow(*record, msg->message, msg->wParam, msg->lParam) : 0;
}

BOOL TranslateMessage(const MSG* msg)
{
    MessageTranslator translator = detail::g_translator.load();
    return translator && msg ? translator(msg) : FALSE;
}

LONG GetMessageTime()
{
    return static_cast<LONG>(detail::t_state.lastTime);
}

DWORD GetMessagePos()
{
    const POINT& pt = detail::t_state.lastPos;
    return static_cast<DWORD>(MAKELONG(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC procedure)
{
    auto queue = CurrentQueue();
    if (hwnd)
    {
        auto record = FindWindowRecord(hwnd);
        if (!record)
        {
            base::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (record->threadId != queue->threadId)
        {
            base::SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
            return 0;
        }
    }
    elapseMs = std::clamp(elapseMs, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    std::lock_guard guard(queue->lock);
    if (!hwnd)
    {
        id = queue->nextThreadTimerId++;
    }
    detail::Timer& timer = queue->timers[{reinterpret_cast<std::uintptr_t>(hwnd), id}];
    timer.elapse = elapseMs;
    timer.procedure = procedure;
    timer.due = detail::Clock::now() + std::chrono::milliseconds(elapseMs);
    queue->MarkChanged(); // the caller is the owner, so it does not sleep
    return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    auto queue = CurrentQueue();
    std::lock_guard guard(queue->lock);
    if (queue->timers.erase({reinterpret_cast<std::uintptr_t>(hwnd), id}) == 0)
    {
        base::SetLastError(ERROR_TIMER_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}
} // namespace platform::msg
