/*
 * Describes the process's visible top-level windows, their child controls, list rows and an open
 * menu as tab-separated text files. A timer started by ReportPlacesTo calls Look, which builds the
 * wanted set of files in memory, removes those whose window is gone and passes the rest to Put,
 * which writes the texts that changed. The shared Report holds the folder and the last text
 * written under each name, so comparison and clean-up work from memory, not from the disk. No lock
 * guards it, so calls belong on the thread that runs the timer.
 */
#include "platform/ui/places.h"

#include "platform/base/text.h"
#include "platform/ui/controls/edit.h"
#include "platform/ui/controls/list_box.h"
#include "platform/ui/controls/list_view.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "platform/ui/window_internal.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace platform::ui
{
namespace stdfs = std::filesystem;

namespace
{
// Named apart from the other parts' helpers that share a unity build.
namespace places_report
{

// A state that comes and goes between two looks leaves no trace, unless WritePlacesNow is called
// while it lasts.
constexpr int kLookEveryMs = 100;
constexpr int kMostRows = 200;

struct Report
{
    // Empty while the report is off; Look returns at once then.
    stdfs::path folder;
    // What each file says now, by file name.
    std::map<std::string, std::string> written;
    // Made at the first start and kept when the report stops. Being set also tells that the exit
    // handler is registered.
    QTimer* timer = nullptr;
};

Report& State()
{
    static Report report;
    return report;
}

// The handle's value in decimal, the same in file names, parent= and row records, so a reader can
// join records by comparing text.
std::string Handle(HWND hwnd)
{
    return std::to_string(reinterpret_cast<std::uintptr_t>(hwnd));
}

// A text as one field: tabs and line breaks become spaces.
std::string Field(const std::u16string& text)
{
    // Replacing single bytes is sound in UTF-8: the bytes of a multi-byte character are all 0x80
    // or above, so none can be taken for a tab or line break.
    std::string utf8 = base::Utf16ToUtf8(text);
    for (char& c : utf8)
    {
        if (c == '\t' || c == '\n' || c == '\r')
        {
            c = ' ';
        }
    }
    return utf8;
}

std::string Rect(const RECT& rect)
{
    return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
           std::to_string(rect.right) + "," + std::to_string(rect.bottom);
}

std::string Rect(const QRect& rect)
{
    // The far edges come from the size, since QRect::right() is one less than left plus width:
    // left 10 and width 20 give 30 here, where right() says 29.
    return Rect(
        RECT{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()});
}

std::u16string ClassOf(HWND hwnd)
{
    // Zero-filled, so the result is an empty text if the call writes nothing.
    WCHAR name[64] = {};
    GetClassNameW(hwnd, name, 64);
    return name;
}

RECT ClientToScreenRect(HWND hwnd, RECT rect)
{
    POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
    ClientToScreen(hwnd, &corners[0]);
    ClientToScreen(hwnd, &corners[1]);
    return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

bool Overlaps(const RECT& row, const RECT& client)
{
    // Strict on both sides: in a client area from 0 to 100, a row at 90 to 110 counts although it
    // is cut, and one at 100 to 120 does not. Sideways scrolling plays no part.
    return row.bottom > client.top && row.top < client.bottom;
}

std::u16string ListViewText(HWND list, int row)
{
    std::u16string text;
    // Asks for four columns whatever the list has. Empty ones are skipped with their separator, so
    // "a", "" and "c" read "a | c" and the position does not tell the column.
    for (int column = 0; column < 4; ++column)
    {
        WCHAR buffer[256] = {};
        LVITEMW item;
        item.iSubItem = column;
        item.pszText = buffer;
        item.cchTextMax = 256;
        SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&item));
        if (buffer[0] != 0)
        {
            text += (text.empty() ? u"" : u" | ") + std::u16string(buffer);
        }
    }
    return text;
}

// The rows of a list view or a list box that show in its client area.
void Rows(HWND list, const std::u16string& className, std::string& out)
{
    const bool view = className == WC_LISTVIEWW;
    if (!view && className != WC_LISTBOXW)
    {
        return;
    }
    RECT client;
    GetClientRect(list, &client);
    const int count =
        static_cast<int>(SendMessageW(list, view ? LVM_GETITEMCOUNT : LB_GETCOUNT, 0, 0));
    // The walk starts at row 0 and passes over rows out of view; the limit counts rows written, so
    // a list scrolled far down still reports what it shows. A negative count, the list box's error
    // answer, runs no turn.
    for (int row = 0, shown = 0; row < count && shown < kMostRows; ++row)
    {
        // LVM_GETITEMRECT reads which part is wanted from the left field, then overwrites it with
        // the answer, so the rectangle has to be set up afresh for each row.
        RECT rect{LVIR_BOUNDS, 0, 0, 0};
        if (!SendMessageW(list, view ? LVM_GETITEMRECT : LB_GETITEMRECT, static_cast<WPARAM>(row),
                          reinterpret_cast<LPARAM>(&rect)) ||
            !Overlaps(rect, client))
        {
            continue;
        }
        ++shown;
        std::u16string text;
        bool selected = false;
        bool checked = false;
        if (view)
        {
            text = ListViewText(list, row);
            const auto state =
                static_cast<UINT>(SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row),
                                               LVIS_SELECTED | LVIS_STATEIMAGEMASK));
            selected = (state & LVIS_SELECTED) != 0;
            // The state image's number sits in bits 12 to 15, and for check boxes 1 is unchecked
            // and 2 checked: 0x2000 shifted by 12 gives 2.
            checked = ((state & LVIS_STATEIMAGEMASK) >> 12) == 2;
        }
        else
        {
            const auto length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
            // One unit more than the length, for the terminator. An error answer of -1 is raised
            // to 0, so the buffer still holds one unit; the resize below then cuts the text at its
            // terminator.
            text.assign(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, u'\0');
            SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(row),
                         reinterpret_cast<LPARAM>(text.data()));
            text.resize(std::char_traits<char16_t>::length(text.c_str()));
            // Above zero, not merely non-zero, because LB_GETSEL answers an error with -1.
            selected = SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(row), 0) > 0;
        }
        // The rectangle becomes screen coordinates only here; the overlap test above needs it in
        // the list's own client coordinates.
        out += "row\t" + Handle(list) + "\t" + std::to_string(row) + "\ttext=" + Field(text) +
               "\trect=" + Rect(ClientToScreenRect(list, rect)) +
               "\tselected=" + (selected ? "1" : "0") + "\tchecked=" + (checked ? "1" : "0") + "\n";
    }
}

