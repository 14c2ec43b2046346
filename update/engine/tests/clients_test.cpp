#include "lib/helperbase/ScrambledXmlFile.h"
#include "platform/sync/event.h"
#include "testing/net/phone_services.h"
#include "testing/net/update_server.h"
#include "update/engine/FWLMatrixHandler.h"
#include "update/engine/FWLQNLHandler.h"
#include "update/engine/FWLVRKHandler.h"
#include "update/engine/UtilityInetWeb.h"
#include "update/engine/tests/engine_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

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
        m_record.SetConnected(true);
        m_vrk.SetDeviceRecord(&m_record);
        m_vrk.SetDeviceAddress("127.0.0.1");
        m_vrk.SetRetryPauseMs(10);
    }
    Json::Value Rules(std::initializer_list<Json::Value> rules)
    {
        Json::Value all(Json::arrayValue);
        all.append(LoopbackHttpServer::Reply("/vrk/meta", 200, "",
                                             []
                                             {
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

    corvana::testing::ScopedRoot m_root{true};
    // The simulated phone's agent, scripted by each test.
    corvana::testing::PhoneServices m_services{corvana::testing::PhoneServices::kAgent};
    LoopbackHttpServer& m_agent = m_services.Agent();
    UpgradeDeviceInfo m_record;
    CFWLVRKHandler m_vrk;
};

TEST_F(AgentTest, DeviceRecordIsReadWholeAndSizesAre64Bit)
{
    // A reply far longer than one read of 2,047 bytes.
    const std::string fingerprint(6000, 'f');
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
    EXPECT_EQ("MEID", m_record.GetDeviceIDType());
    int battery = 0;
    EXPECT_EQ(2, m_vrk.GetDeviceBatteryFromVRK(&battery));
    EXPECT_EQ(64, battery);
    // The number after "used, " is the free space in bytes, past 4 GiB here.
    std::int64_t freeMb = 0;
    EXPECT_EQ(11, m_vrk.GetDeviceMemoryFromVRK(&freeMb));
    EXPECT_EQ(8192, freeMb);
}

TEST_F(AgentTest, FormValuesAndTheUploadNameCannotChangeTheRequest)
{
    m_agent.Script(Rules({LoopbackHttpServer::Reply("/vrk/upgrade", 200, "{\"status\": \"ok\"}")}));
    EXPECT_EQ(18, m_vrk.ApplyForUploadViaVRK(5000000000LL, "plat.4.5.9&to=1&c=4"));
    const std::filesystem::path package = m_root.Root() / "vx200_update.zip";
    WriteText(package, std::string(100000, 'p'));
    EXPECT_EQ(21, m_vrk.UploadFileToVRK("/cache", package.string(), "vx\"200.zip"));
    const Json::Value requests = m_agent.Requests();
    Json::Value apply;
    Json::Value upload;
    for (const auto& request : requests)
    {
        if (request["method"].asString() == "POST")
        {
            (apply.isNull() ? apply : upload) = request;
        }
    }
    ASSERT_FALSE(upload.isNull());
    std::map<std::string, std::string> form;
    for (const auto& pair : apply["form"])
    {
        EXPECT_EQ(0u, form.count(pair[0].asString())) << pair[0].asString();
        form[pair[0].asString()] = pair[1].asString();
    }
    EXPECT_EQ("3", form["c"]);
    EXPECT_EQ("5000000000", form["size"]);
    EXPECT_EQ("plat.4.5.9&to=1&c=4", form["dstver"]);
    EXPECT_EQ("5000", form["to"]);
    const std::string body = Base64Decode(upload["body_b64"].asString());
    EXPECT_NE(std::string::npos,
              body.find("filename=\"/cache/vx\\\"200.zip\"; o=\"t\"; v=\"t\"; s=\"100000\""));
    EXPECT_NE(std::string::npos,
              body.find(std::string(100000, 'p') + "\r\n--SimpleBoundary--\r\n"));
}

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
        m_agent.Script(Rules({LoopbackHttpServer::Reply("/vrk/upgrade", c.status, c.body)}));
        EXPECT_EQ(c.trigger, m_vrk.TriggerUpdateViaVRK(false));
    }
    // A phone that left: no request at all.
    m_record.SetConnected(false);
    EXPECT_FALSE(m_vrk.IsVRKAvailable(0));
}

TEST(PacTest, AnswerIsReadByItsEntries)
{
    corvana::testing::ScopedRoot root;
    struct Case
    {
        const char* answer;
        bool valid;
        ProxyChoice proxy;
        const char* address;
    };
    const Case cases[] = {
        {"PROXY cache.example:3128; SOCKS socks.example:1080; DIRECT", true, ProxyChoice::Named,
         "http://cache.example:3128"},
        {"SOCKS socks.example:1080; DIRECT", true, ProxyChoice::Named,
         "socks4://socks.example:1080"},
        {"  direct ", true, ProxyChoice::Direct, ""},
        {"PROXY ; DIRECT", true, ProxyChoice::Direct, ""},
        {"PROXY longer-than-a-fixed-cut.proxy.example.org:8080", true, ProxyChoice::Named,
         "http://longer-than-a-fixed-cut.proxy.example.org:8080"},
        {"", false, ProxyChoice::Direct, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.answer);
        const PacChoice choice = ParsePacAnswer(c.answer);
        EXPECT_EQ(c.valid, choice.valid);
        if (c.valid)
        {
            EXPECT_EQ(c.proxy, choice.proxy);
            EXPECT_EQ(c.address, choice.address);
        }
    }
}

TEST(DownloadTest, OnlyASuccessIsSavedAndWritesAreChecked)
{
    corvana::testing::ScopedRoot root(true);
    LoopbackHttpServer server;
    const std::string package(300000, 'z');
    Json::Value rules(Json::arrayValue);
    rules.append(LoopbackHttpServer::Reply("/packages/good.zip", 200, package));
    rules.append(LoopbackHttpServer::Reply("/packages/missing.zip", 404, "<html>not here</html>"));
    Json::Value cut = LoopbackHttpServer::Reply("/packages/cut.zip", 200, package);
    cut["truncate"] = 1000;
    rules.append(cut);
    server.Script(rules);
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port()) + "/packages/";
    UtilityInetWeb web;
    const std::filesystem::path file = root.Root() / "package.zip";
    std::atomic<std::int64_t> counter{0};

    EXPECT_EQ(0, web.DownloadBinaryFile(base + "good.zip", file.string(), &counter));
    EXPECT_EQ(package, ReadText(file));
    EXPECT_EQ(300000, counter.load());
    std::filesystem::remove(file);

    EXPECT_EQ(6, web.DownloadBinaryFile(base + "missing.zip", file.string(), &counter));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(10, web.DownloadBinaryFile(base + "cut.zip", file.string(), &counter));
    EXPECT_EQ(7, web.DownloadBinaryFile(base + "good.zip", (root.Root() / "no" / "x.zip").string(),
                                        &counter));
    // Writing to a full disk fails as a write, not as a download.
    if (std::filesystem::exists("/dev/full"))
    {
        EXPECT_EQ(7, web.DownloadBinaryFile(base + "good.zip", "/dev/full", &counter));
    }
}

