// The playlist root's tree: the library list, its scan in batches, and the
// playlist files of the folder.

#include "lib/categories/model/ComFileSys.h"
#include "lib/categories/model/NodeIndex.h"
#include "lib/categories/model/Playlists.h"

// Climbs to the topmost category and accepts a library only as its first child; nullptr when there
// is none.
CPlaylists* CPlaylists::GetLibrary()
{
    CCategory* pTop = this;
    while (pTop->GetParentCategory() != nullptr)
    {
        pTop = pTop->GetParentCategory();
    }
    const std::vector<CCategory*>& top = pTop->GetCategoryArray();
    return !top.empty() && top.front()->IsLibrary() ? static_cast<CPlaylists*>(top.front())
                                                    : nullptr;
}

// A node that was already there isn't filed by folder again. Without a library the result is
// nullptr and pFound stays untouched.
CFileNode* CPlaylists::GetOrAddLibraryFile(const FileItemInfo& record, bool* pFound)
{
    CPlaylists* pLibrary = GetLibrary();
    if (pLibrary == nullptr)
    {
        return nullptr;
    }
    bool found = false;
    auto* pNode = static_cast<CFileNode*>(pLibrary->FindOrAddChild(record, false, &found));
    if (pNode != nullptr && !found)
    {
        pLibrary->AddToFolderCategory(pNode);
    }
    if (pFound != nullptr)
    {
        *pFound = found;
    }
    return pNode;
}

std::vector<CPlaylists*> CPlaylists::Playlists()
{
    std::vector<CPlaylists*> playlists;
    // Extern collections sit at the end and are cut off by their count: of 6 categories with 2
    // extern ones, indexes 0 to 3 are looked at. The count may not exceed the size, or the
    // unsigned subtraction wraps.
    const std::size_t end =
        m_ppCategories.size() - static_cast<std::size_t>(GetExternCollectionCount());
    for (std::size_t i = 0; i < end; ++i)
    {
        if (!m_ppCategories[i]->IsLibrary())
        {
            playlists.push_back(static_cast<CPlaylists*>(m_ppCategories[i]));
        }
    }
    return playlists;
}

CPlaylists* CPlaylists::MakeLibrary()
{
    FileItemInfo record;
    record.bFolder = true;
    record.strPath = m_szSourcePath;
    auto* pLibrary = static_cast<CPlaylists*>(FindOrAddChild(record, true, nullptr));
    if (pLibrary == nullptr)
    {
        return nullptr;
    }
    pLibrary->SetAutoSave(m_bAutoSave);
    pLibrary->SetLibrary(true);
    pLibrary->SetParam(3, &m_bFolderView);
    // The top folder's category has to exist before LoadFiles can bring in others, so that it gets
    // index 0.
    if (m_bFolderView)
    {
        pLibrary->ScanFolders();
    }
    pLibrary->LoadFiles();
    return pLibrary;
}

// Rebuilds the tree only on the root; other lists are just marked as loaded. With a batch limit, a
// root whose first category is loaded returns early even when force is set.
void CPlaylists::Update(bool force)
{
    if (IsExternCollection())
    {
        return;
    }
    if (IsRoot() && m_nParam13 > 0 && !m_ppCategories.empty() && m_ppCategories.front()->IsLoaded())
    {
        return;
    }
    if (m_bLoaded && !force)
    {
        return;
    }
    if (!IsRoot())
    {
        m_bLoaded = true;
        return;
    }
    ClearChildren();
    if (!m_bNoLibrary)
    {
        CPlaylists* pLibrary = MakeLibrary();
        if (pLibrary != nullptr && !pLibrary->IsLoaded())
        {
            // A batch limit stopped the scan; the playlists follow it.
            return;
        }
    }
    LoadCategories();
    m_bLoaded = true;
}

// Each file with the list's own extension becomes a child named without it: "Rock.m3u" with the
// extension ".m3u" gives "Rock".
void CPlaylists::LoadCategories()
{
    CComFileSys* pView = GetView();
    if (pView == nullptr || !IsRoot())
    {
        return;
    }
    CViewScan* pScan = pView->StartScan(GetPath(), 0, false);
    if (pScan == nullptr)
    {
        return;
    }
    FileItemInfo entry;
    while (pView->ScanNext(pScan, entry) == 0)
    {
        if (HasOwnExtension(entry.strName))
        {
            entry.strName.resize(entry.strName.size() - m_szPlaylistExt.size());
            if (auto* pPlaylist = static_cast<CPlaylists*>(FindOrAddChild(entry, true, nullptr)))
            {
                pPlaylist->SetAutoSave(m_bAutoSave);
                pPlaylist->LoadAttributes();
                pPlaylist->SetParam(7, m_szPlaylistExt.c_str());
                pPlaylist->LoadFiles();
            }
        }
        entry = FileItemInfo();
    }
    pView->EndScan(pScan);
}

// An earlier scan is closed first, as its open view scans would otherwise be lost with the frames.
void CPlaylists::StartLibraryScan()
{
    EndLibraryScan();
    m_pPendingScans.push_back({0, nullptr, m_szSourcePath});
    ScanLibraryBatch(true);
}

