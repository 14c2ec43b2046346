// The device manager over the real device facade and its outside libraries
// on the simulated phone: found through the connection events, switched to
// its mode and made current by a stand-in main window (a hidden window that
// handles the device codes as the main window does), switched to another
// mode on request, unplugged and plugged in again, and a phone that does
// not come back from a switch. With the program's settings, the phone as a
// dual-volume model: its disks' events and the two timers that count them,
// its card and its internal volume going and coming, a fitness phone, and
// the entry name "PhoneIcon.ini" knows it by.

#include "app/settings/ConfigurationProvider.h"
#include "app/settings/ProfileMgt.h"
#include "app/shell/fitness/QuillonWrapper.h"
#include "app/shell/main/DelayTimeout.h"
#include "app/shell/main/DeviceDetection.h"
#include "app/shell/main/DeviceMgt.h"
#include "app/shell/main/ErrorMapping.h"
#include "app/shell/main/MainWnd.h"
#include "app/shell/main/PlanwellWrapper.h"
#include "app/shell/main/RemoteCommandController.h"
#include "app/shell/main/ShellMessages.h"
#include "app/windows/update/DeviceUpdateHost.h"
#include "lib/device/facade/Portprobe.h"
#include "platform/base/text.h"
#include "platform/fs/paths.h"
#include "platform/module/library.h"
#include "platform/msg/hidden_window.h"
#include "platform/msg/queue.h"
#include "platform/ui/application.h"
#include "testing/device/phone_link.h"
#include "testing/device/simulated_phone.h"
#include "testing/message_pump.h"
#include "testing/net/phone_services.h"

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace devices_test
{
using namespace std::chrono_literals;
using corvana::testing::PumpMessagesUntil;
namespace stdfs = std::filesystem;

// The device codes the stand-in main window received, in order.
struct Codes
{
    std::mutex lock;
    std::vector<WPARAM> seen;

    void Add(WPARAM code)
    {
        std::lock_guard guard(lock);
        seen.push_back(code);
    }
    int Count(WPARAM code)
    {
        std::lock_guard guard(lock);
        return static_cast<int>(std::count(seen.begin(), seen.end(), code));
    }
    void Clear()
    {
        std::lock_guard guard(lock);
        seen.clear();
    }
};
Codes g_codes;

LRESULT StandInProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_TSY_DEVICE_EVENT)
    {
        return platform::msg::DefWindowProcW(hwnd, message, wParam, lParam);
    }
    g_codes.Add(wParam);
    if (wParam == enumDeviceEvent_SetCurrent)
    {
        static_cast<void>(CDeviceMgt::GetInstance()->SetCurrent(
            reinterpret_cast<const DeviceInfo*>(lParam), false));
    }
    return 0;
}

class DeviceManager : public corvana::testing::PhoneLinkTest
{
protected:
    void SetUp() override
    {
        PhoneLinkTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        m_phones = corvana::testing::LoadPhones("phone_mtp.fixture", Root() + "/phone-data");
        ASSERT_TRUE(m_phones);
        // What the simulated phone offers at once: mass storage, MTP and
        // its network interface, so each mode is reached without a switch.
        std::ofstream(ProgramFolder() / "modeswitch.ini") << "[AUTO_SWITCH]\n3c4d=18,19,2\n";
        g_codes.Clear();
        m_window = platform::msg::CreateHiddenWindow(&StandInProcedure);
        ASSERT_TRUE(m_window);
    }
    void TearDown() override
    {
        ShutdownDeviceDetection();
        platform::msg::DestroyWindow(m_window);
        platform::wpd::SetBackend(nullptr);
        m_phones.reset();
        PhoneLinkTest::TearDown();
    }

