/*
 * Lays out the backup and restore choice dialog, fills it from Packhold's backup information and
 * turns its button events into a saved setting or a chosen operation. OnInitWnd builds the
 * controls, then the provider, then calls Fill, since each step uses what the one before it made.
 * A press on Backup or Restore runs Start, which leads through the space check, the confirmation
 * and the save; a refusal at one of these steps leaves the dialog open with a result of 0. The
 * information read by Fill is kept for the dialog's lifetime: Prepare and Save use it again, and
 * OnUninitWnd frees it.
 */
#include "app/windows/backup/CBRWindow.h"

#include "app/settings/ProfileMgt.h"
#include "app/ui/controls/CNButton.h"
#include "app/ui/controls/CNComboBox.h"
#include "app/ui/controls/CNEdit.h"
#include "app/ui/controls/CNPanel.h"
#include "app/ui/controls/CNStatic.h"
#include "app/ui/support/FolderHelpers.h"
#include "app/ui/support/FormatHelpers.h"
#include "app/ui/support/TimeRecord.h"
#include "app/ui/support/UIMetrics.h"
#include "app/ui/windows/CMsgBoxWnd.h"
#include "app/ui/windows/FolderPicker.h"
#include "app/windows/backup/BRMgtLogger.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/base/time.h"

#include <cstdio>

using namespace platform::ui;

namespace
{
// The {0, 0} entry ends each table, because CreateControl gets only a pointer and no count.
constexpr NotifyBinding kBackupBinding[] = {{0, kEventBRBackup}, {0, 0}};
constexpr NotifyBinding kRestoreBinding[] = {{0, kEventBRRestore}, {0, 0}};
constexpr NotifyBinding kCancelBinding[] = {{0, kEventBRCancel}, {0, 0}};
constexpr NotifyBinding kOkBinding[] = {{0, kEventBROk}, {0, 0}};
constexpr NotifyBinding kReminderBinding[] = {{0, kEventBRReminder}, {0, 0}};
constexpr NotifyBinding kBrowseBinding[] = {{0, kEventBRBrowse}, {0, 0}};
constexpr DWORD kMultiLineButton = 0x2000;
constexpr DWORD kCheckBoxKind = 2;

} // namespace

// The records of the controls, kept for the window's lifetime as the toolkit asks.
struct BRRecords
{
    StaticCreateParams backupTitle, backupText, lastBackup, folderLabel, restoreTitle, restoreText;
    ButtonCreateParams backup, reminder, browse, restore, ok, cancel;
    ComboBoxCreateParams period;
    EditCreateParams folder;
    PanelCreateParams band;
};

namespace
{
// "%m/%d/%Y %I:%M %p", its AM and PM those of every locale.
std::u16string DateText(double date)
{
    // A date that cannot be converted gives an empty text. The hour goes from 24 to 12 by
    // remainder, with 0 shown as 12: 00:05 becomes "12:05 AM", 12:05 becomes "12:05 PM" and 13:05
    // becomes "01:05 PM".
    SYSTEMTIME time{};
    if (!platform::base::VariantTimeToSystemTime(date, &time))
    {
        return {};
    }
    const int hour = time.wHour % 12 == 0 ? 12 : time.wHour % 12;
    char text[32];
    std::snprintf(text, sizeof text, "%02u/%02u/%04u %02d:%02u %s", time.wMonth, time.wDay,
                  time.wYear, hour, time.wMinute, time.wHour < 12 ? "AM" : "PM");
    return platform::base::Utf8ToUtf16(text);
}

std::u16string SizeText(std::int64_t bytes)
{
    // A size that cannot be formatted gives an empty text, so callers can append the result
    // without a check.
    WCHAR text[64] = {};
    return FormatFileSize(text, bytes) ? std::u16string(text) : std::u16string();
}

} // namespace

// Reads the text back from the control's window instead of composing it again, so it gives what is
// really displayed; empty before the control exists.
std::u16string CBRWindow::GetLastBackupLine() const
{
    return m_pLastBackup ? platform::ui::GetWindowTextString(m_pLastBackup->GetSafeHwnd())
                         : std::u16string();
}

