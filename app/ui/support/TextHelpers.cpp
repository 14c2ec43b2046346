/*
 * Compares, trims and splits null-terminated UTF-16 texts and brings phone model names to a common
 * form. Raw pointers are tested for null or turned into views on entry, and the matching
 * regardless of case is left to the platform's case helpers. The trimming functions write into the
 * caller's buffer, while the splitting and name functions build new texts and leave their input
 * alone.
 */
#include "app/ui/support/TextHelpers.h"

#include "platform/base/case.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

namespace
{
// Null becomes an empty view, so a caller that must tell null from an empty text has to test the
// pointer itself first.
std::u16string_view View(const WCHAR* text)
{
    return text ? std::u16string_view(text) : std::u16string_view();
}

bool SameNoCase(std::u16string_view a, std::u16string_view b)
{
    return platform::base::EqualsNoCase(a, b);
}

std::u16string TrimmedOfSpaces(std::u16string_view piece)
{
    const std::size_t first = piece.find_first_not_of(u' ');
    // A piece of nothing but spaces has no first index, and substr would throw on npos, so it ends
    // here as an empty text. Otherwise both ends count: " ab " gives first 1 and last 2, hence two
    // characters.
    if (first == std::u16string_view::npos)
    {
        return {};
    }
    const std::size_t last = piece.find_last_not_of(u' ');
    return std::u16string(piece.substr(first, last - first + 1));
}
} // namespace

WCHAR* TrimRightSpaces(WCHAR* text)
{
    return TrimRightChar(text, u' ');
}

// The result points into the same buffer, so an allocated text must still be freed through its
// original pointer. "  ab  " becomes "  ab" in place and the answer points at the a.
WCHAR* TrimSpaces(WCHAR* text)
{
    if (!text)
    {
        return nullptr;
    }
    TrimRightSpaces(text);
    while (*text == u' ')
    {
        ++text;
    }
    return text;
}

WCHAR* TrimRightChar(WCHAR* text, WCHAR ch)
{
    if (!text)
    {
        return nullptr;
    }
    std::size_t length = View(text).size();
    while (length > 0 && text[length - 1] == ch)
    {
        text[--length] = 0;
    }
    return text;
}

bool EqualsNoCase(const WCHAR* a, const WCHAR* b)
{
    // The null tests come first because building a view from a null pointer is undefined.
    return a && b && SameNoCase(a, b);
}

bool StartsWithNoCase(const WCHAR* text, const WCHAR* prefix)
{
    if (!text || !prefix)
    {
        return false;
    }
    const std::u16string upperText = platform::base::ToUpper(text);
    const std::u16string upperPrefix = platform::base::ToUpper(prefix);
    return upperText.size() >= upperPrefix.size() &&
           SameNoCase(std::u16string_view(upperText).substr(0, upperPrefix.size()), upperPrefix);
}

bool EndsWithNoCase(const WCHAR* text, const WCHAR* suffix)
{
    if (!text || !suffix)
    {
        return false;
    }
    const std::u16string upperText = platform::base::ToUpper(text);
    const std::u16string upperSuffix = platform::base::ToUpper(suffix);
    // Only the last occurrence can touch the end: "ab" in "abab" is found at 2, and 2 + 2 is the
    // length 4. An empty suffix is found at the very end and so matches.
    const std::size_t last = upperText.rfind(upperSuffix);
    return last != std::u16string::npos && last + upperSuffix.size() == upperText.size();
}

bool ContainsNoCase(const WCHAR* text, const WCHAR* part)
{
    if (!text || !part || !*text)
    {
        return false;
    }
    const std::u16string_view whole(text);
    const std::u16string_view wanted(part);
    for (std::size_t start = 0; start < whole.size(); ++start)
    {
        // Near the end substr yields fewer characters than wanted instead of failing, so the loop
        // needs no bound for the length of the part.
        if (SameNoCase(whole.substr(start, wanted.size()), wanted))
        {
            return true;
        }
    }
    return false;
}

bool IsInList(const WCHAR* list, const WCHAR* item, const WCHAR* delimiters)
{
    if (!delimiters)
    {
        return ContainsNoCase(list, item);
    }
    if (!list || !item)
    {
        return false;
    }
    const std::u16string_view whole(list);
    const std::u16string_view cuts(delimiters);
    // Runs of delimiters are skipped as a whole, so no token is empty and an empty item is never
    // found. An empty delimiter text cuts nowhere and leaves the whole list as one token.
    std::size_t start = whole.find_first_not_of(cuts);
    while (start != std::u16string_view::npos)
    {
        const std::size_t end = whole.find_first_of(cuts, start);
        const std::u16string_view token =
            whole.substr(start, end == std::u16string_view::npos ? end : end - start);
        if (SameNoCase(token, item))
        {
            return true;
        }
        start = end == std::u16string_view::npos ? end : whole.find_first_not_of(cuts, end);
    }
    return false;
}

std::vector<std::u16string> SplitList(const WCHAR* text, const WCHAR* delimiters)
{
    std::vector<std::u16string> pieces;
    if (!text)
    {
        return pieces;
    }
    const std::u16string_view whole(text);
    const std::u16string_view cuts = View(delimiters);
    std::size_t start = 0;
    while (true)
    {
        // Null or empty delimiters cut nowhere, so the whole text becomes a single trimmed piece.
        const std::size_t cut =
            cuts.empty() ? std::u16string_view::npos : whole.find_first_of(cuts, start);
        std::u16string piece = TrimmedOfSpaces(
            whole.substr(start, cut == std::u16string_view::npos ? cut : cut - start));
        if (!piece.empty())
        {
            pieces.push_back(std::move(piece));
        }
        if (cut == std::u16string_view::npos)
        {
            return pieces;
        }
        // A delimiter at the very end puts start at the length of the text, where substr is still
        // valid and gives an empty piece that is dropped: "a, ,b," gives "a" and "b".
        start = cut + 1;
    }
}

std::vector<std::u16string> SplitCommaList(const WCHAR* text)
{
    return SplitList(text, u",");
}

WCHAR* NormalizeModelName(const WCHAR* name)
{
    // Lowering comes before the search, so the maker's name is found in any case. Spaces stay:
    // "Corvana X1" becomes " x1". A null name gives an allocated empty text.
    std::u16string text(View(name));
    for (char16_t& c : text)
    {
        if (c >= u'A' && c <= u'Z')
        {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    static constexpr std::u16string_view kMaker = u"corvana";
    // Searched from the start again after each cut: "corcorvanavana" loses both.
    for (std::size_t at = text.find(kMaker); at != std::u16string::npos; at = text.find(kMaker))
    {
        text.erase(at, kMaker.size());
    }
    auto* result = new (std::nothrow) WCHAR[text.size() + 1];
    if (result)
    {
        std::copy(text.begin(), text.end(), result);
        result[text.size()] = 0;
    }
    return result;
}

std::u16string StripMakerPrefix(const WCHAR* name)
{
    std::u16string text(View(name));
    static constexpr std::u16string_view kPrefix = u"corvana ";
    // The match may stand anywhere in the name: "My Corvana X1" becomes "My X1". The sum on the
    // left of the comparison keeps a text shorter than the prefix from wrapping an unsigned
    // subtraction.
    for (std::size_t at = 0; at + kPrefix.size() <= text.size(); ++at)
    {
        if (platform::base::EqualsAsciiNoCase(std::u16string_view(text).substr(at, kPrefix.size()),
                                              kPrefix))
        {
            text.erase(at, kPrefix.size());
            break;
        }
    }
    return text;
}
