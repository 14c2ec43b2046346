/*
 * Syncs the contacts of a phone with those of an address book on the PC: reads both sides and the
 * recorded pairings, works out which side changed, and carries the changes over. Init fills the
 * compare database, PerformCompare turns its rows into m_actions, ReportCompareResult announces
 * their number and Transfer dispatches them one by one, so the calls must come in that order. In
 * rows, left is the phone and right the book, and fromLeftQuery tells which side's change a row
 * reports. The steps go to m_pHandler, while m_pBookkeeping gathers the changes to the pairings,
 * which Transfer sends at its end.
 */
#include "app/sync/contacts/PimSyncExecutor.h"

#include "app/settings/SyncMgtLogger.h"
#include "app/sync/contacts/APKHelper.h"
#include "app/sync/contacts/ContactConventions.h"
#include "app/sync/contacts/PIMRemainingTime.h"
#include "app/sync/contacts/PimSyncShared.h"
#include "app/sync/contacts/SyncMetadata.h"
#include "platform/base/last_error.h"
#include "platform/base/time.h"

#include <algorithm>
#include <unordered_map>

using Cirrowisp::ContactsService;

namespace
{
// The operation the owner is told of for each kind.
std::int32_t OperationOf(std::int32_t kind)
{
    // The number gives the direction: 1 for a step from the book to the phone, 2 for one from the
    // phone to the book, 3 for a merge of both. A kind not listed gives 0.
    switch (kind)
    {
    case kActionNewInBook:
    case kActionBookChanged:
        return 1;
    case kActionNewOnPhone:
    case kActionPhoneChanged:
        return 2;
    case kActionMerge:
        return 3;
    default:
        return 0;
    }
}

// The two ids of one pair, phone id first. PerformCompare uses it to find the phone's row and the
// book's row of the same pair, once by entry ids and once by version ids.
struct PairKey
{
    std::u16string left;
    std::u16string right;
    bool operator==(const PairKey&) const = default;
};

// Marks the version of a contact whose content changed behind its
// last-change time, so that it differs from every version recorded.
constexpr std::int64_t kContentChanged = std::int64_t{1} << 62;

struct PairKeyHash
{
    std::size_t operator()(const PairKey& key) const
    {
        // The factor 31 makes the order count, so the ids (a, b) and (b, a) normally hash apart.
        // Two pairs that still collide are told apart by PairKey's comparison.
        const std::hash<std::u16string> hash;
        return hash(key.left) * 31 + hash(key.right);
    }
};
} // namespace

// Null pointers are accepted here and refused later by Init. The destructor does not delete the
// provider or the owner, so both must outlive this object.
CPimSyncExecutor::CPimSyncExecutor(CContactDataProvider* provider, IPimSyncOwner* owner,
                                   std::u16string deviceId, std::u16string dataFolder)
    : m_pProvider(provider), m_pOwner(owner), m_deviceId(std::move(deviceId)),
      m_dataFolder(std::move(dataFolder))
{
}

CPimSyncExecutor::~CPimSyncExecutor()
{
    // The handler was given raw pointers to the bookkeeping and the address book, so it goes
    // before either of them. The service client, whose address they also received, is a member and
    // outlives this body.
    m_actions.clear();
    m_pHandler.reset();
    m_pBookkeeping.reset();
    m_pCompareDB.reset();
    m_pAddrBook.reset();
    CPIMRemainingTime::DeleteInstance();
}

