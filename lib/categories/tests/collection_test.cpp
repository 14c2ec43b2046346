/*
 * Runs a collection tree over a real folder of media files and checks that its files and
 * sub-collections follow the disk. SetUp writes the files and loads the root with a forced update,
 * and Sub() then loads a sub-collection on demand. Most changes are made on disk first and then
 * reported to the root through Notify(), which answers with the ID of a category that changed, or
 * 0 for none. The root works on a view and an index owned by the fixture, so it has to be
 * destroyed before them.
 */
#include "lib/categories/model/Collection.h"
#include "lib/categories/model/NodeIndex.h"
#include "lib/categories/model/WinFileSys.h"
#include "platform/fs/known_folders.h"
#include "shelver_fixture.h"

#include <unistd.h>

namespace shelver_test
{
namespace
{
class CollectionTest : public ShelverTest
{
protected:
    void SetUp() override
    {
        ShelverTest::SetUp();
        Make("a.mp3", "aa");
        // A file the filter must leave out. Album/Disc below lies two levels down, to show which
        // collection takes in deeper files.
        Make("notes.txt");
        Make("Album/c.mp3", "c");
        Make("Album/Disc/d.mp3", "d");
        Make("Other/e.mp3", "e");
        m_root = new CCollection(&m_view, &m_index, Music());
        m_root->SetSourcePath(Music());
        m_root->SetCategoryPath(Music());
        // The filter is set before the first update, so notes.txt is never loaded.
        EXPECT_EQ(m_root->AddExtension(u".mp3"), 0);
        m_root->Update(true);
    }
    void TearDown() override
    {
        // The root holds the addresses of m_view and m_index, which are still alive here because
        // members are destroyed only after TearDown.
        CCategory::Destroy(m_root);
        ShelverTest::TearDown();
    }

    static std::vector<std::u16string> Files(const CCategory& category)
    {
        std::vector<std::u16string> names;
        for (CFileNode* file : category.GetFileArray())
        {
            names.push_back(file->GetLabel());
        }
        return names;
    }
    static std::vector<std::u16string> Folders(const CCategory& category)
    {
        std::vector<std::u16string> names;
        for (CCategory* child : category.GetCategoryArray())
        {
            names.push_back(child->GetLabel());
        }
        return names;
    }
    CCategory* Sub(int index)
    {
        // The index follows the current order of the sub-collections and is not checked, so the
        // entry must exist. Update() loads the files before the sub-collection is handed out.
        CCategory* sub = m_root->GetCategoryArray()[index];
        sub->Update(false);
        return sub;
    }
    ItemID Notify(const std::u16string& key, int kind, const std::u16string& oldPath = {})
    {
        // The key goes in as both of the first two arguments. The old path is given for renames
        // only and is empty for the other kinds.
        return m_root->NotifyFileChange(key, key, oldPath, kind);
    }

