/*
 * Turns a backend's flat list of device records into a tree of nodes with Windows-style instance
 * ids and interfaces, and answers look-ups in it. Build indexes the records by key, walks them
 * from the roots with Builder, then indexes the nodes by id and interface path and gives mounted
 * volumes their drive letters. Some records get no node of their own, and their children then hang
 * on the nearest node above. Parents stand before their children in the node list, an order that
 * Build itself relies on. The finished data is const and held through a shared pointer.
 */
#include "platform/device/device_tree.h"

#include "platform/base/case.h"
#include "platform/device/identity.h"
#include "platform/device/mount_table.h"
#include "platform/device/usb_interface_classes.h"

#include <functional>

namespace platform::device
{
namespace
{
// The classes a USB interface's own node exposes (see usb_interface_classes.h).
std::vector<std::string_view> ClassesOnUsbInterface(const DeviceRecord& r, bool portableSupported)
{
    const auto brought = ClassOfUsbInterface(
        {r.interfaceClass, r.interfaceSubClass, r.interfaceProtocol, r.interfaceName},
        portableSupported);
    if (brought && brought->onInterface)
    {
        return {brought->classGuid};
    }
    // A vendor's own interface that no kernel driver holds is the phone
    // maker's driver interface (see identity.h).
    if (!brought && r.interfaceClass == 0xFF && r.driver.empty())
    {
        return {r.interfaceName == "Corvana Selective Suspend Interface" ? kClassSelectiveSuspend
                                                                         : kClassPhoneDriver};
    }
    // Reached for a class that belongs on some node other than the interface's own, and for an
    // unrecognised interface that a kernel driver holds or that is not class 0xFF.
    return {};
}

// Collects nodes during one Build. Nodes are referred to by index, not by pointer, because the
// vector may reallocate whenever Add appends to it.
struct Builder
{
    // Held by reference, and RecordOf and Children return pointers into it, so the records must
    // outlive the builder.
    const DeviceRecords& records;
    bool portableSupported;
    std::map<std::string, std::vector<std::size_t>> childrenOf; // by parent key
    std::map<std::string, std::size_t> indexOf;                 // by key
    std::vector<DeviceNode> nodes;

    const DeviceRecord* RecordOf(const std::string& key) const
    {
        const auto it = indexOf.find(key);
        return it == indexOf.end() ? nullptr : &records[it->second];
    }

    std::vector<const DeviceRecord*> Children(const std::string& key) const
    {
        std::vector<const DeviceRecord*> out;
        if (const auto it = childrenOf.find(key); it != childrenOf.end())
        {
            for (std::size_t i : it->second)
            {
                out.push_back(&records[i]);
            }
        }
        return out;
    }

    std::vector<DeviceRecord> UsbInterfacesOf(const DeviceRecord& device) const
    {
        std::vector<DeviceRecord> out;
        for (const DeviceRecord* c : Children(device.key))
        {
            if (c->subsystem == "usb" && c->devtype == "usb_interface")
            {
                out.push_back(*c);
            }
        }
        return out;
    }

    void Add(DeviceNode node, std::size_t parentIndex)
    {
        // SIZE_MAX stands for no parent: a root keeps an empty parentId. Otherwise onUsb is
        // inherited, so a disk or tty below a USB device counts as on USB at whatever depth.
        if (parentIndex != SIZE_MAX)
        {
            node.parentId = nodes[parentIndex].instanceId;
            node.onUsb = node.onUsb || nodes[parentIndex].onUsb;
        }
        nodes.push_back(std::move(node));
    }

