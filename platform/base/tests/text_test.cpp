/*
 * Checks conversion between UTF-8 and UTF-16 in three manners. The strict functions refuse
 * malformed input, the lenient ones put U+FFFD in its place, and the escaped ones carry
 * undecodable bytes as lone surrogates so that the original bytes can be restored. The forms that
 * write into a caller's string differ: Utf16ToUtf8StrictInto replaces its contents,
 * Utf16ToUtf8Into appends.
 */
#include "platform/base/text.h"

#include <gtest/gtest.h>

namespace platform::base
{
namespace
{
struct RoundTrip
{
    const char* utf8;
    std::u16string utf16;
};

class TextRoundTrip : public testing::TestWithParam<RoundTrip>
{
};

TEST_P(TextRoundTrip, ConvertsBothWays)
{
    const RoundTrip& c = GetParam();
    EXPECT_EQ(Utf8ToUtf16Strict(c.utf8), c.utf16);
    EXPECT_EQ(Utf16ToUtf8Strict(c.utf16), std::string(c.utf8));
    // The old text is longer than each sample, so leftovers at the end would show if the contents
    // were not replaced.
    std::string reused = "a longer text left from before, beyond any short form";
    EXPECT_TRUE(Utf16ToUtf8StrictInto(c.utf16, reused));
    EXPECT_EQ(reused, c.utf8);
    // The prefix must survive, because this form appends to the line.
    std::string line = "2024-03-09 07:05:01.042\t[7]\t";
    Utf16ToUtf8Into(c.utf16, line);
    EXPECT_EQ(line, "2024-03-09 07:05:01.042\t[7]\t" + std::string(c.utf8));
}

// The samples cover each UTF-8 length: one byte for ASCII, two for U+00E9, three for U+20AC and
// four for U+1F3B5, which takes two units in UTF-16.
INSTANTIATE_TEST_SUITE_P(Samples, TextRoundTrip,
                         testing::Values(RoundTrip{"", u""}, RoundTrip{"plain", u"plain"},
                                         RoundTrip{"caf\xC3\xA9", u"caf\u00E9"},
                                         RoundTrip{"\xE2\x82\xAC", u"\u20AC"},
                                         RoundTrip{"\xF0\x9F\x8E\xB5", u"\U0001F3B5"},
                                         RoundTrip{"/m/Mot\xC3\xB6rhead/\xF0\x9F\x8E\xB5 1.mp3",
                                                   u"/m/Mot\u00F6rhead/\U0001F3B5 1.mp3"}));

// ASCII is looked at several units at a time: a character that is not
// ASCII is found at every place of a word and between ASCII on both sides,
// whichever of its bytes carries the high bits.
TEST(TextConversion, FindsOtherCharactersAtEveryPlace)
{
    struct Other
    {
        std::u16string utf16;
        std::string utf8;
    };
    const Other others[] = {
        {u"\u00E9", "\xC3\xA9"},             // the low byte's high bit
        {u"\u0100", "\xC4\x80"},             // only the high byte
        {u"\u4E2D", "\xE4\xB8\xAD"},         // both
        {u"\U0001F3B5", "\xF0\x9F\x8E\xB5"}, // a pair
    };
    for (const Other& other : others)
    {
        // The surrounding ASCII is 17 characters in total, so the other character starts at each
        // offset from 0 to 17. At 5, for example, five 'a' come before it and twelve 'z' after.
        for (std::size_t at = 0; at <= 17; ++at)
        {
            const std::string before(at, 'a');
            const std::string after(17 - at, 'z');
            // Copying char by char into UTF-16 is right here because both runs are pure ASCII.
            const std::u16string utf16 = std::u16string(before.begin(), before.end()) +
                                         other.utf16 + std::u16string(after.begin(), after.end());
            const std::string utf8 = before + other.utf8 + after;
            EXPECT_EQ(Utf16ToUtf8(utf16), utf8) << other.utf8 << " at " << at;
            EXPECT_EQ(Utf8ToUtf16(utf8), utf16) << other.utf8 << " at " << at;
            std::string line = "x";
            Utf16ToUtf8Into(utf16, line);
            EXPECT_EQ(line, "x" + utf8) << other.utf8 << " at " << at;
            EXPECT_EQ(Utf16ToUtf8Escaped(Utf8ToUtf16Escaped(utf8)), utf8) << at;
        }
    }
}

TEST(TextStrict, RefusesMalformedInput)
{
    // In order: a lead byte with nothing after it, an overlong form of '/', an encoded surrogate
    // (U+D800), a five-byte form, and a continuation byte without a lead.
    for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF8\x88\x80\x80\x80", "a\x80"})
    {
        EXPECT_FALSE(Utf8ToUtf16Strict(bad).has_value()) << bad;
    }
    EXPECT_FALSE(Utf16ToUtf8Strict(std::u16string(1, u'\xD800')).has_value());
    EXPECT_FALSE(Utf16ToUtf8Strict(std::u16string(u"x") + char16_t(0xDC00)).has_value());
    std::string reused;
    EXPECT_FALSE(Utf16ToUtf8StrictInto(std::u16string(u"x") + char16_t(0xDC00), reused));
}

TEST(TextLenient, ReplacesEachBadUnit)
{
    // 0xC3 announces a second byte, but 'z' cannot be one. Just the lead is replaced, and 'z' is
    // kept as a character of its own.
    EXPECT_EQ(Utf8ToUtf16("a\xC3z"), u"a\uFFFDz");
    EXPECT_EQ(Utf16ToUtf8(std::u16string(u"a") + char16_t(0xD800)), "a\xEF\xBF\xBD");
    std::string line = "kept ";
    // The ASCII after the bad unit checks that conversion resumes right behind it, and "kept "
    // that the line is appended to.
    Utf16ToUtf8Into(std::u16string(u"a") + char16_t(0xDC00) + u"bcdefgh", line);
    EXPECT_EQ(line, "kept a\xEF\xBF\xBD"
                    "bcdefgh");
}

// File names are bytes: whatever a folder holds comes back byte for byte.
TEST(TextEscaped, KeepsEveryByteOfAName)
{
    // Besides valid names, the list has Latin-1 bytes, a sequence cut short, an overlong form and
    // an encoded surrogate, each of which strict conversion would refuse.
    const std::string names[] = {
        "plain",        "caf\xC3\xA9",       "latin1 caf\xE9",         "\xFF\xFE",
        "cut \xE2\x82", "overlong \xC0\xAF", "surrogate \xED\xA0\x80", "\xF0\x9F\x8E\xB5 song"};
    for (const std::string& name : names)
    {
        EXPECT_EQ(Utf16ToUtf8Escaped(Utf8ToUtf16Escaped(name)), name) << name;
    }
    // An undecodable byte becomes 0xDC00 plus its value: 0xE9 gives 0xDCE9.
    EXPECT_EQ(Utf8ToUtf16Escaped("a\xE9"), std::u16string(u"a") + char16_t(0xDCE9));
    // A lone surrogate that stands for no byte names nothing.
    EXPECT_EQ(Utf16ToUtf8Escaped(std::u16string(u"a") + char16_t(0xD800)), "a\xEF\xBF\xBD");
    // 0xDC41 would stand for 0x41, the letter 'A'. ASCII bytes decode normally and are not
    // escaped, so this unit is replaced with U+FFFD.
    EXPECT_EQ(Utf16ToUtf8Escaped(std::u16string(1, char16_t(0xDC41))), "\xEF\xBF\xBD");
}

TEST(TextLength, NullIsEmpty)
{
    EXPECT_EQ(WideLength(nullptr), 0u);
    EXPECT_EQ(WideLength(u"four"), 4u);
}
} // namespace
} // namespace platform::base
