// The folders of a new profile, its settings, and the numbered playlist
// folders that follow a kind's PC root folders.

#include "app/settings/ConfigurationProvider.h"
#include "app/settings/SettingsFolders.h"
#include "app/settings/SettingsKeys.h"
#include "lib/common/XmlPathHelpers.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/fs/folder_tree.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/paths.h"

#include <pwd.h>
#include <string>
#include <tinyxml2.h>
#include <unistd.h>

namespace
{
// Ties a list of root folders to the setting that holds its current playlist folder and to the
// subfolder those playlists go in. The subfolder carries a slash at both ends, because the mapped
// folder and the number are joined to it as plain text.
struct ChangeList
{
    const char16_t* key;
    const char16_t* currentPathKey;
    const char16_t* subfolder;
};

// The order matters: FillNewProfile pairs these rows by index with its own array of root folders,
// so a row added or moved here needs the same change there.
constexpr ChangeList kChangeLists[] = {
    {u"PhotoPlaylistChangeList", u"PhotoPlaylistCurrentPath", u"/Photo/"},
    {u"MusicPlaylistChangeList", u"MusicPlaylistCurrentPath", u"/Music/"},
    {u"VideoPlaylistChangeList", u"VideoPlaylistCurrentPath", u"/Video/"},
    {u"PodcastPlaylistChangeList", u"PodcastPlaylistCurrentPath", u"/Podcast/"},
};

// Finds the row whatever the case of the key. Null means the key is no change list, which both
// callers turn into a failure.
const ChangeList* ChangeListOf(const WCHAR* key)
{
    for (const ChangeList& list : kChangeLists)
    {
        if (platform::base::EqualsNoCase(key, list.key))
        {
            return &list;
        }
    }
    return nullptr;
}

// A folder the system cannot name comes back as an empty string, which callers test for.
std::u16string KnownFolderText(platform::fs::KnownFolder folder)
{
    const auto path = platform::fs::GetKnownFolder(folder, true);
    return path ? platform::fs::WideFromPath(*path) : std::u16string();
}

bool PutFolder(WCHAR* field, const std::u16string& folder)
{
    return platform::base::CopyWhole(field, MAX_PATH, folder);
}

// The logged-on user's name, as the system's account knows it.
std::u16string UserName()
{
    // getpwuid returns storage that a later call may overwrite, so the name is converted into a
    // string of its own at once.
    if (const passwd* account = getpwuid(getuid()); account != nullptr && account->pw_name)
    {
        return platform::base::Utf8ToUtf16(account->pw_name);
    }
    // Asked only when the account has no usable entry; with neither source the name is empty.
    const char* name = getenv("USER");
    return platform::base::Utf8ToUtf16(name != nullptr ? name : "");
}
} // namespace

// Documents is the one folder that must be known: podcasts and backups are placed below it, and it
// stands in for a missing pictures, music or video folder. On false the contents of the struct are
// not to be used, as it may be filled only in part.
bool GetDefaultMediaFolders(NewProfileFolders* folders)
{
    if (folders == nullptr)
    {
        return false;
    }
    const std::u16string documents = KnownFolderText(platform::fs::KnownFolder::Documents);
    if (documents.empty())
    {
        return false;
    }
    // Folder names are appended to this text directly, so it has to end in a separator.
    const std::u16string withSeparator = JoinFolder(documents, u"");
    const auto shellOr = [&](platform::fs::KnownFolder folder, const char16_t* fallback)
    {
        const std::u16string shell = KnownFolderText(folder);
        return shell.empty() ? withSeparator + fallback : shell;
    };
    *folders = {};
    if (!PutFolder(folders->wszPhoto, shellOr(platform::fs::KnownFolder::Pictures, u"Pictures")) ||
        !PutFolder(folders->wszMusic, shellOr(platform::fs::KnownFolder::Music, u"Music")) ||
        !PutFolder(folders->wszVideo, shellOr(platform::fs::KnownFolder::Videos, u"Videos")) ||
        !PutFolder(folders->wszPodcast, withSeparator + u"Podcast") ||
        !PutFolder(folders->wszBackup, withSeparator + u"CorvanaTessaly/Back-up"))
    {
        return false;
    }
    // The result is not passed on: the paths are still the defaults when a folder could not be
    // made.
    CreateMediaFolders(*folders);
    return true;
}

bool CreateMediaFolders(const NewProfileFolders& folders)
{
    bool all = true;
    for (const WCHAR* folder : {folders.wszPhoto, folders.wszMusic, folders.wszVideo,
                                folders.wszPodcast, folders.wszBackup})
    {
        // The call stands before "&& all" so that one failure does not keep the remaining folders
        // from being made.
        all = platform::fs::EnsureFolderTree(platform::fs::PathFromWide(folder)) && all;
    }
    return all;
}

