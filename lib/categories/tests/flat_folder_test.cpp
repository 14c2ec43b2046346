// Flat folder sessions (no playlist extension) through the exports: every
// folder with media side by side below the root, edits on disk through the
// view, and the change notifications that keep the tree current.

#include "lib/categories/tests/shelver_fixture.h"

#include <algorithm>

namespace shelver_test
{
namespace
{
// The kinds of change that Notify passes as the last argument of NotifyFileChange. They cross the
// export as plain numbers, so they have to agree with the library's own values; 2 is not used by
// these tests.
constexpr INT32 kFileAdded = 0;
constexpr INT32 kFileRenamed = 1;
constexpr INT32 kFileDeleted = 3;
constexpr INT32 kFolderAdded = 4;
constexpr INT32 kFolderRenamed = 5;
constexpr INT32 kFolderRemoved = 6;

// The helpers name files and folders by their path relative to the music folder and find
// categories by full path, because labels such as "c" need not be unique across a flat list.
class FlatFolderTest : public ShelverTest
{
protected:
    void* OpenFlat()
    {
        // The empty playlist folder and extension are what make this a flat folder session. Files
        // made before this call are found by the update below; later ones have to be reported
        // through Notify or InsertMedia.
        void* session = Open(Music(), Music(), u".mp3;.wma", u"", u"");
        // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // here and the null check keeps the update from running without a session.
        EXPECT_NE(session, nullptr);
        if (session != nullptr)
        {
            api.Update(session, api.GetRootID(session), 1);
        }
        return session;
    }
    // The folders shown below the root, by path, the root folder's own first.
    std::vector<std::u16string> Folders(void* session)
    {
        std::vector<std::u16string> folders;
        const ItemID root = api.GetRootID(session);
        for (int i = 0; i < api.GetNum(session, root, 1); ++i)
        {
            folders.push_back(Text(session, Child(session, root, i, true), 3));
        }
        // The first entry keeps its place because the tests expect the root folder's own category
        // at index 0. The others are sorted so that the order of the tree does not matter: music,
        // p, a/b/c becomes music, a/b/c, p. The size check also keeps begin() + 1 valid when
        // nothing is listed.
        if (folders.size() > 1)
        {
            std::sort(folders.begin() + 1, folders.end());
        }
        return folders;
    }
    // Searches only what the root shows. A category that exists but is still hidden for want of
    // media gives 0, the same as a folder that is not known at all.
    ItemID Folder(void* session, const std::string& relative)
    {
        const std::u16string path = Music(relative);
        const ItemID root = api.GetRootID(session);
        for (int i = 0; i < api.GetNum(session, root, 1); ++i)
        {
            const ItemID child = Child(session, root, i, true);
            if (Text(session, child, 3) == path)
            {
                return child;
            }
        }
        return 0;
    }
    ItemID File(void* session, ItemID folder, const std::string& relative)
    {
        // The 3 selects the path as the text to compare, as in the calls to Text above. The result
        // is 0 when the folder does not show the file.
        return api.FindItemInFolder(session, folder, Music(relative).c_str(), 3, 0);
    }
    ItemID Notify(void* session, const std::string& path, INT32 kind,
                  const std::string& oldPath = {})
    {
        const std::u16string key = Music(path);
        // Music() without a name stands for the music folder itself, so an empty old path is
        // passed on as an empty text instead of being turned into that folder.
        const std::u16string old = oldPath.empty() ? u"" : Music(oldPath);
        return api.NotifyFileChange(session, key.c_str(), key.c_str(), old.c_str(), kind);
    }
};

TEST_F(FlatFolderTest, EveryFolderWithMediaStandsBesideTheOthers)
{
    Make("a/b/c/deep.mp3");
    Make("a/b/c/deeper.wma");
    Make("a/b/notes.txt");
    Make("p/q.mp3");
    void* session = OpenFlat();
    // The root folder's own category stays, empty; folders without media
    // do not show, but the folders below them do.
    EXPECT_EQ(Folders(session), (std::vector<std::u16string>{Music(), Music("a/b/c"), Music("p")}));
    const ItemID root = api.GetRootID(session);
    EXPECT_EQ(api.GetNum(session, Child(session, root, 0, true), 0), 0);
    const ItemID c = Folder(session, "a/b/c");
    EXPECT_EQ(Text(session, c), u"c");
    std::vector<std::u16string> paths = Paths(session, c);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths,
              (std::vector<std::u16string>{Music("a/b/c/deep.mp3"), Music("a/b/c/deeper.wma")}));
    UINT64 size = 0;
    // The size of a category is that of the files it shows.
    api.CheckDeviceInfo(session, root, &size, nullptr, nullptr);
    // The three shown files add up to 3. The text file was made the same way and would push the
    // sum higher if it were counted.
    EXPECT_EQ(size, 3u);
}

TEST_F(FlatFolderTest, RenamingAFileKeepsItsExtension)
{
    Make("p/song.mp3");
    Make("p/tune.mp3");
    void* session = OpenFlat();
    const ItemID p = Folder(session, "p");
    struct Case
    {
        const char* file;
        const char16_t* newName;
        const char* onDisk;
    };
    // The first name has no extension and gets the old one. The second brings its own in capitals,
    // which must count as the same extension: the result is again.MP3, not again.MP3.mp3.
    for (const Case& c : {Case{"p/song.mp3", u"later", "p/later.mp3"},
                          Case{"p/tune.mp3", u"again.MP3", "p/again.MP3"}})
    {
        SCOPED_TRACE(c.onDisk);
        const ItemID file = File(session, p, c.file);
        ASSERT_NE(file, 0u);
        EXPECT_TRUE(api.RenameMedia(session, file, c.newName));
        EXPECT_TRUE(stdfs::exists(PathU8(c.onDisk)));
        EXPECT_FALSE(stdfs::exists(PathU8(c.file)));
        // The item keeps its ID through the rename; only its path changes.
        EXPECT_EQ(Text(session, file, 3), Music(c.onDisk));
    }
}

TEST_F(FlatFolderTest, InsertTakesOnlyFilesOfTheFoldersOwnFolder)
{
    Make("p/one.mp3");
    Make("r/other.mp3");
    void* session = OpenFlat();
    const ItemID p = Folder(session, "p");
    Make("p/two.mp3");
    // The file exists and has a listed extension, yet it lies in r, so the category of p refuses
    // it with 0.
    EXPECT_EQ(api.InsertMedia(session, p, Music("r/other.mp3").c_str()), 0u);
    const ItemID two = api.InsertMedia(session, p, Music("p/two.mp3").c_str());
    ASSERT_NE(two, 0u);
    EXPECT_EQ(File(session, p, "p/two.mp3"), two);
}

TEST_F(FlatFolderTest, RemovingTheLastFileTakesTheFolderOffTheRoot)
{
    Make("p/only.mp3");
    void* session = OpenFlat();
    const ItemID p = Folder(session, "p");
    EXPECT_EQ(api.RemoveMedia(session, p, File(session, p, "p/only.mp3")), 1);
    EXPECT_FALSE(stdfs::exists(PathU8("p/only.mp3")));
    EXPECT_EQ(Folders(session), std::vector<std::u16string>{Music()});
}

TEST_F(FlatFolderTest, ANewFolderShowsOnceItHasMedia)
{
    void* session = OpenFlat();
    const ItemID root = api.GetRootID(session);
    const ItemID fresh = api.NewCategory(session, root, u"fresh");
    ASSERT_NE(fresh, 0u);
    EXPECT_TRUE(stdfs::is_directory(PathU8("fresh")));
    // The directory is already on disk, but the category stays off the root until a file is
    // reported in it. The ID handed out above remains valid and is the one shown later.
    EXPECT_EQ(Folders(session), std::vector<std::u16string>{Music()});
    Make("fresh/new.mp3");
    EXPECT_NE(Notify(session, "fresh/new.mp3", kFileAdded), 0u);
    EXPECT_EQ(Folders(session), (std::vector<std::u16string>{Music(), Music("fresh")}));
    EXPECT_EQ(Folder(session, "fresh"), fresh);
    // Asking for the same folder again gives the same category.
    EXPECT_EQ(api.NewCategory(session, root, u"fresh"), fresh);
}

TEST_F(FlatFolderTest, NotificationsKeepTheTreeCurrent)
{
    Make("p/one.mp3");
    Make("p/two.mp3");
    void* session = OpenFlat();
    const ItemID p = Folder(session, "p");

    // A folder tree that appears: its folders with media show, once each.
    Make("n/m/new.mp3");
    Make("n/skip.txt");
    EXPECT_NE(Notify(session, "n", kFolderAdded), 0u);
    EXPECT_NE(Notify(session, "n", kFolderAdded), 1u);
    // The second notification for n added nothing twice. The folder n itself is missing because it
    // holds only a text file.
    EXPECT_EQ(Folders(session), (std::vector<std::u16string>{Music(), Music("n/m"), Music("p")}));

    // In each step the disk is changed first and the library told afterwards, since a notification
    // reports something that has already happened.
    stdfs::rename(PathU8("p/one.mp3"), PathU8("p/uno.mp3"));
    Notify(session, "p/uno.mp3", kFileRenamed, "p/one.mp3");
    EXPECT_NE(File(session, p, "p/uno.mp3"), 0u);
    EXPECT_EQ(File(session, p, "p/one.mp3"), 0u);

    stdfs::remove(PathU8("p/uno.mp3"));
    Notify(session, "p/uno.mp3", kFileDeleted);
    stdfs::remove(PathU8("p/two.mp3"));
    Notify(session, "p/two.mp3", kFileDeleted);
    // After the rename p held uno.mp3 and two.mp3. Only when both are reported gone does p leave
    // the root.
    EXPECT_EQ(Folders(session), (std::vector<std::u16string>{Music(), Music("n/m")}));

    stdfs::remove_all(PathU8("n"));
    // The notice names n, which was never shown itself; n/m has to go because it lies below.
    Notify(session, "n", kFolderRemoved);
    EXPECT_EQ(Folders(session), std::vector<std::u16string>{Music()});
}

TEST_F(FlatFolderTest, ARenamedFolderMovesItsFoldersAndFilesButNotItsNamesakes)
{
    Make("a/one.mp3");
    Make("a/below/two.mp3");
    Make("ab/three.mp3");
    void* session = OpenFlat();
    stdfs::rename(PathU8("a"), PathU8("z"));
    // One notice for the top folder has to move a/below as well. The folder ab tests the path
    // comparison: it begins with the same letter but is not below a, and a plain prefix match
    // would turn it into zb.
    EXPECT_NE(Notify(session, "z", kFolderRenamed, "a"), 0u);
    EXPECT_EQ(Folders(session),
              (std::vector<std::u16string>{Music(), Music("ab"), Music("z"), Music("z/below")}));
    EXPECT_NE(File(session, Folder(session, "z/below"), "z/below/two.mp3"), 0u);
    EXPECT_EQ(Text(session, Folder(session, "z")), u"z");
    EXPECT_NE(File(session, Folder(session, "ab"), "ab/three.mp3"), 0u);
}

TEST_F(FlatFolderTest, RenamingAFolderCategoryRenamesItOnDiskWithTheFoldersBelow)
{
    Make("a/one.mp3");
    Make("a/below/two.mp3");
    void* session = OpenFlat();
    // Here the library renames the folder on disk itself, where the test before did so and only
    // reported it.
    ASSERT_TRUE(api.RenameCategory(session, Folder(session, "a"), u"z"));
    EXPECT_TRUE(stdfs::exists(PathU8("z/below/two.mp3")));
    EXPECT_EQ(Folders(session),
              (std::vector<std::u16string>{Music(), Music("z"), Music("z/below")}));
    const ItemID below = Folder(session, "z/below");
    EXPECT_NE(File(session, below, "z/below/two.mp3"), 0u);
    // The folder category lists its folder where it is now.
    Make("z/below/new.mp3");
    // A folder category takes only files of its own folder, so this insert succeeds only if the
    // category below has taken over the path z/below. With a/below still in place it would answer
    // 0.
    EXPECT_NE(api.InsertMedia(session, below, Music("z/below/new.mp3").c_str()), 0u);
}

TEST_F(FlatFolderTest, RemovingAFolderCategoryDeletesItAndWhatWasBelow)
{
    Make("a/one.mp3");
    Make("a/below/two.mp3");
    Make("p/three.mp3");
    void* session = OpenFlat();
    // The category a/below is a separate entry on the root, but its folder goes with a, so both
    // must disappear while p stays.
    EXPECT_TRUE(api.RemoveCategory(session, Folder(session, "a")));
    EXPECT_FALSE(stdfs::exists(PathU8("a")));
    EXPECT_EQ(Folders(session), (std::vector<std::u16string>{Music(), Music("p")}));
}
} // namespace
} // namespace shelver_test
