// The group memberships of the contacts a contacts sync writes: translated
// between the phone's group row ids and the book's groups, filtered to the
// chosen groups when only those are synced, and checked again after the
// transfer for the pairings no step touched.

#include "app/sync/contacts/ContactConventions.h"
#include "app/sync/contacts/PimSyncActionHandler.h"
#include "app/sync/contacts/PimSyncShared.h"
#include "app/sync/contacts/RawContactCopy.h"
#include "app/sync/contacts/SyncMetadata.h"
#include "platform/base/time.h"

#include <algorithm>
#include <unordered_set>

using Cirrowisp::ContactsService;

namespace
{
// The phone group row ids of a contact's memberships.
std::vector<std::int64_t> RowIdsOf(CSmartPtr<ws::CPSRawContact> contact)
{
    // An empty list stands for a null contact, a contact without memberships and one whose rows
    // are all unset alike, so callers loop over the result without a null check.
    std::vector<std::int64_t> rows;
    CSmartPtr<ws::CGroupMemberships_Nillable> memberships =
        contact ? contact->GetGroupMemberships() : nullptr;
    CSmartPtr<ws::CPSGroupMembershipACol> items =
        memberships ? memberships->GetPSGroupMembership() : nullptr;
    if (!items)
    {
        return rows;
    }
    for (auto it = items->begin(); it != items->end(); ++it)
    {
        CSmartPtr<ws::CPSGroupMembershipA> item = *it;
        // A membership without a valid row id names no group that could be looked up, so it is
        // passed over.
        if (item->IsValidLGroupRowID())
        {
            rows.push_back(item->GetLGroupRowID());
        }
    }
    return rows;
}
} // namespace

// The wrapper is created with the first membership only. A contact for which nothing is added
// therefore keeps a null pointer, which a caller has to expect: MembershipPass puts an empty
// wrapper in its place.
void CPimSyncActionHandler::AddMembership(Memberships& memberships, std::int64_t rowId)
{
    if (!memberships)
    {
        memberships = ws::CGroupMemberships_Nillable::CreateInstance(u"groupMemberships_Nillable");
    }
    CSmartPtr<ws::CPSGroupMembershipA> item =
        ws::CPSGroupMembershipA::CreateInstance(u"PSGroupMembership");
    item->SetLGroupRowID(rowId);
    memberships->GetPSGroupMembership()->Add(item);
}

// Fills only pcGroups, for a contact going from the phone to the book; no group is filtered here,
// so bDropped is not touched.
CPimSyncActionHandler::Translation
CPimSyncActionHandler::PcGroupsForPhoneContact(CSmartPtr<ws::CPSRawContact> contact)
{
    Translation result;
    for (std::int64_t row : RowIdsOf(contact))
    {
        if (PimGroupEntry* entry = FindGroupByPhoneGroupId(row, true))
        {
            (void)EnsureGroupOnBothSides(entry);
            // The id itself decides, not the result of EnsureGroupOnBothSides: a group still
            // without a book id is left out and the remaining rows are translated all the same.
            if (!entry->pcGroupId.empty())
            {
                result.pcGroups.push_back(entry->pcGroupId);
            }
        }
    }
    return result;
}

// The opposite direction to PcGroupsForPhoneContact: it fills only memberships, which stays null
// when no group has a phone row.
CPimSyncActionHandler::Translation
CPimSyncActionHandler::PhoneMembershipsForPcContact(const std::u16string& pcId)
{
    Translation result;
    for (const std::u16string& id : PcGroupsOfContact(pcId))
    {
        if (PimGroupEntry* entry = FindGroupByPcGroupId(id, true))
        {
            (void)EnsureGroupOnBothSides(entry);
            if (!entry->phoneRowIds.empty())
            {
                // An entry can hold several phone rows for one group. The first stands for the
                // group wherever a membership is written, so rows 12 and 15 of one entry give a
                // single membership in row 12.
                AddMembership(result.memberships, entry->phoneRowIds.front());
            }
        }
    }
    return result;
}

// Fills both lists from the phone's memberships, so a caller can write the reduced set to either
// side. bDropped tells it that at least one group was left out, which an empty list alone would
// not show.
CPimSyncActionHandler::Translation
CPimSyncActionHandler::SelectedPcGroupsForPhoneContact(CSmartPtr<ws::CPSRawContact> contact)
{
    Translation result;
    for (std::int64_t row : RowIdsOf(contact))
    {
        PimGroupEntry* entry = FindGroupByPhoneGroupId(row, true);
        if (!entry)
        {
            // A row without an entry is skipped without setting bDropped: only a group that is
            // known and not kept counts as dropped.
            continue;
        }
        (void)ApplyGroupAction(entry);
        // Kept is asked after ApplyGroupAction has run on the entry; keep that order in each of
        // the filtering methods.
        if (Kept(entry))
        {
            if (!entry->pcGroupId.empty())
            {
                result.pcGroups.push_back(entry->pcGroupId);
            }
            if (!entry->phoneRowIds.empty())
            {
                AddMembership(result.memberships, entry->phoneRowIds.front());
            }
        }
        else
        {
            result.bDropped = true;
        }
    }
    return result;
}

