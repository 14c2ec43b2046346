#pragma once

// The calendar categories of one profile (table tEventCategory): a name, a
// colour, whether the category takes part in sync and whether it is
// selected (the selected ones decide which events GetAllSelectedEvents
// returns). GetNumOfEventCategories fills a cache from which
// GetEventCategoryByIndex answers.

#include "server/pim/PimDataAccess.h"
#include "server/pim/PlanwellDispatch.h"

class CEventCategoryAccess
    : public CPimProfileDataAccess<
          platform::com::DispatchImpl<IEventCategoryAccess, kEventCategoryAccessDispatch>>
{
public:
    using ComInterfaces =
        platform::com::InterfaceMap<IEventCategoryAccess,
                                    platform::com::Via<IDispatch, IEventCategoryAccess>>;

    CEventCategoryAccess() { SendTrace("CEventCategoryAccess::CEventCategoryAccess.[ENTER]"); }
    ~CEventCategoryAccess() { SendTrace("CEventCategoryAccess::~CEventCategoryAccess.[ENTER]"); }

    [[nodiscard]] HRESULT GetNumOfEventCategories(LONG* plErrorID,
                                                  LONG* plNumOfEventCategories) override;
    [[nodiscard]] HRESULT
    GetEventCategoryByIndex(LONG* plErrorID, LONG lIndex,
                            tagEventCategoryInfo* pEventCategoryInfo) override;
    [[nodiscard]] HRESULT GetAllEventCategories(LONG* plErrorID, LONG* plNum,
                                                SAFEARRAY** ppEventCategoryInfo) override;
    [[nodiscard]] HRESULT AddEventCategory(LONG* plErrorID,
                                           tagEventCategoryInfo* pEventCategoryInfo,
                                           BSTR* pbstrEventCategoryID) override;
    [[nodiscard]] HRESULT DeleteEventCategoryByID(LONG* plErrorID,
                                                  BSTR bstrEventCategoryID) override;
    [[nodiscard]] HRESULT
    ModifyEventCategoryByID(LONG* plErrorID, BSTR bstrEventCategoryID,
                            tagEventCategoryInfo* pEventCategoryInfo) override;

private:
    CPimSql CategoryQuery() const;

    CPimRecordCache<tagEventCategoryInfo> m_cache;
};
