#pragma once

// The handles the device libraries' exports hand out: one table
// (platform::base::HandleTable) per kind of object, so a handle is never
// handed out twice and a destroyed one finds nothing. Each library and each
// kind has a range of its own, so that a handle of one kind, or of another
// device library, is refused rather than taken for another's object.

#include "platform/base/handle_table.h"

#include <cstdint>

namespace DeviceHandles
{
static_assert(sizeof(void*) == 8, "the handle ranges need 64-bit handles");

enum class Library : std::uintptr_t
{
    Portprobe = 1,
    Bulkvault = 2,
    Portawrap = 3,
    Plugwatch = 4,
};

template <class Object>
using Table = platform::base::HandleTable<void*, Object>;

// The table of one kind of object: kinds are the library's own small numbers.
template <class Object, Library L, unsigned Kind>
Table<Object>& Handles()
{
    static_assert(Kind > 0 && Kind < 16);
    static Table<Object> table((static_cast<std::uintptr_t>(L) << 44) +
                               (static_cast<std::uintptr_t>(Kind) << 40) + 4);
    return table;
}
} // namespace DeviceHandles
