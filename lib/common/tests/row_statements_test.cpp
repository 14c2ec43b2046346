/*
 * Checks the SQL text made from a plain struct through column descriptions, and the comparison
 * that tells whether a column needs writing. The four column constants tie the members of Row to
 * database names and forms, and the tests share them. One table of values drives both
 * RowInsertStatement and the reusable CRowInsert, which must agree on every row.
 * RowUpdateStatement is tried with a subset of the columns.
 */
#include "lib/common/RowStatements.h"
#include "platform/com/bstr.h"

#include <gtest/gtest.h>
#include <limits>

namespace
{
// The text pointer is borrowed: the Bstr it was taken from has to outlive the row.
struct Row
{
    BSTR bstrName;
    LONG lCount;
    LONG bFlag;
    DATE dtWhen;
};

constexpr tablegen::TableColumn kName = TABLEGEN_COLUMN(Row, bstrName, u"Name", Text);
constexpr tablegen::TableColumn kCount = TABLEGEN_COLUMN(Row, lCount, u"Count", Number);
constexpr tablegen::TableColumn kFlag = TABLEGEN_COLUMN(Row, bFlag, u"Flag", Flag);
constexpr tablegen::TableColumn kWhen = TABLEGEN_COLUMN(Row, dtWhen, u"When", Date);

struct SameCase
{
    const char* what;
    const char16_t* names[2];
    LONG counts[2];
    LONG flags[2];
    DATE dates[2];
    // Indexed like the columns array in the test, so both have to keep the same order.
    bool same[4]; // name, count, flag, date
};

class SameColumnValueTest : public testing::TestWithParam<SameCase>
{
};

// A column is left out of a row's write only when its value would be
// written as the stored one is: a text to the letter, a flag as 0 or 1, a
// date when equal.
TEST_P(SameColumnValueTest, TellsWhatAWriteWouldChange)
{
    const SameCase& c = GetParam();
    platform::com::Bstr names[2] = {platform::com::Bstr(c.names[0]),
                                    platform::com::Bstr(c.names[1])};
    const Row a{names[0].Get(), c.counts[0], c.flags[0], c.dates[0]};
    const Row b{names[1].Get(), c.counts[1], c.flags[1], c.dates[1]};
    const tablegen::TableColumn columns[] = {kName, kCount, kFlag, kWhen};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(SameColumnValue(&a, &b, columns[i]), c.same[i]) << c.what << ", column " << i;
    }
}

// Day 45000 is 2023-03-15, and the half is twelve hours.
constexpr DATE kNoon = 45000.5;
// A DATE counts days, so a second is one part in 86400.
constexpr DATE kSecond = 1.0 / 86400;

// Flags compare as zero or non-zero, so 1 and 5 are the same. Dates compare by value: a quarter of
// a second already counts as a change, although the statements write whole seconds.
INSTANTIATE_TEST_SUITE_P(
    Columns, SameColumnValueTest,
    testing::Values(
        SameCase{"equal", {u"a", u"a"}, {1, 1}, {1, 1}, {kNoon, kNoon}, {true, true, true, true}},
        SameCase{"letter case and numbers",
                 {u"Song", u"song"},
                 {1, -1},
                 {0, 0},
                 {kNoon, kNoon},
                 {false, false, true, true}},
        SameCase{"a flag's non-zero values",
                 {u"", u""},
                 {0, 0},
                 {1, 5},
                 {kNoon, kNoon + kSecond / 4},
                 {true, true, true, false}},
        SameCase{"a flag cleared, a date a second on",
                 {u"it's", u"it's"},
                 {0, 0},
                 {1, 0},
                 {kNoon, kNoon + kSecond},
                 {true, true, false, false}}),
    [](const testing::TestParamInfo<SameCase>& info)
    { return "Case" + std::to_string(info.index); });

struct ValueCase
{
    const char* what;
    const char16_t* name;
    LONG count;
    LONG flag;
    DATE when;
    const char16_t* values; // as written between VALUES( and );
};

