// Which changes reach which caller: extension filters, the exclude list and
// several callers on one root.

#include "lib/foldermonitor/ExcludePath.h"
#include "lib/foldermonitor/FilterList.h"
#include "lib/foldermonitor/tests/deskward_fixture.h"
#include "platform/fs/known_folders.h"

namespace deskward_testing
{
namespace
{
using Deskward::CExcludePath;
using Deskward::MatchFilter;

TEST(MatchFilter, ComparesWholeExtensionsOfTheFileName)
{
    struct Case
    {
        std::u16string_view list;
        std::u16string_view path;
        bool matches;
    };
    // The last dot of the file name decides, so a.mp3.part counts as .part, and case is ignored on
    // both sides. An empty list, or one of bare separators, lets no file name through; it does not
    // mean "everything".
    const std::vector<Case> cases = {
        {u".mp3;.wma", u"/m/a.mp3", true},   {u".mp3;.wma", u"/m/a.wma", true},
        {u".mp3;.wma", u"/m/a.MP3", true},   {u".MP3", u"/m/a.mp3", true},
        {u".mp3;", u"/m/a.mp3", true},       {u".wma;.mp3", u"/m/a.mp3", true},
        {u".mp3", u"/m/a.mp", false},        // no prefix of an item
        {u".mp", u"/m/a.mp3", false},        // nor an item's prefix
        {u".mp3", u"/m/x.mp3/noext", false}, // a folder's dot is no extension
        {u".mp3", u"/m/x.mp3/a.txt", false}, {u".mp3", u"/m/a.mp3.part", false},
        {u".mp3", u"/m/a", false},           {u".mp3", u"/m/a.", false},
        {u"", u"/m/a.mp3", false},           {u";;", u"/m/a.mp3", false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(MatchFilter(c.list, c.path), c.matches)
            << platform::base::Utf16ToUtf8(c.list) << " " << platform::base::Utf16ToUtf8(c.path);
    }
}

TEST(ExtensionList, OnlyWholeItemsWithinTheUsedLengthCount)
{
    WCHAR field[DESKWARD_FILTER_CHARS] = {};
    std::u16string list;
    // Each item takes 4 characters. With 511 usable, the loop stops at 508 after 127 items, which
    // leaves room for just ".mp" of the next item.
    while (list.size() < DESKWARD_FILTER_USED - 3)
    {
        list += u".ab;";
    }
    list += u".mp3;.wma"; // ".mp3" would be cut after 511 characters
    CopyText(field, DESKWARD_FILTER_CHARS, list);
    const std::u16string used = Deskward::UsableExtensionList(field, DESKWARD_FILTER_CHARS);
    EXPECT_LE(used.size(), DESKWARD_FILTER_USED);
    // The cut item must go as a whole, together with the separator before it. A plain cut would
    // end in ".mp", a valid-looking item that lets a.mp through, which the next check rules out.
    EXPECT_TRUE(used.ends_with(u".ab")) << platform::base::Utf16ToUtf8(used);
    EXPECT_FALSE(MatchFilter(used, u"/m/a.mp"));

    // A field without a terminator is read to its end.
    std::fill(std::begin(field), std::end(field), u'a');
    // The field is now one unbroken run with neither separator nor terminator, and the answer is
    // an empty list rather than a shortened item.
    EXPECT_EQ(Deskward::UsableExtensionList(field, DESKWARD_FILTER_CHARS), u"");
    // Nine characters and the terminator make 10: the last item is ended by the terminator alone
    // and is still kept.
    EXPECT_EQ(Deskward::UsableExtensionList(u".mp3;.wma", 10), u".mp3;.wma");
}

TEST(ExcludePath, KeepsNoEntryBelowAnother)
{
    CExcludePath exclude;
    EXPECT_TRUE(exclude.Add(u"/data/music"));
    // A path already covered is accepted with true, though the list stays as it was.
    EXPECT_TRUE(exclude.Add(u"/data/music/temp"));
    EXPECT_EQ(exclude.Entries(), std::vector<std::u16string>{u"/data/music"});
    EXPECT_TRUE(exclude.Add(u"/data/music/"));
    EXPECT_EQ(exclude.Entries(), std::vector<std::u16string>{u"/data/music"});
    // This is a sibling of /data/music, not a folder below it. Adding /data next must then replace
    // every entry it covers, leaving one.
    EXPECT_TRUE(exclude.Add(u"/data/music box"));
    EXPECT_TRUE(exclude.Add(u"/data"));
    EXPECT_EQ(exclude.Entries(), std::vector<std::u16string>{u"/data"});
    EXPECT_FALSE(exclude.Add(u""));
    // A path of DESKWARD_PATH_CHARS characters leaves no room for the terminator in a path field
    // of that size.
    EXPECT_FALSE(exclude.Add(std::u16string(DESKWARD_PATH_CHARS, u'a')));
}

TEST(ExcludePath, MatchesWholePathComponents)
{
    CExcludePath exclude;
    ASSERT_TRUE(exclude.Add(u"/c/windows"));
    struct Case
    {
        std::u16string_view path;
        bool excluded;
    };
    const std::vector<Case> cases = {
        {u"/c/windows", true},
        {u"/c/windows/", true},
        {u"/c/windows/system/a.dll", true},
        {u"/c/windows music/a.mp3", false},
        {u"/c/windowsmusic", false},
        {u"/c/window", false},
        {u"/d/c/windows/a.mp3", false},
        {u"/c/Windows/a.mp3", false}, // names are compared as the file system does
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(exclude.IsExcluded(c.path), c.excluded) << platform::base::Utf16ToUtf8(c.path);
    }
}

TEST(ExcludePath, StartsWithTheSystemAndDataFolders)
{
    // The scoped root is set up before Init and outlives the checks, so Init and the lookups below
    // resolve the known folders in the same surroundings.
    corvana::testing::ScopedRoot root;
    CExcludePath exclude;
    exclude.Init();
    namespace fs = platform::fs;
    for (fs::KnownFolder folder :
         {fs::KnownFolder::Windows, fs::KnownFolder::ProgramFiles, fs::KnownFolder::InternetCache,
          fs::KnownFolder::RoamingAppData, fs::KnownFolder::CommonAppData,
          fs::KnownFolder::LocalAppData, fs::KnownFolder::Temp})
    {
        const std::u16string path = fs::WideFromPath(*fs::GetKnownFolder(folder) / "x.mp3");
        EXPECT_TRUE(exclude.IsExcluded(path)) << platform::base::Utf16ToUtf8(path);
    }
    // The counter-check: an Init that excluded too much, such as a parent of all these folders,
    // would pass the loop but fail here.
    EXPECT_FALSE(exclude.IsExcluded(fs::WideFromPath(*fs::GetKnownFolder(fs::KnownFolder::Music))));
}

TEST_F(DeskwardTest, FiltersPassWholeExtensionsFoldersAndEveryRemoval)
{
    // These entries exist before the root is added, so their creation is not told and only what
    // happens to them later can show up.
    stdfs::create_directory(Watched() / "x.mp3");
    WriteFile(Watched() / "b.txt");
    WriteFile(Watched() / "c.txt");
    WriteFile(Watched() / "d.mp3");
    ASSERT_EQ(AddRoot(Watched(), u".mp3;.wma"), S_OK);
    const stdfs::path w = Watched();
    WriteFile(w / "a.mp3");
    WriteFile(w / "a.mp");
    WriteFile(w / "a.WMA");
    WriteFile(w / "x.mp3" / "noext");
    WriteFile(w / "e.txt");
    stdfs::create_directory(w / "f.txt");
    // The list holds no .txt, yet the removal is told. A rename is told when either name passes:
    // c.txt gains a listed extension, d.mp3 loses one.
    stdfs::remove(w / "b.txt");
    stdfs::rename(w / "c.txt", w / "c.mp3");
    stdfs::rename(w / "d.mp3", w / "d.txt");
    // Code 1 is an addition, 2 a removal and 4 a rename, which carries the new path first and the
    // old one second. The folder f.txt is told despite its name, while a.mp, noext and e.txt leave
    // no record.
    EXPECT_EQ(TakeUntilMarker(),
              (std::vector<Change>{{1, 0, 1, "watched/a.mp3", ""},
                                   {1, 0, 1, "watched/a.WMA", ""},
                                   {1, 1, 1, "watched/f.txt", ""},
                                   {2, 0, 1, "watched/b.txt", ""},
                                   {4, 0, 1, "watched/c.mp3", "watched/c.txt"},
                                   {4, 0, 1, "watched/d.txt", "watched/d.mp3"}}));
}

TEST_F(DeskwardTest, ExcludedFoldersAreSilentWholeComponentsAtATime)
{
    ExcludePathInfo exclude{};
    CopyText(exclude.szPath, DESKWARD_PATH_CHARS, platform::fs::WideFromPath(Watched() / "skip"));
    // The exclusion is in place before the root is added, and it is accepted although the folder
    // does not exist yet.
    ASSERT_EQ(Library().addExcludePath(m_monitor, &exclude), S_OK);
    stdfs::create_directories(Watched() / "skip");
    stdfs::create_directories(Watched() / "skip music");
    ASSERT_EQ(AddRoot(Watched()), S_OK);
    WriteFile(Watched() / "skip" / "a.mp3");
    WriteFile(Watched() / "skip music" / "a.mp3");
    // Removals pass every extension filter, so only the exclusion can keep this one silent.
    stdfs::remove(Watched() / "skip" / "a.mp3");
    EXPECT_EQ(TakeUntilMarker(), (std::vector<Change>{{1, 0, 1, "watched/skip music/a.mp3", ""}}));
}

// A root that holds the temporary folder: nothing below that is told.
TEST_F(DeskwardTest, TheTemporaryFolderIsExcluded)
{
    const stdfs::path temp = *platform::fs::GetKnownFolder(platform::fs::KnownFolder::Temp, true);
    // If the temporary folder lay outside the root, its file would go unseen anyway and the test
    // would prove nothing.
    ASSERT_EQ(temp.parent_path(), m_root.Root());
    ASSERT_EQ(AddRoot(m_root.Root()), S_OK);
    WriteFile(temp / "a.mp3");
    WriteFile(Watched() / "b.mp3");
    EXPECT_EQ(TakeUntilMarker(), (std::vector<Change>{{1, 0, 1, "watched/b.mp3", ""}}));
}

// Two callers on one root: one root, an entry each, each told in turn.
TEST_F(DeskwardTest, TwoTypesOnOneRootAreToldInTheOrderAdded)
{
    ASSERT_EQ(AddRoot(Watched(), u".mp3", 1), S_OK);
    ASSERT_EQ(AddRoot(Watched() / "", u".mp3;.jpg", 2), S_OK); // the same root, with its separator
    ASSERT_EQ(AddRoot(Watched(), u".mp3", 1), S_OK);           // already there: nothing new
    WriteFile(Watched() / "a.mp3");
    WriteFile(Watched() / "b.jpg");
    // The third call must not add an entry, or a.mp3 would be told three times. Records are
    // grouped by change, then by entry: both types get a.mp3 before type 2 alone gets b.jpg.
    EXPECT_EQ(TakeUntilMarker(), (std::vector<Change>{{1, 0, 1, "watched/a.mp3", ""},
                                                      {1, 0, 2, "watched/a.mp3", ""},
                                                      {1, 0, 2, "watched/b.jpg", ""}}));
}

// Roots are folders, and folders differ in case on this system.
TEST_F(DeskwardTest, RootsThatDifferInCaseAreTwoRoots)
{
    stdfs::create_directories(Watched() / "Music");
    stdfs::create_directories(Watched() / "music");
    ASSERT_EQ(AddRoot(Watched() / "Music", u".mp3", 1), S_OK);
    ASSERT_EQ(AddRoot(Watched() / "music", u".mp3", 2), S_OK);
    WriteFile(Watched() / "music" / "a.mp3");
    // The marker goes in the lower-case folder because order holds only within one root. Were the
    // two roots taken for one, a type 1 record would turn up here as well or instead.
    EXPECT_EQ(TakeUntilMarker(Watched() / "music"),
              (std::vector<Change>{{1, 0, 2, "watched/music/a.mp3", ""}}));
}
} // namespace
} // namespace deskward_testing
