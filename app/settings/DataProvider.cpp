#include "app/settings/DataProvider.h"

#include "app/settings/BstrText.h"
#include "app/settings/DataProviders.h"
#include "app/settings/MailClientManager.h"
#include "app/settings/PathMatch.h"
#include "app/settings/ProfileMgt.h"
#include "app/settings/ProgramLinks.h"
#include "app/settings/SyncMgtLogger.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "server/pim/PlanwellLib.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <unordered_map>

namespace
{
std::u16string OptionKey(INT32 option, std::u16string_view name)
{
    return platform::base::Format(u"%d|", option) + platform::base::FoldCase(name);
}

bool HasForbiddenCharacter(std::u16string_view name)
{
    return name.find_first_of(u"/\\:*?\"<>|") != std::u16string_view::npos;
}

std::u16string LastComponent(const std::u16string& path)
{
    const std::size_t slash = path.find_last_of(u"/\\");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

const CMediaGroupItem* AsGroup(const CMediaItemBase* item)
{
    return item->m_bIsFile ? nullptr : static_cast<const CMediaGroupItem*>(item);
}

IPimManagement* PimManagement()
{
    IPimStoreLink* store = GetPimStoreLink();
    return store != nullptr ? store->GetPimManagement() : nullptr;
}
} // namespace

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
    if (management == nullptr ||
        FAILED(management->GetSyncOption(nullptr, m_syncOption.Receive())) || !m_syncOption)
    {
        return false;
    }
    // The options: the kind's defaults are stored first when nothing is.
    tagSyncOptions options{};
    if (SUCCEEDED(m_syncOption->GetSyncOption(nullptr, m_lTypeId, &options)) &&
        options.lOptionEx7 == 0 && Query())
    {
        options = {};
        (void)m_syncOption->GetSyncOption(nullptr, m_lTypeId, &options);
    }
    m_stored.lType = options.lType;
    m_stored.eGroupOption = options.eGroupOption;
    const LONG extras[8] = {options.lOptionEx0, options.lOptionEx1, options.lOptionEx2,
                            options.lOptionEx3, options.lOptionEx4, options.lOptionEx5,
                            options.lOptionEx6, options.lOptionEx7};
    std::copy(std::begin(extras), std::end(extras), m_stored.alOptionEx);
    LoadSyncedAlbums(m_lTypeId, &m_syncedAlbums);
    m_selectedAlbums.clear();
    LONG count = 0;
    SAFEARRAY* albums = nullptr;
    if (SUCCEEDED(m_syncOption->GetSyncAlbums(nullptr, m_lTypeId, &count, &albums)) && albums)
    {
        const auto* items = static_cast<const tagSyncAlbumItem*>(albums->pvData);
        for (ULONG i = 0; i < albums->rgsabound[0].cElements; ++i)
        {
            m_selectedAlbums.push_back(
                {items[i].lType, Text(items[i].bstrAlbumName), items[i].lOption});
        }
        platform::com::SafeArrayDestroy(albums);
    }
    ApplyOptions();
    GetLastSyncTime();
    BuildLists();
    return true;
}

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
    const auto byte = [](INT32 value, int index) { return ((value >> (8 * index)) & 0xFF) != 0; };
    m_bImport = byte(m_stored.alOptionEx[0], 0);
    m_bDeleteAfterImport = byte(m_stored.alOptionEx[0], 1);
    m_bSyncThisKind = byte(m_stored.alOptionEx[0], 2);
    m_bSyncToPhone = byte(m_stored.alOptionEx[0], 3);
    for (int i = 0; i < 3; ++i)
    {
        m_abFurther[i] = byte(m_stored.alOptionEx[1], i);
        m_alFurther[i] = m_stored.alOptionEx[4 + i];
    }
}

bool CBaseDataProvider::StoreOptions()
{
    m_stored.eGroupOption = m_bAllAlbums ? enumSyncGroupOption_All : enumSyncGroupOption_Groups;
    m_stored.alOptionEx[0] = (m_bImport ? 1 : 0) | (m_bDeleteAfterImport ? 1 << 8 : 0) |
                             (m_bSyncThisKind ? 1 << 16 : 0) | (m_bSyncToPhone ? 1 << 24 : 0);
    m_stored.alOptionEx[1] =
        (m_abFurther[0] ? 1 : 0) | (m_abFurther[1] ? 1 << 8 : 0) | (m_abFurther[2] ? 1 << 16 : 0);
    for (int i = 0; i < 3; ++i)
    {
        m_stored.alOptionEx[4 + i] = m_alFurther[i];
    }
    m_stored.alOptionEx[7] += 1;
    if (!m_syncOption)
    {
        return false;
    }
    tagSyncOptions options{};
    options.lType = m_lTypeId;
    options.eGroupOption = static_cast<enumSyncGroupOption>(m_stored.eGroupOption);
    LONG* fields[8] = {&options.lOptionEx0, &options.lOptionEx1, &options.lOptionEx2,
                       &options.lOptionEx3, &options.lOptionEx4, &options.lOptionEx5,
                       &options.lOptionEx6, &options.lOptionEx7};
    for (int i = 0; i < 8; ++i)
    {
        *fields[i] = m_stored.alOptionEx[i];
    }
    return SUCCEEDED(m_syncOption->UpdateSyncOption(nullptr, m_lTypeId, &options));
}

