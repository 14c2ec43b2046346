// Editing a cell in place: the editors (text, number, combo box, date)
// over a cell, and the opening and end of an edit.

#include "helper/updater/listctrl/ListEditors.h"

#include "helper/updater/listctrl/ListCtrl.h"
#include "helper/updater/listctrl/ListInternal.h"
#include "platform/ui/controls/combo_box.h"
#include "platform/ui/controls/date_time.h"
#include "platform/ui/controls/edit.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/controls/tooltip.h"
#include "platform/ui/dc.h"
#include "platform/ui/image.h"
#include "platform/ui/input.h"
#include "platform/ui/metrics.h"
#include "platform/ui/theme.h"

#include <algorithm>

namespace listctrl
{
namespace ui = platform::ui;

namespace
{
// Opens one of three child windows over a list cell, lets the user change the value and hands the
// result back to the list. CListImpl::EditItem picks the editor by cell format and calls its Show;
// the edit then runs until the focus leaves the editor. Closing keys record themselves in m_key
// and move the focus to the list, so key and mouse endings share one path: SendEnd sends
// LISTN_ENDEDIT and CListImpl::OnEndEdit stores the value. Editor objects are kept between edits,
// while their windows are hidden at the end and replaced at the next Show. The title tip for
// cut-off text lives here too.
constexpr int kMaxTip = 0x7FFF;

// Returns the text of a window, empty when it has none. The buffer has room for the terminator
// that GetWindowTextW writes: "abc" needs 4 characters and is cut back to the 3 reported as
// copied.
std::u16string WindowText(HWND hwnd)
{
    std::u16string text(static_cast<std::size_t>(ui::GetWindowTextLengthW(hwnd)) + 1, u'\0');
    const int length = ui::GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(std::max(0, length)));
    return text;
}

// Tab (9), Enter (13) and Escape (27) end an edit. OnEndEdit later tells them apart by the same
// numbers.
bool IsClosingKey(WPARAM c)
{
    return c == 9 || c == 13 || c == 27;
}
} // namespace

// Prepares for a new edit; the Show methods call it before they create their window. The window of
// the previous edit was only hidden, so it is destroyed here. A key of 0 means that the edit ended
// by losing the focus rather than by a closing key.
void CListEditor::Begin(int item, int position, UINT flags)
{
    if (m_hWnd)
    {
        DestroyWindow();
    }
    m_item = item;
    m_position = position;
    m_flags = flags;
    m_key = 0;
}

// Handles a character before the edit field sees it. True means that it is used up and must not
// reach the default procedure; false lets the field insert it. Cells without the integer or
// decimal flag take whatever is not a closing key.
bool CListEditor::OnCharacter(HWND field, WPARAM c)
{
    if (IsClosingKey(c))
    {
        // The key must be stored before the focus moves: SetFocus delivers the focus loss during
        // the call, and the end of the edit sends m_key from there.
        m_key = static_cast<WORD>(c);
        ui::SetFocus(m_list.m_hWnd);
        return true;
    }
    if (!(m_flags & (enumCellFlag_Integer | enumCellFlag_Decimal)))
    {
        return false;
    }
    // Control characters (those of the copy and paste keys among them)
    // would bring text past the filter.
    if (c < 32 && c != 8)
    {
        // Ctrl+V arrives as character 22 and is swallowed here, while backspace (8) goes on to the
        // filter.
        return true;
    }
    std::u16string text = WindowText(field);
    DWORD start = 0;
    DWORD end = 0;
    // The filter needs the selection as well as the text, since a typed character replaces what is
    // selected.
    ui::SendMessageW(field, ui::EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                     reinterpret_cast<LPARAM>(&end));
    int selStart = static_cast<int>(start);
    int selEnd = static_cast<int>(end);
    // A refused character can still have changed the text: with AllowNegative, "-" negates the
    // number instead of being inserted. Comparing with the copy tells that case from a plain
    // refusal, which leaves the field alone.
    const std::u16string before = text;
    if (NumericFilter(static_cast<char16_t>(c), text, selStart, selEnd, m_flags))
    {
        return false;
    }
    if (text != before)
    {
        // Replacing the whole text resets the selection, so the one the filter worked out is put
        // back afterwards and the caret scrolled into view.
        ui::SetWindowTextW(field, text.c_str());
        ui::SendMessageW(field, ui::EM_SETSEL, static_cast<WPARAM>(selStart), selEnd);
        ui::SendMessageW(field, ui::EM_SCROLLCARET, 0, 0);
    }
    return true;
}

// Reports the end of an edit to the parent as WM_NOTIFY. The message is sent, not posted, so the
// pointers to the caller's text and date hold until it returns; the receiver must copy what it
// keeps. The column field carries the display position here, which OnEndEdit turns into a column
// id.
void CListEditor::SendEnd(const std::u16string& text, const SYSTEMTIME* date)
{
    HWND parent = ui::GetParent(m_hWnd);
    if (!parent)
    {
        return;
    }
    LISTNOTIFY notify;
    notify.hdr.hwndFrom = m_hWnd;
    notify.hdr.idFrom = static_cast<UINT_PTR>(ui::GetDlgCtrlID(m_hWnd));
    notify.hdr.code = LISTN_ENDEDIT;
    notify.item = m_item;
    notify.column = m_position;
    notify.key = m_key;
    notify.text = &text;
    notify.date = date;
    ui::SendMessageW(parent, WM_NOTIFY, notify.hdr.idFrom, reinterpret_cast<LPARAM>(&notify));
}

