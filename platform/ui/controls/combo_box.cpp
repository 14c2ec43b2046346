// The combo-box control.

#include "platform/ui/controls/combo_box.h"

#include "platform/ui/controls/control_util.h"
#include "platform/ui/controls/edit.h"
#include "platform/ui/controls/list_box.h"
#include "platform/ui/input.h"
#include "platform/ui/metrics.h"

#include <algorithm>

namespace platform::ui::detail
{
namespace
{
// Child windows carry their id in the menu argument of CreateWindowExW. The dropped list is a
// popup and gets no id.
constexpr int kEditId = 1001;
constexpr int kListId = 1000;
constexpr int kFieldPadding = 6;
constexpr int kTextInset = 3;
// An empty list still drops with room for one row.
constexpr int kMinimumListRows = 1;

// The low two style bits hold the kind as a number. CBS_DROPDOWNLIST has the bits of both other
// kinds, so callers compare for equality instead of testing a bit.
LONG Kind(HWND hwnd)
{
    return StyleOf(hwnd) & 0x3;
}

// Layout, ButtonRect and OnMouse each subtract this and one more pixel for the frame. Change them
// together, or clicks and painting will disagree on where the button starts.
int ButtonWidth()
{
    return GetSystemMetrics(SM_CXVSCROLL);
}

// The state of one combo box. Rows and selection live in the list window and typed text in the
// edit box, so this class keeps handles, sizes and flags and asks the parts for the rest. The list
// calls back through ComboListSink.
class ComboState : public ControlState, public ComboListSink
{
public:
    HWND self = nullptr;
    // Null for CBS_DROPDOWNLIST. The handlers test this handle to choose between passing work to
    // the edit box and doing it from the selected row.
    HWND edit = nullptr;
    // A visible child for CBS_SIMPLE, otherwise a popup that stays hidden until Drop.
    HWND list = nullptr;
    HFONT font = nullptr;
    // Zero until Create has run; WM_WINDOWPOSCHANGING relies on that to leave the first size
    // alone.
    int fieldHeight = 0;
    // The most the dropped list may take; Drop makes it shorter when the rows need less.
    int listHeight = 0;
    int droppedWidth = 0; // 0: as wide as the combo box
    bool dropped = false;
    // True while the edit box, or the combo box itself when it has none, holds the focus.
    bool focused = false;
    bool settingEdit = false; // the combo box itself writes the edit box
    // The row to go back to when the dropped list is cancelled, -1 for none.
    int selectionBeforeDrop = -1;

    LRESULT List(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return SendMessageW(list, message, wParam, lParam);
    }

    // LB_GETCURSEL answers LB_ERR, which is -1, when no row is chosen, so callers test for a
    // negative index.
    int Selection() const { return static_cast<int>(List(LB_GETCURSEL)); }

    std::u16string ItemText(int index) const
    {
        LRESULT length = List(LB_GETTEXTLEN, static_cast<WPARAM>(index));
        if (length == LB_ERR)
        {
            return {};
        }
        // One unit more than the text, as LB_GETTEXT also writes a terminator; the resize below
        // drops it again.
        std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
        List(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<std::size_t>(length));
        return text;
    }

    void Notify(WORD code) const { NotifyParent(self, code); }

    // The edit box shows the chosen row.
    void ShowSelection()
    {
        if (edit)
        {
            int selection = Selection();
            // Writing the text makes the edit box send EN_UPDATE and EN_CHANGE. The flag lets
            // HandleEditCommand swallow them, so the parent doesn't take a chosen row for typing.
            settingEdit = true;
            // The temporary string from ItemText lives until the end of this whole statement, so
            // its c_str() stays valid during the call. With no selection the edit box is emptied.
            SetWindowTextW(edit, selection >= 0 ? ItemText(selection).c_str() : u"");
            settingEdit = false;
            SendMessageW(edit, EM_SETSEL, 0, -1);
        }
        // Without an edit box the row's text is painted by the combo box itself, so it must be
        // redrawn.
        InvalidateRect(self, nullptr, TRUE);
    }

