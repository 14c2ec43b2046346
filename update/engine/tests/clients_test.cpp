/*
 * Runs the engine's network clients over real loopback connections: the handler of the phone's
 * agent, the package download and the client of the update server. The tests script a server's
 * answers, call the client, and then compare its numeric code with the requests the server
 * recorded, the files on disk and the text of the log. Files, settings and logs live under a
 * scoped root, so a test finds nothing left by another. Where cases share a fixture, the loops
 * script the server again and, if the log is checked, remove it first, so that a result belongs to
 * one case.
 */
#include "lib/helperbase/ScrambledXmlFile.h"
#include "lib/helperbase/UtilityLog.h"
#include "platform/sync/event.h"
#include "testing/net/phone_services.h"
#include "testing/net/update_server.h"
#include "testing/scoped_variable.h"
#include "update/engine/FWLMatrixHandler.h"
#include "update/engine/FWLQNLHandler.h"
#include "update/engine/FWLVRKHandler.h"
#include "update/engine/UtilityInetWeb.h"
#include "update/engine/tests/engine_fixture.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <thread>

using namespace Firmlift;
using namespace firmlift_test;
using corvana::testing::Base64Decode;
using corvana::testing::LoopbackHttpServer;
using corvana::testing::SimulatedUpdateServer;

namespace
{

// The phone's agent: the loopback server on the port the engine uses.
class AgentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An unconnected record makes IsVRKAvailable return false, so the phone has to count as
        // connected before a test sends anything.
        m_record.SetConnected(true);
        m_vrk.SetDeviceRecord(&m_record);
        m_vrk.SetDeviceAddress("127.0.0.1");
        // Ten milliseconds between attempts keeps the cases in which requests fail short.
        m_vrk.SetRetryPauseMs(10);
    }
    // Puts the answer to the ping of "/vrk/meta" before the test's own rules. Its place at index 0
    // is relied on: EachStepOfAPostFailsWithItsOwnCode changes rules[0] to make the agent stop
    // listening after the ping.
    Json::Value Rules(std::initializer_list<Json::Value> rules)
    {
        Json::Value all(Json::arrayValue);
        all.append(LoopbackHttpServer::Reply("/vrk/meta", 200, "",
                                             []
                                             {
                                                 // Headers are an array of [name, value] pairs. The
                                                 // handler takes the agent's version from this one:
                                                 // "VRK-API/2.3 (phone)" becomes "2.3" in the device
                                                 // record.
                                                 Json::Value h(Json::arrayValue);
                                                 Json::Value pair(Json::arrayValue);
                                                 pair.append("Server");
                                                 pair.append("VRK-API/2.3 (phone)");
                                                 h.append(pair);
                                                 return h;
                                             }()));
        for (const auto& rule : rules)
        {
            all.append(rule);
        }
        return all;
    }

    // Members are built from top to bottom and destroyed in reverse, so the root comes first and
    // outlasts the servers and handlers that work in it.
    corvana::testing::ScopedRoot m_root{true};
    // The simulated phone's agent, scripted by each test.
    corvana::testing::PhoneServices m_services{corvana::testing::PhoneServices::kAgent};
    // A reference into m_services, which therefore has to be declared above it.
    LoopbackHttpServer& m_agent = m_services.Agent();
    // The handler is given this record's address in SetUp. Declared before m_vrk, the record is
    // destroyed after it.
    UpgradeDeviceInfo m_record;
    CFWLVRKHandler m_vrk;
};

