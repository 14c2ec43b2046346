// The category session each media manager opens in its Load: over the
// kind's root folder of the current profile on the PC, over the phone's
// storage through the device facade on the phone.

#include "app/settings/ComMediaMgt.h"
#include "app/settings/ExternLibrary.h"
#include "app/settings/ProfileMgt.h"
#include "app/settings/ProgramLinks.h"
#include "app/ui/support/TextHelpers.h"
#include "platform/base/case.h"
#include "platform/base/format.h"

#include <mutex>
#include <utility>

namespace
{
// OperateParam and SetItemAttribute take the address of their value, so these must be objects. One
// is an INT32 and the other a BYTE, so swapping them changes how many bytes lie behind the
// pointer.
constexpr INT32 kOne = 1;
constexpr BYTE kFalse = 0;

std::u16string Profile(const WCHAR* key)
{
    return ReadStringSetting(enumConfigurationKind_Profile, key);
}

std::u16string Device(const WCHAR* key)
{
    return ReadStringSetting(enumConfigurationKind_Device, key);
}

// The iTunes folders of the first PC session: "ITuneDir", "ITunePodcastDir",
// "ITuneMusicDir", "ITuneDownloadDir".
struct ITunesFolders
{
    // Guards folders, which the PC sessions of all media managers share.
    std::mutex lock;
    // The position carries the meaning: hideITunes picks folders by index, so 0 is "ITuneDir" and
    // 3 is "ITuneDownloadDir".
    std::vector<std::u16string> folders;
};
ITunesFolders& TheITunesFolders()
{
    static ITunesFolders folders;
    return folders;
}

std::vector<std::u16string> ITunesFolderList()
{
    ITunesFolders& list = TheITunesFolders();
    std::lock_guard guard(list.lock);
    // Returns a copy, so the caller can walk the folders without holding the lock.
    return list.folders;
}

template <std::size_t N>
void Put(WCHAR (&field)[N], std::u16string_view text)
{
    // A text that does not fit stays out: a cut device or drive id would
    // name another one.
    if (!platform::base::CopyWhole(field, N, text))
    {
        field[0] = 0;
    }
}
} // namespace

// Must run before a session is opened, because both session functions pass m_strFilter to Create.
// A null name leaves the present one as it is; the filter is read anew on each call.
void CComMediaMgt::SetKind(INT32 kind, const char16_t* rootName, const char16_t* libraryName,
                           const WCHAR* filterKey)
{
    m_lMediaKind = kind;
    if (rootName != nullptr)
    {
        m_strRootName = rootName;
    }
    if (libraryName != nullptr)
    {
        m_strLibraryName = libraryName;
    }
    m_strFilter = ReadStringSetting(enumConfigurationKind_Application, filterKey);
}

