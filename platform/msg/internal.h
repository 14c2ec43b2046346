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
    bool destroying = false; // owner thread only
    std::unique_ptr<WindowExtension> extension;

    std::mutex dataLock; // text and properties
    std::u16string text;
    std::map<std::u16string, HANDLE> properties;
};

std::shared_ptr<WindowRecord> FindWindowRecord(HWND hwnd);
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

    // Wakes the owner thread, wherever it waits. Called with lock held.
    void Notify();

    const DWORD threadId;
    std::mutex lock;
    std::condition_variable changed;
    std::uint64_t generation = 0;
    bool alive = true;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::map<TimerKey, Timer> timers;
    UINT_PTR nextThreadTimerId = 1;
    bool quitPosted = false;
    int quitCode = 0;
    ThreadPump* pump = nullptr;
};

std::shared_ptr<ThreadQueue> CurrentQueue();
std::shared_ptr<ThreadQueue> QueueOfThread(DWORD threadId);

// Drops the timers and posted messages of a destroyed window.
void ForgetWindowMessages(HWND hwnd, DWORD threadId);

LRESULT CallWindow(const WindowRecord& record, UINT message, WPARAM wParam, LPARAM lParam);
DWORD TickCount();
} // namespace platform::msg::detail
