/*
 * Supplies what differs between photo, music, video and podcast providers: setting keys, default
 * options, group filters and the form in which a tick is stored. The shared base class does the
 * pairing, the indexing and the store access. ChoiceOf turns an entry into a stored row, and
 * SetSourceFolders writes those rows with the options and download folder once the user confirms.
 * Photos also carry state from that call to SetLastSyncTime: the remembered import albums decide
 * which albums count as new after a sync. Music carries a first-link flag from GetLastSyncTime to
 * SetSourceFolders in the same way.
 */
#include "app/settings/DataProviders.h"

#include "app/settings/ExternLibrary.h"
#include "app/settings/ProfileMgt.h"
#include "platform/base/case.h"
#include "server/pim/PlanwellLib.h"

namespace
{
// These filters are plain functions because the base builders take a bare function pointer, which
// leaves no room for captured state.
bool IsRootGroup(const CMediaGroupItem& group)
{
    return group.m_bRootGroup;
}

bool IsPlainGroup(const CMediaGroupItem& group)
{
    return group.m_lGroupType == 0;
}

bool IsAlbum(const CMediaGroupItem& group)
{
    return group.m_lGroupType == 1;
}

bool Any(const CMediaGroupItem&)
{
    return true;
}

// Reads the profile setting afresh on each call and compares without regard to case, so a changed
// link shows at the next GetLastSyncTime.
bool LinkIs(const char16_t* value)
{
    return platform::base::EqualsNoCase(
        ReadStringSetting(enumConfigurationKind_Profile, u"MusicLinkLibrary"), value);
}
// The tick of a photo or video entry: the root by the text the kind names
// it by, albums by their name, folders and files by their path.
StoredSyncAlbum FolderChoiceOf(const ProviderEntry& entry, const std::u16string& rootName)
{
    // The root test must come first: lGroupType is 0 unless set, so a root of that type would
    // otherwise be stored as an ordinary folder with option 5 instead of 2.
    if (entry.bRoot)
    {
        return {0, rootName, 2};
    }
    if (entry.lGroupType == 0)
    {
        return {0, entry.strName, 5};
    }
    if (entry.lGroupType == 1)
    {
        return {0, entry.strSecondText, 1};
    }
    // The empty name marks an entry of another group type as taking no tick.
    return {0, u"", 0};
}
} // namespace

// Photo.

bool CPhotoDataProvider::Query()
{
    return StoreDefaults(0, true, 2);
}

void CPhotoDataProvider::GetLastSyncTime()
{
    ReadLastSyncTime(u"PhotoLastSyncTime", u"PhotoDownloadPath", u"PhotoRootPath");
    // Photos never go to a fitness phone.
    if (CProfileMgt::GetInstance()->IsQuillonProfile() == 0)
    {
        // With the flag cleared, SetLastSyncTime returns at once, so neither a sync time nor
        // adopted albums are stored.
        m_bSyncThisKind = false;
    }
}

// Relies on SetSourceFolders having run before the sync: it fills m_importedAlbums, and with that
// list empty each recorded album in the import folder would count as new.
bool CPhotoDataProvider::SetLastSyncTime()
{
    if (!m_bSyncThisKind)
    {
        // A kind that is not synced has nothing to record, which counts as success.
        return true;
    }
    bool written = WriteLastSyncTime(u"PhotoLastSyncTime");
    if (!m_bImport)
    {
        return written;
    }
    // The albums the last import made become albums to sync.
    std::vector<SyncedAlbum> fresh;
    if (!LoadSyncedAlbums(m_lTypeId, &fresh))
    {
        // The sync time may already be written here; false tells the caller that the new albums
        // were not adopted.
        return false;
    }
    std::vector<StoredSyncAlbum> adopted;
    for (const SyncedAlbum& record : fresh)
    {
        // Only the record's path is folded to lower case, so m_strImportFolder must already be
        // held in lower case to match.
        if (platform::base::ToLower(record.strPathOnPC).find(m_strImportFolder) ==
            std::u16string::npos)
        {
            continue;
        }
        bool known = false;
        for (const std::u16string& imported : m_importedAlbums)
        {
            // Example: with C:\Pics\Phone\Trip remembered and both Trip and C:\Pics\Phone\Beach
            // recorded, only Beach is adopted, as {0, its path, 1}. That is the row FolderChoiceOf
            // gives an album of group type 1.
            known = known || platform::base::EqualsNoCase(imported, record.strPathOnPC);
        }
        if (!known)
        {
            adopted.push_back({0, record.strPathOnPC, 1});
        }
    }
    // The albums are added before the earlier result is tested, so a failed time write does not
    // keep them from being stored.
    return AddSyncAlbums(adopted) && written;
}

