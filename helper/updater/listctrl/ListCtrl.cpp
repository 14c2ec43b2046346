// The updater's list control: its window class, its store of columns and
// rows with their notifications, and the dispatch of its window messages.
// What it does with them lives beside it: cells, layout, selection and
// keys, the mouse and tips, painting, editing, and drag and drop.

#include "helper/updater/listctrl/ListCtrl.h"

#include "helper/updater/listctrl/HeaderDrag.h"
#include "helper/updater/listctrl/ListEditors.h"
#include "helper/updater/listctrl/ListInternal.h"
#include "platform/base/time.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/controls/date_time.h"
#include "platform/ui/controls/edit.h"
#include "platform/ui/controls/scroll_bar.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/controls/tooltip.h"
#include "platform/ui/dc.h"
#include "platform/ui/font.h"
#include "platform/ui/gdi_objects.h"
#include "platform/ui/image.h"
#include "platform/ui/input.h"
#include "platform/ui/metrics.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace listctrl
{
namespace ui = platform::ui;
// Settles flags that contradict each other, so that later code can test one flag without checking
// its rivals. Centre beats right and right beats left; date only beats time only. AddColumn and
// AddItem pass their flags through here.
UINT NormaliseFlags(UINT flags)
{
    if (flags & enumCellFlag_AlignCentre)
    {
        flags &= ~(enumCellFlag_AlignLeft | enumCellFlag_AlignRight);
    }
    if (flags & enumCellFlag_AlignRight)
    {
        flags &= ~enumCellFlag_AlignLeft;
    }
    if (flags & enumCellFlag_DateOnly)
    {
        flags &= ~enumCellFlag_TimeOnly;
    }
    // Upper case has no use in a number, while the minus and comparison flags count only with a
    // number. Allow-negative without integer or decimal is therefore dropped.
    if (flags & (enumCellFlag_Integer | enumCellFlag_Decimal))
    {
        flags &= ~enumCellFlag_UpperCase;
    }
    else
    {
        flags &= ~(enumCellFlag_AllowNegative | enumCellFlag_AllowCompare);
    }
    // An editable combo takes free text, so the date, time and none options are removed.
    if (flags & enumCellFlag_EditableCombo)
    {
        flags &= ~(enumCellFlag_DateOnly | enumCellFlag_TimeOnly | enumCellFlag_AllowNone);
    }
    return flags;
}

// Decides whether a typed character may go into a numeric cell. True lets it through; false holds
// it back, and for a minus sign the text and selection have then already been changed here. The
// start of the selection must not lie beyond the text.
bool NumericFilter(char16_t c, std::u16string& text, int& start, int& end, UINT flags)
{
    const bool bDecimal = (flags & enumCellFlag_Decimal) != 0;
    // Backspace is let through before the checks, which would refuse it as a character that does
    // not belong in a number.
    if (c == 8)
    {
        return true;
    }
    // A minus switches the sign of the whole number wherever the caret stands: "12" becomes "-12"
    // and typing it again brings back "12".
    if (c == u'-' && (flags & enumCellFlag_AllowNegative))
    {
        const double value = NumberOf(text, bDecimal);
        char szText[64] = {};
        if (bDecimal)
        {
            std::snprintf(szText, sizeof szText, "%lf", -value);
        }
        else
        {
            std::snprintf(szText, sizeof szText, "%ld", -static_cast<long>(value));
        }
        text = Widen(szText);
        // The selection moves with the sign that was added or removed in front of it, then is kept
        // inside the rewritten text.
        const int move = value < 0 ? -1 : 1;
        start = std::clamp(start + move, 0, static_cast<int>(text.size()));
        end = std::clamp(end + move, 0, static_cast<int>(text.size()));
        return false;
    }
    // Builds the text as it would be after typing, with the selection replaced, and checks all of
    // it, because whether a character fits depends on its neighbours. The end is limited to the
    // length, since substr throws when it starts beyond the text.
    const std::u16string candidate =
        text.substr(0, static_cast<std::size_t>(start)) + c +
        text.substr(std::min(text.size(), static_cast<std::size_t>(end)));
    bool bDigit = false;
    int dots = 0;
    int lt = -1;
    int eq = -1;
    int gt = -1;
    for (std::size_t i = 0; i < candidate.size(); ++i)
    {
        const char16_t ch = candidate[i];
        const int at = static_cast<int>(i);
        if (ch >= u'0' && ch <= u'9')
        {
            bDigit = true;
        }
        else if (ch == u'.' && bDecimal && dots == 0)
        {
            ++dots;
        }
        else if ((ch == u'<' || ch == u'=' || ch == u'>') && (flags & enumCellFlag_AllowCompare) &&
                 !bDigit)
        {
            // Each comparison sign may occur once and only before the first digit. Its place is
            // kept for the order check after the loop.
            int& seen = ch == u'<' ? lt : ch == u'=' ? eq : gt;
            if (seen >= 0)
            {
                return false;
            }
            seen = at;
        }
        else if (ch == u'-' && !bDigit)
        {
        }
        else
        {
            return false;
        }
    }
    // The equals sign must come after the other sign: "<=5" and ">=5" pass, while "=<5" and "=>5"
    // are refused.
    if (eq >= 0 && ((gt >= 0 && gt > eq) || (lt >= 0 && lt > eq)))
    {
        return false;
    }
    return true;
}

// The fraction is cut off before the limits apply, so 99.9 shows as 99 and 150 as 100.
int ProgressValue(const std::u16string& text)
{
    return std::clamp(static_cast<int>(NumberOf(text, true)), 0, 100);
}

// Reads a date stored by place: four digits of year, then two each for month, day, hour, minute
// and second. "20240315" gives 15 March 2024 at midnight, since missing parts become 0. Nothing is
// checked against the calendar, and empty text returns false before the date is touched.
bool ParseCellDate(const std::u16string& text, SYSTEMTIME& date)
{
    if (text.empty())
    {
        return false;
    }
    auto part = [&](std::size_t at, std::size_t length)
    {
        int value = 0;
        for (std::size_t i = at; i < at + length && i < text.size(); ++i)
        {
            // A character that is not a digit is passed over without ending the part, so "1a"
            // reads as 1.
            value = text[i] >= u'0' && text[i] <= u'9' ? value * 10 + (text[i] - u'0') : value;
        }
        return static_cast<WORD>(value);
    };
    date = SYSTEMTIME{};
    date.wYear = part(0, 4);
    date.wMonth = part(4, 2);
    date.wDay = part(6, 2);
    date.wHour = part(8, 2);
    date.wMinute = part(10, 2);
    date.wSecond = part(12, 2);
    return true;
}

// The remainders keep each field to its number of digits, so the result is 14 characters long and
// ParseCellDate finds each part in its place. 5 March 2024, 09:07:00, becomes "20240305090700".
// The year-first order also lets SortColumn put dates in order as text.
std::u16string CellDateText(const SYSTEMTIME& date)
{
    char szText[32] = {};
    std::snprintf(szText, sizeof szText, "%04d%02d%02d%02d%02d%02d", date.wYear % 10000,
                  date.wMonth % 100, date.wDay % 100, date.wHour % 100, date.wMinute % 100,
                  date.wSecond % 100);
    return Widen(szText);
}

// Turns the stored form into the user's locale format, and empty text into nothing. With date
// only, a year of 0 also shows as nothing, so a cell that holds no real date stays blank.
std::u16string DisplayDate(const std::u16string& text, UINT flags)
{
    SYSTEMTIME date{};
    if (!ParseCellDate(text, date))
    {
        return {};
    }
    if (flags & enumCellFlag_DateOnly)
    {
        return date.wYear == 0 ? std::u16string()
                               : ui::FormatDateTimePicture(ui::LocaleShortDatePicture(), date);
    }
    if (flags & enumCellFlag_TimeOnly)
    {
        return ui::FormatDateTimePicture(ui::LocaleTimePicture(), date);
    }
    return ui::FormatDateTimePicture(ui::LocaleShortDatePicture(), date) + u" " +
           ui::FormatDateTimePicture(ui::LocaleTimePicture(), date);
}

bool CListImpl::RegisterClass()
{
    ui::WNDCLASSEXW existing;
    if (ui::GetClassInfoExW(nullptr, ClassName(), &existing))
    {
        return true;
    }
    ui::WNDCLASSEXW info;
    // CS_DBLCLKS is needed for WM_LBUTTONDBLCLK to arrive at all; without it a double click comes
    // as two plain presses. The redraw styles repaint the whole window when its size changes.
    info.style = ui::CS_DBLCLKS | ui::CS_HREDRAW | ui::CS_VREDRAW;
    info.lpfnWndProc = &ui::DefWindowProcW;
    info.hbrBackground = ui::GetSysColorBrush(ui::COLOR_WINDOW);
    info.lpszClassName = ClassName();
    return ui::RegisterClassExW(&info) != 0;
}

// Registering the same name again returns the same format number, so all lists share one format
// and tell their drags apart by the window handle in the data.
CListImpl::CListImpl()
    : m_headerFormat(
          static_cast<ui::CLIPFORMAT>(ui::RegisterClipboardFormatW(u"HEADERCLIPBOARDFORMAT")))
{
}

// Releases what WM_DESTROY would have released, in case that message has not run. After it has,
// m_toolTip is null and the pointers are empty, so nothing is destroyed twice.
CListImpl::~CListImpl()
{
    StopAnimation();
    m_dropArrows.reset();
    if (m_toolTip)
    {
        ui::DestroyWindow(m_toolTip);
    }
    m_titleTip.reset();
    m_edit.reset();
    m_combo.reset();
    m_date.reset();
    FreeSettings();
}

// The rectangle is given by its edges and turned into a width and height here. When Initialise
// fails the result is false, but the window has already been created.
BOOL CListImpl::Create(HWND parent, const RECT& rect, UINT id)
{
    RegisterClass();
    if (!CreateEx(0, ClassName(), u"",
                  ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_CLIPSIBLINGS | ui::WS_CLIPCHILDREN |
                      ui::WS_TABSTOP | ui::WS_VSCROLL | ui::WS_HSCROLL,
                  rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, parent, id))
    {
        return FALSE;
    }
    return Initialise();
}

bool CListImpl::Initialise()
{
    if (!LoadSettings())
    {
        return false;
    }
    const LONG style = ui::GetWindowLongW(m_hWnd, GWL_STYLE);
    ui::SetWindowLongW(m_hWnd, GWL_STYLE, (style & ~ui::WS_BORDER) | ui::WS_CLIPCHILDREN);
    const LONG exStyle = ui::GetWindowLongW(m_hWnd, GWL_EXSTYLE);
    ui::SetWindowLongW(m_hWnd, GWL_EXSTYLE,
                       (exStyle & ~ui::WS_EX_CLIENTEDGE) | ui::WS_EX_STATICEDGE);
    // Changed border styles take effect only once the frame is recalculated, which
    // SWP_FRAMECHANGED asks for; the other flags keep the position, size and order.
    ui::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                     ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_FRAMECHANGED);
    // Without the registration the columns stay where they are; the rest works.
    (void)RegisterDragDrop(*this, m_hWnd, m_headerFormat);
    if (!m_toolTip)
    {
        m_toolTip = ui::CreateWindowExW(ui::WS_EX_TOPMOST, ui::TOOLTIPS_CLASSW, u"",
                                        ui::WS_POPUP | ui::TTS_ALWAYSTIP, 0, 0, 0, 0, m_hWnd,
                                        nullptr, nullptr, nullptr);
        if (!m_toolTip)
        {
            return false;
        }
        // Setting a maximum width lets a tooltip show several lines; the value is so large that in
        // practice only line breaks in the text split it.
        ui::SendMessageW(m_toolTip, ui::TTM_SETMAXTIPWIDTH, 0, 0x7FFF);
    }
    ResetScrollBars();
    return true;
}

