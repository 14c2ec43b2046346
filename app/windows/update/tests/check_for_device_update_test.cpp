// The phone software-update window through its class on the offscreen
// display, opened from the recording main window: its worker drives an
// update session through the real device facade, its update helper
// Firmstub and the update engine, against the simulated phone, the
// simulated update server and the loopback agent of the phone.

#include "app/windows/frame/tests/recording_main_window.h"
#include "app/windows/update/CCheckForDeviceUpdateWnd.h"
#include "app/windows/update/tests/facade_device_manager.h"
#include "lib/device/facade/tests/fake_outside.h"
#include "platform/device/device_service.h"
#include "platform/device/simulated_backend.h"
#include "platform/fs/user_files.h"
#include "platform/ui/input.h"
#include "testing/device/phone_link.h"
#include "testing/device/simulated_devices.h"
#include "testing/device/simulated_phone.h"
#include "testing/net/phone_services.h"
#include "testing/net/update_server.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <stdlib.h>

namespace
{
using namespace platform::ui;
using corvana::testing::LoopbackHttpServer;
using corvana::testing::SimulatedUpdateServer;
using feature_windows_test::RecordingHost;
using feature_windows_test::RecordingMainWnd;
using update_windows_test::FacadeDeviceManager;

// A file that cannot be opened gives an empty text, so a missing log shows up as a failed search
// in the test.
std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::filesystem::path EngineLog()
{
    return *platform::fs::GetUserFolder(platform::fs::UserFolder::Data) / "FWL" / "FWL.log";
}

// The engine's matrix of the simulated phone: configuration 2 is on the
// phone, 3 is the latest.
std::string Matrix(const std::string& packageUrl)
{
    // The agent reports plat.4.5.7.X100, which begins with the version of configuration 2, so the
    // recipe for 2 applies and leads to plat.4.5.9. The checksum merely has the form of an MD5
    // with its 32 hex digits: the server has no reply scripted for the package, as the tests' user
    // declines the update before a download.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<crvVYX:matrix xmlns:crvVYX=\"urn:corvana:vyx:matrix\">\n"
           " <crvVYX:carrier>Acme Mobile</crvVYX:carrier>\n"
           " <crvVYX:carrierCode>311480</crvVYX:carrierCode>\n"
           " <crvVYX:version>3</crvVYX:version>\n"
           " <crvVYX:lastUpdated>2026-11-02</crvVYX:lastUpdated>\n <crvVYX:phoneModels>\n"
           "<crvVYX:phoneModel name=\"RW512\" technology=\"CDMA\" displayName=\"Corvana RW 512\""
           " XKVersion=\"00.00.00\" minorupdate=\"true\">\n"
           "  <crvVYX:phoneIDString latest_version=\"3\"/>\n"
           "  <crvVYX:stringValue config=\"2\" vorlis=\"plat.4.5.7\"/>\n"
           "  <crvVYX:stringValue config=\"3\" vorlis=\"plat.4.5.9\"/>\n"
           "  <crvVYX:imageName>rw512.png</crvVYX:imageName>\n"
           "  <crvVYX:UpgradeRecipe>\n"
           "   <crvVYX:recipe default=\"true\" minor=\"true\" minorfilesize=\"12.5\">\n"
           "    <crvVYX:config>2</crvVYX:config>\n"
           "    <crvVYX:Step sequence=\"rw512_update.zip\" fileURL=\"" +
           packageUrl + "\" intermediateTargetversion=\"plat.4.5.9\" md5=\"" +
           std::string(32, 'a') +
           "\" releaseNotesURL=\"http://notes.example/rw512\"/>\n"
           "    <crvVYX:Step sequence=\"devicesize350mb\"/>\n"
           "   </crvVYX:recipe>\n  </crvVYX:UpgradeRecipe>\n </crvVYX:phoneModel>\n"
           " </crvVYX:phoneModels>\n</crvVYX:matrix>\n";
}

// Surrounds the window with a whole simulated setting: a program folder, a phone seen by two
// device backends, an update server and the phone's agent. SetUp builds these from the bottom up,
// Run opens the window and collects what it did, and TearDown takes everything apart in an order
// that keeps each user of a part from outliving it.
class CheckForDeviceUpdateWindow : public toolkit::testing::WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The program folder has to exist first, since the module, the ini files and the routing
        // table are all written into it.
        m_program.emplace(true);
        const std::filesystem::path program = m_program->ProgramFolder();
        // The phone SDK of the facade's tests, which gives the phone's
        // network address; the facade, Plugmate, Firmstub and the engine
        // are the build's.
        std::filesystem::copy_file(std::filesystem::path(CORVANA_TEST_MODULE_DIR) /
                                       "fake_dialbridge" / "Dialbridge.so",
                                   program / "Dialbridge.so");
        // The maker's vendor, as Plugmate reads it.
        corvana::testing::WritePhoneLinkIni(program);
        std::string error;
        m_devices = platform::device::SimulatedBackend::FromFile(
            corvana::testing::DeviceFixturePath("phone.fixture"),
            (m_program->Root() / "volumes").string(), &error);
        ASSERT_TRUE(m_devices) << error;
        // Installed before the manager opens, so that the facade finds the simulated phone from
        // its first look at the devices.
        platform::device::SetBackend(m_devices);
        m_phones = corvana::testing::LoadPhones("phone_mtp.fixture",
                                                (m_program->Root() / "phone-data").string());
        ASSERT_TRUE(m_phones);

