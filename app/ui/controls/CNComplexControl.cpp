/*
 * Hosts an owner-drawn grid, list or tree inside a plain child window and makes it look like any
 * other control to its owner. Create makes the window, then the hosted control within the margins,
 * and sets this object as its event sink. Properties travel down to the hosted control through
 * AccessData; its events come back through OnHostedEvent, which translates bound codes with
 * m_mapNotify and sends them to the parent window. The derived classes differ only in type, kind
 * and creation data.
 */
#include "app/ui/controls/CNComplexControl.h"

#include "platform/ui/window.h"

using namespace platform::ui;

BYTE HostGrayPixel(BYTE* red, BYTE* green, BYTE* blue)
{
    // The weights add up to 100000, so white stays 255, and the division rounds down: pure red
    // gives 255 * 29900 / 100000 = 76. All three channels are read before they are overwritten.
    const unsigned grey = (*red * 29900u + *green * 58700u + *blue * 11400u) / 100000u;
    *red = *green = *blue = static_cast<BYTE>(grey);
    return static_cast<BYTE>(grey);
}

CNComplexControlBase::CNComplexControlBase(DWORD dwType, DWORD dwKind)
    : m_dwType(dwType), m_dwKind(dwKind)
{
}

CNComplexControlBase::~CNComplexControlBase() = default;

void* CNComplexControlBase::GetCreatePart(const CtrlCreateParams* pParams, int nPart)
{
    auto* params =
        const_cast<ComplexCtrlCreateParams*>(static_cast<const ComplexCtrlCreateParams*>(pParams));
    if (nPart == 0)
    {
        return params;
    }
    // The row height is handed out as a pointer into the caller's record, not as a copy.
    return params ? &params->dwRowHeight : nullptr;
}

void CNComplexControlBase::OnHostedCreated(BOOL bCreated)
{
    // The call with FALSE comes before the new hosted control exists and does nothing here; it is
    // a hook for derived classes.
    if (!bCreated || !m_pHosted)
    {
        return;
    }
    m_pHosted->SetData(kDataPixelFunction, reinterpret_cast<void*>(&HostGrayPixel));
    if (const LOGFONTW* font = GetDefaultCtrlFont())
    {
        m_pHosted->SetData(kDataFont, const_cast<LOGFONTW*>(font));
    }
}

IControl* CNComplexControlBase::MakeHosted(DWORD dwKind, HWND hHost, const ControlCreateInfo& info,
                                           void* pExtra)
{
    return CreateOwnerDrawnControl(dwKind, hHost, &info, pExtra);
}

BOOL CNComplexControlBase::Create(HWND hParent, const CtrlCreateParams* pParams)
{
    if (!pParams)
    {
        return FALSE;
    }
    OnHostedCreated(FALSE);
    void* extra = GetCreatePart(pParams, 1);
    const auto* record = static_cast<const ComplexCtrlCreateParams*>(GetCreatePart(pParams, 0));
    if (!CreateEx(0, nullptr, u"", static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_TABSTOP),
                  record->x, record->y, record->cx, record->cy, hParent, 0))
    {
        return FALSE;
    }
    // A hosted control left from an earlier Create is let go before its pointer is replaced.
    ReleaseHosted();
    RECT client;
    GetClientRect(m_hWnd, &client);
    // The hosted control gets edges, not a width and height: a client area of 200 by 100 with
    // margins of 5 gives 5, 5, 195, 95.
    const ControlCreateInfo info{m_rcMargins.left, m_rcMargins.top,
                                 client.right - m_rcMargins.right,
                                 client.bottom - m_rcMargins.bottom, record->dwCtrlId};
    m_pHosted = MakeHosted(m_dwKind, m_hWnd, info, extra);
    if (!m_pHosted)
    {
        return FALSE;
    }
    // The sink is set before the first data is sent, so events raised by that data already arrive
    // here.
    m_pHosted->SetEventSink(this);
    OnHostedCreated(TRUE);
    return TRUE;
}

BOOL CNComplexControlBase::Destroy()
{
    // The hosted control goes first, while its host window still exists.
    ReleaseHosted();
    DestroyWindow();
    return TRUE;
}

BOOL CNComplexControlBase::BindNotifyEvent(DWORD dwCode, DWORD dwEventId, DWORD)
{
    m_mapNotify[dwCode] = dwEventId;
    // A code bound before Create is only kept in the map, where OnHostedEvent still finds it.
    if (m_pHosted)
    {
        m_pHosted->OnEventBound(1, dwCode);
    }
    return TRUE;
}

DWORD CNComplexControlBase::OnParentMessage(UINT, WPARAM, LPARAM)
{
    return 0;
}

HRESULT CNComplexControlBase::SetProperty(INT nId, const void* pValue, ULONGLONG)
{
    switch (nId)
    {
    case kHostPropMargins:
        if (pValue)
        {
            SetMargins(*static_cast<const RECT*>(pValue));
        }
        return S_OK;
    case kHostPropMarginColor:
        if (pValue)
        {
            SetMarginColor(*static_cast<const COLORREF*>(pValue));
        }
        return S_OK;
    default:
        // Without a hosted control the value is dropped and the call still succeeds, so Enable and
        // SetCovered also return TRUE then.
        return m_pHosted
                   ? m_pHosted->AccessData(0, static_cast<DWORD>(nId), const_cast<void*>(pValue))
                   : S_OK;
    }
}

HRESULT CNComplexControlBase::GetProperty(INT nId, void* pValue, ULONGLONG nullValueOk)
{
    // Reading takes the same path as writing: the hosted control fills the out field of the
    // caller's data in place.
    return SetProperty(nId, pValue, nullValueOk);
}

HWND CNComplexControlBase::GetSafeHwnd()
{
    return m_hWnd;
}

BOOL CNComplexControlBase::Enable(BOOL bEnable)
{
    const BOOL on = bEnable ? TRUE : FALSE;
    return SUCCEEDED(SetProperty(kDataEnable, &on, 0)) ? TRUE : FALSE;
}

BOOL CNComplexControlBase::SetCovered(BOOL bCovered)
{
    const BOOL on = bCovered ? TRUE : FALSE;
    return SUCCEEDED(SetProperty(kDataCovered, &on, 0)) ? TRUE : FALSE;
}

DWORD CNComplexControlBase::GetCtrlType()
{
    return m_dwType;
}

void CNComplexControlBase::OnHostedEvent(DWORD, DWORD dwCode, void* pData)
{
    // Events with an unbound code, or without a parent window to receive them, are dropped.
    auto bound = m_mapNotify.find(dwCode);
    HWND parent = m_hWnd ? GetParent(m_hWnd) : nullptr;
    if (bound != m_mapNotify.end() && parent)
    {
        SendMessageW(parent, WM_TSY_CONTROL_EVENT, bound->second, reinterpret_cast<LPARAM>(pData));
    }
}

CNGrid::CNGrid() : CNComplexControlBase(enumCtrlType_Grid, kOwnerDrawnGrid) {}

CNListEx::CNListEx() : CNComplexControlBase(enumCtrlType_ListEx, kOwnerDrawnList) {}

CNTreeEx::CNTreeEx() : CNComplexControlBase(enumCtrlType_TreeEx, kOwnerDrawnTree) {}

void* CNTreeEx::GetCreatePart(const CtrlCreateParams* pParams, int nPart)
{
    // The tree has no create extra, so its row height is never looked at.
    return nPart == 0 ? CNComplexControlBase::GetCreatePart(pParams, 0) : nullptr;
}
