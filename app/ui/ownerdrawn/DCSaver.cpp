/*
 * Holds a context's saved state for the life of a scope, and works out the rectangles of a frame.
 * The limiting scope changes the clip and origin only after its base has saved, so the base
 * destructor undoes both.
 */
#include "app/ui/ownerdrawn/DCSaver.h"

#include "platform/ui/dc.h"
#include "platform/ui/gdi_objects.h"

using namespace platform::ui;

CDCSaver::CDCSaver(HDC dc) : m_hDC(dc), m_nSaved(dc ? SaveDC(dc) : 0) {}

CDCSaver::~CDCSaver()
{
    // SaveDC gives 0 on failure, and then there is nothing to restore.
    if (m_hDC && m_nSaved)
    {
        RestoreDC(m_hDC, m_nSaved);
    }
}

CLimitRectDCSaver::CLimitRectDCSaver(HDC dc, const RECT& rect, HRGN exclude) : CDCSaver(dc)
{
    if (!dc)
    {
        return;
    }
    IntersectClipRect(dc, rect.left, rect.top, rect.right, rect.bottom);
    if (exclude)
    {
        // Clip regions are kept in device coordinates.
        POINT origin{};
        GetViewportOrgEx(dc, &origin);
        POINT window{};
        GetWindowOrgEx(dc, &window);
        HRGN moved = CreateRectRgn(0, 0, 0, 0);
        // The shift is applied to a copy, so the caller's region keeps its place.
        CombineRgn(moved, exclude, nullptr, RGN_COPY);
        OffsetRgn(moved, origin.x - window.x, origin.y - window.y);
        ExtSelectClipRgn(dc, moved, RGN_DIFF);
        DeleteObject(moved);
    }
    // The origin moves last, because the rectangle and region above are read against the old one.
    OffsetViewportOrgEx(dc, rect.left, rect.top, nullptr);
}

namespace
{
// One extent from a nibble; false for a nibble that names none.
bool Extent(UINT nibble, LONG outerLow, LONG innerLow, LONG innerHigh, LONG outerHigh, LONG& low,
            LONG& high)
{
    switch (nibble)
    {
    case 1:
        low = outerLow, high = innerLow;
        return true;
    case 2:
        low = innerHigh, high = outerHigh;
        return true;
    case 4:
        low = innerLow, high = innerHigh;
        return true;
    case 8:
        low = outerLow, high = outerHigh;
        return true;
    default:
        return false;
    }
}
} // namespace

RECT FramePieceRect(const RECT& outer, const RECT& inner, UINT code)
{
    RECT piece{};
    // Code 0x21 takes outer left to inner left across and inner bottom to outer bottom down, the
    // bottom-left corner. A nibble that names no extent leaves zeros on its axis.
    Extent(code & 0xF, outer.left, inner.left, inner.right, outer.right, piece.left, piece.right);
    Extent((code >> 4) & 0xF, outer.top, inner.top, inner.bottom, outer.bottom, piece.top,
           piece.bottom);
    return piece;
}