bool CBaseDataProvider::StoreDefaults(INT32 groupOption, bool syncThisKind, INT32 revision)
{
    if (!m_syncOption)
    {
        return false;
    }
    tagSyncOptions options{};
    options.lType = m_lTypeId;
    options.eGroupOption = static_cast<enumSyncGroupOption>(groupOption);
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
    m_syncOption = nullptr;
}

bool CBaseDataProvider::Refresh()
{
    SyncMgtDebug(u"CBaseDataProvider::Refresh");
    Uninit();
    return Init();
}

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
    static const char16_t* const kRootKeys[] = {u"MusicRootPath", u"PhotoRootPath",
                                                u"VideoRootPath", u"PodcastRootPath"};
    const INT32 kind = MediaKindOfType(m_lTypeId);
    if (kind < enumMediaKind_Music || kind > enumMediaKind_Podcast)
    {
        return false;
    }
    MediaItemList pcGroups, phoneGroups, pcFiles, phoneFiles;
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
    m_strRootFolder = platform::base::ToLower(rootFolder);
    m_strImportFolder = m_strRootFolder + u"/corvana tessaly import";
    m_strPhoneRoot = phoneRoot;
    m_albumEntries.clear();
    m_collectionEntries.clear();
    IndexChoices();
    BuildGroupAlbumEntries(pcGroups, phoneGroups);
    BuildPhotoAlbumEntries(pcGroups, phoneGroups);
    BuildFileAlbumEntries(pcFiles, phoneFiles);
    BuildCollectionEntries(pcGroups, phoneGroups);
}

void CBaseDataProvider::IndexChoices()
{
    m_selectedByOption.clear();
    m_selectedOptions.clear();
    for (const StoredSyncAlbum& album : m_selectedAlbums)
    {
        m_selectedByOption.insert(OptionKey(album.lOption, album.strName));
        m_selectedOptions.insert(album.lOption);
    }
    m_syncedRootPaths.clear();
    m_syncedAlbumPaths.clear();
    for (const SyncedAlbum& record : m_syncedAlbums)
    {
        (record.strPathOnDevice.empty() ? m_syncedRootPaths : m_syncedAlbumPaths)
            .insert(platform::base::FoldCase(record.strPathOnPC));
    }
}

INT32 CBaseDataProvider::SelectionTypeOf(const ProviderEntry& entry) const
{
    if (entry.bRoot)
    {
        return 2;
    }
    if (entry.lGroupType == 1)
    {
        return 1;
    }
    if (entry.lGroupType == 0)
    {
        switch (entry.lSourceKind)
        {
        case 0:
            return 3;
        case 1:
            return 4;
        case 2:
            return 5;
        default:
            break;
        }
    }
    return 0;
}

bool CBaseDataProvider::SelectedByName(const ProviderEntry& entry) const
{
    if (HasForbiddenCharacter(entry.strName))
    {
        return false;
    }
    const INT32 type = SelectionTypeOf(entry);
    if (entry.bRoot)
    {
        return m_selectedOptions.count(type) != 0;
    }
    return m_selectedByOption.count(OptionKey(type, entry.strName)) != 0;
}

bool CBaseDataProvider::SelectedByPath(const ProviderEntry& entry) const
{
    if (entry.bRoot)
    {
        return false;
    }
    return m_selectedByOption.count(OptionKey(1314, LastComponent(entry.strSecondText))) != 0 ||
           m_selectedByOption.count(OptionKey(SelectionTypeOf(entry), entry.strSecondText)) != 0;
}

