/*
 * Carries the sync choices of one data type between the stored options, the profile file and the
 * album entries in memory. Init reads the stored options and albums, unpacks the flags through
 * ApplyOptions and then has BuildLists make the entries from the PC and phone managers' items. The
 * check methods and SetSyncOptions change memory alone, and StoreOptions packs the flags back and
 * stores them. Profile values are read and written under the profile manager's lock. Uninit drops
 * the lists and the option store, after which storing fails until Init has run again.
 */
#include "app/settings/DataProvider.h"

#include "app/settings/BstrText.h"
#include "app/settings/PathMatch.h"
#include "app/settings/ProfileMgt.h"
#include "app/settings/ProgramLinks.h"
#include "app/settings/SyncMgtLogger.h"
#include "platform/base/case.h"
#include "platform/com/safearray.h"
#include "server/pim/PlanwellLib.h"

#include <algorithm>
#include <atomic>

namespace
{
IPimManagement* PimManagement()
{
    IPimStoreLink* store = GetPimStoreLink();
    return store != nullptr ? store->GetPimManagement() : nullptr;
}

// Whether the profile's settings come from its file, not the defaults alone.
bool ProfileReadable()
{
    CProfileMgt* profiles = CProfileMgt::GetInstance();
    // The lock is taken before the provider is fetched and held while it is asked, because the
    // provider has no lock of its own.
    std::lock_guard guard(profiles->GetLock());
    const CConfigurationProvider* profile =
        profiles->GetCConfigurationProvider(enumConfigurationKind_Profile);
    return profile != nullptr && profile->IsUserFileLoaded();
}
} // namespace

// A type without a kind of its own gives enumMediaKind_None. BuildLists turns away the kinds
// outside the range from music to podcast, so such types get no entries.
INT32 MediaKindOfType(INT32 typeId)
{
    switch (typeId)
    {
    case enumDataProviderType_Photo:
        return enumMediaKind_Photo;
    case enumDataProviderType_Music:
        return enumMediaKind_Music;
    case enumDataProviderType_Video:
        return enumMediaKind_Video;
    case enumDataProviderType_Podcast:
        return enumMediaKind_Podcast;
    case enumDataProviderType_Contacts:
        return 4;
    default:
        return enumMediaKind_None;
    }
}

CBaseDataProvider::CBaseDataProvider(INT32 typeId) : m_lTypeId(typeId) {}

CBaseDataProvider::~CBaseDataProvider() = default;

