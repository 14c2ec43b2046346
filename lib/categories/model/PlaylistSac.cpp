/*
 * Fills a playlist folder's library from a cache database and refreshes that database in resumable
 * steps. Reading goes from Update through ScanCache into the library's file list; writing goes
 * from ScanNextFolderInCache through batches of ScanLibraryStep into the cache, without touching
 * the list. The root drives both, while the scan's stack of frames, its file count and its
 * completion flag are kept in the library object. A scan is started with restart set, continued by
 * further calls while they return S_OK, and shown by a forced Update.
 */
#include "lib/categories/model/PlaylistSac.h"

#include "lib/categories/model/CategoryHelpers.h"
#include "lib/categories/model/DBFileSys.h"
#include "lib/categories/model/WinFileSys.h"
#include "lib/common/PathHelpers.h"
#include "platform/base/debug_output.h"
#include "platform/base/text.h"

CPlaylistSac::CPlaylistSac(CComFileSys* pView, CNodeIndex* pIndex, std::u16string_view path)
    : CPlaylists(pView, pIndex, path)
{
}

// Frames hold raw scan pointers and do not end them themselves, so listings still open between
// batches have to be ended here, after the pending transaction.
CPlaylistSac::~CPlaylistSac()
{
    EndTransaction();
    EndFrames();
}

// A child borrows the cache view and takes the batch limit as they are at this moment, so both
// should be set on the root before the library is made.
CPlaylists* CPlaylistSac::NewChild(std::u16string_view path)
{
    auto* pChild = new CPlaylistSac(GetView(), GetIndex(), path);
    pChild->m_pCacheView = m_pCacheView;
    pChild->SetParam(13, &m_nParam13);
    return pChild;
}

bool CPlaylistSac::SetParam(int id, const void* value)
{
    if (value == nullptr)
    {
        return false;
    }
    switch (id)
    {
    // The view is borrowed, not owned. The const_cast is needed because parameters arrive as const
    // void*.
    case 0:
        m_pCacheView = const_cast<CDBFileSys*>(static_cast<const CDBFileSys*>(value));
        return true;
    case 14:
    {
        const auto* folder = static_cast<const WCHAR*>(value);
        return OpenCache(std::u16string_view(folder, platform::base::WideLength(folder)));
    }
    default:
        return CPlaylists::SetParam(id, value);
    }
}

bool CPlaylistSac::OpenCache(std::u16string_view folder)
{
    // The borrowed pointer is cleared before its target is freed, and the old cache view goes
    // before the source view it was given.
    m_pCacheView = nullptr;
    m_pOwnedCacheView.reset();
    m_pOwnedSourceView.reset();
    // A PC view of its own: the cache refreshes from the PC's folders.
    m_pOwnedSourceView = std::make_unique<CWinFileSys>();
    m_pOwnedCacheView = std::make_unique<CDBFileSys>();
    m_pCacheView = m_pOwnedCacheView.get();
    m_pCacheView->SetProperty(enumDBFileSysProperty_SourceView, m_pOwnedSourceView.get());
    // The filter comes from the first extension slot, so the extensions have to be set before
    // parameter 14.
    if (!m_szExtensions[0].empty())
    {
        m_pCacheView->SetProperty(enumDBFileSysProperty_Filter, m_szExtensions[0].c_str());
    }
    m_pCacheView->SetProperty(enumDBFileSysProperty_CacheFile,
                              JoinPath(folder, u"SacCache.Sac").c_str());
    return true;
}

// The library is recognised by its place: only the first category is looked at, and null is
// returned if that one is not a library.
CPlaylistSac* CPlaylistSac::Library()
{
    return !m_ppCategories.empty() && m_ppCategories.front()->IsLibrary()
               ? static_cast<CPlaylistSac*>(m_ppCategories.front())
               : nullptr;
}

// The library without a scan of the disk: its files come from the cache.
CPlaylistSac* CPlaylistSac::MakeLibrary()
{
    FileItemInfo record;
    record.bFolder = true;
    record.strPath = m_szSourcePath;
    auto* pLibrary = static_cast<CPlaylistSac*>(FindOrAddChild(record, true, nullptr));
    if (pLibrary == nullptr)
    {
        return nullptr;
    }
    pLibrary->SetLibrary(true);
    const BYTE folderView = IsFolderViewOn() ? 1 : 0;
    pLibrary->SetParam(3, &folderView);
    return pLibrary;
}

