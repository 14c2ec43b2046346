// The exports through a phone's life: start-up and shut-down, a phone found,
// used and released, notifications, pre-connect and detection modes, and
// the requests that answer before or without a device.

#include "phonelink/core/tests/exports_fixture.h"
#include "platform/fs/user_files.h"

#include <stdexcept>

namespace vyx_exports
{
namespace
{
// Filled by LogProc with the text of each log record, in delivery order. A window procedure gets
// no test object, so the lines live at namespace scope, and the log test clears them before
// start-up.
std::vector<std::string> g_logLines;
// -1 means LogProc has not made its nested library call yet; any other value is that call's
// progress or result. The log test sets it back to -1 so that the first line delivered triggers
// the call.
int g_nestedResult = -1;

// A client's log window that calls into the library while a line is
// delivered to it, as a window procedure may.
LRESULT LogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The message id is looked up by name at run time, so it is compared here and cannot be a case
    // label.
    if (message != Registered(u"WM_VYX_LOG_CORE_MESSAGE"))
    {
        return platform::msg::DefWindowProcW(window, message, wParam, lParam);
    }
    // wParam holds the address of a pointer to the record, not the address of the record, hence
    // the cast to a double pointer and one dereference. The text is then stored as a string of the
    // test's own, so nothing here keeps the record after the procedure returns.
    const VYXLogRecord* record = *reinterpret_cast<VYXLogRecord**>(wParam);
    g_logLines.push_back(record->text);
    if (g_nestedResult == -1)
    {
        CArray<WORD, WORD> list;
        // Must leave -1 before the call, not after it. The nested export writes log lines itself,
        // and if one is delivered to this procedure during the call, a value still at -1 would
        // start another nested call, and so on without end.
        g_nestedResult = 0;
        g_nestedResult = VYX(VYXGetDeviceList)(&list);
    }
    return 0;
}
} // namespace

TEST_F(VYXExports, BeforeStartUpEveryExportAnswersNotInitialised)
{
    CArray<WORD, WORD> list;
    int handle = 0;
    DWORD length = 4;
    BYTE buffer[4] = {};
    // Each call is wrapped with its name so that one loop can check them all and a failure says
    // which export gave the wrong code. The lambdas capture by reference and run only in the loop
    // below.
    const std::pair<const char*, std::function<int()>> calls[] = {
        {"VYXGetDeviceList", [&] { return VYX(VYXGetDeviceList)(&list); }},
        {"VYXFindInterfaceHandle",
         [&] { return VYX(VYXFindInterfaceHandle)(0, "Corvana Test Command", &handle); }},
        {"VYXReadData", [&] { return VYX(VYXReadData)(0, 5, 2, buffer, &length, 100); }},
        {"VYXWriteData", [&] { return VYX(VYXWriteData)(0, 5, 2, buffer, &length, 100); }},
        {"VYXRefreshConnections", [&] { return VYX(VYXRefreshConnections)(); }},
        {"VYXSetCoreLogging", [&] { return VYX(VYXSetCoreLogging)(nullptr); }},
        {"VYXSendCommand",
         [&] { return VYX(VYXSendCommand)(0, 5, "X", nullptr, 0, buffer, nullptr, 0, 10); }},
        {"VYXGetWRBProtocol", [&] { return VYX(VYXGetWRBProtocol)(0, &handle); }},
    };
    for (const auto& [name, call] : calls)
    {
        EXPECT_EQ(call(), 124) << name;
    }
    // These exports stay out of the table because they do not answer 124 before start-up.
    // Shut-down has its own code, 123, clearing the logger window and closing an interface handle
    // succeed with 0, and the rest give fixed codes of their own.
    EXPECT_EQ(VYX(VYXUninitialize)(), 123);
    EXPECT_EQ(VYX(VYXRegisterForNotifications)(nullptr), 1);
    EXPECT_EQ(VYX(VYXSetLoggerHandle)(nullptr), 0);
    EXPECT_EQ(VYX(VYXCloseInterfaceHandle)(), 0);
    EXPECT_EQ(VYX(VYXOBEXConnect)(1, 2), 2);
    EXPECT_EQ(VYX(VYXGetUSBTopology)(), 153);
    EXPECT_EQ(VYX(VYXTestCmdInit)(0, 0, CString("x")), 153);
}