// Opens the text or number editor over the cell, given in the parent's client coordinates. The
// window is created hidden, gets its font, margins and selection, and is then shown and focused.
// False means that no window could be created, and then no end of edit follows.
bool CListEdit::Show(HWND parent, int item, int position, const RECT& cell, UINT flags,
                     const std::u16string& text)
{
    Begin(item, position, flags);
    LONG style = ui::WS_CHILD | ui::ES_AUTOHSCROLL;
    if (flags & (enumCellFlag_Integer | enumCellFlag_Decimal))
    {
        style |= ui::ES_RIGHT;
    }
    if (flags & enumCellFlag_UpperCase)
    {
        style |= ui::ES_UPPERCASE;
    }
    // The field sits inside the cell so that the cell's edges stay in view: a cell 100 wide and 20
    // high gets a field of 95 by 15, placed 2 right and 3 down.
    if (!CreateEx(0, ui::WC_EDITW, text.c_str(), static_cast<DWORD>(style), cell.left + 2,
                  cell.top + 3, cell.right - cell.left - 5, cell.bottom - cell.top - 5, parent, 0))
    {
        return false;
    }
    ui::SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_list.m_font), 0);
    ui::SendMessageW(m_hWnd, ui::EM_SETMARGINS, ui::EC_LEFTMARGIN | ui::EC_RIGHTMARGIN,
                     MAKELONG(5, 5));
    ui::ShowWindow(m_hWnd, ui::SW_SHOW);
    // From 0 to -1 selects the whole text, so typing replaces the old value.
    ui::SendMessageW(m_hWnd, ui::EM_SETSEL, 0, -1);
    ui::SendMessageW(m_hWnd, ui::EM_SCROLLCARET, 0, 0);
    ui::SetFocus(m_hWnd);
    return true;
}

// Passes typed characters through OnCharacter and turns the loss of the focus into the end of the
// edit.
LRESULT CListEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_GETDLGCODE:
        // Inside a dialog, Tab, Enter and Escape would otherwise go to the dialog's own navigation
        // and never arrive as WM_CHAR.
        return ui::DLGC_WANTALLKEYS;
    case WM_CHAR:
        if (OnCharacter(m_hWnd, wParam))
        {
            return 0;
        }
        break;
    case WM_KILLFOCUS:
    {
        // The edit control handles the loss of focus first. Its text is then sent while the window
        // still exists, and the window is just hidden, because this code is running in its own
        // procedure; Begin destroys it at the next edit.
        const LRESULT result = DefaultProc(message, wParam, lParam);
        SendEnd(WindowText(m_hWnd), nullptr);
        ui::ShowWindow(m_hWnd, ui::SW_HIDE);
        return result;
    }
    default:
        break;
    }
    return DefaultProc(message, wParam, lParam);
}

// The edit field of an editable combo box: closing keys and the numeric
// filter, as in the edit box.
class CListCombo::Field : public ui::WindowObject
{
public:
    explicit Field(CListCombo& combo) : m_combo(combo) {}

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_GETDLGCODE)
        {
            // The focus of an editable combo box is in this inner field, so the field itself has
            // to ask for the dialog keys.
            return ui::DLGC_WANTALLKEYS;
        }
        // The field's own handle is passed, so the filter reads and writes the edit field, while
        // the key and flags are those of the combo.
        if (message == WM_CHAR && m_combo.OnCharacter(m_hWnd, wParam))
        {
            return 0;
        }
        return DefaultProc(message, wParam, lParam);
    }

private:
    // The combo owns this object and so outlives the reference.
    CListCombo& m_combo;
};

CListCombo::CListCombo(CListImpl& list) : CListEditor(list) {}

// The subclass is taken off while the field's window may still exist, as its messages would
// otherwise reach a destroyed object. The theme handle is kept from edit to edit and closed here.
CListCombo::~CListCombo()
{
    if (m_field && m_field->m_hWnd)
    {
        m_field->UnsubclassWindow();
    }
    if (m_theme)
    {
        ui::CloseThemeData(m_theme);
    }
}

