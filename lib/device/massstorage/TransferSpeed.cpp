/*
 * Keeps a sliding mean of copy speed for each direction in one process-wide object. AddSample
 * works the speed out and stores it, so Speed only reads a finished number under the same lock.
 */
#include "lib/device/massstorage/TransferSpeed.h"

#include "lib/device/DeviceTypes.h"

namespace Bulkvault
{
namespace
{
constexpr std::uint32_t kStartSpeeds[2] = {3655168, 6000000}; // PC to device, device to PC
}

CTransferSpeed::CTransferSpeed()
{
    Reset();
}

CTransferSpeed& CTransferSpeed::Instance()
{
    static CTransferSpeed speed;
    return speed;
}

CTransferSpeed::Table* CTransferSpeed::TableOf(std::int32_t direction)
{
    return direction == DA_DIRECTION_PC_TO_DEVICE   ? &m_tables[0]
           : direction == DA_DIRECTION_DEVICE_TO_PC ? &m_tables[1]
                                                    : nullptr;
}

void CTransferSpeed::AddSample(std::int32_t direction, std::uint64_t bytes,
                               std::uint64_t milliseconds)
{
    std::lock_guard guard(m_lock);
    Table* t = TableOf(direction);
    if (!t)
    {
        return;
    }
    // The slot at `next` holds the oldest sample, or zeros until the ring has filled. Taking it
    // out of the sums before it is overwritten keeps them equal to the total of the slots.
    Slot& slot = t->slots[t->next];
    t->sumBytes = t->sumBytes - slot.bytes + bytes;
    t->sumMilliseconds = t->sumMilliseconds - slot.milliseconds + milliseconds;
    slot = {bytes, milliseconds};
    t->next = (t->next + 1) % t->slots.size();
    // The division comes first and drops the fraction, so speeds are multiples of 1000: 3000000
    // bytes in 700 ms give 4285 * 1000 = 4285000. A time sum of zero would divide by zero.
    t->speed = t->sumMilliseconds == 0
                   ? 0
                   : static_cast<std::uint32_t>(t->sumBytes / t->sumMilliseconds * 1000);
}

std::uint32_t CTransferSpeed::Speed(std::int32_t direction) const
{
    std::lock_guard guard(m_lock);
    const Table* t = const_cast<CTransferSpeed*>(this)->TableOf(direction);
    return t ? t->speed : 0;
}

void CTransferSpeed::Reset()
{
    std::lock_guard guard(m_lock);
    for (std::size_t i = 0; i < m_tables.size(); ++i)
    {
        m_tables[i] = Table{};
        m_tables[i].speed = kStartSpeeds[i];
    }
}
} // namespace Bulkvault