TEST_F(VYXExports, StartsWithoutAnyUsbHubAndHasNoPhones)
{
    UseDevices("");
    // The second round shows that a shut-down leaves the library able to start again in the same
    // process. In both rounds the first shut-down gives 0 and a repeated one gives 123.
    for (int round = 0; round < 2; ++round)
    {
        ASSERT_EQ(StartUp(nullptr), 0);
        EXPECT_TRUE(Devices().empty());
        EXPECT_EQ(VYX(VYXRefreshConnections)(), 0);
        EXPECT_EQ(VYX(VYXUninitialize)(), 0);
        EXPECT_EQ(VYX(VYXUninitialize)(), 123); // as the service calls it
    }
}

// A phone's interface whose driver fails in a way the library never
// expected: every transfer throws.
class ThrowingFunction : public dev::IUsbInterfaceIo
{
public:
    dev::UsbTransferResult Control(const dev::UsbSetupPacket&, std::uint8_t*, unsigned) override
    {
        // Throws instead of returning a failed UsbTransferResult, because a returned failure would
        // take the ordinary error path and never test the handling of exceptions.
        throw std::runtime_error("control transfer went wrong");
    }
    dev::UsbTransferResult Bulk(std::uint8_t, std::uint8_t*, std::size_t, unsigned) override
    {
        throw std::runtime_error("bulk transfer went wrong");
    }
};

// An exception stops at the export, as its failure.
TEST_F(VYXExports, AnExceptionInsideTheLibraryIsTheExportsFailure)
{
    UseDevices(kTree);
    // Attached before start-up, so that the throwing function is already in place when the library
    // finds the phone.
    m_devices->AttachUsbFunction("phone.tcmd", std::make_shared<ThrowingFunction>());
    ASSERT_EQ(StartUp(nullptr), 0);
    ASSERT_TRUE(PumpUntil([&] { return !Devices().empty(); }));
    int handle = -1;
    ASSERT_EQ(VYX(VYXFindInterfaceHandle)(0, "Corvana_Test_Command", &handle), 0);
    BYTE bytes[8] = {0xC0, 1, 0, 0, 0, 0, 4, 0};
    DWORD length = sizeof bytes;
    // The same kind of exception comes back as a different code from each export: the write, the
    // read and the configuration switch each report their own failure. A caller can therefore tell
    // what failed, but not that an exception was the cause.
    EXPECT_EQ(VYX(VYXWriteData)(0, handle, 2, bytes, &length, 1000), VYX_WRITE_FAILED);
    // The length is passed by address and the failed write may have changed it, so it is set to
    // the full eight bytes again before the read.
    length = sizeof bytes;
    EXPECT_EQ(VYX(VYXReadData)(0, handle, 2, bytes, &length, 1000), VYX_READ_FAILED);
    EXPECT_EQ(VYX(VYXSwitchUSBConfig)(0, 8, "Corvana Test Command", ""), VYX_FAILED);
    // Shut-down must still succeed after the three failures, which shows that the exceptions did
    // not leave the library stuck.
    EXPECT_EQ(VYX(VYXUninitialize)(), 0);
}