// Opens the combo box over the cell: editable with the cell's text in its field, or a plain drop
// list with the matching entry selected. The font, entries and item height are set before the
// layout is read and the window shown. False means that nothing was opened.
bool CListCombo::Show(HWND parent, int item, int position, const RECT& cell, UINT flags,
                      const std::u16string& text, bool bThemed,
                      const std::vector<std::u16string>& list)
{
    if (m_field && m_field->m_hWnd)
    {
        // This must come before Begin, which destroys the old combo and its inner field with it.
        m_field->UnsubclassWindow();
    }
    Begin(item, position, flags);
    // Cleared after Begin, so that a focus message from the old window, whose edit had already
    // ended, still finds the flag set and is ignored by End.
    m_bEnded = false;
    const bool bEditable = (flags & enumCellFlag_EditableCombo) != 0;
    // CBS_SORT orders the entries, so an index in the combo need not match one in `list`. For that
    // reason the current entry is looked up by its text below, and End returns text instead of an
    // index.
    LONG style = ui::WS_CHILD | ui::WS_CLIPCHILDREN | ui::WS_VSCROLL | ui::CBS_AUTOHSCROLL |
                 ui::CBS_SORT | (bEditable ? ui::CBS_DROPDOWN : ui::CBS_DROPDOWNLIST);
    if (flags & enumCellFlag_UpperCase)
    {
        style |= ui::CBS_UPPERCASE;
    }
    const int left = cell.left + (bEditable ? 1 : 3);
    const int height = cell.bottom - cell.top;
    // The height given to a combo box includes its dropped list: a cell 20 high creates a window
    // 140 high, of which the closed combo shows just the field.
    if (!CreateEx(0, ui::WC_COMBOBOXW, u"", static_cast<DWORD>(style), left, cell.top,
                  cell.right - left, height * 7, parent, 0))
    {
        return false;
    }
    m_bThemed = bThemed;
    m_bHover = false;
    m_bTracking = false;
    m_bButtonDown = false;
    // Opened once and reused by later edits. It stays null when the platform has no theme data to
    // give, and PaintButton then draws the classic button.
    if (!m_theme)
    {
        m_theme = ui::OpenThemeData(m_hWnd, u"COMBOBOX");
    }
    ui::SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_list.m_font), 0);
    // A drop list has no edit field to filter, so subclassing is for the editable style. The Field
    // object is made once and attached to the new window at each such edit.
    if (HWND field = ui::GetWindow(m_hWnd, ui::GW_CHILD); field && bEditable)
    {
        if (!m_field)
        {
            m_field = std::make_unique<Field>(*this);
        }
        m_field->SubclassWindow(field);
    }
    for (const std::u16string& entry : list)
    {
        ui::SendMessageW(m_hWnd, ui::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
    }
    if (bEditable)
    {
        ui::SetWindowTextW(m_hWnd, text.c_str());
        // The low word is the start and the high word the end of the selection; 0 and -1 select
        // the whole text.
        ui::SendMessageW(m_hWnd, ui::CB_SETEDITSEL, 0, MAKELPARAM(0, static_cast<WORD>(-1)));
    }
    else
    {
        // Starting at -1 searches the list from its beginning. With no match the result is -1,
        // which CB_SETCURSEL takes as "select nothing".
        const LRESULT found =
            ui::SendMessageW(m_hWnd, ui::CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                             reinterpret_cast<LPARAM>(text.c_str()));
        ui::SendMessageW(m_hWnd, ui::CB_SETCURSEL, static_cast<WPARAM>(found), 0);
    }
    // The selection is the cell's height less 6 px; the window layer's combo
    // box is told the height of its whole field, those 6 px of frame and
    // padding included, so that the field covers the cell.
    ui::SendMessageW(m_hWnd, ui::CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), std::max(7, height));
    // Read after the item height is set, because that height moves the field and the button.
    ui::COMBOBOXINFO info;
    if (!ui::GetComboBoxInfo(m_hWnd, &info))
    {
        // Without the layout the combo cannot be painted, so the edit is given up before the
        // window was shown or focused.
        DestroyWindow();
        return false;
    }
    m_itemRect = info.rcItem;
    // The button is drawn 2 px further left and 1 px shorter at top and bottom than the system
    // places it: {80, 0, 97, 20} becomes {78, 1, 95, 19}.
    m_buttonRect = RECT{info.rcButton.left - 2, info.rcButton.top + 1, info.rcButton.right - 2,
                        info.rcButton.bottom - 1};
    ui::ShowWindow(m_hWnd, ui::SW_SHOW);
    ui::SetFocus(m_hWnd);
    ui::UpdateWindow(m_hWnd);
    return true;
}

// Collects the value, sends it and hides the combo, once per edit. The flag is set before SendEnd
// because the list's handling and the hiding can move the focus and bring a second CBN_KILLFOCUS.
void CListCombo::End()
{
    if (m_bEnded)
    {
        return;
    }
    m_bEnded = true;
    std::u16string text;
    if (m_flags & enumCellFlag_EditableCombo)
    {
        text = WindowText(m_hWnd);
    }
    else
    {
        // A drop list returns the text of the selected entry, or an empty text when nothing is
        // selected. The buffer has one character more than the reported length for the terminator,
        // and a failed copy (-1) also gives an empty text.
        const LRESULT selected = ui::SendMessageW(m_hWnd, ui::CB_GETCURSEL, 0, 0);
        if (selected >= 0)
        {
            const LRESULT length =
                ui::SendMessageW(m_hWnd, ui::CB_GETLBTEXTLEN, static_cast<WPARAM>(selected), 0);
            text.assign(static_cast<std::size_t>(std::max<LRESULT>(0, length)) + 1, u'\0');
            const LRESULT copied =
                ui::SendMessageW(m_hWnd, ui::CB_GETLBTEXT, static_cast<WPARAM>(selected),
                                 reinterpret_cast<LPARAM>(text.data()));
            text.resize(static_cast<std::size_t>(std::max<LRESULT>(0, copied)));
        }
    }
    SendEnd(text, nullptr);
    ui::ShowWindow(m_hWnd, ui::SW_HIDE);
}

// Draws the drop-down button from the last mouse state that OnMouse recorded. Pressed implies hot:
// a button held down but moved off the hot area is drawn normal.
void CListCombo::PaintButton(HDC dc)
{
    const POINT pointer = m_pointer;
    RECT client{};
    ui::GetClientRect(m_hWnd, &client);
    const bool bDropList = !(m_flags & enumCellFlag_EditableCombo);
    // A drop list opens from a click anywhere in it, so its whole area makes the button hot; with
    // an edit field just the button does.
    const RECT& hotArea = bDropList ? client : m_buttonRect;
    const bool bInside = pointer.x >= hotArea.left && pointer.x < hotArea.right &&
                         pointer.y >= hotArea.top && pointer.y < hotArea.bottom;
    const bool bHot = m_bHover && bInside;
    const bool bPressed = bHot && m_bButtonDown;
    RECT button = m_buttonRect;
    if (m_bThemed && m_theme)
    {
        // The theme's button carries its own arrow.
        ui::DrawThemeBackground(m_theme, dc, ui::CP_DROPDOWNBUTTON,
                                bPressed ? ui::CBXS_PRESSED
                                : bHot   ? ui::CBXS_HOT
                                         : ui::CBXS_NORMAL,
                                &button, nullptr);
        return;
    }
    ui::FillRect(dc, &button, ui::GetSysColorBrush(ui::COLOR_BTNFACE));
    int shift = 0;
    if (bPressed)
    {
        // Pushed and flat: a plain frame, the arrow one pixel further in.
        ui::FrameRect(dc, &button, ui::GetSysColorBrush(ui::COLOR_BTNSHADOW));
        shift = 1;
    }
    else
    {
        ui::DrawEdge(dc, &button, EDGE_RAISED, BF_RECT);
    }
    // For the button {78, 1, 95, 19} the centre is (86, 10) and the arrow runs through (82, 8),
    // (90, 8) and (86, 12). When pressed it moves by one pixel both ways.
    const int cx = (button.left + button.right) / 2 + shift;
    const int cy = (button.top + button.bottom) / 2 + shift;
    const POINT arrow[3] = {{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 2}};
    const COLORREF colour = ui::GetSysColor(ui::COLOR_BTNTEXT);
    HBRUSH brush = ui::CreateSolidBrush(colour);
    HPEN pen = ui::CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ oldBrush = ui::SelectObject(dc, brush);
    HGDIOBJ oldPen = ui::SelectObject(dc, pen);
    ui::Polygon(dc, arrow, 3);
    // The old brush and pen go back first, as a GDI object should not be deleted while selected
    // into a DC.
    ui::SelectObject(dc, oldBrush);
    ui::SelectObject(dc, oldPen);
    ui::DeleteObject(brush);
    ui::DeleteObject(pen);
}

