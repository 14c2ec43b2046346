#pragma once

// The udev backend's USB transfers, over libusb-1.0. Internal to the
// device module.

#include "platform/device/scsi_io.h"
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

// A SCSI command to LUN `lun` of the USB mass-storage interface `number`
// (bulk-only transport) of that device, the kernel's driver of the
// interface let go meanwhile. NotPermitted when libusb cannot open the
// device.
ScsiResult SendBulkOnlyCommand(int bus, std::string_view portPath, int number, int lun,
                               const ScsiCommand& command);
} // namespace platform::device
