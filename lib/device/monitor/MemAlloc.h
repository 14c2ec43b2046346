#pragma once

// The one allocator the monitor takes its loose buffers from: queued jobs,
// archive headers and filter buffers. It is the process's ordinary heap.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Plugwatch
{
class IMemAlloc
{
public:
    // Null when the memory cannot be had.
    virtual void* Alloc(std::size_t size) = 0;
    virtual void Free(void* block) = 0;

protected:
    ~IMemAlloc() = default;
};

class CCRTMemAlloc final : public IMemAlloc
{
public:
    void* Alloc(std::size_t size) override;
    void Free(void* block) override;
};

// The library's instance.
IMemAlloc& MemAlloc();

struct MemFree
{
    void operator()(std::uint8_t* block) const { MemAlloc().Free(block); }
};
// A block of the library's allocator, freed when it goes.
using MemBlock = std::unique_ptr<std::uint8_t[], MemFree>;
// Null when the memory cannot be had.
MemBlock AllocBlock(std::size_t size);
} // namespace Plugwatch