// A fresh installation: the library with nothing beside it but the
// "VYX.ini" the build installs, and the simulated phone plugged in.
TEST_F(VYXExports, AFreshInstallationKnowsTheMakersPhones)
{
    // CORVANA_BIN_DIR must be set in the environment of the test run, because getenv gives null
    // for an unset variable and a path cannot be built from null.
    const std::filesystem::path installed =
        std::filesystem::path(std::getenv("CORVANA_BIN_DIR")) / "VYX.ini";
    ASSERT_TRUE(std::filesystem::exists(installed)) << installed;
    // The same installed settings are tried against two sets of devices, first those read from the
    // fixture file, then the tree that the other tests use. Each round is a complete start-up and
    // shut-down.
    for (const char* fixture : {"phone.fixture", ""})
    {
        // Overwriting is needed for the second round, which finds the first round's copy in place;
        // copy_file would otherwise fail on an existing target.
        std::filesystem::copy_file(installed, m_root->ProgramFolder() / "VYX.ini",
                                   std::filesystem::copy_options::overwrite_existing);
        if (*fixture)
        {
            std::string error;
            m_devices =
                dev::SimulatedBackend::FromFile(corvana::testing::DeviceFixturePath(fixture),
                                                (m_root->Root() / "volumes").string(), &error);
            ASSERT_TRUE(m_devices) << error;
            dev::SetBackend(m_devices);
        }
        else
        {
            UseDevices(kTree); // the test-command phone of the maker's first id
        }
        ASSERT_EQ(StartUp(nullptr), 0);
        // The fixture's modem has no port behind it: the installed retries
        // (ten, two seconds apart) run out before its phone is announced.
        EXPECT_TRUE(corvana::testing::PumpMessagesUntil([&] { return !Devices().empty(); },
                                                        std::chrono::seconds(90)))
            << fixture;
        if (!*fixture)
        {
            // Its test commands go through a command table.
            CString table;
            EXPECT_EQ(VYX(VYXGetWRBTableName)(Devices().front(), &table), 0);
        }
        EXPECT_EQ(VYX(VYXUninitialize)(), 0);
        // The backend is dropped only after shut-down, when the library has finished with its
        // devices, and the next round sets one of its own.
        dev::SetBackend(nullptr);
    }
}

