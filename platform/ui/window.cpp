// Window creation, the window tree and destruction.

#include "platform/base/last_error.h"
#include "platform/ui/application.h"
#include "platform/ui/display_server.h"
#include "platform/ui/menu.h"
#include "platform/ui/metrics.h"
#include "platform/ui/window_internal.h"

#include <algorithm>

namespace platform::ui
{
namespace detail
{
namespace
{
// A hook waiting for the next window creation on this thread. SetCreationHook fills it in, and
// CreateWindowExW takes it out once its window exists, so it runs for a single window.
struct PendingHook
{
    CreationHook hook = nullptr;
    void* context = nullptr;
};
thread_local PendingHook t_pendingHook;

// A null class name matches any window. A name that FindClass does not know matches none, because
// the null result is tested before the comparison.
bool ClassMatches(const WindowData& data, LPCWSTR className)
{
    if (!className)
    {
        return true;
    }
    auto wanted = FindClass(className);
    return wanted && wanted == data.windowClass;
}

// A null text matches any window. The text is read through GetWindowTextDirect, since
// GetWindowTextW would send WM_GETTEXT to each candidate of a search.
bool TextMatches(HWND hwnd, LPCWSTR text)
{
    return !text || msg::GetWindowTextDirect(hwnd) == std::u16string_view(text);
}

// Adds each child just before its own descendants, so parents come ahead of their children and
// siblings keep their z-order. The result is a list of handles that no longer depends on the live
// child lists.
void EnumerateDescendants(HWND parent, std::vector<HWND>& out)
{
    if (WindowData* data = Data(parent))
    {
        for (HWND child : data->children)
        {
            out.push_back(child);
            EnumerateDescendants(child, out);
        }
    }
}
} // namespace

// Null for a null handle and for a window whose extension is not a WindowData, so callers must
// test the result before they use it.
WindowData* Data(HWND hwnd)
{
    return hwnd ? dynamic_cast<WindowData*>(msg::GetWindowExtension(hwnd)) : nullptr;
}

LONG StyleOf(HWND hwnd)
{
    return msg::GetWindowLongW(hwnd, GWL_STYLE);
}
LONG ExStyleOf(HWND hwnd)
{
    return msg::GetWindowLongW(hwnd, GWL_EXSTYLE);
}

// The tree link decides this, not WS_CHILD: SetParent changes the link and leaves the style bits
// alone.
bool IsTopLevel(const WindowData& data)
{
    return data.parent == nullptr;
}

WindowData* TopLevelOf(HWND hwnd)
{
    WindowData* data = Data(hwnd);
    while (data && data->parent)
    {
        data = Data(data->parent);
    }
    return data;
}

// The z-order of the top-level windows, front first. The vector is allocated once and never freed,
// so it can still be used while static objects are being destroyed at exit.
std::vector<HWND>& TopLevels()
{
    static std::vector<HWND>* windows = new std::vector<HWND>;
    return *windows;
}

// Follows the owner links upwards, so an owner's owner counts too. Without a loop in the chain, a
// window is not owned by itself.
bool OwnedBy(HWND hwnd, HWND owner)
{
    // A chain longer than the windows there are would be a loop.
    std::size_t left = TopLevels().size();
    for (WindowData* data = Data(hwnd); data && data->owner && left > 0; --left)
    {
        if (data->owner == owner)
        {
            return true;
        }
        data = Data(data->owner);
    }
    return false;
}

// Restores the rule that an owned window stands in front of its owner, after a change to the
// z-order. With the order M, P, D and D owned by M, a call for either D or M gives D, M, P: for D
// the first step moves it before its owner, for M the second step collects D and puts it back
// before M. A window that is not in the top-level list is left alone.
void KeepOwnedInFront(HWND hwnd)
{
    std::vector<HWND>& tops = TopLevels();
    WindowData* data = Data(hwnd);
    if (!data || std::find(tops.begin(), tops.end(), hwnd) == tops.end())
    {
        return;
    }
    if (data->owner)
    {
        auto self = std::find(tops.begin(), tops.end(), hwnd);
        // The search stops at the window itself, so a hit means that the owner is in front of it
        // and the order has to change.
        auto owner = std::find(tops.begin(), self, data->owner);
        if (owner != self)
        {
            // The owner's position lies before the erased element, so its iterator stays valid for
            // the insert. Inserting first would invalidate the other one.
            tops.erase(self);
            tops.insert(owner, hwnd);
        }
    }
    // The owned windows are collected in their present order before they are removed, so they keep
    // their order among themselves when they go back in as one block.
    std::vector<HWND> owned;
    for (HWND top : tops)
    {
        if (OwnedBy(top, hwnd))
        {
            owned.push_back(top);
        }
    }
    std::erase_if(tops, [&](HWND top) { return OwnedBy(top, hwnd); });
    tops.insert(std::find(tops.begin(), tops.end(), hwnd), owned.begin(), owned.end());
}

// The search runs front to back, so the frontmost match wins. Hidden windows and those with
// WS_EX_NOACTIVATE are passed over; with directly set, only the window's immediate owner is
// compared, otherwise the whole chain of owners.
HWND OwnedPopupOf(HWND top, bool directly)
{
    for (HWND window : TopLevels())
    {
        WindowData* data = Data(window);
        if (window != top && data && (StyleOf(window) & WS_VISIBLE) &&
            !(ExStyleOf(window) & WS_EX_NOACTIVATE) &&
            (directly ? data->owner == top : OwnedBy(window, top)))
        {
            return window;
        }
    }
    return nullptr;
}

void SetCreationHook(CreationHook hook, void* context)
{
    t_pendingHook = PendingHook{hook, context};
}

// First half of destruction: the window is taken off the display and out of input handling, but
// stays linked in the tree until EndDestroy. A child has the area it covered in its parent
// invalidated, while a top-level window has its host hidden.
void WindowData::BeginDestroy(HWND)
{
    if (msg::GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE)
    {
        msg::SetWindowLongW(hwnd, GWL_STYLE, msg::GetWindowLongW(hwnd, GWL_STYLE) & ~WS_VISIBLE);
        if (parent)
        {
            InvalidateUnder(*this, rect);
        }
        else
        {
            HideHost(*this);
        }
    }
    ForgetInputWindow(hwnd);
}

std::vector<HWND> WindowData::OwnedWindows(HWND)
{
    std::vector<HWND> owned;
    for (HWND top : TopLevels())
    {
        if (WindowData* data = Data(top); data && data->owner == hwnd)
        {
            owned.push_back(top);
        }
    }
    return owned;
}

// Returned as a copy, because EndDestroy of a child erases it from this very list and would upset
// a caller walking it.
std::vector<HWND> WindowData::ChildWindows(HWND)
{
    return children;
}

// Second half of destruction: the window leaves its parent's child list and the top-level list,
// then gives up its menus, its control and its host.
void WindowData::EndDestroy(HWND)
{
    ForgetInputWindow(hwnd);
    if (WindowData* parentData = Data(parent))
    {
        std::erase(parentData->children, hwnd);
    }
    std::erase(TopLevels(), hwnd);
    if (menu)
    {
        // The field is cleared before the menu is destroyed, so nothing that runs during
        // DestroyMenu finds the old handle here.
        DestroyMenu(std::exchange(menu, nullptr));
    }
    if (systemMenu)
    {
        DestroyMenu(std::exchange(systemMenu, nullptr));
    }
    control.reset();
    DestroyHost(*this);
    // Forgotten, not destroyed: that window is another program's.
    delete foreignOwner.data();
}

// The widths of the frame around the client area. A captioned top-level window takes its metrics
// alone, and the edge styles add nothing to it. Otherwise one of the three border kinds is chosen
// and the edges are added: a child with WS_BORDER and WS_EX_CLIENTEDGE gets 1 + 2 = 3 pixels on
// each side.
QMargins FrameOf(LONG style, LONG exStyle, bool child)
{
    if (HasCaption(style, child))
    {
        int frame = GetSystemMetrics(SM_CXFRAME);
        return QMargins(frame, GetSystemMetrics(SM_CYCAPTION), frame, frame);
    }
    int width = 0;
    if (style & WS_THICKFRAME)
    {
        width += GetSystemMetrics(SM_CXFRAME);
    }
    else if ((style & WS_CAPTION) == WS_DLGFRAME)
    {
        width += GetSystemMetrics(SM_CXDLGFRAME);
    }
    else if (style & WS_BORDER)
    {
        width += 1;
    }
    if (exStyle & WS_EX_CLIENTEDGE)
    {
        width += 2;
    }
    if (exStyle & WS_EX_STATICEDGE)
    {
        width += 1;
    }
    return QMargins(width, width, width, width);
}

// WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits must be set; a plain non-zero
// test would take a simple border for a caption.
bool HasCaption(LONG style, bool child)
{
    return !child && (style & WS_CAPTION) == WS_CAPTION;
}

bool HasManagedFrame(LONG style, bool child)
{
    return HasCaption(style, child) && ManagerDrawsFrames();
}

// The client area relative to the window's own top left corner. A 100 by 50 child with only
// WS_BORDER gives (1, 1) with a size of 98 by 48.
QRect ClientInWindow(const WindowData& data)
{
    const LONG style = StyleOf(data.hwnd);
    QMargins frame = FrameOf(style, ExStyleOf(data.hwnd), data.parent != nullptr);
    // A window's own scroll bars sit inside its frame, beside the client area.
    if (style & WS_VSCROLL)
    {
        frame.setRight(frame.right() + GetSystemMetrics(SM_CXVSCROLL));
    }
    if (style & WS_HSCROLL)
    {
        frame.setBottom(frame.bottom() + GetSystemMetrics(SM_CYHSCROLL));
    }
    QRect client = QRect(QPoint(0, 0), data.rect.size()).marginsRemoved(frame);
    // A window smaller than its frame would give a negative size, which is raised to zero here;
    // the corner stays where the frame puts it.
    return QRect(client.topLeft(), client.size().expandedTo(QSize(0, 0)));
}

// Where the window's corner lies in its drawing surface. When the manager draws the frame, the
// surface begins at the client area, so the corner falls outside it: with a frame of 4 and a
// caption of 20 it is (-4, -20), and adding the client offset (4, 20) brings the client area to
// (0, 0).
QPoint SurfaceOrigin(const WindowData& top)
{
    if (HasManagedFrame(StyleOf(top.hwnd), false))
    {
        QMargins frame = FrameOf(StyleOf(top.hwnd), ExStyleOf(top.hwnd), false);
        return QPoint(-frame.left(), -frame.top());
    }
    return QPoint(0, 0);
}

// Calls ClientOriginInSurface for the parent, which calls back here, and so climbs until a
// top-level window ends the recursion. A child's rectangle is relative to its parent's client
// area, hence the sum.
QPoint WindowOriginInSurface(const WindowData& data)
{
    if (!data.parent)
    {
        return SurfaceOrigin(data);
    }
    WindowData* parent = Data(data.parent);
    return parent ? ClientOriginInSurface(*parent) + data.rect.topLeft() : data.rect.topLeft();
}

QPoint ClientOriginInSurface(const WindowData& data)
{
    return WindowOriginInSurface(data) + ClientInWindow(data).topLeft();
}

// The same climb in screen coordinates, which a top-level window's rectangle already uses.
QPoint ClientOriginOnScreen(const WindowData& data)
{
    if (!data.parent)
    {
        return data.rect.topLeft() + ClientInWindow(data).topLeft();
    }
    WindowData* parent = Data(data.parent);
    QPoint parentClient = parent ? ClientOriginOnScreen(*parent) : QPoint();
    return parentClient + data.rect.topLeft() + ClientInWindow(data).topLeft();
}
} // namespace detail

using namespace detail;

// Checks the class and parent, allocates the record, links the window into the tree, runs the
// pending hook and only then sends the creation messages. Handlers can therefore already look the
// window up. Null is returned if a check fails, a handler refuses, or the window is gone by the
// end.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menuOrId, HANDLE instance,
                     LPVOID param)
{
    EnsureUiApplication();
    auto windowClass = className ? FindClass(className) : nullptr;
    if (!windowClass)
    {
        base::SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return nullptr;
    }
    const bool child = (style & WS_CHILD) != 0;
    if (child && !Data(parent))
    {
        base::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // A default x decides both coordinates, so y is ignored; likewise a default width sets the
    // height too. Children get no defaults.
    if (!child && x == CW_USEDEFAULT)
    {
        x = y = 40;
    }
    if (!child && width == CW_USEDEFAULT)
    {
        width = 640;
        height = 480;
    }

    auto data = std::make_unique<WindowData>();
    // Ownership moves into the window record below; this pointer still reaches the data, but only
    // as long as the window exists.
    WindowData* raw = data.get();
    raw->windowClass = windowClass;
    raw->rect = QRect(x, y, std::max(width, 0), std::max(height, 0));
    if (child)
    {
        raw->parent = parent;
    }
    else
    {
        // An owner is always a top-level window: when a child is passed, its root is taken
        // instead.
        raw->owner = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
    }
    msg::WindowRecordInit init;
    init.procedure = windowClass->procedure;
    // The visible bit is held back until ShowWindow at the end, so the window is not shown before
    // its creation messages have been handled.
    init.style = static_cast<LONG>(style & ~WS_VISIBLE);
    init.exStyle = static_cast<LONG>(exStyle);
    init.id = child ? reinterpret_cast<LONG_PTR>(menuOrId) : 0;
    init.broadcastTarget = !child;
    init.extension = std::move(data);
    HWND hwnd = msg::AllocateWindow(std::move(init));
    raw->hwnd = hwnd;
    if (child)
    {
        // A new child goes behind its siblings, whereas a new top-level window goes to the front.
        Data(parent)->children.push_back(hwnd);
    }
    else
    {
        TopLevels().insert(TopLevels().begin(), hwnd);
        raw->surface = std::make_unique<Surface>();
        ResizeSurface(*raw);
        if (menuOrId)
        {
            raw->menu = menuOrId;
        }
    }
    raw->normalRect = raw->rect;
    // The hook is taken out before it is called, so windows that it creates itself do not trigger
    // it again. It runs ahead of WM_NCCREATE and can see the window's first message.
    if (PendingHook pending = std::exchange(t_pendingHook, PendingHook{}); pending.hook)
    {
        pending.hook(hwnd, pending.context);
    }

    CREATESTRUCTW create;
    create.lpCreateParams = param;
    create.hInstance = instance;
    create.hMenu = menuOrId;
    create.hwndParent = parent;
    create.cx = raw->rect.width();
    create.cy = raw->rect.height();
    create.x = x;
    create.y = y;
    create.style = static_cast<LONG>(style);
    create.lpszName = windowName;
    create.lpszClass = className;
    create.dwExStyle = exStyle;
    // Zero from WM_NCCREATE or -1 from WM_CREATE refuses the window. After the first refusal
    // WM_CREATE is not sent.
    if (!SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) ||
        SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1)
    {
        DestroyWindow(hwnd);
        return nullptr;
    }
    // A handler may destroy its own window and still report success, and the window's data goes
    // with it.
    if (!IsWindow(hwnd))
    {
        return nullptr;
    }
    QRect client = ClientInWindow(*raw);
    SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED,
                 MAKELPARAM(static_cast<WORD>(client.width()), static_cast<WORD>(client.height())));
    // WM_MOVE carries the client area's corner: relative to the parent's client area for a child,
    // on the screen for a top-level window.
    QPoint origin = child ? raw->rect.topLeft() + client.topLeft() : ClientOriginOnScreen(*raw);
    SendMessageW(hwnd, WM_MOVE, 0,
                 MAKELPARAM(static_cast<WORD>(origin.x()), static_cast<WORD>(origin.y())));
    if (child && !(exStyle & WS_EX_NOPARENTNOTIFY))
    {
        SendMessageW(parent, WM_PARENTNOTIFY,
                     MAKEWPARAM(WM_CREATE, static_cast<WORD>(GetDlgCtrlID(hwnd))),
                     reinterpret_cast<LPARAM>(hwnd));
    }
    if (style & WS_VISIBLE)
    {
        ShowWindow(hwnd, (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW);
    }
    return IsWindow(hwnd) ? hwnd : nullptr;
}

