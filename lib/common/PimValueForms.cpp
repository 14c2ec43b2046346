#include "lib/common/PimValueForms.h"

#include "platform/base/time.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>
#include <utility>

std::u16string_view TextOf(BSTR text)
{
    std::u16string_view whole = platform::com::BstrView(text);
    return whole.substr(0, whole.find(u'\0'));
}

void AppendEscapedText(std::u16string& sql, std::u16string_view text)
{
    for (std::size_t start = 0;;)
    {
        std::size_t quote = text.find(u'\'', start);
        sql.append(text.substr(start, quote - start));
        if (quote == std::u16string_view::npos)
        {
            return;
        }
        sql.append(u"''");
        start = quote + 1;
    }
}

std::u16string LongToText(LONG value)
{
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::u16string(digits, end);
}

const char16_t* BoolToText(LONG value)
{
    return value ? u"1" : u"0";
}

namespace
{
// The number with at least `width` digits, zeros in front, as "%0*d"
// writes a number that is not negative.
void AppendPadded(std::u16string& text, unsigned value, std::ptrdiff_t width)
{
    char digits[16];
    char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.append(static_cast<std::size_t>(std::max<std::ptrdiff_t>(width - (end - digits), 0)),
                u'0');
    text.append(digits, end);
}
} // namespace

std::u16string DateToText(DATE date)
{
    std::u16string text;
    AppendDateText(text, date);
    return text;
}

void AppendDateText(std::u16string& text, DATE date)
{
    SYSTEMTIME parts{};
    if (!platform::base::VariantTimeToSystemTime(date, &parts))
    {
        parts = SYSTEMTIME{};
    }
    // "%04d-%02d-%02d %02d:%02d:%02d", written without the formatter: a
    // row's dates are written many times a second.
    text.reserve(text.size() + 19);
    AppendPadded(text, parts.wYear, 4);
    for (const auto& [separator, value] :
         {std::pair{u'-', parts.wMonth}, std::pair{u'-', parts.wDay}, std::pair{u' ', parts.wHour},
          std::pair{u':', parts.wMinute}, std::pair{u':', parts.wSecond}})
    {
        text += separator;
        AppendPadded(text, value, 2);
    }
}

BSTR FieldToBstr(const WCHAR* field)
{
    return platform::com::SysAllocString(field ? field : u"");
}

