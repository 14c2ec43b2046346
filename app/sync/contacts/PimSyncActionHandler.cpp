#include "app/sync/contacts/PimSyncActionHandler.h"

#include "app/settings/SyncMgtLogger.h"
#include "app/sync/contacts/PimSyncShared.h"
#include "app/sync/contacts/SyncMetadata.h"
#include "platform/base/last_error.h"
#include "platform/base/time.h"

#include <set>
#include <utility>

using Cirrowisp::ContactsService;

namespace
{
bool IsServiceFailure(DWORD code)
{
    return code == Cirrowisp::kErrorNotInitialized || code == Cirrowisp::kErrorConnection ||
           code == Cirrowisp::kErrorTimeout || code == Cirrowisp::kErrorServer ||
           code == Cirrowisp::kErrorMalformed || code == Cirrowisp::kErrorRequest;
}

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

CPimSyncActionHandler::CPimSyncActionHandler(std::u16string deviceId, std::u16string dataFolder,
                                             CAddressBookHolder* book,
                                             Cirrowisp::ServiceClient* client,
                                             CContactDataProvider* provider, IPimSyncOwner* owner)
    : m_pClient(client), m_pBook(book), m_pProvider(provider),
      m_bSelectedGroupsOnly(provider && !provider->m_bAllContacts), m_deviceId(std::move(deviceId)),
      m_dataFolder(std::move(dataFolder)), m_pOwner(owner)
{
    if (owner)
    {
        const SyncOwnerCallback callback = owner->OwnerCallback();
        PublishSyncOwnerCallback(&callback);
        m_bCallbackPublished = true;
    }
}

CPimSyncActionHandler::~CPimSyncActionHandler()
{
    if (m_bCallbackPublished)
    {
        PublishSyncOwnerCallback(nullptr);
    }
    m_pCache.reset();
    Log(u"Time Cost:GetEntryTime=%d", static_cast<int>(m_dwGetEntryTime));
    Log(u"Time Cost:NewEntryTime=%d", static_cast<int>(m_dwNewEntryTime));
    Log(u"Time Cost:UpdateEntryTime=%d", static_cast<int>(m_dwUpdateEntryTime));
    Log(u"Time Cost:DeleteEntryTime=%d", static_cast<int>(m_dwDeleteEntryTime));
    Log(u"Time Cost:SendControlItemTime=%d", static_cast<int>(m_dwSendControlItemTime));
}

void CPimSyncActionHandler::SetPhoneSyncControlItems(CSmartPtr<ws::CSyncControlItems> items)
{
    m_phoneItems = std::move(items);
    CSmartPtr<ws::CSyncControlItemACol> list =
        m_phoneItems ? m_phoneItems->GetSyncControlItem() : nullptr;
    m_phonePairings = list ? PairingsOf(*list) : CSyncControlCache::Pairings{};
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

bool CPimSyncActionHandler::SentPairing(const CSyncControlCache::Pairing& pairing) const
{
    return !m_bRecordKept || m_recorded.count(pairing) > 0 || m_cachedPairings.count(pairing) > 0;
}

bool CPimSyncActionHandler::RefuseAnswer(const char16_t* operation)
{
    Log(u"%s: the answer names records other than its own", operation);
    platform::base::SetLastError(Cirrowisp::kErrorMalformed);
    (void)CheckServiceResult();
    return false;
}

void CPimSyncActionHandler::NoteTaken(const CSyncControlCache::Taken& taken)
{
    for (const CSyncControlCache::Pairing& pairing : taken.dropped)
    {
        m_recorded.erase(pairing);
        m_phonePairings.erase(pairing);
    }
    for (const CSyncControlCache::Pairing& pairing : taken.added)
    {
        m_recorded.insert(pairing);
        m_phonePairings.insert(pairing);
    }
}

CSmartPtr<ws::CSyncControlItemA>
CPimSyncActionHandler::FindSyncControlItem(const std::u16string& localId,
                                           const std::u16string& remoteId)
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

void CPimSyncActionHandler::AddControlIdToDelete(const std::u16string& localId,
                                                 const std::u16string& remoteId)
{
    CSmartPtr<ws::CControlIDA> id = ws::CControlIDA::CreateInstance(u"ControlID");
    id->SetLocalEntryID(localId);
    id->SetRemoteEntryID(remoteId);
    Kept(!m_pCache || m_pCache->SaveDeleteIDs({id}), u"deletion");
    m_idsToDelete.push_back(id);
}

bool CPimSyncActionHandler::ReleasePairings(const IDs& pairings, const std::u16string& book)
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

void CPimSyncActionHandler::AppendItemToAdd(CSmartPtr<ws::CSyncControlItemA> item)
{
    if (item)
    {
        Kept(!m_pCache || m_pCache->SaveAddItems({item}), u"pairing");
        m_itemsToAdd.push_back(std::move(item));
    }
}

void CPimSyncActionHandler::AppendItemToUpdate(CSmartPtr<ws::CSyncControlItemA> item)
{
    if (item)
    {
        Kept(!m_pCache || m_pCache->SaveUpdateItems({item}), u"update");
        m_itemsToUpdate.push_back(std::move(item));
    }
}

void CPimSyncActionHandler::Kept(bool saved, const char16_t* what)
{
    if (!saved)
    {
        // Still sent at the end of the transfer, whichever way it ends.
        Log(u"the sync-control cache refused a %s", what);
        m_bUnkept = true;
    }
}

bool CPimSyncActionHandler::CheckServiceResult()
{
    const DWORD code = platform::base::GetLastError();
    if (code == 0)
    {
        return true;
    }
    Log(u"CheckServiceResult: web-service error 0x%08X", static_cast<unsigned>(code));
    if (IsServiceFailure(code) && m_pOwner)
    {
        m_pOwner->AddContactRecord(kResultServiceFailed);
    }
    return false;
}

bool CPimSyncActionHandler::SendGroups(const Items* items, const IDs* ids, int which)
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
        return CheckServiceResult();
    }
    CSmartPtr<ws::CControlItems> list = ws::CControlItems::CreateInstance(u"controlItems");
    for (const auto& item : *items)
    {
        list->GetSyncControlItem()->Add(item);
    }
    if (which == 1)
    {
        (void)ContactsService::AddSyncControl(m_pClient, AccountName(), AccountType(), list,
                                              nullptr);
    }
    else
    {
        (void)ContactsService::UpdateSyncControl(m_pClient, AccountName(), AccountType(), list,
                                                 nullptr);
    }
    return CheckServiceResult();
}

