/*
 * Carries out the steps of a contacts sync between the PC address book and the phone: copying a
 * new contact across, updating the other side's copy, or deleting it. A step reads the contact
 * from one side, translates its groups, writes it to the other side and then records the pair of
 * ids and versions in the bookkeeping. New PC contacts go out overlapped, with at most one copy
 * waiting for the phone's answer in m_sentCopy, so a failure can surface one call later. False
 * means that a call to the phone or a group translation failed; true can also mean that there was
 * nothing to do.
 */
#include "app/sync/contacts/PimSyncActionHandler.h"

#include "app/settings/SyncMgtLogger.h"
#include "app/sync/contacts/PimSyncShared.h"
#include "app/sync/contacts/SyncMetadata.h"
#include "platform/base/time.h"

#include <utility>

using Cirrowisp::ContactsService;

CPimSyncActionHandler::CPimSyncActionHandler(CSyncBookkeeping* bookkeeping,
                                             CAddressBookHolder* book,
                                             Cirrowisp::ServiceClient* client,
                                             CContactDataProvider* provider, IPimSyncOwner* owner)
    : m_pBookkeeping(bookkeeping), m_pClient(client), m_pBook(book), m_pProvider(provider),
      m_bSelectedGroupsOnly(provider && !provider->m_bAllContacts), m_pOwner(owner)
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
    // The flag limits the withdrawal to a callback this object published; one made without an
    // owner leaves the published callback alone.
    if (m_bCallbackPublished)
    {
        PublishSyncOwnerCallback(nullptr);
    }
    Log(u"Time Cost:GetEntryTime=%d", static_cast<int>(m_dwGetEntryTime));
    Log(u"Time Cost:NewEntryTime=%d", static_cast<int>(m_dwNewEntryTime));
    Log(u"Time Cost:UpdateEntryTime=%d", static_cast<int>(m_dwUpdateEntryTime));
    Log(u"Time Cost:DeleteEntryTime=%d", static_cast<int>(m_dwDeleteEntryTime));
    Log(u"Time Cost:SendControlItemTime=%d",
        static_cast<int>(m_pBookkeeping ? m_pBookkeeping->SendTime() : 0));
}

bool CPimSyncActionHandler::RefuseAnswer(const char16_t* operation)
{
    // The leading :: is needed: inside the class the plain name finds this member, which takes
    // other arguments, and not the free function. The same holds for CheckServiceResult below.
    return ::RefuseAnswer(m_pOwner, operation);
}

bool CPimSyncActionHandler::CheckServiceResult()
{
    return ::CheckServiceResult(m_pOwner);
}

// Kind 1 is passed for contacts that go from the PC to the phone and 2 for those that go from the
// phone to the PC; deletions have their own constants. A contact without a valid display name
// leaves no entry.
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

// Adds to a contact bound for the phone the numbers the book could not take, as far as the phone
// still has them. With A and B kept and only A left on the phone, A alone is added. The phone is
// not asked when nothing is kept, and false means that asking it failed.
bool CPimSyncActionHandler::KeepPhoneOnlyNumbers(const std::u16string& phoneId,
                                                 ws::CPSRawContact& contact)
{
    const KindedNumbers& kept = m_pBookkeeping->KeptNumbersOf(phoneId);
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

// True speaks for the call and not for the pointer, so callers must still allow for a null
// contact.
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
        // The subtraction is unsigned, so it survives a wrap of the tick count: from 0xFFFFFFF0 to
        // 0x10 is 32 ms.
        estimate->AddDone(kind, platform::base::GetTickCount() - start);
    }
}

