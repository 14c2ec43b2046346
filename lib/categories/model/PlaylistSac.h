#pragma once

// The cached playlist folder (".Sac"): a PLS playlist folder whose library
// is loaded from a cache database, "SacCache.Sac" in a folder the caller
// names, so an update shows the library of the last scan at once. A new
// scan runs in batches (ScanNextFolderInCache) and writes what it finds
// into the database, one transaction per folder and batch, keeping its
// folder listings open between batches; it shows at the next Update. The
// root owns the cache view and the PC view the cache view refreshes from;
// every category of the tree shares them.

#include "lib/categories/model/Playlists.h"

#include <memory>
#include <vector>

class CDBFileSys;
class CWinFileSys;

class CPlaylistSac final : public CPlaylists
{
public:
    CPlaylistSac(CComFileSys* pView, CNodeIndex* pIndex, std::u16string_view path);
    ~CPlaylistSac() override;

    void Update(bool force) override;
    // 0: the shared cache view; 14: opens the cache in the folder named.
    bool SetParam(int id, const void* value) override;
    HRESULT ScanNextFolderInCache(bool restart) override;

protected:
    CPlaylists* NewChild(std::u16string_view path) override;

private:
    struct Frame
    {
        int nPhase = 0; // 0 files, 1 sub-folders
        CViewScan* pScan = nullptr;
        std::u16string strFolder;
    };

    bool OpenCache(std::u16string_view folder);
    CPlaylistSac* Library();
    CPlaylistSac* MakeLibrary();
    bool ScanCache();
    bool ScanLibraryStep(bool recurse);
    bool ScanLibraryBatch(bool recurse);
    void EndFrames();
    bool LimitReached() const { return m_nParam13 > 0 && m_nBatchFiles >= m_nParam13; }
    void EndTransaction();

    CDBFileSys* m_pCacheView = nullptr;
    std::unique_ptr<CWinFileSys> m_pOwnedSourceView;
    std::unique_ptr<CDBFileSys> m_pOwnedCacheView;
    bool m_bScanComplete = false;
    std::vector<Frame> m_frames;
    INT32 m_nBatchFiles = 0;
    bool m_bInTransaction = false;
};
