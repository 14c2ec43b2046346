#pragma once

// Stable identities for the rows (or the columns) of a list: a row keeps
// its id while others are inserted or deleted before it. A new row takes
// the smallest id no current row uses (a heap of freed ids), and an id
// finds its position through an index that is brought up to date lazily,
// from the first position a change touched. Appending and deleting from
// the back cost O(log n); changes that walk through the rows (every second
// row deleted from the back) move only the ids between one change and the
// next.

#include "platform/ui/controls/gap_vector.h"

#include <functional>
#include <queue>
#include <vector>

class CStableIds
{
public:
    // The id given to the row inserted at the position.
    int Insert(int nPosition);
    // The id of the deleted row, or -1.
    int Erase(int nPosition);
    void Clear();

    int IdAt(int nPosition) const;
    int PositionOf(int nId) const;
    int Count() const { return static_cast<int>(m_ids.size()); }

private:
    int TakeId();

    platform::ui::GapVector<int> m_ids; // by position
    std::priority_queue<int, std::vector<int>, std::greater<int>> m_free;
    int m_nNext = 0;
    // Position by id, right for positions below m_nValidFrom.
    mutable std::vector<int> m_positions;
    mutable int m_nValidFrom = 0;
};