// Covers three replies that could be cut or misread: a device record that takes several reads, a
// battery level, and a memory line whose numbers do not fit in 32 bits.
TEST_F(AgentTest, DeviceRecordIsReadWholeAndSizesAre64Bit)
{
    // A reply far longer than one read of 2,047 bytes.
    const std::string fingerprint(6000, 'f');
    // The 6,000 characters of the fingerprint alone need three reads, and the fields after it
    // arrive only if the handler goes on reading to the end of the reply.
    m_agent.Script(Rules({
        LoopbackHttpServer::Reply("/vrk/devstatus?c=1", 200,
                                  "{\"DeviceVersion\": {\"Media Version\": \"M1\", \"Build ID\": "
                                  "\"B7\", \"FingerPrint\": \"" +
                                      fingerprint +
                                      "\", \"Vorlis Version\": \"plat.4.5.7\", \"Device ID\": "
                                      "\"A1000042B3C4D5\", \"Model\": \"VX-200\"}}"),
        LoopbackHttpServer::Reply("/vrk/devstatus?c=2", 200, "{\"BatteryLevel\": 64}"),
        LoopbackHttpServer::Reply("/vrk/devstatus?c=4&p=/data", 200,
                                  "/data: 12884901888 total, 4294967296 used, 8589934592 free"),
    }));
    ASSERT_EQ(11, m_vrk.GetDeviceInfo(m_record));
    EXPECT_EQ("2.3", m_record.GetVRKVersion());
    EXPECT_EQ(fingerprint, m_record.GetFingerPrint());
    EXPECT_EQ("plat.4.5.7", m_record.GetVorlisVersion());
    // The reply names no type of ID, so the type is worked out on the engine's side.
    // A1000042B3C4D5 has the form of a MEID: 14 hexadecimal digits.
    EXPECT_EQ("MEID", m_record.GetDeviceIDType());
    int battery = 0;
    EXPECT_EQ(2, m_vrk.GetDeviceBatteryFromVRK(&battery));
    EXPECT_EQ(64, battery);
    // The number after "used, " is the free space in bytes, past 4 GiB here.
    std::int64_t freeMb = 0;
    EXPECT_EQ(11, m_vrk.GetDeviceMemoryFromVRK(&freeMb));
    // 8589934592 bytes / 1048576 = 8192 MB. Cut to 32 bits, the same number would be 0, and the
    // 4294967296 before "used" would give 4096.
    EXPECT_EQ(8192, freeMb);
}

// Hostile values go into both kinds of request: separators into a form field, and a quote into the
// file name of a multipart header. The server's record of the requests shows whether they stayed
// plain data.
TEST_F(AgentTest, FormValuesAndTheUploadNameCannotChangeTheRequest)
{
    m_agent.Script(Rules({LoopbackHttpServer::Reply("/vrk/upgrade", 200, "{\"status\": \"ok\"}")}));
    // 5000000000 is above 4294967295, so the size also shows that the form carries 64 bits. The
    // version holds "&to=1&c=4", which would add a second "to" and "c" to the form if it were sent
    // unescaped.
    EXPECT_EQ(18, m_vrk.ApplyForUploadViaVRK(5000000000LL, "plat.4.5.9&to=1&c=4"));
    const std::filesystem::path package = m_root.Root() / "vx200_update.zip";
    WriteText(package, std::string(100000, 'p'));
    EXPECT_EQ(21, m_vrk.UploadFileToVRK("/cache", package.string(), "vx\"200.zip"));
    const Json::Value requests = m_agent.Requests();
    Json::Value apply;
    Json::Value upload;
    for (const auto& request : requests)
    {
        // The first POST is taken as the apply request and a later one as the upload, in the order
        // of the two calls above. Requests with other methods, such as the ping, are passed over.
        if (request["method"].asString() == "POST")
        {
            (apply.isNull() ? apply : upload) = request;
        }
    }
    ASSERT_FALSE(upload.isNull());
    std::map<std::string, std::string> form;
    for (const auto& pair : apply["form"])
    {
        // A map would hide a repeated field by keeping one value, so a name that is already there
        // fails the test before it is overwritten.
        EXPECT_EQ(0u, form.count(pair[0].asString())) << pair[0].asString();
        form[pair[0].asString()] = pair[1].asString();
    }
    EXPECT_EQ("3", form["c"]);
    EXPECT_EQ("5000000000", form["size"]);
    EXPECT_EQ("plat.4.5.9&to=1&c=4", form["dstver"]);
    // The handler's own value, not the 1 that was placed in the version string.
    EXPECT_EQ("5000", form["to"]);
    const std::string body = Base64Decode(upload["body_b64"].asString());
    // The quote in the name arrives as \" and so does not end the filename value early. The folder
    // and the name are joined with a slash, and s holds the file's size in bytes.
    EXPECT_NE(std::string::npos,
              body.find("filename=\"/cache/vx\\\"200.zip\"; o=\"t\"; v=\"t\"; s=\"100000\""));
    // The file's last byte is followed directly by the closing boundary, so the content was sent
    // whole and with nothing after it.
    EXPECT_NE(std::string::npos,
              body.find(std::string(100000, 'p') + "\r\n--SimpleBoundary--\r\n"));
}

