// The playlists a phone keeps itself, through the exports of a ".pla"
// session over the simulated phone and the real device facade.

#include "device_fixture.h"

namespace shelver_test
{
namespace
{
// Sessions here are opened with the ".pla" extension, so a playlist is an object on the device
// with references to its items rather than a text file. The tests edit through the api table and
// judge the outcome from two sides: the labels and paths a session reports, and the reference list
// OnDevice reads straight from the simulated phone. Removed items stay on the device until
// UpdatePlaylistFile or SaveChanges succeeds. To show that an edit was stored, a test closes its
// session and reads the phone through a new one.
const std::string kRoad = "phone/Phone/Playlists/Road.pla";
const std::string kOne = "phone/Phone/Music/Artist/one.mp3";
const std::string kTwo = "phone/Phone/Music/Artist/two.MP3";

class DevicePlaylistTest : public DeviceTest
{
protected:
    void* OpenPlaylists(const SourceInfo& info)
    {
        void* session = OpenOnPhone(info, u"/Music", u"/Playlists", u".pla");
        // EXPECT and not ASSERT, because ASSERT returns without a value and this helper has to
        // return one. A null session therefore reaches the caller.
        EXPECT_NE(session, nullptr);
        return session;
    }
    void* OpenPortable() { return OpenPlaylists(Connect(PhoneKind::Portable)); }
    // The path must name an object the phone holds, since the optional is dereferenced unchecked.
    std::u16string Puid(const std::string& path) { return *m_phones->PersistentId(path); }
    std::vector<std::u16string> Puids(const std::vector<std::string>& paths)
    {
        std::vector<std::u16string> puids;
        for (const std::string& path : paths)
        {
            puids.push_back(Puid(path));
        }
        return puids;
    }
    // The device's own list of the playlist's items, as fixture paths.
    std::vector<std::string> OnDevice(const std::string& playlist)
    {
        std::vector<std::string> paths;
        // No reference list at all gives the same empty result as a list without items.
        if (const auto references = m_phones->References(playlist))
        {
            for (const std::u16string& id : *references)
            {
                for (const std::string& path : {kOne, kTwo})
                {
                    // References hold object ids while a session's paths are persistent ids, so
                    // the match goes through ObjectId. An id belonging to neither track adds
                    // nothing to the result.
                    if (m_phones->ObjectId(path) == id)
                    {
                        paths.push_back(path);
                    }
                }
            }
        }
        return paths;
    }
    std::vector<std::u16string> PlaylistLabels(void* session)
    {
        std::vector<std::u16string> labels = Labels(session, api.GetRootID(session), true);
        // This has to come before the sort, while the root's own label is still in front.
        labels.erase(labels.begin()); // the library
        std::sort(labels.begin(), labels.end());
        return labels;
    }
};

TEST_F(DevicePlaylistTest, TheDevicesPlaylistsAreListedWithTheirItemsInOrder)
{
    void* session = OpenPortable();
    EXPECT_EQ(PlaylistLabels(session), (std::vector<std::u16string>{u"Road"}));
    const ItemID road = Playlist(session, u"Road");
    // two.MP3 comes before one.mp3, so a listing sorted by name would fail here.
    EXPECT_EQ(Paths(session, road), Puids({kTwo, kOne}));
    EXPECT_EQ(Labels(session, road), (std::vector<std::u16string>{u"two.MP3", u"one.mp3"}));
}

TEST_F(DevicePlaylistTest, EditsReachTheDevice)
{
    void* session = OpenPortable();
    const ItemID root = api.GetRootID(session);
    const ItemID mix = api.NewCategory(session, root, u"Mix");
    ASSERT_NE(mix, 0u);
    EXPECT_EQ(api.GetNum(session, mix, 0), 0);
    ASSERT_NE(api.InsertMedia(session, mix, Puid(kOne).c_str()), 0u);
    ASSERT_NE(api.InsertMedia(session, mix, Puid(kTwo).c_str()), 0u);
    ASSERT_EQ(api.UpdatePlaylistFile(session, mix), 1);
    const ItemID road = Playlist(session, u"Road");
    // No UpdatePlaylistFile follows the rename, and the next session must list Trip all the same.
    ASSERT_TRUE(api.RenameCategory(session, road, u"Trip"));
    Close(session);
    session = OpenPortable();
    EXPECT_EQ(PlaylistLabels(session), (std::vector<std::u16string>{u"Mix", u"Trip"}));
    EXPECT_EQ(Paths(session, Playlist(session, u"Mix")), Puids({kOne, kTwo}));
    ASSERT_TRUE(api.RemoveCategory(session, Playlist(session, u"Trip")));
    EXPECT_FALSE(m_phones->PersistentId(kRoad).has_value());
    Close(session);
    session = OpenPortable();
    EXPECT_EQ(PlaylistLabels(session), (std::vector<std::u16string>{u"Mix"}));
}

TEST_F(DevicePlaylistTest, NamesTooLongForTheDeviceMakeNothing)
{
    void* session = OpenPortable();
    const ItemID root = api.GetRootID(session);
    for (std::size_t length : {std::size_t{255}, std::size_t{256}})
    {
        EXPECT_EQ(api.NewCategory(session, root, std::u16string(length, u'n').c_str()), 0u)
            << length;
    }
    Close(session);
    // A new session reads the phone again, so a playlist made under a shortened name would turn up
    // beside Road.
    session = OpenPortable();
    EXPECT_EQ(PlaylistLabels(session), (std::vector<std::u16string>{u"Road"}));
}

TEST_F(DevicePlaylistTest, ASaveTheDeviceRefusesKeepsTheOldItems)
{
    void* session = OpenPlaylists(UseFaultyFacade(Connect(PhoneKind::Portable)));
    const ItemID road = Playlist(session, u"Road");
    // Child 0 is two.MP3, so one.mp3 is what the session has left to save.
    ASSERT_EQ(api.RemoveMedia(session, road, Child(session, road, 0)), 1);
    Faulty<void (*)(bool)>("FaultyFacade_FailFilledPlaylists")(true);
    EXPECT_EQ(api.UpdatePlaylistFile(session, road), 0);
    EXPECT_EQ(OnDevice(kRoad), (std::vector<std::string>{kTwo, kOne}))
        << "the device's playlist is never emptied";
    Faulty<void (*)(bool)>("FaultyFacade_FailFilledPlaylists")(false);
    // The removal is not repeated: the session must still hold the edit after the refused save.
    ASSERT_EQ(api.UpdatePlaylistFile(session, road), 1);
    EXPECT_EQ(OnDevice(kRoad), (std::vector<std::string>{kOne}));
    // An emptied playlist is one request with no items.
    ASSERT_EQ(api.RemoveMedia(session, road, Child(session, road, 0)), 1);
    // The counter keeps running, so it is read just before the save. The save may add exactly one,
    // which rules out clearing and filling as two requests.
    const int replaces = Faulty<int (*)()>("FaultyFacade_Replaces")();
    ASSERT_EQ(api.UpdatePlaylistFile(session, road), 1);
    EXPECT_EQ(Faulty<int (*)()>("FaultyFacade_Replaces")(), replaces + 1);
    EXPECT_EQ(OnDevice(kRoad), (std::vector<std::string>{}));
}

TEST_F(DevicePlaylistTest, AnItemTheDeviceCannotReadLeavesAtTheNextSave)
{
    // The fault is set before the session opens, so it is in force when Road's items are first
    // read.
    m_phones->FailReads(kOne, static_cast<HRESULT>(0x80070002));
    void* session = OpenPortable();
    const ItemID road = Playlist(session, u"Road");
    EXPECT_EQ(Paths(session, road), Puids({kTwo}));
    // Reads work again before the save, so one.mp3 goes missing because the session did not list
    // it, not because the save failed to read it.
    m_phones->FailReads(kOne, S_OK);
    EXPECT_EQ(api.SaveChanges(session, nullptr), S_OK);
    EXPECT_EQ(OnDevice(kRoad), (std::vector<std::string>{kTwo}));
}

TEST_F(DevicePlaylistTest, TheSchemeIsChosenBeforeTheListing)
{
    void* session = OpenPlaylists(UseFaultyFacade(Connect(PhoneKind::Portable)));
    const auto calls = Faulty<int (*)()>("FaultyFacade_PluginCalls");
    // Taken after the session has opened, so calls made while opening do not count.
    const int before = calls();
    const std::u16string none;
    ASSERT_EQ(api.OperateParam(session, 13, none.c_str()), S_OK);
    api.Update(session, api.GetRootID(session), 1);
    EXPECT_EQ(calls(), before) << "no scheme named, none chosen";
    const std::u16string quillon = u"{304666F6-0C34-4700-B6A8-D332D31318A6}";
    ASSERT_EQ(api.OperateParam(session, 13, quillon.c_str()), S_OK);
    api.Update(session, api.GetRootID(session), 1);
    // Setting the parameter and listing again may make one plug-in call between them.
    EXPECT_EQ(calls(), before + 1);
    EXPECT_EQ(PlaylistLabels(session), (std::vector<std::u16string>{u"Road"}));
}

TEST_F(DevicePlaylistTest, MassStorageHasNoDevicePlaylists)
{
    // Music exists on the drive but no Playlists folder is made, and the session must open
    // regardless.
    stdfs::create_directories(stdfs::path(m_volume) / "Music");
    void* session = OpenPlaylists(Connect(PhoneKind::MassStorage));
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(PlaylistLabels(session), (std::vector<std::u16string>{}));
    EXPECT_EQ(api.NewCategory(session, api.GetRootID(session), u"Mix"), 0u);
}
} // namespace
} // namespace shelver_test