// The order is binding: the account type must be set before the pairings are fetched with it, and
// the pairings must be there before ReadBothSides, which looks up unreadable contacts in them. A
// false return can leave some of the members already made; the destructor copes with that, since
// resetting an empty pointer does nothing.
bool CPimSyncExecutor::Init()
{
    if (!m_pProvider || !m_pOwner)
    {
        return false;
    }
    char16_t url[128] = {};
    if (!CAPKHelper::GetDeviceUrl(url))
    {
        Log(u"CAPKHelper::GetDeviceUrl Failed!");
        return false;
    }
    if (m_client.Initialize(url, 180000) < 0)
    {
        return false;
    }
    CSmartPtr<ws::CSyncAccountType> type = ContactsService::GetSyncAccountType(&m_client, nullptr);
    if (!type)
    {
        Log(u"ContactsService::GetSyncAccountType Failed!");
        // A missing type alone does not prove that the service failed. The owner gets a record
        // only when an error is set, but Init stops in either case.
        if (platform::base::GetLastError() != 0)
        {
            m_pOwner->AddContactRecord(kResultServiceFailed);
        }
        return false;
    }
    SetSyncAccountType(type->GetText());
    if (!m_pProvider->m_pMailClient)
    {
        Log(u"m_pAddrBook->Init Failed!");
        // The owner is told only when a book was named, since the message carries that name.
        if (!m_pProvider->m_strMailClientName.empty())
        {
            m_pOwner->TellAboutBook(kBookNotListed, m_pProvider->m_strMailClientName, {});
        }
        return false;
    }
    m_pAddrBook = std::make_unique<CAddressBookHolder>(m_pProvider->m_pMailClient, m_deviceId);
    m_pBookkeeping =
        std::make_unique<CSyncBookkeeping>(m_deviceId, m_dataFolder, &m_client, m_pOwner);
    m_pHandler = std::make_unique<CPimSyncActionHandler>(m_pBookkeeping.get(), m_pAddrBook.get(),
                                                         &m_client, m_pProvider, m_pOwner);
    if (!RefreshSyncControl() || !FollowChosenBook())
    {
        return false;
    }
    // Every answer is read and checked before the compare is given any of it.
    if (!ReadBothSides() || !AnswersAgree())
    {
        Log(u"LoadCompareData Failed!");
        return false;
    }
    m_pBookkeeping->SetPhoneSyncControlItems(m_syncControlItems);
    if (!m_pHandler->SetUpGroups() || !GroupMembersListed())
    {
        Log(u"SetUpGroups Failed!");
        return false;
    }
    // A group is ticked by its name, on the PC or on the phone; with none,
    // the sync would do nothing and pass for done.
    if (!m_pProvider->m_bAllContacts &&
        std::none_of(m_pProvider->m_groups.begin(), m_pProvider->m_groups.end(),
                     [](const auto& group) { return group->bTicked; }))
    {
        Log(u"Init: only the chosen groups are to be synced, and none is ticked");
        m_pOwner->TellAboutBook(kBookNoGroupChosen, m_pProvider->m_pMailClient->Name(), {});
        return false;
    }
    m_pCompareDB = std::make_unique<CPimSyncCompareDB>();
    if (!m_pCompareDB->Init())
    {
        m_pCompareDB.reset();
        Log(u"m_pCompareDB->Init Failed!");
        return false;
    }
    // The chain stops at the first failure, so EndLoad is not reached after a broken load and none
    // of its rows are written. The compare thus works on a full load or does not run.
    if (!m_pCompareDB->BeginLoad() || !LoadCompareData() || !m_pCompareDB->EndLoad())
    {
        Log(u"LoadCompareData Failed!");
        return false;
    }
    return true;
}

bool CPimSyncExecutor::RefreshSyncControl()
{
    // Changes cached by an earlier sync are replayed before the pairings are fetched, so that the
    // list read afterwards can already reflect them. A failed replay stops the sync, as the
    // compare would otherwise run on pairings known to be behind.
    if (!m_pBookkeeping->ReplayCachedSyncControl())
    {
        Log(u"ReplayCachedSyncControl Failed!");
        return false;
    }
    return FetchSyncControl();
}

bool CPimSyncExecutor::FetchSyncControl()
{
    // May stay null after a successful return, which stands for a phone without pairings. Every
    // later reader therefore tests m_syncControlItems before using it.
    m_syncControlItems = ContactsService::GetSyncControl(&m_client, SyncAccountName().c_str(),
                                                         SyncAccountType().c_str(), nullptr);
    // No answer without an error: the phone holds no pairings yet. A failed
    // call must not pass for that, or every contact would look new.
    if (!m_syncControlItems && !CheckServiceResult(m_pOwner))
    {
        Log(u"ContactsService::GetSyncControl Failed!");
        return false;
    }
    return true;
}

