/*
 * Turns shapes given in percent and pixels into regions and fills through them. PaintCellDesc
 * places the points, makes a polygon of them and then changes the clip three times: outside the
 * shape for the background colour, inside it for the layers, and the whole rectangle for the
 * border. The regions stay in logical coordinates, and only a working copy is shifted to device
 * ones before it is selected. A point or layer with neither position flag is skipped.
 */
#include "app/ui/ownerdrawn/CellDescPaint.h"

#include "platform/ui/dc.h"
#include "platform/ui/gdi_objects.h"

#include <cstring>
#include <optional>
#include <vector>

using namespace platform::ui;

namespace
{
LONG Percent(LONG low, LONG extent, INT percent)
{
    // The product is 64 bits wide so that it cannot overflow, and the division drops the fraction:
    // low 10, extent 45 and 50 percent give 10 + 22 = 32. Percentages are not clamped, so 120
    // lands beyond the far edge.
    return low + static_cast<LONG>((static_cast<long long>(percent) * extent) / 100);
}

std::optional<POINT> PlacePoint(const CellDescPoint& point, const RECT& rect)
{
    if (!(point.dwPositionFlags & (kCellPositionPercent | kCellPositionPixels)))
    {
        return std::nullopt;
    }
    POINT placed{rect.left, rect.top};
    if (point.dwPositionFlags & kCellPositionPercent)
    {
        placed.x = Percent(rect.left, rect.right - rect.left, point.nXPercent);
        placed.y = Percent(rect.top, rect.bottom - rect.top, point.nYPercent);
    }
    // With both flags the offsets add to the percent position; with pixels alone they count from
    // the top-left corner.
    if (point.dwPositionFlags & kCellPositionPixels)
    {
        placed.x += point.nXOffset;
        placed.y += point.nYOffset;
    }
    return placed;
}

std::optional<RECT> PlaceLayer(const CellDescLayer& layer, const RECT& rect)
{
    if (!(layer.dwPositionFlags & (kCellPositionPercent | kCellPositionPixels)))
    {
        return std::nullopt;
    }
    RECT placed = rect;
    if (layer.dwPositionFlags & kCellPositionPercent)
    {
        const LONG width = rect.right - rect.left;
        const LONG height = rect.bottom - rect.top;
        placed =
            RECT{Percent(rect.left, width, layer.nLeft), Percent(rect.top, height, layer.nTop),
                 Percent(rect.left, width, layer.nRight), Percent(rect.top, height, layer.nBottom)};
    }
    // Without the percent flag the offsets move the edges of the full rectangle, so a right offset
    // of -3 pulls that edge in by three.
    if (layer.dwPositionFlags & kCellPositionPixels)
    {
        placed.left += layer.nLeftPixels;
        placed.top += layer.nTopPixels;
        placed.right += layer.nRightPixels;
        placed.bottom += layer.nBottomPixels;
    }
    return placed;
}

// Regions are made in logical coordinates; clipping takes device ones.
void ToDevice(HDC dc, HRGN region)
{
    POINT viewport{};
    POINT window{};
    GetViewportOrgEx(dc, &viewport);
    GetWindowOrgEx(dc, &window);
    // This shifts the region itself, so callers pass a copy and keep the logical original.
    OffsetRgn(region, viewport.x - window.x, viewport.y - window.y);
}

void FillSolid(HDC dc, const RECT& rect, COLORREF color)
{
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

TRIVERTEX Vertex(LONG x, LONG y, COLORREF color)
{
    TRIVERTEX vertex;
    vertex.x = x;
    vertex.y = y;
    // TRIVERTEX channels are 16 bits wide, so 0xFF becomes 0xFF00.
    vertex.Red = static_cast<USHORT>(GetRValue(color) << 8);
    vertex.Green = static_cast<USHORT>(GetGValue(color) << 8);
    vertex.Blue = static_cast<USHORT>(GetBValue(color) << 8);
    return vertex;
}

void DrawLayer(HDC dc, const CellDescLayer& layer, const RECT& rect)
{
    std::optional<RECT> placed = PlaceLayer(layer, rect);
    if (!placed)
    {
        return;
    }
    if (layer.dwFillKind == 1)
    {
        FillSolid(dc, *placed, layer.dwColorOrDirection);
    }
    else if (layer.dwFillKind == 2)
    {
        // The vertices are opposite corners: clrStart lies at the left or top, clrEnd at the right
        // or bottom. The word that holds a solid layer's colour picks the direction here, nonzero
        // meaning vertical.
        const TRIVERTEX vertices[2] = {Vertex(placed->left, placed->top, layer.clrStart),
                                       Vertex(placed->right, placed->bottom, layer.clrEnd)};
        const GRADIENT_RECT mesh{0, 1};
        GradientFill(dc, vertices, 2, &mesh, 1,
                     layer.dwColorOrDirection ? GRADIENT_FILL_RECT_V : GRADIENT_FILL_RECT_H);
    }
}

// An edge moved inward so that the whole pen stays inside the rectangle.
void DrawEdgeLine(HDC dc, POINT from, POINT to, const RECT& rect, DWORD width, COLORREF color)
{
    // Width 3 gives shifts of 1 and 2: the pen then covers the first three rows at the top or the
    // last three at the bottom. Only edges lying on a side of the rectangle are shifted; slanted
    // or inner ones stay where they were placed.
    const LONG nearShift = static_cast<LONG>(width >> 1);
    const LONG farShift = static_cast<LONG>((width + 1) >> 1);
    if (from.y == to.y)
    {
        if (from.x > to.x)
        {
            // LineTo leaves out the end point of a thin line, so a fixed direction makes the right
            // end the open one.
            std::swap(from, to);
        }
        const LONG shift = from.y == rect.top ? nearShift : from.y == rect.bottom ? -farShift : 0;
        from.y += shift;
        to.y += shift;
    }
    else if (from.x == to.x)
    {
        if (from.y > to.y)
        {
            std::swap(from, to);
        }
        const LONG shift = from.x == rect.left ? nearShift : from.x == rect.right ? -farShift : 0;
        from.x += shift;
        to.x += shift;
    }
    HPEN pen = CreatePen(PS_SOLID, static_cast<int>(width), color);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, from.x, from.y, nullptr);
    LineTo(dc, to.x, to.y);
    // The pen has to leave the context before it is deleted.
    SelectObject(dc, old);
    DeleteObject(pen);
}
} // namespace