    // The phone attached, connected as the program starts on it.
    void Start()
    {
        ASSERT_TRUE(StartDeviceDetection(m_window));
        ASSERT_TRUE(
            PumpMessagesUntil([] { return g_codes.Count(enumDeviceEvent_Connected) == 1; }));
        EXPECT_EQ(g_codes.Count(enumDeviceEvent_ModeSwitching), 1);
        EXPECT_TRUE(Manager()->HasCurrentDevice());
    }
    // A synchronous switch as the sync engine asks for it; the stand-in
    // window makes the phone current meanwhile.
    bool Switch(std::int32_t mode)
    {
        auto done = std::async(std::launch::async, [mode] { return Manager()->ModeSwitch(mode); });
        EXPECT_TRUE(PumpMessagesUntil(
            [&] { return done.wait_for(0ms) == std::future_status::ready; }, 60s));
        return done.get();
    }
    void Unplug()
    {
        ASSERT_TRUE(Devices().Remove("phone"));
        ASSERT_TRUE(m_phones->Remove("phone"));
    }
    static CDeviceMgt* Manager() { return CDeviceMgt::GetInstance(); }
    static std::u16string IdOfCurrent()
    {
        const auto device = Manager()->GetCurrentDevice();
        return device ? Text(device->Info().wszDeviceId_Halden) : std::u16string();
    }

    std::shared_ptr<platform::wpd::SimulatedBackend> m_phones;
    HWND m_window = nullptr;
};

TEST_F(DeviceManager, APhoneFoundAtStartIsSwitchedThenTakesTheModeAskedFor)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Manager()->CurrentDeviceName(), u"RW512");
    const auto device = Manager()->GetCurrentDevice();
    ASSERT_TRUE(device);
    // The model normalised as the model lists and the settings name it.
    EXPECT_EQ(Text(device->Info().wszModel), u"rw512");
    EXPECT_EQ(device->Drives().size(), 2u);
    EXPECT_TRUE(Manager()->HasInternalDrive());
    EXPECT_TRUE(Manager()->HasExternalDrive());
    EXPECT_EQ(IdOfCurrent().substr(0, 4), u"MSC:");
    EXPECT_TRUE(Manager()->IsCurrentDevicePresent(Manager()->GetDeviceNum()));

    // Into the portable-device mode and back: each time the phone comes
    // back as the current device in that mode.
    const int setCurrentBefore = g_codes.Count(enumDeviceEvent_SetCurrent);
    ASSERT_TRUE(Switch(enumDeviceMode_Portable));
    EXPECT_EQ(Manager()->GetCurrentMode(), enumDeviceMode_Portable);
    EXPECT_EQ(IdOfCurrent().substr(0, 4), u"MTP:");
    EXPECT_FALSE(Manager()->IsModeSwitching());
    EXPECT_EQ(g_codes.Count(enumDeviceEvent_SetCurrent), setCurrentBefore + 1);
    // The mode it is in already: no switch at all.
    ASSERT_TRUE(Switch(enumDeviceMode_Portable));
    EXPECT_EQ(g_codes.Count(enumDeviceEvent_SetCurrent), setCurrentBefore + 1);
    ASSERT_TRUE(Switch(enumDeviceMode_MassStorage));
    EXPECT_EQ(IdOfCurrent().substr(0, 4), u"MSC:");
    EXPECT_EQ(Manager()->GetCurrentMode(), enumDeviceMode_MassStorage);
}

TEST_F(DeviceManager, UnpluggedAndPluggedInAgainThePhoneIsGoneThenCurrentAgain)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    Unplug();
    ASSERT_TRUE(PumpMessagesUntil([] { return g_codes.Count(enumDeviceEvent_Disconnect) > 0; }));
    EXPECT_FALSE(Manager()->HasCurrentDevice());
    g_codes.Clear();
    ASSERT_TRUE(Devices().Arrive("phone"));
    ASSERT_TRUE(m_phones->Arrive("phone"));
    ASSERT_TRUE(PumpMessagesUntil([] { return g_codes.Count(enumDeviceEvent_Connected) == 1; }));
    EXPECT_EQ(g_codes.Count(enumDeviceEvent_ModeSwitching), 1);
    EXPECT_EQ(g_codes.Count(enumDeviceEvent_Disconnect), 0);
    EXPECT_EQ(Manager()->CurrentDeviceName(), u"RW512");
}

