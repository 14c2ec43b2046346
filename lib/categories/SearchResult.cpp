/*
 * Stores pointers to nodes it does not own, twice: a vector keeps their order and a set tells
 * which still exist. A node's end touches just the set and a flag, and the next Hits() call prunes
 * the vector, so reads must go through Hits().
 */
#include "lib/categories/SearchResult.h"

#include "lib/categories/model/FileNode.h"

#include <algorithm>

CSearchResult::CSearchResult(CNodeIndex& index, std::u16string keyword)
    : m_index(index), m_strKeyword(std::move(keyword))
{
    m_index.AddListener(this);
}

CSearchResult::~CSearchResult()
{
    m_index.RemoveListener(this);
}

void CSearchResult::Add(CFileNode* pNode)
{
    m_hits.push_back(pNode);
    m_live.insert(pNode);
}

std::vector<CFileNode*>& CSearchResult::Hits()
{
    if (m_bStale)
    {
        m_hits.erase(std::remove_if(m_hits.begin(), m_hits.end(),
                                    [this](CFileNode* p) { return m_live.count(p) == 0; }),
                     m_hits.end());
        m_bStale = false;
    }
    return m_hits;
}

void CSearchResult::OnNodeGone(CBaseNode* pNode)
{
    // The pointer serves as a key and is not dereferenced, so a node already being destroyed can
    // be passed.
    if (m_live.erase(pNode) != 0)
    {
        m_bStale = true;
    }
}
