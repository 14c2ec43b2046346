/*
 * Asks the playlist plug-ins about the installed players and switches a media manager from one
 * player's library to the other. The queries share one path: GetExternPlaylistInfo fills a list of
 * strings, and the usable and enabled tests judge its first entries. SetMusicLinkLibrary stores
 * the choice and passes it to ApplyMusicLinkLibrary, which swaps the plug-ins and rebuilds the
 * group tree. Separately, one process-wide holder is loaded and destroyed under a lock of its own.
 */
#include "app/settings/ExternLibrary.h"

#include "app/settings/ComMediaMgt.h"
#include "app/settings/ProfileMgt.h"
#include "app/settings/SettingsFolders.h"
#include "app/ui/support/TextHelpers.h"
#include "platform/base/case.h"
#include "platform/module/library.h"

#include <array>
#include <mutex>

namespace
{
// The handle was made by code in the module, so it must be destroyed before the module is freed.
struct Holder
{
    std::mutex lock;
    HMODULE module = nullptr;
    void* handle = nullptr;
};
Holder& TheHolder()
{
    static Holder holder;
    return holder;
}

using Texts = std::vector<std::array<WCHAR, MAX_PATH>>;

// Each name gets a zero-filled row of MAX_PATH characters. The copy does not check the length, so
// a name must be shorter than MAX_PATH to fit and keep its terminator.
Texts MakeTexts(std::initializer_list<const char16_t*> names)
{
    Texts texts(names.size());
    std::size_t i = 0;
    for (const char16_t* name : names)
    {
        texts[i].fill(0);
        std::u16string_view text(name);
        std::copy(text.begin(), text.end(), texts[i].begin());
        ++i;
    }
    return texts;
}

WCHAR (*Rows(Texts& texts))[MAX_PATH]
{
    // The arrays lie next to each other in the vector, so they can be passed as a plain table of
    // rows. The pointer holds only while the vector is not resized.
    return reinterpret_cast<WCHAR(*)[MAX_PATH]>(texts.data());
}

// The leading decimal number of a version's first part.
bool VersionAtLeast(const std::u16string& version, int major)
{
    const std::vector<std::u16string> parts = SplitList(version.c_str(), u".");
    if (parts.empty() || parts[0].empty())
    {
        return false;
    }
    // For "12.9.4" the first part gives 12, which passes for 8 and for 11. "8b" gives 8, and "v11"
    // has no leading digit and fails.
    long value = 0;
    std::size_t digits = 0;
    for (char16_t ch : parts[0])
    {
        if (ch < u'0' || ch > u'9')
        {
            break;
        }
        value = value * 10 + (ch - u'0');
        // Stops long before the value could overflow; a number this large is already above the
        // versions asked for here.
        if (value > 100000)
        {
            break;
        }
        ++digits;
    }
    return digits > 0 && value >= major;
}

// A null manager leaves the list empty, which the test then turns down.
bool PluginUsable(CComMediaMgt* manager, const WCHAR* plugin, int major)
{
    std::vector<std::u16string> values;
    GetExternPlaylistInfo(&values, manager, plugin, true);
    return IsPresenceUsable(values, major);
}

// Looks at the installed flag alone, so a player too old to be linked still counts as enabled.
bool PluginEnabled(CComMediaMgt* manager, const WCHAR* plugin)
{
    std::vector<std::u16string> values;
    GetExternPlaylistInfo(&values, manager, plugin, true);
    return !values.empty() && platform::base::EqualsNoCase(values[0], u"true");
}
} // namespace

void LoadExternLibraryHolder()
{
    Holder& holder = TheHolder();
    std::lock_guard guard(holder.lock);
    // A loaded module ends the call, so repeated calls do not make a second holder until
    // DestroyExternLibraryHolder has run.
    if (holder.module != nullptr)
    {
        return;
    }
    holder.module = platform::module::LoadLibrary(u"Shelver.dll");
    if (holder.module == nullptr)
    {
        return;
    }
    if (auto create = platform::module::GetProc<decltype(&NShelver_CreateExternLibraryHolder)>(
            holder.module, "NShelver_CreateExternLibraryHolder"))
    {
        holder.handle = create(u"songsheaf.dll");
    }
}

void DestroyExternLibraryHolder()
{
    Holder& holder = TheHolder();
    std::lock_guard guard(holder.lock);
    if (holder.module != nullptr && holder.handle != nullptr)
    {
        if (auto destroy =
                platform::module::GetProc<decltype(&NShelver_DestroyExternLibraryHolder)>(
                    holder.module, "NShelver_DestroyExternLibraryHolder"))
        {
            destroy(holder.handle);
            holder.handle = nullptr;
        }
    }
    if (holder.module != nullptr)
    {
        platform::module::FreeLibrary(holder.module);
        holder.module = nullptr;
    }
}

