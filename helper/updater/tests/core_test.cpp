// The updater's pieces below its flows: downloads, the configuration
// documents, version comparison, the device list and the local web
// service exchange.

#include "helper/updater/FilesUpdate.h"
#include "helper/updater/InstallUpdate.h"
#include "helper/updater/LDVComm.h"
#include "helper/updater/Process.h"
#include "helper/updater/RegListFile.h"
#include "helper/updater/TOV.h"
#include "helper/updater/UtilityHttpWeb.h"
#include "helper/updater/UtilityXML.h"
#include "helper/updater/tests/updater_fixture.h"
#include "lib/helperbase/Crypt.h"

#include <chrono>
#include <csignal>
#include <thread>

using namespace updater_testing;

namespace
{
class Downloads : public UpdaterTest
{
};

TEST_F(Downloads, OnlyAWholeBodyReplacesTheFile)
{
    struct Case
    {
        const char* what;
        Json::Value rule;
        int expected;
        const char* content; // of the target afterwards
    };
    auto rule = [](Json::Value value)
    {
        value["path"] = "/file.bin";
        value["body"] = "0123456789";
        return value;
    };
    Json::Value whole = rule(Json::Value(Json::objectValue));
    Json::Value truncated = rule(Json::Value(Json::objectValue));
    truncated["truncate"] = 4;
    Json::Value noLength = rule(Json::Value(Json::objectValue));
    noLength["no_length"] = true;
    Json::Value missing = rule(Json::Value(Json::objectValue));
    missing["status"] = 404;
    const Case cases[] = {
        {"whole body", whole, 1, "0123456789"},
        {"broken off under its Content-Length", truncated, 0, "old"},
        {"no Content-Length", noLength, 1, "0123456789"},
        {"404", missing, 0, "old"},
    };
    for (const Case& c : cases)
    {
        Json::Value rules(Json::arrayValue);
        rules.append(c.rule);
        server.Script(rules);
        WriteText(File("target.bin"), "old");
        EXPECT_EQ(UtilityHttpWeb::DownloadBinaryFile(server.Url("/file.bin"), File("target.bin"),
                                                     nullptr, 0),
                  c.expected)
            << c.what;
        EXPECT_EQ(ReadText(File("target.bin")), c.content) << c.what;
        EXPECT_FALSE(std::filesystem::exists(File(".target.bin.part"))) << c.what;
    }
}

TEST_F(Downloads, AnHttpsAddressIsNotFetchedAsPlainHttp)
{
    Json::Value rules(Json::arrayValue);
    rules.append(corvana::testing::LoopbackHttpServer::Reply("/file.bin", 200, "plain"));
    server.Script(rules);
    const std::string secure = "https://127.0.0.1:" + std::to_string(server.Port()) + "/file.bin";
    EXPECT_EQ(UtilityHttpWeb::DownloadBinaryFile(secure, File("file.bin"), nullptr, 0), 0);
    EXPECT_FALSE(std::filesystem::exists(File("file.bin")));
    std::string host;
    std::string path;
    ASSERT_TRUE(UtilityHttpWeb::CrackUrlUtil("https://example.com:8443/a/b?c=d", host, path));
    EXPECT_EQ(host, "example.com:8443");
    EXPECT_EQ(path, "/a/b?c=d");
}

class Documents : public UpdaterTest
{
};

TEST_F(Documents, ScrambledFilesAreCheckedBeforeTheyAreRead)
{
    const std::string xml = RoutingEngineXml(7, "http://x/" + std::string(600, 'v'), true);
    WriteText(File("RoutingEngine.wpx"), Scrambled(xml));
    UtilityXML document;
    ASSERT_TRUE(document.InitializeEncXMLDocument(File("RoutingEngine.wpx")));
    EXPECT_FALSE(document.InitializeEncXMLDocument(File("RoutingEngine.wpx")))
        << "one document at a time";
    std::string url;
    ASSERT_TRUE(document.GetNodeValue("/CONFIG/SETTING/ROUTING_VERSION_URL", nullptr, &url));
    EXPECT_EQ(url.size(), 609u) << "a long node text is read whole";
    int number = 0;
    ASSERT_TRUE(document.GetNodeValue("/CONFIG/VERSION", &number, nullptr));
    EXPECT_EQ(number, 7);
    document.ReleaseDocument();
    EXPECT_EQ(GetConfigVersion(), "7");
    EXPECT_TRUE(IsDriverCheckEnabled());

    std::string damaged = Scrambled(xml);
    damaged[100] = static_cast<char>(~damaged[100]);
    for (const std::string& content : {damaged, std::string("0123456789"), std::string()})
    {
        WriteText(File("RoutingEngine.wpx"), content);
        EXPECT_FALSE(UtilityXML::DecryptXML(File("RoutingEngine.wpx"))) << content.size();
        EXPECT_FALSE(document.InitializeEncXMLDocument(File("RoutingEngine.wpx")))
            << content.size();
        EXPECT_EQ(GetConfigVersion(), "");
        EXPECT_FALSE(IsDriverCheckEnabled());
    }
}

TEST(Versions, ComparePartByPartAsNumbers)
{
    EXPECT_EQ(NormalizeVersion("1.2.3", "DD"), "DD01.02.03");
    EXPECT_EQ(NormalizeVersion("1.10.2", "AP"), "AP01.10.02");
    EXPECT_EQ(NormalizeVersion("AP1.2", "AP"), "AP1.02");
    EXPECT_EQ(NormalizeVersion("", "AP"), "AP");
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"1.3.0", "1.2.100", 1}, {"1.2.100", "1.3.0", -1}, {"1.2.3", "1.2.3", 0},
        {"1.2", "1.2.0", 0},     {"1.10.2", "1.2.10", 1},  {"0.0.0", "", 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(CompareVersions(NormalizeVersion(c.a, "AP"), NormalizeVersion(c.b, "AP")),
                  c.expected)
            << c.a << " against " << c.b;
    }
}

