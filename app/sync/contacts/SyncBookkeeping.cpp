/*
 * Keeps three views of the pairings between phone and PC contacts in step during one sync: the
 * stored record, the unsent changes and what the phone holds now. The replay runs first, opening
 * the cache and sending what it still holds; the phone's answer is taken in after that. Later
 * changes go into the cache and into a list in memory, and the final send empties the lists and
 * removes from the cache what the phone accepted. The service's verdict on a call comes from the
 * owner's result check, not from the returned object alone.
 */
#include "app/sync/contacts/SyncBookkeeping.h"

#include "app/sync/contacts/ContactConventions.h"
#include "app/sync/contacts/PimSyncShared.h"
#include "platform/base/time.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

using Cirrowisp::ContactsService;

namespace
{
// The pairings of sync-control records (of an answer or a list to send).
template <class Records>
CSyncControlCache::Pairings PairingsOf(const Records& records)
{
    // A record lacking either id is skipped. Pairings come out as (phone id, PC id), the order the
    // lookups elsewhere rely on.
    CSyncControlCache::Pairings pairings;
    for (const auto& record : records)
    {
        if (record->IsValidLocalEntryID() && record->IsValidRemoteEntryID())
        {
            pairings.emplace(record->GetLocalEntryID(), record->GetRemoteEntryID());
        }
    }
    return pairings;
}
} // namespace

// The client and the owner are borrowed and must outlive this object. No cache exists until
// ReplayCachedSyncControl makes one.
CSyncBookkeeping::CSyncBookkeeping(std::u16string deviceId, std::u16string dataFolder,
                                   Cirrowisp::ServiceClient* client, IPimSyncOwner* owner)
    : m_deviceId(std::move(deviceId)), m_dataFolder(std::move(dataFolder)), m_pClient(client),
      m_pOwner(owner)
{
}

// A null answer or list counts as a phone with no pairings. A record that was loaded is left as it
// is here; SentPairing shows where the phone differs from it.
void CSyncBookkeeping::SetPhoneSyncControlItems(CSmartPtr<ws::CSyncControlItems> items)
{
    m_phoneItems = std::move(items);
    CSmartPtr<ws::CSyncControlItemACol> list =
        m_phoneItems ? m_phoneItems->GetSyncControlItem() : nullptr;
    m_phonePairings = list ? PairingsOf(*list) : Pairings{};
    if (m_pCache && !m_bRecordKept)
    {
        // From now on the phone's pairings are known here.
        m_bRecordKept = m_pCache->KeepPairings(m_phonePairings);
        m_recorded = m_phonePairings;
        if (!m_bRecordKept)
        {
            Log(u"SetPhoneSyncControlItems: the phone's pairings could not be recorded");
        }
    }
}

// Cached pairings count too, because a sync may have ended after the phone took a change and
// before the record learned of it. With (5, A) recorded and (6, B) cached, both pass and (7, C)
// does not.
bool CSyncBookkeeping::SentPairing(const Pairing& pairing) const
{
    return !m_bRecordKept || m_recorded.count(pairing) > 0 || m_cachedPairings.count(pairing) > 0;
}

// A null answer alone is no failure: CheckServiceResult tells a phone that could not be asked
// (nullopt) from one without pairings (an empty set). NotOnThePhone needs the difference, as an
// empty set lets the additions go out and nullopt stops them.
std::optional<CSyncBookkeeping::Pairings> CSyncBookkeeping::PhonePairingsNow()
{
    CSmartPtr<ws::CSyncControlItems> phone =
        ContactsService::GetSyncControl(m_pClient, AccountName(), AccountType(), nullptr);
    if (!phone && !CheckServiceResult(m_pOwner))
    {
        return std::nullopt;
    }
    CSmartPtr<ws::CSyncControlItemACol> list = phone ? phone->GetSyncControlItem() : nullptr;
    return list ? PairingsOf(*list) : Pairings{};
}

bool CSyncBookkeeping::RecordBehindPhone(const Pairings& named)
{
    const std::optional<Pairings> again = PhonePairingsNow();
    if (!again || *again != named)
    {
        Log(u"RecordBehindPhone: the phone names other pairings when asked again");
        return false;
    }
    Log(u"RecordBehindPhone: the record of the phone's pairings is behind the phone; it is taken "
        u"from the phone again");
    // Without the flag SentPairing accepts what the phone names, and the next
    // SetPhoneSyncControlItems writes a fresh record. The old rows stay in the cache file until
    // then.
    m_bRecordKept = false;
    m_recorded.clear();
    return true;
}

