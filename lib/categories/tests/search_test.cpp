// Search, sort, locks, order and the operation state through the exports.

#include "shelver_fixture.h"

namespace shelver_test
{
namespace
{
// Gives each test a session over five files, one of them in the folder Sub, with a genre set on
// two of them. The library lists all five flat, which is why File and the searches reach moon
// river.mp3 without going through a folder.
class SearchTest : public ShelverTest
{
protected:
    void SetUp() override
    {
        ShelverTest::SetUp();
        for (const char* name :
             {"Blue moon.mp3", "green.mp3", "Moonlight.mp3", "sun.mp3", "Sub/moon river.mp3"})
        {
            // The content of each file is its own name, so sizes follow name length. The one
            // written as Sub/moon river.mp3 has 18 bytes and is the largest, which the test that
            // sorts by size relies on.
            Make(name, name);
        }
        m_session = OpenPlaylists();
        m_library = Child(m_session, api.GetRootID(m_session), 0, true);
        m_genre = api.AddAttribution(m_session, 2);
        // A search mask below spells this number out as 0x1B, so another value has to stop here. A
        // fatal failure in SetUp keeps the test body from running.
        ASSERT_EQ(m_genre, 27);
        api.SetItemAttribute(m_session, File(u"green.mp3"), m_genre, u"Moon Pop");
        api.SetItemAttribute(m_session, File(u"sun.mp3"), m_genre, u"Rock");
    }
    // Walks the library by index and compares exact labels, case included. Gives 0 if no label
    // matches.
    ItemID File(const std::u16string& label)
    {
        for (int i = 0; i < api.GetNum(m_session, m_library, 0); ++i)
        {
            const ItemID id = Child(m_session, m_library, i);
            if (Text(m_session, id) == label)
            {
                return id;
            }
        }
        return 0;
    }
    // Collects the labels in result order, so comparing the vector checks the sorting as well as
    // the set of hits.
    std::vector<std::u16string> Hits()
    {
        std::vector<std::u16string> labels;
        for (int i = 0; i < api.GetResultNum(m_session); ++i)
        {
            labels.push_back(Text(m_session, api.GetResultID(m_session, i)));
        }
        return labels;
    }

