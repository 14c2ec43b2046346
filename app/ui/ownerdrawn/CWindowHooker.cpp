/*
 * Subclasses windows by putting one shared window procedure in place of theirs and finding the
 * responsible hooker through a map keyed by window handle. The hooker sees each message before the
 * previous procedure runs and, unless it consumed it, again afterwards. CWindowHookerEx adds a
 * table that sends each message to its own handler.
 */
#include "app/ui/ownerdrawn/CWindowHooker.h"

#include "platform/sync/thread_checker.h"

using namespace platform::ui;

namespace
{
// Every hooker is made and used on the user-interface thread.
std::map<HWND, CWindowHooker*>& HookMap()
{
    static std::map<HWND, CWindowHooker*> map;
    static platform::sync::ThreadChecker thread;
    CORVANA_CHECK_THREAD(thread);
    return map;
}
} // namespace

CWindowHooker::~CWindowHooker()
{
    Unhook();
}

BOOL CWindowHooker::OnHookMessage(int, UINT, WPARAM, LPARAM, LRESULT*)
{
    return FALSE;
}

BOOL CWindowHooker::Hook(HWND hwnd)
{
    // One hooker per window: a second would save the shared procedure as its previous one and call
    // itself without end.
    if (!hwnd || HookMap().count(hwnd))
    {
        return FALSE;
    }
    auto previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HookerWndProc)));
    if (!previous)
    {
        return FALSE;
    }
    HookMap()[hwnd] = this;
    m_hWnd = hwnd;
    m_pfnPrevious = previous;
    return TRUE;
}

// Puts back the procedure saved by Hook, so a subclass added later must be removed first. Returns
// FALSE once the window has been destroyed, as the members are cleared by then.
BOOL CWindowHooker::Unhook()
{
    if (!m_hWnd || !m_pfnPrevious)
    {
        return FALSE;
    }
    auto found = HookMap().find(m_hWnd);
    if (found == HookMap().end() || found->second != this)
    {
        return FALSE;
    }
    HookMap().erase(found);
    SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnPrevious));
    m_hWnd = nullptr;
    m_pfnPrevious = nullptr;
    return TRUE;
}

CWindowHooker* CWindowHooker::FromHandle(HWND hwnd)
{
    auto found = HookMap().find(hwnd);
    return found == HookMap().end() ? nullptr : found->second;
}

LRESULT CWindowHooker::HookerWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWindowHooker* hooker = FromHandle(hwnd);
    if (!hooker || hooker->m_hWnd != hwnd || !hooker->m_pfnPrevious)
    {
        return 0;
    }
    LRESULT result = 0;
    // TRUE in phase 0 ends the message here with the hooker's result. In phase 1 the return value
    // is ignored, but the result can still be changed through the pointer.
    if (hooker->OnHookMessage(0, message, wParam, lParam, &result))
    {
        return result;
    }
    result = CallWindowProcW(hooker->m_pfnPrevious, hwnd, message, wParam, lParam);
    hooker->OnHookMessage(1, message, wParam, lParam, &result);
    // The map is looked up again because a handler may have unhooked the window during the calls
    // above.
    if (message == WM_NCDESTROY && FromHandle(hwnd) == hooker)
    {
        // The window is gone: its handle may be given out again.
        HookMap().erase(hwnd);
        hooker->m_hWnd = nullptr;
        hooker->m_pfnPrevious = nullptr;
        // Called last, with the members already cleared, and the hooker is not touched afterwards.
        hooker->OnHookedWindowGone();
    }
    return result;
}

CWindowHookerEx::~CWindowHookerEx()
{
    ClearHandlers();
}

BOOL CWindowHookerEx::OnHookMessage(int nPhase, UINT message, WPARAM wParam, LPARAM lParam,
                                    LRESULT* pResult)
{
    auto found = m_mapHandlers.find(message);
    if (found == m_mapHandlers.end() || !found->second)
    {
        return FALSE;
    }
    // The same handler serves both phases, so it must check nPhase.
    return (this->*(found->second))(nPhase, wParam, lParam, pResult);
}

BOOL CWindowHookerEx::AddHandler(UINT message, Handler handler)
{
    if (!handler)
    {
        return FALSE;
    }
    // A second handler for the same message replaces the first.
    m_mapHandlers[message] = handler;
    return TRUE;
}

BOOL CWindowHookerEx::ClearHandlers()
{
    m_mapHandlers.clear();
    return TRUE;
}
