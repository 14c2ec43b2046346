// Album setup makes the album the side that lacks it needs (a playlist, a
// folder album in the other side's whole library, a category) and removes
// the phone's album once its PC album went.

#include "lib/albumsync/tests/tidewell_fixture.h"

namespace tidewell_test
{
namespace
{
constexpr std::intptr_t kPhoto = 0;
constexpr std::intptr_t kMusic = 1;

class AlbumCreationTest : public TidewellStandInTest
{
protected:
    AlbumCreationTest() : TidewellStandInTest(true) {}

    // A photo library as the main program shows one: the library list
    // first below the root, its folder categories the albums, the first of
    // them the library's own folder.
    void* OpenLibrary(const stdfs::path& folder, const char* lists)
    {
        const auto operate = platform::module::GetProc<decltype(&NShelver_OperateParam)>(
            m_hShelver, "NShelver_OperateParam");
        EXPECT_TRUE(operate);
        stdfs::create_directories(m_folder / lists);
        SourceInfo info{};
        const std::u16string path = Wide(folder);
        void* session = shelver.create(&info, path.c_str(), path.c_str(), u".jpg",
                                       Wide(m_folder / lists).c_str(), u".pls", 1, 1, 0);
        EXPECT_TRUE(session);
        const BYTE folderView = 1;
        operate(session, 5, &folderView);
        shelver.update(session, shelver.getRootID(session), 1);
        m_sessions.push_back(session);
        return session;
    }
    // The folder album of a library by its path.
    ItemID FolderAlbum(void* session, const stdfs::path& folder)
    {
        const ItemID library = shelver.getItemID(session, shelver.getRootID(session), 1, 0);
        for (INT32 i = 0; i < shelver.getNum(session, library, 1); ++i)
        {
            const ItemID album = shelver.getItemID(session, library, 1, i);
            WCHAR path[MAX_PATH] = {};
            shelver.getAttribute(session, album, 3, path);
            if (std::u16string(path) == Wide(folder))
            {
                return album;
            }
        }
        return 0;
    }

    // One album set up in a session of its own, which then goes; the
    // notices it raised are in m_notices. With an import category, what was
    // last imported is named "Last Import".
    std::int32_t Add(void* pc, void* device, const AlbumSyncAlbumRequest& request,
                     UINT64 importCategory = 0)
    {
        m_notices.clear();
        AlbumSyncInfo info = Info();
        HTidewell handle = api.NTidewell_Create(&info);
        EXPECT_TRUE(handle);
        if (!handle)
        {
            return -1;
        }
        EXPECT_EQ(api.NTidewell_SetCallback(handle, &CollectNotices,
                                            reinterpret_cast<std::uintptr_t>(&m_notices)),
                  0);
        AlbumSyncCategoryInfo categories{};
        categories.hPcModule = categories.hDeviceModule = m_hShelver;
        categories.hPcSession = pc;
        categories.hCategorySessionOnDevice = device;
        categories.lMediaKind = request.Type;
        categories.idImportCategory = importCategory;
        EXPECT_EQ(
            api.NTidewell_SetProperty(handle, enumTidewellProperty_SetCategoryInfo, &categories),
            0);
        if (importCategory != 0)
        {
            AlbumSyncLastImported imported{};
            imported.lType = 1;
            Put(imported.wszName, u"Last Import");
            EXPECT_EQ(
                api.NTidewell_SetProperty(handle, enumTidewellProperty_SetLastImported, &imported),
                0);
        }
        const std::int32_t result =
            api.NTidewell_SetProperty(handle, enumTidewellProperty_AddAlbumToSync, &request);
        api.NTidewell_Destroy(handle);
        return result;
    }
    static AlbumSyncAlbumRequest FolderRequest(std::int32_t mode, ItemID pc, ItemID device)
    {
        AlbumSyncAlbumRequest request = Request(mode, pc, device);
        request.Type = kPhoto;
        request.AlbumStyle = 1;
        return request;
    }
    struct Notice
    {
        std::intptr_t kind;
        AlbumSyncNotice notice;
    };
    static void CollectNotices(std::uintptr_t userData, std::int32_t code, std::intptr_t kind,
                               std::intptr_t record, std::intptr_t)
    {
        if (code == DA_EVENT_TIDEWELL_ALBUMERROR)
        {
            reinterpret_cast<std::vector<Notice>*>(userData)->push_back(
                {kind, *reinterpret_cast<const AlbumSyncNotice*>(record)});
        }
    }
    // The one notice raised, as (media kind, code, path, origin).
    std::tuple<std::intptr_t, std::int32_t, std::u16string, std::int32_t> OnlyNotice() const
    {
        EXPECT_EQ(m_notices.size(), 1u);
        if (m_notices.empty())
        {
            return {};
        }
        const AlbumSyncNotice& notice = m_notices[0].notice;
        return {m_notices[0].kind, notice.lResult, notice.wszPath, notice.lOrigin};
    }

