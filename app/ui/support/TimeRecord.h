#pragma once

// The calendar arithmetic of the backup reminder: a point in time kept as
// seconds since 1970 and as its local breakdown, midnight of its day, one
// week or one month later. Times are 64-bit throughout: dates after 2038
// work.

#include "platform/base/wintypes.h"

#include <ctime>

struct TimeRecord
{
    LONGLONG time = 0; // seconds since 1970-01-01 00:00 UTC
    std::tm local{};   // the same moment in local time
};

void MakeTimeRecord(TimeRecord* record, LONGLONG time);
void GetCurrentTimeRecord(TimeRecord* record);
void TimeRecordAddWeek(TimeRecord* record);
// Local midnight of the record's day.
void TimeRecordToMidnight(TimeRecord* record);
int DaysInMonth(const TimeRecord* record);
bool IsLeapYear(int year);
// True when the calendar day of the time (seconds since 1970) is today or
// earlier; false for a negative time.
bool IsDateReached(double time);
// The next reminder date from start (0: today's midnight), one week
// (period 0) or one month (period 1) on, until it is not before today's
// midnight; 0.0 for a negative start or another period.
double GetNextDueTime(LONGLONG start, int period);