    // Opens the popup list: tells the parent, remembers the selection, works out a rectangle on
    // the screen, then shows the list and gives it the mouse capture. CloseUp undoes it.
    void Drop()
    {
        if (dropped || Kind(self) == CBS_SIMPLE)
        {
            return;
        }
        // Sent before the rows are counted, so a parent that fills the list in answer to it gets a
        // popup of the right size.
        Notify(CBN_DROPDOWN);
        selectionBeforeDrop = Selection();
        RECT field;
        GetWindowRect(self, &field);
        const int width = std::max(static_cast<int>(field.right - field.left), droppedWidth);
        const int count = static_cast<int>(List(LB_GETCOUNT));
        const int row = static_cast<int>(List(LB_GETITEMHEIGHT, 0));
        // The extra 2 are the top and bottom border: 10 rows of 16 give 162, an empty list 18.
        const int wanted = std::max(count, kMinimumListRows) * row + 2;
        // With listHeight 100 those 162 become 100. With listHeight 0 the outer max still leaves
        // one row, 18.
        int height = std::max(std::min(listHeight, wanted), row * kMinimumListRows + 2);
        // The list stays on the screen: left of its field's edge where it would
        // pass the right edge, above the field where there is no room below
        // (and only as tall as the larger room where neither holds it).
        RECT work;
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        // A field at 1800 with a list 200 wide and a work area ending at 1920 starts at 1720. The
        // outer max wins when the list is wider than the work area, so its left side stays
        // visible.
        const int x =
            std::max(static_cast<int>(work.left),
                     std::min(static_cast<int>(field.left), static_cast<int>(work.right) - width));
        int y = field.bottom;
        const int below = static_cast<int>(work.bottom - field.bottom);
        const int above = static_cast<int>(field.top - work.top);
        // Height 162 with 100 below and 500 above goes above, at field.top - 162. With 100 below
        // and 50 above it stays below, cut to 100.
        if (height > below)
        {
            if (above > below)
            {
                height = std::min(height, above);
                y = field.top - height;
            }
            else
            {
                height = std::max(0, below);
            }
        }
        // Shown without activation, so the focus stays with the combo box; losing it would close
        // the list again as cancelled.
        SetWindowPos(list, HWND_TOPMOST, x, y, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
        if (selectionBeforeDrop >= 0)
        {
            List(LB_SETTOPINDEX, static_cast<WPARAM>(selectionBeforeDrop));
        }
        dropped = true;
        // With the capture, mouse presses outside the popup reach the list too, and it can report
        // back through ListClosed.
        SetCapture(list);
        InvalidateRect(self, nullptr, TRUE);
    }

    // Ends a drop. Accepting keeps the row the list has now, cancelling restores the one from
    // before; CBN_CLOSEUP follows in both cases. Calling it while the list is closed does nothing,
    // so callers needn't check.
    void CloseUp(bool accepted)
    {
        if (!dropped)
        {
            return;
        }
        // Cleared before the capture is released, so that a call to ListClosed caused by the
        // release finds nothing left to close.
        dropped = false;
        // The capture may have gone to another window by now, and releasing it then would take it
        // from that window.
        if (GetCapture() == list)
        {
            ReleaseCapture();
        }
        ShowWindow(list, SW_HIDE);
        if (accepted)
        {
            // The field is updated before CBN_SELCHANGE, so a parent that reads the text in its
            // handler gets the new row. Choosing the same row again sends just CBN_SELENDOK.
            if (Selection() != selectionBeforeDrop)
            {
                ShowSelection();
                Notify(CBN_SELCHANGE);
            }
            Notify(CBN_SELENDOK);
        }
        else
        {
            // A remembered -1 clears the selection. The field needs no new text, as moving through
            // the open list by key doesn't write to it.
            List(LB_SETCURSEL, static_cast<WPARAM>(selectionBeforeDrop));
            Notify(CBN_SELENDCANCEL);
        }
        Notify(CBN_CLOSEUP);
        InvalidateRect(self, nullptr, TRUE);
    }

    // Moves the selection by the keyboard or the wheel while the list is closed.
    void Step(int to)
    {
        const int count = static_cast<int>(List(LB_GETCOUNT));
        // This return also protects the clamp below, which needs its upper bound, count - 1, not
        // to be less than 0.
        if (count == 0)
        {
            return;
        }
        // Callers may pass an index past either end: with 5 rows, 7 becomes 4 and -1 becomes 0. At
        // an end the index then equals the selection and no notification is sent.
        to = std::clamp(to, 0, count - 1);
        if (to != Selection())
        {
            List(LB_SETCURSEL, static_cast<WPARAM>(to));
            ShowSelection();
            Notify(CBN_SELCHANGE);
        }
    }

    // Of the list's notifications only the double click is passed on; selection changes are
    // reported by CloseUp, Step and ListClosed.
    void ListNotified(WORD code) override
    {
        if (code == LBN_DBLCLK)
        {
            Notify(CBN_DBLCLK);
        }
    }

    // A dropped list ends through CloseUp. A CBS_SIMPLE list is never dropped, so an accepted
    // choice there goes straight to the field and the parent.
    void ListClosed(bool accepted) override
    {
        if (dropped)
        {
            CloseUp(accepted);
        }
        else if (accepted && Kind(self) == CBS_SIMPLE)
        {
            ShowSelection();
            Notify(CBN_SELCHANGE);
        }
    }

    HBRUSH ListColors(HDC dc) override { return AskParentColors(self, dc, WM_CTLCOLORLISTBOX); }

    // Places the edit box and, for CBS_SIMPLE, the list below the field. The popup list is left
    // out, as Drop positions it each time.
    void Layout()
    {
        RECT client;
        GetClientRect(self, &client);
        const int buttonLeft =
            Kind(self) == CBS_SIMPLE ? client.right : client.right - ButtonWidth() - 1;
        if (edit)
        {
            // In a client area 200 wide with a 17 wide button, buttonLeft is 182 and the edit box
            // runs from 3 for 178 pixels. The max keeps the width from going negative in a very
            // narrow combo box.
            MoveWindow(edit, kTextInset, 2, std::max(0, buttonLeft - kTextInset - 1),
                       fieldHeight - 4, TRUE);
        }
        if (Kind(self) == CBS_SIMPLE)
        {
            MoveWindow(list, 0, fieldHeight, client.right,
                       std::max(0, static_cast<int>(client.bottom) - fieldHeight), TRUE);
        }
    }

    // Makes the field this high and, unless the kind is CBS_SIMPLE, the whole window with it.
    void SetFieldHeight(int height)
    {
        fieldHeight = height;
        if (Kind(self) != CBS_SIMPLE)
        {
            RECT r;
            GetWindowRect(self, &r);
            // SWP_NOSENDCHANGING skips WM_WINDOWPOSCHANGING, whose handler turns height beyond the
            // field into list height, so listHeight stays as it was.
            SetWindowPos(self, nullptr, 0, 0, r.right - r.left, fieldHeight,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSENDCHANGING);
        }
        // Called directly, because WM_SIZE doesn't come when the window keeps its size, as with
        // CBS_SIMPLE.
        Layout();
    }
};

// A font 16 high gives a field of 22.
int FieldHeightFor(HWND hwnd, HFONT font)
{
    return FontHeight(hwnd, font) + kFieldPadding;
}

// Builds the parts on WM_CREATE: splits the requested height between field and list, creates the
// list, attaches it, then creates the edit box where the kind has one.
void Create(HWND hwnd, ComboState& state)
{
    state.self = hwnd;
    const LONG style = StyleOf(hwnd);
    // The scroll bars asked for are the list's: the combo box's own window
    // keeps none, so that its field spans its whole width and a press on
    // the arrow reaches the combo box.
    const LONG bars = style & (WS_VSCROLL | WS_HSCROLL);
    SetWindowLongW(hwnd, GWL_STYLE, style & ~bars);
    RECT client;
    GetClientRect(hwnd, &client);
    state.fieldHeight = FieldHeightFor(hwnd, state.font);
    // The height asked for at creation covers field and list: 200 with a field of 22 leaves 178
    // for the list. It must be read before SetFieldHeight shrinks the window.
    state.listHeight = std::max(static_cast<int>(client.bottom) - state.fieldHeight, 0);
    // LBS_NOINTEGRALHEIGHT stops the list from rounding its height to whole rows, so it keeps the
    // size Drop or Layout gives it.
    LONG listStyle = WS_BORDER | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | bars;
    listStyle |= (style & CBS_SORT) ? LBS_SORT : 0;
    listStyle |= (style & CBS_HASSTRINGS) ? LBS_HASSTRINGS : 0;
    listStyle |= (style & CBS_OWNERDRAWFIXED) ? LBS_OWNERDRAWFIXED : 0;
    listStyle |= (style & CBS_OWNERDRAWVARIABLE) ? LBS_OWNERDRAWVARIABLE : 0;
    if (Kind(hwnd) == CBS_SIMPLE)
    {
        state.list = CreateWindowExW(
            0, WC_LISTBOXW, nullptr, static_cast<DWORD>(WS_CHILD | WS_VISIBLE | listStyle), 0,
            state.fieldHeight, client.right, state.listHeight, hwnd,
            reinterpret_cast<HMENU>(static_cast<std::intptr_t>(kListId)), nullptr, nullptr);
    }
    else
    {
        // A popup owned by the combo box, not a child, so it can reach beyond the combo box's own
        // rectangle.
        state.list =
            CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, WC_LISTBOXW,
                            nullptr, static_cast<DWORD>(WS_POPUP | listStyle), 0, 0, client.right,
                            state.listHeight, hwnd, nullptr, nullptr, nullptr);
    }
    // From here the list reports to this state. WM_DESTROY detaches it again.
    AttachComboList(state.list, &state);
    if (Kind(hwnd) != CBS_DROPDOWNLIST)
    {
        LONG editStyle = WS_CHILD | WS_VISIBLE | ((style & CBS_AUTOHSCROLL) ? ES_AUTOHSCROLL : 0) |
                         ((style & CBS_UPPERCASE) ? ES_UPPERCASE : 0) |
                         ((style & CBS_LOWERCASE) ? ES_LOWERCASE : 0);
        // Created without a size; Layout, reached through SetFieldHeight below, gives it its
        // place.
        state.edit = CreateWindowExW(
            0, WC_EDITW, nullptr, static_cast<DWORD>(editStyle), 0, 0, 0, 0, hwnd,
            reinterpret_cast<HMENU>(static_cast<std::intptr_t>(kEditId)), nullptr, nullptr);
    }
    // Comes last because Layout moves windows that must exist by now.
    state.SetFieldHeight(state.fieldHeight);
}

void PaintArrow(HDC dc, const RECT& button, bool enabled)
{
    const int cx = (button.left + button.right) / 2;
    const int cy = (button.top + button.bottom) / 2;
    // A triangle 8 wide and 4 high pointing down: for a button of {182, 1, 199, 21} the centre is
    // (190, 11) and the tip (190, 13).
    POINT points[3] = {{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 2}};
    const COLORREF color = GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    FillTriangle(dc, points, color);
}

RECT ButtonRect(HWND hwnd, const ComboState& state)
{
    const RECT client = Client(hwnd);
    // One pixel inside the frame on the top, right and bottom. A client width of 200, a 17 wide
    // button and a field of 22 give {182, 1, 199, 21}.
    return RECT{client.right - ButtonWidth() - 1, 1, client.right - 1, state.fieldHeight - 1};
}

// The field's text beside the drop button.
RECT TextRect(const RECT& button, const ComboState& state)
{
    return RECT{kTextInset - 1, 2, button.left - 1, state.fieldHeight - 2};
}

// Paints the field from back to front: background, frame, button, then the chosen row. Edit box
// and list paint themselves, so the row's text is drawn here just for CBS_DROPDOWNLIST.
void Paint(HWND hwnd, HDC dc, ComboState& state)
{
    RECT client;
    GetClientRect(hwnd, &client);
    const bool enabled = IsWindowEnabled(hwnd);
    RECT field{0, 0, client.right, state.fieldHeight};
    // The parent may also set the text colour in dc while answering, so this comes before the
    // highlight and disabled colours below, which override it.
    HBRUSH background = AskParentColors(hwnd, dc, WM_CTLCOLOREDIT);
    FillRect(dc, &field, background);
    FrameRect(dc, &field, GetSysColorBrush(COLOR_3DSHADOW));
    if (Kind(hwnd) == CBS_SIMPLE)
    {
        return;
    }
    const RECT button = ButtonRect(hwnd, state);
    FillRect(dc, &button, GetSysColorBrush(state.dropped ? COLOR_3DSHADOW : COLOR_3DFACE));
    PaintArrow(dc, button, enabled);
    if (Kind(hwnd) != CBS_DROPDOWNLIST)
    {
        return;
    }
    const int selection = state.Selection();
    RECT text = TextRect(button, state);
    // While the list is open it shows the selection, so the field drops its highlight.
    const bool highlight = state.focused && !state.dropped;
    if (StyleOf(hwnd) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE))
    {
        DRAWITEMSTRUCT item;
        item.CtlType = ODT_COMBOBOX;
        item.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
        // With no selection this becomes 0xFFFFFFFF, which the parent has to check before using it
        // as an index.
        item.itemID = static_cast<UINT>(selection);
        item.itemAction = ODA_DRAWENTIRE;
        // ODS_COMBOBOXEDIT tells the parent that it is drawing the field and not a row of the
        // list.
        item.itemState = ODS_COMBOBOXEDIT | (highlight ? ODS_SELECTED | ODS_FOCUS : 0) |
                         (enabled ? 0 : ODS_DISABLED);
        item.hwndItem = hwnd;
        item.hDC = dc;
        item.rcItem = text;
        item.itemData =
            selection >= 0
                ? static_cast<ULONG_PTR>(state.List(LB_GETITEMDATA, static_cast<WPARAM>(selection)))
                : 0;
        SendMessageW(GetParent(hwnd), WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
        // An owner-drawn field ends here: text and focus rectangle are left to the parent.
        return;
    }
    if (highlight)
    {
        FillRect(dc, &text, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    }
    else if (!enabled)
    {
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    }
    if (selection >= 0)
    {
        HGDIOBJ oldFont = SelectObject(dc, ControlFont(state.font));
        int oldMode = SetBkMode(dc, TRANSPARENT);
        std::u16string shown = state.ItemText(selection);
        RECT inner{text.left + 1, text.top, text.right - 1, text.bottom};
        DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &inner,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        SetBkMode(dc, oldMode);
        SelectObject(dc, oldFont);
    }
    if (highlight)
    {
        DrawFocusRect(dc, &text);
    }
}

// Answers WM_GETTEXT and WM_GETTEXTLENGTH. An edit box answers for itself; without one the text is
// that of the selected row, or empty.
LRESULT Text(const ComboState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (state.edit)
    {
        return SendMessageW(state.edit, message, wParam, lParam);
    }
    const int selection = state.Selection();
    std::u16string text = selection >= 0 ? state.ItemText(selection) : std::u16string();
    if (message == WM_GETTEXTLENGTH)
    {
        return static_cast<LRESULT>(text.size());
    }
    // A size of 0 must leave here, as the subtraction below would wrap round to a huge count.
    if (!lParam || wParam == 0)
    {
        return 0;
    }
    // The caller's size includes the terminator: "Apple" with a size of 4 copies "App", ends it
    // with 0 and returns 3.
    const std::size_t copied = std::min(text.size(), static_cast<std::size_t>(wParam) - 1);
    auto* out = reinterpret_cast<LPWSTR>(lParam);
    std::copy_n(text.begin(), copied, out);
    out[copied] = 0;
    return static_cast<LRESULT>(copied);
}

// Passes the row messages to the list under their LB_ names. Those that can change the chosen row
// also refresh the field, but send no CBN_SELCHANGE: the parent made the change itself.
LRESULT HandleList(HWND hwnd, ComboState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case CB_ADDSTRING:
        return state.List(LB_ADDSTRING, 0, lParam);
    case CB_INSERTSTRING:
        return state.List(LB_INSERTSTRING, wParam, lParam);
    case CB_DELETESTRING:
    {
        // Compared before the deletion, since afterwards the list's selection no longer tells
        // whether the shown row was the one removed.
        const bool shown = static_cast<int>(wParam) == state.Selection();
        LRESULT left = state.List(LB_DELETESTRING, wParam);
        if (shown && left != LB_ERR)
        {
            state.ShowSelection();
        }
        return left;
    }
    case CB_RESETCONTENT:
        state.List(LB_RESETCONTENT);
        state.ShowSelection();
        return CB_OKAY;
    case CB_GETCOUNT:
        return state.List(LB_GETCOUNT);
    case CB_GETCURSEL:
        return state.List(LB_GETCURSEL);
    case CB_SETCURSEL:
    {
        LRESULT result = state.List(LB_SETCURSEL, wParam);
        // Also run when the index was -1, which clears the selection, so the field is emptied with
        // it.
        state.ShowSelection();
        return result;
    }
    case CB_SELECTSTRING:
    {
        LRESULT found = state.List(LB_SELECTSTRING, wParam, lParam);
        if (found != LB_ERR)
        {
            state.ShowSelection();
        }
        return found;
    }
    case CB_GETLBTEXT:
        return state.List(LB_GETTEXT, wParam, lParam);
    case CB_GETLBTEXTLEN:
        return state.List(LB_GETTEXTLEN, wParam);
    case CB_FINDSTRING:
        return state.List(LB_FINDSTRING, wParam, lParam);
    case CB_FINDSTRINGEXACT:
        return state.List(LB_FINDSTRINGEXACT, wParam, lParam);
    case CB_GETITEMDATA:
        return state.List(LB_GETITEMDATA, wParam);
    case CB_SETITEMDATA:
        return state.List(LB_SETITEMDATA, wParam, lParam);
    case CB_GETTOPINDEX:
        return state.List(LB_GETTOPINDEX);
    case CB_SETTOPINDEX:
        return state.List(LB_SETTOPINDEX, wParam);
    case CB_GETHORIZONTALEXTENT:
        return state.List(LB_GETHORIZONTALEXTENT);
    case CB_SETHORIZONTALEXTENT:
        return state.List(LB_SETHORIZONTALEXTENT, wParam);
    case CB_SETITEMHEIGHT:
    {
        const int height = LOWORD(static_cast<std::uintptr_t>(lParam));
        // An index of -1 means the field; any other value is a row and goes to the list.
        if (static_cast<int>(wParam) != -1)
        {
            return state.List(LB_SETITEMHEIGHT, wParam, lParam);
        }
        if (height <= 0)
        {
            return CB_ERR;
        }
        state.SetFieldHeight(height);
        InvalidateRect(hwnd, nullptr, TRUE);
        return CB_OKAY;
    }
    case CB_GETITEMHEIGHT:
        return static_cast<int>(wParam) == -1 ? state.fieldHeight
                                              : state.List(LB_GETITEMHEIGHT, wParam);
    default:
        return CB_ERR;
    }
}

// Handles messages about the edit box, the drop state and the geometry, and hands the remaining
// ones to HandleList. Edit messages answer CB_ERR where there is no edit box.
LRESULT HandleCombo(HWND hwnd, ComboState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case CB_GETEDITSEL:
        return state.edit ? SendMessageW(state.edit, EM_GETSEL, wParam, lParam) : CB_ERR;
    case CB_SETEDITSEL:
    {
        if (!state.edit)
        {
            return CB_ERR;
        }
        // 16 bits each, -1 (0xFFFF) for "none" and "the end".
        const auto start = static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lParam)));
        const auto end = static_cast<short>(HIWORD(static_cast<std::uintptr_t>(lParam)));
        // The casts to short keep the sign: an lParam of 0xFFFF0000 gives start 0 and end -1,
        // which selects all the text.
        SendMessageW(state.edit, EM_SETSEL, static_cast<WPARAM>(static_cast<int>(start)), end);
        return TRUE;
    }
    case CB_LIMITTEXT:
        return state.edit ? (SendMessageW(state.edit, EM_LIMITTEXT, wParam, 0), TRUE) : CB_ERR;
    case CB_SHOWDROPDOWN:
        // Closing by message accepts the row the list has now, as the toggle keys do.
        wParam ? state.Drop() : state.CloseUp(true);
        return TRUE;
    case CB_GETDROPPEDSTATE:
        return state.dropped ? TRUE : FALSE;
    case CB_GETCOMBOBOXINFO:
    {
        auto* info = reinterpret_cast<COMBOBOXINFO*>(lParam);
        // The caller must fill in cbSize first; on a mismatch nothing is written.
        if (!info || info->cbSize != sizeof(COMBOBOXINFO))
        {
            return FALSE;
        }
        const RECT button = ButtonRect(hwnd, state);
        info->rcButton = button;
        // Left and top match where Layout puts the edit box. The max keeps the right side from
        // falling left of the left side.
        info->rcItem = state.edit ? RECT{kTextInset, 2, std::max(kTextInset, button.left - 1),
                                         state.fieldHeight - 2}
                                  : TextRect(button, state);
        info->stateButton = Kind(hwnd) == CBS_SIMPLE ? STATE_SYSTEM_INVISIBLE
                            : state.dropped          ? STATE_SYSTEM_PRESSED
                                                     : 0;
        info->hwndCombo = hwnd;
        // Without an edit box the combo box itself is the window that shows the item.
        info->hwndItem = state.edit ? state.edit : hwnd;
        info->hwndList = state.list;
        return TRUE;
    }
    case CB_GETDROPPEDCONTROLRECT:
        if (lParam)
        {
            GetWindowRect(state.dropped ? state.list : hwnd, reinterpret_cast<RECT*>(lParam));
        }
        return TRUE;
    case CB_GETDROPPEDWIDTH:
    {
        if (state.droppedWidth > 0)
        {
            return state.droppedWidth;
        }
        RECT r;
        GetWindowRect(hwnd, &r);
        return r.right - r.left;
    }
    case CB_SETDROPPEDWIDTH:
    {
        // Zero or a negative width goes back to the combo box's own width. An open list keeps its
        // size until the next Drop.
        state.droppedWidth = std::max(0, static_cast<int>(wParam));
        RECT r;
        GetWindowRect(hwnd, &r);
        // Answers the width Drop will use: 150 asked for on a combo box 200 wide returns 200.
        return std::max(state.droppedWidth, static_cast<int>(r.right - r.left));
    }
    default:
        return HandleList(hwnd, state, message, wParam, lParam);
    }
}

