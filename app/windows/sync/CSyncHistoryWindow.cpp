#include "app/windows/sync/CSyncHistoryWindow.h"

#include "app/settings/ProfileMgt.h"
#include "app/ui/controls/CNButton.h"
#include "app/ui/controls/CNEdit.h"
#include "app/ui/controls/CNPanel.h"
#include "app/ui/support/FolderHelpers.h"
#include "app/ui/support/ResModule.h"
#include "app/windows/frame/FeatureHost.h"
#include "app/windows/sync/TextCut.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/fs/atomic_file.h"
#include "platform/ui/controls/edit.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/window.h"

#include <optional>
#include <string_view>

using namespace platform::ui;
namespace stdfs = std::filesystem;

namespace
{
constexpr NotifyBinding kSaveBinding[] = {{0, kEventHistorySave}, {0, 0}};
constexpr NotifyBinding kClearBinding[] = {{0, kEventHistoryClear}, {0, 0}};
constexpr NotifyBinding kCloseBinding[] = {{0, kEventHistoryClose}, {0, 0}};
constexpr std::size_t kLongestPath = 259;
constexpr std::size_t kLongestName = 127;
constexpr std::size_t kLongestHeader = 255;
constexpr std::size_t kLongestLine = 779;

// A UI text of at most that many characters; none for a longer or missing one.
std::optional<std::u16string> TextOf(CResModule* pResModule, UINT id, std::size_t limit)
{
    std::optional<std::u16string> text = LoadWholeString(pResModule, id);
    if (!text || text->size() > limit)
    {
        return std::nullopt;
    }
    return text;
}

std::u16string KindName(CResModule* pResModule, std::int32_t kind)
{
    static constexpr UINT kNames[] = {108, 271, 272, 273, 274};
    if (kind < 0 || kind > 4)
    {
        return {};
    }
    return TextOf(pResModule, kNames[kind], kLongestName).value_or(u"");
}

// The line of a contacts entry by its operation: added to the phone or to
// this computer, merged, deleted from the phone or from this computer,
// numbers kept on the phone, what became of the chosen address book (or
// its groups); 0 for none.
UINT ContactLineOf(std::int32_t operation)
{
    switch (operation)
    {
    case 1:
    case 2:
    case 3:
        return 353 + operation;
    case 5:
    case 6:
        return 333 + operation;
    case 7: // numbers the book had no room for, kept on the phone
        return 3955;
    // The chosen address book: not listed, another one synced before, the
    // one synced before not listed, the sync moved to the one chosen, no
    // group of it ticked.
    case 8:
    case 9:
    case 10:
    case 11:
        return 4297 + operation;
    case 12:
        return 4310;
    default:
        return 0;
    }
}

std::u16string ErrorMessageOf(const HistoryEntry& entry)
{
    IFeatureHost* host = GetFeatureHost();
    if (!host)
    {
        return {};
    }
    std::u16string message = host->ErrorMessage(4, entry.lErrorCode, entry.lFailureClass);
    if (message.empty())
    {
        message = host->ErrorMessage(0, entry.lErrorCode, entry.lFailureClass);
    }
    return message;
}

void AddLine(std::u16string& block, const std::optional<std::u16string>& line)
{
    if (line)
    {
        block += *line;
        block += u"\r\n";
    }
}

std::optional<std::u16string> Formatted(CResModule* pResModule, UINT id, std::size_t limit,
                                        auto... args)
{
    std::optional<std::u16string> format = TextOf(pResModule, id, limit);
    if (!format)
    {
        return std::nullopt;
    }
    return Cut(platform::base::Format(format->c_str(), args...), limit);
}

// A media file's line: what was copied, or what left the phone and why
// (its path on the phone and its album's name).
std::optional<std::u16string> FileEntryLine(CResModule* pResModule, const HistoryEntry& entry)
{
    static constexpr struct
    {
        std::int32_t operation;
        UINT id;
        bool removal;
    } kLines[] = {
        {enumHistoryFile_ToPhone, 269, false},
        {enumHistoryFile_FromPhone, 553, false},
        {enumHistoryFile_PlaylistNotChosen, 4101, true},
        {enumHistoryFile_FolderNotChosen, 4102, true},
        {enumHistoryFile_LeftPlaylist, 4103, true},
        {enumHistoryFile_LeftFolder, 4104, true},
        {enumHistoryFile_GoneFromPc, 4105, true},
        {enumHistoryFile_PlaylistEntryOnly, 4106, true},
        {enumHistoryFile_MovedToPc, 4107, true},
        {enumHistoryFile_RemovalsWithheld, 4108, true},
        {enumHistoryFile_PlaylistKept, 4111, true},
        {enumHistoryFile_FolderKept, 4112, true},
        {enumHistoryFile_MovedOnPc, 4113, true},
        {enumHistoryFile_PlaylistRenamed, 4114, true},
        {enumHistoryFile_PlaylistUndecided, 4115, true},
    };
    for (const auto& line : kLines)
    {
        if (line.operation == entry.lOperation)
        {
            return line.removal ? Formatted(pResModule, line.id, kLongestLine,
                                            entry.strText[2].c_str(), entry.strText[1].c_str())
                                : Formatted(pResModule, line.id, kLongestLine,
                                            entry.strText[0].c_str(), entry.strText[3].c_str());
        }
    }
    return std::nullopt;
}

// A phone's name as a file name: separators, control characters and the
// escape itself as %XX, so two names never share one log.
std::u16string LogFileName(const std::u16string& deviceName)
{
    if (deviceName.empty())
    {
        return u"LatestHistory.log";
    }
    std::u16string file;
    for (char16_t ch : deviceName)
    {
        if (ch == u'/' || ch == u'\\' || ch == u'%' || ch < 0x20 || ch == 0x7F)
        {
            file += platform::base::Format(u"%%%02X", static_cast<unsigned>(ch));
        }
        else
        {
            file += ch;
        }
    }
    return file + u".log";
}

// A session of the log without its newest part: its first line (which sync
// it was) and the newest of its other lines that fit the room; empty when
// not even the first line and one more do. A session ends with an empty line.
std::string CutSession(std::string_view session, std::size_t room)
{
    constexpr std::string_view kLineEnd = "\r\n";
    const std::size_t first = session.find(kLineEnd);
    const std::size_t header = first == std::string_view::npos ? 0 : first + kLineEnd.size();
    if (header == 0 || header >= session.size() || header + kLineEnd.size() > room)
    {
        return {};
    }
    // The first line start in the newest `room - header` bytes.
    const std::size_t from = session.size() - (room - header);
    const std::size_t tail =
        from <= header ? header : session.find(kLineEnd, from - kLineEnd.size()) + kLineEnd.size();
    // Only the closing empty line left: no line of the session fits.
    if (tail + kLineEnd.size() >= session.size())
    {
        return {};
    }
    return std::string(session.substr(0, header)) + std::string(session.substr(tail));
}

// A log past its bound keeps its newest sessions whole as far as they fit
// the bound; the one before them is cut to fill the room left (its first
// line and its newest lines), and older ones go. So a session longer than
// the bound keeps its newest lines, and a sync after it drops no more of it
// than its own session needs. The text is UTF-8 and every cut falls at a
// line's end, so between characters.
std::string NewestWithinBound(std::string bytes)
{
    constexpr std::size_t kBound = CSyncHistoryWindow::kMaxLogBytes;
    constexpr std::string_view kEnd = "\r\n\r\n";
    if (bytes.size() <= kBound)
    {
        return bytes;
    }
    // [start, size) is kept whole; each turn looks at the session before it.
    std::size_t start = bytes.size();
    while (start > 0)
    {
        const std::size_t previousEnd =
            start > kEnd.size() ? bytes.rfind(kEnd, start - kEnd.size() - 1) : std::string::npos;
        const std::size_t sessionStart =
            previousEnd == std::string::npos ? 0 : previousEnd + kEnd.size();
        if (bytes.size() - sessionStart > kBound)
        {
            const std::string_view session(bytes.data() + sessionStart, start - sessionStart);
            return CutSession(session, kBound - (bytes.size() - start)) + bytes.substr(start);
        }
        start = sessionStart;
    }
    return bytes;
}

// An older writer kept the log as UTF-16 code units, with no mark; a UTF-8
// text never holds a zero byte, so one tells that form.
std::u16string FromBytes(std::string_view bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF"))
    {
        bytes.remove_prefix(3);
    }
    const bool utf16 = bytes.starts_with("\xFF\xFE") || bytes.find('\0') != std::string_view::npos;
    if (!utf16)
    {
        return platform::base::Utf8ToUtf16(bytes);
    }
    if (bytes.starts_with("\xFF\xFE"))
    {
        bytes.remove_prefix(2);
    }
    std::u16string text(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    // Taken up to the first zero code unit, as it was written.
    const std::size_t zero = text.find(u'\0');
    if (zero != std::u16string::npos)
    {
        text.resize(zero);
    }
    return text;
}

std::string ToBytes(const std::u16string& text)
{
    return platform::base::Utf16ToUtf8(text);
}
} // namespace

struct SyncHistoryRecords
{
    ButtonCreateParams save, clear, close;
    PanelCreateParams panel;
    EditCreateParams view;
};

std::u16string CurrentHistoryDeviceName()
{
    const std::shared_ptr<const DeviceEntry> device = CurrentDevice();
    return device ? std::u16string(device->Info().wszSerialNumber) : std::u16string();
}

CSyncHistoryWindow::CSyncHistoryWindow(CResModule* pResModule, CPopupWnd* pParent)
    : CFeatureWnd(pParent, pResModule, enumWndType_SyncHistory),
      m_pRecords(std::make_unique<SyncHistoryRecords>())
{
}

CSyncHistoryWindow::~CSyncHistoryWindow() = default;

void CSyncHistoryWindow::CreateControls()
{
    const int W = ClientWidth();
    const int H = ClientHeight();
    SyncHistoryRecords& r = *m_pRecords;
    // The buttons' places count from the client height, as the window has always had them.
    r.save = {264, 0, 0, 0, 88, 25, 0};
    r.clear = {265, 0, 0, 0, 88, 25, 0};
    r.close = {487, 0, 0, 0, 88, 25, 0};
    COLORREF background = 0xF0F0F0;
    GetWndProperty(enumWndProp_BkColor, &background);
    r.panel = {1, background, background, 0, H - 52, W, 52, 1};
    // A long line (a file's whole path) wraps at the view's width: every
    // line reads whole from top to bottom, where a scroll to the side would
    // cut each at the right edge (no horizontal scroll bar; nor the
    // sideways scroll every edit box has, below).
    r.view = {
        0,
        static_cast<DWORD>(ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL),
        0,
        0,
        W,
        H - 52,
        0};
    auto make = [this](INT type, const void* record, const NotifyBinding* bindings = nullptr)
    { return CreateControl(type, record, bindings, 0, 0, 0, m_pResModule, nullptr); };
    m_pSave = make(enumCtrlType_Button, &r.save, kSaveBinding);
    m_pClear = make(enumCtrlType_Button, &r.clear, kClearBinding);
    m_pClose = make(enumCtrlType_Button, &r.close, kCloseBinding);
    static_cast<void>(MakeDefaultButton(m_pClose));
    CBaseControl* panel = make(enumCtrlType_Panel, &r.panel);
    if (panel)
    {
        const COLORREF colors[2] = {background, background};
        static_cast<void>(panel->SetProperty(enumPanelProp_Colors, colors, 0));
        for (auto [control, x] : {std::pair{m_pSave, H - 206}, std::pair{m_pClear, H - 113},
                                  std::pair{m_pClose, H - 20}})
        {
            if (control)
            {
                PanelHostValue host{control, x, 13, 88, 25};
                static_cast<void>(panel->SetProperty(enumPanelProp_HostWindow, &host, 0));
            }
        }
    }
    m_pView = make(enumCtrlType_Edit, &r.view);
    if (m_pView)
    {
        // Every edit box scrolls its line to the side as it is typed; this
        // one wraps instead.
        const HWND view = m_pView->GetSafeHwnd();
        SetWindowLongW(view, GWL_STYLE,
                       GetWindowLongW(view, GWL_STYLE) & ~static_cast<LONG>(ES_AUTOHSCROLL));
        const COLORREF white = 0xFFFFFF;
        static_cast<void>(m_pView->SetProperty(enumEditProp_BkColor, &white, 0));
    }
    SetBackground(0xFFFFFF);
}

BOOL CSyncHistoryWindow::OnInitWnd()
{
    CFeatureWnd::OnInitWnd();
    CreateControls();
    Refresh();
    if (m_pView)
    {
        // The view ends at the log's last line, the newest session above it:
        // the caret put at the end and brought into view.
        const HWND view = m_pView->GetSafeHwnd();
        const LRESULT end = GetWindowTextLengthW(view);
        SendMessageW(view, EM_SETSEL, static_cast<WPARAM>(end), end);
        SendMessageW(view, EM_SCROLLCARET, 0, 0);
    }
    return TRUE;
}

bool CSyncHistoryWindow::OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue)
{
    switch (dwEventId)
    {
    case kEventHistorySave:
        SaveAs();
        return true;
    case kEventHistoryClear:
        Clear();
        return true;
    case kEventHistoryClose:
        EndDialog(0);
        return true;
    default:
        return CFeatureWnd::OnCtrlEvent(dwEventId, dwValue);
    }
}