void CPlaylistSac::Update(bool force)
{
    if (IsExternCollection() || (m_bLoaded && !force))
    {
        return;
    }
    // Only the root does the work below; any other category just counts as loaded.
    if (GetParent() != nullptr)
    {
        m_bLoaded = true;
        return;
    }
    // The library object stays (its scan goes on); what it showed goes.
    if (CPlaylistSac* pLibrary = Library())
    {
        pLibrary->ClearChildren();
    }
    // Removes from the back, so the library at the front is reached last and kept. With a library
    // and three playlists the size goes from 4 to 1, without a library down to 0.
    while (m_ppCategories.size() > (Library() != nullptr ? 1u : 0u))
    {
        CCategory* pLast = m_ppCategories.back();
        DetachCategory(pLast);
        Destroy(pLast);
    }
    if (!IsNoLibrary())
    {
        CPlaylistSac* pLibrary = Library();
        if (pLibrary == nullptr)
        {
            pLibrary = MakeLibrary();
            if (pLibrary == nullptr || m_pCacheView == nullptr)
            {
                return; // the root stays unloaded without a cache
            }
        }
        pLibrary->ScanCache();
        if (IsFolderViewOn())
        {
            pLibrary->ScanFolders();
        }
    }
    LoadCategories();
    m_bLoaded = true;
}

bool CPlaylistSac::ScanCache()
{
    CComFileSys* pView = GetView();
    if (m_pCacheView == nullptr || pView == nullptr)
    {
        return false;
    }
    // Entries carry the path they are shown by.
    const BYTE extended = 1;
    m_pCacheView->SetProperty(enumDBFileSysProperty_Extended, &extended);
    CViewScan* pScan = m_pCacheView->StartScan(u"", 0, false);
    if (pScan == nullptr)
    {
        return false;
    }
    FileItemInfo entry;
    while (m_pCacheView->ScanNext(pScan, entry) == 0)
    {
        // An entry is shown only if the view can still resolve its folder, the folder is not
        // hidden and the file type is supported. Others are skipped but stay in the cache. AddFile
        // comes last in the condition, so back() is the entry just added.
        std::u16string folderId;
        std::u16string folderPath;
        if (pView->GetPathID(entry.strPath, folderId) &&
            pView->GetPathByID(folderId, folderPath, true) &&
            !IsHiddenItem(folderId, folderPath, NameOfPath(folderPath)) &&
            IsSupportedFile(entry.strName) && AddFile(&entry, nullptr))
        {
            m_ppFiles.back()->SetDisplayPath(entry.strThirdPath);
        }
        entry = FileItemInfo();
    }
    m_pCacheView->EndScan(pScan);
    m_bLoaded = true;
    return true;
}

void CPlaylistSac::EndFrames()
{
    for (Frame& frame : m_frames)
    {
        if (frame.pScan != nullptr && GetView() != nullptr)
        {
            GetView()->EndScan(frame.pScan);
        }
    }
    m_frames.clear();
}

// Does nothing when no transaction is open, so it can be called at any point. A commit that fails
// is rolled back, and the flag is cleared either way.
void CPlaylistSac::EndTransaction()
{
    if (m_bInTransaction && m_pCacheView != nullptr && !m_pCacheView->TransactionCommit())
    {
        m_pCacheView->TransactionRollback();
    }
    m_bInTransaction = false;
}

