// The file children's visibility filters and their manual order.

#include "lib/categories/model/Category.h"
#include "lib/categories/model/NodeIndex.h"
#include "platform/base/case.h"

#include <algorithm>
#include <unordered_set>

namespace
{
bool IsTextAttribute(int attribute)
{
    return attribute >= 27 && attribute <= 42;
}
} // namespace

HRESULT CCategory::SetMatchMode(int attribute, const WCHAR* value)
{
    // Attributes 27 to 42 map to custom texts 0 to 15. For others the index is meaningless, so
    // each use below is guarded by IsTextAttribute.
    const int text = attribute - 27;
    if (value != nullptr)
    {
        // With a value, children whose text differs are hidden, ignoring case. A child without
        // text stays visible, and an attribute that is not a text shows everything.
        for (CFileNode* pFile : m_ppFiles)
        {
            pFile->SetVisible(!IsTextAttribute(attribute) || pFile->GetCustomText(text).empty() ||
                              platform::base::EqualsNoCase(pFile->GetCustomText(text), value));
        }
    }
    else if (IsTextAttribute(attribute))
    {
        // Each value shown once, by the first child that has it.
        std::unordered_set<std::u16string> seen;
        for (CFileNode* pFile : m_ppFiles)
        {
            if (!pFile->GetCustomText(text).empty())
            {
                // Insert reports true only for a new value, so "Rock", "ROCK", "Jazz" come out as
                // shown, hidden, shown. Children without text keep the visibility they had.
                pFile->SetVisible(
                    seen.insert(platform::base::FoldCase(pFile->GetCustomText(text))).second);
            }
        }
    }
    else
    {
        for (CFileNode* pFile : m_ppFiles)
        {
            pFile->SetVisible(true);
        }
    }
    if (GetIndex() != nullptr)
    {
        GetIndex()->VisibilityChanged();
    }
    return S_OK;
}

bool CCategory::ChangeItemOrder(int from, int to)
{
    const int count = static_cast<int>(m_ppFiles.size());
    // A list sorted by an attribute takes no manual order.
    if (from < 0 || to < 0 || from >= count || to >= count || from == to || m_nSortAttribute != 0)
    {
        return false;
    }
    // Rotating shifts the children in between by one place. In A B C D, moving 0 to 2 gives B C A
    // D, and moving 3 to 1 gives A D B C.
    if (from < to)
    {
        std::rotate(m_ppFiles.begin() + from, m_ppFiles.begin() + from + 1,
                    m_ppFiles.begin() + to + 1);
    }
    else
    {
        std::rotate(m_ppFiles.begin() + to, m_ppFiles.begin() + from, m_ppFiles.begin() + from + 1);
    }
    FileListChanged();
    if (m_bAutoSave)
    {
        SaveChanges();
    }
    return true;
}

bool CCategory::ChangeItemsOrder(const INT32* pIndexes, int count, int target)
{
    if (pIndexes == nullptr || count < 1 || m_nSortAttribute != 0)
    {
        return false;
    }
    // The children at the given (ascending) positions move, in their order,
    // to the target place among the others.
    std::vector<CFileNode*> taken;
    std::vector<CFileNode*> rest;
    int next = 0;
    for (std::size_t position = 0; position < m_ppFiles.size(); ++position)
    {
        // An index that is out of range, repeated or smaller than the one before never matches,
        // and it blocks those after it.
        if (next < count && pIndexes[next] == static_cast<INT32>(position))
        {
            taken.push_back(m_ppFiles[position]);
            ++next;
        }
        else
        {
            rest.push_back(m_ppFiles[position]);
        }
    }
    if (taken.empty())
    {
        return false;
    }
    // The target counts places among the children left behind. Moving 1 and 3 of A B C D E to
    // target 1 leaves A C E and gives A B D C E; a target of 99 becomes 3, the end.
    target = std::clamp(target, 0, static_cast<int>(rest.size()));
    rest.insert(rest.begin() + target, taken.begin(), taken.end());
    m_ppFiles.swap(rest);
    FileListChanged();
    if (m_bAutoSave)
    {
        SaveChanges();
    }
    return true;
}

bool CCategory::ReplaceFileOrder(const std::vector<CFileNode*>& order)
{
    std::vector<CFileNode*> given = order;
    std::vector<CFileNode*> held = m_ppFiles;
    std::sort(given.begin(), given.end());
    std::sort(held.begin(), held.end());
    // Comparing sorted copies proves that the new order holds exactly the same nodes, so none can
    // be lost or doubled. Saving is left to the caller.
    if (given != held)
    {
        return false;
    }
    m_ppFiles = order;
    FileListChanged();
    return true;
}
