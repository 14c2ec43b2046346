/*
 * Shows the updater's message and progress windows with a single class, each instance driven by
 * one row of a static table that names its texts, image, buttons and close behaviour. The
 * constructor loads the layout and strings, Create makes the window and its controls, and
 * ShowDialog pulls fresh data from the upgrade state machine before showing it. LoadStrings
 * rebuilds the texts from member fields, so RefreshData and SetProgress change those fields first
 * and then call it. Each paint measures the text beforehand and enlarges the window where it does
 * not fit. Clicks and close requests leave through the event sink as plain event numbers; the
 * window does not close itself.
 */
#include "update/dialogs/FWLDialog.h"

#include "platform/base/text.h"
#include "platform/proc/shell_execute.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/gdi_objects.h"
#include "platform/ui/image.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/metrics.h"
#include "update/dialogs/FWLLang.h"
#include "update/engine/EngineLog.h"
#include "update/engine/EngineSettings.h"
#include "update/engine/UpgradeStateMachine.h"

#include <algorithm>
#include <mutex>

using namespace platform::ui;
using platform::base::Utf16ToUtf8;
using platform::base::Utf8ToUtf16;

namespace Firmlift
{
namespace
{
// Used until the upgrade data brings an address of its own (see RefreshData).
constexpr const char16_t* kReleaseNotesAddress = u"https://www.corvana.com/support/release-notes";
constexpr const char16_t* kSupportAddress = u"https://www.corvana.com/support";
constexpr COLORREF kBandColour = RGB(240, 240, 240);
constexpr COLORREF kLineColour = RGB(102, 102, 102);

// Paint posts this to its own window after growing it, so that a second, complete redraw starts
// when the current paint has ended.
constexpr UINT kRepaintMessage = WM_USER + 1;
// Also the event of the lone OK buttons in the table: a dialog with one button reports cancel, and
// kOk appears only beside a kCancel button.
constexpr int kCancel = UPGRADE_MSG_USER_CANCEL;
constexpr int kOk = UPGRADE_MSG_USER_OK;

// The cancelled screen's instruction parts: number and whether bold.
constexpr struct
{
    // The number is part of the string's key and its tens digit is the line: 11 to 15 stand on the
    // first line, 21 to 25 on the second, 31 and 32 on the third. PaintCancelledParts holds the
    // matching ends 5, 10 and 12, so a part added here moves those too.
    int number;
    // Chooses both the ending of the string's key and the font the part is measured and drawn
    // with.
    bool bold;
} kParts[] = {{11, false}, {12, true}, {13, false}, {14, true}, {15, false}, {21, true},
              {22, false}, {23, true}, {24, false}, {25, true}, {31, true},  {32, false}};

// The rectangle is taken by value, so with DT_CALCRECT the caller's own stays as it was and the
// fitted copy comes back. Without that flag the text would be drawn instead of measured.
RECT Measured(HDC dc, RECT rect, const std::u16string& text, UINT format)
{
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
    return rect;
}

// The right and bottom edges lie outside, as usual for a RECT: with left 10 and right 20, x = 19
// is a hit and x = 20 is not.
bool Holds(const RECT& rect, POINT point)
{
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top &&
           point.y < rect.bottom;
}

bool StartsWithNoCase(const std::u16string& text, const std::u16string& prefix)
{
    if (text.size() < prefix.size())
    {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i)
    {
        char16_t c = text[i];
        // Lowers plain A to Z by hand, independent of the locale; other characters have to match
        // exactly.
        if (c >= u'A' && c <= u'Z')
        {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
        if (c != prefix[i])
        {
            return false;
        }
    }
    return true;
}
} // namespace

// The count after a row's buttons is how many cancel events a close request sends, and the last
// entry is the key of the words that act as a link, or null for none. Button order matters: the
// label texts and measured widths are kept in the same order.
const std::vector<DialogSpec>& DialogSpecs()
{
    // Built once on the first call and kept until the program ends, so references to its rows stay
    // valid.
    static const std::vector<DialogSpec> specs = {
        {enumDialog_CheckForUpdate,
         "CFWLDialogCheckForUpdate",
         enumLayout_WithProgress,
         4014,
         enumImage_Logo,
         enumProgress_Marquee,
         {{2, "CHECK_FOR_UPDATE_CANCEL_BUTTON", kCancel}},
         1,
         "CHECK_FOR_UPDATE_CAPTION",
         "CHECK_FOR_UPDATE_CHECKING",
         nullptr},
        {enumDialog_UpdateNotAvailable,
         "CFWLDialogUpdateNotAvailable",
         enumLayout_Plain,
         4014,
         enumImage_Logo,
         enumProgress_None,
         {{4030, "UPDATE_NOT_AVAILABLE_OK_BUTTON", kCancel}},
         1,
         "UPDATE_NOT_AVAILABLE_CAPTION",
         "UPDATE_NOT_AVAILABLE_UP_TO_DATE",
         nullptr},
        {enumDialog_UpdateAvailable,
         "CFWLDialogUpdateAvailable",
         enumLayout_Tall,
         4014,
         enumImage_Logo,
         enumProgress_None,
         {{4022, "UPDATE_AVAILABLE_LATER_BUTTON", kCancel},
          {4021, "UPDATE_AVAILABLE_UPDATE_NOW_BUTTON", kOk}},
         1,
         "UPDATE_AVAILABLE_CAPTION",
         "UPDATE_AVAILABLE_NEW_SW_AVAILABLE",
         "UPDATE_AVAILABLE_RELEASE_NOTES_KEYWORDS"},
        {enumDialog_InternetLost,
         "CFWLDialogInternetLost",
         enumLayout_Plain,
         4024,
         enumImage_Warning,
         enumProgress_None,
         {{2, "INTERNET_LOST_CANCEL_BUTTON", kCancel}, {4035, "INTERNET_LOST_RETRY_BUTTON", kOk}},
         2,
         "INTERNET_LOST_CAPTION",
         "INTERNET_LOST_LOST",
         nullptr},
        {enumDialog_InternetConnecting,
         "CFWLDialogInternetConnecting",
         enumLayout_WithProgress,
         4026,
         enumImage_Network,
         enumProgress_Marquee,
         {{2, "INTERNET_CONNECTING_CANCEL_BUTTON", kCancel}},
         2,
         "INTERNET_CONNECTING_CAPTION",
         "INTERNET_CONNECTING_TO_INTERNET",
         nullptr},
        {enumDialog_UpdateCancelled,
         "CFWLDialogUpdateCancelled",
         enumLayout_Plain,
         4024,
         enumImage_Warning,
         enumProgress_None,
         {{4039, "UPDATE_CANCELLED_OK_BUTTON", kCancel}},
         1,
         "UDPATE_CANCELLED_CAPTION",
         "UDPATE_CANCELLED_UPDATE_CANCELLED",
         nullptr},
        {enumDialog_DeviceCheck,
         "CFWLDialogDeviceCheck",
         enumLayout_WithProgress,
         4014,
         enumImage_Logo,
         enumProgress_Marquee,
         {{2, "DEVICE_CHECK_CANCEL_BUTTON", kCancel}},
         2,
         "DEVICE_CHECK_CAPTION",
         "DEVICE_CHECK_PREPARING",
         nullptr},
        {enumDialog_DownloadFile,
         "CFWLDialogDownloadFile",
         enumLayout_WithProgress,
         4014,
         enumImage_Logo,
         enumProgress_Set,
         {{2, "DOWNLOAD_FILE_CANCEL_BUTTON", kCancel}},
         2,
         "DOWNLOAD_FILE_CAPTION",
         "DOWNLOAD_FILE_DOWNLOADING_UPDATE",
         nullptr},
        {enumDialog_UploadFile,
         "CFWLDialogUploadFile",
         enumLayout_ProgressOnly,
         4014,
         enumImage_Logo,
         enumProgress_Set,
         {},
         0,
         "UPLOAD_FILE_CAPTION",
         "UPLOAD_FILE_COPYING_UPDATE",
         nullptr},
        {enumDialog_UpdateFailed,
         "CFWLDialogUpdateFailed",
         enumLayout_Plain,
         4024,
         enumImage_Warning,
         enumProgress_None,
         {{4040, "UPDATE_FAILED_OK_BUTTON", kCancel}},
         1,
         "UPDATE_FAILED_CAPTION",
         "UPDATE_FAILED_UPDATE_NOT_SUCCESSFUL",
         "UPDATE_FAILED_SUPPORT_SITE_KEYWORDS"},
        {enumDialog_DownloadFailed,
         "CFWLDialogDownloadFailed",
         enumLayout_Plain,
         4024,
         enumImage_Warning,
         enumProgress_None,
         {{2, "DOWNLOAD_FAILED_CANCEL_BUTTON", kCancel},
          {4034, "DOWNLOAD_FAILED_RETRY_BUTTON", kOk}},
         2,
         "DOWNLOAD_FAILED_CAPTION",
         "DOWNLOAD_FAILED_COULD_NOT_DOWNLOAD",
         "DOWNLOAD_FAILED_SUPPORT_SITE_KEYWORDS"},
        {enumDialog_OTAInProgress,
         "CFWLDialogOTAInProgress",
         enumLayout_Plain,
         4024,
         enumImage_Warning,
         enumProgress_None,
         {{4031, "OTA_IN_PROGRESS_OK_BUTTON", kCancel}},
         1,
         "OTA_IN_PROGRESS_CAPTION",
         "OTA_IN_PROGRESS_ALREADY_IN_PROGRESS",
         nullptr},
        {enumDialog_UpdateDevice,
         "CFWLDialogUpdateDevice",
         enumLayout_ProgressOnly,
         4014,
         enumImage_Logo,
         enumProgress_Marquee,
         {},
         0,
         "UPDATE_DEVICE_CAPTION",
         "UPDATE_DEVICE_UPDATE_DEVICE",
         nullptr},
        {enumDialog_UpdateSuccessful,
         "CFWLDialogUpdateSuccessful",
         enumLayout_Plain,
         4028,
         enumImage_Check,
         enumProgress_None,
         {{4038, "UPDATE_SUCCESSFUL_OK_BUTTON", kCancel}},
         1,
         "UPDATE_SUCCESSFUL_CAPTION",
         "UPDATE_SUCCESSFUL_SUCCESSFULLY",
         nullptr},
        {enumDialog_BatteryLow,
         "CFWLDialogBatteryLow",
         enumLayout_Plain,
         4024,
         enumImage_Warning,
         enumProgress_None,
         {{4032, "BATTERY_LOW_OK_BUTTON", kCancel}},
         2,
         "BATTERY_LOW_CAPTION",
         "BATTERY_LOW_BATTERY_TOO_LOW",
         nullptr},
        {enumDialog_DeviceDisconnected,
         "CFWLDialogDeviceDisconnected",
         enumLayout_Plain,
         4024,
         enumImage_Warning,
         enumProgress_None,
         {{2, "DEVICE_DISCONNECTED_CANCEL_BUTTON", kCancel}},
         2,
         "DEVICE_DISCONNECTED_CAPTION",
         "DEVICE_DISCONNECTED_CONNECTION_LOST",
         nullptr},
        {enumDialog_DifferentDevice,
         "CFWLDialogDifferentDevice",
         enumLayout_Plain,
         4024,
         enumImage_Warning,
         enumProgress_None,
         {{2, "DIFFERENT_DEVICE_CANCEL_BUTTON", kCancel}},
         2,
         "DIFFERENT_DEVICE_CAPTION",
         "DIFFERENT_DEVICE_DIFFERENT_DEVICE",
         nullptr},
        {enumDialog_ServerDown,
         "CFWLDialogServerDown",
         enumLayout_Plain,
         4024,
         enumImage_Warning,
         enumProgress_None,
         {{4037, "SERVER_DOWN_OK_BUTTON", kCancel}},
         1,
         "SERVER_DOWN_CAPTION",
         "SERVER_DOWN_SERVER_NOT_AVAILABLE",
         nullptr},
        {enumDialog_CallInProgress,
         "CFWLDialogCallInProgress",
         enumLayout_Plain,
         4024,
         enumImage_Warning,
         enumProgress_None,
         {{2, "CALL_IN_PROGRESS_CANCEL_BUTTON", kCancel},
          {4033, "CALL_IN_PROGRESS_CONTINUE_BUTTON", kOk}},
         2,
         "CALL_IN_PROGRESS_CAPTION",
         "CALL_IN_PROGRESS_CALL_IN_PROGRESS",
         nullptr},
        {enumDialog_PCSpaceLow,
         "CFWLDialogPCSpaceLow",
         enumLayout_Plain,
         4024,
         enumImage_Warning,
         enumProgress_None,
         {{2, "PC_SPACE_LOW_CANCEL_BUTTON", kCancel}, {4036, "PC_SPACE_LOW_RETRY_BUTTON", kOk}},
         2,
         "PC_SPACE_LOW_CAPTION",
         "PC_SPACE_LOW_NOT_ENOUGH_MEMORY",
         nullptr},
        {enumDialog_LiveUpdateRequired,
         "CFWLDialogLiveUpdateRequired",
         enumLayout_Plain,
         4024,
         enumImage_Warning,
         enumProgress_None,
         {{2, "LIVE_UPDATE_REQUIRED_CANCEL_BUTTON", kCancel},
          {4041, "LIVE_UPDATE_REQUIRED_UPDATE_NOW_BUTTON", kOk}},
         1,
         "LIVE_UPDATE_REQUIRED_CAPTION",
         "LIVE_UPDATE_REQUIRED_UPDATE_XK",
         nullptr},
    };
    return specs;
}

// The link is handed to the shell, which would also start programs or open files. The address can
// come from the upgrade data or the settings, so just the two web schemes pass.
bool IsOpenableLink(const std::u16string& address)
{
    return StartsWithNoCase(address, u"http://") || StartsWithNoCase(address, u"https://");
}

CFWLDialog::CFWLDialog(const DialogSpec& spec, HWND parent, DialogEventSink sink)
    : m_spec(spec), m_parent(parent), m_sink(std::move(sink)), m_values(LoadLayout(spec.layout)),
      m_width(m_values.width), m_height(m_values.height),
      m_bodyBrush(CreateSolidBrush(RGB(255, 255, 255))), m_bandBrush(CreateSolidBrush(kBandColour))
{
    // Fields that do not depend on the state machine are set here, before LoadStrings at the end
    // puts them into the texts.
    if (spec.key == enumDialog_PCSpaceLow)
    {
        // Where packages are downloaded: the data folder's file system.
        m_drive = Utf8ToUtf16(DataFolder().string());
    }
    if (spec.key == enumDialog_UpdateAvailable)
    {
        m_linkAddress = kReleaseNotesAddress;
    }
    if (spec.key == enumDialog_UpdateFailed || spec.key == enumDialog_DownloadFailed)
    {
        // An address from the settings wins over the built-in one; an empty setting means the
        // built-in one.
        const std::string support = GetSupportPageURL();
        m_linkAddress = support.empty() ? kSupportAddress : Utf8ToUtf16(support);
    }
    LoadStrings();
}

// The window goes first: while it exists, WindowProc may still hand out these two brushes.
CFWLDialog::~CFWLDialog()
{
    DestroyWindow();
    DeleteObject(m_bodyBrush);
    DeleteObject(m_bandBrush);
}

// These two rows are the ones with enumProgress_Set. The test goes by key, so another row with a
// settable bar has to be named here as well, or SetProgress would ignore it. Marquee bars have no
// amount to show and do not count.
bool CFWLDialog::IsProgressDialog() const
{
    return m_spec.key == enumDialog_DownloadFile || m_spec.key == enumDialog_UploadFile;
}

// Rebuilds the texts from the string table and the current fields, starting from the untouched
// template each time, so repeated calls do not pile up insertions. It changes members only; the
// caller updates the window afterwards.
void CFWLDialog::LoadStrings()
{
    m_caption = GetString(m_spec.captionKey);
    const std::u16string body = GetString(m_spec.bodyKey);
    // Cleared before refilling so that entry i keeps belonging to button i of the row; Create and
    // ApplyLayout index both lists together.
    m_buttonTexts.clear();
    for (const DialogButton& button : m_spec.buttons)
    {
        m_buttonTexts.push_back(GetString(button.labelKey));
    }
    m_keyword = m_spec.linkKey ? GetString(m_spec.linkKey) : std::u16string();
    switch (m_spec.key)
    {
    case enumDialog_UpdateAvailable:
        m_body = FillFields(body, {m_deviceName, m_currentVersion, m_newVersion});
        break;
    case enumDialog_UpdateNotAvailable:
    {
        // Filled first, then searched: the template may contain the device's name in plain words
        // as well as a field for it.
        m_body = FillFields(body, {m_deviceName, m_currentVersion});
        // A text that names the device itself keeps one name: the one
        // deleted is found in the text shown.
        if (!m_deviceName.empty() && body.find(m_deviceName) != std::u16string::npos)
        {
            const std::size_t at = m_body.find(m_deviceName);
            if (at != std::u16string::npos)
            {
                // Takes out the first occurrence and the one character after it, the space. With
                // the name "Aria", "Aria Aria is up to date" loses 5 characters and becomes "Aria
                // is up to date".
                m_body.erase(at, m_deviceName.size() + 1);
            }
        }
        break;
    }
    case enumDialog_PCSpaceLow:
    {
        m_body = FillFields(body, {m_drive});
        // The size has no field in the text; it is put directly before the first "MB". With 350,
        // "at least MB" becomes "at least 350MB". A text without "MB", or one that begins with it,
        // is left without the number.
        const std::size_t at = m_body.find(u"MB");
        if (at != std::u16string::npos && at > 0)
        {
            m_body.insert(at, Utf8ToUtf16(std::to_string(m_neededSize)));
        }
        break;
    }
    case enumDialog_UpdateFailed:
        m_body = FillFields(body, {m_serialNumber});
        break;
    case enumDialog_ServerDown:
    {
        // No server to ask: the person learns where its address is set.
        if (GetOfflineMode() == 0 && !IsUpdateServerSet())
        {
            std::error_code error;
            // Resolved so that the person sees the real folder. If resolving fails, the path is
            // shown as configured; the error code overload keeps that failure from throwing.
            const std::filesystem::path settings =
                std::filesystem::weakly_canonical(GetFWLConfigPath(), error);
            m_body = FillFields(
                GetString("SERVER_DOWN_NO_SERVER_SET"),
                {Utf8ToUtf16((error ? GetFWLConfigPath() : settings).parent_path().string())});
        }
        else
        {
            m_body = body;
        }
        break;
    }
    case enumDialog_UpdateCancelled:
        m_body = body + u"\n";
        // Emptied first because LoadStrings may run again; m_parts has to stay index for index
        // with kParts. The entry {12, true} gives the key ending in PART12_BOLD_7.
        m_parts.clear();
        for (const auto& part : kParts)
        {
            m_parts.push_back(GetString("UDPATE_CANCELLED_WHEN_READY_PART" +
                                        std::to_string(part.number) +
                                        (part.bold ? "_BOLD_7" : "_REGULAR_7")));
        }
        break;
    default:
        m_body = body;
        break;
    }
    if (IsProgressDialog())
    {
        // The unit picks the key: a download counted in megabytes reads
        // DOWNLOAD_FILE_PERCENTAGE_MB, a smaller one the _KB text. Both take the amount done first
        // and the total second.
        const std::string prefix = m_spec.key == enumDialog_DownloadFile
                                       ? "DOWNLOAD_FILE_PERCENTAGE"
                                       : "UPLOAD_FILE_PERCENTAGE";
        m_progressText =
            FillFields(GetString(prefix + (m_progress.inMegabytes ? "_MB" : "_KB")),
                       {Utf8ToUtf16(m_progress.doneText), Utf8ToUtf16(m_progress.totalText)});
    }
}

// Copies what the dialog shows out of the state machine. Without a machine, or for a dialog not
// listed below, it returns early and the strings loaded before stay in place.
void CFWLDialog::RefreshData()
{
    CUpgradeStateMachine* machine = CUpgradeStateMachine::GetInstance();
    if (!machine)
    {
        return;
    }
    auto orDefault = [](const std::string& value, const char16_t* fallback)
    { return value.empty() ? std::u16string(fallback) : Utf8ToUtf16(value); };
    switch (m_spec.key)
    {
    case enumDialog_PCSpaceLow:
    {
        // Held just for the copy: the guard ends with its case's block, so LoadStrings below runs
        // without the machine's lock.
        std::lock_guard guard(machine->Lock());
        m_neededSize = machine->Upgrade().minorFileSize;
        break;
    }
    case enumDialog_UpdateAvailable:
    {
        std::lock_guard guard(machine->Lock());
        const UpgradeInfo& upgrade = machine->Upgrade();
        m_deviceName = orDefault(upgrade.displayName, u"device");
        m_currentVersion = orDefault(machine->DeviceInfo().GetVorlisVersion(), u"N/A");
        m_newVersion = orDefault(upgrade.intermediateTargetVersion, u"N/A");
        // An empty address leaves the present one alone, at first the constructor's default.
        if (!upgrade.releaseNotesURL.empty())
        {
            m_linkAddress = Utf8ToUtf16(upgrade.releaseNotesURL);
        }
        break;
    }
    case enumDialog_UpdateFailed:
        m_serialNumber = orDefault(machine->DeviceInfo().GetDeviceID(), u"N/A");
        break;
    case enumDialog_UpdateNotAvailable:
    {
        std::lock_guard guard(machine->Lock());
        // Three steps: the upgrade's display name, then the device's model, then a general word
        // from the string table.
        std::string name = machine->Upgrade().displayName;
        if (name.empty())
        {
            name = machine->DeviceInfo().GetModel();
        }
        m_deviceName =
            name.empty() ? GetString("UPDATE_NOT_AVAILABLE_DEVICE_KEYWORDS") : Utf8ToUtf16(name);
        m_currentVersion = orDefault(machine->DeviceInfo().GetVorlisVersion(), u"N/A");
        break;
    }
    default:
        return;
    }
    LoadStrings();
}

// Makes the window hidden; ShowDialog shows it. The controls are created at a token 10 by 10 size
// because their places depend on the measured labels, which ApplyLayout works out at the end.
// Returns false, with a log entry, when the window itself cannot be made.
bool CFWLDialog::Create()
{
    const DWORD style = static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU);
    const std::u16string className = Utf8ToUtf16(m_spec.className);
    if (!CreateEx(0, nullptr, m_caption.c_str(), style, 0, 0, m_width, m_height, m_parent, 0))
    {
        FWL_ERROR("CFWLDialog::Create")
            << "The window of " << m_spec.className << " could not be made";
        return false;
    }
    for (std::size_t i = 0; i < m_spec.buttons.size(); ++i)
    {
        // The id travels in the menu parameter, as is usual for child windows. GetDlgItem finds
        // the button by it later, and WM_COMMAND brings it back on a click.
        CreateWindowExW(0, WC_BUTTONW, m_buttonTexts[i].c_str(),
                        static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON), 0,
                        0, 10, 10, m_hWnd,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(m_spec.buttons[i].id)),
                        nullptr, nullptr);
    }
    if (m_spec.progress != enumProgress_None)
    {
        DWORD progressStyle = static_cast<DWORD>(WS_CHILD | WS_VISIBLE);
        if (m_spec.progress == enumProgress_Marquee)
        {
            progressStyle |= PBS_MARQUEE;
        }
        HWND bar = CreateWindowExW(0, PROGRESS_CLASSW, u"", progressStyle, 0, 0, 10, 10, m_hWnd,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(kProgressBarId)),
                                   nullptr, nullptr);
        if (m_spec.progress == enumProgress_Marquee)
        {
            SendMessageW(bar, PBM_SETMARQUEE, TRUE, 0);
        }
    }
    // Takes the sizing commands out of the system menu: the size belongs to the layout and to
    // GrowBy, not to the user.
    HMENU menu = GetSystemMenu(m_hWnd, FALSE);
    for (WPARAM command : {SC_SIZE, SC_MAXIMIZE, SC_MINIMIZE, SC_RESTORE})
    {
        DeleteMenu(menu, static_cast<UINT>(command), MF_BYCOMMAND);
    }
    // Zero marks a dialog that cannot be called off, as the upload and device update ones, which
    // have no buttons either. Close is greyed so that it does not look available.
    if (m_spec.closeEvents == 0)
    {
        EnableMenuItem(menu, static_cast<UINT>(SC_CLOSE), MF_BYCOMMAND | MF_GRAYED);
    }
    if (m_spec.linkKey)
    {
        m_hand = LoadCursorW(nullptr, IDC_HAND);
    }
    CentreOnDesktop();
    ApplyLayout();
    return true;
}

