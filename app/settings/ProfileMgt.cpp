/*
 * Holds the application, profile and device settings and keeps the phone profiles in the PIM store
 * in step with their config files, one file per profile in the user data folder. Load builds the
 * three providers and has to run first; Unload saves and drops them. Selecting, creating or
 * switching a profile saves the old one, loads the new file into the same provider, records the
 * choice under the LastUsed keys and tells the store. A phone with two volumes has a profile for
 * each, told apart by a name suffix. The lock is recursive, so methods that take it can call each
 * other.
 */
#include "app/settings/ProfileMgt.h"

#include "app/settings/BstrText.h"
#include "app/settings/SettingsFolders.h"
#include "app/settings/SyncMgtLogger.h"
#include "app/ui/support/TextHelpers.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/com/bstr.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/damaged_file.h"
#include "platform/fs/paths.h"
#include "server/pim/PlanwellLib.h"

#include <filesystem>
#include <system_error>

namespace
{
using Guard = std::lock_guard<std::recursive_mutex>;

// Relative to the program folder; taken when the model is not listed or its own file is not there.
constexpr char16_t kDefaultDeviceSettings[] = u"configs/default.config";
// Goes into the SN field of profiles made here. The phone's own serial number is kept in the IMEI
// field, which is the one compared when a phone is matched to its profile.
constexpr char16_t kProgramSerial[] = u"TSY(ZORI)";
constexpr char16_t kConfigExtension[] = u".config";

// Doubt has a state of its own because LoadProfiles deletes the store's row for an Absent file: a
// folder that is briefly unreadable must not cost the user a profile.
enum class ProfileFileState
{
    Absent,  // not there, and its folder was read
    Present, // a file
    Folder,
    Unknown, // cannot be told: the folder or the file cannot be read
};

// Uses the overload that reports errors instead of throwing. Links are followed, so a link to a
// file counts as the file and a link to nothing as Absent.
ProfileFileState StateOf(const std::u16string& path)
{
    std::error_code error;
    const std::filesystem::file_status status =
        std::filesystem::status(platform::fs::PathFromWide(path), error);
    // The type is looked at before the error, since the error code can be set for a file that is
    // merely missing.
    switch (status.type())
    {
    case std::filesystem::file_type::not_found:
        return ProfileFileState::Absent;
    case std::filesystem::file_type::directory:
        return ProfileFileState::Folder;
    case std::filesystem::file_type::none:
    case std::filesystem::file_type::unknown:
        return ProfileFileState::Unknown;
    default:
        return error ? ProfileFileState::Unknown : ProfileFileState::Present;
    }
}

// Kept is there to find files written under the older naming; MoveLegacyProfileFile is its one
// user.
enum class PercentSign
{
    Escaped,
    Kept, // as names were made before: "SN/1" and "SN%2F1" shared a file
};

// A profile's name as a file name of the user data folder: separators,
// control characters and "%" itself are written as %XX, so no name reaches
// another folder and no two names share a file.
std::u16string FileNameOf(std::u16string_view name, PercentSign percent = PercentSign::Escaped)
{
    std::u16string file;
    for (char16_t ch : name)
    {
        if (ch == u'/' || ch == u'\\' || ch < 0x20 || ch == 0x7F ||
            (ch == u'%' && percent == PercentSign::Escaped))
        {
            // "SN/1" becomes "SN%2F1", while a profile really called "SN%2F1" becomes "SN%252F1".
            // With Kept both give "SN%2F1".
            file += platform::base::Format(u"%%%02X", static_cast<unsigned>(ch));
        }
        else
        {
            file += ch;
        }
    }
    return file;
}

// Ignores case. The size is tested first because the start of the tail would otherwise wrap below
// zero for a name shorter than the suffix.
bool EndsWithSuffix(std::u16string_view name, std::u16string_view suffix)
{
    return name.size() >= suffix.size() &&
           platform::base::EqualsNoCase(name.substr(name.size() - suffix.size()), suffix);
}

// Takes off one suffix at most; a name with neither comes back unchanged.
std::u16string WithoutStorageSuffix(std::u16string name)
{
    for (std::u16string_view suffix : {kInternalStorageSuffix, kRemovableStorageSuffix})
    {
        if (EndsWithSuffix(name, suffix))
        {
            name.resize(name.size() - suffix.size());
            break;
        }
    }
    return name;
}

// For records the store has filled, whose strings belong to the caller. It is used after failed
// reads too, as some fields may be set by then. The pointers are cleared so that nothing is freed
// twice.
void FreeRecord(tagProfileInfo& record)
{
    for (BSTR* field : {&record.bstrProfileID, &record.bstrIMEI, &record.bstrSN, &record.bstrRKDID,
                        &record.bstrModel, &record.bstrName})
    {
        platform::com::SysFreeString(*field);
        *field = nullptr;
    }
}

// Copies the texts and then frees the record, which is empty afterwards. The values are given by
// position, so their order has to follow ProfileInfo.
ProfileInfo TakeRecord(tagProfileInfo& record)
{
    ProfileInfo info{Text(record.bstrProfileID), Text(record.bstrIMEI),  Text(record.bstrSN),
                     Text(record.bstrRKDID),     Text(record.bstrModel), Text(record.bstrName)};
    FreeRecord(record);
    return info;
}

// Null when there is no store or it gives no access to profiles; callers have to test for it.
IProfileAccess* ProfileAccess()
{
    IPimStoreLink* store = GetPimStoreLink();
    return store != nullptr ? store->GetProfileAccess() : nullptr;
}

// Drops the last extension only: "Zori.v2.config" gives "Zori.v2". The name is still in its
// escaped form, so it is to be compared with FileNameOf of a profile's name, not with the name
// itself.
std::u16string NameOfFile(const std::u16string& path)
{
    const std::filesystem::path file = platform::fs::PathFromWide(path);
    return platform::fs::WideFromPath(file.stem());
}
} // namespace

