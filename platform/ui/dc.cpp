/*
 * Keeps device contexts behind HDC handles and implements the calls that change and query their
 * state. The contexts live in one process-wide table, and a handle is looked up there on each call
 * that uses it. Resolve turns a context into a Target: an image, an origin inside it and a clip
 * region in image coordinates, which DcPainter and the visibility queries then work with. A
 * logical point becomes a device point by adding viewportOrg minus windowOrg, and an image point
 * by also adding the target's origin. A bitmap's selectedInto has to follow the selection, so
 * SelectObject, RestoreDC and RemoveDc release bitmaps through LetGoOfBitmap.
 */
#include "platform/base/handle_table.h"
#include "platform/base/last_error.h"
#include "platform/ui/dc_internal.h"
#include "platform/ui/font_internal.h"
#include "platform/ui/metrics.h"

#include <QGuiApplication>
#include <QScreen>

namespace platform::ui
{
namespace detail
{
namespace
{
// Never destroyed, so that a release during process exit still finds it.
base::HandleTable<HDC, DeviceContext>& DeviceContexts()
{
    static auto* table = new base::HandleTable<HDC, DeviceContext>(0x30000);
    return *table;
}

// One 1x1 monochrome bitmap, made on first use and shared by the memory contexts that have no
// other selected. It is marked stock because SelectObject otherwise refuses a bitmap that another
// context holds.
HGDIOBJ DefaultBitmap()
{
    static HGDIOBJ bitmap = []
    {
        HBITMAP handle = CreateBitmap(1, 1, 1, 1, nullptr);
        Find<BitmapObject>(handle)->stock = true;
        return handle;
    }();
    return bitmap;
}

// Gives a new context its stock pen, brush and font before it becomes reachable by handle. The
// bitmap is left alone, since only memory contexts draw into one; CreateCompatibleDC sets it.
HDC AddDc(std::unique_ptr<DeviceContext> dc)
{
    dc->state.pen = GetStockObject(BLACK_PEN);
    dc->state.brush = GetStockObject(WHITE_BRUSH);
    dc->state.font = GetStockObject(SYSTEM_FONT);
    // The reference is taken before the move because dc is empty afterwards. Moving the pointer
    // hands over ownership but leaves the object where it is.
    DeviceContext& added = *dc;
    added.handle = DeviceContexts().Add(std::move(dc));
    return added.handle;
}

// Ends a bitmap's tie to a context and, if its deletion is pending, removes it now. A handle that
// finds no bitmap is ignored, so RemoveDc can call this for both kinds of context.
void LetGoOfBitmap(HGDIOBJ handle)
{
    if (auto bitmap = Find<BitmapObject>(handle))
    {
        bitmap->selectedInto = nullptr;
        if (bitmap->deletePending)
        {
            RemoveObject(handle);
        }
    }
}

void RemoveDc(HDC handle)
{
    // Taking the context out of the table first makes the handle stop resolving, while the local
    // pointer keeps the object alive for the clean-up below.
    std::shared_ptr<DeviceContext> dc = DeviceContexts().Take(handle);
    if (!dc)
    {
        return;
    }
    LetGoOfBitmap(dc->state.bitmap);
    for (const DcState& saved : dc->saved)
    {
        // The current bitmap was released above and may already be gone, so saved states that name
        // it again are skipped.
        if (saved.bitmap != dc->state.bitmap)
        {
            LetGoOfBitmap(saved.bitmap);
        }
    }
}

// The step from logical to device coordinates. With viewportOrg.x 10 and windowOrg.x 4 the offset
// is 6, so logical x 5 is device x 11.
QPoint DeviceOffset(const DcState& s)
{
    return s.viewportOrg - s.windowOrg;
}
} // namespace

// Returns null for an unknown handle. The pointer does not own the context, so it must not be used
// once RemoveDc has run for that handle.
DeviceContext* FindDc(HDC handle)
{
    return DeviceContexts().Find(handle).get();
}

HDC CreateWindowDc(HWND hwnd, bool wholeWindow)
{
    // The window is not looked up here. Resolve does that on each use, so the context follows what
    // WindowTarget reports at that time.
    auto dc = std::make_unique<DeviceContext>();
    dc->kind = DeviceContext::Kind::Window;
    dc->hwnd = hwnd;
    dc->wholeWindow = wholeWindow;
    return AddDc(std::move(dc));
}

void ReleaseWindowDc(HDC handle)
{
    RemoveDc(handle);
}

// Works out where drawing lands at this moment. When there is no window target or no bitmap it
// returns an empty Target, so callers must test the image pointer or rely on the empty clip. The
// result should be used at once and not kept, because the image belongs to the bitmap or window.
Target Resolve(DeviceContext& dc)
{
    Target target;
    if (dc.kind == DeviceContext::Kind::Window)
    {
        if (!WindowTarget(dc.hwnd, dc.wholeWindow, target))
        {
            return Target{};
        }
    }
    else
    {
        auto bitmap = Find<BitmapObject>(dc.state.bitmap);
        if (!bitmap)
        {
            return Target{};
        }
        target.image = &bitmap->image;
        target.clip = QRegion(bitmap->image.rect());
        target.bitsPerPixel = bitmap->bitsPerPixel;
    }
    // Both the paint clip and the selected clip are stored in device coordinates and must be moved
    // by the origin before they meet the image's clip. Each is intersected, so neither can widen
    // the area.
    if (dc.hasPaintClip)
    {
        target.clip &= dc.paintClip.translated(target.origin);
    }
    if (dc.state.hasClip)
    {
        target.clip &= dc.state.clip.translated(target.origin);
    }
    return target;
}

QPoint LogicalToImage(const DeviceContext& dc, const Target& target, QPoint logical)
{
    // Continuing the numbers at DeviceOffset: logical x 5 with offset 6 and a target origin of 20
    // gives image x 31.
    return logical + DeviceOffset(dc.state) + target.origin;
}

DcPainter::DcPainter(DeviceContext& dc, Target& target) : m_target(target)
{
    // With no image, nothing left to draw in, or a painter that does not start, m_ok is not set
    // here, and the destructor then neither ends the painter nor reports a change.
    if (!target.image || target.clip.isEmpty() || !m_painter.begin(target.image))
    {
        return;
    }
    m_ok = true;
    // The clip is in image coordinates, and QPainter reads a clip through the transform in force
    // when it is set. It must therefore come before translate, or it would be shifted by the
    // offset.
    m_painter.setClipRegion(target.clip);
    m_painter.translate(DeviceOffset(dc.state) + target.origin);
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    switch (dc.state.rop2)
    {
    case R2_XORPEN:
        m_painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        break;
    case R2_NOT:
        m_painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        break;
    default:
        // Source mode replaces the destination pixel, alpha included, instead of blending with it.
        // Every rop2 value other than the two above draws this way.
        m_painter.setCompositionMode(QPainter::CompositionMode_Source);
        break;
    }
}

DcPainter::~DcPainter()
{
    if (m_ok)
    {
        // Painting has to be finished before the window hears of the change. The reported
        // rectangle is the bounds of the clip, which can be larger than what was drawn.
        m_painter.end();
        if (m_target.hwnd)
        {
            SurfaceChanged(m_target.hwnd, m_target.clip.boundingRect());
        }
    }
}

// On a one-bit target a colour becomes black or white by its weighted brightness. Pure green gives
// 255 * 587 / 1000 = 149 and turns white; pure red gives 76 and turns black.
QColor DcPainter::Color(COLORREF color) const
{
    if (m_target.bitsPerPixel == 1)
    {
        int luma =
            (GetRValue(color) * 299 + GetGValue(color) * 587 + GetBValue(color) * 114) / 1000;
        return luma >= 128 ? QColor(255, 255, 255) : QColor(0, 0, 0);
    }
    return ToQColor(color);
}

// Finds the solid colour of a brush and, if the caller passes an image, its pattern. It returns
// false for a null-style or unknown brush and leaves color as it was, so callers can preset a
// default.
bool BrushColor(const DeviceContext* dc, HBRUSH brush, QColor& color, QImage* pattern)
{
    auto index = reinterpret_cast<std::uintptr_t>(brush);
    // Small values are not handles but a system colour index plus one, which keeps index 0 apart
    // from a null brush. A value of 6 therefore asks for system colour 5. This test must come
    // before the handle lookup.
    if (index > 0 && index <= COLOR_MAX_INDEX + 1)
    {
        color = ToQColor(GetSysColor(static_cast<int>(index - 1)));
        return true;
    }
    auto object = Find<BrushObject>(brush);
    if (!object || object->style == BS_NULL)
    {
        return false;
    }
    if (object->style == BS_PATTERN && pattern)
    {
        *pattern = object->pattern;
    }
    COLORREF value = object->color;
    // The colour of DC_BRUSH is held per context, not in the shared stock object. Without a
    // context the object's own colour is used.
    if (dc && brush == GetStockObject(DC_BRUSH))
    {
        value = dc->state.dcBrushColor;
    }
    color = ToQColor(value);
    return true;
}

// Reads the selected pen. False means that no outline is to be drawn, and the outputs are then
// untouched.
bool PenOf(const DeviceContext& dc, int& style, int& width, COLORREF& color)
{
    auto pen = Find<PenObject>(dc.state.pen);
    if (!pen || pen->style == PS_NULL)
    {
        return false;
    }
    style = pen->style;
    // A pen width of 0 still draws a line one pixel wide.
    width = std::max(1, pen->width);
    color = dc.state.pen == GetStockObject(DC_PEN) ? dc.state.dcPenColor : pen->color;
    return true;
}
} // namespace detail

using namespace detail;

namespace
{
// Runs f on the context behind a handle, or sets the last error and returns fallback. The fallback
// has the exact type f returns, so lambdas whose result would deduce differently, such as those
// returning BOOL, state their return type.
template <class F>
auto WithDc(HDC handle, F&& f, decltype(f(std::declval<DeviceContext&>())) fallback)
{
    DeviceContext* dc = FindDc(handle);
    if (!dc)
    {
        base::SetLastError(ERROR_INVALID_HANDLE);
        return fallback;
    }
    return f(*dc);
}

// Judges only the context's own clip region, not the window or paint clip. With no region selected
// the answer is SIMPLEREGION.
int ClipComplexity(const DeviceContext& dc)
{
    if (!dc.state.hasClip)
    {
        return SIMPLEREGION;
    }
    if (dc.state.clip.isEmpty())
    {
        return NULLREGION;
    }
    return dc.state.clip.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// The region a DC may draw to before its own clip region, in device
// coordinates: what clip operations on "no clip region" start from.
QRegion WholeArea(DeviceContext& dc)
{
    // Resolve reads the selected clip from the context itself, so hasClip is switched off for the
    // call and the whole state put back afterwards. If Resolve finds no target the result is an
    // empty region.
    DcState kept = dc.state;
    dc.state.hasClip = false;
    Target target = Resolve(dc);
    dc.state = kept;
    return target.clip.translated(-target.origin);
}

QRect LogicalRectToDevice(const DeviceContext& dc, int left, int top, int right, int bottom)
{
    QPoint offset = dc.state.viewportOrg - dc.state.windowOrg;
    // Right and bottom are exclusive, while a QRect built from two corners includes both, hence
    // the subtracted point. With offset 0, left 10 and right 20 cover pixels 10 to 19.
    return QRect(QPoint(left, top) + offset, QPoint(right, bottom) + offset - QPoint(1, 1))
        .normalized();
}
} // namespace

// The context passed in is ignored. Until the caller selects a bitmap, drawing reaches only the
// single pixel of the default one.
HDC CreateCompatibleDC(HDC)
{
    auto dc = std::make_unique<DeviceContext>();
    dc->kind = DeviceContext::Kind::Memory;
    HDC handle = AddDc(std::move(dc));
    FindDc(handle)->state.bitmap = DefaultBitmap();
    return handle;
}

BOOL DeleteDC(HDC handle)
{
    DeviceContext* dc = FindDc(handle);
    if (!dc)
    {
        return FALSE;
    }
    // Also releases the bitmaps that the context still holds, so a deletion pending on one of them
    // takes effect here.
    RemoveDc(handle);
    return TRUE;
}

// Swaps an object into the slot for its type and returns the previous one, so that the caller can
// select it back. Handles are stored, not copies of the objects.
HGDIOBJ SelectObject(HDC handle, HGDIOBJ object)
{
    DeviceContext* dc = FindDc(handle);
    auto found = FindObject(object);
    if (!dc || !found)
    {
        base::SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HGDIOBJ previous = nullptr;
    switch (found->objectType)
    {
    case OBJ_PEN:
        previous = std::exchange(dc->state.pen, object);
        break;
    case OBJ_BRUSH:
        previous = std::exchange(dc->state.brush, object);
        break;
    case OBJ_FONT:
        previous = std::exchange(dc->state.font, object);
        break;
    case OBJ_BITMAP:
    {
        auto& bitmap = static_cast<BitmapObject&>(*found);
        // Only memory contexts take bitmaps, and an ordinary bitmap can be in one context at a
        // time. A refusal returns null without setting the last error.
        if (dc->kind != DeviceContext::Kind::Memory ||
            (bitmap.selectedInto && bitmap.selectedInto != handle && !bitmap.stock))
        {
            return nullptr;
        }
        previous = std::exchange(dc->state.bitmap, object);
        // Selecting the bitmap that is already selected must not release it, because a pending
        // deletion would then remove it while still in use.
        if (previous != object)
        {
            LetGoOfBitmap(previous);
        }
        if (!bitmap.stock)
        {
            bitmap.selectedInto = handle;
        }
        break;
    }
    case OBJ_REGION:
        // A region becomes the clip region, and the result is its complexity code cast to a
        // handle, not a previous object. It must not be passed back to SelectObject.
        return reinterpret_cast<HGDIOBJ>(static_cast<std::intptr_t>(SelectClipRgn(handle, object)));
    default:
        return nullptr;
    }
    return previous;
}

HGDIOBJ GetCurrentObject(HDC handle, UINT type)
{
    return WithDc(
        handle,
        [&](DeviceContext& dc) -> HGDIOBJ
        {
            switch (type)
            {
            case OBJ_PEN:
                return dc.state.pen;
            case OBJ_BRUSH:
                return dc.state.brush;
            case OBJ_FONT:
                return dc.state.font;
            case OBJ_BITMAP:
                return dc.state.bitmap;
            default:
                return nullptr;
            }
        },
        nullptr);
}

int SaveDC(HDC handle)
{
    return WithDc(
        handle,
        [](DeviceContext& dc)
        {
            // The whole state is copied, clip region and origins included, but the paint clip is
            // not part of it. The returned level counts from 1, which leaves 0 to mean failure.
            dc.saved.push_back(dc.state);
            return static_cast<int>(dc.saved.size());
        },
        0);
}

BOOL RestoreDC(HDC handle, int saved)
{
    return WithDc(
        handle,
        [&](DeviceContext& dc) -> BOOL
        {
            int count = static_cast<int>(dc.saved.size());
            // A negative number counts back from the newest level. With three saved, -1 gives
            // level 3 and -3 gives level 1, while 0 and -4 both come out as 0 or less than 1 in
            // effect and fail below.
            int level = saved < 0 ? count + saved + 1 : saved;
            if (level < 1 || level > count)
            {
                return FALSE;
            }
            HGDIOBJ bitmapBefore = dc.state.bitmap;
            // The state must be copied out before the resize, which drops this level and all those
            // above it. Restoring level 1 leaves nothing saved.
            dc.state = dc.saved[static_cast<std::size_t>(level - 1)];
            dc.saved.resize(static_cast<std::size_t>(level - 1));
            // If the restored state names another bitmap, the one in use is released and the
            // restored one is tied to this context again. The stock bitmap carries no such tie.
            if (bitmapBefore != dc.state.bitmap)
            {
                LetGoOfBitmap(bitmapBefore);
                if (auto bitmap = Find<BitmapObject>(dc.state.bitmap); bitmap && !bitmap->stock)
                {
                    bitmap->selectedInto = handle;
                }
            }
            return TRUE;
        },
        FALSE);
}

namespace
{
// The display's pixels per logical inch: the screen's logical DPI in device
// pixels (Qt reports it in its own scaled units when it scales), 96 without
// a screen.
int DisplayDpi(bool horizontal)
{
    QScreen* screen = qApp ? QGuiApplication::primaryScreen() : nullptr;
    if (!screen)
    {
        return 96;
    }
    const qreal dpi = horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY();
    // A logical DPI of 96 on a screen with a pixel ratio of 1.5 gives 144.
    return qRound(dpi * screen->devicePixelRatio());
}
} // namespace

// The handle is not looked at: the answers describe the display, even for a memory context with a
// monochrome bitmap. An index that is not handled gives 0.
int GetDeviceCaps(HDC, int index)
{
    switch (index)
    {
    case LOGPIXELSX:
    case LOGPIXELSY:
        return DisplayDpi(index == LOGPIXELSX);
    case BITSPIXEL:
        return 32;
    case PLANES:
        return 1;
    case HORZRES:
        return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES:
        return GetSystemMetrics(SM_CYSCREEN);
    default:
        return 0;
    }
}

BOOL GdiFlush()
{
    return TRUE;
}

// Defines a setter that returns the previous value and a getter for one field of DcState. Values
// are stored as given, without a range check. For an unknown handle both return Fallback, after
// WithDc has set the last error.
#define CORVANA_DC_FIELD(Setter, Getter, Type, field, Fallback)                                    \
    Type Setter(HDC handle, Type value)                                                            \
    {                                                                                              \
        return WithDc(                                                                             \
            handle, [&](DeviceContext& dc) { return std::exchange(dc.state.field, value); },       \
            static_cast<Type>(Fallback));                                                          \
    }                                                                                              \
    Type Getter(HDC handle)                                                                        \
    {                                                                                              \
        return WithDc(                                                                             \
            handle, [](DeviceContext& dc) { return dc.state.field; },                              \
            static_cast<Type>(Fallback));                                                          \
    }

CORVANA_DC_FIELD(SetTextColor, GetTextColor, COLORREF, textColor, CLR_INVALID)
CORVANA_DC_FIELD(SetBkColor, GetBkColor, COLORREF, bkColor, CLR_INVALID)
CORVANA_DC_FIELD(SetBkMode, GetBkMode, int, bkMode, 0)
CORVANA_DC_FIELD(SetROP2, GetROP2, int, rop2, 0)
CORVANA_DC_FIELD(SetTextAlign, GetTextAlign, UINT, textAlign, 0xFFFFFFFF)
#undef CORVANA_DC_FIELD

int SetStretchBltMode(HDC handle, int mode)
{
    return WithDc(
        handle, [&](DeviceContext& dc) { return std::exchange(dc.state.stretchMode, mode); }, 0);
}

int SetPolyFillMode(HDC handle, int mode)
{
    return WithDc(
        handle, [&](DeviceContext& dc) { return std::exchange(dc.state.polyFillMode, mode); }, 0);
}

COLORREF SetDCBrushColor(HDC handle, COLORREF color)
{
    return WithDc(
        handle, [&](DeviceContext& dc) { return std::exchange(dc.state.dcBrushColor, color); },
        CLR_INVALID);
}

COLORREF SetDCPenColor(HDC handle, COLORREF color)
{
    return WithDc(
        handle, [&](DeviceContext& dc) { return std::exchange(dc.state.dcPenColor, color); },
        CLR_INVALID);
}

namespace
{
// The member pointer chooses which origin to change, so one body serves the viewport, window and
// brush origins. The previous value is written out before the change and may be skipped with null.
BOOL SetOrigin(HDC handle, QPoint DcState::*field, int x, int y, POINT* previous, bool offset)
{
    return WithDc(
        handle,
        [&](DeviceContext& dc) -> BOOL
        {
            QPoint& origin = dc.state.*field;
            if (previous)
            {
                *previous = POINT{origin.x(), origin.y()};
            }
            origin = offset ? origin + QPoint(x, y) : QPoint(x, y);
            return TRUE;
        },
        FALSE);
}

BOOL GetOrigin(HDC handle, QPoint DcState::*field, POINT* origin)
{
    return WithDc(
        handle,
        [&](DeviceContext& dc) -> BOOL
        {
            if (!origin)
            {
                return FALSE;
            }
            *origin = POINT{(dc.state.*field).x(), (dc.state.*field).y()};
            return TRUE;
        },
        FALSE);
}
} // namespace

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous)
{
    return SetOrigin(dc, &DcState::viewportOrg, x, y, previous, false);
}
BOOL GetViewportOrgEx(HDC dc, POINT* origin)
{
    return GetOrigin(dc, &DcState::viewportOrg, origin);
}
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous)
{
    return SetOrigin(dc, &DcState::viewportOrg, dx, dy, previous, true);
}
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous)
{
    return SetOrigin(dc, &DcState::windowOrg, x, y, previous, false);
}
BOOL GetWindowOrgEx(HDC dc, POINT* origin)
{
    return GetOrigin(dc, &DcState::windowOrg, origin);
}
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* previous)
{
    return SetOrigin(dc, &DcState::brushOrg, x, y, previous, false);
}