// Builds the combo's picture in a bitmap the size of its client area and copies just `area` to the
// target, so the steps in between do not flicker. The bitmap uses the combo's client coordinates,
// and so source and target positions are the same.
void CListCombo::Paint(HDC target, const RECT& area)
{
    RECT client{};
    ui::GetClientRect(m_hWnd, &client);
    if (client.right <= 0 || client.bottom <= 0)
    {
        return;
    }
    // Hover and press changes invalidate only the button. Such a repaint lies within the button's
    // rectangle and can skip the list's cell and the text.
    const bool bButtonOnly = area.left >= m_buttonRect.left && area.right <= m_buttonRect.right &&
                             area.top >= m_buttonRect.top && area.bottom <= m_buttonRect.bottom;
    HDC dc = ui::CreateCompatibleDC(target);
    HBITMAP bitmap = ui::CreateCompatibleBitmap(target, client.right, client.bottom);
    HGDIOBJ oldBitmap = ui::SelectObject(dc, bitmap);
    if (!bButtonOnly)
    {
        // The list's cell around the combo's parts.
        POINT origin{0, 0};
        // Shifts the origin so that list coordinates land on the combo's bitmap: for a combo at
        // (103, 40) in the list, the list's point (103, 40) falls on (0, 0). It is set back to 0
        // before the combo's own parts are drawn.
        ui::MapWindowPoints(m_hWnd, m_list.m_hWnd, &origin, 1);
        ui::SetWindowOrgEx(dc, origin.x, origin.y, nullptr);
        ui::SendMessageW(m_list.m_hWnd, WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
        ui::SetWindowOrgEx(dc, 0, 0, nullptr);
    }
    // A drop list has no child window for its text, so the selection is drawn by hand here. In an
    // editable combo the field paints itself, and WS_CLIPCHILDREN keeps the copy below from
    // covering it.
    if (!bButtonOnly && !(m_flags & enumCellFlag_EditableCombo))
    {
        ui::FillRect(dc, &m_itemRect, ui::GetSysColorBrush(ui::COLOR_HIGHLIGHT));
        const LRESULT selected = ui::SendMessageW(m_hWnd, ui::CB_GETCURSEL, 0, 0);
        if (selected >= 0)
        {
            const std::u16string text = WindowText(m_hWnd);
            RECT place{m_itemRect.left + 1, m_itemRect.top + 1, m_itemRect.right,
                       m_itemRect.bottom + 1};
            HGDIOBJ oldFont = ui::SelectObject(dc, m_list.m_font);
            ui::SetBkMode(dc, TRANSPARENT);
            ui::SetTextColor(dc, ui::GetSysColor(ui::COLOR_HIGHLIGHTTEXT));
            ui::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &place,
                          DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
            ui::SelectObject(dc, oldFont);
        }
    }
    PaintButton(dc);
    ui::BitBlt(target, area.left, area.top, area.right - area.left, area.bottom - area.top, dc,
               area.left, area.top, SRCCOPY);
    ui::SelectObject(dc, oldBitmap);
    ui::DeleteObject(bitmap);
    ui::DeleteDC(dc);
}

// Records the pointer and button state for PaintButton and repaints the button. A release gives
// "not down", since neither condition holds for WM_LBUTTONUP.
void CListCombo::OnMouse(UINT message, WPARAM wParam, LPARAM lParam)
{
    m_pointer = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    m_bButtonDown =
        message == WM_LBUTTONDOWN || (message == WM_MOUSEMOVE && (wParam & ui::MK_LBUTTON) != 0);
    m_bHover = true;
    // A leave request is good for one WM_MOUSELEAVE, which clears m_bTracking; the next mouse
    // message then asks again. A failed request leaves the flag false and is retried likewise.
    if (!m_bTracking)
    {
        ui::TRACKMOUSEEVENT track;
        track.dwFlags = ui::TME_LEAVE;
        track.hwndTrack = m_hWnd;
        m_bTracking = ui::TrackMouseEvent(&track) != FALSE;
    }
    ui::InvalidateRect(m_hWnd, &m_buttonRect, FALSE);
}

// Replaces the painting and watches the mouse, but still passes mouse messages on to the combo
// box, which does the dropping and selecting. Keys arrive here for a drop list; in the editable
// style they go to Field.
LRESULT CListCombo::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_PAINT:
    case WM_PRINTCLIENT:
        PaintMessage(m_hWnd, message, wParam,
                     [this](HDC dc, const RECT& area) { Paint(dc, area); });
        return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        OnMouse(message, wParam, lParam);
        break;
    case WM_MOUSELEAVE:
        m_bHover = false;
        m_bTracking = false;
        m_bButtonDown = false;
        ui::InvalidateRect(m_hWnd, &m_buttonRect, FALSE);
        break;
    case WM_GETDLGCODE:
        return ui::DLGC_WANTALLKEYS;
    case WM_CHAR:
        // A dropped list takes Enter and Escape for itself first.
        if (IsClosingKey(wParam) && ui::SendMessageW(m_hWnd, ui::CB_GETDROPPEDSTATE, 0, 0) != 0 &&
            wParam != 9)
        {
            break;
        }
        // Tab gets here even with the list dropped, and so ends the edit at once. Moving the focus
        // brings CBN_KILLFOCUS and, through OnChildNotify, End.
        if (IsClosingKey(wParam))
        {
            m_key = static_cast<WORD>(wParam);
            ui::SetFocus(m_list.m_hWnd);
            return 0;
        }
        break;
    default:
        break;
    }
    return DefaultProc(message, wParam, lParam);
}

