#pragma once

// The media library's tests: the profile loaded over the real PIM store,
// media files that ffmpeg makes (made once per test program, copied into
// each test's own folders), and the managers the main window keeps.

#include "app/settings/ComMediaMgt.h"
#include "platform/device/simulated_backend.h"
#include "platform/wpd/simulated_backend.h"
#include "settings_fixture.h"

#include <string>
#include <vector>

namespace tsy_settings_test
{
enum class MediaFile
{
    Song,    // an MP3 tone without tags
    Picture, // a small JPEG
    Video,   // a short MP4
};

// Copies a made file to the path (folders made), returning the path.
stdfs::path PutMedia(MediaFile kind, const stdfs::path& path);

// Writes title and album into an audio file through the metadata service.
bool TagThroughMetadataService(const stdfs::path& file, const std::u16string& title,
                               const std::u16string& album);

// The names of a section's items, in order, as "name" or "counted name".
std::vector<std::u16string> ItemNames(const MediaSection& section, bool counted = false);

// The device manager over the real device facade ("Portprobe", loaded by
// name) and the simulated phone of testing/device: the phone's record and
// drives as the facade reports them.
class FacadeDeviceMgt : public IDeviceMgtLink
{
public:
    ~FacadeDeviceMgt() override;
    // The phone of the record becomes the facade's current phone, with the
    // drives the facade reports; false when the facade refuses it. (The
    // facade lists phones through the maker's USB helper, which this
    // system does not have: the test names the phone as the helper would.)
    bool Connect(const DeviceInfo& info);
    void Disconnect();

    std::shared_ptr<const DeviceEntry> GetCurrentDevice() override { return m_device; }
    bool GetIsSupportedDualVolumes() override { return dual; }
    bool HasExternalDrive() override { return m_device && m_device->GetExternalDrive() != nullptr; }
    bool IsQuillonPhone() override { return false; }
    bool SetCurrentDrive(const DriveInfo& drive) override;
    void* GetFacadeModule() override { return m_hFacade; }
    void* GetFacadeSession() override { return m_pSession; }

    bool dual = false;

private:
    void* m_hFacade = nullptr;
    void* m_pSession = nullptr;
    std::shared_ptr<DeviceEntry> m_device;
};

class MediaTest : public SettingsTest
{
protected:
    MediaTest() : SettingsTest(false) {}
    void SetUp() override;
    void TearDown() override;

    stdfs::path Music() const { return HomeFolder() / "Music"; }
    stdfs::path Pictures() const { return HomeFolder() / "Pictures"; }
    stdfs::path Videos() const { return HomeFolder() / "Videos"; }
    // Makes the PC managers and waits for their file-cache scans, then
    // builds each tree again from what the scans found.
    void CreatePCManagers();
    CComMediaMgt& PC(INT32 kind) { return *GetMediaMgt(enumMediaSide_PC, kind); }
    CComMediaMgt& Phone(INT32 kind) { return *GetMediaMgt(enumMediaSide_Device, kind); }
    // Loads the simulated phone (device tree and portable device) and
    // connects it through the facade as mass storage or portable device;
    // the phone's internal storage folder on the disk is PhoneVolume().
    // Objects added to the phone's portable-device side are fixture text
    // appended to the simulated phone's own.
    void ConnectPhone(const std::u16string& link, const std::string& moreObjects = {});
    stdfs::path PhoneVolume() const { return m_phoneVolume; }

    FacadeDeviceMgt m_facade;
    std::shared_ptr<platform::device::SimulatedBackend> m_deviceTree;
    std::shared_ptr<platform::wpd::SimulatedBackend> m_phones;
    stdfs::path m_phoneVolume;
};
} // namespace tsy_settings_test