class InstallCheck : public UpdaterTest
{
protected:
    int Check(const std::string& client, const std::string& bundleHelper,
              const std::string& bundleDriver, std::string& version, std::string& address)
    {
        const auto file = Served("version.txt", VersionFile(1, 1, client, bundleHelper,
                                                            bundleDriver, server.Url("/files")));
        Json::Value rules(Json::arrayValue);
        rules.append(Serve("/version.txt", file));
        server.Script(rules);
        return CCorvaHelperInstallUpdate::IsUpdateAvailable(version, address);
    }
};

TEST_F(InstallCheck, OffersTheNewerInstaller)
{
    WriteRoutingEngine(1);
    SetRegistryText("SOFTWARE\\Corvana\\CorvaConnect", "Version", "AP01.02.100");
    SetRegistryText("SOFTWARE\\Corvana\\Corvana Driver Installation", "Version", "1.2.3");
    struct Case
    {
        const char* client;
        const char* helper;
        const char* driver;
        int kind;
        const char* version;
    };
    const Case cases[] = {
        {"0.0.0", "1.2.3", "1.2.4", enumUpdateKind_Bundle, "1.2.3"}, // newer drivers
        {"0.0.0", "1.3.0", "1.2.3", enumUpdateKind_Bundle, "1.3.0"}, // 1.3.0 after 1.2.100
        {"1.3.1", "1.3.0", "1.2.3", enumUpdateKind_Client, "1.3.1"}, // both newer, the client later
        {"1.2.5", "1.2.3", "1.2.3", enumUpdateKind_None, ""},        // 1.2.5 before 1.2.100
        {"0.0.0", "1.2.100", "1.2.3", enumUpdateKind_None, ""},
    };
    for (const Case& c : cases)
    {
        std::string version;
        std::string address;
        EXPECT_EQ(Check(c.client, c.helper, c.driver, version, address), c.kind) << c.helper;
        EXPECT_EQ(version, c.version) << c.helper;
    }
}

class DeviceList : public UpdaterTest
{
};

TEST_F(DeviceList, RecordsKeepEveryText)
{
    RegRecord record = Phone("SN1", "Model; A", "1.0");
    record.fields[7] = "two\r\nlines\\";
    record.remind_cnt = 255;
    const std::string line = CRegListFile::RecordToLine(record);
    EXPECT_EQ(std::count(line.begin(), line.end(), ';'), 24);
    RegRecord back;
    ASSERT_TRUE(CRegListFile::LineToRecord(line, back));
    EXPECT_EQ(back.fields, record.fields);
    EXPECT_EQ(back.remind_cnt, 255);
    EXPECT_FALSE(CRegListFile::LineToRecord(std::string(23, ';'), back));
    EXPECT_FALSE(CRegListFile::LineToRecord(std::string(25, ';'), back));
}

