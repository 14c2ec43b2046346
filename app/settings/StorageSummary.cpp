/*
 * Works out how the device's storage is divided among music, photos, videos, podcasts and the
 * rest, and keeps the result in one shared summary. A refresh asks the device's media managers for
 * counts and bytes, turns each byte count into both a text and a number of megabytes, and then
 * sets the device name. A reset puts placeholder sizes in the same object. Podcast files are sized
 * one by one, by the kind their extension has in the application's filter settings, while the
 * other sizes come from the managers' space figures.
 */
#include "app/settings/StorageSummary.h"

#include "app/settings/ComMediaMgt.h"
#include "app/settings/ExternLibrary.h"
#include "app/settings/ProfileMgt.h"
#include "app/settings/ProgramLinks.h"
#include "app/ui/support/FormatHelpers.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/support/TextHelpers.h"
#include "platform/base/case.h"
#include "platform/base/format.h"

namespace
{
constexpr UINT kInternalVolumeText = 712;
constexpr UINT kRemovableVolumeText = 713;

// Divides as a double and narrows only the result, since a float cannot hold large byte counts
// exactly. 1,572,864 bytes give 1.5; zero and negative counts give 0.
float Megabytes(INT64 bytes)
{
    return bytes <= 0 ? 0.0f : static_cast<float>(static_cast<double>(bytes) / 1024 / 1024);
}

// Sets both forms from one byte count, so the text shown and the number beside it cannot drift
// apart.
void SetSize(std::u16string* text, float* megabytes, INT64 bytes)
{
    *text = FormatStorageSize(bytes);
    *megabytes = Megabytes(bytes);
}

// The result keeps its dot: "/a/song.mp3" gives ".mp3". A dot before the last slash belongs to a
// folder, so "/a.b/song" gives an empty text.
std::u16string ExtensionOf(const std::u16string& path)
{
    const std::size_t slash = path.rfind(u'/');
    const std::size_t dot = path.rfind(u'.');
    return dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)
               ? std::u16string()
               : path.substr(dot);
}

// Whole entries are compared, so the setting has to list extensions with their dot, as in
// ".mp3;.wma". The setting is read on each call, so a changed filter counts from the next file on.
bool InFilter(const std::u16string& extension, const WCHAR* key)
{
    if (extension.empty())
    {
        return false;
    }
    const std::u16string filter = ReadStringSetting(enumConfigurationKind_Application, key);
    for (const std::u16string& entry : SplitList(filter.c_str(), u";"))
    {
        if (platform::base::EqualsNoCase(entry, extension))
        {
            return true;
        }
    }
    return false;
}

// Starts at section 1, leaving section 0 out of the sum.
INT64 SumPodcastFilesOfKind(CComMediaMgt* manager, INT32 kind)
{
    INT64 bytes = 0;
    const MediaSections& sections = manager->GetSections();
    for (std::size_t s = 1; s < sections.size(); ++s)
    {
        for (const auto& item : sections[s]->m_items)
        {
            // m_bIsFile is tested first because the cast below is valid only for file items.
            if (item->m_bIsFile && GetMediaKindOfFile(item->m_strPath) == kind)
            {
                bytes += static_cast<const CMediaFileItem*>(item.get())->m_llSize;
            }
        }
    }
    return bytes;
}

// The media items of the root's first sub-category (the kind's own library).
INT32 LibraryCount(CComMediaMgt* manager)
{
    if (manager == nullptr)
    {
        return 0;
    }
    // An id of 0 means there is no such sub-category, which counts as an empty library.
    const ItemID first = manager->GetItemID(manager->GetRootID(), 0, 1);
    return first != 0 ? manager->GetNum(first, 0) : 0;
}

StorageSpace SpaceOf(CComMediaMgt* manager)
{
    StorageSpace space;
    if (manager != nullptr)
    {
        manager->CheckDeviceInfo(manager->GetRootID(), &space);
    }
    return space;
}