void CSyncHistoryWindow::Refresh()
{
    CHistoryManager* history = CHistoryManager::GetInstance();
    if (!history)
    {
        return;
    }
    m_strLog.clear();
    SetCtrlText(m_pView, enumEditProp_Text, u"");
    const std::u16string device = CurrentHistoryDeviceName();
    if (HistoryLogExists(device))
    {
        m_strLog = ReadLog(GetHistoryLogPath(device));
        SetCtrlText(m_pView, enumEditProp_Text, m_strLog);
    }
    const BOOL bHasLog = m_strLog.empty() ? FALSE : TRUE;
    EnableCtrl(m_pClear, bHasLog);
    EnableCtrl(m_pSave, bHasLog);
}

void CSyncHistoryWindow::SaveAs()
{
    WCHAR file[MAX_PATH] = u"*.log";
    platform::ui::OPENFILENAMEW request;
    request.hwndOwner = GetSafeHwnd();
    request.lpstrFilter = u"log Files (*.log)\0*.log\0Text Files (*.txt)\0*.txt\0\0";
    request.nFilterIndex = 1;
    request.lpstrFile = file;
    request.nMaxFile = MAX_PATH;
    request.lpstrDefExt = u"*.log";
    request.Flags = platform::ui::OFN_HIDEREADONLY | platform::ui::OFN_OVERWRITEPROMPT;
    if (platform::ui::GetSaveFileNameW(&request))
    {
        // A file that cannot be written keeps what it held; the window stays open.
        static_cast<void>(SaveLogTo(stdfs::path(std::u16string(file))));
    }
}