// Opens the PC session of one kind and brings its category tree up to date. The order is fixed:
// close the old session, create the new one, set the kind's hidden folders and parameters, and
// only then update the tree, so that the update runs with them in place.
HRESULT CComMediaMgt::CreatePCSession(const std::u16string& rootFolder, INT32 kind)
{
    CloseSession();
    // Indexed by kind, so the order must follow the enum values from enumMediaKind_Music to
    // enumMediaKind_Podcast. The range check below has to come before the lookup.
    static const char16_t* const kPlaylistKeys[] = {
        u"MusicPlaylistCurrentPath", u"PhotoPlaylistCurrentPath", u"VideoPlaylistCurrentPath",
        u"PodcastPlaylistCurrentPath"};
    if (kind < enumMediaKind_Music || kind > enumMediaKind_Podcast)
    {
        return S_OK;
    }
    SourceInfo record{};
    const std::u16string playlists = Profile(kPlaylistKeys[kind]);
    {
        std::lock_guard guard(m_lock);
        if (!m_api.Create)
        {
            return E_FAIL;
        }
        // The root folder is passed twice because on the PC the folder to scan and the root are
        // the same; the device session passes two separate paths here.
        m_pSession = m_api.Create(&record, rootFolder.c_str(), rootFolder.c_str(),
                                  m_strFilter.c_str(), playlists.c_str(), u".cdb", 1, 1, kFalse);
    }
    const std::vector<std::u16string> itunes = ITunesFolderList();
    // Folders of iTunes other than the kind's own root are hidden.
    const auto hideITunes =
        [&](std::initializer_list<std::size_t> indexes, const std::u16string& root)
    {
        for (std::size_t index : indexes)
        {
            // The size check matters because the list is empty until a PC session has filled it
            // further down; nothing is hidden then.
            if (index < itunes.size() && !itunes[index].empty() &&
                !platform::base::EqualsNoCase(itunes[index], root))
            {
                AddHideFolder(0, itunes[index].c_str());
            }
        }
    };
    switch (kind)
    {
    case enumMediaKind_Photo:
    {
        // Photo and music give up without a session; video and podcast go on to the end of the
        // function.
        if (m_pSession == nullptr)
        {
            return E_FAIL;
        }
        AddHideFolder(1, u".thumbnails");
        const std::u16string suffix = Profile(u"PhotoPlaylistSuffixOnPC");
        OperateParam(9, suffix.c_str());
        OperateParam(5, &kOne);
        OperateParam(16, &kFalse);
        break;
    }
    case enumMediaKind_Video:
    {
        hideITunes({3}, Profile(u"VideoRootPath"));
        const std::u16string suffix = Profile(u"VideoPlaylistSuffixOnPC");
        OperateParam(9, suffix.c_str());
        break;
    }
    case enumMediaKind_Music:
    {
        if (m_pSession == nullptr)
        {
            return E_FAIL;
        }
        OperateParam(8, u"ITunePodcast");
        const std::u16string link = Profile(u"MusicLinkLibrary");
        // Stays null when the profile links neither library, and then no external playlists are
        // added.
        const char16_t* plugin =
            platform::base::EqualsNoCase(link, kLinkWindowsMediaPlayer) ? u"Queuesmith.dll"
            : platform::base::EqualsNoCase(link, kLinkITunes)           ? u"songsheaf.dll"
                                                                        : nullptr;
        // Behind holds for one session only: the exchange puts m_linkRead back to WithTree even
        // when no library is linked, so the next session reads the linked library at once unless
        // it is asked again not to.
        const bool behind =
            std::exchange(m_linkRead, LinkedLibraryRead::WithTree) == LinkedLibraryRead::Behind;
        if (plugin != nullptr && behind)
        {
            // The plugin is only noted here, under m_linkLock, instead of being read now, so the
            // tree does not wait for the linked library.
            std::lock_guard linkGuard(m_linkLock);
            m_strPendingLink = plugin;
            m_bLinkPending = true;
        }
        else if (plugin != nullptr)
        {
            AddExternPlaylist(plugin, u"");
        }
        const std::u16string deviceName = Profile(u"DeviceName");
        OperateParam(10, deviceName.c_str());
        // If MusicRootPath is the folder at index 2, that one is passed over and those at 3, 0 and
        // 1 are hidden.
        hideITunes({2, 3, 0, 1}, Profile(u"MusicRootPath"));
        OperateParam(7, &kOne);
        break;
    }
    case enumMediaKind_Podcast:
        OperateParam(8, u"ITuneMusic");
        AddExternPlaylist(u"songsheaf.dll", u"");
        break;
    default:
        break;
    }
    {
        ITunesFolders& list = TheITunesFolders();
        // The lock is held across the plugin call, so two managers loading at once do not both ask
        // for the folders. ITunesFolderList takes the same lock and must not be reached from that
        // call. An empty answer leaves the list empty, and the next PC session asks again.
        std::lock_guard guard(list.lock);
        if (list.folders.empty())
        {
            GetExternPlaylistInfo(&list.folders, this, u"songsheaf.dll", false);
        }
    }
    m_llSourceInfo = GetSourceInfo();
    // In this mode the scan is done before the caller builds its groups, so no pending scan is
    // noted.
    if (m_scanMode == CacheScanMode::BeforeTree)
    {
        ScanThenUpdate();
        return S_OK;
    }
    // The tree comes from what the file cache knows now; the scan that
    // brings the cache up to date runs on a thread of its own, started once
    // the tree is built (StartPendingScan), as its steps change what a
    // build in progress would read.
    Update(GetRootID(), 0);
    // Without a session there is nothing to scan, which can happen here for video and podcast.
    m_bScanPending = m_pSession != nullptr;
    return S_OK;
}