CProfileMgt* CProfileMgt::GetInstance()
{
    static CProfileMgt instance;
    return &instance;
}

// Null before Load, after Unload and for an unknown kind. The lock covers only the lookup: the
// provider stays owned here, and the pointer is good only until the next Load or Unload replaces
// it.
CConfigurationProvider* CProfileMgt::GetCConfigurationProvider(INT32 kind)
{
    Guard guard(m_lock);
    switch (kind)
    {
    case enumConfigurationKind_Application:
        return m_pApplicationSettings.get();
    case enumConfigurationKind_Profile:
        return m_pProfileSettings.get();
    case enumConfigurationKind_Device:
        return m_pDeviceSettings.get();
    default:
        return nullptr;
    }
}

std::u16string CProfileMgt::ConfigPathOf(std::u16string_view name) const
{
    return ConfigPathOfFile(FileNameOf(name));
}

// Expects a name that is already escaped. The extension is added only when missing, whatever its
// case: "Zori" becomes "Zori.config", "Zori.CONFIG" stays.
std::u16string CProfileMgt::ConfigPathOfFile(std::u16string file) const
{
    if (!EndsWithSuffix(file, kConfigExtension))
    {
        file += kConfigExtension;
    }
    return JoinFolder(m_strUserDataFolder, file);
}

// Empty when no settings are loaded, which callers treat like a value never set. Neither this nor
// WriteApplication locks; their callers hold m_lock.
std::u16string CProfileMgt::ReadApplication(const WCHAR* key)
{
    std::u16string value;
    if (m_pApplicationSettings)
    {
        m_pApplicationSettings->GetValue(key, &value);
    }
    return value;
}

// Saving is a separate step, taken by the caller or left to Unload.
bool CProfileMgt::WriteApplication(const WCHAR* key, const std::u16string& value)
{
    return m_pApplicationSettings && m_pApplicationSettings->SetValue(key, value.c_str());
}

// Folders are given only for a profile being created; a null pointer means an existing profile or
// the default one.
bool CProfileMgt::LoadProfileFile(const std::u16string& path, const NewProfileFolders* folders)
{
    if (!m_pProfileSettings)
    {
        return false;
    }
    return m_pProfileSettings->Load(folders, path.c_str());
}

// The id may be empty, as when Load finds no profile that goes with the last used file.
void CProfileMgt::SetPimCurrentProfile(const std::u16string& id)
{
    if (IPimStoreLink* store = GetPimStoreLink())
    {
        store->SetCurrentProfile(id.c_str());
    }
}

// Only a damaged file is moved away. A load that fails for another reason ends here without a
// message, and the start goes on. The provider must exist already, so Load calls this after
// setting the members.
void CProfileMgt::LoadApplicationFile()
{
    const std::u16string file = JoinFolder(m_strUserDataFolder, u"Application.config");
    if (m_pApplicationSettings->Load(nullptr, file.c_str()) ||
        !m_pApplicationSettings->IsFileDamaged())
    {
        return;
    }
    // Left as it is, the file could never be saved again: the phone's
    // profile and volume would be forgotten at every start. It is kept
    // beside for a person to look at, and made anew from the template.
    const std::optional<std::filesystem::path> aside =
        platform::fs::SetAsideDamagedFile(platform::fs::PathFromWide(file));
    if (!aside)
    {
        SyncMgtError(u"Application.config cannot be read and cannot be set aside (error %u); "
                     u"the defaults are used",
                     static_cast<unsigned>(platform::base::GetLastError()));
        return;
    }
    SyncMgtError(u"Application.config cannot be read: set aside as %s and made anew",
                 platform::fs::WideFromPath(*aside).c_str());
    // The damaged file has left this path, so this load finds nothing there and begins a new one.
    if (!m_pApplicationSettings->Load(nullptr, file.c_str()))
    {
        SyncMgtError(u"A new Application.config could not be written");
    }
}

