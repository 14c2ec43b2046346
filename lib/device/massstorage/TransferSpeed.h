#pragma once

// The measured copy speed per direction, in bytes per second: a running
// mean over the last 20 copies that took at least 200 ms. Each direction
// keeps its own samples, index and sums; one lock guards them, so two
// file-system objects copying at once never mix their samples.

#include <array>
#include <cstdint>
#include <mutex>

namespace Bulkvault
{
class CTransferSpeed
{
public:
    static CTransferSpeed& Instance();

    void AddSample(std::int32_t direction, std::uint64_t bytes, std::uint64_t milliseconds);
    // 0 for a direction other than PC to device or device to PC.
    std::uint32_t Speed(std::int32_t direction) const;
    // Back to the speeds a process starts with.
    void Reset();

private:
    struct Slot
    {
        std::uint64_t bytes = 0;
        std::uint64_t milliseconds = 0;
    };
    struct Table
    {
        std::array<Slot, 20> slots{};
        std::size_t next = 0;
        std::uint64_t sumBytes = 0;
        std::uint64_t sumMilliseconds = 0;
        std::uint32_t speed = 0;
    };

    CTransferSpeed();
    Table* TableOf(std::int32_t direction);

    mutable std::mutex m_lock;
    std::array<Table, 2> m_tables;
};
} // namespace Bulkvault
