/*
 * Runs album art tasks through a session and checks what its callback is told, and shows that
 * cancelling stops both a session and a manager's batch. OnTask appends each report to a global
 * list, which the tests read as soon as RunThread returns, so the callback must have run by then.
 */
#include "lib/metadata/tests/tagwell_fixture.h"

#include <vector>

namespace tagwell::testing
{
namespace
{
struct Report
{
    DWORD userData;
    DWORD status;
    INT64 value;
    MetadataTaskResult result;
};
// Global because the callback is a plain function that gets only a number for its user data. SetUp
// clears it, or reports of an earlier test would be counted.
std::vector<Report> g_reports;

void OnTask(DWORD userData, DWORD status, INT64 value, INT64 record)
{
    // The last argument carries an address as a number. The result is copied during the call, so
    // the tests do not depend on how long the original lives.
    g_reports.push_back(
        {userData, status, value,
         *reinterpret_cast<const MetadataTaskResult*>(static_cast<std::intptr_t>(record))});
}

class Session : public TagwellTest
{
protected:
    void SetUp() override
    {
        TagwellTest::SetUp();
        g_reports.clear();
        m_hSession = CreateSession(Wide(Base()).c_str(), &OnTask, 77);
        ASSERT_NE(m_hSession, nullptr);
    }
    void TearDown() override
    {
        // Runs even when SetUp failed to make a session; DestroySession accepts the null handle.
        DestroySession(m_hSession);
        TagwellTest::TearDown();
    }

    MetadataTaskItem AlbumArtTask(const std::filesystem::path& file)
    {
        MetadataTaskItem item{};
        item.kind = enumMetadataTaskKind_AlbumArt;
        platform::base::CopyToBuffer(item.path, 260, Wide(file));
        return item;
    }

    void* m_hSession = nullptr;
};

TEST_F(Session, ATaskWithoutItemIsReportedAsFailed)
{
    // The return value is true although the task fails; the failure arrives only through the
    // callback.
    EXPECT_TRUE(RunThread(m_hSession, nullptr));
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].userData, 77u);
    EXPECT_EQ(g_reports[0].status, static_cast<DWORD>(METADATA_TASK_FAILED));
    EXPECT_EQ(g_reports[0].result.detail, METADATA_TASK_NO_ITEM);
    EXPECT_EQ(g_reports[0].value, 0);
}

TEST_F(Session, AnAlbumArtTaskReportsItsOutcome)
{
    const auto file = CopyMedia("song.mp3", Music());
    MetadataTaskItem item = AlbumArtTask(file);
    EXPECT_TRUE(RunThread(m_hSession, &item));
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].status, static_cast<DWORD>(METADATA_TASK_FAILED))
        << "the file has no picture";
}

TEST_F(Session, ACancelledSessionRunsNoFurtherTask)
{
    const auto file = CopyMedia("song.mp3", Music());
    const auto cover = CopyMedia(kJpegCoverName, m_root.Root() / "pictures");
    MetadataRecord record{};
    platform::base::CopyToBuffer(record.albumArtPath, 260, Wide(cover));
    EditOptions options{};
    options.keepTitle = options.keepArtist = options.keepAlbum = options.keepGenre = 1;
    // The song gets a picture first, so there is something to extract. Without it the task would
    // fail anyway, as in the test above, and prove nothing about the cancel.
    ASSERT_EQ(NMetadata_EditMetadata(m_hManager, nullptr, Wide(file).c_str(), &record, &options),
              S_OK);

    EXPECT_TRUE(CancelSession(m_hSession));
    MetadataTaskItem item = AlbumArtTask(file);
    EXPECT_TRUE(RunThread(m_hSession, &item));
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].status, static_cast<DWORD>(METADATA_TASK_FAILED));
    // E_ABORT tells the cancel apart from other failures.
    EXPECT_EQ(g_reports[0].result.detail, E_ABORT);
    EXPECT_FALSE(std::filesystem::exists(Base() / "ThumbCache" / "00")) << "nothing was extracted";
}

TEST_F(TagwellTest, ACancelledManagerEndsItsBatchBeforeTheNextFile)
{
    const auto file = CopyMedia("song.mp3", Music());
    const std::u16string path = Wide(file);
    const WCHAR* paths[] = {path.c_str(), path.c_str()};
    MetadataRecord records[2] = {};
    // Starts at -1 so that the 0 expected below must have been written by the call.
    INT done = -1;
    EXPECT_TRUE(CancelSession(m_hManager));
    ASSERT_EQ(
        NMetadata_GetMetadatas(m_hManager, nullptr, paths, nullptr, nullptr, 2, 20, records, &done),
        S_OK);
    EXPECT_EQ(done, 0);
}

TEST_F(TagwellTest, ASessionNeedsABaseFolder)
{
    EXPECT_EQ(CreateSession(nullptr, &OnTask, 1), nullptr);
    DestroySession(nullptr);
}
} // namespace
} // namespace tagwell::testing
