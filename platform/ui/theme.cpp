// Visual styles: the look switch, theme handles, the painters of both
// looks and the journal of the parts drawn.

#include "platform/base/handle_table.h"
#include "platform/base/last_error.h"
#include "platform/ui/dc.h"
#include "platform/ui/metrics.h"
#include "platform/ui/theme_internal.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>

namespace platform::ui
{
namespace detail
{
namespace
{
// Draws the parts of common controls in one of two looks, themed or classic, chosen by a single
// flag that the window code can switch at run time. Opening a theme turns a class list into a
// handle that stands for one control class; drawing through it looks up the class, checks the part
// and reaches the shared painter, which reads the flag at that moment. Internal callers can skip
// the handles and draw by class directly. While a thread's journal is on, each part sent to the
// painter is also recorded, between a start call and the stop call that hands the list back.
struct ThemeObject
{
    // The class is all a handle remembers. The look is not stored, so a handle opened before a
    // switch draws in the new look afterwards.
    ThemeClass themeClass;
};

base::HandleTable<HTHEME, ThemeObject>& Themes()
{
    // Allocated once and never deleted, so handles still resolve while other static objects are
    // being destroyed at exit.
    static auto* table = new base::HandleTable<HTHEME, ThemeObject>(0x7A000);
    return *table;
}

// Shared by all threads, unlike the journal. Painters receive it as an argument from DrawPart,
// while PartSize and SelectedTextColor read it directly, so sizes and text colours follow the same
// switch as the drawing.
bool g_bThemed = true;

struct Journal
{
    bool on = false;
    std::vector<ThemePartDrawn> parts;
};
// One journal per thread: a thread records just the parts it draws itself, and starting or
// stopping here leaves other threads' journals alone.
thread_local Journal t_journal;

struct ClassName
{
    ThemeClass themeClass;
    const char16_t* name;
};
// Serves both directions: class to name for the journal, name to class when a theme is opened. A
// new class needs a row here as well as a case in both Paint and Defined.
constexpr ClassName kClassNames[] = {
    {ThemeClass::Button, u"BUTTON"},     {ThemeClass::ListView, u"LISTVIEW"},
    {ThemeClass::Header, u"HEADER"},     {ThemeClass::TreeView, u"TREEVIEW"},
    {ThemeClass::Progress, u"PROGRESS"}, {ThemeClass::ComboBox, u"COMBOBOX"}};

std::u16string NameOf(ThemeClass themeClass)
{
    for (const ClassName& entry : kClassNames)
    {
        if (entry.themeClass == themeClass)
        {
            return entry.name;
        }
    }
    // A class without a row yields an empty name rather than a failure.
    return {};
}

// Folds the letters a to z only; other characters must match exactly. The sizes are compared first
// because std::equal is given no end for b and would read past a shorter one.
bool SameNoCase(std::u16string_view a, std::u16string_view b)
{
    auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [&](char16_t x, char16_t y) { return upper(x) == upper(y); });
}

// Tries the names from left to right and returns the first one in the table. For
// "Foo;Explorer::TreeView", "Foo" matches nothing, then the second name loses its scope and
// "TreeView" is found. Spaces are not trimmed, so "Foo; Button" finds nothing.
std::optional<ThemeClass> FirstKnownClass(std::u16string_view list)
{
    while (!list.empty())
    {
        std::size_t cut = list.find(u';');
        // Without a semicolon cut is npos, and substr then takes the whole remaining list.
        std::u16string_view name = list.substr(0, cut);
        // "Explorer::TreeView" names a class of a sub-application's theme.
        if (std::size_t scope = name.find(u"::"); scope != std::u16string_view::npos)
        {
            name = name.substr(scope + 2);
        }
        for (const ClassName& entry : kClassNames)
        {
            if (SameNoCase(name, entry.name))
            {
                return entry.themeClass;
            }
        }
        // After the last name the list becomes empty, which ends the loop. A trailing semicolon
        // does the same, since substr at exactly the size is allowed and gives an empty view.
        list = cut == std::u16string_view::npos ? std::u16string_view() : list.substr(cut + 1);
    }
    return std::nullopt;
}

// GDI helpers that leave the device context as they found it.
void Fill(HDC dc, const RECT& rect, COLORREF color)
{
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

void Frame(HDC dc, const RECT& rect, COLORREF color)
{
    HBRUSH brush = CreateSolidBrush(color);
    FrameRect(dc, &rect, brush);
    DeleteObject(brush);
}

void Lines(HDC dc, const POINT* points, int count, COLORREF color, int width)
{
    HPEN pen = CreatePen(PS_SOLID, width, color);
    HGDIOBJ old = SelectObject(dc, pen);
    Polyline(dc, points, count);
    // The old pen goes back before the delete, because GDI must not delete a pen that is still
    // selected into a device context.
    SelectObject(dc, old);
    DeleteObject(pen);
}

void Triangle(HDC dc, const POINT (&points)[3], COLORREF color)
{
    HBRUSH brush = CreateSolidBrush(color);
    // Polygon outlines with the current pen and fills with the current brush, so both get the same
    // colour to make one solid shape.
    HPEN pen = CreatePen(PS_SOLID, 1, color);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    Polygon(dc, points, 3);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
}

// Halves the spare space with integer division, so an odd pixel ends up on the right or bottom: 13
// in a width of 20 starts at 3 and leaves 4. An area smaller than the wanted size is not clipped;
// 13 in a width of 10 starts at -1 and spills over both sides.
RECT Centered(const RECT& area, int width, int height)
{
    int x = area.left + (area.right - area.left - width) / 2;
    int y = area.top + (area.bottom - area.top - height) / 2;
    return RECT{x, y, x + width, y + height};
}

// The tick of a check box inside its box.
void Tick(HDC dc, const RECT& box, COLORREF color)
{
    const int w = box.right - box.left;
    const int h = box.bottom - box.top;
    // The points are fractions of the box, so the tick scales with it. In a 9 by 9 box they fall
    // at (2,4), (4,6) and (7,2); in the themed 11 by 11 interior at (2,5), (4,7) and (8,3).
    POINT tick[3] = {{box.left + w * 2 / 9, box.top + h / 2},
                     {box.left + w * 4 / 9, box.top + h * 13 / 18},
                     {box.left + w * 7 / 9, box.top + h * 5 / 18}};
    Lines(dc, tick, 3, color, 2);
}

// Check-box states 1 to 12: unchecked, checked, mixed, each normal, hot,
// pressed, disabled.
int CheckOf(int state)
{
    // State 7 gives 6 / 4 = 1, checked, while ModeOf gives 6 % 4 = 2, pressed. Clamping keeps odd
    // input in range: 0 is treated as 1 and 20 as 12, so ModeOf can index a four-entry colour
    // table.
    return (std::clamp(state, 1, 12) - 1) / 4;
}
int ModeOf(int state)
{
    return (std::clamp(state, 1, 12) - 1) % 4; // 0 normal, 1 hot, 2 pressed, 3 disabled
}

void ClassicCheckBox(HDC dc, const RECT& rect, int state)
{
    RECT box = Centered(rect, 13, 13);
    const int mode = ModeOf(state);
    const bool plainFace = mode == 0 || mode == 1;
    RECT edge = box;
    // BF_ADJUST shrinks the rectangle to the area inside the border. The fill and the tick below
    // use that smaller area, so they do not paint over the edge.
    DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    Fill(dc, edge, plainFace ? GetSysColor(COLOR_WINDOW) : GetSysColor(COLOR_3DFACE));
    const COLORREF mark = mode == 3 ? GetSysColor(COLOR_GRAYTEXT) : GetSysColor(COLOR_WINDOWTEXT);
    switch (CheckOf(state))
    {
    case 1:
        Tick(dc, edge, mark);
        break;
    case 2:
        // The classic mixed state is the same tick in the shadow colour, where the themed look
        // draws a filled square.
        Tick(dc, edge, GetSysColor(COLOR_3DSHADOW));
        break;
    default:
        break;
    }
}

void ThemedCheckBox(HDC dc, const RECT& rect, int state)
{
    RECT box = Centered(rect, 13, 13);
    // Both tables are indexed by ModeOf: normal, hot, pressed, disabled.
    constexpr std::array<COLORREF, 4> borders = {RGB(0x33, 0x33, 0x33), RGB(0x00, 0x78, 0xD7),
                                                 RGB(0x00, 0x54, 0x99), RGB(0xCC, 0xCC, 0xCC)};
    constexpr std::array<COLORREF, 4> faces = {RGB(0xFF, 0xFF, 0xFF), RGB(0xFF, 0xFF, 0xFF),
                                               RGB(0xCC, 0xE4, 0xF7), RGB(0xF0, 0xF0, 0xF0)};
    const int mode = ModeOf(state);
    Fill(dc, box, faces[static_cast<std::size_t>(mode)]);
    Frame(dc, box, borders[static_cast<std::size_t>(mode)]);
    const COLORREF mark = mode == 3 ? RGB(0x83, 0x83, 0x83) : RGB(0x00, 0x54, 0x99);
    // One pixel in on each side, to keep the tick clear of the frame just drawn.
    RECT inside{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1};
    switch (CheckOf(state))
    {
    case 1:
        Tick(dc, inside, mark);
        break;
    case 2:
    {
        // Three pixels in on each side of the 13 pixel box leaves a 7 by 7 square.
        RECT square{box.left + 3, box.top + 3, box.right - 3, box.bottom - 3};
        Fill(dc, square, mark);
        break;
    }
    default:
        break;
    }
}

// Both looks share this painter, so it takes no themed flag. States 1 to 4 are unchecked and 5 to
// 8 checked, in the order normal, hot, pressed, disabled: state 7 is checked, and 6 % 4 = 2 adds
// the pushed flag. Hot adds no flag of its own.
void RadioButton(HDC dc, const RECT& rect, int state)
{
    RECT box = Centered(rect, 13, 13);
    UINT flags = DFCS_BUTTONRADIO;
    flags |= state >= 5 ? DFCS_CHECKED : 0;
    flags |= ((state - 1) % 4 == 3) ? DFCS_INACTIVE : 0;
    flags |= ((state - 1) % 4 == 2) ? DFCS_PUSHED : 0;
    DrawFrameControl(dc, &box, DFC_BUTTON, flags);
}

void PushButton(HDC dc, const RECT& rect, int state, bool themed)
{
    if (themed)
    {
        constexpr std::array<COLORREF, 5> faces = {RGB(0xE1, 0xE1, 0xE1), RGB(0xE5, 0xF1, 0xFB),
                                                   RGB(0xCC, 0xE4, 0xF7), RGB(0xCC, 0xCC, 0xCC),
                                                   RGB(0xE1, 0xE1, 0xE1)};
        // The fifth entry, the default button, pairs the normal face with the blue border of the
        // hot one.
        constexpr std::array<COLORREF, 5> borders = {RGB(0xAD, 0xAD, 0xAD), RGB(0x00, 0x78, 0xD7),
                                                     RGB(0x00, 0x54, 0x99), RGB(0xBF, 0xBF, 0xBF),
                                                     RGB(0x00, 0x78, 0xD7)};
        const auto i = static_cast<std::size_t>(std::clamp(state, 1, 5) - 1);
        Fill(dc, rect, faces[i]);
        Frame(dc, rect, borders[i]);
        return;
    }
    RECT face = rect;
    Fill(dc, face, GetSysColor(COLOR_3DFACE));
    // In the classic look only the pressed state changes the button; hot, disabled and default all
    // get the plain raised edge.
    DrawEdge(dc, &face, state == PBS_PRESSED ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
}

// List and tree items share their looks: states 1 normal, 2 hot, 3
// selected, 4 disabled, 5 selected without the focus, 6 hot and selected.
void Item(HDC dc, const RECT& rect, int state, bool themed)
{
    if (!themed)
    {
        if (state == LISS_SELECTED || state == LISS_HOTSELECTED)
        {
            Fill(dc, rect, GetSysColor(COLOR_HIGHLIGHT));
        }
        else if (state == LISS_SELECTEDNOTFOCUS)
        {
            Fill(dc, rect, GetSysColor(COLOR_3DFACE));
        }
        // Other states, hot included, paint nothing in the classic look and leave whatever the
        // caller put behind the item.
        return;
    }
    switch (state)
    {
    case LISS_HOT:
        Fill(dc, rect, RGB(0xE5, 0xF3, 0xFF));
        break;
    case LISS_SELECTED:
        Fill(dc, rect, RGB(0xCC, 0xE8, 0xFF));
        break;
    case LISS_SELECTEDNOTFOCUS:
        Fill(dc, rect, RGB(0xD9, 0xD9, 0xD9));
        break;
    case LISS_HOTSELECTED:
        Fill(dc, rect, RGB(0xCC, 0xE8, 0xFF));
        Frame(dc, rect, RGB(0x99, 0xD1, 0xFF));
        break;
    // Normal and disabled items have no background of their own, so the caller must already have
    // painted one.
    default:
        break;
    }
}

void HeaderItem(HDC dc, const RECT& rect, int state, bool themed)
{
    if (!themed)
    {
        RECT face = rect;
        Fill(dc, face, GetSysColor(COLOR_3DFACE));
        if (state == HIS_PRESSED)
        {
            Frame(dc, face, GetSysColor(COLOR_3DSHADOW));
        }
        else
        {
            DrawEdge(dc, &face, EDGE_RAISED, BF_RECT);
        }
        return;
    }
    constexpr std::array<COLORREF, 3> faces = {RGB(0xFF, 0xFF, 0xFF), RGB(0xD9, 0xEB, 0xF9),
                                               RGB(0xBC, 0xDC, 0xF4)};
    Fill(dc, rect, faces[static_cast<std::size_t>(std::clamp(state, 1, 3) - 1)]);
    // The right and bottom lines are drawn as filled rectangles one pixel thick. They must follow
    // the face fill, which covers the whole item and would erase them.
    RECT divider{rect.right - 1, rect.top, rect.right, rect.bottom};
    Fill(dc, divider, RGB(0xE5, 0xE5, 0xE5));
    RECT bottom{rect.left, rect.bottom - 1, rect.right, rect.bottom};
    Fill(dc, bottom, RGB(0xE5, 0xE5, 0xE5));
}

void Glyph(HDC dc, const RECT& rect, int state, bool themed)
{
    // Any state other than opened is drawn as closed.
    const bool open = state == GLPS_OPENED;
    if (!themed)
    {
        RECT box = Centered(rect, 9, 9);
        Fill(dc, box, GetSysColor(COLOR_WINDOW));
        Frame(dc, box, GetSysColor(COLOR_3DSHADOW));
        // Offset 4 is the middle of the 9 pixel box. The bars run from offset 2 up to 7, five
        // pixels long, which leaves a gap to the frame on both sides.
        const int cx = box.left + 4;
        const int cy = box.top + 4;
        RECT across{box.left + 2, cy, box.right - 2, cy + 1};
        Fill(dc, across, GetSysColor(COLOR_WINDOWTEXT));
        // The horizontal bar alone is a minus, for an open node; the vertical bar turns it into a
        // plus for a closed one.
        if (!open)
        {
            RECT down{cx, box.top + 2, cx + 1, box.bottom - 2};
            Fill(dc, down, GetSysColor(COLOR_WINDOWTEXT));
        }
        return;
    }
    RECT box = Centered(rect, 16, 16);
    if (open)
    {
        POINT points[3] = {{box.left + 11, box.top + 5},
                           {box.left + 11, box.top + 11},
                           {box.left + 5, box.top + 11}};
        Triangle(dc, points, RGB(0x40, 0x40, 0x40));
    }
    else
    {
        // Polyline does not close a figure, so the first point is repeated as the fourth to
        // complete the outline. The open glyph uses a filled polygon and needs only three.
        POINT points[4] = {{box.left + 6, box.top + 4},
                           {box.left + 10, box.top + 8},
                           {box.left + 6, box.top + 12},
                           {box.left + 6, box.top + 4}};
        Lines(dc, points, 4, RGB(0xA6, 0xA6, 0xA6), 1);
    }
}

// The track of a progress bar and its filled part: flat grey with a
// green fill, or a sunken face filled in the highlight colour.
void ProgressBar(HDC dc, const RECT& rect, bool themed)
{
    if (themed)
    {
        Fill(dc, rect, RGB(0xE6, 0xE6, 0xE6));
        Frame(dc, rect, RGB(0xBC, 0xBC, 0xBC));
        return;
    }
    RECT face = rect;
    // The edge comes first because BF_ADJUST reduces face to the interior, which the fill then
    // covers without touching the border.
    DrawEdge(dc, &face, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    Fill(dc, face, GetSysColor(COLOR_3DFACE));
}

void ProgressChunk(HDC dc, const RECT& rect, bool themed)
{
    // Fills the entire rectangle; no progress value is known here, so the caller must pass just
    // the part to be shown as done.
    Fill(dc, rect, themed ? RGB(0x06, 0xB0, 0x25) : GetSysColor(COLOR_HIGHLIGHT));
}

// A combo box's drop-down button: themed, flat, its face lit while hot
// and pressed, a chevron; classic, a raised face (sunken while pressed)
// with a filled arrow.
void DropDownButton(HDC dc, const RECT& rect, int state, bool themed)
{
    const int mode = std::clamp(state, 1, 4) - 1; // normal, hot, pressed, disabled
    const bool disabled = mode == 3;
    const int cx = (rect.left + rect.right) / 2;
    const int cy = (rect.top + rect.bottom) / 2;
    if (themed)
    {
        constexpr std::array<COLORREF, 4> faces = {RGB(0xFF, 0xFF, 0xFF), RGB(0xE5, 0xF1, 0xFB),
                                                   RGB(0xCC, 0xE4, 0xF7), RGB(0xF0, 0xF0, 0xF0)};
        Fill(dc, rect, faces[static_cast<std::size_t>(mode)]);
        if (mode == 1 || mode == 2)
        {
            Frame(dc, rect, mode == 1 ? RGB(0x00, 0x78, 0xD7) : RGB(0x00, 0x54, 0x99));
        }
        const POINT chevron[3] = {{cx - 4, cy - 2}, {cx, cy + 2}, {cx + 4, cy - 2}};
        Lines(dc, chevron, 3, disabled ? RGB(0xBF, 0xBF, 0xBF) : RGB(0x60, 0x60, 0x60), 1);
        return;
    }
    RECT face = rect;
    Fill(dc, face, GetSysColor(COLOR_3DFACE));
    DrawEdge(dc, &face, mode == 2 ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    // Moves the arrow one pixel right and down while pressed, so that it appears to sink with the
    // face.
    const int shift = mode == 2 ? 1 : 0;
    const POINT arrow[3] = {{cx - 4 + shift, cy - 2 + shift},
                            {cx + 4 + shift, cy - 2 + shift},
                            {cx + shift, cy + 2 + shift}};
    Triangle(dc, arrow, disabled ? GetSysColor(COLOR_GRAYTEXT) : GetSysColor(COLOR_BTNTEXT));
}

// Picks the painter for a class and part. A pair it does not know draws nothing and reports
// nothing, so Defined must accept the same parts as this switch.
void Paint(HDC dc, ThemeClass themeClass, int part, int state, const RECT& rect, bool themed)
{
    switch (themeClass)
    {
    case ThemeClass::Button:
        if (part == BP_CHECKBOX)
        {
            themed ? ThemedCheckBox(dc, rect, state) : ClassicCheckBox(dc, rect, state);
        }
        else if (part == BP_RADIOBUTTON)
        {
            RadioButton(dc, rect, state);
        }
        else if (part == BP_PUSHBUTTON)
        {
            PushButton(dc, rect, state, themed);
        }
        break;
    case ThemeClass::ListView:
        if (part == LVP_LISTITEM)
        {
            Item(dc, rect, state, themed);
        }
        break;
    case ThemeClass::Header:
        if (part == HP_HEADERITEM)
        {
            HeaderItem(dc, rect, state, themed);
        }
        break;
    case ThemeClass::TreeView:
        if (part == TVP_TREEITEM)
        {
            Item(dc, rect, state, themed);
        }
        else if (part == TVP_GLYPH)
        {
            Glyph(dc, rect, state, themed);
        }
        break;
    case ThemeClass::Progress:
        if (part == PP_BAR)
        {
            ProgressBar(dc, rect, themed);
        }
        else if (part == PP_CHUNK)
        {
            ProgressChunk(dc, rect, themed);
        }
        break;
    case ThemeClass::ComboBox:
        if (part == CP_DROPDOWNBUTTON)
        {
            DropDownButton(dc, rect, state, themed);
        }
        break;
    }
}

bool Defined(ThemeClass themeClass, int part)
{
    switch (themeClass)
    {
    case ThemeClass::Button:
        // A range test, which relies on the push button, radio button and check box having
        // consecutive part numbers.
        return part >= BP_PUSHBUTTON && part <= BP_CHECKBOX;
    case ThemeClass::ListView:
        return part == LVP_LISTITEM;
    case ThemeClass::Header:
        return part == HP_HEADERITEM;
    case ThemeClass::TreeView:
        return part == TVP_TREEITEM || part == TVP_GLYPH;
    case ThemeClass::Progress:
        return part == PP_BAR || part == PP_CHUNK;
    case ThemeClass::ComboBox:
        return part == CP_DROPDOWNBUTTON;
    }
    return false;
}

void Repaint(HWND hwnd)
{
    // The message is sent, not posted, so the window has handled the change before its area, frame
    // included, is marked for repainting.
    SendMessageW(hwnd, WM_THEMECHANGED, 0, 0);
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
}
} // namespace

void DrawPart(HDC dc, ThemeClass themeClass, int part, int state, const RECT& rect)
{
    // Recorded before painting and regardless of the outcome, so a part for which Paint draws
    // nothing, such as a normal list item, still appears in the journal. The entry keeps the look
    // in force at that moment.
    if (t_journal.on)
    {
        t_journal.parts.push_back(
            ThemePartDrawn{NameOf(themeClass), part, state, rect, g_bThemed, WindowFromDC(dc)});
    }
    Paint(dc, themeClass, part, state, rect, g_bThemed);
}

SIZE PartSize(ThemeClass themeClass, int part)
{
    // These sizes match the boxes the painters centre: 13 for check boxes and radio buttons, 16 or
    // 9 for the tree glyph. Change them together. A size of zero means that the part has no fixed
    // size and fills the rectangle it is given.
    if (themeClass == ThemeClass::Button && part != BP_PUSHBUTTON)
    {
        return SIZE{13, 13};
    }
    if (themeClass == ThemeClass::TreeView && part == TVP_GLYPH)
    {
        return g_bThemed ? SIZE{16, 16} : SIZE{9, 9};
    }
    return SIZE{0, 0};
}

// The inverse of CheckOf and ModeOf. A checked, hot box gives 1 * 4 + 1 + 1 = 6, which they split
// back into 1 and 1. Disabled wins over pressed and pressed over hot, and check values outside 0
// to 2 are clamped.
int CheckBoxState(int check, bool hot, bool pressed, bool disabled)
{
    const int mode = disabled ? 3 : pressed ? 2 : hot ? 1 : 0;
    return std::clamp(check, 0, 2) * 4 + mode + 1;
}

COLORREF SelectedTextColor(bool focused)
{
    // Goes with the backgrounds in Item: the themed selection and the classic unfocused one are
    // light and keep the window text colour. Only the classic focused selection uses the highlight
    // colour and needs its matching text.
    if (g_bThemed || !focused)
    {
        return GetSysColor(COLOR_WINDOWTEXT);
    }
    return GetSysColor(COLOR_HIGHLIGHTTEXT);
}
} // namespace detail

using namespace detail;

BOOL IsAppThemed()
{
    return g_bThemed;
}

BOOL IsThemeActive()
{
    return g_bThemed;
}

void SetAppThemed(BOOL themed)
{
    // Any nonzero BOOL counts as true, so it is reduced to a bool before comparing. Setting the
    // current look again sends no messages and repaints nothing.
    if ((themed != FALSE) == g_bThemed)
    {
        return;
    }
    // Must be set before the windows are told, because their handlers may reopen themes or query
    // the look while the message is being sent.
    g_bThemed = themed != FALSE;
    EnumWindows(
        [](HWND top, LPARAM)
        {
            Repaint(top);
            // EnumChildWindows also visits the children of children, so no recursion is needed.
            // Returning TRUE keeps each enumeration going.
            EnumChildWindows(
                top,
                [](HWND child, LPARAM)
                {
                    Repaint(child);
                    return TRUE;
                },
                0);
            return TRUE;
        },
        0);
}

HTHEME OpenThemeData(HWND hwnd, LPCWSTR classList)
{
    return OpenThemeDataEx(hwnd, classList, 0);
}

// The window and the flags are ignored; only the class list decides the result. Opening fails
// while the classic look is on, so callers must cope with a null handle. Each success adds a new
// table entry, to be released with CloseThemeData.
HTHEME OpenThemeDataEx(HWND, LPCWSTR classList, DWORD)
{
    // The null test must precede FirstKnownClass, whose string view cannot be built from a null
    // pointer.
    if (!g_bThemed || !classList)
    {
        base::SetLastError(ERROR_NOT_FOUND);
        return nullptr;
    }
    std::optional<ThemeClass> found = FirstKnownClass(classList);
    if (!found)
    {
        base::SetLastError(ERROR_NOT_FOUND);
        return nullptr;
    }
    return Themes().Add(std::make_shared<ThemeObject>(ThemeObject{*found}));
}

HRESULT CloseThemeData(HTHEME theme)
{
    return Themes().Take(theme) ? S_OK : E_HANDLE;
}

HRESULT DrawThemeBackground(HTHEME theme, HDC dc, int part, int state, const RECT* rect,
                            const RECT* clip)
{
    auto object = Themes().Find(theme);
    // A missing rectangle is reported with the same code as an unknown handle. An undefined part
    // gets E_INVALIDARG below, before anything is drawn or journaled.
    if (!object || !rect)
    {
        return E_HANDLE;
    }
    if (!Defined(object->themeClass, part))
    {
        return E_INVALIDARG;
    }
    // IntersectClipRect can only narrow the clip region, so the device context is saved first and
    // restored after drawing; otherwise the caller's later output would stay clipped.
    const int saved = clip ? SaveDC(dc) : 0;
    if (clip)
    {
        IntersectClipRect(dc, clip->left, clip->top, clip->right, clip->bottom);
    }
    DrawPart(dc, object->themeClass, part, state, *rect);
    if (clip)
    {
        RestoreDC(dc, saved);
    }
    return S_OK;
}

HRESULT GetThemePartSize(HTHEME theme, HDC, int part, int, const RECT* rect, int sizeKind,
                         SIZE* size)
{
    auto object = Themes().Find(theme);
    if (!object || !size)
    {
        return E_HANDLE;
    }
    *size = PartSize(object->themeClass, part);
    // For TS_DRAW, a part without a fixed size takes the size of the given rectangle. A push
    // button in a 75 by 23 rectangle reports 75 by 23; without a rectangle, or for another size
    // kind, it reports 0 by 0.
    if (sizeKind == TS_DRAW && rect && size->cx == 0)
    {
        *size = SIZE{rect->right - rect->left, rect->bottom - rect->top};
    }
    return S_OK;
}

// The state is ignored, and a handle that is not in the table gives FALSE rather than an error.
BOOL IsThemePartDefined(HTHEME theme, int part, int)
{
    auto object = Themes().Find(theme);
    return object && Defined(object->themeClass, part);
}

void StartThemeJournal()
{
    // Replaces the whole journal, so starting again while one is running discards the parts
    // recorded so far.
    t_journal = Journal{true, {}};
}

std::vector<ThemePartDrawn> StopThemeJournal()
{
    // The exchange switches recording off and empties the thread's journal in one step. Stopping
    // without a start returns an empty list.
    Journal ended = std::exchange(t_journal, Journal{});
    // The explicit move is needed because a member of a local object is not moved automatically on
    // return; without it the list would be copied.
    return std::move(ended.parts);
}
} // namespace platform::ui
