/*
 * Turns a device tree into phone records: a USB device that is no hub, carries one of the maker's
 * vendor ids and gets through the caller's filters is examined for the ways in that its subtree
 * offers, and the first one in a fixed ranking names its record. ListPhones walks the nodes,
 * AccessesOf gathers what lies below one of them, and RecordOf ranks the findings and fills the
 * record. ParseIds reads the filter lists and MakerVendors the vendor ids that the caller passes
 * to ListPhones. No state is kept between calls.
 */
#include "outside/Plugmate/PhoneList.h"

#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/config/profile.h"
#include "platform/device/identity.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

namespace Plugmate
{
namespace
{
namespace dev = platform::device;

constexpr std::uint8_t kHubClass = 9;
constexpr std::uint8_t kMassStorageClass = 8;

// Accepts one to four hexadecimal digits in either case; any other character, a blank included,
// makes the whole text invalid. The limit of four digits keeps the value within 16 bits, so the
// final cast loses nothing: "1a2b" grows through 1, 26 and 418 to 6699, which is 0x1a2b.
std::optional<std::uint16_t> HexId(std::u16string_view text)
{
    if (text.empty() || text.size() > 4)
    {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (char16_t c : text)
    {
        const int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                          : c >= u'a' && c <= u'f' ? c - u'a' + 10
                          : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                   : -1;
        if (digit < 0)
        {
            return std::nullopt;
        }
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return static_cast<std::uint16_t>(value);
}

// Exclusion wins when both lists hold the id. A list with text but no readable id, such as ";",
// does not count as empty: as the inclusive list it lets nothing through.
bool Passes(std::uint16_t id, const WCHAR* inclusive, const WCHAR* exclusive)
{
    if (inclusive && *inclusive && !ParseIds(inclusive).count(id))
    {
        return false;
    }
    return !(exclusive && *exclusive && ParseIds(exclusive).count(id));
}

// What a phone shows below its USB device node.
struct Accesses
{
    std::vector<char> driveLetters;
    std::string portableDevice;
    bool stillImage = false;
    bool network = false;
    std::string modem;
};

Accesses AccessesOf(const dev::DeviceTree& tree, const dev::DeviceNode& usb)
{
    Accesses found;
    std::vector<std::string> ids = tree.Descendants(usb.instanceId);
    // The phone's own node goes first because only the first portable-device path and the first
    // modem are kept; its own would win over a descendant's.
    ids.insert(ids.begin(), usb.instanceId);
    for (const std::string& id : ids)
    {
        const dev::DeviceNode* node = tree.Find(id);
        if (!node)
        {
            continue;
        }
        if (node->driveLetter)
        {
            found.driveLetters.push_back(node->driveLetter);
        }
        for (const dev::DeviceInterface& itf : node->interfaces)
        {
            if (itf.classGuid == dev::kClassPortableDevice && found.portableDevice.empty())
            {
                found.portableDevice = itf.path;
            }
            found.stillImage = found.stillImage || itf.classGuid == dev::kClassStillImage;
            found.network = found.network || itf.classGuid == dev::kClassNetworkAdapter;
            if (itf.classGuid == dev::kClassModem && found.modem.empty())
            {
                found.modem = node->record.kernelName;
            }
        }
    }
    // Makes front() the lowest letter whatever order the tree has: volumes F and E give E.
    std::sort(found.driveLetters.begin(), found.driveLetters.end());
    return found;
}

template <std::size_t N>
void Put(WCHAR (&field)[N], std::string_view utf8)
{
    // A text too long for its field stays out rather than cut.
    (void)platform::base::CopyWhole(field, N, platform::base::Utf8ToUtf16(utf8));
}

std::optional<PhoneRecord> RecordOf(const dev::DeviceTree& tree, const dev::DeviceNode& usb)
{
    const Accesses access = AccessesOf(tree, usb);
    std::string prefix, id;
    if (!access.driveLetters.empty())
    {
        prefix = "MSC:";
        id = dev::DriveRoot(access.driveLetters.front());
    }
    else if (!access.portableDevice.empty())
    {
        prefix = "MTP:";
        id = access.portableDevice;
    }
    else if (access.network)
    {
        // The network has no id to add, so the whole device id is "WENK:".
        prefix = "WENK:";
    }
    else if (!access.modem.empty())
    {
        prefix = "MODEM:";
        id = access.modem;
    }
    else
    {
        return std::nullopt;
    }
    PhoneRecord record{};
    // The device id is the one text that must fit, since the phone is reached by it; if it does
    // not, the phone is not listed at all.
    if (!platform::base::CopyWhole(record.wszDeviceId, std::size(record.wszDeviceId),
                                   platform::base::Utf8ToUtf16(prefix + id)))
    {
        return std::nullopt;
    }
    Put(record.wszProtocol, prefix);
    Put(record.wszManufacturer, usb.record.manufacturer);
    Put(record.wszSerialNumber, usb.record.serial);
    Put(record.wszModel, usb.record.product);
    Put(record.wszFriendlyName, usb.record.product);
    record.lProductId = usb.record.productId;
    // The flags tell what the phone offers, not how it was ranked: mass storage is read from the
    // USB interfaces, so it is set even while no volume is mounted.
    for (const dev::DeviceRecord& itf : usb.usbInterfaces)
    {
        if (itf.interfaceClass == kMassStorageClass)
        {
            record.lInterfaceFlags |= PHONE_INTERFACE_MASS_STORAGE;
        }
    }
    if (!access.portableDevice.empty() || access.stillImage)
    {
        record.lInterfaceFlags |= PHONE_INTERFACE_MTP;
    }
    return record;
}
} // namespace

std::set<std::uint16_t> ParseIds(std::u16string_view list)
{
    std::set<std::uint16_t> ids;
    while (!list.empty())
    {
        // Without a further ";" find gives npos, which min turns into the rest of the list. For
        // "2d71;3c4d" end is 4 both times; the first round removes five characters, the second
        // only the four that are left.
        const std::size_t end = std::min(list.find(u';'), list.size());
        if (const auto id = HexId(list.substr(0, end)))
        {
            ids.insert(*id);
        }
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    return ids;
}

std::set<std::uint16_t> MakerVendors(const std::filesystem::path& iniFile)
{
    std::set<std::uint16_t> vendors;
    const std::string file = iniFile.string();
    for (int n = 0;; ++n)
    {
        char value[64] = {};
        const std::string key = "VID_" + std::to_string(n);
        // The first number that is missing or has an empty value ends the list, so the keys must
        // be numbered from 0 without gaps. A value of another form is merely skipped.
        if (platform::config::GetPrivateProfileString("VYX_VIDS", key.c_str(), "", value,
                                                      sizeof value, file.c_str()) == 0)
        {
            return vendors;
        }
        const std::string lower = platform::base::ToLowerAscii(std::string_view(value));
        unsigned vendor = 0;
        if (std::sscanf(lower.c_str(), "vid_%4x", &vendor) == 1)
        {
            vendors.insert(static_cast<std::uint16_t>(vendor));
        }
    }
}

std::vector<PhoneRecord> ListPhones(const dev::DeviceTree& tree,
                                    const std::set<std::uint16_t>& makerVendors,
                                    const Filters& filters)
{
    std::vector<PhoneRecord> phones;
    for (const dev::DeviceNode& node : tree.Nodes())
    {
        const dev::DeviceRecord& usb = node.record;
        // Interfaces of a phone are nodes of another devtype, so asking for "usb_device" keeps it
        // to one record per phone.
        if (usb.devtype != "usb_device" || usb.deviceClass == kHubClass ||
            !makerVendors.count(usb.vendorId) ||
            !Passes(usb.vendorId, filters.inclusiveVid, filters.exclusiveVid) ||
            !Passes(usb.productId, filters.inclusivePid, filters.exclusivePid))
        {
            continue;
        }
        if (auto record = RecordOf(tree, node))
        {
            phones.push_back(*record);
        }
    }
    return phones;
}
} // namespace Plugmate
