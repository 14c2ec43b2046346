/*
 * Holds what does not depend on the window class of a control. SetProperty and GetProperty check
 * for null and pass on to the virtual handlers. BindNotifyEvent fills the notify map from which
 * OnParentMessage later picks the event to send to the parent.
 */
#include "app/ui/controls/CWindowedControl.h"

#include <algorithm>

using namespace platform::ui;

CWindowedControl::CWindowedControl(CResModule* pResModule, DWORD dwType, HRESULT failure,
                                   std::initializer_list<DWORD> codes)
    : m_pResModule(pResModule), m_hrFailure(failure), m_dwType(dwType), m_accepted(codes)
{
}

CWindowedControl::~CWindowedControl()
{
    m_mapNotify.clear();
    if (m_font)
    {
        // The control owns m_font, so a font stored there by a derived class must not be deleted
        // elsewhere.
        DeleteObject(m_font);
    }
}

BOOL CWindowedControl::Destroy()
{
    return DestroyWindow();
}

BOOL CWindowedControl::BindNotifyEvent(DWORD dwCode, DWORD dwEventId, DWORD)
{
    if (std::find(m_accepted.begin(), m_accepted.end(), dwCode) == m_accepted.end())
    {
        return FALSE;
    }
    // The first binding of a code wins: after 1 is bound to 21, binding it to 30 leaves 21 and
    // still answers TRUE.
    m_mapNotify.try_emplace(dwCode, dwEventId);
    return TRUE;
}

DWORD CWindowedControl::OnParentMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND parent = m_hWnd ? GetParent(m_hWnd) : nullptr;
    return FireCtrlEvent(message, wParam, lParam, parent, m_mapNotify);
}

HRESULT CWindowedControl::SetProperty(INT nId, const void* pValue, ULONGLONG nullValueOk)
{
    if (!pValue && nullValueOk != 1)
    {
        return CtrlErr_BadArgument;
    }
    return OnSetProperty(nId, pValue);
}

HRESULT CWindowedControl::GetProperty(INT nId, void* pValue, ULONGLONG nullValueOk)
{
    if (!pValue && nullValueOk != 1)
    {
        return CtrlErr_BadArgument;
    }
    return OnGetProperty(nId, pValue);
}

HWND CWindowedControl::GetSafeHwnd()
{
    return m_hWnd;
}

BOOL CWindowedControl::SetCovered(BOOL bCovered)
{
    m_bCovered = bCovered;
    if (m_hWnd)
    {
        InvalidateRect(m_hWnd, nullptr, FALSE);
    }
    return TRUE;
}

DWORD CWindowedControl::GetCtrlType()
{
    return m_dwType;
}

LRESULT CWindowedControl::PaintCovered(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The class has to paint first, because GreyOutWindow reads back the pixels already in the
    // window.
    LRESULT result = DefaultProc(message, wParam, lParam);
    if (m_bCovered)
    {
        GreyOutWindow(m_hWnd);
    }
    return result;
}