// An entry left out would look deleted on its side and its paired copy
// would be deleted on the other, so any gap fails the load.
bool CPimSyncExecutor::ReadBothSides()
{
    // Without a cache there are no stored digests, and the content check below then finds nothing
    // to compare: a change is seen by its last-change time alone.
    if (CSyncControlCache* cache = m_pBookkeeping->Cache();
        cache && !cache->LoadDigests(m_storedDigests))
    {
        Log(u"LoadCompareData: the contents of the last sync could not be read");
        return false;
    }
    if (CMailClient* client = m_pAddrBook->Client())
    {
        if (!client->ReadWhole())
        {
            Log(u"LoadCompareData: the address book could not be read whole");
            m_pOwner->AddContactRecord(kResultCardUnreadable);
            return false;
        }
        for (const auto& contact : client->Contacts())
        {
            // The metadata alone: the entry id and the last change.
            AddressBookEntry entry{std::u16string(contact->m_bstrEntryID.View()),
                                   contact->m_dtLastModified, contact->m_pItem.Get()};
            CSmartPtr<ws::CPSRawContact> raw = m_pAddrBook->Converter().ToRawContact(&entry, true);
            CSmartPtr<ws::CMetadata_Nillable> metadata = raw ? raw->GetMetadata() : nullptr;
            if (!metadata)
            {
                Log(u"LoadCompareData: a contact of the address book could not be read");
                return false;
            }
            // Counts what the book listed and could be converted. LoadCompareData reads a count of
            // zero, together with recorded pairings, as a book that has been emptied.
            ++m_nBookContacts;
            // A contact without a version gets 0, so it still enters the compare instead of
            // looking deleted.
            std::int64_t version =
                metadata->IsValidSSync2() ? ParseInt64(metadata->GetSSync2().c_str()) : 0;
            const bool deleted = metadata->IsValidIDeleted() && metadata->GetIDeleted() != 0;
            const std::u16string id = metadata->IsValidSSync1() ? metadata->GetSSync1() : u"";
            m_bookIds.push_back(id);
            // A contact without a digest of the last sync has none to compare:
            // its digest is made later, by a step that reads it whole.
            const auto stored = m_storedDigests.find(id);
            if (stored != m_storedDigests.end() && stored->second != m_pAddrBook->ReadDigest(id))
            {
                // Changed since the last sync though its last-change time
                // says not: it counts as changed, whatever REV says.
                Log(u"LoadCompareData: %s changed without a new last-change time", id.c_str());
                m_changedContent.insert(id);
                // Flips bit 62 and leaves the time itself in place: a version of 1000 becomes 2^62
                // + 1000. It then differs from the recorded 1000, and being larger than any plain
                // time it also wins for the book where ApplyChange lets the newer side win.
                version ^= kContentChanged;
            }
            m_readBook.push_back({id, version, deleted});
            m_bookVersions[id] = version;
            // A copy of a phone contact names that contact.
            if (std::u16string lid = m_pAddrBook->PhoneIdOf(contact->m_pItem.Get()); !lid.empty())
            {
                m_bookCopies[id] = std::move(lid);
            }
        }
        // A contact the book could not read is no deletion: it stands as
        // its pairing last saw it, so nothing is done to it or its copy.
        for (const std::u16string& id : client->UnreadableContacts())
        {
            Log(u"LoadCompareData: the contact %s could not be read; it is left as it is",
                id.c_str());
            m_pOwner->AddContactRecord(kResultCardUnreadable);
            m_pOwner->AddContactEntry(kEntryUnreadable, id);
            // The recorded version is entered in place of the one that could not be read, so the
            // compare finds both equal and sees no change. A contact without a pairing is not
            // entered at all, and so is not taken for a new one either.
            if (CSmartPtr<ws::CSyncControlItemA> pairing = RecordedPairingOfBookContact(id))
            {
                m_readBook.push_back({id, pairing->GetRemoteVersionR(), false});
            }
        }
    }
    const char16_t* name = SyncAccountName().c_str();
    const char16_t* type = SyncAccountType().c_str();
    (void)ContactsService::PrepareForSyncing(&m_client, name, type, false, nullptr);
    CSmartPtr<ws::CRawContactsMetaData> phone =
        ContactsService::GetMetaDataOfRawContacts(&m_client, name, type, nullptr);
    // As with the pairings, no list and no error means that the phone holds no contacts. A failed
    // call must not pass for that, or every paired contact would look deleted on the phone.
    if (!phone && !CheckServiceResult(m_pOwner))
    {
        Log(u"ContactsService::GetMetaDataOfRawContacts Failed!");
        return false;
    }
    if (CSmartPtr<ws::CPSRawContactMetaDataACol> list =
            phone ? phone->GetContactsMetaData() : nullptr)
    {
        for (auto it = list->begin(); it != list->end(); ++it)
        {
            CSmartPtr<ws::CPSRawContactMetaDataA> item = *it;
            if (!item->IsValidLID())
            {
                continue;
            }
            const bool deleted = item->IsValidIDeleted() && item->GetIDeleted() != 0;
            const std::int64_t version = item->IsValidIVersion() ? item->GetIVersion() : 0;
            const std::u16string lid = FormatInt64(item->GetLID());
            m_readPhone.push_back({lid, version, deleted});
            m_listedLids.insert(item->GetLID());
            // A copy of a PC contact carries that contact's entry id.
            if (item->IsValidSSync1() && !item->GetSSync1().empty())
            {
                m_phoneCopies[lid] = item->GetSSync1();
            }
            // A deleted contact has already gone into m_readPhone with its mark, so the compare
            // can see the deletion. It is kept out of the count, so a phone that lists nothing but
            // deleted contacts counts as empty, which leads to the question in Transfer.
            if (!deleted)
            {
                ++m_nPhoneContacts;
                m_phoneVersions[lid] = version;
            }
        }
    }
    return true;
}