    // Walks one record and its children; parentIndex is the node the record's
    // node (or, for folded records, its children) hang on.
    void Walk(const DeviceRecord& r, std::size_t parentIndex, std::string usbDevice)
    {
        // A record that gets no node leaves self at parentIndex, so its children attach to the
        // node above it.
        std::size_t self = parentIndex;
        if (r.subsystem == "usb" && r.devtype == "usb_device")
        {
            DeviceNode n;
            n.record = r;
            n.instanceId =
                UsbDeviceInstanceId(r.vendorId, r.productId, r.serial, r.busNumber, r.portPath);
            n.usbInterfaces = UsbInterfacesOf(r);
            n.onUsb = true;
            n.interfaces.push_back(
                {std::string(kClassUsbDevice), MakeInterfacePath(n.instanceId, kClassUsbDevice)});
            // 9 is the USB hub class code.
            if (r.deviceClass == 9)
            {
                n.interfaces.push_back(
                    {std::string(kClassUsbHub), MakeInterfacePath(n.instanceId, kClassUsbHub)});
            }
            // With a single interface the device is not composite and that interface gets no node
            // below, so its classes are exposed on the device's node instead.
            if (n.usbInterfaces.size() == 1)
            {
                for (std::string_view c :
                     ClassesOnUsbInterface(n.usbInterfaces.front(), portableSupported))
                {
                    n.interfaces.push_back({std::string(c), MakeInterfacePath(n.instanceId, c)});
                }
            }
            // Taken before the move empties n. usbDevice is passed by value, so the new id reaches
            // only this record's descendants; a device behind a hub replaces the hub's id for its
            // own disks.
            usbDevice = n.instanceId;
            Add(std::move(n), parentIndex);
            self = nodes.size() - 1;
        }
        else if (r.subsystem == "usb" && r.devtype == "usb_interface")
        {
            const DeviceRecord* device = RecordOf(r.parentKey);
            // A device with two interfaces gives each a child node; with one, the interface is
            // folded and a tty below it hangs directly on the device node.
            const bool composite = device && UsbInterfacesOf(*device).size() > 1;
            if (composite && parentIndex != SIZE_MAX)
            {
                DeviceNode n;
                n.record = r;
                n.instanceId =
                    UsbInterfaceInstanceId(nodes[parentIndex].instanceId, r.interfaceNumber);
                for (std::string_view c : ClassesOnUsbInterface(r, portableSupported))
                {
                    n.interfaces.push_back({std::string(c), MakeInterfacePath(n.instanceId, c)});
                }
                Add(std::move(n), parentIndex);
                self = nodes.size() - 1;
            }
        }
        else if (r.subsystem == "block")
        {
            self = WalkBlock(r, parentIndex, usbDevice);
        }
        else if (r.subsystem == "tty" || r.subsystem == "net")
        {
            DeviceNode n;
            n.record = r;
            n.instanceId = KernelInstanceId(r.subsystem, r.kernelName);
            const bool onUsbInterface = parentIndex != SIZE_MAX && nodes[parentIndex].onUsb;
            const std::string_view cls = r.subsystem == "net" ? kClassNetworkAdapter : kClassModem;
            // A network interface is exposed wherever it sits, a tty only on USB. A tty elsewhere
            // still gets a node, but with no interface.
            if (r.subsystem == "net" || onUsbInterface)
            {
                n.interfaces.push_back({std::string(cls), MakeInterfacePath(n.instanceId, cls)});
            }
            Add(std::move(n), parentIndex);
            self = nodes.size() - 1;
        }
        for (const DeviceRecord* c : Children(r.key))
        {
            // Block records below a block record are left to WalkBlock, which has already made
            // volumes of the partitions.
            if (!(r.subsystem == "block" && c->subsystem == "block"))
            {
                Walk(*c, self, usbDevice);
            }
        }
    }

