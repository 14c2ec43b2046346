/*
 * Turns a device record and its interface records into raw USB descriptor bytes plus a map from
 * string index to text. MakeUsbDeviceView takes the record's own bytes, or has Synthesize build
 * them when there are none, then walks them with SplitDescriptors. The walk reads the string
 * indexes out of the descriptors themselves, so both sources go through the same matching code.
 * The index bytes that Synthesize writes must therefore stay at the offsets the walk reads.
 */
#include "platform/device/usb_descriptors.h"

namespace platform::device
{
namespace
{
// Low byte first, as USB descriptors store 16-bit fields: 0x1234 becomes 0x34, 0x12.
void Put16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Descriptors made from the fields: string indexes 1 manufacturer, 2 product,
// 3 serial, 4 configuration, 5 + n the n-th interface (0 for an empty text).
std::vector<std::uint8_t> Synthesize(const DeviceRecord& device,
                                     const std::vector<DeviceRecord>& interfaces)
{
    // These 8 bytes, three 16-bit fields, three string indexes and the configuration count add up
    // to the 18 that the first byte declares.
    std::vector<std::uint8_t> out{18, kDescriptorDevice, 0x00, 0x02, device.deviceClass, 0, 0, 64};
    Put16(out, device.vendorId);
    Put16(out, device.productId);
    Put16(out, 0x0100);
    out.push_back(device.manufacturer.empty() ? 0 : 1);
    out.push_back(device.product.empty() ? 0 : 2);
    out.push_back(device.serial.empty() ? 0 : 3);
    out.push_back(1);

    const std::size_t configAt = out.size();
    out.insert(out.end(),
               {9, kDescriptorConfiguration, 0, 0, static_cast<std::uint8_t>(interfaces.size()), 1,
                static_cast<std::uint8_t>(device.configuration.empty() ? 0 : 4), 0x80, 50});
    for (std::size_t i = 0; i < interfaces.size(); ++i)
    {
        const DeviceRecord& itf = interfaces[i];
        out.insert(out.end(),
                   {9, kDescriptorInterface, static_cast<std::uint8_t>(itf.interfaceNumber), 0, 0,
                    itf.interfaceClass, itf.interfaceSubClass, itf.interfaceProtocol,
                    static_cast<std::uint8_t>(itf.interfaceName.empty() ? 0 : 5 + i)});
    }
    // The total covers the configuration header and its interfaces, so it is known only now and
    // patched over the two zeros: two interfaces give 9 + 2 * 9 = 27, stored as 27, 0.
    const auto total = static_cast<std::uint16_t>(out.size() - configAt);
    out[configAt + 2] = static_cast<std::uint8_t>(total & 0xFF);
    out[configAt + 3] = static_cast<std::uint8_t>(total >> 8);
    return out;
}

void Name(std::map<std::uint8_t, std::string>& strings, std::uint8_t index, const std::string& text)
{
    // Index 0 means "no string" in USB. When two descriptors name the same index, emplace keeps
    // the first text.
    if (index != 0 && !text.empty())
    {
        strings.emplace(index, text);
    }
}
} // namespace

std::vector<UsbDescriptor> SplitDescriptors(std::span<const std::uint8_t> blob)
{
    std::vector<UsbDescriptor> out;
    std::size_t at = 0;
    while (at + 2 <= blob.size())
    {
        const std::size_t length = blob[at];
        // A length of 0 would hold the walk at the same place for ever, and one past the end would
        // read outside the blob.
        if (length < 2 || at + length > blob.size())
        {
            break;
        }
        out.push_back({blob[at + 1],
                       std::vector<std::uint8_t>(blob.begin() + at, blob.begin() + at + length)});
        at += length;
    }
    return out;
}

UsbDeviceView MakeUsbDeviceView(const DeviceRecord& device,
                                const std::vector<DeviceRecord>& interfaces)
{
    UsbDeviceView view;
    view.descriptors =
        device.descriptors.empty() ? Synthesize(device, interfaces) : device.descriptors;
    int configurations = 0;
    for (const UsbDescriptor& d : SplitDescriptors(view.descriptors))
    {
        if (d.type == kDescriptorDevice && d.bytes.size() >= kDeviceDescriptorLength)
        {
            Name(view.strings, d.bytes[14], device.manufacturer);
            Name(view.strings, d.bytes[15], device.product);
            Name(view.strings, d.bytes[16], device.serial);
        }
        else if (d.type == kDescriptorConfiguration && d.bytes.size() >= kConfigurationHeaderLength)
        {
            // Only the first configuration's strings are the active ones.
            if (++configurations == 1)
            {
                Name(view.strings, d.bytes[6], device.configuration);
            }
        }
        else if (d.type == kDescriptorInterface && d.bytes.size() >= kInterfaceDescriptorLength &&
                 configurations == 1 && d.bytes[3] == 0)
        {
            for (const DeviceRecord& itf : interfaces)
            {
                // Matched by interface number, so the order of the records does not matter.
                if (itf.interfaceNumber == d.bytes[2])
                {
                    Name(view.strings, d.bytes[8], itf.interfaceName);
                }
            }
        }
    }
    return view;
}
} // namespace platform::device
