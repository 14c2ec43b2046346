// The texts exchanged with playlist plug-ins: split numbers, item ids,
// the device-playlist flag word and the media filter.

#include "lib/categories/PluginRecords.h"

#include <gtest/gtest.h>

namespace
{
// Checks the small functions that turn texts from playlist plug-ins into numbers and flags, and
// build the texts handed to them. No session or plug-in is needed: tables and single calls feed in
// ordinary and malformed texts. Malformed numbers must give 0 or a refusal, and texts that are too
// long must be cut at a limit.
TEST(PluginRecordsTest, SplitNumbersPutTheUpperHalfFirst)
{
    struct Case
    {
        const char16_t* text;
        UINT64 value;
    };
    // Each half is 20 characters wide, so the first text splits into 1 and 100. The negative lower
    // half is taken as 32 bits: -1698898192 becomes 0x9ABCDEF0. A bad character in one half or a
    // wrong length makes the whole value 0.
    const Case cases[] = {
        {u"0000000000000000000100000000000000000100", (UINT64{1} << 32) + 100},
        {u"0000000000000000000000000000000000000007", 7},
        {u"0000000000429496729500000000004294967295", 0xFFFFFFFFFFFFFFFFull},
        // A lower half with its top bit set, as the plug-ins print it.
        {u"00000000000031133498-0000000001698898192", (UINT64{31133498} << 32) | 0x9ABCDEF0u},
        {u"", 0},
        {u"000000000000000000010000000000000000x100", 0},
        {u"12", 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ParseSplitNumber(c.text), c.value) << testing::PrintToString(c.value);
    }
}

TEST(PluginRecordsTest, ItemIdsAreHexadecimal)
{
    struct Case
    {
        const char16_t* text;
        bool valid;
        UINT64 id;
    };
    // The last text is a digit outside ASCII, which must not pass as a 1.
    for (const Case& c : {Case{u"1A", true, 26}, Case{u"1f", true, 31},
                          Case{u"00000001ffffffff", true, 0x1FFFFFFFFull}, Case{u"", false, 0},
                          Case{u"1g", false, 0}, Case{u"\u0661", false, 0}})
    {
        UINT64 id = 0;
        EXPECT_EQ(ParseHexID(c.text, &id), c.valid);
        if (c.valid)
        {
            EXPECT_EQ(id, c.id);
        }
    }
}

TEST(PluginRecordsTest, DevicePlaylistFlagsFollowTheNamesEnd)
{
    struct Case
    {
        const char16_t* name;
        DWORD flags;
    };
    // Only the end of the name counts, in any letter case: "lib wmp" gives 4, but "wmp list" gives
    // 0.
    for (const Case& c :
         {Case{u"My iTunes", 2}, Case{u"ITUNES", 2}, Case{u"lib wmp", 4}, Case{u"Podcast", 8},
          Case{u"daily Podcast", 8}, Case{u"cast", 0}, Case{u"wmp list", 0}, Case{u"", 0}})
    {
        EXPECT_EQ(DevicePlaylistFlags(c.name), c.flags) << testing::PrintToString(c.flags);
    }
}

TEST(PluginRecordsTest, TheFilterEndsBeforeAnEntryThatWouldNotFit)
{
    std::array<std::u16string, 4> extensions = {u".mp3", u".wma", u"", u".ogg"};
    // The empty entry ends the list, so .ogg is not reached.
    EXPECT_EQ(ExtensionFilter(extensions, 1039), u".mp3;.wma;");
    // The first entry takes 5 characters with its semicolon; the second would make 10, over the
    // limit of 9, and is left out whole.
    EXPECT_EQ(ExtensionFilter(extensions, 9), u".mp3;");
    std::array<std::u16string, 32> longest;
    longest.fill(std::u16string(15, u'x'));
    EXPECT_EQ(ExtensionFilter(longest, 1039).size(), 32u * 16u);
}

TEST(PluginRecordsTest, JoinedNamesAreCutToAPath)
{
    EXPECT_EQ(JoinPluginName(u"a", u"b"), u"a+b");
    EXPECT_EQ(JoinPluginName(u"", u"b"), u"b");
    // 259 characters are MAX_PATH less the terminating null.
    EXPECT_EQ(JoinPluginName(std::u16string(300, u'a'), u"b").size(), 259u);
}
} // namespace
