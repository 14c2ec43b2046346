// The tab control.

#include "platform/ui/controls/tab.h"

#include "platform/ui/controls/control_util.h"
#include "platform/ui/input.h"
#include "platform/ui/metrics.h"

#include <algorithm>

namespace platform::ui::detail
{
namespace
{
// Draws one row of tabs above a framed panel and keeps track of which tab is selected. The window
// procedure passes the control's own messages to one handler that edits the state, gives painting
// and font messages to shared helpers, and turns clicks and arrow keys into a choice of tab. No
// tab position is stored: painting, hit testing and the rectangle messages derive it from the same
// measuring functions, so they agree after a change of text, padding, images or size. A choice by
// click or arrow key asks the parent first, while setting the selection by message does not.
constexpr int kRowTop = 2;        // the tabs' top edge
constexpr int kSelectedRaise = 2; // the selected tab stands out by this much
constexpr int kDisplayInset = 2;  // the display area's inset from the frame
constexpr int kDefaultPaddingX = 6;
constexpr int kDefaultPaddingY = 3;
constexpr int kImageGap = 3;
constexpr COLORREF kFrame = RGB(0x89, 0x8C, 0x95);

struct Tab
{
    std::u16string text;
    // A negative index means no image; ImageWidth then reports 0 and the tab is laid out and drawn
    // as text alone.
    int image = -1;
    LPARAM param = 0;
    DWORD state = 0;
};

// selection and focus are indexes into tabs, or -1 for none, so code that inserts or erases tabs
// must shift both. They usually move together and part under TCS_BUTTONS, where TCM_SETCURFOCUS
// moves the focus alone. A fixed size of 0 means that the size is measured from the content. The
// font and the image list are borrowed handles: nothing here destroys them.
struct TabState : ControlState
{
    std::vector<Tab> tabs;
    HFONT font = nullptr;
    HIMAGELIST images = nullptr;
    int selection = -1;
    int focus = -1;
    int fixedWidth = 0;
    int fixedHeight = 0;
    int minWidth = 0;
    int paddingX = kDefaultPaddingX;
    int paddingY = kDefaultPaddingY;
    bool focused = false;
};

int Count(const TabState& state)
{
    return static_cast<int>(state.tabs.size());
}

// The index is compared as an int, so a selection of -1 that was cast to WPARAM becomes -1 again
// and is rejected. Paint relies on this when no tab is selected.
bool Valid(const TabState& state, WPARAM index)
{
    return static_cast<int>(index) >= 0 && static_cast<int>(index) < Count(state);
}

// Returns 0 when there is no list, no image or no size to be had, and then leaves *height
// untouched. Callers therefore set their height to 0 before the call.
int ImageWidth(const TabState& state, int image, int* height = nullptr)
{
    int width = 0;
    int h = 0;
    if (state.images && image >= 0 && ImageList_GetIconSize(state.images, &width, &h))
    {
        if (height)
        {
            *height = h;
        }
        return width;
    }
    return 0;
}

// Gives the one height shared by the whole row. A fixed height wins outright; otherwise it is the
// taller of a line of text and image 0 of the list, plus padding. With text 16 high, no images and
// the default padding of 3, that is 16 + 6 + 2 = 24. Image 0 stands for the whole list because an
// image list holds images of one size.
int RowHeight(HWND hwnd, const TabState& state)
{
    if (state.fixedHeight > 0)
    {
        return state.fixedHeight;
    }
    int imageHeight = 0;
    ImageWidth(state, 0, &imageHeight);
    return std::max(static_cast<int>(TextSize(hwnd, state.font, u"X").cy), imageHeight) +
           2 * state.paddingY + 2;
}

// The fixed width counts only with a fixed-width or owner-drawn style, unlike the fixed height,
// which applies under any style. Otherwise the text is measured: a text 40 wide with a 16 wide
// image and padding 6 gives 40 + 12 + 16 + 3 = 71, raised to minWidth if that is larger.
int TabWidth(HWND hwnd, const TabState& state, const Tab& tab)
{
    if (state.fixedWidth > 0 && (StyleOf(hwnd) & (TCS_FIXEDWIDTH | TCS_OWNERDRAWFIXED)))
    {
        return state.fixedWidth;
    }
    int image = ImageWidth(state, tab.image);
    int width = static_cast<int>(TextSize(hwnd, state.font, tab.text).cx) + 2 * state.paddingX +
                (image ? image + kImageGap : 0);
    return std::max(width, state.minWidth);
}

// Sums the widths of the tabs before this one, so its cost grows with the index. The index must be
// valid, since the vector is read without a check. The result is the plain rectangle, without the
// enlargement PaintTab gives the selected tab.
RECT TabRect(HWND hwnd, const TabState& state, int index)
{
    // Leaves room at the left for the first tab to grow by the raise when it is selected; its edge
    // then lies at 0 and is not cut off.
    int x = kSelectedRaise;
    for (int i = 0; i < index; ++i)
    {
        x += TabWidth(hwnd, state, state.tabs[static_cast<std::size_t>(i)]);
    }
    return RECT{x, kRowTop, x + TabWidth(hwnd, state, state.tabs[static_cast<std::size_t>(index)]),
                kRowTop + RowHeight(hwnd, state)};
}

// The right and bottom edges are exclusive, so a point on the border between two tabs belongs to
// the right one and no point hits two tabs. Returns -1 for a miss, which Choose accepts and
// ignores.
int HitTab(HWND hwnd, const TabState& state, POINT point)
{
    for (int i = 0; i < Count(state); ++i)
    {
        RECT r = TabRect(hwnd, state, i);
        if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom)
        {
            return i;
        }
    }
    return -1;
}

// Sends synchronously, so the header may live on the stack, and returns the parent's answer.
// Choose uses that answer as a veto for TCN_SELCHANGING.
LRESULT Notify(HWND hwnd, UINT code)
{
    NMHDR header;
    header.hwndFrom = hwnd;
    header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    header.code = code;
    return SendMessageW(GetParent(hwnd), WM_NOTIFY, header.idFrom,
                        reinterpret_cast<LPARAM>(&header));
}

// The user's choice of a tab, which the parent may refuse.
void Choose(HWND hwnd, TabState& state, int index)
{
    // This check lets callers pass a missed hit (-1) or a step past either end, such as from - 1
    // at the first tab, so the arrow keys stop at the ends instead of wrapping.
    if (index < 0 || index >= Count(state))
    {
        return;
    }
    // Choosing the selected tab again sends no notifications, but brings back a focus that
    // TCM_SETCURFOCUS may have moved elsewhere.
    if (index == state.selection)
    {
        state.focus = index;
        InvalidateRect(hwnd, nullptr, TRUE);
        return;
    }
    // The old selection must still be in place during this call, so that a parent asking for
    // TCM_GETCURSEL learns which tab is being left. The state changes before TCN_SELCHANGE for the
    // same reason: the parent then reads the new tab.
    if (Notify(hwnd, TCN_SELCHANGING))
    {
        return;
    }
    state.selection = state.focus = index;
    InvalidateRect(hwnd, nullptr, TRUE);
    Notify(hwnd, TCN_SELCHANGE);
}

void Line(HDC dc, int x1, int y1, int x2, int y2)
{
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
}

// Expects the control's font to be selected into dc already, as Paint does, because the text is
// drawn with whatever font is there.
void PaintTab(HWND hwnd, HDC dc, const TabState& state, int index)
{
    RECT r = TabRect(hwnd, state, index);
    const bool selected = index == state.selection;
    // The selected tab grows by 2 at the left, top and right. The extra row at the bottom paints
    // over the panel's frame in the panel's own colour, so tab and panel look joined.
    if (selected)
    {
        r.left -= kSelectedRaise;
        r.right += kSelectedRaise;
        r.top -= kSelectedRaise;
        r.bottom += 1; // over the display area's top line
    }
    // The parent draws the whole tab, including any frame and focus mark, within the already
    // enlarged rectangle. The tab's param travels along as itemData so the parent can tell what
    // the tab stands for.
    if (StyleOf(hwnd) & TCS_OWNERDRAWFIXED)
    {
        DRAWITEMSTRUCT item;
        item.CtlType = ODT_TAB;
        item.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
        item.itemID = static_cast<UINT>(index);
        item.itemAction = ODA_DRAWENTIRE;
        item.itemState = selected ? ODS_SELECTED : 0;
        item.hwndItem = hwnd;
        item.hDC = dc;
        item.rcItem = r;
        item.itemData = static_cast<ULONG_PTR>(state.tabs[static_cast<std::size_t>(index)].param);
        SendMessageW(GetParent(hwnd), WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
        return;
    }
    FillRectangle(dc, r, GetSysColor(selected ? COLOR_WINDOW : COLOR_3DFACE));
    HPEN pen = CreatePen(PS_SOLID, 1, kFrame);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // LineTo leaves out its end point, so the three strokes are chained: each of the first two
    // stops short of a corner that the next one starts on. The bottom edge stays open towards the
    // panel.
    Line(dc, r.left, r.bottom - 1, r.left, r.top);
    Line(dc, r.left, r.top, r.right - 1, r.top);
    Line(dc, r.right - 1, r.top, r.right - 1, r.bottom);
    // The pen must be out of the device context before it is deleted, as GDI does not delete a
    // selected object.
    SelectObject(dc, oldPen);
    DeleteObject(pen);

    const Tab& tab = state.tabs[static_cast<std::size_t>(index)];
    RECT content{r.left + state.paddingX, r.top, r.right - state.paddingX, r.bottom};
    int imageHeight = 0;
    // A width of 0 skips both the drawing and the shift of the text. Otherwise the text is centred
    // in what remains to the right of the image.
    if (int width = ImageWidth(state, tab.image, &imageHeight))
    {
        ImageList_Draw(state.images, tab.image, dc, content.left,
                       (r.top + r.bottom - imageHeight) / 2, ILD_TRANSPARENT);
        content.left += width + kImageGap;
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(IsWindowEnabled(hwnd) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    DrawTextW(dc, tab.text.c_str(), static_cast<int>(tab.text.size()), &content,
              DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
    if (state.focused && index == state.focus && !(StyleOf(hwnd) & TCS_FOCUSNEVER))
    {
        RECT mark{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
        DrawFocusRect(dc, &mark);
    }
}

void Paint(HWND hwnd, HDC dc, TabState& state)
{
    RECT client;
    GetClientRect(hwnd, &client);
    // Selected once for all tabs; PaintTab depends on it, and the old font goes back at the end.
    HGDIOBJ oldFont = SelectObject(dc, ControlFont(state.font));
    FillRectangle(dc, client, GetSysColor(COLOR_3DFACE));
    // Equals the bottom of the unselected tabs, so the panel's top frame line lies directly below
    // them, where the selected tab's extra row covers it.
    const int panelTop = kRowTop + RowHeight(hwnd, state);
    RECT panel{0, panelTop, client.right, client.bottom};
    FillRectangle(dc, panel, GetSysColor(COLOR_WINDOW));
    HBRUSH frame = CreateSolidBrush(kFrame);
    FrameRect(dc, &panel, frame);
    DeleteObject(frame);
    // The selected tab last: it overlaps its neighbours.
    for (int i = 0; i < Count(state); ++i)
    {
        if (i != state.selection)
        {
            PaintTab(hwnd, dc, state, i);
        }
    }
    if (Valid(state, static_cast<WPARAM>(state.selection)))
    {
        PaintTab(hwnd, dc, state, state.selection);
    }
    SelectObject(dc, oldFont);
}

// Converts between the control's rectangle and its display area, in the direction given by larger;
// the two directions undo each other. With a row height of 24, top is 2 + 24 + 2 = 28, so {0, 0,
// 200, 100} shrinks to {2, 28, 198, 98} and grows back from there.
void AdjustRect(HWND hwnd, const TabState& state, bool larger, RECT* rect)
{
    const int top = kRowTop + RowHeight(hwnd, state) + kDisplayInset;
    const int sign = larger ? -1 : 1;
    rect->left += sign * kDisplayInset;
    rect->top += sign * top;
    rect->right -= sign * kDisplayInset;
    rect->bottom -= sign * kDisplayInset;
}

LRESULT GetItem(const TabState& state, WPARAM index, LPARAM lParam)
{
    auto* item = reinterpret_cast<TCITEMW*>(lParam);
    if (!item || !Valid(state, index))
    {
        return FALSE;
    }
    const Tab& tab = state.tabs[index];
    if ((item->mask & TCIF_TEXT) && item->pszText && item->cchTextMax > 0)
    {
        // cchTextMax counts the terminator: a buffer of 5 receives at most 4 characters and a
        // zero. Longer text is cut without a failure being reported.
        const std::size_t copied =
            std::min(tab.text.size(), static_cast<std::size_t>(item->cchTextMax - 1));
        std::copy_n(tab.text.begin(), copied, item->pszText);
        item->pszText[copied] = 0;
    }
    if (item->mask & TCIF_IMAGE)
    {
        item->iImage = tab.image;
    }
    if (item->mask & TCIF_PARAM)
    {
        item->lParam = tab.param;
    }
    if (item->mask & TCIF_STATE)
    {
        item->dwState = tab.state & item->dwStateMask;
    }
    return TRUE;
}

// Changes just the fields named in the mask, so the same function fills a new tab, whose other
// fields keep their defaults, and updates an existing one. A null text pointer with TCIF_TEXT
// clears the text.
void SetItem(Tab& tab, const TCITEMW& item)
{
    if (item.mask & TCIF_TEXT)
    {
        tab.text = item.pszText ? std::u16string(item.pszText) : std::u16string();
    }
    if (item.mask & TCIF_IMAGE)
    {
        tab.image = item.iImage;
    }
    if (item.mask & TCIF_PARAM)
    {
        tab.param = item.lParam;
    }
    if (item.mask & TCIF_STATE)
    {
        // Bits outside dwStateMask survive: state 1 with mask 2 and dwState 3 becomes 1 | 2 = 3.
        tab.state = (tab.state & ~item.dwStateMask) | (item.dwState & item.dwStateMask);
    }
}

LRESULT HandleTabMessage(HWND hwnd, TabState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case TCM_GETITEMCOUNT:
        return Count(state);
    case TCM_INSERTITEMW:
    {
        if (!lParam)
        {
            return -1;
        }
        // An index past the end appends and a negative one inserts at the front; the index really
        // used is returned.
        const int index = std::clamp(static_cast<int>(wParam), 0, Count(state));
        Tab tab;
        SetItem(tab, *reinterpret_cast<const TCITEMW*>(lParam));
        state.tabs.insert(state.tabs.begin() + index, std::move(tab));
        if (state.selection < 0)
        {
            state.selection = state.focus = 0; // the first tab is selected from the start
        }
        else
        {
            // Keeps both on the same tab as before: with tab 1 selected, inserting at 0 or 1 makes
            // it tab 2, while inserting at 2 leaves it at 1.
            state.selection += state.selection >= index ? 1 : 0;
            state.focus += state.focus >= index ? 1 : 0;
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return index;
    }
    case TCM_DELETEITEM:
    {
        if (!Valid(state, wParam))
        {
            return FALSE;
        }
        const int index = static_cast<int>(wParam);
        state.tabs.erase(state.tabs.begin() + index);
        // An index on the erased tab becomes -1 and a later one moves down: erasing tab 1 turns a
        // selection of 3 into 2. No neighbour is selected in place of an erased tab, and the
        // parent is not notified.
        for (int* kept : {&state.selection, &state.focus})
        {
            *kept = *kept == index ? -1 : *kept - (*kept > index ? 1 : 0);
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case TCM_DELETEALLITEMS:
        state.tabs.clear();
        state.selection = state.focus = -1;
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case TCM_GETITEMW:
        return GetItem(state, wParam, lParam);
    case TCM_SETITEMW:
        if (!lParam || !Valid(state, wParam))
        {
            return FALSE;
        }
        SetItem(state.tabs[wParam], *reinterpret_cast<const TCITEMW*>(lParam));
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case TCM_GETITEMRECT:
        if (!lParam || !Valid(state, wParam))
        {
            return FALSE;
        }
        *reinterpret_cast<RECT*>(lParam) = TabRect(hwnd, state, static_cast<int>(wParam));
        return TRUE;
    case TCM_GETCURSEL:
        return state.selection;
    case TCM_SETCURSEL:
    {
        if (!Valid(state, wParam))
        {
            return -1;
        }
        const int previous = state.selection;
        // Set directly and not through Choose, so the parent is neither asked nor told.
        state.selection = state.focus = static_cast<int>(wParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return previous;
    }
    case TCM_GETCURFOCUS:
        return state.focus;
    case TCM_SETCURFOCUS:
        // Without buttons the focused tab is the selected one.
        if (StyleOf(hwnd) & TCS_BUTTONS)
        {
            state.focus = Valid(state, wParam) ? static_cast<int>(wParam) : state.focus;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        else
        {
            Choose(hwnd, state, static_cast<int>(wParam));
        }
        return 0;
    case TCM_HITTEST:
    {
        auto* info = reinterpret_cast<TCHITTESTINFO*>(lParam);
        if (!info)
        {
            return -1;
        }
        const int index = HitTab(hwnd, state, info->pt);
        info->flags = index < 0 ? TCHT_NOWHERE : TCHT_ONITEMLABEL;
        return index;
    }
    case TCM_ADJUSTRECT:
        if (lParam)
        {
            AdjustRect(hwnd, state, wParam != 0, reinterpret_cast<RECT*>(lParam));
        }
        return 0;
    case TCM_SETITEMSIZE:
    {
        // Measured before the new size is stored, because the message answers with the old size:
        // width in the low word, height in the high word. Without tabs the width is reported as 0.
        RECT first = Count(state) ? TabRect(hwnd, state, 0) : RECT{0, 0, 0, RowHeight(hwnd, state)};
        LRESULT previous = MAKELPARAM(static_cast<WORD>(first.right - first.left),
                                      static_cast<WORD>(first.bottom - first.top));
        // A zero in either half returns that dimension to measuring from the content.
        state.fixedWidth = LOWORD(static_cast<std::uintptr_t>(lParam));
        state.fixedHeight = HIWORD(static_cast<std::uintptr_t>(lParam));
        InvalidateRect(hwnd, nullptr, TRUE);
        return previous;
    }
    case TCM_SETPADDING:
        state.paddingX = LOWORD(static_cast<std::uintptr_t>(lParam));
        state.paddingY = HIWORD(static_cast<std::uintptr_t>(lParam));
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case TCM_SETMINTABWIDTH:
        return std::exchange(state.minWidth, std::max(0, static_cast<int>(lParam)));
    case TCM_GETROWCOUNT:
        return 1;
    case TCM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(state.images);
    case TCM_SETIMAGELIST:
    {
        HIMAGELIST previous = std::exchange(state.images, reinterpret_cast<HIMAGELIST>(lParam));
        InvalidateRect(hwnd, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(previous);
    }
    default:
        return 0;
    }
}
} // namespace

// The order matters: the control's own message range is dealt with first, then the shared paint
// and font helpers, and the switch sees what neither took. TCM_INSERTITEMW is the upper bound of
// the range, so a control message with a higher number would need this test widened.
LRESULT TabProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    TabState& state = ControlStateOf<TabState>(hwnd);
    if (message >= TCM_FIRST && message <= TCM_INSERTITEMW)
    {
        return HandleTabMessage(hwnd, state, message, wParam, lParam);
    }
    if (LRESULT result; HandlePaintMessage(hwnd, message, wParam, result,
                                           [&](HDC dc) { Paint(hwnd, dc, state); }) ||
                        HandleFontMessage(hwnd, message, wParam, lParam, state.font, result))
    {
        return result;
    }
    switch (message)
    {
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        state.focused = message == WM_SETFOCUS;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_LBUTTONDOWN:
    {
        // A click beside the tabs gives -1; the control still takes the focus, but Choose then
        // does nothing.
        const int index = HitTab(hwnd, state, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        // A click gives the control the focus (its keys then work at once)
        // unless it never takes it.
        if (!(StyleOf(hwnd) & TCS_FOCUSNEVER))
        {
            SetFocus(hwnd);
        }
        Choose(hwnd, state, index);
        return 0;
    }
    case WM_LBUTTONUP:
        if (HitTab(hwnd, state, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) >= 0)
        {
            Notify(hwnd, NM_CLICK);
        }
        return 0;
    case WM_KEYDOWN:
    {
        NMTCKEYDOWN key;
        key.hdr.hwndFrom = hwnd;
        key.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
        key.hdr.code = TCN_KEYDOWN;
        key.wVKey = static_cast<WORD>(wParam);
        key.flags = static_cast<UINT>(lParam >> 16);
        // The parent hears of the key before any tab changes, and its answer is not used. Keys
        // other than the arrows are reported too.
        SendMessageW(GetParent(hwnd), WM_NOTIFY, key.hdr.idFrom, reinterpret_cast<LPARAM>(&key));
        // Without a focused tab, stepping starts from tab 0, so the right arrow chooses tab 1.
        const int from = state.focus < 0 ? 0 : state.focus;
        if (wParam == static_cast<WPARAM>(VK_LEFT) || wParam == static_cast<WPARAM>(VK_UP))
        {
            Choose(hwnd, state, from - 1);
        }
        else if (wParam == static_cast<WPARAM>(VK_RIGHT) || wParam == static_cast<WPARAM>(VK_DOWN))
        {
            Choose(hwnd, state, from + 1);
        }
        return 0;
    }
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}
} // namespace platform::ui::detail