CPimSyncActionHandler::BookCopy
CPimSyncActionHandler::CopyToBook(CSmartPtr<ws::CPSRawContact> contact)
{
    // The contact must have metadata, which both callers check first. The copy counts as done once
    // bOk is set at the end; the early returns leave it unset.
    BookCopy copy;
    CSmartPtr<ws::CMetadata_Nillable> metadata = contact->GetMetadata();
    copy.phoneVersion = metadata->IsValidIVersion() ? metadata->GetIVersion() : 0;
    // The group translation's failure is read from this member, so it is cleared first; otherwise
    // a failure from an earlier contact would stop this one.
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
    // When groups were dropped in the translation, the phone's contact is rewritten with the
    // remaining memberships. This has to follow the write to the book, because the version the
    // book returned travels along in SSync2.
    if (m_bSelectedGroupsOnly && groups.bDropped)
    {
        metadata->SetSSync2(FormatInt64(copy.pcVersion));
        // With no memberships left an empty list object is sent in place of a null pointer.
        contact->SetGroupMemberships(
            groups.memberships
                ? groups.memberships
                : ws::CGroupMemberships_Nillable::CreateInstance(u"groupMemberships_Nillable"));
        const DWORD start = platform::base::GetTickCount();
        CSmartPtr<ws::CLastVersionOfContact> version =
            ContactsService::UpdateRawContact(m_pClient, true, contact, nullptr);
        m_dwUpdateEntryTime += platform::base::GetTickCount() - start;
        // The book already holds the contact at this point. Since bOk stays unset, the callers
        // stop before they record a pairing.
        if (!CheckServiceResult())
        {
            return copy;
        }
        // The update gave the phone's contact a new version, so the one read at the top no longer
        // fits the pairing. An answer without a version counts as 0.
        copy.phoneVersion = version ? ParseInt64(version->GetText().c_str()) : 0;
    }
    // This is set even when the book took nothing and pcId is empty, so callers must test pcId
    // before they pair.
    copy.bOk = true;
    return copy;
}