void CPlaylists::EndLibraryScan()
{
    for (LibraryScanFrame& frame : m_pPendingScans)
    {
        if (frame.pScan != nullptr && GetView() != nullptr)
        {
            GetView()->EndScan(frame.pScan);
        }
    }
    m_pPendingScans.clear();
}

// Walks the tree depth first with m_pPendingScans as the stack, working on the last frame. Phase 0
// adds the folder's files, phase 1 goes through its subfolders, then the frame is popped. When a
// batch fills up, frames and open scans stay as they are, so the next call goes on at the next
// entry. True means frames are left.
bool CPlaylists::ScanLibraryStep(bool recurse)
{
    CComFileSys* pView = GetView();
    if (pView == nullptr || m_pPendingScans.empty())
    {
        return false;
    }
    // Frames are reached by position: a step below may add frames.
    const std::size_t level = m_pPendingScans.size() - 1;
    FileItemInfo entry;
    if (m_pPendingScans[level].nPhase == 0)
    {
        if (m_pPendingScans[level].pScan == nullptr)
        {
            m_pPendingScans[level].pScan =
                pView->StartScan(m_pPendingScans[level].strFolder, 0, false);
        }
        while (m_pPendingScans[level].pScan != nullptr &&
               pView->ScanNext(m_pPendingScans[level].pScan, entry) == 0)
        {
            bool found = true;
            CBaseNode* pNode = nullptr;
            if (!entry.bHidden && IsSupportedFile(entry.strName))
            {
                pNode = FindOrAddChild(entry, false, &found);
            }
            entry = FileItemInfo();
            if (pNode == nullptr || found)
            {
                continue;
            }
            // Nodes the library already had don't reach this line, so a batch counts new files
            // only.
            if (m_nParam13 > 0)
            {
                ++m_nBatchCount;
            }
            AddToFolderCategory(static_cast<CFileNode*>(pNode));
            if (BatchFull())
            {
                return true;
            }
        }
        // The finished scan must be cleared, because phase 1 starts its own only while pScan is
        // null.
        if (m_pPendingScans[level].pScan != nullptr)
        {
            pView->EndScan(m_pPendingScans[level].pScan);
            m_pPendingScans[level].pScan = nullptr;
        }
        m_pPendingScans[level].nPhase = 1;
        if (BatchFull())
        {
            return true;
        }
    }
    if (m_pPendingScans[level].nPhase == 1)
    {
        if (recurse && m_pPendingScans[level].pScan == nullptr)
        {
            m_pPendingScans[level].pScan =
                pView->StartScan(m_pPendingScans[level].strFolder, 0, true);
        }
        while (recurse && m_pPendingScans[level].pScan != nullptr &&
               pView->ScanNext(m_pPendingScans[level].pScan, entry) == 0)
        {
            entry.strThirdPath.clear();
            std::u16string mapped;
            const bool take = !entry.bHidden && pView->GetPathByID(entry.strPath, mapped, true) &&
                              !IsHiddenItem(entry.strPath, mapped, entry.strName);
            const std::u16string folder = entry.strPath;
            entry = FileItemInfo();
            if (!take)
            {
                continue;
            }
            // The call below works off the new frame, which pops itself and so makes this frame
            // the last one again. If the batch fills first, the new frame stays on top and is
            // resumed before this one.
            m_pPendingScans.push_back({0, nullptr, folder});
            ScanLibraryStep(true);
            if (BatchFull())
            {
                return true;
            }
        }
        if (m_pPendingScans[level].pScan != nullptr)
        {
            pView->EndScan(m_pPendingScans[level].pScan);
            m_pPendingScans[level].pScan = nullptr;
        }
        m_pPendingScans[level].nPhase = 2;
    }
    m_pPendingScans.pop_back();
    return !m_pPendingScans.empty();
}

// A step of a resumed scan may finish the innermost folder alone, so with a limit the loop repeats
// until the stack is empty or enough new files came in: at a limit of 100 it goes on at 99 and
// stops at 100. The result is always true; m_bLoaded tells whether the scan is done.
bool CPlaylists::ScanLibraryBatch(bool recurse)
{
    m_nBatchCount = 0;
    do
    {
        const bool more = ScanLibraryStep(recurse);
        m_bLoaded = !more && m_pPendingScans.empty();
    } while (!m_bLoaded && m_nParam13 > 0 && m_nBatchCount < m_nParam13);
    m_nBatchCount = 0;
    return true;
}

// Advances a batched load by one call: restart rebuilds the library, further calls scan a batch
// each until it is loaded, and the last one reads the playlists. S_OK asks for another call;
// E_FAIL also marks the normal end.
HRESULT CPlaylists::ScanNextFolderInCache(bool restart)
{
    if (!IsRoot() || m_ppCategories.empty())
    {
        return E_FAIL;
    }
    if (restart)
    {
        ClearChildren();
        if (!m_bNoLibrary)
        {
            MakeLibrary();
        }
        return S_OK;
    }
    if (!m_ppCategories.front()->IsLoaded())
    {
        static_cast<CPlaylists*>(m_ppCategories.front())->ScanLibraryBatch(true);
        return S_OK;
    }
    LoadCategories();
    m_bLoaded = true;
    return E_FAIL;
}
