// Editing through a playlist session: categories, media, the recently
// used list, duplicates of a file across playlists, and the file cache.

#include "lib/categories/model/CategoryRecently.h"
#include "lib/categories/model/NodeIndex.h"
#include "lib/categories/model/WinFileSys.h"
#include "platform/config/registry.h"
#include "shelver_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace shelver_test
{
namespace
{
class SessionEditTest : public ShelverTest
{
protected:
    void SetUp() override
    {
        ShelverTest::SetUp();
        Make("a.mp3", "1");
        Make("b.mp3", "22");
        Make("Sub/c.mp3", "333");
        WriteList("One.pls", "[Playlist]\r\nFile1=" + PathU8("a.mp3") +
                                 "\r\nFile2=" + PathU8("b.mp3") + "\r\n");
        WriteList("Two.pls", "[Playlist]\r\nFile1=" + PathU8("a.mp3") + "\r\n");
    }
    // The library is the first category below the root.
    ItemID Library(void* session) { return Child(session, api.GetRootID(session), 0, true); }
    // A media file outside the source folder, new to the library when inserted.
    std::u16string Extra(const std::string& name)
    {
        const stdfs::path path = m_root.Root() / "extra" / name;
        stdfs::create_directories(path.parent_path());
        std::ofstream(path) << name;
        return U16(path.string());
    }
};

TEST_F(SessionEditTest, ALockedCategoryIsNotRemoved)
{
    void* session = OpenPlaylists();
    const ItemID two = Playlist(session, u"Two");
    // Lock kind 1 counts and blocks removal while the count is above 0. The refusal sets the last
    // error to 7, and the next successful removal sets it back to 0.
    EXPECT_EQ(api.LockItem(session, two, 1), 1u);
    EXPECT_FALSE(api.RemoveCategory(session, two));
    EXPECT_EQ(api.GetLastError(session), 7u);
    EXPECT_TRUE(api.UnlockItem(session, two, 1, 0));
    EXPECT_TRUE(api.RemoveCategory(session, two));
    EXPECT_EQ(api.GetLastError(session), 0u);
    EXPECT_FALSE(api.RemoveCategory(session, api.GetRootID(session))) << "the root has no parent";
    EXPECT_EQ(api.GetLastError(session), 7u);
}

TEST_F(SessionEditTest, AFileRemovedFromTheLibraryLeavesEveryPlaylist)
{
    void* session = OpenPlaylists();
    const ItemID library = Library(session);
    // The id is taken from One but used on the library: a file has the same id in each category
    // that lists it. That is how one removal can reach the library and both playlists and return
    // 3.
    const ItemID a = Child(session, Playlist(session, u"One"), 0);
    EXPECT_EQ(api.RemoveMedia(session, library, a), 3) << "the library's, One's and Two's";
    EXPECT_FALSE(stdfs::exists(m_music / "a.mp3"));
    EXPECT_FALSE(api.CheckValidID(session, a, 0));
    EXPECT_EQ(Paths(session, Playlist(session, u"One")),
              (std::vector<std::u16string>{Music("b.mp3")}));
    EXPECT_EQ(api.GetNum(session, Playlist(session, u"Two"), 0), 0);
    EXPECT_EQ(ReadList("One.pls").find(PathU8("a.mp3")), std::string::npos) << "and its file";
}

TEST_F(SessionEditTest, AFileThatCannotBeDeletedStaysEverywhere)
{
    void* session = OpenPlaylists();
    const ItemID a = Child(session, Playlist(session, u"One"), 0);
    // With the trash broken the file cannot be deleted, so the removal returns -1 and must not
    // take any node out first, or the playlists would lose a file that still exists.
    BreakTheTrash();
    EXPECT_EQ(api.RemoveMedia(session, Library(session), a), -1);
    EXPECT_TRUE(stdfs::exists(m_music / "a.mp3"));
    EXPECT_EQ(api.GetNum(session, Playlist(session, u"Two"), 0), 1);
    EXPECT_EQ(api.LockItem(session, a, 1), 1u);
    // Makes the trash usable again, so that the lock taken above is the only reason left for the
    // next refusal.
    stdfs::remove(*platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData) / "Trash");
    EXPECT_EQ(api.RemoveMedia(session, Library(session), a), -1) << "locked";
    // Removing from a playlist drops only that entry. The file stays on disk, so the lock does not
    // stop it.
    EXPECT_EQ(api.RemoveMedia(session, Playlist(session, u"One"), a), 1)
        << "an entry is not the file";
}

TEST_F(SessionEditTest, FolderCategoriesLeftEmptyGo)
{
    void* session = Open(Music(), Music(), u".mp3", Lists(), u".pls");
    const BYTE on = 1;
    // Folder categories have to be switched on before Update loads the tree. The library then has
    // a category for the source folder and one for Sub.
    api.OperateParam(session, 5, &on);
    api.Update(session, api.GetRootID(session), 1);
    const ItemID library = Library(session);
    ASSERT_EQ(Labels(session, library, true), (std::vector<std::u16string>{u"music", u"Sub"}));
    // c.mp3 is the only file in Sub. Removing it counts 1, since no playlist lists it, and its
    // emptied category goes with it.
    const ItemID c = Child(session, Child(session, library, 1, true), 0);
    EXPECT_EQ(api.RemoveMedia(session, library, c), 1);
    EXPECT_EQ(Labels(session, library, true), (std::vector<std::u16string>{u"music"}));
}

TEST_F(SessionEditTest, InsertingSeveralSkipsTheFailures)
{
    void* session = OpenPlaylists();
    const ItemID one = Playlist(session, u"One");
    WCHAR paths[3][MAX_PATH] = {};
    // Copies at most MAX_PATH - 1 units into a zeroed row, so each path stays terminated.
    std::u16string(U16(PathU8("Sub/c.mp3"))).copy(paths[0], MAX_PATH - 1);
    std::u16string(U16(PathU8("none.mp3"))).copy(paths[1], MAX_PATH - 1);
    std::u16string(U16(PathU8("b.mp3"))).copy(paths[2], MAX_PATH - 1);
    // The 99 marks the slot of the missing file. It has to survive the call, because a failed
    // insert leaves its id slot untouched.
    ItemID ids[3] = {0, 99, 0};
    EXPECT_EQ(api.InsertMedias(session, one, paths, 3, ids), 2);
    EXPECT_NE(ids[0], 0u);
    EXPECT_EQ(ids[1], 99u);
    EXPECT_NE(ids[2], 0u);
    // One had two entries and gained c.mp3 and b.mp3. The second b.mp3 counts too: a playlist may
    // list a file twice.
    EXPECT_EQ(api.GetNum(session, one, 0), 4);
    EXPECT_EQ(api.InsertMedia(session, api.GetRootID(session), paths[0]), 0u)
        << "not below the root";
}

TEST_F(SessionEditTest, ChangedFilesAreRefreshedInEveryCategory)
{
    void* session = OpenPlaylists();
    const ItemID a = Child(session, Playlist(session, u"One"), 0);
    // Changes the file behind the session's back. The size read next is still the old 1, because
    // attributes come from the node and not from the disk.
    Make("a.mp3", "grown");
    UINT64 size = 0;
    api.GetItemAttribute(session, a, 4, &size);
    EXPECT_EQ(size, 1u);
    // Replacing a path by itself reads the file again: "grown" has 5 bytes. With a new path that
    // does not exist the call fails.
    EXPECT_TRUE(
        api.ReplaceItem(session, U16(PathU8("a.mp3")).c_str(), U16(PathU8("a.mp3")).c_str()));
    api.GetItemAttribute(session, a, 4, &size);
    EXPECT_EQ(size, 5u);
    EXPECT_FALSE(
        api.ReplaceItem(session, U16(PathU8("a.mp3")).c_str(), U16(PathU8("none.mp3")).c_str()));
    const INT32 number = 4;
    ASSERT_EQ(api.SetItemAttribute(session, a, api.AddAttribution(session, 1), &number), 0);
    Make("a.mp3", "grown again");
    // Leaves the access time alone and sets the modification time to a fixed value, so that the
    // file differs in time as well as in size, whatever the resolution of the clock.
    const timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
    utimensat(AT_FDCWD, PathU8("a.mp3").c_str(), later, 0);
    api.Update(session, a, 0);
    api.GetItemAttribute(session, a, 4, &size);
    EXPECT_EQ(size, 11u) << "an update of a file node refreshes it";
    INT32 read = 0;
    api.GetItemAttribute(session, a, 11, &read);
    EXPECT_EQ(read, -1) << "metadata of the old content is forgotten";
}

TEST_F(SessionEditTest, ItemsAreFoundInOneFolderOrAnyPlaylist)
{
    void* session = OpenPlaylists();
    // Folder 0 searches everywhere. Here 3 goes with a full path and 1 with a file name, which is
    // matched ignoring case.
    const ItemID b = api.FindItemInFolder(session, 0, U16(PathU8("b.mp3")).c_str(), 3, 0);
    EXPECT_NE(b, 0u);
    EXPECT_EQ(api.FindItemInFolder(session, Playlist(session, u"Two"), u"B.MP3", 1, 0), 0u);
    // The same id comes back as from the search everywhere, since the file shares it between
    // categories. Two lists only a.mp3, so the search there gives 0.
    EXPECT_EQ(api.FindItemInFolder(session, Playlist(session, u"One"), u"B.MP3", 1, 0), b);
    EXPECT_EQ(api.FindItemInFolder(session, 0, nullptr, 3, 0), 0u);
}

TEST_F(SessionEditTest, SessionEditsFollowTheAutoSaveSetting)
{
    void* session = OpenPlaylists();
    const BYTE off = 0;
    // Attribute 10 is the auto-save flag. Set on the root, it also governs edits of the playlists
    // below it: the insert into One changes the count in memory but not the file.
    ASSERT_EQ(api.SetItemAttribute(session, api.GetRootID(session), 10, &off), 0);
    const ItemID one = Playlist(session, u"One");
    ASSERT_NE(api.InsertMedia(session, one, U16(PathU8("Sub/c.mp3")).c_str()), 0u);
    EXPECT_EQ(api.GetNum(session, one, 0), 3);
    EXPECT_EQ(ReadList("One.pls").find("c.mp3"), std::string::npos) << "nothing is written yet";
    // Writes the pending edits, and c.mp3 appears as the third entry after a.mp3 and b.mp3.
    EXPECT_EQ(api.SaveChanges(session, nullptr), S_OK);
    EXPECT_NE(ReadList("One.pls").find("File3=" + PathU8("Sub/c.mp3")), std::string::npos);
    const ItemID made = api.NewCategory(session, api.GetRootID(session), u"Three");
    BYTE autoSave = 1;
    EXPECT_EQ(api.GetItemAttribute(session, made, 10, &autoSave), 0);
}

// The flag set again and again: the last setting decides whether an edit
// is written before the playlist is counted.
TEST_F(SessionEditTest, AutoSaveFollowsTheLastSetting)
{
    // The flag values are applied to the root in this order, and written tells whether the
    // inserted file should then be found in One.pls.
    struct Case
    {
        std::vector<BYTE> settings;
        bool written;
    };
    const Case cases[] = {
        {{0}, false}, {{0, 0}, false}, {{0, 1}, true}, {{0, 1, 1}, true}, {{0, 1, 0}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.settings));
        // Starts each case from a playlist without c.mp3. A case that writes leaves it in the
        // file, and {0, 1, 0}, which follows {0, 1, 1}, would find it there and fail.
        WriteList("One.pls", "[Playlist]\r\nFile1=" + PathU8("a.mp3") + "\r\n");
        void* session = OpenPlaylists();
        ASSERT_NE(session, nullptr);
        for (const BYTE setting : c.settings)
        {
            ASSERT_EQ(api.SetItemAttribute(session, api.GetRootID(session), 10, &setting), 0);
        }
        const ItemID one = Playlist(session, u"One");
        ASSERT_NE(api.InsertMedia(session, one, U16(PathU8("Sub/c.mp3")).c_str()), 0u);
        EXPECT_EQ(api.GetNum(session, one, 0), 2);
        EXPECT_EQ(ReadList("One.pls").find("c.mp3") != std::string::npos, c.written);
        // Ends the session before the next case rewrites the playlist and opens its own.
        Close(session);
    }
}

