#pragma once

// USB descriptors as the bytes a device returns: the device descriptor, then
// each configuration with its interface and endpoint descriptors. Every
// length is checked against the bytes that are really there: a descriptor
// whose length field is below 2 or runs past the end ends the walk.

#include "platform/base/export.h"
#include "platform/device/device_record.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

CORVANA_PLATFORM_API_BEGIN

namespace platform::device
{
inline constexpr std::uint8_t kDescriptorDevice = 1;
inline constexpr std::uint8_t kDescriptorConfiguration = 2;
inline constexpr std::uint8_t kDescriptorString = 3;
inline constexpr std::uint8_t kDescriptorInterface = 4;
inline constexpr std::size_t kDeviceDescriptorLength = 18;
inline constexpr std::size_t kConfigurationHeaderLength = 9;
inline constexpr std::size_t kInterfaceDescriptorLength = 9;

struct UsbDescriptor
{
    std::uint8_t type = 0;
    std::vector<std::uint8_t> bytes; // the whole descriptor, length byte first
};

// The whole descriptors of a blob, in order, up to the first broken one.
std::vector<UsbDescriptor> SplitDescriptors(std::span<const std::uint8_t> blob);

// A USB device as seen through its hub: its descriptors and the texts of its
// string descriptors by index.
struct UsbDeviceView
{
    std::vector<std::uint8_t> descriptors;
    std::map<std::uint8_t, std::string> strings;
    std::string hubInstanceId;
    int port = 0;
};

// Builds the view of a device from its record and the records of its
// interfaces: the device's own descriptor bytes when the backend has them,
// else descriptors made from the fields. The strings are matched to the
// indexes the descriptors name.
UsbDeviceView MakeUsbDeviceView(const DeviceRecord& device,
                                const std::vector<DeviceRecord>& interfaces);
} // namespace platform::device
CORVANA_PLATFORM_API_END