// The order counts: the application settings name the last profile, and LoadProfiles may give that
// profile's file a new name, so the path is read only afterwards. False can also come after the
// providers are set, as when the PIM store is missing.
bool CProfileMgt::Load()
{
    Guard guard(m_lock);
    m_strProgramFolder = ProgramFolderText();
    m_strUserDataFolder = UserDataFolderText();
    if (m_strUserDataFolder.empty())
    {
        return false;
    }
    // Built aside and moved into the members only when all three have their defaults, so a failure
    // here leaves the members as they were.
    auto application = std::make_unique<CConfigurationProvider>(enumConfigurationKind_Application);
    auto profile = std::make_unique<CConfigurationProvider>(enumConfigurationKind_Profile);
    auto device = std::make_unique<CConfigurationProvider>(enumConfigurationKind_Device);
    if (!application->LoadDefaults() || !profile->LoadDefaults() || !device->LoadDefaults())
    {
        return false;
    }
    m_pApplicationSettings = std::move(application);
    m_pProfileSettings = std::move(profile);
    m_pDeviceSettings = std::move(device);

    LoadApplicationFile();
    // At a first start the phone's internal storage is the volume in use. Saved at once so that
    // the next start finds it.
    if (ReadApplication(u"LastDeviceVolumnType").empty())
    {
        WriteApplication(u"LastDeviceVolumnType", kInternalStorageSuffix);
        (void)m_pApplicationSettings->Save();
    }
    IPimStoreLink* store = GetPimStoreLink();
    if (store == nullptr || store->GetPimManagement() == nullptr)
    {
        return false;
    }
    // Profile files are looked at once their names are the current ones.
    if (store->GetProfileAccess() != nullptr && !LoadProfiles())
    {
        return false;
    }
    std::u16string lastProfile = ReadApplication(u"LastUsedProfile");
    // Only a file that is surely gone gives way to Default.config; one that cannot be looked at
    // stays remembered. The id and the device are cleared with the path, as they belonged to the
    // lost profile.
    if (lastProfile.empty() || StateOf(lastProfile) == ProfileFileState::Absent)
    {
        lastProfile = JoinFolder(m_strUserDataFolder, u"Default.config");
        WriteApplication(u"LastUsedProfile", lastProfile);
        WriteApplication(u"LastUsedProfileID", u"");
        WriteApplication(u"LastUsedDevice", u"");
    }
    const std::u16string lastId = ReadApplication(u"LastUsedProfileID");
    std::u16string currentId = lastId;
    // A file remembered without an id is matched to a listed profile through its escaped name,
    // "SN%2F1" to the profile "SN/1". The id found goes to the store only. LastUsedProfileID stays
    // empty, so SelectProfile will still report a change when it picks that profile.
    if (lastId.empty() && StateOf(lastProfile) == ProfileFileState::Present)
    {
        const std::u16string name = NameOfFile(lastProfile);
        for (const auto& listed : m_profiles)
        {
            if (platform::base::EqualsNoCase(FileNameOf(listed->strName), name))
            {
                currentId = listed->strProfileID;
                break;
            }
        }
    }
    // A file that cannot be read leaves its values to the template.
    (void)LoadProfileFile(lastProfile, nullptr);
    SetPimCurrentProfile(currentId);
    UpgradeProfileSettings();
    return true;
}

// Saving comes before the reset, which destroys the providers and ends every pointer
// GetCConfigurationProvider gave out. The device settings are dropped without a save.
void CProfileMgt::Unload()
{
    Guard guard(m_lock);
    ClearProfiles();
    if (m_pProfileSettings)
    {
        (void)m_pProfileSettings->Save();
    }
    if (m_pApplicationSettings)
    {
        (void)m_pApplicationSettings->Save();
    }
    m_pDeviceSettings.reset();
    m_pProfileSettings.reset();
    m_pApplicationSettings.reset();
}