// The update server's client against the simulated update server.
class UpdateServerTest : public ::testing::Test
{
protected:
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
        std::sort(names.begin(), names.end());
        return names;
    }

    corvana::testing::ScopedRoot m_root{true};
    SimulatedUpdateServer m_server;
    UtilityInetWeb m_web;
    std::unique_ptr<CFWLQNLHandler> m_client;
};

TEST_F(UpdateServerTest, MatrixFilesAreStoredScrambledUnderTheirNames)
{
    const std::string a = "<matrix>a</matrix>";
    const std::string b = "<matrix>b</matrix>";
    Json::Value matrices(Json::arrayValue);
    matrices.append(SimulatedUpdateServer::Matrix("plat.4.5", {"acme.xml", "bolt.xml"}, {a, b}));
    m_server.SetMatrices(matrices);
    EXPECT_EQ(2, RequestMatrix());
    EXPECT_EQ((std::vector<std::string>{"acme.xml.wpx", "bolt.xml.wpx"}), MatrixFiles());
    EXPECT_EQ(a, CFWLMatrixHandler::ReadMatrixFile(Data() / "Firmwares" / "acme.xml.wpx"));
    EXPECT_EQ(b, CFWLMatrixHandler::ReadMatrixFile(Data() / "Firmwares" / "bolt.xml.wpx"));
}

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
        posts += request["target"].asString() == "/qnl";
    }
    EXPECT_EQ(3, posts);
    EXPECT_EQ((std::vector<std::string>{"old.xml.wpx"}), MatrixFiles());

    // Without the Internet the request is not sent.
    m_server.Script(Json::Value(Json::arrayValue));
    EXPECT_EQ(12, RequestMatrix());
}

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
} // namespace
