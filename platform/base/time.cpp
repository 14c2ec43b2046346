/*
 * Converts among calendar records, 100-nanosecond file times, OLE dates and Unix time stamps, and
 * reads the system clocks. Calendar work meets in days or seconds since 1970: DaysFromCivil and
 * UnixSeconds lead there, CivilFromDays and FromUnix lead back. Local time is found as an offset
 * to shift by, looked up one way from a UTC instant and another way from a wall-clock time. The
 * conversions that return bool check their input before the arithmetic, because the helpers assume
 * valid fields, and write the output last.
 */
#include "platform/base/time.h"

#include <cmath>
#include <cstdint>

namespace platform::base
{
namespace
{
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochDifference = 11'644'473'600;

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
constexpr std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // Years run from March here, so a leap day is the last day of its year, and January and
    // February belong to the year before.
    y -= m <= 2;
    // Rounds down for negative years as well; an era is 400 years, or 146097 days.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // From March, month lengths repeat in groups of five months and 153 days. January is month 10,
    // and (153 * 10 + 2) / 5 = 306 days after 1 March.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 days separate 0000-03-01 from 1970-01-01. For the latter, era is 4 and doe 135080:
    // 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil
{
    std::int64_t year;
    unsigned month;
    unsigned day;
};

constexpr Civil CivilFromDays(std::int64_t z)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. The last term serves the final day of an
    // era: doe 146096 gives 145999 / 365 = 399, where 146000 would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverts the month formula: day 306 gives 1532 / 153 = 10, which is January.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

// This is -25569, the day on which DATE is 0.
constexpr std::int64_t kOleEpochDays = DaysFromCivil(1899, 12, 30);

// The month indexes the table, so it must be 1 to 12.
unsigned DaysInMonth(std::int64_t year, unsigned month)
{
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The month range is tested before DaysInMonth uses it. A leap second (60) is refused.
bool IsValid(const SYSTEMTIME& t)
{
    return t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
           t.wDay <= DaysInMonth(t.wYear, t.wMonth) && t.wHour < 24 && t.wMinute < 60 &&
           t.wSecond < 60 && t.wMilliseconds < 1000;
}

// Seconds since 1970 of the record's calendar fields, as if UTC.
std::int64_t UnixSeconds(const SYSTEMTIME& t)
{
    return DaysFromCivil(t.wYear, t.wMonth, t.wDay) * kSecondsPerDay + t.wHour * 3600 +
           t.wMinute * 60 + t.wSecond;
}

SYSTEMTIME FromUnix(std::int64_t seconds, unsigned milliseconds)
{
    // Rounds down so that rest is never negative: second -1 is day -1 with rest 86399, or
    // 23:59:59.
    std::int64_t days =
        seconds >= 0 ? seconds / kSecondsPerDay : (seconds - kSecondsPerDay + 1) / kSecondsPerDay;
    std::int64_t rest = seconds - days * kSecondsPerDay;
    Civil c = CivilFromDays(days);
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(c.year);
    t.wMonth = static_cast<WORD>(c.month);
    t.wDay = static_cast<WORD>(c.day);
    // days % 7 can be as low as -6, and adding 11 keeps the sum positive. Day -1 gives 10 % 7 = 3,
    // Wednesday.
    t.wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    t.wHour = static_cast<WORD>(rest / 3600);
    t.wMinute = static_cast<WORD>(rest / 60 % 60);
    t.wSecond = static_cast<WORD>(rest % 60);
    t.wMilliseconds = static_cast<WORD>(milliseconds);
    return t;
}

// Offset of local time from UTC, in seconds, at a UTC instant.
bool LocalOffsetAtUtc(std::int64_t unixSeconds, std::int64_t* offset)
{
    time_t when = static_cast<time_t>(unixSeconds);
    tm local{};
    if (!localtime_r(&when, &local))
    {
        return false;
    }
    *offset = local.tm_gmtoff;
    return true;
}

// Offset of local time from UTC for a local wall-clock time; an hour that
// a change to daylight saving skips or repeats is resolved as mktime does.
bool LocalOffsetAtLocal(std::int64_t localSeconds, std::int64_t* offset)
{
    // gmtime_r merely splits the count into fields with no zone applied; mktime then reads those
    // fields as local time.
    time_t asUtc = static_cast<time_t>(localSeconds);
    tm fields{};
    if (!gmtime_r(&asUtc, &fields))
    {
        return false;
    }
    // Leaves it to mktime to decide whether daylight saving is in force. In a zone one hour ahead,
    // local second 3600 gives utc 0 and offset 3600.
    fields.tm_isdst = -1;
    time_t utc = mktime(&fields);
    // -1 is also 1969-12-31 23:59:59 UTC, which mktime reports with its year.
    if (utc == static_cast<time_t>(-1) && fields.tm_year != 69)
    {
        return false;
    }
    *offset = localSeconds - static_cast<std::int64_t>(utc);
    return true;
}

ULONGLONG Ticks(const FILETIME& t)
{
    // Widened before the shift, as shifting a 32-bit value by 32 is undefined.
    return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

bool ShiftFileTime(const FILETIME& in, std::int64_t seconds, FILETIME* out)
{
    std::int64_t ticks = static_cast<std::int64_t>(Ticks(in));
    // A count above 0x7FFFFFFFFFFFFFFF turns negative in the cast.
    if (ticks < 0)
    {
        return false;
    }
    std::int64_t shifted = ticks + seconds * kTicksPerSecond;
    // A negative shift can reach back before 1601, which a FILETIME cannot hold.
    if (shifted < 0)
    {
        return false;
    }
    *out = FileTimeFromUInt64(static_cast<ULONGLONG>(shifted));
    return true;
}

timespec Clock(clockid_t id)
{
    timespec now{};
    clock_gettime(id, &now);
    return now;
}
} // namespace

SYSTEMTIME GetSystemTime()
{
    timespec now = Clock(CLOCK_REALTIME);
    return FromUnix(now.tv_sec, static_cast<unsigned>(now.tv_nsec / 1'000'000));
}

SYSTEMTIME GetLocalTime()
{
    timespec now = Clock(CLOCK_REALTIME);
    // Stays 0 when the lookup fails, and the result is then UTC.
    std::int64_t offset = 0;
    LocalOffsetAtUtc(now.tv_sec, &offset);
    return FromUnix(now.tv_sec + offset, static_cast<unsigned>(now.tv_nsec / 1'000'000));
}

FILETIME GetSystemTimeAsFileTime()
{
    return FileTimeFromTimespec(Clock(CLOCK_REALTIME));
}

bool SystemTimeToFileTime(const SYSTEMTIME& time, FILETIME* result)
{
    // File times begin in 1601, and 30827 is the last year that fits whole in a signed 64-bit tick
    // count.
    if (!result || !IsValid(time) || time.wYear < 1601 || time.wYear > 30827)
    {
        return false;
    }
    std::int64_t seconds = UnixSeconds(time) + kEpochDifference;
    *result = FileTimeFromUInt64(static_cast<ULONGLONG>(
        seconds * kTicksPerSecond + time.wMilliseconds * (kTicksPerSecond / 1000)));
    return true;
}

bool FileTimeToSystemTime(const FILETIME& time, SYSTEMTIME* result)
{
    auto ticks = static_cast<std::int64_t>(Ticks(time));
    if (!result || ticks < 0)
    {
        return false;
    }
    // Ticks are not negative here, so the division rounds down and the remainder gives the
    // milliseconds; anything finer is dropped.
    std::int64_t seconds = ticks / kTicksPerSecond - kEpochDifference;
    *result = FromUnix(seconds,
                       static_cast<unsigned>(ticks % kTicksPerSecond / (kTicksPerSecond / 1000)));
    return true;
}

bool FileTimeToLocalFileTime(const FILETIME& utc, FILETIME* local)
{
    std::int64_t offset;
    auto ticks = static_cast<std::int64_t>(Ticks(utc));
    // The order matters: offset has no value until LocalOffsetAtUtc succeeds. The full tick count
    // is shifted, so the fraction of a second survives.
    return local && ticks >= 0 &&
           LocalOffsetAtUtc(ticks / kTicksPerSecond - kEpochDifference, &offset) &&
           ShiftFileTime(utc, offset, local);
}

bool LocalFileTimeToFileTime(const FILETIME& local, FILETIME* utc)
{
    std::int64_t offset;
    auto ticks = static_cast<std::int64_t>(Ticks(local));
    // The offset is how far local time is ahead of UTC, so it is subtracted on the way back.
    return utc && ticks >= 0 &&
           LocalOffsetAtLocal(ticks / kTicksPerSecond - kEpochDifference, &offset) &&
           ShiftFileTime(local, -offset, utc);
}

bool SystemTimeToTzSpecificLocalTime(const SYSTEMTIME& utc, SYSTEMTIME* local)
{
    std::int64_t offset;
    if (!local || !IsValid(utc) || !LocalOffsetAtUtc(UnixSeconds(utc), &offset))
    {
        return false;
    }
    *local = FromUnix(UnixSeconds(utc) + offset, utc.wMilliseconds);
    return true;
}

bool TzSpecificLocalTimeToSystemTime(const SYSTEMTIME& local, SYSTEMTIME* utc)
{
    std::int64_t offset;
    if (!utc || !IsValid(local) || !LocalOffsetAtLocal(UnixSeconds(local), &offset))
    {
        return false;
    }
    *utc = FromUnix(UnixSeconds(local) - offset, local.wMilliseconds);
    return true;
}

bool SystemTimeToVariantTime(const SYSTEMTIME& time, DATE* result)
{
    if (!result || !IsValid(time) || time.wYear < 100 || time.wYear > 9999)
    {
        return false;
    }
    auto days =
        static_cast<double>(DaysFromCivil(time.wYear, time.wMonth, time.wDay) - kOleEpochDays);
    // Before day 0 the time of day moves the value away from zero: 1899-12-29 06:00 is day -1 with
    // fraction 0.25, so -1.25.
    double fraction = (time.wHour * 3600.0 + time.wMinute * 60.0 + time.wSecond) / kSecondsPerDay;
    *result = days < 0 ? days - fraction : days + fraction;
    return true;
}

bool VariantTimeToSystemTime(DATE date, SYSTEMTIME* result)
{
    constexpr double kFirst = static_cast<double>(DaysFromCivil(100, 1, 1) - kOleEpochDays);
    constexpr double kLast = static_cast<double>(DaysFromCivil(10000, 1, 1) - kOleEpochDays);
    // Times during 1 January 100 lie up to a day below kFirst, hence the - 1.0. The negated form
    // also refuses NaN.
    if (!result || !(date > kFirst - 1.0 && date < kLast))
    {
        return false;
    }
    double whole = std::trunc(date);
    auto days = static_cast<std::int64_t>(whole);
    // -1.25 is 0.25 away from its whole day, or 21600 seconds, 06:00. Rounding may give 86400,
    // which the sum below carries into the next day.
    auto seconds =
        static_cast<std::int64_t>(std::llround(std::fabs(date - whole) * kSecondsPerDay));
    std::int64_t unixSeconds = (days + kOleEpochDays) * kSecondsPerDay + seconds;
    SYSTEMTIME t = FromUnix(unixSeconds, 0);
    // That carry can take the last half second of 9999 into the year 10000.
    if (t.wYear < 100 || t.wYear > 9999)
    {
        return false;
    }
    *result = t;
    return true;
}

LONG CompareFileTime(const FILETIME& a, const FILETIME& b)
{
    // Compared unsigned, so counts that the conversions refuse as too large still rank highest.
    ULONGLONG x = Ticks(a);
    ULONGLONG y = Ticks(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

ULONGLONG FileTimeToUInt64(const FILETIME& time)
{
    return Ticks(time);
}

FILETIME FileTimeFromUInt64(ULONGLONG value)
{
    return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
}

FILETIME FileTimeFromTimespec(const timespec& time)
{
    // tv_nsec counts forward even when tv_sec is negative, so plain addition holds before 1970.
    // Times before 1601 become 0.
    std::int64_t ticks =
        (static_cast<std::int64_t>(time.tv_sec) + kEpochDifference) * kTicksPerSecond +
        time.tv_nsec / 100;
    return FileTimeFromUInt64(static_cast<ULONGLONG>(ticks < 0 ? 0 : ticks));
}

timespec TimespecFromFileTime(const FILETIME& time)
{
    auto ticks = static_cast<std::int64_t>(Ticks(time));
    timespec out{};
    // One tick before 1970 gives tv_sec -1 and tv_nsec 999999900.
    out.tv_sec = static_cast<time_t>(ticks / kTicksPerSecond - kEpochDifference);
    out.tv_nsec = static_cast<long>(ticks % kTicksPerSecond * 100);
    return out;
}

ULONGLONG GetTickCount64()
{
    // CLOCK_MONOTONIC would leave out the time the system was suspended.
    timespec now = Clock(CLOCK_BOOTTIME);
    return static_cast<ULONGLONG>(now.tv_sec) * 1000 +
           static_cast<ULONGLONG>(now.tv_nsec / 1'000'000);
}

DWORD GetTickCount()
{
    // Keeps the low 32 bits, so the count starts again at 0 after 2^32 ms, about 49.7 days.
    return static_cast<DWORD>(GetTickCount64());
}
} // namespace platform::base
