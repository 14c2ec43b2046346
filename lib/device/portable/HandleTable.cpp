/*
 * Hands out the addresses of slots in a fixed array of 1024 entries as opaque handles and turns
 * them back into objects. The slot index only grows, so a stale handle can't come to name a newer
 * object, and once 1024 registrations have been made RegisterHandle returns null, however many
 * were unregistered.
 */
#include "lib/device/portable/HandleTable.h"

#include <array>
#include <cstddef>

namespace Portawrap
{
namespace
{
struct Entry
{
    std::int32_t inUse;
    HandleKind kind;
    void* object;
};
std::array<Entry, 1024> g_entries{};
std::size_t g_used = 0;

Entry* EntryOf(const void* handle)
{
    const auto address = reinterpret_cast<std::uintptr_t>(handle);
    const auto first = reinterpret_cast<std::uintptr_t>(g_entries.data());
    // Range and alignment are tested on the integer address, so a foreign pointer is refused
    // without being dereferenced.
    if (address < first || address >= first + sizeof(g_entries) ||
        (address - first) % sizeof(Entry) != 0)
    {
        return nullptr;
    }
    return &g_entries[(address - first) / sizeof(Entry)];
}
} // namespace

void* RegisterHandle(HandleKind kind, void* object)
{
    if (g_used >= g_entries.size())
    {
        return nullptr;
    }
    Entry& entry = g_entries[g_used++];
    entry = {1, kind, object};
    return &entry;
}

void* LookupHandle(const void* handle, HandleKind kind)
{
    const Entry* entry = EntryOf(handle);
    return entry && entry->inUse && entry->kind == kind ? entry->object : nullptr;
}

void UnregisterHandle(const void* handle)
{
    if (Entry* entry = EntryOf(handle))
    {
        entry->inUse = 0;
    }
}
} // namespace Portawrap