TEST_F(DeviceManager, APhoneThatDoesNotComeBackFromASwitchIsGivenUpInTime)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    Unplug();
    const auto start = std::chrono::steady_clock::now();
    DeviceInfo gone{};
    std::copy_n(u"A1B2C3D4E5", 10, gone.wszSerialNumber);
    std::copy_n(u"RW512", 5, gone.wszModel);
    gone.ulProductID = 0x3c4d;
    gone.ulInterfaceFlags = DA_INTERFACE_MASS_STORAGE | DA_INTERFACE_MTP;
    auto done = std::async(std::launch::async,
                           [&] { return Manager()->DoModeSwitch(&gone, enumDeviceMode_Portable); });
    ASSERT_TRUE(
        PumpMessagesUntil([&] { return done.wait_for(0ms) == std::future_status::ready; }, 60s));
    EXPECT_FALSE(done.get());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_FALSE(Manager()->HasCurrentDevice());
    EXPECT_FALSE(Manager()->IsModeSwitching());
    // The mode it was in before the switch.
    EXPECT_EQ(Manager()->GetCurrentMode(), enumDeviceMode_MassStorage);
    // A new arrival is not held back by the failed switch.
    g_codes.Clear();
    ASSERT_TRUE(Devices().Arrive("phone"));
    ASSERT_TRUE(m_phones->Arrive("phone"));
    ASSERT_TRUE(PumpMessagesUntil([] { return g_codes.Count(enumDeviceEvent_Connected) == 1; }));
}

TEST_F(DeviceManager, ThePhoneUpdateWindowReachesTheDeviceManager)
{
    // What the update window's worker asks, in its order, of the host the
    // program registers.
    Start();
    ASSERT_FALSE(HasFatalFailure());
    SetDeviceUpdateHost(Manager());
    IDeviceUpdateHost* host = GetDeviceUpdateHost();
    ASSERT_EQ(host, Manager());
    const std::int32_t saved = host->GetCurrentMode();
    const int count = host->GetDeviceNum();
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(host->IsCurrentDevicePresent(count));
    EXPECT_EQ(host->SetGlobalProperty(8, enumDeviceMode_Network), 0);
    auto switched =
        std::async(std::launch::async, [host] { return host->ModeSwitch(enumDeviceMode_Network); });
    ASSERT_TRUE(PumpMessagesUntil(
        [&] { return switched.wait_for(0ms) == std::future_status::ready; }, 60s));
    EXPECT_TRUE(switched.get());
    EXPECT_EQ(IdOfCurrent().substr(0, 5), u"WENK:");
    host->SetCurrentMode(enumDeviceMode_Network);
    EXPECT_EQ(host->SetGlobalProperty(8, 0), 0);
    EXPECT_TRUE(host->IsCurrentDevicePresent(host->GetDeviceNum()));
    auto back = std::async(std::launch::async, [host, saved] { return host->ModeSwitch(saved); });
    ASSERT_TRUE(
        PumpMessagesUntil([&] { return back.wait_for(0ms) == std::future_status::ready; }, 60s));
    EXPECT_TRUE(back.get());
    EXPECT_EQ(IdOfCurrent().substr(0, 4), u"MSC:");
    // A removal during no switch asks nothing of the facade.
    EXPECT_FALSE(Manager()->CancelModeSwitchForRemoval());
    host->ClearCurrentDevice();
    EXPECT_FALSE(host->IsCurrentDevicePresent(host->GetDeviceNum()));
    SetDeviceUpdateHost(nullptr);
}

