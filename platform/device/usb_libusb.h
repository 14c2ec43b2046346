#pragma once

// The udev backend's USB transfers, over libusb-1.0. Internal to the
// device module.

#include "platform/device/usb_io.h"

#include <memory>
#include <string_view>

namespace platform::device
{
// Claims interface `number` of the device on `bus` at `portPath` ("4",
// "1.3": the ports from the root hub); null when libusb cannot open the
// device or the interface is held (by a kernel driver or another program).
std::shared_ptr<IUsbInterfaceIo> OpenLibusbInterface(int bus, std::string_view portPath,
                                                     int number);
} // namespace platform::device
