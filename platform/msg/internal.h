#pragma once

// Shared by the message layer's own files only.

#include "platform/msg/queue.h"
#include "platform/msg/windows.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform::msg::detail
{
class ThreadQueue;

struct WindowRecord
{
    HWND hwnd = nullptr;
    DWORD threadId = 0;
    std::weak_ptr<ThreadQueue> queue;
    std::atomic<WNDPROC> procedure{nullptr};
    std::atomic<LONG> style{0};
    std::atomic<LONG> exStyle{0};
    std::atomic<LONG_PTR> id{0};
    std::atomic<LONG_PTR> userData{0};
    std::atomic<LONG_PTR> parentWord{0};
    bool broadcastTarget = false;
    std::atomic<bool> destroying{false}; // set by the owner; senders read it
    std::unique_ptr<WindowExtension> extension;

    std::mutex dataLock; // text and properties
    std::u16string text;
    std::map<std::u16string, HANDLE> properties;
};

std::shared_ptr<WindowRecord> FindWindowRecord(HWND hwnd);
// The queue of the window's thread: null for no window, or when that
// thread has ended.
std::shared_ptr<ThreadQueue> FindWindowQueue(HWND hwnd);
// How many windows were erased so far; read before a lookup, it tells
// whether what the lookup found may have gone since.
std::uint64_t ErasedWindowCount();
// A window of the calling thread, found without the table's lock (null for
// a window of another thread). Valid until the thread destroys it.
WindowRecord* FindOwnWindowRecord(HWND hwnd);
void EraseWindowRecord(HWND hwnd);

// A message sent from another thread, waiting for its answer.
struct SentMessage
{
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool done = false; // under the sender's queue lock
    std::shared_ptr<ThreadQueue> sender;
};

struct Timer
{
    UINT elapse = 0;
    TIMERPROC procedure = nullptr;
    std::chrono::steady_clock::time_point due;
};

using TimerKey = std::pair<std::uintptr_t, UINT_PTR>; // window handle value, timer id

class ThreadQueue
{
public:
    explicit ThreadQueue(DWORD id) : threadId(id) {}

    // Notes a change, with lock held: wakes the owner's pump at once and
    // tells whether the owner sleeps on changed. If it does, the caller
    // notifies changed once it has released the lock, so the owner never
    // wakes only to wait for the lock; if not, nobody touches changed.
    bool MarkChanged();
    // The owner sleeps on changed, with lock held in guard, until done()
    // or the deadline; false when the deadline came first.
    template <class Done>
    bool Sleep(std::unique_lock<std::mutex>& guard, std::chrono::steady_clock::time_point deadline,
               Done done)
    {
        sleeping = true;
        const bool met = deadline == std::chrono::steady_clock::time_point::max()
                             ? (changed.wait(guard, done), true)
                             : changed.wait_until(guard, deadline, done);
        sleeping = false;
        return met;
    }

    const DWORD threadId;
    std::mutex lock;
    std::condition_variable changed;
    std::uint64_t generation = 0;
    bool sleeping = false; // the owner sleeps on changed
    bool alive = true;
    // Posted messages: posted takes them from any thread under lock; the
    // owner moves them into claimed in one go and takes them from there
    // without the lock. Every claimed message is older than every posted
    // one. The quota counts postedTotal - takenTotal.
    std::deque<MSG> posted;
    std::atomic<std::uint64_t> postedTotal{0}; // ever posted; written under lock
    std::uint64_t takenSeen = 0;               // under lock: takenTotal as posters last read it

    // The owner's side, on a cache line of its own so that posting does not
    // take it away from the owner at every message.
    alignas(64) std::deque<MSG> claimed;
    std::atomic<std::uint64_t> takenTotal{0}; // ever taken out or dropped
    std::uint64_t lookedAt = 0;               // generation at the owner's last look
    std::atomic<bool> sentWaiting{false};     // sent is not empty; set by senders

    alignas(64) std::deque<std::shared_ptr<SentMessage>> sent;
    std::map<TimerKey, Timer> timers;
    UINT_PTR nextThreadTimerId = 1;
    bool quitPosted = false;
    int quitCode = 0;
    ThreadPump* pump = nullptr;
};

std::shared_ptr<ThreadQueue> CurrentQueue();
// The same, without touching its reference count (which posters share).
ThreadQueue& OwnQueue();
std::shared_ptr<ThreadQueue> QueueOfThread(DWORD threadId);

// Drops the timers and posted messages of a destroyed window.
void ForgetWindowMessages(HWND hwnd, DWORD threadId);

LRESULT CallWindow(const WindowRecord& record, UINT message, WPARAM wParam, LPARAM lParam);
DWORD TickCount();

// Posts to this process's HWND_BROADCAST windows only.
void PostToBroadcastWindows(UINT message, WPARAM wParam, LPARAM lParam);

// The name of a message this process registered; nullopt for any other
// number (string atoms included).
std::optional<std::u16string> RegisteredMessageName(UINT message);
// This process's number for a registered name; 0 when it never registered it.
UINT FindRegisteredMessage(std::u16string_view name);

// The session bus (session_bus.cpp): starts or moves this process's
// listening end to the current runtime folder, and hands a registered
// message to the other processes of the session.
void ListenOnSessionBus();
void PostToSession(UINT message, WPARAM wParam, LPARAM lParam);
} // namespace platform::msg::detail
