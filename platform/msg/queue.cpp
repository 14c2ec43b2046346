#include "platform/base/last_error.h"
#include "platform/base/time.h"
#include "platform/msg/internal.h"

#include <algorithm>
#include <unordered_map>

namespace platform::msg
{
namespace detail
{
namespace
{
using Clock = std::chrono::steady_clock;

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
        }
        for (auto& sent : pending)
        {
            std::lock_guard guard(sent->sender->lock);
            sent->result = 0;
            sent->done = true;
            sent->sender->Notify();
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
        }
        LRESULT result = 0;
        if (auto record = FindWindowRecord(sent->hwnd))
        {
            result = CallWindow(*record, sent->message, sent->wParam, sent->lParam);
        }
        std::lock_guard guard(sent->sender->lock);
        sent->result = result;
        sent->done = true;
        sent->sender->Notify();
    }
}

bool TakePosted(ThreadQueue& queue, MSG& out, HWND hwnd, UINT first, UINT last, bool remove)
{
    auto it =
        std::find_if(queue.posted.begin(), queue.posted.end(),
                     [&](const MSG& m) {
                         return MatchesWindow(hwnd, m.hwnd) && MatchesRange(first, last, m.message);
                     });
    if (it == queue.posted.end())
    {
        return false;
    }
    out = *it;
    if (remove)
    {
        queue.posted.erase(it);
    }
    return true;
}

bool TakeDueTimer(ThreadQueue& queue, MSG& out, HWND hwnd, UINT first, UINT last, bool remove)
{
    if (!MatchesRange(first, last, WM_TIMER))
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

bool PeekInternal(ThreadQueue& queue, MSG& out, HWND hwnd, UINT first, UINT last, bool remove)
{
    DeliverSentMessages(queue);
    {
        std::lock_guard guard(queue.lock);
        if (TakePosted(queue, out, hwnd, first, last, remove))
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
    }
    if (queue.pump && queue.pump->Synthesize(hwnd, first, last, remove, out))
    {
        return true;
    }
    std::lock_guard guard(queue.lock);
    return TakeDueTimer(queue, out, hwnd, first, last, remove);
}

// Blocks until something may have arrived: a sent or posted message, a quit,
// a due timer or (through the pump) a display event.
void WaitForMore(ThreadQueue& queue)
{
    std::unique_lock guard(queue.lock);
    if (!queue.sent.empty() || !queue.posted.empty() || queue.quitPosted)
    {
        return;
    }
    DWORD timeout = INFINITE;
    for (const auto& [key, timer] : queue.timers)
    {
        timeout = std::min(timeout, MillisecondsUntil(timer.due));
    }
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
    std::uint64_t seen = queue.generation;
    auto changed = [&] { return queue.generation != seen; };
    if (timeout == INFINITE)
    {
        queue.changed.wait(guard, changed);
    }
    else
    {
        queue.changed.wait_for(guard, std::chrono::milliseconds(timeout), changed);
    }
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
    {
        if (!target)
        {
            result = 0;
            return true;
        }
        std::lock_guard guard(target->lock);
        if (!target->alive)
        {
            result = 0;
            return true;
        }
        target->sent.push_back(sent);
        target->Notify();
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
        auto changed = [&] { return self->generation != seen; };
        if (deadline == Clock::time_point::max())
        {
            self->changed.wait(guard, changed);
        }
        else if (!self->changed.wait_until(guard, deadline, changed) && !sent->done)
        {
            return false;
        }
    }
}
} // namespace

void ThreadQueue::Notify()
{
    ++generation;
    changed.notify_all();
    if (pump)
    {
        pump->Wake();
    }
}

std::shared_ptr<ThreadQueue> CurrentQueue()
{
    if (!t_holder.queue)
    {
        t_holder.queue = std::make_shared<ThreadQueue>(GetCurrentThreadId());
        std::lock_guard guard(Registry().lock);
        Registry().queues[t_holder.queue->threadId] = t_holder.queue;
    }
    return t_holder.queue;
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
    std::lock_guard guard(queue->lock);
    std::erase_if(queue->posted, [&](const MSG& m) { return m.hwnd == hwnd; });
    std::erase_if(queue->timers, [&](const auto& entry)
                  { return entry.first.first == reinterpret_cast<std::uintptr_t>(hwnd); });
}

DWORD TickCount()
{
    return base::GetTickCount();
}
} // namespace detail

using detail::CurrentQueue;
using detail::FindWindowRecord;

void SetThreadPump(ThreadPump* pump)
{
    auto queue = CurrentQueue();
    std::lock_guard guard(queue->lock);
    queue->pump = pump;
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
    std::lock_guard guard(queue->lock);
    if (!queue->alive)
    {
        base::SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    queue->posted.push_back(detail::MakeMessage(nullptr, message, wParam, lParam));
    queue->Notify();
    return TRUE;
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!hwnd)
    {
        return PostThreadMessageW(GetCurrentThreadId(), message, wParam, lParam);
    }
    if (hwnd == HWND_BROADCAST)
    {
        for (HWND target : BroadcastTargets())
        {
            PostMessageW(target, message, wParam, lParam);
        }
        return TRUE;
    }
    auto record = FindWindowRecord(hwnd);
    auto queue = record ? record->queue.lock() : nullptr;
    if (!queue)
    {
        base::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::lock_guard guard(queue->lock);
    queue->posted.push_back(detail::MakeMessage(hwnd, message, wParam, lParam));
    queue->Notify();
    return TRUE;
}

BOOL PostMessageRecord(const MSG& msg)
{
    auto record = FindWindowRecord(msg.hwnd);
    auto queue = record ? record->queue.lock() : nullptr;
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
    std::lock_guard guard(queue->lock);
    queue->posted.push_back(copy);
    queue->Notify();
    return TRUE;
}

void PostQuitMessage(int exitCode)
{
    auto queue = CurrentQueue();
    std::lock_guard guard(queue->lock);
    queue->quitPosted = true;
    queue->quitCode = exitCode;
    queue->Notify();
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
        if (result)
        {
            *result = 0;
        }
        return TRUE;
    }
    auto record = FindWindowRecord(hwnd);
    if (!record)
    {
        base::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    bool answered = true;
    if (record->threadId == GetCurrentThreadId())
    {
        answer = detail::CallWindow(*record, message, wParam, lParam);
    }
    else
    {
        answered = detail::SendAcross(*record, message, wParam, lParam, timeoutMs, answer);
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
    auto queue = CurrentQueue();
    if (!detail::PeekInternal(*queue, *msg, hwnd, first, last, (removeFlags & PM_REMOVE) != 0))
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
    auto queue = CurrentQueue();
    while (!detail::PeekInternal(*queue, *msg, hwnd, first, last, true))
    {
        detail::WaitForMore(*queue);
    }
    detail::Remember(*msg);
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WaitMessage()
{
    auto queue = CurrentQueue();
    MSG msg;
    if (!detail::PeekInternal(*queue, msg, nullptr, 0, 0, false))
    {
        detail::WaitForMore(*queue);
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
            auto queue = CurrentQueue();
            std::lock_guard guard(queue->lock);
            auto it =
                queue->timers.find({reinterpret_cast<std::uintptr_t>(msg->hwnd), msg->wParam});
            if (it != queue->timers.end() &&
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
    auto record = msg->hwnd ? FindWindowRecord(msg->hwnd) : nullptr;
    if (!record || record->threadId != GetCurrentThreadId())
    {
        return 0;
    }
    return detail::CallWindow(*record, msg->message, msg->wParam, msg->lParam);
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
    queue->Notify();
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
