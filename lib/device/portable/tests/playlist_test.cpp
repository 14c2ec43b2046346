/*
 * Tests how a playlist's source and name survive on the phone, first in the name encoder alone and
 * then through the NWPD_PLA functions. The type given at creation becomes a suffix of the stored
 * name, and reading takes it off again, so the tests compare the path on the phone with the answer
 * of the library. The same type values serve as the mask of an enumeration. Two tests depend on
 * state kept between calls: a playlist's items are cached once they are counted, and a chosen
 * plugin stays in force until the device is set again.
 */
#include "lib/device/portable/PLAManagers.h"
#include "lib/device/portable/tests/portawrap_fixture.h"

#include <vector>

namespace
{
using Portawrap::CPLATypeManageNameImpl;

// What a phone holds for each created playlist, and what it reads back as.
TEST(PlaylistNameTest, NamesEncodeTheSourceAndReadBackAsTheyWereMade)
{
    struct Case
    {
        std::u16string plain;
        std::int32_t type;
        std::u16string full;
    };
    const Case cases[] = {
        {u"Run", 4, u"Run_WMP"},
        {u"Run", 2, u"Run_iTunes"},
        {u"Run", 8, u"Run_Podcast"},
        {u"Run", 1, u"Run"},
        // The phone's own playlists whose names end like another source's.
        {u"x_WMP", 1, u"x_WMP_Own"},
        {u"Mix_iTunes", 1, u"Mix_iTunes_Own"},
        {u"Talk_Podcast", 1, u"Talk_Podcast_Own"},
        {u"Mine_Own", 1, u"Mine_Own_Own"},
        {u"Shows_Podcast", 4, u"Shows_Podcast_WMP"},
    };
    CPLATypeManageNameImpl names;
    for (const Case& c : cases)
    {
        const auto full = names.MakeName(c.plain, c.type);
        ASSERT_TRUE(full);
        EXPECT_EQ(*full, c.full);
        // Only the last suffix comes off: Shows_Podcast_WMP reads as Shows_Podcast of type 4. The
        // _Own mark works alike: x_WMP of type 1 is stored as x_WMP_Own, and without the mark it
        // would read back as x of type 4.
        const auto parsed = names.ParseName(u"", *full);
        EXPECT_EQ(parsed.plain, c.plain) << c.type;
        EXPECT_EQ(parsed.type, c.type);
    }
    // The types are the single bits 1, 2, 4 and 8; 3 combines two of them and has no name form.
    EXPECT_FALSE(names.MakeName(u"Run", 3));
    // Names written without the mark read as they always did.
    EXPECT_EQ(names.ParseName(u"", u"Old_Own").plain, u"Old_Own");
    // With no mark after it, the suffix decides the type. Old_Own above keeps its ending, because
    // Old does not itself end like a suffix.
    EXPECT_EQ(names.ParseName(u"", u"Gym_WMP").type, 4);
}

class PlaylistTest : public PortawrapTest
{
protected:
    std::u16string Create(const std::u16string& name, std::int32_t type)
    {
        WCHAR puid[260] = {};
        // EXPECT because ASSERT can only be used in functions returning void. If creation fails,
        // the empty buffer comes back as an empty id.
        EXPECT_EQ(NWPD_PLACreate(m_handle, name.c_str(), type, puid), 0);
        return puid;
    }

    struct Listed
    {
        std::u16string puid, name;
        std::int32_t type;
    };
    std::vector<Listed> Enumerate(std::int32_t mask)
    {
        void* enumeration = nullptr;
        EXPECT_EQ(NWPD_PLAEnumBegin(m_handle, mask, &enumeration), 0);
        std::vector<Listed> listed;
        WCHAR puid[260] = {}, name[260] = {};
        std::int32_t type = 0;
        while (NWPD_PLAEnumNext(m_handle, enumeration, puid, name, &type) == 0)
        {
            listed.push_back({puid, name, type});
        }
        // The loop stops at any non-zero result. Asking once more shows that it stopped at the end
        // of the list, 0x7035, and that the end is reported again on a repeated call.
        EXPECT_EQ(NWPD_PLAEnumNext(m_handle, enumeration, puid, name, &type), 0x7035);
        EXPECT_EQ(NWPD_PLAEnumEnd(m_handle, enumeration), 0);
        return listed;
    }
};

TEST_F(PlaylistTest, APlaylistIsMadeInThePlaylistsFolderAndListedByItsType)
{
    const std::u16string run = Create(u"Run", 4);
    EXPECT_TRUE(Phones().ObjectId("phone/Phone/Playlists/Run_WMP.pla"));
    const auto wmp = Enumerate(4);
    ASSERT_EQ(wmp.size(), 1u);
    EXPECT_EQ(wmp[0].puid, run);
    EXPECT_EQ(wmp[0].name, u"Run");
    EXPECT_EQ(wmp[0].type, 4);
    // The phone's own: the fixture's "Road" only.
    const auto own = Enumerate(1);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].name, u"Road");
    // Within one source names are compared without regard to case, so "run" collides with "Run".
    EXPECT_EQ(NWPD_PLACreate(m_handle, u"run", 4, nullptr), 0x7015);
    EXPECT_EQ(NWPD_PLACreate(m_handle, u"Run", 3, nullptr), 0x700C);
    EXPECT_EQ(NWPD_PLACreate(m_handle, nullptr, 1, nullptr), 0x7007);
}

