#pragma once

// The session's index of its live nodes: by id, so that an id from a
// caller is checked in constant time and an id of a node that is gone is
// refused rather than followed; and by path, compared as the file system
// of the session's source compares names (exactly on the PC's Linux file
// systems, with letter case folded on the phone's), so that the
// categories find a child by its path and the session finds every node of
// one path without walking the tree. Nodes enter it when they are
// made and leave it when they are destroyed. Listeners hear when a node
// goes and when a category gives up a file, so that what holds bare node
// pointers (the search result, the recent list) drops them in time.
// Not thread-safe: an index is used under its tree's owner's lock.

#include "lib/categories/model/ShelverTypes.h"
#include "platform/fs/path_case.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CBaseNode;
class CCategory;
class CFileNode;

class INodeListener
{
public:
    virtual void OnNodeGone(CBaseNode* pNode) = 0;
    virtual void OnFileReleased(CFileNode* pNode, CCategory* pOwner) = 0;

protected:
    ~INodeListener() = default;
};

class CNodeIndex
{
public:
    explicit CNodeIndex(platform::fs::PathCase rule = platform::fs::PathCase::Exact) : m_rule(rule)
    {
    }

    // How the paths of the source compare; set before the first node comes.
    platform::fs::PathCase PathRule() const { return m_rule; }
    void SetPathRule(platform::fs::PathCase rule) { m_rule = rule; }
    // The key of a path, equal for exactly the paths the rule calls the same.
    std::u16string KeyOf(std::u16string_view path) const
    {
        return platform::fs::PathKey(path, m_rule);
    }
    bool SamePath(std::u16string_view a, std::u16string_view b) const
    {
        return platform::fs::SamePath(a, b, m_rule);
    }

    void Add(CBaseNode* pNode);
    void Remove(CBaseNode* pNode);
    // Room for that many more nodes.
    void Reserve(std::size_t more);
    // A node's path key is about to change (Forget) or has changed (Learn).
    void ForgetPath(CBaseNode* pNode);
    void LearnPath(CBaseNode* pNode);

    CBaseNode* Find(ItemID id) const;
    CCategory* FindCategory(ItemID id) const;
    CFileNode* FindFile(ItemID id) const;

    // Every live node of the path.
    std::vector<CBaseNode*> WithPath(std::u16string_view path) const;
    // A live node of the path key other than `pExcept`; null when there is none.
    CBaseNode* AnotherWithPath(std::u16string_view key, const CBaseNode* pExcept) const;
    template <typename Visit>
    void ForEachWithPath(std::u16string_view path, Visit visit) const
    {
        // An exact path is its own key: no copy to look it up.
        std::u16string folded;
        if (m_rule != platform::fs::PathCase::Exact)
        {
            folded = KeyOf(path);
            path = folded;
        }
        auto [first, last] = m_paths.equal_range(path);
        for (auto it = first; it != last; ++it)
        {
            visit(it->pNode);
        }
    }

    void AddListener(INodeListener* pListener);
    void RemoveListener(INodeListener* pListener);
    void NotifyReleased(CFileNode* pNode, CCategory* pOwner);

    std::size_t Size() const { return m_nodes.size(); }

    // Counts changes of the nodes' visible flags, which categories that
    // share the nodes see through it.
    UINT64 VisibilityGeneration() const { return m_nVisibility; }
    void VisibilityChanged() { ++m_nVisibility; }
    // Counts what may set a category's auto-save flag apart from the one
    // last given to the whole tree: a flag set, a category made or moved.
    UINT64 AutoSaveGeneration() const { return m_nAutoSave; }
    void AutoSaveChanged() { ++m_nAutoSave; }

private:
    // Room in both tables for `count` nodes.
    void MakeRoom(std::size_t count);

    // A node under the hash of its path key, which it holds itself: an
    // entry is the node and the hash, and a key is read from its node only
    // where the hashes are equal.
    struct PathEntry
    {
        std::size_t nHash;
        CBaseNode* pNode;
    };
    struct PathHash
    {
        using is_transparent = void;
        std::size_t operator()(const PathEntry& entry) const noexcept { return entry.nHash; }
        std::size_t operator()(std::u16string_view key) const noexcept
        {
            return std::hash<std::u16string_view>{}(key);
        }
    };
    struct SamePathKey
    {
        using is_transparent = void;
        bool operator()(const PathEntry& a, const PathEntry& b) const;
        bool operator()(std::u16string_view key, const PathEntry& entry) const;
        bool operator()(const PathEntry& entry, std::u16string_view key) const
        {
            return (*this)(key, entry);
        }
    };

    std::unordered_map<ItemID, CBaseNode*> m_nodes;
    std::unordered_multiset<PathEntry, PathHash, SamePathKey> m_paths;
    std::vector<INodeListener*> m_listeners;
    UINT64 m_nVisibility = 1;
    UINT64 m_nAutoSave = 1;
    platform::fs::PathCase m_rule;
};
