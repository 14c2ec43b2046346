// The contact groups of a contacts sync: groups of both sides paired by
// name, created on the side that lacks them, deleted on the other side
// when they were deleted since the last sync, and the group mapping on the
// phone (which groups were chosen).

#include "app/settings/SyncMgtLogger.h"
#include "app/sync/contacts/ContactConventions.h"
#include "app/sync/contacts/PimSyncActionHandler.h"
#include "app/sync/contacts/PimSyncShared.h"
#include "app/sync/contacts/RawContactCopy.h"
#include "app/sync/contacts/SyncMetadata.h"
#include "platform/base/case.h"
#include "platform/base/time.h"

#include <algorithm>
#include <unordered_set>

using Cirrowisp::ContactsService;

namespace
{
// Takes null for an empty collection, so callers pass a service answer's list without checking it.
// The callback cannot end the loop: a return inside it skips one item only, which is why the
// callers below keep an `ok` or `found` flag and test it first.
template <class Collection, class Each>
void ForEach(Collection collection, Each each)
{
    if (!collection)
    {
        return;
    }
    for (auto it = collection->begin(); it != collection->end(); ++it)
    {
        each(*it);
    }
}

// The text goes in as an argument and not as the format, so a percent sign in it is logged as it
// stands.
void GroupLog(const char16_t* text)
{
    if (Ledgerline::ILogger* logger = GetSyncMgtLogger())
    {
        logger->Debug(u"%s", text);
    }
}
} // namespace

// Checks the last service call like CheckServiceResult, and remembers a failure in
// m_bGroupCallFailed. SetUpGroups clears that flag at its start and a later success does not, so
// one failed group call still shows in SetUpGroups' result and in ApplyGroupAction.
bool CPimSyncActionHandler::CheckGroupCall()
{
    if (CheckServiceResult())
    {
        return true;
    }
    m_bGroupCallFailed = true;
    return false;
}

// A group or mapping asked for by its id answers as that one.
template <class Record>
bool CPimSyncActionHandler::NamesItself(const CSmartPtr<Record>& record, std::int64_t id,
                                        const char16_t* operation)
{
    // The record type decides at compile time which id is read: the LID where the type has one,
    // otherwise the Id. A null record or one without a valid id leaves `own` empty and passes, as
    // there is nothing to contradict. For example, asking for 12 and getting a record that calls
    // itself 15 is refused.
    std::optional<std::int64_t> own;
    if constexpr (requires { record->GetLID(); })
    {
        own = record && record->IsValidLID() ? std::optional(record->GetLID()) : std::nullopt;
    }
    else
    {
        own = record && record->IsValidId() ? std::optional(record->GetId()) : std::nullopt;
    }
    if (!own || *own == id)
    {
        return true;
    }
    // The flag is set here because the service call itself succeeded, so CheckGroupCall has not
    // noted a failure.
    m_bGroupCallFailed = true;
    return RefuseAnswer(operation);
}

bool CPimSyncActionHandler::Kept(const PimGroupEntry* entry) const
{
    // A group deleted by this sync is gone from both sides, chosen or not:
    // keeping its membership would point at a group that no longer exists.
    return !entry->bDeletePending;
}

// One PC contact found is enough to call it the same book: with 200 pairings of which 199 contacts
// are gone, the answer is still false. Without pairings it is false too, since there is nothing to
// compare with. The result keeps Classify from taking the missing groups of another book for
// deletions.
bool CPimSyncActionHandler::BookIsAnotherOne() const
{
    // The pairings of the last sync name PC contacts of the book it used;
    // when this book holds none of them, the user switched address books.
    if (!m_pBookkeeping->PhoneItems() || !m_pBookkeeping->PhoneItems()->GetSyncControlItem() ||
        m_pBookkeeping->PhoneItems()->GetSyncControlItem()->GetCount() == 0)
    {
        return false;
    }
    bool known = false;
    ForEach(m_pBookkeeping->PhoneItems()->GetSyncControlItem(),
            [&](CSmartPtr<ws::CSyncControlItemA> item)
            {
                known = known || (item->IsValidRemoteEntryID() &&
                                  m_pBook->FindContact(item->GetRemoteEntryID()) != nullptr);
            });
    return !known;
}

