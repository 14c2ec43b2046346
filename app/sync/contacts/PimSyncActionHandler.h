#pragma once

// The step object of a contacts sync: it carries out every action of the
// executor's list on the phone (the left side, through the companion app's
// web service) and on the PC address book (the right side), translates
// group memberships and keeps the sync's group records; what each step
// changes of the pairings of phone and PC contacts, and of the numbers a
// book could not take, goes to the sync's bookkeeping (SyncBookkeeping.h).
//
// Every web-service call is checked: only a last-error code of 0 counts as
// success, and a failed call fails its step, which stops the transfer.
// Used on the sync thread only.

#include "app/sync/contacts/AddressBookOps.h"
#include "app/sync/contacts/ContactConventions.h"
#include "app/sync/contacts/ContactDataProvider.h"
#include "app/sync/contacts/PIMRemainingTime.h"
#include "app/sync/contacts/PimSyncOwner.h"
#include "app/sync/contacts/SyncBookkeeping.h"
#include "outside/Cirrowisp/Cirrowisp.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CPimSyncActionHandler
{
public:
    using Items = CSyncBookkeeping::Items;
    using IDs = CSyncBookkeeping::IDs;

    CPimSyncActionHandler(CSyncBookkeeping* bookkeeping, CAddressBookHolder* book,
                          Cirrowisp::ServiceClient* client, CContactDataProvider* provider,
                          IPimSyncOwner* owner);
    ~CPimSyncActionHandler();
    CPimSyncActionHandler(const CPimSyncActionHandler&) = delete;
    CPimSyncActionHandler& operator=(const CPimSyncActionHandler&) = delete;

    // True only for a last-error code of 0; a failure is noted in the history.
    [[nodiscard]] bool CheckServiceResult();
    // An answer of the operation that names records other than its own:
    // noted as a failed call of the service; always false.
    [[nodiscard]] bool RefuseAnswer(const char16_t* operation);
    void RecordContactHistory(CSmartPtr<ws::CPSRawContact> contact, std::int32_t kind);

    // The steps; false stops the transfer. A book contact new to the phone
    // is sent ahead: the phone stores it while the next step is made ready,
    // and its answer is read, and its pairing kept, as that step sends its
    // own contact.
    [[nodiscard]] bool NewEntityFound(const std::u16string& entryId, bool bFromPhone);
    // The contact sent ahead answered and paired (any other step, and the
    // end of the transfer, comes after it); false when the phone did not
    // take it.
    [[nodiscard]] bool SettleSentCopy();
    // How many of the steps handed on are not done: the contact still out,
    // those the phone refused; a failed step whose contact got out counts
    // as handed on.
    std::int32_t CopiesNotDone() const
    {
        return (m_sentCopy ? 1 : 0) + m_nCopiesRefused - (m_bFailedStepSent ? 1 : 0);
    }
    [[nodiscard]] bool UpdateLeft(const std::u16string& pcId, const std::u16string& recordedPcId,
                                  const std::u16string& phoneId,
                                  const std::u16string& recordedPhoneId, bool bDeleted);
    [[nodiscard]] bool UpdateRight(const std::u16string& phoneId, const std::u16string& pcId,
                                   const std::u16string& recordedPhoneId,
                                   const std::u16string& recordedPcId, bool bDeleted);
    [[nodiscard]] bool UpdateForMerge(const std::u16string& phoneId, const std::u16string& pcId);

    // Groups: the set-up after loading, the lookups and actions, the
    // mapping at the end.
    [[nodiscard]] bool SetUpGroups();
    PimGroupEntry* FindGroupByPhoneGroupId(std::int64_t rowId, bool bCreateOnPc);
    PimGroupEntry* FindGroupByPcGroupId(const std::u16string& pcGroupId, bool bCreateOnPhone);
    bool EnsureGroupOnBothSides(PimGroupEntry* entry);
    bool ApplyGroupAction(PimGroupEntry* entry);
    // The new group's row id; none when the phone did not take it.
    [[nodiscard]] std::optional<std::int64_t> AddPhoneGroup(const std::u16string& name);
    [[nodiscard]] bool RemovePhoneGroup(std::int64_t rowId);
    // Makes the phone's group mapping name the ticked groups (a mapping of a
    // group still ticked is kept); a failure keeps the old mapping, less any
    // of its groups no longer ticked that were already removed.
    [[nodiscard]] bool RefreshGroupMapping();
    std::vector<std::int64_t> PhoneGroupsOfContact(const std::u16string& phoneLid) const;
    std::vector<std::u16string> PcGroupsOfContact(const std::u16string& pcId) const;

    // Memberships.
    using Memberships = CSmartPtr<ws::CGroupMemberships_Nillable>;
    struct Translation
    {
        PcGroupIds pcGroups;
        Memberships memberships;
        bool bDropped = false;
    };
    Translation PcGroupsForPhoneContact(CSmartPtr<ws::CPSRawContact> contact);
    Translation PhoneMembershipsForPcContact(const std::u16string& pcId);
    Translation SelectedPcGroupsForPhoneContact(CSmartPtr<ws::CPSRawContact> contact);
    Translation SelectedPhoneMembershipsForPcContact(const std::u16string& pcId);
    Translation MergedMemberships(const std::u16string& pcId, CSmartPtr<ws::CPSRawContact> contact);
    [[nodiscard]] bool MembershipFilter(const std::u16string* pcId, const std::u16string* phoneLid);
    void MarkPairHandled(const std::u16string& phoneId);
    // Re-checks the memberships of the selected pairings no step touched.
    [[nodiscard]] bool MembershipPass();

    bool SelectedGroupsOnly() const { return m_bSelectedGroupsOnly; }
    // A web-service call of a group operation failed during the running step.
    bool GroupCallFailed() const { return m_bGroupCallFailed; }

private:
    [[nodiscard]] bool CheckGroupCall();
    // The id under which the phone holds the group it answered `answered`
    // for; none, told as the service's failure, when it holds none so.
    [[nodiscard]] std::optional<std::int64_t> StoredGroupId(std::int64_t answered,
                                                            const std::u16string& name);

    // Gives the book's contact that goes to the phone contact the numbers
    // kept for it that the phone still holds; false when the phone's
    // contact could not be read.
    [[nodiscard]] bool KeepPhoneOnlyNumbers(const std::u16string& phoneId,
                                            ws::CPSRawContact& contact);
    // The phone's contact of that LID, its time counted; false when the
    // call failed (a contact the phone does not hold is null).
    [[nodiscard]] bool FetchPhoneContact(std::int64_t lid, CSmartPtr<ws::CPSRawContact>* contact);
    template <class Record>
    [[nodiscard]] bool NamesItself(const CSmartPtr<Record>& record, std::int64_t id,
                                   const char16_t* operation);
    // The PC-to-phone copy shared by NewEntityFound and UpdateLeft's
    // re-creation: the phone's answer, or none on a failed call.
    struct PhoneCopy
    {
        bool bOk = false;
        CSmartPtr<ws::CPSRawContactMetaData> stored;
        std::int64_t pcVersion = 0;
    };
    PhoneCopy CopyToPhone(const std::u16string& pcId, CSmartPtr<ws::CPSRawContact> contact);
    // The copy's metadata and group memberships set and its digest noted;
    // false when a group call failed.
    [[nodiscard]] bool ReadyForPhone(const std::u16string& pcId,
                                     CSmartPtr<ws::CPSRawContact> contact, std::int64_t* pcVersion);
    // A book contact with the phone, and what its pairing is made of.
    struct SentCopy
    {
        std::unique_ptr<Cirrowisp::ContactCall> call;
        std::u16string pcId;
        std::int64_t pcVersion = 0;
        DWORD start = 0; // the step's
        DWORD sent = 0;
        // Named in the history once the phone took it: a phone pulled out
        // before its answer has not.
        CSmartPtr<ws::CPSRawContact> contact;
    };
    [[nodiscard]] bool SendAhead(const std::u16string& pcId, CSmartPtr<ws::CPSRawContact> contact);
    // A sent copy's answer: false when the phone did not take it; its
    // pairing, when the answer names the phone's copy.
    [[nodiscard]] bool AnswerOf(SentCopy copy, CSmartPtr<ws::CSyncControlItemA>* pairing);
    struct BookCopy
    {
        bool bOk = false;
        std::u16string pcId;
        std::int64_t pcVersion = 0;
        std::int64_t phoneVersion = 0;
        KindedNumbers notTaken;
    };
    BookCopy CopyToBook(CSmartPtr<ws::CPSRawContact> contact);
    [[nodiscard]] bool SendGroups(const Items* items, const IDs* ids, int which);
    void AddMembership(Memberships& memberships, std::int64_t rowId);
    bool Kept(const PimGroupEntry* entry) const;
    void Classify(PimGroupEntry* entry);
    PimGroupEntry* AppendPhoneGroupEntry(const PhoneGroupInfo& group);
    bool BookIsAnotherOne() const;
    void Elapsed(CPIMRemainingTime::Kind kind, DWORD start);

    CSyncBookkeeping* m_pBookkeeping;
    Cirrowisp::ServiceClient* m_pClient;
    CAddressBookHolder* m_pBook;
    CContactDataProvider* m_pProvider;
    bool m_bSelectedGroupsOnly;
    IPimSyncOwner* m_pOwner;
    bool m_bCallbackPublished = false;
    bool m_bGroupCallFailed = false;
    bool m_bAnotherBook = false;
    std::optional<SentCopy> m_sentCopy; // the one at a time sent ahead
    std::int32_t m_nCopiesRefused = 0;
    bool m_bFailedStepSent = false; // the failed step's own contact got out
    DWORD m_dwGetEntryTime = 0;
    DWORD m_dwNewEntryTime = 0;
    DWORD m_dwUpdateEntryTime = 0;
    DWORD m_dwDeleteEntryTime = 0;
};
