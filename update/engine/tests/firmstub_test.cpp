// The device facade's update helper reaches the engine by name: its calls
// and the phone's network events end in the engine's exports and run real
// sessions with the update dialogs, shown to a user who declines.

#include "outside/Dialbridge/PhoneRecord.h"
#include "platform/fs/user_files.h"
#include "platform/module/library.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "testing/net/phone_services.h"
#include "testing/net/update_server.h"
#include "update/engine/tests/engine_fixture.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <thread>

using corvana::testing::LoopbackHttpServer;
using corvana::testing::SimulatedUpdateServer;
using namespace firmlift_test;

namespace
{
// Firmstub's exports, bound by name as the device facade binds them.
struct Firmstub
{
    // The parameter types must match the exports exactly. The functions are looked up by name
    // alone, so nothing else checks the signatures.
    BOOL (*CheckUpdateRequest)(const PhoneRecord*, const WCHAR*, std::int32_t) = nullptr;
    std::int32_t (*CheckUpgradeAvailability)(std::int32_t, const PhoneRecord*,
                                             const WCHAR*) = nullptr;
    // Takes the serial number, the phone's address and a flag. The test sends a null address with
    // 0 for a phone that left, and an address with 1 for one that is there.
    void (*SetWENKEvent)(const WCHAR*, const WCHAR*, std::int32_t) = nullptr;
};

PhoneRecord Phone()
{
    // Zeroed first because copy writes no terminator: the zeros that follow the copied characters
    // end the strings.
    PhoneRecord record{};
    std::u16string(u"A1000042B3C4D5").copy(record.wszSerialNumber, 63);
    std::u16string(u"VX-200").copy(record.wszModel, 259);
    return record;
}

// The engine's data folder, found as the engine finds it.
std::filesystem::path EngineData()
{
    // The result is dereferenced, so the user's data folder has to resolve by the time this is
    // called.
    return *platform::fs::GetUserFolder(platform::fs::UserFolder::Data) / "FWL";
}

std::filesystem::path EngineLog()
{
    return EngineData() / "FWL.log";
}

// A user who closes every dialog that asks something and waits while work
// runs (the dialogs with a progress bar): a timer of the test's thread,
// which runs the sessions' dialogs.
class UserWhoClosesDialogs
{
public:
    // The window exists only to own the timer. It is created without a visible style, so
    // CloseVisible passes over it.
    UserWhoClosesDialogs()
    {
        using namespace platform::ui;
        EnsureUiApplication();
        WNDCLASSEXW info;
        info.lpszClassName = u"FirmstubTestUser";
        info.lpfnWndProc = &DefWindowProcW;
        RegisterClassExW(&info);
        m_window = CreateWindowExW(0, u"FirmstubTestUser", u"", 0, 0, 0, 1, 1, nullptr, nullptr,
                                   nullptr, nullptr);
        // Ticks every 200 ms, but only while this thread handles messages, which the sessions'
        // modal dialogs do. No second thread touches the windows.
        SetTimer(m_window, 1, 200, &CloseVisible);
    }
    ~UserWhoClosesDialogs() { platform::ui::DestroyWindow(m_window); }

private:
    // Runs on each tick, so a dialog that opens later, or is still open after a close, gets its
    // message on the next one.
    static void CloseVisible(HWND, UINT, UINT_PTR, DWORD)
    {
        using namespace platform::ui;
        EnumWindows(
            [](HWND hwnd, LPARAM)
            {
                // A progress bar as a direct child marks a dialog whose work is running. Closing
                // it would cancel the session before it reaches the question that the user is to
                // decline.
                if (IsWindowVisible(hwnd) &&
                    !FindWindowExW(hwnd, nullptr, u"msctls_progress32", nullptr))
                {
                    // The command that the title bar's close button sends. It is posted, not sent,
                    // so the enumeration does not wait for the dialog to handle it.
                    PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
                }
                // TRUE continues with the next window, so one tick reaches all open dialogs.
                return TRUE;
            },
            0);
    }
    HWND m_window = nullptr;
};

TEST(FirmstubToEngine, UpdateCallsAndNetworkEventsRunTheEngine)
{
    corvana::testing::ScopedRoot root(true);
    // The environment has to name the folder with the built libraries, since a path cannot be made
    // from a null pointer.
    const std::filesystem::path bin = getenv("CORVANA_BIN_DIR");
    for (const char* library : {"Firmlift.so", "Firmstub.so"})
    {
        // Both libraries are linked into the scoped program folder, next to the settings and the
        // routing table written below, so Firmstub can find the engine there by name.
        std::filesystem::create_symlink(bin / library, root.ProgramFolder() / library);
    }
    HMODULE module = platform::module::LoadLibrary(u"Firmstub");
    ASSERT_NE(nullptr, module);
    using platform::module::GetProc;
    Firmstub stub;
    // The template argument is the member's own type, so the signature is written once, in the
    // struct.
    stub.CheckUpdateRequest =
        GetProc<decltype(stub.CheckUpdateRequest)>(module, "Firmstub_CheckUpdateRequest");
    stub.CheckUpgradeAvailability = GetProc<decltype(stub.CheckUpgradeAvailability)>(
        module, "Firmstub_CheckUpgradeAvailability");
    stub.SetWENKEvent = GetProc<decltype(stub.SetWENKEvent)>(module, "Firmstub_SetWENKEvent");
    ASSERT_TRUE(stub.CheckUpdateRequest && stub.CheckUpgradeAvailability && stub.SetWENKEvent);
    SimulatedUpdateServer server;
    // The simulated phone's agent.
    corvana::testing::PhoneServices services(corvana::testing::PhoneServices::kAgent);
    LoopbackHttpServer& agent = services.Agent();
    WriteText(root.ProgramFolder() / "FWLConfig.ini",
              "[Settings]\r\nEndPointURL=" + server.EndPoint() +
                  "\r\nInternetCheckURL=" + server.Url("/online") + "\r\nDefaultCheckCycle=7\r\n");
    // VX-100 fits the supported "VX-" as well, so only the exclusion list can turn it down. VX-200
    // is on no exclusion list and passes.
    WriteText(root.ProgramFolder() / "RoutingTable.xml",
              "<CONFIG><EXCLUSION_LIST>VX-100</EXCLUSION_LIST><SUPPORT_LIST>"
              "<device pid=\"VX-\" pdesc=\"*\"/></SUPPORT_LIST></CONFIG>");
    Json::Value rules(Json::arrayValue);
    rules.append(LoopbackHttpServer::Reply("/online", 200, "ok"));
    server.Script(rules);
    MatrixModel model;
    // The phone reports plat.4.5.7.X100, which belongs to configuration 2. The upgrade path starts
    // there and leads to configuration 3, plat.4.5.9, so an update is on offer.
    model.configs = {{1, "plat.4.5.5"}, {2, "plat.4.5.7"}, {3, "plat.4.5.9"}};
    model.latest = 3;
    model.from = 2;
    model.url = server.Url("/packages/vx200_update.zip");
    // A placeholder is enough: the user declines before the package is downloaded, so no checksum
    // is compared.
    model.md5 = std::string(32, 'a');
    Json::Value matrices(Json::arrayValue);
    matrices.append(SimulatedUpdateServer::Matrix("plat.4.5", {"acme.xml"},
                                                  {MatrixXml("Acme Mobile", "311480", {model})}));
    server.SetMatrices(matrices);

    const PhoneRecord phone = Phone();
    // Supported by the routing table and due: asked once a day.
    EXPECT_TRUE(stub.CheckUpdateRequest(&phone, u"VX-200 R2", 0));
    EXPECT_FALSE(stub.CheckUpdateRequest(&phone, u"VX-200 R2", 0));
    PhoneRecord excluded = Phone();
    // A second serial number, so that the refusal comes from the excluded model and not from the
    // request already made for the first phone. It has the same length as the old one and
    // overwrites it fully.
    std::u16string(u"B0000042B3C4D5").copy(excluded.wszSerialNumber, 63);
    EXPECT_FALSE(stub.CheckUpdateRequest(&excluded, u"VX-100", 0));

    // A session whose phone goes away while its agent is asked.
    Json::Value header(Json::arrayValue);
    Json::Value pair(Json::arrayValue);
    pair.append("Server");
    pair.append("VRK-API/2.3");
    header.append(pair);
    Json::Value phoneRules(Json::arrayValue);
    phoneRules.append(LoopbackHttpServer::Reply("/vrk/meta", 200, "", header));
    Json::Value slow =
        LoopbackHttpServer::Reply("/vrk/upgrade?c=1&to=5000", 200, "{\"status\": \"free\"}");
    // The late answer keeps the session waiting for the agent while the removal arrives. With
    // times at 1 the rule serves one request, and the next rule for the same path answers the
    // later ones without delay.
    slow["delay"] = 2;
    slow["times"] = 1;
    phoneRules.append(slow);
    phoneRules.append(
        LoopbackHttpServer::Reply("/vrk/upgrade?c=1&to=5000", 200, "{\"status\": \"free\"}"));
    phoneRules.append(LoopbackHttpServer::Reply(
        "/vrk/devstatus?c=1", 200,
        "{\"DeviceVersion\": {\"Vorlis Version\": \"plat.4.5.7.X100\", \"Device ID\": "
        "\"A1000042B3C4D5\", \"Model\": \"VX-200\"}}"));
    agent.Script(phoneRules);
    UserWhoClosesDialogs user;
    // CheckUpgradeAvailability holds this thread until its session ends, so the removal has to
    // come from another one.
    auto removal = std::async(std::launch::async,
                              [&]
                              {
                                  // Once the session asks the phone's agent.
                                  for (int i = 0; i < 300; ++i)
                                  {
                                      // The log tells when the session has begun to ask the agent.
                                      // The loop looks 300 times, 100 ms apart, so it gives up
                                      // after about 30 seconds and sends the event anyway.
                                      if (ReadText(EngineLog()).find("DoReadDeviceInfo: BEGIN") !=
                                          std::string::npos)
                                      {
                                          break;
                                      }
                                      std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                  }
                                  // The log line comes before the request itself, so a short wait
                                  // lets the request reach the agent first.
                                  std::this_thread::sleep_for(std::chrono::milliseconds(300));
                                  // The serial number has to be that of the session's phone, as it
                                  // is what ties the event to the session.
                                  stub.SetWENKEvent(u"A1000042B3C4D5", nullptr, 0);
                              });
    // The call returns 0 for this interrupted session as well as for the declined one below, so
    // only the log tells them apart.
    EXPECT_EQ(0, stub.CheckUpgradeAvailability(0, &phone, u"127.0.0.1"));
    // Waits for the other thread, so the removal cannot fall into the second session.
    removal.get();
    // Read before the second session starts, so these lines can only come from the first.
    std::string log = ReadText(EngineLog());
    EXPECT_NE(std::string::npos,
              log.find("FWL:FWLNetworkUSBRemoval: Device A1000042B3C4D5 is disconnected"));
    EXPECT_NE(std::string::npos, log.find("Dialog 5 shown")) << log;

    // A session that finds the update, which the user declines.
    EXPECT_EQ(0, stub.CheckUpgradeAvailability(0, &phone, u"127.0.0.1"));
    // Read again, because the string above is a copy made before this session.
    log = ReadText(EngineLog());
    EXPECT_NE(std::string::npos, log.find("Update is available but user cancelled the upgrade"))
        << log;
    // The matrix was fetched from the simulated server and stored, so the offer came from its
    // data.
    EXPECT_NE(std::string::npos, log.find("INFO: Saving Matrix file acme.xml")) << log;
    // Events while no session runs change nothing.
    stub.SetWENKEvent(u"A1000042B3C4D5", u"127.0.0.1", 1);
}
} // namespace
