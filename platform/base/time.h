#pragma once

// Windows time records and their conversions.
// - FILETIME: 100-nanosecond intervals since 1601-01-01 00:00 UTC.
// - SYSTEMTIME: broken-down calendar time, UTC or local as named.
// - DATE (OLE automation date): days since 1899-12-30 00:00 as a double;
//   the fraction is the time of day, also for negative dates (-1.25 is
//   1899-12-29 06:00). Conversions to and from DATE drop milliseconds
//   (to DATE) and round to the nearest second (from DATE), as Windows does;
//   the supported years are 100 to 9999.
// Local time is the process's time zone (TZ), daylight saving included.
// Tick counts are milliseconds since the system started, sleep included.

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

#include <ctime>

CORVANA_PLATFORM_API_BEGIN

struct SYSTEMTIME
{
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

struct FILETIME
{
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

using DATE = double;

namespace platform::base
{
SYSTEMTIME GetLocalTime();
SYSTEMTIME GetSystemTime();
FILETIME GetSystemTimeAsFileTime();

// The conversions return false for a record out of range or malformed
// (month 13, 30 February, a FILETIME above 0x7FFFFFFFFFFFFFFF) and then
// leave the output untouched. wDayOfWeek is ignored on input and filled on
// output.
bool SystemTimeToFileTime(const SYSTEMTIME& time, FILETIME* result);
bool FileTimeToSystemTime(const FILETIME& time, SYSTEMTIME* result);
bool FileTimeToLocalFileTime(const FILETIME& utc, FILETIME* local);
bool LocalFileTimeToFileTime(const FILETIME& local, FILETIME* utc);
bool SystemTimeToTzSpecificLocalTime(const SYSTEMTIME& utc, SYSTEMTIME* local);
bool TzSpecificLocalTimeToSystemTime(const SYSTEMTIME& local, SYSTEMTIME* utc);
bool SystemTimeToVariantTime(const SYSTEMTIME& time, DATE* result);
bool VariantTimeToSystemTime(DATE date, SYSTEMTIME* result);

// -1, 0 or 1.
LONG CompareFileTime(const FILETIME& a, const FILETIME& b);
ULONGLONG FileTimeToUInt64(const FILETIME& time);
FILETIME FileTimeFromUInt64(ULONGLONG value);
// File times from and to the system's time stamps (st_mtim and the like).
FILETIME FileTimeFromTimespec(const timespec& time);
timespec TimespecFromFileTime(const FILETIME& time);

DWORD GetTickCount();
ULONGLONG GetTickCount64();
} // namespace platform::base
CORVANA_PLATFORM_API_END