HWND GetDesktopWindow()
{
    // Made on the first call and kept; it stands in as the parent of windows that have none.
    static HWND desktop = msg::CreateHiddenWindow(&DefWindowProcW, nullptr, u"");
    return desktop;
}

HWND GetParent(HWND hwnd)
{
    WindowData* data = Data(hwnd);
    if (!data)
    {
        return nullptr;
    }
    return data->parent ? data->parent : data->owner;
}

// A null parent turns the window into a top-level one. A window cannot go under itself or one of
// its descendants, since that would close a loop in the tree. The previous parent is returned,
// with the desktop window standing for none.
HWND SetParent(HWND hwnd, HWND parent)
{
    WindowData* data = Data(hwnd);
    WindowData* newParent = Data(parent);
    if (!data || (parent && !newParent) || hwnd == parent || IsChild(hwnd, parent))
    {
        base::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HWND previous = data->parent ? data->parent : GetDesktopWindow();
    if (data->parent == parent || (!data->parent && !parent))
    {
        return previous;
    }
    bool visible = StyleOf(hwnd) & WS_VISIBLE;
    // The old place must be invalidated while the window is still linked to its old parent; the
    // new place follows once the new link is set.
    if (visible && data->parent)
    {
        InvalidateUnder(*data, data->rect);
    }
    // The window keeps its position relative to its (new) parent's client area.
    if (WindowData* oldParent = Data(data->parent))
    {
        std::erase(oldParent->children, hwnd);
    }
    else
    {
        std::erase(TopLevels(), hwnd);
        // A child is drawn into its top-level window, so it needs neither a host nor a surface of
        // its own.
        DestroyHost(*data);
        data->surface.reset();
    }
    data->parent = parent;
    if (newParent)
    {
        newParent->children.insert(newParent->children.begin(), hwnd);
        if (visible)
        {
            InvalidateUnder(*data, data->rect);
        }
    }
    else
    {
        TopLevels().insert(TopLevels().begin(), hwnd);
        data->surface = std::make_unique<Surface>();
        ResizeSurface(*data);
        if (visible)
        {
            ShowHost(*data, SW_SHOWNA);
        }
    }
    return previous;
}

HWND GetAncestor(HWND hwnd, UINT flags)
{
    WindowData* data = Data(hwnd);
    if (!data)
    {
        return nullptr;
    }
    switch (flags)
    {
    case GA_PARENT:
        return data->parent ? data->parent : GetDesktopWindow();
    case GA_ROOT:
        return TopLevelOf(hwnd)->hwnd;
    case GA_ROOTOWNER:
    {
        WindowData* root = TopLevelOf(hwnd);
        // Climbs by turns: from a root to its owner, then to that owner's root, until a root has
        // no living owner.
        while (root->owner && Data(root->owner))
        {
            root = TopLevelOf(root->owner);
        }
        return root->hwnd;
    }
    default:
        return nullptr;
    }
}

HWND GetWindow(HWND hwnd, UINT relation)
{
    WindowData* data = Data(hwnd);
    if (!data)
    {
        return nullptr;
    }
    if (relation == GW_CHILD)
    {
        return data->children.empty() ? nullptr : data->children.front();
    }
    if (relation == GW_OWNER)
    {
        return data->owner;
    }
    // Siblings are the parent's children or, without a parent, the top-level windows. Both lists
    // run front to back, so the next window is the one behind and the previous one is in front.
    const std::vector<HWND>& siblings = data->parent ? Data(data->parent)->children : TopLevels();
    auto it = std::find(siblings.begin(), siblings.end(), hwnd);
    switch (relation)
    {
    case GW_HWNDFIRST:
        return siblings.front();
    case GW_HWNDLAST:
        return siblings.back();
    case GW_HWNDNEXT:
        return it + 1 < siblings.end() ? *(it + 1) : nullptr;
    case GW_HWNDPREV:
        return it > siblings.begin() ? *(it - 1) : nullptr;
    default:
        return nullptr;
    }
}

HWND GetTopWindow(HWND hwnd)
{
    if (!hwnd)
    {
        return TopLevels().empty() ? nullptr : TopLevels().front();
    }
    return GetWindow(hwnd, GW_CHILD);
}

// True at any depth, but a window is not its own child.
BOOL IsChild(HWND parent, HWND hwnd)
{
    WindowData* data = Data(hwnd);
    while (data && data->parent)
    {
        if (data->parent == parent)
        {
            return TRUE;
        }
        data = Data(data->parent);
    }
    return FALSE;
}

// Only direct children are searched; if several share an id, the frontmost is returned.
HWND GetDlgItem(HWND parent, int id)
{
    WindowData* data = Data(parent);
    if (!data)
    {
        return nullptr;
    }
    for (HWND child : data->children)
    {
        if (GetDlgCtrlID(child) == id)
        {
            return child;
        }
    }
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd)
{
    return static_cast<int>(GetWindowLongPtrW(hwnd, GWLP_ID));
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM lParam)
{
    if (!callback)
    {
        return FALSE;
    }
    // The handles are gathered before the first callback, which may create or destroy windows.
    // Each one is checked again before its turn, and a callback that returns zero ends the walk.
    std::vector<HWND> all;
    EnumerateDescendants(parent, all);
    for (HWND hwnd : all)
    {
        if (IsWindow(hwnd) && !callback(hwnd, lParam))
        {
            return FALSE;
        }
    }
    return TRUE;
}

BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam)
{
    if (!callback)
    {
        return FALSE;
    }
    // A copy, because a callback may change the z-order or destroy windows.
    std::vector<HWND> tops = TopLevels();
    for (HWND hwnd : tops)
    {
        if (IsWindow(hwnd) && !callback(hwnd, lParam))
        {
            return FALSE;
        }
    }
    return TRUE;
}