void CComMediaMgt::AddConfiguredHiddenFolders(const std::u16string& folders,
                                              const std::u16string& options)
{
    if (folders.empty())
    {
        return;
    }
    // The two lists are paired by position: folders "A;B;C" with options "1;2" hide A with 1, B
    // with 2 and C with 0.
    const std::vector<std::u16string> names = SplitList(folders.c_str(), u";");
    const std::vector<std::u16string> types = SplitList(options.c_str(), u";");
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        // A folder without an option of its own is hidden by its path (0).
        INT32 value = 0;
        // Reads the leading digits only: "12x" gives 1, then 12, and stops at the x; an option
        // that starts with no digit gives 0.
        for (char16_t ch : i < types.size() ? types[i] : std::u16string())
        {
            if (ch < u'0' || ch > u'9')
            {
                break;
            }
            value = value * 10 + (ch - u'0');
        }
        AddHideFolder(value, names[i].c_str());
    }
}

// Opens the session over the phone's storage. Without a current device it still goes on, with a
// zeroed record and an empty link. An unknown kind fails, but only after the old session has been
// closed.
HRESULT CComMediaMgt::CreateDeviceSession(INT32 kind)
{
    CloseSession();
    SourceInfo record{};
    // The shared pointer keeps the device entry alive to the end of this function, even if another
    // device becomes current meanwhile.
    const std::shared_ptr<const DeviceEntry> device = CurrentDevice();
    IDeviceMgtLink* devices = GetDeviceMgtLink();
    std::u16string link;
    // link is filled only when both the device and the device link are there. With a device alone
    // it stays empty, and the suffix choice below treats the device as not portable.
    if (device != nullptr && devices != nullptr)
    {
        record.ullDeviceModule = reinterpret_cast<std::uintptr_t>(devices->GetFacadeModule());
        record.ullDevice = reinterpret_cast<std::uintptr_t>(devices->GetFacadeSession());
        Put(record.wszDevicePath, device->Info().wszDeviceId_Halden);
        if (const DriveInfo* drive = device->GetSelectedDrive())
        {
            Put(record.wszStoragePath, drive->wszDriveId);
        }
        link = device->LinkType();
        // A link of another type leaves dwSourceKind at the zero from the record's initialiser.
        if (link == u"MTP:")
        {
            record.dwSourceKind = enumCategorySourceKind_PortableDevice;
        }
        else if (link == u"MSC:")
        {
            record.dwSourceKind = enumCategorySourceKind_MassStorage;
        }
    }
    const bool portable = device != nullptr && link == u"MTP:";
    // Music and podcast share one playlist suffix on an "MTP:" device and use their own key on
    // others; without a device the suffix is empty. Photo and video read their own key whatever
    // the link.
    const auto suffixOf = [&](const WCHAR* own) {
        return device == nullptr ? std::u16string() : Device(portable ? u"WPDPlaylistSuffix" : own);
    };
    std::u16string scan;
    std::u16string root;
    std::u16string playlists;
    std::u16string suffix;
    switch (kind)
    {
    case enumMediaKind_Photo:
        scan = Device(u"PhotoScanPathonDevice");
        root = Device(u"PhotoRootPathonDevice");
        playlists = Device(u"PhotoPlaylistSavePathonDevice");
        suffix = Device(u"PhotoPlaylistSuffixOnPhone");
        break;
    case enumMediaKind_Video:
        scan = Device(u"VideoScanPathonDevice");
        root = Device(u"VideoRootPathonDevice");
        playlists = Device(u"VideoPlaylistSavePathonDevice");
        suffix = Device(u"VideoPlaylistSuffixOnPhone");
        break;
    case enumMediaKind_Music:
        scan = Device(u"MusicScanPathonDevice");
        root = Device(u"MusicRootPathonDevice");
        playlists = Device(u"MusicPlaylistSavePathonDevice");
        suffix = suffixOf(u"MusicPlaylistSuffixOnPhone");
        break;
    case enumMediaKind_Podcast:
        scan = Device(u"PodcastScanPathonDevice");
        root = Device(u"PodcastRootPathonDevice");
        playlists = Device(u"PodcastPlaylistSavePathonDevice");
        suffix = suffixOf(u"PodcastPlaylistSuffixOnPhone");
        break;
    case enumMediaKind_Map:
        scan = Device(u"MapScanPathonDevice");
        // Maps have a single folder, which serves as scan path, root and playlist folder alike.
        root = scan;
        playlists = scan;
        suffix = u".tsy";
        break;
    default:
        return E_FAIL;
    }
    {
        std::lock_guard guard(m_lock);
        if (!m_api.Create)
        {
            return E_FAIL;
        }
        // The check of m_api.Create, the call and the storing of the session happen under one hold
        // of m_lock. The block ends before the parameter calls below.
        m_pSession = m_api.Create(&record, scan.c_str(), root.c_str(), m_strFilter.c_str(),
                                  playlists.c_str(), suffix.c_str(), 1, 1, kFalse);
        if (m_pSession == nullptr)
        {
            return E_FAIL;
        }
    }
    const std::u16string podcastRoot = Device(u"PodcastRootPathonDevice");
    const std::u16string podcastPlaylists = Device(u"iTunesPodcastPlaylistFolder");
    switch (kind)
    {
    case enumMediaKind_Photo:
        OperateParam(5, &kOne);
        AddConfiguredHiddenFolders(Device(u"PhotoHiddenFolders"),
                                   Device(u"PhotoHiddenFolderOption"));
        AddHideFolder(2, u".");
        break;
    case enumMediaKind_Video:
        AddConfiguredHiddenFolders(Device(u"VideoHiddenFolders"),
                                   Device(u"VideoHiddenFoldersOption"));
        AddHideFolder(2, u".");
        if (device != nullptr)
        {
            AddHideFolder(0, podcastRoot.c_str());
        }
        AddHideFolder(0, podcastPlaylists.c_str());
        break;
    case enumMediaKind_Music:
    {
        const std::u16string linked = Profile(u"MusicLinkLibrary");
        const std::u16string wmp = Device(u"WMPPlaylistFolder");
        const std::u16string itunes = Device(u"iTunesPlyalistFolder");
        // Both linked libraries go through the same plugin and differ only in the folder it is
        // given. The two folders are hidden from the music session afterwards whichever library is
        // linked.
        if (platform::base::EqualsNoCase(linked, kLinkWindowsMediaPlayer))
        {
            AddExternPlaylist(u"Reelport.dll", wmp.c_str());
        }
        else if (platform::base::EqualsNoCase(linked, kLinkITunes))
        {
            AddExternPlaylist(u"Reelport.dll", itunes.c_str());
        }
        AddHideFolder(0, itunes.c_str());
        AddHideFolder(0, wmp.c_str());
        AddConfiguredHiddenFolders(Device(u"HiddenMusicFolders"),
                                   Device(u"MusicHiddenFolderOption"));
        AddHideFolder(2, u".");
        if (device != nullptr)
        {
            AddHideFolder(0, podcastRoot.c_str());
        }
        AddHideFolder(0, podcastPlaylists.c_str());
        break;
    }
    case enumMediaKind_Podcast:
        AddExternPlaylist(u"Reelport.dll", podcastPlaylists.c_str());
        OperateParam(12, &kOne);
        break;
    default:
        break;
    }
    {
        std::lock_guard guard(m_lock);
        // The entry may be null, and then the attribute is left as it is. The session itself was
        // checked right after Create.
        if (m_api.SetItemAttribute)
        {
            m_api.SetItemAttribute(m_pSession, 0, 10, &kFalse);
        }
    }
    m_llSourceInfo = GetSourceInfo();
    // The update comes after the hidden folders and parameters, as on the PC. No scan is marked as
    // pending here.
    Update(GetRootID(), 0);
    return S_OK;
}