// Works like SelectedPcGroupsForPhoneContact, starting from the book's groups. A group without an
// entry goes into neither list and does not set bDropped.
CPimSyncActionHandler::Translation
CPimSyncActionHandler::SelectedPhoneMembershipsForPcContact(const std::u16string& pcId)
{
    Translation result;
    for (const std::u16string& id : PcGroupsOfContact(pcId))
    {
        PimGroupEntry* entry = FindGroupByPcGroupId(id, false);
        if (!entry)
        {
            continue;
        }
        (void)ApplyGroupAction(entry);
        if (Kept(entry))
        {
            if (!entry->phoneRowIds.empty())
            {
                AddMembership(result.memberships, entry->phoneRowIds.front());
            }
            // The group is kept in the book even when it has no phone row, so pcGroups can be
            // longer than the memberships.
            result.pcGroups.push_back(id);
        }
        else
        {
            result.bDropped = true;
        }
    }
    return result;
}

// Builds the union of both sides' groups, the book's first. With the book contact in A and B and
// the phone contact in B and C, the result is A, B, C. It reports no failure itself:
// UpdateForMerge clears m_bGroupCallFailed before the call and tests it afterwards.
CPimSyncActionHandler::Translation
CPimSyncActionHandler::MergedMemberships(const std::u16string& pcId,
                                         CSmartPtr<ws::CPSRawContact> contact)
{
    Translation result;
    // Keyed by entry and not by id, because the two sides name the same group differently: a book
    // id here, a row id there.
    std::unordered_set<const PimGroupEntry*> seen;
    for (const std::u16string& id : PcGroupsOfContact(pcId))
    {
        PimGroupEntry* entry = FindGroupByPcGroupId(id, true);
        if (!entry)
        {
            continue;
        }
        (void)EnsureGroupOnBothSides(entry);
        if (!entry->phoneRowIds.empty())
        {
            AddMembership(result.memberships, entry->phoneRowIds.front());
        }
        // Needs no test for an empty id, unlike the phone loop below: this entry was found by its
        // book id.
        result.pcGroups.push_back(entry->pcGroupId);
        seen.insert(entry);
    }
    for (std::int64_t row : RowIdsOf(contact))
    {
        PimGroupEntry* entry = FindGroupByPhoneGroupId(row, true);
        // The insert both tests and records, so a group the book side already gave, or a second
        // row of the same entry, is not added again.
        if (!entry || !seen.insert(entry).second)
        {
            continue;
        }
        (void)EnsureGroupOnBothSides(entry);
        if (!entry->phoneRowIds.empty())
        {
            AddMembership(result.memberships, entry->phoneRowIds.front());
        }
        if (!entry->pcGroupId.empty())
        {
            result.pcGroups.push_back(entry->pcGroupId);
        }
    }
    return result;
}

// Either pointer may be null, which leaves that side out; with both null the answer is false. One
// ticked group on either side is enough. A side that does not pass is no refusal yet, as the other
// is still asked.
bool CPimSyncActionHandler::MembershipFilter(const std::u16string* pcId,
                                             const std::u16string* phoneLid)
{
    if (pcId)
    {
        bool known = false;
        for (const std::u16string& id : PcGroupsOfContact(*pcId))
        {
            if (const PimGroupEntry* entry = FindGroupByPcGroupId(id, false))
            {
                known = true;
                if (entry->bTicked)
                {
                    return true;
                }
            }
        }
        // The option speaks only for a contact with no known group. With the option on, a contact
        // in one known, unticked group does not pass here, while one without groups does.
        if (!known && m_pProvider->m_bOptionFlag)
        {
            return true;
        }
    }
    if (phoneLid)
    {
        bool known = false;
        for (std::int64_t row : PhoneGroupsOfContact(*phoneLid))
        {
            if (const PimGroupEntry* entry = FindGroupByPhoneGroupId(row, false))
            {
                known = true;
                if (entry->bTicked)
                {
                    return true;
                }
            }
        }
        if (!known && m_pProvider->m_bOptionFlag)
        {
            return true;
        }
    }
    return false;
}

// Takes the pair out of MembershipPass, which skips handled records; UpdateForMerge calls it once
// both sides are written. An id without a pairing changes nothing.
void CPimSyncActionHandler::MarkPairHandled(const std::u16string& phoneId)
{
    for (PairingRecord& record : m_pProvider->m_pairings)
    {
        if (record.phoneId == phoneId)
        {
            record.bHandled = true;
            return;
        }
    }
}

