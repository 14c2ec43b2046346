#pragma once

// The settings program's window: the suite's user-interface language (a
// list of 21 languages) and automatic sync of the current profile (a check
// box in "Default.ini" of the profile's folder). OK stores both and closes;
// Cancel and the close button close without storing.
//
// The list preselects the row of the stored code, compared as the language
// store compares it (without case); with a code of no row nothing is
// preselected, and OK then stores a language only when the user picked one.

#include "app/ui/windows/CPopupWnd.h"

#include <memory>
#include <string>

class CResModule;
class CMainWnd;

constexpr DWORD IDC_SETTINGS_OK = 37;
constexpr DWORD IDC_SETTINGS_CANCEL = 38;
constexpr int kLanguageCount = 21;

struct LanguageRow
{
    const char16_t* code;
    const char16_t* name;
};
extern const LanguageRow LanguageTable[kLanguageCount];

class CSettingsPage
{
public:
    CSettingsPage(CMainWnd* pWnd, CResModule* pResModule, const std::u16string& workingFolder,
                  bool hideLanguage);

    BOOL CreateControls();
    // Stores what the window shows and closes it; false when nothing was
    // stored and the window stays open.
    bool OnOK();
    // 1 OK, 2 cancel, 0 when the box cannot be made.
    virtual INT_PTR ConfirmLanguageChange();
    // Tells the user in a box that the setting could not be stored in the folder.
    virtual void ReportSaveFailure(const std::u16string& folder);
    std::u16string SaveFailureText(const std::u16string& folder) const;
    // A settings file that no longer reads as one is set aside
    // (".damaged-<date>-<time>") and made anew, so the setting can be made.
    [[nodiscard]] bool SaveAutoSync();

    virtual ~CSettingsPage() = default;

    const std::u16string& GetSettingsFile() const { return m_strSettingsFile; }
    int GetInitialLanguageIndex() const { return m_nInitialLanguage; }
    CBaseControl* GetLanguageList() const { return m_pLanguageList; }
    CBaseControl* GetSyncCheck() const { return m_pSyncCheck; }
    CBaseControl* GetPanel() const { return m_pPanel; }
    CBaseControl* GetOkButton() const { return m_pOk; }
    CBaseControl* GetCancelButton() const { return m_pCancel; }

private:
    void SetUpLanguageList();
    void SetUpSyncCheck();
    int CurrentSelection() const;

    CMainWnd* m_pWnd;
    CResModule* m_pResModule;
    bool m_bHideLanguage;
    int m_nInitialLanguage = -1;
    std::u16string m_strWorkingFolder;
    std::u16string m_strSettingsFile;
    int m_nAutoSync = 0;
    CBaseControl* m_pPanel = nullptr;
    CBaseControl* m_pLanguageLabel = nullptr;
    CBaseControl* m_pLanguageList = nullptr;
    CBaseControl* m_pSyncLabel = nullptr;
    CBaseControl* m_pSyncCheck = nullptr;
    CBaseControl* m_pOk = nullptr;
    CBaseControl* m_pCancel = nullptr;
};

class CMainWnd : public CPopupWnd
{
public:
    CMainWnd(const RECT* pRect, CResModule* pResModule, std::u16string workingFolder,
             bool hideLanguage);
    ~CMainWnd() override;

    BOOL OnInitWnd() override;
    void OnUninitWnd() override;
    bool OnClose() override;
    void OnDeferredStart() override;
    bool OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue) override;
    bool OnUserMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnTimer(UINT_PTR nTimerId) override;

    CResModule* GetResModule() const { return m_pResModule; }
    CSettingsPage* GetPage() const { return m_pPage.get(); }

protected:
    // Escape is Cancel, as in any window of OK and Cancel.
    void OnEscape() override;
    // The page the window makes; a test's page answers the confirmation itself.
    virtual std::unique_ptr<CSettingsPage> MakePage();

    const std::u16string& WorkingFolder() const { return m_strWorkingFolder; }
    bool HideLanguage() const { return m_bHideLanguage; }

private:
    CResModule* m_pResModule;
    std::u16string m_strWorkingFolder;
    bool m_bHideLanguage;
    std::unique_ptr<CSettingsPage> m_pPage;
    std::unique_ptr<CMultipleWndStrategy> m_pStrategy;
    HANDLE m_hWatcher = nullptr;
};