// The per-kind loads: the opening function's answer does not stop the build.
bool CMusicMediaMgt::Load()
{
    // The steps depend on their order: SetKind supplies the filter the session is created with,
    // the groups are built from the open session, and the pending scan starts last. When the
    // session fails to open, the build still runs and Load still returns true.
    SetKind(enumMediaKind_Music, u"My Music", u"Music Library", u"MediaMusicFilter");
    ResetSections();
    if (GetSide() == enumMediaSide_PC)
    {
        (void)CreatePCSession(Profile(u"MusicRootPath"), enumMediaKind_Music);
    }
    else
    {
        (void)CreateDeviceSession(enumMediaKind_Music);
    }
    BuildGroupTree();
    StartPendingScan();
    return true;
}

bool CPhotoMediaMgt::Load()
{
    SetKind(enumMediaKind_Photo, u"My Photos", u"Photo Library", u"MediaPhotoFilter");
    ResetSections();
    if (GetSide() == enumMediaSide_PC)
    {
        (void)CreatePCSession(Profile(u"PhotoRootPath"), enumMediaKind_Photo);
    }
    else
    {
        (void)CreateDeviceSession(enumMediaKind_Photo);
    }
    BuildGroupTree();
    StartPendingScan();
    return true;
}

bool CVideoMediaMgt::Load()
{
    SetKind(enumMediaKind_Video, u"My Videos", u"Video Library", u"MediaVideoFilter");
    ResetSections();
    if (GetSide() == enumMediaSide_PC)
    {
        (void)CreatePCSession(Profile(u"VideoRootPath"), enumMediaKind_Video);
    }
    else
    {
        (void)CreateDeviceSession(enumMediaKind_Video);
    }
    BuildGroupTree();
    // Video also builds its file items, and this too must be finished before the scan starts.
    BuildFileItems();
    StartPendingScan();
    return true;
}