// An entry is a comma list: model, settings file below the program folder, display name, folder
// name. One with fewer than four parts is passed over, so callers may index up to 3 after a true
// result. On false the output is left untouched.
bool CProfileMgt::FindSupportedEntry(std::u16string_view model, std::vector<std::u16string>* fields)
{
    std::vector<std::u16string> entries;
    if (!m_pApplicationSettings || model.empty() ||
        !m_pApplicationSettings->GetValue(u"SupportedDevice", &entries))
    {
        return false;
    }
    const std::u16string wanted(model);
    for (const std::u16string& entry : entries)
    {
        std::vector<std::u16string> parts = SplitCommaList(entry.c_str());
        // An entry names its model whole: "XT" is not the entry of "XT9".
        if (parts.size() >= 4 && platform::base::EqualsNoCase(parts[0], wanted))
        {
            *fields = std::move(parts);
            return true;
        }
    }
    return false;
}

// Takes the file named in the model's entry when it is present, otherwise the default one. The
// relative path is what goes into LastUsedDevice. An unknown model is no failure: false means only
// that no device was given.
bool CProfileMgt::SelectDeviceSettings(const DeviceEntry* device)
{
    if (device == nullptr)
    {
        return false;
    }
    Guard guard(m_lock);
    std::vector<std::u16string> fields;
    std::u16string relative;
    if (FindSupportedEntry(device->Info().wszModel, &fields))
    {
        m_strModelDisplayName = fields[2];
        m_strModelFolderName = fields[3];
        m_strShortModelName = StripMakerPrefix(fields[3].c_str());
        relative = fields[1];
    }
    std::u16string path = m_strProgramFolder + relative;
    if (relative.empty() || StateOf(path) != ProfileFileState::Present)
    {
        relative = kDefaultDeviceSettings;
        path = m_strProgramFolder + relative;
    }
    WriteApplication(u"LastUsedDevice", relative);
    if (m_pDeviceSettings)
    {
        // A model without its file answers from the device template.
        (void)m_pDeviceSettings->Load(nullptr, path.c_str());
    }
    return true;
}

// The display name is optional; when asked for, the buffer needs room for 128 characters. False
// can also mean that the name could not be copied, not just that the model is unknown.
bool CProfileMgt::IsSupportedDevice(const WCHAR* model, WCHAR* displayName)
{
    if (model == nullptr)
    {
        return false;
    }
    Guard guard(m_lock);
    std::vector<std::u16string> fields;
    if (!FindSupportedEntry(model, &fields))
    {
        return false;
    }
    if (displayName != nullptr && !platform::base::CopyWhole(displayName, 128, fields[2]))
    {
        return false;
    }
    return true;
}

// Rebuilds the list from the store and settles each row by the state of its file. This is more
// than a read: rows whose file is gone are deleted from the store.
bool CProfileMgt::LoadProfiles()
{
    Guard guard(m_lock);
    // Cleared before the store is asked, so a failure leaves an empty list and not a stale one.
    // Profiles handed out earlier live on through their shared pointers.
    m_profiles.clear();
    IProfileAccess* access = ProfileAccess();
    LONG count = 0;
    if (access == nullptr || FAILED(access->GetNumOfProfiles(nullptr, &count)))
    {
        return false;
    }
    for (LONG i = 0; i < count; ++i)
    {
        tagProfileInfo record{};
        if (FAILED(access->GetProfileByIndex(nullptr, i, &record)))
        {
            FreeRecord(record);
            continue;
        }
        auto info = std::make_shared<ProfileInfo>(TakeRecord(record));
        // Has to come before the state is looked at: a profile whose file still has its older name
        // would otherwise count as Absent and lose its row.
        MoveLegacyProfileFile(info->strName);
        switch (StateOf(ConfigPathOf(info->strName)))
        {
        case ProfileFileState::Absent:
        {
            // Really gone: the folder was read and the file is not in it.
            platform::com::Bstr id(info->strProfileID);
            (void)access->DeleteProfileByID(nullptr, id.Get());
            break;
        }
        // There are no settings to load from a folder, so the profile is not listed, but its row
        // stays in the store.
        case ProfileFileState::Folder:
            break;
        case ProfileFileState::Present:
        case ProfileFileState::Unknown:
            // A file that cannot be looked at now is kept, not taken for gone.
            m_profiles.push_back(std::move(info));
            break;
        }
    }
    return true;
}

