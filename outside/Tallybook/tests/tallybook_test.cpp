/*
 * Drives the exported calls against a real database file and reads the rows back over a separate
 * SQLite connection. A thread of the library does the writing, so tests call UninitLog before they
 * read: it returns once the accepted lines are written. The fixture keeps one root folder per
 * test, and a parameterised fixture on top of it runs a helper program for what happens at a
 * process's start, end and fork.
 */
#include "outside/Tallybook/Tallybook.h"
#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/fs/paths.h"
#include "testing/child_process.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sqlite3.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace
{
std::u16string Wide(const std::string& utf8)
{
    return platform::base::Utf8ToUtf16(utf8);
}

// The columns of a Log row that a caller chooses. The defaulted comparison lets a test compare
// whole vectors, which checks the order of the rows as well as their content.
struct StoredLine
{
    int code;
    int category;
    int severity;
    std::string line;
    bool operator==(const StoredLine&) const = default;
};

class TallybookTest : public testing::Test
{
protected:
    const std::filesystem::path& Root() const { return m_root.Root(); }

    corvana::testing::ScopedRoot m_root;
    // Runs before the fixture's members are destroyed, so the log is closed while m_root still
    // exists, even when a failed ASSERT left the test early.
    void TearDown() override { UninitLog(); }

    std::u16string DbPath() const { return Wide((Root() / "Log.db").string()); }
    BOOL Init(const char16_t* user = u"username", const char16_t* password = u"marigold")
    {
        return InitLog(user, password, DbPath().c_str());
    }

    // Uses the layout of CLogLine::time. Every field is padded with zeros to a fixed width, so
    // comparing two such strings as text compares the times: "09:05:07.008" sorts before
    // "10:00:00.000", which "9:05" would not.
    static std::string LocalTime()
    {
        const SYSTEMTIME now = platform::base::GetLocalTime();
        char text[64];
        std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", now.wYear,
                      now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
        return text;
    }

    // Ordered by id, so the times come in the order the rows were inserted. A file that cannot be
    // opened leaves the statement null, stepping it gives no row, and the result is empty.
    std::vector<std::string> Times() const
    {
        std::vector<std::string> times;
        sqlite3* db = nullptr;
        sqlite3_open_v2((Root() / "Log.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT time FROM Log ORDER BY id", -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW)
        {
            // The text belongs to the statement and is valid only until the next step, so it is
            // copied into the vector here.
            times.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return times;
    }

    std::vector<StoredLine> Lines() const
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2((Root() / "Log.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT code, category, severity, line FROM Log ORDER BY id", -1,
                           &statement, nullptr);
        std::vector<StoredLine> lines;
        while (sqlite3_step(statement) == SQLITE_ROW)
        {
            lines.push_back({sqlite3_column_int(statement, 0), sqlite3_column_int(statement, 1),
                             sqlite3_column_int(statement, 2),
                             reinterpret_cast<const char*>(sqlite3_column_text(statement, 3))});
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return lines;
    }
};

TEST_F(TallybookTest, StoresLinesAsTheyStand)
{
    ASSERT_TRUE(Init());
    // Pasted into SQL, the quotes would end the literal early; bound as a parameter they come back
    // unchanged, doubled quotes included.
    EXPECT_TRUE(WriteLog(0, u"ERROR\tSync\t100% of 'O''Brien'; DROP TABLE Log", 3, 1));
    // U+00E9 is one UTF-16 unit and two bytes, C3 A9, in the UTF-8 that is read back.
    EXPECT_TRUE(WriteLog(4, u"Sync\tcaf\u00E9", 3, 1));
    UninitLog();
    EXPECT_EQ(Lines(),
              (std::vector<StoredLine>{{0, 3, 1, "ERROR\tSync\t100% of 'O''Brien'; DROP TABLE Log"},
                                       {4, 3, 1, "Sync\tcaf\xC3\xA9"}}));
}

TEST_F(TallybookTest, NothingIsKeptAfterUninitLogOrARefusedInitLog)
{
    ASSERT_TRUE(Init());
    EXPECT_FALSE(WriteLog(0, nullptr, 0, 3));
    UninitLog();
    EXPECT_FALSE(WriteLog(0, u"after UninitLog", 0, 3));
    // The account was set by the first Init of this test, so the file already has a password for
    // this one to differ from.
    EXPECT_FALSE(Init(u"username", u"wrong"));
    EXPECT_FALSE(WriteLog(0, u"after a refused InitLog", 0, 3));
    // Opening and closing once more would write out anything still queued, so an empty table
    // afterwards shows that none of the three lines was kept.
    ASSERT_TRUE(Init());
    UninitLog();
    EXPECT_TRUE(Lines().empty());
}

// The writer waits for another connection's lock; the caller does not, and
// the line keeps the time of the call rather than of its writing.
TEST_F(TallybookTest, ACallerNeverWaitsForTheDatabase)
{
    ASSERT_TRUE(Init());
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2((Root() / "Log.db").c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    // Takes SQLite's write lock at once instead of at a first write, so no other connection can
    // insert until the COMMIT below.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const std::string before = LocalTime();
    EXPECT_TRUE(WriteLog(0, u"while the file is locked", 0, 3));
    const std::string after = LocalTime();
    // Long enough for a time taken at writing to differ from the call's.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Must come before UninitLog: that call waits for the queued line to be written, and this same
    // thread holds the lock the writer needs.
    EXPECT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    UninitLog();
    ASSERT_EQ(Lines().size(), 1u);
    const std::string stored = Times()[0];
    // Both bounds are inclusive because the call and the two readings of the clock can fall within
    // one millisecond.
    EXPECT_LE(before, stored);
    EXPECT_LE(stored, after);
}

TEST_F(TallybookTest, KeepsOnlyAHashOfThePassword)
{
    ASSERT_TRUE(Init(u"username", u"marigold"));
    UninitLog();
    std::ifstream file(Root() / "Log.db", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    // Finding the user name shows that the bytes read are those of the account's database, which
    // gives the missing password below its meaning.
    EXPECT_NE(bytes.find("username"), std::string::npos);
    EXPECT_EQ(bytes.find("marigold"), std::string::npos);
}

TEST_F(TallybookTest, LaterOpensMustGiveTheSameAccount)
{
    ASSERT_TRUE(Init(u"username", u"marigold"));
    UninitLog();
    EXPECT_FALSE(Init(u"username", u"wrong"));
    EXPECT_FALSE(WriteLog(0, u"refused", 0, 3));
    // The right password under another name is refused as well; the Init after it shows that
    // refused attempts leave the account as it was.
    EXPECT_FALSE(Init(u"someone", u"marigold"));
    EXPECT_TRUE(Init(u"username", u"marigold"));
    EXPECT_TRUE(WriteLog(0, u"admitted", 0, 3));
    UninitLog();
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Lines()[0].line, "admitted");
}

TEST_F(TallybookTest, RefusesBadArguments)
{
    EXPECT_FALSE(InitLog(u"username", u"marigold", nullptr));
    EXPECT_FALSE(InitLog(u"username", u"marigold", u""));
    // SQLite creates a missing file but not a missing folder, so this open fails.
    EXPECT_FALSE(
        InitLog(u"username", u"marigold", Wide((Root() / "missing" / "Log.db").string()).c_str()));
    // A high surrogate with nothing after it is not valid UTF-16. The strict conversion refuses
    // it, so InitLog fails before a database is opened.
    const std::u16string badPassword = std::u16string(u"x") + char16_t(0xD800);
    EXPECT_FALSE(InitLog(u"username", badPassword.c_str(), DbPath().c_str()));
}

TEST_F(TallybookTest, ThreadsWritingAtOnceLoseNoLineAndKeepTheirOrder)
{
    ASSERT_TRUE(Init());
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
    {
        writers.emplace_back(
            [t]
            {
                for (int i = 0; i < 500; ++i)
                {
                    const std::u16string line = Wide(std::to_string(i));
                    // The writer's number goes in as the code, so each row can be traced to its
                    // thread when it is read back.
                    EXPECT_TRUE(WriteLog(t, line.c_str(), 0, 3));
                }
            });
    }
    // All writers must be done before UninitLog, since a WriteLog after it returns FALSE.
    for (std::thread& writer : writers)
    {
        writer.join();
    }
    UninitLog();
    const std::vector<StoredLine> lines = Lines();
    EXPECT_EQ(lines.size(), 2000u);
    // next[t] is the number expected next from writer t. Rows of different writers may interleave,
    // but each writer's own must count 0, 1, 2 and so on: (0,"0"), (2,"0"), (0,"1") passes, while
    // a lost, repeated or swapped row fails at once.
    std::vector<int> next(4, 0);
    for (const StoredLine& line : lines)
    {
        ASSERT_EQ(line.line, std::to_string(next[static_cast<std::size_t>(line.code)]++))
            << "writer " << line.code;
    }
}

// Lines are stored many to a statement: one that the database refuses (a
// trigger here) costs only itself, and the others keep their order.
TEST_F(TallybookTest, ALineTheDatabaseRefusesLosesNoOther)
{
    ASSERT_TRUE(Init());
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2((Root() / "Log.db").c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    // A trigger is part of the database file, so it also acts on the library's connection. ABORT
    // undoes the whole INSERT that met it, including the other lines of that statement, which
    // therefore have to be stored again one by one.
    ASSERT_EQ(sqlite3_exec(other,
                           "CREATE TRIGGER Refuse BEFORE INSERT ON Log WHEN NEW.line = 'refused'"
                           " BEGIN SELECT RAISE(ABORT, 'refused'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Held while the lines queue, so the writer finds most of them at once.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::vector<StoredLine> expected;
    for (int i = 0; i < 300; ++i)
    {
        const std::string text = i == 150 ? "refused" : "line " + std::to_string(i);
        EXPECT_TRUE(WriteLog(i, Wide(text).c_str(), i % 4, 3));
        if (i != 150)
        {
            expected.push_back({i, i % 4, 3, text});
        }
    }
    EXPECT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    UninitLog();
    EXPECT_EQ(Lines(), expected);
}

// `mode` is passed to tallybook_writer and also names the test; `lines` is what the database must
// hold, in order, once that process has ended.
struct ProcessCase
{
    const char* mode;
    std::vector<std::string> lines;
};

// WithParamInterface adds only the parameter. TestWithParam would bring a second testing::Test
// base beside the fixture's own.
class TallybookProcessTest : public TallybookTest, public testing::WithParamInterface<ProcessCase>
{
};

// What a process of its own keeps at its start and its end.
TEST_P(TallybookProcessTest, KeepsTheLinesOfAProcess)
{
    const std::string database = (Root() / "Log.db").string();
    const std::string program = (platform::fs::ExecutableFolder() / "tallybook_writer").string();
    EXPECT_EQ(corvana::testing::RunProgram({program, database, GetParam().mode}), 0);
    std::vector<std::string> texts;
    for (const StoredLine& line : Lines())
    {
        texts.push_back(line.line);
    }
    EXPECT_EQ(texts, GetParam().lines);
}

// The exit case never calls UninitLog, so its 500 lines are there only if the end of the process
// writes them. In the fork case the child's WriteLog must succeed, yet only the parent's two lines
// may be in the database. GoogleTest needs the names made from the modes to be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Modes, TallybookProcessTest,
    testing::Values(ProcessCase{"early", {"early 1", "early 2", "after"}},
                    ProcessCase{"exit", std::vector<std::string>(500, "queued at the end")},
                    ProcessCase{"fork", {"parent before", "parent after"}}),
    [](const testing::TestParamInfo<ProcessCase>& info) { return std::string(info.param.mode); });
} // namespace
