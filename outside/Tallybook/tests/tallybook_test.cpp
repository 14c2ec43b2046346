#include "outside/Tallybook/Tallybook.h"
#include "platform/base/text.h"
#include "testing/scoped_root.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::u16string Wide(const std::string& utf8)
{
    return platform::base::Utf8ToUtf16(utf8);
}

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
    void TearDown() override { UninitLog(); }

    std::u16string DbPath() const { return Wide((Root() / "Log.db").string()); }
    BOOL Init(const char16_t* user = u"username", const char16_t* password = u"marigold")
    {
        return InitLog(user, password, DbPath().c_str());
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
    EXPECT_TRUE(WriteLog(0, u"ERROR\tSync\t100% of 'O''Brien'; DROP TABLE Log", 3, 1));
    EXPECT_TRUE(WriteLog(4, u"Sync\tcaf\u00E9", 3, 1));
    UninitLog();
    EXPECT_EQ(Lines(),
              (std::vector<StoredLine>{{0, 3, 1, "ERROR\tSync\t100% of 'O''Brien'; DROP TABLE Log"},
                                       {4, 3, 1, "Sync\tcaf\xC3\xA9"}}));
}

TEST_F(TallybookTest, NothingIsStoredWithoutAnOpenDatabase)
{
    EXPECT_FALSE(WriteLog(0, u"before InitLog", 0, 3));
    ASSERT_TRUE(Init());
    EXPECT_FALSE(WriteLog(0, nullptr, 0, 3));
    UninitLog();
    EXPECT_FALSE(WriteLog(0, u"after UninitLog", 0, 3));
    EXPECT_TRUE(Lines().empty());
}

TEST_F(TallybookTest, KeepsOnlyAHashOfThePassword)
{
    ASSERT_TRUE(Init(u"username", u"marigold"));
    UninitLog();
    std::ifstream file(Root() / "Log.db", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("username"), std::string::npos);
    EXPECT_EQ(bytes.find("marigold"), std::string::npos);
}

TEST_F(TallybookTest, LaterOpensMustGiveTheSameAccount)
{
    ASSERT_TRUE(Init(u"username", u"marigold"));
    UninitLog();
    EXPECT_FALSE(Init(u"username", u"wrong"));
    EXPECT_FALSE(WriteLog(0, u"refused", 0, 3));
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
    EXPECT_FALSE(
        InitLog(u"username", u"marigold", Wide((Root() / "missing" / "Log.db").string()).c_str()));
    const std::u16string badPassword = std::u16string(u"x") + char16_t(0xD800);
    EXPECT_FALSE(InitLog(u"username", badPassword.c_str(), DbPath().c_str()));
}

TEST_F(TallybookTest, ThreadsWritingAtOnceLoseNoLine)
{
    ASSERT_TRUE(Init());
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
    {
        writers.emplace_back(
            [t]
            {
                for (int i = 0; i < 50; ++i)
                {
                    EXPECT_TRUE(WriteLog(t, u"line", 0, 3));
                }
            });
    }
    for (std::thread& writer : writers)
    {
        writer.join();
    }
    UninitLog();
    EXPECT_EQ(Lines().size(), 200u);
}
} // namespace
