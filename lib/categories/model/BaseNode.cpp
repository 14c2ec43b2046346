#include "lib/categories/model/BaseNode.h"

#include "lib/categories/model/CategoryHelpers.h"
#include "lib/categories/model/ComFileSys.h"
#include "lib/categories/model/NodeIndex.h"
#include "platform/base/time.h"

CBaseNode::CBaseNode(CComFileSys* pView, CNodeIndex* pIndex, std::u16string_view path,
                     bool bCategory)
    : m_pView(pView), m_pIndex(pIndex), m_bCategory(bCategory), m_strPath(path),
      m_bFoldedKey(PathRule() == platform::fs::PathCase::Folded),
      m_strPathKey(m_bFoldedKey ? platform::fs::PathKey(path, platform::fs::PathCase::Folded)
                                : std::u16string())
{
    m_anCustomIntegers.fill(-1);
    if (m_pIndex != nullptr)
    {
        m_pIndex->Add(this);
    }
}

CBaseNode::~CBaseNode()
{
    if (m_pIndex != nullptr)
    {
        m_pIndex->Remove(this);
    }
}

bool CBaseNode::GetDisplayPath(std::u16string& out) const
{
    if (m_strDisplayPath)
    {
        out = *m_strDisplayPath;
        return true;
    }
    return m_pView != nullptr && m_pView->GetPathByID(m_strPath, out, m_bCategory);
}

void CBaseNode::SetDisplayPath(std::u16string_view text)
{
    if (m_pView != nullptr)
    {
        m_strDisplayPath = std::u16string(text);
    }
}

bool CBaseNode::SetOperateState(int bit, bool on)
{
    const DWORD mask = DWORD{1} << (bit & 31);
    m_dwOperateState = on ? (m_dwOperateState | mask) : (m_dwOperateState & ~mask);
    return true;
}

void CBaseNode::SetPath(std::u16string_view path)
{
    if (path == m_strPath)
    {
        return;
    }
    const bool folded = PathRule() == platform::fs::PathCase::Folded;
    std::u16string key =
        folded ? platform::fs::PathKey(path, platform::fs::PathCase::Folded) : std::u16string();
    // The index holds a view of the key: a path that keeps its key (one that
    // only changes its case where case does not count) keeps the key's text;
    // any other leaves the index before the text it views changes.
    const bool keyChanges = !folded || !m_bFoldedKey || key != m_strPathKey;
    if (keyChanges && m_pIndex != nullptr)
    {
        m_pIndex->ForgetPath(this);
    }
    m_strPath = path;
    if (!keyChanges)
    {
        return;
    }
    m_bFoldedKey = folded;
    m_strPathKey = std::move(key);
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

const std::u16string& CBaseNode::GetCustomText(int index) const
{
    static const std::u16string kUnset;
    return m_pCustomTexts != nullptr ? (*m_pCustomTexts)[index] : kUnset;
}

void CBaseNode::SetCustomText(int index, std::u16string_view text)
{
    if (m_pCustomTexts == nullptr)
    {
        if (text.empty())
        {
            return;
        }
        m_pCustomTexts = std::make_unique<std::array<std::u16string, kCustomAttributeCount>>();
    }
    (*m_pCustomTexts)[index] = text;
}

void CBaseNode::ResetCustomAttributes()
{
    m_anCustomIntegers.fill(-1);
    m_pCustomTexts.reset();
}

UINT64 CBaseNode::Lock(int kind)
{
    if (kind < 0 || kind >= kLockKinds)
    {
        return 0;
    }
    if (kind == kExclusiveLock)
    {
        if (m_ullLockToken != 0)
        {
            return 0;
        }
        m_ullLockToken =
            platform::base::FileTimeToUInt64(platform::base::GetSystemTimeAsFileTime());
        return m_ullLockToken;
    }
    return static_cast<UINT64>(++m_anLockCounts[kind]);
}

bool CBaseNode::Unlock(int kind, UINT64 token)
{
    if (kind < 0 || kind >= kLockKinds)
    {
        return false;
    }
    if (kind == kExclusiveLock)
    {
        if (m_ullLockToken != 0 && token != m_ullLockToken)
        {
            return false;
        }
        m_ullLockToken = 0;
        return true;
    }
    if (m_anLockCounts[kind] > 0)
    {
        --m_anLockCounts[kind];
    }
    return true;
}

UINT64 CBaseNode::LockValue(int kind) const
{
    if (kind < 0 || kind >= kLockKinds)
    {
        return 0;
    }
    return kind == kExclusiveLock ? m_ullLockToken : static_cast<UINT64>(m_anLockCounts[kind]);
}

void CBaseNode::SetTimes(UINT64 created, UINT64 accessed, UINT64 modified)
{
    m_ullCreated = created;
    m_ullAccessed = accessed;
    m_ullModified = modified;
}