// Receives what the combo sends to its parent. CBN_KILLFOCUS is used instead of WM_KILLFOCUS
// because it comes when the focus leaves the combo as a whole, not when it passes to the combo's
// own edit field.
bool CListCombo::OnChildNotify(UINT message, WPARAM wParam, LPARAM, LRESULT* result)
{
    if (message == WM_COMMAND && HIWORD(wParam) == ui::CBN_KILLFOCUS)
    {
        End();
        *result = 0;
        return true;
    }
    return false;
}

// Opens the date picker over the cell, with a check box for "no date" when AllowNone is set and
// up-down arrows in place of a calendar for times. If both DateOnly and TimeOnly are set, the
// display picture is that of a date.
bool CListDate::Show(HWND parent, int item, int position, const RECT& cell, UINT flags,
                     const SYSTEMTIME& date)
{
    Begin(item, position, flags);
    m_bEnded = false;
    LONG style = ui::WS_CHILD | ui::WS_CLIPCHILDREN;
    if (flags & enumCellFlag_AllowNone)
    {
        style |= ui::DTS_SHOWNONE;
    }
    if (flags & enumCellFlag_TimeOnly)
    {
        style |= ui::DTS_UPDOWN;
    }
    if (!CreateEx(0, ui::DATETIMEPICK_CLASSW, u"", static_cast<DWORD>(style), cell.left + 3,
                  cell.top + 2, cell.right - cell.left - 6, cell.bottom - cell.top - 4, parent, 0))
    {
        return false;
    }
    ui::SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_list.m_font), 0);
    ui::SendMessageW(m_hWnd, ui::DTM_SETMCFONT, reinterpret_cast<WPARAM>(m_list.m_font), 0);
    std::u16string picture;
    if (flags & enumCellFlag_DateOnly)
    {
        picture = ui::LocaleShortDatePicture();
    }
    else if (flags & enumCellFlag_TimeOnly)
    {
        picture = ui::LocaleTimePicture();
    }
    else
    {
        picture = ui::LocaleShortDatePicture() + u" " + ui::LocaleTimePicture();
    }
    ui::SendMessageW(m_hWnd, ui::DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(picture.c_str()));
    SYSTEMTIME value = date;
    if (flags & enumCellFlag_TimeOnly)
    {
        // A time cell has no date part (Finish clears it), and a year of 0 is no valid date for
        // the picker. The new picker starts at the current date, so its day is borrowed: 14:30 is
        // set as today at 14:30.
        SYSTEMTIME today{};
        ui::SendMessageW(m_hWnd, ui::DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&today));
        value.wYear = today.wYear;
        value.wMonth = today.wMonth;
        value.wDay = today.wDay;
    }
    // A year of 0 stands for an empty date, which is also what Finish sends when none is chosen.
    // Time cells are exempt, having just been given today's date.
    const bool bNone = value.wYear == 0 && !(flags & enumCellFlag_TimeOnly);
    ui::SendMessageW(m_hWnd, ui::DTM_SETSYSTEMTIME, bNone ? ui::GDT_NONE : ui::GDT_VALID,
                     reinterpret_cast<LPARAM>(&value));
    ui::ShowWindow(m_hWnd, ui::SW_SHOW);
    ui::SetFocus(m_hWnd);
    return true;
}

// Ends the edit by closing key or loss of focus, except while the focus is merely in the picker's
// own calendar.
LRESULT CListDate::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_GETDLGCODE:
        return ui::DLGC_WANTALLKEYS;
    case WM_CHAR:
        // Enter and Escape are the dropped calendar's: they pick or close it.
        if (IsClosingKey(wParam) &&
            !(wParam != 9 && ui::SendMessageW(m_hWnd, ui::DTM_GETMONTHCAL, 0, 0) != 0))
        {
            m_key = static_cast<WORD>(wParam);
            // Tab ends the edit even with the calendar open. The focus change runs the
            // WM_KILLFOCUS case below, which calls Finish.
            ui::SetFocus(m_list.m_hWnd);
            return 0;
        }
        break;
    case WM_KILLFOCUS:
    {
        // The picker reacts first and may itself move the focus, so GetFocus is asked afterwards.
        // wParam names the window that receives the focus.
        const LRESULT result = DefaultProc(message, wParam, lParam);
        HWND calendar = reinterpret_cast<HWND>(ui::SendMessageW(m_hWnd, ui::DTM_GETMONTHCAL, 0, 0));
        HWND to = reinterpret_cast<HWND>(wParam);
        if (ui::GetFocus() == m_hWnd || (calendar && to == calendar))
        {
            return result; // still editing, in the drop-down calendar
        }
        if (calendar)
        {
            // Closing the calendar can send DTN_CLOSEUP and reach Finish through OnChildNotify;
            // the call below then finds m_bEnded set and does nothing.
            ui::SendMessageW(m_hWnd, ui::DTM_CLOSEMONTHCAL, 0, 0);
        }
        Finish();
        return result;
    }
    default:
        break;
    }
    return DefaultProc(message, wParam, lParam);
}