// Matters only for names with a percent sign, since the two spellings are the same for others. For
// "SN%2F1" the file "SN%2F1.config" is renamed "SN%252F1.config", unless the new name is taken or
// cannot be checked.
void CProfileMgt::MoveLegacyProfileFile(const std::u16string& name)
{
    const std::u16string path = ConfigPathOf(name);
    const std::u16string legacy = ConfigPathOfFile(FileNameOf(name, PercentSign::Kept));
    if (legacy == path || StateOf(path) != ProfileFileState::Absent ||
        StateOf(legacy) != ProfileFileState::Present)
    {
        return;
    }
    // The old file is the name's own unless another name has it now.
    IProfileAccess* access = ProfileAccess();
    LONG count = 0;
    if (access == nullptr || FAILED(access->GetNumOfProfiles(nullptr, &count)))
    {
        return;
    }
    for (LONG i = 0; i < count; ++i)
    {
        tagProfileInfo record{};
        const bool read = SUCCEEDED(access->GetProfileByIndex(nullptr, i, &record));
        // Also run after a failed read, so that whatever was filled in gets freed.
        const ProfileInfo other = TakeRecord(record);
        // "SN/1" now owns "SN%2F1.config". If the store has such a profile, the file stays with it
        // and is not taken over by "SN%2F1".
        if (read && ConfigPathOf(other.strName) == legacy)
        {
            return;
        }
    }
    std::error_code error;
    std::filesystem::rename(platform::fs::PathFromWide(legacy), platform::fs::PathFromWide(path),
                            error);
    if (error)
    {
        SyncMgtError(u"The profile file %s could not take its new name", legacy.c_str());
        return;
    }
    // The remembered path has to follow the file, or Load would find it Absent and fall back to
    // Default.config.
    if (ReadApplication(u"LastUsedProfile") == legacy)
    {
        WriteApplication(u"LastUsedProfile", path);
    }
}

void CProfileMgt::ClearProfiles()
{
    Guard guard(m_lock);
    m_profiles.clear();
}

// A copy of the list: it stays valid when the profiles are cleared or loaded again.
std::vector<std::shared_ptr<const ProfileInfo>> CProfileMgt::GetProfiles()
{
    Guard guard(m_lock);
    return {m_profiles.begin(), m_profiles.end()};
}

// Picks the profile of the connected phone by its serial number and, with two volumes, by the
// volume last used. No match is still a success, with found left false; false means no phone, a
// null argument or an unreadable store. Changed tells that another profile was loaded.
bool CProfileMgt::SelectProfile(bool* changed, bool* found)
{
    Guard guard(m_lock);
    const std::shared_ptr<const DeviceEntry> device = CurrentDevice();
    if (device == nullptr || changed == nullptr || found == nullptr)
    {
        return false;
    }
    *changed = false;
    *found = false;
    if (!LoadProfiles())
    {
        return false;
    }
    const std::u16string lastId = ReadApplication(u"LastUsedProfileID");
    IDeviceMgtLink* devices = GetDeviceMgtLink();
    const bool dual = devices != nullptr && devices->GetIsSupportedDualVolumes();
    if (m_profiles.empty())
    {
        return true;
    }
    const std::u16string_view serial(device->Info().wszSerialNumber);
    std::shared_ptr<ProfileInfo> chosen;
    bool removable = false;
    for (const auto& profile : m_profiles)
    {
        if (!platform::base::EqualsNoCase(profile->strIMEI, serial))
        {
            continue;
        }
        const std::u16string volume = ReadApplication(u"LastDeviceVolumnType");
        // With a single volume the suffix plays no part: the first profile with the serial number
        // is taken.
        if (!dual)
        {
            chosen = profile;
        }
        else if (platform::base::EqualsNoCase(volume, kInternalStorageSuffix) &&
                 EndsWithSuffix(profile->strName, kInternalStorageSuffix))
        {
            chosen = profile;
        }
        else if (platform::base::EqualsNoCase(volume, kRemovableStorageSuffix) &&
                 EndsWithSuffix(profile->strName, kRemovableStorageSuffix))
        {
            // The removable profile is usable only while its card is in the phone.
            if (devices->HasExternalDrive())
            {
                chosen = profile;
                removable = true;
            }
            else
            {
                // The card is gone: the phone's internal profile instead.
                for (const auto& other : m_profiles)
                {
                    if (platform::base::EqualsNoCase(other->strIMEI, serial) &&
                        EndsWithSuffix(other->strName, kInternalStorageSuffix))
                    {
                        chosen = other;
                    }
                }
                if (chosen)
                {
                    // Remembered so that later calls look for the internal profile directly and
                    // the suffix added to names agrees with the choice.
                    WriteApplication(u"LastDeviceVolumnType", kInternalStorageSuffix);
                }
            }
        }
        if (chosen)
        {
            break;
        }
    }
    if (!chosen)
    {
        return true;
    }
    *found = true;
    // The same profile as last time is neither saved nor loaded again, so its values in memory
    // stay as they are.
    if (!platform::base::EqualsNoCase(chosen->strProfileID, lastId))
    {
        *changed = true;
        // One provider serves whichever profile is current, so the old values must reach their
        // file before the new file is loaded over them.
        if (m_pProfileSettings)
        {
            (void)m_pProfileSettings->Save();
        }
        SetPimCurrentProfile(chosen->strProfileID);
        const std::u16string path = ConfigPathOf(chosen->strName);
        (void)LoadProfileFile(path, nullptr);
        WriteApplication(u"LastUsedProfile", path);
        WriteApplication(u"LastUsedProfileID", chosen->strProfileID);
    }
    if (dual)
    {
        // True stands for the internal volume. It is set even when the profile did not change.
        SetDeviceVolume(!removable);
    }
    return true;
}

