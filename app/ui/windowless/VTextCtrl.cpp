/*
 * Draws one text in its own font and colours inside the control's rectangle and reports the area
 * it covers. Colours and font are optional at construction, with defaults for null. DrawContent
 * and GetRegion both branch on m_bTransparent and m_bFillBackground, so a change to what one
 * paints needs a matching change in the other.
 */
#include "app/ui/windowless/VTextCtrl.h"

#include "platform/ui/dc.h"
#include "platform/ui/gdi_objects.h"

using namespace platform::ui;

CVTextCtrl::CVTextCtrl(const RECT& rect, DWORD dwLayout, LPCWSTR text, const COLORREF* pTextColor,
                       const COLORREF* pBackColor, const LOGFONTW* pFont, UINT uFormat)
    : CVirtualCtrl(rect, dwLayout), m_strText(text ? text : u""),
      m_uFormat(uFormat ? uFormat : DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS)
{
    // Transparent text does not cover earlier pixels, so the background has to come back before
    // each drawing.
    m_bRestoreBackground = TRUE;
    if (pTextColor)
    {
        m_clrText = *pTextColor;
    }
    if (pBackColor)
    {
        m_clrBack = *pBackColor;
    }
    SetFont(pFont);
}

CVTextCtrl::~CVTextCtrl()
{
    if (m_hFont)
    {
        DeleteObject(m_hFont);
    }
}

// Null keeps the current font. The control owns the handle, and the drawing code deselects it
// after use, so it can be deleted here.
void CVTextCtrl::SetFont(const LOGFONTW* pFont)
{
    if (!pFont)
    {
        return;
    }
    if (m_hFont)
    {
        DeleteObject(m_hFont);
    }
    m_hFont = CreateFontIndirectW(pFont);
}

BOOL CVTextCtrl::GetKind(int* pKind)
{
    *pKind = kVKindText;
    return TRUE;
}

void CVTextCtrl::DrawContent(HDC dc)
{
    RECT content = ContentRect();
    SetBkMode(dc, m_bTransparent ? TRANSPARENT : OPAQUE);
    HGDIOBJ previous = m_hFont ? SelectObject(dc, m_hFont) : nullptr;
    if (!m_bTransparent)
    {
        // In opaque mode DrawTextW colours only the area behind the characters; the fill extends
        // that to the whole rectangle.
        SetBkColor(dc, m_clrBack);
        if (m_bFillBackground)
        {
            HBRUSH brush = CreateSolidBrush(m_clrBack);
            FillRect(dc, &content, brush);
            DeleteObject(brush);
        }
    }
    SetTextColor(dc, m_clrText);
    DrawTextW(dc, m_strText.c_str(), static_cast<int>(m_strText.size()), &content,
              m_uFormat | m_uExtraFormat);
    if (previous)
    {
        SelectObject(dc, previous);
    }
}

void CVTextCtrl::GetRegion(HRGN region, HDC dc)
{
    if (m_bTransparent)
    {
        SetRectRgn(region, 0, 0, 0, 0);
        return;
    }
    if (m_bFillBackground)
    {
        SetRectRgn(region, m_rect.left, m_rect.top, m_rect.right, m_rect.bottom);
        return;
    }
    // Measuring needs a DC. Without one the extent counts as zero and stays stale, so a later call
    // with a DC measures it.
    if (m_bExtentStale && dc)
    {
        HGDIOBJ previous = m_hFont ? SelectObject(dc, m_hFont) : nullptr;
        RECT measured{};
        DrawTextW(dc, m_strText.c_str(), static_cast<int>(m_strText.size()), &measured,
                  m_uFormat | m_uExtraFormat | DT_CALCRECT);
        if (previous)
        {
            SelectObject(dc, previous);
        }
        m_sizeExtent = SIZE{measured.right, measured.bottom};
        m_bExtentStale = FALSE;
    }
    const SIZE extent = m_bExtentStale ? SIZE{} : m_sizeExtent;
    // Half the spare space is cut from each side: a rectangle (0, 0, 100, 20) with a 40 by 10 text
    // gives dx 30 and dy 5, hence (30, 5, 70, 15).
    const LONG dx = (m_rect.right - m_rect.left - extent.cx) / 2;
    const LONG dy = (m_rect.bottom - m_rect.top - extent.cy) / 2;
    SetRectRgn(region, m_rect.left + dx, m_rect.top + dy, m_rect.right - dx, m_rect.bottom - dy);
}

// Nothing is clipped out, unlike in the base, so the hover mask is 0 everywhere and applying it
// keeps the target as it is.
void CVTextCtrl::DrawHoverShape(HDC dc)
{
    const RECT all{0, 0, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top};
    HBRUSH brush = CreateSolidBrush(GetTextColor(dc));
    FillRect(dc, &all, brush);
    DeleteObject(brush);
}
