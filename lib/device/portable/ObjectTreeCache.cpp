/*
 * Records the object tree in two maps, one from a folder to the set of its children and one from a
 * child to its parent. Adding and listing fill both, and Remove takes an object and what lies
 * under it out of both. The int results are 1 for done or found and 0 for an empty id or an
 * unknown object.
 */
#include "lib/device/portable/ObjectTreeCache.h"

namespace Portawrap
{
int ObjectTreeCache::AddChild(const std::u16string& parentId, const std::u16string& childId)
{
    if (parentId.empty())
    {
        return 0;
    }
    auto& set = m_children[parentId];
    if (!set)
    {
        set = std::make_unique<Children>();
    }
    // An empty child id only makes sure the folder has a set; its complete mark stays as it was.
    if (!childId.empty())
    {
        set->ids.insert(childId);
        m_parents[childId] = parentId;
    }
    return 1;
}

int ObjectTreeCache::SetChildren(const std::u16string& parentId, const IdSet& children)
{
    if (parentId.empty())
    {
        return 0;
    }
    auto& set = m_children[parentId];
    if (!set)
    {
        set = std::make_unique<Children>();
    }
    set->complete = true;
    if (children.empty())
    {
        return 1;
    }
    set->ids = children;
    for (const std::u16string& child : children)
    {
        m_parents[child] = parentId;
    }
    return 1;
}

int ObjectTreeCache::GetChildren(const std::u16string& parentId, IdSet& children) const
{
    auto it = parentId.empty() ? m_children.end() : m_children.find(parentId);
    if (it == m_children.end())
    {
        return 0;
    }
    children = it->second->ids;
    return 1;
}

bool ObjectTreeCache::IsComplete(const std::u16string& parentId) const
{
    auto it = m_children.find(parentId);
    return it != m_children.end() && it->second->complete;
}

const std::u16string* ObjectTreeCache::ParentOf(const std::u16string& childId) const
{
    auto it = m_parents.find(childId);
    return it == m_parents.end() ? nullptr : &it->second;
}

bool ObjectTreeCache::RemoveSubtree(const std::u16string& id, std::list<std::u16string>& removed)
{
    auto it = m_children.find(id);
    if (it == m_children.end())
    {
        return false;
    }
    // The set leaves the map before its children are visited, so the loop walks a set that nothing
    // else changes, and ids that form a ring end the recursion because the second visit finds no
    // set.
    std::unique_ptr<Children> set = std::move(it->second);
    m_children.erase(it);
    for (const std::u16string& child : set->ids)
    {
        removed.push_back(child);
        m_parents.erase(child);
        RemoveSubtree(child, removed);
    }
    return true;
}

int ObjectTreeCache::Remove(const std::u16string& objectId, std::list<std::u16string>& removed)
{
    if (objectId.empty())
    {
        return 0;
    }
    bool found = false;
    if (auto parent = m_parents.find(objectId); parent != m_parents.end())
    {
        if (auto set = m_children.find(parent->second); set != m_children.end())
        {
            set->second->ids.erase(objectId);
            m_parents.erase(parent);
            found = true;
        }
    }
    std::list<std::u16string> below;
    // The call stands left of the `||` so that it runs even when the parent link was already
    // found.
    found = RemoveSubtree(objectId, below) || found;
    if (!found)
    {
        return 0;
    }
    // With A over B and C, and B over D, removing A appends B, D, C and A.
    removed.splice(removed.end(), below);
    removed.push_back(objectId);
    return 1;
}

void ObjectTreeCache::Clear()
{
    m_parents.clear();
    m_children.clear();
}
} // namespace Portawrap