// A failed step does not stop the later ones, but it makes the result false. Only the five root
// paths form a chain that ends at its first failure. MappedFolder has to be set before the change
// lists, since UpdatePlaylistCurrentPath reads it back.
bool CConfigurationProvider::FillNewProfile(const NewProfileFolders& folders)
{
    bool written = SetValue(u"PhotoRootPath", folders.wszPhoto) &&
                   SetValue(u"MusicRootPath", folders.wszMusic) &&
                   SetValue(u"VideoRootPath", folders.wszVideo) &&
                   SetValue(u"PodcastRootPath", folders.wszPodcast) &&
                   SetValue(u"BackupRootPath", folders.wszBackup);
    const std::u16string data = UserDataFolderText();
    const SYSTEMTIME now = platform::base::GetLocalTime();
    // The local time to the second names the folder: 5 March 2024, 14:07:09 gives
    // "/Playlist/20240305140709" below the user data folder.
    const std::u16string mapped =
        data + platform::base::Format(u"/Playlist/%04d%02d%02d%02d%02d%02d", now.wYear, now.wMonth,
                                      now.wDay, now.wHour, now.wMinute, now.wSecond);
    written = !data.empty() && SetValue(u"MappedFolder", mapped.c_str()) && written;
    const WCHAR* roots[] = {folders.wszPhoto, folders.wszMusic, folders.wszVideo,
                            folders.wszPodcast};
    for (std::size_t i = 0; i < std::size(kChangeLists); ++i)
    {
        written = AddChangeListFolder(kChangeLists[i].key, roots[i]) && written;
    }
    const std::u16string computer = platform::base::ToUpper(UserName());
    return SetValue(u"ComputerName", computer.c_str()) && written;
}

// Entries read "number^folder". A folder already listed keeps its number and only becomes the
// current one; a new one is appended. With "1^/a" and "2^/b" in the list, "/b" selects 2 and adds
// nothing, while "/c" adds "3^/c".
bool CConfigurationProvider::AddChangeListFolder(const WCHAR* key, const WCHAR* folder)
{
    if (key == nullptr || folder == nullptr || SettingTypeOfKey(key) != SettingType::Xml)
    {
        return false;
    }
    const ChangeList* list = ChangeListOf(key);
    if (list == nullptr)
    {
        return false;
    }
    // A file without the list gets the template's (empty) one, so the
    // folder's number is kept.
    tinyxml2::XMLElement* setting = UserSettingFor(key);
    tinyxml2::XMLElement* array =
        setting != nullptr ? FindXmlNodeByPath(setting, "/value/ArrayOfString") : nullptr;
    const std::string wanted = platform::base::Utf16ToUtf8(folder);
    int count = 0;
    if (array != nullptr)
    {
        for (tinyxml2::XMLElement* entry = array->FirstChildElement("string"); entry != nullptr;
             entry = entry->NextSiblingElement("string"))
        {
            ++count;
            const std::string_view text = entry->GetText() != nullptr ? entry->GetText() : "";
            const std::size_t caret = text.find('^');
            // Only the first caret divides, so a folder name may hold one itself. The comparison
            // is exact, case included. An entry without a caret never matches but still counts
            // towards the next number.
            if (caret != std::string_view::npos && text.substr(caret + 1) == wanted)
            {
                const int number = std::atoi(std::string(text.substr(0, caret)).c_str());
                return UpdatePlaylistCurrentPath(key, number);
            }
        }
    }
    // Counting gives a free number only as long as entries are appended and none is taken out.
    const int number = count + 1;
    const bool updated = UpdatePlaylistCurrentPath(key, number);
    if (array == nullptr)
    {
        return false;
    }
    tinyxml2::XMLElement* entry = array->InsertNewChildElement("string");
    entry->SetText((std::to_string(number) + "^" + wanted).c_str());
    return updated;
}

// With "/data/P" as MappedFolder, the music key and number 2, the current path becomes
// "/data/P/Music/2". Fails while MappedFolder is empty, so that no path is built from the root.
bool CConfigurationProvider::UpdatePlaylistCurrentPath(const WCHAR* key, int number)
{
    const ChangeList* list = ChangeListOf(key);
    std::u16string mapped;
    if (list == nullptr || !GetValue(u"MappedFolder", &mapped) || mapped.empty())
    {
        return false;
    }
    const std::u16string current = mapped + list->subfolder + platform::base::Format(u"%d", number);
    if (!SetValue(list->currentPathKey, current.c_str()))
    {
        return false;
    }
    // The whole tree: the mapped folder may not exist yet.
    platform::fs::EnsureFolderTree(platform::fs::PathFromWide(current));
    return true;
}