void CSyncHistoryWindow::Clear()
{
    CHistoryManager::GetInstance()->EndSession();
    const std::u16string device = CurrentHistoryDeviceName();
    if (HistoryLogExists(device))
    {
        std::error_code ec;
        stdfs::remove(GetHistoryLogPath(device), ec);
    }
    Refresh();
    if (m_pParent && m_pParent->m_hWnd)
    {
        PostMessageW(m_pParent->m_hWnd, WM_TSY_SYNC_HISTORY_CHANGED, 0, 0);
    }
}

bool CSyncHistoryWindow::SaveLogTo(const stdfs::path& path) const
{
    return platform::fs::WriteFileAtomically(path, ToBytes(m_strLog));
}

stdfs::path CSyncHistoryWindow::GetHistoryLogPath(const std::u16string& deviceName)
{
    CProfileMgt* profiles = CProfileMgt::GetInstance();
    if (!profiles || !profiles->GetCConfigurationProvider(enumConfigurationKind_Application))
    {
        return {};
    }
    WCHAR data[MAX_PATH] = {};
    if (!CreateZoriDataFolder(data))
    {
        return {};
    }
    std::u16string folder = data;
    if (!folder.empty() && folder.back() != u'/')
    {
        folder += u'/';
    }
    folder += u"SyncData";
    if (!EnsureFolder(folder.c_str()))
    {
        return {};
    }
    const std::u16string path = folder + u'/' + LogFileName(deviceName);
    if (path.size() > kLongestPath)
    {
        return {};
    }
    return stdfs::path(platform::base::Utf16ToUtf8(path));
}