    // `folder`, or a folder below it, whose path has `length` characters,
    // holding a picture.
    static stdfs::path FolderOfLength(stdfs::path folder, std::size_t length)
    {
        if (Wide(folder).size() > length)
        {
            ADD_FAILURE() << "the test's folder is too deep already";
            return folder;
        }
        // Each part costs its name and a separator; no single character may
        // be left over.
        for (std::size_t left = length - Wide(folder).size(); left >= 2;
             left = length - Wide(folder).size())
        {
            const std::size_t part = left - 1 <= 120 ? left - 1 : (left == 122 ? 119 : 120);
            folder /= std::string(part, 'd');
        }
        EXPECT_EQ(Wide(folder).size(), length);
        Make(folder / "a.jpg");
        return folder;
    }

    std::vector<Notice> m_notices;
};

// A PC folder album goes into the phone's library at its place in the PC's
// library, or, imported from elsewhere on the phone, back where it came
// from; a folder path the phone cannot hold makes no album.
TEST_F(AlbumCreationTest, APcFolderAlbumTakesItsPlaceInThePhonesLibrary)
{
    // The phone's library lies deeper than the PC's, so a folder that keeps
    // its place in it reaches the limit while its PC folder is far from it.
    const stdfs::path phoneLibrary = m_phone / std::string(100, 'p');
    stdfs::create_directories(phoneLibrary);
    const std::size_t extra = Wide(phoneLibrary).size() - Wide(m_music).size();
    const std::size_t limit = MAX_PATH - 1;
    struct Case
    {
        const char* name;
        stdfs::path below; // of the PC's library
        std::size_t length;
        bool fits;
    };
    const Case cases[] = {
        {"at its place, at the limit", "Trip", limit - extra, true},
        {"at its place, one over", "Trip", limit - extra + 1, false},
        {"imported, back where it came from", stdfs::path("Corvana Tessaly Import") / "DCIM",
         limit - extra + 1, true},
        {"imported by an older version, at its place",
         stdfs::path("Corvana Tessaly Import") / "DeviceRoot" / "mobile" / "picture",
         limit - extra + 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        stdfs::remove_all(m_music);
        const stdfs::path folder = FolderOfLength(m_music / c.below, c.length);
        void* pc = OpenLibrary(m_music, "pc-lists");
        void* device = OpenLibrary(phoneLibrary, "phone-lists");
        const ItemID album = FolderAlbum(pc, folder);
        ASSERT_NE(album, 0u);
        const std::int32_t result = Add(pc, device, FolderRequest(kToDevice, album, 0));
        if (c.fits)
        {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(m_notices.empty());
        }
        else
        {
            // The album has no phone side, so it is not synced.
            EXPECT_EQ(result, DAERR_TIDEWELL_FAILED);
            EXPECT_EQ(OnlyNotice(),
                      std::make_tuple(kPhoto, DAERR_TIDEWELL_NAMETOOLONG, Wide(folder), 2));
        }
        CloseFolders();
    }
}

// A PC session that shows no library list has no whole library: its
// first album keeps its place below the phone's library like the others.
TEST_F(AlbumCreationTest, TheFirstAlbumOfAPcSessionWithoutLibraryKeepsItsPlace)
{
    const stdfs::path phoneLibrary = m_phone / std::string(100, 'p');
    stdfs::create_directories(phoneLibrary);
    // At its place below the phone's library the album is one character
    // too long; as the whole library it would fit.
    const std::string name(MAX_PATH - 1 - Wide(phoneLibrary).size(), 't');
    Make(m_music / name / "a.jpg");
    void* pc = OpenFolder(m_music);
    void* device = OpenLibrary(phoneLibrary, "phone-lists");
    const ItemID album = Albums(pc, {Wide(name)})[0];
    ASSERT_NE(album, 0u);
    EXPECT_EQ(Add(pc, device, FolderRequest(kToDevice, album, 0)), DAERR_TIDEWELL_FAILED);
    EXPECT_EQ(OnlyNotice(),
              std::make_tuple(kPhoto, DAERR_TIDEWELL_NAMETOOLONG, Wide(m_music / name), 2));
}

// A folder album is made in the other side's whole library; a side that
// shows none gets no album and the caller is told. Modes 12 and 13 make a
// category instead.
TEST_F(AlbumCreationTest, AFolderAlbumNeedsTheOtherSidesLibrary)
{
    Make(m_music / "Trip" / "a.jpg");
    struct Case
    {
        const char* name;
        std::int32_t mode;
        bool onDevice; // the side that lacks the album
        bool library;
        bool made;
    };
    for (const Case& c : {Case{"phone side", kToDevice, true, true, true},
                          Case{"phone side without library", kToDevice, true, false, false},
                          Case{"phone side in mode 12, without library", 12, true, false, true},
                          Case{"PC side", kImport, false, true, true},
                          Case{"PC side without library", kImport, false, false, false}})
    {
        SCOPED_TRACE(c.name);
        const bool onDevice = c.onDevice;
        stdfs::remove_all(m_phone / "Trip");
        if (!onDevice)
        {
            Make(m_phone / "Trip" / "b.jpg");
        }
        void* pc = onDevice || c.library ? OpenLibrary(m_music, "pc-lists") : OpenFolder(m_music);
        void* device =
            !onDevice || c.library ? OpenLibrary(m_phone, "phone-lists") : OpenFolder(m_phone);
        const AlbumSyncAlbumRequest request =
            onDevice ? FolderRequest(c.mode, FolderAlbum(pc, m_music / "Trip"), 0)
                     : FolderRequest(c.mode, 0, FolderAlbum(device, m_phone / "Trip"));
        ASSERT_NE(request.IdInPc + request.IdInDevice, 0u);
        const std::int32_t result = Add(pc, device, request);
        if (c.made)
        {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(m_notices.empty());
        }
        else
        {
            EXPECT_EQ(result, DAERR_TIDEWELL_FAILED);
            EXPECT_EQ(OnlyNotice(),
                      std::make_tuple(kPhoto, DAERR_TIDEWELL_CREATEFAILED,
                                      Wide((onDevice ? m_music : m_phone) / "Trip"), 2));
        }
        CloseFolders();
    }
}

// An album of a media library is made as a playlist of the other side's
// library, never as a folder; a side that hosts no library is told.
TEST_F(AlbumCreationTest, AnAlbumOfAMediaLibraryIsMadeAsAPlaylist)
{
    Make(m_music / "Blue" / "pc.mp3");
    Make(m_phone / "Blue" / "phone.mp3");
    for (const bool toDevice : {true, false})
    {
        SCOPED_TRACE(toDevice);
        void* pc = OpenFolder(m_music);
        void* device = OpenFolder(m_phone);
        const stdfs::path missing = toDevice ? m_phone / "Blue" : m_music / "Blue";
        stdfs::remove_all(missing);
        AlbumSyncAlbumRequest request = toDevice
                                            ? Request(kToDevice, Albums(pc, {u"Blue"})[0], 0)
                                            : Request(kImport, 0, Albums(device, {u"Blue"})[0]);
        request.CategoryKind = 1;
        EXPECT_EQ(Add(pc, device, request), DAERR_TIDEWELL_CREATEFAILED);
        EXPECT_EQ(OnlyNotice(),
                  std::make_tuple(kMusic, DAERR_TIDEWELL_CREATEFAILED, std::u16string(u"Blue"), 2));
        EXPECT_FALSE(stdfs::exists(missing));
        Make(missing / "back.mp3");
        CloseFolders();
    }
}

// A phone that hosts a media library gets the playlist under the PC
// album's name, or, for the music import category, under the name the
// caller gave what was last imported.
TEST_F(AlbumCreationTest, APlaylistIsMadeUnderTheAlbumsName)
{
    const stdfs::path fake = m_root.ProgramFolder() / "Fakeshelf.so";
    stdfs::copy_file(
        stdfs::path(CORVANA_TEST_MODULE_DIR) / "fake_plugin_Fakeshelf" / "Fakeshelf.so", fake);
    // The image the session loads, to read the calls it got.
    const std::unique_ptr<void, void (*)(HMODULE)> module(
        platform::module::LoadLibrary(fake.string()),
        [](HMODULE m) { platform::module::FreeLibrary(m); });
    ASSERT_TRUE(module);
    const auto log = platform::module::GetProc<const char* (*)()>(module.get(), "FakePlugin_Log");
    const auto reset = platform::module::GetProc<void (*)()>(module.get(), "FakePlugin_Reset");
    const auto host = platform::module::GetProc<decltype(&NShelver_AddExternPlaylist)>(
        m_hShelver, "NShelver_AddExternPlaylist");
    ASSERT_TRUE(log && reset && host);
    Make(m_music / "Blue" / "one.mp3");
    stdfs::create_directories(m_folder / "phone-lists");
    for (const bool importCategory : {false, true})
    {
        SCOPED_TRACE(importCategory);
        void* pc = OpenFolder(m_music);
        SourceInfo info{};
        void* device = shelver.create(&info, Wide(m_phone).c_str(), Wide(m_phone).c_str(), u".mp3",
                                      Wide(m_folder / "phone-lists").c_str(), u".pls", 1, 1, 0);
        ASSERT_TRUE(device);
        m_sessions.push_back(device);
        ASSERT_EQ(host(device, u"Fakeshelf", u"Fake list"), 0);
        reset();
        AlbumSyncAlbumRequest request =
            Request(importCategory ? 12 : kToDevice, Albums(pc, {u"Blue"})[0], 0);
        request.CategoryKind = 1;
        Add(pc, device, request, importCategory ? request.IdInPc : 0);
        EXPECT_TRUE(m_notices.empty());
        const std::string expected =
            std::string("CreateCollection(") + (importCategory ? "Last Import" : "Blue") + ")\n";
        EXPECT_NE(std::string(log()).find(expected), std::string::npos) << log();
        EXPECT_FALSE(stdfs::exists(m_phone / "Blue"));
        CloseFolders();
    }
}

// An album whose master went (the PC's in a sync to the phone, the phone's
// in an import) goes from the other side with its files and rows once it
// was synced; an album that was never synced is the user's own.
TEST_F(AlbumCreationTest, AnAlbumGoesOnceItsSyncedMasterWent)
{
    const auto setState = platform::module::GetProc<decltype(&NShelver_SetOperateState)>(
        m_hShelver, "NShelver_SetOperateState");
    ASSERT_TRUE(setState);
    struct Case
    {
        const char* name;
        bool synced;
        bool removable;
    };
    for (const bool toDevice : {true, false})
    {
        const stdfs::path& master = toDevice ? m_music : m_phone;
        const stdfs::path& other = toDevice ? m_phone : m_music;
        const std::int32_t mode = toDevice ? kToDevice : kImport;
        for (const Case& c :
             {Case{"synced", true, true}, Case{"synced, kept by the user", true, false},
              Case{"never synced", false, true}})
        {
            SCOPED_TRACE(std::string(toDevice ? "to the phone, " : "import, ") + c.name);
            stdfs::remove_all(m_music);
            stdfs::remove_all(m_phone);
            Sqlite("delete from tFile; delete from tAlbum where Type = 1;");
            Make(master / "Blue" / "one.mp3", "one");
            Make(master / "Blue" / "two.mp3", "two");
            if (c.synced)
            {
                Sync first = Run(mode, {u"Blue"});
                EXPECT_EQ(first.recorder->lStartResult, 0);
                Destroy(first);
            }
            else
            {
                Make(other / "Blue" / "one.mp3", "one");
                Make(other / "Blue" / "two.mp3", "two");
            }
            ASSERT_EQ(Read(other / "Blue" / "two.mp3"), "two");
            stdfs::remove_all(master / "Blue");

            RunOptions options = NoWait(false);
            options.beforeAlbums = [&]
            {
                void* session = m_sessions[m_sessions.size() - (toDevice ? 1 : 2)];
                setState(session, Albums(session, {u"Blue"})[0], 6, c.removable ? 1 : 0);
            };
            Sync sync = CSyncDriver::Run(mode, {u"Blue"}, options);
            ASSERT_EQ(sync.setResults.size(), 2u);
            EXPECT_EQ(sync.setResults[0], 0);
            // An album left on the PC alone is no album to import.
            EXPECT_EQ(sync.setResults[1], c.synced || toDevice ? 0 : DAERR_TIDEWELL_FAILED);
            // Nothing is left to sync.
            EXPECT_EQ(sync.prepare, DAERR_TIDEWELL_NOALBUM);
            const std::int32_t operation = toDevice ? enumAlbumSyncOperation_DeletedOnDevice
                                                    : enumAlbumSyncOperation_DeletedOnPc;
            const std::vector<Event> events = sync.recorder->Events();
            EXPECT_EQ(std::count_if(events.begin(), events.end(),
                                    [&](const Event& e) {
                                        return e.code == DA_EVENT_TIDEWELL_PROGRESS &&
                                               e.operation == operation;
                                    }),
                      c.synced ? 2 : 0);
            EXPECT_EQ(Report(sync.handle, kMusic)
                          .alCount[toDevice ? enumAlbumSyncReport_DeletedOnDevice
                                            : enumAlbumSyncReport_DeletedOnPc],
                      c.synced ? 2 : 0);
            EXPECT_EQ(stdfs::exists(other / "Blue" / "two.mp3"), !c.synced);
            EXPECT_EQ(stdfs::exists(other / "Blue"), !c.synced || !c.removable);
            Destroy(sync);
            EXPECT_EQ(Sqlite("select count(*) from tAlbum where Type = 1;"), "0\n");
            EXPECT_EQ(Sqlite("select count(*) from tFile;"), "0\n");
            CloseFolders();
        }
    }
}
// A file that left the PC's playlist leaves the phone's playlist file too,
// in a sync that copies nothing: the playlists' changes are held while the
// sync plans and written once it has planned each album.
TEST_F(AlbumCreationTest, APhonePlaylistLosesWhatLeftThePcPlaylistInASyncWithoutCopies)
{
    const stdfs::path file = Make(m_phone / "Blue" / "b.mp3", "b");
    Make(m_music / "Blue" / "a.mp3", "a");
    const stdfs::path pcLists = m_folder / "pc-lists";
    const stdfs::path phoneLists = m_folder / "phone-lists";
    Make(pcLists / "Mix.pls", "[Playlist]\r\n");
    Make(phoneLists / "Mix.pls", "[Playlist]\r\n");
    const auto open = [&](const stdfs::path& folder, const stdfs::path& lists)
    {
        SourceInfo info{};
        const std::u16string path = Wide(folder);
        void* session = shelver.create(&info, path.c_str(), path.c_str(), u".mp3",
                                       Wide(lists).c_str(), u".pls", 1, 1, 0);
        EXPECT_TRUE(session);
        m_sessions.push_back(session);
        return session;
    };
    RunOptions options;
    options.adjustCategories = [&](AlbumSyncCategoryInfo& categories)
    {
        categories.hPcSession = open(m_music, pcLists);
        categories.hCategorySessionOnDevice = open(m_phone, phoneLists);
    };
    options.adjust = [&](AlbumSyncAlbumRequest& request)
    {
        void* pc = m_sessions[m_sessions.size() - 2];
        void* device = m_sessions.back();
        request.IdInPc = Albums(pc, {u"Mix"})[0];
        request.IdInDevice = Albums(device, {u"Mix"})[0];
        EXPECT_NE(request.IdInPc, 0u);
        EXPECT_NE(request.IdInDevice, 0u);
    };
    // The first sync finds both playlists empty and keeps the album.
    Sync first = Run(kToDevice, {u"Mix"}, options);
    EXPECT_EQ(first.recorder->lStartResult, DAERR_TIDEWELL_NOTRANSFER);
    Destroy(first);
    CloseFolders();
    const std::string album = Sqlite("select AlbumID from tAlbum where Type = 1;");
    ASSERT_FALSE(album.empty());

    // Since then the phone's playlist got the file from the PC's, which lost it.
    Make(phoneLists / "Mix.pls", "[Playlist]\r\nFile1=" + file.string() + "\r\n");
    ASSERT_EQ(Sqlite("insert into tFile (AlbumID, NameOnPc, NameOnDevice, NameOn3rd, "
                     "ObjectIDOnPc, ObjectIDOnDevice, ObjectIdOn3rd, SyncingFlag, ItemID, "
                     "RepeatNumOnPc, RepeatNumOnDevice, RepeatNumOn3rd, LastNumOnPc, "
                     "LastNumOnDevice, LastNumOn3rd, ForbiddenFlag) values (" +
                     album.substr(0, album.size() - 1) + ", 'b', 'b', 'b', '" +
                     (m_music / "Blue" / "b.mp3").string() + "', '" + file.string() +
                     "', '', 1, 16, 1, 1, 0, 1, 1, 0, 0);"),
              "");
    Sync second = Run(kToDevice, {u"Mix"}, options);
    EXPECT_EQ(second.recorder->lStartResult, DAERR_TIDEWELL_NOTRANSFER);
    const std::vector<Event> events = second.recorder->Events();
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const Event& e)
                            {
                                return e.code == DA_EVENT_TIDEWELL_PROGRESS &&
                                       e.operation == enumAlbumSyncOperation_DeletedOnDevice;
                            }),
              1);
    Destroy(second);
    EXPECT_EQ(Read(phoneLists / "Mix.pls").find("b.mp3"), std::string::npos)
        << Read(phoneLists / "Mix.pls");
}

