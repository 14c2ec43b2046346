/*
 * Keeps two kinds of constant tables: keys grouped by value type, and templates of default texts.
 * SettingTypeOfKey searches the groups and falls back to String, and SettingTypeName turns the
 * result into text. The templates carry no type apart from their list flag, so a key's type and
 * its default are kept in separate places and have to agree. Nothing here changes at run time, so
 * the calls need no order and share no state.
 */
#include "app/settings/SettingsKeys.h"

#include "platform/base/case.h"

#include <array>

namespace
{
// The span only views one of the arrays below, so a group takes in a new key as soon as its array
// does.
struct TypedKeys
{
    SettingType type;
    std::span<const char16_t* const> keys;
};

// The four change lists also stand in the profile template with isXml set. The flag and this group
// must agree, or a key would be a list in one place and plain text in the other.
constexpr const char16_t* kXmlKeys[] = {
    u"VideoPlaylistChangeList", u"PodcastPlaylistChangeList", u"MusicPlaylistChangeList",
    u"PhotoPlaylistChangeList", u"SupportedDevice",
};

// Where a template gives one of these keys a default, the text is "True" or "False". A flag left
// out of this group would be typed as String.
constexpr const char16_t* kBoolKeys[] = {
    u"UseInPIMMode",
    u"ShowDataCollection",
    u"MediaSettedFlag",
    u"IncludePodcast",
    u"IsRudoziDudizozed",
    u"IsOATWorking",
    u"IsQuillon",
    u"HasPredefineGroup",
    u"IsContactBelongtoMulitGroup",
    u"IsSupportCompositePodcast",
    u"IsBackupReminder",
    u"IsSyncReminder",
    u"IsAutoSync",
    u"FirstLinkToiTunesSetting",
    u"IsMultipleStorageAlert",
    u"OpenStridexFlag",
    u"IsSupportH263LargeRes",
    u"ContactMailClientPicked",
};

// The dates and sync times are doubles, which is why their template defaults read "0.0" and not
// "0".
constexpr const char16_t* kDoubleKeys[] = {
    u"MainWindowLeft",      u"MainWindowTop",          u"PhotoLastSyncTime",
    u"MusicLastSyncTime",   u"VideoLastSyncTime",      u"PodcastLastSyncTime",
    u"ContactLastSyncTime", u"BackupReminderDateTime", u"NextSyncDateTime",
};

// Similar names can differ in type, since whole keys are compared: BackupReminder is a Long here,
// IsBackupReminder a Bool and BackupReminderDateTime a Double.
constexpr const char16_t* kLongKeys[] = {
    u"ContactMaxWebSiteCount",
    u"AudioChannels",
    u"ResolutionHeight",
    u"AspectRatio",
    u"ContactGroupMaxCount",
    u"FPS",
    u"ResolutionWidth",
    u"ContactMaxAddressCount",
    u"VideoBitRate",
    u"AudioSampleRate",
    u"AudioBitRate",
    u"AudioEncodeTypeAndMode",
    u"ContactMaxPhoneNumberCount",
    u"ContactMaxCount",
    u"ContactMaxEmailCount",
    u"TranscodingFailtureStrategy",
    u"MaxSupportWidth",
    u"MaxSupportHeight",
    u"MaxSupportFPS",
    u"MaxSupportBitRate",
    u"MaxSupportAudioBitRate",
    u"MaxSupportAudioSampleRate",
    u"VenderId",
    u"BackupReminder",
    u"SyncReminderSpan",
};

// Tested in this order; the first group holding the key decides.
constexpr TypedKeys kTypedKeys[] = {
    {SettingType::Xml, kXmlKeys},
    {SettingType::Bool, kBoolKeys},
    {SettingType::Double, kDoubleKeys},
    {SettingType::Long, kLongKeys},
};

// The spelling of a key is part of the stored format. LastDeviceVolumnType, for one, is read under
// this exact spelling by the storage summary, so correcting it here alone would separate the
// default from its reader.
constexpr TemplateSetting kApplicationTemplate[] = {
    {"LastUsedProfile", "", false},
    {"LastUsedDevice", "", false},
    {"LastUsedProfileID", "", false},
    {"LastDeviceVolumnType", "", false},
};

// Defaults are text whatever the key's type: "0.0" for NextSyncDateTime is a Double and "1" for
// SyncReminderSpan a Long only because the groups above hold those keys. A new setting that is not
// a String needs an entry there as well as here.
constexpr TemplateSetting kProfileTemplate[] = {
    {"BackupRootPath", "", false},
    {"PodcastPlaylistCurrentPath", "", false},
    {"PhotoPlaylistCurrentPath", "", false},
    {"MusicRootPath", "", false},
    {"VideoRootPath", "", false},
    {"MappedFolder", "", false},
    {"VideoPlaylistChangeList", "", true},
    {"PhotoRootPath", "", false},
    {"ComputerName", "", false},
    {"DeviceName", "Corvana", false},
    {"IMEI", "", false},
    {"VideoPlaylistCurrentPath", "", false},
    {"MusicPlaylistCurrentPath", "", false},
    {"PodcastRootPath", "", false},
    {"MusicPlaylistChangeList", "", true},
    {"PodcastPlaylistChangeList", "", true},
    {"PhotoPlaylistChangeList", "", true},
    {"MusicLinkLibrary", "None", false},
    {"IsSupportCompositePodcast", "False", false},
    {"IsRudoziDudizozed", "False", false},
    {"IncludePodcast", "True", false},
    {"IsOATWorking", "False", false},
    {"PhotoPlaylistSuffixOnPC", ".tsy", false},
    {"MusicPlaylistSuffixOnPC", ".pls", false},
    {"VideoPlaylistSuffixOnPC", ".tsy", false},
    {"PodcastPlaylistSuffixOnPC", ".tsy", false},
    {"PhotoLastSyncTime", "0.0", false},
    {"MusicLastSyncTime", "0.0", false},
    {"VideoLastSyncTime", "0.0", false},
    {"PodcastLastSyncTime", "0.0", false},
    {"ContactLastSyncTime", "0.0", false},
    // The address book chosen for contacts, by its mail client's name, and
    // whether the person chose it since a sync last followed a choice. A
    // profile made before they were kept lacks both.
    {"ContactMailClient", "", false},
    {"ContactMailClientPicked", "False", false},
    {"PhotoDownloadPath", "", false},
    {"MusicDownloadPath", "", false},
    {"VideoDownloadPath", "", false},
    {"PodcastDownloadPath", "", false},
    {"VolumnType", "", false},
    {"BackupReminderDateTime", "0.0", false},
    {"BackupReminder", "0", false},
    {"IsBackupReminder", "True", false},
    {"NextSyncDateTime", "0.0", false},
    {"SyncReminderSpan", "1", false},
    {"IsSyncReminder", "True", false},
    {"IsAutoSync", "False", false},
    {"FirstLinkToiTunesSetting", "True", false},
    {"IsMultipleStorageAlert", "True", false},
    {"CurrentTSYVersion", "1.5.2010", false},
    {"OpenStridexFlag", "False", false},
};

// Phone folders are written with the phone's separator, "/".
constexpr TemplateSetting kDeviceTemplate[] = {
    {"PhotoPlaylistSavePathonDevice", "/mobile/picture", false},
    {"PhotoScanPathonDevice", "/", false},
    {"MusicPlaylistSavePathonDevice", "/mobile/music", false},
    {"MusicScanPathonDevice", "/", false},
    {"VideoPlaylistSavePathonDevice", "/mobile/video", false},
    {"VideoScanPathonDevice", "/", false},
    {"PodcastPlaylistSavePathonDevice", "/Podcast", false},
    {"PodcastScanPathonDevice", "/Podcast", false},
    {"PhotoPlaylistSuffixOnPhone", ".tsy", false},
    {"MusicPlaylistSuffixOnPhone", ".pls", false},
    {"VideoPlaylistSuffixOnPhone", ".tsy", false},
    {"PodcastPlaylistSuffixOnPhone", ".tsy", false},
    {"PodcastRootPathonDevice", "/Podcast", false},
    {"WMPPlaylistFolder", "/mobile/tsy/wmp", false},
    {"iTunesPlyalistFolder", "/mobile/tsy/iTunes", false},
    {"iTunesPodcastPlaylistFolder", "/mobile/podcast", false},
    {"PhotoHiddenFolderOption", "1;3;0", false},
    {"PhotoHiddenFolders", ".thumbnails;.nomedia;/Cache", false},
    {"WPDPlaylistSuffix", ".pla", false},
    {"MapScanPathonDevice", "/mapsDb", false},
    {"IsSupportH263LargeRes", "False", false},
};
} // namespace