    // Adds a disk node and a volume node for each of its partitions, and returns the disk's index
    // so that Walk can hang other children on it.
    std::size_t WalkBlock(const DeviceRecord& r, std::size_t parentIndex,
                          const std::string& usbDevice)
    {
        if (r.devtype != "disk")
        {
            return parentIndex; // partitions are walked with their disk
        }
        DeviceNode disk;
        disk.record = r;
        if (!usbDevice.empty())
        {
            // A USB disk carries its USB device's instance part, as on Windows.
            disk.instanceId = UsbDiskInstanceId(r.vendor, r.model, r.revision,
                                                usbDevice.substr(usbDevice.rfind('\\') + 1), r.lun);
        }
        else
        {
            disk.instanceId = OtherDiskInstanceId(r.vendor, r.model, r.kernelName);
        }
        disk.interfaces.push_back(
            {std::string(kClassDisk), MakeInterfacePath(disk.instanceId, kClassDisk)});
        // Copied because the move into Add leaves disk without its id, which the volume ids below
        // are built from.
        const std::string diskId = disk.instanceId;
        Add(std::move(disk), parentIndex);
        const std::size_t diskIndex = nodes.size() - 1;

        std::vector<const DeviceRecord*> partitions;
        for (const DeviceRecord* c : Children(r.key))
        {
            if (c->subsystem == "block" && c->devtype == "partition")
            {
                partitions.push_back(c);
            }
        }
        if (partitions.empty() && !r.fsType.empty())
        {
            partitions.push_back(&r); // a file system on the whole disk
        }
        for (const DeviceRecord* p : partitions)
        {
            DeviceNode volume;
            volume.record = *p;
            // The volume on a whole disk gets number 0. Its record is a copy of the disk's,
            // devtype "disk" included, so code that tells the two nodes apart must look at the
            // first interface's class.
            volume.instanceId = VolumeInstanceId(diskId, p == &r ? 0 : p->partition);
            volume.interfaces.push_back(
                {std::string(kClassVolume), MakeInterfacePath(volume.instanceId, kClassVolume)});
            Add(std::move(volume), diskIndex);
        }
        return diskIndex;
    }
};
} // namespace

DeviceTree::DeviceTree()
{
    // One shared empty Data serves default trees, so look-ups in them find nothing and need no
    // null check.
    static const std::shared_ptr<const Data> empty = std::make_shared<const Data>();
    m_data = empty;
}

DeviceTree DeviceTree::Build(const DeviceRecords& records, bool portableSupported,
                             bool updateLetters)
{
    Builder b{records, portableSupported, {}, {}, {}};
    // The index is complete before parents are looked up, so the backend may list a child ahead of
    // its parent.
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        b.indexOf.emplace(records[i].key, i);
    }
    std::vector<std::size_t> roots;
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        // A record whose parent is not in the list is treated as a root, so its subtree is kept.
        if (records[i].parentKey.empty() || !b.indexOf.count(records[i].parentKey))
        {
            roots.push_back(i);
        }
        else
        {
            b.childrenOf[records[i].parentKey].push_back(i);
        }
    }
    for (std::size_t i : roots)
    {
        b.Walk(records[i], SIZE_MAX, {});
    }

    Data data;
    data.nodes = std::move(b.nodes);
    std::vector<std::string> mounted;
    for (std::size_t i = 0; i < data.nodes.size(); ++i)
    {
        DeviceNode& n = data.nodes[i];
        // Keys are in upper case, and Find and FindByInterface convert their argument likewise, so
        // ASCII case does not matter.
        data.byId.emplace(base::ToUpperAscii(n.instanceId), i);
        for (const DeviceInterface& itf : n.interfaces)
        {
            data.byPath.emplace(base::ToUpperAscii(itf.path), i);
        }
        if (!n.parentId.empty())
        {
            // The parent is already in byId at this point, because Walk adds a node before
            // descending to its children.
            if (const auto it = data.byId.find(base::ToUpperAscii(n.parentId));
                it != data.byId.end())
            {
                data.nodes[it->second].children.push_back(n.instanceId);
            }
        }
        const bool isVolume =
            !n.interfaces.empty() && n.interfaces.front().classGuid == kClassVolume;
        if (isVolume && !n.record.mountPoint.empty())
        {
            mounted.push_back(n.record.mountPoint);
        }
    }
    DriveLetterTable& letters = DriveLetterTable::Instance();
    // When false, the process-wide letter table is only read, and this tree's mount points are not
    // passed to it.
    if (updateLetters)
    {
        letters.Update(mounted);
    }
    // A second pass, because the table must have received the full list of mount points before
    // letters are read. The class test keeps a disk node from taking the letter of the file system
    // it holds directly.
    for (DeviceNode& n : data.nodes)
    {
        if (!n.record.mountPoint.empty() && !n.interfaces.empty() &&
            n.interfaces.front().classGuid == kClassVolume)
        {
            n.driveLetter = letters.LetterOf(n.record.mountPoint);
        }
    }
    DeviceTree tree;
    tree.m_data = std::make_shared<const Data>(std::move(data));
    return tree;
}