// Reads the picker, clears the parts the cell does not hold and sends the result, once per edit. 5
// March 14:30:20 becomes 5 March 00:00:00 in a date cell, and 14:30:20 with a zero date in a time
// cell.
void CListDate::Finish()
{
    if (m_bEnded)
    {
        return;
    }
    m_bEnded = true;
    SYSTEMTIME date{};
    const bool bValid =
        ui::SendMessageW(m_hWnd, ui::DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&date)) ==
        static_cast<LRESULT>(ui::GDT_VALID);
    if (!bValid)
    {
        date = SYSTEMTIME{};
    }
    date.wMilliseconds = 0;
    if (m_flags & enumCellFlag_DateOnly)
    {
        date.wHour = date.wMinute = date.wSecond = 0;
    }
    else if (m_flags & enumCellFlag_TimeOnly)
    {
        date.wYear = date.wMonth = date.wDayOfWeek = date.wDay = 0;
    }
    // With a date attached, the text is just a marker: OnEndEdit stores the date for "1" and
    // empties the cell for "0". The temporary string lives until the synchronous send is over.
    SendEnd(bValid ? u"1" : u"0", &date);
    ui::ShowWindow(m_hWnd, ui::SW_HIDE);
}

// Decides, when the calendar closes, whether the edit goes on. lParam is a notification header for
// WM_NOTIFY alone, so the message is tested before the header is read.
bool CListDate::OnChildNotify(UINT message, WPARAM, LPARAM lParam, LRESULT* result)
{
    const auto* header = reinterpret_cast<const ui::NMHDR*>(lParam);
    if (message == WM_NOTIFY && header && header->code == ui::DTN_CLOSEUP)
    {
        // A pick, Escape or a press beside the calendar hand the focus back
        // to the picker and the edit goes on there; a calendar that lost the
        // focus to another window ends the edit as the picker's loss would.
        HWND focus = ui::GetFocus();
        if (focus == m_hWnd || (focus && focus == header->hwndFrom))
        {
            ui::SetFocus(m_hWnd);
        }
        else
        {
            Finish();
        }
        *result = 0;
        return true;
    }
    return false;
}

// The tooltip control and the copied font belong to this object, and either may be null when
// Create stopped early.
CTitleTip::~CTitleTip()
{
    if (m_toolTip)
    {
        ui::DestroyWindow(m_toolTip);
    }
    if (m_font)
    {
        ui::DeleteObject(m_font);
    }
}

// Creates the tip hidden and 1 by 1 px in size; Show gives it its place. The owner must already
// have its window and its font. False can leave some parts created, which the destructor releases.
bool CTitleTip::Create(CListImpl& owner, bool bThemed)
{
    // The window class is registered once per process, at the first tip; later tips reuse the
    // stored result.
    static const bool registered = []
    {
        ui::WNDCLASSEXW info;
        info.lpszClassName = u"TitleTip";
        info.style = ui::CS_SAVEBITS;
        info.lpfnWndProc = &ui::DefWindowProcW;
        info.hCursor = ui::LoadCursorW(nullptr, ui::IDC_ARROW);
        return ui::RegisterClassExW(&info) != 0;
    }();
    if (!registered)
    {
        return false;
    }
    m_owner = &owner;
    m_bThemed = bThemed;
    if (!CreateEx(ui::WS_EX_TOOLWINDOW | ui::WS_EX_TOPMOST, u"TitleTip", u"", ui::WS_POPUP, 0, 0, 1,
                  1, owner.m_hWnd, 0))
    {
        return false;
    }
    m_toolTip = ui::CreateWindowExW(ui::WS_EX_TOPMOST, ui::TOOLTIPS_CLASSW, u"",
                                    ui::WS_POPUP | ui::TTS_ALWAYSTIP, 0, 0, 0, 0, m_hWnd, nullptr,
                                    nullptr, nullptr);
    if (!m_toolTip)
    {
        return false;
    }
    // A maximum width also makes the tooltip honour line breaks in its text; the large value
    // leaves wrapping to those breaks.
    ui::SendMessageW(m_toolTip, ui::TTM_SETMAXTIPWIDTH, 0, kMaxTip);
    // The tip gets its own copy of the list's font, so it can delete it without regard to the
    // list.
    LOGFONTW font{};
    ui::GetObjectW(owner.m_font, sizeof font, &font);
    m_font = ui::CreateFontIndirectW(&font);
    return m_font != nullptr;
}

bool CTitleTip::IsShown() const
{
    return m_hWnd && ui::IsWindowVisible(m_hWnd);
}