TEST_F(DeviceList, CountAndReadAgreeAndUpdatesKeepTheRest)
{
    CRegListFile file(true);
    const std::string line1 = CRegListFile::RecordToLine(Phone("SN1", "M", "1"));
    const std::string line2 = CRegListFile::RecordToLine(Phone("SN10", "M", "1"));
    // A blank line, a damaged line and an unfinished last line among the records.
    WriteText(file.GetPath(), CCrypt::Encrypt(line1) + "\r\n\r\n" + CCrypt::Encrypt("SN9;broken") +
                                  "\r\n" + CCrypt::Encrypt(line2) + "\r\nSN2;half written");
    std::size_t count = 0;
    ASSERT_TRUE(file.GetRecordCount(count));
    std::vector<RegRecord> records;
    ASSERT_TRUE(file.ReadAllRecords(records));
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(records.size(), count);
    EXPECT_EQ(records[1][RegRecord::serial_num], "SN10");

    RegRecord changed = records[0];
    changed[RegRecord::Update_status] = "1";
    ASSERT_TRUE(file.UpdateRecord("SN1", changed));
    RegRecord read;
    ASSERT_TRUE(file.GetRecord("SN1", read));
    EXPECT_EQ(read[RegRecord::Update_status], "1");
    ASSERT_TRUE(file.GetRecord("SN10", read)) << "a longer serial is another phone";
    EXPECT_EQ(read[RegRecord::Update_status], "0");
    EXPECT_TRUE(ReadText(file.GetPath()).ends_with("\r\nSN2;half written"))
        << "the unfinished line stays";
    EXPECT_FALSE(file.UpdateRecord("SN", changed));
}

class LocalService : public UpdaterTest
{
protected:
    void SetUp() override
    {
        port = std::to_string(FreePort());
        setenv("CORVANA_LDV_PORT", port.c_str(), 1);
        std::filesystem::create_directories(File("webservice"));
    }
    void TearDown() override { unsetenv("CORVANA_LDV_PORT"); }

    void InstallStandIn()
    {
        std::filesystem::create_symlink(std::filesystem::path(getenv("CORVANA_BIN_DIR")) / "LDV",
                                        File("webservice/LDV"));
        WriteText(File("webservice/LDV.ini"),
                  "[Server]\nUrl=" + server.Url("/NewSoftwareCheck") + "\n");
    }

    // A service of the test's own making, in Python, from its body.
    void InstallScript(const std::string& body)
    {
        WriteText(File("webservice/LDV"),
                  "#!/usr/bin/env python3\nimport os, socket, sys, time\n"
                  "s = socket.socket()\ns.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                  "s.bind(('127.0.0.1', int(os.environ['CORVANA_LDV_PORT'])))\n"
                  "s.listen(1)\nc, _ = s.accept()\n" +
                      body);
        std::filesystem::permissions(File("webservice/LDV"), std::filesystem::perms::owner_all);
    }

    bool PortFree()
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        const int reuse = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<unsigned short>(std::stoi(port)));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool bFree = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return bFree;
    }

    std::string port;
};

TEST_F(LocalService, AsksTheUpdateServerThroughTheStandIn)
{
    InstallStandIn();
    server.SetSoftware({{"SW-OLD", {"Corvana X1", true}}, {"SW-NEW", {"Corvana X1", false}}});
    CQTNLDVComm comm(Folder());
    NewSoftwareCheckReply reply;
    ASSERT_TRUE(
        comm.RunCommand(NewSoftwareCheckRequest::FromRecord(Phone("SN1", "", "SW-OLD")), reply))
        << reply.message;
    EXPECT_EQ(reply.modelName, "Corvana X1");
    EXPECT_EQ(reply.updateAvailable, "TRUE");
    EXPECT_TRUE(reply.modelNameValid);
    EXPECT_EQ(reply.resultCode, 0);
    EXPECT_EQ(std::count(comm.RequestText().begin(), comm.RequestText().end(), ';'), 14);
    EXPECT_TRUE(PortFree()) << "the service ended with the check";
}