// Changes both sets together. Drops go before additions, so a pairing named in both ends up held,
// the order RecordTaken uses for the stored record.
void CSyncBookkeeping::NoteTaken(const CSyncControlCache::Taken& taken)
{
    for (const Pairing& pairing : taken.dropped)
    {
        m_recorded.erase(pairing);
        m_phonePairings.erase(pairing);
    }
    for (const Pairing& pairing : taken.added)
    {
        m_recorded.insert(pairing);
        m_phonePairings.insert(pairing);
    }
}

CSmartPtr<ws::CSyncControlItemA>
CSyncBookkeeping::FindSyncControlItem(const std::u16string& localId,
                                      const std::u16string& remoteId) const
{
    if (!m_phoneItems || !m_phoneItems->GetSyncControlItem())
    {
        return nullptr;
    }
    for (auto it = m_phoneItems->GetSyncControlItem()->begin();
         it != m_phoneItems->GetSyncControlItem()->end(); ++it)
    {
        CSmartPtr<ws::CSyncControlItemA> item = *it;
        if (item->IsValidLocalEntryID() && item->GetLocalEntryID() == localId &&
            item->IsValidRemoteEntryID() && item->GetRemoteEntryID() == remoteId)
        {
            return item;
        }
    }
    return nullptr;
}

// The deletion joins the list whether or not the cache kept it; a refusal is only marked through
// Kept. Without a cache there is nobody to refuse, so it counts as kept.
void CSyncBookkeeping::AddControlIdToDelete(const std::u16string& localId,
                                            const std::u16string& remoteId)
{
    CSmartPtr<ws::CControlIDA> id = ws::CControlIDA::CreateInstance(u"ControlID");
    id->SetLocalEntryID(localId);
    id->SetRemoteEntryID(remoteId);
    Kept(!m_pCache || m_pCache->SaveDeleteIDs({id}), u"deletion");
    m_idsToDelete.push_back(id);
}

// Unlike for a single change, a refusal here leaves the list and the flag untouched, so the new
// book is not taken up while the old pairings have no stored deletions.
bool CSyncBookkeeping::ReleasePairings(const IDs& pairings, const std::u16string& book)
{
    if (m_pCache && !m_pCache->KeepPairedBook(book, pairings))
    {
        Log(u"ReleasePairings: the cache did not keep the change of book");
        return false;
    }
    m_idsToDelete.insert(m_idsToDelete.end(), pairings.begin(), pairings.end());
    m_bPairingsReleased = true;
    return true;
}

void CSyncBookkeeping::AppendItemToAdd(CSmartPtr<ws::CSyncControlItemA> item)
{
    if (item)
    {
        Kept(!m_pCache || m_pCache->SaveAddItems({item}), u"pairing");
        m_itemsToAdd.push_back(std::move(item));
    }
}

// The cache stores the versions the item carries now, so they must be set before the call; a later
// change to the item would not reach the cached row.
void CSyncBookkeeping::AppendItemToUpdate(CSmartPtr<ws::CSyncControlItemA> item)
{
    if (item)
    {
        Kept(!m_pCache || m_pCache->SaveUpdateItems({item}), u"update");
        m_itemsToUpdate.push_back(std::move(item));
    }
}

void CSyncBookkeeping::AppendAnsweredCopy(CSmartPtr<ws::CSyncControlItemA> item)
{
    if (item)
    {
        m_answeredCopies.push_back(std::move(item));
    }
}

