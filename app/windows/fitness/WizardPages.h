#pragma once

// The pages of the fitness-device wizard: sign in or create an account,
// register the phone with it (or let it replace one of the account's
// devices), set up the phone's Wi-Fi, and finish. Each page opens the page
// that follows it and shows its predecessor again on Back; the progress
// pages run the client's slow requests on their workers and move on by
// the result. A failed request shows its message and leaves the user on
// the page before it, for another attempt; once an account was created,
// another attempt for it only adds the phone.

#include "app/windows/fitness/QuillonWndBase.h"
#include "app/windows/fitness/WifiNetworkList.h"

#include <optional>

// Control events of the pages.
constexpr DWORD kEventSetupBack = 2562;
constexpr DWORD kEventSignInNext = 2563;
constexpr DWORD kEventSignInMail = 2566;
constexpr DWORD kEventSignInPassword = 2567;
constexpr DWORD kEventFinish = 2568;
constexpr DWORD kEventSetupNext = 2569;
constexpr DWORD kEventCreateAccount = 2570;
constexpr DWORD kEventSignUpBack = 2571;
constexpr DWORD kEventSignUpName = 2572;
constexpr DWORD kEventSignUpMail = 2573;
constexpr DWORD kEventSignUpPassword = 2574;
constexpr DWORD kEventSignUpConfirm = 2575;
constexpr DWORD kEventSignUpNext = 2576;
constexpr DWORD kEventSetupScan = 2577;
constexpr DWORD kEventSetupConnect = 2578;
constexpr DWORD kEventSetupRowSelected = 2580;
constexpr DWORD kEventSetupRowUnselected = 2581;
constexpr DWORD kEventSetupRowOther = 2582;
constexpr DWORD kEventFinishBack = 2585;
constexpr DWORD kEventReplaceAdd = 2586;
constexpr DWORD kEventReplaceReplace = 2587;
constexpr DWORD kEventReplaceRowSelected = 2588;
constexpr DWORD kEventReplaceRowUnselected = 2589;
constexpr DWORD kEventReplaceRowOther = 2590;
constexpr DWORD kEventSetupSkip = 2591;
constexpr DWORD kEventReplaceNext = 2592;
constexpr DWORD kEventReplaceBack = 2593;
constexpr DWORD kEventCreatedNext = 2594;
constexpr DWORD kEventSetupKeyChanged = 2597;
constexpr DWORD kEventSignInLink = 2598;
constexpr DWORD kEventFinishLink = 2599;

// What the account and the device pages share: the message of a phone the
// account could not take, and the longest text of a field.
constexpr UINT kWizardTextNotAdded = 3902;
constexpr int kWizardFieldChars = 259;

// A page's controls by their place in its table.
class CWizardInputPage : public CQuillonWndBase
{
public:
    CWizardInputPage(CPopupWnd* pParent, CResModule* pResModule, DWORD dwType,
                     const PageCtrlSpec* pSpecs, std::size_t nCount);
    BOOL OnInitWnd() override;
    CBaseControl* Control(std::size_t nIndex) const
    {
        return nIndex < m_ctrls.size() ? m_ctrls[nIndex] : nullptr;
    }

protected:
    const PageCtrlSpec* m_pSpecs;
    std::vector<CBaseControl*> m_ctrls;
};

class CSignInWnd : public CWizardInputPage
{
public:
    enum Ctrl
    {
        Mail = 5,
        Password = 7,
        Next = 11,
    };
    CSignInWnd(CPopupWnd* pParent, CResModule* pResModule);
    ~CSignInWnd() override;

    BOOL OnInitWnd() override;
    bool OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue) override;
    void GoNext() override;

    CQuillonWndBase* SignInProcessPage() const { return m_signingIn.page.get(); }
    CQuillonWndBase* SignUpPage() const { return m_signUp.page.get(); }

protected:
    bool AsksBeforeQuit() const override { return true; }

private:
    void UpdateNext();

    std::unique_ptr<AccountCredentials> m_pCredentials;
    Successor m_signingIn;
    Successor m_signUp;
};

class CWizardProgressPage : public CQuillonWndBase
{
public:
    CWizardProgressPage(CPopupWnd* pParent, CResModule* pResModule, DWORD dwType, UINT nStatusId);
    BOOL OnInitWnd() override;
    CBaseControl* StatusText() const { return m_pStatus; }

protected:
    bool IsProgressPage() const override { return true; }
    // The add-device failure: its message, then back to the page before.
    void ShowAddFailure(UINT nMessageId);
    UINT m_nStatusId;
};

class CSignInProcessWnd : public CWizardProgressPage
{
public:
    CSignInProcessWnd(CPopupWnd* pParent, CResModule* pResModule);
    ~CSignInProcessWnd() override;

    void SetPageData(void* pData) override;
    void GoNext() override;
    bool OnUserMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    CQuillonWndBase* SetupWiFiPage() const { return m_wifi.page.get(); }
    CQuillonWndBase* ReplacePage() const { return m_replace.page.get(); }

private:
    AccountCredentials* m_pCredentials = nullptr;
    bool m_bHasDevices = false;
    Successor m_wifi;
    Successor m_replace;
};

