#pragma once

// Reads of a USB device through the hub it hangs on: driver keys, the root
// hub's name and configuration descriptors. A hub is named by its device
// instance id (the platform's stand-in for an open hub handle), ports count
// from 1. Every length read from a descriptor is checked against the bytes
// the device really returned.

#include "platform/base/wintypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Bulkvault
{
class CUsbDevice
{
public:
    virtual ~CUsbDevice() = default;

    // The driver key of the device at a hub port.
    virtual std::optional<std::u16string> GetDriverKeyName(const std::string& hub, int port);
    // The driver key of the host controller above a hub.
    virtual std::optional<std::u16string> GetHcdDriverKeyName(const std::string& hub);
    // The root hub's interface path.
    virtual std::optional<std::u16string> GetRootHubName(const std::string& hub);
    // The whole configuration descriptor `index` of the device at a port,
    // only when its total length is consistent with what was returned.
    virtual std::optional<std::vector<std::uint8_t>> GetConfigDescriptor(const std::string& hub,
                                                                         int port, int index);
};
} // namespace Bulkvault
