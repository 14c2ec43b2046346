/*
 * Changes ASCII letters alone and ignores the locale, so other bytes, those of UTF-8 text
 * included, pass unchanged and the length stays the same.
 */
#pragma once

// ASCII case helpers for the device module's names (ids, paths, GUIDs).

#include <string>
#include <string_view>

namespace platform::device
{
inline std::string UpperAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
    {
        if (c >= 'a' && c <= 'z')
        {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

inline std::string LowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
    {
        if (c >= 'A' && c <= 'Z')
        {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

inline bool EqualsNoCaseAscii(std::string_view a, std::string_view b)
{
    // Unequal lengths settle it before either text is copied.
    return a.size() == b.size() && UpperAscii(a) == UpperAscii(b);
}
} // namespace platform::device
