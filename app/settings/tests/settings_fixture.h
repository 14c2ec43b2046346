#pragma once

// What the settings tests share: a tree of the test's own with the
// installed defaults copied into its program folder, the PIM store opened
// the way the program opens it, a device manager that holds the phone a
// test connects, and the settings files as an independent XML reader
// (Python's xml.etree) sees them.

#include "app/settings/ProfileMgt.h"
#include "app/settings/ProgramLinks.h"
#include "platform/com/com_ptr.h"
#include "server/pim/PlanwellLib.h"
#include "testing/scoped_root.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tsy_settings_test
{
namespace stdfs = std::filesystem;

std::string U8(std::u16string_view text);
std::u16string U16(std::string_view text);
std::string ReadFile(const stdfs::path& path);
void WriteFile(const stdfs::path& path, const std::string& bytes);

// One setting as the reader saw it.
struct ReadSetting
{
    std::string serializeAs;
    std::string value;                // a String setting's text
    std::string namespaces;           // an Xml setting's "xsi|xsd" declarations
    std::vector<std::string> entries; // an Xml setting's strings
};
struct ReadDocument
{
    bool ok = false;
    std::string declaration; // "1.0 utf-8"
    std::string section;
    std::vector<std::string> order; // setting names in file order
    std::map<std::string, ReadSetting> settings;
};
ReadDocument ReadSettingsFile(const stdfs::path& path);

// A settings file of one section with the given String settings.
std::string SettingsText(const std::string& section,
                         const std::vector<std::pair<std::string, std::string>>& settings);

// The PIM store, created by CLSID and opened on "pim.db" of the test's tree.
class TestPimStore : public IPimStoreLink
{
public:
    bool Open(const stdfs::path& database);
    IPimManagement* GetPimManagement() override { return m_management.Get(); }
    IProfileAccess* GetProfileAccess() override { return m_access.Get(); }
    bool SetCurrentProfile(const WCHAR* profileId) override;

    // The profiles the store lists, as (id, name, IMEI).
    std::vector<ProfileInfo> Profiles();
    std::u16string current;

private:
    platform::com::ComPtr<IPimManagement> m_management;
    platform::com::ComPtr<IProfileAccess> m_access;
};

// The phone a test has connected, with its drives.
class TestDeviceMgt : public IDeviceMgtLink
{
public:
    // A phone of the model and serial with an internal drive and, when
    // asked, a memory card.
    void Connect(const std::u16string& model, const std::u16string& serial, bool card = false);
    void Disconnect() { m_device.reset(); }
    void RemoveCard();

    std::shared_ptr<const DeviceEntry> GetCurrentDevice() override { return m_device; }
    bool GetIsSupportedDualVolumes() override { return dual; }
    bool HasExternalDrive() override;
    bool IsQuillonPhone() override { return quillon; }
    bool SetCurrentDrive(const DriveInfo& drive) override;
    void* GetFacadeModule() override { return facadeModule; }
    void* GetFacadeSession() override { return facadeSession; }

    std::shared_ptr<DeviceEntry> Device() { return m_device; }

    bool dual = false;
    bool quillon = false;
    std::u16string currentDrive; // the drive id last made current
    void* facadeModule = nullptr;
    void* facadeSession = nullptr;

private:
    std::shared_ptr<DeviceEntry> m_device;
};

// A test's own tree: the installed defaults in its program folder, the PIM
// store open and the fake device manager registered. The profile manager
// is unloaded when the test ends.
class SettingsTest : public ::testing::Test
{
protected:
    // With a program folder of its own the test may change the installed
    // defaults; without, the built program folder is used as installed.
    explicit SettingsTest(bool ownProgramFolder = true) : m_root(ownProgramFolder) {}
    void SetUp() override;
    void TearDown() override;

    stdfs::path ProgramFolder() const;
    // The user data folder of the test's tree.
    stdfs::path DataFolder() const;
    stdfs::path HomeFolder() const { return m_root.Root() / "home"; }
    // Replaces the installed defaults with a file of these application settings.
    void InstallAppSettings(const std::vector<std::pair<std::string, std::string>>& settings,
                            const std::vector<std::string>& supportedDevices);
    CProfileMgt& Profiles() { return *CProfileMgt::GetInstance(); }
    CConfigurationProvider& Application();
    CConfigurationProvider& Profile();
    std::u16string ProfileValue(const WCHAR* key);
    std::u16string ApplicationValue(const WCHAR* key);

    corvana::testing::ScopedRoot m_root;
    TestPimStore m_store;
    TestDeviceMgt m_devices;
};

// Runs a case in a child process that keeps root's name but loses its
// power to read and write past permission bits, as an ordinary user's
// process. The body's answer is the child's exit code; a system that
// cannot drop the power gives nullopt (the test skips).
std::optional<int> RunWithoutFileOverride(const std::function<int()>& body);
} // namespace tsy_settings_test
