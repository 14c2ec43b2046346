#pragma once

// Thread-bound message queues. Every thread that touches a window or posts
// to itself gets a queue on first use; it lives until the thread ends.
//
// Order of retrieval, as the suite's code expects: messages sent from other
// threads are delivered first (inside GetMessage, PeekMessage and while the
// thread itself waits in SendMessage), then posted messages in the order
// they were posted, then WM_QUIT, then the messages the windowing layer
// makes up (WM_PAINT), then due timers as WM_TIMER.
//
// SendMessage to a window of another thread blocks until that thread has
// handled it; the sender goes on handling messages sent to it meanwhile, so
// two threads sending to each other do not lock up. A message sent to a
// thread that ends, or to a window that is destroyed, answers 0.

#include "platform/base/export.h"
#include "platform/msg/messages.h"
#include "platform/msg/types.h"

#include <cstddef>

CORVANA_PLATFORM_API_BEGIN

namespace platform::msg
{
// Lets a windowing layer wait for its own events (display input) in place of
// the queue's plain wait, and make up messages when nothing is posted.
class ThreadPump
{
public:
    virtual ~ThreadPump() = default;
    // Handles outside events for up to timeoutMs (INFINITE: no limit) and
    // returns once some were handled or Wake was called; with 0, handles
    // what is pending and returns at once (PeekMessage does so).
    virtual void Wait(DWORD timeoutMs) = 0;
    // Thread-safe; makes a running or coming Wait return.
    virtual void Wake() = 0;
    // A made-up message for the filter, or false. With remove false the
    // message stays due.
    virtual bool Synthesize(HWND filter, UINT first, UINT last, bool remove, MSG& out) = 0;
};

// Installs (or with null removes) the calling thread's pump.
void SetThreadPump(ThreadPump* pump);

// Turns a keyboard message into character messages; installed by the
// windowing layer. Without one, TranslateMessage does nothing.
using MessageTranslator = BOOL (*)(const MSG* msg);
void SetMessageTranslator(MessageTranslator translator);

// A thread's queue holds at most kPostedMessageQuota posted messages (input
// records included), Windows' default limit; a post to a full queue fails
// with ERROR_NOT_ENOUGH_QUOTA and the queue keeps what it had.
constexpr std::size_t kPostedMessageQuota = 10000;

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Posts a message record as given (the windowing layer's input, with its
// own time, cursor position and tag); a zero time is filled in.
BOOL PostMessageRecord(const MSG& msg);
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
constexpr UINT SMTO_NORMAL = 0x0000;
constexpr UINT SMTO_BLOCK = 0x0001;
constexpr UINT SMTO_ABORTIFHUNG = 0x0002;
// Nonzero when answered within timeoutMs; 0 with ERROR_TIMEOUT otherwise.
LRESULT SendMessageTimeoutW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                            UINT timeoutMs, LRESULT* result);

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
// hwnd null: any message of the thread; (HWND)-1: only thread messages.
// first and last both 0: every message number.
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT first, UINT last);
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT first, UINT last, UINT removeFlags);
BOOL WaitMessage();
LRESULT DispatchMessageW(const MSG* msg);
BOOL TranslateMessage(const MSG* msg);

// The time and cursor position of the message last retrieved by the thread.
LONG GetMessageTime();
DWORD GetMessagePos();
// Sets what GetMessagePos reports for messages posted from now on; the
// windowing layer keeps it at the cursor.
void SetMessagePosSource(POINT (*source)());

constexpr UINT USER_TIMER_MINIMUM = 10;
constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;
// A timer of a window of the calling thread (or, with hwnd null, of the
// thread: a fresh id is returned). Setting an existing (hwnd, id) restarts
// it. WM_TIMER is not queued up: a late thread sees one per timer.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC procedure);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
} // namespace platform::msg
CORVANA_PLATFORM_API_END