bool CPimSyncActionHandler::SendSyncControl()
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
         [&] { return SendGroups(nullptr, &m_idsToDelete, 3); }, {{}, PairingsOf(m_idsToDelete)});
    send(m_itemsToAdd.empty(), CSyncControlCache::kAdd,
         [&] { return SendGroups(&m_itemsToAdd, nullptr, 1); }, {PairingsOf(m_itemsToAdd), {}});
    send(m_itemsToUpdate.empty(), CSyncControlCache::kUpdate,
         [&] { return SendGroups(&m_itemsToUpdate, nullptr, 2); }, {});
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
    m_dwSendControlItemTime += platform::base::GetTickCount() - start;
    return all;
}

void CPimSyncActionHandler::KeepPendingAfterFailure()
{
    // What the cache holds waits there for the next sync; what it refused
    // has no other place than the phone.
    if (m_bUnkept)
    {
        (void)SendSyncControl();
    }
}

bool CPimSyncActionHandler::ReplayCachedSyncControl()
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
    for (const CSyncControlCache::Pairings& cached :
         {PairingsOf(ids), PairingsOf(adds), PairingsOf(updates)})
    {
        m_cachedPairings.insert(cached.begin(), cached.end());
    }
    // A sync killed after the phone took its pairings but before they left
    // the cache would have them added twice.
    Items toAdd = adds;
    const auto notOnThePhone = [&]
    {
        if (toAdd.empty())
        {
            return true;
        }
        CSmartPtr<ws::CSyncControlItems> phone =
            ContactsService::GetSyncControl(m_pClient, AccountName(), AccountType(), nullptr);
        if (!phone && !CheckServiceResult())
        {
            return false;
        }
        CSyncControlCache::Pairings held;
        if (CSmartPtr<ws::CSyncControlItemACol> list =
                phone ? phone->GetSyncControlItem() : nullptr)
        {
            held = PairingsOf(*list);
        }
        for (const CSyncControlCache::Pairing& pairing : held)
        {
            if (!SentPairing(pairing))
            {
                return RefuseAnswer(u"GetSyncControl");
            }
        }
        std::erase_if(
            toAdd,
            [&](const CSmartPtr<ws::CSyncControlItemA>& item) {
                return held.count({item->GetLocalEntryID(), item->GetRemoteEntryID()}) > 0;
            });
        return true;
    };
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
    return replay(u"deletions", ids.empty() || SendGroups(nullptr, &ids, 3),
                  &CSyncControlCache::DeleteLoadedDeleteIDs, {{}, PairingsOf(ids)}) &&
           replay(u"additions",
                  notOnThePhone() && (toAdd.empty() || SendGroups(&toAdd, nullptr, 1)),
                  &CSyncControlCache::DeleteLoadedAddItems, {PairingsOf(adds), {}}) &&
           replay(u"updates", updates.empty() || SendGroups(&updates, nullptr, 2),
                  &CSyncControlCache::DeleteLoadedUpdateItems, {});
}

