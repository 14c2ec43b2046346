/*
 * Drives the exported calls against real database files and checks the answers against fixed
 * values, SQLite's own C API and the sqlite3 tool. The fixture opens a new file with a table t for
 * each test, and the tests work through its handle; one that closes the store itself must set the
 * handle to -1. Two parameterized suites run whole texts, one of failing statements and one of
 * texts with their own transaction. The later tests cover stale ids, races between threads, error
 * codes, locking and prepared statements that are reused between calls.
 */
#include "outside/Storekeep/Storekeep.h"
#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "testing/scoped_root.h"
#include "testing/sqlite3_tool.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sqlite3.h>
#include <thread>
#include <vector>

namespace
{
using Row = std::vector<std::optional<std::u16string>>;

std::u16string Wide(const std::string& utf8)
{
    return platform::base::Utf8ToUtf16(utf8);
}

// Reads every row of a query through the calls, walking by the row count as
// the suite's callers do.
std::optional<std::vector<Row>> QueryRows(INT db, const std::u16string& sql)
{
    INT rows = -1;
    INT columns = -1;
    INT64 set = 0;
    // A refused query gives nullopt, which keeps it apart from a query without rows, whose result
    // is an empty vector.
    if (Storekeep_Query(db, sql.c_str(), &rows, &columns, &set) != 0)
    {
        return std::nullopt;
    }
    std::vector<Row> result;
    for (INT r = 0; r < rows; ++r)
    {
        Row row;
        for (INT c = 0; c < columns; ++c)
        {
            // Null becomes nullopt, so a NULL field never compares equal to an empty text.
            const WCHAR* field = Storekeep_GetFieldValue(db, &set, c);
            row.push_back(field == nullptr ? std::nullopt : std::optional<std::u16string>(field));
        }
        result.push_back(row);
        // Succeeds after the last row too: with two rows both steps give 0, and only then is the
        // set at its end.
        EXPECT_EQ(Storekeep_NextRow(db, &set), 0);
    }
    EXPECT_NE(Storekeep_IsEOF(db, &set), 0);
    EXPECT_EQ(Storekeep_FreeResultset(db, &set), 0);
    return result;
}

// Gives each test its own folder, file and table. The folder object goes with the fixture, after
// TearDown has closed the database inside it.
class StorekeepTest : public testing::Test
{
protected:
    const std::filesystem::path& Root() const { return m_root.Root(); }

    corvana::testing::ScopedRoot m_root;
    void SetUp() override
    {
        m_file = Root() / "store.db";
        m_db = Storekeep_Open(Wide(m_file.string()).c_str());
        // A fatal failure here skips the test body, but gtest still runs TearDown, which then
        // finds a negative handle and closes nothing.
        ASSERT_GE(m_db, 0);
        ASSERT_EQ(
            Exec(u"CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, n INTEGER)"),
            0);
    }
    void TearDown() override
    {
        // A case that closed the store itself set the handle to -1.
        if (m_db >= 0)
        {
            EXPECT_EQ(Storekeep_Close(m_db), 0);
        }
    }

    INT Exec(const std::u16string& sql, INT64* rowId = nullptr)
    {
        return Storekeep_Execute(m_db, sql.c_str(), rowId);
    }
    // count(*) gives one row with one field, hence the two zero indexes. Fields are texts, so
    // tests compare the count with u"1" and not with a number.
    std::u16string Count() { return *(*QueryRows(m_db, u"SELECT count(*) FROM t"))[0][0]; }

