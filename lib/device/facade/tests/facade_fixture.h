/*
 * Gives each facade test a fresh simulated environment and a session to drive. SetUp builds a root
 * folder, puts the fake libraries in it, loads the simulated devices, fills the api table and
 * fetches pointers to the fakes' state. Open then creates a session, gives it the TestClock and
 * waits for the phone SDK, so a test can steer and inspect the session's waits. TearDown closes
 * the session first and then releases the libraries, the backends and the root, an order that
 * matters because each step relies on what goes later.
 */
#pragma once

// The device facade's exports, bound one by one as the main program binds
// them (the library's code is linked in, so that a test can look into a
// session through its handle), over the simulated phone of testing/device
// (its disks in the device tree, its MTP side as the portable-device
// backend) and the tests' own Plugmate, Dialbridge and Firmstub in the
// test's program folder.

#include "lib/device/facade/Portprobe.h"
#include "lib/device/facade/Session.h"
#include "lib/device/facade/tests/fake_outside.h"
#include "lib/device/portable/Portawrap.h"
#include "platform/base/text.h"
#include "platform/device/device_service.h"
#include "platform/device/device_tree.h"
#include "platform/device/identity.h"
#include "platform/device/simulated_backend.h"
#include "platform/fs/known_folders.h"
#include "platform/module/library.h"
#include "platform/msg/atoms.h"
#include "platform/msg/queue.h"
#include "platform/sync/wait.h"
#include "testing/device/simulated_devices.h"
#include "testing/device/simulated_phone.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The one list behind both the FacadeApi members and their binding in SetUp, so a name added here
// gets both. Each name is used as an identifier, so its spelling must match the declared function
// exactly, odd ones included.
#define PORTPROBE_EXPORTS(X)                                                                       \
    X(NDevice_Create)                                                                              \
    X(NDevice_Destroy)                                                                             \
    X(NDevice_GetNum)                                                                              \
    X(NDevice_GetDeviceByIndex)                                                                    \
    X(NDevice_SetCurrent)                                                                          \
    X(NDevice_GetNumOfDrive)                                                                       \
    X(NDevice_GetDriveByIndex)                                                                     \
    X(NDevice_GetDriveFreeSpace)                                                                   \
    X(NDevice_EjectDevice)                                                                         \
    X(NDevice_IsInvalidDevice)                                                                     \
    X(NDevice_IsInvalidOperation)                                                                  \
    X(NDevice_UpdateSW)                                                                            \
    X(NDevice_SetProperty)                                                                         \
    X(NDevice_GetProperty)                                                                         \
    X(NDevice_SetCallback)                                                                         \
    X(NDevice_PlugwatchSetCallback)                                                                \
    X(NDevice_CreateFolder)                                                                        \
    X(NDevice_RenameFolder)                                                                        \
    X(NDevice_DeleteFolder)                                                                        \
    X(NDevice_CreateFile)                                                                          \
    X(NDevice_RenameFile)                                                                          \
    X(NDevice_DeleteFile)                                                                          \
    X(NDevice_CopyFile)                                                                            \
    X(NDevice_StreamCreate)                                                                        \
    X(NDevice_StreamCreateEx)                                                                      \
    X(NDevice_StreamDestory)                                                                       \
    X(NDevice_Read)                                                                                \
    X(NDevice_Write)                                                                               \
    X(NDevice_Seek)                                                                                \
    X(NDevice_StartScan)                                                                           \
    X(NDevice_ScanNext)                                                                            \
    X(NDevice_EndScan)                                                                             \
    X(NDevice_SearchObject)                                                                        \
    X(NDevice_GetFileById)                                                                         \
    X(NDevice_GetFileProperty)                                                                     \
    X(NDevice_IsBusy)                                                                              \
    X(NDevice_GetMetadata)                                                                         \
    X(NDevice_SetMetadata)                                                                         \
    X(NDevice_PLACreate)                                                                           \
    X(NDevice_PLADelete)                                                                           \
    X(NDevice_PLARename)                                                                           \
    X(NDevice_PLAGetName)                                                                          \
    X(NDevice_PLAEnumBegin)                                                                        \
    X(NDevice_PLAEnumNext)                                                                         \
    X(NDevice_PLAEnumEnd)                                                                          \
    X(NDevice_PLAGetItemCount)                                                                     \
    X(NDevice_PLAGetItemAt)                                                                        \
    X(NDevice_PLAReplaceItems)                                                                     \
    X(NDevice_PLASetPlugin)                                                                        \
    X(NDevice_PLAGetAttribute)                                                                     \
    X(NDeviceMonitor_Create)                                                                       \
    X(NDeviceMonitor_Destroy)                                                                      \
    X(NDeviceMonitor_Start)                                                                        \
    X(NDeviceMonitor_Stop)                                                                         \
    X(CreateSession)                                                                               \
    X(DestroySession)                                                                              \
    X(RunThread)                                                                                   \
    X(CancelSession)                                                                               \
    X(GetSpeed)                                                                                    \
    X(NDevice_ModeSwitch_Start)                                                                    \
    X(NDevice_ModeSwitch)                                                                          \
    X(NDevice_ModeSwtich_DeviceRemoveCbk)                                                          \
    X(NDevice_ModeSwtich_DeviceArriveCbk)                                                          \
    X(NDevice_CheckUpdateRequest)                                                                  \
    X(NDevice_FWLUpdate)

