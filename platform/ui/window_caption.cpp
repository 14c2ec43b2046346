// The frame a top-level window with a caption draws itself where no window
// manager frames it: a border and a caption bar with the window's title
// and the buttons it offers. The bar is what a person moves the window
// by, and its buttons give the window the commands a manager's frame
// gives: the close asked as the manager asks it (the window's own close
// decides), minimise and maximise where the window offers them.

#include "platform/ui/display_server.h"
#include "platform/ui/gdi_internal.h"
#include "platform/ui/gdi_objects.h"
#include "platform/ui/metrics.h"
#include "platform/ui/window_internal.h"

#include <array>
#include <vector>

namespace platform::ui::detail
{
namespace
{
// Named apart from the other parts' helpers that share a unity build.
namespace caption_bar
{
constexpr int kButtonWidth = 20;
constexpr int kButtonHeight = 16;
constexpr int kButtonGap = 2;

struct CaptionButton
{
    LRESULT hit;
    QRect rect; // window coordinates
    bool enabled;
};

// The band between the border and the client area.
QRect Band(const WindowData& data)
{
    const int frame = GetSystemMetrics(SM_CXFRAME);
    return QRect(frame, frame, data.rect.width() - 2 * frame, ClientInWindow(data).top() - frame);
}

// The buttons from the right: close, maximise, minimise.
std::vector<CaptionButton> Buttons(const WindowData& data)
{
    const LONG style = StyleOf(data.hwnd);
    const QRect band = Band(data);
    std::vector<CaptionButton> buttons;
    int right = band.right() - kButtonGap;
    const auto add = [&](LRESULT hit, bool enabled)
    {
        const QRect rect(right - kButtonWidth + 1, band.top() + (band.height() - kButtonHeight) / 2,
                         kButtonWidth, kButtonHeight);
        buttons.push_back({hit, rect, enabled});
        right = rect.left() - kButtonGap - 1;
    };
    if (style & WS_SYSMENU)
    {
        // Greyed while the window lets no one close it.
        add(HTCLOSE, SystemMenuAllows(data.hwnd, SC_CLOSE));
    }
    if ((style & WS_MAXIMIZEBOX) && SystemMenuAllows(data.hwnd, SC_MAXIMIZE))
    {
        add(HTMAXBUTTON, true);
    }
    if ((style & WS_MINIMIZEBOX) && SystemMenuAllows(data.hwnd, SC_MINIMIZE))
    {
        add(HTMINBUTTON, true);
    }
    return buttons;
}

TRIVERTEX Vertex(QPoint at, COLORREF colour)
{
    TRIVERTEX vertex;
    vertex.x = at.x();
    vertex.y = at.y();
    vertex.Red = static_cast<USHORT>(GetRValue(colour) << 8);
    vertex.Green = static_cast<USHORT>(GetGValue(colour) << 8);
    vertex.Blue = static_cast<USHORT>(GetBValue(colour) << 8);
    return vertex;
}

void Line(HDC dc, QPoint from, QPoint to)
{
    MoveToEx(dc, from.x(), from.y(), nullptr);
    LineTo(dc, to.x(), to.y());
}

void PaintButton(HDC dc, const CaptionButton& button, bool pressed, bool zoomed)
{
    RECT face = FromQRect(button.rect);
    FillRect(dc, &face, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(dc, &face, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    HPEN pen = CreatePen(PS_SOLID, 2, GetSysColor(button.enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    HGDIOBJ previous = SelectObject(dc, pen);
    const QRect glyph = button.rect.adjusted(6, 4, -6, -4).translated(pressed ? 1 : 0, pressed);
    switch (button.hit)
    {
    case HTCLOSE:
        Line(dc, glyph.topLeft(), glyph.bottomRight() + QPoint(1, 1));
        Line(dc, glyph.bottomLeft(), glyph.topRight() + QPoint(1, -1));
        break;
    case HTMINBUTTON:
        Line(dc, glyph.bottomLeft(), glyph.bottomRight() + QPoint(1, 0));
        break;
    default:
    {
        // Maximise, or restore for a window that is maximised.
        const QRect box = zoomed ? glyph.adjusted(0, 2, -2, 0) : glyph;
        SelectObject(dc, GetStockObject(NULL_BRUSH));
        Rectangle(dc, box.left(), box.top(), box.right() + 1, box.bottom() + 1);
        break;
    }
    }
    SelectObject(dc, previous);
    DeleteObject(pen);
}
} // namespace caption_bar
} // namespace

using namespace caption_bar;

bool DrawsOwnCaption(const WindowData& data)
{
    return HasCaption(StyleOf(data.hwnd), data.parent != nullptr) && !ManagerDrawsFrames();
}

void PaintOwnCaption(const WindowData& data, HDC dc)
{
    const bool active = data.captionActive;
    const QRect band = Band(data);
    // The border: a dark line outside, the border's colour within.
    RECT outer{0, 0, data.rect.width(), data.rect.height()};
    FrameRect(dc, &outer, GetSysColorBrush(COLOR_WINDOWFRAME));
    HRGN border = MakeRegion(QRegion(QRect(QPoint(1, 1), data.rect.size() - QSize(2, 2))) -
                             ClientInWindow(data) - band);
    FillRgn(dc, border, GetSysColorBrush(active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER));
    DeleteObject(border);

    const std::array<TRIVERTEX, 2> ends{
        Vertex(band.topLeft(), GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION)),
        Vertex(band.bottomRight() + QPoint(1, 1),
               GetSysColor(active ? COLOR_GRADIENTACTIVECAPTION : COLOR_GRADIENTINACTIVECAPTION))};
    GRADIENT_RECT mesh{0, 1};
    GradientFill(dc, ends.data(), 2, &mesh, 1, GRADIENT_FILL_RECT_H);

    const std::vector<CaptionButton> buttons = Buttons(data);
    NONCLIENTMETRICSW metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    HFONT font = CreateFontIndirectW(&metrics.lfCaptionFont);
    HGDIOBJ previous = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    RECT title{band.left() + 6, band.top(),
               (buttons.empty() ? band.right() : buttons.back().rect.left()) - 4,
               band.bottom() + 1};
    const std::u16string text = msg::GetWindowTextDirect(data.hwnd);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &title,
              DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    SelectObject(dc, previous);
    DeleteObject(font);

    for (const CaptionButton& button : buttons)
    {
        PaintButton(dc, button, data.captionPressed == button.hit, IsZoomed(data.hwnd));
    }
}

std::vector<std::pair<LRESULT, QRect>> CaptionButtonsOf(const WindowData& data)
{
    std::vector<std::pair<LRESULT, QRect>> parts;
    for (const CaptionButton& button : Buttons(data))
    {
        parts.emplace_back(button.hit, button.rect);
    }
    return parts;
}

LRESULT CaptionHit(const WindowData& data, QPoint inWindow)
{
    if (!Band(data).contains(inWindow))
    {
        return HTNOWHERE;
    }
    for (const CaptionButton& button : Buttons(data))
    {
        if (button.rect.contains(inWindow))
        {
            return button.hit;
        }
    }
    return HTCAPTION;
}

bool OnCaptionButton(HWND hwnd, UINT message, WPARAM hit)
{
    WindowData* data = Data(hwnd);
    if (!data || !DrawsOwnCaption(*data) ||
        (hit != HTCLOSE && hit != HTMINBUTTON && hit != HTMAXBUTTON))
    {
        if (data && data->captionPressed && message == WM_NCLBUTTONUP)
        {
            data->captionPressed = HTNOWHERE;
            InvalidateFrame(*data);
        }
        return false;
    }
    if (message == WM_NCLBUTTONDOWN || message == WM_NCLBUTTONDBLCLK)
    {
        data->captionPressed = static_cast<LRESULT>(hit);
        InvalidateFrame(*data);
        return true;
    }
    if (message != WM_NCLBUTTONUP)
    {
        return false;
    }
    // A button acts when the press that began on it ends on it.
    const bool acts = data->captionPressed == static_cast<LRESULT>(hit);
    data->captionPressed = HTNOWHERE;
    InvalidateFrame(*data);
    if (!acts)
    {
        return true;
    }
    switch (hit)
    {
    case HTCLOSE:
        RequestClose(hwnd);
        break;
    case HTMINBUTTON:
        SendMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        break;
    default:
        SendMessageW(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, 0);
        break;
    }
    return true;
}
} // namespace platform::ui::detail
