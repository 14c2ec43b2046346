// The service as systemd runs it, in the foreground, with the simulated
// phone plugged in through the phone link core's simulated USB: a tray
// agent of the test's own on the link, the phone's identity read through
// the core, its registration in the device list, the locale request to
// the phone's web server (a loopback HTTP server), and the phone leaving.

#include "helper/service/Phone.h"
#include "helper/service/ServiceLog.h"
#include "helper/service/ServiceMain.h"
#include "helper/service/ServiceSettings.h"
#include "helper/service/tests/agent_peer.h"
#include "lib/helperbase/HelperFiles.h"
#include "lib/helperbase/RegListFile.h"
#include "lib/helperbase/ScrambledXmlFile.h"
#include "lib/helperbase/UtilityLog.h"
#include "platform/device/device_service.h"
#include "platform/device/simulated_backend.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/paths.h"
#include "platform/fs/user_files.h"
#include "platform/msg/queue.h"
#include "testing/child_process.h"
#include "testing/dbus_mock.h"
#include "testing/device/phone_fixtures.h"
#include "testing/device/phone_identity.h"
#include "testing/net/loopback_http_server.h"
#include "testing/net/phone_services.h"
#include "testing/scoped_root.h"
#include "testing/wait_until.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <thread>

namespace dev = platform::device;

namespace
{
using corvana::testing::WaitUntil;
using servicetest::Peer;

// The maker's phone in its test-command configuration, and a phone of the
// web-server family that comes later on the same port.
std::string Tree()
{
    corvana::testing::PhoneNode first;
    first.product = "Corvana X1";
    corvana::testing::PhoneNode second;
    second.name = "phone2";
    second.pid = "2d5f";
    second.serial = "P2";
    second.product = "Corvana Q730";
    second.present = false;
    return corvana::testing::RootHubFixture() + corvana::testing::TestCommandPhoneFixture(first) +
           corvana::testing::TestCommandPhoneFixture(second);
}

// A USB network the simulated tree cannot give (the core takes the
// phone's address from the PC's adapters, never from loopback): the
// phone's web server is the test's loopback server.
int LoopbackAddress(WORD, CString* address)
{
    *address = "127.0.0.1";
    return 0;
}

class HelperService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every line of the service's log, for the case that fails.
        ASSERT_TRUE(WriteSettingString("LOGSETTINGS", "LogLevel", "0xFFFFFFFF"));
        UtilityLog::Init();
        m_savedCalls = Vyx();
        Vyx().GetWENKDeviceIPAddress = &LoopbackAddress;
        // The service asks for the tables its installation names; this one
        // names the core's built-in ones.
        std::ofstream(m_root.ProgramFolder() / "VYX.ini")
            << "[VYX_VIDS]\nVID_0=vid_e3a6\n[TEST COMMAND]\nWRBExternal=0\n";
        const std::string xml = R"(<CONFIG><ANDROID_PHONE_SUPPORT>
<device pid="0x2d5e" pdesc="corvana x1" type="CORVA_COMPOSITE_MODE_FK" tov="yes"/>
<device pid="0x2d5f" pdesc="q730" type="CORVA_COMPOSITE_MODE_FK"/>
</ANDROID_PHONE_SUPPORT></CONFIG>)";
        ASSERT_TRUE(ScrambledXmlFile::Write(
            m_root.ProgramFolder() / "RoutingEngine.wpx",
            std::span(reinterpret_cast<const BYTE*>(xml.data()), xml.size())));
        std::string error;
        m_devices = dev::SimulatedBackend::FromText(Tree(), (m_root.Root() / "v").string(), &error);
        ASSERT_TRUE(m_devices) << error;
        m_devices->AttachUsbFunction("phone.tcmd", m_phone.UsbFunction());
        m_devices->AttachUsbFunction("phone2.tcmd", m_phone.UsbFunction());
        dev::SetBackend(m_devices);
        Json::Value rule;
        rule["prefix"] = "/device/corvaconnect/ics?";
        rule["body"] = "OK";
        Json::Value rules(Json::arrayValue);
        rules.append(rule);
        m_web.Script(rules);
    }

    void TearDown() override
    {
        if (HasFailure())
        {
            std::cerr << platform::fs::ReadFileContent(HelperFiles::Log()).value_or("");
        }
        ASSERT_TRUE(WriteSettingString("LOGSETTINGS", "LogLevel", ""));
        UtilityLog::Init();
        dev::SetBackend(nullptr);
        Vyx() = m_savedCalls;
        MSG msg;
        while (platform::msg::PeekMessageW(&msg, nullptr, 0, 0, platform::msg::PM_REMOVE))
        {
        }
    }

    // The next frame of that type; earlier ones of other types are skipped.
    static std::optional<AgentServiceFrame> Next(Peer& peer, std::int32_t type)
    {
        const auto deadline = std::chrono::steady_clock::now() + corvana::testing::kPatience;
        while (std::chrono::steady_clock::now() < deadline)
        {
            std::optional<AgentServiceFrame> frame = peer.Receive(1000);
            if (frame && frame->type == type)
            {
                return frame;
            }
        }
        return std::nullopt;
    }

    // The device list as the helper updater reads it, unscrambled.
    static std::string DeviceList()
    {
        std::error_code ignored;
        return std::filesystem::exists(HelperFiles::RegisteredDeviceList(), ignored)
                   ? CRegListFile(true, kServiceTag).ReadList()
                   : "";
    }

    corvana::testing::ScopedRoot m_root{true};
    // As on a machine without logind: the service acts on every phone.
    corvana::testing::NoBus m_noLogind{corvana::testing::DbusMock::Bus::System, m_root.Root()};
    VYXCalls m_savedCalls;
    corvana::testing::TestCommandPhone m_phone{
        [](const std::vector<BYTE>& request) { return corvana::testing::IdentityReply(request); }};
    std::shared_ptr<dev::SimulatedBackend> m_devices;
    // The phone's web server: the simulated phone's portal.
    corvana::testing::PhoneServices m_services{corvana::testing::PhoneServices::kPortal};
    corvana::testing::LoopbackHttpServer& m_web = m_services.Portal();
};

