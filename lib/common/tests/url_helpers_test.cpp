/*
 * Checks percent-encoding and decoding of URL text, and the splitting of text at a separator.
 * UrlTest sends each row of its table to one of three functions according to its Kind, and a round
 * trip then runs both encoders against the decoder. NeedsUrlEscape is compared with an
 * independently written rule for every byte value. SplitAtFirst comes last, with outputs that must
 * change only when the separator is found.
 */
#include "lib/common/UrlHelpers.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
// Component escapes delimiters such as / and ?, while Uri leaves them as they are; with a slash in
// front, /x becomes %2Fx in the first.
enum class Kind
{
    Component,
    Uri,
    Decode,
};

struct UrlCase
{
    const char* name;
    Kind kind;
    // When true, a percent sign with two hexadecimal digits passes through unchanged; otherwise
    // the sign becomes %25. Decode cases ignore it.
    bool keepEscapes;
    std::u16string input;
    std::u16string expected;
};

class UrlTest : public testing::TestWithParam<UrlCase>
{
};

// Keeping escapes needs a complete one: %41 stays, but %4x becomes %254x. Decoding makes a single
// pass, so %2541 gives %41 and not A. Malformed escapes are copied as they stand, octets that are
// not UTF-8 turn into U+FFFD, and %00 ends the text.
TEST_P(UrlTest, Converts)
{
    const UrlCase& c = GetParam();
    switch (c.kind)
    {
    case Kind::Component:
        EXPECT_EQ(UrlEncodeComponent(c.input.c_str(), c.keepEscapes), c.expected);
        break;
    case Kind::Uri:
        EXPECT_EQ(UrlEncodeUri(c.input.c_str(), c.keepEscapes), c.expected);
        break;
    case Kind::Decode:
        EXPECT_EQ(UrlDecode(c.input.c_str()), c.expected);
        break;
    }
}

// RFC 3986: an escape is "%" and two hexadecimal digits of one octet
// (upper-case when produced, either case when read, 2.1); non-ASCII text is
// escaped as its UTF-8 octets (2.5: "A" with grave is %C3%80); "%" itself is
// always escaped as %25 (2.4); an escaped unreserved character such as
// %7E is equivalent to the character (2.3).
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlTest,
    testing::Values(
        UrlCase{"ComponentSpace", Kind::Component, false, u"a b", u"a%20b"},
        UrlCase{"ComponentSlash", Kind::Component, false, u"/x", u"%2Fx"},
        UrlCase{"ComponentTilde", Kind::Component, false, u"~", u"%7E"},
        UrlCase{"ComponentKeepsMarks", Kind::Component, false, u"a+b$-_.!*'(),", u"a+b$-_.!*'(),"},
        UrlCase{"ComponentDelimiters", Kind::Component, false, u":@?&=#", u"%3A%40%3F%26%3D%23"},
        UrlCase{"UriKeepsDelimiters", Kind::Uri, false, u"http://h:80/a;b?c=d&e#f",
                u"http://h:80/a;b?c=d&e#f"},
        UrlCase{"UriSpace", Kind::Uri, false, u"/My Music", u"/My%20Music"},
        UrlCase{"UriAccent", Kind::Uri, false, u"caf\u00E9", u"caf%C3%A9"},
        UrlCase{"Rfc3986Grave", Kind::Uri, false, u"\u00C0", u"%C3%80"},
        UrlCase{"FourByteCharacter", Kind::Component, false, u"\U0001F3B5", u"%F0%9F%8E%B5"},
        UrlCase{"EscapeKept", Kind::Uri, true, u"%41", u"%41"},
        UrlCase{"EscapeKeptLowerCase", Kind::Component, true, u"%7e", u"%7e"},
        UrlCase{"EscapeEscaped", Kind::Uri, false, u"%41", u"%2541"},
        UrlCase{"HalfEscape", Kind::Uri, true, u"%4x", u"%254x"},
        UrlCase{"PercentNearEnd", Kind::Uri, true, u"a%4", u"a%254"},
        UrlCase{"PercentAtEnd", Kind::Component, true, u"a%", u"a%25"},
        UrlCase{"LoneSurrogate", Kind::Component, false, std::u16string(u"a") + char16_t(0xD800),
                u"a%EF%BF%BD"},
        UrlCase{"DecodeUpper", Kind::Decode, false, u"%7E", u"~"},
        UrlCase{"DecodeLower", Kind::Decode, false, u"%7e", u"~"},
        UrlCase{"DecodeNotHex", Kind::Decode, false, u"%G1", u"%G1"},
        UrlCase{"DecodeShort", Kind::Decode, false, u"a%4", u"a%4"},
        UrlCase{"DecodeZeroEnds", Kind::Decode, false, u"a%00b", u"a"},
        UrlCase{"DecodePlusStays", Kind::Decode, false, u"a+b", u"a+b"},
        UrlCase{"DecodeUtf8", Kind::Decode, false, u"caf%C3%A9", u"caf\u00E9"},
        UrlCase{"DecodeBadUtf8", Kind::Decode, false, u"%FFx", u"\uFFFDx"},
        UrlCase{"DecodeEscapedPercent", Kind::Decode, false, u"%2541", u"%41"}),
    [](const testing::TestParamInfo<UrlCase>& info) { return std::string(info.param.name); });