// One frame of the scan: the folder's files go to the cache, then each
// visible sub-folder is scanned the same way. True while the scan has more
// to do and stopped because the batch is full.
bool CPlaylistSac::ScanLibraryStep(bool recurse)
{
    CComFileSys* pView = GetView();
    if (pView == nullptr || m_frames.empty())
    {
        return false;
    }
    // An index and not a reference to the frame, because the push_back further down can move the
    // whole vector.
    const std::size_t level = m_frames.size() - 1;
    FileItemInfo entry;
    if (m_frames[level].nPhase == 0)
    {
        std::u16string shown;
        pView->GetPathByID(m_frames[level].strFolder, shown, true);
        shown = JoinPath(shown, u"");
        // A frame that stopped in the middle still has its listing open and goes on from there; a
        // new one is started only for a fresh frame.
        if (m_frames[level].pScan == nullptr)
        {
            m_frames[level].pScan = pView->StartScan(m_frames[level].strFolder, 0, false);
        }
        // The previous batch closed its transaction, so a resumed folder needs another one.
        if (!m_bInTransaction && m_pCacheView != nullptr)
        {
            m_bInTransaction = m_pCacheView->TransactionBegin();
        }
        while (m_frames[level].pScan != nullptr &&
               pView->ScanNext(m_frames[level].pScan, entry) == 0)
        {
            if (!entry.bHidden && IsSupportedFile(entry.strName) && m_pCacheView != nullptr)
            {
                // Preset to the folder's shown path plus the file name, then offered to the view
                // to put in its own form of the path.
                entry.strThirdPath = shown + entry.strName;
                pView->GetPathByID(entry.strPath, entry.strThirdPath, false);
                if (FAILED(m_pCacheView->AppendItemToCache(entry, 0)))
                {
                    NoteNotCached(entry.strPath);
                }
            }
            entry = FileItemInfo();
            // Every listed file counts, also one that is not cached.
            if (m_nParam13 > 0 && ++m_nBatchFiles >= m_nParam13)
            {
                return true;
            }
        }
        EndTransaction();
        if (m_frames[level].pScan != nullptr)
        {
            pView->EndScan(m_frames[level].pScan);
            m_frames[level].pScan = nullptr;
        }
        m_frames[level].nPhase = 1;
    }
    if (recurse && m_frames[level].pScan == nullptr)
    {
        m_frames[level].pScan = pView->StartScan(m_frames[level].strFolder, 0, true);
    }
    while (recurse && m_frames[level].pScan != nullptr &&
           pView->ScanNext(m_frames[level].pScan, entry) == 0)
    {
        std::u16string shown;
        const bool take = !entry.bHidden && pView->GetPathByID(entry.strPath, shown, true) &&
                          !IsHiddenItem(entry.strPath, shown, entry.strName);
        const std::u16string folder = entry.strPath;
        entry = FileItemInfo();
        if (!take)
        {
            continue;
        }
        m_frames.push_back({0, nullptr, folder});
        // Works on the frame just pushed. If it finishes, it has popped that frame and this level
        // is on top again; if the limit was reached, the frames stay stacked and each level
        // returns in turn.
        ScanLibraryStep(true);
        if (LimitReached())
        {
            return true;
        }
    }
    if (m_frames[level].pScan != nullptr)
    {
        pView->EndScan(m_frames[level].pScan);
        m_frames[level].pScan = nullptr;
    }
    m_frames.pop_back();
    // True when a parent frame is left, which happens when a resumed sub-folder is done before the
    // folders above it.
    return !m_frames.empty();
}

// Each step resumes the deepest open folder and, once that is popped, the next round carries on
// with its parent until the stack is empty or the batch is full. Without a limit a single step
// goes through the whole tree by recursion.
bool CPlaylistSac::ScanLibraryBatch(bool recurse)
{
    m_nBatchFiles = 0;
    do
    {
        const bool more = ScanLibraryStep(recurse);
        m_bScanComplete = !more && m_frames.empty();
    } while (!m_bScanComplete && m_nParam13 > 0 && !LimitReached());
    // Nothing of the database stays locked between batches.
    EndTransaction();
    m_nBatchFiles = 0;
    return true;
}

// Besides real failures, E_FAIL marks the end: once the library's scan is complete, the next call
// without restart brings folders and playlists up to date and returns it. A call without restart
// on an empty root begins a scan as well.
HRESULT CPlaylistSac::ScanNextFolderInCache(bool restart)
{
    if (GetParent() != nullptr)
    {
        return E_FAIL;
    }
    CPlaylistSac* pLibrary = Library();
    if (!restart && !m_ppCategories.empty())
    {
        if (pLibrary != nullptr && !pLibrary->m_bScanComplete)
        {
            pLibrary->ScanLibraryBatch(true);
            return S_OK;
        }
        if (IsFolderViewOn() && pLibrary != nullptr)
        {
            pLibrary->ScanFolders();
        }
        LoadCategories();
        return E_FAIL;
    }
    if (IsNoLibrary())
    {
        return S_OK;
    }
    if (pLibrary == nullptr && (pLibrary = MakeLibrary()) == nullptr)
    {
        return E_FAIL;
    }
    // What a cache it could not empty held is written over by the scan.
    if (m_pCacheView != nullptr && m_pCacheView->ClearContents(0, 2) != 0)
    {
        platform::base::OutputDebugStringA("Shelver: the playlist cache could not be emptied\n");
    }
    // What an earlier scan left open is closed before the new one starts, so that the stack holds
    // just the source folder in its file phase.
    pLibrary->EndTransaction();
    pLibrary->EndFrames();
    pLibrary->m_frames.push_back({0, nullptr, m_szSourcePath});
    pLibrary->m_bScanComplete = false;
    return S_OK;
}