std::u16string EditLine(HWND edit, int line)
{
    // EM_LINELENGTH takes a character index, not a line number, hence the step through the line's
    // start.
    const LRESULT start = SendMessageW(edit, EM_LINEINDEX, static_cast<WPARAM>(line), 0);
    const LRESULT length = SendMessageW(edit, EM_LINELENGTH, static_cast<WPARAM>(start), 0);
    // EM_GETLINE reads the buffer's size from its first 16-bit unit and adds no terminator. So the
    // buffer has at least one unit, even for an empty line, and at most 0xFFFF; the count returned
    // then sets the text's length.
    std::u16string text(static_cast<std::size_t>(std::clamp<LRESULT>(length, 1, 0xFFFF)), u'\0');
    text[0] = static_cast<char16_t>(text.size());
    text.resize(static_cast<std::size_t>(
        std::max<LRESULT>(SendMessageW(edit, EM_GETLINE, static_cast<WPARAM>(line),
                                       reinterpret_cast<LPARAM>(text.data())),
                          0)));
    return text;
}

// The lines of a multi-line edit box that stand whole in its view, one a
// line; the parts of a line the box wrapped make one.
std::u16string ShownLines(HWND edit)
{
    const int count = static_cast<int>(SendMessageW(edit, EM_GETLINECOUNT, 0, 0));
    const int first = static_cast<int>(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0));
    // The y coordinate of a line's first character, or nothing where it has no place. The cast to
    // short keeps the sign for lines scrolled above the view: 0xFFF0 is -16.
    const auto top = [edit](int line) -> std::optional<int>
    {
        const LRESULT start = SendMessageW(edit, EM_LINEINDEX, static_cast<WPARAM>(line), 0);
        const LRESULT point = SendMessageW(edit, EM_POSFROMCHAR, static_cast<WPARAM>(start), 0);
        return start < 0 || point == -1 ? std::nullopt
                                        : std::optional<int>(static_cast<short>(HIWORD(point)));
    };
    // The line height from two lines that have a place (the empty last one has none).
    int height = 0;
    // Tries neighbouring pairs until one gives a positive distance: tops at -32 and -16 give 16.
    // With a single line there is no pair and the height stays 0.
    for (int line = 0; line + 1 < count && height <= 0; ++line)
    {
        const std::optional<int> upper = top(line);
        const std::optional<int> lower = top(line + 1);
        height = upper && lower ? *lower - *upper : 0;
    }
    RECT area{};
    SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
    // Whole division drops a line cut by the lower edge: a view 100 high with lines of 16 fits 6.
    // At least one line is taken, and with no known height all of them.
    const int fit =
        height > 0 ? std::max(1, static_cast<int>(area.bottom - area.top) / height) : count;
    // A line the box wrapped goes on its paragraph's line, as it reads.
    const int length = GetWindowTextLengthW(edit);
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    GetWindowTextW(edit, text.data(), length + 1);
    // A line continues the one before when the character ahead of its start is no line feed. In
    // "ab\ncd" the line starting at 3 has the feed at 2, so it opens a paragraph. Start 0 or an
    // error counts as not wrapped.
    const auto wrapped = [&](int line)
    {
        const LRESULT start = SendMessageW(edit, EM_LINEINDEX, static_cast<WPARAM>(line), 0);
        return start > 0 && start <= length && text[static_cast<std::size_t>(start - 1)] != u'\n';
    };
    std::u16string shown;
    for (int line = std::max(0, first); line < std::min(count, first + fit); ++line)
    {
        if (!shown.empty() && wrapped(line))
        {
            // Takes back the line feed added after the previous part, so the two join. The first
            // line shown has nothing before it to join, even if it is itself a continuation.
            shown.pop_back();
        }
        shown += EditLine(edit, line) + u"\n";
    }
    return shown;
}