// The agent's HTTP status picks the result, and for 406 the body decides further: "low_battery"
// gives 14, "in_call" 15 and "bad_package" 17.
TEST_F(AgentTest, ResultCodesOfTheAgentsAnswers)
{
    struct Case
    {
        const char* what;
        int status;
        std::string body;
        int trigger;
    };
    const Case cases[] = {
        // Accepted: the phone leaves to install; while it stays, it did not.
        {"answered but not gone", 200, "", 13},
        {"battery too low", 406, "low_battery", 14},
        {"in a call", 406, "in_call", 15},
        {"bad package", 406, "bad_package", 17},
        {"refused", 400, "", 10},
        {"agent failure", 500, "", 12},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case replaces the script, so the same path answers with that case's status and
        // body.
        m_agent.Script(Rules({LoopbackHttpServer::Reply("/vrk/upgrade", c.status, c.body)}));
        EXPECT_EQ(c.trigger, m_vrk.TriggerUpdateViaVRK(false));
    }
    // A phone that left: no request at all.
    m_record.SetConnected(false);
    // Uses the same handler as the cases above. The record it points to has changed, and that
    // alone turns the answer to false.
    EXPECT_FALSE(m_vrk.IsVRKAvailable(0));
}

// A POST that fails gives the code of the step it failed at: no connection
// (the agent stops listening once it has answered the ping before it), no
// reply to a request that went out whole, a reply that is no HTTP.
TEST_F(AgentTest, EachStepOfAPostFailsWithItsOwnCode)
{
    const std::filesystem::path package = m_root.Root() / "vx200_update.zip";
    // Only the upload reads this file. The other three calls send short forms, so their failures
    // do not depend on it.
    WriteText(package, std::string(100000, 'p'));
    using Call = std::function<int(CFWLVRKHandler&)>;
    const Call apply = [](CFWLVRKHandler& vrk)
    { return vrk.ApplyForUploadViaVRK(100000, "p.4.6"); };
    const Call trigger = [](CFWLVRKHandler& vrk) { return vrk.TriggerUpdateViaVRK(false); };
    const Call cancel = [](CFWLVRKHandler& vrk) { return vrk.CancelUpdateViaVRK(); };
    const Call upload = [&](CFWLVRKHandler& vrk)
    { return vrk.UploadFileToVRK("/cache", package.string(), "p.4.6.zip"); };
    Json::Value drop;
    // The agent takes the request and closes without an answer.
    drop["path"] = "/vrk/upgrade";
    drop["drop"] = true;
    Json::Value notHttp;
    notHttp["path"] = "/vrk/upgrade";
    // Bytes sent as they stand in place of a status line, so a reply does arrive but cannot be
    // parsed.
    notHttp["raw"] = "NOT HTTP\r\n\r\n";
    struct Case
    {
        const char* what;
        Call call;
        Json::Value agentRule; // null: it stops listening after the ping
        int code;
        const char* logged;
    };
    // A step has a different code in each call: no connection is 6 for apply, 5 for trigger, 4 for
    // cancel and 25 for upload. Only the upload tells a missing reply (31) from an unreadable one
    // (32), because it ends its request in a separate step that fails first; apply gives 10 for
    // both.
    const Case cases[] = {
        {"apply, no connection", apply, Json::Value(), 6, "InternetConnect failed!"},
        {"apply, no reply", apply, drop, 10, "HttpQueryInfo failed!"},
        {"apply, no HTTP", apply, notHttp, 10, "HttpQueryInfo failed!"},
        {"trigger, no connection", trigger, Json::Value(), 5, "InternetConnect failed!"},
        {"trigger, no reply", trigger, drop, 9, "HttpQueryInfo failed!"},
        {"cancel, no connection", cancel, Json::Value(), 4, "InternetConnect failed!"},
        {"cancel, no reply", cancel, drop, 8, "HttpQueryInfo failed!"},
        {"upload, no connection", upload, Json::Value(), 25, "InternetConnect failed!"},
        {"upload, no reply", upload, drop, 31, "HttpEndRequest failed!"},
        {"upload, no HTTP", upload, notHttp, 32, "HttpQueryInfo failed!"},
    };
    // The codes alone do not name the step that failed, so the log is sent to a file of the test
    // and searched for the call that reported it.
    const std::filesystem::path log = m_root.Root() / "FWL.log";
    UtilityLog::UseEngineOutput(log);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new server for each case, because one that has stopped listening cannot serve the
        // next. The variable sends the handler to this server's port until the end of the
        // iteration, in place of the fixture's agent.
        LoopbackHttpServer agent;
        corvana::testing::ScopedVariable port("CORVANA_AGENT_PORT", std::to_string(agent.Port()));
        Json::Value rules = Rules({});
        if (c.agentRule.isNull())
        {
            // Index 0 is the ping that Rules puts first. It is still answered, so the handler
            // takes the agent as present, and the POST after it finds no listener.
            rules[0]["stop_listening"] = true;
        }
        else
        {
            rules.append(c.agentRule);
        }
        agent.Script(rules);
        // Several cases expect the same text. Without the removal, a line of an earlier case could
        // satisfy the search below.
        std::filesystem::remove(log);
        EXPECT_EQ(c.code, c.call(m_vrk));
        EXPECT_NE(ReadText(log).find(c.logged), std::string::npos) << ReadText(log);
    }
}

