#pragma once

// Which objects of a device were seen under which folder: child to parent
// and parent to children. A folder's child set is complete only when it
// came from a listing of that folder (SetChildren); a set that grew because
// an object was added under a folder never listed is not, so callers list
// such a folder before they trust it. No device access, no lock of its own.

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace Portawrap
{
using IdSet = std::set<std::u16string>;

class ObjectTreeCache
{
public:
    int AddChild(const std::u16string& parentId, const std::u16string& childId);
    int SetChildren(const std::u16string& parentId, const IdSet& children);
    int GetChildren(const std::u16string& parentId, IdSet& children) const;
    // Whether the parent's child set is its whole listing.
    bool IsComplete(const std::u16string& parentId) const;
    // Appends the object's descendants (pre-order) and then the object.
    int Remove(const std::u16string& objectId, std::list<std::u16string>& removed);
    void Clear();
    const std::u16string* ParentOf(const std::u16string& childId) const;

private:
    struct Children
    {
        IdSet ids;
        bool complete = false;
    };
    bool RemoveSubtree(const std::u16string& id, std::list<std::u16string>& removed);

    std::map<std::u16string, std::u16string> m_parents;
    std::map<std::u16string, std::unique_ptr<Children>> m_children;
};
} // namespace Portawrap