void Control(HWND hwnd, std::string& out)
{
    const std::u16string className = ClassOf(hwnd);
    RECT rect;
    GetWindowRect(hwnd, &rect);
    const bool button = className == WC_BUTTONW;
    // Asked of buttons alone; for other classes the code stays 0, which yields default=0.
    const LRESULT code = button ? SendMessageW(hwnd, WM_GETDLGCODE, 0, 0) : 0;
    out += "control\t" + Handle(hwnd) + "\tparent=" + Handle(GetParent(hwnd)) +
           "\tclass=" + Field(className) + "\tid=" + std::to_string(GetDlgCtrlID(hwnd)) +
           "\ttext=" + Field(GetWindowTextString(hwnd)) + "\trect=" + Rect(rect) +
           "\tvisible=" + (IsWindowVisible(hwnd) ? "1" : "0") +
           "\tenabled=" + (IsWindowEnabled(hwnd) ? "1" : "0") +
           "\tfocused=" + (GetFocus() == hwnd ? "1" : "0") +
           "\tchecked=" + std::to_string(button ? SendMessageW(hwnd, BM_GETCHECK, 0, 0) : 0) +
           "\tdefault=" + ((code & DLGC_DEFPUSHBUTTON) ? "1" : "0");
    if (className == WC_EDITW && (GetWindowLongW(hwnd, GWL_STYLE) & ES_MULTILINE))
    {
        // How many lines it shows its text in (more than the text has
        // where the box wraps them).
        out += "\tshown=" + Field(ShownLines(hwnd)) +
               "\tlines=" + std::to_string(SendMessageW(hwnd, EM_GETLINECOUNT, 0, 0));
    }
    out += "\n";
    // A hidden control keeps its own record with visible=0 but gives no row records. These follow
    // the finished control line.
    if (IsWindowVisible(hwnd))
    {
        Rows(hwnd, className, out);
    }
}