// A folder album one side lacks is synced into its folder of that side's
// library, and the next sync, which finds that folder there, moves nothing.
TEST_F(AlbumCreationTest, ANewFolderAlbumsPicturesReachItsFolderOnTheOtherSide)
{
    const stdfs::path phoneLibrary = m_phone / "Pictures";
    for (const bool toPhone : {true, false})
    {
        SCOPED_TRACE(toPhone ? "to the phone" : "from the phone");
        stdfs::remove_all(m_music);
        stdfs::remove_all(phoneLibrary);
        const stdfs::path source = toPhone ? m_music : phoneLibrary;
        const stdfs::path target = toPhone ? phoneLibrary : m_music;
        Make(source / "Trip" / "b.jpg");
        Make(source / "Home" / "c.jpg");
        Make(target / "Old" / "d.jpg");
        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE(round);
            void* pc = OpenLibrary(m_music, "pc-lists");
            void* device = OpenLibrary(phoneLibrary, "phone-lists");
            RunOptions options;
            options.mediaKind = kPhoto;
            options.adjustCategories = [&](AlbumSyncCategoryInfo& categories)
            {
                categories.hPcSession = pc;
                categories.hCategorySessionOnDevice = device;
            };
            options.adjust = [&](AlbumSyncAlbumRequest& request)
            {
                request =
                    FolderRequest(toPhone ? kToDevice : kImport, FolderAlbum(pc, m_music / "Trip"),
                                  FolderAlbum(device, phoneLibrary / "Trip"));
            };
            Sync sync = Run(toPhone ? kToDevice : kImport, {u"Trip"}, options);
            EXPECT_EQ(sync.recorder->lStartResult, round == 0 ? 0 : DAERR_TIDEWELL_NOTRANSFER);
            EXPECT_EQ(Read(target / "Trip" / "b.jpg"), Read(source / "Trip" / "b.jpg"));
            EXPECT_FALSE(stdfs::exists(target / "b.jpg"));
            EXPECT_FALSE(stdfs::exists(target / "Home"));
            EXPECT_TRUE(stdfs::exists(target / "Old" / "d.jpg"));
            Destroy(sync);
            CloseFolders();
        }
        EXPECT_EQ(Sqlite("select count(*) from tAlbum where Type = 0;"), "1\n")
            << Sqlite("select PathOnPc, PathOnDevice from tAlbum;");
        Sqlite("delete from tFile; delete from tAlbum where Type = 0;");
    }
}

} // namespace
} // namespace tidewell_test
