/*
 * Checks the facade's session itself: how it opens and closes, lists phones and drives, derives
 * the kind from a device id, handles properties and callbacks, and refuses handles that are not
 * its own. The libraries around it are played by the fakes plugmate and phone, which are told what
 * to answer and record what reached them, and by a simulated portable phone. Whatever a fake
 * should do while a session starts has to be set before Open. Counts of uninitialize calls mean
 * something only after Close.
 */
#include "lib/device/facade/tests/facade_fixture.h"

#include <atomic>
#include <future>

namespace
{
using Session = FacadeTest;

// If the loader bound a name to the library beneath, both lookups would give one address, and
// callers of the facade would silently get the wrong entry.
TEST_F(Session, TheThreadAdapterEntriesAreTheFacadesOwn)
{
    // Portawrap, linked beneath, exports entries of the same names.
    HMODULE portprobe = platform::module::LoadLibrary(u"Portprobe");
    HMODULE portawrap = platform::module::LoadLibrary(u"Portawrap");
    ASSERT_TRUE(portprobe && portawrap);
    for (const char* name :
         {"CreateSession", "DestroySession", "RunThread", "CancelSession", "GetSpeed"})
    {
        EXPECT_NE(platform::module::GetProcAddress(portprobe, name),
                  platform::module::GetProcAddress(portawrap, name))
            << name;
    }
    platform::module::FreeLibrary(portawrap);
    platform::module::FreeLibrary(portprobe);
}

TEST_F(Session, ListsThePhonesPlugmateSeesThroughTheSessionsFilters)
{
    // The missing second filter must arrive as missing, not as an empty text or by moving the
    // others up. The fake notes a null as "-", which keeps the four positions comparable.
    const DeviceFilterSet filters{u"1a2b;", nullptr, u"3c4d;", u"2d71;"};
    Open(&filters, 5);
    plugmate->devices = {MassStorageRecord(), PortableRecord()};
    std::int32_t count = -1;
    ASSERT_EQ(api.NDevice_GetNum(m_session, 0, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(plugmate->lastFilters,
              (std::vector<std::u16string>{u"1a2b;", u"-", u"3c4d;", u"2d71;"}));
    DeviceInfo info{};
    ASSERT_EQ(api.NDevice_GetDeviceByIndex(m_session, 1, &info), 0);
    EXPECT_EQ(Text(info.wszDeviceId_Halden), Text(PortableRecord().wszDeviceId_Halden));

    EXPECT_EQ(api.NDevice_GetNum(nullptr, 0, &count), DA_E_INVALIDARG);
    EXPECT_EQ(api.NDevice_GetNum(m_session, 0, nullptr), DA_E_INVALIDARG);
    EXPECT_EQ(api.NDevice_GetDeviceByIndex(m_session, 0, nullptr), DA_E_INVALIDARG);
    // Several calls later the phone SDK has still been started just once for this session.
    EXPECT_EQ(phone->initializeCalls, 1);
}

// The text before the colon selects the kind, and the kind is stored even when the call then
// fails. Later operations depend on it, so result and kind are checked separately.
TEST_F(Session, TheDeviceIdsPrefixChoosesTheKind)
{
    Open();
    const std::u16string portable = u"MTP:" + m_phones->DeviceId("phone");
    // The rows share one session, and their order counts. "MSC:" moves the kind from network to
    // mass storage although it fails for its empty id. The next two rows have an unknown and a
    // truncated prefix and must leave that kind in place.
    struct Case
    {
        std::u16string id;
        DeviceResult result;
        std::int32_t kind;
    } cases[] = {
        {u"MSC:" + m_drive, 0, DA_KIND_MASS_STORAGE},
        {portable, 0, DA_KIND_PORTABLE},
        {u"MODEM:COM3", DA_E_UNSUPPORTED, DA_KIND_MODEM},
        {u"WENK:", 0, DA_KIND_NETWORK},
        {u"MSC:", DA_E_INVALIDARG, DA_KIND_MASS_STORAGE}, // the kind is taken, the id is empty
        {u"USB:E:\\", DA_E_INVALIDARG, DA_KIND_MASS_STORAGE},
        {u"MS", DA_E_INVALIDARG, DA_KIND_MASS_STORAGE},
    };
    for (const Case& c : cases)
    {
        DeviceInfo info = Record(c.id);
        EXPECT_EQ(api.NDevice_SetCurrent(m_session, &info, 0), c.result)
            << platform::base::Utf16ToUtf8(c.id);
        EXPECT_EQ(State().m_lKind, c.kind) << platform::base::Utf16ToUtf8(c.id);
    }
    EXPECT_EQ(api.NDevice_SetCurrent(m_session, nullptr, 0), DA_E_INVALIDARG);
    EXPECT_TRUE(Logged("NDevice_SetCurrent: Passed parameter is NULL."));

    // The table ended on mass storage, so the modem is set once more. The refusal is already
    // covered above; what matters here is that the stored kind makes the drive and file calls
    // answer DA_E_UNSUPPORTED.
    DeviceInfo modem = Record(u"MODEM:COM3");
    api.NDevice_SetCurrent(m_session, &modem, 0);
    std::int32_t count = 0;
    EXPECT_EQ(api.NDevice_GetNumOfDrive(m_session, &modem, &count, 0), DA_E_UNSUPPORTED);
    EXPECT_EQ(api.NDevice_DeleteFile(m_session, u"x"), DA_E_UNSUPPORTED);
}

TEST_F(Session, OnePhoneWithTwoVolumesHasTwoDrives)
{
    Open();
    DeviceInfo device = MassStorageRecord();
    ASSERT_EQ(api.NDevice_SetCurrent(m_session, &device, 0), 0);
    std::int32_t count = 0;
    ASSERT_EQ(api.NDevice_GetNumOfDrive(m_session, &device, &count, 0), 0);
    ASSERT_EQ(count, 2);
    std::vector<std::u16string> ids;
    for (std::int32_t i = 0; i < count; ++i)
    {
        DriveInfo drive{};
        ASSERT_EQ(api.NDevice_GetDriveByIndex(m_session, &device, i, &drive, 0), 0);
        ids.push_back(drive.wszDriveId);
        EXPECT_FALSE(Text(drive.wszVolumeSerial).empty());
    }
    // Only membership is checked, since the order of the volumes is not fixed.
    EXPECT_NE(std::find(ids.begin(), ids.end(), m_drive), ids.end());
    DriveInfo drive{};
    // Valid indexes run from 0 to count - 1, so with two drives 2 is the first one refused, as is
    // -1.
    EXPECT_EQ(api.NDevice_GetDriveByIndex(m_session, &device, count, &drive, 0), DA_E_INVALIDARG);
    EXPECT_EQ(api.NDevice_GetDriveByIndex(m_session, &device, -1, &drive, 0), DA_E_INVALIDARG);

    // Another phone's serial number has no drives.
    Put(device.wszSerialNumber, u"OTHER");
    // The session's current device is still the original phone. The result of 0 drives shows that
    // the record passed in is what gets matched. Finding none is a success, not an error.
    ASSERT_EQ(api.NDevice_GetNumOfDrive(m_session, &device, &count, 0), 0);
    EXPECT_EQ(count, 0);
}

TEST_F(Session, APortableDevicesStoragesAreItsDrives)
{
    Open();
    DeviceInfo device = PortableRecord();
    ASSERT_EQ(api.NDevice_SetCurrent(m_session, &device, 0), 0);
    std::int32_t count = 0;
    ASSERT_EQ(api.NDevice_GetNumOfDrive(m_session, &device, &count, 0), 0);
    EXPECT_EQ(count, 2);
    WCHAR id[260] = {};
    // With no drive chosen, property 3 of a portable device names its last storage, the one at
    // index 1 of 2. On mass storage the same property gives a serial number.
    ASSERT_EQ(api.NDevice_GetProperty(m_session, &device, 3, id, 0), 0);
    DriveInfo last{};
    ASSERT_EQ(api.NDevice_GetDriveByIndex(m_session, &device, 1, &last, 0), 0);
    EXPECT_EQ(Text(id), Text(last.wszDriveId));
}

// Writes the drive through property 5 and reads the work drive back as form 2 of an empty path,
// which yields the work drive alone.
TEST_F(Session, TheWorkDriveIsTheDriveIdWithoutItsLastCharacter)
{
    Open();
    // A work drive holds at most seven characters: "ABCDEFGHIJ" loses its last one and is then cut
    // to "ABCDEFG". A single character leaves nothing. The last row expects the value of the row
    // before, because a drive set on a portable device is ignored, so the order must stay.
    struct Case
    {
        std::int32_t kind;
        std::u16string driveId;
        std::u16string workDrive;
    } cases[] = {
        {DA_KIND_MASS_STORAGE, u"F:\\", u"F:"},
        {DA_KIND_MASS_STORAGE, u"F", u""},
        {DA_KIND_MASS_STORAGE, u"ABCDEFGHIJ", u"ABCDEFG"},
        {DA_KIND_PORTABLE, u"G:\\", u"ABCDEFG"}, // ignored
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(api.NDevice_SetProperty(m_session, nullptr, 8, &c.kind, 0), 0);
        DriveInfo drive{};
        Put(drive.wszDriveId, c.driveId);
        ASSERT_EQ(api.NDevice_SetProperty(m_session, nullptr, 5, &drive, 0), 0);
        // Back to mass storage for reading, as form 2 is checked in its mass storage meaning.
        // Changing the kind does not clear the work drive.
        std::int32_t massStorage = DA_KIND_MASS_STORAGE;
        api.NDevice_SetProperty(m_session, nullptr, 8, &massStorage, 0);
        WCHAR out[260] = {};
        ASSERT_EQ(api.NDevice_GetFileProperty(m_session, u"", 2, out), 0);
        EXPECT_EQ(Text(out), c.workDrive) << platform::base::Utf16ToUtf8(c.driveId);
    }
}

TEST_F(Session, PropertiesCheckTheirArgumentsAndReachTheMonitorAndThePhone)
{
    Open();
    EXPECT_EQ(api.NDevice_SetProperty(nullptr, nullptr, 0x1000C, u"RW512;", 0), DA_E_INVALIDARG);
    EXPECT_TRUE(Logged("error parameter passed in."));
    EXPECT_EQ(api.NDevice_SetProperty(m_session, nullptr, 5, nullptr, 0), DA_E_INVALIDARG);
    EXPECT_EQ(api.NDevice_GetProperty(m_session, nullptr, 1, nullptr, 0), DA_E_INVALIDARG);
    // Control 12 of the monitor takes a model list; a null one is its own error.
    EXPECT_EQ(api.NDevice_SetProperty(m_session, nullptr, 0x1000C, u"RW512;", 0), 0);
    EXPECT_EQ(api.NDevice_SetProperty(m_session, nullptr, 0x1000C, nullptr, 0),
              PLUGWATCH_E_INVALIDARG);
    // An unknown property number is accepted without effect, unlike a null value for a known one.
    EXPECT_EQ(api.NDevice_SetProperty(m_session, nullptr, 42, u"", 0), 0);

    // Property 1 is answered by the phone SDK, so the fake's text has to come through unchanged.
    phone->texts[1] = u"RW512 v2.1";
    WCHAR out[128] = {};
    ASSERT_EQ(api.NDevice_GetProperty(m_session, nullptr, 1, out, 0), 0);
    EXPECT_EQ(Text(out), u"RW512 v2.1");

    DeviceInfo device = MassStorageRecord();
    api.NDevice_SetCurrent(m_session, &device, 0);
    DriveInfo drive{};
    Put(drive.wszDriveId, m_drive);
    // Property 3 is read below for the drive chosen here, so the device and the drive must be set
    // first.
    api.NDevice_SetProperty(m_session, nullptr, 5, &drive, 0);
    WCHAR serial[64] = {};
    ASSERT_EQ(api.NDevice_GetProperty(m_session, &device, 3, serial, 0), 0);
    EXPECT_FALSE(Text(serial).empty());
    EXPECT_EQ(api.NDevice_IsInvalidDevice(m_session, u"x", 0), 0);
}

TEST_F(Session, ThePhonesSoftwareComesFromItsMtpSideNeverOpenedTwice)
{
    // Its MTP side serves one session at a time, as over libmtp: a second
    // open while the facade holds it would be refused.
    m_phones = platform::wpd::SimulatedBackend::FromText(
        "[phone phone]\nvid = 1a2b\npid = 3c4d\nserial = A1B2C3D4E5\nfirmware = R4.2\n"
        "exclusive = 1\n[storage phone/Phone]\n",
        Root() + "/exclusive-data");
    ASSERT_TRUE(m_phones);
    // Must happen before Open, so that the session works with this phone and not with the
    // fixture's usual one.
    platform::wpd::SetBackend(m_phones);
    Open();
    DeviceInfo massStorageOnly = MassStorageRecord();
    Put(massStorageOnly.wszSerialNumber, u"OTHER");
    // The first row has to open the MTP side for the question and let it go again, or the second
    // could not open the phone as its current device. The third differs from the first only in its
    // serial number, finds no partner and gets an empty version with a success code.
    const struct Case
    {
        const char* what;
        DeviceInfo record;
        std::u16string version;
    } cases[] = {
        {"mass storage, its MTP side free", MassStorageRecord(), u"R4.2"},
        {"MTP, held by the facade", PortableRecord(), u"R4.2"},
        {"a phone without an MTP side", massStorageOnly, u""},
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(api.NDevice_SetCurrent(m_session, &c.record, 0), 0) << c.what;
        // Prefilled, so the empty answer of the third row proves that the buffer was written.
        WCHAR version[32] = u"stale";
        ASSERT_EQ(
            api.NDevice_GetProperty(m_session, &c.record, DA_PROPERTY_SOFTWARE_VERSION, version, 0),
            0)
            << c.what;
        EXPECT_EQ(Text(version), c.version) << c.what;
    }
    WCHAR version[32] = {};
    EXPECT_EQ(api.NDevice_GetProperty(m_session, nullptr, DA_PROPERTY_SOFTWARE_VERSION, version, 0),
              DA_E_INVALIDARG);
}

TEST_F(Session, WithoutTheOutsideLibrariesTheUsbSideStillWorks)
{
    // Files that are no libraries stand in the program folder for ones
    // that cannot be loaded, and keep the shipped ones out of reach. They
    // differ in letter case from the fakes the fixture holds loaded, which
    // the loader would hand out again for the same file name.
    for (const char* name : {"Plugmate", "Dialbridge", "Firmstub"})
    {
        std::filesystem::remove(ProgramFolder() / (std::string(name) + ".so"));
        std::ofstream(ProgramFolder() / (std::string(name) + ".SO")) << "not a library";
    }
    // The replacements are in place before the session exists, so none of its loads can reach a
    // working library.
    Open();
    std::int32_t count = 0;
    EXPECT_EQ(api.NDevice_GetNum(m_session, 0, &count), DA_E_HANDLE);
    EXPECT_TRUE(Logged("Couldn't load Dialbridge DLL"));
    // Choosing a device and listing its drives do not go through the three libraries, so both must
    // still work. Property 2 and the update check need one of them and fail.
    DeviceInfo device = MassStorageRecord();
    EXPECT_EQ(api.NDevice_SetCurrent(m_session, &device, 0), 0);
    ASSERT_EQ(api.NDevice_GetNumOfDrive(m_session, &device, &count, 0), 0);
    EXPECT_EQ(count, 2);
    WCHAR out[128] = {};
    EXPECT_EQ(api.NDevice_GetProperty(m_session, &device, 2, out, 0), DA_E_HANDLE);
    EXPECT_FALSE(api.NDevice_CheckUpdateRequest(m_session, &device, 0));
}

TEST_F(Session, APhoneSdkThatFailsToStartIsLoggedAndLeftAlone)
{
    phone->initializeSucceeds = false;
    Open();
    EXPECT_TRUE(Logged("Couldn't initialize KZR phone dll."));
    Close();
    // A start that failed must not be paired with a shutdown. The second round, where the start
    // succeeds, expects exactly one; the count runs on across both rounds.
    EXPECT_EQ(phone->uninitializeCalls, 0);
    phone->initializeSucceeds = true;
    Open();
    Close();
    EXPECT_EQ(phone->uninitializeCalls, 1);
}

TEST_F(Session, CreateGoesOnWhileThePhoneSdkStartsAndItsCallsWaitForIt)
{
    // The phone SDK's start-up holds until the test lets it go (its core
    // pauses a second); NDevice_Create must not wait for it.
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    // Atomic because the start-up thread writes it while the test thread reads it.
    std::atomic<bool> heldToTheEnd{false};
    // The wait ends early once the test sets the promise. If NDevice_Create waited for the
    // start-up, the test could not get that far, the five seconds would run out and the flag would
    // turn true. The limit also keeps such a failure from hanging for good.
    phone->onInitialize = [&]
    { heldToTheEnd = released.wait_for(std::chrono::seconds(5)) == std::future_status::timeout; };
    phone->texts[1] = u"RW512 1.0";
    plugmate->devices = {MassStorageRecord()};
    std::int32_t error = -1;
    m_session = api.NDevice_Create(0, nullptr, 0, &error);
    ASSERT_TRUE(m_session);
    // USB access goes on meanwhile.
    std::int32_t count = 0;
    EXPECT_EQ(api.NDevice_GetNum(m_session, 0, &count), 0);
    EXPECT_EQ(count, 1);
    // A call that reaches the SDK waits until it is up.
    auto info =
        std::async(std::launch::async,
                   [&]
                   {
                       WCHAR out[128] = {};
                       EXPECT_EQ(api.NDevice_GetProperty(m_session, nullptr, 1, out, 0), DA_S_OK);
                       return Text(out);
                   });
    release.set_value();
    EXPECT_EQ(info.get(), u"RW512 1.0");
    // Closed before the flag and the counters are read, so that the start-up and its shutdown are
    // over by then.
    Close();
    EXPECT_FALSE(heldToTheEnd);
    // The fake counts property calls that arrive before its start has finished; the waiting call
    // above must not be among them.
    EXPECT_EQ(phone->propertiesBeforeStart, 0);
    EXPECT_EQ(phone->uninitializeCalls, 1);
    // The function refers to local variables of this test by reference and must not outlive them
    // in the fake.
    phone->onInitialize = nullptr;
}

TEST_F(Session, CallbacksNeedASessionAndAFunction)
{
    Open();
    auto transfer = [](void*, std::int32_t, std::int64_t, std::int64_t) -> std::int64_t
    { return 0; };
    auto connection = [](void*, std::int32_t, const DeviceChangeEvent*,
                         std::int32_t) -> std::int32_t { return 0; };
    // A missing session and a missing function give the same code. The user data may be null, as
    // it is only handed back to the callback.
    EXPECT_EQ(api.NDevice_SetCallback(nullptr, transfer, nullptr, 0), DA_E_HANDLE);
    EXPECT_EQ(api.NDevice_SetCallback(m_session, nullptr, nullptr, 0), DA_E_HANDLE);
    EXPECT_EQ(api.NDevice_SetCallback(m_session, transfer, nullptr, 0), 0);
    EXPECT_EQ(api.NDevice_PlugwatchSetCallback(m_session, nullptr, nullptr, 0), DA_E_HANDLE);
    EXPECT_EQ(api.NDevice_PlugwatchSetCallback(m_session, connection, nullptr, 0), 0);
    EXPECT_EQ(api.NDevice_IsInvalidOperation(), DA_E_UNSUPPORTED);
    EXPECT_EQ(api.NDevice_UpdateSW(), 0);
}
} // namespace

namespace
{
TEST_F(Session, StaleAndForeignHandlesAreRefused)
{
    Open();
    plugmate->devices = {MassStorageRecord()};
    // Keeps the value of the handle past Close, to use it after the session is gone.
    DeviceSession stale = m_session;
    Close();
    std::int32_t count = -1;
    DeviceInfo device = MassStorageRecord();
    // A non-null address that was never a session. It has to be refused just like the closed one,
    // so a null check alone is not enough.
    int notASession = 0;
    for (DeviceSession handle : {stale, static_cast<DeviceSession>(&notASession)})
    {
        EXPECT_EQ(api.NDevice_GetNum(handle, 0, &count), DA_E_INVALIDARG);
        EXPECT_EQ(api.NDevice_SetCurrent(handle, &device, 0), DA_E_INVALIDARG);
        EXPECT_EQ(api.NDevice_DeleteFile(handle, u"x"), DA_E_INVALIDARG);
        EXPECT_EQ(api.NDeviceMonitor_Create(handle, 0, nullptr, nullptr), nullptr);
        // Answers 0 for an invalid session, whereas a null monitor in a live session is an error.
        // The two calls without a result only have to return.
        EXPECT_EQ(api.NDeviceMonitor_Start(handle, nullptr, 0), 0);
        api.NDeviceMonitor_Destroy(handle, nullptr);
        EXPECT_EQ(api.CreateSession(&handle, nullptr, nullptr), nullptr);
        api.NDevice_Destroy(handle, 0);
    }

    // A worker session is refused once destroyed, and a facade session is none.
    Open();
    void* worker = api.CreateSession(&m_session, nullptr, nullptr);
    ASSERT_TRUE(worker);
    TransferItemHead item{};
    item.lDirection = 2;
    // Worker sessions and facade sessions are told apart: a live handle of one sort is not
    // accepted as the other.
    EXPECT_EQ(api.RunThread(m_session, &item), 0);
    EXPECT_EQ(api.CancelSession(m_session), 0);
    EXPECT_EQ(api.CancelSession(worker), 1);
    api.DestroySession(worker);
    EXPECT_EQ(api.CancelSession(worker), 0);
    EXPECT_EQ(api.RunThread(worker, &item), 0);
    // Destroying the same worker a second time has to be a call without effect.
    api.DestroySession(worker);
}
} // namespace
