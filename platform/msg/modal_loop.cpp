#include "platform/msg/modal_loop.h"

#include "platform/msg/windows.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace platform::msg
{
namespace
{
// The loops running on this thread for a window, innermost last.
struct WindowLoop
{
    ModalLoop* loop;
    HWND window;
    bool asked = false;
};
thread_local std::vector<WindowLoop> t_windowLoops;

// The message the thread's loops are asked to end with, while unwinding.
struct Unwinding
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
thread_local std::optional<Unwinding> t_unwinding;
thread_local unsigned long t_loopsStarted = 0;

// While unwinding: asks the innermost loop's window, unless it was asked.
void AskInnermost()
{
    if (!t_unwinding || t_windowLoops.empty() || t_windowLoops.back().asked)
    {
        return;
    }
    t_windowLoops.back().asked = true;
    PostMessageW(t_windowLoops.back().window, t_unwinding->message, t_unwinding->wParam,
                 t_unwinding->lParam);
}

// Lists a loop for its window while it runs.
class WindowLoopEntry
{
public:
    WindowLoopEntry(ModalLoop* loop, HWND window) : m_loop(loop)
    {
        if (window)
        {
            t_windowLoops.push_back({loop, window});
            AskInnermost();
        }
    }
    ~WindowLoopEntry()
    {
        const std::size_t listed = t_windowLoops.size();
        std::erase_if(t_windowLoops,
                      [this](const WindowLoop& entry) { return entry.loop == m_loop; });
        if (t_windowLoops.size() != listed)
        {
            AskInnermost();
        }
        if (t_windowLoops.empty())
        {
            t_unwinding.reset();
        }
    }
    WindowLoopEntry(const WindowLoopEntry&) = delete;
    WindowLoopEntry& operator=(const WindowLoopEntry&) = delete;

private:
    ModalLoop* m_loop;
};

// One round of a loop; false on WM_QUIT (its exit code in msg.wParam).
// `dispatching` is set while the message is handled.
bool RunOne(MSG& msg, const PreTranslate& preTranslate, bool& dispatching)
{
    if (!GetMessageW(&msg, nullptr, 0, 0))
    {
        return false;
    }
    dispatching = true;
    if (!preTranslate || !preTranslate(msg))
    {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    dispatching = false;
    return true;
}
} // namespace

namespace detail
{
void EndModalLoopsOf(HWND hwnd)
{
    bool ended = false;
    for (const WindowLoop& entry : t_windowLoops)
    {
        if (entry.window == hwnd && !entry.loop->m_bEnded)
        {
            entry.loop->m_nResult = -1;
            entry.loop->m_bEnded = true;
            ended = true;
        }
    }
    // The window may go while the thread waits inside GetMessage (in a
    // message sent from another thread): wake it so the loop sees its end.
    if (ended)
    {
        PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
    }
}
} // namespace detail

INT_PTR ModalLoop::Run(const PreTranslate& preTranslate)
{
    return Run(nullptr, preTranslate);
}

INT_PTR ModalLoop::Run(HWND window, const PreTranslate& preTranslate)
{
    MSG msg;
    // Makes sure the thread has its queue before another thread may post
    // the wake-up of End to it.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    m_dwThreadId = GetCurrentThreadId();
    m_bRunning = true;
    ++t_loopsStarted;
    if (window && !IsWindow(window) && !m_bEnded)
    {
        m_nResult = -1; // gone before its loop started
        m_bEnded = true;
    }
    WindowLoopEntry entry(this, window);
    while (!m_bEnded)
    {
        if (!RunOne(msg, preTranslate, m_bDispatching))
        {
            PostQuitMessage(static_cast<int>(msg.wParam));
            m_nResult = -1;
            break;
        }
    }
    m_bRunning = false;
    m_bEnded = false;
    return m_nResult;
}

void ModalLoop::End(INT_PTR result)
{
    m_nResult = result;
    m_bEnded = true;
    // Wakes the loop when it waits. On its own thread too: the end may come
    // from a display event handled inside the loop's wait (a window closed
    // by the window manager), which leaves no message to return with; an
    // end from one of its own messages needs none.
    const DWORD thread = m_dwThreadId;
    const bool own = thread == GetCurrentThreadId();
    if (thread && (!own || (m_bRunning && !m_bDispatching)))
    {
        PostThreadMessageW(thread, WM_NULL, 0, 0);
    }
}

int RunMessageLoop(const PreTranslate& preTranslate)
{
    MSG msg;
    bool dispatching = false;
    while (RunOne(msg, preTranslate, dispatching))
    {
    }
    return static_cast<int>(msg.wParam);
}

void UnwindModalLoops(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!t_unwinding && !t_windowLoops.empty())
    {
        t_unwinding = Unwinding{message, wParam, lParam};
        AskInnermost();
    }
}

unsigned long ModalLoopsStarted()
{
    return t_loopsStarted;
}

bool RunsModalLoopFor(HWND window)
{
    return window &&
           std::any_of(t_windowLoops.begin(), t_windowLoops.end(),
                       [window](const WindowLoop& entry) { return entry.window == window; });
}
} // namespace platform::msg