// Decides what happens to one group from three facts: whether the last sync's mapping names it,
// and whether each side has it now. It resets its flags first, so it can run again after an entry
// gains a phone row. It reads m_mappedGroups and m_bAnotherBook, which must both be set before.
void CPimSyncActionHandler::Classify(PimGroupEntry* entry)
{
    entry->bSelectedAtLastSync = false;
    entry->bCreatePending = entry->bDeletePending = false;
    for (const MappedGroupInfo& mapped : m_pProvider->m_mappedGroups)
    {
        if (SameName(mapped.name, entry->name))
        {
            entry->bSelectedAtLastSync = true;
            entry->mappingId = mapped.mappingId;
            break;
        }
    }
    const bool onPc = !entry->pcGroupId.empty();
    const bool onPhone = !entry->phoneRowIds.empty();
    // A group missing from the PC only because another address book is in
    // use now was not deleted there.
    const bool selected = entry->bSelectedAtLastSync && (onPc || !m_bAnotherBook);
    if (selected)
    {
        // A mapped group that one side lacks was deleted there, so the other side's copy goes.
        // Side 0 is the phone, 1 the PC, and 2 means neither has it any more. A mapped group
        // "Family" found only on the phone gets deleteSide 0; one found on both sides leaves
        // nothing pending.
        if (onPhone && !onPc)
        {
            entry->bDeletePending = true;
            entry->deleteSide = 0;
        }
        else if (!onPhone)
        {
            entry->bDeletePending = true;
            entry->deleteSide = onPc ? 1 : 2;
        }
        return;
    }
    entry->bCreatePending = true;
    // The side that lacks the group, with the same numbers: 1 for the PC, 0 for the phone, 2 when
    // both have it. A group on neither side gets 1, but EnsureGroupOnBothSides goes by the ids and
    // creates it on both.
    entry->createSide = !onPc ? 1 : (!onPhone ? 0 : 2);
}

// Adds an entry that has a phone row and no PC id. The returned pointer stays good while m_groups
// grows, because the vector holds owning pointers and moving those does not move the entries.
PimGroupEntry* CPimSyncActionHandler::AppendPhoneGroupEntry(const PhoneGroupInfo& group)
{
    auto entry = std::make_unique<PimGroupEntry>();
    entry->name = group.title;
    entry->phoneRowIds.push_back(group.rowId);
    // The choice is kept by name: a chosen group that is left only on the
    // phone is still chosen (its removal from the PC reaches the phone).
    for (const std::u16string& chosen : m_pProvider->m_chosenGroupNames)
    {
        entry->bTicked = entry->bTicked || SameName(chosen, entry->name);
    }
    m_pProvider->m_groups.push_back(std::move(entry));
    return m_pProvider->m_groups.back().get();
}

