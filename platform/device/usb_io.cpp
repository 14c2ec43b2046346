/*
 * Resolves a device-interface path to a USB device in a fresh snapshot of the device tree and
 * hands the work to the backend. OpenUsbInterface also needs the one interface record that the
 * path stands for, and pairs the backend's transfer object with that interface's descriptor. The
 * two power functions need only the USB device that the node belongs to. A failed lookup ends as
 * an empty optional or false.
 */
#include "platform/device/usb_io.h"

#include "platform/device/device_service.h"
#include "platform/device/usb_descriptors.h"

#include <algorithm>

namespace platform::device
{
namespace
{
bool IsUsbDevice(const DeviceRecord& r)
{
    return r.subsystem == "usb" && r.devtype == "usb_device";
}

// The descriptor of interface `number` (alternate setting 0) of the first
// configuration.
std::array<std::uint8_t, 9> InterfaceDescriptorOf(const DeviceNode& device, int number)
{
    std::array<std::uint8_t, 9> out{};
    const UsbDeviceView view = MakeUsbDeviceView(device.record, device.usbInterfaces);
    int configurations = 0;
    for (const UsbDescriptor& d : SplitDescriptors(view.descriptors))
    {
        configurations += d.type == kDescriptorConfiguration;
        // The count is 1 only between the first and the second configuration descriptor, so an
        // equal interface number in a later configuration is not taken.
        if (configurations == 1 && d.type == kDescriptorInterface &&
            d.bytes.size() >= kInterfaceDescriptorLength && d.bytes[2] == number && d.bytes[3] == 0)
        {
            std::copy_n(d.bytes.begin(), out.size(), out.begin());
            break;
        }
    }
    return out;
}
} // namespace

std::optional<OpenedUsbInterface> OpenUsbInterface(std::string_view interfacePath)
{
    // The node, device and itf pointers below lead into this tree, so it has to live until their
    // last use.
    const DeviceTree tree = Snapshot();
    const DeviceNode* node = tree.FindByInterface(interfacePath);
    if (!node)
    {
        return std::nullopt;
    }
    const DeviceNode* device = nullptr;
    const DeviceRecord* itf = nullptr;
    if (node->record.subsystem == "usb" && node->record.devtype == "usb_interface")
    {
        device = tree.Parent(*node);
        itf = &node->record;
    }
    else if (IsUsbDevice(node->record) && node->usbInterfaces.size() == 1)
    {
        // With exactly one interface the device's own node is unambiguous; with two or more,
        // device stays null and the call gives nothing.
        device = node;
        itf = &node->usbInterfaces.front();
    }
    if (!device || !itf || !IsUsbDevice(device->record))
    {
        return std::nullopt;
    }
    std::shared_ptr<IUsbInterfaceIo> io = Backend()->OpenUsbInterface(*device, *itf);
    if (!io)
    {
        return std::nullopt;
    }
    return OpenedUsbInterface{std::move(io), InterfaceDescriptorOf(*device, itf->interfaceNumber)};
}

std::optional<std::string> GetUsbPowerControl(std::string_view interfacePath)
{
    const DeviceTree tree = Snapshot();
    const DeviceNode* node = tree.FindByInterface(interfacePath);
    const DeviceNode* device = node ? tree.UsbDeviceOf(*node) : nullptr;
    return device ? Backend()->GetUsbPowerControl(*device) : std::nullopt;
}

bool SetUsbPowerControl(std::string_view interfacePath, std::string_view mode)
{
    const DeviceTree tree = Snapshot();
    const DeviceNode* node = tree.FindByInterface(interfacePath);
    const DeviceNode* device = node ? tree.UsbDeviceOf(*node) : nullptr;
    return device && Backend()->SetUsbPowerControl(*device, mode);
}
} // namespace platform::device
