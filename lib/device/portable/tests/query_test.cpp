/*
 * Checks the lookup side of the library against a simulated phone: folder scans, parents and
 * paths, folder creation, properties, monitors, and how a cached listing follows changes. The
 * tests name objects by the persistent ids the fixture looks up, call the NWPD functions on the
 * shared handle and compare the answers with the simulated phone's tree. Where the phone is
 * changed behind the library's back, the test repeats the scan until the change shows. The calls
 * return 0 for success and a library code such as 0x7019 otherwise.
 */
#include "lib/device/portable/PortawrapInternal.h"
#include "lib/device/portable/tests/portawrap_fixture.h"
#include "platform/wpd/keys.h"
#include "testing/wait_until.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace wpd = platform::wpd;
using corvana::testing::WaitUntil;

namespace
{
class QueryTest : public PortawrapTest
{
protected:
    // The names a scan of the folder gives, sorted.
    std::vector<std::u16string> Scan(const std::u16string& folder, const WCHAR* filter,
                                     std::int32_t type)
    {
        // Starts as null so that a failed start, which does not stop the test, skips the loop
        // below.
        void* scan = nullptr;
        EXPECT_EQ(NWPD_StartScan(m_handle, folder.c_str(), filter, type, &scan), 0);
        std::vector<std::u16string> names;
        DeviceFileInfo info{};
        // A result other than 0 ends the loop, so an error halfway shows up only as names missing
        // from the list.
        while (scan && NWPD_ScanNext(m_handle, scan, &info) == 0)
        {
            // The trailing slash lets one list of names check the kind as well: a folder "Camera"
            // becomes "Camera/" and cannot be taken for a file of that name.
            names.push_back(std::u16string(info.wszName) + (info.lIsFolder ? u"/" : u""));
        }
        EXPECT_EQ(NWPD_EndScan(m_handle, scan), 0);
        // Sorting makes the result independent of the phone's order. It goes by character code,
        // capitals first, so "Camera/" stands before "b.wav" in the expected lists.
        std::sort(names.begin(), names.end());
        return names;
    }
};

using Names = std::vector<std::u16string>;

TEST_F(QueryTest, ScansFilterByKindAndByExtension)
{
    for (const char* file : {"a.MP3", "b.wav", "notes", "c.mp", "d.wma"})
    {
        ASSERT_TRUE(Phones().AddFile(std::string("phone/Card/DCIM/") + file, "data"));
    }
    ASSERT_TRUE(Phones().AddFolder("phone/Card/DCIM/Camera"));
    const std::u16string dcim = Puid("Card/DCIM");
    struct Case
    {
        // Null and empty both mean no filter. Case is ignored: ".mp3;.wma" keeps "a.MP3" and drops
        // "b.wav".
        const WCHAR* filter;
        // 2 gives folders, 3 files and 4 both. The values 1 and 5 are not errors: the scan starts
        // and ends with 0 but lists nothing.
        std::int32_t type;
        Names names;
    };
    // The extension is looked for anywhere in the filter's text, so ".mp"
    // passes a filter of ".mp3"; a name without extension passes them all.
    const Case cases[] = {
        {u".mp3;.wma", 3, {u"a.MP3", u"c.mp", u"d.wma", u"notes"}},
        {nullptr, 3, {u"a.MP3", u"b.wav", u"c.mp", u"d.wma", u"notes"}},
        {u"", 2, {u"Camera/"}},
        {u".wav", 4, {u"Camera/", u"b.wav", u"notes"}},
        {nullptr, 1, {}},
        {nullptr, 5, {}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Scan(dcim, c.filter, c.type), c.names) << c.type;
    }
    void* scan = nullptr;
    // An unknown folder fails at the start of the scan, not at the first step.
    EXPECT_EQ(NWPD_StartScan(m_handle, u"{unknown}", nullptr, 4, &scan), 0x7019);
}

TEST_F(QueryTest, ParentsAndPathsWalkUpToTheStorage)
{
    WCHAR parent[260] = {};
    ASSERT_EQ(NWPD_GetParentId(m_handle, Puid("Phone/Music/Artist/one.mp3").c_str(), parent), 0);
    EXPECT_EQ(std::u16string(parent), Puid("Phone/Music/Artist"));
    // At the top of a storage the parent is the storage object itself, not an empty id.
    ASSERT_EQ(NWPD_GetParentId(m_handle, Puid("Phone/Music").c_str(), parent), 0);
    EXPECT_EQ(std::u16string(parent), Puid("Phone"));
    struct Case
    {
        std::string object;
        std::u16string path;
    };
    // The storage's own name is not part of a path, and a path has no leading backslash. Only the
    // storage itself is written as a single backslash.
    const Case cases[] = {
        {"Phone", u"\\"},
        {"Phone/Music", u"Music"},
        {"Phone/Music/Artist/two.MP3", u"Music\\Artist\\two.MP3"},
    };
    for (const Case& c : cases)
    {
        WCHAR path[260] = {};
        ASSERT_EQ(NWPD_GetPathById(m_handle, Puid(c.object).c_str(), path), 0) << c.object;
        EXPECT_EQ(std::u16string(path), c.path);
    }
    DeviceFileInfo info{};
    ASSERT_EQ(NWPD_GetFileById(m_handle, Puid("Phone/Music/Artist/two.MP3").c_str(), &info), 0);
    EXPECT_EQ(std::u16string(info.wszName), u"two.MP3");
    EXPECT_EQ(info.ulSizeLow, 8192u);
    EXPECT_EQ(info.lDrmState, 2);
    // For a device object this field carries the persistent id, not a backslash path, so it can be
    // passed on as an object id.
    EXPECT_EQ(std::u16string(info.wszFullPath), Puid("Phone/Music/Artist/two.MP3"));
}

TEST_F(QueryTest, AutoCreatedFoldersReuseWhatExistsWhateverItsCase)
{
    FolderPathRequest request{};
    // With this flag and an empty base folder the path starts at the storage "Phone", as the
    // expected result shows.
    request.bRelativeToWorkDrive = 1;
    // Empty parts between slashes are dropped, which leaves music, ARTIST, Live and 2024. The
    // first two match existing folders whatever their case, so only the last two are made. copy()
    // writes no terminator; the zeroed request provides it.
    std::u16string(u"/music//ARTIST/Live/2024/").copy(request.wszRelativePath, 259);
    ASSERT_EQ(NWPD_AutoCreateFolder(m_handle, &request), 0);
    EXPECT_EQ(std::u16string(request.wszResult), Puid("Phone/Music/Artist/Live/2024"));
    // A second folder "ARTIST" beside "Artist" would show up here as a third child.
    EXPECT_EQ(Phones().ChildNames("phone/Phone/Music"),
              (std::vector<std::string>{"Artist", "readme.txt"}));

    // Relative to a folder; an empty path names the folder itself.
    FolderPathRequest below{};
    Puid("Card/DCIM").copy(below.wszBaseFolder, 259);
    ASSERT_EQ(NWPD_AutoCreateFolder(m_handle, &below), 0);
    EXPECT_EQ(std::u16string(below.wszResult), Puid("Card/DCIM"));
    std::u16string(u"\\").copy(below.wszRelativePath, 259);
    ASSERT_EQ(NWPD_AutoCreateFolder(m_handle, &below), 0);
    EXPECT_EQ(std::u16string(below.wszResult), Puid("Card/DCIM"));
    std::u16string(u"{unknown}").copy(below.wszBaseFolder, 259);
    EXPECT_EQ(NWPD_AutoCreateFolder(m_handle, &below), 0x7019);
}

TEST_F(QueryTest, MetadataIsReadAndWrittenPerProperty)
{
    const std::u16string one = Puid("Phone/Music/Artist/one.mp3");
    WpdPropertyRequest get[3] = {};
    get[0].key = wpd::WPD_MUSIC_ALBUM;
    get[1].key = wpd::WPD_OBJECT_SIZE;
    get[2].key = wpd::WPD_STORAGE_CAPACITY; // not a property of a file
    // The call succeeds as a whole even though one property does not exist. Each request carries
    // its own result, so a caller has to look at both.
    ASSERT_EQ(NWPD_GetMetadata(m_handle, one.c_str(), get, 3), 0);
    EXPECT_EQ(get[0].result, 0);
    ASSERT_EQ(get[0].value.vt, PVT_LPWSTR);
    EXPECT_EQ(std::u16string(get[0].value.pwszVal), u"First Album");
    EXPECT_EQ(get[1].value.uhVal, 10000u);
    EXPECT_EQ(get[2].result, 0x7011);
    for (auto& request : get)
    {
        // The values handed out, such as the album's string, belong to the caller and must be
        // cleared.
        wpd::PropVariantClear(&request.value);
    }

    WpdPropertyRequest set[1] = {};
    set[0].key = wpd::WPD_MUSIC_ALBUM;
    ASSERT_TRUE(wpd::ToPropVariant(std::u16string(u"Second Album"), &set[0].value));
    ASSERT_EQ(NWPD_SetMetadata(m_handle, one.c_str(), set, 1), 0);
    EXPECT_EQ(set[0].result, 0);
    // NWPD_SetMetadata does not take the value over, so the caller still clears it.
    wpd::PropVariantClear(&set[0].value);
    WpdPropertyRequest again[1] = {};
    again[0].key = wpd::WPD_MUSIC_ALBUM;
    ASSERT_EQ(NWPD_GetMetadata(m_handle, one.c_str(), again, 1), 0);
    EXPECT_EQ(std::u16string(again[0].value.pwszVal), u"Second Album");
    wpd::PropVariantClear(&again[0].value);
    // Asking for zero properties is refused, even with a valid object and array.
    EXPECT_EQ(NWPD_GetMetadata(m_handle, one.c_str(), again, 0), 0x7007);
}

TEST_F(QueryTest, ChangesOnThePhoneReachACachedListing)
{
    const std::u16string music = Puid("Phone/Music");
    // This scan puts the folder in the cache. Without it the later scans could read the phone
    // afresh and would prove nothing about changes reaching the cache.
    ASSERT_EQ(Scan(music, nullptr, 4), (Names{u"Artist/", u"readme.txt"}));
    ASSERT_TRUE(Phones().AddFile("phone/Phone/Music/new.mp3", "new"));
    EXPECT_TRUE(WaitUntil([&] { return Scan(music, nullptr, 4).size() == 3; }));
    // The id is fetched before the removal, because Puid dereferences the lookup and needs an
    // object that still exists.
    const std::u16string readme = Puid("Phone/Music/readme.txt");
    ASSERT_TRUE(Phones().RemoveObject("phone/Phone/Music/readme.txt"));
    EXPECT_TRUE(WaitUntil(
        [&] {
            return Scan(music, nullptr, 4) == Names{u"Artist/", u"new.mp3"};
        }));
    DeviceFileInfo info{};
    // The cache must forget the object itself too, not just its line in the folder's listing.
    EXPECT_EQ(NWPD_GetFileById(m_handle, readme.c_str(), &info), 0x7019);
    ASSERT_TRUE(Phones().RenameObject("phone/Phone/Music/new.mp3", "renamed.mp3"));
    EXPECT_TRUE(WaitUntil(
        [&] {
            return Scan(music, nullptr, 4) == Names{u"Artist/", u"renamed.mp3"};
        }));
}

TEST_F(QueryTest, APhoneThatRefusesEventsIsStillServed)
{
    Phones().FailAdvise("phone", true);
    // SetUp has already chosen this phone while it accepted events. Choosing it again after
    // FailAdvise is what makes the refusal count.
    ASSERT_EQ(NWPD_SetCurrent(m_handle, Phones().DeviceId("phone").c_str(), 0), 0);
    auto device = Portawrap::CurrentOf(m_handle);
    ASSERT_TRUE(device);
    EXPECT_FALSE(device->EventsRegistered());
    device->SetEventAdvise(false); // nothing to undo
    const std::u16string music = Puid("Phone/Music");
    ASSERT_EQ(Scan(music, nullptr, 4), (Names{u"Artist/", u"readme.txt"}));
    // The library's own changes keep its listing right.
    WCHAR made[260] = {};
    // No event will report this folder, so the library has to correct its cached listing itself.
    // The scan after it therefore runs once, without waiting.
    ASSERT_EQ(NWPD_CreateFolder(m_handle, music.c_str(), u"Live", made), 0);
    EXPECT_EQ(Scan(music, nullptr, 4), (Names{u"Artist/", u"Live/", u"readme.txt"}));
    ASSERT_EQ(NWPD_DeleteFolder(m_handle, made), 0);
    EXPECT_EQ(Scan(music, nullptr, 4), (Names{u"Artist/", u"readme.txt"}));
}

TEST_F(QueryTest, AMonitorOfAMissingFolderIsResolvedWhenItStarts)
{
    MonitorRequest request{};
    std::u16string(u"phone").copy(request.wszBaseFolder, 25);
    std::u16string(u"/Videos/").copy(request.wszRelativePath, 265);
    // Only its address matters: the monitor wants a callback that is not null, as the last check
    // of this test shows.
    int callback = 0;
    BSTR id = NWPD_MonitorCreate(m_handle, &request, &callback, nullptr);
    ASSERT_TRUE(id);
    auto device = Portawrap::CurrentOf(m_handle);
    const std::u16string key(platform::com::BstrView(id));
    ASSERT_TRUE(device->Monitor(key));
    // The base text and the relative path are joined into one normalised path: "phone" and
    // "/Videos/" give "phone\Videos".
    EXPECT_EQ(device->Monitor(key)->path, u"phone\\Videos");
    EXPECT_FALSE(device->Monitor(key)->resolved);

    ASSERT_TRUE(Phones().AddFolder("phone/Phone/Videos"));
    // Starting looks the path up again. The folder was added after the monitor was created, so it
    // is found now and its object id is filled in.
    ASSERT_EQ(NWPD_MonitorStart(m_handle, id, 0), 0);
    EXPECT_TRUE(device->Monitor(key)->started);
    EXPECT_TRUE(device->Monitor(key)->resolved);
    EXPECT_EQ(device->Monitor(key)->folderId, *Phones().ObjectId("phone/Phone/Videos"));
    ASSERT_EQ(NWPD_MonitorStop(m_handle, id, 0), 0);
    // Stopping keeps the monitor, which could be looked up as before; only destroying it removes
    // the key.
    EXPECT_FALSE(device->Monitor(key)->started);
    NWPD_MonitorDestroy(m_handle, id);
    EXPECT_FALSE(device->Monitor(key));

    BSTR unknown = platform::com::AllocBstr(u"{unknown}");
    EXPECT_EQ(NWPD_MonitorStart(m_handle, unknown, 0), 0x7007);
    EXPECT_EQ(NWPD_MonitorStop(m_handle, unknown, 0), 0x7007);
    platform::com::SysFreeString(unknown);
    EXPECT_FALSE(NWPD_MonitorCreate(m_handle, &request, nullptr, nullptr));
}

TEST_F(QueryTest, APhoneWhoseParentsGoRoundInACircleHasNoPath)
{
    // C names itself as its parent.
    LoadPhone("[phone p]\n[storage p/S]\n[folder p/S/A]\n[folder p/S/A/B]\n[folder p/S/A/B/C]\n"
              "parent = p/S/A/B/C\n[file p/S/A/B/C/x.mp3]\nsize = 1\n",
              true);
    ASSERT_EQ(NWPD_SetCurrent(m_handle, Phones().DeviceId("p").c_str(), 0), 0);
    WCHAR path[260] = {};
    for (const char* object : {"p/S/A/B/C", "p/S/A/B/C/x.mp3"})
    {
        // The walk from C leads to C again and never reaches the storage, so it has to give up
        // with an error instead of looping. The file enters the same circle one step later.
        EXPECT_EQ(NWPD_GetPathById(m_handle, Phones().PersistentId(object)->c_str(), path), 0x7011)
            << object;
    }
    // B lies above the circle. Its walk goes B, A, S and ends normally, with the storage left out
    // of the path.
    ASSERT_EQ(NWPD_GetPathById(m_handle, Phones().PersistentId("p/S/A/B")->c_str(), path), 0);
    EXPECT_EQ(std::u16string(path), u"A\\B");
}
} // namespace