bool CPimSyncExecutor::LoadCompareData()
{
    // The flag is AddEntry's bLeft: false files the book's contacts on the right, true the phone's
    // on the left. Swapped, each change would be carried in the wrong direction.
    for (const auto& [side, entries] : {std::pair{false, &m_readBook}, {true, &m_readPhone}})
    {
        for (const ReadEntry& entry : *entries)
        {
            if (!m_pCompareDB->AddEntry(side, entry.deleted, entry.version, entry.id))
            {
                return false;
            }
        }
        entries->clear();
    }
    CSmartPtr<ws::CSyncControlItemACol> items =
        m_syncControlItems ? m_syncControlItems->GetSyncControlItem() : nullptr;
    if (items)
    {
        std::int32_t pairings = 0;
        for (auto it = items->begin(); it != items->end(); ++it)
        {
            CSmartPtr<ws::CSyncControlItemA> item = *it;
            // A pairing is used only when both ids and all four versions are there. One that lacks
            // any of them is left out, and its two contacts then look unpaired to the compare.
            if (!item->IsValidLocalEntryID() || !item->IsValidRemoteEntryID() ||
                !item->IsValidLocalVersionR() || !item->IsValidLocalVersionW() ||
                !item->IsValidRemoteVersionR() || !item->IsValidRemoteVersionW())
            {
                continue;
            }
            // Local is the phone and goes left, remote is the book and goes right. AddVersion
            // wants both R versions first and then both W versions, all of one integer type, so
            // the compiler would not notice a mix-up.
            if (!m_pCompareDB->AddVersion(item->GetLocalEntryID(), item->GetRemoteEntryID(),
                                          item->GetLocalVersionR(), item->GetRemoteVersionR(),
                                          item->GetLocalVersionW(), item->GetRemoteVersionW()))
            {
                return false;
            }
            ++pairings;
        }
        // Pairings without a single contact in the book would make every paired contact look
        // deleted there, and the phone's copies would follow. The flag makes Transfer ask the
        // owner first, unless PerformCompare has set m_bSkipEmptyBookQuestion.
        if (items->GetCount() > 0 && m_nBookContacts == 0)
        {
            m_bAddressBookEmpty = true;
        }
        // The mirror case: the phone has no live contact although pairings exist. The number of
        // usable pairings is kept because the question to the owner names it.
        if (m_nPhoneContacts == 0)
        {
            m_nPairingsOfEmptyPhone = pairings;
        }
    }
    return true;
}

std::uint32_t CPimSyncExecutor::GetSyncFlag() const
{
    // All the values share 0x617, whose low bits ask for both sides, the right first, and new
    // entries too. Mode 3 adds kCompareEveryPair, 0x40: 0x617 becomes 0x657. Merge adds 0x80 and
    // newer wins 0x800 on top of either mode. An unknown mode gives 0, with none of these bits
    // set.
    const std::int32_t strategy = m_pProvider->m_lStrategy;
    switch (m_pProvider->m_ePimSyncMode)
    {
    case 4:
        return strategy == kStrategyMerge ? 0x697 : strategy == kStrategyNewerWins ? 0xE17 : 0x617;
    case 3:
        return strategy == kStrategyMerge ? 0x6D7 : strategy == kStrategyNewerWins ? 0xE57 : 0x657;
    default:
        Log(u"CPimSyncExecutor::GetSyncFlag() Invalide m_ePimSyncMode");
        return 0;
    }
}

