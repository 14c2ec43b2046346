/*
 * Creates a native scroll bar and passes property requests straight to the platform's scroll-bar
 * calls, keeping no range or position of its own. Create has to succeed first, because the
 * property cases work on m_hWnd. Values arrive as untyped pointers whose real type depends on the
 * property id alone, so caller and case must agree on the record.
 */
#include "app/ui/controls/CNScrollBar.h"

#include "platform/ui/controls/standard.h"

using namespace platform::ui;

namespace
{
constexpr DWORD kScrollBarStyle = 0x50010000; // child, visible, tab stop
} // namespace

CNScrollBar::CNScrollBar(CResModule* pResModule)
    : CWindowedControl(pResModule, enumCtrlType_ScrollBar, CtrlErr_ScrollBar,
                       {0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE6, 0xE9, 0xEA, 0xEB})
{
}

BOOL CNScrollBar::Create(HWND hParent, const CtrlCreateParams* pParams)
{
    const auto* params = static_cast<const ScrollBarCreateParams*>(pParams);
    if (!params)
    {
        return FALSE;
    }
    // The fixed bits are OR-ed in, so a caller can add styles but can't take away child, visible
    // or tab stop.
    return CreateEx(0, WC_SCROLLBARW, u"", params->dwStyle | kScrollBarStyle, params->x, params->y,
                    params->cx, params->cy, hParent, params->dwCtrlId);
}

HRESULT CNScrollBar::OnSetProperty(INT nId, const void* pValue)
{
    switch (nId)
    {
    case enumScrollBarProp_ScrollInfo:
    {
        // Working on a copy lets cbSize be filled in here while the caller's const record stays as
        // it was.
        SCROLLINFO info = *static_cast<const SCROLLINFO*>(pValue);
        info.cbSize = sizeof(SCROLLINFO);
        return SendMessageW(m_hWnd, SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&info)) >= 0
                   ? S_OK
                   : m_hrFailure;
    }
    case enumScrollBarProp_Range:
    {
        const auto& range = *static_cast<const ScrollRangeValue*>(pValue);
        SetScrollRange(m_hWnd, SB_CTL, range.nMin, range.nMax, range.bRedraw);
        return S_OK;
    }
    case enumScrollBarProp_Pos:
    {
        const auto& pos = *static_cast<const ScrollPosValue*>(pValue);
        SetScrollPos(m_hWnd, SB_CTL, pos.nPos, pos.bRedraw);
        return S_OK;
    }
    default:
        return CtrlErr_BadArgument;
    }
}

HRESULT CNScrollBar::OnGetProperty(INT nId, void* pValue)
{
    switch (nId)
    {
    case enumScrollBarProp_ScrollInfo:
    {
        auto& info = *static_cast<SCROLLINFO*>(pValue);
        // Size and mask are both overwritten, so the caller gets range, page and positions
        // whatever mask it passed in.
        info.cbSize = sizeof(SCROLLINFO);
        info.fMask = SIF_ALL;
        return GetScrollInfo(m_hWnd, SB_CTL, &info) ? S_OK : m_hrFailure;
    }
    case enumScrollBarProp_Range:
    {
        auto& range = *static_cast<ScrollRangeValue*>(pValue);
        GetScrollRange(m_hWnd, SB_CTL, &range.nMin, &range.nMax);
        return S_OK;
    }
    case enumScrollBarProp_Pos:
        *static_cast<INT*>(pValue) = GetScrollPos(m_hWnd, SB_CTL);
        return S_OK;
    default:
        return CtrlErr_BadArgument;
    }
}

LRESULT CNScrollBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT)
    {
        return PaintCovered(message, wParam, lParam);
    }
    return CWindowedControl::WindowProc(message, wParam, lParam);
}
