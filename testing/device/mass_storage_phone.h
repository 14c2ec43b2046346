#pragma once

// Test support: the simulated phone of phone.fixture as a mass-storage
// phone, its internal storage mounted with a drive letter: the folder its
// files lie in, the drive root the device facade reports ("E:\"), and the
// phone pulled out and put back.

#include "platform/device/device_service.h"
#include "platform/device/identity.h"
#include "platform/device/simulated_backend.h"
#include "testing/device/simulated_devices.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace corvana::testing
{
class MassStoragePhone
{
public:
    // Loads the phone below `root` and makes it the device backend.
    explicit MassStoragePhone(const std::filesystem::path& root)
    {
        std::string error;
        m_devices = platform::device::SimulatedBackend::FromFile(
            DeviceFixturePath("phone.fixture"), (root / "volumes").string(), &error);
        if (!m_devices)
        {
            ADD_FAILURE() << error;
            return;
        }
        platform::device::SetBackend(m_devices);
        if (const auto folder = m_devices->FolderOf("phone.internal"))
        {
            m_folder = *folder;
        }
    }
    ~MassStoragePhone() { platform::device::SetBackend(nullptr); }
    MassStoragePhone(const MassStoragePhone&) = delete;
    MassStoragePhone& operator=(const MassStoragePhone&) = delete;

    bool Loaded() const { return m_devices && !m_folder.empty(); }
    // Where the internal storage's files lie.
    const std::filesystem::path& Folder() const { return m_folder; }
    // "E:\": the internal storage's drive root; empty when it has no letter.
    std::string DriveRoot() const
    {
        const platform::device::DeviceTree tree = platform::device::Snapshot();
        const auto* internal = tree.Find(platform::device::VolumeInstanceId(
            "USBSTOR\\DISK&VEN_Corvana&PROD_RW512_Storage&REV_1.00\\A1B2C3D4E5&0", 1));
        return internal && internal->driveLetter
                   ? platform::device::DriveRoot(internal->driveLetter)
                   : std::string();
    }
    bool Unplug() { return m_devices->Remove("phone"); }
    platform::device::SimulatedBackend& Devices() { return *m_devices; }

private:
    std::shared_ptr<platform::device::SimulatedBackend> m_devices;
    std::filesystem::path m_folder;
};
} // namespace corvana::testing
