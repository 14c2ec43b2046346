// The playlist folder as a tree: the library and its scan, folder
// categories, editing playlists and entries, and the program's own kind.

#include "lib/categories/model/NodeIndex.h"
#include "lib/categories/model/PlaylistYDR.h"
#include "lib/categories/model/Playlists.h"
#include "lib/categories/model/WinFileSys.h"
#include "shelver_fixture.h"

namespace shelver_test
{
namespace
{
// Sets up a small music folder before each test, mostly drives a session over it through the
// exported calls, and compares the tree the session answers with the files and playlists on disk.
// A test writes its playlists and sets hidden folders or parameters before the load that should
// see them, then reaches nodes by index or by label and holds them by ID. The playlist entries are
// full paths, so an entry and a library file can be matched to one node. Two tests build the
// category objects directly instead, for the scan batches and the extension of child playlists.
class PlaylistTreeTest : public ShelverTest
{
protected:
    void SetUp() override
    {
        ShelverTest::SetUp();
        // The contents have lengths 1, 2 and 3 so that a wrong file in the size totals shows in
        // the sum.
        Make("a.mp3", "1");
        Make("Sub/b.mp3", "22");
        Make("Sub/X/c.mp3", "333");
        Make("skip/s.mp3");
        Make("notes.txt");
    }
    // The library is the root's first sub-category, ahead of the playlists. The last argument asks
    // for categories, not files, so the root must have been loaded before this is called.
    ItemID Library(void* session) { return Child(session, api.GetRootID(session), 0, true); }
    std::string Entry(const std::string& relative) const { return PathU8(relative); }
};

TEST_F(PlaylistTreeTest, TheLibraryListsEverySupportedFileBelowTheSource)
{
    WriteList("Mix.pls", "[Playlist]\r\nFile1=" + Entry("Sub/b.mp3") + "\r\n");
    // A file that is nothing but the extension would give a playlist without a name, and old.m3u
    // has another extension than the session's. Neither may appear among the labels below.
    WriteList(".pls", "[Playlist]\r\n");
    WriteList("old.m3u", "#EXTM3U\r\n");
    void* session = OpenPlaylists();
    const ItemID root = api.GetRootID(session);
    EXPECT_EQ(Labels(session, root, true), (std::vector<std::u16string>{u"", u"Mix"}))
        << "the library first, then the playlists named without their extension";
    const ItemID library = Library(session);
    // A folder's own files come before those of its subfolders, and folders sort without regard to
    // case: skip stands before Sub, although an ordinal comparison would put the capital S first.
    // The text file has no supported extension and is left out.
    EXPECT_EQ(Paths(session, library),
              (std::vector<std::u16string>{Music("a.mp3"), Music("skip/s.mp3"), Music("Sub/b.mp3"),
                                           Music("Sub/X/c.mp3")}));
    BYTE flag = 0;
    // Attribute 8 asked of a category answers 2, while an attribute that is served answers 0.
    EXPECT_EQ(api.GetItemAttribute(session, library, 8, &flag), 2)
        << "the library flag is a file attribute";
    const ItemID mix = Playlist(session, u"Mix");
    // Index 2 of the library is Sub/b.mp3, after a.mp3 and skip/s.mp3. The IDs must be equal,
    // since an entry points at the library's node and has no copy of its own.
    EXPECT_EQ(Child(session, mix, 0), Child(session, library, 2))
        << "playlists share the library's nodes";
    WCHAR type[MAX_PATH] = {};
    api.GetExternPlaylistType(session, mix, type);
    EXPECT_EQ(std::u16string(type), u"DYRPlaylist");
    UINT64 size = 0;
    UINT64 free = 0;
    EXPECT_TRUE(api.CheckDeviceInfo(session, root, &size, &free, nullptr));
    // Sub/b.mp3 is in the library and in Mix, yet its 2 bytes count once: the total is 7, not 9.
    EXPECT_EQ(size, 1u + 2u + 3u + 1u) << "the library's files, however many playlists list them";
}

// The PC's Linux file systems tell names apart by letter case, and so does
// the tree: two files whose names differ only in case are two files in the
// library and in every playlist, found, refreshed and removed each alone.
TEST_F(PlaylistTreeTest, FilesWhoseNamesDifferOnlyInCaseAreTwoFiles)
{
    Make("Sub/B.mp3", "4444");
    // The third entry spells the folder SUB, which does not exist on a file system that tells case
    // apart, so only two of the three lines become entries.
    WriteList("Mix.pls", "[Playlist]\r\nFile1=" + Entry("Sub/B.mp3") + "\r\nFile2=" +
                             Entry("Sub/b.mp3") + "\r\nFile3=" + Entry("SUB/b.mp3") + "\r\n");
    void* session = OpenPlaylists();
    const ItemID library = Library(session);
    // Names equal but for case still need a fixed order: the capital B comes before the small b.
    EXPECT_EQ(Paths(session, library),
              (std::vector<std::u16string>{Music("a.mp3"), Music("skip/s.mp3"), Music("Sub/B.mp3"),
                                           Music("Sub/b.mp3"), Music("Sub/X/c.mp3")}));
    const ItemID mix = Playlist(session, u"Mix");
    EXPECT_EQ(Paths(session, mix),
              (std::vector<std::u16string>{Music("Sub/B.mp3"), Music("Sub/b.mp3")}))
        << "a path in other letter case names no file";
    EXPECT_NE(Child(session, mix, 0), Child(session, mix, 1));
    // The 3 has the search compare full paths. It must land on the second entry; a search blind to
    // case would stop at Sub/B.mp3, the first.
    EXPECT_EQ(api.FindItemInFolder(session, mix, Music("Sub/b.mp3").c_str(), 3, 0),
              Child(session, mix, 1));
    EXPECT_EQ(api.GetSameIDCount(session, mix, Music("Sub/B.mp3").c_str()), 1);
    UINT64 size = 0;
    UINT64 free = 0;
    EXPECT_TRUE(api.CheckDeviceInfo(session, api.GetRootID(session), &size, &free, nullptr));
    // Both spellings count with their own lengths, 2 for b and 4 for B, which makes 11 in all.
    EXPECT_EQ(size, 1u + 1u + 2u + 4u + 3u);
    stdfs::remove(m_music / "Sub" / "B.mp3");
    const std::u16string gone = Music("Sub/B.mp3");
    // The file is deleted first, then reported with the same path as old and new. Only the entry
    // for B may leave Mix; its twin b stays.
    api.NotifyFileChange(session, gone.c_str(), gone.c_str(), u"", 3);
    EXPECT_EQ(Paths(session, mix), (std::vector<std::u16string>{Music("Sub/b.mp3")}));
    ASSERT_EQ(api.UpdatePlaylistFile(session, mix), 1);
    // Sub/b.mp3 was File2 and is now written as File1, so the line of the reported file is gone
    // for good. Pruning with kind 9 differs: it keeps such lines.
    EXPECT_NE(ReadList("Mix.pls").find("File1=" + Entry("Sub/b.mp3") + "\r\n"), std::string::npos);
}

TEST_F(PlaylistTreeTest, HiddenFoldersNeverReachTheLibrary)
{
    // Opened without a load, so that the hidden folder is known before the first scan. The update
    // below then builds the library without it.
    void* session = Open(Music(), Music(), u".mp3", Lists(), u".pls");
    // The folder is given with a trailing slash here and without one in
    // EntriesShareTheLibrarysNodes; both forms must hide it.
    ASSERT_EQ(api.AddHideFolder(session, 0, U16(PathU8("skip/")).c_str()), S_OK);
    api.Update(session, api.GetRootID(session), 1);
    EXPECT_EQ(
        Paths(session, Library(session)),
        (std::vector<std::u16string>{Music("a.mp3"), Music("Sub/b.mp3"), Music("Sub/X/c.mp3")}));
    // One folder is hidden already, so these 15 fill the 16 places. The same text is added over
    // and over, which shows that duplicates take a place each.
    for (int i = 1; i < 16; ++i)
    {
        EXPECT_EQ(api.AddHideFolder(session, 1, u"x"), S_OK);
    }
    EXPECT_EQ(api.AddHideFolder(session, 1, u"x"), E_FAIL) << "the 17th";
}

TEST_F(PlaylistTreeTest, TheLibraryScanRunsInBatches)
{
    // With both folders gone, a.mp3 and the two files made below are the only supported ones, so
    // each batch can be counted exactly.
    stdfs::remove_all(m_music / "Sub");
    stdfs::remove_all(m_music / "skip");
    Make("b.mp3");
    Make("c.mp3");
    stdfs::create_directories(U8(Lists()));
    // The categories are given pointers to the view and the index, so both must outlive the tree.
    // That is why the root is destroyed by hand before the end of the test.
    CWinFileSys view;
    CNodeIndex index;
    auto* root = new CPlaylists(&view, &index, Lists());
    root->SetSourcePath(Music());
    EXPECT_EQ(root->AddExtension(u".mp3"), 0);
    EXPECT_EQ(root->ScanNextFolderInCache(true), E_FAIL) << "no sub-categories yet";
    // The update creates the library as the root's first sub-category, which the scan call above
    // lacked.
    root->Update(true);
    auto* library = static_cast<CPlaylists*>(root->GetCategoryArray().front());
    EXPECT_EQ(library->GetFileArray().size(), 3u)
        << "without a limit of its own the library scans at once";
    // One file a batch, from an empty library.
    const INT32 one = 1;
    // Category parameter 13 is the number of files one batch may add. The children are cleared
    // after it is set, since the library was already filled without a limit.
    library->SetParam(13, &one);
    library->ClearChildren();
    library->LoadFiles();
    EXPECT_EQ(library->GetFileArray().size(), 1u);
    EXPECT_FALSE(library->IsLoaded());
    // Each call adds one batch: the count goes from 1 to 2 to 3. With all three files found the
    // library still does not count as loaded, because only a further pass that adds nothing proves
    // the end.
    EXPECT_EQ(root->ScanNextFolderInCache(false), S_OK);
    EXPECT_EQ(library->GetFileArray().size(), 2u);
    EXPECT_EQ(root->ScanNextFolderInCache(false), S_OK);
    EXPECT_EQ(library->GetFileArray().size(), 3u);
    EXPECT_FALSE(library->IsLoaded());
    EXPECT_EQ(root->ScanNextFolderInCache(false), S_OK);
    EXPECT_TRUE(library->IsLoaded()) << "the scan found nothing more";
    // E_FAIL here tells a caller that loops over the scan to stop; it is the normal end and not an
    // error.
    EXPECT_EQ(root->ScanNextFolderInCache(false), E_FAIL) << "the playlists are listed: done";
    EXPECT_TRUE(root->IsLoaded());
    CCategory::Destroy(root);
}

TEST_F(PlaylistTreeTest, TheSessionsBatchLimitScansAtOnceAndHoldsTheTree)
{
    void* session = Open(Music(), Music(), u".mp3", Lists(), u".pls");
    const INT32 limit = 1;
    // The call answers E_FAIL and still takes effect, as the rest of the test relies on. A caller
    // cannot tell from this answer that the limit was refused.
    ASSERT_EQ(api.OperateParam(session, 14, &limit), E_FAIL)
        << "parameter 13 answers false, as designed";
    api.Update(session, api.GetRootID(session), 1);
    // All four files are there after one update despite a limit of 1, unlike the library in the
    // test above, which took one file a call.
    EXPECT_EQ(api.GetNum(session, Library(session), 0), 4);
    const ItemID library = Library(session);
    Make("new.mp3");
    api.Update(session, api.GetRootID(session), 1);
    // The library keeps its ID although a new file lies on disk, so the tree was not rebuilt.
    EXPECT_EQ(Library(session), library) << "a forced update does nothing while the limit holds";
}

TEST_F(PlaylistTreeTest, PruningKeepsTheLinesOfMissingFiles)
{
    WriteList("Mix.pls",
              "[Playlist]\r\nFile1=" + Entry("a.mp3") + "\r\nFile2=" + Entry("Sub/b.mp3") + "\r\n");
    void* session = OpenPlaylists();
    const ItemID mix = Playlist(session, u"Mix");
    stdfs::remove(m_music / "a.mp3");
    // Kind 9 takes no paths: it goes through the playlists and drops the entries whose files are
    // gone. A nonzero answer tells that something changed.
    EXPECT_NE(api.NotifyFileChange(session, u"", u"", u"", 9), 0u);
    EXPECT_TRUE(api.CheckCategoryChanged(session, mix));
    EXPECT_EQ(Paths(session, mix), (std::vector<std::u16string>{Music("Sub/b.mp3")}));
    // Pruning works on playlists alone, so the library still counts the deleted a.mp3 among its
    // four.
    EXPECT_EQ(api.GetNum(session, Library(session), 0), 4) << "the library is untouched";
    ASSERT_EQ(api.UpdatePlaylistFile(session, mix), 1);
    // The entry is hidden from the tree but remembered, and saving writes it back in its old place
    // as File1. A file that is only away for a while is thus not lost from the list.
    EXPECT_NE(ReadList("Mix.pls").find("File1=" + Entry("a.mp3") + "\r\n"), std::string::npos);
}

class FolderViewTest : public PlaylistTreeTest
{
protected:
    // Session parameter 5 gives the library a sub-category for each folder, and parameter 6 turns
    // on folder mode, where a new category is a folder on disk. Both are set before the update, so
    // that the first load builds the tree with them.
    void* OpenFolderView(bool folderMode = false)
    {
        void* session = Open(Music(), Music(), u".mp3", Lists(), u".pls");
        const BYTE on = 1;
        EXPECT_EQ(api.OperateParam(session, 5, &on), S_OK);
        if (folderMode)
        {
            EXPECT_EQ(api.OperateParam(session, 6, &on), S_OK);
        }
        api.Update(session, api.GetRootID(session), 1);
        return session;
    }
};

TEST_F(FolderViewTest, FoldersHoldTheLibrarysFilesOfTheirFolder)
{
    stdfs::remove_all(m_music / "skip");
    void* session = OpenFolderView();
    const ItemID library = Library(session);
    // The folder categories form a flat list under the library: X stands beside Sub, although on
    // disk it lies inside it. The first one is the top folder itself.
    EXPECT_EQ(Labels(session, library, true),
              (std::vector<std::u16string>{u"music", u"Sub", u"X"}));
    const ItemID sub = Child(session, library, 1, true);
    // A folder category holds only the files directly in it, so Sub/X/c.mp3 is missing here.
    EXPECT_EQ(Paths(session, sub), (std::vector<std::u16string>{Music("Sub/b.mp3")}));
    // With skip removed, index 1 of the library's files is Sub/b.mp3. The folder shares that node
    // as a playlist does.
    EXPECT_EQ(Child(session, sub, 0), Child(session, library, 1));
    UINT64 folderTime = 0;
    UINT64 fileTime = 0;
    api.GetItemAttribute(session, sub, 6, &folderTime);
    api.GetItemAttribute(session, Child(session, sub, 0), 6, &fileTime);
    // Sub holds a single file, so the earliest time is that file's own and the two must be equal.
    EXPECT_EQ(folderTime, fileTime) << "a folder category carries its files' earliest time";
    EXPECT_FALSE(api.CheckOperateState(session, sub, 6)) << "below the top folder";
}

TEST_F(FolderViewTest, RenamingAFolderKeepsItsFilesInThePlaylists)
{
    WriteList("Mix.pls", "[Playlist]\r\nFile1=" + Entry("Sub/X/c.mp3") +
                             "\r\nFile2=" + Entry("a.mp3") + "\r\n");
    void* session = OpenFolderView();
    const ItemID library = Library(session);
    const ItemID x = Child(session, library, 3, true);
    // Index 3 follows music, skip and Sub. The label is asserted before the rename, so that a
    // changed order ends the test instead of renaming another folder.
    ASSERT_EQ(Text(session, x), u"X");
    ASSERT_TRUE(api.RenameCategory(session, x, u"Y"));
    EXPECT_TRUE(stdfs::exists(m_music / "Sub" / "Y" / "c.mp3"));
    EXPECT_EQ(Text(session, x), u"Y");
    // The category and its files keep their nodes; only the paths below the renamed folder change,
    // here and in Mix.
    EXPECT_EQ(Paths(session, x), (std::vector<std::u16string>{Music("Sub/Y/c.mp3")}));
    const ItemID mix = Playlist(session, u"Mix");
    EXPECT_EQ(Paths(session, mix),
              (std::vector<std::u16string>{Music("Sub/Y/c.mp3"), Music("a.mp3")}));
    // No call to UpdatePlaylistFile was made: the rename itself saves the lists it touches, or
    // they would point at a folder that no longer exists.
    EXPECT_NE(ReadList("Mix.pls").find("File1=" + Entry("Sub/Y/c.mp3") + "\r\n"), std::string::npos)
        << "the playlist was written with the new path";
}

TEST_F(FolderViewTest, RemovingAFolderCategoryDeletesTheFolderAndItsEntries)
{
    WriteList("Mix.pls", "[Playlist]\r\nFile1=" + Entry("Sub/X/c.mp3") +
                             "\r\nFile2=" + Entry("a.mp3") + "\r\n");
    void* session = OpenFolderView();
    const ItemID library = Library(session);
    const ItemID sub = Child(session, library, 2, true);
    ASSERT_EQ(Text(session, sub), u"Sub");
    ASSERT_TRUE(api.RemoveCategory(session, sub));
    EXPECT_FALSE(stdfs::exists(m_music / "Sub"));
    // X goes together with Sub, since its folder lay inside the deleted one.
    EXPECT_EQ(Labels(session, library, true), (std::vector<std::u16string>{u"music", u"skip"}));
    EXPECT_EQ(Paths(session, library),
              (std::vector<std::u16string>{Music("a.mp3"), Music("skip/s.mp3")}));
    EXPECT_EQ(Paths(session, Playlist(session, u"Mix")),
              (std::vector<std::u16string>{Music("a.mp3")}));
    // Deleting the top folder would take all the music with it, so the call must refuse and leave
    // a.mp3 on disk.
    EXPECT_FALSE(api.RemoveCategory(session, Child(session, library, 0, true)))
        << "the top folder is the whole library";
    EXPECT_TRUE(stdfs::exists(m_music / "a.mp3"));
}

TEST_F(FolderViewTest, FolderModeMakesFolders)
{
    void* session = OpenFolderView(true);
    // The name is a full folder path and the parent passed is the root, yet the new category lands
    // under the library, labelled with the last part of the path.
    const ItemID made =
        api.NewCategory(session, api.GetRootID(session), U16(PathU8("Fresh/")).c_str());
    ASSERT_NE(made, 0u);
    EXPECT_TRUE(stdfs::is_directory(m_music / "Fresh"));
    EXPECT_EQ(Text(session, made), u"Fresh");
    EXPECT_EQ(api.GetParentID(session, made), Library(session));
}

TEST_F(PlaylistTreeTest, NewPlaylistsComeAfterTheOthersAndNeverReplaceOne)
{
    WriteList("Old.pls", "[Playlist]\r\nFile1=" + Entry("a.mp3") + "\r\n");
    void* session = OpenPlaylists();
    const ItemID root = api.GetRootID(session);
    EXPECT_EQ(api.NewCategory(session, root, u""), 0u);
    EXPECT_EQ(api.GetLastError(session), 1u);
    // A Linux file name holds at most 255 bytes, so 256 letters cannot become a file even before
    // the extension is added.
    EXPECT_EQ(api.NewCategory(session, root, std::u16string(256, u'n').c_str()), 0u);
    EXPECT_EQ(api.GetLastError(session), 5u);
    EXPECT_EQ(api.NewCategory(session, root, u"Old"), 0u);
    EXPECT_EQ(api.GetLastError(session), 6u) << "a file of that name is there";
    EXPECT_EQ(ReadList("Old.pls"), "[Playlist]\r\nFile1=" + Entry("a.mp3") + "\r\n");
    const ItemID made = api.NewCategory(session, root, u"New");
    ASSERT_NE(made, 0u);
    // A success sets the last error back to 0, clearing the 6 of the attempt before.
    EXPECT_EQ(api.GetLastError(session), 0u);
    ItemID fresh[4] = {};
    // The root has three sub-categories. Only the library and Old are still new to the caller,
    // because NewCategory already returned the ID of the third.
    EXPECT_EQ(api.GetNextNewItems(session, root, 4, fresh, 1), 2)
        << "the new one was handed out already";
    EXPECT_EQ(Labels(session, root, true), (std::vector<std::u16string>{u"", u"Old", u"New"}));
}

TEST_F(PlaylistTreeTest, PlaylistsAreRenamedAndRemovedWithTheirFiles)
{
    WriteList("One.pls", "[Playlist]\r\n");
    WriteList("Two.pls", "[Playlist]\r\n");
    void* session = OpenPlaylists();
    const ItemID one = Playlist(session, u"One");
    // Two.pls exists, so the rename must fail with 6, the same code as for a new playlist, and not
    // overwrite that file.
    EXPECT_FALSE(api.RenameCategory(session, one, u"Two"));
    EXPECT_EQ(api.GetLastError(session), 6u);
    EXPECT_TRUE(api.RenameCategory(session, one, u"Three"));
    EXPECT_TRUE(stdfs::exists(U8(Lists("Three.pls"))));
    // The ID survives the rename, and text 3 gives the full path of the renamed file.
    EXPECT_EQ(Text(session, one, 3), Lists("Three.pls"));

    BreakTheTrash();
    // The category may leave the tree only once its file is gone. Otherwise the playlist would
    // vanish here and come back at the next load.
    EXPECT_FALSE(api.RemoveCategory(session, one)) << "the file cannot be deleted";
    EXPECT_NE(Playlist(session, u"Three"), 0u);
    // Clears what blocked the trash, so the same removal can now succeed.
    stdfs::remove(*platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData) / "Trash");
    EXPECT_TRUE(api.RemoveCategory(session, one));
    EXPECT_FALSE(stdfs::exists(U8(Lists("Three.pls"))));
    EXPECT_EQ(Playlist(session, u"Three"), 0u);
    EXPECT_FALSE(api.CheckValidID(session, one, 1));
}

TEST_F(PlaylistTreeTest, EntriesShareTheLibrarysNodes)
{
    WriteList("Mix.pls", "[Playlist]\r\n");
    void* session = Open(Music(), Music(), u".mp3", Lists(), u".pls");
    ASSERT_EQ(api.AddHideFolder(session, 0, U16(PathU8("skip")).c_str()), S_OK);
    api.Update(session, api.GetRootID(session), 1);
    const ItemID mix = Playlist(session, u"Mix");
    // The file exists and has a supported extension, but a hidden folder is closed to playlists
    // too, so the insert answers 0.
    EXPECT_EQ(api.InsertMedia(session, mix, U16(Entry("skip/s.mp3")).c_str()), 0u)
        << "a hidden folder";
    const ItemID first = api.InsertMedia(session, mix, U16(Entry("a.mp3")).c_str());
    const ItemID second = api.InsertMedia(session, mix, U16(Entry("a.mp3")).c_str());
    EXPECT_EQ(first, second) << "one node for one file";
    EXPECT_EQ(api.GetNum(session, mix, 0), 2);
    EXPECT_EQ(api.GetSameIDCount(session, mix, U16(Entry("a.mp3")).c_str()), 2);
    // Takes out one entry, not every entry of that node: the count falls from 2 to 1.
    EXPECT_EQ(api.RemoveMedia(session, mix, first), 1);
    EXPECT_TRUE(api.CheckValidID(session, first, 0))
        << "still held by the library and the other entry";
    EXPECT_TRUE(stdfs::exists(m_music / "a.mp3")) << "removing an entry leaves the file";
    EXPECT_EQ(api.GetNum(session, mix, 0), 1);
}

TEST_F(PlaylistTreeTest, RenamingMediaKeepsTheirExtensionAndPlaylists)
{
    WriteList("Mix.pls", "[Playlist]\r\nFile1=" + Entry("a.mp3") + "\r\n");
    Make("ab", "x");
    void* session = OpenPlaylists();
    const ItemID mix = Playlist(session, u"Mix");
    const ItemID a = Child(session, mix, 0);
    // The new name is given without an extension; the file keeps its own and becomes Renamed.mp3.
    EXPECT_TRUE(api.RenameMedia(session, a, u"Renamed"));
    EXPECT_TRUE(stdfs::exists(m_music / "Renamed.mp3"));
    EXPECT_EQ(Text(session, a), u"Renamed.mp3");
    EXPECT_EQ(api.GetNum(session, mix, 0), 1);
    EXPECT_NE(ReadList("Mix.pls").find("File1=" + Entry("Renamed.mp3") + "\r\n"), std::string::npos)
        << "the playlist follows the file";
    EXPECT_FALSE(api.RenameMedia(session, a, u""));
}

TEST_F(PlaylistTreeTest, TheExtensionParameterReachesEveryPlaylist)
{
    WriteList("Mix.pls", "[Playlist]\r\n");
    void* session = OpenPlaylists();
    // Session parameter 9 takes the extension for playlist files. A playlist made afterwards is
    // stored as Other.m3u, though the session was opened for another kind.
    EXPECT_EQ(api.OperateParam(session, 9, u".m3u"), S_OK);
    const ItemID made = api.NewCategory(session, api.GetRootID(session), u"Other");
    ASSERT_NE(made, 0u);
    EXPECT_TRUE(stdfs::exists(U8(Lists("Other.m3u"))));
}

TEST_F(PlaylistTreeTest, TheProgramsOwnKindIsPlsUnderItsExtension)
{
    WriteList("Mine.tsy", "[Playlist]\r\nFile1=" + Entry("a.mp3") + "\r\n");
    WriteList("Other.pls", "[Playlist]\r\n");
    WriteList(".tsy", "[Playlist]\r\n");
    // The extension is given in capitals and must still match the files on disk, which carry it in
    // small letters.
    void* session = OpenPlaylists(u".TSY");
    const ItemID root = api.GetRootID(session);
    EXPECT_EQ(Labels(session, root, true), (std::vector<std::u16string>{u"", u"Mine"}));
    const ItemID made = api.NewCategory(session, root, u"New");
    ASSERT_NE(made, 0u);
    // A new playlist of this kind is written at once as an empty list in the pls format, not left
    // until the first entry.
    EXPECT_EQ(ReadList("New.tsy"), "[Playlist]\r\nNumberOfEntries=0\r\nVersion=2\r\n");
    EXPECT_TRUE(api.SetOperateState(session, Playlist(session, u"Mine"), 12, 0));
    EXPECT_TRUE(stdfs::exists(U8(Lists("Mine.attr"))));
}

TEST_F(PlaylistTreeTest, ChildrenOfTheProgramsKindKeepItsExtension)
{
    CWinFileSys view;
    CNodeIndex index;
    for (const bool own : {true, false})
    {
        CPlaylists* root =
            own ? new CPlaylistYDR(&view, &index, Lists()) : new CPlaylists(&view, &index, Lists());
        // Category parameter 7 sets the extension. A child of the plain kind inherits .xyz, while
        // a child of the program's own kind stays with .tsy whatever its parent was given.
        root->SetParam(7, u".xyz");
        CCategory* child = root->CreateChildCategory(Lists("c"));
        EXPECT_EQ(child->GetPlaylistExt(), own ? u".tsy" : u".xyz");
        // The created child is not attached to the root, so each of the two is destroyed on its
        // own.
        CCategory::Destroy(child);
        CCategory::Destroy(root);
    }
}
} // namespace
} // namespace shelver_test