        // Both addresses lead to the loopback server, so neither request leaves the machine; the
        // rule for /online below answers the connection check.
        std::ofstream(program / "FWLConfig.ini", std::ios::binary)
            << "[Settings]\r\nEndPointURL=" << m_server.EndPoint()
            << "\r\nInternetCheckURL=" << m_server.Url("/online") << "\r\nDefaultCheckCycle=7\r\n";
        // The exclusion names VX-100 while the agent reports the model RW512, so the simulated
        // phone is not ruled out.
        std::ofstream(program / "RoutingTable.xml", std::ios::binary)
            << "<CONFIG><EXCLUSION_LIST>VX-100</EXCLUSION_LIST><SUPPORT_LIST>"
               "<device pid=\"RW\" pdesc=\"*\"/></SUPPORT_LIST></CONFIG>";
        Json::Value rules(Json::arrayValue);
        rules.append(LoopbackHttpServer::Reply("/online", 200, "ok"));
        m_server.Script(rules);
        Json::Value matrices(Json::arrayValue);
        matrices.append(SimulatedUpdateServer::Matrix(
            "plat.4.5", {"acme.xml"}, {Matrix(m_server.Url("/packages/rw512_update.zip"))}));
        m_server.SetMatrices(matrices);
        ScriptAgent();

        // Opened only now, when the files, the backends and the server's replies are in place.
        // Comparing the returned text instead of a flag prints the error when opening fails.
        ASSERT_EQ(m_manager->Open(), "");
        HMODULE sdk = platform::module::LoadLibrary(u"Dialbridge");
        ASSERT_TRUE(sdk);
        // This handle keeps the module loaded until TearDown, and with it the phone state that is
        // reached through it. It is stored after the check, so TearDown frees only a module that
        // was really loaded.
        m_sdk = sdk;
        FakePhoneState* phone =
            platform::module::GetProc<FakePhoneStateFn>(sdk, "FakeDialbridge_State")();
        // The guard lives until SetUp returns, so nothing added below may wait for this lock.
        std::lock_guard guard(phone->lock);
        // The phone's network address is this machine, which leads the facade to the loopback
        // agent.
        phone->texts[2] = u"127.0.0.1";

