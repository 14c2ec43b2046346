/*
 * Checks conversions among SYSTEMTIME, OLE dates, FILETIME and timespec, then those between UTC
 * and local time, and last the Windows name of the zone. Most cases convert a value, compare it as
 * text and convert it back. The local tests share a fixture that changes the TZ variable of the
 * whole process and puts it back afterwards, so they must not run beside other threads that read
 * the environment.
 */
#include "platform/base/time.h"
#include "platform/base/time_zone.h"
#include "testing/scoped_root.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace platform::base
{
namespace
{
// The day of the week stays 0 whatever the date, so a record made here matches a converted one
// only after it has been through a conversion that fills that field.
SYSTEMTIME At(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0, WORD ms = 0)
{
    SYSTEMTIME t{};
    t.wYear = y;
    t.wMonth = mo;
    t.wDay = d;
    t.wHour = h;
    t.wMinute = mi;
    t.wSecond = s;
    t.wMilliseconds = ms;
    return t;
}

// Eight WORD fields of at most five digits and ten other characters make 50, so even the malformed
// records printed by the tests fit the buffer. In the dow field 0 is Sunday.
std::string Text(const SYSTEMTIME& t)
{
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%04u-%02u-%02u %02u:%02u:%02u.%03u dow%u", t.wYear,
                  t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, t.wDayOfWeek);
    return buffer;
}

struct OleCase
{
    DATE date;
    const char* text;
};

TEST(OleDate, ConvertsBothWays)
{
    // Day 0 is 1899-12-30. In a negative date the fraction still counts forward from midnight:
    // -1.25 is day -1, 29 December, plus a quarter of a day, so 06:00. The last two rows are the
    // ends of the range, years 100 and 9999.
    const OleCase cases[] = {
        {0.0, "1899-12-30 00:00:00.000 dow6"},       {1.5, "1899-12-31 12:00:00.000 dow0"},
        {2.0, "1900-01-01 00:00:00.000 dow1"},       {-1.25, "1899-12-29 06:00:00.000 dow5"},
        {-1.0, "1899-12-29 00:00:00.000 dow5"},      {36526.0, "2000-01-01 00:00:00.000 dow6"},
        {45000.75, "2023-03-15 18:00:00.000 dow3"},  {-657434.0, "0100-01-01 00:00:00.000 dow5"},
        {2958465.0, "9999-12-31 00:00:00.000 dow5"},
    };
    for (const OleCase& c : cases)
    {
        SYSTEMTIME t{};
        ASSERT_TRUE(VariantTimeToSystemTime(c.date, &t)) << c.date;
        EXPECT_EQ(Text(t), c.text) << c.date;
        // No case expects -99, so a result that was not written would show.
        DATE back = -99;
        ASSERT_TRUE(SystemTimeToVariantTime(t, &back)) << c.text;
        EXPECT_DOUBLE_EQ(back, c.date) << c.text;
    }
}

TEST(OleDate, RoundsToSecondsAndRefusesTheOutOfRange)
{
    SYSTEMTIME t{};
    // A day has 86400 seconds: 0.4 of a second past noon rounds down to noon, and 0.6 below rounds
    // up to 12:00:01.
    ASSERT_TRUE(VariantTimeToSystemTime(0.5 + 0.4 / 86400, &t));
    EXPECT_EQ(Text(t), "1899-12-30 12:00:00.000 dow6");
    ASSERT_TRUE(VariantTimeToSystemTime(0.5 + 0.6 / 86400, &t));
    EXPECT_EQ(Text(t), "1899-12-30 12:00:01.000 dow6");
    // 0.2 of a second before midnight rounds up, and the carry must reach the date as well as the
    // clock.
    ASSERT_TRUE(VariantTimeToSystemTime(1.0 - 0.2 / 86400, &t));
    EXPECT_EQ(Text(t), "1899-12-31 00:00:00.000 dow0");

    DATE d = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(At(2000, 1, 1, 6, 0, 0, 999), &d));
    EXPECT_DOUBLE_EQ(d, 36526.25); // milliseconds dropped

    // These are one day past either end of the range; the records after them have a year below 100
    // and a 29 February in a common year.
    EXPECT_FALSE(VariantTimeToSystemTime(2958466.0, &t));
    EXPECT_FALSE(VariantTimeToSystemTime(-657435.0, &t));
    EXPECT_FALSE(SystemTimeToVariantTime(At(99, 12, 31), &d));
    EXPECT_FALSE(SystemTimeToVariantTime(At(2023, 2, 29), &d));
}