bool CPimSyncActionHandler::ReadyForPhone(const std::u16string& pcId,
                                          CSmartPtr<ws::CPSRawContact> contact,
                                          std::int64_t* pcVersion)
{
    // Completes a PC contact for adding it to the phone: account, memberships and the book version
    // that the pairing will need. The version is read from SSync2; without metadata a new block is
    // built and the version starts at 0 if that block holds no valid one.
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
        // Checked before the book is touched, so a failed translation cannot write incomplete
        // groups into the book's contact.
        if (m_bGroupCallFailed)
        {
            return false;
        }
        if (groups.bDropped)
        {
            *pcVersion = UpdateAddressBookContact(m_pBook, pcId, contact, true, groups.pcGroups);
        }
        // The write to the book above may have changed the version, so SSync2 is set from the
        // current value and the phone's copy and the pairing agree.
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
    // Sends the contact and waits for the answer in one call, unlike SendAhead. UpdateLeft relies
    // on this: it drops the old pairing only once the phone has taken the new copy.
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

// Evaluates the answer to a sent copy. The history entry is made only after the phone accepted the
// contact. True can come with a null pairing, when the answer lacks a valid id or version.
bool CPimSyncActionHandler::AnswerOf(SentCopy copy, CSmartPtr<ws::CSyncControlItemA>* pairing)
{
    CSmartPtr<ws::CPSRawContactMetaData> stored =
        ContactsService::AnswerOfAddRawContact(std::move(copy.call));
    // Counted from the moment of sending, so the total includes the time in which the next contact
    // was being prepared.
    m_dwNewEntryTime += platform::base::GetTickCount() - copy.sent;
    if (!CheckServiceResult())
    {
        ++m_nCopiesRefused;
        return false;
    }
    RecordContactHistory(copy.contact, 1);
    if (stored && stored->IsValidLID() && stored->IsValidIVersion())
    {
        *pairing = CSyncBookkeeping::NewPairing(FormatInt64(stored->GetLID()),
                                                stored->GetIVersion(), copy.pcId, copy.pcVersion);
    }
    Elapsed(CPIMRemainingTime::kPhoneCreations, copy.start);
    return true;
}

// Collects the answer that is still due, if there is one. SendAhead leaves its own copy waiting,
// so after the last new contact this call is what reads the answer and keeps the pairing.
bool CPimSyncActionHandler::SettleSentCopy()
{
    if (!m_sentCopy)
    {
        return true;
    }
    SentCopy copy = std::move(*m_sentCopy);
    // The slot is emptied before the answer is read, so a refused copy is not settled a second
    // time.
    m_sentCopy.reset();
    CSmartPtr<ws::CSyncControlItemA> pairing;
    const bool answered = AnswerOf(std::move(copy), &pairing);
    m_pBookkeeping->AppendAnsweredCopy(pairing);
    return answered;
}

// The contact is written while the one before it is still with the phone;
// this one goes out once that one is answered, and that answer is read, and
// its pairing kept, while this one is out: a kill in between leaves both
// copies unpaired, and the next sync pairs them by the ids they carry.
bool CPimSyncActionHandler::SendAhead(const std::u16string& pcId,
                                      CSmartPtr<ws::CPSRawContact> contact)
{
    // For contacts A and then B, the call for A sends it and returns. The call for B prepares B,
    // receives A's answer, sends B, and only then evaluates A's answer and stores its pairing.
    const DWORD start = platform::base::GetTickCount();
    // With the selected groups only, making a copy ready may change the
    // book's contact: not before the phone took the one before it.
    if (m_bSelectedGroupsOnly && !SettleSentCopy())
    {
        return false;
    }
    // The call object, the book version and the time of sending are placeholders that are filled
    // in below. The start time is taken on entry, so the estimate covers the preparation too.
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
    // Moving from an optional leaves it engaged with a moved-from value; without the reset the
    // slot would still look occupied if this contact is not sent.
    m_sentCopy.reset();
    // If the earlier answer cannot be received, the contact just prepared is not sent. The check
    // is made for its effect alone, as the step fails either way.
    if (previous && !ContactsService::ReceiveAddRawContact(*previous->call))
    {
        (void)CheckServiceResult();
        ++m_nCopiesRefused;
        return false;
    }
    next.sent = platform::base::GetTickCount();
    const bool sent = ContactsService::SendAddRawContact(m_pClient, *next.call);
    const bool ok = sent || CheckServiceResult();
    // An answer is due only for a copy that went out, so only then does it take the slot.
    if (sent)
    {
        m_sentCopy = std::move(next);
    }
    // Evaluated even when sending the new contact failed, because the phone may well have taken
    // the earlier one and its pairing must be kept.
    if (previous)
    {
        CSmartPtr<ws::CSyncControlItemA> pairing;
        if (!AnswerOf(std::move(*previous), &pairing))
        {
            // The false below is about the earlier contact. This flag records whether the contact
            // of the present call went out all the same and now waits in m_sentCopy.
            m_bFailedStepSent = sent;
            return false;
        }
        m_pBookkeeping->AppendAnsweredCopy(pairing);
    }
    return ok;
}

// Copies a contact that exists on one side only to the other side. For a phone contact the copy
// and its pairing are finished on return; for a PC contact the answer comes later, so a false
// result may concern the contact before it.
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
        // A contact that is gone or has no metadata is passed over without failing the sync;
        // CopyToBook reads the metadata without a check of its own.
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
            // Numbers the book could not take are stored under the phone's id, where
            // KeepPhoneOnlyNumbers looks them up when the contact next goes to the phone.
            m_pBookkeeping->KeepNumbers(entryId, contact, copy.notTaken);
            m_pBookkeeping->AppendItemToAdd(CSyncBookkeeping::NewPairing(
                entryId, copy.phoneVersion, copy.pcId, copy.pcVersion));
        }
        Elapsed(CPIMRemainingTime::kBookCreations, start);
        return true;
    }
    CSmartPtr<ws::CPSRawContact> contact = GetAddressBookRawContact(m_pBook, entryId);
    return !contact || SendAhead(entryId, contact);
}

