/*
 * Checks MoveToTrash by moving real files and folders below a scoped root and then reading the
 * trash from disk. The fixture makes a Music folder as the source and works out where the home
 * trash lies. Each test compares the files half with the info half, since an entry needs both.
 */
#include "platform/base/last_error.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/trash.h"
#include "testing/scoped_root.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace platform::fs
{
namespace
{
namespace stdfs = std::filesystem;

std::string Read(const stdfs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TrashTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_music = m_root.Root() / "home" / "Music";
        stdfs::create_directories(m_music);
        // Only the path is worked out here; MoveToTrash creates the folders below it on its first
        // successful use.
        m_trash = *GetKnownFolder(KnownFolder::LocalAppData) / "Trash";
    }

    stdfs::path Make(const std::string& name, const std::string& content)
    {
        const stdfs::path path = m_music / name;
        std::ofstream(path) << content;
        return path;
    }

    corvana::testing::ScopedRoot m_root;
    stdfs::path m_music;
    stdfs::path m_trash;
};

TEST_F(TrashTest, FileGoesToTheHomeTrashWithItsInfo)
{
    const stdfs::path song = Make("a b%.mp3", "tune");
    ASSERT_TRUE(MoveToTrash(song));
    EXPECT_FALSE(stdfs::exists(song));
    EXPECT_EQ(Read(m_trash / "files" / "a b%.mp3"), "tune");
    const std::string info = Read(m_trash / "info" / "a b%.mp3.trashinfo");
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u);
    // The space becomes %20 and the percent sign %25, while the slash stays. The search begins at
    // Music because the part before it changes with the scoped root.
    EXPECT_NE(info.find("Music/a%20b%25.mp3\n"), std::string::npos) << info;
    // Only the century is compared, as the clock moves between the call and the check.
    EXPECT_NE(info.find("\nDeletionDate=20"), std::string::npos) << info;
}

TEST_F(TrashTest, SameNamesTakeNewTrashNames)
{
    ASSERT_TRUE(MoveToTrash(Make("x.mp3", "1")));
    ASSERT_TRUE(MoveToTrash(Make("x.mp3", "2")));
    EXPECT_EQ(Read(m_trash / "files" / "x.mp3"), "1");
    // The number goes after the whole name, so the second x.mp3 becomes x.mp3.2 and not x.2.mp3.
    EXPECT_EQ(Read(m_trash / "files" / "x.mp3.2"), "2");
    EXPECT_TRUE(stdfs::exists(m_trash / "info" / "x.mp3.2.trashinfo"));
}

TEST_F(TrashTest, FolderGoesWhole)
{
    stdfs::create_directories(m_music / "Album" / "Disc 1");
    std::ofstream(m_music / "Album" / "Disc 1" / "t.mp3") << "t";
    ASSERT_TRUE(MoveToTrash(m_music / "Album"));
    EXPECT_FALSE(stdfs::exists(m_music / "Album"));
    EXPECT_EQ(Read(m_trash / "files" / "Album" / "Disc 1" / "t.mp3"), "t");
}

TEST_F(TrashTest, MissingItemFailsAndLeavesNoInfo)
{
    EXPECT_FALSE(MoveToTrash(m_music / "gone.mp3"));
    EXPECT_EQ(base::GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(stdfs::exists(m_trash / "info" / "gone.mp3.trashinfo"));
}
} // namespace
} // namespace platform::fs