bool CBaseDataProvider::Init()
{
    SyncMgtDebug(u"CBaseDataProvider::Init");
    const INT32 kind = MediaKindOfType(m_lTypeId);
    m_pPCManager = GetMediaMgt(enumMediaSide_PC, kind);
    m_pPhoneManager = GetMediaMgt(enumMediaSide_Device, kind);
    IPimManagement* management = PimManagement();
    m_syncOption = nullptr;
    // Without the option store Init stops here: the managers are already set, but no options,
    // albums or entries have been read.
    if (management == nullptr ||
        FAILED(management->GetSyncOption(nullptr, m_syncOption.Receive())) || !m_syncOption)
    {
        return false;
    }
    // The options: the kind's defaults are stored first when nothing is.
    tagSyncOptions options{};
    const bool optionsRead = SUCCEEDED(m_syncOption->GetSyncOption(nullptr, m_lTypeId, &options));
    // A zero in lOptionEx7 means that nothing was stored yet, since StoreOptions raises this
    // number at each call. The flag keeps its value after the defaults are stored, so
    // m_bChoicesRead below is false for this run and can become true at the next Init.
    const bool defaulted = optionsRead && options.lOptionEx7 == 0;
    if (defaulted && Query())
    {
        // Emptied before the second read, so that if it fails all options are off instead of
        // keeping what the first read gave.
        options = {};
        (void)m_syncOption->GetSyncOption(nullptr, m_lTypeId, &options);
    }
    m_stored.lType = options.lType;
    m_stored.eGroupOption = options.eGroupOption;
    const LONG extras[8] = {options.lOptionEx0, options.lOptionEx1, options.lOptionEx2,
                            options.lOptionEx3, options.lOptionEx4, options.lOptionEx5,
                            options.lOptionEx6, options.lOptionEx7};
    std::copy(std::begin(extras), std::end(extras), m_stored.alOptionEx);
    // Needs m_syncOption, so it comes after the store was fetched. Its failure, like that of the
    // ticks below, does not fail Init and shows only in m_bChoicesRead.
    const bool syncedRead = LoadSyncedAlbums(m_lTypeId, &m_syncedAlbums);
    m_selectedAlbums.clear();
    m_untickedAlbums.clear();
    LONG count = 0;
    SAFEARRAY* albums = nullptr;
    const bool ticksRead =
        SUCCEEDED(m_syncOption->GetSyncAlbums(nullptr, m_lTypeId, &count, &albums));
    // Options made from the defaults just now stand for choices nobody made.
    m_bChoicesRead = optionsRead && !defaulted && syncedRead && ticksRead && ProfileReadable();
    // A successful call may give no array, which means no stored ticks and not a failed read.
    if (ticksRead && albums)
    {
        const auto* items = static_cast<const tagSyncAlbumItem*>(albums->pvData);
        for (ULONG i = 0; i < albums->rgsabound[0].cElements; ++i)
        {
            StoredSyncAlbum album{items[i].lType, Text(items[i].bstrAlbumName), items[i].lOption};
            // An unticked album is stored with kUntickedOption added to its option. One stored as
            // kUntickedOption + 1 goes to the unticked list with option 1, and one stored as 1
            // goes to the selected list unchanged.
            if (album.lOption >= kUntickedOption)
            {
                album.lOption -= kUntickedOption;
                m_untickedAlbums.push_back(std::move(album));
            }
            else
            {
                m_selectedAlbums.push_back(std::move(album));
            }
        }
        platform::com::SafeArrayDestroy(albums);
    }
    ApplyOptions();
    GetLastSyncTime();
    // The answer is not looked at: a type without album lists gets false here, and its options are
    // still good for use.
    BuildLists();
    return true;
}

// False means the records could not be read, true with an empty list that there are none. Init
// relies on the difference when it sets m_bChoicesRead.
bool CBaseDataProvider::LoadSyncedAlbums(INT32 typeId, std::vector<SyncedAlbum>* albums)
{
    albums->clear();
    if (!m_syncOption)
    {
        return false;
    }
    LONG count = 0;
    SAFEARRAY* records = nullptr;
    const bool podcasts = typeId == enumDataProviderType_Podcast;
    // Podcasts have a call of their own, so all its records are kept. The other types share one
    // list of albums, which is filtered by lType below.
    const HRESULT result = podcasts ? m_syncOption->GetSyncedPodcasts(nullptr, &count, &records)
                                    : m_syncOption->GetSyncedAlbums(nullptr, &count, &records);
    if (FAILED(result))
    {
        return false;
    }
    if (records == nullptr)
    {
        return true;
    }
    const auto* items = static_cast<const tagSyncedAlbumItem*>(records->pvData);
    for (ULONG i = 0; i < records->rgsabound[0].cElements; ++i)
    {
        const tagSyncedAlbumItem& item = items[i];
        // A record with lType 2 is kept for music and dropped for photos. For a type that is not
        // podcast, photo or music nothing is kept, and the answer is an empty list and true.
        const bool kept =
            podcasts || (typeId == enumDataProviderType_Photo && item.lType == 0) ||
            (typeId == enumDataProviderType_Music && (item.lType == 1 || item.lType == 2));
        if (kept)
        {
            albums->push_back({Text(item.bstrName), Text(item.bstrPathOnPC),
                               Text(item.bstrPathOnDevice), Text(item.bstrLocationOnPC),
                               Text(item.bstrLocationOnDevice), Text(item.bstrFilter),
                               item.bRecursive != 0, item.lType, item.dtSyncAnchor});
        }
    }
    platform::com::SafeArrayDestroy(records);
    return true;
}