// Two apostrophes become four, plus the enclosing pair. Before 1899-12-30 the whole part counts
// days back while the fraction still runs forward, so -1.25 is the 29th at 06:00. A date beyond
// year 9999 and a NaN both give the all-zero date. 86399.6 seconds round to 86400, which carries
// day 45000 over to 2023-03-16 at midnight.
constexpr ValueCase kValueCases[] = {
    {"zeros", u"it's", 0, 0, 0.0, u"'it''s', '0', '0', '1899-12-30 00:00:00'"},
    {"noon", u"''", -1, 5, kNoon, u"'''''', '-1', '1', '2023-03-15 12:00:00'"},
    {"the widest numbers", u"", std::numeric_limits<LONG>::min(), -1, -1.25,
     u"'', '-2147483648', '1', '1899-12-29 06:00:00'"},
    {"the greatest number, the first day", u"a", std::numeric_limits<LONG>::max(), 0, -657434.0,
     u"'a', '2147483647', '0', '0100-01-01 00:00:00'"},
    {"the last day", u"b", 10, 0, 2958465.5, u"'b', '10', '0', '9999-12-31 12:00:00'"},
    {"a date past the last day", u"c", 100, 0, 3e6, u"'c', '100', '0', '0000-00-00 00:00:00'"},
    {"no date at all", u"d", 99, 0, std::numeric_limits<DATE>::quiet_NaN(),
     u"'d', '99', '0', '0000-00-00 00:00:00'"},
    {"a date rounded on to the next day", u"e", 1000000, 0, 45000 + 86399.6 / 86400,
     u"'e', '1000000', '0', '2023-03-16 00:00:00'"},
};

const tablegen::TableColumn kAllForms[] = {kName, kCount, kFlag, kWhen};

// The text is stored in the caller's name because the returned row holds just its pointer; name
// must stay alive and unchanged while the row is in use.
Row RowOf(const ValueCase& c, platform::com::Bstr& name)
{
    name = platform::com::Bstr(c.name);
    return Row{name.Get(), c.count, c.flag, c.when};
}

class RowInsertStatementTest : public testing::TestWithParam<ValueCase>
{
};

TEST_P(RowInsertStatementTest, WritesEachValueInItsForm)
{
    const ValueCase& c = GetParam();
    platform::com::Bstr name;
    const Row row = RowOf(c, name);
    EXPECT_EQ(RowInsertStatement(u"tRow", &row, kAllForms),
              u"INSERT INTO [tRow] ([Name], [Count], [Flag], [When]) VALUES(" +
                  std::u16string(c.values) + u");");
}

INSTANTIATE_TEST_SUITE_P(Values, RowInsertStatementTest, testing::ValuesIn(kValueCases),
                         [](const testing::TestParamInfo<ValueCase>& info)
                         { return "Case" + std::to_string(info.index); });

// One insert kept for a table writes every row as if it were made anew.
TEST(RowInsert, WritesEachRowAlone)
{
    // The same object serves rows of different lengths in turn, so anything left over from one
    // statement would show up in the next.
    const CRowInsert insert(u"tRow", kAllForms);
    for (const ValueCase& c : kValueCases)
    {
        platform::com::Bstr name;
        const Row row = RowOf(c, name);
        EXPECT_EQ(insert.Statement(&row), RowInsertStatement(u"tRow", &row, kAllForms)) << c.what;
    }
}

TEST(RowUpdateStatement, SetsTheColumnsGivenAndQuotesEveryValue)
{
    platform::com::Bstr name(u"it's");
    const Row row{name.Get(), 7, 3, kNoon};
    // The count of 7 must not appear in the statement, since kCount is left out here. The key
    // value is quoted like the others, so 4'2 becomes 4''2.
    const tablegen::TableColumn columns[] = {kName, kFlag, kWhen};
    EXPECT_EQ(RowUpdateStatement(u"tRow", &row, columns, u"ID", u"4'2"),
              u"UPDATE [tRow] SET [Name] = 'it''s', [Flag] = '1', [When] = '2023-03-15 12:00:00' "
              u"WHERE [ID] = '4''2';");
}
} // namespace
