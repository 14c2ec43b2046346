#include "platform/base/case.h"

#include <gtest/gtest.h>
#include <string>

namespace platform::base
{
namespace
{
struct Comparison
{
    std::u16string a;
    std::u16string b;
    int full;  // sign of CompareNoCase
    int ascii; // sign of CompareAsciiNoCase
};

int Sign(int v)
{
    return (v > 0) - (v < 0);
}

TEST(CaseCompare, FullAndAsciiFolding)
{
    const Comparison cases[] = {
        {u"Ledgerline.INI", u"ledgerline.ini", 0, 0},
        {u"apple", u"Banana", -1, -1},
        {u"\u00C4\u00D6\u00DC", u"\u00E4\u00F6\u00FC", 0, -1}, // umlauts
        {u"\u041F\u0420\u0418\u0412\u0415\u0422", u"\u043F\u0440\u0438\u0432\u0435\u0442", 0,
         -1},                                      // Cyrillic
        {u"\u03A3\u03C3", u"\u03C2\u03A3", 0, -1}, // sigma and final sigma
        {u"Stra\u00DFe", u"STRASSE", 1, 1},        // sharp s is not "ss"
        {u"\U00010400", u"\U00010428", 0, -1},     // Deseret, outside the BMP
        {u"ab", u"abc", -1, -1},
        {u"a\u00E9B", u"A\u00C9c", -1, 1}, // ASCII beside folded letters
        {u"Z", u"\u00E0", -1, -1},         // an ASCII letter before any other
        {u"", u"", 0, 0},
        {std::u16string(1, char16_t(0xD800)), std::u16string(1, char16_t(0xD800)), 0,
         0}, // lone surrogate
    };
    for (const Comparison& c : cases)
    {
        EXPECT_EQ(Sign(CompareNoCase(c.a, c.b)), c.full) << testing::PrintToString(c.a);
        EXPECT_EQ(Sign(CompareNoCase(c.b, c.a)), -c.full) << testing::PrintToString(c.a);
        EXPECT_EQ(Sign(CompareAsciiNoCase(c.a, c.b)), c.ascii) << testing::PrintToString(c.a);
        EXPECT_EQ(EqualsNoCase(c.a, c.b), FoldCase(c.a) == FoldCase(c.b));
    }
}

TEST(CaseConvert, KeepsTheLength)
{
    EXPECT_EQ(ToUpper(u"stra\u00DFe \u00E9t\u00E9"), u"STRA\u00DFE \u00C9T\u00C9");
    EXPECT_EQ(ToLower(u"\u0130STANBUL"), u"istanbul");
    EXPECT_EQ(ToLower(u"\U00010400x"), u"\U00010428x");
    // Lone surrogates stay as they are, between ASCII and paired units.
    const std::u16string lone = {u'A', 0xD800, u'B', 0xDC00, 0xD801, 0xDC00, u'Z', 0xDBFF};
    const std::u16string folded = {u'a', 0xD800, u'b', 0xDC00, 0xD801, 0xDC28, u'z', 0xDBFF};
    EXPECT_EQ(FoldCase(lone), folded);
    EXPECT_EQ(ToLower(lone), folded);
    EXPECT_EQ(ToUpperAscii(u"\u00E9abc"), u"\u00E9ABC");
    EXPECT_EQ(ToLowerAscii(std::string_view("MiXeD.DLL")), "mixed.dll");
    EXPECT_TRUE(EqualsAsciiNoCase(std::string_view("HKEY_Local"), std::string_view("hkey_LOCAL")));
    EXPECT_FALSE(EqualsAsciiNoCase(std::string_view("abc"), std::string_view("abcd")));
}
} // namespace
} // namespace platform::base