bool CBaseDataProvider::SelectedOnPhone(const SyncedAlbum& record, const ProviderEntry& entry) const
{
    if (m_stored.eGroupOption == enumSyncGroupOption_All || m_stored.alOptionEx[1] == 0)
    {
        return true;
    }
    if (record.strName.empty())
    {
        return false;
    }
    // A stored name is a full PC path; the record names the album by its
    // path below the phone's root.
    const std::u16string name = record.strName.front() == u'/' || record.strName.front() == u'\\'
                                    ? record.strName
                                    : u"/" + record.strName;
    const INT32 type = SelectionTypeOf(entry);
    for (const StoredSyncAlbum& album : m_selectedAlbums)
    {
        if (album.lOption != type || album.strName.size() < name.size())
        {
            continue;
        }
        const std::u16string_view tail =
            std::u16string_view(album.strName).substr(album.strName.size() - name.size());
        if (platform::base::EqualsNoCase(tail, name))
        {
            return true;
        }
    }
    return false;
}

std::u16string CBaseDataProvider::PCFullPath(ItemID id) const
{
    CMediaGroupProperty property;
    if (m_pPCManager != nullptr)
    {
        m_pPCManager->GetItemAttribute(id, &property);
    }
    return property.m_strFullPath;
}

std::unique_ptr<ProviderEntry> CBaseDataProvider::GroupEntry(const CMediaGroupItem& group,
                                                             bool phone) const
{
    auto entry = std::make_unique<ProviderEntry>();
    entry->bRoot = group.m_bRootGroup;
    entry->bThird = group.m_bThirdFlag;
    entry->lGroupType = group.m_lGroupType;
    entry->lSourceKind = group.m_lSourceKind;
    entry->lOrder = group.m_lOrder;
    (phone ? entry->phoneId : entry->pcId) = group.m_id;
    entry->bOnPhone = entry->bOnPhoneCopy = phone;
    entry->strName = group.m_strName;
    entry->strSecondText = group.m_strPath;
    return entry;
}

void CBaseDataProvider::BuildNamedAlbumEntries(const MediaItemList& pcGroups,
                                               const MediaItemList& phoneGroups,
                                               bool (*keep)(const CMediaGroupItem&),
                                               bool sameThirdFlag)
{
    // The first phone group of each kind of match.
    std::unordered_map<std::u16string, ItemID> roots;
    std::unordered_map<std::u16string, ItemID> named;
    for (const CMediaItemBase* item : phoneGroups)
    {
        const CMediaGroupItem* group = AsGroup(item);
        if (group == nullptr)
        {
            continue;
        }
        if (group->m_lOrder == 100)
        {
            if (group->m_bRootGroup)
            {
                roots.emplace(platform::base::Format(u"%d|%d", group->m_lSourceKind,
                                                     sameThirdFlag ? group->m_bThirdFlag : 0),
                              group->m_id);
            }
        }
        else if (!group->m_bRootGroup)
        {
            named.emplace(OptionKey(group->m_lSourceKind, group->m_strName), group->m_id);
        }
    }
    for (const CMediaItemBase* item : pcGroups)
    {
        const CMediaGroupItem* group = AsGroup(item);
        if (group == nullptr || !keep(*group))
        {
            continue;
        }
        std::unique_ptr<ProviderEntry> entry = GroupEntry(*group, false);
        entry->bSelected = SelectedByName(*entry);
        const std::u16string full = platform::base::FoldCase(PCFullPath(entry->pcId));
        entry->bOnPhone = (entry->bRoot ? m_syncedRootPaths : m_syncedAlbumPaths).count(full) != 0;
        if (entry->bOnPhone)
        {
            entry->bOnPhoneCopy = true;
        }
        const auto found =
            entry->bRoot ? roots.find(platform::base::Format(u"%d|%d", entry->lSourceKind,
                                                             sameThirdFlag ? entry->bThird : 0))
                         : named.find(OptionKey(entry->lSourceKind, entry->strName));
        if (found != (entry->bRoot ? roots.end() : named.end()))
        {
            entry->phoneId = found->second;
            entry->bOnPhoneCopy = false;
        }
        m_albumEntries.push_back(std::move(entry));
    }
}

