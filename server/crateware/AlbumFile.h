#pragma once

// The rows of the table tFile, one per file of an album with its name,
// object id, modification time and sync anchor on each side and the sync
// engine's flags and counters. The object keeps no rows between calls; see
// CMMDataAccess for its checks.

#include "server/crateware/CratewareDispatch.h"
#include "server/crateware/MMDataAccess.h"

class CAlbumFile : public CMMDataAccess,
                   public platform::com::DispatchImpl<IAlbumFile, kAlbumFileDispatch>
{
public:
    using ComInterfaces =
        platform::com::InterfaceMap<IAlbumFile, platform::com::Via<IDispatch, IAlbumFile>>;

    [[nodiscard]] HRESULT SetCratewareAccess(ICratewareAccess* pCratewareAccess) override
    {
        return SetCratewareAccessImpl(pCratewareAccess);
    }
    // The album ids in the records and conditions say whose files they are.
    [[nodiscard]] HRESULT SetProfileID(BSTR) override { return S_OK; }
    [[nodiscard]] HRESULT GetDBAlbumFileInfos(BSTR bstrSQLPart, ULONG* plNum,
                                              SAFEARRAY** ppFileInfo) override;
    [[nodiscard]] HRESULT AddDBAlbumFileInfo(DBAlbumFileInfo* pFileInfo,
                                             BSTR* pbstrFileID) override;
    [[nodiscard]] HRESULT DeleteDBAlbumFileInfoByID(BSTR bstrFileID) override;
    [[nodiscard]] HRESULT ModifyDBAlbumFileInfoByID(BSTR bstrFileID,
                                                    DBAlbumFileInfo* pFileInfo) override;
    [[nodiscard]] HRESULT DeleteDBAlbumFileInfoByAlbumID(BSTR bstrAlbumID) override;
    [[nodiscard]] HRESULT GetFileBySQL(BSTR bstrSQLPart, BSTR bstrConditon, ULONG* plNum,
                                       SAFEARRAY** ppFileInfo) override;
};