void CBaseDataProvider::ApplyOptions()
{
    m_bAllAlbums = m_stored.eGroupOption == enumSyncGroupOption_All;
    // Each flag takes a whole byte, and a byte other than zero means on. The value 0x01000001 has
    // bytes 0 and 3 set, so it turns on import and sync to phone and leaves the other two off.
    const auto byte = [](INT32 value, int index) { return ((value >> (8 * index)) & 0xFF) != 0; };
    m_bImport = byte(m_stored.alOptionEx[0], 0);
    m_bDeleteAfterImport = byte(m_stored.alOptionEx[0], 1);
    m_bSyncThisKind = byte(m_stored.alOptionEx[0], 2);
    m_bSyncToPhone = byte(m_stored.alOptionEx[0], 3);
    for (int i = 0; i < 3; ++i)
    {
        // The three further flags are bytes of element 1 and their numbers are elements 4 to 6.
        // Elements 2 and 3 are not unpacked; they stay in m_stored and go back unchanged with
        // StoreOptions.
        m_abFurther[i] = byte(m_stored.alOptionEx[1], i);
        m_alFurther[i] = m_stored.alOptionEx[4 + i];
    }
}

// The reverse of ApplyOptions: a flag added to one must be added to the other at the same byte, or
// it is lost at the next Init.
bool CBaseDataProvider::StoreOptions()
{
    m_stored.eGroupOption = m_bAllAlbums ? enumSyncGroupOption_All : enumSyncGroupOption_Groups;
    // With sync of this kind and sync to phone on and the rest off, the value is 0x01010000, that
    // is 65536 + 16777216 = 16842752.
    m_stored.alOptionEx[0] = (m_bImport ? 1 : 0) | (m_bDeleteAfterImport ? 1 << 8 : 0) |
                             (m_bSyncThisKind ? 1 << 16 : 0) | (m_bSyncToPhone ? 1 << 24 : 0);
    m_stored.alOptionEx[1] =
        (m_abFurther[0] ? 1 : 0) | (m_abFurther[1] ? 1 << 8 : 0) | (m_abFurther[2] ? 1 << 16 : 0);
    for (int i = 0; i < 3; ++i)
    {
        m_stored.alOptionEx[4 + i] = m_alFurther[i];
    }
    // Makes the number differ from the zero that Init takes for "nothing stored": the first call
    // turns 0 into 1. It goes up in memory even when the update below fails.
    m_stored.alOptionEx[7] += 1;
    if (!m_syncOption)
    {
        return false;
    }
    tagSyncOptions options{};
    // The provider's own type is written and not the one in m_stored, which is zero when the
    // options could not be read.
    options.lType = m_lTypeId;
    options.eGroupOption = static_cast<enumSyncGroupOption>(m_stored.eGroupOption);
    // The order must match the extras array in Init, since the fields are tied to their elements
    // by position alone.
    LONG* fields[8] = {&options.lOptionEx0, &options.lOptionEx1, &options.lOptionEx2,
                       &options.lOptionEx3, &options.lOptionEx4, &options.lOptionEx5,
                       &options.lOptionEx6, &options.lOptionEx7};
    for (int i = 0; i < 8; ++i)
    {
        *fields[i] = m_stored.alOptionEx[i];
    }
    return SUCCEEDED(m_syncOption->UpdateSyncOption(nullptr, m_lTypeId, &options));
}

// Writes a fresh record without touching m_stored or the flags, so the options must be read again
// to take effect. The revision must not be zero, or Init would take the record for missing and ask
// for the defaults again.
bool CBaseDataProvider::StoreDefaults(INT32 groupOption, bool syncThisKind, INT32 revision)
{
    if (!m_syncOption)
    {
        return false;
    }
    tagSyncOptions options{};
    options.lType = m_lTypeId;
    options.eGroupOption = static_cast<enumSyncGroupOption>(groupOption);
    // Sync to phone is on in each default record, while import and deletion after import are off.
    // With syncThisKind true this gives 0x01010000.
    options.lOptionEx0 = (syncThisKind ? 1 << 16 : 0) | (1 << 24);
    options.lOptionEx7 = revision;
    return SUCCEEDED(m_syncOption->UpdateSyncOption(nullptr, m_lTypeId, &options));
}

