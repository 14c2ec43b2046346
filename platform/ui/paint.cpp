// Invalidation, WM_PAINT and window device contexts. Every top-level
// window has a picture (a Surface) that its windows paint into and the
// display shows.

#include "platform/ui/dc_internal.h"
#include "platform/ui/metrics.h"
#include "platform/ui/window_internal.h"

#include <QWidget>

namespace platform::ui
{
namespace detail
{
namespace
{
// The client area in its own coordinates, with the origin at 0,0. Update regions are kept in these
// coordinates.
QRect ClientRect(const WindowData& data)
{
    return QRect(QPoint(0, 0), ClientInWindow(data).size());
}

// An erase flag alone does not count: without an update region or a frame to draw there is nothing
// to paint.
bool Pending(const WindowData& data)
{
    return !data.update.isEmpty() || data.frame;
}

// Looks at the window's own style bit only, not at its ancestors. FirstPending gets the same
// effect by not descending into hidden windows.
bool Shown(HWND hwnd)
{
    return StyleOf(hwnd) & WS_VISIBLE;
}

// Parents before children; among siblings the bottom one first. A hidden
// root is painted all the same when asked for (to render it).
HWND FirstPending(HWND hwnd, HWND filter, bool evenHidden = false)
{
    WindowData* data = Data(hwnd);
    if (!data || (!evenHidden && !Shown(hwnd)))
    {
        return nullptr;
    }
    // The filter limits which window may be returned, not where the search goes: other pending
    // windows are passed over and their children still searched.
    if (Pending(*data) && (!filter || filter == hwnd))
    {
        return hwnd;
    }
    // The children list runs from the top of the z-order down, so it is walked backwards to paint
    // the bottom sibling first.
    for (auto it = data->children.rbegin(); it != data->children.rend(); ++it)
    {
        // evenHidden is not passed on, so it applies to the root alone and hidden children stay
        // skipped.
        if (HWND found = FirstPending(*it, filter))
        {
            return found;
        }
    }
    return nullptr;
}

// A window whose frame is to be drawn again gets WM_NCPAINT before its
// WM_PAINT, as when the system updates it.
void SendNcPaintFirst(HWND hwnd)
{
    // The flag is cleared before the message goes out, so a frame invalidated again by the handler
    // stays pending.
    if (WindowData* data = Data(hwnd); data && std::exchange(data->frame, false))
    {
        SendMessageW(hwnd, WM_NCPAINT, 1, 0);
    }
}

QRect WindowRectInSurface(const WindowData& data)
{
    return QRect(WindowOriginInSurface(data), data.rect.size());
}

// What the window covers of the picture: its rectangle, cut to its shape.
QRegion AreaInSurface(const WindowData& data)
{
    // The shape is relative to the window's corner, so it is moved to the window's place in the
    // picture before being cut to the rectangle.
    const QRect rect = WindowRectInSurface(data);
    return data.shape ? data.shape->translated(rect.topLeft()) & rect : QRegion(rect);
}
} // namespace

// Adds an area, in client coordinates, to the window's update region and carries it down to the
// visible children it touches. Nothing is sent here; NextWindowToPaint or PaintTreeNow finds the
// window later.
void Invalidate(WindowData& data, const QRegion& area, bool erase, bool children)
{
    QRegion clipped = area & ClientRect(data);
    if (clipped.isEmpty())
    {
        return;
    }
    data.update |= clipped;
    data.erase = data.erase || erase;
    if (!children)
    {
        return;
    }
    for (HWND child : data.children)
    {
        WindowData* c = Data(child);
        if (!c || !Shown(child))
        {
            continue;
        }
        // From the parent's client coordinates to the child's window coordinates. An area of 50 by
        // 50 at 0,0 over a 30 by 30 child at 40,40 leaves 10 by 10 at the child's corner.
        QRegion inChild =
            clipped.translated(-c->rect.topLeft()) & QRect(QPoint(0, 0), c->rect.size());
        if (inChild.isEmpty())
        {
            continue;
        }
        QRect clientInChild = ClientInWindow(*c);
        // Any part outside the child's client area lies on its frame. With a border of 1, the 10
        // by 10 corner marks the frame and leaves 9 by 9 of client area to invalidate.
        if (!(inChild - clientInChild).isEmpty())
        {
            c->frame = true;
        }
        // Children are erased whatever the caller asked for the parent, as painting the parent may
        // have covered them.
        Invalidate(*c, inChild.translated(-clientInChild.topLeft()), true, true);
    }
}

void InvalidateFrame(WindowData& data)
{
    // A client area that fills the whole window leaves no frame to draw, so no WM_NCPAINT is asked
    // for.
    if (ClientInWindow(data) != QRect(QPoint(0, 0), data.rect.size()))
    {
        data.frame = true;
    }
}

void InvalidateUnder(WindowData& data, const QRect& rectInParent)
{
    if (WindowData* parent = Data(data.parent))
    {
        Invalidate(*parent, QRegion(rectInParent), true, true);
    }
}

// Finds the next window of the calling thread that needs painting. It clears nothing, so the same
// window is returned again until its update region and frame flag are gone.
HWND NextWindowToPaint(HWND filter)
{
    const DWORD thread = msg::GetCurrentThreadId();
    for (HWND top : TopLevels())
    {
        if (msg::GetWindowThreadId(top) != thread)
        {
            continue;
        }
        if (HWND found = FirstPending(top, filter))
        {
            return found;
        }
    }
    return nullptr;
}

void PaintTreeNow(HWND hwnd)
{
    // A window that does not validate what it is asked to paint would be
    // asked for ever: it is validated after one try.
    for (int guard = 0; guard < 100000; ++guard)
    {
        // Searched again from the root each time, because a handler may invalidate, hide or
        // destroy other windows. The loop's limit ends it when windows keep invalidating each
        // other.
        HWND next = FirstPending(hwnd, nullptr, true);
        if (!next)
        {
            return;
        }
        SendNcPaintFirst(next);
        SendMessageW(next, WM_PAINT, 0, 0);
        // Looked up afresh, since the window may have been destroyed while handling WM_PAINT.
        if (WindowData* data = Data(next); data && Pending(*data))
        {
            data->update = QRegion();
            data->frame = false;
            data->erase = false;
        }
    }
}

// Fits the picture to the window and has everything painted again; an unchanged size does nothing.
// The window must already have a surface.
void ResizeSurface(WindowData& data)
{
    Surface& surface = *data.surface;
    // With a managed frame the picture holds the client area only; otherwise it holds the whole
    // window, frame included.
    QSize size =
        HasManagedFrame(StyleOf(data.hwnd), false) ? ClientInWindow(data).size() : data.rect.size();
    // A QImage without width or height is null and cannot be painted on.
    size = size.expandedTo(QSize(1, 1));
    if (surface.image.size() == size)
    {
        return;
    }
    QImage image(size, QImage::Format_RGB32);
    image.fill(ToQColor(GetSysColor(COLOR_WINDOW)));
    // The old pixels stay at the top left until the windows repaint. The block also ends the
    // painter before the image is moved.
    if (!surface.image.isNull())
    {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, surface.image);
    }
    surface.image = std::move(image);
    surface.dirty = QRegion(surface.image.rect());
    Invalidate(data, QRegion(ClientRect(data)), true, true);
    InvalidateFrame(data);
}

void FlushSurfaces()
{
    for (HWND top : TopLevels())
    {
        WindowData* data = Data(top);
        if (data && data->surface && !data->surface->dirty.isEmpty())
        {
            if (data->surface->host)
            {
                // Only schedules a repaint of the host widget; Qt delivers it later.
                data->surface->host->update(data->surface->dirty);
            }
            data->surface->dirty = QRegion();
        }
    }
}

// Works out where a window's drawing goes: the top-level picture, the origin in it and the visible
// region. The window's own children are not cut out, which is why parents must be painted before
// them.
bool WindowTarget(HWND hwnd, bool wholeWindow, Target& target)
{
    WindowData* data = Data(hwnd);
    WindowData* top = TopLevelOf(hwnd);
    if (!data || !top || !top->surface)
    {
        return false;
    }
    Surface& surface = *top->surface;
    target.image = &surface.image;
    target.hwnd = top->hwnd;
    target.origin = wholeWindow ? WindowOriginInSurface(*data) : ClientOriginInSurface(*data);
    QRect own = wholeWindow ? WindowRectInSurface(*data)
                            : QRect(ClientOriginInSurface(*data), ClientInWindow(*data).size());
    QRegion visible = QRegion(own & surface.image.rect()) & AreaInSurface(*data);
    // Up the tree: each level clips to its parent's client area and shape,
    // and the siblings above it in z-order take their share away.
    for (WindowData* level = data; level && level->parent; level = Data(level->parent))
    {
        WindowData* parent = Data(level->parent);
        visible &= AreaInSurface(*parent);
        // A hidden window or ancestor still gives a valid target, but with an empty clip. The
        // top-level window itself is not tested, so a hidden root can be rendered.
        if (!Shown(level->hwnd))
        {
            visible = QRegion();
            break;
        }
        visible &= QRect(ClientOriginInSurface(*parent), ClientInWindow(*parent).size());
        for (HWND sibling : parent->children)
        {
            // Siblings listed before this one lie above it and are subtracted; those after it lie
            // below and take nothing away.
            if (sibling == level->hwnd)
            {
                break;
            }
            if (WindowData* s = Data(sibling); s && Shown(sibling))
            {
                visible -= AreaInSurface(*s);
            }
        }
    }
    target.clip = visible;
    return true;
}

// Only records the changed part; FlushSurfaces passes it on to the display.
void SurfaceChanged(HWND top, const QRect& imageRect)
{
    if (WindowData* data = Data(top); data && data->surface)
    {
        data->surface->dirty |= imageRect;
    }
}
} // namespace detail

