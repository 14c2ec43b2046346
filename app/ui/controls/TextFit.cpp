/*
 * Measures text in a control's font and adapts the font or the text to a width. FitStaticFont
 * works by trial: it sets a font on the control and lets TextWidth measure through the window, so
 * each result depends on the font set just before, and the last one tried stays. FittedText leaves
 * the font alone and shortens the string.
 */
#include "app/ui/controls/TextFit.h"

#include "app/ui/controls/CNStatic.h"
#include "app/ui/controls/ControlHelpers.h"
#include "platform/ui/dc.h"
#include "platform/ui/gdi_objects.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace
{
constexpr std::u16string_view kCondensedFace = u"DejaVu Sans Condensed";
} // namespace

INT TextWidth(CBaseControl* control, const std::u16string& text)
{
    if (control == nullptr || text.empty())
    {
        return 0;
    }
    HWND hwnd = control->GetSafeHwnd();
    HDC dc = platform::ui::GetDC(hwnd);
    // A fresh DC holds the system font, so without this the width would be measured in the wrong
    // face.
    HGDIOBJ old = platform::ui::SelectObject(dc, GetCtrlFontObject(hwnd));
    SIZE size{};
    platform::ui::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    platform::ui::SelectObject(dc, old);
    platform::ui::ReleaseDC(hwnd, dc);
    return size.cx;
}

INT WrappedTextHeight(HWND window, const LOGFONTW& font, const std::u16string& text, INT width)
{
    if (text.empty())
    {
        return 0;
    }
    HDC dc = platform::ui::GetDC(window);
    HFONT made = platform::ui::CreateFontIndirectW(&font);
    HGDIOBJ old = platform::ui::SelectObject(dc, made);
    RECT area{0, 0, width, 0};
    // DT_CALCRECT draws nothing and extends the rectangle, which starts with no height, to fit the
    // wrapped lines.
    platform::ui::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area,
                            DT_EXPANDTABS | DT_WORDBREAK | DT_CALCRECT);
    platform::ui::SelectObject(dc, old);
    platform::ui::DeleteObject(made);
    platform::ui::ReleaseDC(window, dc);
    return area.bottom - area.top;
}

void SetStaticFont(CBaseControl* control, LOGFONTW font, bool condensed)
{
    if (control == nullptr)
    {
        return;
    }
    if (condensed)
    {
        // The copy below writes no terminator, so the rest of a longer face name would otherwise
        // remain behind the new one.
        std::fill(std::begin(font.lfFaceName), std::end(font.lfFaceName), u'\0');
        std::copy(kCondensedFace.begin(), kCondensedFace.end(), font.lfFaceName);
    }
    static_cast<void>(control->SetProperty(enumStaticProp_Font, &font, 0));
}

void FitStaticFont(CBaseControl* control, const LOGFONTW& font, const std::u16string& text,
                   INT width)
{
    SetStaticFont(control, font, false);
    if (TextWidth(control, text) <= width)
    {
        return;
    }
    SetStaticFont(control, font, true);
    // Where the condensed face is no narrower (not installed) or still too
    // wide, the size gives way, down to two thirds of it.
    LOGFONTW smaller = font;
    // The sign of lfHeight tells character height (negative) from cell height; it is taken off for
    // counting and put back on each try.
    const LONG sign = font.lfHeight < 0 ? -1 : 1;
    const LONG size = font.lfHeight * sign;
    // The limit is two thirds rounded up: for a size of 20 it is 42 / 3 = 14, so 19 down to 14 are
    // tried, stopping at the first that fits.
    for (LONG height = size - 1; height >= (size * 2 + 2) / 3 && TextWidth(control, text) > width;
         --height)
    {
        smaller.lfHeight = height * sign;
        SetStaticFont(control, smaller, true);
    }
}

std::u16string FittedText(CBaseControl* control, const std::u16string& text, INT width)
{
    std::u16string cut = text;
    // The ellipsis is measured along with the text. If even the ellipsis alone is too wide, the
    // loop ends with an empty text and the ellipsis is returned. A text that fits whole gets one
    // too, so callers check the width first.
    while (!cut.empty() && TextWidth(control, cut + u"\u2026") > width)
    {
        cut.pop_back();
    }
    return cut + u"\u2026";
}
