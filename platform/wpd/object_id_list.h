#pragma once

// An enumeration of object ids held in memory, handed out in the caller's
// batches: what both device backends answer EnumObjects with.

#include "platform/wpd/device.h"

#include <cstddef>
#include <utility>

namespace platform::wpd
{
class ObjectIdList : public IObjectIdEnum
{
public:
    explicit ObjectIdList(Strings ids) : m_ids(std::move(ids)) {}
    HRESULT Next(ULONG count, Strings& ids) override
    {
        ids.clear();
        while (ids.size() < count && m_next < m_ids.size())
        {
            ids.push_back(m_ids[m_next++]);
        }
        return ids.size() == count ? S_OK : S_FALSE;
    }

private:
    Strings m_ids;
    std::size_t m_next = 0;
};
} // namespace platform::wpd