// A pair changed on one side gives one row; changed on both, it gives a row from each query. A
// lone row becomes an action for its side, while two rows of one pair are a conflict that the
// strategy settles. New entries come after the changes, and the membership filter is applied last.
bool CPimSyncExecutor::PerformCompare()
{
    const std::uint32_t flags = GetSyncFlag();
    const std::int32_t strategy = m_pProvider->m_lStrategy;
    DWORD planned[CPIMRemainingTime::kKinds] = {};
    std::vector<PimSyncAction> working;
    // Counts the step for the time estimate and takes over the row's strings. The count is taken
    // before the membership filter, so it can be higher than the number of actions kept.
    auto act = [&](PimCompareEntry&& row, std::int32_t kind)
    {
        switch (kind)
        {
        case kActionNewInBook:
            ++planned[CPIMRemainingTime::kPhoneCreations];
            break;
        case kActionNewOnPhone:
            ++planned[CPIMRemainingTime::kBookCreations];
            break;
        case kActionPhoneChanged:
            ++planned[CPIMRemainingTime::kBookUpdates];
            break;
        case kActionBookChanged:
            ++planned[CPIMRemainingTime::kPhoneUpdates];
            break;
        case kActionMerge:
            ++planned[CPIMRemainingTime::kMerges];
            break;
        }
        working.push_back({std::move(row), kind});
    };

    std::vector<PimCompareEntry> changed;
    if (!m_pCompareDB->CollectChangedEntries(flags, changed))
    {
        Log(u"CPimSyncExecutor::PerformCompare: the changed pairs could not be read");
        return false;
    }
    // The rows of one pair, found by their ids instead of a scan of every
    // later row: each key lists its rows in order.
    std::unordered_map<PairKey, std::vector<std::size_t>, PairKeyHash> byIds;
    std::unordered_map<PairKey, std::vector<std::size_t>, PairKeyHash> byVersionIds;
    for (std::size_t i = 0; i < changed.size(); ++i)
    {
        const PimCompareEntry& row = changed[i];
        if (!row.leftEntryId.empty() && !row.rightEntryId.empty())
        {
            byIds[{row.leftEntryId, row.rightEntryId}].push_back(i);
        }
        if (!row.versionLeftId.empty() && !row.versionRightId.empty())
        {
            byVersionIds[{row.versionLeftId, row.versionRightId}].push_back(i);
        }
    }
    // Marks the rows still open. Rows are crossed out and not erased, because both indexes refer
    // to them by position.
    std::vector<bool> present(changed.size(), true);
    // Finds the first open row of the same pair after position i, and returns changed.size() for
    // none. Only later rows count, so a row reached after its partner was passed over stands
    // alone.
    auto laterIn = [&](const auto& index, const PairKey& key, std::size_t i) -> std::size_t
    {
        const auto found = index.find(key);
        if (found == index.end())
        {
            return changed.size();
        }
        for (std::size_t j : found->second)
        {
            if (j > i && present[j])
            {
                return j;
            }
        }
        return changed.size();
    };
    for (std::size_t i = 0; i < changed.size(); ++i)
    {
        if (!present[i])
        {
            continue;
        }
        PimCompareEntry& r = changed[i];
        std::size_t j = changed.size();
        if (!r.leftEntryId.empty() && !r.rightEntryId.empty())
        {
            j = laterIn(byIds, {r.leftEntryId, r.rightEntryId}, i);
        }
        // An entry that is gone from its side can have an empty id, which the first index leaves
        // out. The ids of the last pairing still tie the two rows together.
        if (j == changed.size() && !r.versionLeftId.empty() && !r.versionRightId.empty())
        {
            j = laterIn(byVersionIds, {r.versionLeftId, r.versionRightId}, i);
        }
        const bool rLeft = r.fromLeftQuery != 0;
        auto take = [&](std::int32_t kind)
        {
            // The row is moved from here on, so r's ids must not be read after this call. The
            // indexes hold copies of the ids and stay usable.
            present[i] = false;
            act(std::move(r), kind);
        };
        if (j == changed.size())
        {
            take(rLeft ? kActionPhoneChanged : kActionBookChanged);
            continue;
        }
        PimCompareEntry& q = changed[j];
        const bool qLeft = q.fromLeftQuery != 0;
        // Gone on both sides: nothing is left to copy, only the pairing has to go. Where an entry
        // id is empty, the id recorded in the pairing takes its place.
        if (r.leftDeleted && r.rightDeleted)
        {
            m_pBookkeeping->AddControlIdToDelete(
                r.leftEntryId.empty() ? r.versionLeftId : r.leftEntryId,
                r.rightEntryId.empty() ? r.versionRightId : r.rightEntryId);
            present[i] = present[j] = false;
            continue;
        }
        switch (strategy)
        {
        case kStrategyMerge:
            // Set once a pair has changed on both sides under this strategy. Transfer then starts
            // without asking about an empty book.
            m_bSkipEmptyBookQuestion = true;
            if (!r.leftDeleted && !r.rightDeleted)
            {
                present[j] = false;
                take(kActionMerge);
            }
            else if (rLeft && r.rightDeleted)
            {
                present[j] = false;
                take(kActionPhoneChanged);
            }
            else if (!rLeft && r.leftDeleted)
            {
                present[j] = false;
                take(kActionBookChanged);
            }
            else
            {
                // This row reports the deletion itself. It is dropped and its partner, the row of
                // the side that still has the contact, is taken on its own turn, so that
                // ApplyChange can copy the surviving contact again.
                present[i] = false;
            }
            break;
        case kStrategyBookWins:
            // The book's row is kept when the phone's version differs from the one recorded as
            // written. Say leftVersionW is 500 and leftModified 620: the phone changed too, its
            // row is dropped and the book's change goes ahead. If the phone's row comes first, the
            // branch below drops that one and the book's row is taken on its own turn.
            if (!rLeft && r.leftModified != r.leftVersionW)
            {
                present[j] = false;
                take(kActionBookChanged);
            }
            else if (!qLeft && q.leftModified != q.leftVersionW)
            {
                present[i] = false;
            }
            break;
        case kStrategyPhoneWins:
            m_bSkipEmptyBookQuestion = true;
            if (rLeft && r.rightModified != r.rightVersionW)
            {
                present[j] = false;
                take(kActionPhoneChanged);
            }
            else if (qLeft && q.rightModified != q.rightVersionW)
            {
                present[i] = false;
            }
            break;
        // Newer wins chooses nothing here. Row r is passed over without an action, and q, once it
        // has no later partner, is taken on its own turn for its side. ApplyChange then compares
        // the two modification times and may turn the direction round.
        default:
            break;
        }
    }

    std::vector<PimCompareEntry> fresh;
    if (!m_pCompareDB->CollectNewEntries(flags, fresh))
    {
        Log(u"CPimSyncExecutor::PerformCompare: the new entries could not be read");
        return false;
    }
    // Must run before the rows become actions: what it pairs is removed from the list and so is
    // not copied a second time.
    PairCopiesOfEarlierSyncs(fresh);
    for (PimCompareEntry& row : fresh)
    {
        const std::int32_t kind = row.fromLeftQuery != 0 ? kActionNewOnPhone : kActionNewInBook;
        act(std::move(row), kind);
    }

    m_actions.clear();
    if (m_pProvider->m_bAllContacts)
    {
        m_actions = std::move(working);
    }
    else
    {
        for (PimSyncAction& action : working)
        {
            // A side without an entry is passed to the filter as null, not as an empty id.
            const std::u16string* pcId =
                action.row.rightEntryId.empty() ? nullptr : &action.row.rightEntryId;
            const std::u16string* phoneId =
                action.row.leftEntryId.empty() ? nullptr : &action.row.leftEntryId;
            if (m_pHandler->MembershipFilter(pcId, phoneId))
            {
                m_actions.push_back(std::move(action));
            }
        }
    }
    if (CPIMRemainingTime* estimate = CPIMRemainingTime::GetInstance())
    {
        for (int kind = 0; kind < CPIMRemainingTime::kKinds; ++kind)
        {
            estimate->SetPlanned(static_cast<CPIMRemainingTime::Kind>(kind), planned[kind]);
        }
    }
    return true;
}