    void* m_session = nullptr;
    ItemID m_library = 0;
    INT32 m_genre = 0;
};

TEST_F(SearchTest, LabelsAndCustomTextsAreSearchedWithoutRegardToCase)
{
    // The second byte of the mask, 0x1B, is 27, the genre attribute added in SetUp. It brings in
    // green.mp3 through its text "Moon Pop"; with 0x01 alone, as in the next search, only the
    // three labels with "moon" match.
    ASSERT_TRUE(api.StartSearch(m_session, m_library, u"MOON", 0x00001B01));
    EXPECT_EQ(Hits(), (std::vector<std::u16string>{u"Blue moon.mp3", u"green.mp3",
                                                   u"moon river.mp3", u"Moonlight.mp3"}))
        << "sorted by the root's key, names ignoring case";
    ASSERT_TRUE(api.StartSearch(m_session, m_library, u"moon", 0x01));
    EXPECT_EQ(Hits().size(), 3u) << "labels only";
    EXPECT_FALSE(api.StartSearch(m_session, m_library, u"", 0x01));
    EXPECT_EQ(api.GetResultNum(m_session), 0) << "a failed start leaves no result";
    EXPECT_EQ(api.GetResultID(m_session, 0), 0u);
}

TEST_F(SearchTest, ASearchTakesOnlyTheCategorysOwnFiles)
{
    void* collection = Open(Music(), Music(), u".mp3", u"", u".xyz");
    const ItemID root = api.GetRootID(collection);
    // Opening does not load the tree, so the session has to be updated before it can be searched.
    api.Update(collection, root, 1);
    // The only label with "river" lies in Sub, so a hit here could come only from a
    // sub-collection.
    ASSERT_TRUE(api.StartSearch(collection, root, u"river", 0x01));
    EXPECT_EQ(api.GetResultNum(collection), 0) << "not below the sub-collections";
}

TEST_F(SearchTest, AValueFiltersTheHits)
{
    // All five labels contain an "n", so the search text alone would keep every file. The value
    // has to equal the genre "Moon Pop" ignoring case, which leaves green.mp3.
    ASSERT_TRUE(api.StartSearchEx(m_session, m_library, u"n", 0x01, u"moon pop", m_genre));
    EXPECT_EQ(Hits(), (std::vector<std::u16string>{u"green.mp3"}));
    ASSERT_TRUE(api.StartSearchEx(m_session, m_library, u"n", 0x01, u"moon pop", 5));
    EXPECT_EQ(Hits().size(), 5u) << "another attribute filters nothing";
}

TEST_F(SearchTest, HitAttributesGoToTheirHitsElements)
{
    ASSERT_TRUE(api.StartSearch(m_session, m_library, u".mp3", 0x01));
    ASSERT_TRUE(api.SortSearchResult(m_session, 1, 1));
    ASSERT_EQ(api.GetResultNum(m_session), 5);
    WCHAR names[5][MAX_PATH] = {};
    INT32 got = 0;
    // Asks for three hits from position 2. They land at the same positions in the array, not from
    // its start: names[2] to names[4] are filled and names[0] stays empty. By name the hits are
    // Blue moon, green, moon river, Moonlight, sun.
    EXPECT_EQ(api.GetISearchAttributes(m_session, 1, 2, 3, names, &got), 0);
    EXPECT_EQ(got, 3);
    EXPECT_EQ(std::u16string(names[0]), u"");
    EXPECT_EQ(std::u16string(names[2]), u"moon river.mp3");
    EXPECT_EQ(std::u16string(names[4]), u"sun.mp3");
    // A range that runs past the end is cut short: from position 4 of five hits only one is left,
    // and the call still returns 0.
    EXPECT_EQ(api.GetISearchAttributes(m_session, 1, 4, 3, names, &got), 0);
    EXPECT_EQ(got, 1);
    // Position 5 is just past the last hit, so nothing can be delivered and the call returns 1
    // instead of 0.
    EXPECT_EQ(api.GetISearchAttributes(m_session, 1, 5, 1, names, &got), 1);
    ASSERT_TRUE(api.SortSearchResult(m_session, 1, 0));
    EXPECT_EQ(Hits().front(), u"sun.mp3");
    // Ending the search drops the result, so a later sort has nothing to work on and fails.
    api.EndSearch(m_session);
    EXPECT_FALSE(api.SortSearchResult(m_session, 1, 0));
}

TEST_F(SearchTest, HitsOfNodesThatGoLeaveTheResult)
{
    ASSERT_TRUE(api.StartSearch(m_session, m_library, u"moon", 0x01));
    ASSERT_EQ(api.GetResultNum(m_session), 3);
    // No new search is started after the removal; the existing result has to lose the hit by
    // itself and keep the others in order.
    ASSERT_EQ(api.RemoveMedia(m_session, m_library, File(u"Moonlight.mp3")), 1);
    EXPECT_EQ(Hits(), (std::vector<std::u16string>{u"Blue moon.mp3", u"moon river.mp3"}));
    api.Update(m_session, api.GetRootID(m_session), 1);
    EXPECT_EQ(api.GetResultNum(m_session), 0) << "a reload made every node anew";
    EXPECT_EQ(api.GetResultID(m_session, 0), 0u);
}

TEST_F(SearchTest, LocksHoldTokensOrCounts)
{
    const ItemID green = File(u"green.mp3");
    // Kind 2 has a single holder: the first lock returns a token, a second returns 0, and only the
    // same token releases it.
    const UINT64 token = api.LockItem(m_session, green, 2);
    EXPECT_NE(token, 0u);
    EXPECT_EQ(api.LockItem(m_session, green, 2), 0u) << "held";
    EXPECT_EQ(api.IsLockItem(m_session, green, 2), token);
    EXPECT_FALSE(api.UnlockItem(m_session, green, 2, token + 1));
    EXPECT_EQ(api.IsLockItem(m_session, green, 2), token);
    EXPECT_TRUE(api.UnlockItem(m_session, green, 2, token));
    EXPECT_TRUE(api.UnlockItem(m_session, green, 2, 0)) << "a free lock";
    // Kind 7 is refused: the lock returns 0.
    EXPECT_EQ(api.LockItem(m_session, green, 7), 0u);
    // Kind 3 counts: each lock returns the new count, and unlocking needs no token. The third
    // unlock below finds the count already at 0 and still succeeds.
    EXPECT_EQ(api.LockItem(m_session, green, 3), 1u);
    EXPECT_EQ(api.LockItem(m_session, green, 3), 2u);
    EXPECT_TRUE(api.UnlockItem(m_session, green, 3, 0));
    EXPECT_TRUE(api.UnlockItem(m_session, green, 3, 0));
    EXPECT_TRUE(api.UnlockItem(m_session, green, 3, 0));
    EXPECT_EQ(api.IsLockItem(m_session, green, 3), 0u) << "never below 0";
    // An id that belongs to no item reads as locked.
    EXPECT_EQ(api.IsLockItem(m_session, 12345, 3), 1u);

    // The library and the top folder category stand for the same folder.
    const BYTE on = 1;
    void* folders = Open(Music(), Music(), u".mp3", Lists(), u".pls");
    // Folder categories are switched on before the load in Update, which builds the tree with
    // them.
    api.OperateParam(folders, 5, &on);
    api.Update(folders, api.GetRootID(folders), 1);
    const ItemID library = Child(folders, api.GetRootID(folders), 0, true);
    const ItemID top = Child(folders, library, 0, true);
    EXPECT_EQ(api.LockItem(folders, library, 1), 1u);
    EXPECT_EQ(api.IsLockItem(folders, top, 1), 1u);
}

TEST_F(SearchTest, SortingByOtherAttributes)
{
    void* fresh = Open(Music(), Music(), u".mp3", Lists(), u".pls");
    EXPECT_FALSE(api.Sort(fresh, api.GetRootID(fresh), 1, 1)) << "before the first load";
    const ItemID library = m_library;
    // Attribute 4 is the file size, and a last argument of 0 sorts in descending order.
    EXPECT_TRUE(api.Sort(m_session, library, 4, 0));
    EXPECT_EQ(Text(m_session, Child(m_session, library, 0)), u"moon river.mp3")
        << "the largest first";
    EXPECT_TRUE(api.Sort(m_session, 12345, 1, 1)) << "no such category: nothing to do";
}

TEST_F(SearchTest, TheManualOrderIsSaved)
{
    WriteList("Mix.pls", "[Playlist]\r\nFile1=" + PathU8("sun.mp3") + "\r\nFile2=" +
                             PathU8("green.mp3") + "\r\nFile3=" + PathU8("Blue moon.mp3") + "\r\n");
    void* session = OpenPlaylists();
    const ItemID mix = Playlist(session, u"Mix");
    EXPECT_FALSE(api.ChangeItemOrder(session, mix, 0, 2)) << "sorted by name";
    // Key 0 switches to the manual order, which starts as the order in the playlist file: sun,
    // green, Blue moon. Moving an entry is refused before this.
    ASSERT_TRUE(api.Sort(session, mix, 0, 1));
    // Moves sun.mp3 from index 0 to index 2, and the two others close up. The file is rewritten at
    // once, with the entries renumbered and a count and version added.
    ASSERT_TRUE(api.ChangeItemOrder(session, mix, 0, 2));
    EXPECT_EQ(ReadList("Mix.pls"), "[Playlist]\r\nFile1=" + PathU8("green.mp3") + "\r\nFile2=" +
                                       PathU8("Blue moon.mp3") + "\r\nFile3=" + PathU8("sun.mp3") +
                                       "\r\nNumberOfEntries=3\r\nVersion=2\r\n");
    // Picks the entry at index 2, again sun.mp3, and moves it to the front.
    const INT32 picked[] = {2};
    EXPECT_TRUE(api.ChangeItemsOrder(session, mix, picked, 1, 0));
    EXPECT_EQ(Labels(session, mix),
              (std::vector<std::u16string>{u"sun.mp3", u"green.mp3", u"Blue moon.mp3"}));

    const ItemID order[] = {Child(session, mix, 2), Child(session, mix, 0), Child(session, mix, 1)};
    EXPECT_FALSE(api.UpdateOrder(session, mix, order, 2)) << "every file once";
    // The length is right, but one id is repeated and another left out. Both refused calls must
    // leave the current order as it was.
    const ItemID twice[] = {order[0], order[0], order[1]};
    EXPECT_FALSE(api.UpdateOrder(session, mix, twice, 3));
    EXPECT_EQ(Labels(session, mix),
              (std::vector<std::u16string>{u"sun.mp3", u"green.mp3", u"Blue moon.mp3"}));
    EXPECT_TRUE(api.UpdateOrder(session, mix, order, 3));
    EXPECT_EQ(Labels(session, mix),
              (std::vector<std::u16string>{u"Blue moon.mp3", u"sun.mp3", u"green.mp3"}));
    EXPECT_NE(ReadList("Mix.pls").find("File1=" + PathU8("Blue moon.mp3")), std::string::npos);
}

TEST_F(SearchTest, DuplicatesAndStateBits)
{
    // The name is matched without regard to case.
    EXPECT_EQ(api.GetSameNameItemsCount(m_session, m_library, u"GREEN.MP3", 0), 1);
    EXPECT_EQ(api.GetSameNameItemsCount(m_session, m_library, u"GREEN.MP3", 1), 0);
    EXPECT_EQ(api.GetSameIDCount(m_session, m_library, U16(PathU8("green.mp3")).c_str()), 1)
        << "the library holds each file once";
    const ItemID green = File(u"green.mp3");
    // Bit 15 is set on an untouched item and bit 16 is not, so clearing bit 15 through number 47
    // below shows up as a change.
    EXPECT_TRUE(api.CheckOperateState(m_session, green, 15));
    EXPECT_FALSE(api.CheckOperateState(m_session, green, 16));
    EXPECT_TRUE(api.SetOperateState(m_session, green, 15 + 32, 0));
    EXPECT_FALSE(api.CheckOperateState(m_session, green, 15)) << "bits are taken modulo 32";
    // Id 0 names no item, so its state bits read as not set.
    EXPECT_FALSE(api.CheckOperateState(m_session, 0, 1));
}
} // namespace
} // namespace shelver_test