// Lays the tip over a cell, given in screen coordinates, if the text is too wide for it; false
// means that nothing was shown. A non-empty toolTip is offered as a normal tooltip while the
// pointer rests on the tip.
bool CTitleTip::Show(const RECT& rect, const std::u16string& text, const std::u16string& toolTip)
{
    if (!m_hWnd || text.empty())
    {
        return false;
    }
    m_text = text;
    ui::SetWindowTextW(m_hWnd, text.c_str());
    HDC dc = ui::GetDC(m_hWnd);
    HGDIOBJ old = ui::SelectObject(dc, m_font);
    SIZE extent{};
    ui::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    ui::SelectObject(dc, old);
    ui::ReleaseDC(m_hWnd, dc);
    // Measured in the tip's own font. In a cell 100 wide, a text of 99 px fits and gives no tip,
    // while one of 100 px does.
    if (extent.cx <= rect.right - rect.left - 1)
    {
        return false;
    }
    ui::TOOLINFOW info;
    info.uFlags = ui::TTF_IDISHWND;
    info.hwnd = m_hWnd;
    info.uId = reinterpret_cast<UINT_PTR>(m_hWnd);
    // The tool is identified by the tip's window and would be the same at each call, so the one
    // from the previous cell is removed before a new text is added.
    ui::SendMessageW(m_toolTip, ui::TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    if (!toolTip.empty())
    {
        // A copy, because lpszText wants a writable buffer; it is cut to kMaxTip characters.
        std::u16string tip = toolTip.substr(0, kMaxTip);
        info.lpszText = tip.data();
        ui::SendMessageW(m_toolTip, ui::TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
        ui::SendMessageW(m_toolTip, ui::TTM_ACTIVATE, TRUE, 0);
    }
    else
    {
        ui::SendMessageW(m_toolTip, ui::TTM_ACTIVATE, FALSE, 0);
    }
    // Starting 4 px left of the cell makes up for the 4 px inset in Paint, so the text starts
    // exactly at rect.left. A text 100 px wide gets a window 111 wide. SWP_NOACTIVATE leaves the
    // focus where it is.
    ui::SetWindowPos(m_hWnd, nullptr, rect.left - 4, rect.top, extent.cx + 11,
                     rect.bottom - rect.top,
                     ui::SWP_NOACTIVATE | ui::SWP_NOZORDER | ui::SWP_SHOWWINDOW);
    ui::InvalidateRect(m_hWnd, nullptr, FALSE);
    // With the capture the tip also gets mouse messages from outside its window, which is how
    // OnMouse notices that the pointer has left.
    ui::SetCapture(m_hWnd);
    return true;
}

// May be called when the tip is not shown or was never created. The capture is released only if
// the tip holds it, so another window's capture is left alone.
void CTitleTip::Hide()
{
    if (!m_hWnd)
    {
        return;
    }
    if (ui::GetCapture() == m_hWnd)
    {
        ui::ReleaseCapture();
    }
    ui::ShowWindow(m_hWnd, ui::SW_HIDE);
}

// Draws the background, frame and text: with a theme, two rounded borders around a gradient;
// otherwise a plain box framed in the text colour.
void CTitleTip::Paint(HDC dc)
{
    RECT client{};
    ui::GetClientRect(m_hWnd, &client);
    const COLORREF text = ui::GetSysColor(m_bThemed ? ui::COLOR_WINDOWTEXT : ui::COLOR_INFOTEXT);
    if (m_bThemed)
    {
        ui::FillRect(dc, &client, ui::GetSysColorBrush(ui::COLOR_INFOBK));
        // RoundRect fills its inside with the current brush. The null brush restricts it to the
        // outline, so the inner border does not wipe out what is already there.
        HGDIOBJ oldBrush = ui::SelectObject(dc, ui::GetStockObject(NULL_BRUSH));
        HPEN outer = ui::CreatePen(PS_SOLID, 1, kOuterBorder);
        HPEN inner = ui::CreatePen(PS_SOLID, 1, kInnerBorder);
        HGDIOBJ oldPen = ui::SelectObject(dc, outer);
        ui::RoundRect(dc, client.left, client.top, client.right, client.bottom, 5, 5);
        ui::SelectObject(dc, inner);
        ui::RoundRect(dc, client.left + 1, client.top + 1, client.right - 1, client.bottom - 1, 2,
                      2);
        ui::SelectObject(dc, oldPen);
        ui::SelectObject(dc, oldBrush);
        ui::DeleteObject(outer);
        ui::DeleteObject(inner);
        PaintGradient(dc,
                      RECT{client.left + 2, client.top + 2, client.right - 2, client.bottom - 2},
                      kGradientTop, kGradientBottom);
    }
    else
    {
        ui::FillRect(dc, &client, ui::GetSysColorBrush(ui::COLOR_INFOBK));
        HBRUSH frame = ui::CreateSolidBrush(text);
        ui::FrameRect(dc, &client, frame);
        ui::DeleteObject(frame);
    }
    HGDIOBJ oldFont = ui::SelectObject(dc, m_font);
    ui::SetBkMode(dc, TRANSPARENT);
    ui::SetTextColor(dc, text);
    RECT area{client.left + 4, client.top, client.right, client.bottom};
    ui::DrawTextW(dc, m_text.c_str(), static_cast<int>(m_text.size()), &area,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    ui::SelectObject(dc, oldFont);
}

// Hides the tip when the pointer leaves it, and passes button messages on to what lies underneath,
// so that a click on the tip acts as a click on the cell.
void CTitleTip::OnMouse(UINT message, WPARAM wParam, LPARAM lParam)
{
    POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ui::ClientToScreen(m_hWnd, &point);
    if (message == WM_MOUSEMOVE)
    {
        RECT window{};
        ui::GetWindowRect(m_hWnd, &window);
        if (point.x < window.left || point.x >= window.right || point.y < window.top ||
            point.y >= window.bottom)
        {
            Hide();
        }
        return;
    }
    HWND list = m_owner->m_hWnd;
    POINT inList = point;
    ui::ScreenToClient(list, &inList);
    RECT client{};
    ui::GetClientRect(list, &client);
    if (inList.x >= client.left && inList.x < client.right && inList.y >= client.top &&
        inList.y < client.bottom)
    {
        Hide();
        // The list gets the same message with the position in its own client coordinates. It is
        // posted after Hide, so the tip is gone and the capture released when the list handles it.
        ui::PostMessageW(list, message, wParam,
                         MAKELPARAM(static_cast<WORD>(inList.x), static_cast<WORD>(inList.y)));
        return;
    }
    if (message >= WM_LBUTTONDOWN && message <= WM_MBUTTONDBLCLK)
    {
        Hide();
        // The tip is hidden first, or WindowFromPoint could find the tip itself.
        if (HWND target = ui::WindowFromPoint(point))
        {
            const LPARAM at = MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y));
            const LRESULT hit = ui::SendMessageW(target, WM_NCHITTEST, 0, at);
            // Turns a client button message into its non-client counterpart, which carries the
            // hit-test code and screen coordinates. The two ranges run in parallel 0x160 apart:
            // WM_RBUTTONDOWN 0x204 becomes WM_NCRBUTTONDOWN 0xA4.
            ui::PostMessageW(target, message - (WM_LBUTTONDOWN - WM_NCLBUTTONDOWN),
                             static_cast<WPARAM>(hit), at);
        }
    }
}

LRESULT CTitleTip::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK)
    {
        // The tooltip does not subclass the tip, so it learns of the pointer through relayed
        // messages. This happens before OnMouse, which may hide the tip.
        MSG relayed{};
        relayed.hwnd = m_hWnd;
        relayed.message = message;
        relayed.wParam = wParam;
        relayed.lParam = lParam;
        ui::SendMessageW(m_toolTip, ui::TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
        OnMouse(message, wParam, lParam);
        return 0;
    }
    switch (message)
    {
    case WM_PAINT:
    {
        ui::PAINTSTRUCT paint;
        HDC dc = ui::BeginPaint(m_hWnd, &paint);
        Paint(dc);
        ui::EndPaint(m_hWnd, &paint);
        return 0;
    }
    case WM_PRINTCLIENT:
        Paint(reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_ERASEBKGND:
        // Paint covers the whole client area, so erasing first would just add flicker.
        return 1;
    default:
        break;
    }
    return DefaultProc(message, wParam, lParam);
}

// Returns the window of the open editor, or null. Editors keep their hidden window after an edit,
// so visibility decides, not the existence of the object or window.
HWND CListImpl::GetEditor() const
{
    for (const ui::WindowObject* editor : {static_cast<const ui::WindowObject*>(m_edit.get()),
                                           static_cast<const ui::WindowObject*>(m_combo.get()),
                                           static_cast<const ui::WindowObject*>(m_date.get())})
    {
        if (editor && editor->m_hWnd && ui::IsWindowVisible(editor->m_hWnd))
        {
            return editor->m_hWnd;
        }
    }
    return nullptr;
}

// Scrolls the cell into view and opens the editor for its format. True does not promise an open
// editor: it is also returned when the cell is not editable, the list lacks the focus or a combo
// has no entries. False means that an editor was tried and could not be opened.
bool CListImpl::EditItem(int item, int position)
{
    // Scrolling comes first, because the rectangle taken below depends on the scroll position.
    EnsureItemVisible(item, position);
    RECT rect{};
    if (!m_hWnd || ui::GetFocus() != m_hWnd || !GetItemRect(item, position, rect))
    {
        return true;
    }
    if (position < 0)
    {
        // A negative position names no column; the one with id 0 is edited then, wherever it has
        // been moved to.
        position = FindColumn(0);
    }
    const int column = GetColumnId(position);
    const UINT flags = GetItemFlags(item, column);
    const UINT format = GetItemFormat(item, column);
    if ((flags & enumCellFlag_ReadOnly) ||
        (format != enumCellFormat_Edit && format != enumCellFormat_DateTime &&
         format != enumCellFormat_Combo))
    {
        return true;
    }
    std::vector<std::u16string> list;
    if (format == enumCellFormat_Combo && !GetItemComboList(item, column, list))
    {
        return true;
    }
    // Set before the repaint, so that painting done while the editor opens already finds the flag
    // set. UpdateWindow brings the list up to date before the editor covers the cell.
    m_bEditing = true;
    HideTitleTip();
    ui::InvalidateRect(m_hWnd, nullptr, FALSE);
    ui::UpdateWindow(m_hWnd);
    bool bShown = false;
    if (format == enumCellFormat_Edit)
    {
        if (!m_edit)
        {
            // Made at the first edit of this kind and kept; Show replaces its window each time.
            // The same goes for the date and combo editors below.
            m_edit = std::make_unique<CListEdit>(*this);
        }
        bShown = m_edit->Show(m_hWnd, item, position, rect, flags, GetItemText(item, column));
    }
    else if (format == enumCellFormat_DateTime)
    {
        if (!m_date)
        {
            m_date = std::make_unique<CListDate>(*this);
        }
        SYSTEMTIME date{};
        // The result is not checked, so a cell without a date can be edited too.
        GetItemDate(item, column, date);
        bShown = m_date->Show(m_hWnd, item, position, rect, flags, date);
    }
    else
    {
        if (!m_combo)
        {
            m_combo = std::make_unique<CListCombo>(*this);
        }
        bShown = m_combo->Show(m_hWnd, item, position, rect, flags, GetItemText(item, column),
                               IsThemed(), list);
    }
    if (!bShown)
    {
        // Nothing opened over the cell, so nothing will end an edit.
        m_bEditing = false;
        ui::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
    return bShown;
}

// Receives LISTN_ENDEDIT from the editors. Escape (27) stores nothing and sends nothing; Enter,
// Tab and a plain loss of focus (key 0) store the value and send LISTN_MODIFIED, even if it is
// unchanged.
void CListImpl::OnEndEdit(const LISTNOTIFY& notify)
{
    m_bEditing = false;
    const int item = notify.item;
    // The editor reports the position it was opened at, while cells are addressed by column id.
    const int column = GetColumnId(notify.column);
    if (notify.key != 27)
    {
        if (notify.date)
        {
            // The editor's "1" or "0" says whether a date was chosen; without one the cell's text
            // is emptied.
            const bool bDate = notify.text && NumberOf(*notify.text, false) != 0;
            bDate ? (void)SetItemDate(item, column, *notify.date)
                  : (void)SetItemText(item, column, u"");
        }
        else if (notify.text)
        {
            SetItemText(item, column, *notify.text);
        }
        if (notify.key == 9)
        {
            // Tab is posted back to the list as a key press. The editor is still inside its
            // SendEnd call here, so the list handles the key after the editor has been hidden.
            ui::PostMessageW(m_hWnd, WM_KEYDOWN, static_cast<WPARAM>(ui::VK_TAB), 0);
        }
        // Read back from the cell, so that the parent is told what is stored and, for dates, gets
        // the cell's text and not the "1" marker.
        const std::u16string text = GetItemText(item, column);
        Notify(LISTN_MODIFIED, item, column, notify.key, &text);
    }
    InvalidateItem(item);
}
} // namespace listctrl