// Runs only when just the chosen groups are synced. It stops with false at the first failed group
// call, phone fetch or phone update; pairs written before that stay written.
bool CPimSyncActionHandler::MembershipPass()
{
    if (!m_bSelectedGroupsOnly)
    {
        return true;
    }
    m_bGroupCallFailed = false;
    for (const PairingRecord& record : m_pProvider->m_pairings)
    {
        if (record.bHandled)
        {
            continue;
        }
        std::unordered_set<const PimGroupEntry*> seen;
        // Both lists gather the kept groups of either side. If the book contact is in A and the
        // phone contact in C, both kept, a rewritten side gets A and C.
        PcGroupIds keptPc;
        Memberships keptMemberships;
        bool pcDropped = false;
        bool phoneDropped = false;
        auto take = [&](PimGroupEntry* entry, bool pcSide)
        {
            if (!entry || !seen.insert(entry).second)
            {
                return;
            }
            (void)ApplyGroupAction(entry);
            if (!Kept(entry))
            {
                (pcSide ? pcDropped : phoneDropped) = true;
                return;
            }
            if (!entry->pcGroupId.empty())
            {
                keptPc.push_back(entry->pcGroupId);
            }
            if (!entry->phoneRowIds.empty())
            {
                AddMembership(keptMemberships, entry->phoneRowIds.front());
            }
        };
        for (const std::u16string& id : PcGroupsOfContact(record.pcId))
        {
            take(FindGroupByPcGroupId(id, false), true);
        }
        for (std::int64_t row : PhoneGroupsOfContact(record.phoneId))
        {
            take(FindGroupByPhoneGroupId(row, true), false);
        }
        // Tested before anything of this pair is written, so a translation cut short by a failed
        // call does not replace real memberships.
        if (m_bGroupCallFailed)
        {
            return false;
        }
        if (!pcDropped && !phoneDropped)
        {
            continue;
        }
        // Zero means not written. The tests for a version above 0 further down rely on it, here
        // and for phoneVersion.
        std::int64_t pcVersion = 0;
        if (pcDropped)
        {
            if (CSmartPtr<ws::CPSRawContact> pc = GetAddressBookRawContact(m_pBook, record.pcId))
            {
                pcVersion = UpdateAddressBookContact(m_pBook, record.pcId, pc, true, keptPc);
            }
        }
        std::int64_t phoneVersion = 0;
        if (phoneDropped)
        {
            const std::int64_t lid = ParseInt64(record.phoneId.c_str());
            CSmartPtr<ws::CPSRawContact> phone;
            if (!FetchPhoneContact(lid, &phone))
            {
                return false;
            }
            // A fetch can succeed and still give no contact; the phone is then not written and
            // phoneVersion stays 0.
            if (phone)
            {
                CSmartPtr<ws::CPSRawContact> copy = CopyRawContact(phone);
                // CopyRawContact leaves memberships out, so they must be set here. When no group
                // is kept, the copy gets an empty wrapper instead of null.
                copy->SetGroupMemberships(keptMemberships
                                              ? keptMemberships
                                              : ws::CGroupMemberships_Nillable::CreateInstance(
                                                    u"groupMemberships_Nillable"));
                // The metadata is there even if the fetched contact had none, since CopyRawContact
                // creates it.
                copy->GetMetadata()->SetLID(ParseInt64(record.phoneId.c_str()));
                if (pcVersion > 0)
                {
                    copy->GetMetadata()->SetSSync2(FormatInt64(pcVersion));
                }
                const DWORD update = platform::base::GetTickCount();
                CSmartPtr<ws::CLastVersionOfContact> version =
                    ContactsService::UpdateRawContact(m_pClient, true, copy, nullptr);
                // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0
                // to 0x10 gives 32.
                m_dwUpdateEntryTime += platform::base::GetTickCount() - update;
                if (!CheckServiceResult())
                {
                    return false;
                }
                phoneVersion = version ? ParseInt64(version->GetText().c_str()) : 0;
            }
        }
        if (CSmartPtr<ws::CSyncControlItemA> item =
                m_pBookkeeping->FindSyncControlItem(record.phoneId, record.pcId))
        {
            // Only a side that was written and answered with a version gets new numbers; the other
            // keeps those it had.
            if (phoneVersion > 0)
            {
                item->SetLocalVersionR(phoneVersion);
                item->SetLocalVersionW(phoneVersion);
            }
            if (pcVersion > 0)
            {
                item->SetRemoteVersionR(pcVersion);
                item->SetRemoteVersionW(pcVersion);
            }
            m_pBookkeeping->AppendItemToUpdate(item);
        }
    }
    return true;
}