// Returns the row's id, or an empty string when the store fails. It reads and extends m_profiles
// without locking, so the caller holds m_lock. A new row joins the list here, so the profile can
// be found without another LoadProfiles.
std::u16string CProfileMgt::AddProfile(const std::u16string& name, const std::u16string& imei,
                                       const std::u16string& model)
{
    // A phone's profile has one row: one the store already holds is taken
    // again, whatever made the phone look new.
    for (const auto& listed : m_profiles)
    {
        if (platform::base::EqualsNoCase(listed->strName, name) &&
            platform::base::EqualsNoCase(listed->strIMEI, imei))
        {
            return listed->strProfileID;
        }
    }
    IProfileAccess* access = ProfileAccess();
    if (access == nullptr)
    {
        return {};
    }
    platform::com::Bstr bstrName(name);
    platform::com::Bstr bstrImei(imei);
    platform::com::Bstr bstrModel(model);
    platform::com::Bstr bstrSerial(kProgramSerial);
    // The record only borrows the strings of the Bstr objects above, which free them. It must not
    // be given to FreeRecord or TakeRecord.
    tagProfileInfo record{};
    record.bstrName = bstrName.Get();
    record.bstrIMEI = bstrImei.Get();
    record.bstrModel = bstrModel.Get();
    record.bstrSN = bstrSerial.Get();
    platform::com::Bstr id;
    // A success that brings no id is a failure too: callers read an empty id as "not added".
    if (FAILED(access->AddProfile(nullptr, &record, id.Receive())) || id.IsEmpty())
    {
        return {};
    }
    auto info = std::make_shared<ProfileInfo>();
    info->strProfileID = std::u16string(id.View());
    info->strIMEI = imei;
    info->strSN = kProgramSerial;
    info->strModel = model;
    info->strName = name;
    m_profiles.push_back(info);
    return info->strProfileID;
}

// Makes a profile for the phone and leaves it as the current one. With two volumes it is the
// internal storage's profile; the removable one comes about later, through SwitchProfile. Call
// SelectDeviceSettings before, since it sets the display name stored here.
bool CProfileMgt::CreateProfile(NewProfileRequest* request, const DeviceEntry* device)
{
    if (request == nullptr || device == nullptr)
    {
        return false;
    }
    Guard guard(m_lock);
    IDeviceMgtLink* devices = GetDeviceMgtLink();
    const bool dual = devices != nullptr && devices->GetIsSupportedDualVolumes();
    std::u16string name(request->wszProfileName);
    if (dual && !EndsWithSuffix(name, kInternalStorageSuffix))
    {
        name += kInternalStorageSuffix;
        // Written back into the request, so the caller learns the name the profile really has. A
        // name that ends in the suffix already is left alone.
        if (!platform::base::CopyWhole(request->wszProfileName, MAX_PATH, name))
        {
            return false;
        }
    }
    const std::u16string path = ConfigPathOf(name);
    if (!m_pProfileSettings || !m_pApplicationSettings)
    {
        return false;
    }
    (void)m_pProfileSettings->Save();
    // The former profile was saved just above, because its provider is about to take the new file.
    const std::u16string id =
        AddProfile(name, device->Info().wszSerialNumber, device->Info().wszModel);
    if (id.empty())
    {
        return false;
    }
    // The LastUsed keys are written only after this, so a failure leaves them naming the former
    // profile.
    if (!LoadProfileFile(path, &request->folders))
    {
        return false;
    }
    // The same serial number went into the row's IMEI field; IsQuillonProfile finds the row by
    // comparing the two.
    m_pProfileSettings->SetValue(u"IMEI", device->Info().wszSerialNumber);
    m_pProfileSettings->SetValue(u"DeviceName", m_strModelDisplayName.c_str());
    m_pProfileSettings->SetValue(u"IncludePodcast", request->bIncludePodcast);
    m_pProfileSettings->SetValue(u"MusicLinkLibrary", request->wszMusicLinkLibrary);
    WriteApplication(u"LastDeviceVolumnType", kInternalStorageSuffix);
    WriteApplication(u"LastUsedProfile", path);
    WriteApplication(u"LastUsedProfileID", id);
    SetPimCurrentProfile(id);
    const bool saved = m_pProfileSettings->Save();
    // Both saves run before either result is looked at, so a failed one does not hold back the
    // other.
    const bool savedApplication = m_pApplicationSettings->Save();
    if (dual)
    {
        SetDeviceVolume(true);
    }
    return saved && savedApplication;
}