// The user's cancel closes an upload while its file goes out: the file is
// longer than the connection's buffers hold and the agent never reads it.
TEST_F(AgentTest, AnUploadClosedWhileItsFileGoesOutEndsAtThatStep)
{
    const std::filesystem::path package = m_root.Root() / "vx200_update.zip";
    // 16 MiB is more than the socket buffers take in while the agent does not read, so the upload
    // is still blocked in a write when it is closed.
    WriteText(package, std::string(16 * 1024 * 1024, 'p'));
    Json::Value stall;
    stall["path"] = "/vrk/upgrade";
    stall["stall"] = true;
    m_agent.Script(Rules({stall}));
    const std::filesystem::path log = m_root.Root() / "FWL.log";
    UtilityLog::UseEngineOutput(log);
    int code = 0;
    // The upload blocks, so it runs on its own thread while this one cancels it. The thread writes
    // code and this one reads it only after join, so the two do not race.
    std::thread upload([&] { code = m_vrk.UploadFileToVRK("/cache", package.string(), "p.zip"); });
    // The agent has the request's headers: its body is on its way.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The agent records a request once its headers are in, even though it leaves the body unread.
    // A recorded POST therefore means that the upload has passed the connection and header steps.
    auto posted = [&]
    {
        for (const auto& request : m_agent.Requests())
        {
            if (request["method"].asString() == "POST")
            {
                return true;
            }
        }
        return false;
    };
    // The deadline ends the wait even if no POST comes. The request is then closed all the same,
    // and the checks below report the failure.
    while (!posted() && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Called from this thread while the other one is inside UploadFileToVRK. Closing the request
    // makes the blocked write fail, which gives 30 and not the 31 of a missing reply.
    m_vrk.CloseRequest();
    upload.join();
    EXPECT_EQ(30, code);
    EXPECT_NE(ReadText(log).find("InternetWriteFile failed while writing body TROX file!"),
              std::string::npos);
}

// Follows one download through its results: 0 for a saved package, 6 for a status that is no
// success, 10 for a body that ends early and 7 for a file that cannot be written.
TEST(DownloadTest, OnlyASuccessIsSavedAndWritesAreChecked)
{
    corvana::testing::ScopedRoot root(true);
    LoopbackHttpServer server;
    const std::string package(300000, 'z');
    Json::Value rules(Json::arrayValue);
    rules.append(LoopbackHttpServer::Reply("/packages/good.zip", 200, package));
    rules.append(LoopbackHttpServer::Reply("/packages/missing.zip", 404, "<html>not here</html>"));
    Json::Value cut = LoopbackHttpServer::Reply("/packages/cut.zip", 200, package);
    // The connection ends before the body is complete, though the status is 200. Only the missing
    // bytes show the failure.
    cut["truncate"] = 1000;
    rules.append(cut);
    server.Script(rules);
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port()) + "/packages/";
    UtilityInetWeb web;
    const std::filesystem::path file = root.Root() / "package.zip";
    std::atomic<std::int64_t> counter{0};

    EXPECT_EQ(0, web.DownloadBinaryFile(base + "good.zip", file.string(), &counter));
    EXPECT_EQ(package, ReadText(file));
    // After a complete download the counter holds the package's full size.
    EXPECT_EQ(300000, counter.load());
    // Removed so that the check after the 404 proves that the error page was not saved, and does
    // not just find the good package again.
    std::filesystem::remove(file);

    EXPECT_EQ(6, web.DownloadBinaryFile(base + "missing.zip", file.string(), &counter));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(10, web.DownloadBinaryFile(base + "cut.zip", file.string(), &counter));
    // The folder "no" does not exist and the download does not create it, so opening the file
    // fails although the server has the package.
    EXPECT_EQ(7, web.DownloadBinaryFile(base + "good.zip", (root.Root() / "no" / "x.zip").string(),
                                        &counter));
    // Writing to a full disk fails as a write, not as a download.
    if (std::filesystem::exists("/dev/full"))
    {
        // On Linux this device can be opened, but writes to it fail for lack of space. The error
        // may show only when buffered data is flushed, so a check of the open alone would miss it.
        EXPECT_EQ(7, web.DownloadBinaryFile(base + "good.zip", "/dev/full", &counter));
    }
}