bool CSyncHistoryWindow::HistoryLogExists(const std::u16string& deviceName)
{
    const stdfs::path path = GetHistoryLogPath(deviceName);
    std::error_code ec;
    return !path.empty() && stdfs::exists(path, ec) && !stdfs::is_directory(path, ec);
}

bool CSyncHistoryWindow::HasSyncHistory()
{
    CHistoryManager* history = CHistoryManager::GetInstance();
    if (!history)
    {
        return false;
    }
    return history->HasData() || HistoryLogExists(CurrentHistoryDeviceName());
}

std::u16string CSyncHistoryWindow::ReadLog(const stdfs::path& path)
{
    const std::optional<std::string> content = platform::fs::ReadFileContent(path);
    if (!content)
    {
        return {};
    }
    const std::u16string text = FromBytes(*content);
    return content->size() <= kMaxLogBytes
               ? text
               : platform::base::Utf8ToUtf16(NewestWithinBound(ToBytes(text)));
}

std::u16string CSyncHistoryWindow::FormatSession(CResModule* pResModule,
                                                 const SyncHistorySession& session)
{
    std::u16string block;
    const SYSTEMTIME& t = session.stStart;
    const std::u16string time = platform::base::Format(
        u"%04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    if (std::optional<std::u16string> header = TextOf(pResModule, 270, kLongestName))
    {
        AddLine(block, Cut(platform::base::Format(header->c_str(), session.strProfileName.c_str(),
                                                  time.c_str()),
                           kLongestHeader));
    }
    for (const HistoryKindRecord& record : session.records)
    {
        const bool fitness = record.lKind == enumSyncKind_Fitness;
        const std::u16string name = KindName(pResModule, record.lKind);
        if (fitness)
        {
            AddLine(block, TextOf(pResModule, 708, kLongestLine));
        }
        else
        {
            AddLine(block, Formatted(pResModule, 267, kLongestLine, name.c_str()));
        }
        for (const HistoryEntry& entry : record.entries)
        {
            if (!entry.bSuccess)
            {
                continue;
            }
            UINT id = 0;
            if (record.lKind == enumSyncKind_Contacts)
            {
                id = ContactLineOf(entry.lOperation);
                if (id)
                {
                    AddLine(block,
                            Formatted(pResModule, id, kLongestLine, entry.strText[0].c_str()));
                }
                continue;
            }
            AddLine(block, FileEntryLine(pResModule, entry));
        }
        for (const HistoryEntry& entry : record.entries)
        {
            if (entry.bSuccess)
            {
                continue;
            }
            const std::u16string message = ErrorMessageOf(entry);
            const std::optional<std::u16string> failed = TextOf(pResModule, 404, kLongestLine);
            if (message.empty() || !failed)
            {
                continue;
            }
            AddLine(block, Cut(*failed + u" " + entry.strText[2] + u" : " + message, kLongestLine));
        }
        if (record.lKind == enumSyncKind_Contacts)
        {
            static constexpr UINT kCodeTexts[] = {349, 350, 351, 352, 488};
            for (std::int32_t code : record.codes)
            {
                if (code >= 1 && code <= 5)
                {
                    AddLine(block, TextOf(pResModule, kCodeTexts[code - 1], kLongestLine));
                }
            }
        }
        if (fitness)
        {
            const UINT id = record.lResult == 1 ? 710 : record.lResult == 2 ? 726 : 709;
            AddLine(block, TextOf(pResModule, id, kLongestLine));
        }
        else
        {
            AddLine(block, Formatted(pResModule, 268, kLongestLine, name.c_str()));
        }
    }
    return block;
}

void CSyncHistoryWindow::WriteSessionToLog(CResModule* pResModule)
{
    CHistoryManager* history = CHistoryManager::GetInstance();
    if (!history || !history->HasData())
    {
        return;
    }
    SyncHistorySession session;
    session.strProfileName = history->GetModelName();
    session.stStart = history->GetStartTime();
    session.records = history->GetKindRecords();
    const stdfs::path path = GetHistoryLogPath(history->GetSerialNumber());
    if (!path.empty())
    {
        static_cast<void>(AppendToLog(path, FormatSession(pResModule, session)));
    }
    history->EndSession();
}

bool CSyncHistoryWindow::AppendToLog(const stdfs::path& path, const std::u16string& block)
{
    // Each block ends with an empty line.
    return platform::fs::WriteFileAtomically(
        path, NewestWithinBound(ToBytes(ReadLog(path) + block + u"\r\n")));
}