    CWinFileSys m_view;
    CNodeIndex m_index;
    CCollection* m_root = nullptr;
};

TEST_F(CollectionTest, RootShowsItsFolderAndSubCollectionsEverythingBelowTheirs)
{
    // The root lists just a.mp3 from its own folder, while Album also lists d.mp3 from Album/Disc.
    // Disc therefore does not appear as a sub-collection of the root.
    EXPECT_EQ(Files(*m_root), (std::vector<std::u16string>{u"a.mp3"}));
    EXPECT_EQ(Folders(*m_root), (std::vector<std::u16string>{u"Album", u"Other"}));
    EXPECT_EQ(Files(*Sub(0)), (std::vector<std::u16string>{u"c.mp3", u"d.mp3"}));
    EXPECT_EQ(Sub(0)->GetTypeKey(), u"Normal");
    EXPECT_EQ(Sub(0)->GetCategoryPath(), Music("Album"));
}

TEST_F(CollectionTest, ReloadsKeepTheIdsOfWhatIsStillThere)
{
    const ItemID a = m_root->GetFileArray()[0]->GetID();
    const ItemID album = m_root->GetCategoryArray()[0]->GetID();
    // The new name sorts behind a.mp3, so index 0 still means the same file when the IDs are
    // compared.
    Make("z.mp3");
    stdfs::remove_all(m_music / "Other");
    m_root->Update(true);
    EXPECT_EQ(Files(*m_root), (std::vector<std::u16string>{u"a.mp3", u"z.mp3"}));
    EXPECT_EQ(m_root->GetFileArray()[0]->GetID(), a);
    EXPECT_EQ(Folders(*m_root), (std::vector<std::u16string>{u"Album"}));
    EXPECT_EQ(m_root->GetCategoryArray()[0]->GetID(), album);
    stdfs::remove_all(m_music);
    m_root->Update(true);
    EXPECT_TRUE(m_root->GetFileArray().empty()) << "a folder that cannot be listed has no files";
    EXPECT_EQ(Folders(*m_root), (std::vector<std::u16string>{u"Album"}))
        << "sub-collections stay when the root cannot be listed";
}

TEST_F(CollectionTest, NewFoldersComeBeforePlugInCollections)
{
    FileItemInfo plugin;
    plugin.strPath = u"plugin";
    // The plug-in entry has a path but no name, which is why it shows up as an empty label in the
    // lists below. It is appended at the end, so back() reaches it for the type key.
    ASSERT_TRUE(m_root->AddSubCategory(plugin, true));
    m_root->GetCategoryArray().back()->SetTypeKey(u"Lists+Reelport.dll");
    int error = 0;
    // The trailing slash is dropped: the label and the folder are both "New".
    const ItemID made = m_root->NewCategory(u"New/", &error);
    ASSERT_NE(made, 0u);
    EXPECT_TRUE(stdfs::is_directory(m_music / "New"));
    EXPECT_EQ(Folders(*m_root), (std::vector<std::u16string>{u"Album", u"Other", u"New", u""}));
    EXPECT_EQ(m_root->NewCategory(u"New", &error), 0u);
    EXPECT_EQ(error, kViewFailed) << "the folder exists";
}

TEST_F(CollectionTest, EachNewFolderComesBeforeEveryPlugInCollection)
{
    // Two plug-in entries show that a new folder goes before the first of them. The list starts as
    // Album, Other, "", "". New lands at index 2 and Newer at 3, which moves the plug-ins to 4 and
    // 5.
    for (const char16_t* name : {u"first", u"second"})
    {
        FileItemInfo plugin;
        plugin.strPath = name;
        ASSERT_TRUE(m_root->AddSubCategory(plugin, true));
        m_root->GetCategoryArray().back()->SetTypeKey(u"Lists+Reelport.dll");
    }
    int error = 0;
    ASSERT_NE(m_root->NewCategory(u"New", &error), 0u);
    ASSERT_NE(m_root->NewCategory(u"Newer", &error), 0u);
    EXPECT_EQ(Folders(*m_root),
              (std::vector<std::u16string>{u"Album", u"Other", u"New", u"Newer", u"", u""}));
    const std::vector<CCategory*>& folders = m_root->GetCategoryArray();
    EXPECT_TRUE(folders[4]->IsExternCollection() && folders[5]->IsExternCollection());
}

TEST_F(CollectionTest, RemovingASubCollectionDeletesItsFolderOrNothing)
{
    const stdfs::path trash =
        *platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData) / "Trash";
    const ItemID other = m_root->GetCategoryArray()[1]->GetID();
    BreakTheTrash();
    // A failed removal must change neither side: the sub-collection stays in the tree and its file
    // stays on disk.
    EXPECT_FALSE(m_root->RemoveCategory(other, true)) << "the folder cannot go to the trash";
    EXPECT_EQ(Folders(*m_root), (std::vector<std::u16string>{u"Album", u"Other"}));
    EXPECT_TRUE(stdfs::exists(m_music / "Other" / "e.mp3"));
    // Clearing what blocks the trash path lets the same call succeed, with the same ID.
    stdfs::remove(trash);
    EXPECT_TRUE(m_root->RemoveCategory(other, true));
    EXPECT_EQ(Folders(*m_root), (std::vector<std::u16string>{u"Album"}));
    EXPECT_TRUE(stdfs::exists(trash / "files" / "Other" / "e.mp3"));
    // The index must forget the ID along with the node, or a later lookup would return a destroyed
    // category.
    EXPECT_EQ(m_index.Find(other), nullptr);
}

TEST_F(CollectionTest, MediaAreInsertedRenamedAndRemovedOnDisk)
{
    CCategory* album = Sub(0);
    // a.mp3 does exist, but in the root's folder and not in Album.
    EXPECT_EQ(album->InsertMedia(u"a.mp3"), 0u) << "not in the collection's folder";
    Make("Album/n.mp3");
    EXPECT_EQ(album->InsertMedia(u"N.MP3"), 0u) << "a PC folder tells names apart by case";
    const ItemID inserted = album->InsertMedia(u"n.mp3");
    ASSERT_NE(inserted, 0u);
    // Inserting a file that is already listed returns its existing ID and adds no second entry, as
    // the list below shows.
    EXPECT_EQ(album->InsertMedia(Music("Album/n.mp3")), inserted) << "by path as well";
    EXPECT_EQ(Files(*album), (std::vector<std::u16string>{u"c.mp3", u"d.mp3", u"n.mp3"}));

    std::u16string newPath;
    // The ID outlives the rename; the calls below go on using it.
    EXPECT_EQ(album->RenameMedia(inserted, u"m.mp3", &newPath), 0);
    EXPECT_EQ(newPath, Music("Album/m.mp3"));
    EXPECT_TRUE(stdfs::exists(m_music / "Album" / "m.mp3"));
    // c.mp3 is already in the folder, so the rename is refused. The output path is optional and
    // may be null.
    EXPECT_EQ(album->RenameMedia(inserted, u"c.mp3", nullptr), kViewNameExists);

    // Removing deletes the file from the disk and answers 1. The second call no longer finds the
    // ID and answers 0.
    EXPECT_EQ(album->RemoveMedia(inserted), 1);
    EXPECT_FALSE(stdfs::exists(m_music / "Album" / "m.mp3"));
    EXPECT_EQ(album->RemoveMedia(inserted), 0);
}

TEST_F(CollectionTest, TotalSizeIsSixtyFourBits)
{
    // The files add up to 1 + 1 + 3 = 5 GiB. That is more than 2^32 bytes, so a 32-bit sum would
    // wrap round to 1 GiB.
    const UINT64 gigabyte = UINT64{1} << 30;
    for (const char* name : {"big1.mp3", "big2.mp3", "Other/big3.mp3"})
    {
        Make(name, "");
        // truncate() sets the length without writing any data, so the test stays quick.
        truncate((m_music / name).c_str(),
                 static_cast<off_t>(name[0] == 'O' ? 3 * gigabyte : gigabyte));
    }
    stdfs::remove(m_music / "a.mp3");
    stdfs::remove(m_music / "Other" / "e.mp3");
    stdfs::remove_all(m_music / "Album");
    m_root->Update(true);
    // With Album gone, Other is at index 0. Its files are loaded here so that the total can
    // include big3.mp3.
    Sub(0);
    EXPECT_EQ(m_root->GetTotalSize(), 5 * gigabyte);
}

TEST_F(CollectionTest, ChangesReachTheCollectionsThatShowTheFiles)
{
    CCategory* album = Sub(0);
    EXPECT_EQ(Notify(Music("a.mp3"), 11), 0u);
    Make("Album/Disc/n.mp3");
    // The file lies in Album/Disc, and the answer names Album, the collection that shows it. The
    // root's own list stays as it was.
    EXPECT_EQ(Notify(Music("Album/Disc/n.mp3"), enumFileChangeKind_FileAdded), album->GetID());
    EXPECT_EQ(Files(*album), (std::vector<std::u16string>{u"c.mp3", u"d.mp3", u"n.mp3"}));
    EXPECT_TRUE(album->IsChanged());
    EXPECT_EQ(Files(*m_root), (std::vector<std::u16string>{u"a.mp3"}));
    EXPECT_EQ(Notify(Music("notes.txt"), enumFileChangeKind_FileAdded), 0u) << "not a media file";

    // The old name was of a type not shown, so no entry exists to rename. The change has to act as
    // an addition.
    stdfs::rename(m_music / "notes.txt", m_music / "notes.mp3");
    EXPECT_EQ(Notify(Music("notes.mp3"), enumFileChangeKind_FileRenamed, Music("notes.txt")),
              m_root->GetID());
    EXPECT_EQ(Files(*m_root), (std::vector<std::u16string>{u"a.mp3", u"notes.mp3"}));
    EXPECT_TRUE(Files(*album).size() == 3) << "the file is not below the album";

    stdfs::rename(m_music / "Album" / "c.mp3", m_music / "Album" / "c.txt");
    Notify(Music("Album/c.txt"), enumFileChangeKind_FileRenamed, Music("Album/c.mp3"));
    EXPECT_EQ(Files(*album), (std::vector<std::u16string>{u"d.mp3", u"n.mp3"}))
        << "renamed to a type it does not show";

    stdfs::remove(m_music / "Album" / "Disc" / "d.mp3");
    EXPECT_EQ(Notify(Music("Album/Disc/d.mp3"), enumFileChangeKind_FileDeleted), album->GetID());
    EXPECT_EQ(Files(*album), (std::vector<std::u16string>{u"n.mp3"}));
}

TEST_F(CollectionTest, PruningDropsOnlyWhatIsGone)
{
    CCategory* album = Sub(0);
    // An empty key goes with this kind because it concerns no single file; the files still on disk
    // are kept.
    EXPECT_EQ(Notify({}, enumFileChangeKind_PruneAll), 0u) << "every file is there";
    stdfs::remove(m_music / "Album" / "c.mp3");
    EXPECT_EQ(Notify({}, enumFileChangeKind_PruneAll), album->GetID());
    EXPECT_EQ(Files(*album), (std::vector<std::u16string>{u"d.mp3"}));
}

TEST_F(CollectionTest, FolderChangesTakeOnlyThatFolder)
{
    CCategory* album = Sub(0);
    Notify(Music("Al"), enumFileChangeKind_FolderRemoved);
    EXPECT_EQ(Files(*album), (std::vector<std::u16string>{u"c.mp3", u"d.mp3"}))
        << "a folder whose name only begins the same is another folder";
    // Matching by bare text would turn "Album/c.mp3" into "Albbum/c.mp3", because "Al" begins
    // "Album". The path must therefore match up to a separator.
    Notify(Music("Alb"), enumFileChangeKind_FolderRenamed, Music("Al"));
    EXPECT_EQ(album->GetFileArray()[0]->GetPath(), Music("Album/c.mp3"));

    // The folder on disk keeps its old name; only the paths held by the nodes are rewritten. That
    // is enough for d.mp3 to move to Album/Disk, while c.mp3 beside it is untouched.
    Notify(Music("Album/Disk"), enumFileChangeKind_FolderRenamed, Music("Album/Disc"));
    EXPECT_EQ(album->GetFileArray()[0]->GetPath(), Music("Album/c.mp3"));
    EXPECT_EQ(album->GetFileArray()[1]->GetPath(), Music("Album/Disk/d.mp3"));
    // A trailing slash on the folder name makes no difference.
    Notify(Music("Album/Disk/"), enumFileChangeKind_FolderRemoved);
    EXPECT_EQ(Files(*album), (std::vector<std::u16string>{u"c.mp3"}));
}

TEST_F(CollectionTest, NewFoldersBecomeSubCollections)
{
    Make("Fresh/f.mp3");
    const ItemID changed = Notify(Music("Fresh"), enumFileChangeKind_FolderAdded);
    EXPECT_EQ(changed, m_root->GetCategoryArray().back()->GetID())
        << "the last category that changed";
    EXPECT_EQ(Folders(*m_root), (std::vector<std::u16string>{u"Album", u"Other", u"Fresh"}));
}

TEST_F(CollectionTest, ChangesInOrderLeaveTheTreeAsTheDisk)
{
    CCategory* other = Sub(1);
    struct Step
    {
        std::string before; // a shell-free file action: "+name", "-name" or "name>new"
        int kind;
    };
    // Other starts with e.mp3. Adding 1 and 2, renaming 1 to 3, deleting e and renaming 2 to 0
    // leaves 0.mp3 and 3.mp3. Each rename works on a file that an earlier step added, so a lost
    // step shows in the result.
    const std::vector<std::pair<std::string, int>> steps = {
        {"+Other/1.mp3", enumFileChangeKind_FileAdded},
        {"+Other/2.mp3", enumFileChangeKind_FileAdded},
        {"Other/1.mp3>Other/3.mp3", enumFileChangeKind_FileRenamed},
        {"-Other/e.mp3", enumFileChangeKind_FileDeleted},
        {"Other/2.mp3>Other/0.mp3", enumFileChangeKind_FileRenamed},
    };
    for (const auto& [action, kind] : steps)
    {
        // The position is npos for additions and deletions, and only the rename branch uses it.
        const std::size_t arrow = action.find('>');
        if (action[0] == '+')
        {
            Make(action.substr(1));
            Notify(Music(action.substr(1)), kind);
        }
        else if (action[0] == '-')
        {
            stdfs::remove(m_music / action.substr(1));
            Notify(Music(action.substr(1)), kind);
        }
        else
        {
            stdfs::rename(m_music / action.substr(0, arrow), m_music / action.substr(arrow + 1));
            Notify(Music(action.substr(arrow + 1)), kind, Music(action.substr(0, arrow)));
        }
    }
    std::vector<std::u16string> names = Files(*other);
    // The names are sorted because renamed entries need not stand in name order; only the set of
    // files is compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"0.mp3", u"3.mp3"}));
}
} // namespace
} // namespace shelver_test
