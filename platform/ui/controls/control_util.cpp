/*
 * Helpers that controls share for talking to their parent, measuring text and drawing with GDI.
 * Colour requests and notifications go to the parent by SendMessageW, so its handler has run, and
 * may have changed or destroyed the control, by the time they return. The drawing helpers select
 * their objects into the caller's device context and put the old ones back before deleting their
 * own.
 */
#include "platform/ui/controls/control_util.h"

#include "platform/msg/modal_loop.h"
#include "platform/ui/image.h"
#include "platform/ui/image_internal.h"
#include "platform/ui/metrics.h"

namespace platform::ui::detail
{
HBRUSH AskParentColors(HWND hwnd, HDC dc, UINT message)
{
    HWND parent = GetParent(hwnd);
    LRESULT brush = 0;
    if (parent && (StyleOf(hwnd) & WS_CHILD))
    {
        brush = SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc),
                             reinterpret_cast<LPARAM>(hwnd));
    }
    // A zero answer counts as no answer, as does a window without WS_CHILD, whose GetParent may be
    // its owner; the default procedure then sets the colours and gives the brush.
    if (!brush)
    {
        brush = DefWindowProcW(hwnd, message, reinterpret_cast<WPARAM>(dc),
                               reinterpret_cast<LPARAM>(hwnd));
    }
    return reinterpret_cast<HBRUSH>(brush);
}

void NotifyParent(HWND hwnd, WORD code)
{
    if (HWND parent = GetParent(hwnd))
    {
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(hwnd)), code),
                     reinterpret_cast<LPARAM>(hwnd));
    }
}

void CaptureForPress(HWND hwnd, unsigned long loopsAtPress)
{
    // The press's notification may have destroyed the window, so the handle is checked before it
    // takes the mouse.
    if (IsWindow(hwnd) && msg::ModalLoopsStarted() == loopsAtPress)
    {
        SetCapture(hwnd);
    }
}

int DaysInMonth(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The index wraps one step past either end of the year: month 0 gives 11 (December, 31 days)
    // and month 13 gives 0 (January). For February, 1900 has 28 days and 2000 has 29.
    return month == 2 && leap ? 29 : kDays[(month - 1 + 12) % 12];
}

HFONT ControlFont(HFONT font)
{
    return font ? font : GetStockObject(DEFAULT_GUI_FONT);
}

int FontHeight(HWND hwnd, HFONT font)
{
    return static_cast<int>(TextSize(hwnd, font, std::u16string()).cy);
}

SIZE TextSize(HWND hwnd, HFONT font, const std::u16string& text)
{
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, ControlFont(font));
    SIZE size{0, 0};
    if (!text.empty())
    {
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    }
    TEXTMETRICW metrics;
    GetTextMetricsW(dc, &metrics);
    // The height comes from the font, not the text, so an empty string still measures one line
    // high; FontHeight relies on this.
    size.cy = metrics.tmHeight;
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return size;
}

void FillClient(HWND hwnd, HDC dc, COLORREF color)
{
    const RECT client = Client(hwnd);
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &client, brush);
    DeleteObject(brush);
}

void FillTriangle(HDC dc, const POINT (&points)[3], COLORREF color)
{
    HBRUSH brush = CreateSolidBrush(color);
    HPEN pen = CreatePen(PS_SOLID, 1, color);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    Polygon(dc, points, 3);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
}

void DrawImageCentered(HDC dc, const RECT& area, HANDLE image, bool icon, bool disabled)
{
    int width = 0;
    int height = 0;
    if (icon)
    {
        SIZE size;
        if (!GetIconSize(static_cast<HICON>(image), &size))
        {
            return;
        }
        width = size.cx;
        height = size.cy;
    }
    else
    {
        BITMAP info;
        if (!GetObjectW(static_cast<HBITMAP>(image), sizeof(info), &info))
        {
            return;
        }
        width = info.bmWidth;
        height = info.bmHeight;
    }
    // An image larger than the area hangs over both sides: 20 pixels in a width of 16 start at -2.
    int x = area.left + (area.right - area.left - width) / 2;
    int y = area.top + (area.bottom - area.top - height) / 2;
    if (icon)
    {
        DrawIconEx(dc, x, y, static_cast<HICON>(image), 0, 0, 0, nullptr, DI_NORMAL);
    }
    else
    {
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, static_cast<HBITMAP>(image));
        BitBlt(dc, x, y, width, height, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
    }
    if (disabled)
    {
        // A constant alpha of 128 out of 255 lays the face colour over the image at about half
        // strength.
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 128, 0};
        HDC memory = CreateCompatibleDC(dc);
        // Made from dc because a new memory context holds a monochrome bitmap, and a bitmap
        // compatible with that would lose the colour.
        HBITMAP face = CreateCompatibleBitmap(dc, width > 0 ? width : 1, height > 0 ? height : 1);
        HGDIOBJ old = SelectObject(memory, face);
        RECT all{0, 0, width, height};
        FillRect(memory, &all, GetSysColorBrush(COLOR_3DFACE));
        AlphaBlend(dc, x, y, width, height, memory, 0, 0, width, height, blend);
        SelectObject(memory, old);
        DeleteObject(face);
        DeleteDC(memory);
    }
}
} // namespace platform::ui::detail
