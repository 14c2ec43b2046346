#pragma once

// The questions the device libraries ask about devices, in the shape of the
// Windows calls they were written for (configuration manager, storage and
// USB hub controls, volumes), answered from a fresh tree of the current
// backend. Names and paths are those of identity.h.

#include "platform/base/export.h"
#include "platform/device/backend.h"
#include "platform/device/usb_descriptors.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

CORVANA_PLATFORM_API_BEGIN

namespace platform::device
{
// Configuration manager.
std::vector<std::string> PresentInterfaces(std::string_view classGuid);
std::vector<std::string> InstalledInterfaces(std::string_view classGuid);
std::optional<std::string> InstanceOfInterface(std::string_view classGuid, std::string_view path);
std::optional<std::string> FirstInterfaceOfDevice(std::string_view classGuid,
                                                  std::string_view instanceId);
std::optional<std::string> DriverKey(std::string_view instanceId);
std::optional<std::string> ParentId(std::string_view instanceId);
std::optional<std::string> FirstChildId(std::string_view instanceId);
std::optional<std::string> NextSiblingId(std::string_view instanceId);
std::vector<std::string> RemovalRelations(std::string_view instanceId);
bool IsDescendantOf(std::string_view instanceId, std::string_view ancestorId);
bool IsPortableDeviceClassInstalled();

// Storage. A "storage path" is a disk or volume interface path, or a drive
// ("E:", "\\.\E:", "\\?\E:", "E:\").
inline constexpr std::uint32_t kFileDeviceDisk = 7;
struct StorageDeviceNumber
{
    std::uint32_t deviceType = kFileDeviceDisk;
    std::uint32_t deviceNumber = 0; // the same for a disk and its volumes
    std::uint32_t partitionNumber = 0;
};
std::optional<StorageDeviceNumber> GetStorageDeviceNumber(std::string_view storagePath);
// The disk can be unplugged while running (USB, or marked removable).
std::optional<bool> GetHotplugInfo(std::string_view storagePath);
std::optional<bool> IsMediaPresent(std::string_view storagePath);
struct StorageProperties
{
    std::string vendor;
    std::string product;
    std::string revision;
    std::string serial;
};
std::optional<StorageProperties> GetStorageProperties(std::string_view storagePath);
// "E:\" of a volume interface path.
std::optional<std::string> GetVolumeRootPath(std::string_view volumePath);

// Drives.
std::uint32_t LogicalDriveMask(); // bit 0 A
// DRIVE_REMOVABLE for a volume on a hot-pluggable disk, DRIVE_FIXED for
// another, DRIVE_NO_ROOT_DIR for a letter without a volume (fs/drive_type.h).
std::uint32_t GetDriveType(char letter);
struct VolumeInformation
{
    std::string label;
    std::uint32_t serialNumber = 0;
    std::string fileSystem;
};
// Nothing when the volume does not answer (gone, no media, unreadable).
std::optional<VolumeInformation> GetVolumeInformation(char letter);
struct DiskSpace
{
    std::uint64_t freeToCaller = 0;
    std::uint64_t total = 0;
    std::uint64_t totalFree = 0;
};
// Any path on a volume, "E:\..." or native.
std::optional<DiskSpace> GetDiskFreeSpace(std::string_view path);

// USB hubs and devices.
std::optional<UsbDeviceView> ReadUsbDevice(std::string_view usbDevicePath);
struct HubPort
{
    int port = 0;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string serial;
    std::string hubPath;    // the hub's interface path
    std::string instanceId; // of the device at the port
};
std::vector<HubPort> ListHubPorts();
std::optional<HubPort> ReadHubPort(std::string_view hubInstanceId, int port);

// Network interfaces that lie on a USB device, with that device's identity,
// so a caller can tell one phone's own interface from a dock's on the same
// driver.
struct UsbNetworkInterface
{
    std::string name; // the kernel's interface name (usb0)
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string serial;
};
std::vector<UsbNetworkInterface> ListUsbNetworkInterfaces();

// Eject the USB device a node belongs to (a disk or volume node is taken to
// its USB device; a disk not on USB is ejected itself).
EjectOutcome RequestDeviceEject(std::string_view instanceId);
EjectOutcome RemoveDeviceSubtree(std::string_view instanceId);
} // namespace platform::device
CORVANA_PLATFORM_API_END