using namespace detail;

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint)
{
    WindowData* data = Data(hwnd);
    if (!data || !paint)
    {
        return nullptr;
    }
    // Done before the update region is taken, so whatever WM_NCPAINT invalidates is still part of
    // this paint.
    if (std::exchange(data->frame, false))
    {
        SendMessageW(hwnd, WM_NCPAINT, 1, 0);
    }
    // The window is validated here, not in EndPaint. Anything invalidated from now on collects in
    // a fresh region and leads to another WM_PAINT.
    QRegion region = std::exchange(data->update, QRegion());
    bool erase = std::exchange(data->erase, false);
    HDC dc = CreateWindowDc(hwnd, false);
    DeviceContext* context = FindDc(dc);
    context->hasPaintClip = true;
    context->paintClip = region;
    *paint = PAINTSTRUCT{};
    paint->hdc = dc;
    paint->rcPaint = region.isEmpty() ? RECT{} : FromQRect(region.boundingRect());
    // A zero result from WM_ERASEBKGND means the background was not erased, so fErase tells the
    // painter to do it.
    paint->fErase =
        erase ? !SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) : FALSE;
    return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint)
{
    if (paint && paint->hdc)
    {
        ReleaseWindowDc(paint->hdc);
    }
    return TRUE;
}

HDC GetDC(HWND hwnd)
{
    return CreateWindowDc(hwnd ? hwnd : GetDesktopWindow(), false);
}

