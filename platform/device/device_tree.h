#pragma once

// The device tree in the Windows shape the suite's code expects: nodes named
// by instance id, each exposing device interfaces of some classes (the forms
// are in identity.h). Built from a backend's records; a tree is a snapshot
// and never changes once built, so copies share it and cost next to nothing.

#include "platform/base/export.h"
#include "platform/device/device_record.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

CORVANA_PLATFORM_API_BEGIN

namespace platform::device
{
struct DeviceInterface
{
    std::string classGuid; // upper-cased, with braces
    std::string path;
};

struct DeviceNode
{
    std::string instanceId;
    std::string parentId; // empty at a root
    std::vector<std::string> children;
    std::vector<DeviceInterface> interfaces;
    DeviceRecord record;
    // USB device nodes: the records of all their interfaces, composite or not.
    std::vector<DeviceRecord> usbInterfaces;
    bool onUsb = false;   // the node is a USB device or lies below one
    char driveLetter = 0; // volumes that are mounted and have a letter
};

class DeviceTree
{
public:
    DeviceTree();
    // Builds the tree; mounted volumes get their letters from the drive
    // letter table (which this call brings up to date when updateLetters).
    // Whether an MTP interface shows as a portable device depends on
    // portableSupported (see usb_interface_classes.h).
    static DeviceTree Build(const DeviceRecords& records, bool portableSupported,
                            bool updateLetters = true);

    const std::vector<DeviceNode>& Nodes() const { return m_data->nodes; }
    const DeviceNode* Find(std::string_view instanceId) const;
    const DeviceNode* FindByInterface(std::string_view path) const;
    const DeviceNode* FindByDriveLetter(char letter) const;
    const DeviceNode* Parent(const DeviceNode& node) const;
    // The nearest USB device at or above the node, or null.
    const DeviceNode* UsbDeviceOf(const DeviceNode& node) const;
    // The disk a volume lies on (itself for a disk), or null.
    const DeviceNode* DiskOf(const DeviceNode& node) const;
    bool IsDescendantOf(std::string_view instanceId, std::string_view ancestorId) const;
    std::vector<std::string> Descendants(std::string_view instanceId) const;

    // Interfaces of a class, in tree order (parents before children).
    std::vector<std::string> InterfacesOfClass(std::string_view classGuid) const;
    std::vector<DeviceInterface> AllInterfaces() const;

private:
    struct Data
    {
        std::vector<DeviceNode> nodes;
        std::map<std::string, std::size_t> byId;   // upper-cased instance id
        std::map<std::string, std::size_t> byPath; // upper-cased interface path
    };
    std::shared_ptr<const Data> m_data;
};
} // namespace platform::device
CORVANA_PLATFORM_API_END
