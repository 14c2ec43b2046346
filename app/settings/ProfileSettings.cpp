// The current profile's settings the program asks for: auto sync, contacts
// sync, the volume, the settings a new version or a restore brings, and the
// auto-sync setting of a phone's own folder.

#include "app/settings/ProfileMgt.h"
#include "app/settings/SettingsFolders.h"
#include "app/ui/support/TextHelpers.h"
#include "platform/config/profile.h"
#include "platform/fs/paths.h"

#include <filesystem>
#include <system_error>

namespace
{
using Guard = std::lock_guard<std::recursive_mutex>;
} // namespace

bool CProfileMgt::IsAutoSync()
{
    Guard guard(m_lock);
    bool on = false;
    // Reads as off before a profile is loaded, when the setting is missing and when it is stored
    // as false; callers cannot tell these apart.
    return m_pProfileSettings && m_pProfileSettings->GetValue(u"IsAutoSync", &on) && on;
}

bool CProfileMgt::IsSupportPIMSync()
{
    Guard guard(m_lock);
    const std::shared_ptr<const DeviceEntry> device = CurrentDevice();
    std::u16string models;
    if (device == nullptr || !m_pApplicationSettings ||
        !m_pApplicationSettings->GetValue(u"SupportPIMSyncModels", &models))
    {
        return false;
    }
    // The setting is one string of models separated by semicolons, checked against the model name
    // in the current phone's record.
    return IsInList(models.c_str(), device->Info().wszModel, u";");
}

void CProfileMgt::SetDeviceVolume(bool internal)
{
    Guard guard(m_lock);
    IDeviceMgtLink* devices = GetDeviceMgtLink();
    const std::shared_ptr<const DeviceEntry> device = CurrentDevice();
    if (devices == nullptr || device == nullptr)
    {
        return;
    }
    const DriveInfo* drive = internal ? device->GetInternalDrive() : device->GetExternalDrive();
    // A phone without a drive of the wanted kind keeps its current drive: asking for the memory
    // card when no "Lun1" drive is listed changes nothing.
    if (drive != nullptr)
    {
        devices->SetCurrentDrive(*drive);
    }
}

bool CProfileMgt::UpgradeProfileSettings()
{
    Guard guard(m_lock);
    if (!m_pProfileSettings)
    {
        return false;
    }
    std::u16string version;
    // A version in the profile's own file marks the upgrade as done, so a second call changes
    // nothing and still reports success.
    if (m_pProfileSettings->HasUserValue(u"CurrentTSYVersion", &version))
    {
        return true;
    }
    NewProfileFolders folders{};
    // The podcast folder goes in before the version. If this step fails, the version stays
    // unwritten and the next call tries again.
    if (!GetDefaultMediaFolders(&folders) ||
        !m_pProfileSettings->SetValue(u"PodcastRootPath", folders.wszPodcast))
    {
        return false;
    }
    // Writing the template's version copies its setting into the file.
    return m_pProfileSettings->GetValue(u"CurrentTSYVersion", &version) &&
           m_pProfileSettings->SetValue(u"CurrentTSYVersion", version.c_str());
}

void CProfileMgt::ResetBackupSettings(CConfigurationProvider* provider)
{
    if (provider == nullptr)
    {
        return;
    }
    Guard guard(m_lock);
    // The type of each literal picks the SetValue overload: LONG, bool or double. Results are
    // ignored, so one failed write does not stop the ones after it.
    provider->SetValue(u"BackupReminder", LONG{0});
    provider->SetValue(u"IsBackupReminder", true);
    provider->SetValue(u"BackupReminderDateTime", 0.0);
    provider->SetValue(u"FirstLinkToiTunesSetting", true);
    NewProfileFolders folders{};
    // When the default folders cannot be found, the provider keeps the backup path it had.
    if (GetDefaultMediaFolders(&folders))
    {
        provider->SetValue(u"BackupRootPath", folders.wszBackup);
    }
}

bool ImportAutoSyncSetting(CConfigurationProvider* provider)
{
    if (provider == nullptr)
    {
        return false;
    }
    std::u16string mapped;
    bool setting = false;
    if (!provider->GetValue(u"MappedFolder", &mapped) || mapped.empty() ||
        !provider->GetValue(u"IsAutoSync", &setting))
    {
        return false;
    }
    const std::u16string ini = JoinFolder(mapped, u"Default.ini");
    constexpr char16_t kSection[] = u"Additional Profile Info";
    std::error_code error;
    if (std::filesystem::exists(platform::fs::PathFromWide(ini), error))
    {
        // A number above 0 counts as on; 0, a negative number or a missing key counts as off. With
        // 1 in the file and false in the profile, the two differ, so the profile is changed and
        // saved.
        const bool on = static_cast<INT>(platform::config::GetPrivateProfileInt(
                            kSection, u"IsAutoSync", 0, ini.c_str())) > 0;
        // The profile takes the switch at once, not when the program ends.
        return on == setting || (provider->SetValue(u"IsAutoSync", on) && provider->Save());
    }
    return platform::config::WritePrivateProfileString(kSection, u"IsAutoSync",
                                                       setting ? u"1" : u"0", ini.c_str()) != FALSE;
}

std::u16string ReadStringSetting(INT32 kind, const WCHAR* key)
{
    CProfileMgt* profiles = CProfileMgt::GetInstance();
    // Held from fetching the provider to reading it, since Unload on another thread could
    // otherwise destroy the object in between. The lock is re-entrant, so a caller already holding
    // it may call this.
    std::lock_guard guard(profiles->GetLock());
    std::u16string value;
    if (CConfigurationProvider* provider = profiles->GetCConfigurationProvider(kind))
    {
        provider->GetValue(key, &value);
    }
    return value;
}

bool SaveProfileSettings()
{
    CProfileMgt* profiles = CProfileMgt::GetInstance();
    std::lock_guard guard(profiles->GetLock());
    CConfigurationProvider* profile =
        profiles->GetCConfigurationProvider(enumConfigurationKind_Profile);
    return profile != nullptr && profile->Save();
}
