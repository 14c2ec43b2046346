/*
 * Checks CCrypt's keyless character scrambling against fixed pairs in both directions, then by
 * round trips over wide and 8-bit text.
 */
#include "lib/helperbase/Crypt.h"

#include <gtest/gtest.h>

namespace
{
struct Swap
{
    const char* plain;
    const char* scrambled;
};

// In "abcdef" positions 0 and 2 trade places with 5 and 3 while 1 and 4 stay, giving "fbdcea";
// texts of zero or one character come back unchanged.
constexpr Swap kExamples[] = {
    {"", ""},         {"a", "a"},           {"ab", "ba"},           {"abc", "cba"},
    {"abcd", "dbca"}, {"abcdef", "fbdcea"}, {"abcdefg", "gbedcfa"}, {"0123456789", "9173546280"},
};

TEST(Crypt, SwapsEvenPositionsOfTheFirstHalfWithTheirMirrors)
{
    for (const Swap& s : kExamples)
    {
        EXPECT_EQ(CCrypt::Encrypt(std::string_view(s.plain)), s.scrambled) << s.plain;
        EXPECT_EQ(CCrypt::Decrypt(std::string_view(s.scrambled)), s.plain) << s.plain;
    }
}

TEST(Crypt, WideTextFollowsTheSameRule)
{
    EXPECT_EQ(CCrypt::Encrypt(std::u16string_view(u"abcdef")), u"fbdcea");
    const std::u16string wide = u"Caf\u00E9 \u20AC 12;34;\r\u4E2D";
    EXPECT_EQ(CCrypt::Decrypt(CCrypt::Encrypt(std::u16string_view(wide))), wide);
    // A round trip alone would also pass if both calls returned their input untouched.
    EXPECT_NE(CCrypt::Encrypt(std::u16string_view(wide)), wide);
}

TEST(Crypt, EightBitTextRoundTripsEveryByte)
{
    std::string all;
    for (int c = 0; c < 256; ++c)
    {
        all.push_back(static_cast<char>(c));
    }
    for (std::size_t length = 0; length <= all.size(); length += 37)
    {
        // The length is passed explicitly because the first byte is zero and would end a C string.
        const std::string_view text(all.data(), length);
        EXPECT_EQ(CCrypt::Decrypt(CCrypt::Encrypt(text)), text) << length;
        EXPECT_EQ(CCrypt::Encrypt(text).size(), length);
    }
}
} // namespace
