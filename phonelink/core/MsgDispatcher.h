#pragma once

// Delivers the core's notifications: window messages posted or sent to the
// windows of one of two sets, the core's own (its device-notification
// window) and the clients' (registered through
// VYXRegisterForNotifications). Deliveries happen outside the dispatcher's
// lock, so a window procedure may register or unregister meanwhile. A
// notification for the clients when none is registered is broadcast to
// every top-level window (other programs of the session get it too), which
// is why every parameter is data (numbers), never a pointer into this
// process. The core's own set is never broadcast to.

#include "platform/base/wintypes.h"
#include "platform/msg/types.h"

#include <mutex>
#include <set>

class CVYXMsgDispatcher
{
public:
    enum WindowSet
    {
        enumWindowSet_Internal = 0,
        enumWindowSet_Client = 1,
    };

    virtual ~CVYXMsgDispatcher() = default;

    static CVYXMsgDispatcher* GetInstance();
    // 1 when the dispatcher could not be made, 0 for no window, else
    // AddWindow's result for the client set.
    static int Initialize(HWND notifyWnd);
    static void DeleteInstance();

    // 1 for a null or 0xFFFF handle (nothing added), else 0.
    int AddWindow(HWND window, int set);
    // 0 when the window was in the set, 1 when not.
    int RemoveWindow(HWND window, int set);
    // True when every delivery succeeded (a sent message answered 0).
    bool DispatchMessage(UINT message, WPARAM wParam, LPARAM lParam, BYTE send, BYTE internal);

private:
    bool Dispatch(UINT message, WPARAM wParam, LPARAM lParam, bool send, int set);

    std::mutex m_lock;
    std::set<HWND> m_windows[2];
};

bool PostNotification(UINT message, WPARAM wParam, LPARAM lParam, BYTE internal);
bool SendNotification(UINT message, WPARAM wParam, LPARAM lParam, BYTE internal);