        ASSERT_TRUE(m_main.Open());
        m_shell.mainWindow = m_main.GetSafeHwnd();
    }
    void TearDown() override
    {
        // Cuts the shell off from the main window first, so that nothing reported during the
        // teardown is sent to it.
        m_shell.mainWindow = nullptr;
        // The manager works through the module and the backends, so it goes before them. The
        // program folder goes last, because the module's file and the simulated volumes lie in it.
        m_manager.reset();
        if (m_sdk)
        {
            platform::module::FreeLibrary(m_sdk);
        }
        platform::wpd::SetBackend(nullptr);
        platform::device::SetBackend(nullptr);
        m_phones.reset();
        m_devices.reset();
        m_program.reset();
        WindowTest::TearDown();
    }

    // The phone's agent: who it is and which software it runs.
    void ScriptAgent()
    {
        // Headers are a list of name and value pairs, hence the array inside the array.
        Json::Value header(Json::arrayValue);
        Json::Value pair(Json::arrayValue);
        pair.append("Server");
        pair.append("VRK-API/2.3");
        header.append(pair);
        Json::Value rules(Json::arrayValue);
        rules.append(LoopbackHttpServer::Reply("/vrk/meta", 200, "", header));
        rules.append(
            LoopbackHttpServer::Reply("/vrk/upgrade?c=1&to=5000", 200, "{\"status\": \"free\"}"));
        // Two of these values come back in the tests: the version selects configuration 2 of the
        // matrix, and the device ID is the one the engine's log must name.
        rules.append(LoopbackHttpServer::Reply(
            "/vrk/devstatus?c=1", 200,
            "{\"DeviceVersion\": {\"Vorlis Version\": \"plat.4.5.7.X100\", \"Device ID\": "
            "\"A1B2C3D4E5\", \"Model\": \"RW512\"}}"));
        m_agent.Script(rules);
    }

    // A user who closes each of the engine's dialogs that asks something
    // (the windows with a progress bar only wait), and leaves the main
    // window and the update window alone.
    void StartUser(HWND updateWindow)
    {
        m_userSkips = {m_main.GetSafeHwnd(), updateWindow};
        // A timer without a window calls back through the thread's message loop, so it keeps
        // firing while a modal dialog pumps messages. Its id is assigned by the system and is
        // needed to stop it.
        m_userTimer =
            SetTimer(nullptr, 0, 200,
                     [](HWND, UINT, UINT_PTR, DWORD)
                     {
                         EnumWindows(
                             [](HWND hwnd, LPARAM)
                             {
                                 // FindWindowExW looks only at direct children, so a progress bar
                                 // nested deeper would not spare its dialog.
                                 if (IsWindowVisible(hwnd) &&
                                     std::find(m_userSkips.begin(), m_userSkips.end(), hwnd) ==
                                         m_userSkips.end() &&
                                     !FindWindowExW(hwnd, nullptr, u"msctls_progress32", nullptr))
                                 {
                                     // Posted, not sent, so that no dialog runs its closing code
                                     // in the middle of the enumeration. A dialog that is still
                                     // open gets the request again at the next tick, 200 ms later.
                                     PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
                                 }
                                 return TRUE;
                             },
                             0);
                     });
    }
    void StopUser()
    {
        // There may be no timer: a window that ends within the first 20 ms closes before StartUser
        // has run.
        if (m_userTimer)
        {
            KillTimer(nullptr, m_userTimer);
            m_userTimer = 0;
        }
    }

    // The numbers start at values other than the 0 the tests expect, so a result that was never
    // filled in cannot pass for a success.
    struct Outcome
    {
        INT_PTR result = -5;
        bool switched = false;
        std::int32_t updateResult = -1;
        std::u16string firstStatus;
        std::u16string reloadStatus;
    };
    // Opens the window and returns when it has ended. The optional action runs on the window's
    // thread while the worker is busy, right after the user has been started and the first status
    // text has been read. It may install its own onReload handler; reloadStatus then stays empty.
    Outcome Run(std::function<void(CCheckForDeviceUpdateWnd&)> during = {})
    {
        Outcome outcome;
        outcome.result = m_main.Command<CCheckForDeviceUpdateWnd>(
            enumWndType_CheckForDeviceUpdate,
            [&](CCheckForDeviceUpdateWnd& window)
            {
                // The worker's last text, read from its thread.
                m_manager->onReload = [&outcome, &window] {
                    outcome.reloadStatus =
                        GetWindowTextString(window.GetStatusText()->GetSafeHwnd());
                };
                // The delay lets the window come up and the worker begin before the status text is
                // read.
                After(20,
                      [&]
                      {
                          StartUser(window.GetSafeHwnd());
                          outcome.firstStatus =
                              GetWindowTextString(window.GetStatusText()->GetSafeHwnd());
                          if (during)
                          {
                              during(window);
                          }
                      });
            },
            [&](CCheckForDeviceUpdateWnd& window)
            {
                // The results live in the window object, so they are copied out while Command
                // still has it.
                outcome.switched = window.Switched();
                outcome.updateResult = window.UpdateResult();
            },
            &m_resources, &m_main);
        // Without this the timer would go on closing dialogs that belong to whatever runs next.
        StopUser();
        return outcome;
    }

    // Optional, so that SetUp and TearDown decide when the folder appears and disappears; the
    // manager below is optional for the same early release.
    std::optional<corvana::testing::ScopedRoot> m_program;
    std::shared_ptr<platform::device::SimulatedBackend> m_devices;
    std::shared_ptr<platform::wpd::SimulatedBackend> m_phones;
    SimulatedUpdateServer m_server;
    // The simulated phone's agent, scripted by each test.
    corvana::testing::PhoneServices m_services{corvana::testing::PhoneServices::kAgent};
    // Bound to m_services, which therefore has to be declared before it.
    LoopbackHttpServer& m_agent = m_services.Agent();
    std::optional<FacadeDeviceManager> m_manager{std::in_place};
    HMODULE m_sdk = nullptr;
    RecordingHost m_shell;
    RecordingMainWnd m_main;
    UINT_PTR m_userTimer = 0;
    // Static because the timer and enumeration callbacks are plain functions and cannot capture
    // the fixture.
    static inline std::vector<HWND> m_userSkips;
};

