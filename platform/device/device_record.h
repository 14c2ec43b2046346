#pragma once

// One node of the device tree as a backend reports it, before any Windows
// shape is put on it. Only the fields of the node's subsystem are filled.

#include "platform/base/export.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

CORVANA_PLATFORM_API_BEGIN

namespace platform::device
{
struct DeviceRecord
{
    // Backend key of the node (the sysfs path, or the fixture's name) and of
    // its nearest ancestor that is a node too (empty at a root).
    std::string key;
    std::string parentKey;

    std::string subsystem;  // "usb", "block", "tty" or "net"
    std::string devtype;    // "usb_device", "usb_interface", "disk", "partition"
    std::string kernelName; // sdb, sdb1, ttyACM0, usb0, 1-4, 1-4:1.0
    std::string devNode;    // /dev/sdb, empty when none
    std::string driver;

    // usb_device
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint8_t deviceClass = 0;
    std::string manufacturer;
    std::string product;
    std::string serial;
    std::string configuration; // string of the active configuration
    int busNumber = 0;
    std::string portPath; // "4", "1.3": the ports from the root hub
    int port = 0;         // port on the parent hub
    // The device and configuration descriptors as the device returned them;
    // empty when the backend synthesises them from the fields.
    std::vector<std::uint8_t> descriptors;

    // usb_interface
    int interfaceNumber = 0;
    std::uint8_t interfaceClass = 0;
    std::uint8_t interfaceSubClass = 0;
    std::uint8_t interfaceProtocol = 0;
    std::string interfaceName;

    // block
    std::string vendor;
    std::string model;
    std::string revision;
    int lun = 0;
    int partition = 0; // 0 for a whole disk
    bool removable = false;
    bool mediaPresent = true;
    std::uint64_t sizeBytes = 0;
    unsigned major = 0;
    unsigned minor = 0;
    std::string fsType; // empty when the node holds no file system
    std::string fsLabel;
    std::string fsUuid;
    // Where the node's file system is mounted; empty when it is not.
    std::string mountPoint;
};

using DeviceRecords = std::vector<DeviceRecord>;
} // namespace platform::device
CORVANA_PLATFORM_API_END