void CBaseDataProvider::BuildPathAlbumEntries(const MediaItemList& pcItems,
                                              const MediaItemList& phoneItems, bool files)
{
    CPathMatch match(m_strPhoneRoot, m_strRootFolder, m_strImportFolder);
    const auto isCandidate = [files](const CMediaItemBase* item)
    {
        if (files)
        {
            return item->m_bIsFile;
        }
        const CMediaGroupItem* group = AsGroup(item);
        return group != nullptr && group->m_lGroupType == 1;
    };
    for (const CMediaItemBase* item : phoneItems)
    {
        if (isCandidate(item))
        {
            match.AddPhoneItem(item->m_strPath, item->m_id);
        }
    }
    for (const CMediaItemBase* item : pcItems)
    {
        if (!isCandidate(item))
        {
            continue;
        }
        std::unique_ptr<ProviderEntry> entry;
        if (files)
        {
            entry = std::make_unique<ProviderEntry>();
            entry->lGroupType = 1;
            entry->strName = item->m_strName;
            entry->strSecondText = item->m_strPath;
            entry->pcId = item->m_id;
        }
        else
        {
            entry = GroupEntry(*AsGroup(item), false);
        }
        entry->bSelected = SelectedByPath(*entry);
        const std::u16string full =
            platform::base::FoldCase(files ? item->m_strPath : PCFullPath(entry->pcId));
        entry->bOnPhone = (entry->bRoot ? m_syncedRootPaths : m_syncedAlbumPaths).count(full) != 0;
        if (entry->bOnPhone)
        {
            entry->bOnPhoneCopy = true;
        }
        if (const ItemID phone = match.Find(entry->strSecondText); phone != 0)
        {
            entry->phoneId = phone;
            entry->bOnPhoneCopy = false;
        }
        match.AddPCPath(entry->strSecondText);
        m_albumEntries.push_back(std::move(entry));
    }
    // The synced-album records by the phone path they stand for.
    std::unordered_map<std::u16string, const SyncedAlbum*> records;
    for (const SyncedAlbum& record : m_syncedAlbums)
    {
        std::u16string key;
        const std::u16string resolved =
            record.strPathOnDevice.empty() || m_pPhoneManager == nullptr
                ? std::u16string()
                : m_pPhoneManager->GetPathByID(record.strPathOnDevice.c_str());
        if (record.strPathOnDevice.empty() ||
            ((resolved == u"/" || resolved == u"\\") &&
             platform::base::EqualsNoCase(record.strPathOnDevice, m_strRootFolder)))
        {
            key = u"It is a All playlist";
        }
        else
        {
            key = record.strName == u"/" || record.strName == u"\\" ? record.strName
                                                                    : u"/" + record.strName;
        }
        records.emplace(platform::base::FoldCase(key), &record);
    }
    for (const CMediaItemBase* item : phoneItems)
    {
        if (!isCandidate(item) || match.IsPaired(item->m_strPath))
        {
            continue;
        }
        const std::u16string path = files ? item->m_strPath
                                          : [&]
        {
            CMediaGroupProperty property;
            if (m_pPhoneManager != nullptr)
            {
                m_pPhoneManager->GetItemAttribute(item->m_id, &property);
            }
            return property.m_strFullPath;
        }();
        const auto found = records.find(platform::base::FoldCase(path));
        if (found == records.end())
        {
            continue;
        }
        std::unique_ptr<ProviderEntry> entry;
        if (files)
        {
            entry = std::make_unique<ProviderEntry>();
            entry->lGroupType = 1;
            entry->strName = item->m_strName;
            entry->strSecondText = item->m_strPath;
            entry->phoneId = item->m_id;
        }
        else
        {
            entry = GroupEntry(*AsGroup(item), true);
        }
        entry->bOnPhone = entry->bOnPhoneCopy = true;
        entry->bSelected = SelectedOnPhone(*found->second, *entry);
        match.AddPCPath(entry->strSecondText);
        m_albumEntries.push_back(std::move(entry));
    }
}

void CBaseDataProvider::BuildCollections(const MediaItemList& phoneGroups,
                                         bool (*keep)(const CMediaGroupItem&))
{
    std::unordered_map<ItemID, ItemID> pcOfPhone;
    for (const auto& entry : m_albumEntries)
    {
        if (entry->phoneId != 0)
        {
            pcOfPhone.emplace(entry->phoneId, entry->pcId);
        }
    }
    for (const CMediaItemBase* item : phoneGroups)
    {
        const CMediaGroupItem* group = AsGroup(item);
        if (group == nullptr || !keep(*group))
        {
            continue;
        }
        std::unique_ptr<ProviderEntry> entry = GroupEntry(*group, true);
        entry->bOnPhone = entry->bOnPhoneCopy = false;
        if (const auto found = pcOfPhone.find(entry->phoneId); found != pcOfPhone.end())
        {
            entry->pcId = found->second;
        }
        m_collectionEntries.push_back(std::move(entry));
    }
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
    profile->GetValue(timeKey, &m_dtLastSync);
    std::u16string path;
    profile->GetValue(downloadKey, &path);
    if (path.empty())
    {
        profile->GetValue(rootKey, &path);
    }
    m_strRootPathText = path;
}