TEST(FileTime, EpochsFieldsAndMalformedRecords)
{
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(At(1601, 1, 1), &ft));
    // A FILETIME counts units of 100 nanoseconds from the start of 1601, so that date is 0.
    EXPECT_EQ(FileTimeToUInt64(ft), 0u);
    ASSERT_TRUE(SystemTimeToFileTime(At(1970, 1, 1), &ft));
    // From 1601 to 1970 there are 134774 days; times 86400 seconds and 10,000,000 units this gives
    // the number expected.
    EXPECT_EQ(FileTimeToUInt64(ft), 116444736000000000ull);
    ASSERT_TRUE(SystemTimeToFileTime(At(2024, 2, 29, 23, 59, 58, 123), &ft));
    SYSTEMTIME t{};
    ASSERT_TRUE(FileTimeToSystemTime(ft, &t));
    EXPECT_EQ(Text(t), "2024-02-29 23:59:58.123 dow4");

    timespec ts = TimespecFromFileTime(ft);
    EXPECT_EQ(FileTimeToUInt64(FileTimeFromTimespec(ts)), FileTimeToUInt64(ft));
    EXPECT_EQ(ts.tv_nsec, 123'000'000);

    // Each record breaks one limit: 29 February in a common year, month 13, hour 24, a year before
    // 1601, day 0, and 1000 milliseconds.
    for (const SYSTEMTIME& bad : {At(2023, 2, 29), At(2023, 13, 1), At(2023, 1, 1, 24),
                                  At(1600, 12, 31), At(2023, 1, 0), At(2023, 1, 1, 0, 0, 0, 1000)})
    {
        EXPECT_FALSE(SystemTimeToFileTime(bad, &ft)) << Text(bad);
    }
    EXPECT_FALSE(FileTimeToSystemTime(FileTimeFromUInt64(0x8000000000000000ull), &t));
    // The low half of the first value is 1 and of the second 0, so the order comes out right only
    // if the high halves are compared first.
    EXPECT_EQ(CompareFileTime(FileTimeFromUInt64(1), FileTimeFromUInt64(0x100000000ull)), -1);
}

// Runs with a fixed zone given as a POSIX rule, so no zone database is needed.
class LocalTime : public testing::Test
{
protected:
    // The old value is copied before setenv, which may invalidate the pointer from getenv. The
    // flag tells an unset TZ from an empty one, so that TearDown can restore either.
    void SetUp() override
    {
        const char* old = std::getenv("TZ");
        m_hadZone = old != nullptr;
        m_oldZone = old ? old : "";
        // POSIX counts offsets westward, so CET-1 is one hour ahead of UTC. Summer time runs from
        // the last Sunday of March to the last Sunday of October.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    void TearDown() override
    {
        if (m_hadZone)
        {
            setenv("TZ", m_oldZone.c_str(), 1);
        }
        else
        {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    bool m_hadZone = false;
    std::string m_oldZone;
};

TEST_F(LocalTime, FollowsTheZoneAndDaylightSaving)
{
    // January is one hour ahead of UTC and July two, so 23:30 on 1 July becomes 01:30 on the 2nd,
    // with the weekday moving along.
    struct
    {
        SYSTEMTIME utc;
        const char* local;
    } cases[] = {
        {At(2024, 1, 15, 12, 0, 0, 250), "2024-01-15 13:00:00.250 dow1"},
        {At(2024, 7, 1, 23, 30), "2024-07-02 01:30:00.000 dow2"},
    };
    for (const auto& c : cases)
    {
        SYSTEMTIME local{};
        ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(c.utc, &local));
        EXPECT_EQ(Text(local), c.local);
        SYSTEMTIME back{};
        ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(local, &back));
        SYSTEMTIME expected = c.utc;
        FILETIME ft{};
        ASSERT_TRUE(SystemTimeToFileTime(expected, &ft));
        ASSERT_TRUE(FileTimeToSystemTime(ft, &expected)); // fills the day of the week
        EXPECT_EQ(Text(back), Text(expected));

        FILETIME localFt{};
        ASSERT_TRUE(FileTimeToLocalFileTime(ft, &localFt));
        // The offset belongs to the date converted: two hours for the July case and one for
        // January, each hour being 3600 * 10,000,000 units.
        EXPECT_EQ(FileTimeToUInt64(localFt) - FileTimeToUInt64(ft),
                  (c.utc.wMonth == 7 ? 2ull : 1ull) * 3600 * 10'000'000);
        FILETIME utcFt{};
        ASSERT_TRUE(LocalFileTimeToFileTime(localFt, &utcFt));
        EXPECT_EQ(FileTimeToUInt64(utcFt), FileTimeToUInt64(ft));
    }
}
// The zone of TZ by its Windows name: aliases and zone file paths find their
// zone; names are matched exactly, and a zone without a Windows name keeps
// its own.
TEST_F(LocalTime, TheZoneHasItsWindowsName)
{
    corvana::testing::ScopedRoot root;
    const struct
    {
        const char* tz;
        const char16_t* name;
    } cases[] = {
        {"Europe/Berlin", u"W. Europe Standard Time"},
        {":US/Pacific", u"Pacific Standard Time"},
        {"/usr/share/zoneinfo/Asia/Calcutta", u"India Standard Time"},
        {"Etc/UTC", u"UTC"},
        {"CET", u"CET"},
        {"europe/berlin", u"europe/berlin"},
        {"Nowhere/Atlantis", u"Nowhere/Atlantis"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", u"CET-1CEST,M3.5.0,M10.5.0/3"},
    };
    for (const auto& c : cases)
    {
        // Each case overwrites the zone set by the fixture; TearDown restores the original after
        // the last one.
        setenv("TZ", c.tz, 1);
        EXPECT_EQ(GetTimeZoneStandardName(), c.name) << c.tz;
    }
}
} // namespace
} // namespace platform::base