class CSignUpWnd : public CWizardInputPage
{
public:
    enum Ctrl
    {
        Name = 4,
        Mail = 6,
        Password = 8,
        Confirm = 10,
        Next = 12,
    };
    CSignUpWnd(CPopupWnd* pParent, CResModule* pResModule);
    ~CSignUpWnd() override;

    BOOL OnInitWnd() override;
    bool OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue) override;
    void GoNext() override;

    CQuillonWndBase* SignUpProcessPage() const { return m_creating.page.get(); }

protected:
    bool AsksBeforeQuit() const override { return true; }

private:
    void UpdateNext();

    std::unique_ptr<AccountCredentials> m_pCredentials;
    Successor m_creating;
};

class CSignUpProcessWnd : public CWizardProgressPage
{
public:
    CSignUpProcessWnd(CPopupWnd* pParent, CResModule* pResModule);
    ~CSignUpProcessWnd() override;

    void SetPageData(void* pData) override;
    void GoNext() override;
    bool OnUserMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    CQuillonWndBase* CreateFinishPage() const { return m_created.page.get(); }

private:
    AccountCredentials* m_pCredentials = nullptr;
    // The account this page created while the phone's add failed: another
    // attempt with the same login and password only adds the phone.
    std::optional<AccountCredentials> m_createdAccount;
    Successor m_created;
};

class CCreateFinishWnd : public CWizardInputPage
{
public:
    enum Ctrl
    {
        Title = 0,
        NameValue = 3,
        MailValue = 5,
        PasswordValue = 7,
        FirstBullet = 9,
        Next = 15,
    };
    CCreateFinishWnd(CPopupWnd* pParent, CResModule* pResModule);
    ~CCreateFinishWnd() override;

    BOOL OnInitWnd() override;
    bool OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue) override;
    void SetPageData(void* pData) override;
    void GoNext() override;

    CQuillonWndBase* SetupWiFiPage() const { return m_wifi.page.get(); }

protected:
    bool AsksBeforeQuit() const override { return true; }

private:
    AccountCredentials* m_pCredentials = nullptr;
    Successor m_wifi;
};

class CReplaceIDWnd : public CWizardInputPage
{
public:
    enum Ctrl
    {
        Devices = 0,
        Explanation = 3,
        AddOption = 4,
        ReplaceOption = 6,
        Hidden = 8,
        Next = 9,
    };
    CReplaceIDWnd(CPopupWnd* pParent, CResModule* pResModule);
    ~CReplaceIDWnd() override;

    BOOL OnInitWnd() override;
    bool OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue) override;
    void SetPageData(void* pData) override
    {
        m_pCredentials = static_cast<AccountCredentials*>(pData);
    }
    void GoBack() override;
    void GoNext() override;

    CQuillonWndBase* ReplaceProcessPage() const { return m_replacing.page.get(); }
    int SelectedDevice() const { return m_nSelected; }

protected:
    bool AsksBeforeQuit() const override { return true; }

private:
    int m_nSelected = -1;
    std::deque<std::u16string> m_rowTexts;
    std::unique_ptr<DeviceChoice> m_pChoice;
    AccountCredentials* m_pCredentials = nullptr;
    Successor m_replacing;
};

class CReplaceIDProcessWnd : public CWizardProgressPage
{
public:
    CReplaceIDProcessWnd(CPopupWnd* pParent, CResModule* pResModule);
    ~CReplaceIDProcessWnd() override;

    BOOL OnInitWnd() override;
    void SetPageData(void* pData) override;
    void GoNext() override;
    bool OnUserMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    CQuillonWndBase* SetupWiFiPage() const { return m_wifi.page.get(); }

private:
    DeviceChoice* m_pChoice = nullptr;
    Successor m_wifi;
};

class CSetupWiFiWnd : public CWizardInputPage
{
public:
    enum Ctrl
    {
        List = 3,
        Status = 4,
        Busy = 5,
        KeyLabel = 6,
        Key = 7,
        Refresh = 8,
        Connect = 9,
        Delete = 10,
        Skip = 11,
        Back = 12,
        Next = 13,
    };
    CSetupWiFiWnd(CPopupWnd* pParent, CResModule* pResModule);
    ~CSetupWiFiWnd() override;

    BOOL OnInitWnd() override;
    bool OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue) override;
    bool OnUserMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void GoNext() override;

    const CWifiNetworkList& Networks() const { return m_list; }
    CQuillonWndBase* FinishPage() const { return m_finish.page.get(); }
    int ScansStarted() const { return m_nScans; }

private:
    void SetUiState(int nState, bool bEnable);
    void ShowBusy(bool bBusy);
    void StartScan();
    void StartConnect();
    void OnConnectResult(std::int32_t nResult);

    CWifiNetworkList m_list;
    int m_nConnectedRow = -1;
    int m_nScans = 0;
    Successor m_finish;
};

class CSetupFinishWnd : public CWizardInputPage
{
public:
    CSetupFinishWnd(CPopupWnd* pParent, CResModule* pResModule);
    bool OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue) override;
    void GoNext() override;
};