// The update server's client against the simulated update server.
class UpdateServerTest : public ::testing::Test
{
protected:
    // Starts from a working state: "/online" answers the Internet check, the settings point to the
    // simulated server, and the Firmwares folder exists so that MatrixFiles can list it even when
    // nothing was stored.
    void SetUp() override
    {
        Json::Value rules(Json::arrayValue);
        rules.append(LoopbackHttpServer::Reply("/online", 200, "ok"));
        m_server.Script(rules);
        WriteEngineSettings(
            {{"EndPointURL", m_server.EndPoint()}, {"InternetCheckURL", m_server.Url("/online")}});
        m_client = std::make_unique<CFWLQNLHandler>(m_web);
        m_client->SetDataFolder(Data());
        m_client->SetVorlisVersion("plat.4.5.7");
        std::filesystem::create_directories(Data() / "Firmwares");
    }
    std::filesystem::path Data() const { return m_root.Root() / "data"; }
    int RequestMatrix()
    {
        // The request reports through the pointer. The tests expect no -1, so a code that was left
        // unset cannot pass for a result.
        int code = -1;
        m_client->ECRequestForMatrix(&code);
        return code;
    }
    std::vector<std::string> MatrixFiles()
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Data() / "Firmwares"))
        {
            names.push_back(entry.path().filename().string());
        }
        // Directory entries come in no set order, so the names are sorted to compare them with a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    corvana::testing::ScopedRoot m_root{true};
    SimulatedUpdateServer m_server;
    UtilityInetWeb m_web;
    // Built with m_web and declared after it, so the client is destroyed first.
    std::unique_ptr<CFWLQNLHandler> m_client;
};

TEST_F(UpdateServerTest, MatrixFilesAreStoredScrambledUnderTheirNames)
{
    const std::string a = "<matrix>a</matrix>";
    const std::string b = "<matrix>b</matrix>";
    Json::Value matrices(Json::arrayValue);
    // The client reports plat.4.5.7 and is given the entry for "plat.4.5". Names and attachments
    // pair up by position: acme.xml holds a and bolt.xml holds b.
    matrices.append(SimulatedUpdateServer::Matrix("plat.4.5", {"acme.xml", "bolt.xml"}, {a, b}));
    m_server.SetMatrices(matrices);
    // 2 is the code of a request that stored its files.
    EXPECT_EQ(2, RequestMatrix());
    EXPECT_EQ((std::vector<std::string>{"acme.xml.wpx", "bolt.xml.wpx"}), MatrixFiles());
    EXPECT_EQ(a, CFWLMatrixHandler::ReadMatrixFile(Data() / "Firmwares" / "acme.xml.wpx"));
    EXPECT_EQ(b, CFWLMatrixHandler::ReadMatrixFile(Data() / "Firmwares" / "bolt.xml.wpx"));
}

