#include "platform/base/format.h"
#include "platform/base/wintypes.h"

#include <climits>
#include <cstdint>
#include <gtest/gtest.h>

namespace platform::base
{
namespace
{
template <typename Ch>
struct Case
{
    const char* what;
    std::basic_string<Ch> got;
    std::basic_string<Ch> expected;
};

template <typename Ch>
void ExpectAll(std::initializer_list<Case<Ch>> cases)
{
    for (const Case<Ch>& c : cases)
    {
        EXPECT_EQ(c.got, c.expected) << c.what;
    }
}

const LONG kMinusFive = -5;

TEST(FormatWide, TextArgumentsFollowTheFormatsWidth)
{
    ExpectAll<char16_t>({
        {"%s is wide", Format(u"<%s>", u"caf\u00E9"), u"<caf\u00E9>"},
        {"%S is narrow", Format(u"<%S>", "caf\xC3\xA9"), u"<caf\u00E9>"},
        {"%hs is narrow", Format(u"<%hs>", "x"), u"<x>"},
        {"%ls and %ws are wide", Format(u"<%ls%ws>", u"a", u"b"), u"<ab>"},
        {"%c is wide", Format(u"%c", u'\u20AC'), u"\u20AC"},
        {"%C is narrow", Format(u"%C", 'z'), u"z"},
        {"%hc is narrow, %lc wide", Format(u"%hc%lc", 'n', u'w'), u"nw"},
        {"null text",
         Format(u"%s|%S", static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr)),
         u"(null)|(null)"},
        {"supplementary text", Format(u"%s", u"\U0001F3B5"), u"\U0001F3B5"},
    });
}

TEST(FormatNarrow, TextArgumentsFollowTheFormatsWidth)
{
    ExpectAll<char>({
        {"%s is narrow", Format("<%s>", "caf\xC3\xA9"), "<caf\xC3\xA9>"},
        {"%S is wide", Format("<%S>", u"caf\u00E9"), "<caf\xC3\xA9>"},
        {"%ls is wide", Format("<%ls>", u"\u20AC"), "<\xE2\x82\xAC>"},
        {"%hs is narrow", Format("<%hs>", "n"), "<n>"},
        {"%C is wide", Format("%C", u'\u00E9'), "\xC3\xA9"},
        {"%c is narrow", Format("%c", 'q'), "q"},
        {"lone surrogate", Format("%S", std::u16string(1, char16_t(0xD800)).c_str()),
         "\xEF\xBF\xBD"},
    });
}

TEST(FormatNarrow, IntegerSizesAreThoseOfWindows)
{
    ExpectAll<char>({
        {"%d", Format("%d", -42), "-42"},
        {"%i", Format("%i", 7), "7"},
        {"%u of -1", Format("%u", -1), "4294967295"},
        {"%ld takes a LONG", Format("%ld|%d", kMinusFive, 3), "-5|3"},
        {"%lu", Format("%lu", DWORD(4000000000u)), "4000000000"},
        {"%I64d min", Format("%I64d", INT64_MIN), "-9223372036854775808"},
        {"%I64u max", Format("%I64u", UINT64_MAX), "18446744073709551615"},
        {"%I64x", Format("%I64x", std::uint64_t(0xDEADBEEFCAFEull)), "deadbeefcafe"},
        {"%I64d then %d", Format("%I64d %d", std::int64_t(1) << 40, 9), "1099511627776 9"},
        {"%lld", Format("%lld", -1234567890123ll), "-1234567890123"},
        {"%I32d", Format("%I32d|%d", -3, 4), "-3|4"},
        {"%jd", Format("%jd", std::int64_t(-1) << 40), "-1099511627776"},
        {"%Iu is pointer-sized", Format("%Iu", SIZE_T(1) << 33), "8589934592"},
        {"%zu", Format("%zu", SIZE_T(12)), "12"},
        {"%hd cuts to 16 bits", Format("%hd", 70000), "4464"},
        {"%hhu cuts to 8 bits", Format("%hhu", 300), "44"},
        {"%x %X", Format("%x %X", 0xABCDu, 0xABCDu), "abcd ABCD"},
        {"%o", Format("%o", 8), "10"},
        {"%16ld%16ld", Format("%16ld%16ld", LONG(-1), LONG(30)),
         "              -1              30"},
    });
}

TEST(FormatNarrow, FlagsWidthAndPrecision)
{
    ExpectAll<char>({
        {"width", Format("[%5d]", 42), "[   42]"},
        {"left", Format("[%-5d]", 42), "[42   ]"},
        {"zero", Format("[%05d]", -42), "[-0042]"},
        {"plus", Format("[%+d|%+d]", 5, -5), "[+5|-5]"},
        {"space", Format("[% d]", 5), "[ 5]"},
        {"alt hex", Format("[%#x|%#X|%#x]", 255, 255, 0), "[0xff|0XFF|0]"},
        {"alt hex zero-padded", Format("[%#06x]", 255), "[0x00ff]"},
        {"alt octal", Format("[%#o]", 8), "[010]"},
        {"precision on integers", Format("[%.3d|%08.3d]", 7, 7), "[007|     007]"},
        {"precision 0 of 0", Format("[%.0d]", 0), "[]"},
        {"%02X bytes", Format("%02X%02X", 0x0A, 0xFF), "0AFF"},
        {"%#010x", Format("%#010x", 0x1F), "0x0000001f"},
        {"star width", Format("[%*d]", 5, 42), "[   42]"},
        {"negative star width is left", Format("[%*d]", -5, 42), "[42   ]"},
        {"star precision", Format("[%.*s]", 2, "abcdef"), "[ab]"},
        {"negative star precision is none", Format("[%.*s]", -1, "abc"), "[abc]"},
        {"both stars", Format("[%*.*f]", 8, 2, 3.14159), "[    3.14]"},
        {"string width", Format("[%5s|%-5s]", "ab", "cd"), "[   ab|cd   ]"},
        {"zero flag pads text", Format("[%05s]", "ab"), "[000ab]"},
        {"char width", Format("[%3c]", 'x'), "[  x]"},
        {"percent", Format("100%%"), "100%"},
    });
}

TEST(FormatNarrow, FloatingPointAndPointers)
{
    int probe = 0;
    ExpectAll<char>({
        {"%f", Format("%f", 1.5), "1.500000"},
        {"%.1f", Format("%.1f", 2.25), "2.2"},
        {"%.0f", Format("%.0f", 2.5), "2"},
        {"%10.3f", Format("[%10.3f]", 3.14159), "[     3.142]"},
        {"%-8.1f", Format("[%-8.1f]", -1.25), "[-1.2    ]"},
        {"%e", Format("%e", 12345.678), "1.234568e+04"},
        {"%E", Format("%E", 0.5), "5.000000E-01"},
        {"%g", Format("%g %g", 0.0001, 1e20), "0.0001 1e+20"},
        {"%+.2f", Format("%+.2f", 1.0), "+1.00"},
        {"%lf", Format("%lf", 0.25), "0.250000"},
        {"%p", Format("%p", reinterpret_cast<void*>(0x1234)), "0000000000001234"},
        {"%p width", Format("[%20p]", reinterpret_cast<void*>(0xAB)), "[    00000000000000AB]"},
        {"%n stores nothing", Format("%d%n%d", 1, &probe, 2), "12"},
    });
    EXPECT_EQ(probe, 0);
}

TEST(FormatWide, NumbersAndPaddingMatchTheNarrowForm)
{
    ExpectAll<char16_t>({
        {"%d", Format(u"%d|%5d|%-5d|%05d", -1, 2, 3, -4), u"-1|    2|3    |-0004"},
        {"%I64d", Format(u"%I64d", INT64_MAX), u"9223372036854775807"},
        {"%x", Format(u"%#x %08X", 0xBEEFu, 0xBEEFu), u"0xbeef 0000BEEF"},
        {"%.1f", Format(u"%.1f GB", 1.25), u"1.2 GB"},
        {"%04d-%02d-%02d", Format(u"%04d-%02d-%02d %02d:%02d:%02d.%03d", 2024, 3, 9, 7, 5, 1, 42),
         u"2024-03-09 07:05:01.042"},
        {"%p", Format(u"%p", reinterpret_cast<void*>(0xABCDEF)), u"0000000000ABCDEF"},
        {"%%", Format(u"%d%%", 50), u"50%"},
    });
}

TEST(FormatWide, PrecisionNeverSplitsACharacter)
{
    ExpectAll<char16_t>({
        {"surrogate pair kept whole", Format(u"[%.2s]", u"a\U0001F3B5b"), u"[a]"},
        {"pair fits", Format(u"[%.3s]", u"a\U0001F3B5b"), u"[a\U0001F3B5]"},
        {"precision on narrow text", Format(u"[%.3S]", "abcdef"), u"[abc]"},
    });
    ExpectAll<char>({
        {"utf-8 sequence kept whole", Format("[%.2s]", "a\xC3\xA9z"), "[a]"},
        {"wide text cut in utf-8 units", Format("[%.3S]", u"a\u00E9z"), "[a\xC3\xA9]"},
    });
}

TEST(FormatEdges, OddFormats)
{
    ExpectAll<char>({
        {"unknown conversion prints its letter", Format("%y-%d", 4), "y-4"},
        {"trailing percent", Format("abc%"), "abc"},
        {"null format", Format(static_cast<const char*>(nullptr)), ""},
        {"percent in an argument is text", Format("%s", "%d%s"), "%d%s"},
    });
    EXPECT_EQ(Format(static_cast<const char16_t*>(nullptr)), u"");
}

TEST(FormatToBuffer, CutsAndAlwaysTerminates)
{
    char16_t wide[5] = {u'#', u'#', u'#', u'#', u'#'};
    EXPECT_EQ(FormatToBuffer(wide, 5, u"%s", u"abcdefg"), -1);
    EXPECT_EQ(std::u16string(wide), u"abcd");
    EXPECT_EQ(FormatToBuffer(wide, 5, u"%d", 1234), 4);
    EXPECT_EQ(std::u16string(wide), u"1234");

    char narrow[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(FormatToBuffer(narrow, 0, "%d", 1), -1);
    EXPECT_EQ(narrow[0], '#');
    EXPECT_EQ(FormatToBuffer(narrow, 1, "%d", 1), -1);
    EXPECT_EQ(narrow[0], '\0');
    EXPECT_EQ(CopyToBuffer(narrow, 4, "xyz"), 3);
    EXPECT_STREQ(narrow, "xyz");
}
} // namespace
} // namespace platform::base
