#pragma once

// The questions the monitor asks about the device tree when an interface
// comes or goes: which device exposes it, where it hangs, whether a volume
// lies on a disk, and what a USB device's descriptors say as read through
// its hub. They keep no state between calls; strings are the device
// module's names as UTF-16.

#include "platform/com/variant.h"
#include "platform/device/usb_descriptors.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Plugwatch
{
std::optional<std::u16string> GetInstanceOfInterface(const std::u16string& classGuid,
                                                     const std::u16string& path);
bool IsDescendantOf(const std::u16string& instanceId, const std::u16string& ancestorId);
bool IsWpdClassInstalled();
// The device of the interface, or one of its parents, is a USB device or hub.
bool IsUsbAttached(const std::u16string& classGuid, const std::u16string& path);
bool IsVolumeOnDisk(const std::u16string& volumePath, const std::u16string& diskPath);
// Whether the disk behind a storage path can be unplugged while running.
std::optional<bool> GetHotplugInfo(const std::u16string& path);
std::optional<bool> IsMediaPresent(const std::u16string& path);
// "E:\" of a volume interface path.
std::optional<std::u16string> GetVolumeRootPath(const std::u16string& volumePath);

// One USB device read through its hub: the device descriptor, then the
// configuration and interface descriptors of the first configuration;
// the string descriptors by index; the hub's instance id and the port.
struct UsbSnapshot
{
    std::vector<platform::device::UsbDescriptor> descriptors;
    std::map<std::uint8_t, std::u16string> strings;
    std::u16string hubId;
    std::uint32_t port = 0;
};
std::optional<UsbSnapshot> ReadUsbSnapshot(const std::u16string& usbDevicePath);

enum UsbSnapshotQuery
{
    enumUsbQuery_VendorId = 1,
    enumUsbQuery_ProductId = 2,
    enumUsbQuery_Product = 4,
    enumUsbQuery_Serial = 5,
    enumUsbQuery_InterfaceList = 6,
    enumUsbQuery_HubId = 7,
    enumUsbQuery_Port = 8,
};
// True with the value in `out` (a VARIANT the caller clears); false for an
// empty string slot and for queries it does not know.
bool QueryUsbSnapshot(const UsbSnapshot& snapshot, int query, VARIANT* out);
// Per interface descriptor "{CC-SS-PP}" of its class codes, its string and
// a NUL, one after the other.
std::optional<std::u16string> GetUsbInterfaceList(const std::u16string& usbDevicePath);

// An open device node, closed when it goes.
class CDeviceHandle
{
public:
    CDeviceHandle() = default;
    explicit CDeviceHandle(int fd) : m_fd(fd) {}
    CDeviceHandle(CDeviceHandle&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    CDeviceHandle& operator=(CDeviceHandle&& other) noexcept;
    ~CDeviceHandle();
    bool IsOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};
// The device node behind an interface path, opened without access rights
// (it reads and writes nothing); not open when the interface is gone or
// has no node.
CDeviceHandle OpenDeviceInterface(const std::u16string& path);

// The device at a port of a hub.
struct HubPortRecord
{
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::u16string serial;
};
std::optional<HubPortRecord> ReadHubPortOfHub(const std::u16string& hubId, std::uint32_t port);
} // namespace Plugwatch
