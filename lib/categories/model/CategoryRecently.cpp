/*
 * Keeps a list of recently used files, newest first and cut to a limit, and stores it as a
 * playlist. The nodes are borrowed from the library, so this class only adds and removes pointers,
 * and it listens to the index to drop a pointer before it dangles. Loading replays the file from
 * oldest to newest through AttachChild, and saving writes the list back in that same order. The
 * modified, loading and unreadable flags decide when a save is due, held back or refused.
 */
#include "lib/categories/model/CategoryRecently.h"

#include "lib/categories/model/CategoryHelpers.h"
#include "lib/categories/model/ComFileSys.h"
#include "lib/categories/model/PlaylistCodec.h"
#include "lib/common/PathHelpers.h"
#include "platform/base/case.h"
#include "platform/base/text.h"

#include <algorithm>

CCategoryRecently::CCategoryRecently(CComFileSys* pView, CNodeIndex* pIndex,
                                     std::u16string_view path)
    : CCategory(pView, pIndex, path)
{
    SetTypeKey(u"PlaylistRecently");
    SetName(u"PlaylistRecently");
    SetPlaylistExt(u".rct");
    if (pIndex != nullptr)
    {
        pIndex->AddListener(this);
    }
}

CCategoryRecently::~CCategoryRecently()
{
    // Saving needs the entries, so it comes before the list is emptied. The list is emptied here
    // so that the base destructor finds no borrowed nodes.
    if (m_bModified && m_bAutoSave)
    {
        SaveChanges();
    }
    if (GetIndex() != nullptr)
    {
        GetIndex()->RemoveListener(this);
    }
    m_ppFiles.clear();
}

void CCategoryRecently::SetRecentLimit(int limit)
{
    // A negative limit counts as 0. Resizing cuts from the back, where the oldest entries are.
    m_nRecentLimit = std::max(limit, 0);
    if (m_ppFiles.size() > static_cast<std::size_t>(m_nRecentLimit))
    {
        m_ppFiles.resize(static_cast<std::size_t>(m_nRecentLimit));
        FileListChanged();
    }
}

void CCategoryRecently::Update(bool force)
{
    if (m_bLoaded && !force)
    {
        return;
    }
    ClearChildren();
    LoadFiles();
    m_bLoaded = true;
}

void CCategoryRecently::ClearChildren()
{
    // The entries belong to the library: only the list goes.
    m_ppFiles.clear();
    FileListChanged();
    CCategory::ClearChildren();
}

void CCategoryRecently::RemoveFileAt(int index)
{
    m_ppFiles.erase(m_ppFiles.begin() + index);
    FileListChanged();
}

// Returns the number of entries removed, 0 or 1. The flag is set before saving, so it stays set if
// the save fails; the save does not depend on automatic saving.
int CCategoryRecently::RemoveMedia(ItemID id)
{
    const auto it = std::find_if(m_ppFiles.begin(), m_ppFiles.end(),
                                 [id](const CFileNode* p) { return p->GetID() == id; });
    if (it == m_ppFiles.end())
    {
        return 0;
    }
    RemoveFileAt(static_cast<int>(it - m_ppFiles.begin()));
    m_bModified = true;
    SaveChanges();
    return 1;
}

bool CCategoryRecently::AttachChild(CBaseNode* pNode, bool categories)
{
    if (pNode == nullptr || categories || pNode->IsCategory())
    {
        return false;
    }
    auto* pFile = static_cast<CFileNode*>(pNode);
    // An entry already in the list keeps its place and is neither moved to the front nor saved
    // again.
    if (std::find(m_ppFiles.begin(), m_ppFiles.end(), pFile) != m_ppFiles.end())
    {
        return true;
    }
    pFile->SetStale(false);
    m_ppFiles.insert(m_ppFiles.begin(), pFile);
    // The trim follows the insertion, so the newest entry pushes out the oldest. With a limit of 0
    // the new entry itself goes at once, and the call still returns true.
    if (m_ppFiles.size() > static_cast<std::size_t>(m_nRecentLimit))
    {
        m_ppFiles.resize(static_cast<std::size_t>(m_nRecentLimit));
    }
    FileListChanged();
    m_bModified = true;
    if (m_bAutoSave && !m_bLoading)
    {
        SaveChanges();
    }
    return true;
}

