// Window geometry, z-order, visibility and enabling.

#include "platform/base/last_error.h"
#include "platform/ui/gdi_internal.h"
#include "platform/ui/input.h"
#include "platform/ui/metrics.h"
#include "platform/ui/window_internal.h"

#include <algorithm>
#include <utility>

namespace platform::ui
{
using namespace detail;

namespace
{
LPARAM PackSize(const QSize& size)
{
    return MAKELPARAM(static_cast<WORD>(size.width()), static_cast<WORD>(size.height()));
}

// The casts keep the low 16 bits, so -5 travels as 0xFFFB. A receiver must sign-extend the halves,
// as GET_X_LPARAM does in HitTest, or points left of or above the origin come out wrong.
LPARAM PackPoint(const QPoint& point)
{
    return MAKELPARAM(static_cast<WORD>(point.x()), static_cast<WORD>(point.y()));
}

// Reports where the client area starts, not the window: in the parent's client coordinates for a
// child, on the screen for a top-level window. A child at (10, 20) with a one-pixel border reports
// (11, 21).
void SendMove(WindowData& data)
{
    QPoint origin = data.parent ? data.rect.topLeft() + ClientInWindow(data).topLeft()
                                : ClientOriginOnScreen(data);
    SendMessageW(data.hwnd, WM_MOVE, 0, PackPoint(origin));
}

void SendSize(WindowData& data, WPARAM kind)
{
    SendMessageW(data.hwnd, WM_SIZE, kind, PackSize(ClientInWindow(data).size()));
}

// Moves the window within its parent's list of children, or within the list of top-level windows.
// The front of the list is the front of the z-order, which the hit-testing loops rely on. The two
// topmost values change nothing.
void ChangeZOrder(WindowData& data, HWND insertAfter)
{
    std::vector<HWND>& siblings = data.parent ? Data(data.parent)->children : TopLevels();
    auto it = std::find(siblings.begin(), siblings.end(), data.hwnd);
    if (it == siblings.end() || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST)
    {
        return;
    }
    // The erase comes before the search for insertAfter because it invalidates iterators into the
    // vector.
    siblings.erase(it);
    if (insertAfter == HWND_TOP)
    {
        siblings.insert(siblings.begin(), data.hwnd);
    }
    else if (insertAfter == HWND_BOTTOM)
    {
        siblings.push_back(data.hwnd);
    }
    else
    {
        auto after = std::find(siblings.begin(), siblings.end(), insertAfter);
        // Moving A behind C in [A, B, C] leaves [B, C] after the erase and gives [B, C, A]. If
        // insertAfter is not a sibling, the window goes to the back.
        siblings.insert(after == siblings.end() ? siblings.end() : after + 1, data.hwnd);
    }
    if (!data.parent)
    {
        KeepOwnedInFront(data.hwnd);
    }
}

// Moves a window to a new rectangle (parent client or screen coordinates)
// and tells it; the area it left and the area it took are repainted.
void Reposition(WindowData& data, const QRect& target, bool redraw)
{
    QRect old = data.rect;
    if (old == target)
    {
        return;
    }
    // The new rectangle is stored before any message is sent, so a handler that asks for the
    // geometry gets the new one. The old one is kept for the comparisons below.
    data.rect = target;
    bool visible = StyleOf(data.hwnd) & WS_VISIBLE;
    if (data.parent)
    {
        if (visible && redraw)
        {
            // A child is drawn within its parent's area, so both the place it left and the place
            // it now covers need repainting.
            InvalidateUnder(data, old);
            InvalidateUnder(data, target);
        }
    }
    else
    {
        // Only a change of size touches the surface. A plain move just places the host again.
        if (old.size() != target.size())
        {
            ResizeSurface(data);
        }
        PlaceHost(data);
    }
    // WM_MOVE comes before WM_SIZE, and each is sent only for what changed: going from (0, 0) to
    // (10, 0) at the same size sends WM_MOVE alone.
    if (old.topLeft() != target.topLeft())
    {
        SendMove(data);
    }
    if (old.size() != target.size())
    {
        SendSize(data, static_cast<WPARAM>(IsZoomed(data.hwnd) ? SIZE_MAXIMIZED : SIZE_RESTORED));
    }
}

// A window is visible only if it and each of its ancestors have WS_VISIBLE, so the walk must reach
// a window without a parent. A null window, or a parent handle with no data, gives false.
bool Visible(WindowData* data)
{
    for (; data; data = Data(data->parent))
    {
        if (!(StyleOf(data->hwnd) & WS_VISIBLE))
        {
            return false;
        }
        if (!data->parent)
        {
            return true;
        }
    }
    return false;
}

// The bit may be a mask of several: ShowWindow clears WS_MINIMIZE and WS_MAXIMIZE in one call.
void SetStyleBit(HWND hwnd, LONG bit, bool on)
{
    LONG style = StyleOf(hwnd);
    msg::SetWindowLongW(hwnd, GWL_STYLE, on ? (style | bit) : (style & ~bit));
}

QRect MaximizedRect(const WindowData& data)
{
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // The work area is grown by the frame's margins, so the frame falls outside it. With margins
    // of 4 on every side, a work area of 1920 by 1040 at (0, 0) gives a window of 1928 by 1048 at
    // (-4, -4).
    QMargins frame = FrameOf(StyleOf(data.hwnd), ExStyleOf(data.hwnd), false);
    return ToQRect(work).marginsAdded(frame);
}

// The window under a screen point among the parent's descendants, front
// first; hidden and disabled windows and those answering HTTRANSPARENT
// are passed over.
HWND DeepestAt(HWND parent, QPoint screen)
{
    WindowData* data = Data(parent);
    // The children's rectangles are relative to this client origin, so each is shifted by it
    // before being compared with the screen point.
    QPoint clientOrigin = ClientOriginOnScreen(*data);
    for (HWND child : data->children)
    {
        WindowData* c = Data(child);
        LONG style = StyleOf(child);
        if (!c || !(style & WS_VISIBLE) || (style & WS_DISABLED) ||
            !c->rect.translated(clientOrigin).contains(screen) ||
            !InShape(*c, screen - clientOrigin - c->rect.topLeft()))
        {
            continue;
        }
        // Descendants are tried before the child itself, so a control can be found inside a window
        // that answers HTTRANSPARENT for its own area.
        if (HWND deeper = DeepestAt(child, screen))
        {
            return deeper;
        }
        if (SendMessageW(child, WM_NCHITTEST, 0, PackPoint(screen)) != HTTRANSPARENT)
        {
            return child;
        }
    }
    // No descendant takes the point. The caller decides whether the parent itself does.
    return nullptr;
}
} // namespace

// The point is relative to the window's top-left corner, not to its client area. A window with no
// shape set accepts every point, so callers test the rectangle separately.
bool detail::InShape(const WindowData& data, QPoint point)
{
    return !data.shape || data.shape->contains(point);
}

// Works in a fixed order: the window may amend the request, then the z-order changes, then the
// rectangle, then the frame, and showing or hiding comes last.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags)
{
    WindowData* data = Data(hwnd);
    if (!data)
    {
        base::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The window is asked only when a move or a resize is requested. A call that suppresses both,
    // such as BringWindowToTop, goes straight on.
    if (!(flags & SWP_NOSENDCHANGING) &&
        (flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE))
    {
        WINDOWPOS pos{hwnd, insertAfter, x, y, width, height, flags};
        SendMessageW(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
        // The handler may have changed these in the structure, for example to hold a minimum size,
        // so they are read back before the target is built.
        x = pos.x;
        y = pos.y;
        width = pos.cx;
        height = pos.cy;
        flags = pos.flags;
    }
    // Starting from the present rectangle means that a part switched off by its flag keeps its
    // value.
    QRect target = data->rect;
    if (!(flags & SWP_NOMOVE))
    {
        target.moveTo(x, y);
    }
    if (!(flags & SWP_NOSIZE))
    {
        // Negative sizes become 0: a width of -5 gives an empty window, not an inverted rectangle.
        target.setSize(QSize(std::max(width, 0), std::max(height, 0)));
    }
    if (!(flags & SWP_NOZORDER))
    {
        ChangeZOrder(*data, insertAfter);
        if (!data->parent && data->surface && data->surface->host)
        {
            PlaceHost(*data);
        }
        if (data->parent && (StyleOf(hwnd) & WS_VISIBLE))
        {
            // A new place among the siblings changes what overlaps even if the window does not
            // move, so its present area is repainted. Reposition takes care of a new one.
            InvalidateUnder(*data, data->rect);
        }
    }
    Reposition(*data, target, !(flags & SWP_NOREDRAW));
    if (flags & SWP_FRAMECHANGED)
    {
        if (!data->parent)
        {
            ResizeSurface(*data);
            PlaceHost(*data);
            UpdateHostButtons(*data);
        }
        // A changed frame can alter the client area while the window's rectangle stays the same.
        // Reposition would then do nothing, so the repaint and WM_SIZE are issued here regardless.
        InvalidateFrame(*data);
        SendSize(*data, SIZE_RESTORED);
    }
    // If both flags are given, showing wins.
    if (flags & SWP_SHOWWINDOW)
    {
        ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    }
    else if (flags & SWP_HIDEWINDOW)
    {
        ShowWindow(hwnd, SW_HIDE);
    }
    return TRUE;
}

// The null insertAfter has no effect, because SWP_NOZORDER keeps the order as it is.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint)
{
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND hwnd)
{
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL GetWindowRect(HWND hwnd, RECT* rect)
{
    if (hwnd == GetDesktopWindow() && rect)
    {
        *rect = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        return TRUE;
    }
    WindowData* data = Data(hwnd);
    if (!data || !rect)
    {
        return FALSE;
    }
    QRect screen = data->rect;
    if (data->parent)
    {
        // A child's rectangle is relative to its parent's client area: with the parent's client
        // origin at (100, 130), a child at (10, 20) starts at (110, 150) on the screen.
        screen.moveTopLeft(ClientOriginOnScreen(*Data(data->parent)) + data->rect.topLeft());
    }
    *rect = FromQRect(screen);
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect)
{
    if (hwnd == GetDesktopWindow())
    {
        return GetWindowRect(hwnd, rect);
    }
    WindowData* data = Data(hwnd);
    if (!data || !rect)
    {
        return FALSE;
    }
    QSize size = ClientInWindow(*data).size();
    *rect = RECT{0, 0, size.width(), size.height()};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point)
{
    WindowData* data = Data(hwnd);
    // The desktop is accepted without window data. Its client coordinates are the screen's, so the
    // point stays as it is and the call succeeds.
    if (!point || (!data && hwnd != GetDesktopWindow()))
    {
        return FALSE;
    }
    if (data)
    {
        QPoint origin = ClientOriginOnScreen(*data);
        point->x += origin.x();
        point->y += origin.y();
    }
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point)
{
    WindowData* data = Data(hwnd);
    if (!point || (!data && hwnd != GetDesktopWindow()))
    {
        return FALSE;
    }
    if (data)
    {
        QPoint origin = ClientOriginOnScreen(*data);
        point->x -= origin.x();
        point->y -= origin.y();
    }
    return TRUE;
}

// Moves points from one window's client coordinates to another's by the difference of their
// origins. With origins (100, 50) and (30, 20), each point shifts by (70, 30). A handle without
// window data, null included, counts as the screen's origin.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count)
{
    auto originOf = [](HWND hwnd)
    {
        WindowData* data = Data(hwnd);
        return data ? ClientOriginOnScreen(*data) : QPoint(0, 0);
    };
    QPoint delta = originOf(from) - originOf(to);
    for (UINT i = 0; points && i < count; ++i)
    {
        points[i].x += delta.x();
        points[i].y += delta.y();
    }
    // The shift is returned with x in the low word, even when no points were given. A result of 0
    // can simply mean that the origins coincide.
    return MAKELONG(static_cast<WORD>(delta.x()), static_cast<WORD>(delta.y()));
}

// Turns a wanted client rectangle into the window rectangle around it. With margins of 4 and a top
// margin of 23, (0, 0, 200, 100) becomes (-4, -23, 204, 104). A menu adds its height at the top
// only.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle)
{
    if (!rect)
    {
        return FALSE;
    }
    QMargins frame =
        FrameOf(static_cast<LONG>(style), static_cast<LONG>(exStyle), (style & WS_CHILD) != 0);
    rect->left -= frame.left();
    rect->top -= frame.top() + (menu ? GetSystemMetrics(SM_CYMENU) : 0);
    rect->right += frame.right();
    rect->bottom += frame.bottom();
    return TRUE;
}

// Returns whether the window was visible before the call, not whether the call succeeded. Children
// only switch visibility; the minimised, maximised and normal states belong to top-level windows.
BOOL ShowWindow(HWND hwnd, int command)
{
    WindowData* data = Data(hwnd);
    if (!data)
    {
        return FALSE;
    }
    const bool wasVisible = StyleOf(hwnd) & WS_VISIBLE;
    if (command == SW_HIDE)
    {
        if (!wasVisible)
        {
            return FALSE;
        }
        SendMessageW(hwnd, WM_SHOWWINDOW, FALSE, 0);
        SetStyleBit(hwnd, WS_VISIBLE, false);
        HWND focus = GetFocus();
        // The focus must not stay inside a hidden window. It passes to the parent, which for a
        // top-level window is null, so no window keeps it.
        if (focus == hwnd || IsChild(hwnd, focus))
        {
            SetFocus(data->parent);
        }
        if (data->parent)
        {
            InvalidateUnder(*data, data->rect);
        }
        else
        {
            HideHost(*data);
            DeactivateTopLevel(hwnd);
        }
        return TRUE;
    }
    if (!wasVisible)
    {
        SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
        // The handler of WM_SHOWWINDOW may have destroyed the window, and then the data pointer
        // must not be used any more.
        if (!IsWindow(hwnd))
        {
            return FALSE;
        }
    }
    SetStyleBit(hwnd, WS_VISIBLE, true);
    const bool minimize =
        command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE;
    const bool maximize = command == SW_SHOWMAXIMIZED;
    const bool restore =
        command == SW_RESTORE || command == SW_SHOWNORMAL || command == SW_SHOWDEFAULT;
    if (!data->parent)
    {
        if (minimize && data->showState != SW_SHOWMINIMIZED)
        {
            // NoteMinimizedByDisplay goes back to this state when the display brings the window up
            // again.
            data->restoreState = data->showState;
            data->showState = SW_SHOWMINIMIZED;
            SetStyleBit(hwnd, WS_MINIMIZE, true);
            SendSize(*data, SIZE_MINIMIZED);
        }
        else if (maximize && data->showState != SW_SHOWMAXIMIZED)
        {
            data->normalRect = data->showState == SW_SHOWNORMAL ? data->rect : data->normalRect;
            data->showState = SW_SHOWMAXIMIZED;
            SetStyleBit(hwnd, WS_MINIMIZE, false);
            // The style is set before the move because Reposition asks IsZoomed which kind of
            // WM_SIZE to send.
            SetStyleBit(hwnd, WS_MAXIMIZE, true);
            Reposition(*data, MaximizedRect(*data), true);
            // Reposition is silent when the rectangle does not change, so the new state is
            // announced here in any case. When the size does change, the window gets WM_SIZE
            // twice.
            SendSize(*data, SIZE_MAXIMIZED);
        }
        else if (restore && data->showState != SW_SHOWNORMAL)
        {
            // Both are read before showState is overwritten, since the steps below depend on the
            // state the window came from.
            bool wasMaximized = data->showState == SW_SHOWMAXIMIZED;
            const bool wasMinimized = data->showState == SW_SHOWMINIMIZED;
            data->showState = SW_SHOWNORMAL;
            SetStyleBit(hwnd, WS_MINIMIZE | WS_MAXIMIZE, false);
            if (wasMaximized)
            {
                Reposition(*data, data->normalRect, true);
            }
            SendSize(*data, SIZE_RESTORED);
            // Active while minimised, it had no focus: told anew, it gives
            // the focus back to the control that had it.
            if (wasMinimized && GetActiveWindow() == hwnd)
            {
                // The default handling of WM_ACTIVATE leaves a minimised window alone, so this has
                // to follow the clearing of WS_MINIMIZE.
                SendMessageW(hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
            }
        }
        ShowHost(*data, command);
        // Commands that show without activating, any minimising and windows with WS_EX_NOACTIVATE
        // leave the active window as it is.
        bool activate = command != SW_SHOWNA && command != SW_SHOWNOACTIVATE &&
                        command != SW_SHOWMINNOACTIVE && !minimize &&
                        !(ExStyleOf(hwnd) & WS_EX_NOACTIVATE);
        if (activate)
        {
            ActivateTopLevel(hwnd, WA_ACTIVE);
        }
    }
    if (!wasVisible)
    {
        // A window that has just appeared needs its whole client area and its frame painted. One
        // that was already visible is not invalidated here.
        Invalidate(*data, QRegion(QRect(QPoint(0, 0), ClientInWindow(*data).size())), true, true);
        InvalidateFrame(*data);
    }
    return wasVisible;
}

namespace detail
{
// Takes over a minimise or restore that happened on the display's side: state, style and WM_SIZE
// follow, but the host is not told to show anything. When the style already agrees, as after a
// minimise made by ShowWindow, nothing is sent.
void NoteMinimizedByDisplay(HWND hwnd, bool minimized)
{
    WindowData* data = Data(hwnd);
    if (!data || data->parent || minimized == static_cast<bool>(IsIconic(hwnd)))
    {
        return;
    }
    if (minimized)
    {
        data->restoreState = data->showState;
        data->showState = SW_SHOWMINIMIZED;
        SetStyleBit(hwnd, WS_MINIMIZE, true);
        SendSize(*data, SIZE_MINIMIZED);
        return;
    }
    // A window that was maximised before it was minimised comes back as maximised and is told
    // SIZE_MAXIMIZED.
    data->showState = data->restoreState;
    SetStyleBit(hwnd, WS_MINIMIZE, false);
    SendSize(*data, data->showState == SW_SHOWMAXIMIZED ? SIZE_MAXIMIZED : SIZE_RESTORED);
}
} // namespace detail

BOOL IsWindowVisible(HWND hwnd)
{
    return Visible(Data(hwnd));
}

BOOL IsIconic(HWND hwnd)
{
    // This reads the style, not showState, so code that changes one must change the other with it.
    return (StyleOf(hwnd) & WS_MINIMIZE) != 0;
}

BOOL IsZoomed(HWND hwnd)
{
    return (StyleOf(hwnd) & WS_MAXIMIZE) != 0;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement)
{
    WindowData* data = Data(hwnd);
    if (!data || !placement)
    {
        return FALSE;
    }
    placement->flags = 0;
    // Minimised is tested first because minimising leaves WS_MAXIMIZE set, so a window can carry
    // both bits.
    placement->showCmd = static_cast<UINT>(IsIconic(hwnd)   ? SW_SHOWMINIMIZED
                                           : IsZoomed(hwnd) ? SW_SHOWMAXIMIZED
                                                            : SW_SHOWNORMAL);
    placement->rcNormalPosition =
        FromQRect(data->showState == SW_SHOWNORMAL ? data->rect : data->normalRect);
    return TRUE;
}

// Returns whether the window was disabled before the call.
BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    WindowData* data = Data(hwnd);
    if (!data)
    {
        return FALSE;
    }
    const bool wasDisabled = StyleOf(hwnd) & WS_DISABLED;
    // The window is already in the state asked for, so no WM_ENABLE is sent. Disabling a disabled
    // window compares true with true and returns TRUE.
    if (wasDisabled == !enable)
    {
        return wasDisabled;
    }
    // A window about to be disabled must not go on receiving input, so it gives up the focus, even
    // when a descendant holds it, and the mouse capture.
    if (!enable)
    {
        HWND focus = GetFocus();
        if (focus == hwnd || IsChild(hwnd, focus))
        {
            SetFocus(nullptr);
        }
        if (GetCapture() == hwnd)
        {
            ReleaseCapture();
        }
    }
    SetStyleBit(hwnd, WS_DISABLED, !enable);
    SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    // A close the user asked for while its modal dialog was open follows
    // now, once the code that ran the dialog has gone on.
    if (enable && IsWindow(hwnd) && std::exchange(data->closeWhenEnabled, false))
    {
        // The exchange has cleared the flag, so one request leads to one close. IsWindow is tested
        // before the flag is read because the WM_ENABLE handler may have destroyed the window.
        PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd)
{
    return IsWindow(hwnd) && !(StyleOf(hwnd) & WS_DISABLED);
}

// Looks only at direct children, front first, with the point in the parent's client coordinates. A
// point outside the client area gives null, and one that no accepted child covers gives the parent
// itself.
HWND ChildWindowFromPointEx(HWND parent, POINT point, UINT flags)
{
    WindowData* data = Data(parent);
    if (!data)
    {
        return nullptr;
    }
    QPoint at(point.x, point.y);
    if (!QRect(QPoint(0, 0), ClientInWindow(*data).size()).contains(at))
    {
        return nullptr;
    }
    for (HWND child : data->children)
    {
        WindowData* c = Data(child);
        LONG style = StyleOf(child);
        if (!c || ((flags & CWP_SKIPINVISIBLE) && !(style & WS_VISIBLE)) ||
            ((flags & CWP_SKIPDISABLED) && (style & WS_DISABLED)) ||
            ((flags & CWP_SKIPTRANSPARENT) && (ExStyleOf(child) & WS_EX_TRANSPARENT)))
        {
            continue;
        }
        if (c->rect.contains(at))
        {
            return child;
        }
    }
    return parent;
}

// Finds the frontmost shown top-level window under the point, then lets DeepestAt look inside it.
HWND WindowFromPoint(POINT point)
{
    QPoint screen(point.x, point.y);
    for (HWND top : TopLevels())
    {
        WindowData* data = Data(top);
        if (!data || !(StyleOf(top) & WS_VISIBLE) || IsIconic(top) ||
            !data->rect.contains(screen) || !InShape(*data, screen - data->rect.topLeft()))
        {
            continue;
        }
        if (HWND child = DeepestAt(top, screen))
        {
            return child;
        }
        // No descendant took the point. The top-level window is returned without being asked for a
        // hit test, and even if it is disabled.
        return top;
    }
    return nullptr;
}

// On success the window takes the region over: its shape is copied and the handle deleted, so the
// caller must not use it again. On failure the caller still owns it. A null region removes the
// shape.
int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw)
{
    WindowData* data = Data(hwnd);
    if (!data)
    {
        base::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (region)
    {
        auto object = Find<RegionObject>(region);
        if (!object)
        {
            base::SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        data->shape = object->region;
        // The shape is copied first, because the object belongs to the handle deleted here.
        DeleteObject(region);
    }
    else
    {
        data->shape.reset();
    }
    if (!data->parent)
    {
        ShapeHost(*data);
    }
    else if (redraw && Visible(data))
    {
        InvalidateUnder(*data, data->rect);
    }
    return 1;
}

// Copies the shape into a region the caller has already created. A window without a shape gives
// ERROR. Otherwise the result is the kind of region GetRgnBox reports, and the box itself is
// discarded.
int GetWindowRgn(HWND hwnd, HRGN region)
{
    WindowData* data = Data(hwnd);
    auto object = Find<RegionObject>(region);
    if (!data || !object || !data->shape)
    {
        return ERROR;
    }
    object->region = *data->shape;
    RECT box{};
    return GetRgnBox(region, &box);
}
} // namespace platform::ui