void CBaseDataProvider::Uninit()
{
    SyncMgtDebug(u"CBaseDataProvider::Uninit");
    m_albumEntries.clear();
    m_collectionEntries.clear();
    m_syncedAlbums.clear();
    m_selectedAlbums.clear();
    m_untickedAlbums.clear();
    m_renames.clear();
    m_renamedChoices.clear();
    // With the store released StoreOptions and StoreDefaults answer false. The unpacked flags and
    // the managers stay as they were.
    m_syncOption = nullptr;
    m_bChoicesRead = false;
}

// Options changed in memory and not stored are replaced by the stored ones. If Init cannot reach
// the option store, the lists stay empty and the answer is false.
bool CBaseDataProvider::Refresh()
{
    SyncMgtDebug(u"CBaseDataProvider::Refresh");
    Uninit();
    return Init();
}

// Appends the items that are not files, section by section, without clearing the lists. The
// pointers are borrowed from the managers' sections and are valid only while those keep the items.
// When either manager is missing neither list is filled.
bool CBaseDataProvider::CollectGroupItems(MediaItemList* pcItems, MediaItemList* phoneItems)
{
    if (m_pPCManager == nullptr || m_pPhoneManager == nullptr)
    {
        return false;
    }
    for (const auto& [manager, out] :
         {std::pair{m_pPCManager, pcItems}, std::pair{m_pPhoneManager, phoneItems}})
    {
        for (const auto& section : manager->GetSections())
        {
            for (const auto& item : section->m_items)
            {
                if (!item->m_bIsFile)
                {
                    out->push_back(item.get());
                }
            }
        }
    }
    return true;
}

// The counterpart of CollectGroupItems: the same walk with the opposite test, so between the two
// each item lands in exactly one kind of list.
bool CBaseDataProvider::CollectFileItems(MediaItemList* pcItems, MediaItemList* phoneItems)
{
    if (m_pPCManager == nullptr || m_pPhoneManager == nullptr)
    {
        return false;
    }
    for (const auto& [manager, out] :
         {std::pair{m_pPCManager, pcItems}, std::pair{m_pPhoneManager, phoneItems}})
    {
        for (const auto& section : manager->GetSections())
        {
            for (const auto& item : section->m_items)
            {
                if (item->m_bIsFile)
                {
                    out->push_back(item.get());
                }
            }
        }
    }
    return true;
}

bool CBaseDataProvider::BuildLists()
{
    // Indexed by the media kind, so the order must follow the kinds' numbers.
    static const char16_t* const kRootKeys[] = {u"MusicRootPath", u"PhotoRootPath",
                                                u"VideoRootPath", u"PodcastRootPath"};
    const INT32 kind = MediaKindOfType(m_lTypeId);
    // Guards the index into kRootKeys. On this way out the entries of an earlier build stay as
    // they are.
    if (kind < enumMediaKind_Music || kind > enumMediaKind_Podcast)
    {
        return false;
    }
    MediaItemList pcGroups, phoneGroups, pcFiles, phoneFiles;
    // A false answer is passed over: with a manager missing the lists stay empty and the entries
    // are built from them all the same.
    CollectGroupItems(&pcGroups, &phoneGroups);
    CollectFileItems(&pcFiles, &phoneFiles);
    BuildEntries(pcGroups, phoneGroups, pcFiles, phoneFiles,
                 ReadStringSetting(enumConfigurationKind_Profile, kRootKeys[kind]),
                 CPathMatch::PhoneLibraryPath(m_pPhoneManager));
    return true;
}

void CBaseDataProvider::BuildEntries(const MediaItemList& pcGroups,
                                     const MediaItemList& phoneGroups, const MediaItemList& pcFiles,
                                     const MediaItemList& phoneFiles,
                                     const std::u16string& rootFolder,
                                     const std::u16string& phoneRoot)
{
    // The root is kept in lower case, and the import folder's name is written in lower case to go
    // with it. Paths compared with either must be lowered first. A root "/Data/Music" is kept as
    // "/data/music".
    m_strRootFolder = platform::base::ToLower(rootFolder);
    m_strImportFolder = m_strRootFolder + u"/corvana tessaly import";
    m_strPhoneRoot = phoneRoot;
    // One counter serves all providers, so no two builds in the process share a number, even on
    // different threads. The first build gets 1.
    static std::atomic<std::uint64_t> s_ullBuilds{0};
    m_ullBuild = ++s_ullBuilds;
    // The old entries go before the four builders run, so these start from empty lists and ticks
    // changed in the old entries are lost.
    m_albumEntries.clear();
    m_collectionEntries.clear();
    IndexChoices();
    BuildGroupAlbumEntries(pcGroups, phoneGroups);
    BuildPhotoAlbumEntries(pcGroups, phoneGroups);
    BuildFileAlbumEntries(pcFiles, phoneFiles);
    BuildCollectionEntries(pcGroups, phoneGroups);
}

