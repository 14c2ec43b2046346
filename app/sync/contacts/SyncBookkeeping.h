#pragma once

// The bookkeeping of a contacts sync with one phone: which phone contact
// each PC contact is paired with (the phone's sync-control records), the
// changes a transfer makes to them, the record of the pairings the phone
// took from this PC, and the numbers of phone contacts that the PC book
// could not take.
//
// Guarantees: every change is kept in the sync-control cache as it is made,
// so a sync killed at any point leaves it for the next one; the changes go
// to the phone in at most three calls (deletions, additions, updates), and
// a list leaves the cache only once the phone took it, while a refused one
// stays and the others still go; the replay at the start of the next sync
// sends what was left before the phone's pairings are read, and adds
// nothing the phone already holds. The record tells a pairing this PC sent
// from one the phone names wrongly; a phone without a record (synced before
// it was kept, or its cache lost) is taken at its word once and recorded
// from then on.
// A record that cannot be trusted is mended: one behind the phone (the
// phone names pairings it does not know, and names them again when asked)
// or one that cannot be read is taken from the phone again.
// Limits: used on the sync thread only; without a phone id or a data folder
// there is no cache and nothing outlives the sync; a cache whose changes
// cannot be read is set aside (the history says so) and the sync stops; the
// next one starts a new cache.