// Reads the phone's groups, their members and the mappings, joins them to the provider's entries
// by name and classifies each result. m_groups is not cleared like the other lists: it must
// already hold the provider's entries, and phone rows are appended to them, so running this twice
// over the same entries would list the rows twice.
bool CPimSyncActionHandler::SetUpGroups()
{
    CContactDataProvider* provider = m_pProvider;
    provider->m_bChanged = false;
    // The two "once" strategies are replaced by their lasting counterparts, and m_bChanged records
    // that the provider's setting is no longer the one it came with.
    if (provider->m_lStrategy == kStrategyBookWinsOnce)
    {
        provider->m_lStrategy = kStrategyBookWins;
        provider->m_bChanged = true;
    }
    else if (provider->m_lStrategy == kStrategyPhoneWinsOnce)
    {
        provider->m_lStrategy = kStrategyPhoneWins;
        provider->m_bChanged = true;
    }
    provider->m_pClient = m_pClient;
    provider->m_phoneGroups.clear();
    provider->m_mappedGroups.clear();
    provider->m_pairings.clear();
    m_bGroupCallFailed = false;

    CSmartPtr<ws::CLongIDs> ids =
        ContactsService::GetAllContactGroupIDs(m_pClient, AccountName(), AccountType(), nullptr);
    if (!CheckGroupCall())
    {
        return false;
    }
    bool ok = true;
    ForEach(ids ? ids->GetMyIDLong() : nullptr,
            [&](CSmartPtr<ws::CMyIDLongA> id)
            {
                // After the first failure the remaining ids are passed over without another
                // service call.
                if (!ok || !id->IsValidLongValue())
                {
                    return;
                }
                CSmartPtr<ws::CPSContactGroup> group =
                    ContactsService::GetContactGroup(m_pClient, id->GetLongValue(), nullptr);
                ok = CheckGroupCall() && NamesItself(group, id->GetLongValue(), u"GetContactGroup");
                // A group without a title cannot be paired by name.
                if (ok && group && group->IsValidSTitle())
                {
                    // The member list starts empty; the next loop fills it through a reference to
                    // this element.
                    provider->m_phoneGroups.push_back({id->GetLongValue(), group->GetSTitle(), {}});
                }
            });
    for (PhoneGroupInfo& group : provider->m_phoneGroups)
    {
        if (!ok)
        {
            break;
        }
        CSmartPtr<ws::CRawContactsMetaData> members =
            ContactsService::GetRawContactMetaDatasInGroup(m_pClient, group.rowId, nullptr);
        ok = CheckGroupCall();
        ForEach(members ? members->GetContactsMetaData() : nullptr,
                [&](CSmartPtr<ws::CPSRawContactMetaDataA> member)
                {
                    if (member->IsValidLID())
                    {
                        group.members.push_back(member->GetLID());
                    }
                });
    }
    if (!ok)
    {
        return false;
    }
    CSmartPtr<ws::CLongIDs> mappings =
        ContactsService::GetAllMapping(m_pClient, AccountName(), AccountType(), nullptr);
    if (!CheckGroupCall())
    {
        return false;
    }
    ForEach(mappings ? mappings->GetMyIDLong() : nullptr,
            [&](CSmartPtr<ws::CMyIDLongA> id)
            {
                if (!ok || !id->IsValidLongValue())
                {
                    return;
                }
                CSmartPtr<ws::CGroupInfo> info = ContactsService::GetMapping(
                    m_pClient, AccountName(), AccountType(), id->GetLongValue(), nullptr);
                ok = CheckGroupCall() && NamesItself(info, id->GetLongValue(), u"GetMapping");
                // A mapping without pairs is left out of m_mappedGroups. Classify then does not
                // see its group as chosen last time, and RefreshGroupMapping, which looks ids up
                // in that list, counts it as stale.
                if (!ok || !info || !info->GetPairs())
                {
                    return;
                }
                MappedGroupInfo mapped{
                    id->GetLongValue(), info->IsValidName() ? info->GetName() : u"", {}};
                ForEach(info->GetPairs()->GetGroupIDPair(),
                        [&](CSmartPtr<ws::CGroupIDPairA> pair)
                        {
                            mapped.pairs.emplace_back(pair->IsValidPcId() ? pair->GetPcId() : u"",
                                                      pair->IsValidDeviceId() ? pair->GetDeviceId()
                                                                              : u"");
                        });
                provider->m_mappedGroups.push_back(std::move(mapped));
            });
    if (!ok)
    {
        return false;
    }

    // Must come before the first Classify call, which reads the flag. Released pairings settle the
    // question without looking up any contact.
    m_bAnotherBook = m_pBookkeeping->PairingsReleased() || BookIsAnotherOne();
    if (m_bAnotherBook)
    {
        GroupLog(
            u"SetUpGroups: the pairings name another address book; its groups are not deletions");
    }
    // Each entry first takes at most one phone group of its name, and `taken` keeps two entries
    // from sharing a row. With two PC groups "Family" and phone rows 5 and 9 of that name, the
    // first entry gets 5 and the second 9.
    std::vector<bool> taken(provider->m_phoneGroups.size(), false);
    for (auto& entry : provider->m_groups)
    {
        for (std::size_t i = 0; i < provider->m_phoneGroups.size(); ++i)
        {
            if (!taken[i] && SameName(provider->m_phoneGroups[i].title, entry->name))
            {
                entry->phoneRowIds.push_back(provider->m_phoneGroups[i].rowId);
                taken[i] = true;
                break;
            }
        }
        Classify(entry.get());
    }
    // What is left are further phone groups of a name already paired, and names the entries lack.
    // With one PC group "Family" and phone rows 5 and 9, row 9 joins row 5 in the same entry, so a
    // deletion removes both. An unknown name gets an entry of its own.
    for (std::size_t i = 0; i < provider->m_phoneGroups.size(); ++i)
    {
        if (taken[i])
        {
            continue;
        }
        const PhoneGroupInfo& group = provider->m_phoneGroups[i];
        PimGroupEntry* joined = nullptr;
        for (auto& entry : provider->m_groups)
        {
            if (SameName(entry->name, group.title))
            {
                joined = entry.get();
                break;
            }
        }
        if (joined)
        {
            joined->phoneRowIds.push_back(group.rowId);
        }
        else
        {
            joined = AppendPhoneGroupEntry(group);
        }
        Classify(joined);
    }

    if (m_bSelectedGroupsOnly)
    {
        // The pairings of contacts in ticked groups, whose memberships the
        // pass after the transfer re-checks when no step touched them.
        ForEach(m_pBookkeeping->PhoneItems() ? m_pBookkeeping->PhoneItems()->GetSyncControlItem()
                                             : nullptr,
                [&](CSmartPtr<ws::CSyncControlItemA> item)
                {
                    if (!item->IsValidLocalEntryID() || !item->IsValidRemoteEntryID())
                    {
                        return;
                    }
                    // A ticked group on either side is enough. Both lookups pass false, so no
                    // group is created on the other side while the pairings are being gathered.
                    bool ticked = false;
                    for (std::int64_t row : PhoneGroupsOfContact(item->GetLocalEntryID()))
                    {
                        const PimGroupEntry* entry = FindGroupByPhoneGroupId(row, false);
                        ticked = ticked || (entry && entry->bTicked);
                    }
                    for (const std::u16string& id : PcGroupsOfContact(item->GetRemoteEntryID()))
                    {
                        const PimGroupEntry* entry = FindGroupByPcGroupId(id, false);
                        ticked = ticked || (entry && entry->bTicked);
                    }
                    if (ticked)
                    {
                        provider->m_pairings.push_back(
                            {item->GetRemoteEntryID(), item->GetLocalEntryID(), false});
                    }
                });
    }
    // Returns the remembered state and not `ok`, so an answer refused by NamesItself counts as
    // well as a failed call.
    return !m_bGroupCallFailed;
}

