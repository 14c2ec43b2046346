#pragma once

// The handles an export gives out for objects of one kind: numbers that are
// never given out twice while the process runs, looked up under a lock, so
// a stale handle (its object destroyed) or a foreign one (never given out,
// or given out by another table) finds nothing instead of being followed.
// An object taken out of the table lives on while a caller that found it
// still holds it, so a Destroy on one thread never frees an object that a
// call on another thread is using. A handle is a pointer type or an
// unsigned integer of at least 32 bits; a table of 32-bit handles runs out
// after about a billion handles, a pointer-sized one never.
//
// An object whose calls take turns has a CallLock(); Call(handle) finds it
// and holds it, that lock taken, for one call:
//
//     if (auto session = Sessions().Call(handle)) { return session->Start(); }

#include "platform/base/export.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <utility>

CORVANA_PLATFORM_API_BEGIN

namespace platform::base
{
// An object found by its handle, for one call: empty when the handle named
// none. While it lives the object is held (a Destroy meanwhile frees it
// only afterwards) and its call lock is taken, so calls on one object never
// overlap whatever threads they come from.
template <class Object>
class HeldCall
{
    using Lock = std::remove_reference_t<decltype(std::declval<Object&>().CallLock())>;

public:
    HeldCall() = default;
    explicit HeldCall(std::shared_ptr<Object> object) : m_object(std::move(object))
    {
        if (m_object != nullptr)
        {
            m_lock = std::unique_lock<Lock>(m_object->CallLock());
        }
    }
    explicit operator bool() const { return m_object != nullptr; }
    Object* operator->() const { return m_object.get(); }
    Object& operator*() const { return *m_object; }

private:
    std::shared_ptr<Object> m_object;
    std::unique_lock<Lock> m_lock; // let go before the object
};

template <class Handle, class Object>
class HandleTable
{
    static_assert(std::is_pointer_v<Handle> ||
                      (std::is_integral_v<Handle> && std::is_unsigned_v<Handle> &&
                       sizeof(Handle) >= sizeof(std::uint32_t)),
                  "a handle is a pointer or an unsigned integer of 32 bits or more");

public:
    // Handles start at first and go up by four, as Windows' own do.
    explicit HandleTable(std::uintptr_t first = 4) : m_next(first) {}

    // The object's new handle; null (0) only when a 32-bit table ran out.
    Handle Add(std::shared_ptr<Object> object)
    {
        std::lock_guard guard(m_lock);
        const std::uintptr_t key = m_next;
        if (key == 0 || key > kLastKey)
        {
            return ToHandle(0);
        }
        m_next += 4;
        m_objects.emplace(key, std::move(object));
        return ToHandle(key);
    }

    std::shared_ptr<Object> Find(Handle handle) const
    {
        std::lock_guard guard(m_lock);
        auto it = m_objects.find(Key(handle));
        return it == m_objects.end() ? nullptr : it->second;
    }

    // The object of the handle, held and its call lock taken for one call.
    HeldCall<Object> Call(Handle handle) const { return HeldCall<Object>(Find(handle)); }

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
    static constexpr std::uintptr_t LastKey()
    {
        if constexpr (std::is_pointer_v<Handle>)
        {
            return UINTPTR_MAX - 3;
        }
        else
        {
            return static_cast<std::uintptr_t>(static_cast<Handle>(-1)) - 3;
        }
    }
    static constexpr std::uintptr_t kLastKey = LastKey();

    static std::uintptr_t Key(Handle handle)
    {
        if constexpr (std::is_pointer_v<Handle>)
        {
            return reinterpret_cast<std::uintptr_t>(handle);
        }
        else
        {
            return static_cast<std::uintptr_t>(handle);
        }
    }
    static Handle ToHandle(std::uintptr_t key)
    {
        if constexpr (std::is_pointer_v<Handle>)
        {
            return reinterpret_cast<Handle>(key);
        }
        else
        {
            return static_cast<Handle>(key);
        }
    }

    mutable std::mutex m_lock;
    std::unordered_map<std::uintptr_t, std::shared_ptr<Object>> m_objects;
    std::uintptr_t m_next;
};
} // namespace platform::base
CORVANA_PLATFORM_API_END