TEST(UrlHelpers, NullTextGivesEmptyResults)
{
    EXPECT_EQ(UrlEncodeComponent(nullptr, true), u"");
    EXPECT_EQ(UrlEncodeUri(nullptr, false), u"");
    EXPECT_EQ(UrlDecode(nullptr), u"");
}

TEST(UrlHelpers, EncodingRoundTrips)
{
    const std::u16string text = u"/Music/Caf\u00E9 100% & more/\U0001F3B5.mp3";
    // Passing false turns every percent sign of the text into %25, so decoding brings back exactly
    // what went in, whatever follows the sign.
    EXPECT_EQ(UrlDecode(UrlEncodeComponent(text.c_str(), false).c_str()), text);
    EXPECT_EQ(UrlDecode(UrlEncodeUri(text.c_str(), false).c_str()), text);
}

TEST(UrlHelpers, NeedsUrlEscapeOutsideTheUriSet)
{
    for (int b = 0; b < 256; ++b)
    {
        // The bound to ASCII is needed because isalnum may accept higher bytes in some locales.
        const bool kept = std::isalnum(b) != 0 && b < 0x80;
        // The percent sign is in this set, so NeedsUrlEscape answers FALSE for it even though the
        // encoders escape it unless they keep an escape. The view excludes the literal's
        // terminator, so byte 0 is not found and does need escaping.
        const bool mark = std::u16string_view(u"$%-_.+!*'(),/:@;?&=|#").find(char16_t(b)) !=
                          std::u16string_view::npos;
        EXPECT_EQ(NeedsUrlEscape(static_cast<BYTE>(b)), (kept || mark) ? FALSE : TRUE) << b;
    }
}

struct UrlSplitCase
{
    const char* name;
    const char16_t* separator;
    const char16_t* text;
    BOOL found;
    std::u16string before;
    std::u16string after;
};

class SplitAtFirstTest : public testing::TestWithParam<UrlSplitCase>
{
};

TEST_P(SplitAtFirstTest, Splits)
{
    const UrlSplitCase& c = GetParam();
    // Both outputs start with known text, so a failed split can be seen to leave them as they
    // were.
    std::u16string before = u"untouched";
    std::u16string after = u"untouched";
    EXPECT_EQ(SplitAtFirst(c.separator, before, c.text, after), c.found);
    EXPECT_EQ(before, c.before);
    EXPECT_EQ(after, c.after);
}

// The split is at the first match, so a=b=c leaves b=c behind it. A text that is just the
// separator gives two empty pieces and TRUE, which the return value alone tells from a failure
// when the outputs were empty before.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitAtFirstTest,
    testing::Values(UrlSplitCase{"First", u"=", u"a=b=c", TRUE, u"a", u"b=c"},
                    UrlSplitCase{"LongSeparator", u"::", u"x::y", TRUE, u"x", u"y"},
                    UrlSplitCase{"AtEdges", u"=", u"=", TRUE, u"", u""},
                    UrlSplitCase{"Missing", u"=", u"abc", FALSE, u"untouched", u"untouched"},
                    UrlSplitCase{"EmptySeparator", u"", u"abc", FALSE, u"untouched", u"untouched"},
                    UrlSplitCase{"NullSeparator", nullptr, u"abc", FALSE, u"untouched",
                                 u"untouched"},
                    UrlSplitCase{"NullText", u"=", nullptr, FALSE, u"untouched", u"untouched"}),
    [](const testing::TestParamInfo<UrlSplitCase>& info) { return std::string(info.param.name); });
} // namespace