// The pointer refers into the shared data and is valid only while a tree holding that data exists.
// Null means no such node.
const DeviceNode* DeviceTree::Find(std::string_view instanceId) const
{
    const auto it = m_data->byId.find(base::ToUpperAscii(instanceId));
    return it == m_data->byId.end() ? nullptr : &m_data->nodes[it->second];
}

const DeviceNode* DeviceTree::FindByInterface(std::string_view path) const
{
    const auto it = m_data->byPath.find(base::ToUpperAscii(path));
    return it == m_data->byPath.end() ? nullptr : &m_data->nodes[it->second];
}

const DeviceNode* DeviceTree::FindByDriveLetter(char letter) const
{
    for (const DeviceNode& n : m_data->nodes)
    {
        // Clearing bit 0x20 turns 'e' (0x65) into 'E' (0x45). It also turns a space into 0, which
        // the first test keeps from matching nodes without a letter.
        if (n.driveLetter != 0 && n.driveLetter == static_cast<char>(letter & ~0x20))
        {
            return &n;
        }
    }
    return nullptr;
}

const DeviceNode* DeviceTree::Parent(const DeviceNode& node) const
{
    return node.parentId.empty() ? nullptr : Find(node.parentId);
}

const DeviceNode* DeviceTree::UsbDeviceOf(const DeviceNode& node) const
{
    // Starts at the node itself and climbs, so a volume goes through its disk to the USB device,
    // and a device behind a hub finds itself before the hub.
    for (const DeviceNode* n = &node; n; n = Parent(*n))
    {
        if (n->record.subsystem == "usb" && n->record.devtype == "usb_device")
        {
            return n;
        }
    }
    return nullptr;
}

const DeviceNode* DeviceTree::DiskOf(const DeviceNode& node) const
{
    for (const DeviceNode* n = &node; n; n = Parent(*n))
    {
        if (n->record.subsystem == "block" && !n->interfaces.empty() &&
            n->interfaces.front().classGuid == kClassDisk)
        {
            return n;
        }
    }
    return nullptr;
}

bool DeviceTree::IsDescendantOf(std::string_view instanceId, std::string_view ancestorId) const
{
    const DeviceNode* n = Find(instanceId);
    // Starts at the parent, so a node is not its own descendant. An unknown id gives false.
    for (n = n ? Parent(*n) : nullptr; n; n = Parent(*n))
    {
        if (base::EqualsAsciiNoCase(n->instanceId, ancestorId))
        {
            return true;
        }
    }
    return false;
}

std::vector<std::string> DeviceTree::Descendants(std::string_view instanceId) const
{
    std::vector<std::string> out;
    // Depth first, with each node listed before its own children and the starting node left out: a
    // USB stick's id yields its disk, then the volumes. It is a std::function so that the lambda
    // can call itself.
    std::function<void(const DeviceNode&)> walk = [&](const DeviceNode& n)
    {
        for (const std::string& c : n.children)
        {
            out.push_back(c);
            if (const DeviceNode* child = Find(c))
            {
                walk(*child);
            }
        }
    };
    if (const DeviceNode* n = Find(instanceId))
    {
        walk(*n);
    }
    return out;
}

std::vector<std::string> DeviceTree::InterfacesOfClass(std::string_view classGuid) const
{
    std::vector<std::string> out;
    for (const DeviceNode& n : m_data->nodes)
    {
        for (const DeviceInterface& itf : n.interfaces)
        {
            if (base::EqualsAsciiNoCase(itf.classGuid, classGuid))
            {
                out.push_back(itf.path);
            }
        }
    }
    return out;
}

// Interfaces come in node order, parents first. The change notifications depend on this: arrivals
// are reported in this order and removals in reverse.
std::vector<DeviceInterface> DeviceTree::AllInterfaces() const
{
    std::vector<DeviceInterface> out;
    for (const DeviceNode& n : m_data->nodes)
    {
        out.insert(out.end(), n.interfaces.begin(), n.interfaces.end());
    }
    return out;
}
} // namespace platform::device
