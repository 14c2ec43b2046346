#pragma once

// The udev backend's SCSI commands (see scsi_io.h): the kernel's SG_IO on
// the disk's node, else the bulk-only transport on the disk's USB
// interface when the kernel does not let this process send the command.
// Internal to the device module.

#include "platform/device/device_tree.h"
#include "platform/device/scsi_io.h"

namespace platform::device
{
// The command to a disk of the tree, whichever way may carry it.
ScsiResult SendScsiToDisk(const DeviceTree& tree, const DeviceNode& disk,
                          const ScsiCommand& command);
} // namespace platform::device