TEST_F(PlaylistTest, AUserPlaylistNamedLikeAMediaPlayerOneStaysTheUsers)
{
    const std::u16string mine = Create(u"x_WMP", 1);
    EXPECT_TRUE(Enumerate(4).empty());
    const auto own = Enumerate(1);
    // The fixture's Road and the new one. Their order is not assumed, so the entry is picked by
    // its id.
    ASSERT_EQ(own.size(), 2u);
    const Listed& listed = own[0].puid == mine ? own[0] : own[1];
    EXPECT_EQ(listed.name, u"x_WMP");
    EXPECT_EQ(listed.type, 1);
    WCHAR name[260] = {};
    ASSERT_EQ(NWPD_PLAGetName(m_handle, mine.c_str(), name), 0);
    EXPECT_EQ(std::u16string(name), u"x_WMP");
    // A media-player playlist "x" is another playlist.
    EXPECT_EQ(NWPD_PLACreate(m_handle, u"x", 4, nullptr), 0);
}

TEST_F(PlaylistTest, NamesOfUpTo250CharactersAreAccepted)
{
    // 250 is the last length accepted; 251 gives 0x701E, both here and in the rename below.
    EXPECT_EQ(NWPD_PLACreate(m_handle, std::u16string(250, u'n').c_str(), 1, nullptr), 0);
    EXPECT_EQ(NWPD_PLACreate(m_handle, std::u16string(251, u'm').c_str(), 1, nullptr), 0x701E);
    const std::u16string run = Create(u"Run", 2);
    EXPECT_EQ(NWPD_PLARename(m_handle, run.c_str(), std::u16string(251, u'r').c_str()), 0x701E);
}

TEST_F(PlaylistTest, RenamingKeepsTheSourceAndRefusesATakenName)
{
    const std::u16string run = Create(u"Run", 4);
    Create(u"Walk", 4);
    // Walk has the same source, so the name is taken despite its lower case.
    EXPECT_EQ(NWPD_PLARename(m_handle, run.c_str(), u"walk"), 0x7015);
    ASSERT_EQ(NWPD_PLARename(m_handle, run.c_str(), u"Jog"), 0);
    // The caller passes the plain name and the rename puts the suffix back. The id in run stays
    // valid and is used again for reading the name and deleting.
    EXPECT_TRUE(Phones().ObjectId("phone/Phone/Playlists/Jog_WMP.pla"));
    WCHAR name[260] = {};
    ASSERT_EQ(NWPD_PLAGetName(m_handle, run.c_str(), name), 0);
    EXPECT_EQ(std::u16string(name), u"Jog");
    ASSERT_EQ(NWPD_PLADelete(m_handle, run.c_str()), 0);
    EXPECT_FALSE(Phones().ObjectId("phone/Phone/Playlists/Jog_WMP.pla"));
}

