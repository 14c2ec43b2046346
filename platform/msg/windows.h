#pragma once

// Window records: a handle, the thread that made it, its window procedure
// and the words and texts kept with it. This is all a window is to programs
// without a display (a hidden window that receives messages); the windowing
// layer adds geometry, painting and input through a WindowExtension.
//
// A window belongs to the thread that made it: only that thread may destroy
// it, and its procedure runs only on that thread (messages sent from other
// threads are handed over and wait for the answer).

#include "platform/base/export.h"
#include "platform/msg/types.h"
#include "platform/sync/thread.h"

#include <memory>
#include <string>
#include <vector>

CORVANA_PLATFORM_API_BEGIN

namespace platform::msg
{
// What the windowing layer keeps with a window. Its hooks run on the
// window's thread.
class WindowExtension
{
public:
    virtual ~WindowExtension() = default;
    // First say on DefWindowProcW; true when the message was answered.
    virtual bool DefaultProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                  LRESULT& result);
    // DestroyWindow: before WM_DESTROY (hide, give up focus and capture),
    // the windows to destroy before it (owned windows), the windows to
    // destroy after WM_DESTROY (children), and after WM_NCDESTROY.
    virtual void BeginDestroy(HWND hwnd);
    virtual std::vector<HWND> OwnedWindows(HWND hwnd);
    virtual std::vector<HWND> ChildWindows(HWND hwnd);
    virtual void EndDestroy(HWND hwnd);
};

struct WindowRecordInit
{
    WNDPROC procedure = nullptr;
    LONG style = 0;
    LONG exStyle = 0;
    LONG_PTR id = 0;
    std::u16string text;
    // A window of its own on the desktop (not a child, not message-only):
    // such windows receive messages posted or sent to HWND_BROADCAST.
    bool broadcastTarget = false;
    std::unique_ptr<WindowExtension> extension;
};

// Makes the record of a new window owned by the calling thread. No message
// is sent: the caller sends WM_NCCREATE / WM_CREATE as its kind of window
// needs.
HWND AllocateWindow(WindowRecordInit init);
WindowExtension* GetWindowExtension(HWND hwnd);

BOOL IsWindow(HWND hwnd);
// The thread that owns the window; 0 for no window.
DWORD GetWindowThreadId(HWND hwnd);
using sync::GetCurrentThreadId;

// Sends WM_DESTROY and WM_NCDESTROY (children in between), then forgets the
// window: its timers, its posted messages, its properties, and ends the
// modal loops run for it (ModalLoop::Run with the window). Refused (FALSE,
// ERROR_WINDOW_OF_OTHER_THREAD) on another thread than the owner's.
BOOL DestroyWindow(HWND hwnd);

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
inline LONG GetWindowLongW(HWND hwnd, int index)
{
    return static_cast<LONG>(GetWindowLongPtrW(hwnd, index));
}
inline LONG SetWindowLongW(HWND hwnd, int index, LONG value)
{
    return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, value));
}

LRESULT CallWindowProcW(WNDPROC procedure, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The default answers: the extension first, then WM_NCCREATE (takes the
// creation text), WM_SETTEXT / WM_GETTEXT / WM_GETTEXTLENGTH, WM_CLOSE
// (destroys the window), WM_QUERYENDSESSION (TRUE).
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The window's text as kept by the default procedure, read without a message.
std::u16string GetWindowTextDirect(HWND hwnd);
void SetWindowTextDirect(HWND hwnd, std::u16string text);

BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data);
HANDLE GetPropW(HWND hwnd, LPCWSTR name);
HANDLE RemovePropW(HWND hwnd, LPCWSTR name);

// Windows that receive HWND_BROADCAST, in the order they were made.
std::vector<HWND> BroadcastTargets();
} // namespace platform::msg
CORVANA_PLATFORM_API_END