TEST_F(DeviceManager, WithoutAWindowToTakeThePhoneTheSwitchStillEnds)
{
    // Nothing makes the switched phone current; the manager must not stay
    // switching, which would refuse every later arrival.
    ASSERT_TRUE(StartDeviceDetection(nullptr));
    DeviceDetectState& state = GetDeviceDetectState();
    ASSERT_TRUE(PumpMessagesUntil([&] { return !state.switchRunning; }));
    EXPECT_FALSE(Manager()->IsModeSwitching());
    EXPECT_FALSE(Manager()->HasCurrentDevice());
    // A later arrival starts a switch again, this time into a window.
    state.mainWindow = m_window;
    HandleDeviceArrival(state);
    ASSERT_TRUE(PumpMessagesUntil([] { return g_codes.Count(enumDeviceEvent_Connected) == 1; }));
    EXPECT_TRUE(Manager()->HasCurrentDevice());
}

TEST_F(DeviceManager, ShutDownItLetsGoOfTheFacadeAndAStartTakesItAgain)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(Manager()->GetFacadeModule(), nullptr);
    ShutdownDeviceDetection();
    EXPECT_EQ(Manager()->GetFacadeModule(), nullptr);
    EXPECT_EQ(Manager()->GetFacadeSession(), nullptr);
    EXPECT_FALSE(Manager()->HasCurrentDevice());
    g_codes.Clear();
    Start();
}

TEST_F(DeviceManager, ThePhoneIsMarkedSeenByTheMainWindowsFollowUpTimer)
{
    // A first connection: the long wait holds until the timer, which runs
    // once the phone's pages are up, marks the phone.
    Start();
    ASSERT_FALSE(HasFatalFailure());
    const auto seen = []
    {
        bool first = false;
        static_cast<void>(
            DeviceDelayTimeoutSeconds(ProgramDelayFiles(), u"A1B2C3D4E5", u"", &first));
        return !first;
    };
    EXPECT_FALSE(seen());
    platform::ui::EnsureUiApplication();
    CMainWnd window(nullptr, u"TSY", nullptr);
    EXPECT_TRUE(window.OnTimer(1001));
    EXPECT_TRUE(seen());
}

// The phone as the program's settings know it: a dual-volume model (its
// internal memory and its memory card are reported by their disks), with
// its supported-device entry "Corvana RW512", over the PIM store and the
// installed settings. The phone is plugged in by each test.
class DualVolumePhone : public DeviceManager
{
protected:
    void SetUp() override
    {
        DeviceManager::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        const stdfs::path shipped = platform::fs::ExecutableFolder();
        stdfs::copy_file(shipped / "AppSettings.config", ProgramFolder() / "AppSettings.config");
        stdfs::copy(shipped / "configs", ProgramFolder() / "configs",
                    stdfs::copy_options::recursive);
        auto registerServer = platform::module::GetProc<HRESULT (*)()>(
            platform::module::LoadLibrary(u"Planwell.dll"), "DllRegisterServer");
        ASSERT_TRUE(registerServer && SUCCEEDED(registerServer()));
        ASSERT_TRUE(CPlanwellWrapper::GetInstance()->Init());
        SetPimStoreLink(CPlanwellWrapper::GetInstance());
        ASSERT_TRUE(CProfileMgt::GetInstance()->Load());
        ASSERT_EQ(Setting(u"DualVolumesPhoneModels"), u"rw512");
        Unplug();
    }
    void TearDown() override
    {
        ShutdownDeviceDetection();
        CRemoteCommandController::GetInstance()->Reset();
        CProfileMgt::GetInstance()->Unload();
        SetPimStoreLink(nullptr);
        CPlanwellWrapper::GetInstance()->Close();
        DeviceManager::TearDown();
    }
    static std::u16string Setting(const WCHAR* key)
    {
        CProfileMgt* profiles = CProfileMgt::GetInstance();
        std::lock_guard guard(profiles->GetLock());
        std::u16string value;
        CConfigurationProvider* settings =
            profiles->GetCConfigurationProvider(enumConfigurationKind_Application);
        return settings != nullptr && settings->GetValue(key, &value) ? value : std::u16string();
    }
    // An event of the phone as the connection monitor reports it.
    static DeviceChangeEvent PhoneEvent(std::int32_t code, std::u16string_view volume)
    {
        DeviceChangeEvent e{};
        e.EventCode = code;
        std::u16string_view(u"RW512").copy(e.DeviceID, 5);
        volume.copy(e.VolumeRootPath, volume.size());
        std::u16string_view(u"A1B2C3D4E5").copy(e.SerialNumber, 10);
        return e;
    }
    void PlugIn()
    {
        ASSERT_TRUE(Devices().Arrive("phone"));
        ASSERT_TRUE(m_phones->Arrive("phone"));
    }
    // Detection on a window with no phone, then the phone plugged in and
    // connected.
    void Connect()
    {
        ASSERT_TRUE(StartDeviceDetection(m_window));
        PlugIn();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(
            PumpMessagesUntil([] { return g_codes.Count(enumDeviceEvent_Connected) == 1; }));
        ASSERT_TRUE(Manager()->HasCurrentDevice());
        ASSERT_TRUE(Manager()->HasExternalDrive());
    }
};

