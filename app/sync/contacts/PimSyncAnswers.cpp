// The checks of the phone's answers before the compare is given any of
// them: a contacts sync must not pair, copy or delete by ids that name
// other records than their own. What a wrong answer left recorded in an
// earlier sync is mended where the phone, asked again, tells the right one.

#include "app/sync/contacts/ContactConventions.h"
#include "app/sync/contacts/PimSyncExecutor.h"
#include "app/sync/contacts/PimSyncShared.h"

#include <algorithm>
#include <unordered_map>

using Cirrowisp::ContactsService;

// The phone's answers name the records they describe, or the compare would
// pair, copy and delete the wrong contacts: every pairing is one this PC
// sent (or one whose contacts name each other, or one the phone names
// again when asked, where the record of them is behind), and no phone
// contact names a PC contact the pairings give to another one, unless the
// phone, asked for that contact, confirms it and nothing confirms the
// pairing: that pairing was recorded from a wrong answer, and it is mended.
bool CPimSyncExecutor::AnswersAgree()
{
    std::unordered_map<std::u16string, std::vector<std::u16string>> pairedWith;
    CSyncBookkeeping::Pairings named;
    bool unexplained = false;
    CSmartPtr<ws::CSyncControlItemACol> items =
        m_syncControlItems ? m_syncControlItems->GetSyncControlItem() : nullptr;
    if (items)
    {
        for (auto it = items->begin(); it != items->end(); ++it)
        {
            CSmartPtr<ws::CSyncControlItemA> item = *it;
            if (!item->IsValidLocalEntryID() || !item->IsValidRemoteEntryID())
            {
                continue;
            }
            const std::u16string& lid = item->GetLocalEntryID();
            const std::u16string& pcId = item->GetRemoteEntryID();
            pairedWith[pcId].push_back(lid);
            named.emplace(lid, pcId);
            if (!m_pBookkeeping->SentPairing({lid, pcId}) && !NameEachOther(lid, pcId))
            {
                Log(u"AnswersAgree: the phone names the pairing of %s and %s, never sent",
                    lid.c_str(), pcId.c_str());
                unexplained = true;
            }
        }
    }
    if (unexplained && !m_pBookkeeping->RecordBehindPhone(named))
    {
        return RefuseAnswer(m_pOwner, u"GetSyncControl");
    }
    for (const auto& [lid, pcId] : m_phoneCopies)
    {
        const auto paired = pairedWith.find(pcId);
        if (m_phoneVersions.count(lid) > 0 && paired != pairedWith.end() &&
            std::find(paired->second.begin(), paired->second.end(), lid) == paired->second.end())
        {
            Log(u"AnswersAgree: the phone's contact %s names %s, paired with another", lid.c_str(),
                pcId.c_str());
            if (!MendPairingOf(lid, pcId, paired->second))
            {
                return RefuseAnswer(m_pOwner, u"GetMetaDataOfRawContacts");
            }
        }
    }
    return true;
}

bool CPimSyncExecutor::NameEachOther(const std::u16string& lid, const std::u16string& pcId) const
{
    const auto phoneNames = m_phoneCopies.find(lid);
    const auto bookNames = m_bookCopies.find(pcId);
    return (phoneNames != m_phoneCopies.end() && phoneNames->second == pcId) ||
           (bookNames != m_bookCopies.end() && bookNames->second == lid);
}

bool CPimSyncExecutor::MendPairingOf(const std::u16string& lid, const std::u16string& pcId,
                                     const std::vector<std::u16string>& pairedLids)
{
    // The list may be the wrong one: the phone is asked for that contact.
    CSmartPtr<ws::CPSRawContact> contact =
        ContactsService::GetRawContact(&m_client, ParseInt64(lid.c_str()), true, nullptr);
    CSmartPtr<ws::CMetadata_Nillable> metadata = contact ? contact->GetMetadata() : nullptr;
    if (!metadata || !metadata->IsValidSSync1() || metadata->GetSSync1() != pcId ||
        (metadata->IsValidIDeleted() && metadata->GetIDeleted() != 0))
    {
        Log(u"MendPairingOf: asked again, the phone's contact %s is no copy of %s", lid.c_str(),
            pcId.c_str());
        return false;
    }
    for (const std::u16string& paired : pairedLids)
    {
        if (m_phoneVersions.count(paired) > 0 && NameEachOther(paired, pcId))
        {
            // Both are copies of the PC contact: the pairing stands, the
            // other is a contact of the phone's own.
            Log(u"MendPairingOf: %s stays paired with %s", pcId.c_str(), paired.c_str());
            return true;
        }
    }
    CSmartPtr<ws::CSyncControlItemACol> items = m_syncControlItems->GetSyncControlItem();
    bool moved = false;
    for (int i = items->GetCount() - 1; i >= 0; --i)
    {
        CSmartPtr<ws::CSyncControlItemA> item = items->Item(i);
        if (!item->IsValidLocalEntryID() || !item->IsValidRemoteEntryID() ||
            item->GetRemoteEntryID() != pcId)
        {
            continue;
        }
        Log(u"MendPairingOf: the pairing of %s with %s goes for one with %s", pcId.c_str(),
            item->GetLocalEntryID().c_str(), lid.c_str());
        m_pBookkeeping->AddControlIdToDelete(item->GetLocalEntryID(), pcId);
        if (moved)
        {
            items->Remove(i);
            continue;
        }
        // The mended pairing keeps the versions recorded, so the compare
        // sees what changed since on either side.
        item->SetLocalEntryID(lid);
        CSmartPtr<ws::CSyncControlItemA> mended = CSyncBookkeeping::NewPairing(
            lid, item->IsValidLocalVersionW() ? item->GetLocalVersionW() : 0, pcId,
            item->IsValidRemoteVersionW() ? item->GetRemoteVersionW() : 0);
        m_pBookkeeping->AppendItemToAdd(mended);
        moved = true;
    }
    return true;
}

// A member of a phone group is a contact the phone lists.
bool CPimSyncExecutor::GroupMembersListed()
{
    for (const PhoneGroupInfo& group : m_pProvider->m_phoneGroups)
    {
        for (std::int64_t member : group.members)
        {
            if (m_listedLids.count(member) == 0)
            {
                Log(u"GroupMembersListed: group %s names %s, not listed",
                    FormatInt64(group.rowId).c_str(), FormatInt64(member).c_str());
                return RefuseAnswer(m_pOwner, u"GetRawContactMetaDatasInGroup");
            }
        }
    }
    return true;
}