std::string Describe(HWND top)
{
    RECT rect;
    GetWindowRect(top, &rect);
    // Stays 0 unless the window has data, a surface and a host widget.
    unsigned long long xid = 0;
    if (detail::WindowData* data = detail::Data(top); data && data->surface && data->surface->host)
    {
        xid = static_cast<unsigned long long>(data->surface->host->winId());
    }
    HWND focus = GetFocus();
    // The focus is named only in the record of the window that holds it, itself or through a
    // child; other windows say 0.
    const bool focusHere = focus && (focus == top || IsChild(top, focus));
    std::string out = "window\t" + Handle(top) + "\txid=" + std::to_string(xid) +
                      "\tclass=" + Field(ClassOf(top)) +
                      "\ttext=" + Field(GetWindowTextString(top)) + "\trect=" + Rect(rect) +
                      "\tactive=" + (GetActiveWindow() == top ? "1" : "0") +
                      "\tfocus=" + (focusHere ? Handle(focus) : "0") + "\n";
    if (detail::WindowData* data = detail::Data(top); data && detail::DrawsOwnCaption(*data))
    {
        // The button rectangles are moved by the window's top-left corner to reach screen
        // coordinates: one at 5,3 in a window at 100,50 lies at 105,53.
        for (const auto& [hit, rect] : detail::CaptionButtonsOf(*data))
        {
            out += "caption\t" + Handle(top) + "\tpart=" +
                   (hit == HTCLOSE       ? "close"
                    : hit == HTMINBUTTON ? "minimise"
                                         : "maximise") +
                   "\trect=" + Rect(rect.translated(data->rect.topLeft())) + "\n";
        }
    }
    // The top-level window may itself be a list, and the enumeration below covers just its
    // children.
    Rows(top, ClassOf(top), out);
    // The address of the local text travels as the LPARAM; it stays valid because the enumeration
    // ends before this method returns. TRUE asks for the next child.
    EnumChildWindows(
        top,
        [](HWND child, LPARAM text)
        {
            Control(child, *reinterpret_cast<std::string*>(text));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
}

std::string DescribeMenu(QMenu& menu)
{
    std::string out;
    // Counts the items reported, not the actions: with a separator between "Open" and "Quit",
    // these are 0 and 1.
    int index = 0;
    for (QAction* action : menu.actions())
    {
        if (action->isSeparator() || !action->isVisible())
        {
            continue;
        }
        const QRect local = menu.actionGeometry(action);
        const QRect screen(menu.mapToGlobal(local.topLeft()), local.size());
        out += "menuitem\t" + std::to_string(index++) +
               "\ttext=" + Field(action->text().remove(QLatin1Char('&')).toStdU16String()) +
               "\trect=" + Rect(screen) + "\tenabled=" + (action->isEnabled() ? "1" : "0") +
               "\tactive=" + (menu.activeAction() == action ? "1" : "0") + "\n";
    }
    return out;
}

void Put(Report& report, const std::string& name, const std::string& text)
{
    auto known = report.written.find(name);
    // An unchanged text costs no disk access and leaves the file's time as it was.
    if (known != report.written.end() && known->second == text)
    {
        return;
    }
    const stdfs::path target = report.folder / name;
    // In the same folder as the target, so that the rename replaces the file in one step and a
    // reader finds the old text or the new one whole. The inner block closes the stream before
    // that.
    const stdfs::path temporary = report.folder / ("." + name + ".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Leaving without noting the text makes the next look try again; a failed rename below has
        // the same effect.
        if (!out.flush())
        {
            return;
        }
    }
    std::error_code ec;
    stdfs::rename(temporary, target, ec);
    if (!ec)
    {
        report.written[name] = text;
    }
}

void Look()
{
    Report& report = State();
    if (report.folder.empty())
    {
        return;
    }
    // The process number keeps programs that share a folder from touching one another's files.
    const std::string prefix = std::to_string(getpid()) + "-";
    std::map<std::string, std::string> now;
    for (HWND top : detail::TopLevels())
    {
        if (IsWindowVisible(top))
        {
            now[prefix + Handle(top) + ".places"] = Describe(top);
        }
    }
    // The cast gives null for a popup that is no menu, which then gets no file.
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
    {
        now[prefix + "menu.places"] = DescribeMenu(*menu);
    }
    // Files of windows that closed or hid go first. Erasing yields the next entry, so the iterator
    // is advanced by hand only when the entry stays.
    for (auto gone = report.written.begin(); gone != report.written.end();)
    {
        if (now.count(gone->first) == 0)
        {
            std::error_code ec;
            stdfs::remove(report.folder / gone->first, ec);
            gone = report.written.erase(gone);
        }
        else
        {
            ++gone;
        }
    }
    for (const auto& [name, text] : now)
    {
        Put(report, name, text);
    }
}
} // namespace places_report
} // namespace

using places_report::Look;
using places_report::Report;

void ReportPlacesTo(const stdfs::path& folder)
{
    // Fetched before the exit handler is registered: exit work runs in reverse order, so the
    // handler still finds the static Report alive.
    Report& report = places_report::State();
    report.folder = folder;
    if (folder.empty())
    {
        if (report.timer)
        {
            report.timer->stop();
        }
        return;
    }
    // Taking the error code keeps a failure from throwing; if the folder cannot be used, Put fails
    // quietly and tries again at each look.
    std::error_code ec;
    stdfs::create_directories(folder, ec);
    if (!report.timer)
    {
        // The process's windows go with it.
        std::atexit(
            []
            {
                // The handler is a plain function pointer and can capture nothing, so it reaches
                // the state through State(). It runs on a normal exit; a killed process leaves its
                // files behind.
                Report& ending = places_report::State();
                for (const auto& [name, text] : ending.written)
                {
                    std::error_code ignored;
                    stdfs::remove(ending.folder / name, ignored);
                }
            });
        report.timer = new QTimer(QCoreApplication::instance());
        QObject::connect(report.timer, &QTimer::timeout, &Look);
    }
    // Starting a timer that already runs begins its interval anew.
    report.timer->start(places_report::kLookEveryMs);
}

void StartPlacesReportFromEnvironment()
{
    const char* folder = std::getenv("CORVANA_UI_PLACES");
    // Unset and empty are treated alike: the report is not started.
    if (folder != nullptr && *folder != '\0')
    {
        ReportPlacesTo(folder);
    }
}

void WritePlacesNow()
{
    // Does nothing while no folder is set, and leaves the timer's rhythm alone.
    Look();
}
} // namespace platform::ui
