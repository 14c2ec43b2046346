#pragma once

// One SCSI command sent to a disk, as a program sends it past the disk's
// file system (the pass-through of a storage driver): a command block, a
// direction and the data. On a machine the kernel carries it (the SG_IO
// ioctl on the disk's node), which lets only a privileged process
// (CAP_SYS_RAWIO) send a command outside its short list of safe ones; a
// disk on USB mass storage (bulk-only transport) then takes the command
// through its USB interface, whose device node the user may write (a udev
// rule): the kernel's driver lets the interface go for it and takes it back
// afterwards. In tests a simulated function attached to the fixture's disk
// answers.
//
// Nothing here retries; a command whose disk has gone ends with NoDevice.

#include "platform/base/export.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

CORVANA_PLATFORM_API_BEGIN

namespace platform::device
{
enum class ScsiDirection
{
    None,
    In,  // device to host: up to `length` bytes into `data`
    Out, // host to device: `length` bytes of `data`
};

struct ScsiCommand
{
    std::vector<std::uint8_t> cdb; // 6 to 16 bytes
    ScsiDirection direction = ScsiDirection::None;
    std::uint8_t* data = nullptr;
    std::size_t length = 0;
    unsigned timeoutMs = 0;
};

enum class ScsiStatus
{
    Good,           // the device carried the command out
    CheckCondition, // the device refused it or failed (its sense data tells why)
    TimedOut,
    NoDevice,
    NotPermitted, // neither way may send it for this process
    Failed,
};

struct ScsiResult
{
    ScsiStatus status = ScsiStatus::Failed;
    std::size_t length = 0; // data bytes moved
};

// Sends the command to the disk that a device-interface path names (a
// disk's interface, or a volume's on that disk).
ScsiResult SendScsiCommand(std::string_view diskPath, const ScsiCommand& command);
} // namespace platform::device
CORVANA_PLATFORM_API_END