// Brings the phone in line with the PC. There are three cases: the PC contact was deleted, so the
// phone's is removed; the phone has no contact any more (phoneId is empty), so it is added anew;
// or both exist and the phone's is updated.
bool CPimSyncActionHandler::UpdateLeft(const std::u16string& pcId,
                                       const std::u16string& recordedPcId,
                                       const std::u16string& phoneId,
                                       const std::u16string& recordedPhoneId, bool bDeleted)
{
    const DWORD start = platform::base::GetTickCount();
    Log(u"UpdateLeft");
    if (bDeleted)
    {
        // The current id is empty for a side that no longer has the contact; the recorded id from
        // the last sync then stands in.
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
        // The pairing and the kept numbers go only after the phone confirmed the removal. After a
        // failure above, both remain for another attempt.
        m_pBookkeeping->AddControlIdToDelete(phone, pc);
        m_pBookkeeping->KeepNumbers(phone, nullptr, {});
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
        // The old pairing is filed under the recorded phone id, while the new contact gets an id
        // of its own, so the old one is removed before the new one is added.
        m_pBookkeeping->AddControlIdToDelete(recordedPhoneId, pcId);
        m_pBookkeeping->KeepNumbers(recordedPhoneId, nullptr, {});
        if (copy.stored && copy.stored->IsValidLID() && copy.stored->IsValidIVersion())
        {
            m_pBookkeeping->AppendAnsweredCopy(
                CSyncBookkeeping::NewPairing(FormatInt64(copy.stored->GetLID()),
                                             copy.stored->GetIVersion(), pcId, copy.pcVersion));
        }
        Elapsed(CPIMRemainingTime::kPhoneUpdates, start);
        return true;
    }
    CSmartPtr<ws::CMetadata_Nillable> metadata = contact->GetMetadata();
    metadata->SetSAccountName(SyncAccountName());
    metadata->SetSAccountType(SyncAccountType());
    // The contact was read from the book, so the phone's id is put in here for the update to name
    // the record it replaces.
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
        // This branch tests the flag itself because it may write to the book; the shared check
        // further down would come too late to prevent that.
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
    // Done after the possible write to the book above, so the numbers the book could not take are
    // added only to the copy that goes to the phone.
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
    // Reached only after the phone accepted the update, so the recorded versions describe what
    // both sides hold now.
    m_pBookkeeping->UpdatePairing(phoneId, pcId, phoneVersion, pcVersion);
    Elapsed(CPIMRemainingTime::kPhoneUpdates, start);
    return true;
}

// The mirror of UpdateLeft: brings the book in line with the phone by deleting the PC contact, by
// adding it again when pcId is empty, or by updating it in place.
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
        // The name is copied out before the deletion, since the contact belongs to the book and
        // must not be read afterwards.
        const std::u16string name =
            contact ? std::u16string(contact->m_bstrDisplayName.View()) : u"";
        if (DeleteAddressBookContact(m_pBook, pc))
        {
            if (!name.empty() && m_pOwner)
            {
                m_pOwner->AddContactEntry(kEntryDeletedOnPc, name);
            }
            m_pBookkeeping->AddControlIdToDelete(phone, pc);
            m_pBookkeeping->KeepNumbers(phone, nullptr, {});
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
        // A contact the book kept does not fail the step, so the sync goes on with the next one.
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
        // Waits for a successful copy; if CopyToBook fails, the old pairing is still there for the
        // next sync.
        m_pBookkeeping->AddControlIdToDelete(phoneId, recordedPcId);
        if (!copy.pcId.empty())
        {
            m_pBookkeeping->KeepNumbers(phoneId, contact, copy.notTaken);
        }
        // The new pairing takes its phone id from the contact's metadata, so without a valid id
        // and version there none is made.
        if (!copy.pcId.empty() && metadata->IsValidLID() && metadata->IsValidIVersion())
        {
            m_pBookkeeping->AppendItemToAdd(CSyncBookkeeping::NewPairing(
                FormatInt64(metadata->GetLID()), copy.phoneVersion, copy.pcId, copy.pcVersion));
        }
        Elapsed(CPIMRemainingTime::kBookUpdates, start);
        return true;
    }
    // This is the version before the sync touches the phone's contact; it is replaced below if
    // dropped groups cause a write to the phone.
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
        // The book is written first because the phone's copy must carry the resulting version in
        // SSync2. The phone is written to only if the translation dropped groups.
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
            // The write has changed the phone's version. Pairing the earlier one would make the
            // sync's own write look like a change on the phone.
            phoneVersion = version ? ParseInt64(version->GetText().c_str()) : 0;
        }
        MarkPairHandled(phoneId);
    }
    // With a version of 0 the list of numbers not taken is left unused, and the numbers kept
    // before stay as they were.
    if (pcVersion != 0)
    {
        m_pBookkeeping->KeepNumbers(phoneId, contact, notTaken);
    }
    m_pBookkeeping->UpdatePairing(phoneId, pcId, phoneVersion, pcVersion);
    Elapsed(CPIMRemainingTime::kBookUpdates, start);
    return true;
}
