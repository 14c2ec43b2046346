/*
 * Keeps a tree node's path, attributes, times and locks, and its entry in the session's index in
 * step with that path. The node joins the index once its key and path are set, leaves it around a
 * change of key in SetPath, and leaves for good on destruction. Less common data lives in a block
 * that TakeExtras makes on first need; the getters answer defaults while it is missing, so reading
 * a node never allocates it.
 */
#include "lib/categories/model/BaseNode.h"

#include "lib/categories/model/CategoryHelpers.h"
#include "lib/categories/model/ComFileSys.h"
#include "lib/categories/model/NodeIndex.h"
#include "platform/base/time.h"

CBaseNode::CBaseNode(CComFileSys* pView, CNodeIndex* pIndex, std::u16string_view path,
                     bool bCategory)
    : m_pView(pView), m_pIndex(pIndex), m_bCategory(bCategory),
      m_bFoldedKey(PathRule() == platform::fs::PathCase::Folded)
{
    if (m_bFoldedKey)
    {
        TakeExtras().strPathKey = platform::fs::PathKey(path, platform::fs::PathCase::Folded);
    }
    // The key must be ready by now, as this lookup uses it. Under the folded rule the node found
    // may spell its path in another case, so SetShared gets the wanted spelling too.
    const CBaseNode* pSame =
        m_pIndex != nullptr
            ? m_pIndex->AnotherWithPath(m_bFoldedKey ? m_pExtras->strPathKey : path, this)
            : nullptr;
    m_path.SetShared(path, pSame != nullptr ? &pSame->m_path : nullptr);
    if (m_pIndex != nullptr)
    {
        // Comes last because the index keeps a view of the key, whose text must be final.
        m_pIndex->Add(this);
    }
}

CBaseNode::~CBaseNode()
{
    if (m_pIndex != nullptr)
    {
        // Members are destroyed after this body, so the key the index views is still alive here.
        m_pIndex->Remove(this);
    }
}

CBaseNode::Extras& CBaseNode::TakeExtras()
{
    if (m_pExtras == nullptr)
    {
        m_pExtras = std::make_unique<Extras>();
    }
    return *m_pExtras;
}

bool CBaseNode::GetDisplayPath(std::u16string& out) const
{
    // A display path set to empty text still counts as set and is returned.
    if (m_pExtras != nullptr && m_pExtras->strDisplayPath)
    {
        out = *m_pExtras->strDisplayPath;
        return true;
    }
    return m_pView != nullptr && m_pView->GetPathByID(GetPath(), out, m_bCategory);
}

void CBaseNode::SetDisplayPath(std::u16string_view text)
{
    if (m_pView != nullptr)
    {
        TakeExtras().strDisplayPath = std::u16string(text);
    }
}

bool CBaseNode::SetOperateState(int bit, bool on)
{
    // Bit numbers wrap at 32, so 33 means bit 1. Switching bit 4 off in the initial 0xFFFF gives
    // 0xFFEF.
    const DWORD mask = DWORD{1} << (bit & 31);
    m_dwOperateState = on ? (m_dwOperateState | mask) : (m_dwOperateState & ~mask);
    return true;
}

void CBaseNode::SetPath(std::u16string_view path)
{
    // Compares exactly even where case does not count, so a change of case alone is still stored.
    if (path == GetPath())
    {
        return;
    }
    const bool folded = PathRule() == platform::fs::PathCase::Folded;
    std::u16string key =
        folded ? platform::fs::PathKey(path, platform::fs::PathCase::Folded) : std::u16string();
    // The index holds a view of the key: a path that keeps its key (one that
    // only changes its case where case does not count) keeps the key's text;
    // any other leaves the index before the text it views changes.
    const bool keyChanges = !folded || !m_bFoldedKey || key != m_pExtras->strPathKey;
    if (keyChanges && m_pIndex != nullptr)
    {
        m_pIndex->ForgetPath(this);
    }
    m_path.Set(path);
    if (!keyChanges)
    {
        return;
    }
    m_bFoldedKey = folded;
    // Under the exact rule the key is empty, which clears a folded key left from before.
    if (folded || m_pExtras != nullptr)
    {
        TakeExtras().strPathKey = std::move(key);
    }
    if (m_pIndex != nullptr)
    {
        m_pIndex->LearnPath(this);
    }
}