// Lists the phone's contacts by LID with the PC id in their sSync1, then matches each answered
// copy against them. Where the answer does not fit, the first unpaired contact with the same PC id
// is used. Example: the answer gives 41 for P7, but the phone lists 41 for P9 and 42 for P7; the
// pairing added is (42, P7).
bool CSyncBookkeeping::ConfirmAnsweredCopies()
{
    if (m_answeredCopies.empty())
    {
        return true;
    }
    // Taken out before the phone is asked, so a second call does not handle these copies again.
    const Items answered = std::exchange(m_answeredCopies, {});
    CSmartPtr<ws::CRawContactsMetaData> listing =
        ContactsService::GetMetaDataOfRawContacts(m_pClient, AccountName(), AccountType(), nullptr);
    if (!listing && !CheckServiceResult(m_pOwner))
    {
        Log(u"ConfirmAnsweredCopies: the phone's contacts could not be read; %d copies stay "
            u"unpaired",
            static_cast<int>(answered.size()));
        return false;
    }
    // The phone's contacts that are copies of PC contacts, by their LID
    // (with their version), and the LIDs paired now.
    struct Copy
    {
        std::u16string pcId;
        std::int64_t version = 0;
    };
    std::unordered_map<std::u16string, Copy> copies;
    std::vector<std::pair<std::u16string, std::u16string>> inOrder; // LID, PC id
    CSmartPtr<ws::CPSRawContactMetaDataACol> list =
        listing ? listing->GetContactsMetaData() : nullptr;
    if (list)
    {
        for (auto it = list->begin(); it != list->end(); ++it)
        {
            CSmartPtr<ws::CPSRawContactMetaDataA> item = *it;
            const bool deleted = item->IsValidIDeleted() && item->GetIDeleted() != 0;
            if (item->IsValidLID() && !deleted && item->IsValidSSync1() &&
                !item->GetSSync1().empty())
            {
                const std::u16string lid = FormatInt64(item->GetLID());
                copies[lid] = {item->GetSSync1(),
                               item->IsValidIVersion() ? item->GetIVersion() : 0};
                inOrder.emplace_back(lid, item->GetSSync1());
            }
        }
    }
    // LIDs already spoken for, by the phone's pairings or by additions waiting to be sent. Those
    // paired below join them, so one phone contact does not get two PC contacts.
    std::unordered_set<std::u16string> paired;
    for (const Pairing& pairing : m_phonePairings)
    {
        paired.insert(pairing.first);
    }
    for (const auto& item : m_itemsToAdd)
    {
        paired.insert(item->GetLocalEntryID());
    }
    bool all = true;
    for (const auto& item : answered)
    {
        const std::u16string& lid = item->GetLocalEntryID();
        const std::u16string& pcId = item->GetRemoteEntryID();
        const auto listed = copies.find(lid);
        // The insert has to stand last: it runs only once the listing agrees, so a wrong answer
        // does not block that LID for its rightful copy. A LID already paired makes it fail and
        // leads to the search below.
        if (listed != copies.end() && listed->second.pcId == pcId && paired.insert(lid).second)
        {
            AppendItemToAdd(item);
            continue;
        }
        Log(u"ConfirmAnsweredCopies: the phone answered %s for the copy of %s, which it does not "
            u"list so",
            lid.c_str(), pcId.c_str());
        const auto copy = std::find_if(
            inOrder.begin(), inOrder.end(),
            [&](const auto& entry) { return entry.second == pcId && !paired.count(entry.first); });
        if (copy == inOrder.end())
        {
            all = RefuseAnswer(m_pOwner, u"AddRawContact");
            continue;
        }
        Log(u"ConfirmAnsweredCopies: the copy of %s is %s", pcId.c_str(), copy->first.c_str());
        // The phone version comes from the listing, because the answered item describes the LID
        // the answer named and not this one.
        paired.insert(copy->first);
        AppendItemToAdd(
            NewPairing(copy->first, copies[copy->first].version, pcId, item->GetRemoteVersionW()));
    }
    return all;
}

void CSyncBookkeeping::Kept(bool saved, const char16_t* what)
{
    if (!saved)
    {
        // Still sent at the end of the transfer, whichever way it ends.
        Log(u"the sync-control cache refused a %s", what);
        m_bUnkept = true;
    }
}

// Both versions of a side get the same number: phone version 3 and PC version 8 give 3, 3, 8, 8.
// The cache refuses an item lacking an id or a version, so they are all set here.
CSmartPtr<ws::CSyncControlItemA> CSyncBookkeeping::NewPairing(const std::u16string& localId,
                                                              std::int64_t localVersion,
                                                              const std::u16string& remoteId,
                                                              std::int64_t remoteVersion)
{
    CSmartPtr<ws::CSyncControlItemA> item =
        ws::CSyncControlItemA::CreateInstance(u"SyncControlItem");
    item->SetLocalEntryID(localId);
    item->SetLocalVersionR(localVersion);
    item->SetLocalVersionW(localVersion);
    item->SetRemoteEntryID(remoteId);
    item->SetRemoteVersionR(remoteVersion);
    item->SetRemoteVersionW(remoteVersion);
    return item;
}

