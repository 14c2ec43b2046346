/*
 * Checks the conversions between UTF-16 text and numbers, between UTF-16 and UTF-8, and the small
 * helpers for single-line copies, local time and affixes that ignore letter case. Most tests walk
 * through short lists of literals. Outputs usually start with a marker value, so a call that
 * leaves them alone can be told from one that writes zero or an empty text.
 */
#include "lib/common/TextHelpers.h"

#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct LongCase
{
    const char16_t* text;
    LONG expected;
};

TEST(StringToLong, ReadsLikeTheCLibrary)
{
    // Leading blanks and a sign are accepted, reading stops at the first other character, and
    // values out of range clamp to the limits of LONG. A blank between sign and digits gives 0.
    // The lowest value is written as a subtraction because 2147483648 does not fit an int before
    // the minus applies.
    for (const LongCase& c :
         {LongCase{u"42", 42}, LongCase{u"  -42abc", -42}, LongCase{u"\t+7", 7}, LongCase{u"x1", 0},
          LongCase{u"", 0}, LongCase{u"99999999999", 2147483647},
          LongCase{u"-99999999999", -2147483647 - 1}, LongCase{u"- 5", 0}})
    {
        EXPECT_EQ(StringToLong(c.text), c.expected)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        // The second argument stands in for null text only: x1 still gives 0, not 9.
        EXPECT_EQ(StringToLong(c.text, 9), c.expected);
    }
    EXPECT_EQ(StringToLong(nullptr), 0);
    EXPECT_EQ(StringToLong(nullptr, 9), 9);
}

TEST(StringToDouble, ReadsTheLeadingNumber)
{
    EXPECT_DOUBLE_EQ(StringToDouble(u"-0.127", 1), -0.127);
    EXPECT_DOUBLE_EQ(StringToDouble(u" 2.5e3x", 1), 2500);
    EXPECT_DOUBLE_EQ(StringToDouble(u"abc", 1), 0);
    EXPECT_DOUBLE_EQ(StringToDouble(nullptr, 1.5), 1.5);
}

struct TwoNumbersCase
{
    const char* name;
    std::u16string text;
    int first;
    int second;
};

class ParseTwoNumbersTest : public testing::TestWithParam<TwoNumbersCase>
{
};

TEST_P(ParseTwoNumbersTest, Reads)
{
    // Starting at -1 shows that a number absent from the text is written as 0.
    int first = -1;
    int second = -1;
    ParseTwoNumbers(GetParam().text.c_str(), &first, &second);
    EXPECT_EQ(first, GetParam().first);
    EXPECT_EQ(second, GetParam().second);
}

// Other characters before a number are skipped, so "disc 04 of 10" gives 4 and 10. The run of 70
// nines clamps to the largest int but is read to its end, so the 2 after the slash is still found.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseTwoNumbersTest,
    testing::Values(TwoNumbersCase{"Track", u"3/12", 3, 12}, TwoNumbersCase{"Lone", u"7", 7, 0},
                    TwoNumbersCase{"NoDigits", u"none", 0, 0},
                    TwoNumbersCase{"Words", u"disc 04 of 10", 4, 10},
                    TwoNumbersCase{"LongRun", std::u16string(70, u'9') + u"/2", 2147483647, 2}),
    [](const testing::TestParamInfo<TwoNumbersCase>& info)
    { return std::string(info.param.name); });

TEST(ParseTwoNumbers, AcceptsNullOutputs)
{
    int second = -1;
    ParseTwoNumbers(u"3/12", nullptr, &second);
    EXPECT_EQ(second, 12);
    // Null text still writes the outputs: second goes from 12 to 0.
    ParseTwoNumbers(nullptr, nullptr, &second);
    EXPECT_EQ(second, 0);
}

TEST(HexDigitValue, ReadsBothCases)
{
    const std::u16string digits = u"0123456789abcdefABCDEF";
    const std::vector<int> values = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                     11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
    for (std::size_t i = 0; i < digits.size(); ++i)
    {
        EXPECT_EQ(HexDigitValue(digits[i]), values[i]);
    }
    // The slash and the colon are the direct neighbours of 0 and 9 in ASCII, and U+0661 is a digit
    // of another script. They give 0, so the result alone cannot tell them from a real zero.
    for (char16_t other : {u'g', u'G', u' ', u'/', u':', u'\u0661'})
    {
        EXPECT_EQ(HexDigitValue(other), 0);
    }
}

