/*
 * Draws a horizontal bar of coloured segments on an owner-drawn button. Create makes the segment
 * list with empty values, and property 1 then fills in one segment at a time, so creation has to
 * come first. When the parent's WM_DRAWITEM arrives through OnChildNotify, DrawItem asks
 * SegmentWidths for the layout and paints each segment from the stored list. WM_PAINT takes a
 * separate path through PaintCovered.
 */
#include "app/ui/controls/CNMultiColorPlotButton.h"

#include "platform/ui/controls/standard.h"
#include "platform/ui/dc.h"

using namespace platform::ui;

namespace
{
void VerticalGradient(HDC dc, int left, int top, int right, int bottom, COLORREF from, COLORREF to)
{
    // A segment 2 pixels wide or less has no interior once its border is taken off, so there is
    // nothing to fill.
    if (right <= left || bottom <= top)
    {
        return;
    }
    // TRIVERTEX holds 16-bit colour channels, so the 8-bit value goes into the high byte: 0x80
    // becomes 0x8000.
    auto channel = [](BYTE value) { return static_cast<USHORT>(value << 8); };
    TRIVERTEX vertices[2] = {
        {left, top, channel(GetRValue(from)), channel(GetGValue(from)), channel(GetBValue(from)),
         0},
        {right, bottom, channel(GetRValue(to)), channel(GetGValue(to)), channel(GetBValue(to)), 0}};
    GRADIENT_RECT mesh{0, 1};
    GradientFill(dc, vertices, 2, &mesh, 1, GRADIENT_FILL_RECT_V);
}
} // namespace

CNMultiColorPlotButton::CNMultiColorPlotButton(CResModule* pResModule)
    : CWindowedControl(pResModule, enumCtrlType_MultiColorPlotButton, CtrlErr_BadArgument, {})
{
}

BOOL CNMultiColorPlotButton::Create(HWND hParent, const CtrlCreateParams* pParams)
{
    const auto* params = static_cast<const MultiColorPlotButtonCreateParams*>(pParams);
    if (!params || !m_pResModule)
    {
        return FALSE;
    }
    // The number of segments is fixed here; OnSetProperty checks its index against this list and
    // never extends it.
    for (WORD i = 0; i < params->wSegments; ++i)
    {
        Segment segment;
        segment.wIndex = i;
        m_segments.push_back(segment);
    }
    return CreateEx(0, WC_BUTTONW, u"", static_cast<DWORD>(WS_CHILD | WS_VISIBLE | BS_OWNERDRAW),
                    params->x, params->y, params->cx, params->cy, hParent, params->dwCtrlId);
}

HRESULT CNMultiColorPlotButton::OnSetProperty(INT nId, const void* pValue)
{
    if (nId != 1 || !pValue)
    {
        return CtrlErr_BadArgument;
    }
    const auto& value = *static_cast<const PlotSegmentValue*>(pValue);
    // The high half of dwIndex is dropped before the range check, so 0x10002 addresses segment 2.
    const WORD index = static_cast<WORD>(value.dwIndex & 0xFFFF);
    if (index >= m_segments.size())
    {
        return CtrlErr_BadArgument;
    }
    Segment& segment = m_segments[index];
    segment.fPercent = value.fPercent;
    segment.clrUpperStart = value.clrUpperStart;
    segment.clrUpperEnd = value.clrUpperEnd;
    segment.clrLowerStart = value.clrLowerStart;
    segment.clrLowerEnd = value.clrLowerEnd;
    segment.clrBorder = value.clrBorder;
    return S_OK;
}

HRESULT CNMultiColorPlotButton::OnGetProperty(INT nId, void*)
{
    return nId == 1 ? S_OK : CtrlErr_BadArgument;
}

// Cuts each share down to whole pixels and gives the last segment what is left, so the widths add
// up to the full width whatever the last percentage says. With width 101 and shares 33, 33 and 34
// the result is 33, 33 and 35.
std::vector<int> CNMultiColorPlotButton::SegmentWidths(int width) const
{
    std::vector<int> widths;
    int x = 0;
    for (std::size_t i = 0; i < m_segments.size(); ++i)
    {
        int w = i + 1 == m_segments.size()
                    ? width - x
                    : static_cast<int>(static_cast<double>(m_segments[i].fPercent) * width / 100.0);
        widths.push_back(w);
        x += w;
    }
    return widths;
}

void CNMultiColorPlotButton::DrawItem(const DRAWITEMSTRUCT& item)
{
    HDC dc = item.hDC;
    RECT frame = item.rcItem;
    DrawFrameControl(dc, &frame, DFC_BUTTON, DFCS_BUTTONPUSH);
    const int T = item.rcItem.top;
    const int B = item.rcItem.bottom;
    const int H = B - T;
    std::vector<int> widths = SegmentWidths(item.rcItem.right - item.rcItem.left);
    int x = item.rcItem.left;
    for (std::size_t i = 0; i < m_segments.size(); ++i)
    {
        const Segment& segment = m_segments[i];
        const int w = widths[i];
        HPEN pen = CreatePen(PS_SOLID, 1, segment.clrBorder);
        HGDIOBJ old = SelectObject(dc, pen);
        Rectangle(dc, x, T, x + w, B);
        // The pen must be out of the DC before it is deleted.
        SelectObject(dc, old);
        DeleteObject(pen);
        // Both gradients stay one pixel inside the border. With T = 0 and B = 25 the upper one
        // fills rows 1 to 11 and the lower one rows 12 to 23, so they meet without a gap.
        VerticalGradient(dc, x + 1, T + 1, x + w - 1, T + H / 2, segment.clrUpperStart,
                         segment.clrUpperEnd);
        VerticalGradient(dc, x + 1, T + H / 2, x + w - 1, B - 1, segment.clrLowerStart,
                         segment.clrLowerEnd);
        x += w;
    }
}

// The parent of an owner-drawn button receives WM_DRAWITEM, not the button, so the drawing starts
// here and not in WindowProc.
bool CNMultiColorPlotButton::OnChildNotify(UINT message, WPARAM, LPARAM lParam, LRESULT* result)
{
    if (message != WM_DRAWITEM || !lParam)
    {
        return false;
    }
    DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    *result = TRUE;
    return true;
}

LRESULT CNMultiColorPlotButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT)
    {
        return PaintCovered(message, wParam, lParam);
    }
    return CWindowedControl::WindowProc(message, wParam, lParam);
}