HDC GetWindowDC(HWND hwnd)
{
    return CreateWindowDc(hwnd ? hwnd : GetDesktopWindow(), true);
}

int ReleaseDC(HWND, HDC dc)
{
    // Device contexts of another kind, such as memory ones, are refused and left as they are.
    DeviceContext* context = FindDc(dc);
    if (!context || context->kind != DeviceContext::Kind::Window)
    {
        return 0;
    }
    ReleaseWindowDc(dc);
    return 1;
}

HWND WindowFromDC(HDC dc)
{
    DeviceContext* context = FindDc(dc);
    return context && context->kind == DeviceContext::Kind::Window ? context->hwnd : nullptr;
}

namespace
{
// Applies f to one window or, for a null handle, to every top-level window. An unknown handle
// gives FALSE.
template <class F>
BOOL ForWindowOrAll(HWND hwnd, F&& f)
{
    if (hwnd)
    {
        WindowData* data = Data(hwnd);
        return data ? (f(*data), TRUE) : FALSE;
    }
    // Walks a copy, because f may send messages whose handlers create or destroy top-level
    // windows; the lookup then skips those that are gone.
    for (HWND top : std::vector<HWND>(TopLevels()))
    {
        if (WindowData* data = Data(top))
        {
            f(*data);
        }
    }
    return TRUE;
}
} // namespace

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase)
{
    return ForWindowOrAll(hwnd,
                          [&](WindowData& data)
                          {
                              Invalidate(data,
                                         rect ? QRegion(ToQRect(*rect)) : QRegion(ClientRect(data)),
                                         erase != FALSE, true);
                          });
}

BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase)
{
    // A handle that finds no region stands for the whole client area.
    auto object = Find<RegionObject>(region);
    return ForWindowOrAll(hwnd,
                          [&](WindowData& data) {
                              Invalidate(data, object ? object->region : QRegion(ClientRect(data)),
                                         erase != FALSE, true);
                          });
}

BOOL ValidateRect(HWND hwnd, const RECT* rect)
{
    return ForWindowOrAll(hwnd,
                          [&](WindowData& data)
                          {
                              data.update = rect ? data.update - ToQRect(*rect) : QRegion();
                              // The erase request is dropped once nothing is left to paint.
                              // Children and a pending frame are not touched, so the window may
                              // still get WM_PAINT.
                              data.erase = data.erase && !data.update.isEmpty();
                          });
}

BOOL ValidateRgn(HWND hwnd, HRGN region)
{
    auto object = Find<RegionObject>(region);
    return ForWindowOrAll(hwnd,
                          [&](WindowData& data)
                          {
                              data.update = object ? data.update - object->region : QRegion();
                              data.erase = data.erase && !data.update.isEmpty();
                          });
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase)
{
    WindowData* data = Data(hwnd);
    if (!data)
    {
        return FALSE;
    }
    if (rect)
    {
        *rect = data->update.isEmpty() ? RECT{} : FromQRect(data->update.boundingRect());
    }
    if (erase && data->erase && !data->update.isEmpty())
    {
        // Cleared first so that BeginPaint does not erase a second time. The update region itself
        // stays, as this call does not validate.
        data->erase = false;
        HDC dc = CreateWindowDc(hwnd, false);
        FindDc(dc)->hasPaintClip = true;
        FindDc(dc)->paintClip = data->update;
        SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        ReleaseWindowDc(dc);
    }
    return !data->update.isEmpty();
}

int GetUpdateRgn(HWND hwnd, HRGN region, BOOL erase)
{
    WindowData* data = Data(hwnd);
    auto object = Find<RegionObject>(region);
    if (!data || !object)
    {
        return ERROR;
    }
    // Copied before the erase below, whose handler could change the update region; the result
    // describes this copy.
    object->region = data->update;
    GetUpdateRect(hwnd, nullptr, erase);
    if (object->region.isEmpty())
    {
        return NULLREGION;
    }
    return object->region.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

BOOL UpdateWindow(HWND hwnd)
{
    WindowData* data = Data(hwnd);
    if (!data)
    {
        return FALSE;
    }
    // Paints this window only, not its children. Unlike PaintTreeNow it does not validate
    // afterwards, so a handler that skips BeginPaint leaves the window pending.
    if (Pending(*data) && IsWindowVisible(hwnd))
    {
        SendNcPaintFirst(hwnd);
        SendMessageW(hwnd, WM_PAINT, 0, 0);
    }
    return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags)
{
    auto object = Find<RegionObject>(region);
    return ForWindowOrAll(hwnd,
                          [&](WindowData& data)
                          {
                              // A region takes precedence over a rectangle; with neither, the
                              // whole client area is meant.
                              QRegion area = object ? object->region
                                             : rect ? QRegion(ToQRect(*rect))
                                                    : QRegion(ClientRect(data));
                              bool children = !(flags & RDW_NOCHILDREN);
                              // Invalidating wins when both flags are given. Validating applies to
                              // this window alone, not to its children.
                              if (flags & RDW_INVALIDATE)
                              {
                                  Invalidate(data, area, (flags & RDW_ERASE) != 0, children);
                                  if (flags & RDW_FRAME)
                                  {
                                      InvalidateFrame(data);
                                  }
                              }
                              else if (flags & RDW_VALIDATE)
                              {
                                  data.update -= area;
                                  if (flags & RDW_NOFRAME)
                                  {
                                      data.frame = false;
                                  }
                              }
                              if (flags & (RDW_UPDATENOW | RDW_ERASENOW))
                              {
                                  // RDW_ERASENOW paints in full too, not just the background. The
                                  // tree is painted even when its root is hidden, whereas
                                  // UpdateWindow does nothing for a hidden window.
                                  if (children)
                                  {
                                      PaintTreeNow(data.hwnd);
                                  }
                                  else
                                  {
                                      UpdateWindow(data.hwnd);
                                  }
                              }
                          });
}
} // namespace platform::ui
