/*
 * Holds compile-time limits and message numbers, plus stateless inline helpers that unpack a point
 * from a message, convert between text and numbers and match prefixes.
 */
#pragma once

// What the list control's files share among themselves: its thresholds and
// the small conversions several of them use.

#include "platform/base/wintypes.h"
#include "platform/ui/input.h"

#include <cstdlib>
#include <string>

namespace listctrl
{
// An edge is grabbed from 5 pixels left of it to 4 right, both included: an edge at 100 answers
// from 95 to 104.
constexpr int kDividerLeft = 5;
constexpr int kDividerRight = 4;
constexpr int kDragThreshold = 4;
constexpr int kBandThreshold = 3;
constexpr DWORD kTypeAheadMs = 800;
constexpr UINT kCancelMode = 0x001F;    // WM_CANCELMODE
constexpr UINT kSettingChange = 0x001A; // WM_SETTINGCHANGE
constexpr UINT kFontChange = 0x001D;    // WM_FONTCHANGE

inline POINT PointOf(LPARAM lParam)
{
    return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

// Parsing stops at the first character that does not fit: "12ab" gives 12, "3.7" without bDecimal
// gives 3, and text with no leading number gives 0.
inline double NumberOf(const std::u16string& text, bool bDecimal)
{
    std::string narrow(text.begin(), text.end());
    return bDecimal ? std::strtod(narrow.c_str(), nullptr)
                    : static_cast<double>(std::strtol(narrow.c_str(), nullptr, 10));
}

inline std::u16string Widen(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

inline bool StartsWithNoCase(const std::u16string& text, const std::u16string& prefix)
{
    if (text.size() < prefix.size())
    {
        return false;
    }
    // Only a to z are folded, other characters must match exactly; an empty prefix matches every
    // text.
    for (std::size_t i = 0; i < prefix.size(); ++i)
    {
        auto upper = [](char16_t c)
        { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
        if (upper(text[i]) != upper(prefix[i]))
        {
            return false;
        }
    }
    return true;
}
} // namespace listctrl
