// Files whose copy on the other side is already known: PC files an
// earlier sync put on the phone, met again from another album, and phone
// files spelt otherwise than the PC file they were joined with.

#include "lib/albumsync/tests/tidewell_fixture.h"

namespace tidewell_test
{
namespace
{

// The PC album "Blue" synced to the phone's "Blue", then to the phone's
// "Other": the file is not copied into "Other". Music already on the phone
// under its name is not even queued; a video is queued to the folder that
// holds it, where it is found and skipped.
TEST_F(TidewellTest, AFileAlreadyOnThePhoneIsNotCopiedToAnotherAlbum)
{
    struct Case
    {
        std::int32_t kind;
        std::int32_t againStart;
    };
    for (const Case& c : {Case{1, DAERR_TIDEWELL_NOTRANSFER}, Case{2, 0}})
    {
        SCOPED_TRACE(c.kind);
        stdfs::remove_all(m_music);
        stdfs::remove_all(m_phone);
        Sqlite("delete from tFile; delete from tAlbum where Type = 1 or Type = 2;");
        Make(m_music / "Blue" / "one.mp3", "one");
        Make(m_phone / "Other" / "keep.mp3", "keep");
        RunOptions options;
        options.mediaKind = c.kind;
        Sync first = Run(kToDevice, {u"Blue"}, options);
        ASSERT_EQ(first.recorder->lStartResult, 0);
        ASSERT_EQ(Read(m_phone / "Blue" / "one.mp3"), "one");
        Destroy(first);

        ItemID other = 0;
        options.beforeAlbums = [&] { other = Albums(m_sessions.back(), {u"Other"})[0]; };
        options.adjust = [&](AlbumSyncAlbumRequest& request) { request.IdInDevice = other; };
        // New to the album, the file goes where the phone holds it; once
        // known, music already there under its name is left alone.
        for (std::int32_t start : {0, c.againStart})
        {
            Sync again = Run(kToDevice, {u"Blue"}, options);
            EXPECT_NE(other, 0u);
            EXPECT_EQ(again.recorder->lStartResult, start);
            EXPECT_FALSE(stdfs::exists(m_phone / "Other" / "one.mp3"));
            EXPECT_EQ(Read(m_phone / "Blue" / "one.mp3"), "one");
            EXPECT_EQ(Read(m_phone / "Other" / "keep.mp3"), "keep");
            Destroy(again);
        }
    }
}
// The phone's "ONE.mp3" and the PC's "one.mp3" are one file to the album; an
// import does not add the phone's spelling beside the PC file.
TEST_F(TidewellTest, AnImportLeavesAPcFileSpeltOtherwiseAlone)
{
    Make(m_music / "Blue" / "one.mp3", "pc");
    Make(m_phone / "Blue" / "ONE.mp3", "phone");
    Make(m_phone / "Blue" / "new.mp3", "new");
    Sync sync = Run(kImport, {u"Blue"});
    EXPECT_EQ(sync.recorder->lStartResult, 0);
    EXPECT_EQ(Read(m_music / "Blue" / "new.mp3"), "new");
    EXPECT_EQ(Read(m_music / "Blue" / "one.mp3"), "pc");
    EXPECT_FALSE(stdfs::exists(m_music / "Blue" / "ONE.mp3"));
}
} // namespace
} // namespace tidewell_test
