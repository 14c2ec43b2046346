#include "platform/base/last_error.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/temp_file.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace platform::fs
{
namespace
{
namespace stdfs = std::filesystem;

TEST(TempFile, UniquePrivateFilesInTheGivenOrTempFolder)
{
    corvana::testing::ScopedRoot root;
    auto a = CreateTempFile({}, "Contact");
    auto b = CreateTempFile({}, "Contact");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(a->parent_path(), GetKnownFolder(KnownFolder::Temp));
    EXPECT_EQ(a->filename().string().rfind("Contact", 0), 0u);
    struct stat info
    {
    };
    ASSERT_EQ(stat(a->c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 0);

    auto folder = CreateTempFolder(root.Root(), "work");
    ASSERT_TRUE(folder);
    EXPECT_TRUE(stdfs::is_directory(*folder));
    EXPECT_EQ(folder->parent_path(), root.Root());
}

TEST(TempFile, RefusesPrefixesThatLeaveTheFolder)
{
    corvana::testing::ScopedRoot root;
    EXPECT_FALSE(CreateTempFile(root.Root(), "../escape"));
    EXPECT_EQ(base::GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(CreateTempFile(root.Root() / "missing"));
    EXPECT_EQ(base::GetLastError(), ERROR_FILE_NOT_FOUND);
}
} // namespace
} // namespace platform::fs
