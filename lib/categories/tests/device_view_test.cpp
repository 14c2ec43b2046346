// The category library's view over a phone's storage, through the real
// device facade over the simulated phone, as mass storage and as a
// portable device.

#include "device_fixture.h"
#include "lib/categories/model/DeviceFacade.h"
#include "lib/categories/model/MSSFileSys.h"

namespace shelver_test
{
namespace
{
// Runs the same expectations over a mass storage drive and a portable device, so both kinds of
// phone must look alike to the category library. Some tests work through an api session, as the
// application would, while others drive CMSSFileSys or CFacadeFunctions directly. The helpers hide
// the difference in storage: ids and paths are turned into each other through the session, and
// Listing reads the phone behind the session's back to show what was really left there.
// DeviceDates stands apart and needs no phone.
class DeviceViewTest : public DeviceTest, public ::testing::WithParamInterface<PhoneKind>
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // Just the drive is filled here. The tests use the same paths on the portable phone, where
        // this class puts nothing, so these names must match what that phone already holds.
        // Playlists is made empty because Listing iterates it, and directory_iterator throws on a
        // missing folder.
        if (GetParam() == PhoneKind::MassStorage)
        {
            PutOnPhone(GetParam(), "Music/Artist/one.mp3", "one");
            PutOnPhone(GetParam(), "Music/Artist/two.MP3", "two");
            PutOnPhone(GetParam(), "Music/readme.txt", "notes");
            stdfs::create_directories(stdfs::path(m_volume) / "Playlists");
        }
    }
    std::u16string Id(void* session, const char16_t* path, bool folder)
    {
        WCHAR out[MAX_PATH] = {};
        // The marker stands for a failed look-up and can be told from an empty id. Comparing two
        // failed look-ups would still succeed, so tests first assert that the id is not the
        // marker.
        return api.GetIDByPath(session, path, out, folder ? 1 : 0) == S_OK ? out : u"(none)";
    }
    std::u16string PathOf(void* session, const std::u16string& id)
    {
        WCHAR out[MAX_PATH] = {};
        return api.GetPathByID(session, id.c_str(), out, 0) == S_OK ? out : u"(none)";
    }
    // The names of the files of a folder of the phone, sorted.
    std::vector<std::u16string> Listing(const char16_t* folder)
    {
        std::vector<std::u16string> names;
        if (GetParam() == PhoneKind::MassStorage)
        {
            // The leading separator is cut off because joining an absolute path to m_volume would
            // replace the volume altogether: "/Playlists" becomes "Playlists", and the result
            // stays under m_volume.
            for (const auto& entry : stdfs::directory_iterator(
                     stdfs::path(m_volume) / U8(std::u16string_view(folder).substr(1))))
            {
                names.push_back(U16(entry.path().filename().string()));
            }
        }
        else
        {
            const auto children = m_phones->ChildNames("phone/Phone" + U8(folder));
            for (const std::string& child : children)
            {
                names.push_back(U16(child));
            }
        }
        // directory_iterator gives entries in no fixed order, so listings can be compared only
        // after sorting.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_P(DeviceViewTest, PathsAndIdsMapBothWays)
{
    void* session = OpenOnPhone(Connect(GetParam()));
    ASSERT_NE(session, nullptr);
    const std::u16string one = Id(session, u"/Music/Artist/one.mp3", false);
    ASSERT_NE(one, u"(none)");
    EXPECT_EQ(Id(session, u"Music/Artist/one.mp3", false), one)
        << "the leading separator is optional";
    EXPECT_EQ(PathOf(session, one), u"/Music/Artist/one.mp3");
    const std::u16string artist = Id(session, u"/Music/Artist", true);
    ASSERT_NE(artist, u"(none)");
    EXPECT_EQ(PathOf(session, artist), u"/Music/Artist");
    WCHAR parent[MAX_PATH] = {};
    ASSERT_EQ(api.GetPathID(session, one.c_str(), parent), S_OK);
    EXPECT_EQ(std::u16string(parent), artist);
    EXPECT_TRUE(api.IsItemExist(session, one.c_str(), 0));
    // The first path lacks just the file, the second already lacks the folder. Both must end in
    // the same E_FAIL.
    for (const char16_t* missing : {u"/Music/Artist/gone.mp3", u"/Music/Nothing/one.mp3"})
    {
        WCHAR out[MAX_PATH] = {u'x'};
        EXPECT_EQ(api.GetIDByPath(session, missing, out, 0), E_FAIL) << U8(missing);
    }
    EXPECT_EQ(Id(session, u"/Nothing/Deeper", true), u"(none)");
    // MTP storage tells no names apart by case; the simulated drive lies on a
    // file system that does, as a drive formatted so would.
    WCHAR found[MAX_PATH] = {};
    // The stored name is two.MP3, so this look-up differs from it in case alone.
    EXPECT_EQ(api.CheckItemInFolder(session, artist.c_str(), u"TWO.mp3", 0, found),
              GetParam() == PhoneKind::Portable);
    EXPECT_TRUE(api.CheckItemInFolder(session, artist.c_str(), u"two.MP3", 0, found));
    EXPECT_EQ(std::u16string(found), Id(session, u"/Music/Artist/two.MP3", false));
}

// The folder of an item just found is known as GetIDByPath knows it, from
// the item's id where the view can, and asked of the device otherwise.
TEST_P(DeviceViewTest, AnItemsFolderIdIsTheFoldersOwn)
{
    CMSSFileSys view;
    const SourceInfo info = Connect(GetParam());
    ASSERT_TRUE(view.SetSourceInfo(&info));
    struct Case
    {
        const char16_t* item;
        const char16_t* folder;
    };
    const Case cases[] = {
        {u"/Music/Artist/one.mp3", u"/Music/Artist"},
        {u"/Music/Artist/one.mp3", u"/Music/Artist/"},
        {u"/Music/readme.txt", u"/Music"},
        {u"/Music/Artist/one.mp3", u"/Music"},        // not the item's own folder
        {u"/Music/Artist/one.mp3", u"/Music/Art"},    // a part of the folder's name
        {u"/Music/Artist/one.mp3", u"/music/artist"}, // another spelling
        {u"/Music/Artist/one.mp3", u"/Music/Nothing"},
        {u"/Music/Artist/one.mp3", u""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(U8(c.item) + " in " + U8(c.folder));
        std::u16string item;
        // The item is looked up afresh for each case, so that it is the one just found when
        // GetFolderIDOfItem is asked about it.
        ASSERT_TRUE(view.GetIDByPath(c.item, item, false));
        std::u16string expected = u"(kept)";
        std::u16string id = u"(kept)";
        const bool known = view.GetIDByPath(c.folder, expected, true);
        // GetIDByPath serves as the reference, so the table needs no expected column. That matters
        // for a case such as "/music/artist", whose answer may differ between the two kinds of
        // phone: whatever GetIDByPath says, GetFolderIDOfItem must say too. For "/Music" the id
        // must be that of Music, not that of Artist where the item lies.
        EXPECT_EQ(view.GetFolderIDOfItem(item, c.folder, id), known);
        if (known)
        {
            EXPECT_EQ(id, expected);
        }
    }
}

TEST_P(DeviceViewTest, TheSessionsStorageReportsItsSpace)
{
    void* session = OpenOnPhone(Connect(GetParam()));
    ASSERT_NE(session, nullptr);
    UINT64 size = 0;
    UINT64 free = 0;
    UINT64 total = 0;
    ASSERT_TRUE(api.CheckDeviceInfo(session, api.GetRootID(session), &size, &free, &total));
    EXPECT_GT(total, 0u);
    EXPECT_LE(free, total);
    // The simulated portable storage has fixed figures, 512 MiB free of 1 GiB. The drive is held
    // just to a total above zero and no more free space than that.
    if (GetParam() == PhoneKind::Portable)
    {
        EXPECT_EQ(free, 536870912u);
        EXPECT_EQ(total, 1073741824u);
    }
}

TEST_P(DeviceViewTest, AStorageWithoutItsRootIsNotReady)
{
    SourceInfo info = Connect(GetParam());
    // A zero in the first place makes the storage path an empty string while the rest of the
    // description stays as connected.
    info.wszStoragePath[0] = 0;
    // Create is called directly, since a null session is the expected answer here.
    EXPECT_EQ(api.Create(&info, u"/Music", u"/Music", u".mp3", u"", u"", 1, 1, 0), nullptr);
}

TEST_P(DeviceViewTest, PlaylistsOnThePhoneAreWrittenAndReplaced)
{
    void* session = OpenOnPhone(Connect(GetParam()));
    ASSERT_NE(session, nullptr);
    // The folder may hold other files already, so the expected listing is what was there before
    // plus Mix.pls, sorted as Listing sorts.
    std::vector<std::u16string> names = Listing(u"/Playlists");
    names.push_back(u"Mix.pls");
    std::sort(names.begin(), names.end());
    const ItemID mix = api.NewCategory(session, api.GetRootID(session), u"Mix");
    ASSERT_NE(mix, 0u);
    // NewCategory writes the file at once, with no entries, before any save is asked for.
    EXPECT_EQ(PhoneFile(GetParam(), "Playlists/Mix.pls"),
              "[Playlist]\r\nNumberOfEntries=0\r\nVersion=2\r\n");
    // The item goes in by its id, but the file must name it by path, so the id has to be mapped
    // back when the playlist is written.
    ASSERT_NE(api.InsertMedia(session, mix, Id(session, u"/Music/Artist/one.mp3", false).c_str()),
              0u);
    ASSERT_EQ(api.UpdatePlaylistFile(session, mix), 1);
    EXPECT_EQ(PhoneFile(GetParam(), "Playlists/Mix.pls"),
              "[Playlist]\r\nFile1=/Music/Artist/one.mp3\r\nNumberOfEntries=1\r\nVersion=2\r\n");
    EXPECT_EQ(Listing(u"/Playlists"), names)
        << "no copy under another name nor the replaced file stays behind";
    Close(session);
    // The new session has to get its count from the file on the phone, not from anything the
    // closed one held.
    session = OpenOnPhone(Connect(GetParam()));
    EXPECT_EQ(api.GetNum(session, Playlist(session, u"Mix"), 0), 1);
}

TEST_P(DeviceViewTest, AFailedReplacementKeepsTheOldFile)
{
    const std::string old = "[Playlist]\r\nNumberOfEntries=0\r\nVersion=2\r\n";
    // The old playlist is in place before the session opens, so that the session lists Mix.
    PutOnPhone(GetParam(), "Playlists/Mix.pls", old);
    void* session = OpenOnPhone(UseFaultyFacade(Connect(GetParam())));
    ASSERT_NE(session, nullptr);
    const std::vector<std::u16string> names = Listing(u"/Playlists");
    const ItemID mix = Playlist(session, u"Mix");
    ASSERT_NE(mix, 0u);
    // This insert stays unsaved through the failures below. It is what each refused save tries to
    // write.
    ASSERT_NE(api.InsertMedia(session, mix, Id(session, u"/Music/Artist/one.mp3", false).c_str()),
              0u);
    // copyAnswer is what the faulty facade answers to a copy and renamesRefused how many renames
    // it turns down. copiesAsked is the number of copies the save is expected to request.
    struct Case
    {
        const char* pszWhat;
        DeviceResult copyAnswer;
        int renamesRefused;
        int copiesAsked;
    };
    // A busy device is asked once and not again. In the last case no copy is requested although it
    // would succeed, which shows that the old file is moved aside before the new one is copied.
    // The first two cases therefore also check that the old file gets its name back after the copy
    // fails.
    for (const Case& c : {Case{"busy", DA_E_BUSY, 0, 1}, Case{"failed copy", 0x7011, 0, 1},
                          Case{"the old file cannot step aside", DA_S_OK, 1, 0}})
    {
        SCOPED_TRACE(c.pszWhat);
        Faulty<void (*)(DeviceResult, int)>("FaultyFacade_Set")(c.copyAnswer, c.renamesRefused);
        // The count runs on from case to case, so each case measures its own increase.
        const int copies = Faulty<int (*)()>("FaultyFacade_Copies")();
        EXPECT_EQ(api.UpdatePlaylistFile(session, mix), 0) << "the failure is reported";
        EXPECT_EQ(Faulty<int (*)()>("FaultyFacade_Copies")(), copies + c.copiesAsked);
        EXPECT_EQ(PhoneFile(GetParam(), "Playlists/Mix.pls"), old);
        EXPECT_EQ(Listing(u"/Playlists"), names);
    }
    // With the faults lifted, the save must write the item inserted before the failures, without a
    // second InsertMedia.
    Faulty<void (*)(DeviceResult, int)>("FaultyFacade_Set")(DA_S_OK, 0);
    ASSERT_EQ(api.UpdatePlaylistFile(session, mix), 1);
    EXPECT_NE(PhoneFile(GetParam(), "Playlists/Mix.pls").find("File1=/Music/Artist/one.mp3"),
              std::string::npos);
}

TEST_P(DeviceViewTest, FilesAreRenamedDeletedAndDatedAsTheStoresDo)
{
    CMSSFileSys view;
    const SourceInfo info = Connect(GetParam());
    ASSERT_TRUE(view.SetSourceInfo(&info));
    std::u16string one;
    std::u16string two;
    ASSERT_TRUE(view.GetIDByPath(u"/Music/Artist/one.mp3", one, false));
    // The id is not used again. Finding it proves that the name the rename below collides with is
    // really taken.
    ASSERT_TRUE(view.GetIDByPath(u"/Music/Artist/two.MP3", two, false));
    EXPECT_EQ(view.RenameFile(one, u"two.MP3", nullptr), kViewNameExists);
    EXPECT_EQ(view.DeleteFile(one + u"-gone", false), kViewOk) << "nothing to delete";
    FileItemInfo item;
    ASSERT_EQ(view.GetItemInfo(one, item), kViewOk);
    // Also shows that the refused rename left the old name in place.
    EXPECT_EQ(item.strName, u"one.mp3");
    if (GetParam() == PhoneKind::Portable)
    {
        // SYSTEMTIME runs year, month, day of week, day, then the time, so this is 4 March 2021,
        // 05:06:07, with the day of week left at 0.
        SYSTEMTIME fixture{2021, 3, 0, 4, 5, 6, 7, 0};
        FILETIME expected{};
        ASSERT_TRUE(platform::base::SystemTimeToFileTime(fixture, &expected));
        EXPECT_EQ(item.ullModified, platform::base::FileTimeToUInt64(expected));
        EXPECT_EQ(item.ullSize, 10000u);
    }
    std::u16string renamed;
    // The id after the rename is taken from the call, as the old id need not hold any longer.
    ASSERT_EQ(view.RenameFile(one, u"uno.mp3", &renamed), kViewOk);
    EXPECT_TRUE(view.IsItemExist(renamed, false));
    EXPECT_EQ(view.DeleteFile(renamed, false), kViewOk);
    EXPECT_FALSE(view.IsItemExist(renamed, false));
    EXPECT_FALSE(view.IsBusy());
}

INSTANTIATE_TEST_SUITE_P(Phone, DeviceViewTest,
                         ::testing::Values(PhoneKind::MassStorage, PhoneKind::Portable),
                         [](const auto& info) {
                             // These names replace the numbers googletest would append to the test
                             // names, and may hold only letters, digits and underscores.
                             return info.param == PhoneKind::MassStorage ? "MassStorage"
                                                                         : "Portable";
                         });

// A view keeps the functions it found in a module for as long as its
// description names that module, and a description naming another module
// finds that module's functions, not the ones kept.
TEST_P(DeviceViewTest, FacadeFunctionsComeFromTheModuleTheDescriptionNames)
{
    const SourceInfo real = Connect(GetParam());
    const SourceInfo faulty = UseFaultyFacade(real);
    CFacadeFunctions functions;
    const auto fileById = [&](const SourceInfo& source)
    { return reinterpret_cast<void*>(FACADE_FUNCTION(functions, source, NDevice_GetFileById)); };
    const auto copies = [&](const SourceInfo& source)
    { return functions.Get<int (*)()>(source, "FaultyFacade_Copies"); };
    // Each round goes from the real module to the faulty one, so the second starts with functions
    // of the other module kept. It must find the same answers as the first.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round == 0 ? "first look-ups" : "kept");
        EXPECT_EQ(fileById(real), reinterpret_cast<void*>(Facade<void*>("NDevice_GetFileById")));
        // The real facade has no such function. In the second round the null must hold even though
        // the faulty module's function was found in between.
        EXPECT_EQ(copies(real), nullptr);
        // Both modules export this name, so a function kept by name alone would come from the
        // wrong one.
        EXPECT_EQ(fileById(faulty), reinterpret_cast<void*>(Faulty<void*>("NDevice_GetFileById")));
        EXPECT_NE(copies(faulty), nullptr);
    }
    // Asked last, when functions are already kept: a description without a module must not be
    // answered with one of them.
    EXPECT_EQ(fileById(SourceInfo{}), nullptr) << "a source without a module has no facade";
}

// Device dates reach the views through the one conversion of the suite's
// stores: to the nearest second, across midnight too.
TEST(DeviceDates, RoundToTheNearestSecond)
{
    struct Case
    {
        double dSecondsPastMidnight;
        SYSTEMTIME expected;
    };
    // 18367 seconds are 5 * 3600 + 6 * 60 + 7, or 05:06:07. A fraction of .499 stays on that
    // second and .501 moves to 05:06:08. From 86399.501 the rounding carries past midnight, so day
    // and day of week both go from 4 to 5.
    const Case cases[] = {
        {18367.0, {2021, 3, 4, 4, 5, 6, 7, 0}},      {18367.499, {2021, 3, 4, 4, 5, 6, 7, 0}},
        {18367.501, {2021, 3, 4, 4, 5, 6, 8, 0}},    {18367.999, {2021, 3, 4, 4, 5, 6, 8, 0}},
        {86399.499, {2021, 3, 4, 4, 23, 59, 59, 0}}, {86399.501, {2021, 3, 5, 5, 0, 0, 0, 0}},
    };
    SYSTEMTIME midnight{2021, 3, 4, 4, 0, 0, 0, 0};
    DATE day = 0;
    ASSERT_TRUE(platform::base::SystemTimeToVariantTime(midnight, &day));
    for (const Case& c : cases)
    {
        UINT64 got = 0;
        // A DATE counts days, hence the division by 86400. A double near 44259, the day number of
        // 4 March 2021, resolves less than a microsecond, so the thousandth of a second that sets
        // the cases apart from the half survives the sum.
        ASSERT_TRUE(DeviceDateToFileTime(day + c.dSecondsPastMidnight / 86400.0, &got))
            << c.dSecondsPastMidnight;
        FILETIME expected{};
        ASSERT_TRUE(platform::base::SystemTimeToFileTime(c.expected, &expected));
        EXPECT_EQ(got, platform::base::FileTimeToUInt64(expected)) << c.dSecondsPastMidnight;
    }
    UINT64 unused = 0;
    EXPECT_FALSE(DeviceDateToFileTime(-1e9, &unused)) << "outside the calendar";
}
} // namespace
} // namespace shelver_test
