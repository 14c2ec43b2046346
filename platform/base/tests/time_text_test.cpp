// Dates and times in the forms of a time locale: the forms of the C locale
// and of the locales of a few countries, as glibc gives them.

#include "platform/base/time_text.h"

#include <clocale>
#include <gtest/gtest.h>

namespace platform::base
{
namespace
{
// SYSTEMTIME has the day of the week before the day of the month: this is Friday (5), 18 December
// 2026, 19:21:07.
const SYSTEMTIME kEvening{2026, 12, 5, 18, 19, 21, 7, 0};
const SYSTEMTIME kMorning{2026, 12, 5, 18, 7, 21, 7, 0};

// The date, time and twelveHour fields are strftime forms. The last one is what %r stands for in
// that locale, and is empty where the locale has none.
struct LocaleCase
{
    const char* name;
    const char* date;
    const char* time;
    const char* twelveHour;
    const char16_t* evening;
    const char16_t* morning;
};

TEST(TimeText, AWrittenDateAndTimeFollowTheLocalesFormsWithoutSeconds)
{
    const LocaleCase cases[] = {
        {"C", "%m/%d/%y", "%H:%M:%S", "%I:%M:%S %p", u"12/18/26 19:21", u"12/18/26 07:21"},
        {"en_US", "%m/%d/%Y", "%r", "%I:%M:%S %p", u"12/18/2026 07:21 PM", u"12/18/2026 07:21 AM"},
        {"en_GB", "%d/%m/%y", "%T", "%l:%M:%S %P", u"18/12/26 19:21", u"18/12/26 07:21"},
        {"de_DE", "%d.%m.%Y", "%T", "", u"18.12.2026 19:21", u"18.12.2026 07:21"},
        {"fi_FI", "%d.%m.%Y", "%H.%M.%S", "", u"18.12.2026 19.21", u"18.12.2026 07.21"},
    };
    for (const LocaleCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The separator goes with the seconds: "%H.%M.%S" ends up writing 19.21. For en_US, %r is
        // resolved through the twelve-hour form, which keeps its AM or PM: 07:21 PM.
        const std::string time = TimeFormWithoutSeconds(c.time, c.twelveHour);
        for (const auto& [at, expected] :
             {std::pair{kEvening, c.evening}, std::pair{kMorning, c.morning}})
        {
            EXPECT_EQ(FormatTimeByForm(at, c.date) + u" " + FormatTimeByForm(at, time), expected);
        }
    }
}

TEST(TimeText, TheProcesssOwnLocaleWritesIt)
{
    // The locale belongs to the whole process; setting it here keeps the result independent of the
    // environment and of earlier tests.
    std::setlocale(LC_TIME, "C");
    EXPECT_EQ(FormatShortDate(kMorning), u"12/18/26");
    EXPECT_EQ(FormatShortTime(kMorning), u"07:21");
}

TEST(TimeText, ARecordOutOfRangeWritesNothing)
{
    // Month 2 and day 30 are each in range alone, so the refusal depends on checking the day
    // against the length of its month.
    SYSTEMTIME thirtieth = kMorning;
    thirtieth.wMonth = 2;
    thirtieth.wDay = 30;
    EXPECT_EQ(FormatTimeByForm(thirtieth, "%d.%m.%Y"), u"");
}
} // namespace
} // namespace platform::base
