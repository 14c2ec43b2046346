// The program update check window through its class on the offscreen
// display, opened from the recording main window, over the main program's
// client, the real update service and the simulated update server.

#include "app/ui/controls/CNStatic.h"
#include "app/windows/frame/tests/recording_main_window.h"
#include "app/windows/update/CCheckForUpdateWnd.h"
#include "testing/net/update_server.h"

#include <chrono>
#include <fstream>
#include <optional>

namespace
{
using namespace platform::ui;
using corvana::testing::SimulatedUpdateServer;
using feature_windows_test::RecordingMainWnd;

// Each test writes the service's INI file, scripts the server and runs Check, which shows the
// window until it ends and hands back its results as an Outcome. SetUp leaves a reachable server
// and an 800 ms time-out, so a test calls Configure again only to change these.
class CheckForUpdateWindow : public toolkit::testing::WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // A program folder of the test's own for the service's INI file,
        // once the resource modules are loaded.
        m_program.emplace(true);
        ASSERT_TRUE(m_main.Open());
        Configure(m_server.Url(""), 800);
    }
    void TearDown() override
    {
        m_program.reset();
        WindowTest::TearDown();
    }

    // Replaces the whole INI file, so a later call overrides an earlier one. The stream closes on
    // return, which puts the text on disk before a check reads it. The version 3.2.1 has to match
    // the request paths that NewerAfter and Answer script.
    void Configure(const std::string& url, int timeoutMs)
    {
        std::ofstream ini(m_program->ProgramFolder() / "Renewgate.ini");
        ini << "[Server]\nURL=" << url << "\nTimeout=" << timeoutMs << "\nVersion=3.2.1\n";
    }
    void Latest(const std::string& version)
    {
        Json::Value latest;
        latest["name"] = "Corvana Tessaly";
        latest["version"] = version;
        latest["text"] = "Faster music sync";
        latest["kind"] = 0;
        latest["size_mb"] = 118.5;
        m_server.SetSuiteLatest(latest);
    }
    // The server names version 3.10.0 after the delay.
    void NewerAfter(double delaySeconds)
    {
        Json::Value rules(Json::arrayValue);
        Json::Value rule = SimulatedUpdateServer::Reply(
            "/suite/latest?version=3.2.1", 200,
            "{\"name\": \"Corvana Tessaly\", \"version\": \"3.10.0\", \"text\": \"Faster "
            "music sync\", \"kind\": 0, \"size_mb\": 118.5}");
        rule["delay"] = delaySeconds;
        rules.append(rule);
        m_server.Script(rules);
    }
    // Scripts one reply for the check with this status. The body is an empty JSON object, so even
    // a status 200 names no version.
    void Answer(int status, double delaySeconds)
    {
        Json::Value rules(Json::arrayValue);
        Json::Value rule =
            SimulatedUpdateServer::Reply("/suite/latest?version=3.2.1", status, "{}");
        rule["delay"] = delaySeconds;
        rules.append(rule);
        m_server.Script(rules);
    }

    struct Outcome
    {
        // The starting values -5 and -1 match no expected result, so a field that was not filled
        // in fails its test instead of passing by chance.
        INT_PTR result = -5;
        bool available = false;
        bool cancelled = false;
        int errors = -1;
        bool serverUnset = false;
        std::vector<UpdateRecord> updates;
        std::u16string status;
        std::chrono::milliseconds took{0};
    };
    // The main window's program-update command: the window shown modally,
    // its results read and the window deleted.
    Outcome Check(std::function<void(CCheckForUpdateWnd&)> during = {})
    {
        Outcome outcome;
        bool gone = false;
        bool looked = false;
        const auto started = std::chrono::steady_clock::now();
        outcome.result = m_main.Command<CCheckForUpdateWnd>(
            enumWndType_CheckForUpdate,
            [&](CCheckForUpdateWnd& window)
            {
                // The look runs later, from the message loop, while the command is still inside
                // the modal window. It refers to Check's own locals and to the window, hence the
                // two flags.
                After(40,
                      [&]
                      {
                          looked = true;
                          // The window may be deleted already when the look comes late, so nothing
                          // may touch it then.
                          if (gone)
                          {
                              return;
                          }
                          outcome.status =
                              GetWindowTextString(window.GetStatusText()->GetSafeHwnd());
                          if (during)
                          {
                              during(window);
                          }
                      });
            },
            [&](CCheckForUpdateWnd& window)
            {
                gone = true;
                outcome.available = window.IsUpdateAvailable();
                outcome.cancelled = window.IsCancelled();
                outcome.errors = window.GetErrorCount();
                outcome.serverUnset = window.IsServerUnset();
                outcome.updates = window.GetUpdateList();
            },
            &m_resources, &m_main);
        // Taken before the wait below, so a late look does not count towards the time limits the
        // tests check.
        outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        // Returning earlier would leave the scheduled look with references to dead locals. The
        // wait pumps messages at most 100 times for 10 ms, about one second.
        for (int i = 0; i < 100 && !looked; ++i)
        {
            PumpFor(std::chrono::milliseconds(10));
        }
        return outcome;
    }

    std::optional<corvana::testing::ScopedRoot> m_program;
    SimulatedUpdateServer m_server;
    RecordingMainWnd m_main;
};