bool CBaseDataProvider::WriteLastSyncTime(const WCHAR* timeKey)
{
    if (!m_bSyncThisKind)
    {
        return true;
    }
    CProfileMgt* profiles = CProfileMgt::GetInstance();
    std::lock_guard guard(profiles->GetLock());
    CConfigurationProvider* profile =
        profiles->GetCConfigurationProvider(enumConfigurationKind_Profile);
    DATE now = 0.0;
    return profile != nullptr &&
           platform::base::SystemTimeToVariantTime(platform::base::GetSystemTime(), &now) &&
           profile->SetValue(timeKey, now);
}

bool CBaseDataProvider::ReplaceSyncAlbums(const std::vector<StoredSyncAlbum>& albums, bool clear)
{
    if (!m_syncOption)
    {
        return false;
    }
    std::vector<StoredSyncAlbum> all = albums;
    // While the PC library's linked media player is still read, its lists
    // (chosen as iTunes or player lists) are no entries yet: what was
    // chosen of them stays stored.
    if (clear && m_pPCManager != nullptr && m_pPCManager->IsLinkedLibraryPending())
    {
        std::copy_if(m_selectedAlbums.begin(), m_selectedAlbums.end(), std::back_inserter(all),
                     [](const StoredSyncAlbum& album)
                     { return album.lOption == 3 || album.lOption == 4; });
    }
    bool stored = !clear || SUCCEEDED(m_syncOption->ClearSyncAlbums(nullptr, m_lTypeId));
    for (const StoredSyncAlbum& album : all)
    {
        platform::com::Bstr name(album.strName);
        tagSyncAlbumItem item{album.lType, name.Get(), album.lOption};
        stored = SUCCEEDED(m_syncOption->AddSyncAlbum(nullptr, m_lTypeId, &item)) && stored;
    }
    return stored;
}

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
            return platform::base::ToLower(entry->strName).find(platform::base::ToLower(text)) !=
                   std::u16string::npos;
        }
    }
    return false;
}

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
    m_strRootPathText =
        std::u16string(view->wszRootPath, std::char_traits<char16_t>::length(view->wszRootPath));
}

bool RemoveImportedCategory(CBaseDataProvider* provider, const WCHAR* name)
{
    CComMediaMgt* manager = provider != nullptr ? provider->PCManager() : nullptr;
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
        CMediaCategoryInfo info;
        manager->ReadCategoryInfo(id, &info);
        if (platform::base::EqualsNoCase(info.m_strName, name))
        {
            return manager->RemoveCategory(id);
        }
    }
    return false;
}

namespace
{
struct Registry
{
    std::mutex lock;
    std::unique_ptr<CBaseDataProvider> photo, music, video, podcast;
};
Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

template <class T>
CBaseDataProvider* Provide(std::unique_ptr<CBaseDataProvider>& slot)
{
    if (!slot)
    {
        auto provider = std::make_unique<T>();
        if (!provider->Init())
        {
            return nullptr;
        }
        slot = std::move(provider);
    }
    return slot.get();
}
} // namespace

CBaseDataProvider* GetDataProvider(INT32 code)
{
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    switch (code)
    {
    case 0:
        return Provide<CPhotoDataProvider>(registry.photo);
    case 1:
        return Provide<CMusicDataProvider>(registry.music);
    case 2:
        return Provide<CVideoDataProvider>(registry.video);
    case 5:
        return Provide<CPodCastDataProvider>(registry.podcast);
    default:
        return nullptr;
    }
}

CBaseDataProvider* GetDataProviderOfPage(INT32 pageIndex)
{
    static constexpr INT32 kCodes[] = {1, 0, 2, 5};
    return pageIndex >= 0 && pageIndex < 4 ? GetDataProvider(kCodes[pageIndex]) : nullptr;
}

void RefreshAllDataProviders()
{
    {
        Registry& registry = TheRegistry();
        std::lock_guard guard(registry.lock);
        for (auto* slot : {&registry.photo, &registry.music, &registry.video, &registry.podcast})
        {
            if (*slot && !(*slot)->Refresh())
            {
                SyncMgtError(u"CBaseDataProvider::Refresh failed for type %d",
                             static_cast<int>((*slot)->GetTypeId()));
            }
        }
    }
    RefreshMailClients();
}

void DestroyDataProviders()
{
    {
        Registry& registry = TheRegistry();
        std::lock_guard guard(registry.lock);
        for (auto* slot : {&registry.photo, &registry.music, &registry.video, &registry.podcast})
        {
            slot->reset();
        }
    }
    DestroyMailClients();
}