BOOL LPtoDP(HDC handle, POINT* points, int count)
{
    return WithDc(
        handle,
        [&](DeviceContext& dc) -> BOOL
        {
            // Stops at device coordinates; the target's origin is not added, so results are not
            // image positions. A null array fails, and a count of 0 succeeds without touching
            // anything.
            QPoint offset = dc.state.viewportOrg - dc.state.windowOrg;
            for (int i = 0; points && i < count; ++i)
            {
                points[i].x += offset.x();
                points[i].y += offset.y();
            }
            return points != nullptr;
        },
        FALSE);
}

BOOL DPtoLP(HDC handle, POINT* points, int count)
{
    return WithDc(
        handle,
        [&](DeviceContext& dc) -> BOOL
        {
            // The exact reverse of LPtoDP: device x 11 with an offset of 6 goes back to logical x
            // 5.
            QPoint offset = dc.state.viewportOrg - dc.state.windowOrg;
            for (int i = 0; points && i < count; ++i)
            {
                points[i].x -= offset.x();
                points[i].y -= offset.y();
            }
            return points != nullptr;
        },
        FALSE);
}

int ExtSelectClipRgn(HDC handle, HRGN region, int mode)
{
    DeviceContext* dc = FindDc(handle);
    if (!dc)
    {
        return ERROR;
    }
    auto object = Find<RegionObject>(region);
    if (!object)
    {
        // Only RGN_COPY has a meaning without a region: it removes the clip. A handle that finds
        // no region object is treated the same as null.
        if (mode != RGN_COPY)
        {
            return ERROR;
        }
        dc->state.hasClip = false;
        dc->state.clip = QRegion();
        return SIMPLEREGION;
    }
    // Combining with no clip selected starts from everything the context can reach. On a bitmap
    // 100 pixels wide, RGN_DIFF with a region over the left half leaves pixels 50 to 99.
    QRegion current = dc->state.hasClip ? dc->state.clip : WholeArea(*dc);
    switch (mode)
    {
    case RGN_COPY:
        dc->state.clip = object->region;
        break;
    case RGN_AND:
        dc->state.clip = current & object->region;
        break;
    case RGN_OR:
        dc->state.clip = current | object->region;
        break;
    case RGN_XOR:
        dc->state.clip = current ^ object->region;
        break;
    case RGN_DIFF:
        dc->state.clip = current - object->region;
        break;
    default:
        // An unknown mode leaves before hasClip is set, so the clip stays as it was.
        return ERROR;
    }
    dc->state.hasClip = true;
    return ClipComplexity(*dc);
}

