// Lines, shapes, fills and gradients of the device contexts.

#include "platform/ui/dc_internal.h"
#include "platform/ui/metrics.h"

#include <QPolygon>
#include <algorithm>
#include <cstdlib>

namespace platform::ui
{
using namespace detail;

namespace
{
// Carries out the drawing calls made on a device context handle by painting with Qt. An entry
// point turns the handle into a Drawing (the context plus its resolved Target), opens a DcPainter
// on that pair, sets pen or brush from the context's state and draws. Outlined boxes share Shape
// and brush fills of rectangles share FillRectWith, while frames and edges are built from thin
// FillRect strips. An unknown handle is reported as failure, whereas a painter that is not Ok
// mostly counts as success with nothing drawn. The painter refers to the Target inside the
// Drawing, so the Drawing has to outlive it.
struct Drawing
{
    DeviceContext* dc = nullptr;
    Target target;
};

// Finds the context and resolves its target anew for this call. On false the target keeps its
// defaults and dc is null, so callers return before using either.
bool Begin(HDC handle, Drawing& drawing)
{
    drawing.dc = FindDc(handle);
    if (!drawing.dc)
    {
        return false;
    }
    drawing.target = Resolve(*drawing.dc);
    return true;
}

// Styles without a case, PS_SOLID among them, come out as solid lines.
Qt::PenStyle QtPenStyle(int style)
{
    switch (style)
    {
    case PS_DASH:
        return Qt::DashLine;
    case PS_DOT:
        return Qt::DotLine;
    case PS_DASHDOT:
        return Qt::DashDotLine;
    case PS_DASHDOTDOT:
        return Qt::DashDotDotLine;
    default:
        return Qt::SolidLine;
    }
}

// Sets the painter's pen from the DC; false for a null pen.
bool ApplyPen(DcPainter& painter, const DeviceContext& dc)
{
    int style = 0;
    int width = 0;
    COLORREF color = 0;
    if (!PenOf(dc, style, width, color))
    {
        // Set explicitly so that a shape drawn next gets its fill but no outline.
        painter->setPen(Qt::NoPen);
        return false;
    }
    QPen pen(painter.Color(color));
    pen.setWidth(width);
    pen.setStyle(QtPenStyle(style));
    // Flat caps end a wide line exactly at its end points; Qt's default square cap would extend it
    // by half the width.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter->setPen(pen);
    return true;
}

// Sets the painter's brush and returns false for a null brush, in which case shapes stay hollow. A
// pattern image takes precedence over the plain colour.
bool ApplyBrush(DcPainter& painter, const DeviceContext& dc, HBRUSH brush)
{
    QColor color;
    QImage pattern;
    if (!BrushColor(&dc, brush, color, &pattern))
    {
        painter->setBrush(Qt::NoBrush);
        return false;
    }
    if (!pattern.isNull())
    {
        QBrush textured(pattern);
        // Tiles are anchored at the DC's brush origin and not at the shape: with origin x = 3 and
        // a pattern 8 wide, tiles start at -5, 3, 11 and so on, so neighbouring fills line up.
        textured.setTransform(
            QTransform::fromTranslate(dc.state.brushOrg.x(), dc.state.brushOrg.y()));
        painter->setBrush(textured);
    }
    else
    {
        // The colour goes back to a COLORREF because painter.Color, which fits it to the depth of
        // the target, takes that type.
        painter->setBrush(painter.Color(FromQRgb(color.rgb())));
    }
    return true;
}

// The pixels of a one-pixel line from a to b without b itself, as the
// platform steps them (Bresenham).
QPolygon LinePixels(QPoint a, QPoint b)
{
    QPolygon pixels;
    int dx = std::abs(b.x() - a.x());
    // Kept negative, so that the error term is a single sum of both distances. From (0,0) to
    // (3,1): dx = 3, dy = -1, error = 2, and the pixels are (0,0), (1,0), (2,1).
    int dy = -std::abs(b.y() - a.y());
    int sx = a.x() < b.x() ? 1 : -1;
    int sy = a.y() < b.y() ? 1 : -1;
    int error = dx + dy;
    QPoint p = a;
    // Equal end points give an empty polygon, so such a line draws nothing.
    while (p != b)
    {
        pixels << p;
        // Taken once before both tests: a diagonal step must judge x and y by the same error
        // value, although the first branch already changes error.
        int e2 = 2 * error;
        if (e2 >= dy)
        {
            error += dy;
            p.rx() += sx;
        }
        if (e2 <= dx)
        {
            error += dx;
            p.ry() += sy;
        }
    }
    return pixels;
}

// Draws one segment with its own painter. The result is true in every case, including a null pen
// or an unusable painter, so LineTo passes on success.
bool DrawLine(Drawing& d, QPoint from, QPoint to)
{
    DcPainter painter(*d.dc, d.target);
    if (!painter.Ok() || !ApplyPen(painter, *d.dc))
    {
        return true;
    }
    // Thin solid lines are set pixel by pixel, which leaves out the end point and fixes the
    // stepping. Wide or dashed pens need Qt's own stroking.
    if (painter->pen().width() <= 1 && painter->pen().style() == Qt::SolidLine)
    {
        painter->drawPoints(LinePixels(from, to));
    }
    else
    {
        painter->drawLine(from, to);
    }
    return true;
}

// Fills a rectangle given in logical coordinates with what BrushColor returned; a non-null pattern
// replaces the colour. The brush is passed straight to fillRect, so the DC's selected brush plays
// no part.
void FillRectWith(Drawing& d, const QRect& rect, const QColor& color, const QImage& pattern = {})
{
    DcPainter painter(*d.dc, d.target);
    if (!painter.Ok())
    {
        return;
    }
    if (!pattern.isNull())
    {
        QBrush textured(pattern);
        textured.setTransform(
            QTransform::fromTranslate(d.dc->state.brushOrg.x(), d.dc->state.brushOrg.y()));
        painter->fillRect(rect, textured);
    }
    else
    {
        painter->fillRect(rect, painter.Color(FromQRgb(color.rgb())));
    }
}

// Turns a RECT, whose right and bottom are exclusive, into a QRect, whose corner points are
// inclusive, hence the -1. Swapped edges are put in order: left 10 and right 4 give columns 4 to
// 9. Equal edges give a width or height of 0.
QRect Normalized(const RECT& r)
{
    return QRect(QPoint(std::min(r.left, r.right), std::min(r.top, r.bottom)),
                 QPoint(std::max(r.left, r.right) - 1, std::max(r.top, r.bottom) - 1));
}

// Shapes outlined with the pen and filled with the brush. A one-pixel pen
// covers the pixels from (left, top) to (right - 1, bottom - 1); without a
// pen the fill loses that last row and column, as the platform draws it.
template <class Draw>
BOOL Shape(HDC handle, int left, int top, int right, int bottom, Draw draw)
{
    Drawing d;
    if (!Begin(handle, d))
    {
        return FALSE;
    }
    DcPainter painter(*d.dc, d.target);
    if (!painter.Ok())
    {
        // Only an unknown handle is a failure; having nowhere to draw is not.
        return TRUE;
    }
    bool hasPen = ApplyPen(painter, *d.dc);
    bool hasBrush = ApplyBrush(painter, *d.dc, d.dc->state.brush);
    // One less than the full size, since Qt's one-pixel outline reaches one pixel past the box.
    // From left 10 to right 20 the box is 9 wide: the outline covers columns 10 to 19, a fill
    // alone 10 to 18. Swapped corners are accepted.
    QRect box(QPoint(std::min(left, right), std::min(top, bottom)),
              QSize(std::abs(right - left) - 1, std::abs(bottom - top) - 1));
    // A shape only one pixel wide or high has an empty box here and draws nothing.
    if ((hasPen || hasBrush) && box.width() > 0 && box.height() > 0)
    {
        draw(*painter, box);
    }
    return TRUE;
}
} // namespace

BOOL MoveToEx(HDC handle, int x, int y, POINT* previous)
{
    DeviceContext* dc = FindDc(handle);
    if (!dc)
    {
        return FALSE;
    }
    // The old position has to be handed out before it is overwritten; callers who do not need it
    // pass null.
    if (previous)
    {
        *previous = POINT{dc->state.current.x(), dc->state.current.y()};
    }
    dc->state.current = QPoint(x, y);
    return TRUE;
}

BOOL LineTo(HDC handle, int x, int y)
{
    Drawing d;
    if (!Begin(handle, d))
    {
        return FALSE;
    }
    QPoint from = d.dc->state.current;
    // Moved before drawing, so the position advances even if the pen is null or nothing can be
    // painted.
    d.dc->state.current = QPoint(x, y);
    return DrawLine(d, from, QPoint(x, y));
}

// Needs at least two points. The DC's current position is neither read nor moved.
BOOL Polyline(HDC handle, const POINT* points, int count)
{
    Drawing d;
    if (!Begin(handle, d) || !points || count < 2)
    {
        return FALSE;
    }
    for (int i = 1; i < count; ++i)
    {
        // With a thin solid pen a segment omits its end pixel, so the next segment paints the
        // joint once and the very last point stays undrawn.
        DrawLine(d, QPoint(points[i - 1].x, points[i - 1].y), QPoint(points[i].x, points[i].y));
    }
    return TRUE;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom)
{
    return Shape(dc, left, top, right, bottom,
                 [](QPainter& p, const QRect& r)
                 {
                     if (p.pen().style() == Qt::NoPen)
                     {
                         p.fillRect(r, p.brush());
                     }
                     else
                     {
                         p.drawRect(r);
                     }
                 });
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height)
{
    return Shape(dc, left, top, right, bottom,
                 [&](QPainter& p, const QRect& r)
                 { p.drawRoundedRect(r, width / 2.0, height / 2.0); });
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom)
{
    return Shape(dc, left, top, right, bottom,
                 [](QPainter& p, const QRect& r) { p.drawEllipse(r); });
}

// Draws the closed figure; Qt joins the last point to the first, so callers need not repeat it.
BOOL Polygon(HDC handle, const POINT* points, int count)
{
    Drawing d;
    if (!Begin(handle, d) || !points || count < 2)
    {
        return FALSE;
    }
    DcPainter painter(*d.dc, d.target);
    if (!painter.Ok())
    {
        return TRUE;
    }
    // The results can be ignored here: a missing pen or brush has been set as NoPen or NoBrush,
    // and drawPolygon then leaves out that part.
    ApplyPen(painter, *d.dc);
    ApplyBrush(painter, *d.dc, d.dc->state.brush);
    QPolygon polygon;
    for (int i = 0; i < count; ++i)
    {
        polygon << QPoint(points[i].x, points[i].y);
    }
    // Any mode other than WINDING is treated as alternate, where areas enclosed an even number of
    // times stay empty.
    painter->drawPolygon(polygon,
                         d.dc->state.polyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    return TRUE;
}

// Writes straight into the image, so the coordinate conversion, the clip test and the change
// notice are done here and not by a painter. Returns the colour really stored, which can differ
// from the one asked for, or CLR_INVALID for a point outside the clip.
COLORREF SetPixel(HDC handle, int x, int y, COLORREF color)
{
    Drawing d;
    if (!Begin(handle, d))
    {
        return CLR_INVALID;
    }
    QPoint p = LogicalToImage(*d.dc, d.target, QPoint(x, y));
    if (!d.target.clip.contains(p))
    {
        return CLR_INVALID;
    }
    // A one-bit target can hold only certain colours, so a temporary painter is asked for the
    // match. It is gone by the end of this statement, before the image is written directly.
    QColor drawn =
        d.target.bitsPerPixel == 1 ? (DcPainter(*d.dc, d.target).Color(color)) : ToQColor(color);
    // The alpha byte is forced to opaque, as a COLORREF carries no transparency.
    d.target.image->setPixel(p, drawn.rgba() | 0xFF000000);
    if (d.target.hwnd)
    {
        SurfaceChanged(d.target.hwnd, QRect(p, QSize(1, 1)));
    }
    return FromQRgb(drawn.rgb());
}

BOOL SetPixelV(HDC dc, int x, int y, COLORREF color)
{
    return SetPixel(dc, x, y, color) != CLR_INVALID;
}

// Reads back through the same conversion and clip test as SetPixel, so a point outside the clip
// gives CLR_INVALID even where the image has a pixel.
COLORREF GetPixel(HDC handle, int x, int y)
{
    Drawing d;
    if (!Begin(handle, d) || !d.target.image)
    {
        return CLR_INVALID;
    }
    QPoint p = LogicalToImage(*d.dc, d.target, QPoint(x, y));
    if (!d.target.clip.contains(p))
    {
        return CLR_INVALID;
    }
    return FromQRgb(d.target.image->pixel(p));
}

int FillRect(HDC handle, const RECT* rect, HBRUSH brush)
{
    Drawing d;
    QColor color;
    QImage pattern;
    // The order matters: BrushColor needs the context that Begin finds. A null brush ends here
    // with FALSE.
    if (!rect || !Begin(handle, d) || !BrushColor(d.dc, brush, color, &pattern))
    {
        return FALSE;
    }
    // An empty or reversed rectangle succeeds without drawing, unlike in InvertRect, where
    // reversed edges are swapped.
    if (rect->right > rect->left && rect->bottom > rect->top)
    {
        FillRectWith(d, Normalized(*rect), color, pattern);
    }
    return TRUE;
}

// Draws a border one pixel thick just inside the rectangle. Empty or reversed rectangles are
// refused, whereas FillRect accepts them.
int FrameRect(HDC handle, const RECT* rect, HBRUSH brush)
{
    if (!rect || rect->right <= rect->left || rect->bottom <= rect->top)
    {
        return FALSE;
    }
    const RECT& r = *rect;
    // For RECT{0, 0, 4, 3} the strips are row 0, row 2, column 0 and column 3. The corners belong
    // to two strips.
    for (const RECT& side :
         {RECT{r.left, r.top, r.right, r.top + 1}, RECT{r.left, r.bottom - 1, r.right, r.bottom},
          RECT{r.left, r.top, r.left + 1, r.bottom}, RECT{r.right - 1, r.top, r.right, r.bottom}})
    {
        if (!FillRect(handle, &side, brush))
        {
            return FALSE;
        }
    }
    return TRUE;
}

BOOL InvertRect(HDC handle, const RECT* rect)
{
    Drawing d;
    if (!rect || !Begin(handle, d))
    {
        return FALSE;
    }
    DcPainter painter(*d.dc, d.target);
    if (painter.Ok())
    {
        // This mode ignores the source, so the black below has no effect on the result; inverting
        // again restores the pixels.
        painter->setCompositionMode(QPainter::RasterOp_NotDestination);
        painter->fillRect(Normalized(*rect), Qt::black);
    }
    return TRUE;
}

// Fills a region given in logical coordinates. An empty region succeeds and paints nothing.
BOOL FillRgn(HDC handle, HRGN region, HBRUSH brush)
{
    Drawing d;
    auto object = Find<RegionObject>(region);
    QColor color;
    QImage pattern;
    if (!object || !Begin(handle, d) || !BrushColor(d.dc, brush, color, &pattern))
    {
        return FALSE;
    }
    // The rectangles of a QRegion do not overlap, so a pixel is filled once.
    for (const QRect& r : object->region)
    {
        FillRectWith(d, r, color, pattern);
    }
    return TRUE;
}

// FillRgn with the brush selected in the DC; the context is looked up first only to get that
// brush.
BOOL PaintRgn(HDC handle, HRGN region)
{
    DeviceContext* dc = FindDc(handle);
    return dc && FillRgn(handle, region, dc->state.brush);
}

BOOL FrameRgn(HDC handle, HRGN region, HBRUSH brush, int width, int height)
{
    auto object = Find<RegionObject>(region);
    if (!object)
    {
        return FALSE;
    }
    // The frame is what the region loses when it shrinks by width and height.
    QRegion shrunk = object->region;
    // A pixel stays only if the pixels width to its left and right and height above and below are
    // in the region too. A 10 by 10 region with width 2 and height 1 keeps columns 2 to 7 and rows
    // 1 to 8, so the frame is two columns at the sides and one row at top and bottom.
    for (QPoint shift :
         {QPoint(width, 0), QPoint(-width, 0), QPoint(0, height), QPoint(0, -height)})
    {
        shrunk &= object->region.translated(shift);
    }
    // FillRgn takes a handle, so the frame becomes a temporary region object, deleted once the
    // result is held.
    HRGN frame = MakeRegion(object->region - shrunk);
    BOOL result = FillRgn(handle, frame, brush);
    DeleteObject(frame);
    return result;
}

// Fills an area by one of five raster operations; any other code returns FALSE.
BOOL PatBlt(HDC handle, int x, int y, int width, int height, DWORD rop)
{
    Drawing d;
    if (!Begin(handle, d))
    {
        return FALSE;
    }
    RECT rect{x, y, x + width, y + height};
    // A negative width or height extends to the left or upwards: x = 10 with width -4 covers
    // columns 6 to 9.
    QRect area = Normalized(rect);
    DcPainter painter(*d.dc, d.target);
    if (!painter.Ok())
    {
        return TRUE;
    }
    switch (rop)
    {
    case BLACKNESS:
        painter->fillRect(area, Qt::black);
        break;
    case WHITENESS:
        painter->fillRect(area, Qt::white);
        break;
    case DSTINVERT:
        painter->setCompositionMode(QPainter::RasterOp_NotDestination);
        painter->fillRect(area, Qt::black);
        break;
    case PATCOPY:
    case PATINVERT:
        // With a null brush nothing is painted, yet the call still succeeds.
        if (ApplyBrush(painter, *d.dc, d.dc->state.brush))
        {
            if (rop == PATINVERT)
            {
                // XOR with the brush, so a second identical call restores the area.
                painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            }
            painter->fillRect(area, painter->brush());
        }
        break;
    default:
        return FALSE;
    }
    return TRUE;
}

BOOL DrawFocusRect(HDC handle, const RECT* rect)
{
    Drawing d;
    if (!rect || !Begin(handle, d))
    {
        return FALSE;
    }
    DcPainter painter(*d.dc, d.target);
    if (!painter.Ok())
    {
        return TRUE;
    }
    // Every other pixel of the outline, inverted: drawing it twice removes it.
    QPolygon dots;
    const RECT& r = *rect;
    // Both rows start at the left edge. RECT{0, 0, 5, 5} gets columns 0, 2 and 4 in rows 0 and 4.
    for (int x = r.left; x < r.right; x += 2)
    {
        dots << QPoint(x, r.top) << QPoint(x, r.bottom - 1);
    }
    // Starts two rows down and stops before the bottom row, because a corner listed twice would be
    // XORed twice and vanish. In the 5 by 5 case only row 2 is added.
    for (int y = r.top + 2; y < r.bottom - 1; y += 2)
    {
        dots << QPoint(r.left, y) << QPoint(r.right - 1, y);
    }
    // XOR with white flips every colour bit, so the dots show on dark and light backgrounds alike.
    painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter->setPen(QPen(Qt::white, 1));
    painter->drawPoints(dots);
    return TRUE;
}

BOOL DrawEdge(HDC handle, RECT* rect, UINT edge, UINT flags)
{
    if (!rect)
    {
        return FALSE;
    }
    // Outer then inner ring: raised is light on top-left, sunken dark.
    struct Ring
    {
        UINT raised;
        UINT sunken;
        int lightTopLeft;
        int darkTopLeft;
        // In the two bottom-right fields "light" stands for the raised case and "dark" for the
        // sunken one, whatever the shade: a raised outer ring uses COLOR_3DDKSHADOW here.
        int lightBottomRight;
        int darkBottomRight;
    };
    const Ring rings[] = {
        {BDR_RAISEDOUTER, BDR_SUNKENOUTER, COLOR_3DLIGHT, COLOR_3DSHADOW, COLOR_3DDKSHADOW,
         COLOR_3DHIGHLIGHT},
        {BDR_RAISEDINNER, BDR_SUNKENINNER, COLOR_3DHIGHLIGHT, COLOR_3DDKSHADOW, COLOR_3DSHADOW,
         COLOR_3DLIGHT},
    };
    RECT r = *rect;
    for (const Ring& ring : rings)
    {
        // A ring that was not asked for takes no space, so an inner ring alone lies on the
        // rectangle's own edge.
        if (!(edge & (ring.raised | ring.sunken)))
        {
            continue;
        }
        // If both bits of a ring are set, raised wins.
        bool raised = (edge & ring.raised) != 0;
        HBRUSH topLeft = GetSysColorBrush(raised ? ring.lightTopLeft : ring.darkTopLeft);
        HBRUSH bottomRight =
            GetSysColorBrush(raised ? ring.lightBottomRight : ring.darkBottomRight);
        if (flags & BF_TOP)
        {
            RECT side{r.left, r.top, r.right, r.top + 1};
            FillRect(handle, &side, topLeft);
        }
        if (flags & BF_LEFT)
        {
            RECT side{r.left, r.top, r.left + 1, r.bottom};
            FillRect(handle, &side, topLeft);
        }
        // Bottom and right come after top and left, so they own the shared top-right and
        // bottom-left corner pixels.
        if (flags & BF_BOTTOM)
        {
            RECT side{r.left, r.bottom - 1, r.right, r.bottom};
            FillRect(handle, &side, bottomRight);
        }
        if (flags & BF_RIGHT)
        {
            RECT side{r.right - 1, r.top, r.right, r.bottom};
            FillRect(handle, &side, bottomRight);
        }
        // Only sides that were asked for move inwards. With two rings and all four sides, 0, 0,
        // 20, 20 shrinks to 2, 2, 18, 18.
        r.left += (flags & BF_LEFT) ? 1 : 0;
        r.top += (flags & BF_TOP) ? 1 : 0;
        r.right -= (flags & BF_RIGHT) ? 1 : 0;
        r.bottom -= (flags & BF_BOTTOM) ? 1 : 0;
    }
    // Hands the caller the space left inside the edge; without the flag the rectangle stays as it
    // was.
    if (flags & BF_ADJUST)
    {
        *rect = r;
    }
    return TRUE;
}

// Draws check boxes, radio buttons, mixed-state boxes and plain button frames in fixed colours.
// Control types other than DFC_BUTTON are refused.
BOOL DrawFrameControl(HDC handle, RECT* rect, UINT type, UINT state)
{
    Drawing d;
    if (!rect || type != DFC_BUTTON || !Begin(handle, d))
    {
        return FALSE;
    }
    DcPainter painter(*d.dc, d.target);
    if (!painter.Ok())
    {
        return TRUE;
    }
    QRect box = Normalized(*rect);
    bool inactive = (state & DFCS_INACTIVE) != 0;
    QColor frame = ToQColor(inactive ? RGB(0xBC, 0xBC, 0xBC) : RGB(0x33, 0x33, 0x33));
    // Pushed takes precedence over inactive for the fill, though frame and mark still follow
    // inactive.
    QColor fill =
        ToQColor((state & DFCS_PUSHED) ? RGB(0xCC, 0xE4, 0xF7)
                                       : (inactive ? RGB(0xF0, 0xF0, 0xF0) : RGB(255, 255, 255)));
    QColor mark = ToQColor(inactive ? RGB(0x83, 0x83, 0x83) : RGB(0x33, 0x33, 0x33));
    // The low byte holds the kind of button; flags such as DFCS_CHECKED lie above it and have to
    // be masked off before comparing.
    if ((state & 0xFF) == DFCS_BUTTONRADIO)
    {
        painter->setRenderHint(QPainter::Antialiasing, true);
        // Antialiased edges must blend with what lies beneath.
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter->setPen(QPen(frame, 1));
        painter->setBrush(fill);
        // Half a pixel inwards puts the one-pixel pen on pixel centres and keeps the circle inside
        // the box: for a width of 13 it runs from 0.5 to 12.5.
        painter->drawEllipse(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5));
        if (state & DFCS_CHECKED)
        {
            painter->setPen(Qt::NoPen);
            painter->setBrush(mark);
            painter->drawEllipse(QRectF(box).adjusted(3.5, 3.5, -3.5, -3.5));
        }
        return TRUE;
    }
    painter->fillRect(box, fill);
    painter->setPen(QPen(frame, 1));
    // One smaller because drawRect's outline reaches one pixel past the rectangle it is given.
    painter->drawRect(box.adjusted(0, 0, -1, -1));
    if ((state & 0xFF) == DFCS_BUTTONCHECK && (state & DFCS_CHECKED))
    {
        painter->setPen(QPen(mark, 2));
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        // The tick's corners are fractions of the box, so it scales along. In a 13 by 13 box at
        // the origin they are (2.86, 6.76), (5.46, 9.36) and (10.14, 3.64).
        QPointF a(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
        QPointF b(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
        QPointF c(box.left() + box.width() * 0.78, box.top() + box.height() * 0.28);
        painter->drawPolyline(QPolygonF({a, b, c}));
    }
    else if ((state & 0xFF) == DFCS_BUTTON3STATE && (state & DFCS_CHECKED))
    {
        // The mixed state: a square inside the box.
        const int inset = std::max(3, box.width() / 4);
        // At least 3 pixels of margin: a box 13 wide leaves a square of 7, one 20 wide uses 5 and
        // leaves 10.
        painter->fillRect(box.adjusted(inset, inset, -inset, -inset), mark);
    }
    return TRUE;
}

BOOL GradientFill(HDC handle, const TRIVERTEX* vertices, ULONG vertexCount, const void* mesh,
                  ULONG meshCount, ULONG mode)
{
    Drawing d;
    // The mesh is read as GRADIENT_RECT entries below, so any mode other than the two rectangle
    // ones has to be turned away first.
    if (!vertices || !mesh || (mode != GRADIENT_FILL_RECT_H && mode != GRADIENT_FILL_RECT_V) ||
        !Begin(handle, d))
    {
        return FALSE;
    }
    const auto* rects = static_cast<const GRADIENT_RECT*>(mesh);
    DcPainter painter(*d.dc, d.target);
    if (!painter.Ok())
    {
        return TRUE;
    }
    for (ULONG i = 0; i < meshCount; ++i)
    {
        // Indices are checked as their entry is reached, so rectangles before a bad one are
        // already painted when this returns FALSE.
        if (rects[i].UpperLeft >= vertexCount || rects[i].LowerRight >= vertexCount)
        {
            return FALSE;
        }
        TRIVERTEX a = vertices[rects[i].UpperLeft];
        TRIVERTEX b = vertices[rects[i].LowerRight];
        QRect area = Normalized(RECT{a.x, a.y, b.x, b.y});
        bool horizontal = mode == GRADIENT_FILL_RECT_H;
        // The area is already in order, so the vertices are swapped to match: a must hold the
        // colour of the left or top edge.
        if ((horizontal && a.x > b.x) || (!horizontal && a.y > b.y))
        {
            std::swap(a, b);
        }
        int steps = horizontal ? area.width() : area.height();
        // An empty area has no steps, so the division by steps never sees zero.
        for (int s = 0; s < steps; ++s)
        {
            // Blends the 16-bit channels and keeps the high byte. From 0 to 0xFF00 in 4 steps
            // gives 0, 63, 127 and 191; the end colour itself is not reached. The products need 64
            // bits, since a full channel times a large step count exceeds 32.
            auto channel = [&](USHORT from, USHORT to)
            {
                return static_cast<BYTE>(
                    ((static_cast<long long>(from) * (steps - s) + static_cast<long long>(to) * s) /
                     steps) >>
                    8);
            };
            QColor color = painter.Color(
                RGB(channel(a.Red, b.Red), channel(a.Green, b.Green), channel(a.Blue, b.Blue)));
            QRect line = horizontal ? QRect(area.left() + s, area.top(), 1, area.height())
                                    : QRect(area.left(), area.top() + s, area.width(), 1);
            painter->fillRect(line, color);
        }
    }
    return TRUE;
}
} // namespace platform::ui