// The facade's exports as function pointers of their declared types.
struct FacadeApi
{
// X(RunThread) becomes "decltype(&::RunThread) RunThread = nullptr;", so a changed signature is
// picked up by itself. The leading :: makes the name mean the global function and not the member
// being declared.
#define PORTPROBE_MEMBER(name) decltype(&::name) name = nullptr;
    PORTPROBE_EXPORTS(PORTPROBE_MEMBER)
#undef PORTPROBE_MEMBER
};

// The waits of the session: each asks the test how long it may really
// take (by default none: only an event already set ends it in time), and
// every wait, its answer and every sleep is written down.
// The text of a record's field, for comparing.
inline std::u16string Text(const WCHAR* field)
{
    // The conversion copies up to the first null, so the field must contain one.
    return field;
}

// Writes a text into a fixed-size field, taking the size N from the array itself, so a plain
// pointer does not compile. At most N - 1 characters are copied: "ABCDE" put in a field of 4
// leaves "ABC".
template <std::size_t N>
void Put(WCHAR (&field)[N], std::u16string_view text)
{
    // Clearing the whole field first supplies the terminator and removes the tail of a longer
    // earlier text.
    std::fill(std::begin(field), std::end(field), u'\0');
    std::copy_n(text.begin(), std::min(text.size(), N - 1), field);
}

// The clock Open puts into a session. m_lock guards the recorded lists, so a test can read them
// while another thread waits or sleeps. onWait is read without that lock, so set it while nothing
// is waiting on this clock.
class TestClock final : public Portprobe::IFacadeClock
{
public:
    // One finished wait: the length the session asked for, not the time really spent, and what the
    // wait answered.
    struct Wait
    {
        DWORD requested;
        DWORD result;
    };

    // Gets the requested length and returns how many milliseconds may really pass. It runs on the
    // waiting thread before the events are looked at and with m_lock free, so it may set one of
    // those events or call Waits.
    std::function<DWORD(DWORD requested)> onWait;

    DWORD WaitAny(const HANDLE* events, DWORD count, DWORD milliseconds) override
    {
        // Without onWait the real time is 0 and the events are just polled. The min below caps a
        // larger answer: 5000 for a request of 300 still waits at most 300.
        const DWORD real = onWait ? onWait(milliseconds) : 0;
        const DWORD result = platform::sync::WaitForMultipleObjects(count, events, FALSE,
                                                                    std::min(real, milliseconds));
        // The lock is taken after the wait has ended, so a long wait does not block a test that
        // calls Waits or Clear. It also means that a wait still under way is not in the list yet.
        std::lock_guard guard(m_lock);
        m_waits.push_back({milliseconds, result});
        return result;
    }
    void Sleep(DWORD milliseconds) override
    {
        // Returns at once and only notes the length, so the session's pauses cost the test no
        // time.
        std::lock_guard guard(m_lock);
        m_sleeps.push_back(milliseconds);
    }
    bool WaitSettled(DWORD milliseconds) override
    {
        // Notes the length and answers true at once, so the caller always goes on as if the wait
        // had succeeded.
        std::lock_guard guard(m_lock);
        m_settles.push_back(milliseconds);
        return true;
    }

