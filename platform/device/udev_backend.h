#pragma once

// The machine's own devices through libudev (subsystems usb, block, tty and
// net), sysfs for the USB descriptors and strings, /proc/self/mountinfo for
// the mount points, and udisks2 (the udisksctl command, when installed) for
// unmounting and powering off on eject.

#include "platform/device/backend.h"

#include <memory>

namespace platform::device
{
std::shared_ptr<IDeviceBackend> MakeUdevBackend();
} // namespace platform::device
