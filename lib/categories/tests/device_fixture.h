/*
 * Puts a simulated phone under the device layer and gives tests category sessions over it. SetUp
 * installs the devices, loads the facade and looks up its functions. Connect() then makes the
 * phone current in one kind and returns the source description that OpenOnPhone() needs.
 * PhoneFile(), OnPhone() and PutOnPhone() reach the same storage without a session, so a test can
 * prepare files and check what a session really did. The facade, the device session and the
 * backends are shared state, which TearDown releases in a fixed order.
 */
#pragma once

// Category sessions over the simulated phone of testing/device, reached
// through the real device facade loaded by name from the program folder,
// as the main program hands it to the category library: the phone's
// internal storage as a mass-storage drive and as a portable device.

#include "lib/categories/model/ShelverTypes.h"
#include "lib/device/facade/Portprobe.h"
#include "platform/device/device_tree.h"
#include "platform/device/identity.h"
#include "platform/device/simulated_backend.h"
#include "shelver_fixture.h"
#include "testing/device/simulated_devices.h"
#include "testing/device/simulated_phone.h"

namespace shelver_test
{
// Selects the path to the phone: a drive letter for mass storage, persistent object IDs for the
// portable device. The helpers take it as a parameter, so one test body can run for both.
enum class PhoneKind
{
    MassStorage,
    Portable,
};

inline const char* KindName(PhoneKind kind)
{
    return kind == PhoneKind::MassStorage ? "mass storage" : "portable device";
}

class DeviceTest : public ShelverTest
{
protected:
    void SetUp() override
    {
        ShelverTest::SetUp();
        std::string error;
        m_devices = platform::device::SimulatedBackend::FromFile(
            corvana::testing::DeviceFixturePath("phone.fixture"),
            (m_root.Root() / "volumes").string(), &error);
        ASSERT_TRUE(m_devices) << error;
        // The backend has to be in place before Snapshot() below, which reads the device tree the
        // drive letter comes from.
        platform::device::SetBackend(m_devices);
        m_phones = corvana::testing::LoadPhones("phone_mtp.fixture",
                                                (m_root.Root() / "phone-data").string());
        ASSERT_TRUE(m_phones);
        m_facade = platform::module::LoadLibrary(u"Portprobe");
        ASSERT_TRUE(m_facade) << platform::module::GetLastLoadError();
        // decltype reads only the declaration in the header. The types therefore match it, while
        // the functions themselves come from the loaded module.
        m_create = Facade<decltype(&NDevice_Create)>("NDevice_Create");
        m_destroy = Facade<decltype(&NDevice_Destroy)>("NDevice_Destroy");
        m_setCurrent = Facade<decltype(&NDevice_SetCurrent)>("NDevice_SetCurrent");
        m_setProperty = Facade<decltype(&NDevice_SetProperty)>("NDevice_SetProperty");
        ASSERT_TRUE(m_create && m_destroy && m_setCurrent && m_setProperty);
        const platform::device::DeviceTree tree = platform::device::Snapshot();
        const auto internal = tree.Find(platform::device::VolumeInstanceId(
            "USBSTOR\\DISK&VEN_Corvana&PROD_RW512_Storage&REV_1.00\\A1B2C3D4E5&0", 1));
        // Without a drive letter there would be no path for the mass-storage kind, so the setup
        // stops here.
        ASSERT_TRUE(internal && internal->driveLetter);
        m_drive = U16(platform::device::DriveRoot(internal->driveLetter));
        // m_volume is the real folder behind the storage, used for direct file access. m_drive is
        // the same storage as the device layer names it.
        m_volume = *m_devices->FolderOf("phone.internal");
    }

    void TearDown() override
    {
        ShelverTest::TearDown();
        // Null unless the test called UseFaultyFacade().
        if (m_faulty != nullptr)
        {
            platform::module::FreeLibrary(m_faulty);
        }
        m_sessions.clear();
        if (m_device != nullptr)
        {
            // m_destroy points into the facade module, so the device session must go before that
            // module is freed. The backends are taken away last, when nothing above uses them any
            // more.
            m_destroy(m_device, 0);
        }
        platform::module::FreeLibrary(m_facade);
        platform::wpd::SetBackend(nullptr);
        platform::device::SetBackend(nullptr);
    }

    template <typename Function>
    Function Facade(const char* name)
    {
        return platform::module::GetProc<Function>(m_facade, name);
    }

    // The facade's session with the phone current in that kind, and the
    // source description of a category session over its internal storage.
    SourceInfo Connect(PhoneKind kind)
    {
        // A second call destroys the previous device session. A SourceInfo from an earlier call
        // then holds a dead handle and must not be used again.
        if (m_device != nullptr)
        {
            m_destroy(m_device, 0);
        }
        std::int32_t error = 0;
        m_device = m_create(0, nullptr, 0, &error);
        EXPECT_NE(m_device, nullptr);
        DeviceInfo device{};
        // The prefix tells the kinds apart: "MSC:" is followed by the drive root, "MTP:" by the
        // device ID of the portable phone.
        const std::u16string id = kind == PhoneKind::MassStorage
                                      ? u"MSC:" + m_drive
                                      : u"MTP:" + m_phones->DeviceId("phone");
        Put(device.wszDeviceId_Halden, id);
        EXPECT_EQ(m_setCurrent(m_device, &device, 0), 0);
        SourceInfo info{};
        if (kind == PhoneKind::MassStorage)
        {
            // Only mass storage has a drive to set. The portable device names its storage by
            // persistent ID instead, in the same wszStoragePath field.
            DriveInfo drive{};
            Put(drive.wszDriveId, m_drive);
            EXPECT_EQ(m_setProperty(m_device, nullptr, 5, &drive, 0), 0);
            Put(info.wszStoragePath, m_drive);
        }
        else
        {
            Put(info.wszStoragePath, *m_phones->PersistentId("phone/Phone"));
        }
        Put(info.wszDevicePath, id);
        // The session sets the kind from the path; a view alone needs it given.
        info.dwSourceKind = kind == PhoneKind::MassStorage ? enumCategorySourceKind_MassStorage
                                                           : enumCategorySourceKind_PortableDevice;
        // Both handles travel as plain integers and stay owned by the fixture, so the description
        // is valid only while the test runs.
        info.ullDeviceModule = reinterpret_cast<std::uintptr_t>(m_facade);
        info.ullDevice = reinterpret_cast<std::uintptr_t>(m_device);
        return info;
    }