TEST_F(CheckForUpdateWindow, ANewerVersionIsListedAndTheWindowEndsByItself)
{
    // The 0.4 s delay keeps the window open long enough for the look to read the status text and
    // stays below the 800 ms time-out.
    NewerAfter(0.4);
    const Outcome outcome = Check();
    EXPECT_EQ(outcome.result, 0);
    EXPECT_TRUE(outcome.available);
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_EQ(outcome.errors, 0);
    ASSERT_EQ(outcome.updates.size(), 1u);
    // Compared as text, 3.10.0 would sort below 3.2.1, since '1' comes before '2' in the second
    // part. The expected update therefore needs the parts compared as numbers.
    EXPECT_EQ(std::u16string(outcome.updates[0].version), u"3.10.0");
    EXPECT_EQ(outcome.updates[0].state, 1);
    EXPECT_EQ(outcome.status, u"Looking for a newer version of CORVANA TESSALY. Please wait...");
    EXPECT_FALSE(CWndMgt::GetInstance()->HasWindowOfType(enumWndType_CheckForUpdate));
}

TEST_F(CheckForUpdateWindow, NoNewerVersionAServerErrorAndATimeOutAreNoUpdate)
{
    struct Case
    {
        const char* what;
        std::function<void()> server;
    } cases[] = {
        {"none newer", [&] { Latest("3.2.1"); }},
        {"a status 500", [&] { Answer(500, 0); }},
        {"a time-out", [&] { Answer(200, 3); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_server.Reset();
        c.server();
        const Outcome outcome = Check();
        EXPECT_EQ(outcome.result, 0);
        EXPECT_FALSE(outcome.available);
        EXPECT_FALSE(outcome.cancelled);
        // A server that answers badly or too late is no error here, whereas one that cannot be
        // reached counts as one in the next test.
        EXPECT_EQ(outcome.errors, 0);
        EXPECT_TRUE(outcome.updates.empty());
        // The late reply is due after 3 s and the time-out after 0.8 s, so reaching 3 s would mean
        // that the window waited for the reply.
        EXPECT_LT(outcome.took, std::chrono::seconds(3));
    }
}

TEST_F(CheckForUpdateWindow, WithoutAServerOrAServiceTheCheckCountsAnError)
{
    Configure("http://127.0.0.1:1", 800);
    Outcome outcome = Check();
    EXPECT_FALSE(outcome.available);
    EXPECT_EQ(outcome.errors, 1);
    EXPECT_FALSE(outcome.serverUnset);
    // Settings that name no server: an error the main window tells apart.
    Configure("", 800);
    outcome = Check();
    EXPECT_FALSE(outcome.available);
    EXPECT_EQ(outcome.errors, 1);
    EXPECT_TRUE(outcome.serverUnset);

    // Plain text under the library's file name cannot be loaded as one. The temporary stream
    // closes at the end of the statement, ahead of the check.
    std::ofstream(m_program->ProgramFolder() / "Renewgate.so") << "not a library";
    outcome = Check();
    EXPECT_EQ(outcome.result, 0);
    EXPECT_FALSE(outcome.available);
    EXPECT_EQ(outcome.errors, 1);
}

// Cancel, a close of the window (its caption's, the window manager's or
// Escape), the registry's close request and the session's end all stop the
// query; the window still ends only when the query has returned, with the
// results cancelled. Return cancels nothing: the window has no default
// button.
TEST_F(CheckForUpdateWindow, EveryCancelStopsTheQueryAndTheWindowWaitsForIt)
{
    struct Case
    {
        const char* what;
        std::function<void(CCheckForUpdateWnd&)> cancel;
    } cases[] = {
        {"the Cancel button, twice",
         [](CCheckForUpdateWnd& window)
         {
             window.OnCtrlEvent(kEventCheckForUpdateCancel, 0);
             EXPECT_FALSE(IsWindowEnabled(window.GetCancelButton()->GetSafeHwnd()));
             // The event is sent straight to the window, past the button's disabled state, to show
             // that a repeated cancel changes nothing.
             window.OnCtrlEvent(kEventCheckForUpdateCancel, 0);
         }},
        {"the caption's close",
         [](CCheckForUpdateWnd& window) { window.OnCtrlEvent(kEventClose, 0); }},
        {"WM_CLOSE",
         [](CCheckForUpdateWnd& window) { PostMessageW(window.GetSafeHwnd(), WM_CLOSE, 0, 0); }},
        {"the registry", [](CCheckForUpdateWnd&) { CWndMgt::GetInstance()->CloseAllWindows(); }},
        {"Escape", [](CCheckForUpdateWnd&) { PressKey(VK_ESCAPE); }},
        {"the session's end", [](CCheckForUpdateWnd& window)
         { PostMessageW(window.GetSafeHwnd(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF); }},
    };
    Configure(m_server.Url(""), 30000);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_server.Reset();
        Answer(200, 4);
        const Outcome outcome = Check(c.cancel);
        EXPECT_EQ(outcome.result, 0);
        EXPECT_FALSE(outcome.available);
        EXPECT_TRUE(outcome.cancelled);
        EXPECT_EQ(outcome.errors, 0);
        // The reply is due after 4 s and the time-out after 30 s, so ending within 3 s shows that
        // the cancel cut the query short.
        EXPECT_LT(outcome.took, std::chrono::seconds(3));
    }
    m_server.Reset();
    NewerAfter(0.4);
    // Proves that the key was really pressed while the window was open; without it the checks
    // below would pass even if the look came too late.
    bool pressed = false;
    const Outcome outcome = Check(
        [&](CCheckForUpdateWnd&)
        {
            PressKey(VK_RETURN);
            pressed = true;
        });
    EXPECT_TRUE(pressed);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_TRUE(outcome.available) << "Return cancelled the check";
    EXPECT_FALSE(outcome.cancelled);
}
} // namespace
