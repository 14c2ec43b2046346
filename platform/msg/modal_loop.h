#pragma once

// Message loops. A modal loop runs the calling thread's messages until it
// is ended; loops nest, and ending an inner one leaves the outer ones
// running. A loop run for a window also ends when that window is
// destroyed, so that a window that goes without ending its loop never
// leaves the loop (and whoever waits on it) running. WM_QUIT ends every
// loop it reaches: a modal loop that gets it posts it again for the loop
// outside and reports -1.
//
// Unwinding (the end of the session): every loop of the thread that runs
// for a window is asked to end, innermost first, by a message its window
// answers as it answers being cancelled. A loop is asked once it is the
// innermost: the one running then at once, each one outside it when the
// loop inside has returned, a loop started meanwhile (a question asked
// while a window closes) as it starts. Each loop is asked once. A window
// that holds its loop (work it must stop first) holds those outside it
// until it ends by itself. The unwinding is over once no loop for a window
// runs. Loops without a window are not asked; they run until they are
// ended.

#include "platform/base/export.h"
#include "platform/msg/queue.h"

#include <atomic>
#include <functional>

CORVANA_PLATFORM_API_BEGIN

namespace platform::msg
{
// Returns true when it handled the message itself (it is then neither
// translated nor dispatched).
using PreTranslate = std::function<bool(MSG& msg)>;

class ModalLoop;

namespace detail CORVANA_PLATFORM_INTERNAL
{
// Called by DestroyWindow: ends the calling thread's loops run for the window.
void EndModalLoopsOf(HWND hwnd);
} // namespace CORVANA_PLATFORM_INTERNAL

class ModalLoop
{
public:
    // The result given to End, or -1 when WM_QUIT ended the loop.
    INT_PTR Run(const PreTranslate& preTranslate = {});
    // As Run, and -1 as well when the window is destroyed before the loop
    // was ended. The window must belong to the calling thread.
    INT_PTR Run(HWND window, const PreTranslate& preTranslate);
    // Ends the loop once the message or display event being handled
    // returns. Safe from any thread; a loop that is not running yet ends as
    // soon as it starts.
    void End(INT_PTR result);
    bool IsRunning() const { return m_bRunning; }

private:
    friend void detail::EndModalLoopsOf(HWND hwnd);

    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bEnded{false};
    // While one of its messages is handled (on its own thread): an end from
    // there is seen when the handler returns, with no wake-up left behind.
    bool m_bDispatching = false;
    std::atomic<INT_PTR> m_nResult{0};
    std::atomic<DWORD> m_dwThreadId{0};
};

// The outermost loop: runs until WM_QUIT and returns its exit code.
int RunMessageLoop(const PreTranslate& preTranslate = {});

// Starts unwinding the calling thread's loops with the message, posted to
// each loop's window in turn. Nothing while no loop for a window runs, or
// while the thread unwinds already.
void UnwindModalLoops(UINT message, WPARAM wParam, LPARAM lParam);
// Whether one of the calling thread's loops runs for the window.
bool RunsModalLoopFor(HWND window);
// How many modal loops the calling thread has started: code that compares
// it before and after a call knows whether the call ran one (a box the
// call asked a question in).
unsigned long ModalLoopsStarted();
} // namespace platform::msg
CORVANA_PLATFORM_API_END