    // A category session over the phone; destroyed with the test.
    void* OpenOnPhone(const SourceInfo& info, const char16_t* scan = u"/Music",
                      const char16_t* playlists = u"/Playlists",
                      const char16_t* extension = u".pls")
    {
        // The scan folder fills two arguments. On failure the null is returned without being
        // recorded, so the caller has to check it.
        void* session = api.Create(&info, scan, scan, u".mp3;.pls", playlists, extension, 1, 1, 0);
        if (session != nullptr)
        {
            m_sessions.push_back(session);
            // The root is updated at once, so the caller gets a session that has already read the
            // phone.
            api.Update(session, api.GetRootID(session), 1);
        }
        return session;
    }

    // The bytes of a file of the phone's internal storage.
    std::string PhoneFile(PhoneKind kind, const std::string& relative)
    {
        if (kind == PhoneKind::MassStorage)
        {
            return Read(stdfs::path(m_volume) / relative);
        }
        const auto content = m_phones->Content("phone/Phone/" + relative);
        // A missing file gives a readable text, so a comparison fails with a clear message and no
        // empty optional is read.
        return content ? *content : std::string("(missing)");
    }
    bool OnPhone(PhoneKind kind, const std::string& relative)
    {
        return kind == PhoneKind::MassStorage
                   ? stdfs::exists(stdfs::path(m_volume) / relative)
                   : m_phones->PersistentId("phone/Phone/" + relative).has_value();
    }
    void PutOnPhone(PhoneKind kind, const std::string& relative, const std::string& bytes)
    {
        if (kind == PhoneKind::MassStorage)
        {
            const stdfs::path path = stdfs::path(m_volume) / relative;
            // Missing parent folders are created first, because opening the stream would fail
            // without them.
            stdfs::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << bytes;
        }
        else
        {
            ASSERT_TRUE(m_phones->AddFile("phone/Phone/" + relative, bytes));
        }
    }

    // The source with the facade that makes faults on request
    // (faulty_facade.cpp) in place of the real one.
    SourceInfo UseFaultyFacade(SourceInfo info)
    {
        // Overwriting lets a test call this twice; copy_file would otherwise throw on the existing
        // file.
        stdfs::copy_file(stdfs::path(CORVANA_TEST_MODULE_DIR) / "faulty_facade" / "FaultyFacade.so",
                         m_root.ProgramFolder() / "FaultyFacade.so",
                         stdfs::copy_options::overwrite_existing);
        m_faulty = platform::module::LoadLibrary(u"FaultyFacade");
        EXPECT_TRUE(m_faulty);
        // The module may stay loaded from an earlier test: no fault yet.
        Faulty<void (*)(DeviceResult, int)>("FaultyFacade_Set")(DA_S_OK, 0);
        Faulty<void (*)(bool)>("FaultyFacade_FailFilledPlaylists")(false);
        // Only the module is exchanged. The device handle in the description is still the one the
        // real facade made.
        info.ullDeviceModule = reinterpret_cast<std::uintptr_t>(m_faulty);
        return info;
    }
    template <typename Function>
    Function Faulty(const char* name)
    {
        // Works only after UseFaultyFacade(), since m_faulty is null until then.
        return platform::module::GetProc<Function>(m_faulty, name);
    }

    template <std::size_t N>
    static void Put(WCHAR (&field)[N], std::u16string_view text)
    {
        // Clearing the whole field first removes any earlier text and supplies the terminator. At
        // most N - 1 characters are copied: in a field of 4, "abcdef" becomes "abc" and a zero, so
        // a longer text is cut without notice.
        std::fill(std::begin(field), std::end(field), u'\0');
        std::copy_n(text.begin(), std::min(text.size(), N - 1), field);
    }

    std::shared_ptr<platform::device::SimulatedBackend> m_devices;
    std::shared_ptr<platform::wpd::SimulatedBackend> m_phones;
    HMODULE m_facade = nullptr;
    HMODULE m_faulty = nullptr;
    DeviceSession m_device = nullptr;
    // These pointers lead into m_facade and are valid only while it stays loaded.
    decltype(&NDevice_Create) m_create = nullptr;
    decltype(&NDevice_Destroy) m_destroy = nullptr;
    decltype(&NDevice_SetCurrent) m_setCurrent = nullptr;
    decltype(&NDevice_SetProperty) m_setProperty = nullptr;
    std::u16string m_drive;
    std::string m_volume;
};
} // namespace shelver_test