TEST_F(SessionEditTest, TheScanPathTakesItsCacheAlong)
{
    const std::u16string oldFolder = Music();
    const std::u16string newFolder = U16((m_root.Root() / "moved").string()) + u"/";
    stdfs::create_directories(m_root.Root() / "moved");
    HKEY key = nullptr;
    ASSERT_EQ(platform::config::RegCreateKeyEx(
                  HKEY_CURRENT_USER, u"SOFTWARE\\Corvana\\Corvana tessaly\\FileCDBPaths", 0,
                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string listed = oldFolder + u"/NFileCache.cdb";
    // The size is in bytes and includes the terminator: two bytes for each UTF-16 unit plus one
    // more unit.
    platform::config::RegSetValueEx(key, u"music", 0, REG_SZ,
                                    reinterpret_cast<const BYTE*>(listed.c_str()),
                                    static_cast<DWORD>((listed.size() + 1) * 2));
    // No cache file has been put into the folder by this test yet, so what is checked here is the
    // registry entry: its path has to follow the folder to the new place.
    EXPECT_TRUE(api.ChangeScanPath(oldFolder.c_str(), newFolder.c_str()));
    char16_t data[MAX_PATH] = {};
    // The size goes in as the room in bytes. The zeroed buffer keeps the text terminated when it
    // is compared.
    DWORD size = sizeof data;
    platform::config::RegQueryValueEx(key, u"music", nullptr, nullptr,
                                      reinterpret_cast<BYTE*>(data), &size);
    platform::config::RegCloseKey(key);
    EXPECT_EQ(std::u16string(data), newFolder + u"NFileCache.cdb")
        << "one separator before the name";
    // Without an old path there is nothing to move from, and the call fails.
    EXPECT_FALSE(api.ChangeScanPath(nullptr, newFolder.c_str()));

    // A cache file that is not a database cannot be moved. The call has to report that and leave
    // the file where it is.
    std::ofstream(m_music / "NFileCache.cdb") << "not a database";
    EXPECT_FALSE(api.ChangeScanPath(oldFolder.c_str(), newFolder.c_str()))
        << "a failed move is reported";
    EXPECT_TRUE(stdfs::exists(m_music / "NFileCache.cdb"));
}

// The library in the program folder, and whether the move goes through. A
// program folder a case: the cache library stays loaded for the process.
struct CacheLibraryCase
{
    // Becomes the last part of the test's name through the lambda below, so it has to be unique
    // and made of letters and digits.
    const char* name;
    bool bStandIn; // a library without the cache calls
    // The result expected from ChangeScanPath.
    bool bMoved;
};

// Takes the files and playlists of SessionEditTest and adds the library case as the parameter.
class ScanPathMoveTest : public SessionEditTest,
                         public ::testing::WithParamInterface<CacheLibraryCase>
{
};

TEST_P(ScanPathMoveTest, TheScanPathMovesThroughTheProgramFoldersCacheLibrary)
{
    const stdfs::path library =
        GetParam().bStandIn
            ? stdfs::path(CORVANA_TEST_MODULE_DIR) / "empty_cardsift" / "Cardsift_win.so"
            : stdfs::path(platform::module::GetModuleFileName(nullptr)).parent_path() /
                  "Cachery.so";
    // Either library gets the same name in the program folder, so a file is found in both cases
    // and only its content decides the outcome. Without the overwrite option copy_file would fail
    // on a file already there.
    stdfs::copy_file(library, m_root.ProgramFolder() / "Cachery.so",
                     stdfs::copy_options::overwrite_existing);
    const stdfs::path moved = m_root.Root() / "moved";
    stdfs::create_directories(moved);
    EXPECT_EQ(api.ChangeScanPath(Music().c_str(), U16(moved.string()).c_str()), GetParam().bMoved);
}

// Yields one test ending in /Cachery, which expects the move to succeed, and one ending in
// /StandIn, which expects it to fail.
INSTANTIATE_TEST_SUITE_P(Libraries, ScanPathMoveTest,
                         ::testing::Values(CacheLibraryCase{"Cachery", false, true},
                                           CacheLibraryCase{"StandIn", true, false}),
                         [](const ::testing::TestParamInfo<CacheLibraryCase>& info)
                         { return info.param.name; });

// Covers the recently used list, a category labelled PlaylistRecently and kept in a .rct file
// beside the playlists.
class RecentTest : public SessionEditTest
{
protected:
    // Parameter 1 switches the list on and has to be set before Update loads the tree. The check
    // is not a fatal one because those need a function that returns void.
    void* OpenWithRecent()
    {
        void* session = Open(Music(), Music(), u".mp3", Lists(), u".pls");
        const BYTE on = 1;
        EXPECT_EQ(api.OperateParam(session, 1, &on), S_OK);
        api.Update(session, api.GetRootID(session), 1);
        return session;
    }
    // Looks the list up anew on each call, since a reload replaces the nodes and with them the
    // list.
    ItemID Recent(void* session) { return Playlist(session, u"PlaylistRecently"); }
};

TEST_F(RecentTest, FilesNewToTheLibraryAreRecentlyUsedNewestFirst)
{
    void* session = OpenWithRecent();
    const ItemID recent = Recent(session);
    ASSERT_NE(recent, 0u);
    WCHAR type[MAX_PATH] = {};
    api.GetExternPlaylistType(session, recent, type);
    EXPECT_EQ(std::u16string(type), u"PlaylistRecently");
    const ItemID one = Playlist(session, u"One");
    // Inserting a file from outside the source folder into a playlist also adds it to the library.
    // That is what puts it on the recently used list; b.mp3 was in the library already and is not
    // listed.
    ASSERT_NE(api.InsertMedia(session, one, Extra("x.mp3").c_str()), 0u);
    ASSERT_NE(api.InsertMedia(session, one, Extra("y.mp3").c_str()), 0u);
    ASSERT_NE(api.InsertMedia(session, one, U16(PathU8("b.mp3")).c_str()), 0u)
        << "not new to the library";
    EXPECT_EQ(Labels(session, recent), (std::vector<std::u16string>{u"y.mp3", u"x.mp3"}));
    EXPECT_EQ(ReadList("PlaylistRecently.rct"), "[Playlist]\r\nFile1=" + U8(Extra("x.mp3")) +
                                                    "\r\nFile2=" + U8(Extra("y.mp3")) +
                                                    "\r\nNumberOfEntries=2\r\nVersion=2\r\n")
        << "oldest first in the file";

    Close(session);
    session = OpenWithRecent();
    EXPECT_EQ(api.GetNum(session, Recent(session), 0), 0)
        << "the files are not in the library of a new session, so the list reads as empty";
}

TEST_F(RecentTest, TheListHoldsThirtyTwo)
{
    void* session = OpenWithRecent();
    const ItemID one = Playlist(session, u"One");
    // Inserts f0 to f32, one more than the list holds, so the last insert pushes out f0.
    for (int i = 0; i < 33; ++i)
    {
        ASSERT_NE(api.InsertMedia(session, one, Extra("f" + std::to_string(i) + ".mp3").c_str()),
                  0u);
    }
    EXPECT_EQ(api.GetNum(session, Recent(session), 0), 32);
    EXPECT_EQ(Text(session, Child(session, Recent(session), 0)), u"f32.mp3");
    const std::string file = ReadList("PlaylistRecently.rct");
    EXPECT_NE(file.find("NumberOfEntries=32"), std::string::npos);
    // The search text cannot match f10.mp3, f20.mp3 or f30.mp3 by accident, because there a digit
    // stands between the "f" and the "0".
    EXPECT_EQ(file.find("f0.mp3"), std::string::npos) << "the oldest went";
    // Parameter 2 sets the limit. Lowering it to 3 shortens a list that is already longer, without
    // another insert.
    const BYTE limit = 3;
    EXPECT_EQ(api.OperateParam(session, 2, &limit), S_OK);
    EXPECT_EQ(api.GetNum(session, Recent(session), 0), 3);
}

TEST_F(RecentTest, ANodeTheLibraryLetsGoLeavesTheList)
{
    void* session = OpenWithRecent();
    const ItemID one = Playlist(session, u"One");
    const ItemID x = api.InsertMedia(session, one, Extra("x.mp3").c_str());
    ASSERT_NE(api.InsertMedia(session, one, Extra("y.mp3").c_str()), 0u);
    ASSERT_EQ(api.GetNum(session, Recent(session), 0), 2);
    // The count of 2 covers the library's node and the entry in One. The recently used list loses
    // x.mp3 as well but is not counted.
    EXPECT_EQ(api.RemoveMedia(session, Library(session), x), 2);
    EXPECT_EQ(Labels(session, Recent(session)), (std::vector<std::u16string>{u"y.mp3"}));
    // A reload makes every node anew; the list follows from its file.
    api.Update(session, api.GetRootID(session), 1);
    EXPECT_EQ(api.GetNum(session, Recent(session), 0), 0) << "y.mp3 is not below the source folder";
    // Even when empty, the list stays the last category below the root, and asking repeatedly does
    // not change that.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(Labels(session, api.GetRootID(session), true).back(), u"PlaylistRecently");
    }
}

TEST_F(RecentTest, EntriesThatDoNotResolveAreDropped)
{
    // File1 has no path and File3 names a missing file. Loading drops both and writes the file
    // back with the rest renumbered. The file runs from oldest to newest, so b.mp3, the later
    // entry, is shown first.
    WriteList("PlaylistRecently.rct", "[Playlist]\r\nFile1\r\nFile2=" + PathU8("a.mp3") +
                                          "\r\nFile3=" + PathU8("none.mp3") +
                                          "\r\nFile4=" + PathU8("b.mp3") + "\r\n");
    void* session = OpenWithRecent();
    EXPECT_EQ(Labels(session, Recent(session)), (std::vector<std::u16string>{u"b.mp3", u"a.mp3"}));
    EXPECT_EQ(ReadList("PlaylistRecently.rct"), "[Playlist]\r\nFile1=" + PathU8("a.mp3") +
                                                    "\r\nFile2=" + PathU8("b.mp3") +
                                                    "\r\nNumberOfEntries=2\r\nVersion=2\r\n");
}

// Works on the categories directly, without a session: the library owns two file nodes, and the
// recently used list refers to the same nodes.
TEST(CategoryRecently, AListedNodeKeepsItsPlace)
{
    CWinFileSys view;
    CNodeIndex index;
    auto* library = new CCategory(&view, &index, u"/m");
    library->SetLibrary(true);
    FileItemInfo record;
    for (const char16_t* name : {u"/m/1.mp3", u"/m/2.mp3"})
    {
        record.strPath = name;
        record.strName = name;
        library->AddFile(&record, nullptr);
    }
    auto* recent = new CCategoryRecently(&view, &index, u"/nowhere/PlaylistRecently.rct");
    // The list's path is a placeholder, so its edits are kept in memory instead of being written
    // after each change.
    recent->SetAutoSave(false);
    EXPECT_TRUE(recent->AttachChild(library->GetFileArray()[0], false));
    EXPECT_TRUE(recent->AttachChild(library->GetFileArray()[1], false));
    // After two inserts the list reads 2, 1. Attaching 1 again succeeds but does not bring it to
    // the front, so index 0 is still the library's second file.
    EXPECT_TRUE(recent->AttachChild(library->GetFileArray()[0], false));
    EXPECT_EQ(recent->GetFileArray()[0], library->GetFileArray()[1]);
    // A null node is refused and leaves the list unchanged.
    EXPECT_FALSE(recent->AttachChild(nullptr, false));
    library->RemoveFileAt(0);
    EXPECT_EQ(recent->GetFileArray().size(), 1u) << "released by the library: gone from the list";
    // Clears the mark left by the edits, so that no change is pending when the list is destroyed.
    recent->SetModified(false);
    // The list goes before the library because its entries are nodes that the library owns.
    CCategory::Destroy(recent);
    CCategory::Destroy(library);
}
} // namespace
} // namespace shelver_test
