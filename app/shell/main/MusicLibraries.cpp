/*
 * Decides which player library a profile links to, and queues the PC's playlist items for
 * thumbnails. ChooseMusicLibrary and CheckMusicLink work purely on two usability flags.
 * DetectMusicLibraries and CheckMusicLinkLibrary get those flags from the plug-ins, and the latter
 * also reads and saves the profile under the profile manager's lock. The queueing functions are
 * separate and go through the media managers.
 */
#include "app/shell/main/MusicLibraries.h"

#include "app/settings/ComMediaMgt.h"
#include "app/settings/ConfigurationProvider.h"
#include "app/settings/ExternLibrary.h"
#include "app/settings/MetadataAccess.h"
#include "app/settings/ProfileMgt.h"
#include "app/settings/ProgramLinks.h"
#include "app/ui/support/DeviceMgtLogger.h"
#include "platform/base/case.h"
#include "platform/base/format.h"

#include <algorithm>
#include <mutex>

namespace
{
constexpr char16_t kNoLink[] = u"None";

// Copies at most N - 1 characters into a zeroed field, so the text is always terminated. Longer
// text is cut without notice: 40 characters into a field of 32 keep the first 31.
template <std::size_t N>
void Put(WCHAR (&field)[N], std::u16string_view text)
{
    std::fill(std::begin(field), std::end(field), u'\0');
    std::copy_n(text.begin(), std::min(text.size(), N - 1), field);
}

bool Is(const std::u16string& value, const char16_t* link)
{
    return platform::base::EqualsNoCase(value, link);
}

void QueueItemsOf(CComMediaMgt* manager)
{
    if (manager == nullptr)
    {
        return;
    }
    std::vector<std::u16string> paths;
    manager->CollectPlaylistItems(&paths);
    if (CMetadataAccess* metadata = CMetadataAccess::GetInstance(); metadata && !paths.empty())
    {
        static_cast<void>(metadata->QueueThumbnailItems(paths));
    }
}
} // namespace

MusicLibraryChoice ChooseMusicLibrary(bool iTunesUsable, bool wmpUsable)
{
    if (iTunesUsable)
    {
        return {kLinkITunes, true};
    }
    return {wmpUsable ? kLinkWindowsMediaPlayer : kNoLink, false};
}

MusicLibraryChoice DetectMusicLibraries()
{
    // The plug-ins are asked through the category library; no session is opened.
    CMusicMediaMgt probe(enumMediaSide_PC);
    return ChooseMusicLibrary(IsITunesPluginUsable(&probe), IsWMPPluginUsable(&probe));
}

bool MakeNewProfileRequest(const DeviceEntry& device, bool compositePodcast,
                           const MusicLibraryChoice& music, NewProfileRequest* request)
{
    *request = NewProfileRequest{};
    request->bIncludePodcast = compositePodcast || music.includePodcast;
    Put(request->wszProfileName, platform::base::FieldText(device.Info().wszSerialNumber));
    Put(request->wszMusicLinkLibrary, music.library);
    // The request is already filled in when this fails, so a caller must go by the result and not
    // by the fields.
    return GetDefaultMediaFolders(&request->folders);
}

// With iTunes stored and only the media player usable, the link moves to the media player,
// includePodcast becomes false and changed is true. A stored value that matches none of the three
// known links is kept as it is.
MusicLinkCheck CheckMusicLink(const std::u16string& stored, bool iTunesUsable, bool wmpUsable)
{
    MusicLinkCheck check;
    check.library = stored;
    if (Is(stored, kNoLink))
    {
        if (iTunesUsable)
        {
            check.library = kLinkITunes;
            check.includePodcast = true;
        }
        else if (wmpUsable)
        {
            // includePodcast stays without a value here, so the profile keeps the setting it has.
            check.library = kLinkWindowsMediaPlayer;
        }
    }
    else if (Is(stored, kLinkITunes) && !iTunesUsable)
    {
        check.library = wmpUsable ? kLinkWindowsMediaPlayer : kNoLink;
        check.includePodcast = false;
    }
    else if (Is(stored, kLinkWindowsMediaPlayer) && !wmpUsable)
    {
        check.library = iTunesUsable ? kLinkITunes : kNoLink;
        if (iTunesUsable)
        {
            check.includePodcast = true;
        }
    }
    // The library began as a copy of the stored text, so a usable link written in another letter
    // case still counts as unchanged.
    check.changed = check.library != stored;
    return check;
}

bool CheckMusicLinkLibrary()
{
    CProfileMgt* profiles = CProfileMgt::GetInstance();
    // Held from the lookup to the save, so others who take this lock cannot come between the
    // values read and those written.
    std::lock_guard guard(profiles->GetLock());
    CConfigurationProvider* profile =
        profiles->GetCConfigurationProvider(enumConfigurationKind_Profile);
    std::u16string serial;
    std::u16string stored;
    if (profile == nullptr || !profile->GetValue(u"IMEI", &serial) || serial.empty() ||
        !profile->GetValue(u"MusicLinkLibrary", &stored))
    {
        return false;
    }
    CMusicMediaMgt probe(enumMediaSide_PC);
    const MusicLinkCheck check =
        CheckMusicLink(stored, IsITunesPluginUsable(&probe), IsWMPPluginUsable(&probe));
    if (check.library == stored && !check.includePodcast)
    {
        return false;
    }
    // The chain stops at the first failure, so Save runs only when the values before it were
    // accepted.
    const bool written =
        profile->SetValue(u"MusicLinkLibrary", check.library.c_str()) &&
        (!check.includePodcast || profile->SetValue(u"IncludePodcast", *check.includePodcast)) &&
        profile->Save();
    if (!written)
    {
        LogDeviceMgtInfo(u"The music library %s could not be stored", check.library.c_str());
    }
    // Reports the decision and not the write: it is still true when storing failed.
    return check.changed;
}

void QueuePlaylistMetadata(bool musicOnly)
{
    QueuePlaylistMetadataOfKind(enumMediaKind_Music);
    if (!musicOnly)
    {
        for (INT32 kind : {enumMediaKind_Photo, enumMediaKind_Video, enumMediaKind_Podcast})
        {
            QueuePlaylistMetadataOfKind(kind);
        }
    }
}

void QueuePlaylistMetadataOfKind(INT32 kind)
{
    // A null manager is passed on as it is; QueueItemsOf takes it as nothing to queue.
    QueueItemsOf(GetMediaMgt(enumMediaSide_PC, kind));
}
