/*
 * Fans one window message out to the windows registered in one of two sets. The message is logged
 * if it is one of the named ones, then the chosen set is copied under the object's lock and the
 * copy is worked through with the lock released. One lazily created object holds both sets. The
 * global lock guards its creation and deletion but not pointers already handed out, so deletion
 * has to come after their last use.
 */
#include "phonelink/core/MsgDispatcher.h"

#include "phonelink/core/Messages.h"
#include "phonelink/protocols/CoreLink.h"
#include "platform/msg/queue.h"

#include <vector>

namespace
{
std::mutex g_instanceLock;
CVYXMsgDispatcher* g_dispatcher = nullptr;

// Compares with numbers known only at run time, which cannot be switch labels. Indices 0 to 14 are
// searched, so WM_REFRESH_DEVICE_LIST at 15 gives null and is not logged.
const char* LoggedName(UINT message)
{
    for (int i = 0; i < kVYXLoggedMessages; ++i)
    {
        if (VYXMessageNumber(static_cast<VYXMessage>(i)) == message)
        {
            return VYXMessageName(static_cast<VYXMessage>(i));
        }
    }
    return nullptr;
}

// HWND_BROADCAST as an entry would turn delivery to one set into delivery to every top-level
// window.
bool IsRefused(HWND window)
{
    return !window || window == HWND_BROADCAST;
}
} // namespace

CVYXMsgDispatcher* CVYXMsgDispatcher::GetInstance()
{
    std::lock_guard hold(g_instanceLock);
    if (!g_dispatcher)
    {
        g_dispatcher = new CVYXMsgDispatcher();
    }
    return g_dispatcher;
}

int CVYXMsgDispatcher::Initialize(HWND notifyWnd)
{
    CVYXMsgDispatcher* dispatcher = GetInstance();
    if (!dispatcher)
    {
        return 1;
    }
    return notifyWnd ? dispatcher->AddWindow(notifyWnd, enumWindowSet_Client) : 0;
}

void CVYXMsgDispatcher::DeleteInstance()
{
    std::lock_guard hold(g_instanceLock);
    delete g_dispatcher;
    g_dispatcher = nullptr;
}

int CVYXMsgDispatcher::AddWindow(HWND window, int set)
{
    if (IsRefused(window) || set < 0 || set > 1)
    {
        return 1;
    }
    std::lock_guard hold(m_lock);
    // A window added twice is held once, so a single RemoveWindow takes it out.
    m_windows[set].insert(window);
    return 0;
}

int CVYXMsgDispatcher::RemoveWindow(HWND window, int set)
{
    if (set < 0 || set > 1)
    {
        return 1;
    }
    std::lock_guard hold(m_lock);
    // A dispatch that copied the set earlier may still deliver to the window after this returns.
    return m_windows[set].erase(window) ? 0 : 1;
}

bool CVYXMsgDispatcher::DispatchMessage(UINT message, WPARAM wParam, LPARAM lParam, BYTE send,
                                        BYTE internal)
{
    if (const char* name = LoggedName(message))
    {
        LogCoreMessage(0xFFFF, 1, 1,
                       "CVYXMsgDispatcher::DispatchMessage - MSG = %s (w = %d, l = %d), [b = %d, "
                       "i = %d]",
                       name, static_cast<int>(wParam), static_cast<int>(lParam), send, internal);
    }
    return Dispatch(message, wParam, lParam, send != 0,
                    internal ? enumWindowSet_Internal : enumWindowSet_Client);
}

bool CVYXMsgDispatcher::Dispatch(UINT message, WPARAM wParam, LPARAM lParam, bool send, int set)
{
    std::vector<HWND> windows;
    {
        std::lock_guard hold(m_lock);
        windows.assign(m_windows[set].begin(), m_windows[set].end());
    }
    // An empty internal set skips both this and the loop, and so reports success.
    if (windows.empty() && set == enumWindowSet_Client)
    {
        return send ? platform::msg::SendMessageW(HWND_BROADCAST, message, wParam, lParam) == 0
                    : platform::msg::PostMessageW(HWND_BROADCAST, message, wParam, lParam) != 0;
    }
    bool delivered = true;
    for (HWND window : windows)
    {
        // The call is made before its result is combined, so a failure does not stop the rest: if
        // three windows answer 0, 5 and 0, all three are reached and the result is false. For a
        // post, success means only that the message was queued.
        const bool ok = send ? platform::msg::SendMessageW(window, message, wParam, lParam) == 0
                             : platform::msg::PostMessageW(window, message, wParam, lParam) != 0;
        delivered = delivered && ok;
    }
    return delivered;
}

bool PostNotification(UINT message, WPARAM wParam, LPARAM lParam, BYTE internal)
{
    return CVYXMsgDispatcher::GetInstance()->DispatchMessage(message, wParam, lParam, 0, internal);
}

bool SendNotification(UINT message, WPARAM wParam, LPARAM lParam, BYTE internal)
{
    return CVYXMsgDispatcher::GetInstance()->DispatchMessage(message, wParam, lParam, 1, internal);
}
