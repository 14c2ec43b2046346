// Album setup through the engine's exports: requests that meet an album
// already in the session, photo imports that a sync of the photo folder
// turns into syncs, and the PC album made for a phone album.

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
} // namespace
} // namespace tidewell_test