    std::vector<Wait> Waits()
    {
        // Returns a copy made under the lock, which the test can walk through while the session
        // adds more waits.
        std::lock_guard guard(m_lock);
        return m_waits;
    }
    // The result of the first wait of that length, or nothing.
    std::optional<DWORD> ResultOf(DWORD requested)
    {
        std::lock_guard guard(m_lock);
        // The list is in the order the waits ended. With {300, 258} followed by {300, 0} a search
        // for 300 gives 258, so call Clear first to see the result of a later wait.
        for (const Wait& wait : m_waits)
        {
            if (wait.requested == requested)
            {
                return wait.result;
            }
        }
        return std::nullopt;
    }
    void Clear()
    {
        // Empties the records between two steps of a test. onWait stays as it was set.
        std::lock_guard guard(m_lock);
        m_waits.clear();
        m_sleeps.clear();
        m_settles.clear();
    }
    std::vector<DWORD> Sleeps()
    {
        std::lock_guard guard(m_lock);
        return m_sleeps;
    }

private:
    std::mutex m_lock;
    std::vector<Wait> m_waits;
    std::vector<DWORD> m_sleeps;
    std::vector<DWORD> m_settles;
};

// Base of the facade tests. The api pointers and the pointers to the fakes' state are null until
// SetUp has run, and a test that needs a session calls Open itself.
class FacadeTest : public ::testing::Test
{
protected:
    // Record below puts kProductId in each device record. kConnection is the number its
    // DeviceId_KZR text "7" stands for, so the two must change together.
    static constexpr std::int32_t kProductId = 0x3c4d;
    static constexpr std::uint32_t kConnection = 7;

    void SetUp() override
    {
        // The root has to exist before anything else here, since the library copies, the volumes
        // and the phone data all go into folders it provides.
        m_root.emplace(true);
        for (const char* fake : {"fake_plugmate/Plugmate.so", "fake_dialbridge/Dialbridge.so",
                                 "fake_firmstub/Firmstub.so"})
        {
            // filename() drops the fake's own subfolder, so "fake_plugmate/Plugmate.so" becomes
            // "Plugmate.so" directly in the program folder.
            const std::filesystem::path from =
                std::filesystem::path(CORVANA_TEST_MODULE_DIR) / fake;
            std::filesystem::copy_file(from, m_root->ProgramFolder() / from.filename());
        }
        LoadDeviceTree(corvana::testing::DeviceFixturePath("phone.fixture"));
        m_phones = corvana::testing::LoadPhones("phone_mtp.fixture", Root() + "/phone-data");
        ASSERT_TRUE(m_phones);

// Binds each member by the address of the linked function, so a listed export without a definition
// fails the build instead of leaving a null pointer.
#define PORTPROBE_BIND(name) api.name = &::name;
        PORTPROBE_EXPORTS(PORTPROBE_BIND)
#undef PORTPROBE_BIND
        m_plugmateModule = platform::module::LoadLibrary(u"Plugmate");
        m_phoneModule = platform::module::LoadLibrary(u"Dialbridge");
        m_firmstubModule = platform::module::LoadLibrary(u"Firmstub");
        ASSERT_TRUE(m_plugmateModule && m_phoneModule && m_firmstubModule);
        // GetProc returns the exported function and the trailing () calls it at once. What is kept
        // is the pointer to the fake's state, through which a test sets and checks the fake's
        // behaviour.
        plugmate = platform::module::GetProc<FakePlugmateStateFn>(m_plugmateModule,
                                                                  "FakePlugmate_State")();
        phone =
            platform::module::GetProc<FakePhoneStateFn>(m_phoneModule, "FakeDialbridge_State")();
        firmstub = platform::module::GetProc<FakeFirmstubStateFn>(m_firmstubModule,
                                                                  "FakeFirmstub_State")();

        // Looks up the phone's internal storage in the tree loaded above. The instance id must
        // match the one in phone.fixture, and its serial part is the same "A1B2C3D4E5" that Record
        // uses.
        const platform::device::DeviceTree tree = platform::device::Snapshot();
        const auto internal = tree.Find(platform::device::VolumeInstanceId(
            "USBSTOR\\DISK&VEN_Corvana&PROD_RW512_Storage&REV_1.00\\A1B2C3D4E5&0", 1));
        // Both parts are needed: the lines below dereference the result and build m_drive from its
        // letter.
        ASSERT_TRUE(internal && internal->driveLetter);
        m_drive = platform::base::Utf8ToUtf16(platform::device::DriveRoot(internal->driveLetter));
        m_volumeFolder = *m_devices->FolderOf("phone.internal");
    }

