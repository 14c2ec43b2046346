#pragma once

// One node of a session's tree: a category or a file. A node's id is its
// address and stays the same for its whole life; every live node is known
// to its session's index (NodeIndex.h) by id and by its path (compared as
// the source's file system compares names), so ids are checked and paths
// found without walking the tree. Nodes do no file work themselves: they keep the view that does
// it.

#include "lib/categories/model/SharedText.h"
#include "lib/categories/model/ShelverTypes.h"
#include "platform/fs/path_case.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class CComFileSys;
class CNodeIndex;

constexpr int kLockKinds = 7;
constexpr int kExclusiveLock = 2;

class CBaseNode
{
public:
    CBaseNode(CComFileSys* pView, CNodeIndex* pIndex, std::u16string_view path, bool bCategory);
    virtual ~CBaseNode();
    CBaseNode(const CBaseNode&) = delete;
    CBaseNode& operator=(const CBaseNode&) = delete;

    virtual const std::u16string& GetLabel() const { return m_strName; }
    // The path as the user sees it: the one set by SetDisplayPath, else the
    // view's form of the node's path.
    virtual bool GetDisplayPath(std::u16string& out) const;
    virtual void SetDisplayPath(std::u16string_view text);
    virtual void SetParent(CBaseNode* pParent) { m_pParent = pParent; }
    virtual bool SetOperateState(int bit, bool on);

    ItemID GetID() const { return reinterpret_cast<ItemID>(this); }
    bool IsCategory() const { return m_bCategory; }
    CBaseNode* GetParent() const { return m_pParent; }
    CComFileSys* GetView() const { return m_pView; }
    CNodeIndex* GetIndex() const { return m_pIndex; }

    void SetName(std::u16string_view name) { m_strName = name; }
    const std::u16string& GetPath() const { return m_path.Get(); }
    void SetPath(std::u16string_view path);
    // The path as the index compares it: the path itself where case counts.
    std::u16string_view GetPathKey() const
    {
        return m_bFoldedKey ? std::u16string_view(m_pExtras->strPathKey)
                            : std::u16string_view(m_path.Get());
    }
    // How paths of the node's source compare (the index's rule; exactly
    // without an index), and the comparisons by that rule.
    platform::fs::PathCase PathRule() const;
    bool SamePath(std::u16string_view a, std::u16string_view b) const;
    // Whether the path is the folder or lies below it.
    bool IsAtOrBelow(std::u16string_view path, std::u16string_view folder) const;

    // Custom attributes: integers 0-15 (-1 unset) and texts 0-15 (empty unset).
    INT32 GetCustomInteger(int index) const
    {
        return m_pExtras != nullptr ? m_pExtras->anCustomIntegers[index] : kUnsetInteger;
    }
    void SetCustomInteger(int index, INT32 value);
    const std::u16string& GetCustomText(int index) const;
    void SetCustomText(int index, std::u16string_view text);
    void ResetCustomAttributes();

    DWORD GetOperateState() const { return m_dwOperateState; }
    bool IsStateSet(int bit) const { return (m_dwOperateState >> (bit & 31)) & 1; }

    // Lock kind 2 holds a token, the others count; 0 from Lock is a refusal.
    UINT64 Lock(int kind);
    bool Unlock(int kind, UINT64 token);
    UINT64 LockValue(int kind) const;

    UINT64 GetCreated() const { return m_ullCreated; }
    UINT64 GetAccessed() const { return m_ullAccessed; }
    UINT64 GetModified() const { return m_ullModified; }
    void SetTimes(UINT64 created, UINT64 accessed, UINT64 modified);
    void SetCreatedTime(UINT64 time) { m_ullCreated = time; }
    void SetModifiedTime(UINT64 time) { m_ullModified = time; }

    bool IsLibrary() const { return m_bLibrary; }
    void SetLibrary(bool on) { m_bLibrary = on; }
    bool IsHandedOut() const { return m_bHandedOut; }
    void SetHandedOut() { m_bHandedOut = true; }
    bool IsVisible() const { return m_bVisible; }
    void SetVisible(bool on) { m_bVisible = on; }
    bool IsStale() const { return m_bStale; }
    void SetStale(bool on) { m_bStale = on; }
    // The id an outside library (a playlist plug-in) knows the node by.
    UINT64 GetExternalID() const { return m_ullExternalID; }
    void SetExternalID(UINT64 id) { m_ullExternalID = id; }

protected:
    CBaseNode* m_pParent = nullptr;

private:
    static constexpr INT32 kUnsetInteger = -1;
    // What most nodes of a library never carry (a tree holds hundreds of
    // thousands of nodes): made with the first of it.
    struct Extras
    {
        std::u16string strPathKey; // the folded path, where case does not count
        std::optional<std::u16string> strDisplayPath;
        std::array<INT32, kCustomAttributeCount> anCustomIntegers;
        // Few nodes carry a text: the texts come with the first one.
        std::unique_ptr<std::array<std::u16string, kCustomAttributeCount>> pCustomTexts;
        UINT64 ullLockToken = 0;
        std::array<INT32, kLockKinds> anLockCounts{};

        Extras() { anCustomIntegers.fill(kUnsetInteger); }
    };
    Extras& TakeExtras();

    CComFileSys* m_pView;
    CNodeIndex* m_pIndex;
    std::u16string m_strName;
    CSharedText m_path; // with the other nodes of the path
    std::unique_ptr<Extras> m_pExtras;
    DWORD m_dwOperateState = 0xFFFF;
    // Bits beside the state, so that a file's node takes 16 bytes less.
    bool m_bCategory : 1;
    bool m_bFoldedKey : 1;
    bool m_bLibrary : 1 = false;
    bool m_bHandedOut : 1 = false;
    bool m_bVisible : 1 = true;
    bool m_bStale : 1 = false;
    UINT64 m_ullCreated = 0;
    UINT64 m_ullAccessed = 0;
    UINT64 m_ullModified = 0;
    UINT64 m_ullExternalID = 0;
};
