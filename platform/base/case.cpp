#include "platform/base/case.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

namespace platform::base
{
namespace
{
// A mapping that would change the UTF-16 length keeps the code point, so
// that conversion never changes the length of the text.
template <typename Map>
UChar32 MapOne(Map map, UChar32 cp)
{
    if (U_IS_SURROGATE(cp))
    {
        return cp;
    }
    UChar32 mapped = map(cp);
    return U16_LENGTH(mapped) == U16_LENGTH(cp) ? mapped : cp;
}

// Applies a code point mapping to every code point of the text.
template <typename Map>
std::u16string MapCodePoints(std::u16string_view text, Map map)
{
    std::u16string out;
    out.reserve(text.size());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;)
    {
        UChar32 cp;
        U16_NEXT(text.data(), i, length, cp);
        UChar32 mapped = MapOne(map, cp);
        if (U_IS_BMP(mapped))
        {
            out.push_back(static_cast<char16_t>(mapped));
        }
        else
        {
            out.push_back(U16_LEAD(mapped));
            out.push_back(U16_TRAIL(mapped));
        }
    }
    return out;
}

UChar32 Fold(UChar32 cp)
{
    return u_foldCase(cp, U_FOLD_CASE_DEFAULT);
}

template <typename Ch>
Ch LowerAscii(Ch c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<Ch>(c - 'A' + 'a') : c;
}

template <typename Ch>
Ch UpperAscii(Ch c)
{
    return c >= 'a' && c <= 'z' ? static_cast<Ch>(c - 'a' + 'A') : c;
}

template <typename Ch>
int CompareAscii(std::basic_string_view<Ch> a, std::basic_string_view<Ch> b)
{
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i)
    {
        using Unit = std::make_unsigned_t<Ch>;
        auto x = static_cast<Unit>(LowerAscii(a[i]));
        auto y = static_cast<Unit>(LowerAscii(b[i]));
        if (x != y)
        {
            return x < y ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

template <typename Ch, typename Map>
std::basic_string<Ch> MapAscii(std::basic_string_view<Ch> text, Map map)
{
    std::basic_string<Ch> out(text);
    for (Ch& c : out)
    {
        c = map(c);
    }
    return out;
}
} // namespace

int CompareNoCase(std::u16string_view a, std::u16string_view b)
{
    const auto la = static_cast<std::int32_t>(a.size());
    const auto lb = static_cast<std::int32_t>(b.size());
    std::int32_t i = 0;
    std::int32_t j = 0;
    while (i < la && j < lb)
    {
        UChar32 x;
        UChar32 y;
        U16_NEXT(a.data(), i, la, x);
        U16_NEXT(b.data(), j, lb, y);
        x = MapOne(Fold, x);
        y = MapOne(Fold, y);
        if (x != y)
        {
            return x < y ? -1 : 1;
        }
    }
    return (i < la) - (j < lb);
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b)
{
    return CompareNoCase(a, b) == 0;
}

std::u16string ToLower(std::u16string_view text)
{
    return MapCodePoints(text, u_tolower);
}

std::u16string ToUpper(std::u16string_view text)
{
    return MapCodePoints(text, u_toupper);
}

std::u16string FoldCase(std::u16string_view text)
{
    return MapCodePoints(text, Fold);
}

int CompareAsciiNoCase(std::u16string_view a, std::u16string_view b)
{
    return CompareAscii(a, b);
}

int CompareAsciiNoCase(std::string_view a, std::string_view b)
{
    return CompareAscii(a, b);
}

bool EqualsAsciiNoCase(std::u16string_view a, std::u16string_view b)
{
    return a.size() == b.size() && CompareAscii(a, b) == 0;
}

bool EqualsAsciiNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && CompareAscii(a, b) == 0;
}

std::u16string ToLowerAscii(std::u16string_view text)
{
    return MapAscii(text, LowerAscii<char16_t>);
}

std::string ToLowerAscii(std::string_view text)
{
    return MapAscii(text, LowerAscii<char>);
}

std::u16string ToUpperAscii(std::u16string_view text)
{
    return MapAscii(text, UpperAscii<char16_t>);
}

std::string ToUpperAscii(std::string_view text)
{
    return MapAscii(text, UpperAscii<char>);
}
} // namespace platform::base
