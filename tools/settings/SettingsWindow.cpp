/*
 * Shows the settings window and stores what the user chose in it. CMainWnd owns the frame and
 * creates a CSettingsPage, which makes the controls and fills them from the stored language and
 * the profile's Default.ini. Button clicks come back as control events to CMainWnd, which hands OK
 * to the page and ends the dialog itself on Cancel. The page ends the dialog after both settings
 * are dealt with; a refused or failed save leaves it open. The window shares itself and its
 * strategy with the CWndMgt registry until OnUninitWnd withdraws them.
 */
#include "tools/settings/SettingsWindow.h"

#include "app/ui/controls/CNButton.h"
#include "app/ui/controls/CNComboBox.h"
#include "app/ui/controls/CNPanel.h"
#include "app/ui/controls/CNStatic.h"
#include "app/ui/controls/ControlHelpers.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/support/UILanguage.h"
#include "app/ui/support/UIMetrics.h"
#include "app/ui/windows/CMsgBoxWnd.h"
#include "platform/base/case.h"
#include "platform/base/debug_output.h"
#include "platform/base/format.h"
#include "platform/base/last_error.h"
#include "platform/config/profile.h"
#include "platform/fs/damaged_file.h"
#include "platform/fs/paths.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/combo_box.h"
#include "platform/ui/metrics.h"
#include "platform/ui/parent_window.h"
#include "platform/ui/window.h"
#include "tools/settings/SettingsFiles.h"

#include <filesystem>
#include <string_view>
#include <system_error>

using namespace platform::ui;

// The order is also that of the list's rows: a selected row number is used directly as an index
// into this table. A new language needs a row here and a matching kLanguageCount.
const LanguageRow LanguageTable[kLanguageCount] = {
    {u"DAN", u"Dansk"},
    {u"NLD", u"Nederlandse"},
    {u"ENG", u"English (United Kingdom)"},
    {u"ENU", u"English (United States)"},
    {u"FIN", u"Suomen"},
    {u"FRA", u"Français (France)"},
    {u"FRC", u"Français (Canada)"},
    {u"DEU", u"Deutsch"},
    {u"ELL", u"Ελληνικά"},
    {u"ITA", u"Italiano"},
    {u"JPN", u"日本語"},
    {u"KOR", u"한글"},
    {u"NOR", u"Norsk"},
    {u"PLK", u"Polska"},
    {u"PTB", u"Português (Brasil)"},
    {u"PTG", u"Português (Portugal)"},
    {u"ESL", u"Español (América latina)"},
    {u"ESP", u"Español (España)"},
    {u"SVE", u"Svenska"},
    {u"CHS", u"简体中文"},
    {u"CHT", u"繁體中文"},
};

namespace
{
constexpr const char16_t* kSyncSection = u"Additional Profile Info";
constexpr const char16_t* kSyncKey = u"IsAutoSync";
constexpr COLORREF kWhite = 0xFFFFFF;
// "... could not be stored in the folder %s ...".
constexpr UINT kSaveFailedText = 3940;
// Wide enough for the longest language name; a combo box's height is that
// of its dropped list: room for several rows.
constexpr INT kLanguageListWidth = 250;
constexpr INT kLanguageListDrop = 200;

// The labels lie on the white panel, not on boxes of the dialog's grey.
void OnWhite(CBaseControl* label)
{
    // Properties are passed by address, hence the local copy of the constant. A label that could
    // not be made is skipped.
    DWORD white = kWhite;
    if (label != nullptr)
    {
        (void)label->SetProperty(enumStaticProp_BkColor, &white, 0);
    }
}

// 2 * (250 - the frame width), the width the buttons are placed from.
int ButtonBase()
{
    // With a frame of 4 this is 492: the check box becomes 492 - 38 = 454 wide, OK starts at 272
    // and Cancel at 382.
    return 2 * (250 - GetSystemMetrics(SM_CXFRAME));
}

} // namespace

// The file path is built from the parameter and not from m_strWorkingFolder, so it does not depend
// on the order in which the members are initialised.
CSettingsPage::CSettingsPage(CMainWnd* pWnd, CResModule* pResModule,
                             const std::u16string& workingFolder, bool hideLanguage)
    : m_pWnd(pWnd), m_pResModule(pResModule), m_bHideLanguage(hideLanguage),
      m_strWorkingFolder(workingFolder), m_strSettingsFile(workingFolder + u"/Default.ini")
{
    platform::base::OutputDebugStringW((m_strSettingsFile + u"\n").c_str());
}