void ComputeStorageSummary(StorageSummary& summary, bool fitness)
{
    // Without a device the summary keeps the figures it had; only ResetStorageSummary clears them.
    if (CurrentDevice() == nullptr)
    {
        return;
    }
    INT64 podcast = 0;
    if (CComMediaMgt* podcasts = GetMediaMgt(enumMediaSide_Device, enumMediaKind_Podcast))
    {
        // Podcasts can be video (2) or music (3). Files matching neither filter are left out here
        // and so end up in the "other" size.
        podcast = SumPodcastFilesOfKind(podcasts, 2) + SumPodcastFilesOfKind(podcasts, 3);
    }
    SetSize(&summary.strPodcastSize, &summary.fPodcastMB, podcast);

    CComMediaMgt* music = GetMediaMgt(enumMediaSide_Device, enumMediaKind_Music);
    INT32 songs = LibraryCount(music);
    INT64 linkedBytes = 0;
    INT32 linkedCount = 0;
    if (music != nullptr)
    {
        // Any setting but 0 and 1 leaves the linked count and bytes at 0, so only the device's own
        // library is counted.
        const INT32 link = GetMusicLinkLibrary();
        if (link == 1)
        {
            linkedCount = music->GetLinkedLibraryFileTotal(0, &linkedBytes);
        }
        else if (link == 0)
        {
            linkedCount = music->GetLinkedLibraryFileTotal(1, &linkedBytes);
        }
    }
    // The linked library's files are added to the size as well as to the song count, so the two
    // describe the same set of songs.
    const INT64 musicBytes = SpaceOf(music).llUsed + linkedBytes;
    summary.strSongCount = platform::base::Format(u"%d %s", songs + linkedCount, u"Songs");
    SetSize(&summary.strMusicSize, &summary.fMusicMB, musicBytes);

    CComMediaMgt* photos = GetMediaMgt(enumMediaSide_Device, enumMediaKind_Photo);
    summary.strPhotoCount = platform::base::Format(u"%d %s", LibraryCount(photos), u"Photos");
    const INT64 photoBytes = SpaceOf(photos).llUsed;
    SetSize(&summary.strPhotoSize, &summary.fPhotoMB, photoBytes);

    CComMediaMgt* videos = GetMediaMgt(enumMediaSide_Device, enumMediaKind_Video);
    summary.strVideoCount = platform::base::Format(u"%d %s", LibraryCount(videos), u"Videos");
    StorageSpace space = SpaceOf(videos);
    // In this case the used, total and free figures all come from the map manager, while the video
    // count above still comes from the video manager.
    if (fitness)
    {
        space = SpaceOf(GetMediaMgt(enumMediaSide_Device, enumMediaKind_Map));
    }
    SetSize(&summary.strVideoSize, &summary.fVideoMB, space.llUsed);
    summary.strCapacity = space.llTotal > 0 ? FormatStorageSize(space.llTotal) : u"0 B";
    summary.fCapacityMB = Megabytes(space.llTotal);
    SetSize(&summary.strFreeSize, &summary.fFreeMB, space.llFree);
    // What no kind accounts for: with 1000 in total, 400 free, 200 used by videos, 100 by photos,
    // 150 by music and 50 by podcasts, 100 is left. The figures come from separate sources and may
    // add up to more than the total; SetSize then shows the negative rest as zero.
    const INT64 other =
        space.llTotal - space.llFree - space.llUsed - photoBytes - musicBytes - podcast;
    SetSize(&summary.strOtherSize, &summary.fOtherMB, other);
}
} // namespace

std::u16string FormatStorageSize(INT64 bytes)
{
    WCHAR text[MAX_PATH] = {};
    // A count that cannot be formatted gets the same text as an empty one, so callers always have
    // something to show.
    if (bytes <= 0 || !FormatFileSize(text, bytes))
    {
        return u"0.0 B";
    }
    return text;
}

INT32 GetMediaKindOfFile(const std::u16string& path)
{
    const std::u16string extension = ExtensionOf(path);
    // The video filter is asked first, so an extension listed in both filters counts as video. 0
    // means neither.
    if (InFilter(extension, u"MediaVideoFilter"))
    {
        return 2;
    }
    return InFilter(extension, u"MediaMusicFilter") ? 3 : 0;
}

// Every caller gets the same object, so a refresh or reset shows through references taken earlier.
StorageSummary& GetStorageSummary()
{
    static StorageSummary summary;
    return summary;
}

void SetStorageSummaryName(CResModule* resources)
{
    StorageSummary& summary = GetStorageSummary();
    const std::u16string name = CProfileMgt::GetInstance()->GetShortModelName();
    IDeviceMgtLink* devices = GetDeviceMgtLink();
    // The volume is added to the name only when the device can have two; otherwise, or without a
    // device link, the model name stands alone.
    if (devices == nullptr || !devices->GetIsSupportedDualVolumes())
    {
        summary.strDevice = name;
        return;
    }
    const std::u16string volume =
        ReadStringSetting(enumConfigurationKind_Application, u"LastDeviceVolumnType");
    std::u16string text;
    const UINT id =
        platform::base::EqualsNoCase(volume, kInternalStorageSuffix)    ? kInternalVolumeText
        : platform::base::EqualsNoCase(volume, kRemovableStorageSuffix) ? kRemovableVolumeText
                                                                        : 0;
    if (id != 0)
    {
        // A text missing from the resources becomes empty instead of stopping the naming.
        text = LoadWholeString(resources, id).value_or(u"");
    }
    summary.strDevice = name + u"-" + text;
}

// The name is set even when there is no device and the sizes were left as they were.
void RefreshStorageSummary(CResModule* resources)
{
    IDeviceMgtLink* devices = GetDeviceMgtLink();
    ComputeStorageSummary(GetStorageSummary(), devices != nullptr && devices->IsQuillonPhone());
    SetStorageSummaryName(resources);
}

void ResetStorageSummary(CResModule* resources)
{
    StorageSummary& summary = GetStorageSummary();
    SetStorageSummaryName(resources);
    summary.fMusicMB = summary.fPhotoMB = summary.fVideoMB = summary.fPodcastMB = 0;
    summary.fOtherMB = summary.fFreeMB = 0;
    // Capacity becomes 1 and not 0, so that a share worked out as size divided by capacity is 0 /
    // 1 = 0 and not a division by zero.
    summary.fCapacityMB = 1.0f;
    for (std::u16string* text : {&summary.strMusicSize, &summary.strPhotoSize,
                                 &summary.strVideoSize, &summary.strPodcastSize,
                                 &summary.strOtherSize, &summary.strFreeSize, &summary.strCapacity})
    {
        *text = u"0.0B";
    }
}