void CBaseDataProvider::ReadLastSyncTime(const WCHAR* timeKey, const WCHAR* downloadKey,
                                         const WCHAR* rootKey)
{
    CProfileMgt* profiles = CProfileMgt::GetInstance();
    std::lock_guard guard(profiles->GetLock());
    CConfigurationProvider* profile =
        profiles->GetCConfigurationProvider(enumConfigurationKind_Profile);
    if (profile == nullptr)
    {
        return;
    }
    // GetValue writes its output on success alone, so a missing or wrongly typed key leaves the
    // earlier time in place.
    profile->GetValue(timeKey, &m_dtLastSync);
    std::u16string path;
    profile->GetValue(downloadKey, &path);
    // A download folder that is missing or stored empty gives way to the root folder. When neither
    // has a text, the path becomes empty.
    if (path.empty())
    {
        profile->GetValue(rootKey, &path);
    }
    m_strRootPathText = path;
}

bool CBaseDataProvider::WriteLastSyncTime(const WCHAR* timeKey)
{
    // A kind that is not synced has no time to write, which counts as success.
    if (!m_bSyncThisKind)
    {
        return true;
    }
    CProfileMgt* profiles = CProfileMgt::GetInstance();
    std::lock_guard guard(profiles->GetLock());
    CConfigurationProvider* profile =
        profiles->GetCConfigurationProvider(enumConfigurationKind_Profile);
    // The members are not updated: m_dtLastSync, and so GetSyncOptions, gives the earlier time
    // until it is read again. If Save fails, the new time stays in the profile's document in
    // memory.
    DATE now = 0.0;
    // Written to the file at once: a sync's time outlives any end of the program.
    return profile != nullptr &&
           platform::base::SystemTimeToVariantTime(platform::base::GetSystemTime(), &now) &&
           profile->SetValue(timeKey, now) && profile->Save();
}

// Changes the profile in memory and, unlike WriteLastSyncTime, does not save it, so the path
// reaches the file with a later Save of the profile.
bool CBaseDataProvider::WriteDownloadPath(const WCHAR* key)
{
    CProfileMgt* profiles = CProfileMgt::GetInstance();
    std::lock_guard guard(profiles->GetLock());
    CConfigurationProvider* profile =
        profiles->GetCConfigurationProvider(enumConfigurationKind_Profile);
    return profile != nullptr && profile->SetValue(key, m_strRootPathText.c_str());
}

bool CBaseDataProvider::GetItemState(ItemID pcId, bool* onPhone, bool* selected,
                                     bool* onPhoneCopy) const
{
    // All outputs are set to false first, so an unknown id leaves no old values behind. A caller
    // passes null for a state it does not need.
    for (bool* out : {onPhone, selected, onPhoneCopy})
    {
        if (out != nullptr)
        {
            *out = false;
        }
    }
    for (const auto& entry : m_albumEntries)
    {
        if (entry->pcId == pcId)
        {
            if (onPhone)
            {
                *onPhone = entry->bOnPhone;
            }
            if (selected)
            {
                *selected = entry->bSelected;
            }
            if (onPhoneCopy)
            {
                *onPhoneCopy = entry->bOnPhoneCopy;
            }
            return true;
        }
    }
    return false;
}

// Goes on after a match, so entries that share an id are ticked together, whereas GetItemState
// answers from the first. An unknown id changes nothing.
void CBaseDataProvider::CheckItem(ItemID pcId)
{
    for (auto& entry : m_albumEntries)
    {
        if (entry->pcId == pcId)
        {
            entry->bSelected = true;
        }
    }
}

