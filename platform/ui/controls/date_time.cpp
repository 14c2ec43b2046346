// The date-time picker control.

#include "platform/ui/controls/date_time.h"

#include "platform/ui/controls/control_util.h"
#include "platform/ui/controls/month_calendar.h"
#include "platform/ui/dc.h"
#include "platform/ui/metrics.h"

#include <langinfo.h>
#include <vector>

namespace platform::ui
{
namespace
{
// Shows a date and time as a row of editable fields and lets the user change them in place or
// through a dropped calendar. A picture string is split into segments, and these together with one
// SYSTEMTIME drive the painting, the hit testing and the editing. DateTimeProcedure receives the
// window's messages and passes them, with the window's PickerState, to the helpers above it.
// WM_CREATE has to fill the time and the segments first, since the chosen field is an index into
// them. Edits by the user end in a notice to the parent, while values set through
// DTM_SETSYSTEMTIME are stored without one. The calendar's choice comes back as WM_NOTIFY and is
// merged into the same time.
enum class Field
{
    Literal,
    Year4,
    Year2,
    Month,
    Day,
    Hour24,
    Hour12,
    Minute,
    Second,
    AmPm,
};

// One piece of a parsed picture. The padded flag counts for month, day, hour, minute and second;
// the years have a fixed width and AM/PM ignores it. The literal text stays empty for real fields.
struct Segment
{
    Field field = Field::Literal;
    bool padded = false;
    std::u16string literal;
};

// Walks the picture in runs of one repeated character, so "dd/MM/yyyy" gives a padded day, "/", a
// padded month, "/" and a four-digit year. Case matters: M is the month, m the minute. A character
// that names no field becomes literal text.
std::vector<Segment> Parse(const std::u16string& picture)
{
    std::vector<Segment> segments;
    for (std::size_t i = 0; i < picture.size();)
    {
        const char16_t c = picture[i];
        if (c == u'\'')
        {
            const std::size_t end = picture.find(u'\'', i + 1);
            // A quote that is never closed takes the rest of the picture as text; the index then
            // lands past the end and the loop stops.
            const std::size_t stop = end == std::u16string::npos ? picture.size() : end;
            segments.push_back({Field::Literal, false, picture.substr(i + 1, stop - i - 1)});
            i = stop + 1;
            continue;
        }
        std::size_t run = 1;
        while (i + run < picture.size() && picture[i + run] == c)
        {
            ++run;
        }
        Segment segment;
        segment.padded = run >= 2;
        switch (c)
        {
        case u'y':
            // Three or more letters show the full year. One or two both give the two-digit form,
            // which SegmentText pads in either case.
            segment.field = run >= 3 ? Field::Year4 : Field::Year2;
            break;
        case u'M':
            segment.field = Field::Month;
            break;
        case u'd':
            segment.field = Field::Day;
            break;
        case u'H':
            segment.field = Field::Hour24;
            break;
        case u'h':
            segment.field = Field::Hour12;
            break;
        case u'm':
            segment.field = Field::Minute;
            break;
        case u's':
            segment.field = Field::Second;
            break;
        case u't':
            segment.field = Field::AmPm;
            break;
        default:
            // A repeated separator such as "--" stays together as one literal.
            segment.literal = picture.substr(i, run);
            break;
        }
        segments.push_back(segment);
        i += run;
    }
    return segments;
}

// Fills with zeros up to the given width but never cuts: 7 gives "07" padded and "7" unpadded, and
// 2024 keeps its four digits. Decimal digits are plain ASCII, so widening them one by one is
// enough.
std::u16string Number(int value, bool padded, int digits = 2)
{
    std::string text = std::to_string(value);
    while (padded && static_cast<int>(text.size()) < digits)
    {
        text.insert(text.begin(), '0');
    }
    return std::u16string(text.begin(), text.end());
}

std::u16string SegmentText(const Segment& segment, const SYSTEMTIME& time)
{
    switch (segment.field)
    {
    case Field::Literal:
        return segment.literal;
    case Field::Year4:
        return Number(time.wYear, true, 4);
    case Field::Year2:
        return Number(time.wYear % 100, true);
    case Field::Month:
        return Number(time.wMonth, segment.padded);
    case Field::Day:
        return Number(time.wDay, segment.padded);
    case Field::Hour24:
        return Number(time.wHour, segment.padded);
    case Field::Hour12:
        // Midnight and noon both read 12 on a twelve-hour clock: hour 0 and hour 12 leave
        // remainder 0, while 13 gives 1.
        return Number(time.wHour % 12 == 0 ? 12 : time.wHour % 12, segment.padded);
    case Field::Minute:
        return Number(time.wMinute, segment.padded);
    case Field::Second:
        return Number(time.wSecond, segment.padded);
    case Field::AmPm:
        return time.wHour < 12 ? u"AM" : u"PM";
    }
    return {};
}

// strftime's forms of the locale into the picker's pictures.
std::u16string PictureOf(const char* format)
{
    std::u16string picture;
    // A null format falls straight through and yields an empty picture, which the two Locale
    // functions replace with a fixed one.
    for (const char* p = format; p && *p; ++p)
    {
        if (*p != '%')
        {
            const char c = *p;
            // Letters outside a conversion are put in quotes, or Parse would take them for fields:
            // a plain "d" in the locale's text would turn into the day.
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            picture += letter ? u"'" + std::u16string(1, c) + u"'" : std::u16string(1, c);
            continue;
        }
        ++p;
        // Flags and the E and O modifiers are skipped, so "%-d" becomes "dd" just as "%d" does.
        while (*p == 'E' || *p == 'O' || *p == '-' || *p == '_' || *p == '0')
        {
            ++p;
        }
        switch (*p)
        {
        case 'd':
            picture += u"dd";
            break;
        case 'e':
            picture += u"d";
            break;
        // The two notations use opposite cases: strftime's %m is the month and %M the minute,
        // while a picture writes MM for the month and mm for the minute.
        case 'm':
            picture += u"MM";
            break;
        case 'y':
            picture += u"yy";
            break;
        case 'Y':
            picture += u"yyyy";
            break;
        case 'H':
            picture += u"HH";
            break;
        case 'k':
            picture += u"H";
            break;
        case 'I':
            picture += u"hh";
            break;
        case 'l':
            picture += u"h";
            break;
        case 'M':
            picture += u"mm";
            break;
        case 'S':
            picture += u"ss";
            break;
        case 'p':
            picture += u"tt";
            break;
        case 'D':
            picture += u"MM/dd/yy";
            break;
        case 'F':
            picture += u"yyyy-MM-dd";
            break;
        case 'T':
            picture += u"HH:mm:ss";
            break;
        case 'R':
            picture += u"HH:mm";
            break;
        case 'r':
            picture += u"hh:mm:ss tt";
            break;
        case '%':
            picture += u"%";
            break;
        // A format ending in a lone "%" leaves p on the terminator. Returning here keeps the
        // loop's own ++p from stepping past the end of the string.
        case '\0':
            return picture;
        // Conversions without a counterpart here, such as a weekday name, add nothing; the text
        // around them stays.
        default:
            break;
        }
    }
    return picture;
}

int DaysIn(int year, int month)
{
    return detail::DaysInMonth(year, month);
}

// Brings a value into low..high by going round, both ends included. Adding span before the second
// remainder is needed because C++ gives negative remainders for negative values. For months, 13
// becomes (12 % 12 + 12) % 12 = 0, thus 1, and 0 becomes (-1 + 12) % 12 = 11, thus 12.
int Wrap(int value, int low, int high)
{
    const int span = high - low + 1;
    return low + ((value - low) % span + span) % span;
}

// These pixel sizes serve both the drawing in Paint and the hit tests in OnPress (the check box by
// way of FieldsLeft), so what is drawn and what reacts to a press stay in step.
constexpr int kCheckSize = 13;
constexpr int kSpinWidth = 15;

int DropButtonWidth()
{
    return GetSystemMetrics(SM_CXVSCROLL);
}

// What one picker window remembers between messages. The field is either -1 or the index of a
// segment that is not literal, so it must be chosen anew whenever the segments are rebuilt.
struct PickerState : detail::ControlState
{
    SYSTEMTIME time{};
    // False stands for "no date". The time keeps its last value meanwhile, so ticking the check
    // box again brings that value back.
    bool valid = true;
    std::u16string picture;
    std::vector<Segment> segments;
    int field = -1; // the segment being changed
    // Digits typed so far into the chosen field. They are dropped when the field is full, when
    // another field is chosen, on a step with Up or Down and when the focus comes or goes.
    std::u16string typed;
    HFONT font = nullptr;
    // Kept here even while no calendar exists; Drop hands it over each time it opens one.
    HFONT calendarFont = nullptr;
    HWND calendar = nullptr; // made on the first drop, kept for the next
    bool dropped = false;
};

// The current local date with its time of day, cut to whole seconds. It gives a new picker its
// value and a picker without a date the day its calendar opens on.
SYSTEMTIME Today()
{
    SYSTEMTIME now = base::GetLocalTime();
    now.wMilliseconds = 0;
    return now;
}

// Rebuilds the segments and chooses the first one that can be edited. An empty picture means the
// locale's short date. A picture made of literals alone leaves the field at -1, on which
// ChangeField and OnDigit return without doing anything.
void SetPicture(PickerState& state, const std::u16string& picture)
{
    state.picture = picture.empty() ? LocaleShortDatePicture() : picture;
    state.segments = Parse(state.picture);
    state.field = -1;
    for (std::size_t i = 0; i < state.segments.size(); ++i)
    {
        if (state.segments[i].field != Field::Literal)
        {
            state.field = static_cast<int>(i);
            break;
        }
    }
}

// The x where the first segment begins: 13 + 6 = 19 with a check box, 2 without. OnPress also uses
// it as the right edge of the check box's area.
int FieldsLeft(HWND hwnd)
{
    return (GetWindowLongW(hwnd, GWL_STYLE) & DTS_SHOWNONE) ? kCheckSize + 6 : 2;
}

// The horizontal extents of the segments in the control's font.
std::vector<std::pair<int, int>> Layout(HWND hwnd, const PickerState& state)
{
    // The extents run parallel to the segments, index for index, and each starts where the one
    // before ends. The widths come from the text now shown, so they must be computed again after a
    // change: with "M", going from 9 to 10 moves what follows.
    std::vector<std::pair<int, int>> extents;
    int x = FieldsLeft(hwnd);
    for (const Segment& segment : state.segments)
    {
        const int width = detail::TextSize(hwnd, state.font, SegmentText(segment, state.time)).cx;
        extents.emplace_back(x, x + width);
        x += width;
    }
    return extents;
}

// Tells the parent at once through SendMessageW, so the structure can live on the stack but is
// valid for the parent during the call alone. The time is sent along even when the flag is
// GDT_NONE.
void Notify(HWND hwnd, const PickerState& state)
{
    NMDATETIMECHANGE change;
    change.nmhdr.hwndFrom = hwnd;
    change.nmhdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    change.nmhdr.code = DTN_DATETIMECHANGE;
    change.dwFlags = state.valid ? GDT_VALID : GDT_NONE;
    change.st = state.time;
    if (HWND parent = GetParent(hwnd))
    {
        SendMessageW(parent, WM_NOTIFY, change.nmhdr.idFrom, reinterpret_cast<LPARAM>(&change));
    }
}

// Sets the chosen field to value (a step when `step`), kept in its range.
void ChangeField(HWND hwnd, PickerState& state, int value, bool step)
{
    // Nothing to change: the picture has no editable field, or the picker stands at "no date".
    if (state.field < 0 || !state.valid)
    {
        return;
    }
    SYSTEMTIME& t = state.time;
    switch (state.segments[static_cast<std::size_t>(state.field)].field)
    {
    case Field::Year4:
    case Field::Year2:
    {
        // A step works on the full year even when two digits are shown, so 1999 goes on to 2000.
        // Two typed digits are taken as this century: 24 becomes 2024.
        const int year =
            step ? t.wYear + value
                 : (state.segments[static_cast<std::size_t>(state.field)].field == Field::Year2
                        ? 2000 + value % 100
                        : value);
        // Years stop at the ends instead of wrapping; a typed 0000 ends up as 1601.
        t.wYear = static_cast<WORD>(std::clamp(year, 1601, 9999));
        break;
    }
    case Field::Month:
        // Fields wrap without carrying: a step up from December gives January of the same year,
        // and likewise 59 minutes go to 0 with the hour unchanged.
        t.wMonth = static_cast<WORD>(Wrap(step ? t.wMonth + value : value, 1, 12));
        break;
    case Field::Day:
        t.wDay =
            static_cast<WORD>(Wrap(step ? t.wDay + value : value, 1, DaysIn(t.wYear, t.wMonth)));
        break;
    case Field::Hour24:
    case Field::Hour12:
        // Both hour forms step through the stored 0 to 23, so a step up from 11 AM gives 12 PM and
        // switches the AM/PM field too.
        t.wHour = static_cast<WORD>(Wrap(step ? t.wHour + value : value, 0, 23));
        break;
    case Field::AmPm:
        // There are just two halves of the day, so a step either way swaps them: 15 becomes 27 %
        // 24 = 3, and 3 becomes 15.
        t.wHour = static_cast<WORD>((t.wHour + 12) % 24);
        break;
    case Field::Minute:
        t.wMinute = static_cast<WORD>(Wrap(step ? t.wMinute + value : value, 0, 59));
        break;
    case Field::Second:
        t.wSecond = static_cast<WORD>(Wrap(step ? t.wSecond + value : value, 0, 59));
        break;
    case Field::Literal:
        return;
    }
    // A new month or year may be too short for the day: 31 January stepped to February gives the
    // 29th in 2024 and the 28th in 2023. This has to precede the notice, so that the parent gets a
    // day that exists.
    t.wDay = static_cast<WORD>(std::min<int>(t.wDay, DaysIn(t.wYear, t.wMonth)));
    InvalidateRect(hwnd, nullptr, FALSE);
    Notify(hwnd, state);
}

// Looks for the next field in the given direction and passes over literals. At either end nothing
// is found and the chosen field stays, without wrapping. Digits half typed are dropped first, so
// they can't run on into the next field.
void MoveField(HWND hwnd, PickerState& state, int direction)
{
    state.typed.clear();
    for (int i = state.field + direction; i >= 0 && i < static_cast<int>(state.segments.size());
         i += direction)
    {
        if (state.segments[static_cast<std::size_t>(i)].field != Field::Literal)
        {
            state.field = i;
            break;
        }
    }
    InvalidateRect(hwnd, nullptr, FALSE);
}

// Swaps between a date and "no date" and leaves the time alone. Callers test for DTS_SHOWNONE or
// its check box area first.
void Toggle(HWND hwnd, PickerState& state)
{
    state.valid = !state.valid;
    InvalidateRect(hwnd, nullptr, FALSE);
    Notify(hwnd, state);
}

void Paint(HWND hwnd, HDC dc, const PickerState& state)
{
    const RECT client = detail::Client(hwnd);
    detail::FillClient(hwnd, dc, GetSysColor(COLOR_WINDOW));
    const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    if (style & DTS_SHOWNONE)
    {
        const int top = (client.bottom - kCheckSize) / 2;
        // Centres the box in the height: a client height of 23 puts its top at (23 - 13) / 2 = 5.
        RECT box{3, top, 3 + kCheckSize, top + kCheckSize};
        DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | (state.valid ? DFCS_CHECKED : 0));
    }
    // The previous font is kept and selected back after the text, so the caller's device context
    // doesn't hold on to this control's font.
    HGDIOBJ old = SelectObject(dc, detail::ControlFont(state.font));
    SetBkMode(dc, TRANSPARENT);
    const bool bFocused = GetFocus() == hwnd;
    const auto extents = Layout(hwnd, state);
    for (std::size_t i = 0; i < state.segments.size(); ++i)
    {
        const std::u16string text = SegmentText(state.segments[i], state.time);
        RECT rect{extents[i].first, client.top, extents[i].second, client.bottom};
        // The highlight marks where keys would go, so it needs the focus and a date as well as the
        // chosen index.
        const bool bChosen = bFocused && state.valid && static_cast<int>(i) == state.field;
        if (bChosen)
        {
            FillRect(dc, &rect, GetSysColorBrush(COLOR_HIGHLIGHT));
        }
        SetTextColor(dc, bChosen       ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                         : state.valid ? GetSysColor(COLOR_WINDOWTEXT)
                                       : GetSysColor(COLOR_GRAYTEXT));
        // DT_NOPREFIX makes an "&" in a literal appear as itself instead of underlining the next
        // letter.
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    SelectObject(dc, old);
    // The button or the arrows are painted after the text and so cover segments that reach under
    // them. OnPress gives them the same precedence by testing them before the fields.
    if (!(style & DTS_UPDOWN))
    {
        RECT button{client.right - DropButtonWidth(), client.top, client.right, client.bottom};
        FillRect(dc, &button, GetSysColorBrush(state.dropped ? COLOR_3DSHADOW : COLOR_3DFACE));
        const int cx = (button.left + button.right) / 2;
        const int cy = (button.top + button.bottom) / 2;
        detail::FillTriangle(dc, {{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 2}},
                             GetSysColor(COLOR_BTNTEXT));
    }
    else
    {
        // The same halving decides in OnPress whether a press steps up or down.
        const int middle = client.bottom / 2;
        RECT up{client.right - kSpinWidth, client.top, client.right, middle};
        RECT down{client.right - kSpinWidth, middle, client.right, client.bottom};
        for (RECT* half : {&up, &down})
        {
            FillRect(dc, half, GetSysColorBrush(COLOR_BTNFACE));
            DrawEdge(dc, half, EDGE_RAISED, BF_RECT);
        }
        const int x = client.right - kSpinWidth / 2 - 1;
        const COLORREF arrow = GetSysColor(COLOR_BTNTEXT);
        detail::FillTriangle(dc, {{x - 3, middle - 3}, {x + 3, middle - 3}, {x, middle - 6}},
                             arrow);
        detail::FillTriangle(dc, {{x - 3, middle + 3}, {x + 3, middle + 3}, {x, middle + 6}},
                             arrow);
    }
}

// Sends a notice that carries no date, used when the calendar opens and closes. The parent runs
// inside this call and may send messages back to the picker, so callers bring the state up to date
// first.
void NotifyCode(HWND hwnd, UINT code)
{
    NMHDR header;
    header.hwndFrom = hwnd;
    header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    header.code = code;
    if (HWND parent = GetParent(hwnd))
    {
        SendMessageW(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
    }
}

void CloseUp(HWND hwnd, PickerState& state)
{
    if (!state.dropped)
    {
        return;
    }
    // Cleared before anything else, because releasing the capture, moving the focus and telling
    // the parent can all lead back into this window's procedure. A nested call then returns at the
    // test above, and one closing sends one DTN_CLOSEUP.
    state.dropped = false;
    if (GetCapture() == state.calendar)
    {
        ReleaseCapture();
    }
    // The focus comes back before the calendar goes, so that hiding it
    // hands the activation to nobody else.
    if (GetFocus() == state.calendar)
    {
        SetFocus(hwnd);
    }
    // The window is hidden, not destroyed, and serves the next drop; WM_DESTROY ends it.
    ShowWindow(state.calendar, SW_HIDE);
    InvalidateRect(hwnd, nullptr, FALSE);
    NotifyCode(hwnd, DTN_CLOSEUP);
}

// The calendar's place: under the picker, or over it where the screen has
// no room below; never past the screen's sides.
POINT DropPlace(HWND hwnd, SIZE size)
{
    RECT field;
    GetWindowRect(hwnd, &field);
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // The right side is fitted first and the left side has the last word, so a calendar wider than
    // the work area starts at its left edge. With a work area of 0 to 1920, a picker at 1800 and a
    // width of 230, x is min(1800, 1690) = 1690.
    const int x = std::max(static_cast<int>(work.left),
                           std::min(static_cast<int>(field.left),
                                    static_cast<int>(work.right) - static_cast<int>(size.cx)));
    // Below is chosen if it fits there, or if above doesn't fit either. With the work area from 0
    // to 1040, the picker from 977 to 1000 and a height of 180, below would end at 1180, while
    // above starts at 797, so it goes above.
    const bool below = field.bottom + size.cy <= work.bottom || field.top - size.cy < work.top;
    return POINT{x, below ? field.bottom : field.top - size.cy};
}

void Drop(HWND hwnd, PickerState& state)
{
    if (state.dropped)
    {
        return;
    }
    // The same styles go to the creation and to AdjustWindowRectEx, so the border added to the
    // size is the one the window really has.
    constexpr DWORD kStyle = WS_POPUP | WS_BORDER;
    constexpr DWORD kExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE;
    if (!state.calendar)
    {
        state.calendar = CreateWindowExW(kExStyle, MONTHCAL_CLASSW, nullptr, kStyle, 0, 0, 0, 0,
                                         hwnd, nullptr, nullptr, nullptr);
        // Without a calendar the picker stays closed and the parent hears nothing.
        if (!state.calendar)
        {
            return;
        }
        detail::SetCalendarOwner(state.calendar, hwnd);
    }
    // The font goes in before the size is asked for, since the room a month calendar needs depends
    // on its font.
    SendMessageW(state.calendar, WM_SETFONT, reinterpret_cast<WPARAM>(state.calendarFont), 0);
    // Without a date the calendar opens on today, but the picker's own time isn't touched until a
    // day is picked.
    SYSTEMTIME shown = state.valid ? state.time : Today();
    SendMessageW(state.calendar, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&shown));
    RECT size{};
    SendMessageW(state.calendar, MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&size));
    // The calendar reports the client area it needs; this adds the border, so the extent is that
    // of the whole window.
    AdjustWindowRectEx(&size, kStyle, FALSE, kExStyle);
    const SIZE extent{size.right - size.left, size.bottom - size.top};
    const POINT place = DropPlace(hwnd, extent);
    state.dropped = true;
    // The parent may ask for the calendar (DTM_GETMONTHCAL) while told.
    NotifyCode(hwnd, DTN_DROPDOWN);
    if (!state.dropped)
    {
        return; // closed while the parent was told
    }
    SetWindowPos(state.calendar, HWND_TOPMOST, place.x, place.y, extent.cx, extent.cy,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
    InvalidateRect(hwnd, nullptr, FALSE);
    // The picker keeps the focus (a focused popup would take the activation
    // from the picker's window) and hands the calendar its keys; the
    // calendar holds the mouse, so that a press beside it closes it.
    SetCapture(state.calendar);
}

// A day picked in the calendar: the date changes, the time stays.
void OnPicked(HWND hwnd, PickerState& state, const SYSTEMTIME& day)
{
    SYSTEMTIME& t = state.time;
    // Picking the day already shown is no change unless the picker had no date, in which case the
    // pick brings one and must be reported.
    const bool changed =
        !state.valid || t.wYear != day.wYear || t.wMonth != day.wMonth || t.wDay != day.wDay;
    t.wYear = day.wYear;
    t.wMonth = day.wMonth;
    t.wDay = day.wDay;
    t.wDayOfWeek = day.wDayOfWeek;
    state.valid = true;
    InvalidateRect(hwnd, nullptr, FALSE);
    if (changed)
    {
        // Sent before the closing, so the parent learns the new date first and gets DTN_CLOSEUP
        // after it.
        Notify(hwnd, state);
    }
    CloseUp(hwnd, state);
}

void OnPress(HWND hwnd, PickerState& state, POINT point)
{
    SetFocus(hwnd);
    const RECT client = detail::Client(hwnd);
    const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    // The button, the check box and the arrows are tested in turn before the fields, and each
    // returns. Text that runs beneath the button therefore can't take its presses.
    if (!(style & DTS_UPDOWN) && point.x >= client.right - DropButtonWidth())
    {
        state.dropped ? CloseUp(hwnd, state) : Drop(hwnd, state);
        return;
    }
    if ((style & DTS_SHOWNONE) && point.x < FieldsLeft(hwnd))
    {
        Toggle(hwnd, state);
        return;
    }
    if ((style & DTS_UPDOWN) && point.x >= client.right - kSpinWidth)
    {
        ChangeField(hwnd, state, point.y < client.bottom / 2 ? 1 : -1, true);
        return;
    }
    const auto extents = Layout(hwnd, state);
    for (std::size_t i = 0; i < extents.size(); ++i)
    {
        // The right end is excluded, so a press on a border between two segments belongs to the
        // right one. A press on a literal or on empty space leaves the chosen field as it was.
        if (point.x >= extents[i].first && point.x < extents[i].second &&
            state.segments[i].field != Field::Literal)
        {
            state.field = static_cast<int>(i);
            state.typed.clear();
        }
    }
    InvalidateRect(hwnd, nullptr, FALSE);
}

void OnDigit(HWND hwnd, PickerState& state, char16_t digit)
{
    if (state.field < 0 || !state.valid)
    {
        return;
    }
    const Field field = state.segments[static_cast<std::size_t>(state.field)].field;
    // ChangeField would swap the halves of the day for whatever value came, so digits stop here.
    if (field == Field::AmPm)
    {
        return;
    }
    // In a month field, "1" sets January at once, then "2" makes it 12 and the collected digits
    // are cleared. In a four-digit year, 2, 0 and 2 are merely collected, and the final 4 sets
    // 2024.
    const std::size_t digits = field == Field::Year4 ? 4 : 2;
    state.typed += digit;
    const int value = std::stoi(std::string(state.typed.begin(), state.typed.end()));
    // A year takes its digits before it is set; the others follow every digit.
    if (field != Field::Year4 || state.typed.size() == digits)
    {
        ChangeField(hwnd, state, value, false);
    }
    if (state.typed.size() >= digits)
    {
        state.typed.clear();
    }
}
} // namespace

// Reads the process's current locale on each call, so a later change of locale shows in the next
// picture. The C locale's "%m/%d/%y" becomes "MM/dd/yy", which is also the fallback when nothing
// could be translated.
std::u16string LocaleShortDatePicture()
{
    std::u16string picture = PictureOf(nl_langinfo(D_FMT));
    return picture.empty() ? u"MM/dd/yy" : picture;
}

std::u16string LocaleTimePicture()
{
    std::u16string picture = PictureOf(nl_langinfo(T_FMT));
    return picture.empty() ? u"HH:mm:ss" : picture;
}

// Uses the same parsing and field texts as the control, so both write a picture alike: "HH:mm" at
// five past nine gives "09:05". An empty picture gives empty text here, not the locale's date.
std::u16string FormatDateTimePicture(const std::u16string& picture, const SYSTEMTIME& time)
{
    std::u16string text;
    for (const Segment& segment : Parse(picture))
    {
        text += SegmentText(segment, time);
    }
    return text;
}

namespace detail
{
// Painting and font messages are offered to the shared helpers first; what they leave goes through
// the switch. The state belongs to the window, and the helpers change it in place.
LRESULT DateTimeProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    PickerState& state = ControlStateOf<PickerState>(hwnd);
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
        state.time = Today();
        SetPicture(state, {});
        return 0;
    case WM_GETDLGCODE:
        // With the calendar down the picker asks for all keys, or a dialog would use Enter and
        // Escape for its own buttons before they could reach the calendar.
        return DLGC_WANTARROWS | DLGC_WANTCHARS | (state.dropped ? DLGC_WANTALLKEYS : 0);
    case WM_SETFOCUS:
        state.typed.clear();
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_KILLFOCUS:
        state.typed.clear();
        InvalidateRect(hwnd, nullptr, FALSE);
        // The wParam names the window that gets the focus. A move to the picker's own calendar
        // must not close it.
        if (reinterpret_cast<HWND>(wParam) != state.calendar)
        {
            CloseUp(hwnd, state);
        }
        return 0;
    case WM_LBUTTONDOWN:
        OnPress(hwnd, state, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_DESTROY:
        if (state.calendar)
        {
            DestroyWindow(state.calendar);
            state.calendar = nullptr;
        }
        state.dropped = false;
        return 0;
    case WM_NOTIFY:
    {
        const auto* change = reinterpret_cast<const NMSELCHANGE*>(lParam);
        // Selections count while the calendar is down. Drop sets the calendar's starting day
        // before it sets dropped, so a notice caused by that isn't taken for a pick.
        if (change && change->nmhdr.hwndFrom == state.calendar && state.dropped &&
            change->nmhdr.code == MCN_SELECT)
        {
            OnPicked(hwnd, state, change->stSelStart);
        }
        return 0;
    }
    case WM_SYSKEYDOWN:
        // Alt+Down opens but doesn't close. Other system keys go on to the default handling, which
        // menus depend on.
        if (wParam == VK_DOWN && !(GetWindowLongW(hwnd, GWL_STYLE) & DTS_UPDOWN))
        {
            Drop(hwnd, state);
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_KEYDOWN:
        // While the calendar is down it gets the keys, except F4, which still closes it here, and
        // Enter and Escape, which wait for their WM_CHAR below.
        if (state.dropped && wParam != VK_F4 && wParam != VK_RETURN && wParam != VK_ESCAPE)
        {
            return SendMessageW(state.calendar, message, wParam, lParam);
        }
        switch (wParam)
        {
        case VK_F4:
            if (!(GetWindowLongW(hwnd, GWL_STYLE) & DTS_UPDOWN))
            {
                state.dropped ? CloseUp(hwnd, state) : Drop(hwnd, state);
            }
            break;
        case VK_LEFT:
        case VK_RIGHT:
            MoveField(hwnd, state, wParam == VK_LEFT ? -1 : 1);
            break;
        case VK_UP:
        case VK_DOWN:
            state.typed.clear();
            ChangeField(hwnd, state, wParam == VK_UP ? 1 : -1, true);
            break;
        default:
            break;
        }
        return 0;
    case WM_CHAR:
        // Enter picks the calendar's day, Escape closes it, as their
        // characters come (the keys' own presses would come first).
        if (state.dropped && (wParam == 13 || wParam == 27))
        {
            SendMessageW(state.calendar, WM_KEYDOWN,
                         static_cast<WPARAM>(wParam == 13 ? VK_RETURN : VK_ESCAPE), 0);
            return 0;
        }
        // Other characters are swallowed while the calendar is down, so typed digits don't change
        // the fields behind it.
        if (state.dropped)
        {
            return 0;
        }
        if (wParam >= u'0' && wParam <= u'9')
        {
            OnDigit(hwnd, state, static_cast<char16_t>(wParam));
        }
        else if (wParam == u' ' && (GetWindowLongW(hwnd, GWL_STYLE) & DTS_SHOWNONE))
        {
            Toggle(hwnd, state);
        }
        return 0;
    case DTM_GETSYSTEMTIME:
        if (!lParam)
        {
            return GDT_ERROR;
        }
        *reinterpret_cast<SYSTEMTIME*>(lParam) = state.time;
        return state.valid ? static_cast<LRESULT>(GDT_VALID) : static_cast<LRESULT>(GDT_NONE);
    case DTM_SETSYSTEMTIME:
        // "No date" is refused without a check box, since the user would then have no way to see
        // or undo it.
        if (wParam == GDT_NONE)
        {
            if (!(GetWindowLongW(hwnd, GWL_STYLE) & DTS_SHOWNONE))
            {
                return FALSE;
            }
            state.valid = false;
        }
        else
        {
            const auto* time = reinterpret_cast<const SYSTEMTIME*>(lParam);
            // The month is tested before DaysIn is asked about it, and the order of the conditions
            // ensures that. A time that fails, such as 30 February, leaves the old value in place.
            if (!time || time->wMonth < 1 || time->wMonth > 12 || time->wDay < 1 ||
                time->wDay > DaysIn(time->wYear, time->wMonth) || time->wHour > 23 ||
                time->wMinute > 59 || time->wSecond > 59)
            {
                return FALSE;
            }
            state.time = *time;
            state.valid = true;
        }
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    case DTM_SETFORMATW:
        // A null picture goes back to the locale's short date by way of SetPicture.
        SetPicture(state, lParam ? std::u16string(reinterpret_cast<LPCWSTR>(lParam)) : u"");
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    case DTM_GETMONTHCAL:
        return state.dropped ? reinterpret_cast<LRESULT>(state.calendar) : 0;
    case DTM_CLOSEMONTHCAL:
        CloseUp(hwnd, state);
        return 0;
    case DTM_SETMCFONT:
        // Stored in either case: an existing calendar gets the font now, a later one when it is
        // dropped.
        state.calendarFont = reinterpret_cast<HFONT>(wParam);
        if (state.calendar)
        {
            SendMessageW(state.calendar, WM_SETFONT, wParam, lParam);
        }
        return 0;
    case DTM_GETMCFONT:
        return reinterpret_cast<LRESULT>(state.calendarFont);
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}
} // namespace detail
} // namespace platform::ui