void CCategoryRecently::LoadFiles()
{
    CComFileSys* pView = GetView();
    ByteStreamPtr pStream;
    m_bUnreadable = false;
    if (pView != nullptr && pView->IsItemExist(GetPath(), false))
    {
        pStream = pView->OpenStream(GetPath(), 0, 2);
        // A file that exists but cannot be opened blocks SaveChanges, which would otherwise
        // replace its contents with an empty list. A missing file does not block it, so a first
        // save can create one.
        m_bUnreadable = pStream == nullptr;
    }
    const CCategory* pParent = GetParentCategory();
    // Entries are matched only against the library, expected as the parent's first category.
    // Without it no entry is attached.
    const CCategory* pLibrary = pParent != nullptr && !pParent->GetCategoryArray().empty() &&
                                        pParent->GetCategoryArray().front()->IsLibrary()
                                    ? pParent->GetCategoryArray().front()
                                    : nullptr;
    if (pStream != nullptr)
    {
        const CPlsCodec codec;
        CLineReader reader(*pStream);
        codec.ReadHeader(reader);
        // Saved once at the end rather than once per entry.
        m_bLoading = true;
        // AttachChild sets the modified flag for each entry it adds, so the earlier state is kept
        // here and restored after the loop.
        const bool wasModified = m_bModified;
        bool dropped = false;
        while (std::optional<std::string> value = codec.ReadEntry(reader))
        {
            const std::optional<std::u16string> path = platform::base::Utf8ToUtf16Strict(*value);
            std::u16string id;
            // Text that is not valid UTF-8, an unsupported type or a path the view cannot resolve
            // marks the list as changed, so that the next save leaves the entry out.
            if (!path || !IsSupportedFile(*path) || !pView->GetIDByPath(*path, id, false))
            {
                dropped = true;
                continue;
            }
            CFileNode* pFound = nullptr;
            if (pLibrary != nullptr)
            {
                GetIndex()->ForEachWithPath(
                    id,
                    [&](CBaseNode* pNode)
                    {
                        // The category test must come before the cast. The walk is not stopped at
                        // a match, so the first one found is kept.
                        if (pFound == nullptr && !pNode->IsCategory() &&
                            static_cast<CFileNode*>(pNode)->IsOwnedBy(pLibrary))
                        {
                            pFound = static_cast<CFileNode*>(pNode);
                        }
                    });
            }
            // A file that resolves but has no library node is passed over without setting dropped,
            // so it does not by itself cause a save.
            if (pFound != nullptr)
            {
                AttachChild(pFound, false);
            }
        }
        m_bLoading = false;
        // Reading the oldest first and putting each in front gives the file's
        // order back; only entries that no longer resolve make it differ.
        m_bModified = wasModified || dropped;
        if (m_bModified && m_bAutoSave)
        {
            SaveChanges();
        }
    }
    m_bLoaded = true;
}

// Writes the list to a temporary file and has the view copy that into place, so a failure while
// writing leaves the stored playlist as it was. The modified flag is cleared only on success.
bool CCategoryRecently::SaveChanges()
{
    m_nUpdateCount = 0;
    CComFileSys* pView = GetView();
    if (pView == nullptr || pView->IsBusy() || m_bUnreadable)
    {
        return false;
    }
    CTempFile temp;
    if (!temp.IsOpen())
    {
        return false;
    }
    const CPlsCodec codec;
    bool written = codec.WriteHeader(temp.Stream());
    int count = 0;
    // Written from the back, oldest first, because loading puts each entry in front of the one
    // before.
    for (auto it = m_ppFiles.rbegin(); written && it != m_ppFiles.rend(); ++it)
    {
        // A name a line cannot carry is left out of the list, not written split.
        std::u16string path;
        if ((*it)->GetDisplayPath(path) && FitsOnOneLine(path))
        {
            // The count grows only for entries written, so a skipped path leaves no gap in the
            // numbers and the footer gets the true total.
            written = codec.WriteEntry(temp.Stream(), platform::base::Utf16ToUtf8(path), count++);
        }
    }
    std::u16string folder;
    std::u16string newPath;
    // The order matters: the footer goes in before Close, and Path is filled only by Close. The
    // temporary object lives until the function returns, past the copy.
    if (!written || !codec.WriteFooter(temp.Stream(), count) || !temp.Close() ||
        !pView->GetPathID(GetPath(), folder) ||
        pView->CopyFile(nullptr, temp.Path(), folder, GetLabel() + m_szPlaylistExt, &newPath) !=
            kViewOk)
    {
        return false;
    }
    SetPath(newPath);
    m_bModified = false;
    return true;
}

void CCategoryRecently::Drop(const CBaseNode* pNode)
{
    // Only the pointer is compared and the node is never read, so this also works for a node that
    // is being destroyed.
    const auto it = std::find(m_ppFiles.begin(), m_ppFiles.end(), pNode);
    if (it != m_ppFiles.end())
    {
        m_ppFiles.erase(it);
        FileListChanged();
        m_bDropped = true;
    }
}

bool CCategoryRecently::TakeDropped()
{
    // Reading resets the flag, so each answer covers the drops since the last call.
    const bool dropped = m_bDropped;
    m_bDropped = false;
    return dropped;
}

void CCategoryRecently::OnNodeGone(CBaseNode* pNode)
{
    Drop(pNode);
}

void CCategoryRecently::OnFileReleased(CFileNode* pNode, CCategory* pOwner)
{
    // Only a release by a library counts, and only if that library no longer owns the node; other
    // categories letting go of it leave the entry in place.
    if (pOwner != nullptr && pOwner->IsLibrary() && !pNode->IsOwnedBy(pOwner))
    {
        Drop(pNode);
    }
}