// Moves to the same phone's profile for the other volume, making it if needed. The current profile
// is found by LastUsedProfileID in the loaded list, so it must have been selected or created
// before; without it the call fails and changes nothing.
bool CProfileMgt::SwitchProfile(bool toInternal)
{
    Guard guard(m_lock);
    if (CurrentDevice() == nullptr || !m_pProfileSettings || !m_pApplicationSettings)
    {
        return false;
    }
    const std::u16string lastId = ReadApplication(u"LastUsedProfileID");
    std::shared_ptr<ProfileInfo> current;
    for (const auto& profile : m_profiles)
    {
        if (platform::base::EqualsNoCase(profile->strProfileID, lastId))
        {
            current = profile;
            break;
        }
    }
    if (!current)
    {
        return false;
    }
    const std::u16string suffix = toInternal ? kInternalStorageSuffix : kRemovableStorageSuffix;
    // Any suffix comes off before the new one goes on, so switching back and forth never piles
    // them up.
    const std::u16string target = WithoutStorageSuffix(current->strName) + suffix;
    (void)m_pProfileSettings->Save();
    const std::u16string path = ConfigPathOf(target);
    std::u16string targetId;
    // A listed profile without its file counts as new: the file is written again, and AddProfile
    // hands back the id of the row that exists.
    if (StateOf(path) == ProfileFileState::Present)
    {
        for (const auto& profile : m_profiles)
        {
            if (platform::base::EqualsNoCase(profile->strName, target))
            {
                targetId = profile->strProfileID;
                break;
            }
        }
    }
    const bool created = targetId.empty();
    if (created)
    {
        // The current settings were saved just above, so the file copied here holds their latest
        // values.
        const std::u16string source = ReadApplication(u"LastUsedProfile");
        const auto content = platform::fs::ReadFileContent(platform::fs::PathFromWide(source));
        // The file is written before the row is added, as LoadProfiles deletes rows that have no
        // file.
        if (!content ||
            !platform::fs::WriteFileAtomically(platform::fs::PathFromWide(path), *content))
        {
            return false;
        }
        targetId = AddProfile(target, current->strIMEI, current->strModel);
        if (targetId.empty())
        {
            return false;
        }
    }
    (void)LoadProfileFile(path, nullptr);
    // The copy brought along the backup settings of the other volume. A profile that existed
    // already keeps its own.
    if (created)
    {
        ResetBackupSettings(m_pProfileSettings.get());
    }
    m_pProfileSettings->SetValue(u"DeviceName", m_strModelDisplayName.c_str());
    WriteApplication(u"LastUsedProfile", path);
    WriteApplication(u"LastUsedProfileID", targetId);
    SetPimCurrentProfile(targetId);
    WriteApplication(u"LastDeviceVolumnType", suffix);
    const bool saved = m_pProfileSettings->Save();
    const bool savedApplication = m_pApplicationSettings->Save();
    SetDeviceVolume(toInternal);
    return saved && savedApplication;
}

// Gives 1 for internal and 2 for removable storage, 0 for a phone without two volumes, and -1 when
// there is no phone, the profiles cannot be loaded or none fits the last used volume. It goes
// through LoadProfiles, so the list is rebuilt and rows without a file are deleted.
INT32 CProfileMgt::GetCurrentVolumeType()
{
    Guard guard(m_lock);
    const std::shared_ptr<const DeviceEntry> device = CurrentDevice();
    if (device == nullptr)
    {
        return -1;
    }
    IDeviceMgtLink* devices = GetDeviceMgtLink();
    if (devices == nullptr || !devices->GetIsSupportedDualVolumes())
    {
        return 0;
    }
    if (!LoadProfiles())
    {
        return -1;
    }
    const std::u16string volume = ReadApplication(u"LastDeviceVolumnType");
    const std::u16string_view serial(device->Info().wszSerialNumber);
    for (const auto& profile : m_profiles)
    {
        // The suffix alone is not enough, since profiles of other phones carry the same ones.
        if (!platform::base::EqualsNoCase(profile->strIMEI, serial))
        {
            continue;
        }
        if (EndsWithSuffix(profile->strName, kInternalStorageSuffix) &&
            platform::base::EqualsNoCase(volume, kInternalStorageSuffix))
        {
            return 1;
        }
        if (EndsWithSuffix(profile->strName, kRemovableStorageSuffix) &&
            platform::base::EqualsNoCase(volume, kRemovableStorageSuffix))
        {
            return 2;
        }
    }
    return -1;
}

