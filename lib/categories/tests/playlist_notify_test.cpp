// A playlist tree following the folder monitor's reports through
// NShelver_NotifyFileChange: files and folders added, renamed, modified
// and removed on disk reach the library, its folder categories and the
// playlists, and the playlists are written with what changed.

#include "shelver_fixture.h"

namespace shelver_test
{
namespace
{
// These numbers are handed to the export as they are, so they must not be changed or reordered.
enum Change
{
    kFileAdded = 0,
    kFileRenamed = 1,
    kFileModified = 2,
    kFileDeleted = 3,
    kFolderAdded = 4,
    kFolderRenamed = 5,
    kFolderRemoved = 6,
};

// A test changes the disk first, then reports the change with Notify, and checks the library, its
// folder categories and the two playlists. Files on disk do not reach the session by themselves
// here.
class PlaylistNotifyTest : public ShelverTest
{
protected:
    void SetUp() override
    {
        ShelverTest::SetUp();
        for (const char* name : {"a.mp3", "Sub/b.mp3", "Sub/X/c.mp3", "Sub2/e.mp3"})
        {
            Make(name, name);
        }
        // The entries are in no alphabetical order, so that a playlist which sorted or moved them
        // after a report would be noticed. Mix holds every file of the library; Other holds a.mp3
        // alone.
        WriteList("Mix.pls", "[Playlist]\r\nFile1=" + PathU8("Sub/X/c.mp3") + "\r\nFile2=" +
                                 PathU8("a.mp3") + "\r\nFile3=" + PathU8("Sub/b.mp3") +
                                 "\r\nFile4=" + PathU8("Sub2/e.mp3") + "\r\n");
        WriteList("Other.pls", "[Playlist]\r\nFile1=" + PathU8("a.mp3") + "\r\n");
        m_session = Open(Music(), Music(), u".mp3", Lists(), u".pls");
        // A fatal failure in SetUp keeps the test body from running, so no test works with a null
        // session.
        ASSERT_NE(m_session, nullptr);
        const BYTE on = 1;
        // Set before the update that reads the tree, so that the library gets its folder
        // categories.
        ASSERT_EQ(api.OperateParam(m_session, 5, &on), S_OK) << "folder view";
        api.Update(m_session, api.GetRootID(m_session), 1);
        m_library = Child(m_session, api.GetRootID(m_session), 0, true);
        m_mix = Playlist(m_session, u"Mix");
        m_other = Playlist(m_session, u"Other");
        // Loading may leave changed marks behind; they are cleared so that a mark seen by a test
        // comes from its own report.
        ClearChanged();
    }
    // The old path matters for the two rename kinds and is empty otherwise. The tests take a
    // result of 0 to mean that the report concerned nothing in the session.
    ItemID Notify(Change kind, const std::u16string& path, const std::u16string& oldPath = {})
    {
        return api.NotifyFileChange(m_session, path.c_str(), path.c_str(), oldPath.c_str(), kind);
    }
    void ClearChanged()
    {
        // Counting clears a category's changed mark.
        for (ItemID category : {m_library, m_mix, m_other})
        {
            api.GetNum(m_session, category, 0);
        }
        for (int i = 0; i < api.GetNum(m_session, m_library, 1); ++i)
        {
            api.GetNum(m_session, Child(m_session, m_library, i, true), 0);
        }
    }
    // Looks among the direct subcategories of the library. Nested folders are found there as well,
    // so "Sub/X" is looked up as "X". Gives 0 when no label matches.
    ItemID Folder(const std::u16string& label)
    {
        for (int i = 0; i < api.GetNum(m_session, m_library, 1); ++i)
        {
            const ItemID folder = Child(m_session, m_library, i, true);
            if (Text(m_session, folder) == label)
            {
                return folder;
            }
        }
        return 0;
    }
    // Takes a copy, so the caller's order is untouched. It is used for the library, whose order is
    // not under test; playlists are compared unsorted because their order is part of the result.
    std::vector<std::u16string> Sorted(std::vector<std::u16string> paths)
    {
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    std::vector<std::u16string> Musics(const std::vector<std::string>& relatives) const
    {
        std::vector<std::u16string> paths;
        for (const std::string& relative : relatives)
        {
            paths.push_back(Music(relative));
        }
        return paths;
    }
    // The playlist's file once the playlist is counted: with auto-save a
    // playlist marked modified is written then.
    std::string Written(ItemID playlist, const std::string& name)
    {
        api.GetNum(m_session, playlist, 0);
        return ReadList(name);
    }

    void* m_session = nullptr;
    ItemID m_library = 0;
    ItemID m_mix = 0;
    ItemID m_other = 0;
};

TEST_F(PlaylistNotifyTest, ANewFileJoinsTheLibraryAndItsFolderOnly)
{
    Make("M/n.mp3");
    EXPECT_NE(Notify(kFileAdded, Music("M/n.mp3")), 0u);
    EXPECT_TRUE(api.CheckCategoryChanged(m_session, m_library));
    // There was no folder M when the session was loaded, so its category must have been made by
    // the report.
    const ItemID m = Folder(u"M");
    ASSERT_NE(m, 0u);
    EXPECT_TRUE(api.CheckCategoryChanged(m_session, m));
    EXPECT_EQ(Paths(m_session, m), Musics({"M/n.mp3"}));
    EXPECT_FALSE(api.CheckCategoryChanged(m_session, m_mix));
    EXPECT_EQ(Paths(m_session, m_mix).size(), 4u);
    EXPECT_NE(Notify(kFileAdded, Music("M/n.mp3")), 0u) << "a second report finds the file there";
    // The repeated report must not list the file a second time.
    EXPECT_EQ(api.GetNum(m_session, m, 0), 1);
}

TEST_F(PlaylistNotifyTest, ARenamedFileMovesInEveryPlaylist)
{
    stdfs::rename(m_music / "a.mp3", m_music / "a2.mp3");
    EXPECT_NE(Notify(kFileRenamed, Music("a2.mp3"), Music("a.mp3")), 0u);
    // The renamed file keeps its second place in Mix; it is not taken out and added at the end.
    EXPECT_EQ(Paths(m_session, m_mix),
              Musics({"Sub/X/c.mp3", "a2.mp3", "Sub/b.mp3", "Sub2/e.mp3"}));
    EXPECT_EQ(Paths(m_session, m_other), Musics({"a2.mp3"}));
    EXPECT_EQ(Text(m_session, Child(m_session, m_other, 0)), u"a2.mp3");
    EXPECT_EQ(Written(m_other, "Other.pls").find(PathU8("a.mp3") + "\r\n"), std::string::npos);
    EXPECT_NE(ReadList("Other.pls").find("File1=" + PathU8("a2.mp3") + "\r\n"), std::string::npos)
        << "the playlist is written with the new name";
}

TEST_F(PlaylistNotifyTest, AFileRenamedOverAnotherTakesItsPlace)
{
    // Mix holds both files: its entry for the old a.mp3 goes, and the entry for Sub/b.mp3 takes
    // the new path. From c, a, b, e it becomes c, a, e.
    stdfs::rename(m_music / "Sub" / "b.mp3", m_music / "a.mp3");
    EXPECT_NE(Notify(kFileRenamed, Music("a.mp3"), Music("Sub/b.mp3")), 0u);
    EXPECT_EQ(Sorted(Paths(m_session, m_library)),
              Sorted(Musics({"a.mp3", "Sub/X/c.mp3", "Sub2/e.mp3"})))
        << "the path is listed once";
    EXPECT_EQ(Paths(m_session, m_mix), Musics({"Sub/X/c.mp3", "a.mp3", "Sub2/e.mp3"}));
    EXPECT_EQ(Paths(m_session, m_other), (std::vector<std::u16string>{}))
        << "the file that was replaced has gone";

    // Compared without regard to case the new path equals the old one, so the file could be
    // mistaken for one that it replaces and be dropped from the playlists.
    stdfs::rename(m_music / "a.mp3", m_music / "A.mp3");
    EXPECT_NE(Notify(kFileRenamed, Music("A.mp3"), Music("a.mp3")), 0u);
    EXPECT_EQ(Paths(m_session, m_mix), Musics({"Sub/X/c.mp3", "A.mp3", "Sub2/e.mp3"}))
        << "a new case keeps the file";
}

TEST_F(PlaylistNotifyTest, AFileRenamedToAnotherTypeLeavesAsDeleted)
{
    // The library was opened for ".mp3", so under its new name the file no longer belongs to it.
    stdfs::rename(m_music / "a.mp3", m_music / "a.txt");
    EXPECT_NE(Notify(kFileRenamed, Music("a.txt"), Music("a.mp3")), 0u);
    EXPECT_EQ(Paths(m_session, m_other), (std::vector<std::u16string>{}));
    // The playlist loses its one entry but stays on disk in its empty form.
    EXPECT_EQ(Written(m_other, "Other.pls"), "[Playlist]\r\nNumberOfEntries=0\r\nVersion=2\r\n");
}

TEST_F(PlaylistNotifyTest, ADeletedFileLeavesTheLibraryItsFolderAndEveryPlaylist)
{
    // Makes sure the category exists beforehand; otherwise its absence after the report would
    // prove nothing.
    ASSERT_NE(Folder(u"X"), 0u);
    stdfs::remove(m_music / "Sub" / "X" / "c.mp3");
    EXPECT_NE(Notify(kFileDeleted, Music("Sub/X/c.mp3")), 0u);
    EXPECT_EQ(Folder(u"X"), 0u) << "a folder category left empty goes";
    EXPECT_EQ(Sorted(Paths(m_session, m_library)),
              Sorted(Musics({"a.mp3", "Sub/b.mp3", "Sub2/e.mp3"})));
    EXPECT_EQ(Paths(m_session, m_mix), Musics({"a.mp3", "Sub/b.mp3", "Sub2/e.mp3"}));
    EXPECT_EQ(Written(m_mix, "Mix.pls").find("c.mp3"), std::string::npos);
    EXPECT_EQ(Notify(kFileDeleted, Music("Sub/X/c.mp3")), 0u) << "nothing left to change";
}

TEST_F(PlaylistNotifyTest, AModifiedFileMarksThePlaylistsThatHoldIt)
{
    // Both playlists hold a.mp3, so both must be marked.
    Make("a.mp3", "longer content");
    EXPECT_NE(Notify(kFileModified, Music("a.mp3")), 0u);
    EXPECT_TRUE(api.CheckCategoryChanged(m_session, m_library));
    EXPECT_TRUE(api.CheckCategoryChanged(m_session, m_other));
    EXPECT_TRUE(api.CheckCategoryChanged(m_session, m_mix));
    ClearChanged();
    // Sub2/e.mp3 is in Mix and not in Other, which shows that the mark goes by what a playlist
    // holds. The marks of the first report were cleared just above.
    Make("Sub2/e.mp3", "new");
    Notify(kFileModified, Music("Sub2/e.mp3"));
    EXPECT_FALSE(api.CheckCategoryChanged(m_session, m_other));
    EXPECT_TRUE(api.CheckCategoryChanged(m_session, m_mix));
}

TEST_F(PlaylistNotifyTest, ARemovedFolderTakesItsCategoriesAndEntries)
{
    stdfs::remove_all(m_music / "Sub");
    EXPECT_NE(Notify(kFolderRemoved, Music("Sub")), 0u);
    EXPECT_EQ(Folder(u"Sub"), 0u);
    EXPECT_EQ(Folder(u"X"), 0u);
    // "Sub2" begins with "Sub", so matching folders by a bare prefix would take it too; the match
    // has to end at a path separator.
    EXPECT_NE(Folder(u"Sub2"), 0u) << "a folder whose name begins alike stays";
    EXPECT_EQ(Sorted(Paths(m_session, m_library)), Sorted(Musics({"a.mp3", "Sub2/e.mp3"})));
    EXPECT_EQ(Paths(m_session, m_mix), Musics({"a.mp3", "Sub2/e.mp3"}));
    const std::string saved = Written(m_mix, "Mix.pls");
    EXPECT_EQ(saved.find("Sub/"), std::string::npos);
    EXPECT_NE(saved.find(PathU8("Sub2/e.mp3")), std::string::npos);
}

TEST_F(PlaylistNotifyTest, ARenamedFolderKeepsItsFilesInEveryPlaylist)
{
    // One folder rename and the paths expected in Mix, in order, once it was reported.
    struct Case
    {
        const char* pszOld;
        const char* pszNew;
        std::vector<std::string> mix;
    };
    // The cases build on each other and must stay in this order: the first turns Sub/X into Sub/Y,
    // so after the second the file is at Top/Y/c.mp3.
    const std::vector<Case> cases = {
        {"Sub/X", "Sub/Y", {"Sub/Y/c.mp3", "a.mp3", "Sub/b.mp3", "Sub2/e.mp3"}},
        {"Sub", "Top", {"Top/Y/c.mp3", "a.mp3", "Top/b.mp3", "Sub2/e.mp3"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszOld);
        stdfs::rename(m_music / c.pszOld, m_music / c.pszNew);
        EXPECT_NE(Notify(kFolderRenamed, Music(c.pszNew), Music(c.pszOld)), 0u);
        EXPECT_EQ(Paths(m_session, m_mix), Musics(c.mix));
        // Mix holds every file of the library, so the same list serves for both once the order is
        // set aside.
        EXPECT_EQ(Sorted(Paths(m_session, m_library)), Sorted(Musics(c.mix)));
        EXPECT_NE(Folder(U16(stdfs::path(c.pszNew).filename().string())), 0u)
            << "the folder category is renamed";
        const std::string saved = Written(m_mix, "Mix.pls");
        // The file is checked line by line with its number, so an entry written under another
        // number fails even if its path is right.
        for (std::size_t i = 0; i < c.mix.size(); ++i)
        {
            EXPECT_NE(saved.find("File" + std::to_string(i + 1) + "=" + PathU8(c.mix[i]) + "\r\n"),
                      std::string::npos)
                << c.mix[i];
        }
    }
    EXPECT_EQ(Notify(kFolderRenamed, Music("Gone"), Music("Nothing")), 0u)
        << "a folder that holds nothing of the library changes nothing";
}
// A playlist keeps lines it does not show: entries of other types or of
// missing files, and the notes of its entries. When the folder they name
// is renamed they follow it, in the form they were written in, also when
// the library shows nothing of that folder.
TEST_F(PlaylistNotifyTest, ARenamedFolderMovesTheLinesAPlaylistKeeps)
{
    // Neither text file is of a type the library shows, and nothing else is in Docs, so that
    // folder is known to the session through the playlist's line alone.
    Make("Sub/notes.txt");
    Make("Docs/read.txt");
    const std::string head = "#EXTM3U\r\n#EXTINF:10,Bee\r\n";
    // Builds the playlist's text for the current names of the two folders. It serves as input and
    // as expected result, so anything that changes besides those names fails the test. The
    // gone.mp3 line is relative and must stay so, and the #EXTINF note must stay above its entry.
    const auto keep = [&](const std::string& sub, const std::string& docs)
    {
        return head + PathU8(sub + "/b.mp3") + "\r\n" + PathU8(sub + "/notes.txt") +
               "\r\n../music/" + sub + "/gone.mp3\r\n" + PathU8("Sub2/e.mp3") + "\r\n" +
               PathU8(docs + "/read.txt") + "\r\n";
    };
    WriteList("Keep.m3u", keep("Sub", "Docs"));
    // A second session of its own for ".m3u" lists; the reports below go to it and not to
    // m_session.
    void* session = Open(Music(), Music(), u".mp3", Lists(), u".m3u");
    ASSERT_NE(session, nullptr);
    api.Update(session, api.GetRootID(session), 1);
    const ItemID list = Playlist(session, u"Keep");
    ASSERT_EQ(Paths(session, list), Musics({"Sub/b.mp3", "Sub2/e.mp3"}));
    const auto notify = [&](const char* from, const char* to)
    {
        stdfs::rename(m_music / from, m_music / to);
        const std::u16string path = Music(to);
        api.NotifyFileChange(session, path.c_str(), path.c_str(), Music(from).c_str(),
                             kFolderRenamed);
    };
    // Docs is renamed first, while the library shows nothing of it; Sub follows, with one file
    // shown and two lines that are merely kept.
    notify("Docs", "Papers");
    notify("Sub", "Top");
    EXPECT_EQ(Paths(session, list), Musics({"Top/b.mp3", "Sub2/e.mp3"}));
    EXPECT_EQ(ReadList("Keep.m3u"), keep("Top", "Papers"));
}

} // namespace
} // namespace shelver_test