TEST_F(VYXExports, APhoneFoundAtStartUpIsAnnouncedUsedAndReleasedWhenItLeaves)
{
    UseDevices(kTree);
    HWND client = ClientWindow();
    ASSERT_EQ(StartUp(client), 0);
    ASSERT_TRUE(PumpUntil([&] { return Got(u"WM_VYX_DEVICE_ARRIVAL", 0, 2); }));
    // Checked without waiting: once the arrival has been received, the pre-connect notice for the
    // same device must already be among the recorded messages.
    EXPECT_TRUE(Got(u"WM_VYX_DEVICE_PRECONNECT", 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return Got(u"WM_VYX_DEVICE_ARRIVAL", 0, 3); }));
    EXPECT_EQ(Devices(), std::vector<WORD>{0}); // the other maker's device has none

    int handle = -1;
    // The name is written with underscores here and with spaces further down; both spellings find
    // the same interface.
    ASSERT_EQ(VYX(VYXFindInterfaceHandle)(0, "Corvana_Test_Command", &handle), 0);
    BYTE out[5] = {1, 2, 3, 4, 5};
    DWORD length = sizeof out;
    EXPECT_EQ(VYX(VYXWriteData)(0, handle, 2, out, &length, kPatientMs), 0);
    BYTE in[16] = {};
    // The length goes in as the room in the buffer, 16, and comes out as the bytes received, 5. It
    // still holds the write's value here, so it has to be set before the read. The simulated phone
    // sends back what was written, which is why the two buffers can be compared.
    length = sizeof in;
    ASSERT_EQ(VYX(VYXReadData)(0, handle, 2, in, &length, kPatientMs), 0);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(std::memcmp(in, out, 5), 0);
    // A bad handle on a known device gives 4, while a good handle on an unknown device gives 7, so
    // the two mistakes can be told apart.
    EXPECT_EQ(VYX(VYXReadData)(0, -1, 2, in, &length, 1000), 4);
    EXPECT_EQ(VYX(VYXReadData)(9, handle, 2, in, &length, 1000), 7);

    int number = 0;
    EXPECT_EQ(VYX(VYXGetInterfaceNumber)(0, "Corvana Test Command", &number), 0);
    // This is the interface's number on the device, not the handle used for transfers. The same 8
    // appears as "mi_08" in the device path that the pre-connect test looks for.
    EXPECT_EQ(number, 8);
    BYTE value = 0;
    EXPECT_EQ(VYX(VYXGetInterfaceDescriptorValue)(0, handle, 3, &value), 0);
    EXPECT_EQ(value, 0xFF);
    EXPECT_EQ(VYX(VYXGetInterfaceDescriptorValue)(0, handle, 7, &value), 4);
    WORD pid = 0;
    EXPECT_EQ(VYX(VYXGetUSBProductID)(0, &pid), 0);
    EXPECT_EQ(pid, 0x2d5e);
    VYXUSBDescriptorRecord descriptor{};
    ASSERT_EQ(VYX(VYXGetUSBDeviceDescriptor)(0, &descriptor), 0);
    EXPECT_EQ(descriptor.idVendor, 0xe3a6);
    EXPECT_STREQ(descriptor.product, "Corvana Test Phone");
    VYXInterfaceMapping mapping;
    // The caller fills in the interface code and the export fills in the matching name.
    mapping.eIntf = 2;
    EXPECT_EQ(VYX(VYXGetInterfaceMapping)(&mapping, TRUE, 0), 0);
    EXPECT_EQ(mapping.string, "Corvana Test Command");
    int handles[1];
    CString names[1];
    // There is room for one entry while the phone has two interfaces, so the export answers 152
    // rather than success.
    int count = 1;
    EXPECT_EQ(VYX(VYXGetAllInterface)(0, handles, names, &count), 152);
    int info[2] = {};
    WORD id = 0;
    EXPECT_EQ(VYX(VYXGetDevConnectivityInfo)(&id, info), 0);
    EXPECT_EQ(info[0], 5);
    EXPECT_EQ(info[1], 1);
    WORD found = 0;
    EXPECT_EQ(VYX(VYXGetDeviceIDFromHubandPort)("vid_1d6b", 3, &found), 0);
    EXPECT_EQ(found, 0);
    // An unknown hub is not an error: the result is still 0 and only the id 0xFFFF says that
    // nothing was found. Callers must look at the id, not just the result.
    EXPECT_EQ(VYX(VYXGetDeviceIDFromHubandPort)("no such hub", 3, &found), 0);
    EXPECT_EQ(found, 0xFFFF);

    m_devices->Remove("phone");
    ASSERT_TRUE(PumpUntil([&] { return Got(u"WM_VYX_DEVICE_REMOVAL", 0, 2); }));
    // The removal message and the emptied device list are waited for separately, since the message
    // alone does not prove that the list has been updated. After that the old handle is useless,
    // and the write gives 7 for the missing device.
    ASSERT_TRUE(PumpUntil([&] { return Devices().empty(); }));
    EXPECT_EQ(VYX(VYXWriteData)(0, handle, 2, out, &length, 1000), 7);
    EXPECT_EQ(VYX(VYXUninitialize)(), 0);
}

TEST_F(VYXExports, APhoneThatArrivesLaterGetsTheNextIdAndItsProductString)
{
    UseDevices(kTree);
    HWND client = ClientWindow();
    ASSERT_EQ(StartUp(client), 0);
    ASSERT_TRUE(PumpUntil([&] { return Got(u"WM_VYX_DEVICE_ARRIVAL", 0, 2); }));
    m_devices->Arrive("phone2");
    ASSERT_TRUE(PumpUntil([&] { return Got(u"WM_VYX_DEVICE_ARRIVAL", 1, 2); }));
    char text[32];
    // The length counts characters without the terminator: "Second Phone" is 12. The call succeeds
    // with exactly 12 and still writes a terminated string, so the buffer needs one byte more than
    // the length says.
    int length = static_cast<int>(std::strlen("Second Phone"));
    EXPECT_EQ(VYX(VYXGetProductStringDescriptorChar)(1, text, &length), 0);
    EXPECT_STREQ(text, "Second Phone");
    // With 11 the text does not fit: the call gives 114 and sets the length to the 12 it needs. A
    // null buffer gives the same 114 even though the length is then sufficient.
    length -= 1;
    EXPECT_EQ(VYX(VYXGetProductStringDescriptorChar)(1, text, &length), 114);
    EXPECT_EQ(length, 12);
    EXPECT_EQ(VYX(VYXGetProductStringDescriptorChar)(1, nullptr, &length), 114);
    // The second phone is released while still plugged in, so it leaves the list without a
    // removal, and device 0 is not affected.
    EXPECT_EQ(VYX(VYXReleaseDevice)(1), 0);
    EXPECT_EQ(Devices(), std::vector<WORD>{0});
    EXPECT_EQ(VYX(VYXUninitialize)(), 0);
}