int SelectClipRgn(HDC dc, HRGN region)
{
    return ExtSelectClipRgn(dc, region, RGN_COPY);
}

// Takes logical coordinates, unlike the region calls, and converts them with the origins of this
// moment. Moving an origin later does not move the clip.
int IntersectClipRect(HDC handle, int left, int top, int right, int bottom)
{
    return WithDc(
        handle,
        [&](DeviceContext& dc)
        {
            QRegion current = dc.state.hasClip ? dc.state.clip : WholeArea(dc);
            dc.state.clip = current & LogicalRectToDevice(dc, left, top, right, bottom);
            dc.state.hasClip = true;
            return ClipComplexity(dc);
        },
        ERROR);
}

int ExcludeClipRect(HDC handle, int left, int top, int right, int bottom)
{
    return WithDc(
        handle,
        [&](DeviceContext& dc)
        {
            QRegion current = dc.state.hasClip ? dc.state.clip : WholeArea(dc);
            // Cutting a hole out of the middle of a single rectangle leaves several rectangles, so
            // the result is then COMPLEXREGION.
            dc.state.clip = current - LogicalRectToDevice(dc, left, top, right, bottom);
            dc.state.hasClip = true;
            return ClipComplexity(dc);
        },
        ERROR);
}

int OffsetClipRgn(HDC handle, int dx, int dy)
{
    return WithDc(
        handle,
        [&](DeviceContext& dc)
        {
            // Without a clip region there is nothing to move, and the call reports SIMPLEREGION.
            if (dc.state.hasClip)
            {
                dc.state.clip.translate(dx, dy);
            }
            return ClipComplexity(dc);
        },
        ERROR);
}

