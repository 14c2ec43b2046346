/*
 * Checks how a cache database is moved to another path and how the registry list of databases
 * follows. Each test prepares files with MakeDatabase and list entries with List, calls Move, and
 * then compares row counts, the directories and the list. On success the file and its entry change
 * together; on refusal both stay as they were.
 */
#include "outside/Cachery/Cachery.h"
#include "platform/base/text.h"
#include "testing/scoped_root.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>

namespace
{
namespace stdfs = std::filesystem;
constexpr char16_t kListKey[] = u"SOFTWARE\\Corvana\\Corvana tessaly\\FileCDBPaths";

class CacheryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Apostrophes in the folders: the paths are bound, never spliced into SQL.
        m_old = m_root.Root() / "Bob's Music";
        m_new = m_root.Root() / "New' ; DROP TABLE tItem; --";
        stdfs::create_directories(m_old);
        stdfs::create_directories(m_new);
        m_oldFile = m_old / "NFileCache.cdb";
        m_newFile = m_new / "NFileCache.cdb";
    }

    static void MakeDatabase(const stdfs::path& file, int rows)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        // One transaction around all the inserts avoids a commit to disk for each row.
        std::string sql = "BEGIN; CREATE TABLE tItem(path TEXT);";
        for (int i = 0; i < rows; ++i)
        {
            sql += "INSERT INTO tItem VALUES('/m/" + std::to_string(i) + ".mp3');";
        }
        sql += "COMMIT;";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    static int Rows(const stdfs::path& file)
    {
        sqlite3* db = nullptr;
        // Stays -1 if the file is missing or has no tItem, which keeps failure apart from an empty
        // table. Opening read-only matters here, since a plain open would create the missing file.
        int rows = -1;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        {
            sqlite3_exec(
                db, "SELECT COUNT(*) FROM tItem",
                [](void* out, int, char** values, char**)
                {
                    *static_cast<int*>(out) = std::stoi(values[0]);
                    return 0;
                },
                &rows, nullptr);
        }
        // SQLite usually hands out a connection even when opening fails, so it is closed on both
        // paths.
        sqlite3_close(db);
        return rows;
    }
    void List(const char16_t* name, const stdfs::path& file)
    {
        HKEY key = nullptr;
        ASSERT_EQ(platform::config::RegCreateKeyEx(HKEY_CURRENT_USER, kListKey, 0, nullptr, 0,
                                                   KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const std::u16string data = platform::base::Utf8ToUtf16(file.string());
        // The size is in bytes and includes the terminator: a path of 20 characters gives 42.
        platform::config::RegSetValueEx(key, name, 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>(data.c_str()),
                                        static_cast<DWORD>((data.size() + 1) * 2));
        platform::config::RegCloseKey(key);
    }
    std::u16string Listed(const char16_t* name)
    {
        HKEY key = nullptr;
        // Zeroed, so a missing key or value comes back as an empty text.
        char16_t data[MAX_PATH] = {};
        DWORD size = sizeof data;
        if (platform::config::RegOpenKeyEx(HKEY_CURRENT_USER, kListKey, 0, KEY_READ, &key) ==
            ERROR_SUCCESS)
        {
            platform::config::RegQueryValueEx(key, name, nullptr, nullptr,
                                              reinterpret_cast<BYTE*>(data), &size);
            platform::config::RegCloseKey(key);
        }
        return data;
    }
    INT32 Move()
    {
        return NCacheDBMgt_ChangeCDBPath(HKEY_CURRENT_USER,
                                         platform::base::Utf8ToUtf16(m_oldFile.string()).c_str(),
                                         platform::base::Utf8ToUtf16(m_newFile.string()).c_str());
    }

    corvana::testing::ScopedRoot m_root;
    stdfs::path m_old, m_new, m_oldFile, m_newFile;
};

TEST_F(CacheryTest, MovesTheDatabaseWholeAndChangesTheList)
{
    MakeDatabase(m_oldFile, 500);
    List(u"first", m_oldFile);
    // An entry for another file, which the move must leave alone.
    List(u"other", m_root.Root() / "elsewhere.cdb");
    ASSERT_EQ(Move(), 0);
    EXPECT_EQ(Rows(m_newFile), 500);
    EXPECT_FALSE(stdfs::exists(m_oldFile));
    EXPECT_EQ(Listed(u"first"), platform::base::Utf8ToUtf16(m_newFile.string()));
    EXPECT_EQ(Listed(u"other"),
              platform::base::Utf8ToUtf16((m_root.Root() / "elsewhere.cdb").string()));
    EXPECT_TRUE(stdfs::is_empty(m_old)) << "no temporary file is left";
}

TEST_F(CacheryTest, ATakenTargetIsRefusedAndBothStay)
{
    // Different row counts tell the two files apart, so an overwritten one would show.
    MakeDatabase(m_oldFile, 3);
    MakeDatabase(m_newFile, 7);
    List(u"first", m_oldFile);
    EXPECT_EQ(Move(), 1);
    EXPECT_EQ(Rows(m_oldFile), 3);
    EXPECT_EQ(Rows(m_newFile), 7);
    EXPECT_EQ(Listed(u"first"), platform::base::Utf8ToUtf16(m_oldFile.string()));
}

TEST_F(CacheryTest, AFileThatIsNoDatabaseStaysWhereItIs)
{
    std::ofstream(m_oldFile) << "not a database";
    EXPECT_EQ(Move(), 1);
    EXPECT_TRUE(stdfs::exists(m_oldFile));
    EXPECT_FALSE(stdfs::exists(m_newFile));
    // Nothing half written may stay in the target folder either.
    EXPECT_TRUE(stdfs::is_empty(m_new));
}

TEST_F(CacheryTest, NothingToMoveStillChangesTheList)
{
    // The entry is listed but no file is made, so the move has only the list to change and still
    // reports success. A null old path, in contrast, is refused.
    List(u"first", m_oldFile);
    EXPECT_EQ(Move(), 0);
    EXPECT_EQ(Listed(u"first"), platform::base::Utf8ToUtf16(m_newFile.string()));
    EXPECT_EQ(NCacheDBMgt_ChangeCDBPath(HKEY_CURRENT_USER, nullptr, u"/x"), 1);
}
} // namespace
