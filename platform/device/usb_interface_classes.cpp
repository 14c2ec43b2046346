#include "platform/device/usb_interface_classes.h"

#include "platform/base/case.h"
#include "platform/device/identity.h"

#include <algorithm>

namespace platform::device
{
namespace
{
enum class Brings
{
    Fixed,           // the row's class
    PortableOrImage, // a portable device where they can be reached, else a still image
};

struct Row
{
    std::uint32_t triple; // class << 16 | subclass << 8 | protocol
    bool nameHoldsMtp;    // the row needs "MTP" in the interface's name
    Brings brings;
    std::string_view classGuid;
    bool onInterface;
};

// First match wins; rows are in the order of their class codes.
constexpr Row kRows[] = {
    {0x020A01, false, Brings::Fixed, kClassNetworkAdapter, false},
    {0x060101, true, Brings::PortableOrImage, {}, true},
    {0x060101, false, Brings::Fixed, kClassStillImage, true},
    {0x080650, false, Brings::Fixed, kClassDisk, false},
    {0xFF4201, false, Brings::Fixed, kClassAdb, true},
    {0xFFFF00, true, Brings::PortableOrImage, {}, true},
};

std::string_view ClassOf(const Row& row, bool portableSupported)
{
    if (row.brings == Brings::Fixed)
    {
        return row.classGuid;
    }
    return portableSupported ? kClassPortableDevice : kClassStillImage;
}

// Where a class first appears in the table: the order of device class lists.
std::size_t RankOf(std::string_view classGuid, bool portableSupported)
{
    std::size_t rank = 0;
    while (rank < std::size(kRows) && ClassOf(kRows[rank], portableSupported) != classGuid)
    {
        ++rank;
    }
    return rank;
}
} // namespace

std::optional<UsbInterfaceClass> ClassOfUsbInterface(const UsbInterfaceCodes& codes,
                                                     bool portableSupported)
{
    const std::uint32_t triple = std::uint32_t(codes.interfaceClass) << 16 |
                                 std::uint32_t(codes.subClass) << 8 | codes.protocol;
    const bool holdsMtp = base::ToUpperAscii(codes.name).find("MTP") != std::string::npos;
    for (const Row& row : kRows)
    {
        if (row.triple == triple && (!row.nameHoldsMtp || holdsMtp))
        {
            return UsbInterfaceClass{ClassOf(row, portableSupported), row.onInterface};
        }
    }
    return std::nullopt;
}

std::vector<std::string_view> ClassesOfUsbDevice(const std::vector<UsbInterfaceCodes>& interfaces,
                                                 bool portableSupported)
{
    std::vector<std::string_view> classes;
    for (const UsbInterfaceCodes& codes : interfaces)
    {
        const auto brought = ClassOfUsbInterface(codes, portableSupported);
        if (brought &&
            std::find(classes.begin(), classes.end(), brought->classGuid) == classes.end())
        {
            classes.push_back(brought->classGuid);
        }
    }
    std::stable_sort(classes.begin(), classes.end(),
                     [&](std::string_view a, std::string_view b)
                     { return RankOf(a, portableSupported) < RankOf(b, portableSupported); });
    return classes;
}
} // namespace platform::device