CBRWindow::CBRWindow(CResModule* pResModule, CPopupWnd* pParent)
    : CFeatureWnd(pParent, pResModule, enumWndType_BR), m_pRecords(std::make_unique<BRRecords>())
{
}

// Defined here and not in the header because unique_ptr needs the complete BRRecords to delete it,
// and the header only declares that type.
CBRWindow::~CBRWindow() = default;

// Fills the records first, then creates the controls from them, then sets what the records do not
// carry. Positions follow the client size: with a width of 500, right is 380, so a button 100 wide
// ends at 480 and leaves a margin of 20. Titles, the last backup line and the folder fields start
// with 0 here because Fill sets their text.
void CBRWindow::CreateControls()
{
    const int W = ClientWidth();
    const int H = ClientHeight();
    const int right = W - 120;
    BRRecords& r = *m_pRecords;
    r.backupTitle = {0, 0, 20, 12, W - 40, 22, 0};
    r.backupText = {434, 0, 20, 38, W - 160, 34, 0};
    r.backup = {435, 0, right, 40, 100, 25, 0};
    r.lastBackup = {0, 0, 20, 76, W - 40, 20, 0};
    r.reminder = {437, kCheckBoxKind, 20, 100, 272, 22, 0};
    r.period = {0, 300, 100, 150, 120};
    r.folderLabel = {0, 0, 20, 130, W - 40, 20, 0};
    r.folder = {0, 0, 20, 152, W - 160, 24, 0};
    r.browse = {200, 0, right, 151, 100, 25, 0};
    r.restoreTitle = {0, 0, 20, 188, W - 40, 22, 0};
    r.restoreText = {441, 0, 20, 214, W - 160, 34, 0};
    r.restore = {442, 0, right, 216, 100, 25, 0};
    // A solid band without a frame: a panel of kind 0 paints nothing.
    r.band = {1, 0xDEDFE0, 0xDEDFE0, 0, H - 48, W, 48, 1};
    // OK and Cancel have no position of their own; the band places them further down through its
    // host values.
    r.ok = {114, 0, 0, 0, 88, 25, 0};
    r.cancel = {117, 0, 0, 0, 88, 25, 0};

    auto make = [this](INT type, const void* record, const NotifyBinding* bindings)
    { return CreateControl(type, record, bindings, 0, 0, 0, m_pResModule, nullptr); };
    m_pBackupTitle = make(enumCtrlType_Static, &r.backupTitle, nullptr);
    CBaseControl* backupText = make(enumCtrlType_Static, &r.backupText, nullptr);
    m_pBackupButton = make(enumCtrlType_Button, &r.backup, kBackupBinding);
    m_pLastBackup = make(enumCtrlType_Static, &r.lastBackup, nullptr);
    m_pReminder = make(enumCtrlType_Button, &r.reminder, kReminderBinding);
    m_pPeriod = make(enumCtrlType_ComboBox, &r.period, nullptr);
    m_pFolderLabel = make(enumCtrlType_Static, &r.folderLabel, nullptr);
    m_pFolder = make(enumCtrlType_Edit, &r.folder, nullptr);
    m_pBrowse = make(enumCtrlType_Button, &r.browse, kBrowseBinding);
    m_pRestoreTitle = make(enumCtrlType_Static, &r.restoreTitle, nullptr);
    CBaseControl* restoreText = make(enumCtrlType_Static, &r.restoreText, nullptr);
    m_pRestoreButton = make(enumCtrlType_Button, &r.restore, kRestoreBinding);
    CBaseControl* ok = make(enumCtrlType_Button, &r.ok, kOkBinding);
    static_cast<void>(MakeDefaultButton(ok));
    CBaseControl* cancel = make(enumCtrlType_Button, &r.cancel, kCancelBinding);
    CBaseControl* band = make(enumCtrlType_Panel, &r.band, nullptr);
    if (band)
    {
        const COLORREF colors[2] = {0xDEDFE0, 0xDEDFE0};
        static_cast<void>(band->SetProperty(enumPanelProp_Colors, colors, 0));
        // Both buttons are 88 wide: OK runs from W - 210 to W - 122 and Cancel from W - 110 to W -
        // 22, which leaves a gap of 12 between them. A button that was not created is passed over.
        for (auto [control, x] : {std::pair{ok, W - 210}, std::pair{cancel, W - 110}})
        {
            if (control)
            {
                PanelHostValue host{control, x, 12, 88, 25};
                static_cast<void>(band->SetProperty(enumPanelProp_HostWindow, &host, 0));
            }
        }
    }
    if (m_pReminder)
    {
        // The style is read first and the bit added to it, so the check box kind set at creation
        // is not lost.
        DWORD style = 0;
        static_cast<void>(m_pReminder->GetProperty(enumButtonProp_Style, &style, 0));
        style |= kMultiLineButton;
        static_cast<void>(m_pReminder->SetProperty(enumButtonProp_Style, &style, 0));
        const COLORREF white = 0xFFFFFF;
        static_cast<void>(m_pReminder->SetProperty(enumButtonProp_BkColor, &white, 0));
    }
    if (m_pPeriod)
    {
        // The order matters: the index of an item is the value stored as BackupReminder, so 438
        // stands for 0 and 439 for 1.
        for (UINT id : {438u, 439u})
        {
            const std::u16string text = ResText(id);
            static_cast<void>(m_pPeriod->SetProperty(enumComboBoxProp_AddItem, text.c_str(), 0));
        }
    }
    // Only statics and buttons belong in this list, because Fill picks one of just these two font
    // properties. The edit and the combo box get their fonts separately. Entries may be null, and
    // Fill checks for that.
    m_bodyControls = {backupText, m_pBackupButton, m_pLastBackup,    m_pReminder, m_pFolderLabel,
                      m_pBrowse,  restoreText,     m_pRestoreButton, ok,          cancel};
    m_titleControls = {m_pBackupTitle, m_pRestoreTitle};
    SetStaticBackgrounds(0xFFFFFF);
}

