/*
 * Drives a network list through scan, connect and delete requests. Each start method disables the
 * controls and hands a request to a worker; the worker's result comes back as a posted message,
 * and OnUserMessage turns the controls on again and updates the list. The first scan starts at
 * set-up. Controls and list are touched on the window's thread, while the worker bodies get just
 * the client pointer and a row number.
 */
#include "app/windows/fitness/CWiFiSettingWnd.h"

#include "app/ui/ownerdrawn/IControl.h"
#include "app/ui/windows/CMsgBoxWnd.h"
#include "platform/ui/window.h"

using namespace platform::ui;

namespace
{
constexpr UINT kTextScanning = 707;
constexpr UINT kTextConnecting = 742;
constexpr UINT kTextDeleting = 743;
constexpr int kScanWorker = 0;
constexpr int kConnectWorker = 1;
constexpr int kDeleteWorker = 2;
constexpr int kTextColumn = 378;

// The rows stand in the order of the Ctrl enum, because MakeCtrls stores each control under its
// row index. A row added or moved here needs the same change in the enum.
const PageCtrlSpec kWiFiCtrls[CWiFiSettingWnd::CtrlCount] = {
    {PageCtrlSpec::Text, 705, 20, 20, 380, 65, 0},
    {PageCtrlSpec::Centred, 707, 0, 130, 445, 20, 0},
    {PageCtrlSpec::Grid, 0, 20, 80, 380, 180, 0},
    {PageCtrlSpec::Text, 617, 20, 280, 100, 20, 0},
    {PageCtrlSpec::Marquee, 0, 60, 150, 310, 20, 0},
    {PageCtrlSpec::Password, 0, 20, 305, 197, 22, kEventWifiKeyChanged},
    {PageCtrlSpec::Button, 256, 300, 265, 80, 25, kEventWifiScan},
    {PageCtrlSpec::Button, 641, 20, 340, 85, 25, kEventWifiConnect},
    {PageCtrlSpec::Button, 706, 110, 340, 85, 25, kEventWifiDelete},
    {PageCtrlSpec::DefaultButton, 114, 235, 385, 80, 25, kEventWifiFirstClose},
    {PageCtrlSpec::Button, 117, 340, 385, 80, 25, kEventWifiSecondClose},
};

} // namespace

CWiFiSettingWnd::CWiFiSettingWnd(CPopupWnd* pParent, CResModule* pResModule)
    : CQuillonWnd(pParent, pResModule, enumWndType_WiFiSetting),
      m_list(pResModule, m_pClient, kTextColumn)
{
}

CWiFiSettingWnd::~CWiFiSettingWnd()
{
    // The workers use the client, so they must have ended before its list is cleared. The base
    // destructor joins too, but only after this body has run.
    JoinWorkers();
    m_pClient->ClearWifiList();
}