// A pair the phone does not list is skipped silently. The versions are written into the phone's
// own item, so PhoneItems shows them from here on.
void CSyncBookkeeping::UpdatePairing(const std::u16string& phoneId, const std::u16string& pcId,
                                     std::int64_t phoneVersion, std::int64_t pcVersion)
{
    if (pcVersion == 0)
    {
        return;
    }
    CSmartPtr<ws::CSyncControlItemA> item = FindSyncControlItem(phoneId, pcId);
    if (!item)
    {
        return;
    }
    item->SetLocalVersionR(phoneVersion);
    item->SetLocalVersionW(phoneVersion);
    item->SetRemoteVersionR(pcVersion);
    item->SetRemoteVersionW(pcVersion);
    AppendItemToUpdate(item);
}

// If ids is given the call is a deletion and controlType is not looked at; otherwise items must
// not be null. The service's return value is dropped, as CheckServiceResult decides whether the
// call went through.
bool CSyncBookkeeping::Send(int controlType, const Items* items, const IDs* ids)
{
    if (ids)
    {
        CSmartPtr<ws::CControlIDs> list = ws::CControlIDs::CreateInstance(u"controlIDs");
        for (const auto& id : *ids)
        {
            list->GetControlID()->Add(id);
        }
        (void)ContactsService::DeleteSyncControl(m_pClient, AccountName(), AccountType(), list,
                                                 nullptr);
        return CheckServiceResult(m_pOwner);
    }
    CSmartPtr<ws::CControlItems> list = ws::CControlItems::CreateInstance(u"controlItems");
    for (const auto& item : *items)
    {
        list->GetSyncControlItem()->Add(item);
    }
    if (controlType == CSyncControlCache::kAdd)
    {
        (void)ContactsService::AddSyncControl(m_pClient, AccountName(), AccountType(), list,
                                              nullptr);
    }
    else
    {
        (void)ContactsService::UpdateSyncControl(m_pClient, AccountName(), AccountType(), list,
                                                 nullptr);
    }
    return CheckServiceResult(m_pOwner);
}

bool CSyncBookkeeping::SendSyncControl()
{
    const DWORD start = platform::base::GetTickCount();
    Log(u"SendSyncControl");
    bool all = true;
    // Every change is in the cache since it was made; a list the phone took
    // leaves it, a refused one stays for the next sync, and the others
    // still go, so nothing the phone took is sent twice and nothing refused
    // is lost.
    const auto send =
        [&](bool empty, int controlType, auto call, const CSyncControlCache::Taken& taken)
    {
        if (empty)
        {
            return;
        }
        if (!call())
        {
            all = false;
            if (!m_pCache)
            {
                Log(u"SendSyncControl: refused changes of type %d are lost", controlType);
            }
            return;
        }
        // Recorded as the phone's before they leave the cache.
        NoteTaken(taken);
        // A failure here does not turn the result false: the phone has the changes, and the rows
        // left behind are met again by the next replay.
        if (m_pCache && !m_pCache->DeleteOfType(controlType, taken))
        {
            Log(u"SendSyncControl: the sent changes of type %d stay cached", controlType);
        }
    };
    // The braces name the added pairings first and the dropped ones second. Updates pass neither,
    // as they change versions and not pairings.
    send(m_idsToDelete.empty(), CSyncControlCache::kDelete,
         [&] { return Send(CSyncControlCache::kDelete, nullptr, &m_idsToDelete); },
         {{}, PairingsOf(m_idsToDelete)});
    send(m_itemsToAdd.empty(), CSyncControlCache::kAdd,
         [&] { return Send(CSyncControlCache::kAdd, &m_itemsToAdd, nullptr); },
         {PairingsOf(m_itemsToAdd), {}});
    send(m_itemsToUpdate.empty(), CSyncControlCache::kUpdate,
         [&] { return Send(CSyncControlCache::kUpdate, &m_itemsToUpdate, nullptr); }, {});
    // Cleared even after a refusal; what the cache kept of a refused list waits there for the next
    // replay. Left in place, accepted changes would go out again on a second call.
    m_idsToDelete.clear();
    m_itemsToAdd.clear();
    m_itemsToUpdate.clear();
    m_bUnkept = false;
    // The record follows what the phone holds: pairings it dropped on its
    // own go, those this PC made that the record missed come in.
    if (m_pCache && m_bRecordKept && m_recorded != m_phonePairings)
    {
        if (m_pCache->KeepPairings(m_phonePairings))
        {
            m_recorded = m_phonePairings;
        }
        else
        {
            Log(u"SendSyncControl: the phone's pairings could not be recorded");
        }
    }
    m_dwSendTime += platform::base::GetTickCount() - start;
    return all;
}

