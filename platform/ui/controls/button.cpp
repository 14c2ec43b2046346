// The button control.

#include "platform/ui/controls/control_util.h"
#include "platform/ui/image.h"
#include "platform/ui/input.h"
#include "platform/ui/metrics.h"

#include <algorithm>

namespace platform::ui::detail
{
namespace
{
// The state kept for each button window, fetched anew for each message. The window's style holds
// the type, so it is not repeated here.
struct ButtonState : ControlState
{
    WPARAM check = BST_UNCHECKED;
    // The look, as against tracking, which marks a mouse press in progress. Dragging off the
    // button clears pushed while tracking stays set.
    bool pushed = false;
    bool tracking = false;
    bool hot = false;
    bool focused = false;
    HFONT font = nullptr;
    // Borrowed: BM_SETIMAGE swaps the handle and returns the old one, and nothing here frees it.
    HANDLE image = nullptr;
    bool imageIsIcon = false;
    BUTTON_IMAGELIST imageList;
    RECT textMargin{1, 1, 1, 1};
};

// Colours of the push-button face: normal, hot, pushed, disabled.
struct Face
{
    COLORREF fill;
    COLORREF border;
};
constexpr Face kNormal{RGB(0xE1, 0xE1, 0xE1), RGB(0xAD, 0xAD, 0xAD)};
// Has the fill of kNormal, so the border alone tells the two apart.
constexpr Face kFocused{RGB(0xE1, 0xE1, 0xE1), RGB(0x00, 0x78, 0xD7)};
constexpr Face kHot{RGB(0xE5, 0xF1, 0xFB), RGB(0x00, 0x78, 0xD7)};
constexpr Face kPushed{RGB(0xCC, 0xE4, 0xF7), RGB(0x00, 0x54, 0x99)};
constexpr Face kDisabled{RGB(0xCC, 0xCC, 0xCC), RGB(0xBF, 0xBF, 0xBF)};
// The side of the square for check boxes and radio buttons, in pixels.
constexpr int kBoxSize = 13;

// The type is a number in the masked style bits and not a set of flags, so compare it whole and do
// not test single bits.
LONG TypeOf(HWND hwnd)
{
    return StyleOf(hwnd) & BS_TYPEMASK;
}

bool IsCheckType(LONG type)
{
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
           type == BS_AUTO3STATE || type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

bool IsRadio(LONG type)
{
    return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

// True for whatever is not a check box or radio button, and for those too when BS_PUSHLIKE gives
// them a push button's face.
bool LooksPushed(HWND hwnd)
{
    return !IsCheckType(TypeOf(hwnd)) || (StyleOf(hwnd) & BS_PUSHLIKE);
}

// The automatic radio buttons of the group: siblings between WS_GROUP marks.
void UncheckGroup(HWND hwnd)
{
    WindowData* parent = Data(GetParent(hwnd));
    if (!parent)
    {
        return;
    }
    const std::vector<HWND>& siblings = parent->children;
    auto self = std::find(siblings.begin(), siblings.end(), hwnd);
    auto first = self;
    // Goes back to the nearest WS_GROUP mark, which may be on the button itself, or to the first
    // child. With A (marked), B, C and D (marked), a click on C covers A to C and stops at D.
    while (first != siblings.begin() && !(StyleOf(*first) & WS_GROUP))
    {
        --first;
    }
    for (auto it = first; it != siblings.end(); ++it)
    {
        if (it != first && (StyleOf(*it) & WS_GROUP))
        {
            break;
        }
        // The class is compared first, because the same style bits mean something else in a window
        // of another class.
        if (*it != hwnd && Data(*it)->windowClass == Data(hwnd)->windowClass &&
            TypeOf(*it) == BS_AUTORADIOBUTTON)
        {
            // Sent as a message so that the sibling updates and redraws itself; one that is
            // already unchecked ignores it.
            SendMessageW(*it, BM_SETCHECK, BST_UNCHECKED, 0);
        }
    }
}

// The common end of a mouse click, the space bar and BM_CLICK. Only the automatic types change
// their check here; for the others it is left to the parent, which gets BN_CLICKED.
void Click(HWND hwnd)
{
    ButtonState& state = ControlStateOf<ButtonState>(hwnd);
    switch (TypeOf(hwnd))
    {
    case BS_AUTOCHECKBOX:
        // An indeterminate check becomes checked, as anything but checked does.
        state.check = state.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        break;
    case BS_AUTO3STATE:
        // Goes round from unchecked to checked to indeterminate and back: 0, 1, 2, 0.
        state.check = (state.check + 1) % 3;
        break;
    case BS_AUTORADIOBUTTON:
        state.check = BST_CHECKED;
        // Skips this button itself, so the check just set survives.
        UncheckGroup(hwnd);
        break;
    default:
        break;
    }
    InvalidateRect(hwnd, nullptr, TRUE);
    // Comes last, so the parent finds the new check when it asks. Its handler may also destroy the
    // button, so do not touch the state after this call.
    NotifyParent(hwnd, BN_CLICKED);
}

// Draws the picture of the image list, if there is one, and then the image or the text in the
// space left. The area is a copy, so shrinking it does not affect the caller; the format is a
// proposal that the style may change.
void DrawLabel(HWND hwnd, HDC dc, const ButtonState& state, RECT area, UINT format)
{
    if (state.imageList.himl && ImageList_GetImageCount(state.imageList.himl) > 0)
    {
        int width = 0;
        int height = 0;
        ImageList_GetIconSize(state.imageList.himl, &width, &height);
        RECT inner{area.left + state.imageList.margin.left, area.top + state.imageList.margin.top,
                   area.right - state.imageList.margin.right,
                   area.bottom - state.imageList.margin.bottom};
        // Centred in height between the margins: a 16-pixel picture in 30 pixels starts 7 down.
        int y = inner.top + (inner.bottom - inner.top - height) / 2;
        int x = state.imageList.uAlign == BUTTON_IMAGELIST_ALIGN_RIGHT ? inner.right - width
                : state.imageList.uAlign == BUTTON_IMAGELIST_ALIGN_CENTER
                    ? inner.left + (inner.right - inner.left - width) / 2
                    : inner.left;
        // Picture 0 serves for all states; the others in the list are not used.
        ImageList_Draw(state.imageList.himl, 0, dc, x, y, ILD_NORMAL);
        // A picture at the left or right takes its strip away from the label. A centred one leaves
        // the area whole, so the text is drawn over it.
        if (state.imageList.uAlign == BUTTON_IMAGELIST_ALIGN_LEFT)
        {
            area.left = x + width;
        }
        else if (state.imageList.uAlign == BUTTON_IMAGELIST_ALIGN_RIGHT)
        {
            area.right = x;
        }
    }
    LONG style = StyleOf(hwnd);
    // With an image set, the text is not drawn at all. With the style but no image yet, the button
    // falls back to its text.
    if ((style & (BS_ICON | BS_BITMAP)) && state.image)
    {
        DrawImageCentered(dc, area, state.image, state.imageIsIcon, !IsWindowEnabled(hwnd));
        return;
    }
    std::u16string text = GetWindowTextString(hwnd);
    if (!IsWindowEnabled(hwnd))
    {
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    }
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(dc, ControlFont(state.font));
    area.left += state.textMargin.left;
    area.top += state.textMargin.top;
    area.right -= state.textMargin.right;
    area.bottom -= state.textMargin.bottom;
    // BS_CENTER is BS_LEFT and BS_RIGHT together, so the masked value has to be compared as a
    // whole. With neither or both set, the caller's alignment stands.
    if ((style & BS_CENTER) == BS_LEFT)
    {
        format = (format & ~(DT_CENTER | DT_RIGHT)) | DT_LEFT;
    }
    else if ((style & BS_CENTER) == BS_RIGHT)
    {
        format = (format & ~DT_CENTER) | DT_RIGHT;
    }
    // DT_VCENTER works for single lines only, so wrapped text is measured first and moved down by
    // half the spare height: 26 pixels of text in 40 start 7 down.
    if (style & BS_MULTILINE)
    {
        RECT measured = area;
        DrawTextW(dc, text.c_str(), -1, &measured,
                  (format & ~(DT_SINGLELINE | DT_VCENTER)) | DT_WORDBREAK | DT_CALCRECT);
        int offset = ((area.bottom - area.top) - (measured.bottom - measured.top)) / 2;
        // Text taller than the area starts at its top and loses its end, not its beginning.
        area.top += std::max(0, offset);
        DrawTextW(dc, text.c_str(), -1, &area,
                  (format & ~(DT_SINGLELINE | DT_VCENTER)) | DT_WORDBREAK);
    }
    else
    {
        DrawTextW(dc, text.c_str(), -1, &area, format);
    }
    SelectObject(dc, oldFont);
}

void PaintPush(HWND hwnd, HDC dc, const ButtonState& state, const RECT& client)
{
    const bool enabled = IsWindowEnabled(hwnd);
    // A push-like check box or radio button stays down while it is checked, without any press.
    const bool down = state.pushed || ((StyleOf(hwnd) & BS_PUSHLIKE) && state.check == BST_CHECKED);
    const bool isDefault = TypeOf(hwnd) == BS_DEFPUSHBUTTON;
    // The first match wins: a disabled button shows neither press nor hover, and a pressed one
    // looks pressed even under the mouse.
    Face face = !enabled                       ? kDisabled
                : down                         ? kPushed
                : state.hot                    ? kHot
                : (state.focused || isDefault) ? kFocused
                                               : kNormal;
    HBRUSH fill = CreateSolidBrush(face.fill);
    HPEN border = CreatePen(PS_SOLID, 1, face.border);
    HGDIOBJ oldBrush = SelectObject(dc, fill);
    HGDIOBJ oldPen = SelectObject(dc, border);
    Rectangle(dc, client.left, client.top, client.right, client.bottom);
    // The old objects go back first, since a brush or pen must not be deleted while it is selected
    // into a device context.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(fill);
    DeleteObject(border);
    // Two pixels in, so the label keeps clear of the border, which is one pixel wide.
    RECT inner{client.left + 2, client.top + 2, client.right - 2, client.bottom - 2};
    DrawLabel(hwnd, dc, state, inner, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // The focus shows apart from the default button's border.
    if (state.focused)
    {
        RECT mark{client.left + 3, client.top + 3, client.right - 3, client.bottom - 3};
        DrawFocusRect(dc, &mark);
    }
}

// The focus mark of a check box or radio button: around its text (or its
// box, without one), where the label lies in the area.
RECT CheckFocusMark(HWND hwnd, HDC dc, const ButtonState& state, const RECT& label, bool leftText,
                    const RECT& box)
{
    const std::u16string text = GetWindowTextString(hwnd);
    if (text.empty())
    {
        // Without text the mark goes one pixel outside the box, so that the focus still shows.
        return RECT{box.left - 1, box.top - 1, box.right + 1, box.bottom + 1};
    }
    HGDIOBJ oldFont = SelectObject(dc, ControlFont(state.font));
    RECT measured = label;
    // Measured as one line first; only a multi-line label too wide for its area is measured again
    // as wrapped.
    DrawTextW(dc, text.c_str(), -1, &measured, DT_CALCRECT | DT_SINGLELINE);
    if ((StyleOf(hwnd) & BS_MULTILINE) && measured.right > label.right)
    {
        // Wrapped: the lines fill the label's width.
        measured = label;
        DrawTextW(dc, text.c_str(), -1, &measured, DT_CALCRECT | DT_WORDBREAK);
    }
    SelectObject(dc, oldFont);
    // Held to the label's size, so that text too long for it does not stretch the mark beyond.
    const int width = std::min(measured.right - measured.left, label.right - label.left);
    const int height = std::min(measured.bottom - measured.top, label.bottom - label.top);
    // Text left of the box ends at the label's right edge: a label from 0 to 84 with 40 pixels of
    // text gives 44, and a mark from 43 to 85.
    const int left = leftText ? label.right - width : label.left;
    const int top = label.top + (label.bottom - label.top - height) / 2;
    return RECT{left - 1, top - 1, left + width + 1, top + height + 1};
}

void PaintCheck(HWND hwnd, HDC dc, const ButtonState& state, const RECT& client)
{
    // BS_LEFTTEXT alone moves the box to the right edge; with BS_RIGHT set as well, the box stays
    // at the left.
    const bool leftText = (StyleOf(hwnd) & (BS_LEFTTEXT | BS_RIGHT)) == BS_LEFTTEXT;
    // Centred in height: in a client area 23 pixels high the box runs from 5 to 18.
    int top = client.top + (client.bottom - client.top - kBoxSize) / 2;
    RECT box = leftText ? RECT{client.right - kBoxSize, top, client.right, top + kBoxSize}
                        : RECT{client.left, top, client.left + kBoxSize, top + kBoxSize};
    UINT kind = IsRadio(TypeOf(hwnd)) ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK;
    UINT flags = kind | (state.check == BST_CHECKED ? DFCS_CHECKED : 0) |
                 (state.pushed ? DFCS_PUSHED : 0) | (IsWindowEnabled(hwnd) ? 0 : DFCS_INACTIVE) |
                 (state.hot ? DFCS_HOT : 0);
    DrawFrameControl(dc, &box, DFC_BUTTON, flags);
    // DFCS_CHECKED was set for BST_CHECKED alone, so the frame is drawn empty here and gets a dark
    // square of 7 by 7 pixels. A radio button has no such look.
    if (state.check == BST_INDETERMINATE && kind == DFCS_BUTTONCHECK)
    {
        RECT mark{box.left + 3, box.top + 3, box.right - 3, box.bottom - 3};
        HBRUSH brush = CreateSolidBrush(RGB(0x33, 0x33, 0x33));
        FillRect(dc, &mark, brush);
        DeleteObject(brush);
    }
    // The label takes the rest of the width, 3 pixels away from the box.
    RECT label = leftText ? RECT{client.left, client.top, box.left - 3, client.bottom}
                          : RECT{box.right + 3, client.top, client.right, client.bottom};
    DrawLabel(hwnd, dc, state, label, (leftText ? DT_RIGHT : DT_LEFT) | DT_VCENTER | DT_SINGLELINE);
    if (state.focused)
    {
        const RECT mark = CheckFocusMark(hwnd, dc, state, label, leftText, box);
        DrawFocusRect(dc, &mark);
    }
}

// Draws the whole frame first and then the title over its top line, so the order matters.
void PaintGroup(HWND hwnd, HDC dc, const ButtonState& state, const RECT& client)
{
    HGDIOBJ oldFont = SelectObject(dc, ControlFont(state.font));
    TEXTMETRICW metrics;
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, oldFont);
    // The top line runs through the middle of the title: a font 16 pixels high puts it 8 down.
    RECT frame{client.left, client.top + metrics.tmHeight / 2, client.right, client.bottom};
    HBRUSH line = CreateSolidBrush(RGB(0xDC, 0xDC, 0xDC));
    FrameRect(dc, &frame, line);
    DeleteObject(line);
    std::u16string text = GetWindowTextString(hwnd);
    if (!text.empty())
    {
        SIZE size{};
        oldFont = SelectObject(dc, ControlFont(state.font));
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        SelectObject(dc, oldFont);
        // The strip is 4 pixels wider than the text, to leave a gap in the line at both ends: a
        // title of 40 pixels gives a strip from 6 to 50.
        RECT label{client.left + 6, client.top, client.left + 10 + size.cx,
                   client.top + metrics.tmHeight};
        // The strip is filled with the brush the parent answers with, which wipes out the frame
        // line behind the title.
        HBRUSH background = AskParentColors(hwnd, dc, WM_CTLCOLORSTATIC);
        FillRect(dc, &label, background);
        label.left += 2;
        DrawLabel(hwnd, dc, state, label, DT_LEFT | DT_TOP | DT_SINGLELINE);
    }
}

void OwnerDraw(HWND hwnd, HDC dc, const ButtonState& state, const RECT& client)
{
    DRAWITEMSTRUCT item;
    item.CtlType = ODT_BUTTON;
    item.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = (state.pushed ? ODS_SELECTED : 0) | (state.focused ? ODS_FOCUS : 0) |
                     (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED) | (state.hot ? ODS_HOTLIGHT : 0);
    item.hwndItem = hwnd;
    item.hDC = dc;
    item.rcItem = client;
    // The brush is not used, as the background too is left for the parent to paint.
    AskParentColors(hwnd, dc, WM_CTLCOLORBTN);
    if (HWND parent = GetParent(hwnd))
    {
        // The parent gets a pointer to a local structure, which is gone once the message has been
        // handled.
        SendMessageW(parent, WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
    }
}

void Paint(HWND hwnd, HDC dc)
{
    ButtonState& state = ControlStateOf<ButtonState>(hwnd);
    RECT client;
    GetClientRect(hwnd, &client);
    LONG type = TypeOf(hwnd);
    // Comes before the background is filled, because an owner-drawn button leaves its whole face
    // to the parent.
    if (type == BS_OWNERDRAW)
    {
        OwnerDraw(hwnd, dc, state, client);
        return;
    }
    HBRUSH background =
        AskParentColors(hwnd, dc, LooksPushed(hwnd) ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC);
    if (background)
    {
        FillRect(dc, &client, background);
    }
    // Must be asked before LooksPushed, which is true for a group box as well.
    if (type == BS_GROUPBOX)
    {
        PaintGroup(hwnd, dc, state, client);
    }
    else if (LooksPushed(hwnd))
    {
        PaintPush(hwnd, dc, state, client);
    }
    else
    {
        PaintCheck(hwnd, dc, state, client);
    }
}

// Redraws on a change only, so mouse moves during a press and a repeating space key cause no
// needless painting.
void SetPushed(HWND hwnd, ButtonState& state, bool pushed)
{
    if (state.pushed != pushed)
    {
        state.pushed = pushed;
        InvalidateRect(hwnd, nullptr, TRUE);
    }
}

// The hit test, the text, the enabled look and the dialog code.
LRESULT OnWindowMessage(HWND hwnd, ButtonState&, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_NCHITTEST:
        // A group box lets the mouse through, or it would take the clicks meant for the controls
        // inside its frame.
        return TypeOf(hwnd) == BS_GROUPBOX ? HTTRANSPARENT
                                           : DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_SETTEXT:
    {
        // The default procedure stores the text first, so that the repaint shows the new one.
        LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return result;
    }
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETDLGCODE:
    {
        // Tells the dialog which buttons can be the default one. An owner-drawn button answers
        // like a plain push button, as its type bits have no room for BS_DEFPUSHBUTTON.
        LONG type = TypeOf(hwnd);
        if (type == BS_DEFPUSHBUTTON)
        {
            return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        }
        if (type == BS_PUSHBUTTON || type == BS_OWNERDRAW)
        {
            return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        }
        return IsRadio(type)         ? DLGC_BUTTON | DLGC_RADIOBUTTON
               : type == BS_GROUPBOX ? DLGC_STATIC
                                     : DLGC_BUTTON;
    }
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// The check, the pushed look, the style and a click asked for by the owner.
LRESULT OnStateMessage(HWND hwnd, ButtonState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case BM_GETCHECK:
        return static_cast<LRESULT>(state.check);
    case BM_SETCHECK:
        if (IsCheckType(TypeOf(hwnd)) && state.check != wParam)
        {
            // A value beyond the three known ones counts as checked. Neither the parent nor the
            // rest of a radio group hears of it: clearing the group is done by Click alone.
            state.check = wParam > BST_INDETERMINATE ? BST_CHECKED : wParam;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case BM_GETSTATE:
        // The check value fills the low bits and the flags are added above it.
        return static_cast<LRESULT>(state.check) | (state.pushed ? BST_PUSHED : 0) |
               (state.focused ? BST_FOCUS : 0) | (state.hot ? BST_HOT : 0);
    case BM_SETSTATE:
        SetPushed(hwnd, state, wParam != 0);
        return 0;
    case BM_SETSTYLE:
        // Only the type bits are replaced, so styles such as BS_PUSHLIKE and BS_MULTILINE stay,
        // and so does the check.
        SetWindowLongW(hwnd, GWL_STYLE,
                       (StyleOf(hwnd) & ~BS_TYPEMASK) | static_cast<LONG>(wParam & BS_TYPEMASK));
        if (lParam)
        {
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case BM_CLICK:
        // Goes straight to the click, without taking the focus or showing the button pushed.
        Click(hwnd);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// The image, the image list and the text margin of the face.
LRESULT OnFaceMessage(HWND hwnd, ButtonState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case BM_GETIMAGE:
        // Answers with the image only if it is of the kind asked for: a request for an icon while
        // a bitmap is set gives null.
        return reinterpret_cast<LRESULT>((wParam == IMAGE_ICON) == state.imageIsIcon ? state.image
                                                                                     : nullptr);
    case BM_SETIMAGE:
    {
        HANDLE previous = state.image;
        state.image = reinterpret_cast<HANDLE>(lParam);
        state.imageIsIcon = wParam == IMAGE_ICON;
        InvalidateRect(hwnd, nullptr, TRUE);
        // The sender gets the earlier image back and can free it if it was its own.
        return reinterpret_cast<LRESULT>(previous);
    }
    case BCM_SETIMAGELIST:
        if (!lParam)
        {
            return FALSE;
        }
        // The structure is copied, so the sender's may go away; the image list it names is not,
        // and must outlive its use here.
        state.imageList = *reinterpret_cast<const BUTTON_IMAGELIST*>(lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case BCM_GETIMAGELIST:
        if (!lParam)
        {
            return FALSE;
        }
        *reinterpret_cast<BUTTON_IMAGELIST*>(lParam) = state.imageList;
        return TRUE;
    case BCM_SETTEXTMARGIN:
        if (!lParam)
        {
            return FALSE;
        }
        state.textMargin = *reinterpret_cast<const RECT*>(lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case BCM_GETTEXTMARGIN:
        if (!lParam)
        {
            return FALSE;
        }
        *reinterpret_cast<RECT*>(lParam) = state.textMargin;
        return TRUE;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// A press tracked until its release: a click when it ends over the button.
LRESULT OnMouse(HWND hwnd, ButtonState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_LBUTTONDOWN:
    // The second press of a double click counts as a press like the first, so quick clicks all
    // register. BN_DOUBLECLICKED is sent on top of that, and only with BS_NOTIFY.
    case WM_LBUTTONDBLCLK:
        SetFocus(hwnd);
        // With the capture, moves and the release arrive here even when the pointer has left the
        // button.
        SetCapture(hwnd);
        state.tracking = true;
        SetPushed(hwnd, state, true);
        if (message == WM_LBUTTONDBLCLK && (StyleOf(hwnd) & BS_NOTIFY))
        {
            NotifyParent(hwnd, BN_DOUBLECLICKED);
        }
        return 0;
    case WM_MOUSEMOVE:
    {
        // The request for WM_MOUSELEAVE is used up once that message comes, so it is made anew
        // each time the pointer enters.
        if (!state.hot)
        {
            state.hot = true;
            TRACKMOUSEEVENT track;
            track.dwFlags = TME_LEAVE;
            track.hwndTrack = hwnd;
            TrackMouseEvent(&track);
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        if (state.tracking)
        {
            RECT client;
            GetClientRect(hwnd, &client);
            int x = GET_X_LPARAM(lParam);
            int y = GET_Y_LPARAM(lParam);
            // The button comes up when the pointer leaves and goes down again when it returns. The
            // right and bottom edges lie outside: at a width of 80, x = 79 is in and x = 80 is
            // out.
            SetPushed(hwnd, state,
                      x >= client.left && x < client.right && y >= client.top && y < client.bottom);
        }
        return 0;
    }
    case WM_MOUSELEAVE:
        state.hot = false;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_LBUTTONUP:
        if (state.tracking)
        {
            // Cleared before ReleaseCapture, which brings WM_CAPTURECHANGED: that case would
            // otherwise take this release for a capture lost to another window.
            state.tracking = false;
            // The look already tells whether the pointer was last over the button, so no second
            // hit test is needed. It is read before it is reset below.
            bool inside = state.pushed;
            ReleaseCapture();
            SetPushed(hwnd, state, false);
            if (inside)
            {
                Click(hwnd);
            }
        }
        return 0;
    case WM_CAPTURECHANGED:
        // The capture went elsewhere in the middle of a press, so the press ends without a click.
        if (state.tracking)
        {
            state.tracking = false;
            SetPushed(hwnd, state, false);
        }
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// The space bar pushes and clicks; the focus shows and may be reported.
LRESULT OnKeyboardAndFocus(HWND hwnd, ButtonState& state, UINT message, WPARAM wParam,
                           LPARAM lParam)
{
    switch (message)
    {
    case WM_KEYDOWN:
        if (wParam == static_cast<WPARAM>(VK_SPACE))
        {
            SetPushed(hwnd, state, true);
        }
        return 0;
    case WM_KEYUP:
        // The button must still be pushed, since losing the focus cancels the press, and no mouse
        // press may be going on, as that one ends with its own release.
        if (wParam == static_cast<WPARAM>(VK_SPACE) && state.pushed && !state.tracking)
        {
            SetPushed(hwnd, state, false);
            Click(hwnd);
        }
        return 0;
    case WM_SETFOCUS:
        state.focused = true;
        InvalidateRect(hwnd, nullptr, TRUE);
        if (StyleOf(hwnd) & BS_NOTIFY)
        {
            NotifyParent(hwnd, BN_SETFOCUS);
        }
        return 0;
    case WM_KILLFOCUS:
        state.focused = false;
        // Drops a space press whose key-up will go to another window. A mouse press keeps its
        // look, as it holds the capture and ends by itself.
        if (!state.tracking)
        {
            state.pushed = false;
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        if (StyleOf(hwnd) & BS_NOTIFY)
        {
            NotifyParent(hwnd, BN_KILLFOCUS);
        }
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// Pairs each message with the handler whose switch has a case for it. A message added to a switch
// must be listed here too, or it goes to the default procedure.
constexpr MessageRoute<ButtonState> kButtonRoutes[] = {
    {WM_NCHITTEST, &OnWindowMessage},
    {WM_SETTEXT, &OnWindowMessage},
    {WM_ENABLE, &OnWindowMessage},
    {WM_GETDLGCODE, &OnWindowMessage},
    {BM_GETCHECK, &OnStateMessage},
    {BM_SETCHECK, &OnStateMessage},
    {BM_GETSTATE, &OnStateMessage},
    {BM_SETSTATE, &OnStateMessage},
    {BM_SETSTYLE, &OnStateMessage},
    {BM_CLICK, &OnStateMessage},
    {BM_GETIMAGE, &OnFaceMessage},
    {BM_SETIMAGE, &OnFaceMessage},
    {BCM_SETIMAGELIST, &OnFaceMessage},
    {BCM_GETIMAGELIST, &OnFaceMessage},
    {BCM_SETTEXTMARGIN, &OnFaceMessage},
    {BCM_GETTEXTMARGIN, &OnFaceMessage},
    {WM_LBUTTONDOWN, &OnMouse},
    {WM_LBUTTONDBLCLK, &OnMouse},
    {WM_MOUSEMOVE, &OnMouse},
    {WM_MOUSELEAVE, &OnMouse},
    {WM_LBUTTONUP, &OnMouse},
    {WM_CAPTURECHANGED, &OnMouse},
    {WM_KEYDOWN, &OnKeyboardAndFocus},
    {WM_KEYUP, &OnKeyboardAndFocus},
    {WM_SETFOCUS, &OnKeyboardAndFocus},
    {WM_KILLFOCUS, &OnKeyboardAndFocus},
};
} // namespace

LRESULT ButtonProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    ButtonState& state = ControlStateOf<ButtonState>(hwnd);
    // Painting and font messages are tried first, and the font only if it was not a painting
    // message. The one that takes the message sets the result; the rest go by the table.
    if (LRESULT result;
        HandlePaintMessage(hwnd, message, wParam, result, [&](HDC dc) { Paint(hwnd, dc); }) ||
        HandleFontMessage(hwnd, message, wParam, lParam, state.font, result))
    {
        return result;
    }
    if (MessageHandler<ButtonState> handler = HandlerOf(kButtonRoutes, message))
    {
        return handler(hwnd, state, message, wParam, lParam);
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
} // namespace platform::ui::detail
