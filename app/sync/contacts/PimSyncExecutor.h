#pragma once

// One contacts sync between the chosen PC address book and the phone's
// contacts web service (the phone is the left side, the book the right).
// The contacts engine drives it on its worker thread:
//
//   CPimSyncExecutor executor(&provider, &owner, imei, dataFolder);
//   if (executor.Init() &&          // connect, load both sides and the pairs
//       executor.PerformCompare())  // the action list
//   {
//       executor.ReportCompareResult();
//       executor.Transfer();        // the actions, then the pairings and mapping
//   }
//
// Init fails when either side or the pairs could not be read whole (a
// failed service call, an entry the compare database did not take): an
// entry missing from the compare would look deleted, a pairing missing
// would make its contacts look new, and the transfer would delete or
// duplicate them. It fails as well, before the compare is given anything,
// when the phone's answers name records other than their own: a pairing
// this PC never sent and whose contacts do not name each other, a contact
// naming a PC contact paired with another, a group member the phone does
// not list. What it cannot see: ids wrong in a way that still agrees with
// everything else the phone and the book say (a list of phone contacts
// none of which names a PC contact, shifted as a whole).
// Cancel may come from another thread at any time; the transfer stops
// before its next action and still sends the pairings made so far, so a
// later sync neither repeats nor loses anything. A failed step stops the
// transfer and keeps the unsent pairings in the sync-control cache
// ("SyncControl/ControlCache.db" below dataFolder) for the next sync, whose
// Init fails while they cannot be sent (it would copy their contacts again).
// The book is the one the person chose, by its name: a chosen book that is
// not listed now, or one other than the book the phone's pairings were made
// with (kept in the cache, or told by the PC contacts they name), fails Init
// before anything is written, and the owner tells the person; only a book
// the person chose on the contacts page since then moves the sync to it,
// the pairings of the other one let go on the phone first.
// One executor serves one sync; only one contacts sync runs at a time.

#include "app/sync/contacts/AddressBookOps.h"
#include "app/sync/contacts/ContactDataProvider.h"
#include "app/sync/contacts/PimSyncActionHandler.h"
#include "app/sync/contacts/PimSyncCompareDB.h"
#include "outside/Cirrowisp/Cirrowisp.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct PimSyncAction
{
    PimCompareEntry row;
    std::int32_t kind;
};

// Action kinds.
constexpr std::int32_t kActionNewInBook = 0;
constexpr std::int32_t kActionNewOnPhone = 1;
constexpr std::int32_t kActionPhoneChanged = 3;
constexpr std::int32_t kActionBookChanged = 4;
constexpr std::int32_t kActionMerge = 5;

class CPimSyncExecutor
{
public:
    CPimSyncExecutor(CContactDataProvider* provider, IPimSyncOwner* owner, std::u16string deviceId,
                     std::u16string dataFolder);
    ~CPimSyncExecutor();
    CPimSyncExecutor(const CPimSyncExecutor&) = delete;
    CPimSyncExecutor& operator=(const CPimSyncExecutor&) = delete;

    [[nodiscard]] bool Init();
    [[nodiscard]] std::uint32_t GetSyncFlag() const;
    // False when the compare database could not be read; no action is made.
    [[nodiscard]] bool PerformCompare();
    void ReportCompareResult();
    // True when the transfer ended normally (every action, or cancelled) and
    // its pairings reached the phone; false when a step failed or the owner
    // declined to sync into the emptied address book.
    [[nodiscard]] bool Transfer();
    void Cancel() { m_bIsCanceled = true; }

