#include "platform/sqlite/background_checkpoint.h"
#include "testing/scoped_root.h"
#include "testing/sqlite_log.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <thread>

namespace
{
namespace stdfs = std::filesystem;
using corvana::testing::LogStateOf;
using platform::sqlite::BackgroundCheckpoint;

constexpr int kMark = 16;

class BackgroundCheckpointTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(sqlite3_open(m_file.c_str(), &m_db), SQLITE_OK);
        ASSERT_TRUE(Exec("PRAGMA journal_mode=WAL; CREATE TABLE t(data BLOB)"));
    }
    void TearDown() override
    {
        m_checkpoint.reset();
        sqlite3_close(m_db);
    }

    // A checkpoint whose thread finds no file, so only the writer folds.
    void AttachWithoutThread()
    {
        m_checkpoint =
            std::make_unique<BackgroundCheckpoint>(m_root.Root() / "none" / "x.db", kMark);
        m_checkpoint->Attach(m_db);
    }
    bool Exec(const std::string& sql)
    {
        return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // One commit of about that many pages of the log.
    bool Write(int pages)
    {
        return Exec("INSERT INTO t VALUES(randomblob(" + std::to_string(pages * 4000) + "))");
    }
    int Int(const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
        const int value =
            sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
        sqlite3_finalize(statement);
        return value;
    }

    corvana::testing::ScopedRoot m_root;
    const stdfs::path m_file = m_root.Root() / "store.db";
    sqlite3* m_db = nullptr;
    std::unique_ptr<BackgroundCheckpoint> m_checkpoint;
};

// The writer's commits go on without folding the log; the thread folds it,
// and closing the writer last still folds the rest back and removes the log.
TEST_F(BackgroundCheckpointTest, TheThreadFoldsTheLogBesideTheWrites)
{
    m_checkpoint = std::make_unique<BackgroundCheckpoint>(m_file, kMark);
    m_checkpoint->Attach(m_db);
    ASSERT_TRUE(Write(3 * kMark));
    const std::uint32_t written = LogStateOf(m_file).frames;
    ASSERT_GE(written, static_cast<std::uint32_t>(kMark));
    for (int i = 0; i < 3000 && LogStateOf(m_file).copied < written; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(LogStateOf(m_file).copied, written);
    ASSERT_TRUE(Write(1));
    EXPECT_EQ(Int("SELECT count(*) FROM t"), 2);

    m_checkpoint.reset();
    sqlite3_close(m_db);
    m_db = nullptr;
    EXPECT_FALSE(stdfs::exists(m_file.string() + "-wal"));
    ASSERT_EQ(sqlite3_open(m_file.c_str(), &m_db), SQLITE_OK);
    EXPECT_EQ(Int("SELECT count(*) FROM t"), 2);
}

// Below four times the mark the writer leaves the log to the thread; at it,
// as when the thread cannot keep up, the commit folds the log itself.
TEST_F(BackgroundCheckpointTest, TheWriterFoldsTheLogItselfAtFourTimesTheMark)
{
    AttachWithoutThread();
    ASSERT_TRUE(Write(2 * kMark));
    EXPECT_GE(LogStateOf(m_file).frames, static_cast<std::uint32_t>(kMark));
    EXPECT_EQ(LogStateOf(m_file).copied, 0u)
        << "the writer does not fold below four times the mark";
    ASSERT_TRUE(Write(3 * kMark));
    const corvana::testing::LogState state = LogStateOf(m_file);
    EXPECT_GE(state.frames, static_cast<std::uint32_t>(4 * kMark));
    EXPECT_EQ(state.copied, state.frames);
}

} // namespace