// With no client window registered a notification goes to every top-level
// window; the core's own requests to refresh its list never do.
TEST_F(VYXExports, WithoutARegisteredClientTheNotificationsAreBroadcast)
{
    UseDevices(kTree);
    // A broadcast reaches only top-level windows, so this test asks for that kind explicitly and
    // passes no client window to start-up.
    ClientWindow(platform::msg::HiddenWindowKind::TopLevel);
    ASSERT_EQ(StartUp(nullptr), 0);
    ASSERT_TRUE(PumpUntil([&] { return Got(u"WM_VYX_DEVICE_ARRIVAL", 0, 2); }));
    EXPECT_TRUE(Got(u"WM_VYX_DEVICE_PRECONNECT", 0, 0));
    m_devices->Remove("phone");
    ASSERT_TRUE(PumpUntil([&] { return Got(u"WM_VYX_DEVICE_REMOVAL", 0, 2); }));
    EXPECT_EQ(VYX(VYXUninitialize)(), 0);
    PumpUntil([] { return true; });
    const UINT refresh = Registered(u"WM_REFRESH_DEVICE_LIST");
    // Looks through everything the window recorded over the whole run, including start-up and
    // removal, as a single refresh request among the broadcasts would be wrong.
    EXPECT_TRUE(std::none_of(g_received.begin(), g_received.end(),
                             [&](const Received& r) { return r.message == refresh; }));
}

TEST_F(VYXExports, TransfersKeepTheDriversLimitsAndControlRequests)
{
    UseDevices(kTree);
    HWND client = ClientWindow();
    ASSERT_EQ(StartUp(client), 0);
    ASSERT_TRUE(PumpUntil([&] { return Got(u"WM_VYX_DEVICE_ARRIVAL", 0, 2); }));
    int handle = -1;
    ASSERT_EQ(VYX(VYXFindInterfaceHandle)(0, "Corvana Test Command", &handle), 0);
    // One byte more than the largest write allowed. The same buffer serves both calls: a length of
    // 4097 is refused with 9, and 4096 goes through.
    std::vector<BYTE> big(4097, 1);
    DWORD length = 4097;
    EXPECT_EQ(VYX(VYXWriteData)(0, handle, 2, big.data(), &length, 1000), 9);
    length = 4096;
    EXPECT_EQ(VYX(VYXWriteData)(0, handle, 2, big.data(), &length, kPatientMs), 0);
    // Pipe 4: the request comes from the caller's block, the answer replaces it.
    BYTE block[16] = {0xC1, 0x22, 0, 0, 0, 0, 4, 0};
    length = sizeof block;
    ASSERT_EQ(VYX(VYXReadData)(0, handle, 4, block, &length, kPatientMs), 0);
    EXPECT_EQ(length, 4u);
    // The answer has overwritten the request: byte 0 was 0xC1 and byte 3 was 0, and both are now
    // 0x22. A block left as it was sent would fail both checks. The length likewise went in as 16,
    // the whole block, and came out as the 4 bytes answered.
    EXPECT_EQ(block[0], 0x22);
    EXPECT_EQ(block[3], 0x22);
    // A missing interface that no configuration provides is not switched to.
    EXPECT_EQ(VYX(VYXGetInterfaceHandle)(0, "Corvana Communication Interface", &handle), 2);
    EXPECT_EQ(VYX(VYXReleaseInterfaceHandle)(0, "Corvana Test Command"), 0);
    // Once released, the interface is not reopened by a lookup, which gives 75 although the phone
    // is still connected.
    EXPECT_EQ(VYX(VYXFindInterfaceHandle)(0, "Corvana Test Command", &handle), 75);
    EXPECT_EQ(VYX(VYXUninitialize)(), 0);
}

