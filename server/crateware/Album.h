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

    [[nodiscard]] HRESULT SetCratewareAccess(ICratewareAccess* pCratewareAccess) override
    {
        return SetCratewareAccessImpl(pCratewareAccess);
    }
    // The profile is carried by the records and conditions themselves.
    [[nodiscard]] HRESULT SetProfileID(BSTR) override { return S_OK; }
    [[nodiscard]] HRESULT GetAlbumByPath(BSTR bstrPathOnPc, BSTR bstrPathOnDevice, ULONG* plNum,
                                         SAFEARRAY** ppDBAlbumInfo) override;
    [[nodiscard]] HRESULT AddAlbum(DBAlbumInfo* pDBAlbumInfo, BSTR* pbstrAlbumID) override;
    [[nodiscard]] HRESULT ModifyAlbum(BSTR bstrAlbumID, DBAlbumInfo* pDBAlbumInfo) override;
    [[nodiscard]] HRESULT DeleteAlbum(BSTR bstrAlbumID) override;
    [[nodiscard]] HRESULT GetAlbumBySQL(BSTR bstrSQLPart, BSTR bstrConditon, ULONG* plNum,
                                        SAFEARRAY** ppDBAlbumInfo) override;
};
