// The header control: its items, their painting in both looks, and the
// mouse on items and dividers.

#include "platform/ui/controls/header.h"

#include "platform/ui/controls/control_util.h"
#include "platform/ui/image.h"
#include "platform/ui/input.h"
#include "platform/ui/metrics.h"
#include "platform/ui/theme_internal.h"

#include <algorithm>
#include <string>
#include <vector>

namespace platform::ui::detail
{
namespace
{
// The comparison is strict, so a divider reaches 3 pixels to either side of its edge.
constexpr int kDividerZone = 4;
constexpr int kTextPadding = 6;

struct HeaderItem
{
    std::u16string text;
    int width = 0;
    int format = HDF_LEFT | HDF_STRING;
    LPARAM param = 0;
    int image = 0;
};

// The indexes hot, pressed and tracking are -1 when there is no such item. A button press starts
// either a divider drag or an item press, and both hold the mouse capture until they end.
struct HeaderState : ControlState
{
    std::vector<HeaderItem> items;
    HFONT font = nullptr;
    int hot = -1;
    int pressed = -1;
    // Whether the pointer is still over the pressed item; it decides both the pressed look and
    // whether the release counts as a click.
    bool pressedInside = false;
    int tracking = -1; // the item whose divider is dragged
    // Widths during a drag are worked out from these two starting values and not from the last
    // move, so a stretch clamped at zero doesn't shift the divider against the pointer.
    int trackStartX = 0;
    int trackStartWidth = 0;
};

int Count(const HeaderState& state)
{
    return static_cast<int>(state.items.size());
}

// The index must be valid. Positions aren't stored but summed from the widths before the item:
// widths 50, 30 and 70 put item 2 at 80 to 150.
RECT ItemRect(HWND hwnd, const HeaderState& state, int index)
{
    RECT client;
    GetClientRect(hwnd, &client);
    int left = 0;
    for (int i = 0; i < index; ++i)
    {
        left += state.items[static_cast<std::size_t>(i)].width;
    }
    return RECT{left, 0, left + state.items[static_cast<std::size_t>(index)].width, client.bottom};
}

// The item under x and whether x is on its right divider.
HDHITTESTINFO Hit(HWND hwnd, const HeaderState& state, POINT point)
{
    HDHITTESTINFO hit;
    hit.pt = point;
    RECT client;
    GetClientRect(hwnd, &client);
    if (point.y < 0 || point.y >= client.bottom)
    {
        hit.flags = HHT_NOWHERE;
        return hit;
    }
    if (point.x < 0)
    {
        hit.flags = HHT_TOLEFT;
        return hit;
    }
    int right = 0;
    for (int i = 0; i < Count(state); ++i)
    {
        right += state.items[static_cast<std::size_t>(i)].width;
        // The divider is tested before the item, so it also takes the first pixels of the item to
        // its right.
        if (std::abs(point.x - right) < kDividerZone)
        {
            // Of two dividers close together, the later one (a narrow item grows again).
            int last = i;
            // With widths 50, 0 and 70 and x at 51, both item 0 and item 1 end at 50, so the loop
            // moves on to item 1. Without that step the item of width zero could not be dragged
            // open.
            int edge = right;
            while (
                last + 1 < Count(state) &&
                std::abs(point.x - (edge + state.items[static_cast<std::size_t>(last + 1)].width)) <
                    kDividerZone)
            {
                ++last;
                edge += state.items[static_cast<std::size_t>(last)].width;
            }
            hit.iItem = last;
            hit.flags = HHT_ONDIVIDER;
            return hit;
        }
        // Earlier items have been ruled out by now, so being left of this edge is enough.
        if (point.x < right)
        {
            hit.iItem = i;
            hit.flags = HHT_ONHEADER;
            return hit;
        }
    }
    hit.flags = HHT_NOWHERE;
    return hit;
}

// Returns the parent's answer, which the callers of the asking notifications take as a refusal
// when it isn't zero. Without a parent the answer is 0, so nothing is refused. The data is passed
// by pointer, so the parent can change it before the caller reads it again.
LRESULT Notify(HWND hwnd, UINT code, int item, HDITEMW* data, int button = 0)
{
    NMHEADERW header;
    header.hdr.hwndFrom = hwnd;
    header.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    header.hdr.code = code;
    header.iItem = item;
    header.iButton = button;
    header.pitem = data;
    HWND parent = GetParent(hwnd);
    return parent ? SendMessageW(parent, WM_NOTIFY, header.hdr.idFrom,
                                 reinterpret_cast<LPARAM>(&header))
                  : 0;
}

// Fills in just the fields that the mask asks for and leaves the others as the caller set them.
void Read(const HeaderItem& item, HDITEMW& out)
{
    if (out.mask & HDI_WIDTH)
    {
        out.cxy = item.width;
    }
    if (out.mask & HDI_FORMAT)
    {
        out.fmt = item.format;
    }
    if (out.mask & HDI_LPARAM)
    {
        out.lParam = item.param;
    }
    if (out.mask & HDI_IMAGE)
    {
        out.iImage = item.image;
    }
    if ((out.mask & HDI_TEXT) && out.pszText && out.cchTextMax > 0)
    {
        // One place is kept for the terminator: a buffer of 5 gets 4 characters and a zero.
        std::size_t n = std::min(item.text.size(), static_cast<std::size_t>(out.cchTextMax - 1));
        std::copy_n(item.text.begin(), n, out.pszText);
        out.pszText[n] = 0;
    }
}

// The counterpart of Read: fields outside the mask keep their value, so a new item keeps its
// defaults for what the caller left out.
void Write(const HDITEMW& in, HeaderItem& item)
{
    if (in.mask & HDI_WIDTH)
    {
        // Hit and ItemRect sum the widths, and a negative one would make the edges run backwards.
        item.width = std::max(0, in.cxy);
    }
    if (in.mask & HDI_FORMAT)
    {
        item.format = in.fmt;
    }
    if (in.mask & HDI_LPARAM)
    {
        item.param = in.lParam;
    }
    if (in.mask & HDI_IMAGE)
    {
        item.image = in.iImage;
    }
    if (in.mask & HDI_TEXT)
    {
        // The text is copied, so the caller's buffer needn't outlive the call. A null pointer
        // clears the text.
        item.text = in.pszText ? std::u16string(in.pszText) : std::u16string();
    }
}

// A change of an item, asked for and told; false when refused.
bool Change(HWND hwnd, HeaderState& state, int index, const HDITEMW& change)
{
    // The parent gets a copy, so fields it overwrites don't alter the change that is applied
    // below.
    HDITEMW asked = change;
    if (Notify(hwnd, HDN_ITEMCHANGINGW, index, &asked))
    {
        return false;
    }
    Write(change, state.items[static_cast<std::size_t>(index)]);
    InvalidateRect(hwnd, nullptr, TRUE);
    HDITEMW told = change;
    Notify(hwnd, HDN_ITEMCHANGEDW, index, &told);
    return true;
}

int HeightOf(HWND hwnd, const HeaderState& state)
{
    // The text is centred vertically, so the 8 extra pixels split into 4 above and 4 below: a font
    // height of 16 gives 24.
    return FontHeight(hwnd, state.font) + 8;
}

void Paint(HWND hwnd, HDC dc, const HeaderState& state)
{
    RECT client;
    GetClientRect(hwnd, &client);
    HGDIOBJ oldFont = SelectObject(dc, ControlFont(state.font));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(IsWindowEnabled(hwnd) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    int right = 0;
    for (int i = 0; i < Count(state); ++i)
    {
        const HeaderItem& item = state.items[static_cast<std::size_t>(i)];
        RECT r = ItemRect(hwnd, state, i);
        right = r.right;
        // Pressed wins over hot, but only while the pointer is over the item; dragged off, the
        // item loses its pressed look though the press goes on.
        const int partState = (i == state.pressed && state.pressedInside) ? HIS_PRESSED
                              : (i == state.hot)                          ? HIS_HOT
                                                                          : HIS_NORMAL;
        DrawPart(dc, ThemeClass::Header, HP_HEADERITEM, partState, r);
        RECT text{r.left + kTextPadding, r.top, r.right - kTextPadding, r.bottom};
        UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
        switch (item.format & HDF_JUSTIFYMASK)
        {
        case HDF_RIGHT:
            format |= DT_RIGHT;
            break;
        case HDF_CENTER:
            format |= DT_CENTER;
            break;
        default:
            break;
        }
        DrawTextW(dc, item.text.c_str(), static_cast<int>(item.text.size()), &text, format);
    }
    if (right < client.right)
    {
        // What is right of the last item looks like an empty item.
        RECT rest{right, 0, client.right + 2, client.bottom};
        // The rectangle runs 2 pixels past the client area, which keeps the right edge of this
        // empty item out of sight.
        DrawPart(dc, ThemeClass::Header, HP_HEADERITEM, HIS_NORMAL, rest);
    }
    SelectObject(dc, oldFont);
}

LRESULT OnItems(HWND hwnd, HeaderState& state, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Not every message carries an index in wParam, so valid is checked just in the cases that use
    // it.
    const int index = static_cast<int>(wParam);
    const bool valid = index >= 0 && index < Count(state);
    switch (message)
    {
    case HDM_GETITEMCOUNT:
        return Count(state);
    case HDM_INSERTITEMW:
    {
        const auto* in = reinterpret_cast<const HDITEMW*>(lParam);
        if (!in || index < 0)
        {
            return -1;
        }
        HeaderItem item;
        Write(*in, item);
        // An index past the end appends: 10 with 3 items inserts at 3, and the caller gets the
        // real place back.
        const int at = std::min(index, Count(state));
        state.items.insert(state.items.begin() + at, std::move(item));
        InvalidateRect(hwnd, nullptr, TRUE);
        return at;
    }
    case HDM_DELETEITEM:
        if (!valid)
        {
            return FALSE;
        }
        state.items.erase(state.items.begin() + index);
        // Both are indexes, and after the erase they could mean a different item.
        state.hot = state.pressed = -1;
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case HDM_GETITEMW:
        if (!valid || !lParam)
        {
            return FALSE;
        }
        Read(state.items[static_cast<std::size_t>(index)], *reinterpret_cast<HDITEMW*>(lParam));
        return TRUE;
    case HDM_SETITEMW:
        if (!valid || !lParam)
        {
            return FALSE;
        }
        // Goes through Change, so the parent can refuse and the result is then FALSE; inserting
        // and deleting don't ask.
        return Change(hwnd, state, index, *reinterpret_cast<const HDITEMW*>(lParam));
    case HDM_GETITEMRECT:
        if (!valid || !lParam)
        {
            return FALSE;
        }
        *reinterpret_cast<RECT*>(lParam) = ItemRect(hwnd, state, index);
        return TRUE;
    case HDM_HITTEST:
    {
        auto* hit = reinterpret_cast<HDHITTESTINFO*>(lParam);
        if (!hit)
        {
            return -1;
        }
        *hit = Hit(hwnd, state, hit->pt);
        return hit->iItem;
    }
    case HDM_LAYOUT:
    {
        auto* layout = reinterpret_cast<HDLAYOUT*>(lParam);
        if (!layout || !layout->prc || !layout->pwpos)
        {
            return FALSE;
        }
        // A hidden header still answers but takes up no height, so the caller's area stays whole.
        const int height = (StyleOf(hwnd) & HDS_HIDDEN) ? 0 : HeightOf(hwnd, state);
        RECT& area = *layout->prc;
        *layout->pwpos =
            WINDOWPOS{hwnd, nullptr, area.left, area.top, area.right - area.left, height, 0};
        // Nothing is moved here; the caller gets the header's place and the area left below it. An
        // area from 0 to 200 with a height of 24 continues from 24.
        area.top += height;
        return TRUE;
    }
    default:
        return 0;
    }
}

// Ends a divider drag, either on release or because the parent refused a move. With apply false
// the width isn't set here, but widths already set by HDS_FULLDRAG moves stay.
void EndTrack(HWND hwnd, HeaderState& state, int x, bool apply)
{
    // Cleared before the capture is released, because ReleaseCapture sends WM_CAPTURECHANGED and
    // its handler looks at tracking.
    const int index = std::exchange(state.tracking, -1);
    if (GetCapture() == hwnd)
    {
        ReleaseCapture();
    }
    HDITEMW width;
    width.mask = HDI_WIDTH;
    // A start width of 100, pressed at x 98 and released at x 60, gives 62.
    width.cxy = std::max(0, state.trackStartWidth + x - state.trackStartX);
    Notify(hwnd, HDN_ENDTRACKW, index, &width);
    if (apply)
    {
        // The parent is asked again through HDN_ITEMCHANGINGW and can still refuse the width.
        Change(hwnd, state, index, width);
    }
}

LRESULT OnMouse(HWND hwnd, HeaderState& state, UINT message, WPARAM, LPARAM lParam)
{
    POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // WM_MOUSELEAVE carries no position; its case doesn't use this result.
    HDHITTESTINFO hit = Hit(hwnd, state, point);
    switch (message)
    {
    case WM_LBUTTONDOWN:
        if (hit.flags & HHT_ONDIVIDER)
        {
            HDITEMW width;
            width.mask = HDI_WIDTH;
            width.cxy = state.items[static_cast<std::size_t>(hit.iItem)].width;
            // A nonzero answer forbids the drag, and neither the state nor the capture has changed
            // yet.
            if (Notify(hwnd, HDN_BEGINTRACKW, hit.iItem, &width))
            {
                return 0;
            }
            state.tracking = hit.iItem;
            state.trackStartX = point.x;
            // Read back after the notification, so a width that the parent wrote into the
            // structure becomes the starting width.
            state.trackStartWidth = width.cxy;
            // With the capture, moves and the release arrive even when the pointer leaves the
            // narrow header.
            SetCapture(hwnd);
        }
        else if ((hit.flags & HHT_ONHEADER) && (StyleOf(hwnd) & HDS_BUTTONS))
        {
            state.pressed = hit.iItem;
            state.pressedInside = true;
            SetCapture(hwnd);
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case WM_LBUTTONDBLCLK:
        if (hit.flags & HHT_ONDIVIDER)
        {
            Notify(hwnd, HDN_DIVIDERDBLCLICKW, hit.iItem, nullptr);
        }
        else if (hit.flags & HHT_ONHEADER)
        {
            Notify(hwnd, HDN_ITEMDBLCLICKW, hit.iItem, nullptr);
        }
        return 0;
    case WM_MOUSEMOVE:
        // A drag comes first, then a press; hot items are followed only when neither is going on.
        if (state.tracking >= 0)
        {
            HDITEMW width;
            width.mask = HDI_WIDTH;
            width.cxy = std::max(0, state.trackStartWidth + point.x - state.trackStartX);
            if (Notify(hwnd, HDN_TRACKW, state.tracking, &width))
            {
                EndTrack(hwnd, state, point.x, false);
            }
            else if (StyleOf(hwnd) & HDS_FULLDRAG)
            {
                // With HDS_FULLDRAG the item follows each move; otherwise its width changes on
                // release.
                Change(hwnd, state, state.tracking, width);
            }
            return 0;
        }
        if (state.pressed >= 0)
        {
            // The divider zone inside the item counts as outside, so releasing there is no click.
            bool inside = hit.iItem == state.pressed && (hit.flags & HHT_ONHEADER);
            if (inside != state.pressedInside)
            {
                state.pressedInside = inside;
                InvalidateRect(hwnd, nullptr, TRUE);
            }
            return 0;
        }
        if ((StyleOf(hwnd) & HDS_HOTTRACK) || IsAppThemed())
        {
            int hot = (hit.flags & HHT_ONHEADER) ? hit.iItem : -1;
            if (hot != state.hot)
            {
                state.hot = hot;
                InvalidateRect(hwnd, nullptr, TRUE);
                TRACKMOUSEEVENT track;
                track.dwFlags = TME_LEAVE;
                track.hwndTrack = hwnd;
                // WM_MOUSELEAVE is sent only on request, and each request serves once. Without it
                // the item would stay hot after the pointer has left.
                TrackMouseEvent(&track);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        if (state.tracking >= 0)
        {
            EndTrack(hwnd, state, point.x, true);
        }
        else if (state.pressed >= 0)
        {
            // Taken out before ReleaseCapture, so that WM_CAPTURECHANGED finds no press left to
            // cancel.
            const int pressed = std::exchange(state.pressed, -1);
            const bool inside = state.pressedInside;
            ReleaseCapture();
            InvalidateRect(hwnd, nullptr, TRUE);
            if (inside)
            {
                // Told last, when the press is over and the capture is free, since the parent may
                // send messages back to the header from its handler.
                Notify(hwnd, HDN_ITEMCLICKW, pressed, nullptr);
            }
        }
        return 0;
    case WM_MOUSELEAVE:
        if (state.hot >= 0)
        {
            state.hot = -1;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    default:
        return 0;
    }
}
} // namespace

LRESULT HeaderProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    HeaderState& state = ControlStateOf<HeaderState>(hwnd);
    // The whole range goes to OnItems, which answers 0 for messages it doesn't know.
    if (message >= HDM_FIRST && message <= HDM_SETITEMW)
    {
        return OnItems(hwnd, state, message, wParam, lParam);
    }
    if (LRESULT result; HandlePaintMessage(hwnd, message, wParam, result,
                                           [&](HDC dc) { Paint(hwnd, dc, state); }) ||
                        HandleFontMessage(hwnd, message, wParam, lParam, state.font, result))
    {
        return result;
    }
    switch (message)
    {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE:
    case WM_MOUSELEAVE:
        return OnMouse(hwnd, state, message, wParam, lParam);
    case WM_CAPTURECHANGED:
        // The capture went to another window, so the drag is dropped without HDN_ENDTRACKW and
        // without a last change of width. A press ends the same way, without a click.
        if (state.tracking >= 0 && reinterpret_cast<HWND>(lParam) != hwnd)
        {
            state.tracking = -1;
        }
        if (state.pressed >= 0 && reinterpret_cast<HWND>(lParam) != hwnd)
        {
            state.pressed = -1;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case WM_SETCURSOR:
    {
        // WM_SETCURSOR carries no coordinates, so the pointer is asked for and converted to client
        // coordinates for Hit.
        POINT point;
        GetCursorPos(&point);
        ScreenToClient(hwnd, &point);
        // During a drag the sizing cursor stays even where the pointer is off the divider, for
        // instance when the width is held at zero.
        if (state.tracking >= 0 || (Hit(hwnd, state, point).flags & HHT_ONDIVIDER))
        {
            SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
            return TRUE;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    case WM_THEMECHANGED:
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}
} // namespace platform::ui::detail
