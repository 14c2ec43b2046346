/*
 * Keeps two hash tables in step, one from id to node and one of nodes hashed by path key, and
 * passes node events on to listeners. The path table holds only a hash and a pointer and reads the
 * key from the node itself. A node must therefore stay alive while it is entered, and a change of
 * its key needs ForgetPath before it and LearnPath after it.
 */
#include "lib/categories/model/NodeIndex.h"

#include "lib/categories/model/Category.h"
#include "lib/categories/model/FileNode.h"

#include <algorithm>

void CNodeIndex::Add(CBaseNode* pNode)
{
    MakeRoom(m_nodes.size() + 1);
    m_nodes.emplace(pNode->GetID(), pNode);
    LearnPath(pNode);
}

void CNodeIndex::Reserve(std::size_t more)
{
    MakeRoom(m_nodes.size() + more);
}

void CNodeIndex::MakeRoom(std::size_t count)
{
    // Each rehash walks every node, a miss of the cache each once a tree
    // holds thousands: the tables grow four times over when full rather
    // than twice, and never by a reserve short of their present size,
    // which would shrink them.
    if (count > m_nodes.bucket_count() * m_nodes.max_load_factor())
    {
        // With 1000 nodes in a full table, one more asks for max(1001, 4000) = 4000. Testing the
        // id table alone is enough, as both are reserved together.
        const std::size_t room = std::max(count, m_nodes.size() * 4);
        m_nodes.reserve(room);
        m_paths.reserve(room);
    }
}

void CNodeIndex::Remove(CBaseNode* pNode)
{
    // Both tables drop the node before listeners hear of it, so a lookup made from OnNodeGone no
    // longer finds it. Its id and path key must still be readable here.
    m_nodes.erase(pNode->GetID());
    ForgetPath(pNode);
    // The loop walks a copy, so a listener that adds or removes listeners during the call does not
    // invalidate it.
    const std::vector<INodeListener*> listeners = m_listeners;
    for (INodeListener* pListener : listeners)
    {
        pListener->OnNodeGone(pNode);
    }
}

void CNodeIndex::ForgetPath(CBaseNode* pNode)
{
    auto [first, last] = m_paths.equal_range(pNode->GetPathKey());
    for (auto it = first; it != last; ++it)
    {
        // Nodes may share a path key, so the entry is picked by pointer.
        if (it->pNode == pNode)
        {
            m_paths.erase(it);
            return;
        }
    }
}

void CNodeIndex::LearnPath(CBaseNode* pNode)
{
    m_paths.insert({PathHash{}(pNode->GetPathKey()), pNode});
}

bool CNodeIndex::SamePathKey::operator()(const PathEntry& a, const PathEntry& b) const
{
    return a.nHash == b.nHash && a.pNode->GetPathKey() == b.pNode->GetPathKey();
}

bool CNodeIndex::SamePathKey::operator()(std::u16string_view key, const PathEntry& entry) const
{
    return entry.pNode->GetPathKey() == key;
}

CBaseNode* CNodeIndex::Find(ItemID id) const
{
    auto it = m_nodes.find(id);
    return it == m_nodes.end() ? nullptr : it->second;
}

CCategory* CNodeIndex::FindCategory(ItemID id) const
{
    CBaseNode* pNode = Find(id);
    return pNode != nullptr && pNode->IsCategory() ? static_cast<CCategory*>(pNode) : nullptr;
}

CFileNode* CNodeIndex::FindFile(ItemID id) const
{
    CBaseNode* pNode = Find(id);
    return pNode != nullptr && !pNode->IsCategory() ? static_cast<CFileNode*>(pNode) : nullptr;
}

std::vector<CBaseNode*> CNodeIndex::WithPath(std::u16string_view path) const
{
    std::vector<CBaseNode*> nodes;
    ForEachWithPath(path, [&](CBaseNode* pNode) { nodes.push_back(pNode); });
    return nodes;
}

// Expects a finished key, as KeyOf gives it, whereas WithPath takes a plain path and folds it
// where the rule asks for that.
CBaseNode* CNodeIndex::AnotherWithPath(std::u16string_view key, const CBaseNode* pExcept) const
{
    auto [first, last] = m_paths.equal_range(key);
    for (auto it = first; it != last; ++it)
    {
        if (it->pNode != pExcept)
        {
            return it->pNode;
        }
    }
    return nullptr;
}

void CNodeIndex::AddListener(INodeListener* pListener)
{
    m_listeners.push_back(pListener);
}

void CNodeIndex::RemoveListener(INodeListener* pListener)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), pListener),
                      m_listeners.end());
}

void CNodeIndex::NotifyReleased(CFileNode* pNode, CCategory* pOwner)
{
    const std::vector<INodeListener*> listeners = m_listeners;
    for (INodeListener* pListener : listeners)
    {
        pListener->OnFileReleased(pNode, pOwner);
    }
}
