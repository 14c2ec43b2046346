#pragma once

// Window hookers: an object that subclasses a window through the one
// procedure the whole program shares, finds itself in a process-wide map
// from window to hooker, and acts before (phase 0) and after (phase 1) the
// window's own handling of each message. A window is hooked by at most one
// hooker. A window that is destroyed while hooked leaves the map with its
// last message, so a handle the system gives out again never reaches a
// stale hooker. User-interface thread only; nothing is locked.

#include "platform/ui/window.h"

#include <map>

class CWindowHooker
{
public:
    CWindowHooker() = default;
    virtual ~CWindowHooker();
    CWindowHooker(const CWindowHooker&) = delete;
    CWindowHooker& operator=(const CWindowHooker&) = delete;

    // Returns nonzero when the message is consumed (phase 0 only).
    virtual BOOL OnHookMessage(int nPhase, UINT message, WPARAM wParam, LPARAM lParam,
                               LRESULT* pResult);

    BOOL Hook(HWND hwnd);
    BOOL Unhook();
    HWND GetHookedWindow() const { return m_hWnd; }

    static LRESULT HookerWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // The hooker the map names for the window, or null.
    static CWindowHooker* FromHandle(HWND hwnd);

protected:
    // The hooked window has been destroyed and has left the map.
    virtual void OnHookedWindowGone() {}

private:
    HWND m_hWnd = nullptr;
    WNDPROC m_pfnPrevious = nullptr;
};

// A hooker that dispatches by message to handlers of the derived class; a
// handler sees its message before and after the window's own handling.
class CWindowHookerEx : public CWindowHooker
{
public:
    using Handler = BOOL (CWindowHookerEx::*)(int nPhase, WPARAM wParam, LPARAM lParam,
                                              LRESULT* pResult);

    ~CWindowHookerEx() override;
    BOOL OnHookMessage(int nPhase, UINT message, WPARAM wParam, LPARAM lParam,
                       LRESULT* pResult) override;

    BOOL AddHandler(UINT message, Handler handler);
    template <class Derived>
    BOOL AddHandler(UINT message, BOOL (Derived::*handler)(int, WPARAM, LPARAM, LRESULT*))
    {
        return AddHandler(message, static_cast<Handler>(handler));
    }
    BOOL ClearHandlers();

private:
    std::map<UINT, Handler> m_mapHandlers;
};