namespace
{
bool IsSpace(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// Reads a decimal number as %d and _wtol do: white space, a sign, digits;
// false when no digit follows. Values beyond 32 bits saturate.
bool ReadNumber(const WCHAR*& p, LONG& value)
{
    const WCHAR* q = p;
    while (IsSpace(*q))
    {
        ++q;
    }
    bool negative = *q == u'-';
    if (*q == u'-' || *q == u'+')
    {
        ++q;
    }
    if (*q < u'0' || *q > u'9')
    {
        return false;
    }
    long long magnitude = 0;
    for (; *q >= u'0' && *q <= u'9'; ++q)
    {
        magnitude = std::min<long long>(magnitude * 10 + (*q - u'0'), 1LL << 32);
    }
    long long signedValue = negative ? -magnitude : magnitude;
    value = static_cast<LONG>(std::clamp<long long>(signedValue, std::numeric_limits<LONG>::min(),
                                                    std::numeric_limits<LONG>::max()));
    p = q;
    return true;
}
} // namespace

LONG FieldToLong(const WCHAR* field, LONG fallback)
{
    if (!field)
    {
        return fallback;
    }
    LONG value = 0;
    return ReadNumber(field, value) ? value : 0;
}

LONG FieldToBool(const WCHAR* field, LONG fallback)
{
    return field ? (FieldToLong(field) == 1 ? 1 : 0) : fallback;
}

namespace
{
bool IsDecimalDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Two decimal digits at p; false for anything else, the terminator included,
// so a text is never read past its end.
bool ReadTwoDigits(const WCHAR* p, LONG& value)
{
    const auto tens = static_cast<unsigned>(p[0] - u'0');
    if (tens > 9)
    {
        return false;
    }
    const auto ones = static_cast<unsigned>(p[1] - u'0');
    if (ones > 9)
    {
        return false;
    }
    value = static_cast<LONG>(tens * 10 + ones);
    return true;
}

// The form every stored date has, "YYYY-MM-DD hh:mm:ss", read digit by
// digit; false for any other text, which the general reading takes. The
// seconds must end where the form does, since the general reading would
// go on into further digits.
bool ReadStoredDate(const WCHAR* f, LONG (&parts)[6])
{
    LONG century = 0;
    LONG read[6] = {};
    if (!(ReadTwoDigits(f, century) && ReadTwoDigits(f + 2, read[0]) && f[4] == u'-' &&
          ReadTwoDigits(f + 5, read[1]) && f[7] == u'-' && ReadTwoDigits(f + 8, read[2]) &&
          f[10] == u' ' && ReadTwoDigits(f + 11, read[3]) && f[13] == u':' &&
          ReadTwoDigits(f + 14, read[4]) && f[16] == u':' && ReadTwoDigits(f + 17, read[5]) &&
          !IsDecimalDigit(f[19])))
    {
        return false;
    }
    read[0] += century * 100;
    std::copy(std::begin(read), std::end(read), parts);
    return true;
}

// Reads "%d-%d-%d %d:%d:%d" as sscanf does: each separator must follow at
// once; the space matches any white space, none included. Parts not read
// stay as they are.
void ReadDateParts(const WCHAR* p, LONG (&parts)[6])
{
    static constexpr char16_t kSeparators[] = {u'-', u'-', u' ', u':', u':'};
    for (int i = 0; i < 6 && ReadNumber(p, parts[i]); ++i)
    {
        if (i == 5)
        {
            break;
        }
        if (kSeparators[i] == u' ')
        {
            while (IsSpace(*p))
            {
                ++p;
            }
        }
        else if (*p == kSeparators[i])
        {
            ++p;
        }
        else
        {
            break;
        }
    }
}
} // namespace

DATE FieldToDate(const WCHAR* field, DATE fallback)
{
    if (!field)
    {
        return fallback;
    }
    LONG parts[6] = {};
    if (!ReadStoredDate(field, parts))
    {
        ReadDateParts(field, parts);
    }
    if (parts[1] < 1 || parts[1] > 12)
    {
        return fallback;
    }
    return DateFromParts(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]);
}

DATE DateAsStored(DATE date)
{
    SYSTEMTIME parts{};
    if (!platform::base::VariantTimeToSystemTime(date, &parts) || parts.wMonth < 1 ||
        parts.wMonth > 12)
    {
        return 0; // what the text of a date beyond the calendar reads as
    }
    return DateFromParts(parts.wYear, parts.wMonth, parts.wDay, parts.wHour, parts.wMinute,
                         parts.wSecond);
}

DATE DateFromParts(LONG year, LONG month, LONG day, LONG hour, LONG minute, LONG second)
{
    static constexpr int kDaysBefore[] = {0,   31,  59,  90,  120, 151, 181,
                                          212, 243, 273, 304, 334, 365};
    const long long y = year;
    const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
    const int monthIndex = std::clamp<LONG>(month, 1, 13) - 1;
    long long days = 365 * y + y / 4 - y / 100 + y / 400 + kDaysBefore[monthIndex] + day;
    if (month < 3 && leap)
    {
        --days;
    }
    days -= 693959;
    const double fraction = static_cast<double>(static_cast<long long>(hour) * 3600 +
                                                static_cast<long long>(minute) * 60 + second) /
                            86400.0;
    return days < 0 ? static_cast<double>(days) - fraction : static_cast<double>(days) + fraction;
}

DATE GetCurrentDate()
{
    SYSTEMTIME now = platform::base::GetSystemTime();
    now.wMilliseconds = 0;
    DATE date = 0;
    platform::base::SystemTimeToVariantTime(now, &date);
    return date;
}

bool DatesEqualToSecond(DATE a, DATE b)
{
    // The parts the stored form writes, compared without writing it.
    SYSTEMTIME x{};
    SYSTEMTIME y{};
    if (!platform::base::VariantTimeToSystemTime(a, &x))
    {
        x = SYSTEMTIME{};
    }
    if (!platform::base::VariantTimeToSystemTime(b, &y))
    {
        y = SYSTEMTIME{};
    }
    return x.wYear == y.wYear && x.wMonth == y.wMonth && x.wDay == y.wDay && x.wHour == y.wHour &&
           x.wMinute == y.wMinute && x.wSecond == y.wSecond;
}