    void TearDown() override
    {
        // The session goes first, while the libraries and backends it may still use are in place.
        Close();
        for (HMODULE module : {m_plugmateModule, m_phoneModule, m_firmstubModule})
        {
            // TearDown also runs after a SetUp that failed an assertion, and a module may still be
            // null then.
            if (module)
            {
                platform::module::FreeLibrary(module);
            }
        }
        // The backends are set for the whole process, so both are taken out before the fixture
        // lets go of them and the next test does not meet this one's phone.
        platform::wpd::SetBackend(nullptr);
        platform::device::SetBackend(nullptr);
        m_phones.reset();
        m_devices.reset();
        // The root goes last because both backends were given folders under it.
        m_root.reset();
    }

    // Installs a simulated device tree, also in the middle of a test to replace the current one.
    // With isText the first argument is the fixture's content instead of a file path. m_drive and
    // m_volumeFolder are not read again and keep the values SetUp gave them.
    void LoadDeviceTree(const std::string& fixture, bool isText = false)
    {
        std::string error;
        const std::string volumes = Root() + "/volumes";
        m_devices = isText ? platform::device::SimulatedBackend::FromText(fixture, volumes, &error)
                           : platform::device::SimulatedBackend::FromFile(fixture, volumes, &error);
        // On failure the parser's message is shown and the backend already installed stays in use.
        ASSERT_TRUE(m_devices) << error;
        platform::device::SetBackend(m_devices);
    }

    // A session with the test's clock.
    DeviceSession Open(const DeviceFilterSet* filters = nullptr, std::int32_t flags = 0)
    {
        // The fixture holds one session at a time, so opening another ends the first and its
        // handle must no longer be used.
        Close();
        std::int32_t error = -1;
        m_session = api.NDevice_Create(flags, filters, 0, &error);
        // An ASSERT cannot be used in a function that returns a value, so a failed creation is
        // recorded here and the if below keeps the null handle from being used.
        EXPECT_TRUE(m_session);
        if (m_session)
        {
            // The clock goes in after NDevice_Create has returned, so waits finished before that
            // are not recorded. The session keeps the address of a fixture member and must
            // therefore be closed before the fixture goes.
            State().m_pClock = &clock;
            // The cases below look at a session whose phone SDK is bound.
            Portprobe::WaitForPhoneSdk(State());
        }
        return m_session;
    }
    void Close()
    {
        // Clearing the handle makes a second call harmless: a test may close the session itself,
        // and Open and TearDown still call this.
        if (m_session)
        {
            api.NDevice_Destroy(m_session, 0);
            m_session = nullptr;
        }
    }
    Portprobe::CDeviceSession& State()
    {
        // Needs an open session, since the result of SessionOf is dereferenced unchecked. The
        // shared pointer is gone once this returns, so the reference must not be kept past Close.
        return *Portprobe::SessionOf(m_session);
    }