void CSyncBookkeeping::KeepPendingAfterFailure()
{
    // What the cache holds waits there for the next sync; what it refused
    // has no other place than the phone.
    if (m_bUnkept)
    {
        (void)SendSyncControl();
    }
}

// Asks the phone only when there is something to add. A pairing SentPairing does not know makes
// RecordBehindPhone ask again, and the replay goes on only if the phone repeats its answer. With
// additions (5, A) and (6, B) and a phone holding (5, A), only (6, B) stays in adds.
bool CSyncBookkeeping::NotOnThePhone(Items& adds)
{
    if (adds.empty())
    {
        return true;
    }
    const std::optional<Pairings> held = PhonePairingsNow();
    if (!held)
    {
        return false;
    }
    for (const Pairing& pairing : *held)
    {
        if (!SentPairing(pairing))
        {
            if (!RecordBehindPhone(*held))
            {
                return RefuseAnswer(m_pOwner, u"GetSyncControl");
            }
            break;
        }
    }
    std::erase_if(adds,
                  [&](const CSmartPtr<ws::CSyncControlItemA>& item) {
                      return held->count({item->GetLocalEntryID(), item->GetRemoteEntryID()}) > 0;
                  });
    return true;
}

bool CSyncBookkeeping::SetCacheAside(const char16_t* what)
{
    // Read as "nothing cached", the pairings it holds would be lost and
    // their contacts copied again; the file goes aside for a new one, which
    // the next sync starts.
    const std::u16string path = m_pCache->Path();
    // The path is copied before this, as it comes from the cache object. Destroying that object
    // closes the database, which has to happen before the file is renamed.
    m_pCache.reset();
    const std::u16string aside = CSyncControlCache::SetAside(path);
    Log(u"ReplayCachedSyncControl: the cache %s cannot be %s; set aside as %s", path.c_str(), what,
        aside.empty() ? u"(not moved)" : aside.c_str());
    if (m_pOwner)
    {
        m_pOwner->AddContactRecord(kResultCacheUnreadable);
    }
    return false;
}