BOOL CBRWindow::OnInitWnd()
{
    CFeatureWnd::OnInitWnd();
    SetBackground(0xFFFFFF);
    CreateControls();
    if (m_pProvider)
    {
        return FALSE;
    }
    // Released through Destroy in OnUninitWnd, not by delete. It must exist before Fill, which
    // hands it to GetBackupUtility.
    m_pProvider = new CAPIProvider();
    static_cast<void>(m_pProvider->Create(nullptr, this));
    Fill();
    return TRUE;
}

// Fetches the backup information on the first call and keeps it, then writes it into the controls.
// Without information the controls stay unfilled, and Prepare later refuses to start a run.
void CBRWindow::Fill()
{
    if (!m_pHolder)
    {
        m_pHolder = new BackupUtilityHolder();
        IBackupUtility* utility = GetBackupUtility(m_pProvider, m_pHolder);
        m_pInfo = utility ? utility->GetBackupInfo() : nullptr;
    }
    if (!m_pInfo)
    {
        return;
    }
    SetCtrlText(m_pBackupTitle, enumStaticProp_Text, ResText(433) + u":");
    SetCtrlText(m_pFolderLabel, enumStaticProp_Text, ResText(500) + u":");
    SetCtrlText(m_pRestoreTitle, enumStaticProp_Text, ResText(440) + u":");
    std::u16string last = ResText(436) + u": ";
    if (m_pInfo->bHasLastBackup)
    {
        last += DateText(m_pInfo->dLastBackupTime) + u"(" + m_pInfo->wszLastBackupSize + u")";
    }
    else
    {
        last += ResText(259);
    }
    SetCtrlText(m_pLastBackup, enumStaticProp_Text, last);
    // The loaded values are remembered so that Save can tell whether the person changed the
    // reminder.
    m_bLoadedReminder = m_pInfo->lReminderOn != 0;
    m_lLoadedPeriod = m_pInfo->lReminderPeriod;
    if (m_pReminder)
    {
        const DWORD check = m_bLoadedReminder ? 1 : 0;
        static_cast<void>(m_pReminder->SetProperty(enumButtonProp_Check, &check, 0));
    }
    if (m_pPeriod)
    {
        // A stored period other than 1 selects the first item: 0 and 5 both give index 0, so the
        // selection stays within the two items added.
        const INT selection = m_lLoadedPeriod == 1 ? 1 : 0;
        static_cast<void>(m_pPeriod->SetProperty(enumComboBoxProp_CurSel, &selection, 0));
    }
    EnableCtrl(m_pPeriod, m_bLoadedReminder);
    // A restore needs a backup to read, so the button is enabled only when one is known.
    EnableCtrl(m_pRestoreButton, m_pInfo->bHasLastBackup);
    SetCtrlText(m_pFolder, enumEditProp_Text, m_pInfo->wszBackupRoot);

    const LOGFONTW& body = g_lfRegular12[g_nFontIndex];
    const LOGFONTW& title = g_lfBold16[g_nFontIndex];
    for (CBaseControl* control : m_bodyControls)
    {
        if (control)
        {
            const INT property = control->GetCtrlType() == enumCtrlType_Static
                                     ? static_cast<INT>(enumStaticProp_Font)
                                     : static_cast<INT>(enumButtonProp_Font);
            static_cast<void>(control->SetProperty(property, &body, 0));
        }
    }
    for (CBaseControl* control : m_titleControls)
    {
        if (control)
        {
            static_cast<void>(control->SetProperty(enumStaticProp_Font, &title, 0));
        }
    }
    if (m_pFolder)
    {
        static_cast<void>(m_pFolder->SetProperty(enumEditProp_Font, &body, 0));
    }
    if (m_pPeriod)
    {
        static_cast<void>(m_pPeriod->SetProperty(enumComboBoxProp_Font, &body, 0));
    }
}

