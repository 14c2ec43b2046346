// Cached playlist folders (".Sac"): the library comes from "SacCache.Sac",
// a scan in batches refills the cache, and the library shows it at the
// next update.

#include "lib/categories/tests/shelver_fixture.h"
#include "platform/fs/paths.h"

#include <set>

namespace shelver_test
{
namespace
{
// Each test gets its own copy of Cachery.so in the program folder and an empty cache folder, so no
// scan result carries over from another test.
class CachedPlaylistsTest : public ShelverTest
{
protected:
    void SetUp() override
    {
        ShelverTest::SetUp();
        const stdfs::path built =
            stdfs::path(platform::module::GetModuleFileName(nullptr)).parent_path();
        stdfs::copy_file(built / "Cachery.so", m_root.ProgramFolder() / "Cachery.so");
        m_cache = m_root.Root() / "cache";
        stdfs::create_directories(m_cache);
    }
    // A ".Sac" session; the cache folder is given unless told otherwise.
    void* OpenSac(INT32 batchLimit = 0, const std::string& cacheFolder = "cache")
    {
        // The music folder is passed twice, and the last argument is what makes this a ".Sac"
        // session. A null session is reported here but still returned, so callers assert on it
        // before they go on.
        void* session = Open(Music(), Music(), u".mp3;.wma", Lists(), u".Sac");
        EXPECT_NE(session, nullptr);
        // A limit of 0 sends no command 14, so the session keeps the limit it started with.
        if (session != nullptr && batchLimit > 0)
        {
            // Stored, though the answer is the base's refusal.
            api.OperateParam(session, 14, &batchLimit);
        }
        // An empty name skips command 15 and leaves the session without a cache folder.
        if (session != nullptr && !cacheFolder.empty())
        {
            const std::u16string folder = U16((m_root.Root() / cacheFolder).string());
            EXPECT_EQ(api.OperateParam(session, 15, folder.c_str()), S_OK);
        }
        return session;
    }
    std::set<std::u16string> Library(void* session)
    {
        // The library is taken as the root's first child. Collecting the labels in a set makes the
        // order irrelevant, but it also hides a file that is listed twice.
        const ItemID library = Child(session, api.GetRootID(session), 0, true);
        const std::vector<std::u16string> labels = Labels(session, library);
        return std::set<std::u16string>(labels.begin(), labels.end());
    }