void CFWLDialog::CentreOnDesktop()
{
    RECT frame{0, 0, m_width, m_height};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_STYLE)), FALSE, 0);
    const int x = GetSystemMetrics(SM_CXSCREEN) / 2 - m_width / 2 + frame.left;
    const int y = GetSystemMetrics(SM_CYSCREEN) / 2 - m_height / 2 + frame.top;
    SetWindowPos(m_hWnd, nullptr, x, y, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(m_hWnd, nullptr, TRUE);
}

// Measures the button labels, asks BuildLayout for the places and moves the controls there. It
// works from m_width and m_height, so it has to run again whenever either changes.
void CFWLDialog::ApplyLayout()
{
    std::vector<int> ids;
    std::vector<int> textWidths;
    HDC dc = GetDC(m_hWnd);
    // A fresh device context has another font selected; the labels must be measured in the one the
    // buttons are given below.
    HGDIOBJ old = SelectObject(dc, SharedFont(enumFont_Normal));
    for (std::size_t i = 0; i < m_spec.buttons.size(); ++i)
    {
        ids.push_back(m_spec.buttons[i].id);
        // The label's width on one line (a word-wrapped measure keeps the
        // rectangle's width here).
        const RECT text = Measured(dc, {0, 0, m_values.width, 0}, m_buttonTexts[i],
                                   DT_CALCRECT | DT_NOCLIP | DT_SINGLELINE);
        textWidths.push_back(text.right - text.left);
    }
    SelectObject(dc, old);
    ReleaseDC(m_hWnd, dc);
    // -1 tells BuildLayout that there is no bar to place.
    const int progressId = m_spec.progress == enumProgress_None ? -1 : kProgressBarId;
    for (const ControlPlace& place :
         BuildLayout(m_values, m_width, m_height, m_spec.imageId, progressId, ids, textWidths))
    {
        HWND control = GetDlgItem(m_hWnd, place.id);
        // A place without a control is passed over. The image, for one, has an id but no child
        // window, since PaintImage draws it.
        if (!control)
        {
            continue;
        }
        SetWindowPos(control, nullptr, place.x, place.y, place.width, place.height, SWP_NOZORDER);
        for (std::size_t i = 0; i < ids.size(); ++i)
        {
            if (ids[i] == place.id)
            {
                SendMessageW(control, WM_SETFONT,
                             reinterpret_cast<WPARAM>(SharedFont(enumFont_Normal)), TRUE);
                SetWindowTextW(control, m_buttonTexts[i].c_str());
            }
        }
    }
}