void CPimSyncExecutor::ReportCompareResult()
{
    m_nTotal = static_cast<std::int32_t>(m_actions.size());
    m_pOwner->SetTotalCount(m_nTotal);
    if (CPIMRemainingTime* estimate = CPIMRemainingTime::GetInstance())
    {
        // Starts the interval after which Transfer works out the remaining time anew.
        estimate->m_dwLastRefresh = platform::base::GetTickCount();
        m_pOwner->SetTimeValue(estimate->CalculateRemainingTime());
    }
    Log(u"CPimSyncExecutor:TotalCount:%d", m_nTotal);
}

// Both questions come before the first step, so a refusal leaves the contacts on both sides
// untouched by the transfer. A failed step ends it through StopAfterFailure, while a cancel only
// leaves the loop, and the work done so far is still settled and sent.
bool CPimSyncExecutor::Transfer()
{
    m_pOwner->SetPrepared();
    if (m_bAddressBookEmpty && !m_bSkipEmptyBookQuestion && !m_pOwner->AskToSyncIntoEmptyBook())
    {
        Log(u"CPimSyncExecutor::Transfer() the owner declined to sync into the empty book");
        return false;
    }
    if (m_nPairingsOfEmptyPhone > 0 && !m_actions.empty() &&
        !m_pOwner->AskToSyncFromEmptyPhone(m_nPairingsOfEmptyPhone))
    {
        Log(u"CPimSyncExecutor::Transfer() the owner declined to sync from the empty phone");
        return false;
    }
    for (const PimSyncAction& action : m_actions)
    {
        if (m_bIsCanceled)
        {
            Log(u"CPimSyncExecutor::Transfer() m_bIsCanceled!");
            break;
        }
        CPIMRemainingTime* estimate = CPIMRemainingTime::GetInstance();
        const DWORD now = platform::base::GetTickCount();
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFF000 to
        // 0x00000500 it is 0x1500, or 5376, and the estimate is refreshed.
        if (estimate && now - estimate->m_dwLastRefresh > 5000)
        {
            estimate->m_dwLastRefresh = now;
            m_pOwner->SetTimeValue(estimate->CalculateRemainingTime());
        }
        m_pOwner->SetCurrentItem(OperationOf(action.kind), 4);
        // A contact sent ahead is answered before any other step.
        if ((!SendsAhead(action) && !m_pHandler->SettleSentCopy()) || !Dispatch(action))
        {
            return StopAfterFailure();
        }
        // Counted at once, even if the phone has yet to answer for the contact. CountDone
        // subtracts those still open.
        ++m_nDispatched;
        CountDone();
    }
    // The last step may have been a contact sent ahead, with no later step to collect its answer.
    // It is settled here, before the membership pass.
    if (!m_pHandler->SettleSentCopy())
    {
        return StopAfterFailure();
    }
    CountDone();
    if (!m_pHandler->MembershipPass())
    {
        (void)m_pBookkeeping->ConfirmAnsweredCopies();
        m_pBookkeeping->KeepPendingAfterFailure();
        KeepDigests(false);
        return false;
    }
    // Both results are stored first, so the pairings are sent even when the confirmation failed.
    // Either failure still makes the whole transfer fail at the end.
    const bool confirmed = m_pBookkeeping->ConfirmAnsweredCopies();
    const bool sent = m_pBookkeeping->SendSyncControl();
    KeepDigests(sent && !m_bIsCanceled);
    // RefreshGroupMapping stands first in the chain so that it runs even if sending or confirming
    // failed.
    return m_pHandler->RefreshGroupMapping() && sent && confirmed;
}