// A check may replace the stored matrix only with a complete and acceptable reply. The one old
// file has to outlast every case, and since the cases share the folder, a file let in by one also
// fails those after it.
TEST_F(UpdateServerTest, BadRepliesKeepTheMatrixOfTheLastCheck)
{
    StoreMatrixFile(Data(), "old.xml", "<matrix>old</matrix>");
    struct Case
    {
        const char* what;
        Json::Value matrix;
        int code;
    };
    Json::Value refused;
    refused["version"] = "plat";
    refused["status"] = "04";
    Json::Value empty;
    empty["version"] = "plat";
    empty["no_parameters"] = true;
    // In the second case ok.xml is a good name, yet it is not stored either: one bad name rejects
    // the whole reply. The same holds for n1.xml, which has an attachment while n2.xml has none.
    const Case cases[] = {
        {"a name with a folder", SimulatedUpdateServer::Matrix("plat", {"../escape.xml"}, {"<m/>"}),
         10},
        {"a name with a separator",
         SimulatedUpdateServer::Matrix("plat", {"ok.xml", "sub/x.xml"}, {"<m/>", "<m/>"}), 10},
        {"names without attachments", SimulatedUpdateServer::Matrix("plat", {"new.xml"}, {}), 10},
        {"fewer attachments than names",
         SimulatedUpdateServer::Matrix("plat", {"n1.xml", "n2.xml"}, {"<m/>"}), 10},
        {"phone not supported", refused, 6},
        {"no parameters", empty, 9},
        {"no phone found", SimulatedUpdateServer::Matrix("other", {"x.xml"}, {"<m/>"}), 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Json::Value matrices(Json::arrayValue);
        matrices.append(c.matrix);
        m_server.SetMatrices(matrices);
        EXPECT_EQ(c.code, RequestMatrix());
        EXPECT_EQ((std::vector<std::string>{"old.xml.wpx"}), MatrixFiles());
        // From the Firmwares folder, "../escape.xml" would end in the data folder as
        // escape.xml.wpx. The next check looks one folder higher still.
        EXPECT_FALSE(std::filesystem::exists(Data() / "escape.xml.wpx"));
        EXPECT_FALSE(std::filesystem::exists(m_root.Root() / "escape.xml.wpx"));
    }
    // A server that fails: three attempts, the reply of each a failure.
    m_server.Reset();
    Json::Value rules(Json::arrayValue);
    rules.append(LoopbackHttpServer::Reply("/online", 200, "ok"));
    rules.append(LoopbackHttpServer::Reply("/qnl", 500, "Internal Server Error"));
    m_server.Script(rules);
    EXPECT_EQ(11, RequestMatrix());
    int posts = 0;
    for (const auto& request : m_server.Requests())
    {
        // Adds 1 for a request to "/qnl" and 0 for others, so the Internet checks do not count as
        // attempts.
        posts += request["target"].asString() == "/qnl";
    }
    EXPECT_EQ(3, posts);
    EXPECT_EQ((std::vector<std::string>{"old.xml.wpx"}), MatrixFiles());

    // Without the Internet the request is not sent.
    m_server.Script(Json::Value(Json::arrayValue));
    // The empty script no longer answers "/online" with success, and the client gives up with 12
    // before it contacts "/qnl".
    EXPECT_EQ(12, RequestMatrix());
}

// The name decides what happens to a file: FWL_ is sent as a session log, TROXFAILURELOG_ as a
// failure log, and other.txt is neither sent nor deleted.
TEST_F(UpdateServerTest, LogUploadSendsEachPendingLogAndDeletesWhatTheServerConfirmed)
{
    const std::filesystem::path logs = Data() / "ServerLog";
    WriteText(logs / "FWL_0001.txt", "session one\r\n");
    WriteText(logs / "FWL_0002.txt", "session two\r\n");
    WriteText(logs / "TROXFAILURELOG_0003.txt", "phone failure\r\n");
    WriteText(logs / "other.txt", "not a log\r\n");
    m_client->UploadAllLogs();
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(logs))
    {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(std::vector<std::string>{"other.txt"}, left);
    std::map<std::string, std::string> received;
    for (const auto& upload : m_server.Uploads())
    {
        // The key joins kind and name, so a log sent as the wrong kind fails the comparison, while
        // the order of the uploads does not matter.
        received[upload["kind"].asString() + ":" + upload["name"].asString()] =
            Base64Decode(upload["text_b64"].asString());
    }
    EXPECT_EQ((std::map<std::string, std::string>{
                  {"session:FWL_0001.txt", "session one\r\n"},
                  {"session:FWL_0002.txt", "session two\r\n"},
                  {"failure:TROXFAILURELOG_0003.txt", "phone failure\r\n"},
              }),
              received);
}
// Uploads that the server does not confirm leave their files for the next
// session, each after three attempts; some logs are never sent.
TEST_F(UpdateServerTest, LogsTheServerDoesNotConfirmStay)
{
    const std::filesystem::path logs = Data() / "ServerLog";
    const std::filesystem::path log = m_root.Root() / "FWL.log";
    UtilityLog::UseEngineOutput(log);
    // Names only the fields that differ from the server's usual confirmation. In the third case
    // just fungrp and opcode are set, and the log still shows the usual code 00 and OK.
    auto reply = [](std::initializer_list<std::pair<const char*, const char*>> fields)
    {
        Json::Value value;
        for (const auto& [name, text] : fields)
        {
            value[name] = text;
        }
        return value;
    };
    // Joining with an empty path adds a trailing separator, which the logged folder has too.
    const std::string noLog =
        "Warning: There is no phone log file found for upload. Dir: " + (logs / "").string();
    struct Case
    {
        const char* what;
        std::vector<std::string> files;
        Json::Value reply;
        int uploads;
        std::vector<std::pair<std::string, int>> lines; // a text and how often it is logged
    };
    // Three uploads mean that all attempts were used, with one warning for each and a single final
    // failure line. A count of 0 asserts that a text is absent. Names ending in NC or SF are
    // passed over, so their folder gives the same two warnings as an empty one.
    const Case cases[] = {
        {"the server names another file",
         {"FWL_0001.txt"},
         reply({{"logfile", "FWL_0009.txt"}}),
         3,
         {{"QNL Operation warning: Client uploaded log file <FWL_0001.txt> but server received "
           "log file <FWL_0009.txt>",
           3},
          {"Failed to upload phone log file FWL_0001.txt", 1},
          {" has been uploaded", 0}}},
        {"a session failure",
         {"FWL_0002.txt"},
         reply({{"status", "1"}, {"message", "Session expired"}}),
         3,
         {{"QNL Operation failed with code (1) (Session expired) - Session failure - FG(04) "
           "OC(54)",
           3},
          {"Failed to upload phone log file FWL_0002.txt", 1}}},
        {"a failure log answered as a session log",
         {"TROXFAILURELOG_0003.txt"},
         reply({{"fungrp", "04"}, {"opcode", "54"}}),
         3,
         {{"QNL Operation failed with code (00) (OK) FG(04) OC(54)", 3},
          {"Failed to upload phone log file TROXFAILURELOG_0003.txt", 1}}},
        {"logs that are never sent",
         {"FWL_0004NC.txt", "FWL_0005SF.txt"},
         Json::Value(),
         0,
         {{noLog, 2}}},
        {"an empty folder",
         {},
         Json::Value(),
         0,
         {{noLog, 2}, {"CFWLQNLHandler::SendQNLAttachment", 0}, {"Failed", 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Comes before the new script and reply, and clears the uploads recorded so far, so the
        // count below covers this case only.
        m_server.Reset();
        Json::Value rules(Json::arrayValue);
        rules.append(LoopbackHttpServer::Reply("/online", 200, "ok"));
        m_server.Script(rules);
        m_server.SetUploadReply(c.reply);
        std::filesystem::remove_all(logs);
        std::filesystem::create_directories(logs);
        for (const std::string& file : c.files)
        {
            WriteText(logs / file, "the session's lines\r\n");
        }
        std::filesystem::remove(log);
        m_client->UploadAllLogs();
        EXPECT_EQ(static_cast<int>(m_server.Uploads().size()), c.uploads);
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(logs))
        {
            left.push_back(entry.path().filename().string());
        }
        std::sort(left.begin(), left.end());
        // The list from the disk is sorted, so a case has to give its files in sorted order as
        // well.
        EXPECT_EQ(left, c.files);
        const std::string text = ReadText(log);
        for (const auto& [line, times] : c.lines)
        {
            int found = 0;
            // Each search starts one character after the last match, so repeated lines are counted
            // one by one: three failed attempts give 3.
            for (std::size_t at = text.find(line); at != std::string::npos;
                 at = text.find(line, at + 1))
            {
                ++found;
            }
            EXPECT_EQ(found, times) << line << "\n" << text;
        }
    }
}
} // namespace