TEST_F(CheckForDeviceUpdateWindow, TheWorkerRunsAnUpdateSessionAndSwitchesThePhoneBack)
{
    bool closedByHand = false;
    const Outcome outcome = Run(
        [&](CCheckForDeviceUpdateWnd& window)
        {
            // Neither Alt+F4, the caption's close, WM_CLOSE, Escape, Return
            // nor the session's end end it: the update runs to its end.
            MSG altF4{};
            altF4.message = WM_SYSKEYDOWN;
            altF4.wParam = VK_F4;
            EXPECT_TRUE(window.PreTranslateMessage(&altF4));
            window.OnCtrlEvent(kEventClose, 0);
            SendMessageW(window.GetSafeHwnd(), WM_CLOSE, 0, 0);
            toolkit::testing::PressKeyIn(window.GetSafeHwnd(), VK_ESCAPE);
            toolkit::testing::PressKeyIn(window.GetSafeHwnd(), VK_RETURN);
            SendMessageW(window.GetSafeHwnd(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
            // A close may be carried out through posted messages, so these are given time to run
            // before the window is checked.
            PumpFor(std::chrono::milliseconds(30));
            closedByHand = !IsWindow(window.GetSafeHwnd());
        });
    EXPECT_EQ(outcome.result, 0);
    EXPECT_FALSE(closedByHand);
    // Reports the last switch only, here the one back to mass storage.
    EXPECT_TRUE(outcome.switched);
    // A session the user has declined also ends with 0; the log text further down shows that this
    // is what happened.
    EXPECT_EQ(outcome.updateResult, 0);
    EXPECT_EQ(outcome.firstStatus, u"Looking for new phone software. Please wait...");
    EXPECT_EQ(outcome.reloadStatus, u"Loading the phone's data. Please wait...");
    EXPECT_EQ(m_manager->updates, 1);
    EXPECT_EQ(m_manager->switches,
              (std::vector<std::int32_t>{DA_MODE_NETWORK, DA_MODE_MASS_STORAGE}));
    // The kind is set to network for the session and put back to 0 after it, so one run leaves two
    // entries.
    EXPECT_EQ(m_manager->kinds, (std::vector<std::int32_t>{DA_KIND_NETWORK, 0}));
    EXPECT_EQ(m_manager->profileSelections, 1);
    EXPECT_EQ(m_manager->reloads, std::vector<bool>{true});
    // Together with deviceGone this shows that the path for a removed phone was not taken.
    EXPECT_EQ(m_manager->taskReadyClears, 0);
    EXPECT_EQ(m_shell.deviceGone, 0);
    const std::string log = ReadText(EngineLog());
    // The ID is known only from the agent's reply, so finding it in the log proves that the engine
    // reached the phone over the network.
    EXPECT_NE(log.find("Work Device A1B2C3D4E5"), std::string::npos) << log;
    // Shows that configuration 3 was offered for the phone's 2, and that closing the dialog
    // counted as a refusal.
    EXPECT_NE(log.find("Update is available but user cancelled the upgrade"), std::string::npos)
        << log;
    EXPECT_FALSE(CWndMgt::GetInstance()->HasWindowOfType(enumWndType_CheckForDeviceUpdate));
}
} // namespace

TEST_F(CheckForDeviceUpdateWindow, APhoneGoneFromTheListIsHandledAsRemovedWithoutAnUpdate)
{
    // Another phone is current than the one listed: the window ends, the
    // phone counts as removed and is detected anew.
    m_manager->MakeCurrent(u"F0F0F0F0F0");
    Outcome outcome = Run();
    EXPECT_EQ(outcome.result, 0);
    // The worker checks for the phone before it switches anything, so neither a switch nor a
    // reload is recorded.
    EXPECT_EQ(m_manager->updates, 0);
    EXPECT_TRUE(m_manager->switches.empty());
    EXPECT_TRUE(m_manager->reloads.empty());
    EXPECT_EQ(m_manager->taskReadyClears, 1);
    EXPECT_EQ(m_shell.deviceGone, 1);
    EXPECT_EQ(m_shell.timerStops, 1);
    // One phone is still listed, so detection runs once; the second half has no phone and adds
    // nothing to this count.
    EXPECT_EQ(m_manager->arrivals, 1);
    EXPECT_FALSE(m_manager->IsCurrentDevicePresent(1));

    // No phone listed at all: nothing is switched or updated, the data are
    // reloaded without a phone and the removal handling runs.
    ASSERT_TRUE(m_devices->Remove("phone"));
    // The phone is known to both backends and has to leave both, or one of them could still list
    // it.
    ASSERT_TRUE(m_phones->Remove("phone"));
    ASSERT_LT(m_manager->GetDeviceNum(), 1);
    outcome = Run();
    EXPECT_EQ(outcome.result, 0);
    EXPECT_FALSE(outcome.switched);
    EXPECT_EQ(m_manager->updates, 0);
    EXPECT_TRUE(m_manager->switches.empty());
    EXPECT_EQ(m_manager->reloads, std::vector<bool>{false});
    // The counters run on over both runs: 2 means one for each, while arrivals below stays at the
    // 1 of the first.
    EXPECT_EQ(m_manager->taskReadyClears, 2);
    EXPECT_EQ(m_shell.deviceGone, 2);
    EXPECT_EQ(m_manager->arrivals, 1);
}

TEST_F(CheckForDeviceUpdateWindow, AWindowHiddenDuringTheUpdateIsShownAgainAndARegistryCloseKeepsIt)
{
    bool visibleAtReload = false;
    const Outcome outcome = Run(
        [&](CCheckForDeviceUpdateWnd& window)
        {
            // Takes the place of the handler Run has set. The window handle is copied into it,
            // because the handler runs on the worker's thread after this action has returned.
            m_manager->onReload = [&, hwnd = window.GetSafeHwnd()]
            { visibleAtReload = IsWindowVisible(hwnd) != FALSE; };
            // SendMessageW returns only when the message has been handled, so the visibility can
            // be checked at once.
            SendMessageW(window.GetSafeHwnd(), WM_TSY_DEVICE_UPDATE_HIDE, 0, 0);
            EXPECT_FALSE(IsWindowVisible(window.GetSafeHwnd()));
            // Sends the registry's close request while the update is running; the single update
            // and the normal result below show that it changed nothing.
            CWndMgt::GetInstance()->CloseAllWindows();
        });
    EXPECT_EQ(outcome.result, 0);
    // Hiding the window is also what re-arms the facade's removal handling, once for each message.
    EXPECT_EQ(m_manager->removeCallbacks, 1);
    EXPECT_EQ(m_manager->updates, 1);
    EXPECT_TRUE(visibleAtReload);
    EXPECT_EQ(m_shell.deviceGone, 0);
}

TEST_F(CheckForDeviceUpdateWindow, WithoutTheDeviceManagerTheWindowEndsAtOnce)
{
    SetDeviceUpdateHost(nullptr);
    const Outcome outcome = Run();
    // Registered again before TearDown, which then finds the same state as after the other tests.
    SetDeviceUpdateHost(&*m_manager);
    EXPECT_EQ(outcome.result, 0);
    // The dialog's result is 0 for a normal run too, so only the missing update shows that the
    // worker had nothing to work with.
    EXPECT_EQ(m_manager->updates, 0);
    EXPECT_EQ(m_shell.deviceGone, 0);
}