HWND FindWindowExW(HWND parent, HWND after, LPCWSTR className, LPCWSTR windowName)
{
    std::vector<HWND> candidates;
    if (parent)
    {
        WindowData* data = Data(parent);
        if (data)
        {
            candidates = data->children;
        }
    }
    else
    {
        candidates = TopLevels();
    }
    auto it = candidates.begin();
    if (after)
    {
        // The search resumes behind this window, so passing the last hit finds the next match. A
        // window that is not among the candidates leaves nothing to search, and the result is
        // null.
        it = std::find(candidates.begin(), candidates.end(), after);
        if (it != candidates.end())
        {
            ++it;
        }
    }
    for (; it != candidates.end(); ++it)
    {
        WindowData* data = Data(*it);
        if (data && ClassMatches(*data, className) && TextMatches(*it, windowName))
        {
            return *it;
        }
    }
    return nullptr;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName)
{
    return FindWindowExW(nullptr, nullptr, className, windowName);
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text)
{
    return IsWindow(hwnd) &&
           SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u""));
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int size)
{
    if (!buffer || size <= 0)
    {
        return 0;
    }
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(size),
                                         reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND hwnd)
{
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

std::u16string GetWindowTextString(HWND hwnd)
{
    // One character more than the length, for the terminator: a text of 4 characters gets a buffer
    // of 5 and is cut back to the 4 copied. Negative answers from a window procedure count as
    // zero.
    std::u16string text(static_cast<std::size_t>(std::max(0, GetWindowTextLengthW(hwnd))) + 1,
                        u'\0');
    int copied = GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(std::max(0, copied)));
    return text;
}
} // namespace platform::ui