// Each control is made only while its pointer is null, so a second call adds just what is missing.
// A control that fails does not change the result: FALSE means there is no window to put them in,
// and the methods that use the controls check for null themselves.
BOOL CSettingsPage::CreateControls()
{
    if (m_pWnd == nullptr)
    {
        return FALSE;
    }
    auto make = [this](DWORD type, const void* params, const NotifyBinding* bindings)
    { return m_pWnd->CreateControl(type, params, bindings, 0, 0, 0, m_pResModule, nullptr); };
    const int base = ButtonBase();
    // With the language hidden both pointers stay null, which OnOK allows for by testing the same
    // flag first.
    if (!m_bHideLanguage)
    {
        if (m_pLanguageLabel == nullptr)
        {
            static const StaticCreateParams label{213, 0, 16, 18, 90, 20, 0};
            m_pLanguageLabel = make(enumCtrlType_Static, &label, nullptr);
            OnWhite(m_pLanguageLabel);
        }
        if (m_pLanguageList == nullptr)
        {
            static const ComboBoxCreateParams list{
                static_cast<DWORD>(CBS_DROPDOWNLIST | WS_VSCROLL), 116, 18, kLanguageListWidth,
                kLanguageListDrop};
            m_pLanguageList = make(enumCtrlType_ComboBox, &list, nullptr);
            if (m_pLanguageList != nullptr)
            {
                SetUpLanguageList();
            }
        }
    }
    if (m_pSyncLabel == nullptr)
    {
        static const StaticCreateParams label{496, 0, 16, 68, 90, 20, 0};
        m_pSyncLabel = make(enumCtrlType_Static, &label, nullptr);
        OnWhite(m_pSyncLabel);
    }
    if (m_pSyncCheck == nullptr)
    {
        // Not static like the label's parameters, because the width depends on the frame metric
        // read at run time.
        const ButtonCreateParams check{495, 2, 16, 98, base - 38, 40, 0};
        m_pSyncCheck = make(enumCtrlType_Button, &check, nullptr);
        if (m_pSyncCheck != nullptr)
        {
            SetUpSyncCheck();
        }
    }
    // The panel takes over the four controls, so all of them must exist first. With the language
    // hidden there is no panel, and the sync controls stay directly in the window.
    if (!m_bHideLanguage && m_pPanel == nullptr && m_pLanguageLabel && m_pLanguageList &&
        m_pSyncLabel && m_pSyncCheck)
    {
        static const PanelCreateParams panel{2, kWhite, kWhite, 0, 0, 500, 248, 0};
        m_pPanel = make(enumCtrlType_Panel, &panel, nullptr);
        if (m_pPanel != nullptr)
        {
            // These positions and sizes repeat the ones the controls were created with; a change
            // to the layout has to be made in both places.
            const PanelHostValue hosted[] = {
                {m_pLanguageLabel, 16, 18, 90, 20},
                {m_pLanguageList, 116, 18, kLanguageListWidth, kLanguageListDrop},
                {m_pSyncLabel, 16, 68, 90, 20},
                {m_pSyncCheck, 16, 98, base - 38, 40}};
            for (const PanelHostValue& host : hosted)
            {
                (void)m_pPanel->SetProperty(enumPanelProp_HostWindow, &host, 0);
            }
        }
    }
    if (m_pOk == nullptr)
    {
        // The entry of zeros ends the list. A click becomes the event IDC_SETTINGS_OK, which
        // CMainWnd::OnCtrlEvent handles.
        static const NotifyBinding bindings[] = {{BN_CLICKED, IDC_SETTINGS_OK}, {0, 0}};
        const ButtonCreateParams ok{114, 0, base - 220, 260, 88, 25, 0};
        m_pOk = make(enumCtrlType_Button, &ok, bindings);
        static_cast<void>(MakeDefaultButton(m_pOk));
    }
    if (m_pCancel == nullptr)
    {
        static const NotifyBinding bindings[] = {{BN_CLICKED, IDC_SETTINGS_CANCEL}, {0, 0}};
        const ButtonCreateParams cancel{117, 0, base - 110, 260, 88, 25, 0};
        m_pCancel = make(enumCtrlType_Button, &cancel, bindings);
    }
    return TRUE;
}