    // The simulated phone in each of its kinds, as Plugmate lists it.
    DeviceInfo MassStorageRecord() const
    {
        // The prefix and the interface flag name the same kind and must agree. The rest of the id
        // is the drive root found by SetUp.
        DeviceInfo info = Record(u"MSC:" + m_drive);
        info.ulInterfaceFlags = DA_INTERFACE_MASS_STORAGE;
        return info;
    }
    DeviceInfo PortableRecord() const
    {
        // "phone" is the device's name in phone_mtp.fixture, and the simulated backend turns it
        // into the id used here.
        DeviceInfo info = Record(u"MTP:" + m_phones->DeviceId("phone"));
        info.ulInterfaceFlags = DA_INTERFACE_MTP;
        return info;
    }
    static DeviceInfo Record(const std::u16string& id)
    {
        // Every field not set below stays zero, the interface flags among them, which the two
        // callers fill in. The serial number and product id must not be empty or zero, or the
        // update calls refuse the record.
        DeviceInfo info{};
        Put(info.wszDeviceId_Halden, id);
        Put(info.wszSerialNumber, u"A1B2C3D4E5");
        Put(info.wszModel, u"RW512");
        Put(info.DeviceId_KZR, u"7");
        info.ulProductID = kProductId;
        return info;
    }

    // A registered message of the phone link core, broadcast in this process.
    static void Broadcast(const char16_t* name, WPARAM deviceId, LPARAM kind)
    {
        // Registering the same name gives the same message number, so a receiver that registered
        // it by name recognises the post. Posting does not wait for the message to be handled, so
        // follow it with WaitSet rather than IsSet.
        platform::msg::PostMessageW(HWND_BROADCAST, platform::msg::RegisterWindowMessageW(name),
                                    deviceId, kind);
    }
    static bool IsSet(HANDLE event)
    {
        // A timeout of 0 looks at the event without waiting, and the answer 0 means it was set.
        return platform::sync::WaitForSingleObject(event, 0) == 0;
    }
    // Waits (with a generous deadline) until the event is set.
    static bool WaitSet(HANDLE event)
    {
        // Returns as soon as the event is set. The 20 seconds are used up only when it never is,
        // and the answer is then false.
        return platform::sync::WaitForSingleObject(event, 20000) == 0;
    }

    // The device libraries' log so far.
    std::string Log() const
    {
        const auto folder = platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData);
        // The file is read anew on each call, so lines written since the last call are included.
        // If it does not exist yet, the result is an empty text.
        std::ifstream in(*folder / "Corvana" / "Corvana Tessaly" / "Log" / "DeviceAccess.log",
                         std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool Logged(const std::string& line) const
    {
        // Matches any part of the log, not just whole lines, and a line left by an earlier step of
        // the same test counts too.
        return Log().find(line) != std::string::npos;
    }

    std::string Root() const
    {
        // Usable from the start of SetUp until TearDown drops the root.
        return m_root->Root().string();
    }
    std::filesystem::path ProgramFolder() const
    {
        return m_root->ProgramFolder();
    }

    FacadeApi api;
    // Shared by all the sessions a test opens one after another, so its records run on across them
    // until Clear is called.
    TestClock clock;
    // These three come from the loaded libraries and must not be used once TearDown has freed
    // them.
    FakePlugmateState* plugmate = nullptr;
    FakePhoneState* phone = nullptr;
    FakeFirmstubState* firmstub = nullptr;
    std::u16string m_drive; // "E:\" of the phone's internal storage
    // The folder that the simulated device tree gives for "phone.internal", where a test can look
    // at the volume's files directly.
    std::string m_volumeFolder;
    std::shared_ptr<platform::device::SimulatedBackend> m_devices;
    std::shared_ptr<platform::wpd::SimulatedBackend> m_phones;
    // Null whenever no session is open, which is what Close tests.
    DeviceSession m_session = nullptr;

private:
    // Optional, so that SetUp decides when the root is made and TearDown can drop it after
    // everything that lives in it.
    std::optional<corvana::testing::ScopedRoot> m_root;
    HMODULE m_plugmateModule = nullptr;
    HMODULE m_phoneModule = nullptr;
    HMODULE m_firmstubModule = nullptr;
};
