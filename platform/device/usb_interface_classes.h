#pragma once

// What a USB interface brings to the device tree, decided here once for the
// tree that shows the interfaces and for the code that waits for a device's
// interfaces to turn up: the class the interface exposes itself (a portable
// device, a still image, ADB) or the class of the device its driver makes
// below it (a disk below mass storage, a network adapter below the USB
// network interface). An interface named "MTP" is a portable device where
// portable devices can be reached, else a still image, as any other
// picture-transfer (PTP) interface is.

#include "platform/base/export.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

CORVANA_PLATFORM_API_BEGIN

namespace platform::device
{
struct UsbInterfaceCodes
{
    std::uint8_t interfaceClass = 0;
    std::uint8_t subClass = 0;
    std::uint8_t protocol = 0;
    std::string_view name; // the interface's string
};

struct UsbInterfaceClass
{
    std::string_view classGuid;
    bool onInterface = false; // exposed by the interface; else by a device below it
};

// Nothing for an interface that brings nothing the suite knows.
std::optional<UsbInterfaceClass> ClassOfUsbInterface(const UsbInterfaceCodes& codes,
                                                     bool portableSupported);
// The distinct classes that a device's interfaces bring, in the order of
// their class codes (network, portable device or still image, disk, ADB).
std::vector<std::string_view> ClassesOfUsbDevice(const std::vector<UsbInterfaceCodes>& interfaces,
                                                 bool portableSupported);
} // namespace platform::device
CORVANA_PLATFORM_API_END