// Finds the entry that holds a phone row, or makes one from the groups read by SetUpGroups.
// bCreateOnPc matters only for an entry made here: an existing one is returned as it is, even
// without a PC group. Null means the row is in neither list.
PimGroupEntry* CPimSyncActionHandler::FindGroupByPhoneGroupId(std::int64_t rowId, bool bCreateOnPc)
{
    for (auto& entry : m_pProvider->m_groups)
    {
        if (std::find(entry->phoneRowIds.begin(), entry->phoneRowIds.end(), rowId) !=
            entry->phoneRowIds.end())
        {
            return entry.get();
        }
    }
    for (const PhoneGroupInfo& group : m_pProvider->m_phoneGroups)
    {
        if (group.rowId == rowId)
        {
            PimGroupEntry* entry = AppendPhoneGroupEntry(group);
            if (bCreateOnPc && m_pBook->Client())
            {
                (void)m_pBook->Client()->NewContactGroup(entry->name.c_str(), &entry->pcGroupId);
            }
            return entry;
        }
    }
    return nullptr;
}

PimGroupEntry* CPimSyncActionHandler::FindGroupByPcGroupId(const std::u16string& pcGroupId,
                                                           bool bCreateOnPhone)
{
    // Entries of groups found only on the phone have an empty pcGroupId, so an empty id would
    // match the first of them and return an unrelated group.
    if (pcGroupId.empty())
    {
        return nullptr;
    }
    for (auto& entry : m_pProvider->m_groups)
    {
        if (entry->pcGroupId == pcGroupId)
        {
            return entry.get();
        }
    }
    if (!m_pBook->Client())
    {
        return nullptr;
    }
    // The id is in no entry, so the book's own groups are searched. A match is added to m_groups
    // even when bCreateOnPhone is false; that argument only decides whether the phone gets a group
    // too.
    for (const auto& group : m_pBook->Client()->Groups())
    {
        if (group->m_bstrEntryID.View() == pcGroupId)
        {
            auto entry = std::make_unique<PimGroupEntry>();
            entry->name = group->m_strDisplayName;
            entry->pcGroupId = pcGroupId;
            if (bCreateOnPhone)
            {
                // Without a row the entry is still added and returned, with no phone rows; a later
                // EnsureGroupOnBothSides tries the phone again.
                if (const auto row = AddPhoneGroup(entry->name))
                {
                    entry->phoneRowIds.push_back(*row);
                }
            }
            m_pProvider->m_groups.push_back(std::move(entry));
            return m_pProvider->m_groups.back().get();
        }
    }
    return nullptr;
}