platform::fs::PathCase CBaseNode::PathRule() const
{
    return m_pIndex != nullptr ? m_pIndex->PathRule() : platform::fs::PathCase::Exact;
}

bool CBaseNode::SamePath(std::u16string_view a, std::u16string_view b) const
{
    return platform::fs::SamePath(a, b, PathRule());
}

bool CBaseNode::IsAtOrBelow(std::u16string_view path, std::u16string_view folder) const
{
    return IsPathAtOrBelowBy(path, folder, PathRule());
}

void CBaseNode::SetCustomInteger(int index, INT32 value)
{
    // Storing the unset value in a node without extras would change nothing a reader sees, so no
    // block is made. The index is not checked: callers keep it within 0 to 15.
    if (m_pExtras != nullptr || value != kUnsetInteger)
    {
        TakeExtras().anCustomIntegers[index] = value;
    }
}

const std::u16string& CBaseNode::GetCustomText(int index) const
{
    static const std::u16string kUnset;
    return m_pExtras != nullptr && m_pExtras->pCustomTexts != nullptr
               ? (*m_pExtras->pCustomTexts)[index]
               : kUnset;
}

void CBaseNode::SetCustomText(int index, std::u16string_view text)
{
    if (m_pExtras == nullptr || m_pExtras->pCustomTexts == nullptr)
    {
        if (text.empty())
        {
            return;
        }
        TakeExtras().pCustomTexts =
            std::make_unique<std::array<std::u16string, kCustomAttributeCount>>();
    }
    (*m_pExtras->pCustomTexts)[index] = text;
}

void CBaseNode::ResetCustomAttributes()
{
    if (m_pExtras != nullptr)
    {
        // The block itself stays, since it also holds the path key, display path and locks.
        m_pExtras->anCustomIntegers.fill(kUnsetInteger);
        m_pExtras->pCustomTexts.reset();
    }
}

// The exclusive kind gives the current system time as its token and refuses with 0 while one is
// held. Other kinds return their new count: 1, then 2.
UINT64 CBaseNode::Lock(int kind)
{
    if (kind < 0 || kind >= kLockKinds)
    {
        return 0;
    }
    Extras& extras = TakeExtras();
    if (kind == kExclusiveLock)
    {
        if (extras.ullLockToken != 0)
        {
            return 0;
        }
        extras.ullLockToken =
            platform::base::FileTimeToUInt64(platform::base::GetSystemTimeAsFileTime());
        return extras.ullLockToken;
    }
    return static_cast<UINT64>(++extras.anLockCounts[kind]);
}

bool CBaseNode::Unlock(int kind, UINT64 token)
{
    if (kind < 0 || kind >= kLockKinds)
    {
        return false;
    }
    if (m_pExtras == nullptr)
    {
        return true; // never locked
    }
    if (kind == kExclusiveLock)
    {
        // With no token held, whatever token is passed succeeds.
        if (m_pExtras->ullLockToken != 0 && token != m_pExtras->ullLockToken)
        {
            return false;
        }
        m_pExtras->ullLockToken = 0;
        return true;
    }
    // The token is ignored for counted kinds, and one unlock too many leaves the count at 0 and
    // still succeeds.
    if (m_pExtras->anLockCounts[kind] > 0)
    {
        --m_pExtras->anLockCounts[kind];
    }
    return true;
}

UINT64 CBaseNode::LockValue(int kind) const
{
    if (kind < 0 || kind >= kLockKinds || m_pExtras == nullptr)
    {
        return 0;
    }
    return kind == kExclusiveLock ? m_pExtras->ullLockToken
                                  : static_cast<UINT64>(m_pExtras->anLockCounts[kind]);
}

void CBaseNode::SetTimes(UINT64 created, UINT64 accessed, UINT64 modified)
{
    m_ullCreated = created;
    m_ullAccessed = accessed;
    m_ullModified = modified;
}
