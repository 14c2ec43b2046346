// The month calendar control.

#include "platform/ui/controls/month_calendar.h"

#include "platform/ui/controls/control_util.h"
#include "platform/ui/controls/date_time.h"
#include "platform/ui/dc.h"
#include "platform/ui/metrics.h"

#include <langinfo.h>

namespace platform::ui::detail
{
namespace
{
// Draws the calendar and turns mouse presses, keys and MCM_ messages into a chosen day. Dates are
// handled as day numbers: DayNumber and DateOf convert both ways, so moving by a day, a week or a
// grid cell is plain integer addition. MonthCalendarProcedure sends input to OnPress and OnKey,
// which change the day through Choose or TurnPage, and Notify then reports to the owner or the
// parent. Paint and OnPress both take their geometry from Measure, so a press lands on the cell
// that was drawn there. All state is in the window's CalendarState.
constexpr int kMargin = 4;
// Six rows are enough for every month: at most 6 days come before the 1st, and 6 + 31 = 37 fits in
// 42 cells.
constexpr int kWeeks = 6;
constexpr COLORREF kTodayFrame = RGB(200, 0, 0);

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int DayNumber(int year, int month, int day)
{
    // Years are counted from March here, so January and February belong to the year before and the
    // leap day falls at the end of the year.
    year -= month <= 2 ? 1 : 0;
    // The -399 makes the division round down for negative years, which keeps yoe within 0 to 399.
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yoe = year - era * 400;
    // Day of the March-based year, with 1 March as 0. For 1970-01-01 the shifted year is 1969, so
    // era is 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 gives 0.
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of DayNumber. It also works out the weekday and leaves the time of day
// value-initialised, so DateOf(NumberOf(x)) turns a caller's date into a bare date with a matching
// weekday.
SYSTEMTIME DateOf(int number)
{
    number += 719468;
    const int era = (number >= 0 ? number : number - 146096) / 146097;
    const int doe = number - era * 146097;
    // Takes out the leap days before dividing by 365; otherwise the last days of a long cycle
    // would spill into the next year.
    const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months counted from March as 0, so 10 and 11 are January and February, which belong to the
    // next civil year.
    const int mp = (5 * doy + 2) / 153;
    const int day = doy - (153 * mp + 2) / 5 + 1;
    const int month = mp < 10 ? mp + 3 : mp - 9;
    SYSTEMTIME date{};
    date.wYear = static_cast<WORD>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    date.wMonth = static_cast<WORD>(month);
    date.wDay = static_cast<WORD>(day);
    // 1970-01-01 was a Thursday (4).
    date.wDayOfWeek = static_cast<WORD>(((number - 719468) % 7 + 11) % 7);
    return date;
}

int NumberOf(const SYSTEMTIME& date)
{
    return DayNumber(date.wYear, date.wMonth, date.wDay);
}

bool IsDate(const SYSTEMTIME& date)
{
    // The month is checked before DaysInMonth is called, so that function only receives months 1
    // to 12.
    return date.wYear >= 1601 && date.wYear <= 9999 && date.wMonth >= 1 && date.wMonth <= 12 &&
           date.wDay >= 1 && date.wDay <= DaysInMonth(date.wYear, date.wMonth);
}

std::u16string Narrow(const char* text)
{
    std::u16string wide;
    // A null pointer gives an empty string.
    for (const char* p = text; p && *p; ++p)
    {
        wide += static_cast<char16_t>(static_cast<unsigned char>(*p));
    }
    return wide;
}

std::u16string Digits(int value)
{
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

std::u16string MonthName(int month)
{
    // Listed one by one so that the lookup doesn't depend on the nl_item values being consecutive.
    // The month is 1 to 12.
    static constexpr nl_item kMonths[] = {MON_1, MON_2, MON_3, MON_4,  MON_5,  MON_6,
                                          MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
    return Narrow(nl_langinfo(kMonths[month - 1]));
}

std::u16string DayName(int day)
{
    // ABDAY_1 is Sunday, so the index matches wDayOfWeek and the grid's columns.
    static constexpr nl_item kDays[] = {ABDAY_1, ABDAY_2, ABDAY_3, ABDAY_4,
                                        ABDAY_5, ABDAY_6, ABDAY_7};
    return Narrow(nl_langinfo(kDays[day])).substr(0, 2);
}

// The month shown is always that of the selected day: creation, Choose and MCM_SETCURSEL set the
// three fields together. Code that changes one of them must change the others too.
struct CalendarState : ControlState
{
    SYSTEMTIME selected{};
    SYSTEMTIME today{};
    bool todaySet = false;
    int year = 0; // the month shown
    int month = 0;
    HFONT font = nullptr;
    HWND owner = nullptr; // the picker it drops from, if any
};

// A date set with MCM_SETTODAY wins. Without one the clock is read on each call, so the marked day
// moves on at the first repaint after midnight.
SYSTEMTIME Today(const CalendarState& state)
{
    if (state.todaySet)
    {
        return state.today;
    }
    SYSTEMTIME now = base::GetLocalTime();
    return DateOf(NumberOf(now));
}

// Pixel sizes and offsets in client coordinates, worked out afresh for each use, so a font change
// needs no update here.
struct Metrics
{
    int cellWidth = 0;
    int cellHeight = 0;
    int titleHeight = 0;
    int gridTop = 0; // the first week, under the day names
    int todayTop = 0;
    int width = 0;
    int height = 0;
};

Metrics Measure(HWND hwnd, const CalendarState& state)
{
    Metrics m;
    // Samples a two-digit day and a two-letter day name, since both kinds of text share the column
    // width.
    const int widest =
        std::max(TextSize(hwnd, state.font, u"30").cx, TextSize(hwnd, state.font, u"We").cx);
    m.cellWidth = static_cast<int>(widest) + 8;
    m.cellHeight = FontHeight(hwnd, state.font) + 4;
    m.titleHeight = m.cellHeight + 6;
    // The extra 2 pixels hold the rule under the day names. With a cell height of 20, the title is
    // 26 high, the grid starts at 4 + 26 + 20 + 2 = 52, the today line at 174, and the height is
    // 198.
    m.gridTop = kMargin + m.titleHeight + m.cellHeight + 2;
    m.todayTop = m.gridTop + kWeeks * m.cellHeight + 2;
    m.width = 7 * m.cellWidth + 2 * kMargin;
    m.height = m.todayTop + m.cellHeight + kMargin;
    return m;
}

// The day in the first cell of the grid: the Sunday on or before the 1st.
int FirstShown(const CalendarState& state)
{
    // If the 1st is a Wednesday (3), the grid starts three days earlier; if it is a Sunday (0), it
    // starts on the 1st itself.
    const int first = DayNumber(state.year, state.month, 1);
    return first - DateOf(first).wDayOfWeek;
}

// Sends the selection as a range of one day. The structure lives on the stack, so the receiver may
// use the pointer only while the message is being handled.
void Notify(HWND hwnd, const CalendarState& state, UINT code)
{
    NMSELCHANGE change;
    change.nmhdr.hwndFrom = hwnd;
    change.nmhdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    change.nmhdr.code = code;
    change.stSelStart = state.selected;
    change.stSelEnd = state.selected;
    if (HWND target = state.owner ? state.owner : GetParent(hwnd))
    {
        SendMessageW(target, WM_NOTIFY, change.nmhdr.idFrom, reinterpret_cast<LPARAM>(&change));
    }
}

void Choose(HWND hwnd, CalendarState& state, int number)
{
    // Stepping past either end of the range is caught here: the day after 9999-12-31 comes back as
    // year 10000, fails IsDate and leaves the selection alone.
    SYSTEMTIME date = DateOf(number);
    if (!IsDate(date))
    {
        return;
    }
    // Compared before the selection is overwritten. The notification goes out last, so a handler
    // that asks for the selection gets the new day.
    const bool changed = NumberOf(state.selected) != number;
    state.selected = date;
    state.year = date.wYear;
    state.month = date.wMonth;
    InvalidateRect(hwnd, nullptr, FALSE);
    if (changed)
    {
        Notify(hwnd, state, MCN_SELCHANGE);
    }
}

// The same day of a month `months` away, kept within that month.
void TurnPage(HWND hwnd, CalendarState& state, int months)
{
    // Counts months from year 0, so the year carries over by itself: January 2024 less one is
    // 24287, which is year 2023 and remainder 11, December.
    const int index = state.selected.wYear * 12 + (state.selected.wMonth - 1) + months;
    const int year = index / 12;
    const int month = index % 12 + 1;
    if (year < 1601 || year > 9999)
    {
        return;
    }
    // 31 January plus one month becomes 28 or 29 February. The shortened day is then the selected
    // one, so paging back doesn't bring the 31st back.
    const int day = std::min<int>(state.selected.wDay, DaysInMonth(year, month));
    Choose(hwnd, state, DayNumber(year, month, day));
}

// Does nothing for a calendar without an owner, so callers needn't check.
void CloseDropDown(const CalendarState& state)
{
    if (state.owner)
    {
        SendMessageW(state.owner, DTM_CLOSEMONTHCAL, 0, 0);
    }
}

void DrawCentred(HDC dc, const std::u16string& text, RECT rect, COLORREF colour)
{
    SetTextColor(dc, colour);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect,
              DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
}

void Paint(HWND hwnd, HDC dc, const CalendarState& state)
{
    const Metrics m = Measure(hwnd, state);
    const RECT client = Client(hwnd);
    FillClient(hwnd, dc, GetSysColor(COLOR_WINDOW));
    HGDIOBJ oldFont = SelectObject(dc, ControlFont(state.font));
    SetBkMode(dc, TRANSPARENT);
    const COLORREF title = GetSysColor(COLOR_HIGHLIGHT);
    const COLORREF titleText = GetSysColor(COLOR_HIGHLIGHTTEXT);
    const RECT band{kMargin, kMargin, client.right - kMargin, kMargin + m.titleHeight};
    FillRect(dc, &band, GetSysColorBrush(COLOR_HIGHLIGHT));
    const int middle = (band.top + band.bottom) / 2;
    // Each arrow is centred in the outermost cell width of the title, the same strip that OnPress
    // treats as its button.
    const int left = band.left + m.cellWidth / 2;
    const int right = band.right - m.cellWidth / 2;
    FillTriangle(dc, {{left + 3, middle - 5}, {left + 3, middle + 5}, {left - 2, middle}},
                 titleText);
    FillTriangle(dc, {{right - 3, middle - 5}, {right - 3, middle + 5}, {right + 2, middle}},
                 titleText);
    DrawCentred(dc, MonthName(state.month) + u" " + Digits(state.year), band, titleText);
    for (int day = 0; day < 7; ++day)
    {
        const RECT cell{kMargin + day * m.cellWidth, band.bottom, kMargin + (day + 1) * m.cellWidth,
                        band.bottom + m.cellHeight};
        DrawCentred(dc, DayName(day), cell, title);
    }
    const RECT rule{kMargin, m.gridTop - 2, client.right - kMargin, m.gridTop - 1};
    FillRect(dc, &rule, GetSysColorBrush(COLOR_GRAYTEXT));
    const int first = FirstShown(state);
    const int selected = NumberOf(state.selected);
    const int today = NumberOf(Today(state));
    // Shared by today's cell and the mark in the bottom line, so it is deleted only after both are
    // drawn.
    HBRUSH todayFrame = CreateSolidBrush(kTodayFrame);
    for (int i = 0; i < kWeeks * 7; ++i)
    {
        const SYSTEMTIME date = DateOf(first + i);
        const int x = kMargin + (i % 7) * m.cellWidth;
        const int y = m.gridTop + (i / 7) * m.cellHeight;
        const RECT cell{x, y, x + m.cellWidth, y + m.cellHeight};
        COLORREF colour = date.wMonth == state.month ? GetSysColor(COLOR_WINDOWTEXT)
                                                     : GetSysColor(COLOR_GRAYTEXT);
        // The order matters: the fill comes first, then today's frame, then the number. Filling
        // later would cover the frame when today is also the selected day.
        if (first + i == selected)
        {
            FillRect(dc, &cell, GetSysColorBrush(COLOR_HIGHLIGHT));
            colour = titleText;
        }
        if (first + i == today)
        {
            FrameRect(dc, &cell, todayFrame);
        }
        DrawCentred(dc, Digits(date.wDay), cell, colour);
    }
    const SYSTEMTIME now = Today(state);
    const std::u16string line = u"Today: " + FormatDateTimePicture(LocaleShortDatePicture(), now);
    RECT todayLine{kMargin, m.todayTop, client.right - kMargin, m.todayTop + m.cellHeight};
    RECT mark{todayLine.left + 6, todayLine.top + 3, todayLine.left + 6 + m.cellWidth / 2,
              todayLine.bottom - 3};
    FrameRect(dc, &mark, todayFrame);
    DeleteObject(todayFrame);
    todayLine.left = mark.right + 6;
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    DrawTextW(dc, line.c_str(), static_cast<int>(line.size()), &todayLine,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    // The caller's device context gets its old font back.
    SelectObject(dc, oldFont);
}

void OnPress(HWND hwnd, CalendarState& state, POINT point)
{
    const RECT client = Client(hwnd);
    if (point.x < 0 || point.y < 0 || point.x >= client.right || point.y >= client.bottom)
    {
        CloseDropDown(state); // a press beside a dropped calendar
        return;
    }
    // Only a calendar without an owner takes the focus on a press.
    if (!state.owner)
    {
        SetFocus(hwnd);
    }
    const Metrics m = Measure(hwnd, state);
    // In the title only the two end cells react. Turning a page changes the selected day but is no
    // pick, so no MCN_SELECT follows.
    if (point.y < kMargin + m.titleHeight)
    {
        if (point.x < kMargin + m.cellWidth)
        {
            TurnPage(hwnd, state, -1);
        }
        else if (point.x >= client.right - kMargin - m.cellWidth)
        {
            TurnPage(hwnd, state, 1);
        }
        return;
    }
    if (point.y >= m.todayTop)
    {
        // Choose goes first so that MCN_SELECT carries the new day. The pick is reported even when
        // that day was already selected.
        Choose(hwnd, state, NumberOf(Today(state)));
        Notify(hwnd, state, MCN_SELECT);
        return;
    }
    // The day-name row, the rule and the side margins hold no day.
    if (point.y < m.gridTop || point.x < kMargin || point.x >= kMargin + 7 * m.cellWidth)
    {
        return;
    }
    // The 2-pixel gap above the today line would count as a seventh row. With cells 20 high, 121
    // pixels below gridTop gives 6, which is held to 5.
    const int week = std::min(kWeeks - 1, (point.y - m.gridTop) / m.cellHeight);
    const int day = (point.x - kMargin) / m.cellWidth;
    Choose(hwnd, state, FirstShown(state) + week * 7 + day);
    Notify(hwnd, state, MCN_SELECT);
}

void OnKey(HWND hwnd, CalendarState& state, WPARAM key)
{
    // The arrow keys add to the day number, so they cross month and year ends without special
    // cases.
    const int selected = NumberOf(state.selected);
    switch (static_cast<int>(key))
    {
    case VK_LEFT:
        Choose(hwnd, state, selected - 1);
        break;
    case VK_RIGHT:
        Choose(hwnd, state, selected + 1);
        break;
    case VK_UP:
        Choose(hwnd, state, selected - 7);
        break;
    case VK_DOWN:
        Choose(hwnd, state, selected + 7);
        break;
    case VK_PRIOR:
        TurnPage(hwnd, state, -1);
        break;
    case VK_NEXT:
        TurnPage(hwnd, state, 1);
        break;
    case VK_RETURN:
        Notify(hwnd, state, MCN_SELECT);
        break;
    case VK_ESCAPE:
        CloseDropDown(state);
        break;
    default:
        break;
    }
}
} // namespace

// With an owner set, notifications go there instead of to the parent; null restores the parent. A
// window without data is left alone.
void SetCalendarOwner(HWND calendar, HWND owner)
{
    if (Data(calendar))
    {
        ControlStateOf<CalendarState>(calendar).owner = owner;
    }
}

LRESULT MonthCalendarProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CalendarState& state = ControlStateOf<CalendarState>(hwnd);
    LRESULT result = 0;
    if (HandlePaintMessage(hwnd, message, wParam, result,
                           [&](HDC dc) { Paint(hwnd, dc, state); }) ||
        HandleFontMessage(hwnd, message, wParam, lParam, state.font, result))
    {
        return result;
    }
    switch (message)
    {
    case WM_CREATE:
        state.selected = Today(state);
        state.year = state.selected.wYear;
        state.month = state.selected.wMonth;
        return 0;
    case WM_GETDLGCODE:
        // Asks the dialog code to pass on the arrows and all other keys; otherwise Enter and
        // Escape could be used up before OnKey sees them.
        return DLGC_WANTARROWS | DLGC_WANTALLKEYS;
    case WM_KILLFOCUS:
        // A dropped calendar goes once the focus leaves it.
        if (reinterpret_cast<HWND>(wParam) != hwnd)
        {
            CloseDropDown(state);
        }
        return 0;
    case WM_LBUTTONDOWN:
    // A quick second click arrives as a double click, so it must count as a press too, or fast
    // clicks on an arrow would skip pages.
    case WM_LBUTTONDBLCLK:
        OnPress(hwnd, state, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_KEYDOWN:
        OnKey(hwnd, state, wParam);
        return 0;
    case MCM_GETCURSEL:
        if (!lParam)
        {
            return FALSE;
        }
        *reinterpret_cast<SYSTEMTIME*>(lParam) = state.selected;
        return TRUE;
    case MCM_SETCURSEL:
    {
        const auto* date = reinterpret_cast<const SYSTEMTIME*>(lParam);
        if (!date || !IsDate(*date))
        {
            return FALSE;
        }
        // Rebuilt from the day number, so a wrong weekday or a time of day from the caller isn't
        // stored. Unlike Choose, this sends no notification.
        state.selected = DateOf(NumberOf(*date));
        state.year = date->wYear;
        state.month = date->wMonth;
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    }
    case MCM_GETTODAY:
        if (!lParam)
        {
            return FALSE;
        }
        *reinterpret_cast<SYSTEMTIME*>(lParam) = Today(state);
        return TRUE;
    case MCM_SETTODAY:
    {
        const auto* date = reinterpret_cast<const SYSTEMTIME*>(lParam);
        // A null or invalid date drops the override, and today follows the clock again.
        state.todaySet = date && IsDate(*date);
        if (state.todaySet)
        {
            state.today = DateOf(NumberOf(*date));
        }
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    case MCM_GETMINREQRECT:
    {
        if (!lParam)
        {
            return FALSE;
        }
        const Metrics m = Measure(hwnd, state);
        *reinterpret_cast<RECT*>(lParam) = RECT{0, 0, m.width, m.height};
        return TRUE;
    }
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}
} // namespace platform::ui::detail
