#pragma once

// A thread that owns a recorder window and runs a message loop until it is
// told to quit.

#include "platform/msg/modal_loop.h"
#include "platform/msg/tests/recorder.h"

#include <future>
#include <thread>

namespace platform::msg::testing
{
class WindowThread
{
public:
    using Setup = void (*)(Recorder&);

    explicit WindowThread(Setup setup = nullptr)
    {
        std::promise<std::pair<HWND, DWORD>> ready;
        auto started = ready.get_future();
        m_thread = std::thread(
            [this, setup, &ready]
            {
                Recorder recorder;
                m_recorder = &recorder;
                if (setup)
                {
                    setup(recorder);
                }
                ready.set_value({recorder.Hwnd(), GetCurrentThreadId()});
                RunMessageLoop(
                    [](MSG& msg)
                    {
                        if (!msg.hwnd && msg.message == WM_QUIT_REQUEST)
                        {
                            PostQuitMessage(0);
                            return true;
                        }
                        return false;
                    });
                m_log = recorder.Log();
            });
        std::tie(m_hwnd, m_threadId) = started.get();
    }
    ~WindowThread() { Stop(); }

    HWND Hwnd() const { return m_hwnd; }
    DWORD ThreadId() const { return m_threadId; }
    Recorder& Window() { return *m_recorder; }

    // Ends the loop and returns everything the window received.
    std::vector<Received> Stop()
    {
        if (m_thread.joinable())
        {
            PostThreadMessageW(m_threadId, WM_QUIT_REQUEST, 0, 0);
            m_thread.join();
        }
        return m_log;
    }

    // The loop quits on this thread message (PostQuitMessage only acts on
    // the calling thread's own queue).
    static constexpr UINT WM_QUIT_REQUEST = WM_APP + 0x3FF;

private:
    HWND m_hwnd = nullptr;
    DWORD m_threadId = 0;
    Recorder* m_recorder = nullptr;
    std::vector<Received> m_log;
    std::thread m_thread;
};
} // namespace platform::msg::testing
