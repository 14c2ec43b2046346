/*
 * Steps points in time by weeks and months and compares them by local calendar day. A record holds
 * the same moment twice, so a change to the seconds is followed by Refresh and a change to the
 * local fields by FromLocal, which keeps both halves in agreement.
 */
#include "app/ui/support/TimeRecord.h"

#include <cmath>

namespace
{
constexpr LONGLONG kWeek = 604800;

void Refresh(TimeRecord* record)
{
    std::time_t t = static_cast<std::time_t>(record->time);
    localtime_r(&t, &record->local);
}

// Recomputes the time from the local breakdown (which it normalises).
void FromLocal(TimeRecord* record)
{
    // A negative flag makes mktime work out daylight saving for the new date; the flag left from
    // the old date could shift the result by an hour.
    record->local.tm_isdst = -1;
    record->time = static_cast<LONGLONG>(std::mktime(&record->local));
    Refresh(record);
}

LONGLONG TodaysMidnight()
{
    TimeRecord today;
    GetCurrentTimeRecord(&today);
    TimeRecordToMidnight(&today);
    return today.time;
}
} // namespace

void MakeTimeRecord(TimeRecord* record, LONGLONG time)
{
    if (record)
    {
        record->time = time;
        Refresh(record);
    }
}

void GetCurrentTimeRecord(TimeRecord* record)
{
    MakeTimeRecord(record, static_cast<LONGLONG>(std::time(nullptr)));
}

void TimeRecordAddWeek(TimeRecord* record)
{
    if (record)
    {
        MakeTimeRecord(record, record->time + kWeek);
    }
}

void TimeRecordToMidnight(TimeRecord* record)
{
    if (record)
    {
        record->local.tm_hour = 0;
        record->local.tm_min = 0;
        record->local.tm_sec = 0;
        FromLocal(record);
    }
}

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(const TimeRecord* record)
{
    if (!record)
    {
        return 0;
    }
    switch (record->local.tm_mon)
    {
    case 0:
    case 2:
    case 4:
    case 6:
    case 7:
    case 9:
    case 11:
        return 31;
    case 3:
    case 5:
    case 8:
    case 10:
        return 30;
    case 1:
        // tm_year counts from 1900 and tm_mon from 0, so February is month 1.
        return IsLeapYear(record->local.tm_year + 1900) ? 29 : 28;
    default:
        return 0;
    }
}

bool IsDateReached(double time)
{
    // The negated test also turns away NaN, and the upper bound keeps the cast within 64 bits.
    if (!(time >= 0) || time > 9.2e18)
    {
        return false;
    }
    TimeRecord day;
    MakeTimeRecord(&day, static_cast<LONGLONG>(std::trunc(time)));
    TimeRecordToMidnight(&day);
    return day.time <= TodaysMidnight();
}

double GetNextDueTime(LONGLONG start, int period)
{
    const LONGLONG today = TodaysMidnight();
    if (start < 0 || (period != 0 && period != 1))
    {
        return 0.0;
    }
    TimeRecord due;
    MakeTimeRecord(&due, start == 0 ? today : start);
    // The step comes before the test, so a start of 0 gives a date one period after today, not
    // today itself.
    do
    {
        if (period == 0)
        {
            TimeRecordAddWeek(&due);
            // In a do-while loop this jumps to the condition, so the date is still tested.
            continue;
        }
        if (++due.local.tm_mon > 11)
        {
            due.local.tm_mon = 0;
            ++due.local.tm_year;
        }
        // Month and year must be final before the day is cut to the month's length: 31 January
        // 2023 becomes 28 February, where mktime alone would roll on to 3 March.
        due.local.tm_mday = std::min(due.local.tm_mday, DaysInMonth(&due));
        FromLocal(&due);
    } while (due.time < today);
    return static_cast<double>(due.time);
}
