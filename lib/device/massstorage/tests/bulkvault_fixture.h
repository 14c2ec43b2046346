/*
 * Gives each test a loaded phone, a file-system handle and a folder standing for the PC. A file on
 * the phone has two spellings: OnPhone gives the drive-letter path that the NMass functions take,
 * and Native gives the host path through which a test prepares and checks the file without them.
 * The devices must be loaded before the snapshot, since the drive letter is read from it.
 */
#pragma once

// A simulated phone whose internal storage is a test folder, and a
// file-system object to work on it.

#include "lib/device/massstorage/Bulkvault.h"
#include "platform/base/text.h"
#include "platform/device/device_queries.h"
#include "platform/device/device_service.h"
#include "platform/device/identity.h"
#include "testing/device/simulated_devices.h"

#include <fstream>
#include <sstream>
#include <string>

class PhoneVolumeTest : public corvana::testing::SimulatedDevicesTest
{
protected:
    void SetUp() override
    {
        SimulatedDevicesTest::SetUp();
        LoadDevices("phone.fixture");
        m_fs = NMass_CreateFileSysHandle();
        const platform::device::DeviceTree tree = platform::device::Snapshot();
        const auto internal = tree.Find(platform::device::VolumeInstanceId(
            "USBSTOR\\DISK&VEN_Corvana&PROD_RW512_Storage&REV_1.00\\A1B2C3D4E5&0", 1));
        // A failure here leaves SetUp at once and the test body does not run, but TearDown still
        // does and destroys the handle made above.
        ASSERT_TRUE(internal && internal->driveLetter);
        m_drive = platform::base::Utf8ToUtf16(platform::device::DriveRoot(internal->driveLetter));
        m_folder = *Devices().FolderOf("phone.internal");
        m_pc = platform::base::Utf8ToUtf16(Root()) + u"/pc";
        std::filesystem::create_directories(Root() + "/pc");
    }
    void TearDown() override
    {
        NMass_DestroyFileSysHandle(m_fs);
        SimulatedDevicesTest::TearDown();
    }

    // "E:\" + relative, and the same file in the volume's folder.
    std::u16string OnPhone(std::u16string_view relative) const
    {
        return m_drive + std::u16string(relative);
    }
    std::string Native(std::string_view relative) const
    {
        return m_folder + "/" + std::string(relative);
    }
    std::u16string OnPc(std::u16string_view name) const
    {
        return m_pc + u"/" + std::u16string(name);
    }

    static void Write(const std::string& path, const std::string& content)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // a copy started next sees the whole content.
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string Read(const std::string& path)
    {
        // A file that is missing or cannot be opened reads as an empty string, just like an empty
        // file.
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static std::string U8(std::u16string_view text) { return platform::base::Utf16ToUtf8(text); }
    static std::u16string U16(std::string_view text) { return platform::base::Utf8ToUtf16(text); }

    void* m_fs = nullptr;
    std::u16string m_drive;
    std::string m_folder;
    std::u16string m_pc;
};
