/*
 * Turns a calendar record into text with strftime, using forms from the current locale.
 * FormatShortDate and FormatShortTime fetch a form, the latter passes it through
 * TimeFormWithoutSeconds, and FormatTimeByForm checks the record, formats it and converts the
 * bytes to UTF-16.
 */
#include "platform/base/time_text.h"

#include "platform/base/text.h"

#include <ctime>
#include <langinfo.h>

namespace platform::base
{
std::u16string FormatTimeByForm(const SYSTEMTIME& time, const std::string& form)
{
    SYSTEMTIME checked{};
    FILETIME file{};
    // The trip through FILETIME refuses invalid fields and fills in wDayOfWeek, which the caller
    // need not have set.
    if (!SystemTimeToFileTime(time, &file) || !FileTimeToSystemTime(file, &checked))
    {
        return {};
    }
    std::tm parts{};
    parts.tm_year = checked.wYear - 1900;
    parts.tm_mon = checked.wMonth - 1;
    parts.tm_mday = checked.wDay;
    parts.tm_hour = checked.wHour;
    parts.tm_min = checked.wMinute;
    parts.tm_sec = checked.wSecond;
    parts.tm_wday = checked.wDayOfWeek;
    parts.tm_isdst = -1;
    char text[256] = {};
    // A text too long for the buffer gives length 0, and so an empty result.
    const std::size_t length = std::strftime(text, sizeof text, form.c_str(), &parts);
    return Utf8ToUtf16(std::string_view(text, length));
}

std::string TimeFormWithoutSeconds(std::string_view form, std::string_view twelveHourForm)
{
    std::string expanded;
    for (std::size_t i = 0; i < form.size(); ++i)
    {
        // A % at the very end has no field letter and is copied as it is.
        if (form[i] != '%' || i + 1 == form.size())
        {
            expanded += form[i];
            continue;
        }
        const char field = form[++i];
        if (field == 'T' || field == 'X')
        {
            expanded += "%H:%M:%S";
        }
        else if (field == 'r')
        {
            expanded += twelveHourForm;
        }
        else
        {
            expanded += '%';
            expanded += field;
        }
    }
    std::string shortForm;
    for (std::size_t i = 0; i < expanded.size(); ++i)
    {
        // In %I:%M:%S %p the colon is taken back off the result, leaving %I:%M, and the rest is
        // copied after it: %I:%M %p.
        if (expanded.compare(i, 2, "%S") == 0)
        {
            // The separator before the seconds goes with them: what follows
            // the last field.
            while (!shortForm.empty() &&
                   !(shortForm.size() >= 2 && shortForm[shortForm.size() - 2] == '%'))
            {
                shortForm.pop_back();
            }
            // Steps over the S as well as the %.
            ++i;
            continue;
        }
        shortForm += expanded[i];
    }
    return shortForm;
}

std::u16string FormatShortDate(const SYSTEMTIME& time)
{
    return FormatTimeByForm(time, nl_langinfo(D_FMT));
}

std::u16string FormatShortTime(const SYSTEMTIME& time)
{
    return FormatTimeByForm(time,
                            TimeFormWithoutSeconds(nl_langinfo(T_FMT), nl_langinfo(T_FMT_AMPM)));
}
} // namespace platform::base