// Takes things down in the reverse order of their making: the information, the utility it came
// from, the holder, and last the provider the utility was obtained with. The pointers are set to
// null, so a second call finds nothing to free.
void CBRWindow::OnUninitWnd()
{
    delete m_pInfo;
    m_pInfo = nullptr;
    if (m_pHolder)
    {
        if (m_pHolder->pUtility)
        {
            ReleaseBackupUtility();
        }
        delete m_pHolder;
        m_pHolder = nullptr;
    }
    if (m_pProvider)
    {
        m_pProvider->Destroy();
        m_pProvider = nullptr;
    }
    CFeatureWnd::OnUninitWnd();
}

// Cancel closes without saving. OK saves without forcing a new reminder date and then closes
// whatever Save returned; neither sets an operation, so the opener reads 0.
bool CBRWindow::OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue)
{
    switch (dwEventId)
    {
    case kEventBRBackup:
        Start(enumBROperation_Backup);
        return true;
    case kEventBRRestore:
        Start(enumBROperation_Restore);
        return true;
    case kEventBRCancel:
        EndDialog(0);
        return true;
    case kEventBROk:
        static_cast<void>(Save(false));
        EndDialog(0);
        return true;
    case kEventBRReminder:
    {
        // Starts at 0 so that a missing check box counts as unchecked and the period is disabled.
        DWORD check = 0;
        if (m_pReminder)
        {
            static_cast<void>(m_pReminder->GetProperty(enumButtonProp_Check, &check, 0));
        }
        EnableCtrl(m_pPeriod, check == 1);
        return true;
    }
    case kEventBRBrowse:
    {
        // Disabled while the folder picker is open, so that a second press cannot open another
        // one.
        EnableCtrl(m_pBrowse, FALSE);
        WCHAR path[MAX_PATH] = {};
        BrowseFolderToCtrl(m_hWnd, m_pFolder, path);
        EnableCtrl(m_pBrowse, TRUE);
        return true;
    }
    default:
        return CFeatureWnd::OnCtrlEvent(dwEventId, dwValue);
    }
}

bool CBRWindow::OnUserMessage(UINT message, WPARAM, LPARAM)
{
    if (message == WM_TSY_BR_FINISHED)
    {
        EndDialog(0);
        return true;
    }
    return false;
}