// A position out of range becomes -1, meaning no column, rather than the nearest valid one.
void CListImpl::Normalise(int& position) const
{
    if (position < 0 || position >= GetColumnCount())
    {
        position = -1;
    }
}

// Sends the parent a WM_NOTIFY and waits until it has been handled. The structure is on the stack
// and the text belongs to the caller, so the parent must copy what it wants to keep. An item of -1
// means no row. Without a parent nothing is sent.
void CListImpl::Notify(UINT code, int item, int column, WORD key, const std::u16string* text)
{
    HWND parent = ui::GetParent(m_hWnd);
    if (!parent)
    {
        return;
    }
    LISTNOTIFY notify;
    notify.hdr.hwndFrom = m_hWnd;
    notify.hdr.idFrom = static_cast<UINT_PTR>(ui::GetDlgCtrlID(m_hWnd));
    notify.hdr.code = code;
    notify.item = item;
    notify.column = column;
    notify.key = key;
    notify.text = text;
    ui::SendMessageW(parent, WM_NOTIFY, notify.hdr.idFrom, reinterpret_cast<LPARAM>(&notify));
}

// Returns the position of the new column, which goes last. Rows already in the list get no cell
// for it, so Cell gives null there and SetItemText returns false; add the columns before the rows.
int CListImpl::AddColumn(const std::u16string& title, int width, int image, bool fixed, UINT format,
                         UINT flags)
{
    ListColumn column;
    column.title = title;
    column.width = width;
    column.image = image;
    column.fixed = fixed;
    column.format = format;
    column.flags = NormaliseFlags(flags);
    // A column with only an image ignores the width asked for and takes the image size plus 5. Its
    // flags are normalised again because centring must clear any left or right alignment.
    if (title.empty() && image >= 0)
    {
        column.width = kImageSize + 5;
        column.flags = NormaliseFlags(column.flags | enumCellFlag_AlignCentre);
    }
    // The id is the count before the insertion, so it matches the index this column's cell gets in
    // rows added later, and it stays the same when the column is dragged.
    column.id = GetColumnCount();
    m_columns.push_back(std::move(column));
    ResetScrollBars();
    if (m_hWnd)
    {
        ui::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
    return GetColumnCount() - 1;
}

// Each cell of the new row gets the same format, flags and current system colours. Passing 0 for
// format or flags leaves the cells to follow their columns. The text and image go to the cell with
// id 0, the first column added, wherever it now stands.
int CListImpl::AddItem(const std::u16string& text, int image, UINT format, UINT flags)
{
    flags = NormaliseFlags(flags);
    ListItem item;
    const COLORREF background = ui::GetSysColor(ui::COLOR_WINDOW);
    const COLORREF textColour = ui::GetSysColor(ui::COLOR_WINDOWTEXT);
    ListCell cell;
    cell.format = format;
    cell.flags = flags;
    cell.background = background;
    cell.textColour = textColour;
    item.cells.resize(m_columns.size(), cell);
    if (!item.cells.empty())
    {
        item.cells[0].text = text;
        item.cells[0].image = image;
    }
    m_items.push_back(std::move(item));
    // m_selected must keep one entry for each row, so it grows together with m_items.
    m_selected.push_back(false);
    ResetScrollBars();
    return GetItemCount() - 1;
}

// Cases that return have dealt with the message in full; those that break let DefaultProc see it
// as well.
LRESULT CListImpl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The tooltip is given mouse messages before the switch, since most of the mouse cases return
    // without reaching the end.
    if (message >= WM_MOUSEMOVE && message <= 0x020D)
    {
        RelayToToolTip(message, wParam, lParam);
    }
    switch (message)
    {
    case WM_PAINT:
        if (wParam)
        {
            // A child (the combo editor) wants the list under it in its buffer.
            HDC dc = reinterpret_cast<HDC>(wParam);
            RECT clip{};
            ui::GetClipBox(dc, &clip);
            Paint(dc, clip);
            return 0;
        }
        [[fallthrough]];
    case WM_PRINTCLIENT:
        PaintMessage(m_hWnd, message, wParam,
                     [this](HDC dc, const RECT& area) { Paint(dc, area); });
        return 0;
    case WM_ERASEBKGND:
        // Reports the background as erased, so that the default handling does not fill it before
        // each paint and cause flicker.
        return 1;
    case WM_SIZE:
        StopAnimation();
        if (m_bEditing)
        {
            // Taking the focus back makes an open cell editor lose it, as its place no longer fits
            // the new layout.
            ui::SetFocus(m_hWnd);
        }
        // The present offsets go through the scrolling methods again, because they were set for
        // the old client size.
        ScrollTo(m_scrollY);
        ScrollHorizontally(m_scrollX);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        ui::InvalidateRect(m_hWnd, nullptr, FALSE);
        return 0;
    case WM_GETDLGCODE:
        // In a dialog the arrow keys and Tab would otherwise move between controls and never reach
        // OnKeyDown.
        return ui::DLGC_WANTARROWS | ui::DLGC_WANTTAB | ui::DLGC_WANTCHARS;
    case WM_SYSCOLORCHANGE:
    case kSettingChange:
    case kFontChange:
    case WM_THEMECHANGED:
        (void)LoadSettings();
        ResetScrollBars();
        ui::InvalidateRect(m_hWnd, nullptr, FALSE);
        return 0;
    case WM_KEYDOWN:
        OnKeyDown(wParam);
        return 0;
    case WM_SYSKEYDOWN:
        HideTitleTip();
        break;
    case WM_TIMER:
        switch (wParam)
        {
        case kShrinkTimer:
            OnShrinkTimer();
            return 0;
        case kEditTimer:
        {
            // A window timer keeps firing until it is killed, and the edit should start once only,
            // so it is stopped before anything else.
            ui::KillTimer(m_hWnd, kEditTimer);
            int item = -1;
            int position = -1;
            if (GetFocusItem(item, position))
            {
                (void)EditItem(item, position);
            }
            return 0;
        }
        case kBandTimer:
            // A selection band can end without its timer being stopped, as in kCancelMode; the
            // next tick then finds m_bBand false and kills the timer.
            if (m_bBand)
            {
                AutoScrollBand();
                RebuildBand();
            }
            else
            {
                ui::KillTimer(m_hWnd, kBandTimer);
            }
            return 0;
        case kAnimationTimer:
            AnimationTick();
            return 0;
        default:
            break;
        }
        break;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
        return DefaultProc(message, wParam, lParam);
    case WM_LBUTTONDOWN:
        OnLButtonDown(PointOf(lParam), wParam);
        return 0;
    case WM_LBUTTONDBLCLK:
    {
        HideTitleTip();
        const POINT point = PointOf(lParam);
        // The second press of a double click arrives as this message in place of WM_LBUTTONDOWN,
        // so the usual press handling is run first.
        OnLButtonDown(point, 0);
        int position = -1;
        bool bDivider = false;
        if (HitTestHeader(point, position, bDivider) && bDivider)
        {
            // Cleared before the column is fitted to its contents, so that a resize begun by the
            // press does not go on and change the new width.
            m_resizingColumn = -1;
            (void)AutoSizeColumn(position);
        }
        int item = -1;
        const bool bOnItem = HitTestItem(point, item, position);
        // Sent for the header and empty space too, with item -1 and column 0. As 0 is also a real
        // column id, the parent must look at the item first.
        Notify(LISTN_DBLCLK, bOnItem ? item : -1,
               bOnItem && position >= 0 ? GetColumnId(position) : 0);
        return 0;
    }
    case WM_MOUSEMOVE:
        OnMouseMove(PointOf(lParam), wParam);
        return 0;
    case WM_MOUSELEAVE:
        OnLeave();
        return 0;
    case WM_LBUTTONUP:
        OnLButtonUp(PointOf(lParam), wParam);
        return 0;
    case WM_RBUTTONDOWN:
    {
        StopAnimation();
        ui::SetFocus(m_hWnd);
        HideTitleTip();
        int item = -1;
        int position = -1;
        // A right click on a row that is already selected keeps the selection, so a command can
        // still apply to several rows; on another row it selects that one.
        if (HitTestItem(PointOf(lParam), item, position) && !IsSelected(item))
        {
            SelectItem(item, position, wParam);
        }
        return 0;
    }
    case WM_RBUTTONUP:
    {
        int item = -1;
        int position = -1;
        const bool bOnItem = HitTestItem(PointOf(lParam), item, position);
        // Releasing the button off the rows clears the selection before the parent is told, so it
        // sees the list as it now stands.
        if (!bOnItem)
        {
            ResetSelected();
        }
        Notify(LISTN_RCLICK, bOnItem ? item : -1,
               bOnItem && position >= 0 ? GetColumnId(position) : 0);
        return 0;
    }
    case WM_MOUSEWHEEL:
    {
        HideTitleTip();
        if (m_bEditing)
        {
            ui::SetFocus(m_hWnd);
        }
        // The high word is signed, and without the cast to short a turn towards the user would
        // come out as a large positive number.
        const int delta = static_cast<short>(HIWORD(wParam));
        // One notch is 120. Multiplying first keeps part of a notch: 40 with 3 lines per notch
        // gives 1 line, where dividing first would give 0. A delta of -120 with rows of 20 moves
        // the offset from 100 to 160.
        const int lines = delta * m_wheelLines / 120;
        const int y = m_scrollY - lines * m_rowHeight;
        ScrollTo(y <= 0 && delta > 0 ? 0 : y);
        return 0;
    }
    case WM_VSCROLL:
        OnVScroll(LOWORD(wParam));
        return 0;
    case WM_HSCROLL:
        OnHScroll(LOWORD(wParam));
        return 0;
    // Gives up whatever the mouse was doing: press, band, column drag or resize. The capture is
    // released only when a button press was under way.
    case kCancelMode:
        if (m_bButtonDown)
        {
            ui::ReleaseCapture();
        }
        m_bButtonDown = false;
        m_bBand = false;
        HideTitleTip();
        if (m_dropArrows)
        {
            m_dropArrows->Hide();
        }
        m_pressedColumn = m_draggedColumn = m_resizingColumn = -1;
        return 0;
    // The drop registration and the helper windows are released while this window still exists.
    // Clearing m_toolTip keeps the destructor from destroying it again.
    case WM_DESTROY:
        StopAnimation();
        RevokeDragDrop();
        m_dropArrows.reset();
        m_titleTip.reset();
        m_edit.reset();
        m_combo.reset();
        m_date.reset();
        if (m_toolTip)
        {
            ui::DestroyWindow(m_toolTip);
            m_toolTip = nullptr;
        }
        break;
    case WM_NOTIFY:
    {
        const auto* notify = reinterpret_cast<const LISTNOTIFY*>(lParam);
        // Other controls send smaller structures with this message, so only the common header may
        // be read until the code shows that it comes from a cell editor.
        if (notify && notify->hdr.code == LISTN_ENDEDIT)
        {
            OnEndEdit(*notify);
            return 0;
        }
        LRESULT result = 0;
        // Any other notification is offered to the child control that sent it; the default
        // handling follows only if the child does not take it.
        if (ReflectChildNotify(message, wParam, lParam, &result))
        {
            return result;
        }
        break;
    }
    case WM_COMMAND:
    {
        LRESULT result = 0;
        if (ReflectChildNotify(message, wParam, lParam, &result))
        {
            return result;
        }
        break;
    }
    default:
        break;
    }
    return DefaultProc(message, wParam, lParam);
}
} // namespace listctrl
