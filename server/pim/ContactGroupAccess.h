/*
 * Declares the COM object that lists, adds, changes and deletes contact groups. Reading by index
 * takes two steps, first the count and then the single records, while GetAllContactGroups gets
 * everything in one call and needs no earlier one. Putting contacts into groups is not done here
 * but through IContactAccess.
 */
#pragma once

// The contact groups of one profile (table tContactGroup) and, when a group
// goes, its memberships (tContactGroupMap). GetNumOfContactGroups fills a
// cache from which GetContactGroupByIndex answers. A group's photo and
// ringtone are not stored.

#include "server/pim/PimDataAccess.h"
#include "server/pim/PlanwellDispatch.h"

class CContactGroupAccess
    : public CPimProfileDataAccess<
          platform::com::DispatchImpl<IContactGroupAccess, kContactGroupAccessDispatch>>
{
public:
    using ComInterfaces =
        platform::com::InterfaceMap<IContactGroupAccess,
                                    platform::com::Via<IDispatch, IContactGroupAccess>>;

    CContactGroupAccess() { SendTrace("CContactGroupAccess::CContactGroupAccess.[ENTER]"); }
    ~CContactGroupAccess() { SendTrace("CContactGroupAccess::~CContactGroupAccess.[ENTER]"); }

    [[nodiscard]] HRESULT GetNumOfContactGroups(LONG* plErrorID,
                                                LONG* plNumOfContactGroups) override;
    [[nodiscard]] HRESULT GetContactGroupByIndex(LONG* plErrorID, LONG lIndex,
                                                 tagContactGroupInfo* pContactGroupInfo) override;
    [[nodiscard]] HRESULT GetAllContactGroups(LONG* plErrorID, LONG* plNum,
                                              SAFEARRAY** ppContactGroupInfo) override;
    [[nodiscard]] HRESULT AddContactGroup(LONG* plErrorID, tagContactGroupInfo* pContactGroupInfo,
                                          BSTR* pbstrContactGroupID) override;
    [[nodiscard]] HRESULT DeleteContactGroupByID(LONG* plErrorID, BSTR bstrContactGroupID) override;
    [[nodiscard]] HRESULT DeleteAllContactGroups(LONG* plErrorID) override;
    [[nodiscard]] HRESULT ModifyContactGroupByID(LONG* plErrorID, BSTR bstrContactGroupID,
                                                 tagContactGroupInfo* pContactGroupInfo) override;

private:
    // The one place that says which groups belong to the profile; counting and listing both use
    // it, so they cannot come to differ in their filter.
    CPimSql GroupQuery() const;

    // Filled by the count and not touched by add, modify or delete. A client that deletes a group
    // while walking by index goes on seeing the old set until it counts again.
    CPimRecordCache<tagContactGroupInfo> m_cache;
};