// Adds one row for each table entry and selects the stored language. The row chosen here is kept
// in m_nInitialLanguage, against which OnOK later detects a change. A stored code of "deu", for
// example, matches DEU and selects row 7.
void CSettingsPage::SetUpLanguageList()
{
    // The preset "0" matches no row, so if no code is written here the US English fallback below
    // applies.
    WCHAR code[128] = u"0";
    GetUILanguageCode(code);
    for (int row = 0; row < kLanguageCount; ++row)
    {
        const ComboInsertValue item{-1, LanguageTable[row].name};
        (void)m_pLanguageList->SetProperty(enumComboBoxProp_InsertItem, &item, 0);
        // The store itself takes its codes without regard to case.
        if (m_nInitialLanguage < 0 &&
            platform::base::EqualsAsciiNoCase(code, LanguageTable[row].code))
        {
            m_nInitialLanguage = row;
        }
    }
    // Without a stored language (or with one of no row) the programs speak
    // US English: the list shows that, and OK unchanged stores nothing.
    for (int row = 0; m_nInitialLanguage < 0 && row < kLanguageCount; ++row)
    {
        if (std::u16string_view(LanguageTable[row].code) == u"ENU")
        {
            m_nInitialLanguage = row;
        }
    }
    INT selection = m_nInitialLanguage;
    (void)m_pLanguageList->SetProperty(enumComboBoxProp_CurSel, &selection, 0);
    ApplyDefaultCtrlFont(*m_pLanguageList, enumComboBoxProp_Font);
}

// Loads the stored flag into the check box and sets the box's look. Without a settings file
// m_nAutoSync keeps the value it had.
void CSettingsPage::SetUpSyncCheck()
{
    if (IsPlainFile(m_strSettingsFile))
    {
        // Any number other than 0 counts as on: a stored 5 becomes 1, the value the check property
        // is given.
        m_nAutoSync = static_cast<INT>(platform::config::GetPrivateProfileInt(
                          kSyncSection, kSyncKey, 0, m_strSettingsFile.c_str())) != 0
                          ? 1
                          : 0;
    }
    DWORD check = static_cast<DWORD>(m_nAutoSync);
    (void)m_pSyncCheck->SetProperty(enumButtonProp_Check, &check, 0);
    DWORD white = kWhite;
    (void)m_pSyncCheck->SetProperty(enumButtonProp_BkColor, &white, 0);
    DWORD multiline = static_cast<DWORD>(BS_MULTILINE);
    (void)m_pSyncCheck->SetProperty(enumButtonProp_Style, &multiline, 0);
}

// The list must exist, which OnOK makes sure of before it calls. The -1 for a failed query falls
// outside the table's range, so OnOK then leaves the language alone.
int CSettingsPage::CurrentSelection() const
{
    INT selection = -1;
    if (m_pLanguageList->GetProperty(enumComboBoxProp_CurSel, &selection, 0) != S_OK)
    {
        return -1;
    }
    return selection;
}

// Stores the language first and the sync flag second, and closes the window only when nothing
// failed. The steps are not undone together: if the flag cannot be written, a language confirmed
// just before stays stored.
bool CSettingsPage::OnOK()
{
    if (!m_bHideLanguage)
    {
        if (m_pLanguageList == nullptr)
        {
            platform::base::OutputDebugStringW(u"TSYCC: no language list, nothing stored\n");
            return false;
        }
        const int selection = CurrentSelection();
        // An unchanged selection stores nothing: the stored code stays as it is.
        if (selection != m_nInitialLanguage && selection >= 0 && selection < kLanguageCount)
        {
            // Any answer but 1 stops here, before the sync flag is written, and the window stays
            // open with the user's choices.
            if (ConfirmLanguageChange() != 1)
            {
                return false;
            }
            SetUILanguageCode(LanguageTable[selection].code);
            // Moving the reference row keeps a second OK, after a failed sync save, from asking
            // about the same language again.
            m_nInitialLanguage = selection;
        }
    }
    if (!SaveAutoSync())
    {
        platform::base::OutputDebugStringW(
            u"TSYCC: the automatic-sync setting was not written to ");
        platform::base::OutputDebugStringW(m_strSettingsFile.c_str());
        platform::base::OutputDebugStringW(u"\n");
        ReportSaveFailure(m_strWorkingFolder);
        return false;
    }
    m_pWnd->EndDialog(0);
    return true;
}