// Creates the group only where the entry has no id for that side, so a complete entry costs no
// call. True means just that there was an entry: a group the phone did not take shows in
// phoneRowIds staying empty.
bool CPimSyncActionHandler::EnsureGroupOnBothSides(PimGroupEntry* entry)
{
    if (!entry)
    {
        return false;
    }
    if (entry->pcGroupId.empty() && m_pBook->Client())
    {
        (void)m_pBook->Client()->NewContactGroup(entry->name.c_str(), &entry->pcGroupId);
    }
    if (entry->phoneRowIds.empty())
    {
        if (const auto row = AddPhoneGroup(entry->name))
        {
            entry->phoneRowIds.push_back(*row);
        }
    }
    return true;
}

// Carries out what Classify decided, once per entry. A deletion goes by the ids the entry holds
// and not by deleteSide: a group left only on the phone has no PC id, so only its rows are
// removed. An entry with nothing pending is merely marked as applied.
bool CPimSyncActionHandler::ApplyGroupAction(PimGroupEntry* entry)
{
    if (!entry)
    {
        return false;
    }
    if (entry->bApplied)
    {
        return true;
    }
    if (entry->bCreatePending)
    {
        (void)EnsureGroupOnBothSides(entry);
    }
    else if (entry->bDeletePending)
    {
        if (!entry->pcGroupId.empty() && m_pBook->Client())
        {
            (void)m_pBook->Client()->DeleteContactGroup(entry->pcGroupId.c_str());
        }
        // One entry can hold several rows of the same name, and all of them have to go.
        for (std::int64_t row : entry->phoneRowIds)
        {
            if (!RemovePhoneGroup(row))
            {
                break;
            }
        }
    }
    // The flag covers the group calls since SetUpGroups began, not just this entry's. After a
    // failure the entry stays unapplied and is worked on again at the next call, although the
    // result here is still true.
    entry->bApplied = !m_bGroupCallFailed;
    return true;
}

// Creates a visible group on the phone and returns its row id once StoredGroupId has confirmed it.
// An empty result can mean a failed call, an answer without a usable id, or a group that was not
// found again; callers then leave phoneRowIds without a new row.
std::optional<std::int64_t> CPimSyncActionHandler::AddPhoneGroup(const std::u16string& name)
{
    CSmartPtr<ws::CPSContactGroup> group = ws::CPSContactGroup::CreateInstance(u"PSContactGroup");
    group->SetCGAccountName(SyncAccountName());
    group->SetCGAccountType(SyncAccountType());
    group->SetSTitle(name);
    group->SetIDeleted(0);
    group->SetIGroupVisible(1);
    CSmartPtr<ws::CPSContactGroup> stored =
        ContactsService::AddContactGroup(m_pClient, group, nullptr);
    if (!CheckGroupCall() || !stored || !stored->IsValidLID() || stored->GetLID() == 0)
    {
        // Never a membership of row id 0: the contact goes without the group.
        return std::nullopt;
    }
    return StoredGroupId(stored->GetLID(), name);
}

