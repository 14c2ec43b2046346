// Notes between RTF and plain text: every character kept.

#include "server/addressbook/NoteRtf.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>

namespace
{
TEST(NoteRtf, PlainTextSurvivesTheRoundTrip)
{
    corvana::testing::ScopedRoot root;
    const std::u16string notes[] = {
        u"plain",
        u"Zażółć gęślą jaźń\nΚαλημέρα — 日本語 😀",
        u"{braces} and \\backslashes\\ and\ttabs",
        u"ends with a line\n",
        u"\u20AC\u00A0\uFFFD",
    };
    for (const std::u16string& note : notes)
    {
        EXPECT_EQ(RtfToPlain(PlainToRtf(note)), note);
        EXPECT_TRUE(IsRtf(PlainToRtf(note)));
    }
}

TEST(NoteRtf, ReadsWhatOtherWritersWrite)
{
    corvana::testing::ScopedRoot root;
    struct Case
    {
        const char16_t* rtf;
        const char16_t* text;
    };
    const Case cases[] = {
        // Code-page bytes of the document's ANSI code page.
        {u"{\\rtf1\\ansi\\ansicpg1252 caf\\'e9 \\'80}", u"café €"},
        {u"{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}", u"При"},
        // \uN with its fallback skipped, \ucN honoured, negative numbers.
        {u"{\\rtf1\\uc1 a\\u8364?b}", u"a€b"},
        {u"{\\rtf1\\uc2 a\\u8364??b}", u"a€b"},
        {u"{\\rtf1 \\u-10179?\\u-8704?}", u"😀"},
        // Tables and ignorable destinations carry no text.
        {u"{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0\\green0\\blue0;}{\\*\\generator "
         u"Word;}\\f0 Hi\\par there}",
         u"Hi\nthere"},
        {u"{\\rtf1 one\\line two\\tab three\\~four}", u"one\ntwo\tthree\u00A0four"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(RtfToPlain(c.rtf), c.text);
    }
}
} // namespace
