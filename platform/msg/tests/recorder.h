#pragma once

// A hidden window that writes down what it receives, for the message layer's tests.

#include "platform/msg/hidden_window.h"
#include "platform/msg/queue.h"

#include <mutex>
#include <vector>

namespace platform::msg::testing
{
struct Received
{
    UINT message;
    WPARAM wParam;
    DWORD threadId;

    bool operator==(const Received&) const = default;
};

class Recorder
{
public:
    explicit Recorder(HiddenWindowKind kind = HiddenWindowKind::MessageOnly)
    {
        m_hwnd = CreateHiddenWindow(&Procedure, this, nullptr, kind);
    }
    ~Recorder()
    {
        if (IsWindow(m_hwnd))
        {
            DestroyWindow(m_hwnd);
        }
    }

    HWND Hwnd() const { return m_hwnd; }

    // Messages at or above WM_USER, and WM_TIMER, in arrival order.
    std::vector<Received> Log()
    {
        std::lock_guard guard(m_lock);
        return m_log;
    }
    std::vector<UINT> Messages()
    {
        std::vector<UINT> out;
        for (const Received& r : Log())
        {
            out.push_back(r.message);
        }
        return out;
    }

    // What the window answers to a message (default: wParam + 1).
    LRESULT (*answer)(Recorder&, UINT, WPARAM, LPARAM) = nullptr;
    // Runs for every recorded message, on the window's thread.
    void (*onMessage)(Recorder&, UINT, WPARAM, LPARAM) = nullptr;
    void* context = nullptr;

private:
    static LRESULT Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE)
        {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<Recorder*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (!self || (message < WM_USER && message != WM_TIMER && message != WM_DESTROY &&
                      message != WM_NCDESTROY))
        {
            return DefWindowProcW(hwnd, message, wParam, lParam);
        }
        {
            std::lock_guard guard(self->m_lock);
            self->m_log.push_back({message, wParam, GetCurrentThreadId()});
        }
        if (self->onMessage)
        {
            self->onMessage(*self, message, wParam, lParam);
        }
        if (self->answer)
        {
            return self->answer(*self, message, wParam, lParam);
        }
        return static_cast<LRESULT>(wParam + 1);
    }

    HWND m_hwnd = nullptr;
    std::mutex m_lock;
    std::vector<Received> m_log;
};

// Takes and dispatches everything that is due now.
inline void DrainQueue()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        if (msg.message == WM_QUIT)
        {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        DispatchMessageW(&msg);
    }
}
} // namespace platform::msg::testing
