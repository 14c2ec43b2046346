/*
 * Builds a small prompt from a control table and answers its two buttons. Both record the check
 * box and end the dialog with 0; one also opens the site.
 */
#include "app/windows/fitness/COpenStridexWnd.h"

namespace
{
using K = PageCtrlSpec;
constexpr PageCtrlSpec kOpenStridexCtrls[] = {
    {K::Text, 737, 20, 10, 380, 60, 0},
    {K::Text, 738, 20, 55, 380, 60, 0},
    {K::CheckBox, 739, 200, 110, 360, 20, 0},
    {K::DefaultButton, 740, 145, 140, 80, 25, kEventStridexClose},
    {K::Button, 741, 250, 140, 150, 25, kEventStridexOpen},
};
} // namespace

COpenStridexWnd::COpenStridexWnd(CPopupWnd* pParent, CResModule* pResModule)
    : CQuillonWnd(pParent, pResModule, enumWndType_OpenStridex)
{
}

BOOL COpenStridexWnd::OnInitWnd()
{
    CQuillonWnd::OnInitWnd();
    SetBackground(0xFFFFFF);
    CBaseControl* ctrls[std::size(kOpenStridexCtrls)] = {};
    MakeCtrls(kOpenStridexCtrls, std::size(kOpenStridexCtrls), ctrls);
    // Index 2 is the check box's row in the table, so moving rows means changing this.
    m_pCheck = ctrls[2];
    return TRUE;
}

bool COpenStridexWnd::OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue)
{
    if (dwEventId != kEventStridexClose && dwEventId != kEventStridexOpen)
    {
        return CQuillonWnd::OnCtrlEvent(dwEventId, dwValue);
    }
    // An unticked box leaves the flag alone; nothing here clears it.
    if (IsChecked(m_pCheck))
    {
        m_pClient->SetOpenActiveFlag();
    }
    if (dwEventId == kEventStridexOpen)
    {
        OpenStridexSite(m_hWnd);
    }
    EndDialog(0);
    return true;
}