#include "app/sync/contacts/KeptNumbers.h"
#include "app/sync/contacts/PimSyncOwner.h"
#include "app/sync/contacts/SyncControlCache.h"
#include "outside/Cirrowisp/Cirrowisp.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class CSyncBookkeeping
{
public:
    using Items = CSyncControlCache::Items;
    using IDs = CSyncControlCache::IDs;
    using Pairing = CSyncControlCache::Pairing;
    using Pairings = CSyncControlCache::Pairings;

    CSyncBookkeeping(std::u16string deviceId, std::u16string dataFolder,
                     Cirrowisp::ServiceClient* client, IPimSyncOwner* owner);
    CSyncBookkeeping(const CSyncBookkeeping&) = delete;
    CSyncBookkeeping& operator=(const CSyncBookkeeping&) = delete;

    // Opens the cache and sends what an earlier sync left in it; what the
    // phone refuses stays. False when the cache cannot be opened (it is set
    // aside and the history says so) or a cached list could not be read or
    // sent: the sync must not compare before the phone has its pairings.
    [[nodiscard]] bool ReplayCachedSyncControl();
    // The sync-control cache once the replay opened it; null without one.
    CSyncControlCache* Cache() const { return m_pCache.get(); }

    // The phone's pairings, its answer checked; a phone without a record
    // yet gets them as its record.
    void SetPhoneSyncControlItems(CSmartPtr<ws::CSyncControlItems> items);
    const CSmartPtr<ws::CSyncControlItems>& PhoneItems() const { return m_phoneItems; }
    // The phone's pairing of exactly those ids; null when it has none.
    [[nodiscard]] CSmartPtr<ws::CSyncControlItemA>
    FindSyncControlItem(const std::u16string& localId, const std::u16string& remoteId) const;
    // Whether this PC sent the phone that pairing (its record of what the
    // phone took, or a change cached for it); true for every pairing while
    // no record is kept for the phone.
    [[nodiscard]] bool SentPairing(const Pairing& pairing) const;
    // The phone named pairings the record does not know: asked again, a
    // phone that names the same ones holds them, and the record, behind it
    // (restored from an older copy, or damaged), is taken from the phone
    // for this sync and kept anew; false when the phone now names others
    // (its first answer was wrong) or could not be asked.
    [[nodiscard]] bool RecordBehindPhone(const Pairings& named);

    // The changes of a transfer, each kept in the cache as it is made.
    void AddControlIdToDelete(const std::u16string& localId, const std::u16string& remoteId);
    void AppendItemToAdd(CSmartPtr<ws::CSyncControlItemA> item);
    void AppendItemToUpdate(CSmartPtr<ws::CSyncControlItemA> item);
    // The pairing of a PC contact the phone stored, as its answer named it:
    // held until ConfirmAnsweredCopies has the phone's word for it.
    void AppendAnsweredCopy(CSmartPtr<ws::CSyncControlItemA> item);
    // The answered copies checked against the phone's list of contacts: a
    // copy is paired once the phone lists it under the id of its answer as
    // the copy of that PC contact; one the answer misnamed is paired with
    // the contact the phone lists as its copy. False, told as the service's
    // failure, when one the phone does not list as a copy stays unpaired
    // (the next sync pairs a copy by the PC contact it names) or the list
    // could not be read.
    [[nodiscard]] bool ConfirmAnsweredCopies();
    static CSmartPtr<ws::CSyncControlItemA> NewPairing(const std::u16string& localId,
                                                       std::int64_t localVersion,
                                                       const std::u16string& remoteId,
                                                       std::int64_t remoteVersion);
    // The phone's pairing of the two with both sides' new versions; a side
    // the step could not write (a PC version of 0) keeps its recorded
    // versions, so the next sync still sees the change.
    void UpdatePairing(const std::u16string& phoneId, const std::u16string& pcId,
                       std::int64_t phoneVersion, std::int64_t pcVersion);
    // The person chose another book than the one the phone's pairings were
    // made with: the pairings are to go from the phone (their deletions
    // kept in the cache with the new book, in one transaction, until the
    // phone has taken them). False when the cache refused them.
    [[nodiscard]] bool ReleasePairings(const IDs& pairings, const std::u16string& book);
    bool PairingsReleased() const { return m_bPairingsReleased; }

    // Sends the three lists; a list the phone takes leaves the cache, a
    // refused one stays there and the others are still sent. True when all
    // were sent.
    [[nodiscard]] bool SendSyncControl();
    // After a failed step: the changes stay cached for the next sync; those
    // the cache refused are sent now, as nothing else keeps them.
    void KeepPendingAfterFailure();
    const Items& ItemsToAdd() const { return m_itemsToAdd; }
    const Items& ItemsToUpdate() const { return m_itemsToUpdate; }
    const IDs& IdsToDelete() const { return m_idsToDelete; }
    // Milliseconds spent sending the changes.
    DWORD SendTime() const { return m_dwSendTime; }

    // The numbers of a phone contact that the book could not take when the
    // contact was last written to it.
    const KindedNumbers& KeptNumbersOf(const std::u16string& phoneId);
    // After a phone contact was written to the book: what the book did not
    // take is kept for that phone contact, and the history names it; none
    // (a phone contact gone) forgets what was kept.
    void KeepNumbers(const std::u16string& phoneId, CSmartPtr<ws::CPSRawContact> contact,
                     const KindedNumbers& notTaken);

private:
    // The cache that cannot be opened, read or mended goes aside, told in
    // the history; always false.
    [[nodiscard]] bool SetCacheAside(const char16_t* what);
    // One list in one call: 3 deletions, 1 additions, 2 updates.
    [[nodiscard]] bool Send(int controlType, const Items* items, const IDs* ids);
    // The additions a replay still has to send: those the phone does not
    // hold; false when the phone's pairings could not be read or name one
    // this PC never sent.
    [[nodiscard]] bool NotOnThePhone(Items& adds);
    // The phone's pairings now; none when it could not be asked.
    [[nodiscard]] std::optional<Pairings> PhonePairingsNow();
    // What the phone did with a list it took, in the pairings it holds.
    void NoteTaken(const CSyncControlCache::Taken& taken);
    void Kept(bool saved, const char16_t* what);

    std::u16string m_deviceId;
    std::u16string m_dataFolder;
    Cirrowisp::ServiceClient* m_pClient;
    IPimSyncOwner* m_pOwner;
    std::unique_ptr<CSyncControlCache> m_pCache;
    CSmartPtr<ws::CSyncControlItems> m_phoneItems;
    Items m_itemsToAdd;
    Items m_itemsToUpdate;
    IDs m_idsToDelete;
    Items m_answeredCopies;
    bool m_bUnkept = false; // a change the cache refused
    bool m_bPairingsReleased = false;
    // The pairings the phone took from this PC as the cache records them,
    // those of the changes cached for it, and those it holds now (its
    // checked answer and what it took since).
    Pairings m_recorded;
    Pairings m_cachedPairings;
    Pairings m_phonePairings;
    bool m_bRecordKept = false;
    std::optional<CSyncControlCache::KeptByContact> m_kept; // read on first use
    DWORD m_dwSendTime = 0;
};
