#pragma once

// The step object of a contacts sync: it carries out every action of the
// executor's list on the phone (the left side, through the companion app's
// web service) and on the PC address book (the right side), translates
// group memberships, keeps the sync's group records and collects the
// sync-control changes (the pairings of phone and PC contacts) that go to
// the phone at the end of the transfer, in at most three calls. What could
// not be sent stays in the sync-control cache for the next sync. The
// pairings the phone took are recorded there too, so that a pairing the
// phone names can be told for one this PC sent or not; a phone without a
// record (synced before it was kept, or its cache lost) is taken at its
// word once, and recorded from then on.
//
// Every web-service call is checked: only a last-error code of 0 counts as
// success, and a failed call fails its step, which stops the transfer.
// Used on the sync thread only.

#include "app/sync/contacts/AddressBookOps.h"
#include "app/sync/contacts/ContactConventions.h"
#include "app/sync/contacts/ContactDataProvider.h"
#include "app/sync/contacts/PIMRemainingTime.h"
#include "app/sync/contacts/SyncControlCache.h"
#include "outside/Cirrowisp/Cirrowisp.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

// What a contacts sync reports to the engine that runs it.
class IPimSyncOwner
{
public:
    virtual ~IPimSyncOwner() = default;
    virtual void SetPrepared() = 0;
    virtual void SetTotalCount(std::int32_t count) = 0;
    virtual void SetTimeValue(double seconds) = 0;
    // Operation 1 address book to phone, 2 phone to address book, 3 merge;
    // kind 4 is contacts.
    virtual void SetCurrentItem(std::int32_t operation, std::int32_t kind) = 0;
    virtual void SetDoneCount(std::int32_t count) = 0;
    virtual void SetProgress(double percent) = 0;
    // The empty-address-book question; true to go on.
    virtual bool AskToSyncIntoEmptyBook() = 0;
    // A phone that reports no contact while `synced` contacts are paired
    // with it: true to go on and delete their PC copies, false (the
    // default) to keep them and stop.
    virtual bool AskToSyncFromEmptyPhone(std::int32_t synced) = 0;
    // The owner's note conversions (null function: none).
    virtual SyncOwnerCallback OwnerCallback() = 0;
    // The sync history: a contact written (1 to the phone, 2 to the PC,
    // 3 merged) or deleted (5 on the phone, 6 on the PC) and the contacts
    // record's result code (4 a failed call, 6 an unreadable sync-control
    // cache, 7 a card the book could not read, 8 the chosen book not followed).
    virtual void AddContactEntry(std::int32_t kind, const std::u16string& displayName) = 0;
    virtual void AddContactRecord(std::int32_t result) = 0;
    // What became of the chosen address book (its mail client's name; the
    // one the phone's contacts were synced with, where another): a sync
    // that does not run with it tells the person why, in the history and
    // at once; a sync moved to a newly chosen one says so in the history.
    virtual void TellAboutBook(std::int32_t what, const std::u16string& chosen,
                               const std::u16string& synced) = 0;
};

// What TellAboutBook tells: the chosen book is not listed now; the phone's
// contacts were synced with another book (listed now, or not); the sync
// follows the book the person chose, leaving the other one's as they are.
constexpr std::int32_t kBookNotListed = 1;
constexpr std::int32_t kBookOtherThanSynced = 2;
constexpr std::int32_t kBookSyncedNotListed = 3;
constexpr std::int32_t kBookChosenAnew = 4;

// Result codes of the contacts record beside the service's 4.
constexpr std::int32_t kResultServiceFailed = 4;
constexpr std::int32_t kResultCacheUnreadable = 6;
constexpr std::int32_t kResultCardUnreadable = 7;
// The history entry of a contact the book could not read (its entry id).
constexpr std::int32_t kEntryUnreadable = 4;
// The history entries of a contact deleted on the phone (its PC contact was)
// and on the PC (its phone contact was), by its display name.
constexpr std::int32_t kEntryDeletedOnPhone = 5;
constexpr std::int32_t kEntryDeletedOnPc = 6;
// The history entry of a phone contact's numbers the book could not take,
// which stay on the phone ("name: number, number").
constexpr std::int32_t kEntryNumbersKept = 7;
// The history entries of what became of the chosen book (kBookNotListed ...
// kBookChosenAnew, in this order), by the book's name: the chosen one, or
// for kBookOtherThanSynced the one the phone's contacts were synced with.
constexpr std::int32_t kEntryBookNotListed = 8;
// The contacts record's result code of a sync that did not run with the
// chosen book.
constexpr std::int32_t kResultBookNotFollowed = 8;

class CPimSyncActionHandler
{
public:
    using Items = CSyncControlCache::Items;
    using IDs = CSyncControlCache::IDs;

    CPimSyncActionHandler(std::u16string deviceId, std::u16string dataFolder,
                          CAddressBookHolder* book, Cirrowisp::ServiceClient* client,
                          CContactDataProvider* provider, IPimSyncOwner* owner);
    ~CPimSyncActionHandler();
    CPimSyncActionHandler(const CPimSyncActionHandler&) = delete;
    CPimSyncActionHandler& operator=(const CPimSyncActionHandler&) = delete;

