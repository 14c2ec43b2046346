/*
 * Answers queries for sizes, colours and non-client fonts from fixed values, apart from screen
 * sizes and wheel scroll lines, which are read from Qt on each call. SystemParametersInfoW hands
 * the non-client request to GetNonClientMetrics, which takes most of its sizes from
 * GetSystemMetrics, so the two agree. The only state kept here is the table of system brushes,
 * filled one by one on demand under a lock.
 */
#include "platform/ui/metrics.h"

#include "platform/ui/application.h"
#include "platform/ui/gdi_internal.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyleHints>
#include <algorithm>
#include <array>
#include <cstddef>
#include <mutex>
#include <string_view>

namespace platform::ui
{
namespace
{
// COLORREF keeps red in its low byte, so the bytes swap ends: 0x99B4D1 becomes 0x00D1B499.
constexpr COLORREF Hex(DWORD rrggbb)
{
    return RGB(static_cast<BYTE>(rrggbb >> 16), static_cast<BYTE>(rrggbb >> 8),
               static_cast<BYTE>(rrggbb));
}

// Indexed directly by the COLOR_ constants, so the order must match theirs. No constant has the
// value 25; its black entry must stay to keep COLOR_HOTLIGHT at 26.
constexpr std::array<COLORREF, COLOR_MAX_INDEX + 1> kSysColors{
    Hex(0xC8C8C8), Hex(0x000000), Hex(0x99B4D1), Hex(0xBFCDDB), Hex(0xF0F0F0), Hex(0xFFFFFF),
    Hex(0x646464), Hex(0x000000), Hex(0x000000), Hex(0x000000), Hex(0xB4B4B4), Hex(0xF4F7FC),
    Hex(0xABABAB), Hex(0x3399FF), Hex(0xFFFFFF), Hex(0xF0F0F0), Hex(0xA0A0A0), Hex(0x6D6D6D),
    Hex(0x000000), Hex(0x434E54), Hex(0xFFFFFF), Hex(0x696969), Hex(0xE3E3E3), Hex(0x000000),
    Hex(0xFFFFE1), Hex(0x000000), Hex(0x0066CC), Hex(0xB9D1EA), Hex(0xD7E4F2), Hex(0x3399FF),
    Hex(0xF0F0F0)};

QRect ScreenGeometry(bool available)
{
    EnsureUiApplication();
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen both variants report 1024 by 768, so callers never get an empty
    // rectangle.
    if (!screen)
    {
        return QRect(0, 0, 1024, 768);
    }
    return available ? screen->availableGeometry() : screen->geometry();
}

LOGFONTW NonClientFont(LONG weight)
{
    LOGFONTW font;
    // A negative height asks for the character height, not the height of the whole cell.
    font.lfHeight = -12;
    font.lfWeight = weight;
    font.lfCharSet = DEFAULT_CHARSET;
    constexpr std::u16string_view face = u"Segoe UI";
    std::copy(face.begin(), face.end(), font.lfFaceName);
    return font;
}

BOOL GetNonClientMetrics(UINT size, NONCLIENTMETRICSW& metrics)
{
    // Where the shorter record ends: 500 bytes against the full 504. The caller must give the same
    // size in cbSize and in the size argument.
    constexpr UINT kWithoutPadding = offsetof(NONCLIENTMETRICSW, iPaddedBorderWidth);
    if (metrics.cbSize != size || (size != sizeof(NONCLIENTMETRICSW) && size != kWithoutPadding))
    {
        return FALSE;
    }
    // Filled in full and then copied only up to the caller's size, so a 500-byte record is not
    // written past its end.
    NONCLIENTMETRICSW answer;
    answer.iBorderWidth = 1;
    answer.iScrollWidth = GetSystemMetrics(SM_CXVSCROLL);
    answer.iScrollHeight = GetSystemMetrics(SM_CYHSCROLL);
    answer.iCaptionWidth = GetSystemMetrics(SM_CXSIZE);
    answer.iCaptionHeight = GetSystemMetrics(SM_CYSIZE);
    answer.lfCaptionFont = NonClientFont(FW_BOLD);
    answer.iSmCaptionWidth = GetSystemMetrics(SM_CYSMCAPTION);
    answer.iSmCaptionHeight = GetSystemMetrics(SM_CYSMCAPTION);
    answer.lfSmCaptionFont = NonClientFont(FW_NORMAL);
    answer.iMenuWidth = GetSystemMetrics(SM_CYMENU);
    answer.iMenuHeight = GetSystemMetrics(SM_CYMENU);
    answer.lfMenuFont = NonClientFont(FW_NORMAL);
    answer.lfStatusFont = NonClientFont(FW_NORMAL);
    answer.lfMessageFont = NonClientFont(FW_NORMAL);
    answer.iPaddedBorderWidth = GetSystemMetrics(SM_CXPADDEDBORDER);
    // The older, shorter record ends before the padded border.
    std::copy_n(reinterpret_cast<const BYTE*>(&answer), size, reinterpret_cast<BYTE*>(&metrics));
    // The copy brought along the answer's own cbSize of 504; a caller with the shorter record gets
    // its 500 back.
    metrics.cbSize = size;
    return TRUE;
}
} // namespace

int GetSystemMetrics(int index)
{
    switch (index)
    {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
    case SM_CXVIRTUALSCREEN:
        return ScreenGeometry(false).width();
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN:
        return ScreenGeometry(false).height();
    case SM_CYFULLSCREEN:
        // With a work area 1040 high this gives 1040 - 26 = 1014.
        return ScreenGeometry(true).height() - GetSystemMetrics(SM_CYCAPTION);
    case SM_CXMAXIMIZED:
        // A maximized window reaches past the work area by its frame on both sides: 1920 + 2 * 4 =
        // 1928.
        return ScreenGeometry(true).width() + 2 * GetSystemMetrics(SM_CXFRAME);
    case SM_CYMAXIMIZED:
        return ScreenGeometry(true).height() + 2 * GetSystemMetrics(SM_CYFRAME);
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
        return 17;
    case SM_CYCAPTION:
        return 26;
    case SM_CXBORDER:
    case SM_CYBORDER:
    case SM_CXFOCUSBORDER:
    case SM_CYFOCUSBORDER:
        return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
        return 3;
    case SM_CXFRAME:
    case SM_CYFRAME:
        return 4;
    case SM_CXEDGE:
    case SM_CYEDGE:
        return 2;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CYMENU:
    case SM_CYSMCAPTION:
        return 20;
    case SM_CXMIN:
    case SM_CXMINTRACK:
        return 136;
    case SM_CYMIN:
    case SM_CYMINTRACK:
        return 39;
    case SM_CXSIZE:
    case SM_CYSIZE:
        return 25;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        return 4;
    case SM_CMONITORS:
        return 1;
    // Indexes without a case give 0, among them SM_SWAPBUTTON and SM_CXPADDEDBORDER.
    default:
        return 0;
    }
}

COLORREF GetSysColor(int index)
{
    return index >= 0 && index <= COLOR_MAX_INDEX ? kSysColors[static_cast<std::size_t>(index)] : 0;
}

HBRUSH GetSysColorBrush(int index)
{
    static std::mutex lock;
    static std::array<HBRUSH, COLOR_MAX_INDEX + 1> brushes{};
    if (index < 0 || index > COLOR_MAX_INDEX)
    {
        return nullptr;
    }
    // Held over both the check and the creation, so two threads asking for the same colour at once
    // get one brush.
    std::lock_guard guard(lock);
    HBRUSH& brush = brushes[static_cast<std::size_t>(index)];
    if (!brush)
    {
        auto object = std::make_shared<detail::BrushObject>();
        object->color = GetSysColor(index);
        object->stock = true;
        brush = detail::AddObject(object);
    }
    return brush;
}

BOOL SystemParametersInfoW(UINT action, UINT param, LPVOID value, UINT)
{
    if (!value)
    {
        return FALSE;
    }
    switch (action)
    {
    case SPI_GETWORKAREA:
        *static_cast<RECT*>(value) = detail::FromQRect(ScreenGeometry(true));
        return TRUE;
    case SPI_GETWHEELSCROLLLINES:
        // The style hints belong to the application object, so it has to exist first. Negative
        // line counts are raised to 0, since the cast to UINT would make -1 a huge number.
        EnsureUiApplication();
        *static_cast<UINT*>(value) =
            static_cast<UINT>(std::max(0, QGuiApplication::styleHints()->wheelScrollLines()));
        return TRUE;
    case SPI_GETNONCLIENTMETRICS:
        return GetNonClientMetrics(param, *static_cast<NONCLIENTMETRICSW*>(value));
    default:
        return FALSE;
    }
}
} // namespace platform::ui
