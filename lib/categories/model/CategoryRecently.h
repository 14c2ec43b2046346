#pragma once

// The recently used media of a playlist session, newest first (type key
// and label "PlaylistRecently"), kept in the playlist folder as the PLS
// file "PlaylistRecently.rct" (oldest first). Its entries are not its own:
// they are the library's nodes, listed a second time without holding them.
// When the library lets go of a node the list drops it at once, so the
// list never points at a node that is gone. At most 32 entries by default.
// A list file that exists but cannot be read is never written over.

#include "lib/categories/model/Category.h"
#include "lib/categories/model/NodeIndex.h"

class CCategoryRecently final : public CCategory, public INodeListener
{
public:
    CCategoryRecently(CComFileSys* pView, CNodeIndex* pIndex, std::u16string_view path);
    ~CCategoryRecently() override;

    void Update(bool force) override;
    int RemoveMedia(ItemID id) override;
    // A used file: it becomes the first entry.
    bool AttachChild(CBaseNode* pNode, bool categories) override;
    bool Sort(bool /*recursive*/) override { return true; }
    void LoadFiles() override;
    bool SaveChanges() override;
    int SetNeedUpdatePlaylistFile() override { return ++m_nUpdateCount; }
    bool IsNeedUpdatePlaylistFile() const override { return m_nUpdateCount > 0; }
    void ClearChildren() override;
    void RemoveFileAt(int index) override;
    void SetRecentLimit(int limit);
    // Whether entries went because their nodes went (a reload of the tree),
    // so the list must be read again; the question clears it.
    bool TakeDropped();

    void OnNodeGone(CBaseNode* pNode) override;
    void OnFileReleased(CFileNode* pNode, CCategory* pOwner) override;

protected:
    bool HoldsOwnFiles() const override { return false; }

private:
    void Drop(const CBaseNode* pNode);

    int m_nRecentLimit = 32;
    int m_nUpdateCount = 0;
    bool m_bLoading = false;
    bool m_bDropped = false;
    bool m_bUnreadable = false; // the file is there but could not be read
};