bool CPodcastMediaMgt::Load()
{
    const bool fitness = CProfileMgt::GetInstance()->IsQuillonProfile() == 0;
    // The null library name leaves m_strLibraryName unchanged. The filter key depends on the
    // profile: an answer of 0 from IsQuillonProfile selects "NonVideoMediaPodcastFilter".
    SetKind(enumMediaKind_Podcast, u"My Podcast", nullptr,
            fitness ? u"NonVideoMediaPodcastFilter" : u"MediaPodcastFilter");
    if (GetSide() == enumMediaSide_PC)
    {
        (void)CreatePCSession(Profile(u"PodcastRootPath"), enumMediaKind_Podcast);
    }
    else
    {
        (void)CreateDeviceSession(enumMediaKind_Podcast);
    }
    // The sections are emptied after the session is opened, not before it as in the other loads;
    // what counts is that it happens before BuildPodcastTree fills them.
    ResetSections();
    BuildPodcastTree();
    StartPendingScan();
    return true;
}

bool CMapMediaMgt::Load()
{
    SetKind(enumMediaKind_Map, nullptr, nullptr, u"MediaMapFilter");
    ResetSections();
    // Maps get a session on the device side only. No group tree is built on either side, so the
    // sections stay as ResetSections leaves them.
    if (GetSide() == enumMediaSide_Device)
    {
        (void)CreateDeviceSession(enumMediaKind_Map);
    }
    return true;
}