bool CBRWindow::OnClose()
{
    // The dialog is ended here, so false tells the caller that there is nothing left to close.
    EndDialog(0);
    return false;
}

std::u16string CBRWindow::FolderText()
{
    // Gives an empty text when the edit is missing or hands nothing back. The last element is set
    // to 0 afterwards, so the text ends within the buffer, at 259 characters at most.
    WCHAR buffer[MAX_PATH] = {};
    if (m_pFolder)
    {
        CtrlText text{buffer, MAX_PATH};
        static_cast<void>(m_pFolder->GetProperty(enumEditProp_Text, &text, 0));
    }
    buffer[MAX_PATH - 1] = 0;
    return buffer;
}

// Wraps CheckAndStart so that each of its early returns still clears m_lStarting.
void CBRWindow::Start(std::int32_t lOperation)
{
    // While its checks and questions are open the run is under way: the
    // phone's going cuts it short.
    m_lStarting = lOperation;
    CheckAndStart(lOperation);
    m_lStarting = 0;
}

// Space check first, then the confirmation, then the save, so nothing is written for a run that
// lacks space or that the person declined.
void CBRWindow::CheckAndStart(std::int32_t lOperation)
{
    if (!Prepare(lOperation))
    {
        static_cast<void>(ShowMessage(lOperation == enumBROperation_Backup ? 0 : 1));
        m_lResult = 0;
        return;
    }
    // With no earlier backup there is nothing to confirm, and the question is skipped. An answer
    // other than 1, closing the box included, calls the run off.
    if (m_pInfo->bHasLastBackup && ShowMessage(lOperation == enumBROperation_Backup ? 2 : 3) != 1)
    {
        m_lResult = 0;
        return;
    }
    // The run reads the backup folder from the settings: without the folder
    // the space check was made on saved there, it would run on another one.
    if (!Save(true))
    {
        m_lResult = 0;
        return;
    }
    // Set before the dialog closes, because the opener reads the result afterwards.
    m_lResult = lOperation;
    if (OnClose())
    {
        EndDialog(0);
    }
}

// Gives the provider the folder shown in the window, not the one loaded earlier, and the operation
// before asking for the space, since the answer depends on them. A folder that cannot be made is
// only logged here; the space check still decides the result.
bool CBRWindow::Prepare(std::int32_t lOperation)
{
    if (!m_pProvider || !m_pInfo)
    {
        return false;
    }
    const std::u16string target = CurrentDriveId();
    const std::u16string folder = FolderText();
    if (!EnsureFolder(folder.c_str()))
    {
        BRMgtDebug(u"CBRWindow--Prepare: the folder %s cannot be made", folder.c_str());
    }
    static_cast<void>(m_pProvider->SetSourcePath(folder.c_str()));
    static_cast<void>(m_pProvider->SetCabinetName(m_pInfo->wszProfileFolder));
    static_cast<void>(m_pProvider->SetTargetPath(target.c_str()));
    static_cast<void>(m_pProvider->SetOperation(lOperation));
    *m_pDiskSpace = DiskSpaceInfo{};
    static_cast<void>(m_pProvider->GetDiskSpaceInfo(m_pDiskSpace.get()));
    // The figures were reset just before, so a query that fills in nothing leaves 0 and 0 and is
    // refused. Equal values are refused too: 500 free for 500 required is not enough.
    if (m_pDiskSpace->i64Free <= m_pDiskSpace->i64Required)
    {
        return false;
    }
    static_cast<void>(m_pProvider->GetEstimatedInfo(m_pEstimate.get()));
    return true;
}

