// What an import leaves in the PC's import category and in the media
// library's last-imported playlist.

#include "lib/albumsync/tests/tidewell_fixture.h"

namespace tidewell_test
{
namespace
{

struct ImportCase
{
    const char* name;
    std::int32_t mode;
    std::int32_t albumStyle;
    INT32 imported; // files the import category holds after the sync
};

class TidewellImportTest : public TidewellTest, public ::testing::WithParamInterface<ImportCase>
{
protected:
    // The child category of `parent` labelled `label` (0 for none).
    ItemID Child(void* session, ItemID parent, std::u16string_view label)
    {
        shelver.update(session, parent, 1);
        for (INT32 i = 0; i < shelver.getNum(session, parent, 1); ++i)
        {
            const ItemID child = shelver.getItemID(session, parent, 1, i);
            WCHAR text[MAX_PATH] = {};
            shelver.getAttribute(session, child, 1, text);
            if (label == text)
            {
                return child;
            }
        }
        return 0;
    }
    // The paths of a category's files, in order.
    std::vector<std::u16string> Paths(void* session, ItemID category)
    {
        std::vector<std::u16string> paths;
        for (INT32 i = 0; i < shelver.getNum(session, category, 0); ++i)
        {
            WCHAR text[MAX_PATH] = {};
            shelver.getAttribute(session, shelver.getItemID(session, category, 0, i), 3, text);
            paths.emplace_back(text);
        }
        return paths;
    }
};

// The import category is the PC album, a folder that already holds a file
// of an earlier import; the last-imported playlist is an M3U list of a
// library session over the music folder, holding an entry of an earlier
// sync.
TEST_P(TidewellImportTest, ImportedFilesReachTheImportCategoryAndTheLastImportedPlaylist)
{
    const ImportCase& c = GetParam();
    Make(m_phone / "Road" / "a.mp3", "a");
    Make(m_phone / "Road" / "b.mp3", "b");
    Make(m_music / "Road" / "earlier.mp3", "earlier");
    const stdfs::path lists = m_folder / "lists";
    Make(lists / "Last imported.m3u", (m_music / "x.mp3").string() + "\r\n");
    Make(m_music / "x.mp3", "x");
    SourceInfo source{};
    void* library = shelver.create(&source, Wide(m_music).c_str(), Wide(m_music).c_str(), u".mp3",
                                   Wide(lists).c_str(), u".m3u", 1, 1, 0);
    ASSERT_TRUE(library);
    m_sessions.push_back(library);
    const ItemID lastImported = Child(library, shelver.getRootID(library), u"Last imported");
    ASSERT_NE(lastImported, 0u);
    ASSERT_EQ(shelver.getNum(library, lastImported, 0), 1);

    void* pc = nullptr;
    ItemID importCategory = 0;
    RunOptions options;
    options.adjust = [&](AlbumSyncAlbumRequest& request) { request.AlbumStyle = c.albumStyle; };
    options.adjustCategories = [&](AlbumSyncCategoryInfo& categories)
    {
        pc = categories.hPcSession;
        importCategory = Child(pc, shelver.getRootID(pc), u"Road");
        categories.idImportCategory = importCategory;
        categories.h3rdModule = m_hShelver;
        categories.h3rdSession = library;
    };
    options.beforePrepare = [&](HTidewell handle)
    {
        AlbumSyncLastImported last{};
        last.lType = 1;
        last.idPlaylist = lastImported;
        Put(last.wszName, u"Last imported");
        EXPECT_EQ(api.NTidewell_SetProperty(handle, enumTidewellProperty_SetLastImported, &last),
                  0);
    };
    Sync sync = Run(c.mode, {u"Road"}, options);
    ASSERT_NE(importCategory, 0u);
    EXPECT_EQ(sync.recorder->lStartResult, 0);
    // A folder is never emptied: its items are the files earlier imports left.
    EXPECT_EQ(Read(m_music / "Road" / "earlier.mp3"), "earlier");
    const std::vector<std::u16string> imported = Paths(pc, importCategory);
    EXPECT_EQ(imported.size(), static_cast<std::size_t>(c.imported));
    // The playlist is rebuilt from the import category, so the earlier entry goes.
    EXPECT_EQ(Paths(library, lastImported), imported);
    EXPECT_EQ(Read(m_music / "x.mp3"), "x") << "a playlist entry's file stays";
}

INSTANTIATE_TEST_SUITE_P(Albums, TidewellImportTest,
                         ::testing::Values(ImportCase{"FolderAlbumImport", kImport, 1, 3},
                                           ImportCase{"FolderAlbumWithPlaylistsImport", kImport, 3,
                                                      3},
                                           ImportCase{"PlaylistAlbumImport", kImport, 2, 3},
                                           ImportCase{"FolderAlbumToThePhone", kToDevice, 1, 1}),
                         [](const ::testing::TestParamInfo<ImportCase>& info)
                         { return std::string(info.param.name); });
} // namespace
} // namespace tidewell_test