int GetClipBox(HDC handle, RECT* box)
{
    DeviceContext* dc = FindDc(handle);
    if (!dc || !box)
    {
        return ERROR;
    }
    Target target = Resolve(*dc);
    // Undoes both steps of LogicalToImage, since the resolved clip is in image coordinates and the
    // caller expects logical ones. The complexity returned below is that of the full resolved
    // clip, unlike ClipComplexity.
    QRect bounds = target.clip.boundingRect().translated(-target.origin - DeviceOffset(dc->state));
    *box = target.clip.isEmpty() ? RECT{} : FromQRect(bounds);
    if (target.clip.isEmpty())
    {
        return NULLREGION;
    }
    return target.clip.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

int GetClipRgn(HDC handle, HRGN region)
{
    DeviceContext* dc = FindDc(handle);
    auto object = Find<RegionObject>(region);
    if (!dc || !object)
    {
        return -1;
    }
    if (!dc->state.hasClip)
    {
        return 0;
    }
    // Copies into the caller's existing region object, so later clip changes do not reach it. When
    // 0 or -1 is returned that object is left unchanged.
    object->region = dc->state.clip;
    return 1;
}

BOOL PtVisible(HDC handle, int x, int y)
{
    DeviceContext* dc = FindDc(handle);
    if (!dc)
    {
        return FALSE;
    }
    Target target = Resolve(*dc);
    // If Resolve finds no target, its clip is empty and the point counts as not visible.
    return target.clip.contains(LogicalToImage(*dc, target, QPoint(x, y)));
}

BOOL RectVisible(HDC handle, const RECT* rect)
{
    DeviceContext* dc = FindDc(handle);
    if (!dc || !rect)
    {
        return FALSE;
    }
    Target target = Resolve(*dc);
    // The rectangle is moved into image coordinates to match the clip. One shared pixel is enough
    // for it to be visible.
    QRect r = ToQRect(*rect).translated(DeviceOffset(dc->state) + target.origin);
    return target.clip.intersects(r);
}
} // namespace platform::ui