void GetExternPlaylistInfo(std::vector<std::u16string>* values, CComMediaMgt* manager,
                           const WCHAR* plugin, bool presence)
{
    if (values == nullptr || manager == nullptr || plugin == nullptr)
    {
        return;
    }
    // Held until the answers are copied, so the session is not used by another holder of this lock
    // during the query.
    std::lock_guard guard(manager->GetLock());
    const bool itunes = platform::base::EqualsNoCase(plugin, u"songsheaf.dll");
    const bool wmp = platform::base::EqualsNoCase(plugin, u"Queuesmith.dll");
    if (!itunes && !wmp)
    {
        return;
    }
    // The first case asks for folders, the other two for presence; for Queuesmith.dll the presence
    // argument makes no difference. The order of the names is the order of the values, and
    // IsPresenceUsable relies on the flag coming before the version.
    Texts names =
        itunes && !presence
            ? MakeTexts({u"ITuneDir", u"ITunePodcastDir", u"ITuneMusicDir", u"ITuneDownloadDir"})
        : itunes ? MakeTexts({u"ITuneAppExist", u"ITuneAppVersion"})
                 : MakeTexts({u"WMPAppExist", u"WMPAppVersion"});
    // Zeroed beforehand, so when the library lacks the function the caller still gets one empty
    // string for each name.
    Texts answers(names.size());
    for (auto& text : answers)
    {
        text.fill(0);
    }
    std::vector<INT32> results(names.size(), 0);
    const INT32 count = static_cast<INT32>(names.size());
    const ShelverFunctions& api = manager->Functions();
    // Only the folder query goes through the manager's session. The two functions take the count
    // in different places, so the calls cannot be swapped by name alone.
    if (itunes && !presence)
    {
        if (api.GetExternPlaylistInfosEx)
        {
            (void)api.GetExternPlaylistInfosEx(manager->GetSession(), plugin, count, Rows(names),
                                               Rows(answers));
        }
    }
    else if (api.GetExternPlaylistInfos)
    {
        (void)api.GetExternPlaylistInfos(plugin, Rows(names), Rows(answers), count, results.data());
    }
    values->clear();
    for (auto& text : answers)
    {
        // Ends the text by force, in case an answer fills its whole row.
        text[MAX_PATH - 1] = 0;
        values->emplace_back(text.data());
    }
}

bool IsPresenceUsable(const std::vector<std::u16string>& values, int major)
{
    return values.size() >= 2 && platform::base::EqualsNoCase(values[0], u"true") &&
           !values[1].empty() && VersionAtLeast(values[1], major);
}

bool IsITunesPluginUsable(CComMediaMgt* manager)
{
    return PluginUsable(manager, u"songsheaf.dll", 8);
}

bool IsWMPPluginUsable(CComMediaMgt* manager)
{
    return PluginUsable(manager, u"Queuesmith.dll", 11);
}

bool IsITunesPluginEnabled(CComMediaMgt* manager)
{
    return PluginEnabled(manager, u"songsheaf.dll");
}

bool IsWMPPluginEnabled(CComMediaMgt* manager)
{
    return PluginEnabled(manager, u"Queuesmith.dll");
}

// An empty or unknown setting gives -1, the same as no link.
INT32 GetMusicLinkLibrary()
{
    const std::u16string value =
        ReadStringSetting(enumConfigurationKind_Profile, u"MusicLinkLibrary");
    if (platform::base::EqualsNoCase(value, kLinkITunes))
    {
        return 0;
    }
    return platform::base::EqualsNoCase(value, kLinkWindowsMediaPlayer) ? 1 : -1;
}

bool SetMusicLinkLibrary(const WCHAR* value, CComMediaMgt* manager)
{
    if (value == nullptr)
    {
        return false;
    }
    bool stored = false;
    {
        CProfileMgt* profiles = CProfileMgt::GetInstance();
        // The lock covers only storing and saving. It is released before the switch, which can
        // wait for a library still being read.
        std::lock_guard guard(profiles->GetLock());
        CConfigurationProvider* profile =
            profiles->GetCConfigurationProvider(enumConfigurationKind_Profile);
        stored =
            profile != nullptr && profile->SetValue(u"MusicLinkLibrary", value) && profile->Save();
    }
    // The session is switched even when storing failed; the return value speaks only of the stored
    // setting. No playlist folders are passed on this path.
    ApplyMusicLinkLibrary(manager, value, false);
    return stored;
}

void ApplyMusicLinkLibrary(CComMediaMgt* manager, const WCHAR* value, bool withFolders)
{
    if (manager == nullptr || value == nullptr)
    {
        return;
    }
    // The library read behind the first tree is the one switched from.
    manager->WaitForLinkedLibrary();
    const std::u16string wmpFolder =
        withFolders ? ReadStringSetting(enumConfigurationKind_Device, u"WMPPlaylistFolder") : u"";
    const std::u16string itunesFolder =
        withFolders ? ReadStringSetting(enumConfigurationKind_Device, u"iTunesPlyalistFolder")
                    : u"";
    constexpr INT32 kOne = 1;
    const bool pc = manager->GetSide() == enumMediaSide_PC;
    // On the PC side the old player's plug-in is replaced by the new one's, between the two
    // OperateParam calls. On the other side both arguments are ignored and Reelport.dll is removed
    // and added again, so that it takes up the folder.
    const auto change = [&](const WCHAR* remove, const WCHAR* add, const std::u16string& folder)
    {
        if (pc)
        {
            manager->OperateParam(11, nullptr);
            manager->RemoveExternPlaylist(remove);
            manager->AddExternPlaylist(add, folder.c_str());
            manager->OperateParam(11, &kOne);
        }
        else
        {
            manager->RemoveExternPlaylist(u"Reelport.dll");
            manager->AddExternPlaylist(u"Reelport.dll", folder.c_str());
        }
    };
    if (platform::base::EqualsNoCase(value, kLinkWindowsMediaPlayer))
    {
        change(u"songsheaf.dll", u"Queuesmith.dll", wmpFolder);
    }
    else if (platform::base::EqualsNoCase(value, kLinkITunes))
    {
        change(u"Queuesmith.dll", u"songsheaf.dll", itunesFolder);
    }
    // Reached for an unknown value too: the plug-ins then stay as they are and only the tree is
    // rebuilt.
    manager->BuildGroupTree();
}
