/*
 * Checks the calendar arithmetic of TimeRecord: month lengths, moves to midnight and by a week,
 * whether a date has been reached, and the next weekly or monthly due time. Expected moments are
 * built from local calendar parts through mktime, so they follow the time zone of the machine.
 * Tests that depend on today read the clock themselves and compare against midnight or a range.
 */
#include "app/ui/support/TimeRecord.h"

#include <gtest/gtest.h>

namespace
{
LONGLONG Midnight(LONGLONG time)
{
    TimeRecord record;
    MakeTimeRecord(&record, time);
    TimeRecordToMidnight(&record);
    return record.time;
}

LONGLONG Now()
{
    return static_cast<LONGLONG>(std::time(nullptr));
}

LONGLONG LocalTime(int year, int month, int day, int hour)
{
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    // Lets mktime decide whether daylight saving applies; a fixed 0 would move summer dates by an
    // hour where clocks change.
    parts.tm_isdst = -1;
    return static_cast<LONGLONG>(std::mktime(&parts));
}

TEST(Calendar, LeapYearsAndMonthLengths)
{
    struct Case
    {
        int year;
        bool leap;
    };
    for (Case c : {Case{1900, false}, Case{2000, true}, Case{2012, true}, Case{2023, false},
                   Case{2100, false}})
    {
        EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
    }
    TimeRecord record;
    MakeTimeRecord(&record, LocalTime(2012, 2, 10, 12));
    EXPECT_EQ(DaysInMonth(&record), 29);
    // Months count from 0, so 12 is one past December and has no length.
    record.local.tm_mon = 12;
    EXPECT_EQ(DaysInMonth(&record), 0);
}

TEST(Calendar, MidnightAndAWeekKeepBothHalvesInStep)
{
    TimeRecord record;
    MakeTimeRecord(&record, LocalTime(2030, 6, 15, 14));
    TimeRecordToMidnight(&record);
    EXPECT_EQ(record.local.tm_hour, 0);
    EXPECT_EQ(record.time, LocalTime(2030, 6, 15, 0));
    TimeRecordAddWeek(&record);
    EXPECT_EQ(record.local.tm_mday, 22);
}

TEST(DateReached, TodayAndEarlierOnly)
{
    EXPECT_TRUE(IsDateReached(static_cast<double>(Now())));
    EXPECT_TRUE(IsDateReached(static_cast<double>(LocalTime(1999, 12, 31, 23))));
    EXPECT_FALSE(IsDateReached(static_cast<double>(Midnight(Now()) + 2 * 86400 - 1)));
    EXPECT_FALSE(IsDateReached(-5.0));
}

TEST(DateReached, DatesAfter2038AreNotCutTo32Bits)
{
    // Cut to 32 bits this would look like a moment of today.
    EXPECT_FALSE(IsDateReached(static_cast<double>(Now()) + 4294967296.0));
    EXPECT_FALSE(IsDateReached(static_cast<double>(LocalTime(2040, 1, 1, 12))));
}

TEST(NextDueTime, WeeklyFromTodayOrFromTheStart)
{
    LONGLONG today = Midnight(Now());
    // The extra hour keeps the sum on the right day when a week is an hour longer: 168 hours would
    // end at 23:00 the evening before.
    EXPECT_EQ(GetNextDueTime(0, 0), static_cast<double>(Midnight(today + 7 * 86400 + 3600)));
    LONGLONG anHourAgo = Now() - 3600;
    EXPECT_EQ(GetNextDueTime(anHourAgo, 0), static_cast<double>(anHourAgo + 604800));
    LONGLONG longAgo = Now() - 100 * 86400;
    double due = GetNextDueTime(longAgo, 0);
    EXPECT_GE(due, static_cast<double>(today));
    // Whole weeks are added until the date is no longer past, so it lies near today.
    EXPECT_LT(due, static_cast<double>(today + 8 * 86400));
}

TEST(NextDueTime, MonthlyLowersTheDayToTheMonthsLength)
{
    // January 31 has no counterpart in February: 2031 gives the 28th and the leap year 2032 the
    // 29th, both still at 9 o'clock.
    double due = GetNextDueTime(LocalTime(2031, 1, 31, 9), 1);
    TimeRecord record;
    MakeTimeRecord(&record, static_cast<LONGLONG>(due));
    EXPECT_EQ(record.local.tm_mon, 1);
    EXPECT_EQ(record.local.tm_mday, 28);
    EXPECT_EQ(record.local.tm_hour, 9);
    MakeTimeRecord(&record, static_cast<LONGLONG>(GetNextDueTime(LocalTime(2032, 1, 31, 9), 1)));
    EXPECT_EQ(record.local.tm_mday, 29);
}

TEST(NextDueTime, RefusesNegativeStartsAndUnknownPeriods)
{
    EXPECT_EQ(GetNextDueTime(-1, 0), 0.0);
    EXPECT_EQ(GetNextDueTime(Now(), 2), 0.0);
}
} // namespace
