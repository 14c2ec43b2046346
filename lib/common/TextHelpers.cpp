/*
 * Converts between UTF-16 text and numbers, UTF-8 and one-line copies, mostly by way of small
 * local helpers. The integer parsers share ReadDigits, which moves the caller's pointer past the
 * digits and clamps the value, so each caller picks its own limit. Functions that fill a caller's
 * buffer check it for null first, while the UTF-8 pair returns new arrays that the caller owns.
 */
#include "lib/common/TextHelpers.h"

#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/text.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <type_traits>

namespace
{
// The text as a stream in the classic locale writes it (a double with six
// significant digits, as "%g"), without a stream: the conversion cannot
// fail, so it never throws into the caller's caller.
template <typename T>
std::u16string NumberText(T value)
{
    // Room enough for both cases: a long long takes at most 20 characters, and six significant
    // digits with sign and exponent take fewer.
    char text[64];
    std::to_chars_result result{};
    if constexpr (std::is_floating_point_v<T>)
    {
        result = std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 6);
    }
    else
    {
        result = std::to_chars(text, text + sizeof(text), value);
    }
    return std::u16string(text, result.ptr);
}

bool IsBlank(WCHAR c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}
bool IsDigit(WCHAR c)
{
    return c >= u'0' && c <= u'9';
}

const WCHAR* SkipBlanks(const WCHAR* text)
{
    while (IsBlank(*text))
    {
        ++text;
    }
    return text;
}

// A zero-filled array copy with one spare unit, freed with delete[].
template <typename Char>
Char* NewCopy(const std::basic_string<Char>& text)
{
    // The trailing () zero-fills the array, so the terminator needs no write of its own.
    Char* copy = new Char[text.size() + 2]();
    std::copy(text.begin(), text.end(), copy);
    return copy;
}

// Reads a run of digits as a non-negative value, stopping at limit.
long long ReadDigits(const WCHAR*& text, long long limit)
{
    long long value = 0;
    for (; IsDigit(*text); ++text)
    {
        // Clamping at each digit keeps the product small, so a run of any length cannot overflow
        // with the limits used here (about 2^31). The pointer still passes the whole run.
        value = std::min(limit, value * 10 + (*text - u'0'));
    }
    return value;
}
} // namespace

std::u16string ToWString(int value)
{
    return NumberText(value);
}
std::u16string ToWString(long value)
{
    return NumberText(value);
}
std::u16string ToWString(long long value)
{
    return NumberText(value);
}
std::u16string ToWString(double value)
{
    return NumberText(value);
}

WCHAR* LongToString(LONG value, WCHAR* buffer, int size)
{
    if (buffer == nullptr || size <= 0)
    {
        return buffer;
    }
    std::fill(buffer, buffer + size, u'\0');
    const std::u16string text = platform::base::Format(u"%ld", value);
    // Strictly less, to leave a unit for the terminator: a size of 4 takes "123", while "1234"
    // leaves the buffer empty rather than cut to a wrong number.
    if (text.size() < static_cast<std::size_t>(size))
    {
        std::copy(text.begin(), text.end(), buffer);
    }
    return buffer;
}

WCHAR* DoubleToString(double value, WCHAR* buffer)
{
    if (buffer == nullptr)
    {
        return nullptr;
    }
    // The longest finite value needs a sign, 309 digits, a point and six decimals, 317 units in
    // all, so it fits.
    std::fill(buffer, buffer + kDoubleTextChars, u'\0');
    platform::base::FormatToBuffer(buffer, kDoubleTextChars, u"%f", value);
    return buffer;
}

const WCHAR* BoolToString(BOOL flag)
{
    return flag != 0 ? u"1" : u"0";
}

LONG StringToLong(const WCHAR* text)
{
    return StringToLong(text, 0);
}