// A book contact new to the phone: the handler sends it ahead.
bool CPimSyncExecutor::SendsAhead(const PimSyncAction& action)
{
    // As in AddNewEntity, fromLeftQuery decides the direction: zero means the row came from the
    // book.
    return (action.kind == kActionNewInBook || action.kind == kActionNewOnPhone) &&
           action.row.fromLeftQuery == 0;
}

// The steps done: those dispatched, less a contact still with the phone or
// one it did not take.
void CPimSyncExecutor::CountDone()
{
    // With 5 steps dispatched and 1 copy open, 4 are done; out of 8 in total that is 50 percent.
    // The owner is told only when the number has changed, and a total of zero is reported as 100
    // to avoid dividing by it.
    const std::int32_t done = m_nDispatched - m_pHandler->CopiesNotDone();
    if (done == m_nDone)
    {
        return;
    }
    m_nDone = done;
    m_pOwner->SetDoneCount(m_nDone);
    m_pOwner->SetProgress(m_nTotal > 0 ? m_nDone * 100.0 / m_nTotal : 100.0);
}

// A contact still with the phone is answered and paired, so that the next
// sync has its pairing; the changes stay cached.
bool CPimSyncExecutor::StopAfterFailure()
{
    (void)m_pHandler->SettleSentCopy();
    CountDone();
    (void)m_pBookkeeping->ConfirmAnsweredCopies();
    m_pBookkeeping->KeepPendingAfterFailure();
    KeepDigests(false);
    return false;
}

bool CPimSyncExecutor::Dispatch(const PimSyncAction& action)
{
    switch (action.kind)
    {
    case kActionNewInBook:
    case kActionNewOnPhone:
        return AddNewEntity(action.row);
    case kActionPhoneChanged:
    case kActionBookChanged:
        return ApplyChange(action.row);
    case kActionMerge:
        return ApplyMerge(action.row);
    // An unknown kind is passed over and counts as done, so it does not stop the transfer.
    default:
        return true;
    }
}

bool CPimSyncExecutor::AddNewEntity(const PimCompareEntry& r)
{
    // A row without the id of its new entry has nothing to copy and counts as a success, so the
    // steps after it still run.
    if (r.fromLeftQuery == 0)
    {
        return r.rightEntryId.empty() || m_pHandler->NewEntityFound(r.rightEntryId, false);
    }
    return r.leftEntryId.empty() || m_pHandler->NewEntityFound(r.leftEntryId, true);
}

// Decides anew from the row's versions, as a row can arrive here with both sides changed. A side
// that still has the version recorded as written (W) did not change, so the other side's change is
// carried over under any strategy. Otherwise the strategy must favour the change; if it does not,
// nothing is done and the step counts as a success.
bool CPimSyncExecutor::ApplyChange(const PimCompareEntry& r)
{
    const std::int32_t s = m_pProvider->m_lStrategy;
    if (r.fromLeftQuery != 0)
    {
        if (r.rightModified == r.rightVersionW || s == kStrategyPhoneWins ||
            (s == kStrategyNewerWins && r.leftModified > r.rightModified))
        {
            return m_pHandler->UpdateRight(r.leftEntryId, r.rightEntryId, r.versionLeftId,
                                           r.versionRightId, r.leftDeleted);
        }
        // With newer wins, leftModified 900 against rightModified 700 was handled above as the
        // phone's win. With 600 against 700, or with equal times, the book's contact is written to
        // the phone here.
        if (s == kStrategyNewerWins && !r.leftDeleted && !r.rightDeleted &&
            !r.leftEntryId.empty() && !r.rightEntryId.empty())
        {
            // The compare kept only this row of the pair: the book's version
            // is the larger, so its change wins instead of neither.
            return m_pHandler->UpdateLeft(r.rightEntryId, r.versionRightId, r.leftEntryId,
                                          r.versionLeftId, false);
        }
        // The phone's contact changed while the book's was deleted: a merge keeps the change. The
        // old pairing is dropped and the contact goes to the book as a new one.
        if (s == kStrategyMerge && r.rightDeleted && !r.leftEntryId.empty())
        {
            m_pBookkeeping->AddControlIdToDelete(r.versionLeftId, r.versionRightId);
            return m_pHandler->NewEntityFound(r.leftEntryId, true);
        }
        return true;
    }
    // The same rules seen from the book's side: its change goes to the phone if the phone's
    // version is still the recorded one, or if the strategy favours the book.
    if (r.leftModified == r.leftVersionW || s == kStrategyBookWins ||
        (s == kStrategyNewerWins && r.leftModified < r.rightModified))
    {
        return m_pHandler->UpdateLeft(r.rightEntryId, r.versionRightId, r.leftEntryId,
                                      r.versionLeftId, r.rightDeleted);
    }
    if (s == kStrategyMerge && r.leftDeleted && !r.rightEntryId.empty())
    {
        m_pBookkeeping->AddControlIdToDelete(r.versionLeftId, r.versionRightId);
        return m_pHandler->NewEntityFound(r.rightEntryId, false);
    }
    return true;
}

