// Album setup through the engine's exports: requests that meet an album
// already in the session, and photo imports that a sync of the photo folder
// turns into syncs.

#include "lib/albumsync/tests/tidewell_fixture.h"

namespace tidewell_test
{
namespace
{
constexpr std::int32_t kToDevice = 9;
constexpr std::int32_t kImport = 8;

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
} // namespace
} // namespace tidewell_test