TEST_F(HelperService, APhoneIsRecognisedRegisteredToldItsLocaleAndLetGo)
{
    ServiceOptions options = DefaultServiceOptions();
    options.agentLinkPath = servicetest::FreeLinkPath();
    int exitCode = -1;
    std::thread service([&] { exitCode = ServiceStart(options); });

    // The tray agent: the service waits for its handshake before it starts
    // the phone link core.
    std::unique_ptr<Peer> agent;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            agent = std::make_unique<Peer>(options.agentLinkPath);
            return agent->Connected();
        }));
    agent->Handshake();
    ASSERT_TRUE(Next(*agent, E_ServiceHandShake));

    // The phone found at start-up: the express message for the autoplay
    // window first, then the phone itself, its serial number as the key.
    auto connected = [&]
    {
        PhoneConnectedInfo info;
        const auto frame = Next(*agent, E_PhoneConnected);
        EXPECT_TRUE(frame);
        if (frame && frame->payload.size() == sizeof info)
        {
            std::memcpy(&info, frame->payload.data(), sizeof info);
        }
        return info;
    };
    const PhoneConnectedInfo express = connected();
    EXPECT_EQ(express.expressMessage, 1);
    EXPECT_EQ(express.connectionKind, E_TC);
    const PhoneConnectedInfo phone = connected();
    EXPECT_EQ(phone.expressMessage, 0);
    EXPECT_EQ(phone.connectionKind, E_TC);
    EXPECT_STREQ(phone.phoneKey, "P1");
    EXPECT_STREQ(phone.phoneAddress, "127.0.0.1");
    EXPECT_EQ(phone.stateMachineType, 1);
    EXPECT_EQ(phone.reminderSupported, 1);

    // Its identity, read through the core, is its record in the device list.
    ASSERT_TRUE(WaitUntil([] { return DeviceList().find("IN WARRANTY") != std::string::npos; }))
        << DeviceList();
    const std::string list = DeviceList();
    EXPECT_EQ(list.substr(0, list.find(";;;;")),
              "490154203237518;Corvana X1-490154203237518;;Corvana X1;FLX_PRI_US_01;;R4.2");
    EXPECT_NE(list.find(";AP7;1234;;;pri_us_01;IN WARRANTY;0;"), std::string::npos) << list;
    EXPECT_EQ(list.find("\r\n"), list.size() - 2) << "one phone, one line";

    // It leaves: the agent is told which interface went.
    m_devices->Remove("phone");
    const auto gone = [&]
    {
        for (;;)
        {
            const auto frame = Next(*agent, E_PhoneDisconnected);
            if (!frame || frame->payload.size() != sizeof(PhoneDisconnectedInfo))
            {
                return false;
            }
            PhoneDisconnectedInfo info;
            std::memcpy(&info, frame->payload.data(), sizeof info);
            if (info.connectionKind == E_TC)
            {
                return true;
            }
        }
    };
    EXPECT_TRUE(gone());

    // Another product on the same port: a phone with a web server, which
    // is sent the PC's locale.
    m_devices->Arrive("phone2");
    ASSERT_TRUE(WaitUntil([&] { return m_web.Requests().size() > 0; }));
    const Json::Value request = m_web.Requests()[0];
    EXPECT_EQ(request["method"].asString(), "GET");
    std::map<std::string, std::string> query;
    for (const Json::Value& pair : request["query"])
    {
        query[pair[0].asString()] = pair[1].asString();
    }
    EXPECT_EQ(query["c"], "5");
    EXPECT_FALSE(query["tz"].empty());
    EXPECT_EQ(query["utc"].size(), 19u) << query["utc"];
    EXPECT_TRUE(query.contains("l") && query.contains("n"));
    m_devices->Remove("phone2");
    EXPECT_TRUE(gone());

    // A stop ends the service cleanly, and the agent hears of it.
    RequestServiceStop();
    service.join();
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(Next(*agent, E_ServiceExit));
    EXPECT_EQ(DeviceList(), list) << "the second phone is not registered";
}

