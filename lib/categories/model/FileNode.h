#pragma once

// A media file of the tree. One path shown by several categories (the
// library and the playlists that list it) is one node with one owner cell
// per holding category, so it keeps one id everywhere; the node goes when
// its last owner releases it. Categories never delete file nodes
// themselves: they Acquire and Release them.

#include "lib/categories/model/BaseNode.h"

#include <vector>

class CCategory;

class CFileNode final : public CBaseNode
{
public:
    // A new node with one empty owner cell, or one more cell on an existing one.
    static CFileNode* Acquire(CFileNode* pExisting, std::u16string_view path, CComFileSys* pView,
                              CNodeIndex* pIndex);
    // Gives up the owner's cell (or the first empty one); the node is
    // deleted with its last cell. Listeners of the index hear of it first.
    static void Release(CFileNode* pNode, CCategory* pOwner);

    // Also writes the parent into the first empty owner cell.
    void SetParent(CBaseNode* pParent) override;

    UINT64 GetSize() const { return m_ullSize; }
    void SetSize(UINT64 size) { m_ullSize = size; }
    bool IsOwnedBy(const CCategory* pCategory) const;
    // The categories that hold the node, one entry per holding.
    const std::vector<CCategory*>& Owners() const { return m_owners; }

private:
    CFileNode(CComFileSys* pView, CNodeIndex* pIndex, std::u16string_view path);

    UINT64 m_ullSize = 0;
    std::vector<CCategory*> m_owners; // null: a cell not given to a category yet
};
