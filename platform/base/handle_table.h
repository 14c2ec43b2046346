#pragma once

// Handles given out for objects of one kind: numbers that are not given out
// twice while the process runs, looked up under a lock. An object taken out
// of the table lives on while a caller that found it still holds it.

#include "platform/base/export.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

CORVANA_PLATFORM_API_BEGIN

namespace platform::base
{
template <class Handle, class Object>
class HandleTable
{
public:
    // Handles start at first and go up by four, as Windows' own do.
    explicit HandleTable(std::uintptr_t first) : m_next(first) {}

    Handle Add(std::shared_ptr<Object> object)
    {
        std::lock_guard guard(m_lock);
        const std::uintptr_t key = m_next;
        m_next += 4;
        m_objects.emplace(key, std::move(object));
        return reinterpret_cast<Handle>(key);
    }

    std::shared_ptr<Object> Find(Handle handle) const
    {
        std::lock_guard guard(m_lock);
        auto it = m_objects.find(Key(handle));
        return it == m_objects.end() ? nullptr : it->second;
    }

    // The object, out of the table; null for a handle it does not hold. The
    // caller lets go of it outside the table's lock.
    std::shared_ptr<Object> Take(Handle handle)
    {
        std::lock_guard guard(m_lock);
        auto it = m_objects.find(Key(handle));
        if (it == m_objects.end())
        {
            return nullptr;
        }
        std::shared_ptr<Object> object = std::move(it->second);
        m_objects.erase(it);
        return object;
    }

private:
    static std::uintptr_t Key(Handle handle) { return reinterpret_cast<std::uintptr_t>(handle); }

    mutable std::mutex m_lock;
    std::unordered_map<std::uintptr_t, std::shared_ptr<Object>> m_objects;
    std::uintptr_t m_next;
};
} // namespace platform::base
CORVANA_PLATFORM_API_END