// Adds the last used volume's suffix for phones with two volumes, unless the name ends in it
// already. Reads the settings without locking, so callers hold m_lock.
std::u16string CProfileMgt::WithVolumeSuffix(std::u16string name)
{
    IDeviceMgtLink* devices = GetDeviceMgtLink();
    if (devices != nullptr && devices->GetIsSupportedDualVolumes())
    {
        const std::u16string volume = ReadApplication(u"LastDeviceVolumnType");
        if (!volume.empty() && !EndsWithSuffix(name, volume))
        {
            name += volume;
        }
    }
    return name;
}

// The buffer must hold MAX_PATH characters, here and in GetProfileFolder.
bool CProfileMgt::GetDeviceName(WCHAR* name)
{
    if (name == nullptr)
    {
        return false;
    }
    Guard guard(m_lock);
    std::u16string deviceName;
    if (m_pProfileSettings)
    {
        m_pProfileSettings->GetValue(u"DeviceName", &deviceName);
    }
    return platform::base::CopyWhole(name, MAX_PATH, WithVolumeSuffix(deviceName));
}

// The folder name comes from the device list, so it is set only once SelectDeviceSettings has met
// a listed model.
bool CProfileMgt::GetProfileFolder(WCHAR* name)
{
    if (name == nullptr)
    {
        return false;
    }
    Guard guard(m_lock);
    return platform::base::CopyWhole(name, MAX_PATH, WithVolumeSuffix(m_strModelFolderName));
}

// Adds to the caller's vector without clearing it. The list is taken as last loaded, but the files
// are looked at now, so a profile whose file has since gone is left out. True with nothing added
// means the phone has no usable profile.
bool CProfileMgt::GetProfilesOfDevice(std::vector<std::shared_ptr<const ProfileInfo>>* profiles,
                                      const DeviceEntry* device)
{
    if (device == nullptr || profiles == nullptr)
    {
        return false;
    }
    Guard guard(m_lock);
    const std::u16string_view serial(device->Info().wszSerialNumber);
    for (const auto& profile : m_profiles)
    {
        if (platform::base::EqualsNoCase(profile->strIMEI, serial) &&
            StateOf(ConfigPathOf(profile->strName)) == ProfileFileState::Present)
        {
            profiles->push_back(profile);
        }
    }
    return true;
}

// False does not prove the name free: a folder of that name or an unreadable file also gives
// false.
bool CProfileMgt::ProfileFileExists(const WCHAR* name)
{
    if (name == nullptr)
    {
        return false;
    }
    Guard guard(m_lock);
    return StateOf(ConfigPathOf(name)) == ProfileFileState::Present;
}

// Only works out the path; the file need not exist. The buffer must hold MAX_PATH characters.
bool CProfileMgt::GetProfileConfigPath(const WCHAR* name, WCHAR* path)
{
    if (name == nullptr || path == nullptr)
    {
        return false;
    }
    Guard guard(m_lock);
    return platform::base::CopyWhole(path, MAX_PATH, ConfigPathOf(name));
}

// Zero is the yes, so the result must not be tested as a bool. 1 means no: the model is not in the
// list, the profile has no IMEI, or no row has that IMEI. 2 means settings not loaded, 3 no access
// to the store, 4 a store that cannot count its profiles.
INT32 CProfileMgt::IsQuillonProfile()
{
    Guard guard(m_lock);
    if (!m_pProfileSettings || !m_pApplicationSettings)
    {
        return 2;
    }
    IProfileAccess* access = ProfileAccess();
    if (access == nullptr)
    {
        return 3;
    }
    LONG count = 0;
    if (FAILED(access->GetNumOfProfiles(nullptr, &count)))
    {
        return 4;
    }
    std::u16string imei;
    m_pProfileSettings->GetValue(u"IMEI", &imei);
    if (imei.empty())
    {
        return 1;
    }
    std::u16string models;
    m_pApplicationSettings->GetValue(u"QuillonPhoneModels", &models);
    // Asks the store and not m_profiles, so the answer does not depend on the list being loaded.
    // The first row with the IMEI decides; unreadable rows are skipped.
    for (LONG i = 0; i < count; ++i)
    {
        tagProfileInfo record{};
        if (FAILED(access->GetProfileByIndex(nullptr, i, &record)))
        {
            FreeRecord(record);
            continue;
        }
        const ProfileInfo info = TakeRecord(record);
        if (platform::base::EqualsNoCase(info.strIMEI, imei))
        {
            return IsInList(models.c_str(), info.strModel.c_str(), u";, ") ? 0 : 1;
        }
    }
    return 1;
}