TEST(NumberText, WritesDecimalAndFixedForms)
{
    EXPECT_EQ(ToWString(42), u"42");
    EXPECT_EQ(ToWString(-5L), u"-5");
    EXPECT_EQ(ToWString(1LL << 40), u"1099511627776");
    // A double gets six significant digits, and large values switch to an exponent.
    EXPECT_EQ(ToWString(3.14159265), u"3.14159");
    EXPECT_EQ(ToWString(1e10), u"1e+10");
    // No value makes it throw: it is called under exports that must not.
    EXPECT_EQ(ToWString(std::numeric_limits<double>::infinity()), u"inf");
    EXPECT_EQ(ToWString(std::numeric_limits<long long>::min()), u"-9223372036854775808");
    EXPECT_EQ(ToWString(-1.5e-300), u"-1.5e-300");

    WCHAR buffer[kDoubleTextChars];
    EXPECT_EQ(std::u16string(DoubleToString(-0.127, buffer)), u"-0.127000");
    // In fixed form 1e300 has 301 digits, a point and six decimals, which makes 308 characters.
    EXPECT_EQ(std::u16string(DoubleToString(1e300, buffer)).size(), 308u)
        << "the largest values fit";
    EXPECT_EQ(StringToDouble(DoubleToString(-0.127, buffer), 0), -0.127);

    WCHAR small[4] = {u'#', u'#', u'#', u'#'};
    // With its terminator -12 fills all four places; -123 would need five and gives an empty text,
    // not a shortened and so wrong number.
    EXPECT_EQ(std::u16string(LongToString(-12, small, 4)), u"-12");
    EXPECT_EQ(std::u16string(LongToString(-123, small, 4)), u"") << "does not fit: stays empty";
    EXPECT_EQ(small[3], 0);

    EXPECT_EQ(std::u16string(BoolToString(2)), u"1");
    EXPECT_EQ(std::u16string(BoolToString(FALSE)), u"0");
}

TEST(CopyAsOneLine, DropsTheMarkAndLineBreaks)
{
    WCHAR line[32];
    // The byte order mark is dropped, and each line break character becomes one blank, so \r\n
    // leaves two. The byte-swapped mark tried next is dropped as well.
    CopyAsOneLine(u"\uFEFFfirst\r\nsecond\vthird", 32, line);
    EXPECT_EQ(std::u16string(line), u"first  second third");
    CopyAsOneLine(u"\uFFFEab", 32, line);
    EXPECT_EQ(std::u16string(line), u"ab");

    WCHAR cut[4] = {u'#', u'#', u'#', u'#'};
    // The size includes the terminator, leaving room for three characters.
    CopyAsOneLine(u"a\nbcdef", 4, cut);
    EXPECT_EQ(std::u16string(cut), u"a b");
    CopyAsOneLine(u"zz", 0, cut);
    EXPECT_EQ(std::u16string(cut), u"a b") << "size 0 copies nothing";
    CopyAsOneLine(nullptr, 4, cut);
    EXPECT_EQ(std::u16string(cut), u"a b");
}

TEST(Utf8Copies, ConvertBothWays)
{
    // Both functions return an array that the caller owns, hence the array form of unique_ptr.
    std::unique_ptr<char[]> narrow(WideToUtf8(u"caf\u00E9"));
    EXPECT_STREQ(narrow.get(), "caf\xC3\xA9");
    std::unique_ptr<WCHAR[]> wide(Utf8ToWide("caf\xC3\xA9"));
    EXPECT_EQ(std::u16string(wide.get()), u"caf\u00E9");

    // A low surrogate without its partner has no UTF-8 form, so U+FFFD is written in its place.
    const std::u16string lone = std::u16string(u"a") + char16_t(0xDC00);
    std::unique_ptr<char[]> replaced(WideToUtf8(lone.c_str()));
    EXPECT_STREQ(replaced.get(), "a\xEF\xBF\xBD");
    EXPECT_EQ(WideToUtf8(nullptr), nullptr);
    EXPECT_EQ(Utf8ToWide(nullptr), nullptr);
}

TEST(GetLocalDateTime, FillsTheDateAndKeepsMilliseconds)
{
    SYSTEMTIME time{};
    // The call must fill in the date yet leave this field as the caller set it.
    time.wMilliseconds = 777;
    GetLocalDateTime(&time);
    const SYSTEMTIME now = platform::base::GetLocalTime();
    EXPECT_EQ(time.wMilliseconds, 777);
    EXPECT_EQ(time.wYear, now.wYear);
    EXPECT_GE(time.wMonth, 1);
    EXPECT_LE(time.wMonth, 12);
    EXPECT_LE(time.wDayOfWeek, 6);
    // Null is accepted; the test passes if the call returns.
    GetLocalDateTime(nullptr);
}
} // namespace

namespace
{
TEST(NoCaseAffixes, IgnoreLetterCaseOfAnyScript)
{
    EXPECT_TRUE(StartsWithNoCase(u"ÄBC.mp3", u"äb"));
    EXPECT_FALSE(StartsWithNoCase(u"ab", u"abc"));
    EXPECT_TRUE(EndsWithNoCase(u"Song.MP3", u".mp3"));
    EXPECT_FALSE(EndsWithNoCase(u"mp3", u".mp3"));
    // An empty suffix matches, while an affix longer than the text does not.
    EXPECT_TRUE(EndsWithNoCase(u"x", u""));
}
} // namespace
