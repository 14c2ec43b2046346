#pragma once

// The device profiles (table tProfile). Unlike the other access objects it
// is bound to no profile: it sees every row. GetNumOfProfiles fills a cache
// from which GetProfileByIndex answers; changes go straight to the database
// and leave the cache as it was.

#include "server/pim/PimDataAccess.h"
#include "server/pim/PlanwellDispatch.h"

class CProfileAccess : public CPimDataAccess,
                       public platform::com::DispatchImpl<IProfileAccess, kProfileAccessDispatch>
{
public:
    using ComInterfaces =
        platform::com::InterfaceMap<IProfileAccess, platform::com::Via<IDispatch, IProfileAccess>>;

    CProfileAccess() { SendTrace("CProfileAccess::CProfileAccess.[ENTER]"); }
    ~CProfileAccess() { SendTrace("CProfileAccess::~CProfileAccess.[ENTER]"); }

    [[nodiscard]] HRESULT SetPimStorekeep(LONG* plErrorID, IPimStorekeep* pPimStorekeep) override
    {
        return CPimDataAccess::SetPimStorekeep(plErrorID, pPimStorekeep);
    }
    [[nodiscard]] HRESULT GetNumOfProfiles(LONG* plErrorID, LONG* plNumOfProfiles) override;
    [[nodiscard]] HRESULT GetProfileByIndex(LONG* plErrorID, LONG lIndex,
                                            tagProfileInfo* pProfileInfo) override;
    [[nodiscard]] HRESULT GetAllProfiles(LONG* plErrorID, LONG* plNum,
                                         SAFEARRAY** ppProfileInfo) override;
    [[nodiscard]] HRESULT AddProfile(LONG* plErrorID, tagProfileInfo* pProfileInfo,
                                     BSTR* pbstrProfileID) override;
    [[nodiscard]] HRESULT DeleteProfileByID(LONG* plErrorID, BSTR bstrProfileID) override;
    [[nodiscard]] HRESULT ModifyProfileByID(LONG* plErrorID, BSTR bstrProfileID,
                                            tagProfileInfo* pProfileInfo) override;

private:
    CPimRecordCache<tagProfileInfo> m_cache;
};
