// Posted messages consumed by another thread, beside a plain queue doing the
// same work: a deque under a mutex with a condition variable, its consumer
// calling the same procedure through a pointer. Two loads:
//   stream:  the bench thread posts kStream messages as fast as it can
//            (fewer than the posting quota) and waits until all were handled;
//   one-by-one: it posts one message and waits until it was handled.
// Each round runs both contenders once, in alternating order; the counters
// give each one's time per message and their ratio (ours / plain), minimum
// and median over the rounds. Threads, queues and the allocator are warm
// (one untimed round first); the bench thread and both consumers are
// pinned to the first two processors the process may use. No file is
// touched, so the disk does not matter.

#include "platform/msg/modal_loop.h"
#include "platform/msg/queue.h"
#include "platform/msg/windows.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

namespace
{
using namespace platform::msg;
using Clock = std::chrono::steady_clock;

constexpr int kStream = 8000;
constexpr int kOneByOne = 2000;
constexpr int kRounds = 51;

// Counts handled messages; the bench thread waits for a given count. Both
// contenders report through it the same way.
struct Handled
{
    std::mutex lock;
    std::condition_variable changed;
    long long count = 0;
    long long awaited = -1;
    long long posted = 0; // the bench thread's own tally

    void One()
    {
        std::lock_guard guard(lock);
        if (++count == awaited)
        {
            changed.notify_one();
        }
    }
    void WaitFor(long long target)
    {
        std::unique_lock guard(lock);
        awaited = target;
        changed.wait(guard, [&] { return count >= target; });
    }
};

Handled* g_handled = nullptr;

// Pins the calling thread to the slot-th processor the process may use, so
// that both contenders run on the same two processors.
void PinTo(int slot)
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
    {
        return;
    }
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    {
        if (CPU_ISSET(cpu, &allowed) && slot-- == 0)
        {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            pthread_setaffinity_np(pthread_self(), sizeof(one), &one);
            return;
        }
    }
}

LRESULT Counting(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER)
    {
        g_handled->One();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A consumer thread with a window and a GetMessage loop.
class OurQueue
{
public:
    OurQueue()
    {
        std::promise<std::pair<HWND, DWORD>> ready;
        auto started = ready.get_future();
        m_thread = std::thread(
            [&ready]
            {
                PinTo(1);
                WindowRecordInit init;
                init.procedure = &Counting;
                HWND hwnd = AllocateWindow(std::move(init));
                ready.set_value({hwnd, GetCurrentThreadId()});
                MSG msg;
                while (GetMessageW(&msg, nullptr, 0, 0) > 0 && msg.message != WM_QUIT_LOOP)
                {
                    DispatchMessageW(&msg);
                }
                DestroyWindow(hwnd);
            });
        std::tie(m_hwnd, m_threadId) = started.get();
    }
    ~OurQueue()
    {
        PostThreadMessageW(m_threadId, WM_QUIT_LOOP, 0, 0);
        m_thread.join();
    }
    void Post(WPARAM value) { PostMessageW(m_hwnd, WM_USER, value, 0); }

private:
    // Ends the loop (PostQuitMessage acts on its caller's queue only).
    static constexpr UINT WM_QUIT_LOOP = WM_APP + 1;

    HWND m_hwnd = nullptr;
    DWORD m_threadId = 0;
    std::thread m_thread;
};

// The anchor: what a hand-written inter-thread queue costs.
class PlainQueue
{
public:
    PlainQueue()
        : m_thread(
              [this]
              {
                  PinTo(1);
                  WNDPROC procedure = m_procedure;
                  for (;;)
                  {
                      MSG msg;
                      {
                          std::unique_lock guard(m_lock);
                          m_changed.wait(guard, [&] { return !m_queue.empty(); });
                          msg = m_queue.front();
                          m_queue.pop_front();
                      }
                      if (msg.message == WM_QUIT)
                      {
                          return;
                      }
                      procedure(msg.hwnd, msg.message, msg.wParam, msg.lParam);
                  }
              })
    {
    }
    ~PlainQueue()
    {
        Push(WM_QUIT, 0);
        m_thread.join();
    }
    void Post(WPARAM value) { Push(WM_USER, value); }

private:
    void Push(UINT message, WPARAM value)
    {
        MSG msg;
        msg.message = message;
        msg.wParam = value;
        {
            std::lock_guard guard(m_lock);
            m_queue.push_back(msg);
        }
        m_changed.notify_one();
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<MSG> m_queue;
    std::atomic<WNDPROC> m_procedure{&Counting};
    std::thread m_thread;
};

template <class Queue>
double SecondsPerMessage(Queue& queue, Handled& handled, bool stream)
{
    const int count = stream ? kStream : kOneByOne;
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i)
    {
        queue.Post(static_cast<WPARAM>(i));
        ++handled.posted;
        if (!stream)
        {
            handled.WaitFor(handled.posted);
        }
    }
    handled.WaitFor(handled.posted);
    return std::chrono::duration<double>(Clock::now() - start).count() / count;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Compare(benchmark::State& state, bool stream)
{
    PinTo(0);
    Handled handled;
    g_handled = &handled;
    OurQueue ours;
    PlainQueue plain;
    auto run = [&](auto& queue) { return SecondsPerMessage(queue, handled, stream); };
    run(ours);
    run(plain); // warm-up
    std::vector<double> oursTimes, plainTimes, ratios;
    bool oursFirst = true;
    for (auto _ : state)
    {
        double o = 0, p = 0;
        if (oursFirst)
        {
            o = run(ours);
            p = run(plain);
        }
        else
        {
            p = run(plain);
            o = run(ours);
        }
        oursFirst = !oursFirst;
        oursTimes.push_back(o);
        plainTimes.push_back(p);
        ratios.push_back(o / p);
        state.SetIterationTime(o);
    }
    state.counters["ours_ns"] = Median(oursTimes) * 1e9;
    state.counters["plain_ns"] = Median(plainTimes) * 1e9;
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_median"] = Median(ratios);
    g_handled = nullptr;
}

void BM_PostedToAnotherThread_Stream(benchmark::State& state)
{
    Compare(state, true);
}
void BM_PostedToAnotherThread_OneByOne(benchmark::State& state)
{
    Compare(state, false);
}
BENCHMARK(BM_PostedToAnotherThread_Stream)->Iterations(kRounds)->UseManualTime();
BENCHMARK(BM_PostedToAnotherThread_OneByOne)->Iterations(kRounds)->UseManualTime();
} // namespace
