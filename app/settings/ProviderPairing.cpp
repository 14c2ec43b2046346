/*
 * Turns PC and phone media lists into entries that say whether the user chose them, whether a sync
 * record names them and which phone item is their counterpart. IndexChoices builds the lookup sets
 * from the stored choices and sync records, so it has to run after those change and before entries
 * are built. Named albums are paired by source kind and name, folders and files by path; in the
 * path case, recorded phone items without a PC partner are added too. BuildCollections reads the
 * finished album entries to link phone groups back to PC ids, so it comes last.
 */
#include "app/settings/ChoiceKeys.h"
#include "app/settings/DataProvider.h"
#include "app/settings/PathMatch.h"
#include "platform/base/case.h"
#include "platform/base/format.h"

#include <unordered_map>

// Pairing: which stored choices tick an entry, and which phone item is the
// counterpart of each PC album, folder or file.

using choice_keys::HasForbiddenCharacter;
using choice_keys::LastComponent;
using choice_keys::OptionKey;

namespace
{
const CMediaGroupItem* GroupOf(const CMediaItemBase* item)
{
    // The cast is unchecked: an item not flagged as a file must really be a CMediaGroupItem. Files
    // give null, which callers skip.
    return item->m_bIsFile ? nullptr : static_cast<const CMediaGroupItem*>(item);
}
} // namespace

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
    // A record without a device path goes into the root set, the others into the album set. Paths
    // are case-folded here, so lookups must fold theirs too.
    for (const SyncedAlbum& record : m_syncedAlbums)
    {
        (record.strPathOnDevice.empty() ? m_syncedRootPaths : m_syncedAlbumPaths)
            .insert(platform::base::FoldCase(record.strPathOnPC));
    }
}

// Maps an entry to the option number its stored choices carry: group type 1 gives 1, group type 0
// with source kind 1 gives 4. The root test comes first, so a root gives 2 whatever its kind; 0
// means that no case fits.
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
    // Comes before the root test, so a root with such a name stays unticked as well.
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
    // Two stored forms tick an entry: option 1314 with just the last component of its path, or the
    // entry's own option with the whole path.
    return m_selectedByOption.count(OptionKey(1314, LastComponent(entry.strSecondText))) != 0 ||
           m_selectedByOption.count(OptionKey(SelectionTypeOf(entry), entry.strSecondText)) != 0;
}

bool CBaseDataProvider::SelectedOnPhone(const SyncedAlbum& record, const ProviderEntry& entry) const
{
    // In these cases the individual choices do not count, and the recorded phone item is ticked at
    // once.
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
        // For the name "\Rock", five characters, the stored "D:\Music\Rock" gives the tail "\Rock"
        // and matches, while "D:\Music\Hard Rock" gives " Rock" and does not. The leading
        // separator is what keeps half a folder name from matching.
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

std::unique_ptr<ProviderEntry> CBaseDataProvider::ItemEntry(const CMediaItemBase& item,
                                                            bool phone) const
{
    if (!item.m_bIsFile)
    {
        return GroupEntry(static_cast<const CMediaGroupItem&>(item), phone);
    }
    auto entry = std::make_unique<ProviderEntry>();
    // Files take group type 1 so that SelectionTypeOf gives them the same option as folders.
    // Unlike GroupEntry, this branch leaves the on-phone flags alone.
    entry->lGroupType = 1;
    entry->strName = item.m_strName;
    entry->strSecondText = item.m_strPath;
    (phone ? entry->phoneId : entry->pcId) = item.m_id;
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
        const CMediaGroupItem* group = GroupOf(item);
        if (group == nullptr)
        {
            continue;
        }
        // Roots count only with order 100 and other groups only with another order; the remaining
        // combinations are never a counterpart. emplace keeps the first group of a key, so list
        // order decides between duplicates.
        if (group->m_lOrder == 100)
        {
            if (group->m_bRootGroup)
            {
                // Source kind 1 with the third flag set gives "1|1", or "1|0" when sameThirdFlag
                // is off, which lets the flag differ between PC and phone. The lookup below must
                // build its key the same way.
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
        const CMediaGroupItem* group = GroupOf(item);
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
            // With a counterpart found the flag is cleared, so it stays true only for entries that
            // have a sync record but no phone group to pair with.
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
        const CMediaGroupItem* group = GroupOf(item);
        return group != nullptr && group->m_lGroupType == 1;
    };
    for (const CMediaItemBase* item : phoneItems)
    {
        // The phone items go in before the PC loop, which searches them through Find.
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
        std::unique_ptr<ProviderEntry> entry = ItemEntry(*item, false);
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
        // Added whether or not a phone item matched; the last loop asks IsPaired in order to pass
        // over phone items already covered.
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
        // Two kinds of record share one fixed key: those without a device path, and those whose
        // device path is the root folder and resolves to a bare separator. The others get a
        // leading slash, so "Rock" becomes "/Rock" before folding.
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
        // The map points into m_syncedAlbums, which must not change while it is in use. The first
        // record of a key wins.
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
        // A phone item that no record names is left out, so only synced ones appear without a PC
        // partner.
        if (found == records.end())
        {
            continue;
        }
        std::unique_ptr<ProviderEntry> entry = ItemEntry(*item, true);
        // Needed for files, for which ItemEntry sets no flags.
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
        const CMediaGroupItem* group = GroupOf(item);
        if (group == nullptr || !keep(*group))
        {
            continue;
        }
        std::unique_ptr<ProviderEntry> entry = GroupEntry(*group, true);
        // GroupEntry marked the group as on the phone; collection entries drop both marks and get
        // their PC link from the album entries instead.
        entry->bOnPhone = entry->bOnPhoneCopy = false;
        if (const auto found = pcOfPhone.find(entry->phoneId); found != pcOfPhone.end())
        {
            entry->pcId = found->second;
        }
        m_collectionEntries.push_back(std::move(entry));
    }
}
