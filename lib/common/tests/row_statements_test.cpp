#include "lib/common/RowStatements.h"
#include "platform/com/bstr.h"

#include <gtest/gtest.h>

namespace
{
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

constexpr DATE kNoon = 45000.5;
constexpr DATE kSecond = 1.0 / 86400;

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

TEST(RowUpdateStatement, SetsTheColumnsGivenAndQuotesEveryValue)
{
    platform::com::Bstr name(u"it's");
    const Row row{name.Get(), 7, 3, kNoon};
    const tablegen::TableColumn columns[] = {kName, kFlag, kWhen};
    EXPECT_EQ(RowUpdateStatement(u"tRow", &row, columns, u"ID", u"4'2"),
              u"UPDATE [tRow] SET [Name] = 'it''s', [Flag] = '1', [When] = '2023-03-15 12:00:00' "
              u"WHERE [ID] = '4''2';");
}
} // namespace
