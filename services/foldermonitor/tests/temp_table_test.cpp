// The temporary change table: its file, and names that SQL text would trip on.

#include "services/foldermonitor/TempStorekeep.h"
#include "testing/scoped_root.h"
#include "testing/sqlite3_tool.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
using Sentrybox::CTempStorekeep;
using Sentrybox::TempChangeRow;

TEST(TempTable, NamesComeBackAsTheyWereWrittenWhateverTheyHold)
{
    corvana::testing::ScopedRoot root;
    CTempStorekeep table(root.Root() / "private", "_tsy_temp.tmp");
    ASSERT_TRUE(table.Open());
    // Longer than the old fixed quoting buffer once its apostrophes are doubled.
    const std::u16string longName = std::u16string(200, u'\'') + u"x.mp3";
    const std::u16string names[] = {u"O'Brien.mp3", u"'); DROP TABLE tFile; --", longName,
                                    u"a%b_c.jpg"};
    for (const std::u16string& name : names)
    {
        TempChangeRow row;
        row.action = Sentrybox::kActionRenamed;
        row.rootPath = u"/music/it's/";
        row.name = name;
        row.oldName = u"old " + name;
        ASSERT_TRUE(table.Insert(row));
    }
    std::vector<TempChangeRow> rows;
    ASSERT_TRUE(table.ReadPending(0, 100, &rows));
    ASSERT_EQ(rows.size(), std::size(names));
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_EQ(rows[i].name, names[i]);
        EXPECT_EQ(rows[i].oldName, u"old " + names[i]);
        EXPECT_EQ(rows[i].rootPath, u"/music/it's/");
    }
    EXPECT_TRUE(
        table.DeleteByNameRootAction(u"O'Brien.mp3", u"/music/it's/", Sentrybox::kActionRenamed));
    EXPECT_EQ(table.CountPending(), 3);
    EXPECT_TRUE(table.DeleteUpTo(rows[1].itemId));
    EXPECT_EQ(table.CountPending(), 2);
}

TEST(TempTable, LivesInAPrivateFolderInAFileOfItsOwnAndGoesWithTheTable)
{
    corvana::testing::ScopedRoot root;
    const std::filesystem::path folder = root.Root() / "private";
    std::filesystem::create_directories(folder);
    chmod(folder.c_str(), 0777);
    // Left by a run that was killed, and a file that only looks like the table.
    std::ofstream(folder / "_tsy_temp.tmp.AbCdEf") << "stale";
    std::filesystem::path file;
    {
        CTempStorekeep table(folder, "_tsy_temp.tmp");
        ASSERT_TRUE(table.Open());
        file = table.FilePath();
        struct stat info = {};
        ASSERT_EQ(stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        ASSERT_EQ(stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0077, 0u);
        EXPECT_FALSE(std::filesystem::exists(folder / "_tsy_temp.tmp.AbCdEf"));
        EXPECT_EQ(corvana::testing::Sqlite(file, "SELECT COUNT(*) FROM tFile;"), "0\n");
        // A second table beside it keeps the first one's file.
        CTempStorekeep other(folder, "_tsy_temp.tmp");
        ASSERT_TRUE(other.Open());
        EXPECT_NE(other.FilePath(), file);
        EXPECT_TRUE(std::filesystem::exists(file));
    }
    EXPECT_FALSE(std::filesystem::exists(file));
}
} // namespace