// With no tray agent the service waits for it only so long, then serves
// the phone all the same.
TEST_F(HelperService, WithoutAnAgentThePhoneIsServedAfterABoundedWait)
{
    ServiceOptions options = DefaultServiceOptions();
    options.agentLinkPath = servicetest::FreeLinkPath();
    options.dwFirstHandshakeWaitMs = 200;
    int exitCode = -1;
    std::thread service([&] { exitCode = ServiceStart(options); });
    EXPECT_TRUE(WaitUntil([] { return DeviceList().find("IN WARRANTY") != std::string::npos; }));
    RequestServiceStop();
    service.join();
    EXPECT_EQ(exitCode, 0);
}

// The program's start, whatever it is asked to do, first closes to other
// users what an older version of the helper programs left open.
TEST(HelperServiceStart, ClosesWhatAnOlderVersionLeftOpen)
{
    corvana::testing::ScopedRoot root(true);
    const auto data = platform::fs::GetUserFolder(platform::fs::UserFolder::Data);
    ASSERT_TRUE(data);
    const std::filesystem::path list = *data / "RegisteredDeviceList.txt";
    const std::filesystem::path log = *data / "FWL" / "FWL.log";
    std::filesystem::create_directories(log.parent_path());
    for (const std::filesystem::path& file : {list, log})
    {
        ASSERT_TRUE(platform::fs::WriteFileAtomically(file, "old"));
        std::filesystem::permissions(
            file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                      std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    }
    std::filesystem::permissions(log.parent_path(), std::filesystem::perms::owner_all |
                                                        std::filesystem::perms::group_read |
                                                        std::filesystem::perms::group_exec |
                                                        std::filesystem::perms::others_read |
                                                        std::filesystem::perms::others_exec);
    const char* bin = std::getenv("CORVANA_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    EXPECT_EQ(
        corvana::testing::RunProgram({std::string(bin) + "/CorvaHelperService", "-no-such-switch"}),
        1);
    const auto closed = [](const std::filesystem::path& path)
    {
        return (std::filesystem::status(path).permissions() &
                (std::filesystem::perms::group_all | std::filesystem::perms::others_all)) ==
               std::filesystem::perms::none;
    };
    EXPECT_TRUE(closed(list));
    EXPECT_TRUE(closed(log));
    EXPECT_TRUE(closed(log.parent_path()));
}
} // namespace