    std::filesystem::path m_file;
    INT m_db = -1;
};

TEST_F(StorekeepTest, WritesAFileThatTheSqliteToolReadsBack)
{
    INT64 id = 0;
    // The doubled quote is SQL's way to write one quote inside a literal, so the stored name is
    // O'Brien.
    ASSERT_EQ(Exec(u"INSERT INTO t (name, n) VALUES ('O''Brien', 7)", &id), 0);
    EXPECT_EQ(id, 1);
    ASSERT_EQ(Exec(u"INSERT INTO t (name, n) VALUES ('caf\u00E9 \u266B', NULL)"), 0);
    // Closed first, so that the tool reads a file this process no longer holds.
    ASSERT_EQ(Storekeep_Close(m_db), 0);
    m_db = -1;

    // quote(n) prints a NULL as the word NULL, where plain output would show nothing. The expected
    // bytes are the UTF-8 forms of the two characters inserted above as UTF-16.
    EXPECT_EQ(
        corvana::testing::Sqlite3Output(m_file, "SELECT id, name, quote(n) FROM t ORDER BY id")
            .output,
        "1|O'Brien|7\n2|caf\xC3\xA9 \xE2\x99\xAB|NULL\n");
}

TEST_F(StorekeepTest, InsertIdsKeepAllSixtyFourBits)
{
    // 4294967297 is 2^32 + 1, so the next automatic key is 2^32 + 2. Cut to 32 bits it would come
    // back as 2.
    ASSERT_EQ(Exec(u"INSERT INTO t (id, name) VALUES (4294967297, 'high')"), 0);
    INT64 id = 0;
    ASSERT_EQ(Exec(u"INSERT INTO t (name) VALUES ('next')", &id), 0);
    EXPECT_EQ(id, 4294967298LL);
}

TEST_F(StorekeepTest, QueryGivesCountsUpFrontAndTextFields)
{
    ASSERT_EQ(
        Exec(
            u"INSERT INTO t (name, n) VALUES ('a', 1); INSERT INTO t (name, n) VALUES (NULL, 2.5)"),
        0);
    INT rows = 0;
    INT columns = 0;
    INT64 set = 0;
    // The third column is an empty literal, there to show that an empty text comes back as a
    // pointer to an empty string and not as null.
    ASSERT_EQ(
        Storekeep_Query(m_db, u"SELECT name, n, '' FROM t ORDER BY id", &rows, &columns, &set), 0);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(columns, 3);
    EXPECT_NE(set, 0);
    EXPECT_EQ(Storekeep_IsEOF(m_db, &set), 0);
    EXPECT_EQ(std::u16string(Storekeep_GetFieldValue(m_db, &set, 0)), u"a");
    EXPECT_EQ(std::u16string(Storekeep_GetFieldValue(m_db, &set, 1)), u"1");
    EXPECT_EQ(std::u16string(Storekeep_GetFieldValue(m_db, &set, 2)), u"");
    // Three columns make 0 to 2 the valid range; 3 and -1 are the nearest values outside it on
    // either side.
    EXPECT_EQ(Storekeep_GetFieldValue(m_db, &set, 3), nullptr);
    EXPECT_EQ(Storekeep_GetFieldValue(m_db, &set, -1), nullptr);
    ASSERT_EQ(Storekeep_NextRow(m_db, &set), 0);
    EXPECT_EQ(Storekeep_GetFieldValue(m_db, &set, 0), nullptr) << "NULL field";
    // 2.5 has no exact integer form, so the INTEGER column keeps it as a real.
    EXPECT_EQ(std::u16string(Storekeep_GetFieldValue(m_db, &set, 1)), u"2.5");
    ASSERT_EQ(Storekeep_NextRow(m_db, &set), 0);
    EXPECT_NE(Storekeep_IsEOF(m_db, &set), 0);
    EXPECT_EQ(Storekeep_GetFieldValue(m_db, &set, 0), nullptr);
    // Two rows allow two steps. The third is refused, and the reset below still brings the set
    // back to its first row.
    EXPECT_EQ(Storekeep_NextRow(m_db, &set), -1);
    ASSERT_EQ(Storekeep_Reset(m_db, &set), 0);
    EXPECT_EQ(std::u16string(Storekeep_GetFieldValue(m_db, &set, 0)), u"a");
    EXPECT_EQ(Storekeep_FreeResultset(m_db, &set), 0);
    EXPECT_EQ(set, 0);
}

// Every field reads as SQLite's own UTF-16 text of it, across the set's
// blocks and again after a reset: integers at their limits, reals, NULLs,
// blobs, text beyond ASCII, and fields larger than a block.
TEST_F(StorekeepTest, FieldsReadAsSqlitesOwnTextAcrossTheWholeSet)
{
    // Makes 20,000 rows, i from 0 to 19999, with i % 7 choosing the kind of value in a. Row 1
    // holds 1000003, row 2 holds 2 / 7.0 and row 3 ends in a character that needs a surrogate pair
    // in UTF-16. The blob has a zero byte inside, where a null-terminated read stops early. Each
    // zero byte in zeroblob becomes two hex digits that replace turns back into one character, so
    // row 5000 gets a text of 40,000 characters and row 12000 one of 700,000.
    ASSERT_EQ(
        Exec(u"CREATE TABLE mixed (a, b, c);"
             u"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999)"
             u" INSERT INTO mixed SELECT CASE i % 7 WHEN 0 THEN NULL"
             u" WHEN 1 THEN i * 1000003 WHEN 2 THEN i / 7.0"
             u" WHEN 3 THEN 'caf' || char(233) || ' ' || char(9835, 128512) || i"
             u" WHEN 4 THEN x'41420043' WHEN 5 THEN -9223372036854775808"
             u" ELSE 9223372036854775807 END, 'row ' || i,"
             u" CASE i WHEN 5000 THEN replace(hex(zeroblob(40000)), '00', 'x')"
             u" WHEN 12000 THEN replace(hex(zeroblob(700000)), '00', char(228))"
             u" ELSE '' END FROM n"),
        0);
    // The fourth column joins two values, so it is computed by the query and not stored; it is
    // NULL wherever a is NULL.
    const char16_t* select = u"SELECT a, b, c, a || c FROM mixed ORDER BY rowid";
    std::vector<Row> expected;
    sqlite3* direct = nullptr;
    // A second, read-only connection to the same file supplies the expected texts without going
    // through the calls under test.
    ASSERT_EQ(sqlite3_open_v2(m_file.c_str(), &direct, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare16_v2(direct, select, -1, &statement, nullptr), SQLITE_OK);
    while (sqlite3_step(statement) == SQLITE_ROW)
    {
        Row row;
        for (int c = 0; c < 4; ++c)
        {
            const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(statement, c));
            // Copied at once, because SQLite's pointer is good only until the statement's next
            // step.
            row.push_back(text == nullptr ? std::nullopt : std::optional<std::u16string>(text));
        }
        expected.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    sqlite3_close(direct);
    // Makes sure there is something to compare, as the loops below run over the expected rows.
    ASSERT_EQ(expected.size(), 20000u);

    INT rows = 0;
    INT columns = 0;
    INT64 set = 0;
    ASSERT_EQ(Storekeep_Query(m_db, select, &rows, &columns, &set), 0);
    ASSERT_EQ(rows, 20000);
    // The second pass begins after a reset and must find the same texts from the first row on.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (std::size_t r = 0; r < expected.size(); ++r)
        {
            for (INT c = 0; c < columns; ++c)
            {
                const WCHAR* field = Storekeep_GetFieldValue(m_db, &set, c);
                // Fatal, so that a mismatch stops at the first bad field instead of reporting up
                // to 80,000 of them per pass.
                ASSERT_EQ(field == nullptr ? std::nullopt : std::optional<std::u16string>(field),
                          expected[r][static_cast<std::size_t>(c)])
                    << "row " << r << " column " << c << " pass " << pass;
            }
            ASSERT_EQ(Storekeep_NextRow(m_db, &set), 0);
        }
        EXPECT_NE(Storekeep_IsEOF(m_db, &set), 0);
        ASSERT_EQ(Storekeep_Reset(m_db, &set), 0);
    }
    EXPECT_EQ(Storekeep_FreeResultset(m_db, &set), 0);
}

TEST_F(StorekeepTest, EmptyQueryStillGivesASetToFree)
{
    INT rows = -1;
    INT columns = -1;
    INT64 set = 0;
    ASSERT_EQ(Storekeep_Query(m_db, u"SELECT name FROM t", &rows, &columns, &set), 0);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(columns, 1);
    EXPECT_NE(set, 0);
    // With no rows the set stands past its end from the start, yet it has an id and must be freed
    // like another.
    EXPECT_NE(Storekeep_IsEOF(m_db, &set), 0);
    EXPECT_EQ(Storekeep_FreeResultset(m_db, &set), 0);
}

TEST_F(StorekeepTest, FieldTextOutlivesLaterQueries)
{
    ASSERT_EQ(Exec(u"INSERT INTO t (name) VALUES ('kept')"), 0);
    INT rows = 0;
    INT columns = 0;
    INT64 first = 0;
    ASSERT_EQ(Storekeep_Query(m_db, u"SELECT name FROM t", &rows, &columns, &first), 0);
    const WCHAR* text = Storekeep_GetFieldValue(m_db, &first, 0);
    // The set read its rows when the query ran, so neither this update nor the query after it may
    // touch the text that the pointer refers to. The pointer is read once more before the set is
    // freed, which ends its life.
    ASSERT_EQ(Exec(u"UPDATE t SET name = 'changed'"), 0);
    EXPECT_TRUE(QueryRows(m_db, u"SELECT name FROM t").has_value());
    EXPECT_EQ(std::u16string(text), u"kept");
    EXPECT_EQ(Storekeep_FreeResultset(m_db, &first), 0);
}

struct BadStatement
{
    // Becomes the last part of the test's name, so it must be unique in its list and made of
    // letters, digits or underscores.
    const char* name;
    std::u16string sql;
};

// Adds a parameter to the store's fixture, so each statement runs against a new file and table.
class StorekeepFailureTest : public StorekeepTest, public testing::WithParamInterface<BadStatement>
{
};

TEST_P(StorekeepFailureTest, FailsAndLeavesTheDatabaseIntact)
{
    ASSERT_EQ(Exec(u"INSERT INTO t (name) VALUES ('before')"), 0);
    // 99 is no id this table could give out here, so finding it unchanged proves that nothing was
    // written.
    INT64 id = 99;
    EXPECT_EQ(Exec(GetParam().sql, &id), -1);
    EXPECT_EQ(id, 99) << "no id handed out on failure";
    EXPECT_EQ(Count(), u"1");
    EXPECT_EQ(*(*QueryRows(m_db, u"SELECT name FROM t"))[0][0], u"before");
    // An update inserts nothing, so the id reported is that of the 'before' row, even where the
    // failed text had inserted rows of its own.
    ASSERT_EQ(Exec(u"UPDATE t SET n = 1", &id), 0);
    EXPECT_EQ(id, 1) << "the id of the last row kept, not of one undone";
    // SQLite refuses a BEGIN inside an open transaction, so its success shows that the failed text
    // left none behind.
    EXPECT_EQ(Exec(u"BEGIN"), 0) << "no transaction left open";
    EXPECT_EQ(Exec(u"COMMIT"), 0);
}

// Some texts fail before anything runs, and those without a statement count as failures too. The
// others fail after earlier statements have worked: id '1' belongs to the 'before' row, the DELETE
// in three cases must be undone to bring that row back, and a repeated id of 5 or 7 breaks the
// primary key. The last two open their own transaction, one of them in lower case and closed with
// END, and must be rolled back without reaching their commit.
INSTANTIATE_TEST_SUITE_P(
    Statements, StorekeepFailureTest,
    testing::Values(
        BadStatement{"Malformed", u"INSERT INTO t (name VALUES ('x')"},
        BadStatement{"UnknownTable", u"INSERT INTO nowhere VALUES (1)"}, BadStatement{"Empty", u""},
        BadStatement{"OnlyBlanks", u"  ;  "},
        BadStatement{"KeptInsertBreaksAKey", u"INSERT INTO t (id, name) VALUES ('1', 'again')"},
        BadStatement{"SecondOfTwoFails",
                     u"INSERT INTO t (name) VALUES ('x'); DELETE FROM t; INSERT INTO"},
        BadStatement{
            "ConstraintAfterDelete",
            u"DELETE FROM t; INSERT INTO t (id) VALUES (5); INSERT INTO t (id) VALUES (5)"},
        BadStatement{"OwnTransactionFails",
                     u"BEGIN TRANSACTION; INSERT INTO t (name) VALUES ('x'); "
                     u"INSERT INTO nowhere VALUES (1); COMMIT;"},
        BadStatement{"OwnTransactionCannotCommit",
                     u"begin immediate; DELETE FROM t; INSERT INTO t (id) VALUES (7); "
                     u"INSERT INTO t (id) VALUES (7); END"}),
    [](const testing::TestParamInfo<BadStatement>& info) { return std::string(info.param.name); });

struct OwnTransactionCase
{
    const char* name;
    std::u16string sql;
};

class StorekeepOwnTransactionTest : public StorekeepTest,
                                    public testing::WithParamInterface<OwnTransactionCase>
{
};

TEST_P(StorekeepOwnTransactionTest, RunsInTheTextsOwnTransaction)
{
    INT64 id = 0;
    ASSERT_EQ(Exec(GetParam().sql, &id), 0);
    // Two rows go into an empty table, so the last key is 2.
    EXPECT_EQ(id, 2);
    EXPECT_EQ(Count(), u"2");
    EXPECT_EQ(Exec(u"BEGIN"), 0) << "the text committed its transaction";
    EXPECT_EQ(Exec(u"COMMIT"), 0);
}

// The opening BEGIN has to be recognised in either case, behind both kinds of comment and with or
// without the word TRANSACTION. END commits just as COMMIT does, and the last semicolon may be
// missing.
INSTANTIATE_TEST_SUITE_P(
    Texts, StorekeepOwnTransactionTest,
    testing::Values(OwnTransactionCase{"BeginTransactionCommit",
                                       u"BEGIN TRANSACTION; INSERT INTO t (name) VALUES ('a'); "
                                       u"INSERT INTO t (name) VALUES ('b'); COMMIT;"},
                    OwnTransactionCase{
                        "LowerCaseAfterAComment",
                        u"-- two rows\n /* at once */ begin immediate;\n"
                        u"insert into t (name) values ('a');insert into t (name) values ('b');end"},
                    OwnTransactionCase{"ExclusiveWithoutTheWord",
                                       u"BEGIN EXCLUSIVE; INSERT INTO t (name) VALUES ('a'); "
                                       u"INSERT INTO t (name) VALUES ('b'); COMMIT TRANSACTION"}),
    [](const testing::TestParamInfo<OwnTransactionCase>& info)
    { return std::string(info.param.name); });

// Rolled back by the text or over several calls: the next statement reports
// the id of the last row that was kept.
TEST_F(StorekeepTest, RolledBackInsertsLeaveNoIdBehind)
{
    ASSERT_EQ(Exec(u"INSERT INTO t (name) VALUES ('kept')"), 0);
    INT64 id = 0;
    // The undone row had key 2 for a while, but the rollback within the same text leaves 1 as the
    // last key kept.
    ASSERT_EQ(Exec(u"BEGIN; INSERT INTO t (name) VALUES ('undone'); ROLLBACK", &id), 0);
    EXPECT_EQ(id, 1);
    ASSERT_EQ(Exec(u"BEGIN"), 0);
    ASSERT_EQ(Exec(u"INSERT INTO t (name) VALUES ('undone')", &id), 0);
    // Inside a transaction that is still open the pending row counts, so 2 is right here; the
    // ROLLBACK in the next call takes it back to 1.
    EXPECT_EQ(id, 2);
    ASSERT_EQ(Exec(u"ROLLBACK", &id), 0);
    EXPECT_EQ(id, 1);
    ASSERT_EQ(Exec(u"UPDATE t SET n = 3", &id), 0);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(Count(), u"1");
}

TEST_F(StorekeepTest, RefusedQueriesZeroTheirOutputs)
{
    // A misspelled keyword, a second statement after the query and a text with no statement.
    for (const std::u16string sql :
         {u"SELEC name FROM t", u"SELECT name FROM t; DELETE FROM t", u""})
    {
        // The fives show that the zeros checked below were written by the call and were not there
        // already.
        INT rows = 5;
        INT columns = 5;
        INT64 set = 5;
        EXPECT_EQ(Storekeep_Query(m_db, sql.c_str(), &rows, &columns, &set), -1);
        EXPECT_EQ(rows, 0);
        EXPECT_EQ(columns, 0);
        EXPECT_EQ(set, 0);
        EXPECT_EQ(Storekeep_FreeResultset(m_db, &set), 0) << "a failed query's set is freed as 0";
    }
    // The counts alone may be null; this query is valid and is refused for the missing set
    // address.
    EXPECT_EQ(Storekeep_Query(m_db, u"SELECT name FROM t", nullptr, nullptr, nullptr), -1);
}

TEST_F(StorekeepTest, TrailingCommentsAndSemicolonsAreNoSecondStatement)
{
    // What follows the first semicolon is only a comment and another semicolon, so the text still
    // counts as one query.
    EXPECT_TRUE(QueryRows(m_db, u"SELECT name FROM t; -- all names\n;").has_value());
}

TEST_F(StorekeepTest, StaleHandlesAndSetsAreRefused)
{
    INT rows = 0;
    INT columns = 0;
    INT64 set = 0;
    ASSERT_EQ(Storekeep_Query(m_db, u"SELECT name FROM t", &rows, &columns, &set), 0);
    // Saved because a successful free sets the variable to 0, and the checks below need the id
    // itself.
    const INT64 kept = set;

    const INT other = Storekeep_Open(Wide((Root() / "other.db").string()).c_str());
    ASSERT_GE(other, 0);
    EXPECT_NE(other, m_db);
    // The other handle is open and the id is valid, so only the pairing of the two can be the
    // reason for these refusals. A copy is passed to leave the original alone.
    INT64 borrowed = kept;
    EXPECT_EQ(Storekeep_FreeResultset(other, &borrowed), -1)
        << "a set answers only to its own handle";
    EXPECT_EQ(Storekeep_NextRow(other, &borrowed), -1);
    EXPECT_EQ(Storekeep_Reset(other, &borrowed), -1);
    // Non-zero is also the answer for a set that the handle does not hold.
    EXPECT_NE(Storekeep_IsEOF(other, &borrowed), 0);
    EXPECT_EQ(Storekeep_Close(other), 0);

    EXPECT_EQ(Storekeep_FreeResultset(m_db, &set), 0);
    // Freeing set again would pass, since it now holds 0; only the saved id asks for the freed set
    // itself.
    INT64 again = kept;
    EXPECT_EQ(Storekeep_FreeResultset(m_db, &again), -1) << "freed twice";
    EXPECT_EQ(Storekeep_GetFieldValue(m_db, &again, 0), nullptr);

    // This set is left open on purpose, so that closing the handle has something to free.
    ASSERT_EQ(Storekeep_Query(m_db, u"SELECT name FROM t", &rows, &columns, &set), 0);
    ASSERT_EQ(Storekeep_Close(m_db), 0);
    EXPECT_EQ(Storekeep_FreeResultset(m_db, &set), -1) << "closing freed the handle's sets";
    EXPECT_EQ(Exec(u"SELECT 1"), -1);
    EXPECT_EQ(Storekeep_Close(m_db), -1);
    EXPECT_EQ(Storekeep_Close(-1), -1);
    m_db = -1;
}

// Another thread frees a set while one walks it: each call of the walker is
// answered or refused as a whole and never reads freed memory (the
// sanitizer's build catches a read).
TEST_F(StorekeepTest, ASetFreedWhileAnotherThreadWalksItIsNeverReadFreed)
{
    ASSERT_EQ(
        Exec(u"INSERT INTO t (name, n) VALUES ('a', 1); INSERT INTO t (name, n) VALUES ('b', 2)"),
        0);
    // A single round may miss the moment when the free meets a call in progress, so the race is
    // repeated.
    for (int round = 0; round < 300; ++round)
    {
        INT rows = 0;
        INT columns = 0;
        INT64 set = 0;
        ASSERT_EQ(Storekeep_Query(m_db, u"SELECT name, n FROM t", &rows, &columns, &set), 0);
        std::atomic<int> calls{0};
        // The walker gets its own copy of the id, because the free in the main thread writes 0 to
        // set and both threads would otherwise use one variable without a lock.
        std::thread walker(
            [this, id = set, &calls]
            {
                INT64 walked = id;
                // The loop has no other end: Reset is refused once the set is gone, and that lets
                // the join below return.
                while (Storekeep_Reset(m_db, &walked) == 0)
                {
                    // Only that the calls race with the free safely matters
                    // here, not what they answer.
                    static_cast<void>(Storekeep_GetFieldValue(m_db, &walked, 0));
                    static_cast<void>(Storekeep_NextRow(m_db, &walked));
                    static_cast<void>(Storekeep_GetFieldValue(m_db, &walked, 1));
                    static_cast<void>(Storekeep_IsEOF(m_db, &walked));
                    // Relaxed order is enough, as the count only shows progress and no other data
                    // depends on it.
                    calls.fetch_add(1, std::memory_order_relaxed);
                }
            });
        // Waits for 50 full turns, so that the free lands while the walker is at work and not
        // before it starts.
        while (calls.load(std::memory_order_relaxed) < 50)
        {
            std::this_thread::yield();
        }
        EXPECT_EQ(Storekeep_FreeResultset(m_db, &set), 0);
        // Must come before the round ends, since the thread refers to calls, which goes out of
        // scope there.
        walker.join();
    }
}

TEST_F(StorekeepTest, OpenRefusesWhatIsNoDatabase)
{
    // The temporary stream is closed at the end of this statement, so all 4096 bytes are in the
    // file before it is opened. They do not begin with SQLite's header.
    std::ofstream(Root() / "garbage.db") << std::string(4096, 'x');
    // SQLite creates a missing file but not the folders above it.
    const std::filesystem::path missingFolder = Root() / "no" / "such" / "folder" / "x.db";
    for (const std::u16string& path :
         {Wide((Root() / "garbage.db").string()), Wide(Root().string()),
          Wide(missingFolder.string()), std::u16string()})
    {
        EXPECT_EQ(Storekeep_Open(path.c_str()), -1);
    }
    EXPECT_EQ(Storekeep_Open(nullptr), -1);
    // A high surrogate with no low one after it has no UTF-8 form, so the path is refused before a
    // file is looked for.
    const std::u16string loneSurrogate = Wide(Root().string()) + u"/x" + char16_t(0xD800);
    EXPECT_EQ(Storekeep_Open(loneSurrogate.c_str()), -1);
}

// A refusal leaves its reason as the thread's last error: a caller tells a
// damaged file from a statement that is no SQL and a file it may not open.
TEST_F(StorekeepTest, RefusalsSayWhy)
{
    std::ofstream(Root() / "garbage.db") << std::string(4096, 'x');
    // Cleared first, so that the reason checked below can only come from the open that follows.
    platform::base::SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(Storekeep_Open(Wide((Root() / "garbage.db").string()).c_str()), -1);
    EXPECT_EQ(platform::base::GetLastError(), ERROR_FILE_CORRUPT);
    // A folder cannot be opened as a database file; the reason differs from the one before, which
    // shows that it was set anew.
    EXPECT_EQ(Storekeep_Open(Wide(Root().string()).c_str()), -1);
    EXPECT_EQ(platform::base::GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Exec(u"INSERT INTO t (name VALUES ('x')"), -1);
    EXPECT_EQ(platform::base::GetLastError(), ERROR_INVALID_DATA);
    INT rows = 0;
    INT columns = 0;
    INT64 set = 0;
    EXPECT_EQ(Storekeep_Query(m_db, u"SELECT * FROM nowhere", &rows, &columns, &set), -1);
    EXPECT_EQ(platform::base::GetLastError(), ERROR_INVALID_DATA);
}

TEST_F(StorekeepTest, SecondConnectionWaitsForAWriter)
{
    const INT second = Storekeep_Open(Wide(m_file.string()).c_str());
    ASSERT_GE(second, 0);
    // IMMEDIATE takes the write lock at once, so the second connection is sure to find the file
    // locked.
    ASSERT_EQ(Exec(u"BEGIN IMMEDIATE"), 0);
    ASSERT_EQ(Exec(u"INSERT INTO t (name) VALUES ('first')"), 0);

    // Runs in a thread of its own because the call blocks until the commit below releases the
    // lock.
    std::thread writer(
        [&] {
            EXPECT_EQ(Storekeep_Execute(second, u"INSERT INTO t (name) VALUES ('second')", nullptr),
                      0);
        });
    // Gives the writer time to reach the lock, while staying well under the few seconds that a
    // connection waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(Exec(u"COMMIT"), 0);
    // Joined before the count, which needs the second row, and before the close of the handle that
    // the thread uses.
    writer.join();
    EXPECT_EQ(Count(), u"2");
    EXPECT_EQ(Storekeep_Close(second), 0);
}

// Rows of a query run by SQLite itself on its own connection, as the calls
// give them.
std::vector<Row> ReferenceRows(sqlite3* db, const std::u16string& sql)
{
    sqlite3_stmt* statement = nullptr;
    std::vector<Row> rows;
    EXPECT_EQ(sqlite3_prepare16_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
    // The statement is null when the text could not be prepared; the loop is then skipped, and
    // finalizing null does nothing.
    while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW)
    {
        Row& row = rows.emplace_back();
        for (int c = 0; c < sqlite3_column_count(statement); ++c)
        {
            const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(statement, c));
            row.push_back(text == nullptr ? std::nullopt : std::optional<std::u16string>(text));
        }
    }
    sqlite3_finalize(statement);
    return rows;
}