TEST_F(DualVolumePhone, ItsDisksConnectItTwoAtOnceOneAfterTheWaitForTheOther)
{
    using Clock = std::chrono::steady_clock;
    ASSERT_TRUE(StartDeviceDetection(m_window));
    // Both volumes: the second disk's arrival connects the phone at once.
    auto plugged = Clock::now();
    PlugIn();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(PumpMessagesUntil([] { return g_codes.Count(enumDeviceEvent_Connected) == 1; }));
    EXPECT_LT(Clock::now() - plugged, 10s);
    ASSERT_TRUE(Manager()->HasCurrentDevice());
    EXPECT_EQ(Manager()->GetCurrentDevice()->Drives().size(), 2u);
    // Unplugged, the card's disk goes first: its phone then lacks its
    // internal volume, which fails the detection; the internal disk's
    // removal disconnects it.
    Unplug();
    ASSERT_TRUE(PumpMessagesUntil([] { return g_codes.Count(enumDeviceEvent_Disconnect) == 1; }));
    EXPECT_EQ(g_codes.Count(enumDeviceEvent_ModeSwitchFailed), 1);
    EXPECT_FALSE(Manager()->HasCurrentDevice());

    // Both disks come without their volumes, and the internal one's comes
    // within two seconds: nothing fails. With one disk only, the phone is
    // taken once the wait for the other (about 15 seconds) has passed.
    g_codes.Clear();
    for (const char* disk : {"phone.lun0", "phone.lun1"})
    {
        ASSERT_TRUE(Devices().SetMedia(disk, false));
    }
    plugged = Clock::now();
    PlugIn();
    ASSERT_FALSE(HasFatalFailure());
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(Devices().SetMedia("phone.lun0", true));
    EXPECT_FALSE(
        PumpMessagesUntil([] { return g_codes.Count(enumDeviceEvent_ModeSwitching) > 0; }, 12s));
    ASSERT_TRUE(PumpMessagesUntil([] { return g_codes.Count(enumDeviceEvent_Connected) == 1; }));
    EXPECT_GE(Clock::now() - plugged, 14s);
    ASSERT_TRUE(Manager()->HasCurrentDevice());
    EXPECT_EQ(Manager()->GetCurrentDevice()->Drives().size(), 1u);
    EXPECT_EQ(g_codes.Count(enumDeviceEvent_ModeSwitchFailed), 0);
}