LONG StringToLong(const WCHAR* text, LONG defaultValue)
{
    if (text == nullptr)
    {
        return defaultValue;
    }
    text = SkipBlanks(text);
    const bool negative = *text == u'-';
    if (*text == u'-' || *text == u'+')
    {
        ++text;
    }
    constexpr long long kMax = std::numeric_limits<LONG>::max();
    // The limit is one above kMax because the negative side reaches one further: "-2147483648"
    // reads exactly, while "2147483648" is brought down to 2147483647 below. A text without digits
    // gives 0, not the default.
    const long long magnitude = ReadDigits(text, kMax + 1);
    return static_cast<LONG>(negative ? -magnitude : std::min(magnitude, kMax));
}

double StringToDouble(const WCHAR* text, double defaultValue)
{
    if (text == nullptr)
    {
        return defaultValue;
    }
    // A number is ASCII; the first other character ends it.
    std::string ascii;
    for (const WCHAR* c = text; *c != 0 && *c < 0x80; ++c)
    {
        ascii += static_cast<char>(*c);
    }
    // Created on the first call and kept for the life of the process. With it "1.5" reads as 1.5
    // even when the process locale uses a decimal comma. A text that holds no number gives 0, not
    // the default.
    static locale_t const cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    return strtod_l(ascii.c_str(), nullptr, cLocale);
}

void ParseTwoNumbers(const WCHAR* text, int* first, int* second)
{
    int values[2] = {0, 0};
    // Both passes share the text pointer: for "3/12" the first stops at the slash, the second
    // skips it and reads 12. Signs are skipped like any other character, so "-3" gives 3. A null
    // text passes through and leaves both values 0.
    for (int& value : values)
    {
        while (text != nullptr && *text != 0 && !IsDigit(*text))
        {
            ++text;
        }
        if (text != nullptr && IsDigit(*text))
        {
            value = static_cast<int>(ReadDigits(text, std::numeric_limits<int>::max()));
        }
    }
    if (first != nullptr)
    {
        *first = values[0];
    }
    if (second != nullptr)
    {
        *second = values[1];
    }
}

// The 0 for other characters looks the same as a real "0", so a caller that must tell them apart
// has to test the character first.
int HexDigitValue(WCHAR c)
{
    if (c >= u'0' && c <= u'9')
    {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f')
    {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F')
    {
        return c - u'A' + 10;
    }
    return 0;
}

void CopyAsOneLine(const WCHAR* source, int destinationSize, WCHAR* destination)
{
    if (source == nullptr || destination == nullptr || destinationSize <= 0)
    {
        return;
    }
    // Accepts the mark in either byte order; only the mark is dropped, the units after it are not
    // swapped.
    if (*source == 0xFEFF || *source == 0xFFFE)
    {
        ++source;
    }
    platform::base::CopyToBuffer(destination, static_cast<std::size_t>(destinationSize),
                                 std::u16string_view(source, platform::base::WideLength(source)));
    // Works on the copy, so the source stays unchanged. Each character is replaced singly: a
    // carriage return and line feed become two spaces.
    for (WCHAR* c = destination; *c != 0; ++c)
    {
        if (*c == 10 || *c == 11 || *c == 13)
        {
            *c = u' ';
        }
    }
}

char* WideToUtf8(const WCHAR* text)
{
    return text == nullptr ? nullptr : NewCopy(platform::base::Utf16ToUtf8(text));
}

WCHAR* Utf8ToWide(const char* text)
{
    return text == nullptr ? nullptr : NewCopy(platform::base::Utf8ToUtf16(text));
}

void GetLocalDateTime(SYSTEMTIME* time)
{
    if (time == nullptr)
    {
        return;
    }
    // Saved because the assignment below overwrites the whole structure.
    const WORD milliseconds = time->wMilliseconds;
    *time = platform::base::GetLocalTime();
    time->wMilliseconds = milliseconds;
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix)
{
    return text.size() >= prefix.size() &&
           platform::base::EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithNoCase(std::u16string_view text, std::u16string_view suffix)
{
    // The size test must come first: for a longer suffix the unsigned subtraction would wrap and
    // substr would throw.
    return text.size() >= suffix.size() &&
           platform::base::EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}
