#pragma once

// The MTP vendor-extension commands of WPD over backends that read whole
// answers at once: "execute with data to read" runs the MTP operation and
// keeps its data under a new transfer context, "read data" hands it out
// piece by piece and "end data transfer" drops it. Two operations are
// known: GetPartialObject (0x101B: handle, offset, count) and
// GetObjectPropValue of the representative sample (0x9803: handle,
// 0xDC86), whose data is the MTP array form (a 32-bit count, then bytes).
// Every answer carries WPD_PROPERTY_COMMON_HRESULT. Thread-safe.

#include "platform/wpd/values.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace platform::wpd
{
class VendorCommands
{
public:
    using PartialReader = std::function<HRESULT(std::uint32_t handle, std::uint64_t offset,
                                                std::uint64_t count, Bytes& data)>;
    using SampleReader = std::function<HRESULT(std::uint32_t handle, Bytes& sample)>;

    VendorCommands(PartialReader partial, SampleReader sample, ULONG optimalBufferSize);

    // The HRESULT of sending; the command's own result is in `results`.
    HRESULT Send(const ValueSet& parameters, ValueSet& results);
    std::size_t OpenPhases() const;

private:
    struct Phase
    {
        Bytes data;
        std::size_t position = 0;
    };

    HRESULT Execute(const ValueSet& parameters, ValueSet& results);

    PartialReader m_partial;
    SampleReader m_sample;
    ULONG m_optimal;
    mutable std::mutex m_lock;
    std::map<std::u16string, Phase> m_phases;
    std::uint32_t m_nextContext = 1;
};
} // namespace platform::wpd