std::size_t CellDescByteSize(const CellDesc* pDesc)
{
    return CellDescSize(pDesc->header.dwPointCount, pDesc->header.dwLayerCount);
}

CellDesc* MakeSolidCellDesc(COLORREF color)
{
    const std::size_t size = CellDescSize(0, 1);
    // The block starts zeroed, so left and top stay at 0 percent and the layer spans 0 to 100 both
    // ways.
    auto* block = new BYTE[size]();
    auto* desc = reinterpret_cast<CellDesc*>(block);
    desc->header.dwLayerCount = 1;
    CellDescLayer& layer = desc->parts[0].layer;
    layer.dwKind = kCellPartLayer;
    layer.dwPositionFlags = kCellPositionPercent;
    layer.nRight = 100;
    layer.nBottom = 100;
    layer.dwFillKind = 1;
    layer.dwColorOrDirection = color;
    return desc;
}

void PaintCellDesc(const CellDesc* pDesc, HDC dc, const RECT* pRect)
{
    if (!pDesc || !dc || !pRect || pRect->right <= pRect->left || pRect->bottom <= pRect->top)
    {
        return;
    }
    const RECT rect = *pRect;
    const CellDescHeader& header = pDesc->header;
    const CellDescPart* parts = CellDescParts(pDesc);
    // The clip is replaced below, and the closing RestoreDC gives the caller's back.
    const int saved = SaveDC(dc);

    std::vector<POINT> points;
    std::vector<std::pair<POINT, const CellDescPoint*>> placed;
    for (DWORD i = 0; i < header.dwPointCount; ++i)
    {
        // A skipped point leaves no gap: its neighbours are joined directly, in the polygon and in
        // the edges.
        if (std::optional<POINT> point = PlacePoint(parts[i].point, rect))
        {
            points.push_back(*point);
            placed.emplace_back(*point, &parts[i].point);
        }
    }
    HRGN whole = CreateRectRgnIndirect(&rect);
    HRGN shape = points.size() >= 3
                     ? CreatePolygonRgn(points.data(), static_cast<int>(points.size()), WINDING)
                     : nullptr;
    // Without a polygon the shape is the whole rectangle, which leaves no outside to fill.
    if (!shape)
    {
        shape = CreateRectRgnIndirect(&rect);
    }
    // CombineRgn needs an existing region as its destination.
    HRGN outside = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(outside, whole, shape, RGN_DIFF);

    HRGN clip = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(clip, outside, nullptr, RGN_COPY);
    ToDevice(dc, clip);
    SelectClipRgn(dc, clip);
    FillSolid(dc, rect, header.clrBackground);

    // Selecting a clip copies the region, so the same handle can be refilled.
    CombineRgn(clip, shape, nullptr, RGN_COPY);
    ToDevice(dc, clip);
    SelectClipRgn(dc, clip);
    for (DWORD i = 0; i < header.dwLayerCount; ++i)
    {
        // Layers follow the points, so after 4 points layer 0 is part 4. Later layers paint over
        // earlier ones.
        DrawLayer(dc, parts[header.dwPointCount + i].layer, rect);
    }

    CombineRgn(clip, whole, nullptr, RGN_COPY);
    ToDevice(dc, clip);
    SelectClipRgn(dc, clip);
    if (header.dwBorderWidth)
    {
        const int width = static_cast<int>(header.dwBorderWidth);
        if (header.dwBorderMode)
        {
            HBRUSH brush = CreateSolidBrush(header.clrBorder);
            // FrameRgn takes logical coordinates, hence the unshifted shape.
            FrameRgn(dc, shape, brush, width, width);
            DeleteObject(brush);
        }
        else
        {
            for (std::size_t i = 0; i < placed.size(); ++i)
            {
                const CellDescPoint& point = *placed[i].second;
                if (point.dwEdge == 1)
                {
                    // The modulo closes the outline: of 4 points, the last runs back to the first.
                    DrawEdgeLine(dc, placed[i].first, placed[(i + 1) % placed.size()].first, rect,
                                 header.dwBorderWidth, point.clrEdge);
                }
            }
        }
    }
    DeleteObject(clip);
    DeleteObject(outside);
    DeleteObject(shape);
    DeleteObject(whole);
    RestoreDC(dc, saved);
}
