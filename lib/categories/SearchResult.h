#pragma once

// The hits of a session's current search: file nodes of the searched
// category, in the order of the last sort. A hit whose node is destroyed
// (a reload, a removal) leaves the result at once, so reading a result
// after a tree change never reaches a node that is gone.

#include "lib/categories/model/NodeIndex.h"

#include <string>
#include <unordered_set>
#include <vector>

class CSearchResult final : public INodeListener
{
public:
    CSearchResult(CNodeIndex& index, std::u16string keyword);
    ~CSearchResult();
    CSearchResult(const CSearchResult&) = delete;
    CSearchResult& operator=(const CSearchResult&) = delete;

    void Add(CFileNode* pNode);
    std::vector<CFileNode*>& Hits();
    const std::u16string& Keyword() const { return m_strKeyword; }

    void OnNodeGone(CBaseNode* pNode) override;
    void OnFileReleased(CFileNode*, CCategory*) override {}

private:
    CNodeIndex& m_index;
    std::u16string m_strKeyword;
    std::vector<CFileNode*> m_hits;
    std::unordered_set<const CBaseNode*> m_live;
    bool m_bStale = false;
};
