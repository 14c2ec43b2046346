#include "lib/common/PimValueForms.h"

#include "platform/base/time.h"

#include <algorithm>
#include <cstdint>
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
    std::u16string text;
    AppendLongText(text, value);
    return text;
}

void AppendLongText(std::u16string& text, LONG value)
{
    // Written from the end, in one append: rows write many numbers a second.
    char16_t digits[12];
    char16_t* const end = digits + sizeof digits / sizeof digits[0];
    char16_t* begin = end;
    // The magnitude unsigned, so that the least LONG has one.
    auto magnitude = static_cast<std::uint32_t>(value);
    magnitude = value < 0 ? 0u - magnitude : magnitude;
    do
    {
        *--begin = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
    {
        *--begin = u'-';
    }
    text.append(begin, end);
}

const char16_t* BoolToText(LONG value)
{
    return value ? u"1" : u"0";
}

namespace
{
// The two digits of a value below 100.
char16_t* PutTwoDigits(char16_t* out, unsigned value)
{
    out[0] = static_cast<char16_t>(u'0' + value / 10);
    out[1] = static_cast<char16_t>(u'0' + value % 10);
    return out + 2;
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
    // The rows written one after another mostly carry the same dates (none
    // set yet, the files of one copy), so the last date's text is kept.
    struct LastDate
    {
        bool written = false;
        DATE date = 0;
        char16_t text[19] = {};
    };
    thread_local LastDate last;
    if (!last.written || !(last.date == date))
    {
        SYSTEMTIME parts{};
        if (!platform::base::VariantTimeToSystemTime(date, &parts))
        {
            parts = SYSTEMTIME{};
        }
        // "%04d-%02d-%02d %02d:%02d:%02d", written without the formatter:
        // every year converted has four digits (100 to 9999), every other
        // part two.
        char16_t* at =
            PutTwoDigits(PutTwoDigits(last.text, parts.wYear / 100u), parts.wYear % 100u);
        for (const auto& [separator, value] :
             {std::pair{u'-', parts.wMonth}, std::pair{u'-', parts.wDay},
              std::pair{u' ', parts.wHour}, std::pair{u':', parts.wMinute},
              std::pair{u':', parts.wSecond}})
        {
            *at++ = separator;
            at = PutTwoDigits(at, value);
        }
        last.date = date;
        last.written = true;
    }
    text.append(last.text, sizeof last.text / sizeof last.text[0]);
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
