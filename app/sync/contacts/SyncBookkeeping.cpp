#include "app/sync/contacts/SyncBookkeeping.h"

#include "app/sync/contacts/PimSyncShared.h"
#include "platform/base/time.h"

#include <utility>

using Cirrowisp::ContactsService;

namespace
{
// The pairings of sync-control records (of an answer or a list to send).
template <class Records>
CSyncControlCache::Pairings PairingsOf(const Records& records)
{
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

CSyncBookkeeping::CSyncBookkeeping(std::u16string deviceId, std::u16string dataFolder,
                                   Cirrowisp::ServiceClient* client, IPimSyncOwner* owner)
    : m_deviceId(std::move(deviceId)), m_dataFolder(std::move(dataFolder)), m_pClient(client),
      m_pOwner(owner)
{
}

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

bool CSyncBookkeeping::SentPairing(const Pairing& pairing) const
{
    return !m_bRecordKept || m_recorded.count(pairing) > 0 || m_cachedPairings.count(pairing) > 0;
}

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

void CSyncBookkeeping::AddControlIdToDelete(const std::u16string& localId,
                                            const std::u16string& remoteId)
{
    CSmartPtr<ws::CControlIDA> id = ws::CControlIDA::CreateInstance(u"ControlID");
    id->SetLocalEntryID(localId);
    id->SetRemoteEntryID(remoteId);
    Kept(!m_pCache || m_pCache->SaveDeleteIDs({id}), u"deletion");
    m_idsToDelete.push_back(id);
}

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

void CSyncBookkeeping::AppendItemToUpdate(CSmartPtr<ws::CSyncControlItemA> item)
{
    if (item)
    {
        Kept(!m_pCache || m_pCache->SaveUpdateItems({item}), u"update");
        m_itemsToUpdate.push_back(std::move(item));
    }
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
        if (m_pCache && !m_pCache->DeleteOfType(controlType, taken))
        {
            Log(u"SendSyncControl: the sent changes of type %d stay cached", controlType);
        }
    };
    send(m_idsToDelete.empty(), CSyncControlCache::kDelete,
         [&] { return Send(CSyncControlCache::kDelete, nullptr, &m_idsToDelete); },
         {{}, PairingsOf(m_idsToDelete)});
    send(m_itemsToAdd.empty(), CSyncControlCache::kAdd,
         [&] { return Send(CSyncControlCache::kAdd, &m_itemsToAdd, nullptr); },
         {PairingsOf(m_itemsToAdd), {}});
    send(m_itemsToUpdate.empty(), CSyncControlCache::kUpdate,
         [&] { return Send(CSyncControlCache::kUpdate, &m_itemsToUpdate, nullptr); }, {});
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

bool CSyncBookkeeping::NotOnThePhone(Items& adds)
{
    if (adds.empty())
    {
        return true;
    }
    CSmartPtr<ws::CSyncControlItems> phone =
        ContactsService::GetSyncControl(m_pClient, AccountName(), AccountType(), nullptr);
    if (!phone && !CheckServiceResult(m_pOwner))
    {
        return false;
    }
    Pairings held;
    if (CSmartPtr<ws::CSyncControlItemACol> list = phone ? phone->GetSyncControlItem() : nullptr)
    {
        held = PairingsOf(*list);
    }
    for (const Pairing& pairing : held)
    {
        if (!SentPairing(pairing))
        {
            return RefuseAnswer(m_pOwner, u"GetSyncControl");
        }
    }
    std::erase_if(adds,
                  [&](const CSmartPtr<ws::CSyncControlItemA>& item) {
                      return held.count({item->GetLocalEntryID(), item->GetRemoteEntryID()}) > 0;
                  });
    return true;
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
        // Read as "nothing cached", the pairings it holds would be lost and
        // their contacts copied again; the file goes aside for a new one.
        const std::u16string aside = CSyncControlCache::SetAside(m_pCache->Path());
        Log(u"ReplayCachedSyncControl: the cache %s cannot be opened; set aside as %s",
            m_pCache->Path().c_str(), aside.empty() ? u"(not moved)" : aside.c_str());
        m_pCache.reset();
        if (m_pOwner)
        {
            m_pOwner->AddContactRecord(kResultCacheUnreadable);
        }
        return false;
    }
    IDs ids;
    Items adds;
    Items updates;
    if (!m_pCache->LoadPairings(m_recorded, &m_bRecordKept) || !m_pCache->LoadDeleteIDs(ids) ||
        !m_pCache->LoadAddItems(adds) || !m_pCache->LoadUpdateItems(updates))
    {
        Log(u"ReplayCachedSyncControl: the cache could not be read");
        return false;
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
    if (KeptNumbersOf(phoneId) == notTaken)
    {
        return;
    }
    if (m_pCache && !m_pCache->SaveKeptNumbers(phoneId, notTaken))
    {
        Log(u"KeepNumbers: the numbers of %s could not be kept beyond this sync", phoneId.c_str());
    }
    if (notTaken.empty())
    {
        m_kept->erase(phoneId);
    }
    else
    {
        (*m_kept)[phoneId] = notTaken;
    }
}