// What the next sync compares the book's contents with: the contents read
// now, less the changes not yet carried over (an incomplete transfer), and
// the contents this sync wrote.
void CPimSyncExecutor::KeepDigests(bool complete)
{
    CSyncControlCache* cache = m_pBookkeeping->Cache();
    if (!cache)
    {
        return;
    }
    CSyncControlCache::Digests kept;
    for (const std::u16string& id : m_bookIds)
    {
        const auto stored = m_storedDigests.find(id);
        // If the stored digest is A, the content now gives B and the transfer broke off, A is
        // kept, so the next sync finds the difference again. Keeping B would hide a change that
        // may never have reached the phone.
        kept[id] = complete || !m_changedContent.count(id) || stored == m_storedDigests.end()
                       ? m_pAddrBook->ReadDigest(id)
                       : stored->second;
    }
    // Comes after the loop so that the contents written by this sync replace what the loop took
    // for the same ids. It also adds contacts that were not in the book when it was read.
    for (const auto& [id, digest] : m_pAddrBook->Written())
    {
        kept[id] = digest;
    }
    // A failure here is only logged and does not change the result of the transfer.
    if (!cache->SaveDigests(kept))
    {
        Log(u"KeepDigests: the contents of this sync could not be kept");
    }
}

CSmartPtr<ws::CSyncControlItemA>
CPimSyncExecutor::RecordedPairingOfBookContact(const std::u16string& pcId) const
{
    CSmartPtr<ws::CSyncControlItemACol> items =
        m_syncControlItems ? m_syncControlItems->GetSyncControlItem() : nullptr;
    if (!items)
    {
        return nullptr;
    }
    for (auto it = items->begin(); it != items->end(); ++it)
    {
        CSmartPtr<ws::CSyncControlItemA> item = *it;
        // The remote id is the book's. A pairing without RemoteVersionR is passed over, because
        // the caller needs that version to stand in for the unreadable contact's own.
        if (item->IsValidRemoteEntryID() && item->GetRemoteEntryID() == pcId &&
            item->IsValidRemoteVersionR())
        {
            return item;
        }
    }
    return nullptr;
}

// A sync that lost pairings (killed between a copy and the keeping of its
// pairing, or its cache lost while the phone had refused them) left both
// contacts of each unpaired; copied again, each would be there twice. Each
// copy names the contact it was made from: a phone copy of a PC contact in
// sSync1, a PC copy of a phone contact by that contact's LID.
void CPimSyncExecutor::PairCopiesOfEarlierSyncs(std::vector<PimCompareEntry>& fresh)
{
    std::unordered_map<std::u16string, std::size_t> newInBook;
    std::unordered_map<std::u16string, std::size_t> newOnPhone;
    for (std::size_t i = 0; i < fresh.size(); ++i)
    {
        if (fresh[i].fromLeftQuery == 0)
        {
            newInBook[fresh[i].rightEntryId] = i;
        }
        else
        {
            newOnPhone[fresh[i].leftEntryId] = i;
        }
    }
    std::vector<bool> paired(fresh.size(), false);
    const auto pair = [&](const std::u16string& lid, const std::u16string& pcId)
    {
        const auto phone = newOnPhone.find(lid);
        const auto book = newInBook.find(pcId);
        // Both contacts must be new in this compare and still free. If two phone contacts name the
        // same PC contact, the first one met gets it and the other stays in the list as a new
        // contact.
        if (phone == newOnPhone.end() || book == newInBook.end() || paired[phone->second] ||
            paired[book->second])
        {
            return;
        }
        Log(u"PairCopiesOfEarlierSyncs: %s and %s are one contact", lid.c_str(), pcId.c_str());
        // The versions read in this sync are recorded, so the next compare starts from the present
        // state of both. The contents are neither compared nor merged here.
        m_pBookkeeping->AppendItemToAdd(
            CSyncBookkeeping::NewPairing(lid, m_phoneVersions[lid], pcId, m_bookVersions[pcId]));
        paired[phone->second] = paired[book->second] = true;
    };
    for (const auto& [lid, pcId] : m_phoneCopies)
    {
        pair(lid, pcId);
    }
    // Many pairs may already be made by the loop above; the test on paired keeps them from being
    // recorded twice.
    for (const auto& [pcId, lid] : m_bookCopies)
    {
        pair(lid, pcId);
    }
    std::vector<PimCompareEntry> unpaired;
    for (std::size_t i = 0; i < fresh.size(); ++i)
    {
        if (!paired[i])
        {
            unpaired.push_back(std::move(fresh[i]));
        }
    }
    fresh = std::move(unpaired);
}

bool CPimSyncExecutor::ApplyMerge(const PimCompareEntry& r)
{
    // PerformCompare plans a merge only when neither side is marked deleted, so no deletion has to
    // be handled here.
    return m_pHandler->UpdateForMerge(r.leftEntryId, r.rightEntryId);
}