TEST_F(VYXExports, PreConnectModeHandlesADeviceOnlyOnceTheClientAllowsIt)
{
    UseDevices(kTree);
    HWND client = ClientWindow();
    VYXInitParams params;
    params.scanFlags = 13;
    params.hNotifyWnd = client;
    params.registerFlags = VYX_REGISTER_NOTIFY_WINDOW;
    // Mode 1 holds devices back: the phone is present at start-up, yet the list stays empty until
    // VYXProcessDevice is called for it.
    params.detectionMode = 1;
    ASSERT_EQ(VYX(VYXInitializeAndRegisterEx)(&params), 0);
    PumpUntil([] { return true; });
    EXPECT_TRUE(Devices().empty());

    std::string link;
    for (const std::string& path : dev::PresentInterfaces(dev::kClassPhoneDriver))
    {
        // Both parts must match, because the tree also holds another maker's device and the phone
        // has more than one interface.
        if (path.find("mi_08") != std::string::npos && path.find("vid_e3a6") != std::string::npos)
        {
            link = path;
        }
    }
    ASSERT_FALSE(link.empty());
    VYXDeviceNotification notification;
    // Only a pointer into the string is stored, so link must stay alive and unchanged for as long
    // as the notification is used.
    notification.devicePath = link.c_str();
    notification.interfaceClass = *platform::base::ParseGuid(dev::kClassPhoneDriver);
    // Ignoring a device does not rule it out for good: the same notification is processed
    // successfully just below, and only then does the phone get its id.
    EXPECT_EQ(VYX(VYXIgnoreDevice)(0, &notification, kPatientMs), 0);
    EXPECT_TRUE(Devices().empty());
    EXPECT_EQ(VYX(VYXProcessDevice)(0, &notification, kPatientMs), 0);
    EXPECT_EQ(Devices(), std::vector<WORD>{0});
    EXPECT_EQ(VYX(VYXProcessDevice)(0, nullptr, 1000), 150);
    EXPECT_EQ(VYX(VYXUninitialize)(), 0);
}

TEST_F(VYXExports, ANeglectedProductGetsNoSession)
{
    // The settings have to be in place before start-up. The stream is a temporary, so the file is
    // written out and closed at the end of this statement.
    std::ofstream(m_root->ProgramFolder() / "VYX.ini")
        << "[VYX_VIDS]\nVID_0=vid_e3a6\n[NEGLECT_INTERFACES]\nNEGLECT_DEVICE_PIDS=pid_2d5e\n";
    UseDevices(kTree);
    HWND client = ClientWindow();
    ASSERT_EQ(StartUp(client), 0);
    m_devices->Arrive("phone2"); // another product id
    ASSERT_TRUE(PumpUntil([&] { return Devices().size() == 1; }));
    // The second phone gets id 0, not the 1 it gets in the test where the first phone is accepted.
    // The neglected phone therefore did not use up an id, and its absence is not just a matter of
    // timing, as a later arrival is already listed.
    EXPECT_EQ(Devices(), std::vector<WORD>{0});
    EXPECT_FALSE(Got(u"WM_VYX_DEVICE_PRECONNECT", 1, 0));
    EXPECT_EQ(VYX(VYXUninitialize)(), 0);
}