    stdfs::path m_cache;
};

// With a limit of 2, three files in one folder give two S_OK answers after the restart and then
// E_FAIL. Four files spread over three folders give three S_OK answers first.
TEST_F(CachedPlaylistsTest, AScanRunsInBatchesAndShowsAtTheNextUpdate)
{
    struct Case
    {
        std::vector<const char*> files;
        std::vector<HRESULT> answers; // of the calls after the restart
        std::set<std::u16string> library;
    } const cases[] = {
        {{"a.mp3", "b.mp3", "c.mp3"}, {S_OK, S_OK, E_FAIL}, {u"a.mp3", u"b.mp3", u"c.mp3"}},
        // Files that are not cached still count toward a batch.
        {{"a.mp3", "b.txt", "c.wma"}, {S_OK, S_OK, E_FAIL}, {u"a.mp3", u"c.wma"}},
        {{"a.mp3", "sub/b.mp3", "sub/deeper/c.mp3", "sub/deeper/d.mp3"},
         {S_OK, S_OK, S_OK, E_FAIL},
         {u"a.mp3", u"b.mp3", u"c.mp3", u"d.mp3"}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.files.front() + std::string(" and ") + test.files.back());
        // The cases share one fixture, so both folders are emptied. A cache file left by the
        // previous case would fill the library before this scan has begun.
        stdfs::remove_all(m_music);
        stdfs::remove_all(m_cache);
        stdfs::create_directories(m_cache);
        for (const char* file : test.files)
        {
            Make(file);
        }
        void* session = OpenSac(2);
        ASSERT_NE(session, nullptr);
        api.Update(session, api.GetRootID(session), 1);
        EXPECT_TRUE(Library(session).empty());
        // A second argument of 1 starts the scan afresh, and 0 continues it.
        ASSERT_EQ(api.ScanNextFolderInCache(session, 1), S_OK);
        std::vector<HRESULT> answers;
        // Exactly as many calls are made as answers are expected, so the closing E_FAIL is
        // compared too.
        for (std::size_t i = 0; i < test.answers.size(); ++i)
        {
            answers.push_back(api.ScanNextFolderInCache(session, 0));
        }
        EXPECT_EQ(answers, test.answers);
        EXPECT_TRUE(Library(session).empty()) << "the library shows the old scan until an update";
        api.Update(session, api.GetRootID(session), 1);
        EXPECT_EQ(Library(session), test.library);
        Close(session);
    }
}

TEST_F(CachedPlaylistsTest, ALaterSessionShowsTheLastScanWithoutScanning)
{
    Make("a.mp3");
    Make("sub/b.wma");
    WriteList("mix.pls", "[playlist]\nFile1=" + PathU8("a.mp3") + "\nNumberOfEntries=1\n");
    void* session = OpenSac();
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(api.ScanNextFolderInCache(session, 1), S_OK);
    // The scan is over at the first answer other than S_OK.
    while (api.ScanNextFolderInCache(session, 0) == S_OK)
    {
    }
    Close(session);
    EXPECT_TRUE(stdfs::exists(m_cache / "SacCache.Sac"));

    // The file is gone from the disk, yet b.wma is still expected below. Only the stored scan can
    // supply it, since the new session never scans.
    stdfs::remove(m_music / "sub" / "b.wma");
    session = OpenSac();
    ASSERT_NE(session, nullptr);
    api.Update(session, api.GetRootID(session), 1);
    EXPECT_EQ(Library(session), (std::set<std::u16string>{u"a.mp3", u"b.wma"}));
    const ItemID mix = Playlist(session, u"mix");
    ASSERT_NE(mix, 0u);
    EXPECT_EQ(Paths(session, mix), std::vector<std::u16string>{Music("a.mp3")});
}

TEST_F(CachedPlaylistsTest, TheCacheFileLiesInTheFolderGiven)
{
    void* session = Open(Music(), Music(), u".mp3", Lists(), u".Sac");
    ASSERT_NE(session, nullptr);
    // One folder is given with a trailing slash and the other without, and the cache file must
    // land inside the folder both times.
    const std::u16string folder = U16(m_cache.string()) + u"/";
    ASSERT_EQ(api.OperateParam(session, 15, folder.c_str()), S_OK);
    const stdfs::path other = m_root.Root() / "other";
    stdfs::create_directories(other);
    // Changing the folder in an open session leaves the first cache file in place, so both files
    // exist after the close.
    ASSERT_EQ(api.OperateParam(session, 15, U16(other.string()).c_str()), S_OK);
    Close(session);
    EXPECT_TRUE(stdfs::exists(m_cache / "SacCache.Sac"));
    EXPECT_TRUE(stdfs::exists(other / "SacCache.Sac"));
}

TEST_F(CachedPlaylistsTest, WithoutACacheFolderOnlyTheLibraryIsMade)
{
    Make("a.mp3");
    WriteList("mix.pls", "[playlist]\nFile1=" + PathU8("a.mp3") + "\nNumberOfEntries=1\n");
    void* session = OpenSac(0, "");
    ASSERT_NE(session, nullptr);
    api.Update(session, api.GetRootID(session), 1);
    // mix.pls is on disk and would raise the count to 2 if playlists were made without a cache.
    EXPECT_EQ(api.GetNum(session, api.GetRootID(session), 1), 1) << "the library, no playlists";
    EXPECT_TRUE(Library(session).empty());
}
} // namespace
} // namespace shelver_test
