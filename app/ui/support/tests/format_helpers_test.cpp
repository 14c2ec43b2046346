/*
 * Checks the helpers that turn sizes into text, read dates from text and build formatted strings.
 * File sizes run through a table of byte counts and expected texts, while the other tests call
 * their helper directly and look at the answer and at what was written. Refused input is covered
 * beside the accepted forms.
 */
#include "app/ui/support/FormatHelpers.h"

#include <gtest/gtest.h>

namespace
{
struct SizeCase
{
    LONGLONG bytes;
    const char16_t* text;
};

class FileSizes : public testing::TestWithParam<SizeCase>
{
};

TEST_P(FileSizes, UseTheLargestUnitAboveOne)
{
    WCHAR text[260];
    ASSERT_TRUE(FormatFileSize(text, GetParam().bytes));
    EXPECT_EQ(std::u16string(text), GetParam().text);
}

// A size moves to the next unit when it is above 1024, not at it: 1024 stays "1024.0 B" and 1025
// becomes "1.0 KB". The 5LL makes the last product 64 bits wide, since it would overflow an int.
INSTANTIATE_TEST_SUITE_P(Sizes, FileSizes,
                         testing::Values(SizeCase{0, u"0.0 B"}, SizeCase{1023, u"1023.0 B"},
                                         SizeCase{1024, u"1024.0 B"}, SizeCase{1025, u"1.0 KB"},
                                         SizeCase{1048577, u"1.0 MB"},
                                         SizeCase{1073741824, u"1024.0 MB"},
                                         SizeCase{5LL * 1073741824, u"5.0 GB"}));

TEST(FileSize, RefusesANegativeSizeAndANullBuffer)
{
    WCHAR text[260];
    EXPECT_FALSE(FormatFileSize(text, -1));
    EXPECT_FALSE(FormatFileSize(nullptr, 5));
}

TEST(DateText, IsReadByPosition)
{
    // These two fields have no place in the text, so they are set beforehand to show that parsing
    // leaves them alone.
    SYSTEMTIME time{};
    time.wDayOfWeek = 6;
    time.wMilliseconds = 321;
    ASSERT_TRUE(ParseDateTimeText(u"2011-05-03 10:22:33Z", &time));
    EXPECT_EQ(time.wYear, 2011);
    EXPECT_EQ(time.wMonth, 5);
    EXPECT_EQ(time.wDay, 3);
    EXPECT_EQ(time.wHour, 10);
    EXPECT_EQ(time.wMinute, 22);
    EXPECT_EQ(time.wSecond, 33);
    EXPECT_EQ(time.wDayOfWeek, 6);
    EXPECT_EQ(time.wMilliseconds, 321);
    // Without the Z the text has 19 characters and is refused. The next one is long enough and
    // passes although its separators differ: "20x1" reads as 20, " 5" as 5, "xx" as 0 and "1a" as
    // 1.
    EXPECT_FALSE(ParseDateTimeText(u"2011-05-03 10:22:33", &time));
    ASSERT_TRUE(ParseDateTimeText(u"20x1/ 5/xx 1a:22:33 and more", &time));
    EXPECT_EQ(time.wYear, 20);
    EXPECT_EQ(time.wMonth, 5);
    EXPECT_EQ(time.wDay, 0);
    EXPECT_EQ(time.wHour, 1);
}

TEST(FormatString, HasNoLengthLimit)
{
    std::u16string word(1000, u'w');
    EXPECT_EQ(FormatString(u"%s-%d", word.c_str(), 7), word + u"-7");
    EXPECT_EQ(FormatString(nullptr), u"");
}
} // namespace
