#pragma once

// The rows of the table tAlbum, one per synced album of a profile. The
// object keeps no rows between calls; see CMMDataAccess for its checks.

#include "server/crateware/CratewareDispatch.h"
#include "server/crateware/MMDataAccess.h"

class CAlbum : public CMMDataAccess, public platform::com::DispatchImpl<IAlbum, kAlbumDispatch>
{
public:
    using ComInterfaces =
        platform::com::InterfaceMap<IAlbum, platform::com::Via<IDispatch, IAlbum>>;

    HRESULT SetCratewareAccess(ICratewareAccess* pCratewareAccess) override
    {
        return SetCratewareAccessImpl(pCratewareAccess);
    }
    // The profile is carried by the records and conditions themselves.
    HRESULT SetProfileID(BSTR) override { return S_OK; }
    HRESULT GetAlbumByPath(BSTR bstrPathOnPc, BSTR bstrPathOnDevice, ULONG* plNum,
                           SAFEARRAY** ppDBAlbumInfo) override;
    HRESULT AddAlbum(DBAlbumInfo* pDBAlbumInfo, BSTR* pbstrAlbumID) override;
    HRESULT ModifyAlbum(BSTR bstrAlbumID, DBAlbumInfo* pDBAlbumInfo) override;
    HRESULT DeleteAlbum(BSTR bstrAlbumID) override;
    HRESULT GetAlbumBySQL(BSTR bstrSQLPart, BSTR bstrConditon, ULONG* plNum,
                          SAFEARRAY** ppDBAlbumInfo) override;
};
