/*
 * Supplies the default behaviour of the control interface. Operations that need a concrete class
 * answer with failure, while showing, enabling and focus work on whatever window GetSafeHwnd
 * returns. A derived class that overrides only GetSafeHwnd therefore gets these working.
 */
#include "app/ui/controls/CBaseControl.h"

#include "platform/ui/input.h"
#include "platform/ui/window.h"

using namespace platform::ui;

CBaseControl::~CBaseControl() = default;
BOOL CBaseControl::Create(HWND, const CtrlCreateParams*)
{
    return FALSE;
}
BOOL CBaseControl::Destroy()
{
    return FALSE;
}
BOOL CBaseControl::BindNotifyEvent(DWORD, DWORD, DWORD)
{
    return FALSE;
}
DWORD CBaseControl::OnParentMessage(UINT, WPARAM, LPARAM)
{
    return static_cast<DWORD>(E_FAIL);
}
HRESULT CBaseControl::SetProperty(INT, const void*, ULONGLONG)
{
    return E_FAIL;
}
HRESULT CBaseControl::GetProperty(INT, void*, ULONGLONG)
{
    return E_FAIL;
}
HWND CBaseControl::GetSafeHwnd()
{
    return nullptr;
}

// The captureless callback gets the flag through its LPARAM. It returns TRUE so that the
// enumeration goes on to the next descendant.
BOOL CBaseControl::Enable(BOOL bEnable)
{
    HWND hwnd = GetSafeHwnd();
    if (!hwnd)
    {
        return FALSE;
    }
    EnableWindow(hwnd, bEnable);
    return EnumChildWindows(
        hwnd,
        [](HWND child, LPARAM enable)
        {
            EnableWindow(child, enable != 0);
            return TRUE;
        },
        bEnable);
}

BOOL CBaseControl::SetCovered(BOOL)
{
    return FALSE;
}
BOOL CBaseControl::ReservedOp(DWORD)
{
    return FALSE;
}

// ShowWindow reports whether the window was visible before, so FALSE can also follow a successful
// show. SW_SHOWNA shows without activating.
BOOL CBaseControl::Show(BOOL bShow)
{
    HWND hwnd = GetSafeHwnd();
    return hwnd ? ShowWindow(hwnd, bShow ? SW_SHOWNA : SW_HIDE) : FALSE;
}

BOOL CBaseControl::IsVisible()
{
    HWND hwnd = GetSafeHwnd();
    return hwnd ? IsWindowVisible(hwnd) : FALSE;
}

BOOL CBaseControl::HasFocus()
{
    HWND hwnd = GetSafeHwnd();
    return hwnd && GetFocus() == hwnd;
}

void CBaseControl::SetFocus()
{
    if (HWND hwnd = GetSafeHwnd())
    {
        // Qualified because the unqualified name would find this member.
        platform::ui::SetFocus(hwnd);
    }
}

DWORD CBaseControl::GetCtrlType()
{
    return 0;
}