TEST_F(DualVolumePhone, AVolumeThatStaysUnavailableFailsTheDetection)
{
    ASSERT_TRUE(StartDeviceDetection(m_window));
    for (const char* disk : {"phone.lun0", "phone.lun1"})
    {
        ASSERT_TRUE(Devices().SetMedia(disk, false));
    }
    PlugIn();
    ASSERT_FALSE(HasFatalFailure());
    // About two seconds after the disks came without their volumes.
    EXPECT_FALSE(
        PumpMessagesUntil([] { return g_codes.Count(enumDeviceEvent_ModeSwitchFailed) > 0; }, 1s));
    EXPECT_TRUE(PumpMessagesUntil(
        [] { return g_codes.Count(enumDeviceEvent_ModeSwitchFailed) == 1; }, 10s));
    EXPECT_FALSE(Manager()->HasCurrentDevice());
    EXPECT_EQ(g_codes.Count(enumDeviceEvent_ModeSwitching), 0);
}

TEST_F(DualVolumePhone, TheCardGoesAndComesTheInternalVolumeGoesAndThePhoneIsGone)
{
    const struct Case
    {
        const char* name;
        std::int32_t mode; // the mode the phone is in when its internal volume goes
        bool pulled;       // the phone pulled out with it, not the volume alone
        int disconnects;
    } cases[] = {
        {"mass storage", enumDeviceMode_MassStorage, false, 1},
        // In the composite mode a volume that goes does not disconnect the
        // phone; the phone that goes with it does.
        {"composite", enumDeviceMode_Composite, false, 0},
        {"composite, the phone pulled out", enumDeviceMode_Composite, true, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        g_codes.Clear();
        Connect();
        ASSERT_FALSE(HasFatalFailure());
        // Another arrival of the phone it holds starts no switch.
        const DeviceChangeEvent arrival = PhoneEvent(3, u"");
        EXPECT_EQ(CDeviceMgt::OnConnectionEvent(Manager(), 0, &arrival, 0), 0);
        PumpMessagesUntil([] { return false; }, 300ms);
        EXPECT_EQ(g_codes.Count(enumDeviceEvent_ModeSwitching), 1);
        ASSERT_TRUE(Devices().SetMedia("phone.lun1", false));
        ASSERT_TRUE(
            PumpMessagesUntil([] { return g_codes.Count(enumDeviceEvent_ExternalRemoval) == 1; }));
        EXPECT_TRUE(Manager()->HasCurrentDevice());
        EXPECT_FALSE(Manager()->HasExternalDrive());
        ASSERT_TRUE(Devices().SetMedia("phone.lun1", true));
        ASSERT_TRUE(
            PumpMessagesUntil([] { return g_codes.Count(enumDeviceEvent_ExternalArrival) == 1; }));
        EXPECT_TRUE(Manager()->HasExternalDrive());

        Manager()->SetCurrentMode(c.mode);
        if (c.pulled)
        {
            Unplug();
        }
        else
        {
            ASSERT_TRUE(Devices().SetMedia("phone.lun0", false));
        }
        ASSERT_TRUE(PumpMessagesUntil([] { return !Manager()->HasCurrentDevice(); }));
        PumpMessagesUntil([] { return false; }, 500ms);
        EXPECT_EQ(g_codes.Count(enumDeviceEvent_Disconnect), c.disconnects);
        Manager()->SetCurrentMode(enumDeviceMode_MassStorage);
        ShutdownDeviceDetection();
        if (!c.pulled)
        {
            Unplug();
            ASSERT_TRUE(Devices().SetMedia("phone.lun0", true));
        }
    }
}

TEST_F(DualVolumePhone, ARemovalOfAPhoneTheMonitorStillFindsIsIgnored)
{
    ASSERT_TRUE(StartDeviceDetection(m_window));
    // The phone is there, not yet taken: the monitor still finds it.
    for (const char* disk : {"phone.lun0", "phone.lun1"})
    {
        ASSERT_TRUE(Devices().SetMedia(disk, false));
    }
    PlugIn();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(PumpMessagesUntil(
        [] { return g_codes.Count(enumDeviceEvent_ModeSwitchFailed) == 1; }, 10s));
    const DeviceChangeEvent gone = PhoneEvent(4, u"");
    const DeviceChangeEvent diskGone = PhoneEvent(9, u"E:\\");
    g_codes.Clear();
    EXPECT_EQ(CDeviceMgt::OnConnectionEvent(Manager(), 0, &gone, 0), -1);
    EXPECT_EQ(CDeviceMgt::OnConnectionEvent(Manager(), 0, &diskGone, 0), 0);
    PumpMessagesUntil([] { return false; }, 500ms);
    EXPECT_EQ(g_codes.Count(enumDeviceEvent_Disconnect), 0);
    // Unplugged, the same removal is the phone's.
    Unplug();
    PumpMessagesUntil([] { return false; }, 500ms);
    g_codes.Clear();
    EXPECT_EQ(CDeviceMgt::OnConnectionEvent(Manager(), 0, &gone, 0), 0);
    EXPECT_TRUE(PumpMessagesUntil([] { return g_codes.Count(enumDeviceEvent_Disconnect) == 1; }));
}

TEST_F(DualVolumePhone, TheEntryNameDecidesThePhonesPictureAndItsDelay)
{
    // "PhoneIcon.ini" knows the phone by its entry's name, "Corvana RW512",
    // not by its model.
    const stdfs::path icons = ProgramFolder() / "PhoneIcon.ini";
    std::ofstream(icons) << "[Mapping]\nRW512=150\nCorvana RW512=187\n"
                            "[RW512]\nDelay=99\n[Corvana RW512]\nDelay=40\n";
    EXPECT_EQ(SupportedDeviceEntry(u"rw512"), u"Corvana RW512");
    const struct Case
    {
        const char16_t* model;
        UINT picture;
        int delay;
    } cases[] = {
        {u"rw512", 187, 40},
        {u"RW512", 187, 40},
        {u"GL309", kDefaultPhonePicture, 15}, // no entry
        {u"", kDefaultPhonePicture, 15},
    };
    ASSERT_TRUE(Manager()->MarkDeviceSeen(u"A1B2C3D4E5"));
    for (const Case& c : cases)
    {
        const std::string model = platform::base::Utf16ToUtf8(c.model);
        EXPECT_EQ(PhonePictureIdForModel(icons, c.model), c.picture) << model;
        bool first = true;
        EXPECT_EQ(Manager()->GetDeviceDelayTimeoutTime(u"A1B2C3D4E5", c.model, &first), c.delay)
            << model;
        EXPECT_FALSE(first) << model;
    }
    // A phone that has not yet connected waits long whatever its entry says.
    bool first = false;
    EXPECT_EQ(Manager()->GetDeviceDelayTimeoutTime(u"F6E5D4C3B2", u"rw512", &first), 120);
    EXPECT_TRUE(first);
}

TEST_F(DualVolumePhone, AFitnessPhoneIsConnectedWhateverItsState)
{
    // The fitness device's agent on the loopback, reached as the phone's address.
    corvana::testing::PhoneServices services(corvana::testing::PhoneServices::kAgent);
    {
        CProfileMgt* profiles = CProfileMgt::GetInstance();
        std::lock_guard guard(profiles->GetLock());
        ASSERT_TRUE(profiles->GetCConfigurationProvider(enumConfigurationKind_Application)
                        ->SetValue(u"QuillonPhoneModels", u"rw512"));
    }
    ASSERT_TRUE(StartDeviceDetection(m_window));
    CQuillonWrapper::SetIPAddressSource(
        [] { return std::u16string(corvana::testing::PhoneServices::Address()); });
    // The agent's states as the client takes them: "3" is state 2.
    const struct Case
    {
        const char* agentState;
        std::int32_t state;
        bool listRead;
    } cases[] = {{"0", 0, false}, {"3", 2, false}, {"1", 1, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.agentState);
        Json::Value rules(Json::arrayValue);
        rules.append(corvana::testing::PhoneServices::Rule(
            "GET", "/vrk/devicestate?c=2", std::string("{\"state\":\"") + c.agentState + "\"}"));
        rules.append(corvana::testing::PhoneServices::Rule("GET", "/vrk/devicelist",
                                                           "{\"device_list\":[]}"));
        services.Agent().Reset();
        services.Agent().Script(rules);
        g_codes.Clear();
        PlugIn();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(
            PumpMessagesUntil([] { return g_codes.Count(enumDeviceEvent_Connected) == 1; }));
        EXPECT_TRUE(Manager()->IsQuillonPhone());
        EXPECT_EQ(CQuillonWrapper::GetInstance()->DeviceState(), c.state);
        bool listed = false;
        for (const Json::Value& request : services.Agent().Requests())
        {
            listed = listed || request["target"].asString() == "/vrk/devicelist";
        }
        EXPECT_EQ(listed, c.listRead);
        Unplug();
        ASSERT_TRUE(
            PumpMessagesUntil([] { return g_codes.Count(enumDeviceEvent_Disconnect) == 1; }));
    }
    CQuillonWrapper::SetIPAddressSource({});
}

TEST(DetectFailedDelay, AWaitOfNoSecondsQueuesTheDisconnectedWindowAtOnce)
{
    corvana::testing::ScopedRoot root;
    CRemoteCommandController* commands = CRemoteCommandController::GetInstance();
    commands->Reset();
    {
        // Stopped before its wait is over, it queues nothing.
        CDetectFailedDelay delay([] { return 2; });
        delay.Start();
        std::this_thread::sleep_for(500ms);
        EXPECT_TRUE(delay.Running());
        delay.Stop();
        EXPECT_EQ(commands->Pending(), 0u);
    }
    const auto start = std::chrono::steady_clock::now();
    CDetectFailedDelay delay([] { return 0; });
    delay.Start();
    ASSERT_TRUE(PumpMessagesUntil([&] { return !delay.Running(); }, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    // The disconnected window's command waits for a window that no main
    // window brings here.
    EXPECT_TRUE(PumpMessagesUntil([&] { return commands->Pending() == 1; }, 5s));
    commands->Reset();
}

TEST(DeviceModels, ListsNameWholeModelsAndGiveTheTargetMode)
{
    struct Case
    {
        const char16_t* list;
        const char16_t* model;
        bool in;
    } lists[] = {
        {u"rw512", u"RW512", true},       {u" RW512 ;GL309", u"rw512", true},
        {u"GL309,RW512", u"rw512", true}, {u"RW5120", u"RW512", false},
        {u"RW51", u"RW512", false},       {u"RW 512", u"RW 512", false},
        {u"", u"RW512", false},           {u"RW512", u"", false},
        {u";;RW512;;", u"RW512", true},
    };
    for (const Case& c : lists)
    {
        EXPECT_EQ(ModelInList(c.list, c.model), c.in)
            << platform::base::Utf16ToUtf8(c.list) << "|" << platform::base::Utf16ToUtf8(c.model);
    }
    // Composite first, then the portable device, then the network mode.
    EXPECT_EQ(TargetModeFor(u"RW512", u"RW512", u"RW512", u"RW512"), enumDeviceMode_Composite);
    EXPECT_EQ(TargetModeFor(u"RW512", u"", u"rw512", u"RW512"), enumDeviceMode_Portable);
    EXPECT_EQ(TargetModeFor(u"RW512", u"", u"", u"RW512"), enumDeviceMode_Network);
    EXPECT_EQ(TargetModeFor(u"RW512", u"GL309", u"", u""), enumDeviceMode_MassStorage);
}
} // namespace devices_test
