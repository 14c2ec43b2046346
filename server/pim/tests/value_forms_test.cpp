/*
 * Pins down how dates, numbers and flags turn into the text the store keeps and back again, and
 * how CPimSql quotes values into a statement. The date tables run from parts to DATE, from text to
 * DATE, and then over pairs of dates. The pairs tie the functions together: comparing two dates
 * must give the same answer as comparing their stored texts.
 */
#include "lib/common/PimValueForms.h"
#include "server/pim/PimSql.h"

#include <gtest/gtest.h>

namespace
{
struct DateParts
{
    LONG year, month, day, hour, minute, second;
    DATE date;
};

class DateFromPartsCases : public ::testing::TestWithParam<DateParts>
{
};

TEST_P(DateFromPartsCases, CountsDaysFromTheOleEpoch)
{
    const DateParts& c = GetParam();
    EXPECT_DOUBLE_EQ(DateFromParts(c.year, c.month, c.day, c.hour, c.minute, c.second), c.date);
}

// The whole part of a DATE counts days from 1899-12-30 and the size of the fraction is the time of
// day, also below zero: -1.25 is one day back, then a quarter day forward, so 1899-12-29 06:00.
// April 31 gives 40299, which is May 1.
INSTANTIATE_TEST_SUITE_P(
    Table, DateFromPartsCases,
    ::testing::Values(DateParts{1899, 12, 30, 0, 0, 0, 0.0},
                      DateParts{1899, 12, 29, 6, 0, 0, -1.25}, DateParts{1900, 1, 1, 0, 0, 0, 2.0},
                      DateParts{2000, 1, 1, 12, 0, 0, 36526.5},
                      DateParts{2000, 2, 29, 0, 0, 0, 36585.0},
                      DateParts{2000, 3, 1, 0, 0, 0, 36586.0},
                      DateParts{2010, 9, 30, 12, 0, 0, 40451.5},
                      DateParts{2010, 4, 31, 0, 0, 0, 40299.0}, // runs on into May
                      DateParts{9999, 12, 31, 0, 0, 0, 2958465.0}));

struct DateText
{
    const char16_t* text;
    DATE date;
};

class FieldToDateCases : public ::testing::TestWithParam<DateText>
{
};

TEST_P(FieldToDateCases, ReadsTheStoredForm)
{
    const DateText& c = GetParam();
    // -99.0 is the fallback handed in, so a row that expects it says the text could not be read as
    // a date. No readable row has that value.
    EXPECT_DOUBLE_EQ(FieldToDate(c.text, -99.0), c.date);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FieldToDateCases,
    ::testing::Values(DateText{u"2000-01-01 12:00:00", 36526.5}, DateText{u"2010-05-28", 40326.0},
                      DateText{u"1899-12-29 06:00:00", -1.25},
                      DateText{u"2000-01-01    12:00:00", 36526.5}, DateText{u"", -99.0},
                      DateText{u"2010-13-01 00:00:00", -99.0}, DateText{u"not a date", -99.0},
                      DateText{u"2010/05/28", -99.0}, DateText{nullptr, -99.0}));

// 2010-05-28 01:02:03 and texts that come close to the stored form: each
// reads as the general form reads it.
constexpr DATE kMay28 = 40326.0;
// 01:02:03 is 3600 + 120 + 3 = 3723 seconds of the day's 86400.
constexpr DATE kMay28At010203 = kMay28 + 3723.0 / 86400;
// Reading is lenient and stops at the first character that does not fit, keeping what came before:
// 01:0x:03 gives one hour, and a T after the date leaves the date alone. Digits are taken as they
// come, so 01:02:034 has 34 seconds (3754 in all) and 2010-05-2 is May 2, 26 days before May 28.
// Times are not range checked: 99:99:99 adds 356400 + 5940 + 99 = 362439 seconds. A month of 00
// does fail.
INSTANTIATE_TEST_SUITE_P(
    NearTheStoredForm, FieldToDateCases,
    ::testing::Values(DateText{u"2010-05-28 01:02:03", kMay28At010203},
                      DateText{u"2010-05-28 01:02:034", kMay28 + 3754.0 / 86400},
                      DateText{u"2010-05-28 01:02:03.9", kMay28At010203},
                      DateText{u"2010-05-28 01:02:03Z", kMay28At010203},
                      DateText{u"2010-05-28 1:2:3", kMay28At010203},
                      DateText{u" 2010-05-28 01:02:03", kMay28At010203},
                      DateText{u"+2010-05-28 01:02:03", kMay28At010203},
                      DateText{u"02010-05-28 01:02:03", kMay28At010203},
                      DateText{u"2010-05-28\t01:02:03", kMay28At010203},
                      DateText{u"2010-05-28T01:02:03", kMay28},
                      DateText{u"2010-05-28 01:02", kMay28 + 3720.0 / 86400},
                      DateText{u"2010-05-28 01:02:", kMay28 + 3720.0 / 86400},
                      DateText{u"2010-05-28 01:02:0", kMay28 + 3720.0 / 86400},
                      DateText{u"2010-05-2", kMay28 - 26},
                      DateText{u"2010-05-28 01:0x:03", kMay28 + 3600.0 / 86400},
                      DateText{u"2010-00-28 01:02:03", -99.0},
                      DateText{u"0000-01-01 00:00:00", -693959.0},
                      DateText{u"2010-05-28 99:99:99", kMay28 + 362439.0 / 86400}));

TEST(ValueForms, WritesDatesToTheSecond)
{
    EXPECT_EQ(DateToText(36526.5), u"2000-01-01 12:00:00");
    EXPECT_EQ(DateToText(0.0), u"1899-12-30 00:00:00");
    EXPECT_EQ(DateToText(-1.25), u"1899-12-29 06:00:00");
    // Four tenths of a second past noon round down to noon, as the text has no room for fractions.
    EXPECT_EQ(DateToText(36526.5 + 0.4 / 86400), u"2000-01-01 12:00:00");
    EXPECT_EQ(DateToText(1e9), u"0000-00-00 00:00:00") << "a date beyond the calendar";
    // The all-zero text has month 00, which cannot be read, so the value that comes back is 0.0
    // and not the date given.
    EXPECT_EQ(DateAsStored(1e9), 0.0) << "as its text reads back";
    EXPECT_DOUBLE_EQ(FieldToDate(DateToText(40451.5 + 7.0 / 86400).c_str()), 40451.5 + 7.0 / 86400);
}

// Two dates are the same second exactly when they are stored as the same
// text, so a compare agrees with what a write and a read give back.
struct SecondPair
{
    DATE a, b;
    bool same;
};

class DatesEqualToSecondCases : public ::testing::TestWithParam<SecondPair>
{
};

TEST_P(DatesEqualToSecondCases, AgreeWithTheStoredForm)
{
    const SecondPair& c = GetParam();
    EXPECT_EQ(DatesEqualToSecond(c.a, c.b), c.same);
    // Checks the rule itself besides the table's answer, so a row with a wrong expectation cannot
    // hide a compare and a text form that disagree.
    EXPECT_EQ(DatesEqualToSecond(c.a, c.b), DateToText(c.a) == DateToText(c.b));
    EXPECT_TRUE(DatesEqualToSecond(c.a, FieldToDate(DateToText(c.a).c_str())))
        << "a stored date reads back as its own second";
    for (const DATE date : {c.a, c.b})
    {
        EXPECT_EQ(DateAsStored(date), FieldToDate(DateToText(date).c_str()));
    }
}

constexpr DATE kNoon = 40451.5;
constexpr DATE kSecond = 1.0 / 86400;
INSTANTIATE_TEST_SUITE_P(HalfSeconds, DatesEqualToSecondCases,
                         ::testing::Values(SecondPair{kNoon, kNoon, true},
                                           SecondPair{kNoon, kNoon + 0.49 * kSecond, true},
                                           SecondPair{kNoon, kNoon + 0.51 * kSecond, false},
                                           SecondPair{kNoon, kNoon - 0.49 * kSecond, true},
                                           SecondPair{kNoon, kNoon - 0.51 * kSecond, false},
                                           SecondPair{kNoon + 0.51 * kSecond,
                                                      kNoon + 1.49 * kSecond, true},
                                           SecondPair{kNoon, kNoon + kSecond, false},
                                           SecondPair{-1.25, -1.25 + 0.4 * kSecond, true}));

TEST(ValueForms, ReadsNumbersAndFlagsAsTheStoreWroteThem)
{
    EXPECT_EQ(FieldToLong(u"-5"), -5);
    // Leading blanks are skipped and reading ends at the first non-digit. Text without a number
    // gives 0, and a number too large stops at the highest LONG instead of wrapping.
    EXPECT_EQ(FieldToLong(u"  42abc"), 42);
    EXPECT_EQ(FieldToLong(u"abc"), 0);
    EXPECT_EQ(FieldToLong(u"99999999999"), 0x7FFFFFFF);
    EXPECT_EQ(FieldToLong(nullptr, 3), 3);
    EXPECT_EQ(LongToText(-5), u"-5");
    // The lowest LONG is written as a subtraction because 2147483648 itself does not fit a 32-bit
    // integer.
    EXPECT_EQ(LongToText(-2147483647 - 1), u"-2147483648");
    EXPECT_EQ(std::u16string(BoolToText(7)), u"1");
    EXPECT_EQ(std::u16string(BoolToText(0)), u"0");
    EXPECT_EQ(FieldToBool(u"1"), 1);
    // Writing and reading are not symmetric: a flag of 7 is written as 1, but a stored 2 does not
    // read as set.
    EXPECT_EQ(FieldToBool(u"2"), 0);
    EXPECT_EQ(FieldToBool(nullptr, 1), 1);
}

TEST(ValueForms, QuotesEveryValue)
{
    platform::com::Bstr name(u"O'Brien's");
    CPimSql sql(u"WHERE [A] = ");
    // Sql appends its text as it stands, while the value calls put theirs in quotes, numbers and
    // flags included. An apostrophe inside a text is doubled so that it does not end the literal.
    sql.Text(name.Get())
        .Sql(u" AND [B] = ")
        .Number(-3)
        .Sql(u" AND [C] = ")
        .Flag(9)
        .Sql(u" AND [D] = ")
        .Date(36526.5);
    EXPECT_EQ(
        sql.Get(),
        u"WHERE [A] = 'O''Brien''s' AND [B] = '-3' AND [C] = '1' AND [D] = '2000-01-01 12:00:00'");

    // The length of 19 is given because a plain literal would be cut at the zero before it reached
    // CPimSql. Only a'b may come out, with nothing of what follows the zero.
    platform::com::Bstr withZero(std::u16string(u"a'b\0'; DROP TABLE x", 19));
    EXPECT_EQ(CPimSql().Text(withZero.Get()).Get(), u"'a''b'") << "a text ends at its first zero";
    EXPECT_EQ(CPimSql().Text(static_cast<BSTR>(nullptr)).Get(), u"''");
    std::u16string quotes(3000, u'\'');
    // 3000 apostrophes double to 6000, and the two enclosing quotes make 6002.
    EXPECT_EQ(CPimSql().Text(quotes).Get().size(), 6002u) << "no length limit";
}
} // namespace