    const std::vector<PimSyncAction>& Actions() const { return m_actions; }
    std::int32_t DoneCount() const { return m_nDone; }
    std::int32_t TotalCount() const { return m_nTotal; }
    bool AddressBookEmpty() const { return m_bAddressBookEmpty; }
    CPimSyncActionHandler* Handler() const { return m_pHandler.get(); }

private:
    // False, with the owner told, when the chosen book is not the one the
    // phone's pairings belong to and the person did not choose it since.
    [[nodiscard]] bool FollowChosenBook();
    // The pairings of the book before go from the phone; false when they
    // could not be sent (they stay cached for the next sync's replay).
    [[nodiscard]] bool MoveToChosenBook(const std::u16string& before);
    // For a phone whose book was not kept: none without pairings; the
    // listed book holding most of the PC contacts they name (the chosen one
    // when it holds as many as another); empty when none holds any.
    [[nodiscard]] std::optional<std::u16string> BookOfPairings() const;
    [[nodiscard]] bool FetchSyncControl();
    [[nodiscard]] bool ReadBothSides();
    [[nodiscard]] bool AnswersAgree();
    // A phone contact and a PC contact that name each other as their copies.
    [[nodiscard]] bool NameEachOther(const std::u16string& lid, const std::u16string& pcId) const;
    // The phone's contact `lid` names the PC contact that the pairings give
    // to `pairedLids`: true when the phone confirms it and the pairings are
    // mended to it (or one of them is confirmed); false when the phone,
    // asked again, does not confirm it.
    [[nodiscard]] bool MendPairingOf(const std::u16string& lid, const std::u16string& pcId,
                                     const std::vector<std::u16string>& pairedLids);
    [[nodiscard]] bool GroupMembersListed();
    [[nodiscard]] bool LoadCompareData();
    // False when the pairings an earlier sync left in the cache did not
    // reach the phone, or the phone's pairings could not be read.
    [[nodiscard]] bool RefreshSyncControl();
    void PairCopiesOfEarlierSyncs(std::vector<PimCompareEntry>& fresh);
    CSmartPtr<ws::CSyncControlItemA> RecordedPairingOfBookContact(const std::u16string& pcId) const;
    void KeepDigests(bool complete);
    static bool SendsAhead(const PimSyncAction& action);
    void CountDone();
    [[nodiscard]] bool StopAfterFailure();
    [[nodiscard]] bool Dispatch(const PimSyncAction& action);
    [[nodiscard]] bool AddNewEntity(const PimCompareEntry& row);
    [[nodiscard]] bool ApplyChange(const PimCompareEntry& row);
    [[nodiscard]] bool ApplyMerge(const PimCompareEntry& row);

    std::atomic<bool> m_bIsCanceled{false};
    std::vector<PimSyncAction> m_actions;
    Cirrowisp::ServiceClient m_client;
    std::unique_ptr<CAddressBookHolder> m_pAddrBook;
    CContactDataProvider* m_pProvider;
    std::unique_ptr<CPimSyncCompareDB> m_pCompareDB;
    std::unique_ptr<CSyncBookkeeping> m_pBookkeeping;
    std::unique_ptr<CPimSyncActionHandler> m_pHandler;
    CSmartPtr<ws::CSyncControlItems> m_syncControlItems;
    IPimSyncOwner* m_pOwner;
    std::u16string m_deviceId;
    std::u16string m_dataFolder;
    std::int32_t m_nDone = 0;
    std::int32_t m_nDispatched = 0; // steps handed to the handler
    std::int32_t m_nTotal = 0;
    bool m_bAddressBookEmpty = false;
    // Both sides as read, until they go into the compare.
    struct ReadEntry
    {
        std::u16string id;
        std::int64_t version = 0;
        bool deleted = false;
    };
    std::vector<ReadEntry> m_readBook;
    std::vector<ReadEntry> m_readPhone;
    std::unordered_set<std::int64_t> m_listedLids; // every contact the phone lists
    std::size_t m_nBookContacts = 0;
    std::size_t m_nPhoneContacts = 0; // not deleted
    // The pairings of a phone that reports no contact; 0 when it reports some.
    std::int32_t m_nPairingsOfEmptyPhone = 0;
    // The loaded versions of both sides by id (of the phone's contacts not
    // deleted), the phone's copies of PC contacts (by LID: the PC entry id
    // they name; deleted ones too) and the book's copies of phone contacts
    // (by entry id: the LID they name).
    std::unordered_map<std::u16string, std::int64_t> m_bookVersions;
    std::unordered_map<std::u16string, std::int64_t> m_phoneVersions;
    std::unordered_map<std::u16string, std::u16string> m_phoneCopies;
    std::unordered_map<std::u16string, std::u16string> m_bookCopies;
    // The book's contents: as the last sync left them, as read now, and the
    // contacts whose content changed behind their last-change time.
    CSyncControlCache::Digests m_storedDigests;
    std::vector<std::u16string> m_bookIds; // the contacts read, in the book's order
    std::unordered_set<std::u16string> m_changedContent;
    bool m_bSkipEmptyBookQuestion = false;
};
