#pragma once

// Window objects: a C++ object bound to a window, the way the suite's class
// library binds its window classes. The object takes the window over
// (subclasses it) from the window's first message on, handles messages in
// its virtual WindowProc and hands the rest to the procedure it replaced.
//
// Reflection: a window object answers WM_CTLCOLORxxx, WM_DRAWITEM,
// WM_MEASUREITEM, WM_HSCROLL, WM_VSCROLL, WM_COMMAND and WM_NOTIFY of a
// child by first offering the message to the child's object
// (OnChildNotify), so that a control decides its own colours and drawing.
//
// Pre-translation: the message loops of windows with objects offer each
// message to the objects of its window and of the window's parents, up to
// the top-level window (PreTranslateMessage), before it is dispatched.
//
// An object lives as long as its owner wants; when its window is destroyed
// it lets go of it (PostNcDestroy), and deleting an object that still has
// a window destroys the window.

#include "platform/base/export.h"
#include "platform/msg/modal_loop.h"
#include "platform/ui/window.h"

CORVANA_PLATFORM_API_BEGIN

namespace platform::ui
{
class WindowObject
{
public:
    WindowObject() = default;
    virtual ~WindowObject();
    WindowObject(const WindowObject&) = delete;
    WindowObject& operator=(const WindowObject&) = delete;

    HWND GetSafeHwnd() const { return m_hWnd; }
    // Makes a window of the class and binds this object to it. A null class
    // is the plain class (no background, arrow cursor, double clicks).
    BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                  int width, int height, HWND parent, UINT_PTR idOrMenu, LPVOID param = nullptr);
    BOOL SubclassWindow(HWND hwnd);
    HWND UnsubclassWindow();
    BOOL DestroyWindow();

    static WindowObject* FromHandle(HWND hwnd);
    static LPCWSTR PlainClassName();

    virtual BOOL PreTranslateMessage(MSG* msg);

protected:
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The procedure this object replaced.
    LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam);
    // A message a parent reflects to this object; true when answered.
    virtual bool OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // Offers a child's message to the child's object.
    bool ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // After the window's last message; the object has no window any more.
    virtual void PostNcDestroy();

public:
    HWND m_hWnd = nullptr;

private:
    static LRESULT Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static void Attach(HWND hwnd, void* object);
    WNDPROC m_pfnSuper = nullptr;
};

// Offers the message to the objects from its window up to the top-level
// window; true when one of them handled it.
bool PreTranslateThroughObjects(MSG& msg);
// Runs a modal loop for the window with that pre-translation; it also ends
// when the window is destroyed.
INT_PTR RunModalLoop(msg::ModalLoop& loop, HWND window);

// Keyboard navigation of a dialog-like window: Tab and Shift+Tab move the
// focus between its WS_TABSTOP children (unless the focus window asks for
// Tab itself through WM_GETDLGCODE). True when the message was used.
BOOL IsDialogMessageW(HWND dialog, MSG* msg);
// The WS_TABSTOP child after (or before) the control in Tab's order, going
// round; the first (or last) for no control. Null when there is none.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
// The dialog's default push button, the one Enter presses when the focus
// is on no push button; null when there is none.
HWND GetDefaultPushButton(HWND dialog);
} // namespace platform::ui
CORVANA_PLATFORM_API_END