// Returns false only when ValidateLocalFolder refuses the folder, and in that case nothing is
// changed. bForce is set when a run is about to start.
bool CBRWindow::Save(bool bForce)
{
    const std::u16string folder = FolderText();
    if (!ValidateLocalFolder(m_hWnd, folder, m_pResModule))
    {
        return false;
    }
    if (m_pInfo)
    {
        static_cast<void>(platform::base::CopyWhole(m_pInfo->wszBackupRoot, MAX_PATH, folder));
    }
    DWORD check = 0;
    INT period = 0;
    if (m_pReminder)
    {
        static_cast<void>(m_pReminder->GetProperty(enumButtonProp_Check, &check, 0));
    }
    if (m_pPeriod)
    {
        static_cast<void>(m_pPeriod->GetProperty(enumComboBoxProp_CurSel, &period, 0));
    }
    const bool reminder = check == 1;
    // Brings the selection down to the two known periods; no selection, such as -1, becomes 0.
    period = period == 1 ? 1 : 0;
    CProfileMgt* profiles = CProfileMgt::GetInstance();
    if (!profiles)
    {
        return true;
    }
    // Held to the end of the method, so that the values and the write to disk form one step for
    // others who take this lock.
    std::lock_guard guard(profiles->GetLock());
    CConfigurationProvider* provider =
        profiles->GetCConfigurationProvider(enumConfigurationKind_Profile);
    if (!provider)
    {
        return true;
    }
    provider->SetValue(u"BackupRootPath", folder.c_str());
    provider->SetValue(u"IsBackupReminder", reminder);
    provider->SetValue(u"BackupReminder", LONG{period});
    const double next = GetNextDueTime(0, period);
    // The due date moves only for a starting run or for a reminder that is on and was changed.
    // Loaded as on with period 0 and saved with period 1, it gets a new date; saved unchanged, it
    // keeps the old one, so pressing OK does not put the reminder off.
    if (bForce || (reminder && (reminder != m_bLoadedReminder || period != m_lLoadedPeriod)))
    {
        provider->SetValue(u"BackupReminderDateTime", next);
    }
    if (!provider->Save())
    {
        BRMgtDebug(u"CBRWindow--Save: the settings could not be written");
    }
    return true;
}

// Kinds 0 and 1 report that a backup or a restore cannot start and add the space figures; 2 and 3
// ask for confirmation of a backup or a restore. CheckAndStart uses the answer only for the last
// two.
DWORD CBRWindow::ShowMessage(int nKind)
{
    std::u16string text;
    auto sizes = [&](UINT required, UINT available)
    {
        if (m_pDiskSpace)
        {
            text += u"\r\n\r\n" + ResText(required) + u":" + SizeText(m_pDiskSpace->i64Required) +
                    u"\r\n" + ResText(available) + u":" + SizeText(m_pDiskSpace->i64Free);
        }
    };
    switch (nKind)
    {
    case 0:
        text = ResText(466) + u"\r\n\r\n" + ResText(468);
        sizes(472, 474);
        break;
    case 1:
        text = ResText(469) + u"\r\n\r\n" + ResText(471);
        sizes(473, 475);
        break;
    case 2:
        text = ResText(462) + u"\r\n\r\n" + ResText(463) + u"\r\n\r\n" + ResText(454);
        break;
    default:
    {
        // The question before a restore opens with a different text when the current volume type
        // is 1.
        const CProfileMgt* profiles = CProfileMgt::GetInstance();
        const bool internal =
            profiles && const_cast<CProfileMgt*>(profiles)->GetCurrentVolumeType() == 1;
        text =
            ResText(internal ? 734 : 464) + u"\r\n\r\n" + ResText(465) + u"\r\n\r\n" + ResText(455);
        break;
    }
    }
    MsgBoxParams params{};
    InitMsgBoxParams(&params);
    params.hOwner = m_hWnd;
    params.pResModule = m_pResModule;
    params.dwButtons = 2;
    params.dwIcon = 1;
    params.nWidth = 370;
    params.nHeight = nKind <= 1 ? 255 : 250;
    const std::u16string caption = ResText(453);
    CMsgBoxWnd box(&params, caption.c_str(), text.c_str());
    // Points to a box on the stack, so it is valid only while ShowModal runs and must be cleared
    // before the method returns.
    m_pMsgBox = &box;
    box.ShowModal();
    m_pMsgBox = nullptr;
    // Folds every result except 1 into 2, so closing the box counts as Cancel.
    return box.GetResult() == 1 ? 1 : 2;
}