bool CSyncBookkeeping::ReplayCachedSyncControl()
{
    m_pCache = std::make_unique<CSyncControlCache>(m_deviceId, m_dataFolder);
    if (m_deviceId.empty() || m_dataFolder.empty())
    {
        Log(u"ReplayCachedSyncControl: no phone id or data folder; nothing is cached");
        m_pCache.reset();
        return true;
    }
    if (!m_pCache->Open())
    {
        return SetCacheAside(u"opened");
    }
    if (!m_pCache->LoadPairings(m_recorded, &m_bRecordKept))
    {
        // A record that cannot be read tells nothing: it is taken from the
        // phone again, as for a phone never synced here.
        Log(u"ReplayCachedSyncControl: the record of the phone's pairings cannot be read; it is "
            u"made anew");
        // The failed load may already have filled part of the set or raised the flag, so both are
        // put back.
        m_recorded.clear();
        m_bRecordKept = false;
        if (!m_pCache->ResetPairings())
        {
            return SetCacheAside(u"mended");
        }
    }
    IDs ids;
    Items adds;
    Items updates;
    // The three lists are read before the first is sent, so an unreadable one stops the replay
    // with nothing half sent.
    if (!m_pCache->LoadDeleteIDs(ids) || !m_pCache->LoadAddItems(adds) ||
        !m_pCache->LoadUpdateItems(updates))
    {
        return SetCacheAside(u"read");
    }
    // Every cached change is one this PC made: the phone may name its
    // pairings whether or not it took them.
    for (const Pairings& cached : {PairingsOf(ids), PairingsOf(adds), PairingsOf(updates)})
    {
        m_cachedPairings.insert(cached.begin(), cached.end());
    }
    // A sync killed after the phone took its pairings but before they left
    // the cache would have them added twice.
    Items toAdd = adds;
    // A list that does not reach the phone stays cached and stops the
    // replay: the compare would take its contacts for unpaired ones.
    using Forget = bool (CSyncControlCache::*)(const CSyncControlCache::Taken&);
    const auto replay = [this](const char16_t* what, bool sent, Forget forget,
                               const CSyncControlCache::Taken& taken)
    {
        if (!sent)
        {
            Log(u"ReplayCachedSyncControl: the cached %s did not reach the phone", what);
            return false;
        }
        NoteTaken(taken);
        if (!(m_pCache.get()->*forget)(taken))
        {
            // Sent again next time, where the phone keeps the later pairing.
            Log(u"ReplayCachedSyncControl: the sent %s stay cached", what);
        }
        return true;
    };
    // The chain stops at the first list that fails, so additions are not tried while deletions are
    // outstanding. What is sent is toAdd, but what is noted and removed is the whole of adds: with
    // A and B cached and A already on the phone, only B is sent, yet both are recorded and both
    // rows leave the cache.
    return replay(u"deletions", ids.empty() || Send(CSyncControlCache::kDelete, nullptr, &ids),
                  &CSyncControlCache::DeleteLoadedDeleteIDs, {{}, PairingsOf(ids)}) &&
           replay(u"additions",
                  NotOnThePhone(toAdd) &&
                      (toAdd.empty() || Send(CSyncControlCache::kAdd, &toAdd, nullptr)),
                  &CSyncControlCache::DeleteLoadedAddItems, {PairingsOf(adds), {}}) &&
           replay(u"updates",
                  updates.empty() || Send(CSyncControlCache::kUpdate, &updates, nullptr),
                  &CSyncControlCache::DeleteLoadedUpdateItems, {});
}

// m_kept is created before the load, so a failed read is logged once and not repeated in this
// sync. The reference may point into m_kept; do not hold it past a KeepNumbers call, which can
// erase the entry.
const KindedNumbers& CSyncBookkeeping::KeptNumbersOf(const std::u16string& phoneId)
{
    static const KindedNumbers none;
    if (!m_kept)
    {
        m_kept.emplace();
        if (m_pCache && !m_pCache->LoadKeptNumbers(*m_kept))
        {
            Log(u"KeptNumbersOf: the numbers kept on the phone could not be read");
        }
    }
    const auto found = m_kept->find(phoneId);
    return found != m_kept->end() ? found->second : none;
}

// The history entry comes before the comparison with the kept numbers, so numbers refused again
// are reported again, while an unchanged list is not written again.
void CSyncBookkeeping::KeepNumbers(const std::u16string& phoneId,
                                   CSmartPtr<ws::CPSRawContact> contact,
                                   const KindedNumbers& notTaken)
{
    if (phoneId.empty())
    {
        return;
    }
    if (!notTaken.empty())
    {
        Log(u"KeepNumbers: the address book took %d numbers of the phone contact %s less",
            static_cast<int>(notTaken.size()), phoneId.c_str());
        CSmartPtr<ws::CStructuredName_Nillable> name =
            contact ? contact->GetStructuredName() : nullptr;
        if (m_pOwner)
        {
            m_pOwner->AddContactEntry(
                kEntryNumbersKept,
                (name && name->IsValidSDisplayName() ? name->GetSDisplayName() + u": " : u"") +
                    NumbersText(notTaken));
        }
    }
    // This call also makes sure m_kept is loaded, which the accesses below need.
    if (KeptNumbersOf(phoneId) == notTaken)
    {
        return;
    }
    if (m_pCache && !m_pCache->SaveKeptNumbers(phoneId, notTaken))
    {
        Log(u"KeepNumbers: the numbers of %s could not be kept beyond this sync", phoneId.c_str());
    }
    // Memory follows even if the cache refused, so KeptNumbersOf gives the new numbers for the
    // rest of this sync.
    if (notTaken.empty())
    {
        m_kept->erase(phoneId);
    }
    else
    {
        (*m_kept)[phoneId] = notTaken;
    }
}
