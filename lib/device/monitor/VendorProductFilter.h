#pragma once

// The client's USB vendor and product filter. Marshalled filters travel
// down the handler chain as bytes: int32 level (0 vendor, 1 product), int32
// type (0 inclusive, 1 exclusive), at the product level a uint16 vendor,
// then uint16 ids to the end. A rejected device is still tracked; its
// events are only marked filtered. Loads come from the client's thread and
// tests from the worker, so the filter guards itself.

#include "lib/device/monitor/Plugwatch.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace Plugwatch
{
// Controls 8 to 11 as kinds 0 to 3; nothing for an argument that does not parse.
std::optional<std::vector<std::uint8_t>> MarshalFilter(const void* argument, int kind);

class USBVendorProductFilter
{
public:
    void Load(const std::vector<std::uint8_t>& bytes);
    // True when the device is filtered out.
    bool Test(std::uint16_t vendorId, std::uint16_t productId) const;

private:
    static constexpr std::uint16_t kInclusive = 0;
    static constexpr std::uint16_t kExclusive = 0xFFFF;
    mutable std::mutex m_lock;
    std::set<std::uint16_t> m_vendors;
    std::map<std::uint16_t, std::set<std::uint16_t>> m_products;
};
} // namespace Plugwatch
