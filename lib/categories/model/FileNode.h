#pragma once

// A media file of the tree. One path shown by several categories (the
// library and the playlists that list it) is one node with one holding per
// entry, so it keeps one id everywhere; the node goes when its last
// holding is released. Categories never delete file nodes themselves: they
// Acquire and Release them. Holdings are counted per category, so a
// playlist that lists one file many times costs no more per entry than one
// that lists it once.

#include "lib/categories/model/BaseNode.h"

#include <memory>
#include <vector>

class CCategory;

class CFileNode final : public CBaseNode
{
public:
    // A new node with one holding not given to a category yet, or one more
    // such holding of an existing node.
    static CFileNode* Acquire(CFileNode* pExisting, std::u16string_view path, CComFileSys* pView,
                              CNodeIndex* pIndex);
    // Gives up one holding of the owner (or one not given to a category);
    // the node is deleted with its last holding. Listeners of the index
    // hear of it first.
    static void Release(CFileNode* pNode, CCategory* pOwner);

    // Also gives the parent a holding not given to a category yet.
    void SetParent(CBaseNode* pParent) override;

    UINT64 GetSize() const { return m_ullSize; }
    void SetSize(UINT64 size) { m_ullSize = size; }
    bool IsOwnedBy(const CCategory* pCategory) const;
    // The categories that hold the node, each once, in the order they took it.
    std::vector<CCategory*> Owners() const;

private:
    struct Holding
    {
        CCategory* pOwner;
        std::size_t nCount;
    };

    CFileNode(CComFileSys* pView, CNodeIndex* pIndex, std::u16string_view path);
    bool HasHoldings() const { return m_nUnassigned > 0 || m_first.pOwner != nullptr; }
    Holding* FindHolding(const CCategory* pOwner);
    void DropHolding(Holding* pHolding);

    UINT64 m_ullSize = 0;
    // Few categories hold one file, however often each lists it, and most
    // files of a library only one: the first holding lies in the node, the
    // others (in the order they came) apart.
    Holding m_first{nullptr, 0};
    std::unique_ptr<std::vector<Holding>> m_pMore;
    std::size_t m_nUnassigned = 0; // holdings not given to a category yet
};