TEST_F(LocalService, ReadsAnAnswerThatComesInPieces)
{
    InstallScript("c.recv(16)\nc.sendall(b'O')\ntime.sleep(0.05)\nc.sendall(b'K')\nn = c.recv(2)\n"
                  "c.recv(n[0] + 256 * n[1])\nc.sendall(b'Model;TR')\ntime.sleep(0.05)\n"
                  "c.sendall(b'UE;;true;')\ntime.sleep(0.05)\nc.sendall(b'0')\nc.recv(4)\n");
    CQTNLDVComm comm(Folder());
    NewSoftwareCheckReply reply;
    ASSERT_TRUE(comm.RunCommand(NewSoftwareCheckRequest::FromRecord(Phone("SN1", "", "1")), reply))
        << reply.message;
    EXPECT_EQ(reply.updateAvailable, "TRUE");
    EXPECT_EQ(reply.resultCode, 0);
}

TEST_F(LocalService, AServiceThatFailsIsEnded)
{
    // It answers the command, then never sends its answer.
    InstallScript("c.recv(16)\nc.sendall(b'ok')\ntime.sleep(60)\n");
    CQTNLDVComm comm(Folder());
    NewSoftwareCheckReply reply;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(
        comm.RunCommand(NewSoftwareCheckRequest::FromRecord(Phone("SN1", "", "1")), reply));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(reply.message, "Failed to receive data.");
    EXPECT_EQ(reply.resultCode, 1);
    EXPECT_TRUE(PortFree()) << "the service was ended";

    std::filesystem::remove(File("webservice/LDV"));
    EXPECT_FALSE(
        comm.RunCommand(NewSoftwareCheckRequest::FromRecord(Phone("SN1", "", "1")), reply));
    EXPECT_EQ(reply.message, "Cannot start Corvana Webservice.");
}

TEST(Replies, FieldsOfTheAnswer)
{
    NewSoftwareCheckReply reply;
    EXPECT_TRUE(CQTNLDVComm::LocalServiceReply("X1;TRUE;;true;0", reply));
    EXPECT_TRUE(reply.modelNameValid);
    EXPECT_TRUE(CQTNLDVComm::LocalServiceReply("X1;TRUE;;TRUE;3", reply));
    EXPECT_FALSE(reply.modelNameValid);
    EXPECT_EQ(reply.resultCode, 3);
    EXPECT_FALSE(CQTNLDVComm::LocalServiceReply("X1;TRUE;;true", reply));
    EXPECT_FALSE(CQTNLDVComm::LocalServiceReply("X1;TRUE;;true;", reply));
    CQTNLDVComm comm("/nowhere");
    NewSoftwareCheckRequest request;
    request.texts[0] = std::string(286, 'a');
    const std::vector<unsigned char> packet = comm.LocalServiceRequest(request);
    ASSERT_GE(packet.size(), 2u);
    EXPECT_EQ(packet[0], 44);
    EXPECT_EQ(packet[1], 1);
}

class Wpx : public UpdaterTest
{
};

TEST_F(Wpx, OnlyTheInstalledFolderIsLookedIn)
{
    // A "wpx" in the current folder is never taken for the installed one.
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(Folder());
    WriteText(File("wpx"), "#!/bin/sh\n");
    std::filesystem::permissions(File("wpx"), std::filesystem::perms::owner_all);
    EXPECT_EQ(FindWpxProgram(), std::filesystem::path()) << "no key";
    SetRegistryText("SOFTWARE\\Corvana\\WPX", "Other", "x");
    EXPECT_EQ(FindWpxProgram(), std::filesystem::path()) << "no LogFilePath";
    SetRegistryText("SOFTWARE\\Corvana\\WPX", "LogFilePath", "");
    EXPECT_EQ(FindWpxProgram(), std::filesystem::path()) << "an empty LogFilePath";
    SetRegistryText("SOFTWARE\\Corvana\\WPX", "LogFilePath", Folder().string());
    EXPECT_EQ(FindWpxProgram(), File("wpx"));
    std::filesystem::current_path(here);
}

TEST(SessionStart, AProgramThatCannotStartIsReported)
{
    EXPECT_FALSE(CProcess::StartElevatedProcess("/nonexistent/CorvaHelperUpdate", {"-net"}));
    EXPECT_TRUE(CProcess::StartElevatedProcess("/bin/true", {"-net"}));
}
} // namespace
