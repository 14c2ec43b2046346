/*
 * Checks path splitting, file and folder queries, creation and deletion, drive and known-folder
 * lookup, and the building of cache paths. Text functions are tried on literal paths, while the
 * disk tests run below the scoped root of PathHelpersTest. There, At turns a relative path into
 * the UTF-16 text the helpers take, Touch makes a file, and the effects are mostly read back
 * through std::filesystem instead of the helpers themselves. BuildCachePathTest joins that fixture
 * with a table of cases.
 */
#include "lib/common/CachePath.h"
#include "lib/common/PathHelpers.h"
#include "platform/fs/drive_type.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/paths.h"
#include "testing/scoped_root.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace stdfs = std::filesystem;

namespace
{
// The name becomes part of the generated test's name, so it has to be unique and made of letters,
// digits or underscores.
struct SplitCase
{
    const char* name;
    std::u16string path;
    std::u16string fileName;
    std::u16string folder;
    std::u16string extension;
};

class SplitPathTest : public testing::TestWithParam<SplitCase>
{
};

TEST_P(SplitPathTest, Splits)
{
    const SplitCase& c = GetParam();
    // The buffers start as "#", so an expected empty piece passes only if SplitPath really wrote a
    // terminator.
    WCHAR fileName[MAX_PATH] = u"#";
    WCHAR folder[MAX_PATH] = u"#";
    WCHAR extension[MAX_PATH] = u"#";
    EXPECT_TRUE(SplitPath(c.path.c_str(), fileName, folder, extension));
    EXPECT_EQ(std::u16string(fileName), c.fileName);
    EXPECT_EQ(std::u16string(folder), c.folder);
    EXPECT_EQ(std::u16string(extension), c.extension);
}

// A dot counts only in the last piece: /Music/a.b/song has no extension, and b.tar.gz gives .gz. A
// file directly below the root gets an empty folder, just like a bare name. With a trailing
// separator the whole path comes back as the file name. A name of 300 letters is cut to 256, and
// the call still succeeds.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitPathTest,
    testing::Values(SplitCase{"Full", u"/Music/a.b/song.mp3", u"song.mp3", u"/Music/a.b", u".mp3"},
                    SplitCase{"DotInFolderOnly", u"/Music/a.b/song", u"song", u"/Music/a.b", u""},
                    SplitCase{"BareName", u"song", u"song", u"", u""},
                    SplitCase{"Hidden", u".hidden", u".hidden", u"", u".hidden"},
                    SplitCase{"TrailingSeparator", u"/Music/", u"/Music/", u"/Music", u""},
                    SplitCase{"BelowRoot", u"/song", u"song", u"", u""},
                    SplitCase{"LastDotWins", u"/a/b.tar.gz", u"b.tar.gz", u"/a", u".gz"},
                    SplitCase{"OverLongIsCut", u"/x/" + std::u16string(300, u'a'),
                              std::u16string(256, u'a'), u"/x", u""}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(SplitPath, NullOrEmptyFailsAndClearsOutputs)
{
    WCHAR fileName[MAX_PATH] = u"#";
    EXPECT_FALSE(SplitPath(nullptr, fileName, nullptr, nullptr));
    EXPECT_EQ(fileName[0], 0);
    // Outputs are optional: with all of them null, the path alone decides the result.
    EXPECT_FALSE(SplitPath(u"", nullptr, nullptr, nullptr));
    EXPECT_TRUE(SplitPath(u"/a/b.c", nullptr, nullptr, nullptr));
}

// gtest builds this fixture anew for each test, so m_root is made and destroyed around every one
// of them.
class PathHelpersTest : public testing::Test
{
protected:
    // Returns a temporary, so the pointer from At(...).c_str() is valid only until the end of the
    // full expression that uses it.
    std::u16string At(const stdfs::path& relative) const
    {
        return platform::fs::WideFromPath(m_root.Root() / relative);
    }
    // The unnamed stream closes at the end of the statement, so the content is written before the
    // next call looks at the file. The parent folder must exist, as ofstream makes none.
    void Touch(const stdfs::path& relative, const std::string& content = "x") const
    {
        std::ofstream(m_root.Root() / relative) << content;
    }

    corvana::testing::ScopedRoot m_root{true};
};

TEST_F(PathHelpersTest, ExistenceAndSize)
{
    stdfs::create_directory(m_root.Root() / "folder");
    Touch("file", "12345");
    EXPECT_TRUE(IsFileExist(At("file").c_str()));
    EXPECT_FALSE(IsFileExist(At("folder").c_str()));
    EXPECT_TRUE(IsFolderExist(At("folder").c_str()));
    EXPECT_FALSE(IsFolderExist(At("file").c_str()));
    EXPECT_FALSE(IsFileExist(At("missing").c_str()));
    EXPECT_EQ(GetFileSize64(At("file").c_str()), 5u);
    EXPECT_EQ(GetFileSize64(At("missing").c_str()), 0u);
    // The cast gives both list elements one type; a bare nullptr beside u"" would leave the list's
    // type undeducible.
    for (const WCHAR* empty : {static_cast<const WCHAR*>(nullptr), u""})
    {
        EXPECT_FALSE(IsFileExist(empty));
        EXPECT_FALSE(IsFolderExist(empty));
        EXPECT_FALSE(CreateFolderTree(empty));
        EXPECT_FALSE(DeleteFolderTree(empty));
        EXPECT_FALSE(DeletePathItem(empty));
        EXPECT_FALSE(IsFixedDrive(empty));
        EXPECT_EQ(GetFileSize64(empty), 0u);
    }
}

TEST_F(PathHelpersTest, CreateFolderTreeMakesMissingParents)
{
    EXPECT_TRUE(CreateFolderTree(At("a/b").c_str()));
    EXPECT_TRUE(stdfs::is_directory(m_root.Root() / "a" / "b"));
    EXPECT_FALSE(CreateFolderTree(At("a/b").c_str())) << "an existing folder";
    // With the trailing separator the parent part is c/d itself. That step makes the folder, and
    // the last step then finds it present and returns FALSE. The result tells whether the last
    // step made a folder, not whether the folder exists.
    EXPECT_FALSE(CreateFolderTree(At("c/d/").c_str())) << "made by the parent step";
    EXPECT_TRUE(stdfs::is_directory(m_root.Root() / "c" / "d"));
    Touch("file");
    // A file stands where the parent folder would have to be, so nothing can be made beneath it.
    EXPECT_FALSE(CreateFolderTree(At("file/sub").c_str()));
}

TEST_F(PathHelpersTest, DeleteFolderTreeRemovesEverythingBelow)
{
    stdfs::create_directories(m_root.Root() / "tree" / "sub");
    Touch("tree/sub/readonly");
    stdfs::permissions(m_root.Root() / "tree/sub/readonly", stdfs::perms::owner_read);
    Touch("outside");
    // The link leads back to the root, which holds both tree and outside. Following it would
    // delete outside and come round to tree again.
    stdfs::create_directory_symlink(m_root.Root(), m_root.Root() / "tree" / "link");
    EXPECT_TRUE(DeleteFolderTree(At("tree").c_str()));
    EXPECT_FALSE(stdfs::exists(m_root.Root() / "tree"));
    EXPECT_TRUE(stdfs::exists(m_root.Root() / "outside")) << "links are not followed";
    // A missing path counts as deleted, while DeletePathItem reports a missing path as a failure.
    EXPECT_TRUE(DeleteFolderTree(At("missing").c_str()));
    Touch("single");
    EXPECT_TRUE(DeleteFolderTree(At("single").c_str()));
    EXPECT_FALSE(stdfs::exists(m_root.Root() / "single"));
}

TEST_F(PathHelpersTest, DeletePathItemRemovesOneItem)
{
    Touch("readonly");
    stdfs::permissions(m_root.Root() / "readonly", stdfs::perms::owner_read);
    EXPECT_TRUE(DeletePathItem(At("readonly").c_str()));
    EXPECT_FALSE(stdfs::exists(m_root.Root() / "readonly"));
    stdfs::create_directories(m_root.Root() / "full" / "inner");
    // There is no recursion here: full still holds inner, so inner has to go first.
    EXPECT_FALSE(DeletePathItem(At("full").c_str())) << "a folder that is not empty stays";
    EXPECT_TRUE(DeletePathItem(At("full/inner").c_str()));
    EXPECT_FALSE(DeletePathItem(At("missing").c_str()));
}

TEST_F(PathHelpersTest, FixedDriveIsJudgedByTheDriveOnly)
{
    // The expected answer comes from the drive below the test root, since that differs between
    // machines.
    const bool fixed = platform::fs::GetDriveType(m_root.Root()) == platform::fs::DRIVE_FIXED;
    EXPECT_EQ(IsFixedDrive(At("no/such/file").c_str()) != FALSE, fixed);
    // Joining an empty path leaves the root with a trailing separator, which must not change the
    // answer.
    EXPECT_EQ(IsFixedDrive(At("").c_str()) != FALSE, fixed);
    EXPECT_FALSE(IsFixedDrive(u"/proc/self/status")) << "a kernel file system";
}

TEST_F(PathHelpersTest, GetModuleFolderIsTheProgramFolderWithASeparator)
{
    WCHAR folder[MAX_PATH];
    // ASSERT stops the test on failure, because folder has no initial value and is read next.
    ASSERT_TRUE(GetModuleFolder(folder));
    EXPECT_EQ(std::u16string(folder), platform::fs::WideFromPath(m_root.ProgramFolder()) + u"/");
    EXPECT_FALSE(GetModuleFolder(nullptr));
}

TEST_F(PathHelpersTest, GetSpecialFolderCreatesTheFolder)
{
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(GetSpecialFolder(platform::fs::CSIDL_MYMUSIC, path));
    EXPECT_EQ(std::u16string(path), platform::fs::WideFromPath(*platform::fs::GetFolderByCsidl(
                                        platform::fs::CSIDL_MYMUSIC)));
    EXPECT_TRUE(stdfs::is_directory(platform::fs::PathFromWide(path)));
    // A search with rfind from position 0 can match only at the start, so 0 means the path begins
    // with the test root and the real music folder is left alone.
    EXPECT_EQ(platform::fs::PathFromWide(path).string().rfind(m_root.Root().string(), 0), 0u);
    // The buffer still holds the music folder from the call above, so an empty text afterwards
    // shows that failure clears it.
    EXPECT_FALSE(GetSpecialFolder(0x7777, path));
    EXPECT_EQ(path[0], 0);
    EXPECT_FALSE(GetSpecialFolder(platform::fs::CSIDL_MYMUSIC, nullptr));
}

// The levels text ends with a separator, so it fits straight between base and name; when empty,
// the name lies directly below the base.
struct CacheCase
{
    const char* name;
    std::u16string fileName;
    int depth;
    std::u16string levels; // the folders between the base and the name
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one from PathHelpersTest.
class BuildCachePathTest : public PathHelpersTest, public testing::WithParamInterface<CacheCase>
{
};

// Levels start at the sixth character from the end of the name and go towards its start, each
// digit written as two decimals. In xxxEFxxxxx that is F, then E, giving 15/14. At depth four,
// 12345678 gives 03, 02, 01 and then 00 once the name has run out. Seven characters are too few
// and give no levels.
TEST_P(BuildCachePathTest, SpreadsNamesOverLevelFolders)
{
    const CacheCase& c = GetParam();
    const std::u16string base = At("cache");
    const std::u16string expected = base + u"/" + c.levels + c.fileName;
    // CachePathOf has to run before BuildCachePath, which creates the level folders and would
    // spoil the check that base does not exist yet.
    EXPECT_EQ(CachePathOf(base.c_str(), c.fileName.c_str(), c.depth), expected);
    EXPECT_FALSE(stdfs::exists(platform::fs::PathFromWide(base))) << "only the path is built";
    EXPECT_EQ(BuildCachePath(base.c_str(), c.fileName.c_str(), c.depth), expected);
    // A base that already ends with a separator must not get a second one.
    EXPECT_EQ(BuildCachePath((base + u"/").c_str(), c.fileName.c_str(), c.depth), expected);
    if (!c.levels.empty())
    {
        EXPECT_TRUE(stdfs::is_directory(platform::fs::PathFromWide(base + u"/" + c.levels)));
    }
    WCHAR buffer[MAX_PATH];
    EXPECT_TRUE(BuildCachePath(base.c_str(), c.fileName.c_str(), c.depth, buffer));
    EXPECT_EQ(std::u16string(buffer), expected);
}

// In a GUID text the levels come from the fifth, sixth ... hexadecimal digit
// counted from the end of its last group.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildCachePathTest,
    testing::Values(
        CacheCase{"GuidDepthTwo", u"{8D3A1F2C-1234-4ABC-9DEF-0123456789AB}", 2, u"07/06/"},
        CacheCase{"GuidDepthThree", u"{8D3A1F2C-1234-4ABC-9DEF-0123456789AB}", 3, u"07/06/05/"},
        CacheCase{"UpperHexLetters", u"xxxEFxxxxx", 2, u"15/14/"},
        CacheCase{"NotHexCountsAsZero", u"abcdzzzzzz", 1, u"00/"},
        CacheCase{"DepthBeyondTheName", u"12345678", 4, u"03/02/01/00/"},
        CacheCase{"DepthZero", u"{8D3A1F2C-1234-4ABC-9DEF-0123456789AB}", 0, u""},
        CacheCase{"SevenCharacters", u"1234567", 2, u""}),
    [](const testing::TestParamInfo<CacheCase>& info) { return std::string(info.param.name); });

TEST_F(PathHelpersTest, CachePathsNeedABaseAndAName)
{
    EXPECT_EQ(BuildCachePath(nullptr, u"name.jpg", 2), u"");
    EXPECT_EQ(BuildCachePath(u"", u"name.jpg", 2), u"");
    EXPECT_EQ(BuildCachePath(At("c").c_str(), nullptr, 2), u"");
    EXPECT_EQ(CachePathOf(u"", u"name.jpg", 2), u"");
    EXPECT_EQ(CachePathOf(At("c").c_str(), nullptr, 2), u"");
    WCHAR buffer[MAX_PATH];
    EXPECT_FALSE(BuildCachePath(nullptr, u"name.jpg", 2, buffer));
    const std::u16string longName(300, u'a');
    // At depth 0 the path is the base, a separator and 300 letters, too long for the buffer. The
    // call returns FALSE but still leaves the longest text that fits, with its terminator.
    EXPECT_FALSE(BuildCachePath(At("c").c_str(), longName.c_str(), 0, buffer)) << "cut to fit";
    EXPECT_EQ(std::char_traits<char16_t>::length(buffer), MAX_PATH - 1);
}
} // namespace

namespace
{
TEST(PathPieces, ParentNameAndJoin)
{
    EXPECT_EQ(ParentOfPath(u"/Music/a.mp3"), u"/Music");
    EXPECT_EQ(ParentOfPath(u"a.mp3"), u"");
    // The parent of a file at the root is empty, not "/". JoinPath puts the separator back, so an
    // empty folder and a.mp3 give /a.mp3 again.
    EXPECT_EQ(ParentOfPath(u"/a.mp3"), u"");
    EXPECT_EQ(NameOfPath(u"/Music/a.mp3"), u"a.mp3");
    EXPECT_EQ(NameOfPath(u"a.mp3"), u"a.mp3");
    // SplitPath differs here: for the same text it returns the whole path as the name.
    EXPECT_EQ(NameOfPath(u"/Music/"), u"");
    EXPECT_EQ(JoinPath(u"/Music", u"a.mp3"), u"/Music/a.mp3");
    EXPECT_EQ(JoinPath(u"/Music/", u"a.mp3"), u"/Music/a.mp3");
    EXPECT_EQ(JoinPath(u"", u"a.mp3"), u"/a.mp3");
}

TEST(PathPieces, AtOrBelowNeedsASeparatorAfterTheFolder)
{
    EXPECT_TRUE(IsPathAtOrBelow(u"/Music/a.mp3", u"/music"));
    EXPECT_TRUE(IsPathAtOrBelow(u"/Music", u"/Music"));
    // A plain prefix test would accept /Music2, so the folder must be followed by a separator or
    // by the end of the path.
    EXPECT_FALSE(IsPathAtOrBelow(u"/Music2/a.mp3", u"/Music"));
    EXPECT_TRUE(IsPathAtOrBelow(u"/Music/a.mp3", u"/Music/"));
    EXPECT_FALSE(IsPathAtOrBelow(u"/Mus", u"/Music"));
    // An empty folder contains nothing, although an empty prefix would match every path.
    EXPECT_FALSE(IsPathAtOrBelow(u"/Music/a.mp3", u""));
}
} // namespace
