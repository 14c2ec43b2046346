#include "platform/base/case.h"

#include <algorithm>
#include <cstdint>

namespace platform::base
{
namespace
{
struct CaseMapping
{
    char32_t from;
    char32_t to;
};

// kLowerMappings, kUpperMappings and kFoldMappings: the code points that
// change, in order, taken from ICU when the library is built.
#include "case_tables.inc"

template <std::size_t N>
char32_t Look(const CaseMapping (&table)[N], char32_t cp)
{
    const CaseMapping* end = table + N;
    const CaseMapping* found = std::lower_bound(
        table, end, cp, [](const CaseMapping& m, char32_t wanted) { return m.from < wanted; });
    return found != end && found->from == cp ? found->to : cp;
}

char32_t Lower(char32_t cp)
{
    if (cp < 0x80)
    {
        return cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp;
    }
    return Look(kLowerMappings, cp);
}

char32_t Upper(char32_t cp)
{
    if (cp < 0x80)
    {
        return cp >= 'a' && cp <= 'z' ? cp - ('a' - 'A') : cp;
    }
    return Look(kUpperMappings, cp);
}

char32_t Fold(char32_t cp)
{
    if (cp < 0x80)
    {
        return cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp;
    }
    return Look(kFoldMappings, cp);
}

bool IsSurrogate(char32_t cp)
{
    return cp >= 0xD800 && cp <= 0xDFFF;
}

std::size_t Utf16Length(char32_t cp)
{
    return cp > 0xFFFF ? 2 : 1;
}

// The code point at `i`, moving `i` past it; an unpaired surrogate is a
// code point of its own.
char32_t Next(std::u16string_view text, std::size_t& i)
{
    const char32_t unit = text[i++];
    if (unit >= 0xD800 && unit <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 &&
        text[i] <= 0xDFFF)
    {
        return 0x10000 + ((unit - 0xD800) << 10) + (text[i++] - 0xDC00);
    }
    return unit;
}

// A mapping that would change the UTF-16 length keeps the code point, so
// that conversion never changes the length of the text.
template <typename Map>
char32_t MapOne(Map map, char32_t cp)
{
    if (IsSurrogate(cp))
    {
        return cp;
    }
    const char32_t mapped = map(cp);
    return Utf16Length(mapped) == Utf16Length(cp) ? mapped : cp;
}

// Applies a code point mapping to every code point of the text. The text
// keeps its length (MapOne), so it is copied whole and changed in place;
// ASCII units, most of any path, skip the decoding.
template <char32_t (*Map)(char32_t)>
std::u16string MapCodePoints(std::u16string_view text)
{
    std::u16string out(text);
    for (std::size_t i = 0; i < text.size();)
    {
        if (text[i] < 0x80)
        {
            out[i] = static_cast<char16_t>(Map(text[i]));
            ++i;
            continue;
        }
        const std::size_t at = i;
        const char32_t mapped = MapOne(Map, Next(text, i));
        if (mapped <= 0xFFFF)
        {
            out[at] = static_cast<char16_t>(mapped);
        }
        else
        {
            out[at] = static_cast<char16_t>(0xD800 + ((mapped - 0x10000) >> 10));
            out[at + 1] = static_cast<char16_t>(0xDC00 + ((mapped - 0x10000) & 0x3FF));
        }
    }
    return out;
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
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size())
    {
        // Two ASCII units fold as letters do, without the tables.
        if (a[i] < 0x80 && b[j] < 0x80)
        {
            const char16_t x = LowerAscii(a[i++]);
            const char16_t y = LowerAscii(b[j++]);
            if (x != y)
            {
                return x < y ? -1 : 1;
            }
            continue;
        }
        const char32_t x = MapOne(Fold, Next(a, i));
        const char32_t y = MapOne(Fold, Next(b, j));
        if (x != y)
        {
            return x < y ? -1 : 1;
        }
    }
    return (i < a.size()) - (j < b.size());
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b)
{
    // Folding keeps the length, so texts of two lengths never fold equal.
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

std::u16string ToLower(std::u16string_view text)
{
    return MapCodePoints<Lower>(text);
}

std::u16string ToUpper(std::u16string_view text)
{
    return MapCodePoints<Upper>(text);
}

std::u16string FoldCase(std::u16string_view text)
{
    return MapCodePoints<Fold>(text);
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