// Returns the box's own result, which OnOK compares with 1. A text missing from the resources
// counts as empty, so the question is asked even then.
INT_PTR CSettingsPage::ConfirmLanguageChange()
{
    MsgBoxParams params{
        m_pWnd->GetSafeHwnd(), m_pResModule, 2, 4, 370, 230, 1, 0, 0, nullptr, 0xE8A200, 0x10000};
    const std::u16string caption = LoadWholeString(m_pResModule, 494).value_or(u"");
    // Two texts are joined with a blank line between them, and the result is cut to 1299 UTF-16
    // units: one of 1400 loses its last 101.
    std::u16string message = LoadWholeString(m_pResModule, 429).value_or(u"") + u"\r\n\r\n" +
                             LoadWholeString(m_pResModule, 558).value_or(u"");
    if (message.size() > 1299)
    {
        message.resize(1299);
    }
    CMsgBoxWnd box(&params, caption.c_str(), message.c_str());
    return box.ShowModal();
}

void CSettingsPage::ReportSaveFailure(const std::u16string& folder)
{
    MsgBoxParams params{
        m_pWnd->GetSafeHwnd(), m_pResModule, 0, 4, 370, 200, 1, 0, 0, nullptr, 0xE8A200, 0x10000};
    const std::u16string caption = LoadWholeString(m_pResModule, 494).value_or(u"");
    CMsgBoxWnd box(&params, caption.c_str(), SaveFailureText(folder).c_str());
    (void)box.ShowModal();
}

// The loaded text serves as the format string and gets one argument, so each translation must hold
// a single %s and no other placeholder. If the text is missing, the message is just the folder.
std::u16string CSettingsPage::SaveFailureText(const std::u16string& folder) const
{
    const std::u16string text = LoadWholeString(m_pResModule, kSaveFailedText).value_or(u"%s");
    return platform::base::Format(text.c_str(), folder.c_str());
}

// Writes the flag whether or not it was changed. A failed write is tried once more, and only when
// the file could not be decoded; all other errors go back to OnOK, which reports them.
bool CSettingsPage::SaveAutoSync()
{
    if (m_pSyncCheck == nullptr)
    {
        return false;
    }
    DWORD checked = 0;
    if (m_pSyncCheck->GetProperty(enumButtonProp_Check, &checked, 0) != S_OK)
    {
        return false;
    }
    const char16_t* value = checked ? u"1" : u"0";
    if (platform::config::WritePrivateProfileString(kSyncSection, kSyncKey, value,
                                                    m_strSettingsFile.c_str()))
    {
        return true;
    }
    // The error has to be read before any other call can replace it.
    if (platform::base::GetLastError() != ERROR_NO_UNICODE_TRANSLATION)
    {
        return false;
    }
    // A file that does not decode is never rewritten in place: what it
    // holds is kept beside it, and the setting goes to a new file.
    const std::optional<std::filesystem::path> aside =
        platform::fs::SetAsideDamagedFile(platform::fs::PathFromWide(m_strSettingsFile));
    // If the damaged file cannot be moved away, nothing is written and its contents stay where
    // they are.
    if (!aside)
    {
        return false;
    }
    platform::base::OutputDebugStringW((u"TSYCC: a damaged settings file was set aside as " +
                                        platform::fs::WideFromPath(*aside) + u"\n")
                                           .c_str());
    return platform::config::WritePrivateProfileString(kSyncSection, kSyncKey, value,
                                                       m_strSettingsFile.c_str()) != FALSE;
}

// The resource module is borrowed and must outlive the window. The window starts without a parent
// and with an empty title; OnInitWnd supplies both where it can.
CMainWnd::CMainWnd(const RECT* pRect, CResModule* pResModule, std::u16string workingFolder,
                   bool hideLanguage)
    : CPopupWnd(nullptr, pRect, u"", TRUE), m_pResModule(pResModule),
      m_strWorkingFolder(std::move(workingFolder)), m_bHideLanguage(hideLanguage)
{
}

CMainWnd::~CMainWnd() = default;

std::unique_ptr<CSettingsPage> CMainWnd::MakePage()
{
    return std::make_unique<CSettingsPage>(this, m_pResModule, m_strWorkingFolder, m_bHideLanguage);
}

