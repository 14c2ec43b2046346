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
    auto holding = std::find_if(pNode->m_holdings.begin(), pNode->m_holdings.end(),
                                [pOwner](const Holding& h) { return h.pOwner == pOwner; });
    if (holding != pNode->m_holdings.end())
    {
        if (--holding->nCount == 0)
        {
            pNode->m_holdings.erase(holding);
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
        pNode->m_pParent = pNode->m_holdings.empty() ? nullptr : pNode->m_holdings.front().pOwner;
    }
}

void CFileNode::SetParent(CBaseNode* pParent)
{
    CBaseNode::SetParent(pParent);
    if (pParent == nullptr || !pParent->IsCategory() || m_nUnassigned == 0)
    {
        return;
    }
    --m_nUnassigned;
    auto* pOwner = static_cast<CCategory*>(pParent);
    auto holding = std::find_if(m_holdings.begin(), m_holdings.end(),
                                [pOwner](const Holding& h) { return h.pOwner == pOwner; });
    if (holding != m_holdings.end())
    {
        ++holding->nCount;
    }
    else
    {
        m_holdings.push_back({pOwner, 1});
    }
}

bool CFileNode::IsOwnedBy(const CCategory* pCategory) const
{
    return std::any_of(m_holdings.begin(), m_holdings.end(),
                       [pCategory](const Holding& h) { return h.pOwner == pCategory; });
}

std::vector<CCategory*> CFileNode::Owners() const
{
    std::vector<CCategory*> owners;
    owners.reserve(m_holdings.size());
    for (const Holding& holding : m_holdings)
    {
        owners.push_back(holding.pOwner);
    }
    return owners;
}