// Adds to the present size. The window is resized first and the controls are then laid out for the
// new measures.
void CFWLDialog::GrowBy(int dx, int dy)
{
    m_width += dx;
    m_height += dy;
    CentreOnDesktop();
    ApplyLayout();
}

// Needs Create to have succeeded. Progress is put back to zero and the data fetched before the
// window appears, so a dialog shown again does not flash its previous contents; the caption is set
// anew because LoadStrings may have changed it.
void CFWLDialog::ShowDialog(int command)
{
    ResetProgress();
    RefreshData();
    SetWindowTextW(m_hWnd, m_caption.c_str());
    ShowWindow(m_hWnd, command);
}

void CFWLDialog::ResetProgress()
{
    SetProgress(UpgradeProgress{0, "0.0", "0", 0});
}

// Does nothing for the other dialogs, which is why ShowDialog can reset every kind. Before the
// window exists the values are just stored and worked into the text.
void CFWLDialog::SetProgress(const UpgradeProgress& progress)
{
    if (!IsProgressDialog())
    {
        return;
    }
    m_progress = progress;
    LoadStrings();
    if (m_hWnd)
    {
        // The bar is held to 0 to 100: a percent of 130 is shown as 100.
        SendMessageW(GetDlgItem(m_hWnd, kProgressBarId), PBM_SETPOS,
                     static_cast<WPARAM>(std::clamp(progress.percent, 0, 100)), 0);
        // The progress text is part of the body: it is drawn again.
        RedrawWindow(m_hWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
    }
}

std::u16string CFWLDialog::ShownBody() const
{
    return IsProgressDialog() ? m_body + u"\n\n" + m_progressText : m_body;
}

// Runs the sink at once, on the caller's stack. With no sink set, the event is dropped.
void CFWLDialog::Send(int event)
{
    if (m_sink)
    {
        m_sink(event);
    }
}

void CFWLDialog::OpenLink()
{
    if (!IsOpenableLink(m_linkAddress))
    {
        FWL_ERROR("CFWLDialog::OpenLink")
            << "The address " << Utf16ToUtf8(m_linkAddress) << " is not opened";
        return;
    }
    platform::proc::ShellExecuteW(nullptr, u"open", m_linkAddress.c_str(), nullptr, nullptr,
                                  platform::proc::SW_SHOWNORMAL);
}

// Returning TRUE marks the key as dealt with, so it reaches neither the buttons nor the default
// handling. Other keys take the base class's way.
BOOL CFWLDialog::PreTranslateMessage(MSG* msg)
{
    // Buttons answer the mouse only; neither Escape nor Alt+F4 closes.
    if (msg->message == WM_KEYDOWN &&
        (msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN || msg->wParam == VK_SPACE))
    {
        return TRUE;
    }
    if ((msg->message == WM_SYSKEYDOWN || msg->message == WM_SYSKEYUP) && msg->wParam == VK_F4)
    {
        return TRUE;
    }
    return WindowObject::PreTranslateMessage(msg);
}

// Measures the texts against their area and enlarges the window if they do not fit; true means
// that the size changed. Width comes first, and height is measured only when no width is added,
// because a wider window wraps the text anew. The repaint that follows growth calls this again and
// then checks the height.
bool CFWLDialog::FitTexts(HDC dc)
{
    const RECT text = GetTextRect();
    int dx = 0;
    int dy = 0;
    m_renderer.Begin(dc, text.left, text.top, text.right, text.bottom, ShownBody(),
                     enumFont_Normal);
    if (m_spec.key == enumDialog_UpdateAvailable)
    {
        // Both versions stand in the same text, so the larger need decides.
        dx = std::max(m_renderer.MeasureOneLine(text, m_currentVersion, enumFont_Normal),
                      m_renderer.MeasureOneLine(text, m_newVersion, enumFont_Normal));
    }
    else if (m_spec.key == enumDialog_UpdateNotAvailable)
    {
        dx = m_renderer.MeasureOneLine(text, m_currentVersion, enumFont_Normal);
    }
    if (dx == 0)
    {
        int bottom = 0;
        if (m_spec.key == enumDialog_UpdateCancelled)
        {
            const RECT body = Measured(dc, text, m_body, DT_CALCRECT | DT_WORDBREAK);
            // A dry run with drawing off, to learn where the last instruction line ends.
            PaintCancelledParts(dc, body.bottom, false, &bottom);
        }
        else
        {
            bottom = Measured(dc, text, ShownBody(), DT_CALCRECT | DT_NOCLIP | DT_WORDBREAK).bottom;
        }
        // If the area ends at 120 and the text at 150, the window grows by 30. Text that ends
        // higher gives 0, so the window does not shrink.
        dy = std::max(0, static_cast<int>(bottom - text.bottom));
    }
    m_renderer.End();
    if (dx > 0 || dy > 0)
    {
        GrowBy(dx, dy);
        return true;
    }
    return false;
}

// Lays the instruction parts out from the given top, changing font within a line, and reports the
// lower edge of the last one. FitTexts and Paint share it, so the measured and the drawn layout
// cannot drift apart.
void CFWLDialog::PaintCancelledParts(HDC dc, int top, bool draw, int* bottom)
{
    const RECT text = GetTextRect();
    // Index just past the last part of each line, matching the order of kParts.
    const std::size_t lineEnds[] = {5, 10, 12};
    std::size_t part = 0;
    int current = top;
    int currentBottom = top;
    for (std::size_t end : lineEnds)
    {
        int left = text.left;
        for (; part < end; ++part)
        {
            // An empty string takes no room, so a translation can leave parts out. A line whose
            // parts are all empty adds no height.
            if (m_parts[part].empty())
            {
                continue;
            }
            SelectObject(dc, SharedFont(kParts[part].bold ? enumFont_Bold : enumFont_Normal));
            RECT rect =
                Measured(dc, {left, current, text.right, current}, m_parts[part], DT_CALCRECT);
            currentBottom = current + (rect.bottom - rect.top);
            if (draw)
            {
                DrawTextW(dc, m_parts[part].c_str(), static_cast<int>(m_parts[part].size()), &rect,
                          0);
            }
            // The next part starts where this one ended: after a part measured from 16 to 60, the
            // next begins at 60.
            left = rect.right;
        }
        current = currentBottom;
    }
    SelectObject(dc, SharedFont(enumFont_Normal));
    *bottom = currentBottom;
}

void CFWLDialog::PaintImage(HDC dc)
{
    const int left = m_values.iconLeft;
    const int top = m_values.iconTop;
    const int w = m_values.iconWidth;
    const int h = m_values.iconHeight;
    // Without a pen the shapes have no outline. The old pen is put back at the end.
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    // Selects a brush for one drawing step, then puts the old one back before deleting it, since a
    // GDI object must not be deleted while it is selected.
    auto fill = [&](COLORREF colour, auto draw)
    {
        HBRUSH brush = CreateSolidBrush(colour);
        HGDIOBJ old = SelectObject(dc, brush);
        draw();
        SelectObject(dc, old);
        DeleteObject(brush);
    };
    switch (m_spec.image)
    {
    case enumImage_Logo:
        fill(RGB(0, 92, 169), [&] { Ellipse(dc, left, top, left + w, top + h); });
        // Rings by proportion: with a width of 48 the white disc runs from 12 to 36 and the inner
        // dot from 18 to 30. Multiplying before dividing keeps the integer fractions from becoming
        // zero.
        fill(RGB(255, 255, 255),
             [&] { Ellipse(dc, left + w / 4, top + h / 4, left + w * 3 / 4, top + h * 3 / 4); });
        fill(RGB(0, 92, 169),
             [&] {
                 Ellipse(dc, left + w * 3 / 8, top + h * 3 / 8, left + w * 5 / 8, top + h * 5 / 8);
             });
        break;
    case enumImage_Warning:
    {
        const POINT triangle[] = {{left + w / 2, top}, {left + w, top + h}, {left, top + h}};
        fill(RGB(250, 200, 0), [&] { Polygon(dc, triangle, 3); });
        fill(RGB(0, 0, 0),
             [&]
             {
                 // The exclamation mark: at 48 by 48 the bar covers x 22 to 27 and y 16 to 36, and
                 // the dot below it y 38 to 43.
                 Rectangle(dc, left + w / 2 - 2, top + h / 3, left + w / 2 + 3, top + h * 3 / 4);
                 Rectangle(dc, left + w / 2 - 2, top + h * 4 / 5, left + w / 2 + 3,
                           top + h * 9 / 10);
             });
        break;
    }
    case enumImage_Network:
        fill(RGB(90, 90, 90),
             [&] { Rectangle(dc, left + w / 3, top + h / 4, left + w, top + h * 3 / 4); });
        fill(RGB(0, 130, 200), [&] { Ellipse(dc, left, top + h / 2, left + w / 2, top + h); });
        break;
    case enumImage_Check:
    {
        fill(RGB(40, 170, 60), [&] { Ellipse(dc, left, top, left + w, top + h); });
        const POINT check[] = {{left + w / 4, top + h / 2},
                               {left + w * 2 / 5, top + h * 2 / 3},
                               {left + w * 3 / 4, top + h / 3}};
        // A tenth of the width but at least 3: 48 gives 4, and 20 gives 3 rather than 2.
        HPEN pen = CreatePen(PS_SOLID, std::max(3, w / 10), RGB(255, 255, 255));
        SelectObject(dc, pen);
        Polyline(dc, check, 3);
        // Takes the white pen out of the context so that it can be deleted.
        SelectObject(dc, GetStockObject(NULL_PEN));
        DeleteObject(pen);
        break;
    }
    }
    SelectObject(dc, oldPen);
}

void CFWLDialog::Paint()
{
    {
        // Fitting comes before BeginPaint, on a separate device context, because it may resize the
        // window; the rectangles below then use the new size.
        HDC measure = GetDC(m_hWnd);
        const bool grew = FitTexts(measure);
        ReleaseDC(m_hWnd, measure);
        if (grew)
        {
            // This paint draws at the new size; the whole window is drawn
            // again once it is over (an invalidation within the paint would
            // be lost with it).
            PostMessageW(m_hWnd, kRepaintMessage, 0, 0);
        }
    }
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    // The gray band takes the bottom grayHeight pixels and the white body the rest. Together they
    // cover the whole client area, which WM_ERASEBKGND relies on.
    const RECT body{0, 0, m_width, m_height - m_values.grayHeight};
    const RECT band{0, m_height - m_values.grayHeight, m_width, m_height};
    FillRect(dc, &body, m_bodyBrush);
    FillRect(dc, &band, m_bandBrush);
    HPEN line = CreatePen(PS_SOLID, DpiScaleY(1), kLineColour);
    HGDIOBJ oldPen = SelectObject(dc, line);
    MoveToEx(dc, 0, band.top - 1, nullptr);
    LineTo(dc, m_width, band.top - 1);
    SelectObject(dc, oldPen);
    DeleteObject(line);
    PaintImage(dc);

    SetBkMode(dc, TRANSPARENT);
    const RECT text = GetTextRect();
    if (m_spec.key == enumDialog_UpdateCancelled)
    {
        HGDIOBJ oldFont = SelectObject(dc, SharedFont(enumFont_Normal));
        RECT measured = Measured(dc, text, m_body, DT_CALCRECT | DT_WORDBREAK);
        DrawTextW(dc, m_body.c_str(), static_cast<int>(m_body.size()), &measured, DT_WORDBREAK);
        int bottom = 0;
        PaintCancelledParts(dc, measured.bottom, true, &bottom);
        SelectObject(dc, oldFont);
    }
    else
    {
        m_renderer.Begin(dc, text.left, text.top, text.right, text.bottom, ShownBody(),
                         enumFont_Normal);
        m_renderer.Draw();
        if (!m_keyword.empty())
        {
            // Offsets found in m_body also hold in the text given to the renderer, since ShownBody
            // starts with m_body. In "See the release notes." the words "release notes" give the
            // range 8 to 21.
            const std::size_t at = m_body.find(m_keyword);
            if (at != std::u16string::npos)
            {
                // Kept after the paint: the mouse handlers test against these rectangles, so the
                // link reacts only once it has been painted.
                m_linkRects = m_renderer.GetLinkRects(at, at + m_keyword.size(), enumFont_Link);
            }
        }
        m_renderer.End();
    }
    EndPaint(m_hWnd, &paint);
}

LRESULT CFWLDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_PAINT:
        Paint();
        return 0;
    // Claims the background as erased, because Paint fills all of it; erasing as well would make
    // the window flicker.
    case WM_ERASEBKGND:
        return 1;
    case kRepaintMessage:
        RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        return 0;
    case WM_COMMAND:
        // Translates the button's id into the event from the table. Ids not in the row fall
        // through to the default handling.
        if (HIWORD(wParam) == BN_CLICKED)
        {
            for (const DialogButton& button : m_spec.buttons)
            {
                if (button.id == LOWORD(wParam))
                {
                    Send(button.event);
                    return 0;
                }
            }
        }
        break;
    case WM_CLOSE:
        // Does not pass the message on, so the window stays until its owner reacts to the events.
        // The lost connection dialog sends two cancels, the up-to-date one sends one. The sink
        // must not delete the dialog from within Send, since the loop reads m_spec again
        // afterwards.
        for (int i = 0; i < m_spec.closeEvents; ++i)
        {
            Send(UPGRADE_MSG_USER_CANCEL);
        }
        return 0;
    // The buttons stand on the gray band, so their background takes its colour rather than the
    // body's white.
    case WM_CTLCOLORBTN:
        return reinterpret_cast<LRESULT>(m_bandBrush);
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORDLG:
        return reinterpret_cast<LRESULT>(m_bodyBrush);
    case WM_MOUSEMOVE:
    {
        // Default handling goes first, so that a cursor it may set does not replace the hand.
        const LRESULT result = DefaultProc(message, wParam, lParam);
        const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        for (const RECT& rect : m_linkRects)
        {
            // m_hand is loaded only for dialogs with a link key.
            if (m_hand && Holds(rect, point))
            {
                SetCursor(m_hand);
            }
        }
        return result;
    }
    case WM_LBUTTONDOWN:
    {
        const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        for (const RECT& rect : m_linkRects)
        {
            if (Holds(rect, point))
            {
                OpenLink();
                // Leaves the loop so that one click opens the link once, even if rectangles
                // overlap; the click then still gets its default handling.
                break;
            }
        }
        break;
    }
    default:
        break;
    }
    return DefaultProc(message, wParam, lParam);
}
} // namespace Firmlift
