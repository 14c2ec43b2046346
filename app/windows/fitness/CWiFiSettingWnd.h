#pragma once

// The fitness device's Wi-Fi settings: the networks the device sees, each
// with its connected mark, lock and signal; the user connects the device to
// one (typing the key of a secured network) or deletes one from it. Scan,
// connect and delete each run on a worker of the window while the list is
// hidden behind the busy bar and every control is disabled; closing waits
// for a running request (a scan may take the device up to two minutes).
// The typed key lives in the client's record only for the connect request.

#include "app/windows/fitness/QuillonWndBase.h"
#include "app/windows/fitness/WifiNetworkList.h"

constexpr DWORD kEventWifiScan = 2577;
constexpr DWORD kEventWifiConnect = 2578;
constexpr DWORD kEventWifiDelete = 2579;
constexpr DWORD kEventWifiRowSelected = 2580;
constexpr DWORD kEventWifiRowUnselected = 2581;
constexpr DWORD kEventWifiRowOther = 2582;
constexpr DWORD kEventWifiFirstClose = 2583;
constexpr DWORD kEventWifiSecondClose = 2584;
constexpr DWORD kEventWifiKeyChanged = 2597;

class CWiFiSettingWnd : public CQuillonWnd
{
public:
    enum Ctrl
    {
        Description,
        Status,
        List,
        KeyLabel,
        Busy,
        Key,
        Scan,
        Connect,
        Delete,
        FirstClose,
        SecondClose,
        CtrlCount
    };

    CWiFiSettingWnd(CPopupWnd* pParent, CResModule* pResModule);
    ~CWiFiSettingWnd() override;

    BOOL OnInitWnd() override;
    bool OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue) override;
    bool OnUserMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnClose() override;
    void OnWndNotify(DWORD dwType, DWORD dwState, DWORD dwParam) override;

    CBaseControl* Control(Ctrl nCtrl) const { return m_ctrls[nCtrl]; }
    const CWifiNetworkList& Networks() const { return m_list; }

private:
    void SetUiState(int nState, bool bEnable);
    void ShowBusy(bool bBusy);
    void StartScan();
    void StartConnect();
    void StartDelete();
    void OnConnectResult(std::int32_t nResult);

    CBaseControl* m_ctrls[CtrlCount] = {};
    CWifiNetworkList m_list;
};
