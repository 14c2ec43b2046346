#include "platform/fs/damaged_file.h"
#include "testing/scoped_root.h"

#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>

namespace platform::fs
{
namespace
{
namespace stdfs = std::filesystem;

std::string ContentOf(const stdfs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The file keeps its bytes under a dated name beside it; a second one of
// the same second takes the next name and neither is written over.
TEST(DamagedFile, IsRenamedBesideItselfWithItsBytesUnderANameOfItsOwn)
{
    corvana::testing::ScopedRoot root;
    const stdfs::path file = root.Root() / "Application.config";
    std::ofstream(file, std::ios::binary) << "<configuration><unclosed";
    const std::optional<stdfs::path> first = SetAsideDamagedFile(file);
    ASSERT_TRUE(first);
    EXPECT_FALSE(stdfs::exists(file));
    EXPECT_EQ(first->parent_path(), file.parent_path());
    EXPECT_TRUE(std::regex_match(first->filename().string(),
                                 std::regex(R"(Application\.config\.damaged-\d{8}-\d{6})")))
        << *first;
    EXPECT_EQ(ContentOf(*first), "<configuration><unclosed");

    std::ofstream(file, std::ios::binary) << "second";
    // The same second's name is taken: the next one is used.
    std::ofstream(stdfs::path(first->string() + "-2")) << "someone else's";
    const std::optional<stdfs::path> second = SetAsideDamagedFile(file);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
    EXPECT_EQ(ContentOf(*second), "second");
    EXPECT_EQ(ContentOf(*first), "<configuration><unclosed");
}

// A database goes aside with its logs, each after the file's new name.
TEST(DamagedFile, ADatabaseTakesItsLogsAlong)
{
    corvana::testing::ScopedRoot root;
    const stdfs::path file = root.Root() / "pim.db";
    std::ofstream(file, std::ios::binary) << "pages";
    std::ofstream(root.Root() / "pim.db-wal", std::ios::binary) << "log";
    std::ofstream(root.Root() / "pim.db-shm", std::ios::binary) << "index";
    const std::optional<stdfs::path> aside = SetAsideDamagedDatabase(file);
    ASSERT_TRUE(aside);
    for (const char* log : {"", "-wal", "-shm", "-journal"})
    {
        EXPECT_FALSE(stdfs::exists(root.Root() / (std::string("pim.db") + log))) << log;
    }
    EXPECT_EQ(ContentOf(*aside), "pages");
    EXPECT_EQ(ContentOf(aside->string() + "-wal"), "log");
    EXPECT_EQ(ContentOf(aside->string() + "-shm"), "index");
    EXPECT_FALSE(stdfs::exists(aside->string() + "-journal"));
}

TEST(DamagedFile, AFileThatIsNotThereIsReported)
{
    corvana::testing::ScopedRoot root;
    EXPECT_FALSE(SetAsideDamagedFile(root.Root() / "gone" / "Default.ini"));
    EXPECT_FALSE(stdfs::exists(root.Root() / "gone"));
}
} // namespace
} // namespace platform::fs
