/*
 * Wraps the common progress bar control and turns property calls into its PBM messages. Create and
 * the StyleKind property both translate the kind into style bits through KindBits and remember it
 * in m_dwKind, which the marquee property checks and the getter returns. Range and position are
 * not stored here: they live in the window and are asked from it.
 */
#include "app/ui/controls/CNProgressBar.h"

#include "platform/ui/controls/standard.h"

using namespace platform::ui;

namespace
{
constexpr DWORD kProgressBarStyle = 0x50010000; // child, visible, tab stop

// A kind other than smooth or marquee gives no extra bits, which is the plain bar.
LONG KindBits(DWORD kind)
{
    return kind == kProgressSmooth ? PBS_SMOOTH : kind == kProgressMarquee ? PBS_MARQUEE : 0;
}
} // namespace

CNProgressBar::CNProgressBar(CResModule* pResModule)
    : CWindowedControl(pResModule, enumCtrlType_ProgressBar, CtrlErr_ProgressBar,
                       {0x401, 0x402, 0x403, 0x408, 0x409, 0x2001})
{
}

BOOL CNProgressBar::Create(HWND hParent, const CtrlCreateParams* pParams)
{
    const auto* params = static_cast<const ProgressBarCreateParams*>(pParams);
    if (!params)
    {
        return FALSE;
    }
    m_dwKind = params->dwKind;
    return CreateEx(0, PROGRESS_CLASSW, u"",
                    kProgressBarStyle | static_cast<DWORD>(KindBits(params->dwKind)), params->x,
                    params->y, params->cx, params->cy, hParent, params->dwCtrlId);
}

HRESULT CNProgressBar::OnSetProperty(INT nId, const void* pValue)
{
    // The value is read only when a case calls this, so StepIt, which takes no value, does not
    // touch pValue.
    const auto word = [pValue] { return *static_cast<const INT*>(pValue); };
    switch (nId)
    {
    case enumProgressBarProp_StyleKind:
    {
        m_dwKind = static_cast<DWORD>(word());
        // Both kind bits are cleared first, so that kinds do not add up: going from marquee to
        // smooth turns 0x50010008 into 0x50010001.
        const LONG style = GetWindowLongW(m_hWnd, GWL_STYLE) & ~(PBS_SMOOTH | PBS_MARQUEE);
        SetWindowLongW(m_hWnd, GWL_STYLE, style | KindBits(m_dwKind));
        InvalidateRect(m_hWnd, nullptr, TRUE);
        return S_OK;
    }
    case enumProgressBarProp_Range:
    {
        const auto& range = *static_cast<const ProgressRangeValue*>(pValue);
        // The 32-bit message takes the limits in two separate parameters, so they are not cut to
        // 16 bits.
        SendMessageW(m_hWnd, PBM_SETRANGE32, static_cast<WPARAM>(range.nLow), range.nHigh);
        return S_OK;
    }
    case enumProgressBarProp_Pos:
        SendMessageW(m_hWnd, PBM_SETPOS, static_cast<WPARAM>(word()), 0);
        return S_OK;
    case enumProgressBarProp_Step:
        SendMessageW(m_hWnd, PBM_SETSTEP, static_cast<WPARAM>(word()), 0);
        return S_OK;
    case enumProgressBarProp_DeltaPos:
        // Moves the bar by a signed amount; the old position that the message returns is dropped.
        SendMessageW(m_hWnd, PBM_DELTAPOS, static_cast<WPARAM>(word()), 0);
        return S_OK;
    case enumProgressBarProp_Marquee:
    {
        // The animation needs the PBS_MARQUEE style, which the window has only for this kind, so
        // StyleKind must be set to marquee first.
        if (m_dwKind != kProgressMarquee)
        {
            return m_hrFailure;
        }
        const auto& marquee = *static_cast<const ProgressMarqueeValue*>(pValue);
        return SendMessageW(m_hWnd, PBM_SETMARQUEE, marquee.dwOn, marquee.dwIntervalMs)
                   ? S_OK
                   : m_hrFailure;
    }
    case enumProgressBarProp_StepIt:
        SendMessageW(m_hWnd, PBM_STEPIT, 0, 0);
        return S_OK;
    case enumProgressBarProp_BkColor:
        SendMessageW(m_hWnd, PBM_SETBKCOLOR, 0, word());
        return S_OK;
    default:
        return CtrlErr_BadArgument;
    }
}

HRESULT CNProgressBar::OnGetProperty(INT nId, void* pValue)
{
    switch (nId)
    {
    // Returns the number as it was set, not one read from the style: a kind of 7 looks plain but
    // still reads back as 7.
    case enumProgressBarProp_StyleKind:
        *static_cast<DWORD*>(pValue) = m_dwKind;
        return S_OK;
    case enumProgressBarProp_Range:
    {
        PBRANGE range;
        // The message fills in both limits through the pointer; TRUE only selects which one it
        // also returns, and that result is not used.
        SendMessageW(m_hWnd, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
        *static_cast<ProgressRangeValue*>(pValue) = ProgressRangeValue{range.iLow, range.iHigh};
        return S_OK;
    }
    case enumProgressBarProp_Pos:
        *static_cast<INT*>(pValue) = static_cast<INT>(SendMessageW(m_hWnd, PBM_GETPOS, 0, 0));
        return S_OK;
    default:
        return CtrlErr_BadArgument;
    }
}

LRESULT CNProgressBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT)
    {
        return PaintCovered(message, wParam, lParam);
    }
    return CWindowedControl::WindowProc(message, wParam, lParam);
}
