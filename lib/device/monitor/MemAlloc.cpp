/*
 * Serves the monitor's buffers from the C heap through one shared allocator instance.
 */
#include "lib/device/monitor/MemAlloc.h"

#include <cstdlib>

namespace Plugwatch
{
void* CCRTMemAlloc::Alloc(std::size_t size)
{
    // malloc(0) may return null, which callers would take for lack of memory.
    return std::malloc(size ? size : 1);
}

void CCRTMemAlloc::Free(void* block)
{
    std::free(block);
}

IMemAlloc& MemAlloc()
{
    static CCRTMemAlloc allocator;
    return allocator;
}

MemBlock AllocBlock(std::size_t size)
{
    return MemBlock(static_cast<std::uint8_t*>(MemAlloc().Alloc(size)));
}
} // namespace Plugwatch