BOOL CWiFiSettingWnd::OnInitWnd()
{
    CQuillonWnd::OnInitWnd();
    SetBackground(0xFFFFFF);
    if (m_pResModule)
    {
        SetProgramIcon();
    }
    MakeCtrls(kWiFiCtrls, CtrlCount, m_ctrls);
    if (CBaseControl* grid = m_ctrls[List])
    {
        // The description's box reaches into the list's top; the list goes
        // in front of it, or its first row would show cut.
        SetWindowPos(grid->GetSafeHwnd(), HWND_TOP, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        // MakeCtrl binds one event per table row; the grid reports three, so its row carries event
        // 0 and they are bound here.
        grid->BindNotifyEvent(2, kEventWifiRowSelected, 0);
        grid->BindNotifyEvent(3, kEventWifiRowUnselected, 0);
        grid->BindNotifyEvent(1, kEventWifiRowOther, 0);
    }
    m_list.SetCtrls(
        {m_ctrls[List], m_ctrls[KeyLabel], m_ctrls[Key], m_ctrls[Connect], m_ctrls[Delete]});
    m_list.SetUpGrid();
    SetUiState(0, false);
    StartScan();
    return TRUE;
}

void CWiFiSettingWnd::ShowBusy(bool bBusy)
{
    if (m_ctrls[List])
    {
        m_ctrls[List]->Show(bBusy ? FALSE : TRUE);
    }
    for (Ctrl busy : {Busy, Status})
    {
        if (m_ctrls[busy])
        {
            m_ctrls[busy]->Show(bBusy ? TRUE : FALSE);
        }
    }
}

// States 2 and 3 (connect, delete) also switch the busy display; the other states leave that to
// the caller. State 4 follows a scan: with no networks found, SetUiState(4, true) turns on Scan,
// both close buttons and the caption's close, but keeps Connect, Delete and the key field off.
void CWiFiSettingWnd::SetUiState(int nState, bool bEnable)
{
    bool rows = bEnable;
    if (nState == 2 || nState == 3)
    {
        ShowBusy(!bEnable);
    }
    else if (nState == 4 && m_pClient->WifiNetworks().empty())
    {
        rows = false;
    }
    for (Ctrl row : {Connect, Delete, KeyLabel, Key})
    {
        EnableCtrl(m_ctrls[row], rows ? TRUE : FALSE);
    }
    for (Ctrl closing : {Scan, FirstClose, SecondClose})
    {
        EnableCtrl(m_ctrls[closing], bEnable ? TRUE : FALSE);
    }
    EnableClose(bEnable);
}

void CWiFiSettingWnd::StartScan()
{
    SetText(m_ctrls[Status], ResText(kTextScanning));
    // State 1 does not switch the busy display, so it is done here, and undone when the scan's
    // result arrives.
    ShowBusy(true);
    SetUiState(1, false);
    CQuillonWrapper* client = m_pClient;
    StartWorker(kScanWorker, [client] { return CWifiNetworkList::Scan(client); });
}

void CWiFiSettingWnd::StartConnect()
{
    if (m_list.Selected() < 0)
    {
        return;
    }
    SetText(m_ctrls[Status], ResText(kTextConnecting));
    SetUiState(2, false);
    // The row is fixed here, on the window's thread, and copied into the worker's body, which
    // never reads the list control itself.
    const int row = m_list.TakeKey();
    CQuillonWrapper* client = m_pClient;
    StartWorker(kConnectWorker, [client, row] { return CWifiNetworkList::Connect(client, row); });
}

void CWiFiSettingWnd::StartDelete()
{
    if (m_list.Selected() < 0)
    {
        return;
    }
    SetText(m_ctrls[Status], ResText(kTextDeleting));
    SetUiState(3, false);
    const int row = m_list.Selected();
    CQuillonWrapper* client = m_pClient;
    StartWorker(kDeleteWorker, [client, row] { return CWifiNetworkList::Delete(client, row); });
}

void CWiFiSettingWnd::OnConnectResult(std::int32_t nResult)
{
    SetUiState(2, true);
    const int row = m_list.Selected();
    // The key is forgotten before the outcome is looked at, so success and failure take the same
    // path here.
    m_list.ForgetKey(row);
    if (row < 0)
    {
        return;
    }
    if (nResult == 0)
    {
        m_list.MarkConnected(row, true);
        return;
    }
    // After a failure the row is selected again and its key controls refreshed before the error
    // box, which blocks until it is answered.
    m_list.SetRowSelected(row, true);
    m_list.UpdateKeyControls(row);
    ShowConnectError(nResult, m_list.Networks()[static_cast<std::size_t>(row)].ssid);
}

bool CWiFiSettingWnd::OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue)
{
    switch (dwEventId)
    {
    case kEventWifiScan:
        StartScan();
        return true;
    case kEventWifiConnect:
        StartConnect();
        return true;
    case kEventWifiDelete:
        StartDelete();
        return true;
    case kEventWifiRowSelected:
        m_list.SetRowSelected(RowOf(dwValue), true);
        m_list.UpdateKeyControls(RowOf(dwValue));
        return true;
    case kEventWifiRowUnselected:
        m_list.SetRowSelected(RowOf(dwValue), false);
        return true;
    case kEventWifiRowOther:
        return true;
    case kEventWifiFirstClose:
    case kEventWifiSecondClose:
        EndDialog(0);
        return true;
    case kEventWifiKeyChanged:
        m_list.OnKeyChanged();
        return true;
    default:
        return CQuillonWnd::OnCtrlEvent(dwEventId, dwValue);
    }
}

bool CWiFiSettingWnd::OnUserMessage(UINT message, WPARAM wParam, LPARAM)
{
    switch (message)
    {
    case WM_QUILLON_WIFI_SCAN_RESULT:
        ShowBusy(false);
        SetUiState(4, true);
        m_list.Fill();
        return true;
    case WM_QUILLON_WIFI_CONNECT_RESULT:
        OnConnectResult(static_cast<std::int32_t>(wParam));
        return true;
    case WM_QUILLON_WIFI_DELETE_RESULT:
        SetUiState(3, true);
        // Only a successful deletion (result 0) with a row still selected removes the connected
        // mark.
        if (static_cast<std::int32_t>(wParam) == 0 && m_list.Selected() >= 0)
        {
            m_list.MarkConnected(m_list.Selected(), false);
        }
        return true;
    default:
        return false;
    }
}

bool CWiFiSettingWnd::OnClose()
{
    // On a requested close an open message box is ended first, so that its modal loop can return.
    if (m_bClosing && m_pMsgBox)
    {
        m_pMsgBox->EndDialog(0);
    }
    return true;
}

void CWiFiSettingWnd::OnWndNotify(DWORD dwType, DWORD dwState, DWORD)
{
    if ((dwType == enumWndType_WiFiSetting || dwType == enumWndType_Dialog) &&
        dwState == kWndStateCloseRequested && m_hWnd)
    {
        // The flag lets OnClose tell this request from the user's own close. WM_CLOSE is posted,
        // so the notification returns before the window starts to close.
        m_bClosing = true;
        PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    }
}