// Registers the window, then sets its look, and then builds the page, which needs the window to
// create controls in. FALSE is returned without a registry or a page; a missing icon or title does
// not stop the start.
BOOL CMainWnd::OnInitWnd()
{
    // Opened from the main program's window, it is a dialog of that window.
    static_cast<void>(platform::ui::BelongToParentWindow(m_hWnd));
    CWndMgt* registry = CWndMgt::GetInstance();
    if (registry == nullptr)
    {
        return FALSE;
    }
    registry->m_pMainWnd = this;
    m_pStrategy = std::make_unique<CMultipleWndStrategy>();
    // The registry gets a bare pointer while m_pStrategy keeps ownership, so OnUninitWnd must
    // clear it before the strategy is destroyed.
    registry->m_pStrategy = m_pStrategy.get();
    m_hWatcher = registry->StartWatcher();

    SetWndProperty(enumWndProp_Pointer6, GetDefaultCtrlFont());
    SetWndProperty(enumWndProp_NoOp, u"");
    const COLORREF caption = 0xDDDDDD;
    SetWndProperty(enumWndProp_CaptionColor, &caption);
    const INT minimum[2] = {640, 400};
    SetWndProperty(enumWndProp_MinSize, minimum);
    const COLORREF white = kWhite;
    SetWndProperty(enumWndProp_BkColor, &white);
    const BYTE no = 0;
    SetWndProperty(enumWndProp_MinimizeBox, &no);

    m_pPage = MakePage();
    if (!m_pPage)
    {
        return FALSE;
    }
    m_pPage->CreateControls();

    if (HICON icon = m_pResModule->LoadIcon(101, 0, 0))
    {
        // The same icon is set as the small one (0) and the big one (1).
        SendMessageW(m_hWnd, WM_SETICON, 0, reinterpret_cast<LPARAM>(icon));
        SendMessageW(m_hWnd, WM_SETICON, 1, reinterpret_cast<LPARAM>(icon));
    }
    WCHAR title[64] = {};
    // ActivateRunningInstance looks for a window whose title equals kSettingsMutexName, so it can
    // find this one only if string 103 has that very text. If the string cannot be loaded, the
    // title stays empty.
    if (m_pResModule->LoadString(103, title, 64))
    {
        SetWindowTextW(m_hWnd, title);
    }
    return TRUE;
}

// Undoes OnInitWnd. The page goes first, while the registry entries are still in place. Without a
// registry there is nothing to withdraw, and the strategy is released with the window.
void CMainWnd::OnUninitWnd()
{
    m_pPage.reset();
    CWndMgt* registry = CWndMgt::GetInstance();
    if (registry == nullptr)
    {
        return;
    }
    registry->StopWatcher(m_hWatcher);
    m_hWatcher = nullptr;
    // Each entry is cleared only if it is still this window's own, so one set by another window in
    // the meantime is kept.
    if (registry->m_pMainWnd == this)
    {
        registry->m_pMainWnd = nullptr;
    }
    if (registry->m_pStrategy == m_pStrategy.get())
    {
        registry->m_pStrategy = nullptr;
    }
    m_pStrategy.reset();
}

bool CMainWnd::OnClose()
{
    return true;
}

void CMainWnd::OnDeferredStart() {}

// Posts the event of the Cancel button instead of ending the dialog here, so Escape is dealt with
// after the current message and takes the same way out, storing nothing.
void CMainWnd::OnEscape()
{
    PostMessageW(m_hWnd, WM_TSY_CONTROL_EVENT, IDC_SETTINGS_CANCEL, 0);
}

// True means the event was handled. OK counts as handled even when the page refuses to close; its
// result is not needed because the page ends the dialog itself.
bool CMainWnd::OnCtrlEvent(DWORD dwEventId, DWORD_PTR)
{
    switch (dwEventId)
    {
    case IDC_SETTINGS_OK:
        if (m_pPage)
        {
            (void)m_pPage->OnOK();
        }
        return true;
    case IDC_SETTINGS_CANCEL:
        EndDialog(0);
        return true;
    default:
        return false;
    }
}

bool CMainWnd::OnUserMessage(UINT, WPARAM, LPARAM)
{
    return false;
}

bool CMainWnd::OnTimer(UINT_PTR)
{
    return false;
}
