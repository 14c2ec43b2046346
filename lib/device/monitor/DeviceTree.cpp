/*
 * Answers questions about devices by passing UTF-16 paths and ids to the UTF-8 device layer and
 * converting the results back. For USB, ReadUsbSnapshot gathers descriptors, strings and the hub
 * position once, and QueryUsbSnapshot then picks values out of that copy without touching the
 * device again. The length checks made while reading are what allow the queries to index
 * descriptor bytes directly. CDeviceHandle is the sole owner of a file descriptor, which
 * OpenDeviceInterface supplies.
 */
#include "lib/device/monitor/DeviceTree.h"

#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/device/device_queries.h"
#include "platform/device/device_service.h"
#include "platform/device/identity.h"

#include <fcntl.h>
#include <unistd.h>

namespace Plugwatch
{
namespace
{
using platform::base::Utf16ToUtf8;
using platform::base::Utf8ToUtf16;
namespace device = platform::device;

std::optional<std::u16string> Wide(const std::optional<std::string>& text)
{
    return text ? std::optional(Utf8ToUtf16(*text)) : std::nullopt;
}

// The parts of a device instance id ("enumerator\device\instance").
std::vector<std::u16string> SplitDeviceId(const std::u16string& id)
{
    std::vector<std::u16string> parts;
    std::size_t at = 0;
    // "A\B\C" gives A, B and C. The text after the last backslash is added below, so an id without
    // one gives a single part.
    for (std::size_t cut; (cut = id.find(u'\\', at)) != std::u16string::npos; at = cut + 1)
    {
        parts.push_back(id.substr(at, cut - at));
    }
    parts.push_back(id.substr(at));
    return parts;
}

// Points into the snapshot, so it is valid only while the snapshot lives. Null unless the first
// entry is a full device descriptor, which covers the fixed offsets up to 16 that the queries
// read.
const platform::device::UsbDescriptor* DeviceDescriptor(const UsbSnapshot& snapshot)
{
    return snapshot.descriptors.empty() ||
                   snapshot.descriptors[0].type != device::kDescriptorDevice ||
                   snapshot.descriptors[0].bytes.size() < device::kDeviceDescriptorLength
               ? nullptr
               : &snapshot.descriptors[0];
}

bool PutString(const UsbSnapshot& snapshot, std::uint8_t index, VARIANT* out)
{
    const auto it = snapshot.strings.find(index);
    // In USB descriptors string index 0 means that there is no string. A missing or empty string
    // leaves the output untouched.
    if (index == 0 || it == snapshot.strings.end() || it->second.empty())
    {
        return false;
    }
    out->bstrVal = platform::com::AllocBstr(it->second);
    out->vt = out->bstrVal ? VT_BSTR : VT_EMPTY;
    return out->bstrVal != nullptr;
}
} // namespace

std::optional<std::u16string> GetInstanceOfInterface(const std::u16string& classGuid,
                                                     const std::u16string& path)
{
    return Wide(device::InstanceOfInterface(Utf16ToUtf8(classGuid), Utf16ToUtf8(path)));
}

bool IsDescendantOf(const std::u16string& instanceId, const std::u16string& ancestorId)
{
    return device::IsDescendantOf(Utf16ToUtf8(instanceId), Utf16ToUtf8(ancestorId));
}

bool IsWpdClassInstalled()
{
    return device::IsPortableDeviceClassInstalled();
}

bool IsUsbAttached(const std::u16string& classGuid, const std::u16string& path)
{
    const auto id = device::InstanceOfInterface(Utf16ToUtf8(classGuid), Utf16ToUtf8(path));
    // Starts at the device itself and climbs parent by parent until one has a USB device or hub
    // interface. No instance id, or running out of parents, gives false.
    for (std::optional<std::string> at = id; at; at = device::ParentId(*at))
    {
        if (device::FirstInterfaceOfDevice(device::kClassUsbDevice, *at) ||
            device::FirstInterfaceOfDevice(device::kClassUsbHub, *at))
        {
            return true;
        }
    }
    return false;
}

// Tries four kinds of evidence in turn, and the first that holds is enough: ancestry, removal
// relations, storage numbers, then the text of the ids. Either path without an instance id gives
// false at once.
bool IsVolumeOnDisk(const std::u16string& volumePath, const std::u16string& diskPath)
{
    const auto volume = GetInstanceOfInterface(Utf8ToUtf16(device::kClassVolume), volumePath);
    const auto disk = GetInstanceOfInterface(Utf8ToUtf16(device::kClassDisk), diskPath);
    if (!volume || !disk)
    {
        return false;
    }
    if (IsDescendantOf(*volume, *disk))
    {
        return true;
    }
    // A volume need not sit below its disk in the tree, but may be listed among the devices that
    // are removed together with it.
    for (const std::string& removed : device::RemovalRelations(Utf16ToUtf8(*disk)))
    {
        if (platform::base::EqualsNoCase(Utf8ToUtf16(removed), *volume))
        {
            return true;
        }
    }
    const auto a = device::GetStorageDeviceNumber(Utf16ToUtf8(volumePath));
    const auto b = device::GetStorageDeviceNumber(Utf16ToUtf8(diskPath));
    // The type must match too, since the number alone could pair devices of different types that
    // are both numbered 1.
    if (a && b && a->deviceType == b->deviceType && a->deviceNumber == b->deviceNumber)
    {
        return true;
    }
    const std::vector<std::u16string> parts = SplitDeviceId(platform::base::ToUpper(*disk));
    const std::u16string upperVolume = platform::base::ToUpper(*volume);
    // For a disk id USBSTOR\X\Y, the upper-cased volume id must contain both X and Y. Disks of
    // another enumerator, or ids without exactly three parts, fail here.
    return parts.size() == 3 && parts[0] == u"USBSTOR" &&
           upperVolume.find(parts[1]) != std::u16string::npos &&
           upperVolume.find(parts[2]) != std::u16string::npos;
}

std::optional<bool> GetHotplugInfo(const std::u16string& path)
{
    return device::GetHotplugInfo(Utf16ToUtf8(path));
}

std::optional<bool> IsMediaPresent(const std::u16string& path)
{
    return device::IsMediaPresent(Utf16ToUtf8(path));
}

std::optional<std::u16string> GetVolumeRootPath(const std::u16string& volumePath)
{
    return Wide(device::GetVolumeRootPath(Utf16ToUtf8(volumePath)));
}

std::optional<UsbSnapshot> ReadUsbSnapshot(const std::u16string& usbDevicePath)
{
    const auto view = device::ReadUsbDevice(Utf16ToUtf8(usbDevicePath));
    // Without a hub id there would be no hub position to record, so the whole read fails.
    if (!view || view->hubInstanceId.empty())
    {
        return std::nullopt;
    }
    UsbSnapshot snapshot;
    int configurations = 0;
    for (device::UsbDescriptor& d : device::SplitDescriptors(view->descriptors))
    {
        // The first descriptor must be a complete device descriptor, because DeviceDescriptor
        // looks for it at index 0.
        if (snapshot.descriptors.empty())
        {
            if (d.type != device::kDescriptorDevice ||
                d.bytes.size() < device::kDeviceDescriptorLength)
            {
                return std::nullopt;
            }
            snapshot.descriptors.push_back(std::move(d));
            continue;
        }
        // Stops at the second configuration, so the interface list describes the first one only.
        if (d.type == device::kDescriptorConfiguration && ++configurations > 1)
        {
            break;
        }
        // Other descriptor types and short ones are dropped. QueryUsbSnapshot reads bytes 5 to 8
        // of an interface descriptor without checking its size, so the length test must stay.
        const bool wanted = (d.type == device::kDescriptorConfiguration &&
                             d.bytes.size() >= device::kConfigurationHeaderLength) ||
                            (d.type == device::kDescriptorInterface &&
                             d.bytes.size() >= device::kInterfaceDescriptorLength);
        // The limit of 1024 includes the device descriptor; anything beyond it is left out without
        // failing the read.
        if (wanted && snapshot.descriptors.size() < 1024)
        {
            snapshot.descriptors.push_back(std::move(d));
        }
    }
    // Reached with nothing stored when the device gave no descriptors at all.
    if (snapshot.descriptors.empty())
    {
        return std::nullopt;
    }
    for (const auto& [index, text] : view->strings)
    {
        snapshot.strings.emplace(index, Utf8ToUtf16(text));
    }
    snapshot.hubId = Utf8ToUtf16(view->hubInstanceId);
    snapshot.port = static_cast<std::uint32_t>(view->port);
    return snapshot;
}

bool QueryUsbSnapshot(const UsbSnapshot& snapshot, int query, VARIANT* out)
{
    const platform::device::UsbDescriptor* d = DeviceDescriptor(snapshot);
    if (!out || !d)
    {
        return false;
    }
    // USB words are little-endian: bytes 0x34, 0x12 give 0x1234.
    const auto word = [&](std::size_t at)
    { return static_cast<USHORT>(d->bytes[at] | d->bytes[at + 1] << 8); };
    switch (query)
    {
    case enumUsbQuery_VendorId:
    case enumUsbQuery_ProductId:
        out->vt = VT_UI2;
        // The standard device descriptor holds the vendor id at offset 8 and the product id at 10;
        // offsets 15 and 16 below hold the string indexes of product and serial number.
        out->uiVal = word(query == enumUsbQuery_VendorId ? 8 : 10);
        return true;
    case enumUsbQuery_Product:
        return PutString(snapshot, d->bytes[15], out);
    case enumUsbQuery_Serial:
        return PutString(snapshot, d->bytes[16], out);
    case enumUsbQuery_InterfaceList:
    {
        std::u16string list;
        for (const platform::device::UsbDescriptor& i : snapshot.descriptors)
        {
            if (i.type != device::kDescriptorInterface)
            {
                continue;
            }
            // Class, subclass and protocol in hex, followed by the interface's name if it has one:
            // 8, 6 and 0x50 named Data give {08-06-50}Data. Alternate settings have interface
            // descriptors of their own and so get their own entries.
            list += platform::base::Format(u"{%.2X-%.2X-%.2X}", i.bytes[5], i.bytes[6], i.bytes[7]);
            const auto name = snapshot.strings.find(i.bytes[8]);
            if (i.bytes[8] != 0 && name != snapshot.strings.end())
            {
                list += name->second;
            }
            // Every entry ends in a NUL, so the list must be read by its length and not as a
            // terminated string.
            list += u'\0';
        }
        out->bstrVal = platform::com::AllocBstr(list);
        out->vt = VT_BSTR;
        return true;
    }
    case enumUsbQuery_HubId:
        out->bstrVal = platform::com::AllocBstr(snapshot.hubId);
        out->vt = VT_BSTR;
        return true;
    case enumUsbQuery_Port:
        out->vt = VT_UI4;
        out->ulVal = snapshot.port;
        return true;
    default:
        return false;
    }
}

std::optional<std::u16string> GetUsbInterfaceList(const std::u16string& usbDevicePath)
{
    const auto snapshot = ReadUsbSnapshot(usbDevicePath);
    platform::com::Variant list;
    if (!snapshot || !QueryUsbSnapshot(*snapshot, enumUsbQuery_InterfaceList, list.Get()))
    {
        return std::nullopt;
    }
    // Copied out before the local variant goes out of scope. A device without interface
    // descriptors gives an empty list, as distinct from nothing when the read fails.
    return std::u16string(platform::com::BstrView(list->bstrVal));
}

std::optional<HubPortRecord> ReadHubPortOfHub(const std::u16string& hubId, std::uint32_t port)
{
    const auto found = device::ReadHubPort(Utf16ToUtf8(hubId), static_cast<int>(port));
    if (!found)
    {
        return std::nullopt;
    }
    return HubPortRecord{found->vendorId, found->productId, Utf8ToUtf16(found->serial)};
}
CDeviceHandle& CDeviceHandle::operator=(CDeviceHandle&& other) noexcept
{
    // Moving a handle onto itself must not close the descriptor it is keeping.
    if (this != &other)
    {
        if (m_fd >= 0)
        {
            close(m_fd);
        }
        // The source is left at -1, so its destructor does not close the descriptor a second time.
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

CDeviceHandle::~CDeviceHandle()
{
    if (m_fd >= 0)
    {
        close(m_fd);
    }
}

CDeviceHandle OpenDeviceInterface(const std::u16string& path)
{
    // The node found below points into this tree, so the tree must outlive the open call.
    const device::DeviceTree tree = device::Snapshot();
    const device::DeviceNode* node = tree.FindByInterface(Utf16ToUtf8(path));
    if (!node || node->record.devNode.empty())
    {
        return {};
    }
    // O_PATH gives a reference to the device node without opening the device for reading or
    // writing, and O_CLOEXEC keeps it from programs started later. A failed open returns -1, which
    // the handle treats as holding nothing.
    return CDeviceHandle(open(node->record.devNode.c_str(), O_PATH | O_CLOEXEC));
}
} // namespace Plugwatch
