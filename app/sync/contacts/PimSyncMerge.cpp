// The step for a pairing changed on both sides: both records merged, or,
// when they disagree, both kept as two contacts on each side.

#include "app/settings/SyncMgtLogger.h"
#include "app/sync/contacts/ContactMerge.h"
#include "app/sync/contacts/PimSyncActionHandler.h"
#include "app/sync/contacts/SyncMetadata.h"
#include "platform/base/time.h"

using Cirrowisp::ContactsService;

bool CPimSyncActionHandler::UpdateForMerge(const std::u16string& phoneId,
                                           const std::u16string& pcId)
{
    const DWORD start = platform::base::GetTickCount();
    if (Ledgerline::ILogger* logger = GetSyncMgtLogger())
    {
        logger->Debug(u"UpdateForMerge");
    }
    if (phoneId.empty() || pcId.empty())
    {
        return true;
    }
    const std::int64_t lid = ParseInt64(phoneId.c_str());
    CSmartPtr<ws::CPSRawContact> phone;
    if (!FetchPhoneContact(lid, &phone))
    {
        return false;
    }
    if (!phone || !phone->GetMetadata())
    {
        return true;
    }
    CSmartPtr<ws::CPSRawContact> pc = GetAddressBookRawContact(m_pBook, pcId);
    if (!pc)
    {
        return true;
    }
    // What the book could not take of the phone contact is on the phone
    // alone: the merge keeps it, as it keeps what one side alone has, and a
    // number the phone's user deleted meanwhile stays deleted.
    m_bGroupCallFailed = false;
    const Translation groups = MergedMemberships(pcId, phone);
    if (m_bGroupCallFailed)
    {
        return false;
    }
    RecordContactHistory(phone, 3);
    CSmartPtr<ws::CPSRawContact> firstWins;
    CSmartPtr<ws::CPSRawContact> secondWins;
    CSmartPtr<ws::CPSRawContact> merged;
    const bool conflict = ConflictCompare(firstWins, secondWins, pc, phone, merged);
    CSmartPtr<ws::CPSRawContact> pairRecord = conflict ? firstWins : merged;
    if (!pairRecord || (conflict && !secondWins))
    {
        return true;
    }
    KindedNumbers notTaken;
    const std::int64_t pcVersion =
        UpdateAddressBookContact(m_pBook, pcId, pairRecord, true, groups.pcGroups, &notTaken);
    if (pcVersion != 0)
    {
        m_pBookkeeping->KeepNumbers(phoneId, pairRecord, notTaken);
    }
    CSmartPtr<ws::CMetadata_Nillable> metadata = BuildSyncMetadata(pcId, pcVersion);
    metadata->SetLID(lid);
    pairRecord->SetMetadata(metadata);
    pairRecord->SetGroupMemberships(groups.memberships);
    const DWORD update = platform::base::GetTickCount();
    CSmartPtr<ws::CLastVersionOfContact> version =
        ContactsService::UpdateRawContact(m_pClient, true, pairRecord, nullptr);
    m_dwUpdateEntryTime += platform::base::GetTickCount() - update;
    if (!CheckServiceResult())
    {
        return false;
    }
    const std::int64_t phoneVersion = version ? ParseInt64(version->GetText().c_str()) : 0;
    // The pair is written on both sides: its pairing goes before the second
    // contact is tried, so a failure there leaves the pair as merged (the
    // next sync does not merge it again and make a second copy) and the
    // book's copy of the second contact unpaired, to go to the phone then.
    m_pBookkeeping->UpdatePairing(phoneId, pcId, phoneVersion, pcVersion);
    if (conflict)
    {
        std::u16string newPcId;
        KindedNumbers extraNotTaken;
        const std::int64_t newPcVersion =
            AddAddressBookContact(m_pBook, secondWins, groups.pcGroups, &newPcId, &extraNotTaken);
        secondWins->SetMetadata(BuildSyncMetadata(newPcId, newPcVersion));
        secondWins->SetGroupMemberships(groups.memberships);
        const DWORD add = platform::base::GetTickCount();
        CSmartPtr<ws::CPSRawContactMetaData> stored =
            ContactsService::AddRawContact(m_pClient, secondWins, nullptr);
        m_dwNewEntryTime += platform::base::GetTickCount() - add;
        if (!CheckServiceResult())
        {
            return false;
        }
        if (!newPcId.empty() && stored && stored->IsValidLID() && stored->IsValidIVersion())
        {
            m_pBookkeeping->KeepNumbers(FormatInt64(stored->GetLID()), secondWins, extraNotTaken);
            m_pBookkeeping->AppendAnsweredCopy(CSyncBookkeeping::NewPairing(
                FormatInt64(stored->GetLID()), stored->GetIVersion(), newPcId, newPcVersion));
        }
    }
    if (m_bSelectedGroupsOnly)
    {
        MarkPairHandled(phoneId);
    }
    Elapsed(CPIMRemainingTime::kMerges, start);
    return true;
}