// Statements whose texts differ only in their quoted values share one
// prepared statement: each must still store, compare and return exactly
// what SQLite makes of its own text. Every step runs through the calls and,
// as a reference, through SQLite on a second file.
TEST_F(StorekeepTest, StatementsThatShareAShapeGiveWhatTheirOwnTextsGive)
{
    const std::u16string statements[] = {
        u"INSERT INTO t (name, n) VALUES ('a', '5')",
        u"INSERT INTO t (name, n) VALUES ('O''Brien', '1e3')",
        u"INSERT INTO t (name, n) VALUES ('', 'five')",
        u"INSERT INTO t (name, n) VALUES ('caf\u00E9 ''?'' -- no comment; /* none */', "
        u"'-0.127000')",
        u"INSERT INTO t (name, n) VALUES (X'414243', '7')",
        u"INSERT INTO t ([name], \"n\") VALUES ('[x]', '8') -- its comment;\n;",
        u"INSERT INTO 't' (name, n) VALUES ('a name as a literal', '9')",
        u"INSERT INTO t (name, n) VALUES (?, '10')",
        // Given up after a literal was lifted: the next statement starts afresh.
        u"INSERT INTO t (name, n) VALUES ('half''way', ?)",
        u"UPDATE t SET n = '11' WHERE name = 'a'",
        u"UPDATE t SET name = 'B' WHERE id = '2'",
        u"UPDATE t SET name = 'b''s' WHERE n = '8'",
        u"INSERT INTO t (name, n) VALUES ('ends''', '''')",
        u"INSERT INTO t (name, n) VALUES ('''', '''''')",
        // Units SQLite would take for a byte order mark at a bound text's start.
        u"INSERT INTO t (name, n) VALUES ('\uFEFFmarked', '12')",
        u"INSERT INTO t (name, n) VALUES ('\uFFFEswapped', '\uFEFF13')",
        u"INSERT INTO t (name, n) VALUES ('lone \xDC00 low', 'caf\u00E9')",
        u"UPDATE t SET n = n - '1' / '1' WHERE name = 'ends''' OR name = 'a-b/c'",
        u"DELETE FROM t WHERE n = '9'",
        u"PRAGMA case_sensitive_like = 1",
        u"SELECT count(*) FROM t WHERE name LIKE 'b%'",
        u"PRAGMA case_sensitive_like = 0",
        u"SELECT count(*) FROM t WHERE name LIKE 'b%'",
        u"PRAGMA case_sensitive_like = 1",
        u"SELECT count(*) FROM t WHERE name LIKE 'b%'",
        u"SELECT name, 'x', n FROM t WHERE n > '6' ORDER BY 'n', id",
        u"SELECT name FROM t WHERE n = '1e3' OR name = 'a' OR name LIKE '_''%'",
        u"SELECT id, quote(name), quote(n), typeof(n) FROM t ORDER BY id",
        // One query's shape with other values.
        u"SELECT id, n FROM t WHERE name = 'B'",
        u"SELECT id, n FROM t WHERE name = 'b''s'",
        u"SELECT id, n FROM t WHERE name = 'none'",
    };
    sqlite3* reference = nullptr;
    ASSERT_EQ(sqlite3_open((Root() / "reference.db").c_str(), &reference), SQLITE_OK);
    // Must match the table that SetUp makes, as keys, conversions and results are compared between
    // the two files.
    ASSERT_EQ(sqlite3_exec(reference,
                           "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, n "
                           "INTEGER)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    for (const std::u16string& sql : statements)
    {
        SCOPED_TRACE(platform::base::Utf16ToUtf8(sql));
        if (sql.starts_with(u"SELECT"))
        {
            EXPECT_EQ(QueryRows(m_db, sql), ReferenceRows(reference, sql));
        }
        else
        {
            // Prepared anew from the full text each time, so nothing carries over between
            // statements on the reference's side.
            sqlite3_stmt* statement = nullptr;
            ASSERT_EQ(sqlite3_prepare16_v2(reference, sql.c_str(), -1, &statement, nullptr),
                      SQLITE_OK);
            EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
            sqlite3_finalize(statement);
            INT64 id = 0;
            EXPECT_EQ(Exec(sql, &id), 0);
            EXPECT_EQ(id, sqlite3_last_insert_rowid(reference));
        }
    }
    sqlite3_close(reference);
}

// More shapes than are kept, each met again after others pushed it out.
TEST_F(StorekeepTest, ShapesPushedOutOfTheCacheStillRun)
{
    ASSERT_EQ(Exec(u"INSERT INTO t (name, n) VALUES ('row', '0')"), 0);
    int sum = 0;
    for (int round = 1; round <= 3; ++round)
    {
        for (int shape = 0; shape < 150; ++shape)
        {
            // The shape number stands outside the quotes and makes a different statement text; the
            // round stands inside them, so later rounds come back to the same 150 shapes with
            // another value.
            ASSERT_EQ(Exec(Wide("UPDATE t SET n = n + " + std::to_string(shape) + " * '" +
                                std::to_string(round) + "' WHERE name = 'row'")),
                      0);
            // The shapes add up to 11,175 per round and the rounds multiply that by 1, 2 and 3,
            // which makes 67,050. An update that was skipped, run twice or given an old round's
            // value would change the total.
            sum += shape * round;
        }
    }
    EXPECT_EQ(*QueryRows(m_db, u"SELECT n FROM t"),
              (std::vector<Row>{{Wide(std::to_string(sum))}}));
}

// A table made anew with its columns in another order: a statement prepared
// for the old one writes the new one's columns by name.
TEST_F(StorekeepTest, AStatementKeptAcrossASchemaChangeFollowsTheNewTable)
{
    ASSERT_EQ(Exec(u"INSERT INTO t (name, n) VALUES ('old', '1')"), 0);
    ASSERT_EQ(Exec(u"DROP TABLE t; CREATE TABLE t (n INTEGER, name TEXT, id INTEGER PRIMARY KEY)"),
              0);
    // The same shape as the first insert, so a statement kept from then may serve it. The columns
    // have changed places since; filling them by their old positions would swap the two values.
    ASSERT_EQ(Exec(u"INSERT INTO t (name, n) VALUES ('new', '2')"), 0);
    EXPECT_EQ(*QueryRows(m_db, u"SELECT n, name FROM t WHERE name = 'new'"),
              (std::vector<Row>{{u"2", u"new"}}));
    // The star has to expand to the new table's columns in their new order: n, name, id. The key
    // is 1 because the new table was empty.
    EXPECT_EQ(*QueryRows(m_db, u"SELECT * FROM t WHERE name = 'new'"),
              (std::vector<Row>{{u"2", u"new", u"1"}}));
}

// The kept statements are finalized with the connection, so its close
// really closes the file: the write-ahead log is copied back and removed.
TEST_F(StorekeepTest, CloseFinalizesKeptStatementsAndClosesTheFile)
{
    ASSERT_TRUE(QueryRows(m_db, u"PRAGMA journal_mode = WAL").has_value());
    ASSERT_EQ(Exec(u"INSERT INTO t (name, n) VALUES ('kept', '1')"), 0);
    // Leaves a query's statement behind as well as the insert's, so the close has both kinds to
    // finalize.
    ASSERT_TRUE(QueryRows(m_db, u"SELECT name FROM t WHERE n = '1'").has_value());
    // Shows that the log exists while the store is open; without this the check after the close
    // could pass for a file that was never there.
    ASSERT_TRUE(std::filesystem::exists(m_file.string() + "-wal"));
    ASSERT_EQ(Storekeep_Close(m_db), 0);
    m_db = -1;
    // SQLite removes the log when the last connection closes cleanly, and a statement left
    // unfinalized would hold that up. The row read below proves that its contents reached the main
    // file first.
    EXPECT_FALSE(std::filesystem::exists(m_file.string() + "-wal"));
    EXPECT_EQ(corvana::testing::Sqlite3Output(m_file, "SELECT name FROM t").output, "kept\n");
}
} // namespace
