#pragma once

// The entry ids a refresh step has looked up or written. Row ids are
// handed out one after another, so the ids a cache holds are mostly the
// numbers up to its size: those are kept as bits, one each, and any other
// id (a file whose ids ran past that range) in a set.

#include "platform/base/wintypes.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace Cachery
{
class CSeenIds
{
public:
    void Insert(INT64 id)
    {
        if (id < 0 || id >= kDenseLimit)
        {
            m_sparse.insert(id);
            return;
        }
        const auto index = static_cast<std::size_t>(id);
        if (index >= m_dense.size())
        {
            m_dense.resize(std::max(index + 1, 2 * m_dense.size()));
        }
        m_dense[index] = true;
    }
    bool Contains(INT64 id) const
    {
        if (id < 0 || id >= kDenseLimit)
        {
            return m_sparse.count(id) != 0;
        }
        const auto index = static_cast<std::size_t>(id);
        return index < m_dense.size() && m_dense[index];
    }
    void Clear()
    {
        m_dense.assign(m_dense.size(), false);
        m_sparse.clear();
    }

private:
    // At most 8 MiB of bits.
    static constexpr INT64 kDenseLimit = INT64{1} << 26;

    std::vector<bool> m_dense;
    std::unordered_set<INT64> m_sparse;
};
} // namespace Cachery
