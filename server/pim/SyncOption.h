#pragma once

// The sync options of one profile, per data type (table tSyncOption: a
// group option and eight option words), the albums chosen for sync per data
// type (tSyncAlbum), and two read-only views of the album database's tables
// in the same file: the profile's synced albums and synced podcast files.
// The store gives the data types and option words no meaning.

#include "server/pim/PimDataAccess.h"
#include "server/pim/PlanwellDispatch.h"

class CSyncOption
    : public CPimProfileDataAccess<platform::com::DispatchImpl<ISyncOption, kSyncOptionDispatch>>
{
public:
    using ComInterfaces =
        platform::com::InterfaceMap<ISyncOption, platform::com::Via<IDispatch, ISyncOption>>;

    [[nodiscard]] HRESULT GetSyncOption(LONG* plErrorID, LONG lType,
                                        tagSyncOptions* pSyncOptions) override;
    [[nodiscard]] HRESULT UpdateSyncOption(LONG* plErrorID, LONG lType,
                                           tagSyncOptions* pSyncOptions) override;
    [[nodiscard]] HRESULT GetSyncAlbums(LONG* plErrorID, LONG lType, LONG* plNum,
                                        SAFEARRAY** ppSyncAlbums) override;
    [[nodiscard]] HRESULT AddSyncAlbum(LONG* plErrorID, LONG lType,
                                       tagSyncAlbumItem* pSyncAlbum) override;
    [[nodiscard]] HRESULT RemoveSyncAlbum(LONG* plErrorID, LONG lType, BSTR bstrAlbum) override;
    [[nodiscard]] HRESULT ClearSyncAlbums(LONG* plErrorID, LONG lType) override;
    [[nodiscard]] HRESULT GetSyncedAlbums(LONG* plErrorID, LONG* plNum,
                                          SAFEARRAY** ppSyncedAlbums) override;
    [[nodiscard]] HRESULT GetSyncedPodcasts(LONG* plErrorID, LONG* plNum,
                                            SAFEARRAY** ppSyncedPodcasts) override;

private:
    // " WHERE [ProfileID] = '...' AND [SyncDataType] = '...'"
    CPimSql& OfType(CPimSql& sql, LONG lType) const;
};
