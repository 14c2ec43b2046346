#include "platform/msg/modal_loop.h"

#include "platform/msg/windows.h"

namespace platform::msg
{
namespace
{
// One round of a loop; false on WM_QUIT (its exit code in msg.wParam).
bool RunOne(MSG& msg, const PreTranslate& preTranslate)
{
    if (!GetMessageW(&msg, nullptr, 0, 0))
    {
        return false;
    }
    if (!preTranslate || !preTranslate(msg))
    {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}
} // namespace

INT_PTR ModalLoop::Run(const PreTranslate& preTranslate)
{
    MSG msg;
    // Makes sure the thread has its queue before another thread may post
    // the wake-up of End to it.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    m_dwThreadId = GetCurrentThreadId();
    m_bRunning = true;
    while (!m_bEnded)
    {
        if (!RunOne(msg, preTranslate))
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
    // Wakes the loop when it waits; on its own thread the flag is seen as
    // soon as the current message returns.
    if (DWORD thread = m_dwThreadId; thread && thread != GetCurrentThreadId())
    {
        PostThreadMessageW(thread, WM_NULL, 0, 0);
    }
}

int RunMessageLoop(const PreTranslate& preTranslate)
{
    MSG msg;
    while (RunOne(msg, preTranslate))
    {
    }
    return static_cast<int>(msg.wParam);
}
} // namespace platform::msg
