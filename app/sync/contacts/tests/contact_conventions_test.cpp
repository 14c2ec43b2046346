/*
 * Pins down the conversions shared by both directions of the contact sync: OLE dates to and from
 * epoch milliseconds, decimal text to and from 64-bit numbers, and notes to and from RTF. The date
 * and number tests run tables of exact cases, including values far out of range. Notes are
 * converted by a callback that the owner publishes for the process, so that test publishes its own
 * and withdraws it at the end.
 */
#include "app/sync/contacts/ContactConventions.h"
#include "testing/scoped_root.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace
{
// OLE dates count days, so one second is 1/86400.
constexpr double kSecond = 1.0 / 86400.0;

TEST(ContactDates, OleDatesBecomeWholeSecondsOfMilliseconds)
{
    corvana::testing::ScopedRoot root;
    struct Case
    {
        DATE date;
        std::int64_t milliseconds;
    };
    // 25569 is the OLE date of 1970-01-01, so 25568.75 is a quarter day before it, or -21,600,000
    // ms. Results round to the nearest second: 0.4 s gives 0 and 0.6 s gives 1000. Below zero the
    // fraction still counts forward from midnight: -1.25 is day -1 at 06:00, which lies 18 hours
    // before date 0, not 30.
    const Case cases[] = {
        {25569.0, 0},
        {25569.5, 43'200'000},
        {25568.75, -21'600'000},
        {36526.0, 946'684'800'000},
        {25569.0 + 0.4 * kSecond, 0},
        {25569.0 + 0.6 * kSecond, 1000},
        {25569.0 - 0.5001 * kSecond, -1000},
        // OLE date 0 (1899-12-30) and the day before it, 06:00.
        {0.0, -2'209'161'600'000},
        {-1.25, -2'209'161'600'000 - 18 * 3'600'000LL},
        // Far beyond 32-bit seconds: 1601-01-01 and the address book's
        // "no date" of 4501-01-01.
        {-109205.0, -11'644'473'600'000},
        {949998.0, 79'870'665'600'000},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(DateToEpochMilliseconds(c.date), c.milliseconds) << c.date;
    }
}

TEST(ContactDates, MillisecondsBecomeOleDatesWithoutTheirFraction)
{
    corvana::testing::ScopedRoot root;
    struct Case
    {
        std::int64_t milliseconds;
        DATE date;
    };
    // The fraction of a second is cut towards zero, not rounded down: both 999 and -1 give exactly
    // 25569.
    const Case cases[] = {
        {0, 25569.0},
        {999, 25569.0},
        {-1, 25569.0},
        {1000, 25569.0 + kSecond},
        {-1000, 25569.0 - kSecond},
        {-86'400'000, 25568.0},
        {946'684'800'000, 36526.0},
        {-2'209'161'600'000, 0.0},
        {-2'209'161'600'000 - 18 * 3'600'000LL, -1.25},
        {79'870'665'600'000, 949998.0},
    };
    for (const Case& c : cases)
    {
        // 1e-9 of a day is under a tenth of a millisecond, enough for floating-point noise but far
        // less than a second.
        EXPECT_NEAR(EpochMillisecondsToDate(c.milliseconds), c.date, 1e-9) << c.milliseconds;
    }
}

TEST(ContactDates, ExtremeValuesStayDefined)
{
    corvana::testing::ScopedRoot root;
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(DateToEpochMilliseconds(std::nan("")), 0);
    // Out-of-range dates are clamped to the largest whole second that fits, so the result ends in
    // 000 like any other.
    EXPECT_EQ(DateToEpochMilliseconds(1e300), kMax / 1000 * 1000);
    EXPECT_EQ(DateToEpochMilliseconds(-1e300), -(kMax / 1000) * 1000);
    EXPECT_TRUE(std::isfinite(EpochMillisecondsToDate(kMax)));
    EXPECT_TRUE(std::isfinite(EpochMillisecondsToDate(kMin)));
    // Round trip of a date before 1901 and one after 2038, to the second.
    for (std::int64_t ms : {-2'500'000'000'000LL, 4'102'444'800'000LL})
    {
        // The first value lies in 1890 and becomes about -3367.81, so the trip also covers the
        // forward-counting fraction of negative dates.
        EXPECT_EQ(DateToEpochMilliseconds(EpochMillisecondsToDate(ms)), ms);
    }
}

TEST(ContactDates, DecimalTextBothWays)
{
    corvana::testing::ScopedRoot root;
    EXPECT_EQ(FormatInt64(-21'600'000), u"-21600000");
    EXPECT_EQ(FormatInt64(0), u"0");
    struct Case
    {
        const char16_t* text;
        std::int64_t value;
    };
    // Leading blanks and a sign are accepted and reading stops at the first character that is no
    // digit, so "  -42x" gives -42. Text without digits and a null pointer give 0, and overflow
    // stops at the nearest limit.
    const Case cases[] = {
        {u"946684800000", 946'684'800'000},
        {u"  -42x", -42},
        {u"+7", 7},
        {u"", 0},
        {u"abc", 0},
        {nullptr, 0},
        {u"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {u"99999999999999999999", std::numeric_limits<std::int64_t>::max()},
        {u"-99999999999999999999", std::numeric_limits<std::int64_t>::min()},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ParseInt64(c.text), c.value);
    }
}

struct OwnerRecord
{
    int code = 0;
    std::u16string input;
    const char16_t* answer = nullptr;
};

// Stands in for the owner: it records what it was asked and answers with a newly allocated string,
// or with null when the record holds no answer.
LONG Owner(void* context, int code, const char16_t* text, BSTR* result)
{
    auto* record = static_cast<OwnerRecord*>(context);
    record->code = code;
    record->input = text;
    *result = record->answer ? platform::com::SysAllocString(record->answer) : nullptr;
    return 0;
}

TEST(ContactNotes, GoThroughTheOwnerCallbackWhenOneIsPublished)
{
    corvana::testing::ScopedRoot root;
    std::u16string text;
    RtfToPlainText(u"{\\rtf1 a}", text);
    EXPECT_TRUE(text.empty()); // no callback: unchanged

    OwnerRecord record;
    record.answer = u"plain";
    const SyncOwnerCallback callback{&Owner, &record};
    PublishSyncOwnerCallback(&callback);
    RtfToPlainText(u"{\\rtf1 plain}", text);
    EXPECT_EQ(record.code, kSyncCallbackRtfToPlainText);
    EXPECT_EQ(record.input, u"{\\rtf1 plain}");
    EXPECT_EQ(text, u"plain");

    // The callback is still called, but a null answer leaves the target text as it was.
    record.answer = nullptr;
    std::u16string rtf = u"kept";
    PlainTextToRtf(u"x", rtf);
    EXPECT_EQ(record.code, kSyncCallbackPlainTextToRtf);
    EXPECT_EQ(rtf, u"kept");

    // The callback's context points to a local record, so it must be withdrawn before the test
    // returns.
    PublishSyncOwnerCallback(nullptr);
    EXPECT_FALSE(HasSyncOwnerCallback());
}
} // namespace
