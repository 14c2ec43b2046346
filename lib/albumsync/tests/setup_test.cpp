// Album setup through the engine's exports: requests that meet an album
// already in the session, photo imports that a sync of the photo folder
// turns into syncs, the PC album made for a phone album, and the album rows
// of the requests, written together.

#include "lib/albumsync/tests/tidewell_fixture.h"

namespace tidewell_test
{
namespace
{

// The same album asked for to sync and then to import: a folder album does
// both, another keeps its first request.
TEST_F(TidewellTest, AFolderAlbumAskedToSyncAndToImportDoesBoth)
{
    struct Case
    {
        std::int32_t kind;
        bool imported;
    };
    for (const Case& c : {Case{2, true}, Case{1, false}})
    {
        SCOPED_TRACE(c.kind);
        stdfs::remove_all(m_music);
        stdfs::remove_all(m_phone);
        Sqlite("delete from tFile; delete from tAlbum where Type = 1 or Type = 2;");
        Make(m_music / "Clips" / "pc.mp3", "pc");
        Make(m_phone / "Clips" / "phone.mp3", "phone");
        RunOptions options;
        options.mediaKind = c.kind;
        int added = 0;
        options.adjust = [&](AlbumSyncAlbumRequest& request)
        { request.SyncMode = added++ == 0 ? kToDevice : kImport; };
        Sync sync = Run(kToDevice, {u"Clips", u"Clips"}, options);
        EXPECT_EQ(sync.recorder->lStartResult, 0);
        EXPECT_EQ(Read(m_phone / "Clips" / "pc.mp3"), "pc");
        EXPECT_EQ(stdfs::exists(m_music / "Clips" / "phone.mp3"), c.imported);
        Destroy(sync);
        EXPECT_EQ(Sqlite("select count(*) from tAlbum where ProfileID = 1 and Type = " +
                         std::to_string(c.kind) + ";"),
                  "1\n");
    }
}

// A photo album to import, after the photo folder itself was asked to sync
// to the phone, syncs to the phone as well as importing.
TEST_F(TidewellTest, APhotoImportAfterASyncOfThePhotoFolderSyncsToo)
{
    for (bool folderSynced : {true, false})
    {
        SCOPED_TRACE(folderSynced);
        stdfs::remove_all(m_music);
        stdfs::remove_all(m_phone);
        Sqlite("delete from tFile; delete from tAlbum where Type = 0;");
        Make(m_music / "Blue" / "pc.mp3", "pc");
        Make(m_phone / "Blue" / "phone.mp3", "phone");
        RunOptions options;
        options.mediaKind = 0;
        ItemID pcRoot = 0;
        ItemID deviceRoot = 0;
        options.beforeAlbums = [&]
        {
            pcRoot = shelver.getRootID(m_sessions[m_sessions.size() - 2]);
            deviceRoot = shelver.getRootID(m_sessions.back());
        };
        int added = 0;
        options.adjust = [&](AlbumSyncAlbumRequest& request)
        {
            if (added++ == 0 && folderSynced)
            {
                // The photo folder itself, without its albums.
                request.IdInPc = pcRoot;
                request.IdInDevice = deviceRoot;
                request.bRecursive = 0;
                request.SyncMode = kToDevice;
            }
        };
        Sync sync = Run(kImport, {u"Blue", u"Blue"}, options);
        EXPECT_EQ(sync.recorder->lStartResult, 0);
        EXPECT_EQ(Read(m_music / "Blue" / "phone.mp3"), "phone");
        EXPECT_EQ(stdfs::exists(m_phone / "Blue" / "pc.mp3"), folderSynced);
        Destroy(sync);
    }
}
// An import of a phone album the PC lacks makes the PC album with the
// phone album's operate states.
TEST_F(TidewellTest, APcAlbumMadeForAPhoneAlbumTakesItsOperateStates)
{
    Make(m_phone / "Blue" / "one.mp3", "one");
    const auto setState = platform::module::GetProc<decltype(&NShelver_SetOperateState)>(
        m_hShelver, "NShelver_SetOperateState");
    const auto checkState = platform::module::GetProc<decltype(&NShelver_CheckOperateState)>(
        m_hShelver, "NShelver_CheckOperateState");
    ASSERT_TRUE(setState && checkState);
    const std::vector<INT32> cleared = {2, 6, 11};
    RunOptions options;
    options.beforeAlbums = [&]
    {
        void* device = m_sessions.back();
        const ItemID blue = Albums(device, {u"Blue"})[0];
        for (INT32 bit : cleared)
        {
            EXPECT_TRUE(setState(device, blue, bit, 0));
        }
    };
    Sync sync = Run(kImport, {u"Blue"}, options);
    EXPECT_EQ(sync.recorder->lStartResult, 0);
    EXPECT_EQ(Read(m_music / "Blue" / "one.mp3"), "one");

    // The session the engine worked on, as it left it.
    void* pc = m_sessions[m_sessions.size() - 2];
    const ItemID root = shelver.getRootID(pc);
    ItemID made = 0;
    for (INT32 i = 0; i < shelver.getNum(pc, root, 1); ++i)
    {
        const ItemID album = shelver.getItemID(pc, root, 1, i);
        WCHAR label[MAX_PATH] = {};
        shelver.getAttribute(pc, album, 1, label);
        made = std::u16string(label) == u"Blue" ? album : made;
    }
    ASSERT_NE(made, 0u);
    for (INT32 bit = 0; bit <= 11; ++bit)
    {
        const bool isCleared = std::find(cleared.begin(), cleared.end(), bit) != cleared.end();
        EXPECT_EQ(checkState(pc, made, bit), !isCleared) << bit;
    }
}
// A playlist sync to the phone makes the missing phone album under the PC
// album's name, or, for the music import category, under the name the
// caller gave what was last imported.
TEST_F(TidewellTest, TheImportCategoryGoesToThePhoneUnderTheLastImportedName)
{
    for (bool isImportCategory : {true, false})
    {
        SCOPED_TRACE(isImportCategory);
        stdfs::remove_all(m_music);
        stdfs::remove_all(m_phone);
        Make(m_music / "Imports" / "one.mp3", "one");
        RunOptions options = NoWait();
        options.beforeAlbums = [&]
        {
            void* pc = m_sessions[m_sessions.size() - 2];
            AlbumSyncCategoryInfo categories{};
            categories.hPcModule = categories.hDeviceModule = m_hShelver;
            categories.hPcSession = pc;
            categories.hCategorySessionOnDevice = m_sessions.back();
            categories.lMediaKind = 1;
            categories.idImportCategory = isImportCategory ? Albums(pc, {u"Imports"})[0] : 0;
            EXPECT_EQ(api.NTidewell_SetProperty(m_handles.back(),
                                                enumTidewellProperty_SetCategoryInfo, &categories),
                      0);
            AlbumSyncLastImported imported{};
            imported.lType = 1;
            Put(imported.wszName, u"Last Import");
            EXPECT_EQ(api.NTidewell_SetProperty(m_handles.back(),
                                                enumTidewellProperty_SetLastImported, &imported),
                      0);
        };
        Sync sync = Run(12, {u"Imports"}, options);
        sync.recorder->StartResult();
        EXPECT_EQ(stdfs::is_directory(m_phone / "Last Import"), isImportCategory);
        EXPECT_EQ(stdfs::is_directory(m_phone / "Imports"), !isImportCategory);
        Destroy(sync);
    }
}

// The album rows of a sync's requests share one transaction: a request
// whose row is refused fails and is not synced, the albums before it in
// the transaction keep their rows (made or updated) and the ones after it
// get theirs; nothing half-written is left for the next sync.
TEST_F(TidewellTest, ARequestWhoseAlbumRowIsRefusedFailsAndTheOthersKeepTheirRows)
{
    struct Case
    {
        const char* name;
        bool known; // the albums were synced before
    };
    const std::vector<std::u16string> names = {u"Album 0", u"Album 1", u"Album 2"};
    for (const Case& c : {Case{"new rows", false}, Case{"updated rows", true}})
    {
        SCOPED_TRACE(c.name);
        stdfs::remove_all(m_music);
        stdfs::remove_all(m_phone);
        stdfs::create_directories(m_phone);
        Sqlite("delete from tFile; delete from tAlbum where Type = 1;");
        for (int album = 0; album < 3; ++album)
        {
            Make(m_music / ("Album " + std::to_string(album)) / "Track.mp3", std::to_string(album));
        }
        if (c.known)
        {
            Sync first = Run(kToDevice, names);
            Destroy(first);
            ASSERT_EQ(Sqlite("update tAlbum set Name = 'old' where Type = 1;"), "");
            for (int album = 0; album < 3; ++album)
            {
                Make(m_music / ("Album " + std::to_string(album)) / "Track.mp3",
                     "new " + std::to_string(album));
            }
        }
        ASSERT_EQ(Sqlite(std::string("create trigger refuse before ") +
                         (c.known ? "update" : "insert") +
                         " on tAlbum when new.PathOnPc like '%Album 1' begin select "
                         "raise(abort, 'refused'); end;"),
                  "");
        Sync sync = CSyncDriver::Run(kToDevice, names);
        ASSERT_EQ(sync.setResults.size(), 4u);
        EXPECT_EQ(sync.setResults[1], 0);
        EXPECT_NE(sync.setResults[2], 0);
        EXPECT_EQ(sync.setResults[3], 0);
        EXPECT_TRUE(sync.completed);
        Destroy(sync);
        const std::string prefix = c.known ? "new " : "";
        EXPECT_EQ(m_devicePhone.Read("Album 0/Track.mp3").value_or("(missing)"), prefix + "0");
        EXPECT_EQ(m_devicePhone.Read("Album 2/Track.mp3").value_or("(missing)"), prefix + "2");
        EXPECT_EQ(m_devicePhone.Read("Album 1/Track.mp3").value_or("(missing)"),
                  c.known ? "1" : "(missing)");
        EXPECT_EQ(Sqlite("select PathOnPc like '%Album 1', Name = 'old' from tAlbum where Type "
                         "= 1 order by PathOnPc;"),
                  c.known ? "0|0\n1|1\n0|0\n" : "0|0\n0|0\n");
        EXPECT_EQ(Sqlite("select count(*) from tFile where AlbumID not in (select AlbumID from "
                         "tAlbum);"),
                  "0\n");

        ASSERT_EQ(Sqlite("drop trigger refuse;"), "");
        sync = Run(kToDevice, names);
        Destroy(sync);
        EXPECT_EQ(m_devicePhone.Read("Album 1/Track.mp3").value_or("(missing)"), prefix + "1");
        EXPECT_EQ(Sqlite("select count(*), count(distinct PathOnPc) from tAlbum where Type = 1;"),
                  "3|3\n");
    }
}

// The album rows of the requests are stored by the next call of another
// kind, and by Destroy when the session never prepared.
TEST_F(TidewellTest, TheAlbumRowsOfRequestsAreStoredByTheNextOtherCallOrByDestroy)
{
    Make(m_music / "Blue" / "one.mp3", "one");
    Make(m_music / "Red" / "two.mp3", "two");
    const std::string count = "select count(*) from tAlbum where Type = 1;";
    RunOptions options;
    options.beforePrepare = [&](HTidewell handle)
    {
        AlbumSyncLastImported imported{};
        imported.lType = 1;
        Put(imported.wszName, u"Last Import");
        EXPECT_EQ(
            api.NTidewell_SetProperty(handle, enumTidewellProperty_SetLastImported, &imported), 0);
        EXPECT_EQ(Sqlite(count), "2\n");
    };
    Sync sync = Run(kToDevice, {u"Blue", u"Red"}, options);
    Destroy(sync);
    ASSERT_EQ(Sqlite("delete from tAlbum where Type = 1;"), "");

    AlbumSyncInfo info = Info();
    const HTidewell handle = api.NTidewell_Create(&info);
    ASSERT_TRUE(handle);
    void* pc = OpenFolder(m_music);
    void* device = OpenPhone();
    AlbumSyncCategoryInfo categories{};
    categories.hPcModule = categories.hDeviceModule = m_hShelver;
    categories.hPcSession = pc;
    categories.hCategorySessionOnDevice = device;
    categories.lMediaKind = 1;
    EXPECT_EQ(api.NTidewell_SetProperty(handle, enumTidewellProperty_SetCategoryInfo, &categories),
              0);
    const std::vector<ItemID> pcAlbums = Albums(pc, {u"Blue", u"Red"});
    const std::vector<ItemID> deviceAlbums = Albums(device, {u"Blue", u"Red"});
    for (std::size_t i = 0; i < pcAlbums.size(); ++i)
    {
        AlbumSyncAlbumRequest request = Request(kToDevice, pcAlbums[i], deviceAlbums[i]);
        EXPECT_EQ(api.NTidewell_SetProperty(handle, enumTidewellProperty_AddAlbumToSync, &request),
                  0);
    }
    api.NTidewell_Destroy(handle);
    EXPECT_EQ(Sqlite(count), "2\n");
}
} // namespace
} // namespace tidewell_test
