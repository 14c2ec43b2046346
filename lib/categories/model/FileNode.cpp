/*
 * Counts who holds a file node that several categories can share, and deletes it when nobody does.
 * Acquire adds an unassigned hold, SetParent with a category turns one such hold into that
 * category's, and Release gives one back. After Acquire and SetParent twice each for category A, A
 * holds two, and two calls of Release with A drop it. The first owner sits in the node itself, and
 * a vector is made only for further ones.
 */
#include "lib/categories/model/FileNode.h"

#include "lib/categories/model/Category.h"
#include "lib/categories/model/NodeIndex.h"
#include "platform/base/debug_output.h"

#include <algorithm>

CFileNode::CFileNode(CComFileSys* pView, CNodeIndex* pIndex, std::u16string_view path)
    : CBaseNode(pView, pIndex, path, false)
{
}

CFileNode* CFileNode::Acquire(CFileNode* pExisting, std::u16string_view path, CComFileSys* pView,
                              CNodeIndex* pIndex)
{
    CFileNode* pNode = pExisting != nullptr ? pExisting : new CFileNode(pView, pIndex, path);
    ++pNode->m_nUnassigned;
    return pNode;
}

void CFileNode::Release(CFileNode* pNode, CCategory* pOwner)
{
    if (pNode == nullptr)
    {
        return;
    }
    if (pOwner == nullptr)
    {
        platform::base::OutputDebugStringW(u"====CFileNode::DestoryNode failed!");
        return;
    }
    // The owner's own hold goes first; an unassigned one is given back only when this category has
    // none, as when SetParent was never called.
    if (Holding* holding = pNode->FindHolding(pOwner))
    {
        if (--holding->nCount == 0)
        {
            pNode->DropHolding(holding);
        }
    }
    else if (pNode->m_nUnassigned > 0)
    {
        --pNode->m_nUnassigned;
    }
    else
    {
        return;
    }
    if (pNode->GetIndex() != nullptr)
    {
        // The index is told before the delete below, while the node it is handed still exists.
        pNode->GetIndex()->NotifyReleased(pNode, pOwner);
    }
    if (!pNode->HasHoldings())
    {
        delete pNode;
        return;
    }
    // The parent an id reports is one that still holds the node.
    if (pNode->m_pParent == pOwner && !pNode->IsOwnedBy(pOwner))
    {
        // Set directly, because SetParent would also turn an unassigned hold into one of the
        // category's.
        pNode->m_pParent = pNode->m_first.pOwner;
    }
}

void CFileNode::SetParent(CBaseNode* pParent)
{
    CBaseNode::SetParent(pParent);
    // Without an unassigned hold only the parent changes, and no count does.
    if (pParent == nullptr || !pParent->IsCategory() || m_nUnassigned == 0)
    {
        return;
    }
    --m_nUnassigned;
    auto* pOwner = static_cast<CCategory*>(pParent);
    if (Holding* holding = FindHolding(pOwner))
    {
        ++holding->nCount;
    }
    else if (m_first.pOwner == nullptr)
    {
        m_first = {pOwner, 1};
    }
    else
    {
        if (m_pMore == nullptr)
        {
            m_pMore = std::make_unique<std::vector<Holding>>();
        }
        m_pMore->push_back({pOwner, 1});
    }
}

CFileNode::Holding* CFileNode::FindHolding(const CCategory* pOwner)
{
    // An empty first holding has a null owner too, so a null search would match it.
    if (pOwner == nullptr)
    {
        return nullptr;
    }
    if (m_first.pOwner == pOwner)
    {
        return &m_first;
    }
    if (m_pMore == nullptr)
    {
        return nullptr;
    }
    auto holding = std::find_if(m_pMore->begin(), m_pMore->end(),
                                [pOwner](const Holding& h) { return h.pOwner == pOwner; });
    return holding != m_pMore->end() ? &*holding : nullptr;
}

// With A first and B, C in the vector, dropping A moves B to the front and erases it from the
// vector, leaving C. Pointers from FindHolding are no longer valid afterwards.
void CFileNode::DropHolding(Holding* pHolding)
{
    std::vector<Holding>* more = m_pMore.get();
    if (pHolding == &m_first)
    {
        // The next one in order comes first.
        m_first = more != nullptr && !more->empty() ? more->front() : Holding{nullptr, 0};
        pHolding = more != nullptr && !more->empty() ? &more->front() : nullptr;
    }
    if (pHolding != nullptr)
    {
        more->erase(more->begin() + (pHolding - more->data()));
    }
    if (more != nullptr && more->empty())
    {
        m_pMore.reset();
    }
}

bool CFileNode::IsOwnedBy(const CCategory* pCategory) const
{
    const auto held = [pCategory](const Holding& h) { return h.pOwner == pCategory; };
    return pCategory != nullptr &&
           (held(m_first) ||
            (m_pMore != nullptr && std::any_of(m_pMore->begin(), m_pMore->end(), held)));
}

// Lists each category once, however many holds it has.
std::vector<CCategory*> CFileNode::Owners() const
{
    std::vector<CCategory*> owners;
    if (m_first.pOwner != nullptr)
    {
        owners.push_back(m_first.pOwner);
    }
    if (m_pMore != nullptr)
    {
        for (const Holding& holding : *m_pMore)
        {
            owners.push_back(holding.pOwner);
        }
    }
    return owners;
}
