/*
 * Computes the frame metrics, font descriptions and hot-key atoms that the windows share, and
 * derives control rectangles from them. InitUIMetrics fills the globals; FixedWindowClientSize
 * and, through it, GetDerivedLayout read the frame metrics, so they give useful values only after
 * it has run. The font heights depend on whether the interface face is installed, which is asked
 * once and remembered. The painting helpers at the end use none of this state and work only on the
 * device context and colours they are given.
 */
#include "app/ui/support/UIMetrics.h"

#include "app/ui/support/SystemQueries.h"
#include "platform/base/arithmetic.h"
#include "platform/msg/atoms.h"
#include "platform/ui/dc.h"
#include "platform/ui/font.h"
#include "platform/ui/metrics.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <array>
#include <string_view>

using namespace platform::ui;

ATOM HOTKEY_CTRL_TAB = 0;
ATOM HOTKEY_CTRL_SHIFT_TAB = 0;
// Until InitUIMetrics has run, both frame metrics are 0, so a client size would equal the outer
// size, and the font index selects the fallback face.
int g_nFrameCx = 0;
int g_nCaptionCy = 0;
int g_nFontIndex = 1;
BYTE g_bWinXP = 0;
LOGFONTW g_lfRegular9[2];
LOGFONTW g_lfRegular10[2];
LOGFONTW g_lfBold10[2];
LOGFONTW g_lfRegular12[2];
LOGFONTW g_lfBold12[2];
LOGFONTW g_lfRegular13[2];
LOGFONTW g_lfBold13[2];
LOGFONTW g_lfRegular16[2];
LOGFONTW g_lfBold16[2];
LOGFONTW g_lfRegular18[2];
LOGFONTW g_lfBold18[2];

namespace
{
constexpr std::u16string_view kUIFace = u"Segoe UI";
constexpr std::u16string_view kFallbackFace = u"Tahoma";

// The font cache of IsUIFontInstalled: -1 not asked yet, 0 absent, 1 present.
int g_nUIFontState = -1;

struct FontPair
{
    // A reference to one of the global arrays, so filling the pair fills the global itself.
    LOGFONTW (&pair)[2];
    int points;
    LONG weight;
};

LOGFONTW MakeLogFont(std::u16string_view face, int points, LONG weight)
{
    LOGFONTW font;
    // The height does not depend on the face passed in: both members of a pair get the same one,
    // already lowered by a pixel when the interface face is missing.
    font.lfHeight = FontPointsToHeight(points);
    font.lfWeight = weight;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfPitchAndFamily = 0x30;
    std::copy(face.begin(), face.end(), font.lfFaceName);
    return font;
}

// The sizes are those of the whole window; the box function receives the client size worked out
// from them. Its lambdas capture nothing, which lets them convert to plain function pointers in a
// constant table.
struct DerivedEntry
{
    DerivedLayout which;
    int outerWidth;
    int outerHeight;
    LayoutBox (*box)(int W, int H);
};

// With a frame of 4 and a caption of 23, the 484 by 320 window of SyncProgress has a client area
// of 476 by 293, which gives the box 16, 203, 438, 20.
constexpr std::array<DerivedEntry, 11> kDerived{{
    {DerivedLayout::BRProcessProgress, 484, 320,
     [](int W, int H) {
         return LayoutBox{16, H - 90, W - 38, 20};
     }},
    {DerivedLayout::SyncProgress, 484, 320,
     [](int W, int H) {
         return LayoutBox{16, H - 90, W - 38, 20};
     }},
    {DerivedLayout::CheckForDeviceUpdateText, 415, 205,
     [](int W, int) {
         return LayoutBox{77, 18, W - 99, 20};
     }},
    {DerivedLayout::CheckForDeviceUpdateProgress, 415, 205,
     [](int W, int) {
         return LayoutBox{16, 86, W - 38, 20};
     }},
    {DerivedLayout::CheckForDeviceUpdatePanel, 415, 205,
     [](int W, int H) {
         // A band 52 high along the bottom edge, over the full client width.
         return LayoutBox{0, H - 52, W, 52};
     }},
    {DerivedLayout::DataRefreshPanel, 380, 230,
     [](int W, int) {
         return LayoutBox{static_cast<int>(static_cast<unsigned>(W - 96) / 2), 10, 96, 96};
     }},
    {DerivedLayout::DataRefreshText, 380, 230,
     [](int W, int) {
         return LayoutBox{10, 116, W - 20, 20};
     }},
    {DerivedLayout::DeviceDisconnectedStatic, 670, 584,
     [](int W, int)
     {
         // The box is the right-hand 46 of a strip 213 wide (167 + 46) that is centred in W - 38.
         // For W = 662 the strip starts at (624 - 213) / 2 = 205, rounded down, and the box at
         // 372.
         return LayoutBox{static_cast<int>(static_cast<unsigned>((W - 38) - 213) / 2) + 167, 6, 46,
                          89};
     }},
    {DerivedLayout::DeviceSwitchingProgress, 670, 584,
     [](int W, int)
     {
         // Half the client width, centred: W = 662 gives a width of 331 starting at 165.
         int half = static_cast<int>(static_cast<unsigned>(W) / 2);
         return LayoutBox{static_cast<int>(static_cast<unsigned>(W - half) / 2), 236, half, 20};
     }},
    {DerivedLayout::SyncHistoryEdit, 470, 400,
     [](int W, int H) {
         return LayoutBox{0, 0, W, H - 52};
     }},
    {DerivedLayout::SyncHistoryButton, 470, 400,
     [](int, int H) {
         return LayoutBox{H - 113, 13, 88, 25};
     }},
}};
} // namespace

