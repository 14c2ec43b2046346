#pragma once

// The single owner of the program's settings: the application settings,
// the settings of the current profile (one per phone volume) and those of
// the connected phone's model. It chooses the model's settings file and
// the phone's profile when a phone connects, makes a profile for a phone
// that has none, switches between the two volume profiles of a phone with
// a memory card, and keeps the PIM store's list of profiles.
//
// Guarantees: every operation runs under one re-entrant lock, which other
// parts of the program take (GetLock) around longer sequences of settings
// calls. A profile's file lies in the user data folder whatever its name
// holds (separators and control characters are written escaped). A PIM
// profile is deleted only when its file is really gone from a folder that
// can be read.
// Limits: the device manager and the PIM store are the program's
// (ProgramLinks.h); without them the operations that need them fail.

#include "app/settings/ConfigurationProvider.h"
#include "app/settings/ProgramLinks.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A profile row of the PIM store.
struct ProfileInfo
{
    std::u16string strProfileID;
    std::u16string strIMEI; // the phone's serial number
    std::u16string strSN;   // "TSY(ZORI)" for the profiles the program makes
    std::u16string strRKDID;
    std::u16string strModel;
    std::u16string strName;
};

struct NewProfileRequest
{
    bool bIncludePodcast;
    WCHAR wszProfileName[MAX_PATH]; // gets the storage suffix on a dual-volume phone
    WCHAR wszMusicLinkLibrary[MAX_PATH];
    NewProfileFolders folders;
};

inline constexpr char16_t kInternalStorageSuffix[] = u"+Internal Storage";
inline constexpr char16_t kRemovableStorageSuffix[] = u"+Removable SD Card";

class CProfileMgt
{
public:
    static CProfileMgt* GetInstance();

    std::recursive_mutex& GetLock() { return m_lock; }
    // Null before Load and after Unload.
    CConfigurationProvider* GetCConfigurationProvider(INT32 kind);

    [[nodiscard]] bool Load();
    void Unload();

    bool SelectDeviceSettings(const DeviceEntry* device);
    // The display name of the model's entry, up to 127 characters (may be null).
    bool IsSupportedDevice(const WCHAR* model, WCHAR* displayName);
    bool SelectProfile(bool* changed, bool* found);
    bool CreateProfile(NewProfileRequest* request, const DeviceEntry* device);
    bool SwitchProfile(bool toInternal);
    // 1 internal, 2 removable, 0 a phone without two volumes, -1 none.
    INT32 GetCurrentVolumeType();
    bool GetDeviceName(WCHAR* name);
    bool GetProfileFolder(WCHAR* name);
    bool GetProfilesOfDevice(std::vector<std::shared_ptr<const ProfileInfo>>* profiles,
                             const DeviceEntry* device);
    bool ProfileFileExists(const WCHAR* name);
    bool IsAutoSync();
    bool IsSupportPIMSync();
    // 0 a fitness phone's profile, 1 another, 2 before Load, 3 without the
    // profile access, 4 when the profiles cannot be counted.
    INT32 IsQuillonProfile();
    bool GetProfileConfigPath(const WCHAR* name, WCHAR* path);
    [[nodiscard]] bool LoadProfiles();
    void ClearProfiles();
    void SetDeviceVolume(bool internal);
    bool UpgradeProfileSettings();
    void ResetBackupSettings(CConfigurationProvider* provider);

    const std::u16string& GetModelDisplayName() const { return m_strModelDisplayName; }
    const std::u16string& GetShortModelName() const { return m_strShortModelName; }
    const std::u16string& GetModelFolderName() const { return m_strModelFolderName; }
    std::vector<std::shared_ptr<const ProfileInfo>> GetProfiles();

private:
    CProfileMgt() = default;

    std::u16string ConfigPathOf(std::u16string_view name) const;
    // The path in the user data folder of a profile's file name.
    std::u16string ConfigPathOfFile(std::u16string file) const;
    // A name holding "%" once had its file under the name unescaped: that
    // file takes the name's current one, unless another profile's name is it.
    void MoveLegacyProfileFile(const std::u16string& name);
    // Reads "Application.config"; one that cannot be read is set aside
    // (".damaged-<date>-<time>", logged) and made anew from its template.
    void LoadApplicationFile();
    std::u16string ReadApplication(const WCHAR* key);
    bool WriteApplication(const WCHAR* key, const std::u16string& value);
    bool LoadProfileFile(const std::u16string& path, const NewProfileFolders* folders);
    std::u16string AddProfile(const std::u16string& name, const std::u16string& imei,
                              const std::u16string& model);
    void SetPimCurrentProfile(const std::u16string& id);
    bool FindSupportedEntry(std::u16string_view model, std::vector<std::u16string>* fields);
    std::u16string WithVolumeSuffix(std::u16string name);

    std::recursive_mutex m_lock;
    std::u16string m_strModelDisplayName;
    std::u16string m_strShortModelName;
    std::u16string m_strModelFolderName;
    std::unique_ptr<CConfigurationProvider> m_pProfileSettings;
    std::unique_ptr<CConfigurationProvider> m_pApplicationSettings;
    std::unique_ptr<CConfigurationProvider> m_pDeviceSettings;
    std::vector<std::shared_ptr<ProfileInfo>> m_profiles;
    std::u16string m_strProgramFolder;
    std::u16string m_strUserDataFolder;
};

// Mirrors the profile's automatic-sync switch with "Default.ini" in its
// mapped folder, which the settings program edits: an existing file wins,
// a missing one is written from the setting.
bool ImportAutoSyncSetting(CConfigurationProvider* provider);

// A String setting of the application, profile or device settings, read
// under the profile manager's lock; empty when missing.
std::u16string ReadStringSetting(INT32 kind, const WCHAR* key);

// Writes the current profile's settings to its file at once (a temporary
// file and a rename), under the profile manager's lock: what the user
// chose outlives any end of the program. False without a profile, or when
// the file was not read whole (it is then left as it is) or not written.
bool SaveProfileSettings();