// Walks the groups one after the other and compares the whole key with each name, so "isautosync"
// gives Bool, while "MusicRootPath" matches nothing and ends as String. An unknown or misspelt key
// is therefore not reported; it is simply treated as text.
SettingType SettingTypeOfKey(std::u16string_view key)
{
    for (const TypedKeys& group : kTypedKeys)
    {
        for (const char16_t* name : group.keys)
        {
            if (platform::base::EqualsNoCase(key, name))
            {
                return group.type;
            }
        }
    }
    return SettingType::String;
}

const char16_t* SettingTypeName(SettingType type)
{
    // There is no default label, so a compiler can warn when a new SettingType has no case here.
    // String leaves the switch for the shared return, which also serves a value outside the enum.
    switch (type)
    {
    case SettingType::Bool:
        return u"bool";
    case SettingType::Long:
        return u"long";
    case SettingType::Double:
        return u"double";
    case SettingType::Xml:
        return u"Xml";
    case SettingType::String:
        break;
    }
    return u"String";
}

// The span views a constant array that lives as long as the program, so callers may keep it and
// have nothing to free. The same holds for the other two templates.
std::span<const TemplateSetting> ApplicationTemplate()
{
    return kApplicationTemplate;
}

std::span<const TemplateSetting> ProfileTemplate()
{
    return kProfileTemplate;
}

std::span<const TemplateSetting> DeviceTemplate()
{
    return kDeviceTemplate;
}