    // Sync-control bookkeeping. The items are the phone's answer, checked;
    // a phone without a record yet gets them as its record.
    void SetPhoneSyncControlItems(CSmartPtr<ws::CSyncControlItems> items);
    [[nodiscard]] CSmartPtr<ws::CSyncControlItemA>
    FindSyncControlItem(const std::u16string& localId, const std::u16string& remoteId);
    void AddControlIdToDelete(const std::u16string& localId, const std::u16string& remoteId);
    void AppendItemToAdd(CSmartPtr<ws::CSyncControlItemA> item);
    static CSmartPtr<ws::CSyncControlItemA> NewPairing(const std::u16string& localId,
                                                       std::int64_t localVersion,
                                                       const std::u16string& remoteId,
                                                       std::int64_t remoteVersion);
    void AppendItemToUpdate(CSmartPtr<ws::CSyncControlItemA> item);
    // Each change is kept in the cache as it is made, so that a sync killed
    // at any point leaves its pairings for the next one.
    // Sends the three lists (deletions, additions, updates); a list the
    // phone takes leaves the cache, a refused one stays there and the others
    // are still sent. True when all were sent.
    [[nodiscard]] bool SendSyncControl();
    // Sends what an earlier sync left in the cache; what the phone refuses
    // stays. False when the cache cannot be opened (it is set aside and the
    // history says so) or a cached list could not be read or sent: the sync
    // must not compare before the phone has its pairings.
    [[nodiscard]] bool ReplayCachedSyncControl();
    // After a failed step: the changes stay cached for the next sync; those
    // the cache refused are sent now, as nothing else keeps them.
    void KeepPendingAfterFailure();
    // The sync-control cache once the replay opened it; null without one.
    CSyncControlCache* Cache() const { return m_pCache.get(); }
    // The person chose another book than the one the phone's pairings were
    // made with: the pairings are to go from the phone (their deletions
    // kept in the cache with the new book, in one transaction, until the
    // phone has taken them), and the groups only the other book had are no
    // deletions in this one. False when the cache refused them.
    [[nodiscard]] bool ReleasePairings(const IDs& pairings, const std::u16string& book);
    // True only for a last-error code of 0; a failure is noted in the history.
    [[nodiscard]] bool CheckServiceResult();
    // Whether this PC sent the phone that pairing (its record of what the
    // phone took, or a change cached for it); true for every pairing while
    // no record is kept for the phone.
    [[nodiscard]] bool SentPairing(const CSyncControlCache::Pairing& pairing) const;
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

    const Items& ItemsToAdd() const { return m_itemsToAdd; }
    const Items& ItemsToUpdate() const { return m_itemsToUpdate; }
    const IDs& IdsToDelete() const { return m_idsToDelete; }

private:
    [[nodiscard]] bool CheckGroupCall();
    // The numbers of a phone contact that the book could not take when the
    // contact was last written to it.
    const KindedNumbers& KeptNumbersOf(const std::u16string& phoneId);
    // After a phone contact was written to the book: what the book did not
    // take is kept for that phone contact, and the history names it; none
    // (a phone contact gone) forgets what was kept.
    void KeepNumbers(const std::u16string& phoneId, CSmartPtr<ws::CPSRawContact> contact,
                     const KindedNumbers& notTaken);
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
    void Kept(bool saved, const char16_t* what);
    void UpdatePairing(const std::u16string& phoneId, const std::u16string& pcId,
                       std::int64_t phoneVersion, std::int64_t pcVersion);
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

    Cirrowisp::ServiceClient* m_pClient;
    CAddressBookHolder* m_pBook;
    CContactDataProvider* m_pProvider;
    bool m_bSelectedGroupsOnly;
    std::u16string m_deviceId;
    std::u16string m_dataFolder;
    CSmartPtr<ws::CSyncControlItems> m_phoneItems;
    Items m_itemsToAdd;
    Items m_itemsToUpdate;
    IDs m_idsToDelete;
    std::unique_ptr<CSyncControlCache> m_pCache;
    std::optional<CSyncControlCache::KeptByContact> m_kept; // read on first use
    bool m_bUnkept = false;                                 // a change the cache refused
    // The pairings the phone took from this PC as the cache records them,
    // those of the changes cached for it, and those it holds now (its
    // checked answer and what it took since).
    CSyncControlCache::Pairings m_recorded;
    CSyncControlCache::Pairings m_cachedPairings;
    CSyncControlCache::Pairings m_phonePairings;
    bool m_bRecordKept = false;
    // What the phone did with a list it took, in the pairings above.
    void NoteTaken(const CSyncControlCache::Taken& taken);
    IPimSyncOwner* m_pOwner;
    bool m_bCallbackPublished = false;
    bool m_bGroupCallFailed = false;
    bool m_bAnotherBook = false;
    bool m_bPairingsReleased = false;   // the book the pairings were made with is left
    std::optional<SentCopy> m_sentCopy; // the one at a time sent ahead
    std::int32_t m_nCopiesRefused = 0;
    bool m_bFailedStepSent = false; // the failed step's own contact got out
    DWORD m_dwGetEntryTime = 0;
    DWORD m_dwNewEntryTime = 0;
    DWORD m_dwUpdateEntryTime = 0;
    DWORD m_dwDeleteEntryTime = 0;
    DWORD m_dwSendControlItemTime = 0;
};