TEST_F(VYXExports, ALogWindowGetsTheLinesAndMayCallTheLibraryMeanwhile)
{
    std::ofstream(m_root->ProgramFolder() / "VYX.ini")
        << "[VYX_VIDS]\nVID_0=vid_e3a6\n[CORE_LOGGING]\nLevel=0x1\n";
    UseDevices(kTree);
    g_logLines.clear();
    g_nestedResult = -1;
    ASSERT_EQ(StartUp(nullptr), 0);
    m_window = platform::msg::CreateHiddenWindow(LogProc);
    EXPECT_EQ(VYX(VYXSetLoggerHandle)(m_window), 0);
    m_devices->Arrive("phone2"); // lines from the library's own threads
    ASSERT_TRUE(PumpUntil([&] { return Devices().size() == 2; }));
    // The call came back; before the first session is listed it answers
    // that there is no device.
    EXPECT_TRUE(g_nestedResult == 0 || g_nestedResult == VYX_UNKNOWN_DEVICE) << g_nestedResult;
    // Compares whole lines, so a text that is only part of a longer log line does not count.
    const auto has = [&](const char* text)
    { return std::find(g_logLines.begin(), g_logLines.end(), text) != g_logLines.end(); };
    EXPECT_TRUE(has("VYXGetDeviceList (<-)"));
    EXPECT_TRUE(has("CVYXSession::HandleDeviceNotification - Arrival"));
    VYXCoreLoggingSettings settings{0x5, 0};
    EXPECT_EQ(VYX(VYXSetCoreLogging)(&settings), 0);
    // The window is taken off as the log's receiver before shut-down, so the lines that shut-down
    // writes are not sent to it.
    EXPECT_EQ(VYX(VYXSetLoggerHandle)(nullptr), 0);
    EXPECT_EQ(VYX(VYXUninitialize)(), 0);
    // The installed file stays; the change is the user's.
    std::ifstream ini(*platform::fs::GetUserFolder(platform::fs::UserFolder::Data) / "VYX.ini");
    const std::string text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Level=0x00000005"), std::string::npos) << text;
}

// The default port-status list is taken only before start-up, a device's
// own only after; a phone without a USB network session has no address.
TEST_F(VYXExports, UsbNetworkRequestsCheckTheStateAndTheDevice)
{
    UseDevices(kTree);
    CList<tagWenkPortStatusStruct> ports;
    ports.AddTail({2, 11000, 1});
    // The id 0xFFFF stands for the default list. Before start-up only that id is accepted, and a
    // real device id or a null list gives 4.
    EXPECT_EQ(VYX(VYXSetWENKPortStaus)(0xFFFF, &ports), 0);
    EXPECT_EQ(VYX(VYXSetWENKPortStaus)(1, &ports), 4);
    EXPECT_EQ(VYX(VYXSetWENKPortStaus)(0xFFFF, nullptr), 4);
    ASSERT_EQ(StartUp(nullptr), 0);
    ASSERT_TRUE(PumpUntil([&] { return !Devices().empty(); }));
    const WORD phone = Devices().front();
    // After start-up the three answers differ by cause: 4 for the default list, which now comes
    // too late, 97 for a phone without a network session, and 7 for an id that no device has.
    EXPECT_EQ(VYX(VYXSetWENKPortStaus)(0xFFFF, &ports), 4);
    EXPECT_EQ(VYX(VYXSetWENKPortStaus)(phone, &ports), 97);
    EXPECT_EQ(VYX(VYXSetWENKPortStaus)(999, &ports), 7);
    // Preset so that the check further down can show that a failed request leaves the caller's
    // text as it was.
    CString text = "kept";
    int port = -1;
    EXPECT_EQ(VYX(VYXGetWENKDeviceIPAddress)(phone, &text), 97);
    EXPECT_EQ(VYX(VYXGetWENKDeviceIPAddress)(999, &text), 7);
    EXPECT_EQ(text, CString("kept"));
    EXPECT_EQ(VYX(VYXGetWENKDevicePortNumber)(phone, "Corvana Test Command", &port), 97);
    // The missing output pointer is noticed before the missing session: the same phone gives 4
    // here and 97 in the call above.
    EXPECT_EQ(VYX(VYXGetWENKDevicePortNumber)(phone, "x", nullptr), 4);
    EXPECT_EQ(VYX(VYXUninitialize)(), 0);
}

TEST_F(VYXExports, PartsThisBuildDoesNotCarryAnswerNotSupported)
{
    UseDevices("");
    ASSERT_EQ(StartUp(nullptr), 0);
    EXPECT_EQ(VYX(VYXSwitchUSBConfig)(0, 8, "", ""), 7); // no such device
    EXPECT_EQ(VYX(VYXSwitchToRecoveryMode)(), 129);      // no recovery host controller
    EXPECT_EQ(VYX(VYXDetectionRegisterCallback)(1, nullptr), 154);
    EXPECT_EQ(VYX(VYXUninitialize)(), 0);
}