// Three stages: keys that open or close the list, keys while it is open, and keys that step
// through rows while it is closed. The system flag means the key came with Alt.
void HandleKey(ComboState& state, WPARAM key, bool system)
{
    const bool toggle =
        (!system && key == static_cast<WPARAM>(VK_F4)) ||
        (system && (key == static_cast<WPARAM>(VK_DOWN) || key == static_cast<WPARAM>(VK_UP)));
    if (toggle)
    {
        state.dropped ? state.CloseUp(true) : state.Drop();
        return;
    }
    if (system)
    {
        return;
    }
    if (state.dropped)
    {
        if (key == static_cast<WPARAM>(VK_RETURN) || key == static_cast<WPARAM>(VK_ESCAPE))
        {
            state.CloseUp(key == static_cast<WPARAM>(VK_RETURN));
        }
        else
        {
            // Other keys move the selection inside the list. The parent hears of it when CloseUp
            // accepts.
            SendMessageW(state.list, WM_KEYDOWN, key, 0);
        }
        return;
    }
    const int count = static_cast<int>(state.List(LB_GETCOUNT));
    const int selection = state.Selection();
    switch (static_cast<int>(key))
    {
    case VK_UP:
    case VK_LEFT:
        // With nothing selected, up goes to the first row; down does too, since -1 + 1 is 0.
        state.Step(selection < 0 ? 0 : selection - 1);
        break;
    case VK_DOWN:
    case VK_RIGHT:
        state.Step(selection + 1);
        break;
    case VK_HOME:
        state.Step(0);
        break;
    case VK_END:
        // On an empty list this passes -1, which Step ignores by returning early.
        state.Step(count - 1);
        break;
    default:
        break;
    }
}