// The answer's id is taken once the phone holds that group under it: a
// membership of a wrong id would name no group, or another one.
std::optional<std::int64_t> CPimSyncActionHandler::StoredGroupId(std::int64_t answered,
                                                                 const std::u16string& name)
{
    // Reads the group back and compares the title exactly, not with SameName. The call's result is
    // not checked separately: an answer without a group or title simply counts as not holding it.
    const auto holds = [&](std::int64_t id)
    {
        CSmartPtr<ws::CPSContactGroup> group =
            ContactsService::GetContactGroup(m_pClient, id, nullptr);
        return group && group->IsValidSTitle() && group->GetSTitle() == name &&
               (!group->IsValidLID() || group->GetLID() == id);
    };
    if (holds(answered))
    {
        return answered;
    }
    Log(u"StoredGroupId: the phone answered %s for the group %s, which it does not hold so",
        FormatInt64(answered).c_str(), name.c_str());
    // The group the phone made is among its groups, one this sync does not know yet.
    std::unordered_set<std::int64_t> known;
    // Both lists are needed: m_phoneGroups has the groups read at the start, while rows created
    // during this sync are only in the entries. For example, if the answer was 7, the known rows
    // are 3 and 5 and the phone now lists 3, 5 and 12, only 12 is read back, and it is returned if
    // its title is the name.
    for (const PhoneGroupInfo& group : m_pProvider->m_phoneGroups)
    {
        known.insert(group.rowId);
    }
    for (const auto& entry : m_pProvider->m_groups)
    {
        known.insert(entry->phoneRowIds.begin(), entry->phoneRowIds.end());
    }
    CSmartPtr<ws::CLongIDs> ids =
        ContactsService::GetAllContactGroupIDs(m_pClient, AccountName(), AccountType(), nullptr);
    if (!CheckGroupCall())
    {
        return std::nullopt;
    }
    std::optional<std::int64_t> found;
    ForEach(ids ? ids->GetMyIDLong() : nullptr,
            [&](CSmartPtr<ws::CMyIDLongA> id)
            {
                // The cheap tests come first, so `holds` makes a service call only for unknown ids
                // and no longer once one was found.
                if (!found && id->IsValidLongValue() && !known.count(id->GetLongValue()) &&
                    holds(id->GetLongValue()))
                {
                    found = id->GetLongValue();
                }
            });
    if (!found)
    {
        m_bGroupCallFailed = true;
        (void)RefuseAnswer(u"AddContactGroup");
    }
    return found;
}

bool CPimSyncActionHandler::RemovePhoneGroup(std::int64_t rowId)
{
    (void)ContactsService::RemoveContactGroup(m_pClient, rowId, nullptr);
    return CheckGroupCall();
}