StoredSyncAlbum CPhotoDataProvider::ChoiceOf(const ProviderEntry& entry) const
{
    // A photo root is stored by its path text, whereas a video root is stored by its name.
    return FolderChoiceOf(entry, entry.strSecondText);
}

bool CPhotoDataProvider::SetSourceFolders()
{
    // Each write has its own variable so that all three are attempted; joining the calls with &&
    // would skip the later ones after a failure.
    const bool stored = StoreTicks();
    const bool options = StoreOptions();
    const bool download = WriteDownloadPath(u"PhotoDownloadPath");
    for (const auto& entry : m_albumEntries)
    {
        if (platform::base::ToLower(entry->strSecondText).find(m_strImportFolder) !=
            std::u16string::npos)
        {
            // Keeps the path with its original case, since the later comparison ignores case.
            m_importedAlbums.push_back(entry->strSecondText);
        }
    }
    return stored && options && download;
}

void CPhotoDataProvider::BuildGroupAlbumEntries(const MediaItemList& pcGroups,
                                                const MediaItemList& phoneGroups)
{
    BuildNamedAlbumEntries(pcGroups, phoneGroups, &IsRootGroup, false);
}

void CPhotoDataProvider::BuildPhotoAlbumEntries(const MediaItemList& pcGroups,
                                                const MediaItemList& phoneGroups)
{
    BuildPathAlbumEntries(pcGroups, phoneGroups, false);
}

void CPhotoDataProvider::BuildCollectionEntries(const MediaItemList&,
                                                const MediaItemList& phoneGroups)
{
    BuildCollections(phoneGroups, &IsAlbum);
}

// Music.

bool CMusicDataProvider::Query()
{
    // Photos and music start out synced; video and podcasts pass false and stay off until the user
    // turns them on.
    return StoreDefaults(0, true, 2);
}

void CMusicDataProvider::GetLastSyncTime()
{
    ReadLastSyncTime(u"MusicLastSyncTime", u"MusicDownloadPath", u"MusicRootPath");
    m_bLinkedToITunes = LinkIs(kLinkITunes);
    // Cleared first so that the option shows as off when the link is to another player or no
    // profile provider is found.
    m_abFurther[0] = false;
    if (m_bLinkedToITunes)
    {
        CProfileMgt* profiles = CProfileMgt::GetInstance();
        // The lock is held for as long as the provider pointer is used, not just while it is
        // fetched.
        std::lock_guard guard(profiles->GetLock());
        if (CConfigurationProvider* profile =
                profiles->GetCConfigurationProvider(enumConfigurationKind_Profile))
        {
            profile->GetValue(u"FirstLinkToiTunesSetting", &m_bFirstLinkToITunes);
            m_abFurther[0] = m_bFirstLinkToITunes;
        }
    }
}

bool CMusicDataProvider::SetLastSyncTime()
{
    return WriteLastSyncTime(u"MusicLastSyncTime");
}

// Music rows carry names, not paths, so the option number keeps the source kinds apart: a playlist
// "Rock" of kind 0 is stored as {0, "Rock", 3}, one of kind 1 as {0, "Rock", 4}.
StoredSyncAlbum CMusicDataProvider::ChoiceOf(const ProviderEntry& entry) const
{
    if (entry.bRoot)
    {
        return {0, entry.strName, 2};
    }
    switch (entry.lSourceKind)
    {
    case 2:
        return {0, entry.strName, 5};
    case 0:
        return {0, entry.strName, 3};
    case 1:
        return {0, entry.strName, 4};
    default:
        // Other source kinds, including the initial -1, get an empty name and so no stored tick.
        return {0, u"", 0};
    }
}

