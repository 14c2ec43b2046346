// The agent's HTTP checks against a loopback server: only an answer of 200
// counts as reachable, for the phone's portal and for the install links,
// and each failure leaves its line in the helpers' log.

#include "helper/agent/UtilityInetWeb.h"
#include "lib/helperbase/HelperFiles.h"
#include "lib/helperbase/UtilityLog.h"
#include "testing/net/loopback_http_server.h"
#include "testing/scoped_root.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// Each test gets a program folder and an HTTP server of its own, and checks both the returned
// value and the log lines, since the returned bool does not tell one failure from another.
class AgentHttpChecks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the log is set up by Init.
        std::ofstream(m_root.ProgramFolder() / "CorvaHelperConfig.ini")
            << "[LOGSETTINGS]\r\nLogLevel=0x00000009\r\n";
        UtilityLog::Init();
    }

    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_server.Port()) + path;
    }

    // The log's texts (after the function's name) since the last call.
    std::vector<std::string> TakeLog()
    {
        std::vector<std::string> texts;
        std::ifstream in(HelperFiles::Log(), std::ios::binary);
        for (std::string line; std::getline(in, line);)
        {
            // The text starts after the first colon that follows the function's "::". A line
            // holding "CORVAHELPER_AGENT:X::F:No ServerName" gives "No ServerName". Lines without
            // the tag are left out.
            const std::size_t function = line.find("CORVAHELPER_AGENT:");
            const std::size_t text = line.find(':', line.find("::", function) + 2);
            if (function != std::string::npos && text != std::string::npos)
            {
                texts.push_back(line.substr(text + 1));
            }
        }
        // Closed and then removed, so the next call finds only lines written after this one.
        in.close();
        std::filesystem::remove(HelperFiles::Log());
        return texts;
    }

    // Compares whole texts, so blanks at the end of an expected line count.
    static bool Holds(const std::vector<std::string>& texts, const std::string& text)
    {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    corvana::testing::ScopedRoot m_root{true};
    corvana::testing::LoopbackHttpServer m_server;
};

TEST_F(AgentHttpChecks, OnlyAnAnswerOf200IsReachable)
{
    // Four of the statuses have a wording of their own in the log; 418 stands for the rest, which
    // are logged as a bare number. A 302 counts as not reachable.
    const struct
    {
        int status;
        bool reachable;
        const char* line;
    } cases[] = {
        {200, true, "HttpQueryInfo: OK => request completed "},
        {302, false,
         "ERROR:Error WinHttpQueryHeaders: 302 - The requested resource under a different URI. "},
        {404, false, "ERROR:Error HttpQueryInfo: 404 - Not Found "},
        {500, false, "ERROR:Error HttpQueryInfo: 500 - Server Internal Error "},
        {418, false, "ERROR:HttpQueryInfo:  418"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.status);
        Json::Value rules(Json::arrayValue);
        rules.append(corvana::testing::LoopbackHttpServer::Reply("/portal", c.status, "page"));
        m_server.Script(rules);
        EXPECT_EQ(UtilityInetWeb::SendPost2DVK(Url("/portal")), c.reachable);
        // Taken between the two calls, so the lines of the first cannot satisfy the checks of the
        // second.
        const std::vector<std::string> probe = TakeLog();
        EXPECT_TRUE(Holds(probe, c.line));
        EXPECT_TRUE(
            Holds(probe, "HttpQueryInfo: returned status= [" + std::to_string(c.status) + "]"));
        // No proxy is set: the check goes direct after saying so.
        EXPECT_EQ(UtilityInetWeb::SendPostMessage(Url("/portal")), c.reachable);
        const std::vector<std::string> check = TakeLog();
        EXPECT_TRUE(Holds(check, c.line));
        EXPECT_TRUE(Holds(check, "No ServerName"));
        EXPECT_TRUE(Holds(check, "OpenUrl ... OpenInetUrlHandlePxy failed"));
        EXPECT_TRUE(Holds(check, "InternetOpenUrl connection success"));
    }
    // Five cases with two calls each make 10 requests: each call asks the server once, and the
    // failed proxy step of SendPostMessage does not reach it.
    EXPECT_EQ(m_server.Requests().size(), 2 * std::size(cases));
}

// Two failures before there is any status: 12029 is WinINet's code for a connection that cannot be
// made, 12007 for a host name that cannot be resolved.
TEST_F(AgentHttpChecks, AServerThatCannotBeReachedIsAFailureOfTheOpen)
{
    EXPECT_FALSE(UtilityInetWeb::SendPost2DVK(
        "http://127.0.0.1:" + std::to_string(corvana::testing::ClosedPort()) + "/portal"));
    EXPECT_TRUE(Holds(TakeLog(), "ERROR:call InternetOpenUrl error: 12029"));

    // Names under .invalid are reserved and do not resolve, so this needs no outside network. With
    // no proxy set, the direct attempt is the one that reports the name error.
    EXPECT_FALSE(UtilityInetWeb::SendPostMessage("http://nowhere.invalid/install"));
    const std::vector<std::string> check = TakeLog();
    EXPECT_TRUE(Holds(check, " dwOpenUrlError: 12007"));
    EXPECT_TRUE(Holds(check, "ERROR: Connection issue -> Error: 12007"));
    EXPECT_TRUE(Holds(check, "OpenUrl ... OpenInetUrlHandleDirect failed"));
}
} // namespace
