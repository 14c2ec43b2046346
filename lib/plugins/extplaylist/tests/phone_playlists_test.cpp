// The playlist-file plug-in over the phone's own playlists (".pla"): loaded
// by its file name and handed the device storage view, as the category
// library does for a phone source, over the simulated phone and the real
// device facade. What the plug-in lists and edits is checked on the
// simulated device itself.

#include "lib/categories/model/MSSFileSys.h"
#include "lib/categories/tests/device_fixture.h"
#include "lib/plugins/extplaylist/tests/external_playlist_api.h"

namespace
{
using corvana::testing::ExternalPlaylistApi;
using shelver_test::PhoneKind;

constexpr INT32 kPhoneFail = static_cast<INT32>(0x80004005);
const std::string kRoad = "phone/Phone/Playlists/Road.pla";
const std::string kOne = "phone/Phone/Music/Artist/one.mp3";
const std::string kTwo = "phone/Phone/Music/Artist/two.MP3";

ExternalPlaylistApi& Reelport()
{
    static ExternalPlaylistApi api(u"Reelport.dll");
    return api;
}

class PhonePlaylistsTest : public shelver_test::DeviceTest
{
protected:
    using Strings = std::vector<std::u16string>;

    void TearDown() override
    {
        // The instances go before the facade they call is unloaded.
        for (UINT64 handle : m_handles)
        {
            EXPECT_EQ(Reelport().Destroy(handle), 0);
        }
        m_handles.clear();
        DeviceTest::TearDown();
    }

    // The phone current in that kind, behind the view the host hands in.
    void Attach(PhoneKind kind) { Attach(Connect(kind)); }
    void Attach(const SourceInfo& source) { ASSERT_TRUE(m_view.SetSourceInfo(&source)); }

    // An instance with the parameters the host sends for a ".pla" source,
    // in its order; flags is the host's flag word (parameter 4).
    UINT64 Open(INT32 flags = 0, bool showFolder = false, const char16_t* folder = u"/Playlists",
                const char16_t* extension = u".pla")
    {
        const UINT64 handle = Reelport().Create(0, 0, 0, u".mp3;");
        m_handles.push_back(handle);
        EXPECT_EQ(Reelport().SetParam(handle, 0, folder), 0);
        EXPECT_EQ(Reelport().SetParam(handle, 3, &m_view), 0);
        EXPECT_EQ(Reelport().SetParam(handle, 2, extension), 0);
        EXPECT_EQ(Reelport().SetParam(handle, 4, &flags), 0);
        if (showFolder)
        {
            const BYTE show = 1;
            EXPECT_EQ(Reelport().SetParam(handle, 11, &show), 0);
        }
        EXPECT_EQ(Reelport().SetParam(handle, 1, u".mp3"), 0);
        const BYTE saveAtOnce = 1;
        EXPECT_EQ(Reelport().SetParam(handle, 12, &saveAtOnce), 0);
        return handle;
    }

    static std::u16string CollectionText(UINT64 handle, UINT64 id, int property)
    {
        WCHAR out[MAX_PATH] = {};
        EXPECT_EQ(Reelport().GetCollectionProperty(handle, id, property, out), 0) << property;
        return out;
    }
    static std::u16string MediaText(UINT64 handle, UINT64 id, int index, int property)
    {
        WCHAR out[MAX_PATH] = {};
        EXPECT_EQ(Reelport().GetMediaPropertyByIndex(handle, id, index, property, out), 0)
            << property;
        return out;
    }

