/*
 * Checks the doubling of apostrophes for SQL text, written into a buffer of limited size. One
 * table serves both overloads, and the length in a case decides which is called. The buffer is
 * filled with marks first, which shows whether a failed call wrote to its start or a successful
 * one ran past its end.
 */
#include "lib/common/SqlQuoting.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
struct QuotingCase
{
    const char* name;
    std::u16string source;
    int length; // -1: the short form, taking the source's own length
    int size;
    const char16_t* expected; // null: the call fails
};

class EscapeSqlQuotesTest : public testing::TestWithParam<QuotingCase>
{
};

TEST_P(EscapeSqlQuotesTest, DoublesApostrophesWithinTheBuffer)
{
    const QuotingCase& c = GetParam();
    // The four extra marks catch writes past size, and they keep buffer[0] valid when size is 0.
    std::vector<WCHAR> buffer(static_cast<std::size_t>(c.size) + 4, u'#');
    // The overloads order their arguments differently: the short one takes the size before the
    // source, the long one takes it last.
    const WCHAR* result = c.length < 0
                              ? EscapeSqlQuotes(buffer.data(), c.size, c.source.c_str())
                              : EscapeSqlQuotes(buffer.data(), c.source.c_str(), c.length, c.size);
    if (c.expected == nullptr)
    {
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(buffer[0], u'#') << "destination untouched";
        return;
    }
    ASSERT_EQ(result, buffer.data());
    EXPECT_EQ(std::u16string(result), c.expected);
    for (int i = c.size; i < c.size + 4; ++i)
    {
        EXPECT_EQ(buffer[static_cast<std::size_t>(i)], u'#') << "written past the buffer at " << i;
    }
}

// The size includes the terminator, so four places hold abc. A doubled apostrophe goes in whole or
// not at all: ab'c needs five places for ab'' and its terminator, so with four the result stops at
// ab.
INSTANTIATE_TEST_SUITE_P(Cases, EscapeSqlQuotesTest,
                         testing::Values(QuotingCase{"NoApostrophe", u"abc", -1, 16, u"abc"},
                                         QuotingCase{"OneApostrophe", u"'", -1, 16, u"''"},
                                         QuotingCase{"Name", u"O'Brien's", -1, 16, u"O''Brien''s"},
                                         QuotingCase{"EmptySource", u"", -1, 16, nullptr},
                                         QuotingCase{"ZeroLength", u"abc", 0, 16, nullptr},
                                         QuotingCase{"NoRoom", u"abc", -1, 0, nullptr},
                                         QuotingCase{"GivenLengthOnly", u"ab'cd", 3, 16, u"ab''"},
                                         QuotingCase{"PlainTextCut", u"abcdef", -1, 4, u"abc"},
                                         QuotingCase{"PairNeverSplit", u"ab'c", -1, 4, u"ab"},
                                         QuotingCase{"PairJustFits", u"ab'c", -1, 5, u"ab''"},
                                         QuotingCase{"InjectionStaysInside",
                                                     u"x'); DROP TABLE t; --", -1, 64,
                                                     u"x''); DROP TABLE t; --"}),
                         [](const testing::TestParamInfo<QuotingCase>& info)
                         { return std::string(info.param.name); });

TEST(EscapeSqlQuotes, NullArgumentsFail)
{
    WCHAR buffer[8] = {};
    EXPECT_EQ(EscapeSqlQuotes(nullptr, u"a", 1, 8), nullptr);
    EXPECT_EQ(EscapeSqlQuotes(buffer, nullptr, 1, 8), nullptr);
    EXPECT_EQ(EscapeSqlQuotes(buffer, 8, nullptr), nullptr);
}
} // namespace