// Brings the phone's mappings in line with the ticked groups. It relies on the names SetUpGroups
// read into m_mappedGroups. Failures are checked with CheckServiceResult, so they show in the
// return value and do not set m_bGroupCallFailed.
bool CPimSyncActionHandler::RefreshGroupMapping()
{
    CSmartPtr<ws::CLongIDs> current =
        ContactsService::GetAllMapping(m_pClient, AccountName(), AccountType(), nullptr);
    if (!CheckServiceResult())
    {
        return false;
    }
    const auto among = [](const std::vector<std::u16string>& names, const std::u16string& name)
    {
        return std::any_of(names.begin(), names.end(),
                           [&](const auto& n) { return SameName(n, name); });
    };
    // Names are kept once, compared with SameName, so two ticked entries of the same name ask for
    // one mapping.
    std::vector<std::u16string> ticked;
    for (const auto& entry : m_pProvider->m_groups)
    {
        if (entry->bTicked && !among(ticked, entry->name))
        {
            ticked.push_back(entry->name);
        }
    }
    // A mapping of a group still ticked stays; the others go and the groups
    // not mapped yet are added, first. A failure takes the additions back,
    // so the phone never names a group as chosen that was not chosen at a
    // sync's end: it holds the old mapping, less what was already removed.
    std::vector<std::u16string> kept;
    std::vector<std::int64_t> stale;
    ForEach(current ? current->GetMyIDLong() : nullptr,
            [&](CSmartPtr<ws::CMyIDLongA> id)
            {
                if (!id->IsValidLongValue())
                {
                    return;
                }
                const auto& mapped = m_pProvider->m_mappedGroups;
                const auto found = std::find_if(mapped.begin(), mapped.end(),
                                                [&](const MappedGroupInfo& group)
                                                { return group.mappingId == id->GetLongValue(); });
                // One mapping per ticked name stays. With mappings 4 "Family", 6 "Work" and 8
                // "Family", and "Family" and "Friends" ticked, 4 stays, 6 and 8 become stale and
                // "Friends" is created below. An id that SetUpGroups did not read has no known
                // name and is stale too.
                if (found != mapped.end() && among(ticked, found->name) &&
                    !among(kept, found->name))
                {
                    kept.push_back(found->name);
                }
                else
                {
                    stale.push_back(id->GetLongValue());
                }
            });
    std::vector<std::int64_t> created;
    bool ok = true;
    for (const std::u16string& name : ticked)
    {
        if (among(kept, name))
        {
            continue;
        }
        CSmartPtr<ws::CNewMappingId> id = ContactsService::CreateMapping(
            m_pClient, AccountName(), AccountType(), name.c_str(), nullptr);
        if (!CheckServiceResult())
        {
            ok = false;
            break;
        }
        if (id)
        {
            // Remembered so that a later failure can take this mapping back.
            created.push_back(ParseInt64(id->GetText().c_str()));
        }
    }
    // Starts only when every creation succeeded, so a failed creation leaves the old mappings
    // untouched. The first failed removal ends the loop.
    for (std::size_t i = 0; ok && i < stale.size(); ++i)
    {
        (void)ContactsService::RemoveMapping(m_pClient, AccountName(), AccountType(), stale[i],
                                             nullptr);
        ok = CheckServiceResult();
    }
    if (!ok)
    {
        // Each new mapping is tried even if taking back an earlier one failed; the result is false
        // either way, so such a failure is only logged.
        for (std::int64_t id : created)
        {
            (void)ContactsService::RemoveMapping(m_pClient, AccountName(), AccountType(), id,
                                                 nullptr);
            if (!CheckServiceResult())
            {
                GroupLog(u"RefreshGroupMapping: a new mapping could not be taken back");
            }
        }
    }
    return ok;
}

// Answers from the member lists SetUpGroups read, without a service call, so groups created since
// then and groups without a title do not appear. The LID comes as text, as the pairings hold it,
// and is parsed because the lists hold numbers.
std::vector<std::int64_t>
CPimSyncActionHandler::PhoneGroupsOfContact(const std::u16string& phoneLid) const
{
    std::vector<std::int64_t> rows;
    const std::int64_t lid = ParseInt64(phoneLid.c_str());
    for (const PhoneGroupInfo& group : m_pProvider->m_phoneGroups)
    {
        if (std::find(group.members.begin(), group.members.end(), lid) != group.members.end())
        {
            rows.push_back(group.rowId);
        }
    }
    return rows;
}

// Gives PC group ids, which FindGroupByPcGroupId turns into entries; the book is asked directly,
// as no PC member lists are kept here.
std::vector<std::u16string>
CPimSyncActionHandler::PcGroupsOfContact(const std::u16string& pcId) const
{
    return m_pBook->GroupsOf(pcId);
}
