/*
 * Checks that making a folder tree can be repeated and fails when a file is in the way, and that
 * deleting one spares what its links point to.
 */
#include "platform/base/last_error.h"
#include "platform/fs/folder_tree.h"
#include "testing/scoped_root.h"

#include <fstream>
#include <gtest/gtest.h>

namespace platform::fs
{
namespace
{
namespace stdfs = std::filesystem;

TEST(FolderTree, CreatesParentsAndRefusesAFileInTheWay)
{
    corvana::testing::ScopedRoot root;
    stdfs::path deep = root.Root() / "a" / "b" / "c";
    EXPECT_TRUE(EnsureFolderTree(deep));
    EXPECT_TRUE(EnsureFolderTree(deep)); // already there
    std::ofstream(root.Root() / "file") << "x";
    // A regular file cannot hold a folder. The test asks only for some error, not for a particular
    // one.
    EXPECT_FALSE(EnsureFolderTree(root.Root() / "file" / "sub"));
    EXPECT_NE(base::GetLastError(), ERROR_SUCCESS);
}

TEST(FolderTree, DeletesEverythingBelowButNeverFollowsLinks)
{
    corvana::testing::ScopedRoot root;
    stdfs::path keep = root.Root() / "keep";
    stdfs::create_directories(keep);
    std::ofstream(keep / "precious") << "x";
    stdfs::path tree = root.Root() / "tree";
    stdfs::create_directories(tree / "sub");
    std::ofstream(tree / "sub" / "file") << "x";
    stdfs::create_directory_symlink(keep, tree / "link");

    EXPECT_TRUE(DeleteFolderTree(tree));
    EXPECT_FALSE(stdfs::exists(tree));
    // The link goes with the tree, but its target keeps its content; a deletion that followed the
    // link would have removed this file.
    EXPECT_TRUE(stdfs::exists(keep / "precious"));
    EXPECT_TRUE(DeleteFolderTree(tree)); // nothing left to delete
    // The path may also name a plain file, which is deleted itself.
    EXPECT_TRUE(DeleteFolderTree(keep / "precious"));
    EXPECT_FALSE(stdfs::exists(keep / "precious"));
}
} // namespace
} // namespace platform::fs