void CBaseDataProvider::SetItemChecked(ItemID pcId, bool checked)
{
    for (auto& entry : m_albumEntries)
    {
        if (entry->pcId == pcId)
        {
            entry->bSelected = checked;
        }
    }
}

// Changes the entries alone and leaves the stored choices in m_selectedAlbums as they are. Calling
// CheckItem for each wanted id afterwards replaces the whole selection.
void CBaseDataProvider::ClearAllChecks()
{
    for (auto& entry : m_albumEntries)
    {
        entry->bSelected = false;
    }
}

bool CBaseDataProvider::ItemNameContains(ItemID pcId, const WCHAR* text) const
{
    if (text == nullptr)
    {
        return false;
    }
    for (const auto& entry : m_albumEntries)
    {
        if (entry->pcId == pcId)
        {
            // Both sides are lowered, so case does not count. An empty text is found in each name,
            // so it gives true for a known id and false for an unknown one.
            return platform::base::ToLower(entry->strName).find(platform::base::ToLower(text)) !=
                   std::u16string::npos;
        }
    }
    return false;
}

// Gives a copy of the options as they are in memory, including changes not stored yet.
bool CBaseDataProvider::GetSyncOptions(SyncOptionsView* view) const
{
    if (view == nullptr)
    {
        return false;
    }
    *view = {};
    for (int i = 0; i < 3; ++i)
    {
        view->abFurther[i] = m_abFurther[i];
        view->alFurther[i] = m_alFurther[i];
    }
    view->bImport = m_bImport;
    view->bSyncToPhone = m_bSyncToPhone;
    view->bDeleteAfterImport = m_bDeleteAfterImport;
    view->bAllAlbums = m_bAllAlbums;
    view->bSyncThisKind = m_bSyncThisKind;
    view->dtLastSync = m_dtLastSync;
    platform::base::CopyToBuffer(view->wszRootPath, MAX_PATH, m_strRootPathText);
    return true;
}

// Takes the view over into memory; StoreOptions and WriteDownloadPath are what pass it on. The
// time of the last sync is not taken from the view, so a caller cannot change it this way.
void CBaseDataProvider::SetSyncOptions(const SyncOptionsView* view)
{
    if (view == nullptr)
    {
        return;
    }
    for (int i = 0; i < 3; ++i)
    {
        m_abFurther[i] = view->abFurther[i] != 0;
        m_alFurther[i] = view->alFurther[i];
    }
    m_bImport = view->bImport != 0;
    m_bSyncToPhone = view->bSyncToPhone != 0;
    m_bDeleteAfterImport = view->bDeleteAfterImport != 0;
    m_bAllAlbums = view->bAllAlbums != 0;
    m_bSyncThisKind = view->bSyncThisKind != 0;
    // The length is counted up to the closing null, so the caller must hand over a terminated
    // path.
    m_strRootPathText =
        std::u16string(view->wszRootPath, std::char_traits<char16_t>::length(view->wszRootPath));
}

bool RemoveImportedCategory(CBaseDataProvider* provider, const WCHAR* name)
{
    CComMediaMgt* manager = provider != nullptr ? provider->PCManager() : nullptr;
    // An empty name is refused because it would match a sub-category whose own name is empty.
    if (manager == nullptr || name == nullptr || *name == 0)
    {
        return false;
    }
    // The category library's find in a folder looks at its files only, so
    // the root's sub-categories are gone through by their names.
    const ItemID root = manager->GetRootID();
    const INT32 count = manager->GetNum(root, 1);
    for (INT32 i = 0; i < count; ++i)
    {
        const ItemID id = manager->GetItemID(root, i, 1);
        // Made anew for each sub-category, so that a read that fills nothing cannot leave the
        // previous name to be compared.
        CMediaCategoryInfo info;
        manager->ReadCategoryInfo(id, &info);
        if (platform::base::EqualsNoCase(info.m_strName, name))
        {
            // Returns with the first match, so the index is not used again after the removal has
            // changed the root's list.
            return manager->RemoveCategory(id);
        }
    }
    return false;
}
