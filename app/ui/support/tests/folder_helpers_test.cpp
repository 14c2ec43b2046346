/*
 * Checks the path and folder helpers against a real file system: taking the parent off a path,
 * finding the program folder, making directories, telling files from folders and setting up the
 * data folders. The tests that touch the disk first build a ScopedRoot and work below it, so the
 * order of those two steps matters. Results come back in WCHAR buffers or as flags and are
 * compared with std::filesystem's own view, with Wide turning its paths into the helpers' string
 * type.
 */
#include "app/ui/support/FolderHelpers.h"
#include "platform/fs/paths.h"
#include "testing/scoped_root.h"

#include <fstream>
#include <gtest/gtest.h>

namespace
{
std::u16string Wide(const std::filesystem::path& path)
{
    return platform::fs::WideFromPath(path);
}

struct ParentCase
{
    const char16_t* path;
    int result;
    const char16_t* parent;
};

class ParentFolder : public testing::TestWithParam<ParentCase>
{
};

TEST_P(ParentFolder, IsEverythingBeforeTheLastSeparator)
{
    // The old text shows that the buffer is written even when the answer is 0: for empty and null
    // paths it has to come back empty.
    WCHAR parent[MAX_PATH] = u"stale";
    EXPECT_EQ(GetParentFolder(GetParam().path, parent), GetParam().result);
    EXPECT_EQ(std::u16string(parent), GetParam().parent);
}

// A result of 1 does not promise a parent. A bare name and "/file", whose separator is the first
// character, both give 1 with an empty parent; 0 is left for empty or null input.
INSTANTIATE_TEST_SUITE_P(Paths, ParentFolder,
                         testing::Values(ParentCase{u"/dir/file.txt", 1, u"/dir"},
                                         ParentCase{u"file.txt", 1, u""},
                                         ParentCase{u"/file", 1, u""}, ParentCase{u"", 0, u""},
                                         ParentCase{nullptr, 0, u""}));

TEST(ProgramFolder, EndsWithTheSeparator)
{
    corvana::testing::ScopedRoot root(true);
    WCHAR folder[MAX_PATH];
    ASSERT_TRUE(GetModuleDir(folder));
    EXPECT_EQ(std::u16string(folder), Wide(root.ProgramFolder()) + u"/");
    EXPECT_EQ(GetAppFolder(folder), 1);
    EXPECT_FALSE(GetModuleDir(nullptr));
}

TEST(Folders, CreateDirectoryTreeCountsOnlyTheLastLevelItMade)
{
    corvana::testing::ScopedRoot root;
    std::u16string deep = Wide(root.Root() / "a" / "b" / "c");
    // Three levels are missing here, yet the count is 1. The second call gives 0 because the last
    // level already exists, so 0 alone does not mean that the folder is absent.
    EXPECT_EQ(CreateDirectoryTree(deep.c_str()), 1);
    EXPECT_TRUE(std::filesystem::is_directory(root.Root() / "a" / "b" / "c"));
    EXPECT_EQ(CreateDirectoryTree(deep.c_str()), 0);
    EXPECT_EQ(CreateDirectoryTree(nullptr), 0);
}

TEST(Folders, EnsureFolderMakesTheLastLevelAndTheWholeChain)
{
    corvana::testing::ScopedRoot root;
    std::u16string lastLevel = Wide(root.Root() / "new");
    EXPECT_TRUE(EnsureFolder(lastLevel.c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(root.Root() / "new"));
    std::u16string chain = Wide(root.Root() / "x" / "y");
    EXPECT_TRUE(EnsureFolder(chain.c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(root.Root() / "x" / "y"));
    // The unnamed stream is destroyed at the end of the statement, which closes the file before it
    // is looked at.
    std::ofstream(root.Root() / "plain") << "file";
    std::u16string file = Wide(root.Root() / "plain");
    EXPECT_TRUE(EnsureFolder(file.c_str())); // anything of the name counts
    EXPECT_FALSE(EnsureFolder(u""));
}

TEST(Folders, IsExistingFileIsTrueForFilesOnly)
{
    corvana::testing::ScopedRoot root;
    std::ofstream(root.Root() / "f") << "x";
    EXPECT_EQ(IsExistingFile(Wide(root.Root() / "f").c_str()), 1);
    EXPECT_EQ(IsExistingFile(Wide(root.Root()).c_str()), 0);
    EXPECT_EQ(IsExistingFile(Wide(root.Root() / "none").c_str()), 0);
    EXPECT_EQ(IsExistingFile(u""), 0);
}

TEST(DataFolders, TheProgramsDataFolderIsMadeWithItsParent)
{
    corvana::testing::ScopedRoot root;
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(CreateZoriDataFolder(path));
    std::u16string made(path);
    EXPECT_TRUE(made.ends_with(u"/Corvana/Corvana Tessaly Dare"));
    EXPECT_TRUE(std::filesystem::is_directory(platform::fs::PathFromWide(made)));
    ASSERT_TRUE(InitDataRootFolder());
    EXPECT_TRUE(std::u16string(GetDataRootFolder()).ends_with(u"/Corvana/Corvana Tessaly"));
    // Settling the data root yields a path without making the folder, unlike CreateZoriDataFolder
    // above, which made its folder and the shared parent.
    EXPECT_FALSE(std::filesystem::exists(platform::fs::PathFromWide(GetDataRootFolder())));
}

TEST(DataFolders, AFailedCreationIsReported)
{
    corvana::testing::ScopedRoot root;
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(CreateZoriDataFolder(path));
    // The first, successful call supplies the location, so the test need not know where data
    // folders live. Putting a plain file in place of the parent then makes creation impossible, as
    // a file cannot hold a child folder.
    std::filesystem::path corvana = platform::fs::PathFromWide(path).parent_path();
    std::filesystem::remove_all(corvana);
    std::ofstream(corvana) << "a file where the folder belongs";
    EXPECT_FALSE(CreateZoriDataFolder(path));
}
} // namespace
