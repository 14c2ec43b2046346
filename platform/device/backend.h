#pragma once

// A source of device records: libudev on a real machine (udev_backend.h),
// a fixture-described tree in tests (simulated_backend.h). Code above the
// device module never sees which one serves it.

#include "platform/device/device_record.h"
#include "platform/device/scsi_io.h"
#include "platform/device/usb_io.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::device
{
class DeviceTree;
struct DeviceNode;

// Results of an eject request, as the configuration manager names them.
inline constexpr int kEjectSuccess = 0x00;
inline constexpr int kEjectNoSuchDevice = 0x0D;
inline constexpr int kEjectFailure = 0x13;
inline constexpr int kEjectVetoed = 0x17;
inline constexpr int kEjectNotSupported = 0x34;

struct EjectOutcome
{
    int result = kEjectFailure;
    std::string vetoName; // who refused, when vetoed
};

// The size of a volume and the room left on it, in bytes.
struct VolumeSpace
{
    std::uint64_t total = 0;
    std::uint64_t free = 0;
};

class IDeviceBackend
{
public:
    virtual ~IDeviceBackend() = default;

    virtual DeviceRecords Enumerate() = 0;
    // Starts reporting that the tree may have changed; the call may come on
    // any thread, and Enumerate then tells what the tree is now. True when
    // every change will be reported, so that the records Enumerate gave
    // stay true until the next call; false when changes cannot be watched.
    virtual bool Watch(std::function<void()> changed) = 0;
    virtual void StopWatching() = 0;

    // Asks to unmount the file systems of a USB device (a node of `tree`)
    // and power it off; a mounted file system in use vetoes the request.
    virtual EjectOutcome RequestEject(const DeviceTree& tree, const DeviceNode& usbDevice) = 0;
    // Removes the device even when something holds it.
    virtual EjectOutcome ForceRemove(const DeviceTree& tree, const DeviceNode& usbDevice) = 0;

    // The space of a mounted volume (a node of `tree`), as the device tells
    // it; nothing when the backend has no word of its own, and the file
    // system at the mount point then answers.
    virtual std::optional<VolumeSpace> GetVolumeSpace(const DeviceTree& tree,
                                                      const DeviceNode& volume)
    {
        (void)tree;
        (void)volume;
        return std::nullopt;
    }

    // Whether portable (MTP) devices can be reached on this machine.
    virtual bool PortableDevicesSupported() const = 0;

    // Claims one interface of a USB device (a node of the current tree) for
    // transfers; null when nothing can drive it (see usb_io.h).
    virtual std::shared_ptr<IUsbInterfaceIo> OpenUsbInterface(const DeviceNode& usbDevice,
                                                              const DeviceRecord& usbInterface)
    {
        (void)usbDevice;
        (void)usbInterface;
        return nullptr;
    }
    // The runtime power control of a USB device (see usb_io.h); nothing
    // when it cannot be read, false when it cannot be set.
    virtual std::optional<std::string> GetUsbPowerControl(const DeviceNode& usbDevice)
    {
        (void)usbDevice;
        return std::nullopt;
    }
    virtual bool SetUsbPowerControl(const DeviceNode& usbDevice, std::string_view mode)
    {
        (void)usbDevice;
        (void)mode;
        return false;
    }
    // Sends a SCSI command to a disk (a node of `tree`; see scsi_io.h).
    virtual ScsiResult SendScsiCommand(const DeviceTree& tree, const DeviceNode& disk,
                                       const ScsiCommand& command)
    {
        (void)tree;
        (void)disk;
        (void)command;
        return {ScsiStatus::Failed, 0};
    }
};
} // namespace platform::device
