/*
 * Runs the helper service on a thread of the calling process, against a simulated phone and a
 * loopback web server. Construction replaces one entry of the phone link core's call table and
 * installs the simulated USB backend. Start then launches the service, and Stop joins it. Both
 * replacements reach the whole process, so the destructor stops a running service before it undoes
 * them.
 */
#include "helper/service/tests/service_with_phone.h"

#include "helper/service/Phone.h"
#include "helper/service/PhoneManager.h"
#include "helper/service/ServiceMain.h"
#include "lib/helperbase/ScrambledXmlFile.h"
#include "platform/device/device_service.h"
#include "platform/device/simulated_backend.h"
#include "testing/device/phone_fixtures.h"
#include "testing/device/phone_identity.h"
#include "testing/net/loopback_http_server.h"
#include "testing/net/phone_services.h"

#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace dev = platform::device;

namespace
{
// The core takes a phone's address from the PC's adapters; here the
// phone's web server is the loopback server.
int LoopbackAddress(WORD, CString* address)
{
    *address = "127.0.0.1";
    return 0;
}
} // namespace

struct ServiceWithPhone::State
{
    VYXCalls saved;
    std::shared_ptr<dev::SimulatedBackend> devices;
    corvana::testing::TestCommandPhone phone{[](const std::vector<BYTE>& request)
                                             { return corvana::testing::IdentityReply(request); }};
    // The phone's web server: the simulated phone's portal.
    corvana::testing::PhoneServices services{corvana::testing::PhoneServices::kPortal};
    // Refers into services, so it must stay declared after it.
    corvana::testing::LoopbackHttpServer& web = services.Portal();
    std::thread service;
    // Written by the service thread and read only after the join, so a plain int is enough; it
    // stays -1 until ServiceStart returns.
    int nExit = -1;
};

void ServiceWithPhone::WriteSettings(const std::filesystem::path& programFolder)
{
    std::ofstream(programFolder / "VYX.ini")
        << "[VYX_VIDS]\nVID_0=vid_e3a6\n[TEST COMMAND]\nWRBExternal=0\n";
    const std::string xml = R"(<CONFIG><ANDROID_PHONE_SUPPORT>
<device pid="0x2d5e" pdesc="corvana x1" type="CORVA_COMPOSITE_MODE_FK" tov="yes"/>
</ANDROID_PHONE_SUPPORT></CONFIG>)";
    EXPECT_TRUE(
        ScrambledXmlFile::Write(programFolder / "RoutingEngine.wpx",
                                std::span(reinterpret_cast<const BYTE*>(xml.data()), xml.size())));
}

ServiceWithPhone::ServiceWithPhone(const std::filesystem::path& root)
    : m_pState(std::make_unique<State>())
{
    m_pState->saved = Vyx();
    Vyx().GetWENKDeviceIPAddress = &LoopbackAddress;
    corvana::testing::PhoneNode node;
    node.product = "Corvana X1";
    std::string error;
    m_pState->devices = dev::SimulatedBackend::FromText(
        corvana::testing::RootHubFixture() + corvana::testing::TestCommandPhoneFixture(node),
        (root / "v").string(), &error);
    EXPECT_TRUE(m_pState->devices) << error;
    m_pState->devices->AttachUsbFunction("phone.tcmd", m_pState->phone.UsbFunction());
    dev::SetBackend(m_pState->devices);
    Json::Value rule;
    // Ends at the question mark because the query carries the PC's time and locale, which vary
    // between runs.
    rule["prefix"] = "/device/corvaconnect/ics?";
    rule["body"] = "OK";
    Json::Value rules(Json::arrayValue);
    rules.append(rule);
    m_pState->web.Script(rules);
}

ServiceWithPhone::~ServiceWithPhone()
{
    // Not joinable if Start was never called or Stop has already joined; destroying a joinable
    // thread would end the program.
    if (m_pState->service.joinable())
    {
        Stop();
    }
    dev::SetBackend(nullptr);
    Vyx() = m_pState->saved;
}

void ServiceWithPhone::Start(const std::string& linkPath)
{
    ServiceOptions options = DefaultServiceOptions();
    options.agentLinkPath = linkPath;
    // The options are copied because the local is gone once Start returns. A second Start before
    // Stop would assign over a joinable thread, which calls std::terminate.
    m_pState->service = std::thread([this, options] { m_pState->nExit = ServiceStart(options); });
}

void ServiceWithPhone::RemovePhone()
{
    m_pState->devices->Remove("phone");
}

// Works once for each Start: joining a thread that is not joinable throws.
int ServiceWithPhone::Stop()
{
    RequestServiceStop();
    m_pState->service.join();
    return m_pState->nExit;
}

bool ServiceWithPhone::MainProgramSeemsRunning()
{
    return PhoneManager::IsMainProgramRunning();
}
