/*
 * Answers questions about hubs and ports from the platform's device tree. A port is first resolved
 * to the device on it, or a hub to the top of its tree, and the key, path or descriptors are then
 * read from that node. A step that finds nothing makes the whole answer nullopt.
 */
#include "lib/device/massstorage/UsbDevice.h"

#include "platform/base/text.h"
#include "platform/device/device_queries.h"
#include "platform/device/identity.h"

namespace Bulkvault
{
namespace
{
// Climbs from parent to parent; an id without a parent comes back unchanged.
std::string RootOf(std::string id)
{
    while (const auto parent = platform::device::ParentId(id))
    {
        id = *parent;
    }
    return id;
}
} // namespace

std::optional<std::u16string> CUsbDevice::GetDriverKeyName(const std::string& hub, int port)
{
    const auto device = platform::device::ReadHubPort(hub, port);
    const auto key = device ? platform::device::DriverKey(device->instanceId) : std::nullopt;
    return key ? std::optional(platform::base::Utf8ToUtf16(*key)) : std::nullopt;
}

std::optional<std::u16string> CUsbDevice::GetHcdDriverKeyName(const std::string& hub)
{
    const auto key = platform::device::DriverKey(RootOf(hub));
    return key ? std::optional(platform::base::Utf8ToUtf16(*key)) : std::nullopt;
}

std::optional<std::u16string> CUsbDevice::GetRootHubName(const std::string& hub)
{
    const auto path =
        platform::device::FirstInterfaceOfDevice(platform::device::kClassUsbHub, RootOf(hub));
    return path ? std::optional(platform::base::Utf8ToUtf16(*path)) : std::nullopt;
}

std::optional<std::vector<std::uint8_t>> CUsbDevice::GetConfigDescriptor(const std::string& hub,
                                                                         int port, int index)
{
    const auto device = platform::device::ReadHubPort(hub, port);
    const auto view = device ? platform::device::ReadUsbDevice(platform::device::MakeInterfacePath(
                                   device->instanceId, platform::device::kClassUsbDevice))
                             : std::nullopt;
    if (!view)
    {
        return std::nullopt;
    }
    const std::vector<std::uint8_t>& blob = view->descriptors;
    // A descriptor starts with its own length, so a device descriptor of 18 bytes puts the first
    // configuration at offset 18.
    std::size_t at = blob.size() >= 1 ? blob[0] : 0; // past the device descriptor
    for (int n = 0; at + platform::device::kConfigurationHeaderLength <= blob.size(); ++n)
    {
        if (blob[at + 1] != platform::device::kDescriptorConfiguration || blob[at] < 9)
        {
            return std::nullopt;
        }
        // The total length is little-endian: bytes 0x20 and 0x01 give 0x20 + 0x100 = 288.
        const std::size_t total = blob[at + 2] | (std::size_t(blob[at + 3]) << 8);
        // Refusing short totals also keeps the walk moving, as a total of 0 would leave `at` where
        // it is.
        if (total <= 8 || at + total > blob.size())
        {
            return std::nullopt; // a total length the returned bytes do not hold
        }
        // Configurations count from 0; an index that is negative or past the last one matches
        // nothing and ends in nullopt.
        if (n == index)
        {
            return std::vector<std::uint8_t>(blob.begin() + at, blob.begin() + at + total);
        }
        at += total;
    }
    return std::nullopt;
}
} // namespace Bulkvault
