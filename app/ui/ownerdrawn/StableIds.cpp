/*
 * Keeps ids by position and positions by id, and repairs the second array only when a lookup needs
 * it. Insert and Erase lower m_nValidFrom to the first position they disturb, and PositionOf
 * renumbers from there to the end.
 */
#include "app/ui/ownerdrawn/StableIds.h"

#include <algorithm>

int CStableIds::TakeId()
{
    if (!m_free.empty())
    {
        const int id = m_free.top();
        m_free.pop();
        return id;
    }
    // The array grows together with m_nNext, so each id handed out has a slot.
    m_positions.push_back(-1);
    return m_nNext++;
}

int CStableIds::Insert(int nPosition)
{
    nPosition = std::clamp(nPosition, 0, Count());
    const int id = TakeId();
    m_ids.insert(static_cast<std::size_t>(nPosition), id);
    // Appending to a fully valid index keeps it valid, so no later renumbering is needed.
    if (nPosition == Count() - 1 && m_nValidFrom == nPosition)
    {
        m_positions[static_cast<std::size_t>(id)] = nPosition;
        m_nValidFrom = Count();
    }
    else
    {
        m_nValidFrom = std::min(m_nValidFrom, nPosition);
    }
    return id;
}

int CStableIds::Erase(int nPosition)
{
    if (nPosition < 0 || nPosition >= Count())
    {
        return -1;
    }
    const int id = m_ids[static_cast<std::size_t>(nPosition)];
    m_ids.erase(static_cast<std::size_t>(nPosition));
    m_positions[static_cast<std::size_t>(id)] = -1;
    m_nValidFrom = std::min(m_nValidFrom, nPosition);
    // An empty list starts numbering again at 0 and drops the freed ids.
    if (m_ids.empty())
    {
        Clear();
    }
    else
    {
        m_free.push(id);
    }
    return id;
}

void CStableIds::Clear()
{
    m_ids.clear();
    m_free = {};
    m_nNext = 0;
    m_positions.clear();
    m_nValidFrom = 0;
}

int CStableIds::IdAt(int nPosition) const
{
    return nPosition >= 0 && nPosition < Count() ? m_ids[static_cast<std::size_t>(nPosition)] : -1;
}

int CStableIds::PositionOf(int nId) const
{
    if (nId < 0 || nId >= m_nNext)
    {
        return -1;
    }
    const auto index = static_cast<std::size_t>(nId);
    const int known = m_positions[index];
    // With ids 0, 1, 2 in place, an insert at 0 sets the limit to 0; id 1 still records position
    // 1, fails this test, and is renumbered to 2.
    if (known >= 0 && known < m_nValidFrom && m_ids[static_cast<std::size_t>(known)] == nId)
    {
        return known;
    }
    if (m_nValidFrom < Count())
    {
        for (int p = m_nValidFrom; p < Count(); ++p)
        {
            m_positions[static_cast<std::size_t>(m_ids[static_cast<std::size_t>(p)])] = p;
        }
        m_nValidFrom = Count();
    }
    const int position = m_positions[index];
    return position >= 0 && position < Count() && m_ids[static_cast<std::size_t>(position)] == nId
               ? position
               : -1;
}