TEST_F(PlaylistTest, ItemsAreReadIntoTheCacheAndReplacedWithoutUnknownOnes)
{
    const std::u16string road = Puid("Phone/Playlists/Road.pla");
    WCHAR item[260] = {};
    // Not counted yet: the cache has nothing to answer with.
    EXPECT_EQ(NWPD_PLAGetItemAt(m_handle, road.c_str(), 0, item), 0x7007);
    std::int32_t count = 0;
    // Counting is what fills the item cache that NWPD_PLAGetItemAt reads.
    ASSERT_EQ(NWPD_PLAGetItemCount(m_handle, road.c_str(), &count), 0);
    ASSERT_EQ(count, 2);
    ASSERT_EQ(NWPD_PLAGetItemAt(m_handle, road.c_str(), 0, item), 0);
    EXPECT_EQ(std::u16string(item), Puid("Phone/Music/Artist/two.MP3"));
    // Two items have indexes 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(NWPD_PLAGetItemAt(m_handle, road.c_str(), 2, item), 0x7007);

    const std::u16string one = Puid("Phone/Music/Artist/one.mp3");
    // The unknown id is dropped without failing the call: two ids go in, one reference is stored.
    const WCHAR* items[] = {u"{unknown}", one.c_str()};
    ASSERT_EQ(NWPD_PLAReplaceItems(m_handle, road.c_str(), items, 2), 0);
    const auto references = Phones().References("phone/Phone/Playlists/Road.pla");
    ASSERT_TRUE(references);
    ASSERT_EQ(references->size(), 1u);
    // The phone stores object ids, while callers pass and receive persistent ids.
    EXPECT_EQ((*references)[0], *Phones().ObjectId("phone/Phone/Music/Artist/one.mp3"));
    // Read without counting again: replacing the items also renews the cache.
    ASSERT_EQ(NWPD_PLAGetItemAt(m_handle, road.c_str(), 0, item), 0);
    EXPECT_EQ(std::u16string(item), one);
    ASSERT_EQ(NWPD_PLAReplaceItems(m_handle, road.c_str(), nullptr, 0), 0);
    EXPECT_TRUE(Phones().References("phone/Phone/Playlists/Road.pla")->empty());
}

TEST_F(PlaylistTest, AttributesComeFromTheManagerOfThePlugin)
{
    // Both playlists have the same type and differ only in name, so the differing answers under
    // the plugin come from the name.
    const std::u16string walking = Create(u"QUILLON_Walking", 1);
    const std::u16string mine = Create(u"Mine", 1);
    struct Case
    {
        std::int32_t attribute;
        DeviceResult generic;
        // A value of -1 in the table means that the call left the caller's variable untouched, as
        // with attribute 7, which neither manager answers.
        std::int32_t genericValue;
        std::int32_t walkingValue; // under the fitness device's manager
        std::int32_t mineValue;
    };
    // The simulated phone lets every property of a playlist be written and
    // every playlist be deleted.
    const Case cases[] = {
        {0, 0, 1, 1, 1}, {1, 0, 1, 0, 1},         {2, 0, 0, 0, 0},
        {3, 0, 1, 1, 1}, {4, 0, 1, 1, 1},         {5, 0, 1, 0, 1},
        {6, 0, 1, 0, 1}, {7, 0x700C, -1, -1, -1}, {9, 0x700C, -1, 0, 1},
    };
    for (const Case& c : cases)
    {
        std::int32_t value = -1;
        EXPECT_EQ(NWPD_PLAGetAttribute(m_handle, walking.c_str(), c.attribute, &value), c.generic)
            << c.attribute;
        EXPECT_EQ(value, c.genericValue) << c.attribute;
    }
    EXPECT_EQ(NWPD_PLASetPlugin(m_handle, u"{not the fitness device}", 0), 0x7007);
    ASSERT_EQ(NWPD_PLASetPlugin(m_handle, u"{304666F6-0C34-4700-B6A8-D332D31318A6}", 0), 0);
    for (const Case& c : cases)
    {
        // Results are ignored because the table holds only the generic manager's codes; a refusal
        // still shows as -1. Attribute 9 is answered only here, with 0 for the prefixed playlist
        // and 1 for the other.
        std::int32_t walkingValue = -1, mineValue = -1;
        (void)NWPD_PLAGetAttribute(m_handle, walking.c_str(), c.attribute, &walkingValue);
        (void)NWPD_PLAGetAttribute(m_handle, mine.c_str(), c.attribute, &mineValue);
        EXPECT_EQ(walkingValue, c.walkingValue) << c.attribute;
        EXPECT_EQ(mineValue, c.mineValue) << c.attribute;
    }
    std::int32_t value = -1;
    EXPECT_EQ(NWPD_PLAGetAttribute(m_handle, u"{unknown}", 5, &value), 0x7019);
    EXPECT_EQ(NWPD_PLAGetAttribute(m_handle, walking.c_str(), 5, nullptr), 0x7007);
    // Choosing the phone again brings back the generic manager.
    ASSERT_EQ(NWPD_SetCurrent(m_handle, Phones().DeviceId("phone").c_str(), 0), 0);
    // Attribute 9 is refused again, which shows that the plugin's manager is no longer in use.
    EXPECT_EQ(NWPD_PLAGetAttribute(m_handle, walking.c_str(), 9, &value), 0x700C);
}
} // namespace