bool CMusicDataProvider::SetSourceFolders()
{
    // The choices of the media player that is not linked show no entry
    // now: they are kept as stored.
    const bool stored = StoreTicks();
    const bool options = StoreOptions();
    bool download = WriteDownloadPath(u"MusicDownloadPath");
    // Both flags are tested because m_bFirstLinkToITunes is read only while linked and could hold
    // a value from an earlier link.
    if (m_bFirstLinkToITunes && m_bLinkedToITunes)
    {
        CProfileMgt* profiles = CProfileMgt::GetInstance();
        std::lock_guard guard(profiles->GetLock());
        CConfigurationProvider* profile =
            profiles->GetCConfigurationProvider(enumConfigurationKind_Profile);
        // SetValue comes before download in the chain, so the flag is cleared even if the download
        // path failed. A missing profile provider makes the whole call report failure.
        download =
            profile != nullptr && profile->SetValue(u"FirstLinkToiTunesSetting", false) && download;
    }
    return stored && options && download;
}

void CMusicDataProvider::BuildGroupAlbumEntries(const MediaItemList& pcGroups,
                                                const MediaItemList& phoneGroups)
{
    BuildNamedAlbumEntries(pcGroups, phoneGroups, &IsPlainGroup, false);
}

void CMusicDataProvider::BuildCollectionEntries(const MediaItemList&,
                                                const MediaItemList& phoneGroups)
{
    // Music keeps each phone group whatever its type, while the other kinds filter theirs.
    BuildCollections(phoneGroups, &Any);
    FollowRenamedPlaylists();
}

// Video.

bool CVideoDataProvider::Query()
{
    return StoreDefaults(2, false, 2);
}

void CVideoDataProvider::GetLastSyncTime()
{
    ReadLastSyncTime(u"VideoLastSyncTime", u"VideoDownloadPath", u"VideoRootPath");
}

bool CVideoDataProvider::SetLastSyncTime()
{
    return WriteLastSyncTime(u"VideoLastSyncTime");
}

StoredSyncAlbum CVideoDataProvider::ChoiceOf(const ProviderEntry& entry) const
{
    return FolderChoiceOf(entry, entry.strName);
}

bool CVideoDataProvider::SetSourceFolders()
{
    const bool stored = StoreTicks();
    const bool options = StoreOptions();
    // The download path is written first in the chain, so a failed tick or option write does not
    // skip it.
    return WriteDownloadPath(u"VideoDownloadPath") && stored && options;
}

void CVideoDataProvider::BuildGroupAlbumEntries(const MediaItemList& pcGroups,
                                                const MediaItemList& phoneGroups)
{
    BuildNamedAlbumEntries(pcGroups, phoneGroups, &IsRootGroup, false);
}

void CVideoDataProvider::BuildFileAlbumEntries(const MediaItemList& pcFiles,
                                               const MediaItemList& phoneFiles)
{
    BuildPathAlbumEntries(pcFiles, phoneFiles, true);
}

void CVideoDataProvider::BuildCollectionEntries(const MediaItemList&,
                                                const MediaItemList& phoneGroups)
{
    BuildCollections(phoneGroups, &IsRootGroup);
}

// Podcast.

bool CPodCastDataProvider::Query()
{
    return StoreDefaults(0, false, 1);
}

void CPodCastDataProvider::GetLastSyncTime()
{
    ReadLastSyncTime(u"PodcastLastSyncTime", u"PodcastDownloadPath", u"PodcastRootPath");
}

bool CPodCastDataProvider::SetLastSyncTime()
{
    return WriteLastSyncTime(u"PodcastLastSyncTime");
}

StoredSyncAlbum CPodCastDataProvider::ChoiceOf(const ProviderEntry& entry) const
{
    // Roots and files get no case of their own here: each entry is stored by its path text with
    // option 1.
    return {0, entry.strSecondText, 1};
}

bool CPodCastDataProvider::SetSourceFolders()
{
    const bool stored = StoreTicks();
    const bool options = StoreOptions();
    return WriteDownloadPath(u"PodcastDownloadPath") && stored && options;
}

void CPodCastDataProvider::BuildGroupAlbumEntries(const MediaItemList& pcGroups,
                                                  const MediaItemList& phoneGroups)
{
    // Podcasts are the one kind here that passes true for the last argument, which asks the base
    // pairing to compare the third flag as well.
    BuildNamedAlbumEntries(pcGroups, phoneGroups, &IsRootGroup, true);
}

void CPodCastDataProvider::BuildFileAlbumEntries(const MediaItemList& pcFiles,
                                                 const MediaItemList& phoneFiles)
{
    BuildPathAlbumEntries(pcFiles, phoneFiles, true);
}

void CPodCastDataProvider::BuildCollectionEntries(const MediaItemList&,
                                                  const MediaItemList& phoneGroups)
{
    BuildCollections(phoneGroups, &IsRootGroup);
}
