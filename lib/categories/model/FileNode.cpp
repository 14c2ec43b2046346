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
    pNode->m_owners.push_back(nullptr);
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
    auto cell = std::find(pNode->m_owners.begin(), pNode->m_owners.end(), pOwner);
    if (cell == pNode->m_owners.end())
    {
        cell = std::find(pNode->m_owners.begin(), pNode->m_owners.end(), nullptr);
    }
    if (cell == pNode->m_owners.end())
    {
        return;
    }
    pNode->m_owners.erase(cell);
    if (pNode->GetIndex() != nullptr)
    {
        pNode->GetIndex()->NotifyReleased(pNode, pOwner);
    }
    if (pNode->m_owners.empty())
    {
        delete pNode;
        return;
    }
    // The parent an id reports is one that still holds the node.
    if (pNode->m_pParent == pOwner && !pNode->IsOwnedBy(pOwner))
    {
        auto other = std::find_if(pNode->m_owners.begin(), pNode->m_owners.end(),
                                  [](CCategory* p) { return p != nullptr; });
        pNode->m_pParent = other == pNode->m_owners.end() ? nullptr : *other;
    }
}

void CFileNode::SetParent(CBaseNode* pParent)
{
    CBaseNode::SetParent(pParent);
    if (pParent == nullptr || !pParent->IsCategory())
    {
        return;
    }
    auto cell = std::find(m_owners.begin(), m_owners.end(), nullptr);
    if (cell != m_owners.end())
    {
        *cell = static_cast<CCategory*>(pParent);
    }
}

bool CFileNode::IsOwnedBy(const CCategory* pCategory) const
{
    return std::find(m_owners.begin(), m_owners.end(), pCategory) != m_owners.end();
}