    // The collections' names, sorted.
    static std::vector<std::u16string> Names(UINT64 handle)
    {
        std::vector<std::u16string> names;
        const int count = Reelport().GetCollectionCount(handle);
        for (int i = 0; i < count; ++i)
        {
            names.push_back(
                CollectionText(handle, Reelport().GetCollectionIDByIndex(handle, i), 0));
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    static UINT64 CollectionNamed(UINT64 handle, std::u16string_view name)
    {
        const int count = Reelport().GetCollectionCount(handle);
        for (int i = 0; i < count; ++i)
        {
            const UINT64 id = Reelport().GetCollectionIDByIndex(handle, i);
            if (CollectionText(handle, id, 0) == name)
            {
                return id;
            }
        }
        return 0;
    }
    static std::vector<std::u16string> Media(UINT64 handle, UINT64 id, int property)
    {
        std::vector<std::u16string> texts;
        for (int i = 0; i < Reelport().GetMediaCount(handle, id); ++i)
        {
            texts.push_back(MediaText(handle, id, i, property));
        }
        return texts;
    }
    // The id the host passes for one of its media items.
    static UINT64 ItemAt(UINT64 handle, UINT64 id, int index)
    {
        return std::stoull(platform::base::Utf16ToUtf8(MediaText(handle, id, index, 7)), nullptr,
                           16);
    }

    std::u16string Puid(const std::string& path) const { return *m_phones->PersistentId(path); }
    // The device's own list of the playlist's items, as fixture paths.
    std::vector<std::string> OnDevice(const std::string& playlist) const
    {
        std::vector<std::string> paths;
        for (const std::u16string& id : m_phones->References(playlist).value_or(Strings{}))
        {
            for (const std::string& path : {kOne, kTwo})
            {
                if (m_phones->ObjectId(path) == id)
                {
                    paths.push_back(path);
                }
            }
        }
        return paths;
    }
    CMSSFileSys m_view;
    std::vector<UINT64> m_handles;
};

TEST_F(PhonePlaylistsTest, ThePhonesPlaylistsAreTheCollectionsWithTheirItemsInOrder)
{
    Attach(PhoneKind::Portable);
    const UINT64 handle = Open();
    ASSERT_EQ(Names(handle), (std::vector<std::u16string>{u"Road"}));
    const UINT64 road = CollectionNamed(handle, u"Road");
    EXPECT_EQ(Media(handle, road, 0), (std::vector<std::u16string>{u"two.MP3", u"one.mp3"}));
    // The path each item has for the view and the device library: its object id.
    EXPECT_EQ(Media(handle, road, 1), (std::vector<std::u16string>{Puid(kTwo), Puid(kOne)}));
    EXPECT_NE(ItemAt(handle, road, 0), ItemAt(handle, road, 1));
}

// A playlist file of a phone seen as a drive names its songs as the phone
// shows them; its items carry the drive's paths, which the device library
// finds again.
TEST_F(PhonePlaylistsTest, APlaylistFileOnAPhoneDriveGivesItsSongsTheDrivesPaths)
{
    Attach(PhoneKind::MassStorage);
    PutOnPhone(PhoneKind::MassStorage, "mobile/tsy/wmp/Road/One.mp3", "1");
    PutOnPhone(PhoneKind::MassStorage, "mobile/tsy/wmp/Road Trip.pls",
               "[Playlist]\r\nFile1=/mobile/tsy/wmp/Road/One.mp3\r\nNumberOfEntries=1\r\n"
               "Version=2\r\n");
    const UINT64 handle = Open(0, false, u"/mobile/tsy/wmp", u".pls");
    const UINT64 trip = CollectionNamed(handle, u"Road Trip");
    ASSERT_NE(trip, 0u);
    const std::u16string drivePath = m_drive + u"mobile\\tsy\\wmp\\Road\\One.mp3";
    EXPECT_EQ(Media(handle, trip, 1), (std::vector<std::u16string>{drivePath}));
    DeviceFileInfo found{};
    EXPECT_EQ(Facade<decltype(&NDevice_GetFileById)>("NDevice_GetFileById")(
                  m_device, drivePath.c_str(), &found),
              0);
}

TEST_F(PhonePlaylistsTest, EditsReachThePhoneAndLeaveItsMediaAlone)
{
    Attach(PhoneKind::Portable);
    UINT64 handle = Open();
    ASSERT_EQ(Reelport().GetCollectionCount(handle), 1);
    UINT64 mix = 0;
    ASSERT_EQ(Reelport().CreateCollection(handle, u"Mix", &mix), 0);
    ASSERT_NE(mix, 0u);
    EXPECT_EQ(Reelport().GetMediaCount(handle, mix), 0);
    for (const std::string& song : {kOne, kTwo})
    {
        ASSERT_EQ(Reelport().InsertItemEx(handle, mix, Puid(song).c_str(), 0, nullptr), 0);
    }
    EXPECT_EQ(Reelport().IsNeedUpdatePlaylistFile(handle, mix), 1);
    ASSERT_EQ(Reelport().UpdatePlaylistFile(handle, mix), 1);
    EXPECT_EQ(Reelport().IsNeedUpdatePlaylistFile(handle, mix), 0);

    const UINT64 road = CollectionNamed(handle, u"Road");
    ASSERT_EQ(Reelport().RemoveItemEx(handle, road, ItemAt(handle, road, 0), 1), 0);
    EXPECT_EQ(OnDevice(kRoad), (std::vector<std::string>{kOne}));
    ASSERT_EQ(Reelport().RemoveCollection(handle, road), 0);
    EXPECT_FALSE(m_phones->PersistentId(kRoad).has_value());
    for (const std::string& song : {kOne, kTwo})
    {
        EXPECT_TRUE(OnPhone(PhoneKind::Portable, song.substr(std::string("phone/Phone/").size())))
            << song;
    }

    // A new instance reads the phone again, as the host's reload does.
    handle = Open();
    EXPECT_EQ(Names(handle), (std::vector<std::u16string>{u"Mix"}));
    EXPECT_EQ(Media(handle, CollectionNamed(handle, u"Mix"), 0),
              (std::vector<std::u16string>{u"one.mp3", u"two.MP3"}));
}

TEST_F(PhonePlaylistsTest, ASaveThePhoneRefusesIsReportedAndKeepsItsPlaylist)
{
    Attach(UseFaultyFacade(Connect(PhoneKind::Portable)));
    const UINT64 handle = Open();
    ASSERT_EQ(Reelport().GetCollectionCount(handle), 1);
    const UINT64 road = CollectionNamed(handle, u"Road");
    ASSERT_EQ(Reelport().RemoveItemEx(handle, road, ItemAt(handle, road, 0), 0), 0);
    EXPECT_EQ(OnDevice(kRoad), (std::vector<std::string>{kTwo, kOne})) << "not saved yet";
    Faulty<void (*)(bool)>("FaultyFacade_FailFilledPlaylists")(true);
    EXPECT_EQ(Reelport().UpdatePlaylistFile(handle, road), 0);
    EXPECT_EQ(OnDevice(kRoad), (std::vector<std::string>{kTwo, kOne}));
    EXPECT_NE(Reelport().IsNeedUpdatePlaylistFile(handle, road), 0)
        << "the edit is still to be written";
    Faulty<void (*)(bool)>("FaultyFacade_FailFilledPlaylists")(false);
    ASSERT_EQ(Reelport().UpdatePlaylistFile(handle, road), 1);
    EXPECT_EQ(OnDevice(kRoad), (std::vector<std::string>{kOne}));
    EXPECT_EQ(Reelport().IsNeedUpdatePlaylistFile(handle, road), 0);
}

TEST_F(PhonePlaylistsTest, TheHostsFlagWordPicksThePlaylistType)
{
    Attach(PhoneKind::Portable);
    const UINT64 podcasts = Open(8);
    ASSERT_EQ(Reelport().GetCollectionCount(podcasts), 0);
    UINT64 shows = 0;
    ASSERT_EQ(Reelport().CreateCollection(podcasts, u"Shows", &shows), 0);
    // 0 is what the host sends for a source of no particular player: the
    // phone's plain playlists.
    const struct
    {
        INT32 flags;
        std::vector<std::u16string> names;
    } cases[] = {
        {0, {u"Road"}},
        {2, {}},
        {8, {u"Shows"}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Names(Open(c.flags)), c.names) << c.flags;
    }
}

TEST_F(PhonePlaylistsTest, APhoneSeenAsADriveHasNoDevicePlaylists)
{
    Attach(PhoneKind::MassStorage);
    PutOnPhone(PhoneKind::MassStorage, "Playlists/Road.pla", "");
    EXPECT_EQ(Reelport().GetCollectionCount(Open()), 0);
    const UINT64 handle = Open(0, true);
    ASSERT_EQ(Reelport().GetCollectionCount(handle), 1) << "the folder itself";
    const UINT64 folder = Reelport().GetCollectionIDByIndex(handle, 0);
    EXPECT_EQ(Reelport().RemoveCollection(handle, folder), kPhoneFail);
    UINT64 made = 0;
    EXPECT_NE(Reelport().CreateCollection(handle, u"Mix", &made), 0);
    EXPECT_EQ(made, 0u);
    EXPECT_FALSE(OnPhone(PhoneKind::MassStorage, "Playlists/Mix.pla"));
    EXPECT_TRUE(OnPhone(PhoneKind::MassStorage, "Playlists/Road.pla"));
}
} // namespace
