/*
 * Answers questions about devices, volumes and USB hubs, and passes on eject requests. A query on
 * the tree takes one snapshot, finds a node by instance id, interface path or drive letter, and
 * walks from there to the disk, USB device, parent or children it needs. Results are copied out,
 * because the nodes belong to the local tree. Two calls may therefore see different trees, and an
 * id from one may no longer be found by the next. An unknown device gives an empty result or an
 * error code, not an exception.
 */
#include "platform/device/device_queries.h"

#include "platform/base/case.h"
#include "platform/device/device_service.h"
#include "platform/device/identity.h"
#include "platform/device/mount_table.h"
#include "platform/fs/drive_type.h"

#include <algorithm>
#include <sys/statvfs.h>

namespace platform::device
{
namespace
{
// A node can offer several interfaces, and one match is enough. GUIDs are compared without regard
// to case because callers may spell the hex digits either way.
bool HasClass(const DeviceNode& n, std::string_view classGuid)
{
    return std::any_of(n.interfaces.begin(), n.interfaces.end(),
                       [&](const DeviceInterface& i)
                       { return base::EqualsAsciiNoCase(i.classGuid, classGuid); });
}

bool IsUsbDevice(const DeviceNode& n)
{
    return n.record.subsystem == "usb" && n.record.devtype == "usb_device";
}

// Accepts either a device interface path or a drive, with or without a device prefix: "\\.\C:" is
// cut to "C:" and looked up by its letter. The interface form is tested first, on the untouched
// path, because it may begin with the same prefix. Null when the path is neither, or when nothing
// in the tree matches.
const DeviceNode* StorageNode(const DeviceTree& tree, std::string_view path)
{
    if (ParseInterfacePath(path))
    {
        return tree.FindByInterface(path);
    }
    for (std::string_view prefix : {"\\\\.\\", "\\\\?\\"})
    {
        if (path.substr(0, prefix.size()) == prefix)
        {
            path.remove_prefix(prefix.size());
        }
    }
    const auto letter = ParseDriveLetter(path);
    return letter ? tree.FindByDriveLetter(*letter) : nullptr;
}

// The mounted volume whose mount point holds the native path (the deepest).
const DeviceNode* VolumeHolding(const DeviceTree& tree, std::string_view native)
{
    const DeviceNode* found = nullptr;
    for (const DeviceNode& n : tree.Nodes())
    {
        const std::string& mount = n.record.mountPoint;
        // A plain prefix isn't enough: the mount "/media/usb" holds "/media/usb/a" but not
        // "/media/usb2/a", so the match must end at a slash or at the end of the path. The root
        // mount "/" ends in a slash itself and holds every absolute path.
        const bool holds =
            !mount.empty() && native.starts_with(mount) &&
            (native.size() == mount.size() || mount.back() == '/' || native[mount.size()] == '/');
        // Mounts can nest, and the longest one that fits is where the file really lies. With "/"
        // and "/media/usb" both matching, the second wins.
        if (holds && (!found || mount.size() > found->record.mountPoint.size()))
        {
            found = &n;
        }
    }
    return found;
}

// Builds a 32-bit serial from the first eight hex digits of the file system's UUID, skipping other
// characters. "1234-ABCD" gives 0x1234ABCD, and of a longer UUID the rest is ignored. Fewer digits
// give a smaller number, and an empty UUID gives 0.
std::uint32_t VolumeSerial(const DeviceRecord& r)
{
    std::uint32_t value = 0;
    int digits = 0;
    for (char c : r.fsUuid)
    {
        // Setting bit 0x20 turns an upper case letter into its lower case form, so one range test
        // covers both.
        const int d = c >= '0' && c <= '9'                     ? c - '0'
                      : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                               : -1;
        if (d >= 0 && digits < 8)
        {
            value = value << 4 | static_cast<std::uint32_t>(d);
            ++digits;
        }
    }
    return value;
}

HubPort PortRecord(const DeviceNode& hub, const DeviceNode& device)
{
    HubPort p;
    p.port = device.record.port;
    p.vendorId = device.record.vendorId;
    p.productId = device.record.productId;
    p.serial = device.record.serial;
    // The hub is named by its interface path, built from its instance id, while the device on the
    // port is named by the instance id itself.
    p.hubPath = MakeInterfacePath(hub.instanceId, kClassUsbHub);
    p.instanceId = device.instanceId;
    return p;
}

EjectOutcome Eject(std::string_view instanceId, bool force)
{
    const DeviceTree tree = Snapshot();
    const DeviceNode* node = tree.Find(instanceId);
    if (!node)
    {
        return {kEjectNoSuchDevice, {}};
    }
    // A request on any part of a USB device, such as a volume or a disk, is raised to the whole
    // device, since that is what gets powered off. Without a USB device above it the disk is
    // taken, and failing that the node itself.
    const DeviceNode* target = tree.UsbDeviceOf(*node);
    if (!target)
    {
        target = tree.DiskOf(*node) ? tree.DiskOf(*node) : node;
    }
    // The backend gets the same tree the target was found in, so that it can walk from that node.
    // Taking a second snapshot here could pair the node with a tree it isn't part of.
    return force ? Backend()->ForceRemove(tree, *target) : Backend()->RequestEject(tree, *target);
}

// Finds the node's place in its parent's list of children and returns the id that lies step places
// on. Nothing is returned for an unknown id, for a node without a parent, or when the step leads
// past the last child.
std::optional<std::string> Sibling(std::string_view instanceId, int step)
{
    const DeviceTree tree = Snapshot();
    const DeviceNode* node = tree.Find(instanceId);
    const DeviceNode* parent = node ? tree.Parent(*node) : nullptr;
    if (!parent)
    {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < parent->children.size(); ++i)
    {
        if (base::EqualsAsciiNoCase(parent->children[i], node->instanceId) &&
            i + step < parent->children.size())
        {
            return parent->children[i + step];
        }
    }
    return std::nullopt;
}
} // namespace

std::vector<std::string> PresentInterfaces(std::string_view classGuid)
{
    return Snapshot().InterfacesOfClass(classGuid);
}

// Asks KnownInterfaces instead of the tree, so the answer isn't limited to what the current
// snapshot holds.
std::vector<std::string> InstalledInterfaces(std::string_view classGuid)
{
    return KnownInterfaces(classGuid);
}

std::optional<std::string> InstanceOfInterface(std::string_view classGuid, std::string_view path)
{
    const DeviceTree tree = Snapshot();
    const DeviceNode* n = tree.FindByInterface(path);
    // The path has to belong to a node that offers the class asked for; a known path with another
    // class is treated as not found.
    if (!n || !HasClass(*n, classGuid))
    {
        return std::nullopt;
    }
    return n->instanceId;
}

std::optional<std::string> FirstInterfaceOfDevice(std::string_view classGuid,
                                                  std::string_view instanceId)
{
    const DeviceTree tree = Snapshot();
    if (const DeviceNode* n = tree.Find(instanceId))
    {
        for (const DeviceInterface& i : n->interfaces)
        {
            if (base::EqualsAsciiNoCase(i.classGuid, classGuid))
            {
                return i.path;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> DriverKey(std::string_view instanceId)
{
    const DeviceTree tree = Snapshot();
    const DeviceNode* n = tree.Find(instanceId);
    if (!n)
    {
        return std::nullopt;
    }
    // Made from the subsystem and the kernel's name for the device, in upper case: "usb" and "1-2"
    // become "USB\1-2".
    return base::ToUpperAscii(n->record.subsystem + "\\" + n->record.kernelName);
}

std::optional<std::string> ParentId(std::string_view instanceId)
{
    const DeviceTree tree = Snapshot();
    const DeviceNode* n = tree.Find(instanceId);
    if (!n || n->parentId.empty())
    {
        return std::nullopt;
    }
    return n->parentId;
}

std::optional<std::string> FirstChildId(std::string_view instanceId)
{
    const DeviceTree tree = Snapshot();
    const DeviceNode* n = tree.Find(instanceId);
    if (!n || n->children.empty())
    {
        return std::nullopt;
    }
    // The first child together with repeated NextSiblingId calls visits all children, as both
    // follow the order of the parent's list. Each call takes its own snapshot, so the list can
    // change in between.
    return n->children.front();
}

std::optional<std::string> NextSiblingId(std::string_view instanceId)
{
    return Sibling(instanceId, 1);
}

std::vector<std::string> RemovalRelations(std::string_view instanceId)
{
    return Snapshot().Descendants(instanceId);
}

bool IsDescendantOf(std::string_view instanceId, std::string_view ancestorId)
{
    return Snapshot().IsDescendantOf(instanceId, ancestorId);
}

bool IsPortableDeviceClassInstalled()
{
    return Backend()->PortableDevicesSupported();
}

std::optional<StorageDeviceNumber> GetStorageDeviceNumber(std::string_view storagePath)
{
    const DeviceTree tree = Snapshot();
    const DeviceNode* n = StorageNode(tree, storagePath);
    const DeviceNode* disk = n ? tree.DiskOf(*n) : nullptr;
    if (!disk)
    {
        return std::nullopt;
    }
    // The number comes from the disk but the partition from the node asked about, so all volumes
    // of one disk share a number and differ in partition. The major number is moved above the 20
    // bits of the minor: 8 and 16 give 8388624.
    return StorageDeviceNumber{kFileDeviceDisk, disk->record.major << 20 | disk->record.minor,
                               static_cast<std::uint32_t>(n->record.partition)};
}

std::optional<bool> GetHotplugInfo(std::string_view storagePath)
{
    const DeviceTree tree = Snapshot();
    const DeviceNode* n = StorageNode(tree, storagePath);
    const DeviceNode* disk = n ? tree.DiskOf(*n) : nullptr;
    if (!disk)
    {
        return std::nullopt;
    }
    // A USB hard disk may not report itself as removable, yet it can be unplugged, so the bus
    // counts as well as the flag.
    return disk->onUsb || disk->record.removable;
}

std::optional<bool> IsMediaPresent(std::string_view storagePath)
{
    const DeviceTree tree = Snapshot();
    const DeviceNode* n = StorageNode(tree, storagePath);
    const DeviceNode* disk = n ? tree.DiskOf(*n) : nullptr;
    if (!disk)
    {
        return std::nullopt;
    }
    return disk->record.mediaPresent;
}

std::optional<StorageProperties> GetStorageProperties(std::string_view storagePath)
{
    const DeviceTree tree = Snapshot();
    const DeviceNode* n = StorageNode(tree, storagePath);
    const DeviceNode* disk = n ? tree.DiskOf(*n) : nullptr;
    if (!disk)
    {
        return std::nullopt;
    }
    return StorageProperties{disk->record.vendor, disk->record.model, disk->record.revision,
                             disk->record.serial};
}

std::optional<std::string> GetVolumeRootPath(std::string_view volumePath)
{
    const DeviceTree tree = Snapshot();
    const DeviceNode* n = tree.FindByInterface(volumePath);
    // A drive letter of 0 means that the volume has none, and so no root path to give.
    if (!n || !HasClass(*n, kClassVolume) || !n->driveLetter)
    {
        return std::nullopt;
    }
    return DriveRoot(n->driveLetter);
}

std::uint32_t LogicalDriveMask()
{
    std::uint32_t mask = 0;
    const DeviceTree tree = Snapshot();
    for (const DeviceNode& n : tree.Nodes())
    {
        if (n.driveLetter)
        {
            // Bit 0 stands for A, so C sets bit 2, the value 4. The shift relies on letters being
            // stored in upper case.
            mask |= 1u << (n.driveLetter - 'A');
        }
    }
    return mask;
}

std::uint32_t GetDriveType(char letter)
{
    const DeviceTree tree = Snapshot();
    const DeviceNode* n = tree.FindByDriveLetter(letter);
    const DeviceNode* disk = n ? tree.DiskOf(*n) : nullptr;
    if (!disk)
    {
        // A letter that no volume in the tree holds gets this type, so the function always has an
        // answer and needs no optional.
        return fs::DRIVE_NO_ROOT_DIR;
    }
    return disk->onUsb || disk->record.removable ? fs::DRIVE_REMOVABLE : fs::DRIVE_FIXED;
}

std::optional<VolumeInformation> GetVolumeInformation(char letter)
{
    const DeviceTree tree = Snapshot();
    const DeviceNode* n = tree.FindByDriveLetter(letter);
    const DeviceNode* disk = n ? tree.DiskOf(*n) : nullptr;
    struct statvfs info;
    // The order of the tests matters: a disk implies that n was found, so its mount point can be
    // read. The statvfs call only checks that the mount point answers; label, serial and type come
    // from the device record.
    if (!disk || !disk->record.mediaPresent || statvfs(n->record.mountPoint.c_str(), &info) != 0)
    {
        return std::nullopt;
    }
    return VolumeInformation{n->record.fsLabel, VolumeSerial(n->record),
                             base::ToUpperAscii(n->record.fsType)};
}

std::optional<DiskSpace> GetDiskFreeSpace(std::string_view path)
{
    const auto native = ToNativePath(path);
    struct statvfs info;
    // This comes first, so a path that can't be translated or doesn't exist fails even where the
    // backend could tell the volume's space.
    if (!native || statvfs(native->c_str(), &info) != 0)
    {
        return std::nullopt;
    }
    // A device's volume tells its own space; any other path is the file
    // system's.
    const DeviceTree tree = Snapshot();
    if (const DeviceNode* volume = VolumeHolding(tree, *native))
    {
        if (const auto space = Backend()->GetVolumeSpace(tree, *volume))
        {
            // The backend knows one figure for free space, so it serves both as the room available
            // to the caller and as the total free room.
            return DiskSpace{space->free, space->total, space->free};
        }
    }
    // statvfs counts its blocks in units of f_frsize; f_bsize stands in when that is 0. In the
    // result, f_bavail leaves out blocks reserved for privileged users and f_bfree includes them,
    // so the first figure can be smaller than the last.
    const std::uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
    return DiskSpace{info.f_bavail * unit, info.f_blocks * unit, info.f_bfree * unit};
}

std::optional<UsbDeviceView> ReadUsbDevice(std::string_view usbDevicePath)
{
    const DeviceTree tree = Snapshot();
    const DeviceNode* n = tree.FindByInterface(usbDevicePath);
    if (!n || !IsUsbDevice(*n))
    {
        return std::nullopt;
    }
    UsbDeviceView view = MakeUsbDeviceView(n->record, n->usbInterfaces);
    const DeviceNode* hub = tree.Parent(*n);
    // A view always names the hub and the port, so a USB device whose parent isn't a hub, such as
    // one at the top of the tree, gives nothing.
    if (!hub || !HasClass(*hub, kClassUsbHub))
    {
        return std::nullopt;
    }
    view.hubInstanceId = hub->instanceId;
    view.port = n->record.port;
    return view;
}

std::vector<HubPort> ListHubPorts()
{
    const DeviceTree tree = Snapshot();
    std::vector<HubPort> out;
    for (const DeviceNode& hub : tree.Nodes())
    {
        if (!HasClass(hub, kClassUsbHub))
        {
            continue;
        }
        std::vector<HubPort> ports;
        for (const std::string& id : hub.children)
        {
            const DeviceNode* child = tree.Find(id);
            if (child && IsUsbDevice(*child))
            {
                ports.push_back(PortRecord(hub, *child));
            }
        }
        // Ports are sorted within their own hub only. The hubs keep the order of the tree, so the
        // whole list isn't sorted by port.
        std::sort(ports.begin(), ports.end(),
                  [](const HubPort& a, const HubPort& b) { return a.port < b.port; });
        out.insert(out.end(), ports.begin(), ports.end());
    }
    return out;
}

std::vector<UsbNetworkInterface> ListUsbNetworkInterfaces()
{
    const DeviceTree tree = Snapshot();
    std::vector<UsbNetworkInterface> found;
    for (const DeviceNode& node : tree.Nodes())
    {
        if (node.record.subsystem != "net")
        {
            continue;
        }
        // Network interfaces that don't hang below a USB device are left out.
        if (const DeviceNode* usb = tree.UsbDeviceOf(node))
        {
            found.push_back({node.record.kernelName, usb->record.vendorId, usb->record.productId,
                             usb->record.serial});
        }
    }
    return found;
}

std::optional<HubPort> ReadHubPort(std::string_view hubInstanceId, int port)
{
    const DeviceTree tree = Snapshot();
    const DeviceNode* hub = tree.Find(hubInstanceId);
    if (!hub || !HasClass(*hub, kClassUsbHub))
    {
        return std::nullopt;
    }
    for (const std::string& id : hub->children)
    {
        const DeviceNode* child = tree.Find(id);
        // Hubs can have children that aren't USB devices, so the kind is checked before the port
        // number is trusted to mean a port of this hub. An empty port gives nothing, just as an
        // unknown hub does.
        if (child && IsUsbDevice(*child) && child->record.port == port)
        {
            return PortRecord(*hub, *child);
        }
    }
    return std::nullopt;
}

EjectOutcome RequestDeviceEject(std::string_view instanceId)
{
    return Eject(instanceId, false);
}

EjectOutcome RemoveDeviceSubtree(std::string_view instanceId)
{
    return Eject(instanceId, true);
}
} // namespace platform::device