void CPimSyncActionHandler::RecordContactHistory(CSmartPtr<ws::CPSRawContact> contact,
                                                 std::int32_t kind)
{
    if (!contact || !m_pOwner)
    {
        return;
    }
    CSmartPtr<ws::CStructuredName_Nillable> name = contact->GetStructuredName();
    if (name && name->IsValidSDisplayName())
    {
        m_pOwner->AddContactEntry(kind, name->GetSDisplayName());
    }
}

const KindedNumbers& CPimSyncActionHandler::KeptNumbersOf(const std::u16string& phoneId)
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

void CPimSyncActionHandler::KeepNumbers(const std::u16string& phoneId,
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

bool CPimSyncActionHandler::KeepPhoneOnlyNumbers(const std::u16string& phoneId,
                                                 ws::CPSRawContact& contact)
{
    const KindedNumbers& kept = KeptNumbersOf(phoneId);
    if (kept.empty())
    {
        return true;
    }
    // Those the phone's user deleted since stay deleted, whichever side wins.
    CSmartPtr<ws::CPSRawContact> phone;
    if (!FetchPhoneContact(ParseInt64(phoneId.c_str()), &phone))
    {
        return false;
    }
    AddMissingNumbers(contact, NumbersAlsoIn(kept, phone ? NumbersOf(*phone) : KindedNumbers{}));
    return true;
}

CSmartPtr<ws::CSyncControlItemA> CPimSyncActionHandler::NewPairing(const std::u16string& localId,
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

void CPimSyncActionHandler::UpdatePairing(const std::u16string& phoneId, const std::u16string& pcId,
                                          std::int64_t phoneVersion, std::int64_t pcVersion)
{
    // A side the step could not write keeps its recorded versions, so the
    // next sync still sees the change instead of taking the other side's.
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

bool CPimSyncActionHandler::FetchPhoneContact(std::int64_t lid,
                                              CSmartPtr<ws::CPSRawContact>* contact)
{
    const DWORD fetch = platform::base::GetTickCount();
    *contact = ContactsService::GetRawContact(m_pClient, lid, true, nullptr);
    m_dwGetEntryTime += platform::base::GetTickCount() - fetch;
    return CheckServiceResult();
}

void CPimSyncActionHandler::Elapsed(CPIMRemainingTime::Kind kind, DWORD start)
{
    if (CPIMRemainingTime* estimate = CPIMRemainingTime::GetInstance())
    {
        estimate->AddDone(kind, platform::base::GetTickCount() - start);
    }
}

CPimSyncActionHandler::BookCopy
CPimSyncActionHandler::CopyToBook(CSmartPtr<ws::CPSRawContact> contact)
{
    BookCopy copy;
    CSmartPtr<ws::CMetadata_Nillable> metadata = contact->GetMetadata();
    copy.phoneVersion = metadata->IsValidIVersion() ? metadata->GetIVersion() : 0;
    m_bGroupCallFailed = false;
    const Translation groups = m_bSelectedGroupsOnly ? SelectedPcGroupsForPhoneContact(contact)
                                                     : PcGroupsForPhoneContact(contact);
    if (m_bGroupCallFailed)
    {
        return copy;
    }
    // The copy names the phone contact (its LID), so that a sync that loses
    // the pairing before the phone holds it (killed, or a cache lost) still
    // finds the two.
    copy.pcVersion =
        AddAddressBookContact(m_pBook, contact, groups.pcGroups, &copy.pcId, &copy.notTaken);
    if (m_bSelectedGroupsOnly && groups.bDropped)
    {
        metadata->SetSSync2(FormatInt64(copy.pcVersion));
        contact->SetGroupMemberships(
            groups.memberships
                ? groups.memberships
                : ws::CGroupMemberships_Nillable::CreateInstance(u"groupMemberships_Nillable"));
        const DWORD start = platform::base::GetTickCount();
        CSmartPtr<ws::CLastVersionOfContact> version =
            ContactsService::UpdateRawContact(m_pClient, true, contact, nullptr);
        m_dwUpdateEntryTime += platform::base::GetTickCount() - start;
        if (!CheckServiceResult())
        {
            return copy;
        }
        copy.phoneVersion = version ? ParseInt64(version->GetText().c_str()) : 0;
    }
    copy.bOk = true;
    return copy;
}

bool CPimSyncActionHandler::ReadyForPhone(const std::u16string& pcId,
                                          CSmartPtr<ws::CPSRawContact> contact,
                                          std::int64_t* pcVersion)
{
    CSmartPtr<ws::CMetadata_Nillable> metadata = contact->GetMetadata();
    if (!metadata)
    {
        metadata = BuildSyncMetadata(pcId, 0);
        contact->SetMetadata(metadata);
    }
    *pcVersion =
        metadata->IsValidSSync2() ? ParseInt64(metadata->GetSSync2().c_str()) : std::int64_t{0};
    metadata->SetSAccountName(SyncAccountName());
    metadata->SetSAccountType(SyncAccountType());
    m_bGroupCallFailed = false;
    if (!m_bSelectedGroupsOnly)
    {
        const Translation groups = PhoneMembershipsForPcContact(pcId);
        if (m_bGroupCallFailed)
        {
            return false;
        }
        contact->SetGroupMemberships(groups.memberships);
    }
    else
    {
        const Translation groups = SelectedPhoneMembershipsForPcContact(pcId);
        if (m_bGroupCallFailed)
        {
            return false;
        }
        if (groups.bDropped)
        {
            *pcVersion = UpdateAddressBookContact(m_pBook, pcId, contact, true, groups.pcGroups);
        }
        metadata->SetSSync2(FormatInt64(*pcVersion));
        contact->SetGroupMemberships(groups.memberships);
    }
    // The contact is read whole here: its digest for the next sync is made
    // from it (what the copy changed is no part of it).
    if (m_pBook)
    {
        m_pBook->NoteRead(pcId, *contact);
    }
    return true;
}

CPimSyncActionHandler::PhoneCopy
CPimSyncActionHandler::CopyToPhone(const std::u16string& pcId, CSmartPtr<ws::CPSRawContact> contact)
{
    PhoneCopy copy;
    if (!ReadyForPhone(pcId, contact, &copy.pcVersion))
    {
        return copy;
    }
    const DWORD start = platform::base::GetTickCount();
    copy.stored = ContactsService::AddRawContact(m_pClient, contact, nullptr);
    m_dwNewEntryTime += platform::base::GetTickCount() - start;
    copy.bOk = CheckServiceResult();
    return copy;
}

bool CPimSyncActionHandler::AnswerOf(SentCopy copy, CSmartPtr<ws::CSyncControlItemA>* pairing)
{
    CSmartPtr<ws::CPSRawContactMetaData> stored =
        ContactsService::AnswerOfAddRawContact(std::move(copy.call));
    m_dwNewEntryTime += platform::base::GetTickCount() - copy.sent;
    if (!CheckServiceResult())
    {
        ++m_nCopiesRefused;
        return false;
    }
    RecordContactHistory(copy.contact, 1);
    if (stored && stored->IsValidLID() && stored->IsValidIVersion())
    {
        *pairing = NewPairing(FormatInt64(stored->GetLID()), stored->GetIVersion(), copy.pcId,
                              copy.pcVersion);
    }
    Elapsed(CPIMRemainingTime::kPhoneCreations, copy.start);
    return true;
}

bool CPimSyncActionHandler::SettleSentCopy()
{
    if (!m_sentCopy)
    {
        return true;
    }
    SentCopy copy = std::move(*m_sentCopy);
    m_sentCopy.reset();
    CSmartPtr<ws::CSyncControlItemA> pairing;
    const bool answered = AnswerOf(std::move(copy), &pairing);
    AppendItemToAdd(pairing);
    return answered;
}

// The contact is written while the one before it is still with the phone;
// this one goes out once that one is answered, and that answer is read, and
// its pairing kept, while this one is out: a kill in between leaves both
// copies unpaired, and the next sync pairs them by the ids they carry.
bool CPimSyncActionHandler::SendAhead(const std::u16string& pcId,
                                      CSmartPtr<ws::CPSRawContact> contact)
{
    const DWORD start = platform::base::GetTickCount();
    // With the selected groups only, making a copy ready may change the
    // book's contact: not before the phone took the one before it.
    if (m_bSelectedGroupsOnly && !SettleSentCopy())
    {
        return false;
    }
    SentCopy next{nullptr, pcId, 0, start, 0, contact};
    if (!ReadyForPhone(pcId, contact, &next.pcVersion))
    {
        return false;
    }
    next.call = ContactsService::PrepareAddRawContact(contact);
    if (!CheckServiceResult())
    {
        return false;
    }
    std::optional<SentCopy> previous = std::move(m_sentCopy);
    m_sentCopy.reset();
    if (previous && !ContactsService::ReceiveAddRawContact(*previous->call))
    {
        (void)CheckServiceResult();
        ++m_nCopiesRefused;
        return false;
    }
    next.sent = platform::base::GetTickCount();
    const bool sent = ContactsService::SendAddRawContact(m_pClient, *next.call);
    const bool ok = sent || CheckServiceResult();
    if (sent)
    {
        m_sentCopy = std::move(next);
    }
    if (previous)
    {
        CSmartPtr<ws::CSyncControlItemA> pairing;
        if (!AnswerOf(std::move(*previous), &pairing))
        {
            m_bFailedStepSent = sent;
            return false;
        }
        AppendItemToAdd(pairing);
    }
    return ok;
}

bool CPimSyncActionHandler::NewEntityFound(const std::u16string& entryId, bool bFromPhone)
{
    const DWORD start = platform::base::GetTickCount();
    Log(u"NewEntityFound");
    if (bFromPhone)
    {
        CSmartPtr<ws::CPSRawContact> contact;
        if (!FetchPhoneContact(ParseInt64(entryId.c_str()), &contact))
        {
            return false;
        }
        if (!contact || !contact->GetMetadata())
        {
            return true;
        }
        RecordContactHistory(contact, 2);
        const BookCopy copy = CopyToBook(contact);
        if (!copy.bOk)
        {
            return false;
        }
        // A contact the book did not take stays unpaired and is offered again.
        if (!copy.pcId.empty())
        {
            KeepNumbers(entryId, contact, copy.notTaken);
            AppendItemToAdd(NewPairing(entryId, copy.phoneVersion, copy.pcId, copy.pcVersion));
        }
        Elapsed(CPIMRemainingTime::kBookCreations, start);
        return true;
    }
    CSmartPtr<ws::CPSRawContact> contact = GetAddressBookRawContact(m_pBook, entryId);
    return !contact || SendAhead(entryId, contact);
}

bool CPimSyncActionHandler::UpdateLeft(const std::u16string& pcId,
                                       const std::u16string& recordedPcId,
                                       const std::u16string& phoneId,
                                       const std::u16string& recordedPhoneId, bool bDeleted)
{
    const DWORD start = platform::base::GetTickCount();
    Log(u"UpdateLeft");
    if (bDeleted)
    {
        const std::u16string& phone = phoneId.empty() ? recordedPhoneId : phoneId;
        const std::u16string& pc = pcId.empty() ? recordedPcId : pcId;
        // Its name for the history, which the PC no longer has.
        CSmartPtr<ws::CPSRawContact> gone;
        if (!FetchPhoneContact(ParseInt64(phone.c_str()), &gone))
        {
            return false;
        }
        const DWORD remove = platform::base::GetTickCount();
        (void)ContactsService::RemoveRawContact(m_pClient, ParseInt64(phone.c_str()), nullptr);
        m_dwDeleteEntryTime += platform::base::GetTickCount() - remove;
        if (!CheckServiceResult())
        {
            return false;
        }
        RecordContactHistory(gone, kEntryDeletedOnPhone);
        AddControlIdToDelete(phone, pc);
        KeepNumbers(phone, nullptr, {});
        if (m_bSelectedGroupsOnly)
        {
            MarkPairHandled(phone);
        }
        Elapsed(CPIMRemainingTime::kPhoneUpdates, start);
        return true;
    }
    CSmartPtr<ws::CPSRawContact> contact = GetAddressBookRawContact(m_pBook, pcId);
    if (!contact)
    {
        return true; // gone since the compare: the next sync sees it deleted
    }
    RecordContactHistory(contact, 1);
    if (phoneId.empty())
    {
        const PhoneCopy copy = CopyToPhone(pcId, contact);
        if (!copy.bOk)
        {
            return false;
        }
        if (m_bSelectedGroupsOnly)
        {
            MarkPairHandled(recordedPhoneId);
        }
        AddControlIdToDelete(recordedPhoneId, pcId);
        KeepNumbers(recordedPhoneId, nullptr, {});
        if (copy.stored && copy.stored->IsValidLID() && copy.stored->IsValidIVersion())
        {
            AppendItemToAdd(NewPairing(FormatInt64(copy.stored->GetLID()),
                                       copy.stored->GetIVersion(), pcId, copy.pcVersion));
        }
        Elapsed(CPIMRemainingTime::kPhoneUpdates, start);
        return true;
    }
    CSmartPtr<ws::CMetadata_Nillable> metadata = contact->GetMetadata();
    metadata->SetSAccountName(SyncAccountName());
    metadata->SetSAccountType(SyncAccountType());
    metadata->SetLID(ParseInt64(phoneId.c_str()));
    std::int64_t pcVersion =
        metadata->IsValidSSync2() ? ParseInt64(metadata->GetSSync2().c_str()) : std::int64_t{0};
    m_bGroupCallFailed = false;
    if (!m_bSelectedGroupsOnly)
    {
        const Translation groups = PhoneMembershipsForPcContact(pcId);
        contact->SetGroupMemberships(groups.memberships);
    }
    else
    {
        const Translation groups = SelectedPhoneMembershipsForPcContact(pcId);
        if (groups.bDropped && !m_bGroupCallFailed)
        {
            pcVersion = UpdateAddressBookContact(m_pBook, pcId, contact, true, groups.pcGroups);
        }
        metadata->SetSSync2(FormatInt64(pcVersion));
        contact->SetGroupMemberships(groups.memberships);
    }
    if (m_bGroupCallFailed)
    {
        return false;
    }
    if (!KeepPhoneOnlyNumbers(phoneId, *contact))
    {
        return false;
    }
    const DWORD update = platform::base::GetTickCount();
    CSmartPtr<ws::CLastVersionOfContact> version =
        ContactsService::UpdateRawContact(m_pClient, true, contact, nullptr);
    m_dwUpdateEntryTime += platform::base::GetTickCount() - update;
    if (!CheckServiceResult())
    {
        return false;
    }
    const std::int64_t phoneVersion = version ? ParseInt64(version->GetText().c_str()) : 0;
    if (m_bSelectedGroupsOnly)
    {
        MarkPairHandled(phoneId);
    }
    UpdatePairing(phoneId, pcId, phoneVersion, pcVersion);
    Elapsed(CPIMRemainingTime::kPhoneUpdates, start);
    return true;
}

bool CPimSyncActionHandler::UpdateRight(const std::u16string& phoneId, const std::u16string& pcId,
                                        const std::u16string& recordedPhoneId,
                                        const std::u16string& recordedPcId, bool bDeleted)
{
    const DWORD start = platform::base::GetTickCount();
    Log(u"UpdateRight");
    if (bDeleted)
    {
        const std::u16string& phone = phoneId.empty() ? recordedPhoneId : phoneId;
        const std::u16string& pc = pcId.empty() ? recordedPcId : pcId;
        // The pairing goes only with the PC contact: one the book kept is
        // deleted again at the next sync instead of being left unpaired.
        const CContact* contact = m_pBook ? m_pBook->FindContact(pc) : nullptr;
        const std::u16string name =
            contact ? std::u16string(contact->m_bstrDisplayName.View()) : u"";
        if (DeleteAddressBookContact(m_pBook, pc))
        {
            if (!name.empty() && m_pOwner)
            {
                m_pOwner->AddContactEntry(kEntryDeletedOnPc, name);
            }
            AddControlIdToDelete(phone, pc);
            KeepNumbers(phone, nullptr, {});
        }
        else
        {
            Log(u"UpdateRight: the address book kept the contact; its pairing stays");
        }
        if (m_bSelectedGroupsOnly)
        {
            MarkPairHandled(phone);
        }
        Elapsed(CPIMRemainingTime::kBookUpdates, start);
        return true;
    }
    CSmartPtr<ws::CPSRawContact> contact;
    if (!FetchPhoneContact(ParseInt64(phoneId.c_str()), &contact))
    {
        return false;
    }
    if (!contact || !contact->GetMetadata())
    {
        return true;
    }
    RecordContactHistory(contact, 2);
    CSmartPtr<ws::CMetadata_Nillable> metadata = contact->GetMetadata();
    if (pcId.empty())
    {
        const BookCopy copy = CopyToBook(contact);
        if (!copy.bOk)
        {
            return false;
        }
        if (m_bSelectedGroupsOnly)
        {
            MarkPairHandled(phoneId);
        }
        AddControlIdToDelete(phoneId, recordedPcId);
        if (!copy.pcId.empty())
        {
            KeepNumbers(phoneId, contact, copy.notTaken);
        }
        if (!copy.pcId.empty() && metadata->IsValidLID() && metadata->IsValidIVersion())
        {
            AppendItemToAdd(NewPairing(FormatInt64(metadata->GetLID()), copy.phoneVersion,
                                       copy.pcId, copy.pcVersion));
        }
        Elapsed(CPIMRemainingTime::kBookUpdates, start);
        return true;
    }
    std::int64_t phoneVersion = metadata->IsValidIVersion() ? metadata->GetIVersion() : 0;
    m_bGroupCallFailed = false;
    std::int64_t pcVersion = 0;
    KindedNumbers notTaken;
    if (!m_bSelectedGroupsOnly)
    {
        const Translation groups = PcGroupsForPhoneContact(contact);
        if (m_bGroupCallFailed)
        {
            return false;
        }
        pcVersion =
            UpdateAddressBookContact(m_pBook, pcId, contact, true, groups.pcGroups, &notTaken);
    }
    else
    {
        const Translation groups = SelectedPcGroupsForPhoneContact(contact);
        if (m_bGroupCallFailed)
        {
            return false;
        }
        pcVersion =
            UpdateAddressBookContact(m_pBook, pcId, contact, true, groups.pcGroups, &notTaken);
        if (groups.bDropped)
        {
            metadata->SetSSync2(FormatInt64(pcVersion));
            contact->SetGroupMemberships(
                groups.memberships
                    ? groups.memberships
                    : ws::CGroupMemberships_Nillable::CreateInstance(u"groupMemberships_Nillable"));
            const DWORD update = platform::base::GetTickCount();
            CSmartPtr<ws::CLastVersionOfContact> version =
                ContactsService::UpdateRawContact(m_pClient, true, contact, nullptr);
            m_dwUpdateEntryTime += platform::base::GetTickCount() - update;
            if (!CheckServiceResult())
            {
                return false;
            }
            phoneVersion = version ? ParseInt64(version->GetText().c_str()) : 0;
        }
        MarkPairHandled(phoneId);
    }
    if (pcVersion != 0)
    {
        KeepNumbers(phoneId, contact, notTaken);
    }
    UpdatePairing(phoneId, pcId, phoneVersion, pcVersion);
    Elapsed(CPIMRemainingTime::kBookUpdates, start);
    return true;
}
