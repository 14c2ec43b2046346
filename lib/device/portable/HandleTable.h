#pragma once

// The process-wide table of the library's handles: 1024 entries that are
// never reused, so a process makes at most 1024 handled objects and a
// destroyed handle stays invalid. A handle is the address of its entry; it
// is valid only inside the table, on an entry boundary, while the entry is
// in use and for the kind of object it was made for. Not locked: creating
// and destroying handled objects must not run on two threads at once.

#include <cstdint>

namespace Portawrap
{
enum class HandleKind : std::int32_t
{
    Instance = 1,
    NameManager = 2,
    AttributeManager = 3,
};

// The new handle, or null when the table is full.
void* RegisterHandle(HandleKind kind, void* object);
// The object behind a valid handle of that kind, else null.
void* LookupHandle(const void* handle, HandleKind kind);
// Clears the entry's in-use flag; the entry stays used.
void UnregisterHandle(const void* handle);

template <class T>
T* Lookup(const void* handle, HandleKind kind)
{
    return static_cast<T*>(LookupHandle(handle, kind));
}
} // namespace Portawrap