TEST_F(VYXExports, DetectionModeTellsTheCallbacksOfArrivalsAndRemovalsInsteadOfOpening)
{
    UseDevices(kTree);
    VYXInitParams params;
    params.scanFlags = 13;
    params.detectionMode = 2;
    params.detectionContext = 1;
    EXPECT_EQ(VYX(VYXInitializeAndRegisterEx)(&params), 155); // no callback
    EXPECT_EQ(VYX(VYXUninitialize)(), 123);                   // a failed start-up undid itself

    {
        // The callback adds to this list while the test reads it, so each access takes the lock.
        // Clearing it keeps entries from an earlier run out of the counts.
        std::lock_guard hold(g_detectedLock);
        g_detected.clear();
    }
    // Counts the reports for one registered context, with removal 0 for arrivals and 1 for
    // removals. It takes the lock itself, so it is called only outside the blocks that already
    // hold it.
    auto detected = [](DWORD removal, ULONG_PTR context)
    {
        std::lock_guard hold(g_detectedLock);
        return std::count_if(g_detected.begin(), g_detected.end(),
                             [&](const Detected& d)
                             { return d.removal == removal && d.context == context; });
    };
    // The parameters carry the callback as an untyped pointer, so the compiler cannot check its
    // signature; OnDetected has to match what the library calls.
    params.detectionCallback = reinterpret_cast<void*>(&OnDetected);
    ASSERT_EQ(VYX(VYXInitializeAndRegisterEx)(&params), 0);
    void* callback = params.detectionCallback;
    // Registrations are told apart by context, not by callback. Context 1 is already taken by the
    // start-up parameters, which gives 161, context 0 is refused with 162, and removing the
    // unknown context 7 gives 163.
    EXPECT_EQ(VYX(VYXDetectionRegisterCallback)(1, callback), 161);
    EXPECT_EQ(VYX(VYXDetectionRegisterCallback)(0, callback), 162);
    EXPECT_EQ(VYX(VYXDetectionUnRegisterCallback)(7, callback), 163);
    // The phone's two interfaces; the other maker's device is not reported.
    ASSERT_TRUE(PumpUntil([&] { return detected(0, 1) >= 2; }));
    {
        std::lock_guard hold(g_detectedLock);
        const Detected& first = g_detected.front();
        EXPECT_EQ(first.product, "Corvana Test Phone");
        EXPECT_EQ(first.classCode, 0);
        EXPECT_EQ(first.deviceId, 0);
        EXPECT_NE(first.path.find("vid_e3a6"), std::string::npos);
    }
    int handle = -1;
    EXPECT_NE(VYX(VYXFindInterfaceHandle)(0, "Corvana_Test_Command", &handle), 0); // not opened

    // A successful registration here is answered with 160, not 0, so a caller that tests for 0
    // would take it for a failure.
    EXPECT_EQ(VYX(VYXDetectionRegisterCallback)(2, callback), 160);
    m_devices->Remove("phone");
    // Two interfaces reported to two contexts make four removal entries. Context 2 was registered
    // after the arrivals had been reported, so the test counts only removals for it.
    ASSERT_TRUE(PumpUntil([&] { return detected(1, 1) == 2 && detected(1, 2) == 2; }));
    {
        std::lock_guard hold(g_detectedLock);
        // On removal the product is reported as "(none)", so a callback that needs the name has to
        // keep it from the arrival.
        EXPECT_EQ(g_detected.back().product, "(none)");
    }
    EXPECT_EQ(VYX(VYXDetectionUnRegisterCallback)(2, callback), 0);
    // Context 1 is still registered at this point, and shut-down succeeds all the same. Afterwards
    // registering gives 124, as other exports do before start-up.
    EXPECT_EQ(VYX(VYXUninitialize)(), 0);
    EXPECT_EQ(VYX(VYXDetectionRegisterCallback)(1, callback), 124);
}
} // namespace vyx_exports