bool IsUIFontInstalled()
{
    if (g_nUIFontState != -1)
    {
        return g_nUIFontState == 1;
    }
    g_nUIFontState = 0;
    // Filled in by hand because MakeLogFont would come back to this function through
    // FontPointsToHeight, while the state already says absent.
    LOGFONTW wanted;
    wanted.lfHeight = 12;
    wanted.lfWeight = FW_NORMAL;
    wanted.lfCharSet = DEFAULT_CHARSET;
    std::copy(kUIFace.begin(), kUIFace.end(), wanted.lfFaceName);
    const bool found = IsFontFaceInstalled(wanted);
    if (found)
    {
        g_nUIFontState = 1;
    }
    return found;
}

bool IsFontFaceInstalled(const LOGFONTW& font)
{
    HDC desktop = GetDC(GetDesktopWindow());
    bool found = false;
    // The callback runs only when a font matches. It sets the flag through the address passed as
    // LPARAM and returns 0 to end the enumeration, as one match is enough.
    EnumFontFamiliesExW(
        desktop, &font,
        [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM seen)
        {
            *reinterpret_cast<bool*>(seen) = true;
            return 0;
        },
        reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(GetDesktopWindow(), desktop);
    return found;
}

int FontPointsToHeight(int points)
{
    HDC desktop = GetDC(GetDesktopWindow());
    // A point is 1/72 inch: 9 points at 96 pixels per inch give 9 * 96 / 72 = 12 pixels, or 11
    // after the reduction below.
    int height = platform::base::MulDiv(points, GetDeviceCaps(desktop, LOGPIXELSY), 72);
    ReleaseDC(GetDesktopWindow(), desktop);
    if (GetOSVersionClass() == 0 || !IsUIFontInstalled())
    {
        --height;
    }
    return height;
}

void InitUIMetrics()
{
    HOTKEY_CTRL_TAB = platform::msg::GlobalAddAtomW(u"CTRL+TAB");
    HOTKEY_CTRL_SHIFT_TAB = platform::msg::GlobalAddAtomW(u"CTRL+SHIFT+TAB");
    g_nFrameCx = GetSystemMetrics(SM_CXFRAME);
    g_nCaptionCy = GetSystemMetrics(SM_CYCAPTION);
    const int osClass = GetOSVersionClass();
    // This follows the same condition as the reduction in FontPointsToHeight, so the selected face
    // and the heights in the pairs agree. Change both together.
    g_nFontIndex = (osClass == 0 || !IsUIFontInstalled()) ? 1 : 0;
    g_bWinXP = osClass == 0 ? 1 : 0;
    const FontPair pairs[] = {{g_lfRegular9, 9, FW_NORMAL}, {g_lfRegular10, 10, FW_NORMAL},
                              {g_lfBold10, 10, FW_BOLD},    {g_lfRegular12, 12, FW_NORMAL},
                              {g_lfBold12, 12, FW_BOLD},    {g_lfRegular13, 13, FW_NORMAL},
                              {g_lfBold13, 13, FW_BOLD},    {g_lfRegular16, 16, FW_NORMAL},
                              {g_lfBold16, 16, FW_BOLD},    {g_lfRegular18, 18, FW_NORMAL},
                              {g_lfBold18, 18, FW_BOLD}};
    for (const FontPair& entry : pairs)
    {
        entry.pair[0] = MakeLogFont(kUIFace, entry.points, entry.weight);
        entry.pair[1] = MakeLogFont(kFallbackFace, entry.points, entry.weight);
    }
}

SIZE FixedWindowClientSize(int outerWidth, int outerHeight)
{
    return SIZE{outerWidth - 2 * g_nFrameCx, outerHeight - g_nCaptionCy - g_nFrameCx};
}

LayoutBox GetDerivedLayout(DerivedLayout which)
{
    for (const DerivedEntry& entry : kDerived)
    {
        if (entry.which == which)
        {
            SIZE client = FixedWindowClientSize(entry.outerWidth, entry.outerHeight);
            return entry.box(client.cx, client.cy);
        }
    }
    // Each enumerator has a row in the table today. A new one without a row would end here with a
    // box of zeros, and a new row also needs the array's count raised.
    return LayoutBox{};
}

bool DrawFilledRect(HDC dc, int left, int top, int right, int bottom, COLORREF fill, COLORREF frame)
{
    if (!dc)
    {
        return false;
    }
    HPEN pen = CreatePen(PS_SOLID, 1, frame);
    if (!pen)
    {
        return false;
    }
    HBRUSH brush = CreateSolidBrush(fill);
    if (!brush)
    {
        DeleteObject(pen);
        return true;
    }
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    Rectangle(dc, left, top, right, bottom);
    // The old objects go back first, because a pen or brush must not be deleted while it is
    // selected into a device context.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
    return true;
}

COLORREF GrayOfColor(COLORREF color, int percent)
{
    // The weights add up to 1000 and the percentage to 100, which the two divisions below undo.
    // White at 50 percent gives 255 * 1000 * 50 / 100 / 1000 = 127. From 0 to 100 percent the
    // result stays within a byte.
    long long luma = (static_cast<long long>(GetRValue(color)) * 299 + GetGValue(color) * 587 +
                      GetBValue(color) * 114) *
                     percent;
    auto grey = static_cast<BYTE>((luma / 100 / 1000) & 0xFF);
    return RGB(grey, grey, grey);
}

bool RoundTripThroughDib(const RECT* rect, HDC dc)
{
    if (!dc || !rect)
    {
        return false;
    }
    const int width = rect->right - rect->left;
    const int height = rect->bottom - rect->top;
    // An empty or inverted rectangle counts as done, before any bitmap of zero or negative size is
    // asked for.
    if (width <= 0 || height <= 0)
    {
        return true;
    }
    HDC memory = CreateCompatibleDC(dc);
    if (!memory)
    {
        return false;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (section && bits)
    {
        HGDIOBJ old = SelectObject(memory, section);
        BitBlt(memory, 0, 0, width, height, dc, rect->left, rect->top, SRCCOPY);
        BitBlt(dc, rect->left, rect->top, width, height, memory, 0, 0, SRCCOPY);
        // The bitmap must leave the memory context before it is deleted, and the context itself
        // goes last.
        SelectObject(memory, old);
    }
    if (section)
    {
        DeleteObject(section);
    }
    DeleteDC(memory);
    return true;
}
