/*
 * Allocates a window record, then plays the two creation messages to its procedure before handing
 * out the handle.
 */
#include "platform/msg/hidden_window.h"

#include "platform/msg/queue.h"

namespace platform::msg
{
HWND CreateHiddenWindow(WNDPROC procedure, LPVOID createParam, LPCWSTR name, HiddenWindowKind kind)
{
    if (!procedure)
    {
        return nullptr;
    }
    WindowRecordInit init;
    init.procedure = procedure;
    // A null name becomes empty text here, while the creation struct below still passes the null
    // on.
    init.text = name ? name : u"";
    init.broadcastTarget = kind == HiddenWindowKind::TopLevel;
    HWND hwnd = AllocateWindow(std::move(init));

    CREATESTRUCTW create;
    create.lpCreateParams = createParam;
    create.lpszName = name;
    create.hwndParent = kind == HiddenWindowKind::MessageOnly ? HWND_MESSAGE : nullptr;
    // WM_CREATE is sent only if WM_NCCREATE returned nonzero.
    if (!SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) ||
        SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1)
    {
        DestroyWindow(hwnd);
        return nullptr;
    }
    return hwnd;
}
} // namespace platform::msg
