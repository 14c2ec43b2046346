// The static control.

#include "platform/ui/controls/control_util.h"
#include "platform/ui/image.h"
#include "platform/ui/metrics.h"

namespace platform::ui::detail
{
namespace
{
// The image handle may be an HICON or an HBITMAP, and imageIsIcon says which cast is right.
// SetImage writes both together; changing one alone would pass a handle to the wrong GDI calls.
struct StaticState : ControlState
{
    HFONT font = nullptr;
    HANDLE image = nullptr;
    bool imageIsIcon = false;
};

// The kind is a number in the low five bits, not a set of flags: SS_ICON (3) has the bits of
// SS_CENTER and SS_RIGHT. Compare the masked value and don't test single bits.
LONG KindOf(HWND hwnd)
{
    return StyleOf(hwnd) & SS_TYPEMASK;
}

// Turns the style into DrawTextW flags. SS_RIGHT with SS_CENTERIMAGE, for example, starts as
// right-aligned with word breaks and ends as right-aligned on a single, vertically centred line.
UINT TextFormat(LONG style)
{
    UINT format = DT_EXPANDTABS;
    switch (style & SS_TYPEMASK)
    {
    case SS_CENTER:
        format |= DT_CENTER | DT_WORDBREAK;
        break;
    case SS_RIGHT:
        format |= DT_RIGHT | DT_WORDBREAK;
        break;
    case SS_SIMPLE:
        // Assigned, not added: a simple text does not expand tabs either.
        format = DT_SINGLELINE;
        break;
    case SS_LEFTNOWORDWRAP:
        break;
    default:
        format |= DT_WORDBREAK;
        break;
    }
    if (style & SS_NOPREFIX)
    {
        format |= DT_NOPREFIX;
    }
    if (style & SS_CENTERIMAGE)
    {
        // DT_VCENTER works only together with DT_SINGLELINE, so wrapping has to go.
        format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
    }
    // The ellipsis style is a two-bit value, and SS_WORDELLIPSIS has both bits set, so it is
    // compared as a whole.
    switch (style & SS_ELLIPSISMASK)
    {
    case SS_ENDELLIPSIS:
        format |= DT_END_ELLIPSIS;
        break;
    case SS_PATHELLIPSIS:
        format |= DT_PATH_ELLIPSIS;
        break;
    case SS_WORDELLIPSIS:
        format |= DT_WORD_ELLIPSIS;
        break;
    default:
        break;
    }
    return format;
}

void PaintImage(HWND hwnd, HDC dc, const StaticState& state, const RECT& client)
{
    if (!state.image)
    {
        return;
    }
    if (StyleOf(hwnd) & SS_CENTERIMAGE)
    {
        DrawImageCentered(dc, client, state.image, state.imageIsIcon, false);
        return;
    }
    if (state.imageIsIcon)
    {
        // Zero sizes without DI_DEFAULTSIZE draw the icon at its own size.
        DrawIconEx(dc, 0, 0, static_cast<HICON>(state.image), 0, 0, 0, nullptr, DI_NORMAL);
        return;
    }
    BITMAP info;
    if (GetObjectW(static_cast<HGDIOBJ>(state.image), sizeof(info), &info))
    {
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, static_cast<HGDIOBJ>(state.image));
        BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
        // The bitmap is taken out of the memory DC before that is deleted, leaving it free to be
        // selected elsewhere.
        SelectObject(memory, old);
        DeleteDC(memory);
    }
}

// Kinds that fill or outline themselves return early; only icons, bitmaps and texts get as far as
// asking the parent for colours.
void PaintStatic(HWND hwnd, HDC dc)
{
    StaticState& state = ControlStateOf<StaticState>(hwnd);
    RECT client;
    GetClientRect(hwnd, &client);
    LONG kind = KindOf(hwnd);
    // The parent draws everything here, the background included.
    if (kind == SS_OWNERDRAW)
    {
        DRAWITEMSTRUCT item;
        item.CtlType = ODT_STATIC;
        item.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
        item.itemAction = ODA_DRAWENTIRE;
        item.itemState = IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED;
        item.hwndItem = hwnd;
        item.hDC = dc;
        item.rcItem = client;
        SendMessageW(GetParent(hwnd), WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
        return;
    }
    struct Shape
    {
        LONG kind;
        int color;
        bool frame;
    };
    const Shape shapes[] = {
        {SS_BLACKRECT, COLOR_3DDKSHADOW, false},  {SS_GRAYRECT, COLOR_3DSHADOW, false},
        {SS_WHITERECT, COLOR_3DHIGHLIGHT, false}, {SS_BLACKFRAME, COLOR_3DDKSHADOW, true},
        {SS_GRAYFRAME, COLOR_3DSHADOW, true},     {SS_WHITEFRAME, COLOR_3DHIGHLIGHT, true}};
    for (const Shape& shape : shapes)
    {
        if (shape.kind == kind)
        {
            (shape.frame ? FrameRect : FillRect)(dc, &client, GetSysColorBrush(shape.color));
            return;
        }
    }
    if (kind == SS_ETCHEDHORZ || kind == SS_ETCHEDVERT || kind == SS_ETCHEDFRAME)
    {
        UINT sides = kind == SS_ETCHEDHORZ ? BF_TOP : kind == SS_ETCHEDVERT ? BF_LEFT : BF_RECT;
        DrawEdge(dc, &client, EDGE_ETCHED, sides);
        return;
    }
    HBRUSH background = AskParentColors(hwnd, dc, WM_CTLCOLORSTATIC);
    // A null brush means that what lies beneath should show through, so nothing is filled.
    if (background && background != GetStockObject(NULL_BRUSH))
    {
        FillRect(dc, &client, background);
    }
    if (kind == SS_ICON || kind == SS_BITMAP)
    {
        PaintImage(hwnd, dc, state, client);
        return;
    }
    // Must follow AskParentColors, so that the grey replaces a text colour the parent has set in
    // the DC.
    if (!IsWindowEnabled(hwnd))
    {
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    }
    HGDIOBJ oldFont = SelectObject(dc, ControlFont(state.font));
    std::u16string text = GetWindowTextString(hwnd);
    DrawTextW(dc, text.c_str(), -1, &client, TextFormat(StyleOf(hwnd)));
    SelectObject(dc, oldFont);
}

// A bitmap or icon static takes the picture's size unless told otherwise.
void FitToImage(HWND hwnd, const StaticState& state)
{
    // Resizes nothing when the image is centred or SS_REALSIZECONTROL is set. If the bitmap can't
    // be read, the size stays 0 by 0 and the control keeps its own.
    LONG style = StyleOf(hwnd);
    if (!state.image || (style & (SS_CENTERIMAGE | SS_REALSIZECONTROL)))
    {
        return;
    }
    SIZE size{};
    if (state.imageIsIcon)
    {
        GetIconSize(static_cast<HICON>(state.image), &size);
    }
    else
    {
        BITMAP info;
        if (GetObjectW(static_cast<HGDIOBJ>(state.image), sizeof(info), &info))
        {
            size = SIZE{info.bmWidth, info.bmHeight};
        }
    }
    if (size.cx > 0 && size.cy > 0)
    {
        SetWindowPos(hwnd, nullptr, 0, 0, size.cx, size.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// Hands back the old image without deleting it; freeing it is left to whoever sent the message.
HANDLE SetImage(HWND hwnd, StaticState& state, HANDLE image, bool icon)
{
    HANDLE previous = state.image;
    state.image = image;
    state.imageIsIcon = icon;
    FitToImage(hwnd, state);
    InvalidateRect(hwnd, nullptr, TRUE);
    return previous;
}
} // namespace

// Painting and font messages are offered to the shared helpers first; the switch sees only what
// they did not handle.
LRESULT StaticProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    StaticState& state = ControlStateOf<StaticState>(hwnd);
    if (LRESULT result;
        HandlePaintMessage(hwnd, message, wParam, result, [&](HDC dc) { PaintStatic(hwnd, dc); }) ||
        HandleFontMessage(hwnd, message, wParam, lParam, state.font, result))
    {
        return result;
    }
    switch (message)
    {
    case WM_NCCREATE:
        // WM_NCCREATE comes before the first WM_NCCALCSIZE, so the edge is already counted when
        // the client area is first measured.
        if (StyleOf(hwnd) & SS_SUNKEN)
        {
            SetWindowLongW(hwnd, GWL_EXSTYLE, ExStyleOf(hwnd) | WS_EX_STATICEDGE);
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_NCHITTEST:
        return (StyleOf(hwnd) & SS_NOTIFY) ? DefWindowProcW(hwnd, message, wParam, lParam)
                                           : HTTRANSPARENT;
    case WM_SETTEXT:
    {
        // The default procedure stores the text first; the repaint then reads it back from the
        // window.
        LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return result;
    }
    case STM_SETICON:
        return reinterpret_cast<LRESULT>(
            SetImage(hwnd, state, reinterpret_cast<HANDLE>(wParam), true));
    case STM_GETICON:
        return reinterpret_cast<LRESULT>(state.imageIsIcon ? state.image : nullptr);
    case STM_SETIMAGE:
        // Any type other than IMAGE_BITMAP is taken as an icon, so cursors are drawn through the
        // icon path too.
        return reinterpret_cast<LRESULT>(
            SetImage(hwnd, state, reinterpret_cast<HANDLE>(lParam), wParam != IMAGE_BITMAP));
    case STM_GETIMAGE:
        // Gives the image only if the kind asked for matches the kind held, so a caller asking for
        // a bitmap never receives an icon handle.
        return reinterpret_cast<LRESULT>((wParam != IMAGE_BITMAP) == state.imageIsIcon ? state.image
                                                                                       : nullptr);
    case WM_LBUTTONDOWN:
        if (StyleOf(hwnd) & SS_NOTIFY)
        {
            NotifyParent(hwnd, STN_CLICKED);
        }
        return 0;
    case WM_LBUTTONDBLCLK:
        if (StyleOf(hwnd) & SS_NOTIFY)
        {
            NotifyParent(hwnd, STN_DBLCLK);
        }
        return 0;
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, TRUE);
        if (StyleOf(hwnd) & SS_NOTIFY)
        {
            NotifyParent(hwnd, wParam ? STN_ENABLE : STN_DISABLE);
        }
        return 0;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}
} // namespace platform::ui::detail