// Turns the edit box's notifications into the combo box's own, so the parent hears from one
// control.
void HandleEditCommand(ComboState& state, WORD code)
{
    switch (code)
    {
    case EN_CHANGE:
        if (!state.settingEdit)
        {
            state.Notify(CBN_EDITCHANGE);
        }
        break;
    case EN_UPDATE:
        if (!state.settingEdit)
        {
            state.Notify(CBN_EDITUPDATE);
        }
        break;
    // The edit box holds the focus on the combo box's behalf, so its focus changes count as the
    // combo box's.
    case EN_SETFOCUS:
        state.focused = true;
        state.Notify(CBN_SETFOCUS);
        break;
    case EN_KILLFOCUS:
        state.focused = false;
        // Leaving cancels an open list, so the parent gets CBN_SELENDCANCEL and CBN_CLOSEUP before
        // CBN_KILLFOCUS.
        state.CloseUp(false);
        state.Notify(CBN_KILLFOCUS);
        break;
    default:
        break;
    }
}

// Creation, destruction, size and the enabled look.
LRESULT OnWindowMessage(HWND hwnd, ComboState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_CREATE:
        Create(hwnd, state);
        return 0;
    case WM_DESTROY:
        // Detached first, so that the list can't call into this state while it is being taken
        // down.
        AttachComboList(state.list, nullptr);
        // A CBS_SIMPLE list is a child and goes with its parent window; the popup is destroyed
        // here.
        if (Kind(hwnd) != CBS_SIMPLE)
        {
            DestroyWindow(state.list);
        }
        return 0;
    case WM_WINDOWPOSCHANGING:
    {
        // A drop-down combo box's height is its field; what is asked for
        // beyond that is the dropped list's.
        auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
        // With a field of 22, a request for 200 stores 178 for the list and shrinks cy to 22. A
        // request for exactly 22 is left alone and keeps the stored list height.
        if (state.fieldHeight > 0 && Kind(hwnd) != CBS_SIMPLE && !(pos->flags & SWP_NOSIZE) &&
            pos->cy != state.fieldHeight)
        {
            state.listHeight = std::max(pos->cy - state.fieldHeight, 0);
            pos->cy = state.fieldHeight;
        }
        return 0;
    }
    case WM_SIZE:
        state.Layout();
        return 0;
    case WM_ENABLE:
        if (state.edit)
        {
            // The edit box is a window of its own and would go on taking input if just the combo
            // box were disabled.
            EnableWindow(state.edit, static_cast<BOOL>(wParam));
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// The font and the text, passed on to the parts that show them.
LRESULT OnFontAndText(HWND hwnd, ComboState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_SETFONT:
        state.font = reinterpret_cast<HFONT>(wParam);
        if (state.edit)
        {
            SendMessageW(state.edit, WM_SETFONT, wParam, lParam);
        }
        SendMessageW(state.list, WM_SETFONT, wParam, lParam);
        // Works the field height out again from the new font, replacing any height set through
        // CB_SETITEMHEIGHT.
        state.SetFieldHeight(FieldHeightFor(hwnd, state.font));
        if (lParam)
        {
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(state.font);
    case WM_SETTEXT:
        if (state.edit)
        {
            state.settingEdit = true;
            LRESULT result = SendMessageW(state.edit, WM_SETTEXT, wParam, lParam);
            state.settingEdit = false;
            return result;
        }
        else
        {
            // Without an edit box, setting the text means choosing the row that matches it whole.
            // The search starts at the top, and no match leaves the selection as it was.
            LRESULT found = state.List(LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), lParam);
            if (found == LB_ERR)
            {
                return CB_ERR;
            }
            state.List(LB_SETCURSEL, static_cast<WPARAM>(found));
            state.ShowSelection();
            return TRUE;
        }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
        return Text(state, message, wParam, lParam);
    case WM_CUT:
    case WM_COPY:
    case WM_PASTE:
    case WM_CLEAR:
        return state.edit ? SendMessageW(state.edit, message, wParam, lParam) : 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// What the edit box and the list ask: their changes, colours and drawing.
LRESULT OnPartMessage(HWND hwnd, ComboState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_COMMAND:
        // The null test matters: commands that don't come from a control have a zero lParam, which
        // would equal a missing edit box. Commands from the list are ignored here, as it reports
        // through ComboListSink.
        if (state.edit && reinterpret_cast<HWND>(lParam) == state.edit)
        {
            HandleEditCommand(state, HIWORD(wParam));
        }
        return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSTATIC:
        // The parent colours the combo box's parts as the combo box.
        return reinterpret_cast<LRESULT>(
            AskParentColors(hwnd, reinterpret_cast<HDC>(wParam), message));
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
        // The parent knows the combo box and not its list, so the id in wParam is replaced by the
        // combo box's.
        return SendMessageW(GetParent(hwnd), message, static_cast<WPARAM>(GetDlgCtrlID(hwnd)),
                            lParam);
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// The focus, the keys that choose rows or drop the list, and typing.
LRESULT OnKeyboardAndFocus(HWND hwnd, ComboState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_GETDLGCODE:
        // While the list is open, Enter and Escape must come here to accept or cancel, instead of
        // working the dialog's default and cancel buttons.
        return DLGC_WANTARROWS | DLGC_WANTCHARS | (state.dropped ? DLGC_WANTALLKEYS : 0);
    case WM_SETFOCUS:
        if (state.edit)
        {
            // CBN_SETFOCUS isn't sent here; it follows when the edit box reports EN_SETFOCUS.
            SetFocus(state.edit);
            return 0;
        }
        state.focused = true;
        InvalidateRect(hwnd, nullptr, TRUE);
        state.Notify(CBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        // With an edit box this message comes from handing the focus on to it, so it must not
        // close the list or tell the parent; EN_KILLFOCUS does that.
        if (!state.edit)
        {
            state.focused = false;
            state.CloseUp(false);
            InvalidateRect(hwnd, nullptr, TRUE);
            state.Notify(CBN_KILLFOCUS);
        }
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        HandleKey(state, wParam, message == WM_SYSKEYDOWN);
        // Alt combinations still go to the default procedure, or system keys such as Alt+F4 would
        // stop working.
        return message == WM_KEYDOWN ? 0 : DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_CHAR:
        if (state.dropped)
        {
            SendMessageW(state.list, message, wParam, lParam);
        }
        else if (!state.edit)
        {
            char16_t typed[2] = {static_cast<char16_t>(wParam), 0};
            // The search starts after the selected row and wraps round, so typing a letter again
            // moves to the next match: in Ash, Birch, Beech with Birch selected, B goes to Beech
            // and then back to Birch.
            LRESULT found = state.List(LB_FINDSTRING, static_cast<WPARAM>(state.Selection()),
                                       reinterpret_cast<LPARAM>(typed));
            if (found != LB_ERR)
            {
                state.Step(static_cast<int>(found));
            }
        }
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// A press drops or closes the list; the wheel steps through the rows.
LRESULT OnMouse(HWND hwnd, ComboState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    {
        SetFocus(hwnd);
        RECT client;
        GetClientRect(hwnd, &client);
        // The same left edge as ButtonRect. CBS_DROPDOWNLIST opens on a press anywhere,
        // CBS_DROPDOWN just on the button, and CBS_SIMPLE not at all.
        const bool onButton = GET_X_LPARAM(lParam) >= client.right - ButtonWidth() - 1;
        if (Kind(hwnd) == CBS_DROPDOWNLIST || (Kind(hwnd) == CBS_DROPDOWN && onButton))
        {
            state.dropped ? state.CloseUp(true) : state.Drop();
        }
        return 0;
    }
    case WM_MOUSEWHEEL:
        if (!state.dropped)
        {
            // The upper word is signed, and turning the wheel away from the user is positive: 120
            // on row 3 steps to row 2. The division drops anything short of a full notch.
            const int notches = static_cast<short>(HIWORD(wParam)) / WHEEL_DELTA;
            state.Step(state.Selection() - notches);
        }
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// Ties each message to the function whose switch handles it. A new message needs an entry here as
// well as a case there; without the entry it goes to DefWindowProcW.
constexpr MessageRoute<ComboState> kComboRoutes[] = {
    {WM_CREATE, &OnWindowMessage},
    {WM_DESTROY, &OnWindowMessage},
    {WM_WINDOWPOSCHANGING, &OnWindowMessage},
    {WM_SIZE, &OnWindowMessage},
    {WM_ENABLE, &OnWindowMessage},
    {WM_SETFONT, &OnFontAndText},
    {WM_GETFONT, &OnFontAndText},
    {WM_SETTEXT, &OnFontAndText},
    {WM_GETTEXT, &OnFontAndText},
    {WM_GETTEXTLENGTH, &OnFontAndText},
    {WM_CUT, &OnFontAndText},
    {WM_COPY, &OnFontAndText},
    {WM_PASTE, &OnFontAndText},
    {WM_CLEAR, &OnFontAndText},
    {WM_COMMAND, &OnPartMessage},
    {WM_CTLCOLOREDIT, &OnPartMessage},
    {WM_CTLCOLORLISTBOX, &OnPartMessage},
    {WM_CTLCOLORSTATIC, &OnPartMessage},
    {WM_DRAWITEM, &OnPartMessage},
    {WM_MEASUREITEM, &OnPartMessage},
    {WM_GETDLGCODE, &OnKeyboardAndFocus},
    {WM_SETFOCUS, &OnKeyboardAndFocus},
    {WM_KILLFOCUS, &OnKeyboardAndFocus},
    {WM_KEYDOWN, &OnKeyboardAndFocus},
    {WM_SYSKEYDOWN, &OnKeyboardAndFocus},
    {WM_CHAR, &OnKeyboardAndFocus},
    {WM_LBUTTONDOWN, &OnMouse},
    {WM_LBUTTONDBLCLK, &OnMouse},
    {WM_MOUSEWHEEL, &OnMouse},
};
} // namespace

// Tries the CB_ messages first, then painting, then the route table, and leaves the rest to
// DefWindowProcW.
LRESULT ComboBoxProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    ComboState& state = ControlStateOf<ComboState>(hwnd);
    // CB_GETCOMBOBOXINFO lies outside the range and is tested on its own.
    if ((message >= CB_GETEDITSEL && message <= CB_SETDROPPEDWIDTH) ||
        message == CB_GETCOMBOBOXINFO)
    {
        return HandleCombo(hwnd, state, message, wParam, lParam);
    }
    if (LRESULT result;
        HandlePaintMessage(hwnd, message, wParam, result, [&](HDC dc) { Paint(hwnd, dc, state); }))
    {
        return result;
    }
    if (MessageHandler<ComboState> handler = HandlerOf(kComboRoutes, message))
    {
        return handler(hwnd, state, message, wParam, lParam);
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
} // namespace platform::ui::detail

namespace platform::ui
{
// Set cbSize before the call. A null info or a wrong size makes the combo box answer FALSE.
BOOL GetComboBoxInfo(HWND combo, COMBOBOXINFO* info)
{
    return static_cast<BOOL>(
        SendMessageW(combo, CB_GETCOMBOBOXINFO, 0, reinterpret_cast<LPARAM>(info)));
}
} // namespace platform::ui
