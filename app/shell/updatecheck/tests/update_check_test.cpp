// The program-update check end to end: the main program's client, the real
// update service and the simulated update server.

#include "app/shell/updatecheck/UpdateServiceClient.h"
#include "testing/net/update_server.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace
{
using corvana::testing::ScopedRoot;
using corvana::testing::SimulatedUpdateServer;

// Gives each test its own program folder and update server. A test writes the settings or places a
// library there before it makes its client, because the client loads the service in its
// constructor.
class ProgramUpdateCheck : public testing::Test
{
protected:
    // Opening the stream truncates the file, so a later call replaces the settings, and leaving
    // the function closes it, so they are on disk before a client is made. The version written
    // here is the one the server is asked about.
    void Configure(const std::string& url, int timeoutMs = 5000)
    {
        std::ofstream ini(m_root.ProgramFolder() / "Renewgate.ini");
        ini << "[Server]\nURL=" << url << "\nTimeout=" << timeoutMs << "\nVersion=3.2.1\n";
    }

    // The values come back in the update record: size_mb as value, and kind unchanged, from which
    // the client derives state.
    void Latest(const std::string& version, int kind = 0)
    {
        Json::Value latest;
        latest["name"] = "Corvana Tessaly";
        latest["version"] = version;
        latest["text"] = "Faster music sync";
        latest["kind"] = kind;
        latest["size_mb"] = 118.5;
        m_server.SetSuiteLatest(latest);
    }

    void Answer(int status, double delaySeconds = 0)
    {
        Json::Value rules(Json::arrayValue);
        // The rule names the whole request, query included, so its version has to stay the same as
        // the one Configure writes.
        Json::Value rule =
            SimulatedUpdateServer::Reply("/suite/latest?version=3.2.1", status, "{}");
        rule["delay"] = delaySeconds;
        rules.append(rule);
        m_server.Script(rules);
    }

    // A file of the test's program folder, which is looked at first.
    void PlaceAsService(const std::filesystem::path& file)
    {
        // copy_file throws when the target exists, so a library placed earlier must be removed
        // first.
        std::filesystem::copy_file(file, m_root.ProgramFolder() / "Renewgate.so");
    }

    ScopedRoot m_root{true};
    SimulatedUpdateServer m_server;
};

// Makes comparisons go by content instead of by address. It reads up to the first zero, so it
// relies on the terminator that the client's copy puts in each field.
std::u16string Text(const char16_t* field)
{
    return field;
}

// 3.10.0 is newer than 3.2.1 only when the parts are compared as numbers, 10 against 2; compared
// as text, it would sort before it.
TEST_F(ProgramUpdateCheck, ANewerVersionIsOneUpdateRecord)
{
    Configure(m_server.Url(""));
    Latest("3.10.0", 1);
    CUpdateServiceClient client;
    ASSERT_TRUE(client.IsReady());
    UpdateCheckResult result = CheckForProgramUpdate(client);
    EXPECT_TRUE(result.updateAvailable);
    EXPECT_EQ(result.errorCount, 0);
    ASSERT_EQ(result.updates.size(), 1u);
    const UpdateRecord& record = result.updates[0];
    EXPECT_EQ(Text(record.name), u"Corvana Tessaly");
    EXPECT_EQ(Text(record.version), u"3.10.0");
    EXPECT_EQ(Text(record.text), u"Faster music sync");
    EXPECT_DOUBLE_EQ(record.value, 118.5);
    EXPECT_EQ(record.kind, 1);
    EXPECT_EQ(record.state, 1);
    EXPECT_EQ(record.flag1, 1);
    EXPECT_EQ(record.flag2, 1);
}

// A query that fails once the service has reached its server counts as no update and not as an
// error, so errorCount stays 0 in all four cases.
TEST_F(ProgramUpdateCheck, NoNewerVersionAndServerFailuresAreNoUpdate)
{
    Configure(m_server.Url(""), 800);
    struct Case
    {
        const char* what;
        std::function<void()> server;
    } cases[] = {
        {"the installed version", [&] { Latest("3.2.1"); }},
        {"an older version", [&] { Latest("3.1.9"); }},
        {"a server error", [&] { Answer(500); }},
        {"a time-out", [&] { Answer(200, 3); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_server.Reset();
        c.server();
        CUpdateServiceClient client;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(client.HasUpdate());
        // In the time-out case the reply is held for 3 seconds and the settings allow 800 ms, so
        // staying below 3 seconds shows that the time-out ended the query and not the reply.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
        // Starts with one element, so that finding it empty shows GetUpdateList clears the vector
        // even when it returns false.
        std::vector<UpdateRecord> records(1);
        EXPECT_FALSE(client.GetUpdateList(records));
        EXPECT_TRUE(records.empty());
        UpdateCheckResult result = CheckForProgramUpdate(client);
        EXPECT_FALSE(result.updateAvailable);
        EXPECT_EQ(result.errorCount, 0);
    }
}

TEST_F(ProgramUpdateCheck, ACancelEndsTheQueryAnotherThreadWaitsIn)
{
    // The time-out of 30 seconds and the reply after 4 both lie beyond the 3 seconds allowed
    // below, so only the cancel can end the query in time.
    Configure(m_server.Url(""), 30000);
    Answer(200, 4);
    CUpdateServiceClient client;
    ASSERT_TRUE(client.IsReady());
    const auto started = std::chrono::steady_clock::now();
    // The future is declared after the client and so destroyed before it. Its destructor waits for
    // the thread, which therefore cannot outlive the client even when an assertion leaves the test
    // early.
    auto check = std::async(std::launch::async, [&] { return client.HasUpdate(); });
    // Gives the other thread time to get into the query, so that the cancel meets one that is
    // waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    client.Cancel();
    ASSERT_EQ(check.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    EXPECT_FALSE(check.get());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

// A server that does not answer and settings that name none are errors
// both, told apart: the person learns which.
TEST_F(ProgramUpdateCheck, NoServerIsAnErrorAndNoneSetIsSaidApart)
{
    const struct
    {
        const char* url;
        bool unset;
    } cases[] = {{"http://127.0.0.1:1", false}, {"", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.url);
        Configure(c.url, 800);
        CUpdateServiceClient client;
        UpdateCheckResult result = CheckForProgramUpdate(client);
        EXPECT_FALSE(result.updateAvailable);
        // Both cases count one error; serverUnset alone tells them apart.
        EXPECT_EQ(result.errorCount, 1);
        EXPECT_EQ(result.serverUnset, c.unset);
    }
    // The expected path is resolved too, since the function follows links and the test's folder
    // may lie below one.
    EXPECT_EQ(UpdateServiceSettingsFile(),
              std::filesystem::weakly_canonical(m_root.ProgramFolder() / "Renewgate.ini"));
}

// Covers two ways for Load to fail: the file cannot be loaded at all, or it loads but lacks the
// functions and has to be freed again. Either way the client answers each call without a service.
TEST_F(ProgramUpdateCheck, AServiceThatCannotBeUsedIsNoUpdateService)
{
    const std::filesystem::path bin = std::getenv("CORVANA_BIN_DIR");
    struct Case
    {
        const char* what;
        std::function<void()> place;
    } cases[] = {
        {"not a library",
         [&] { std::ofstream(m_root.ProgramFolder() / "Renewgate.so") << "not a library"; }},
        {"a library without the service's functions",
         [&] { PlaceAsService(bin / "Skyporter.so"); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Clears the file of the round before, which copy_file would refuse to overwrite. In the
        // first round there may be nothing to remove, which is no error.
        std::filesystem::remove(m_root.ProgramFolder() / "Renewgate.so");
        c.place();
        CUpdateServiceClient client;
        EXPECT_FALSE(client.IsReady());
        EXPECT_FALSE(client.HasUpdate());
        std::vector<UpdateRecord> records;
        EXPECT_FALSE(client.GetUpdateList(records));
        UpdateCheckResult result = CheckForProgramUpdate(client);
        EXPECT_FALSE(result.updateAvailable);
        EXPECT_EQ(result.errorCount, 1);
        // The destructor unloads once more after this, so a client that never became ready has to
        // bear both calls.
        client.Unload();
    }
}

// The service used here fills its fields to the last character, so each text must come back one
// shorter: 127 of 128 for the name, 63 of 64 for the others. Kind 7 also covers the state given to
// kinds other than 0 and 1.
TEST_F(ProgramUpdateCheck, EntriesAreReadWithinTheirRecords)
{
    PlaceAsService(std::filesystem::path(CORVANA_TEST_MODULE_DIR) /
                   "updatecheck_unterminated_service" / "Renewgate.so");
    CUpdateServiceClient client;
    ASSERT_TRUE(client.IsReady());
    ASSERT_TRUE(client.HasUpdate());
    std::vector<UpdateRecord> records;
    ASSERT_TRUE(client.GetUpdateList(records));
    ASSERT_EQ(records.size(), 1u); // the null entry is skipped
    EXPECT_EQ(Text(records[0].name), std::u16string(127, u'N'));
    EXPECT_EQ(Text(records[0].text), std::u16string(63, u'T'));
    EXPECT_EQ(Text(records[0].version), std::u16string(63, u'9'));
    EXPECT_EQ(records[0].kind, 7);
    EXPECT_EQ(records[0].state, 3);
    EXPECT_EQ(records[0].value2, 3);
}
} // namespace
