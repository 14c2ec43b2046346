#pragma once

// Transfers on one interface of a USB device, as a user-space driver makes
// them: control transfers on endpoint 0 and bulk transfers on the
// interface's endpoints. Opening claims the interface for the caller;
// dropping the last reference releases it. On a machine libusb-1.0 drives
// the interface (the interface must be free of kernel drivers and the
// device node writable, which takes a udev rule or root); in tests a
// simulated function attached to the fixture's interface answers.
//
// A transfer on an interface whose device has gone ends with NoDevice; one
// that the device does not answer in time ends with TimedOut. Nothing here
// retries.

#include "platform/base/export.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

CORVANA_PLATFORM_API_BEGIN

namespace platform::device
{
struct UsbSetupPacket
{
    std::uint8_t requestType = 0; // bit 7: device to host
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;
};

enum class UsbTransferStatus
{
    Completed,
    TimedOut,
    Stalled,
    NoDevice,
    Failed,
};

struct UsbTransferResult
{
    UsbTransferStatus status = UsbTransferStatus::Failed;
    std::size_t length = 0; // bytes moved
};

class IUsbInterfaceIo
{
public:
    virtual ~IUsbInterfaceIo() = default;
    // Device-to-host requests fill up to setup.length bytes of data;
    // host-to-device requests send setup.length bytes of it.
    virtual UsbTransferResult Control(const UsbSetupPacket& setup, std::uint8_t* data,
                                      unsigned timeoutMs) = 0;
    // An endpoint address with bit 7 reads up to length bytes into data;
    // without it, length bytes of data are written.
    virtual UsbTransferResult Bulk(std::uint8_t endpoint, std::uint8_t* data, std::size_t length,
                                   unsigned timeoutMs) = 0;
};

struct OpenedUsbInterface
{
    std::shared_ptr<IUsbInterfaceIo> io;
    // The interface's descriptor as its device reports it (9 bytes:
    // length, type, number, alternate setting, endpoints, class, subclass,
    // protocol, string index); zeros when the device reports none.
    std::array<std::uint8_t, 9> descriptor{};
};

// Opens the USB interface that a device-interface path names: the node of
// a composite device's interface, or the node of a device with a single
// interface. Nothing when the path names no USB interface of a present
// device or nothing can drive it.
std::optional<OpenedUsbInterface> OpenUsbInterface(std::string_view interfacePath);

// Runtime power management of the USB device that an interface path belongs
// to, as the kernel names it: "auto" lets the device be suspended while it
// is idle (selective suspend), "on" keeps it running. On a machine this is
// the device's power/control in sysfs, whose writing needs a udev rule or
// root; in tests the simulated tree keeps it. Nothing (false) when the
// path names no present USB device or the setting cannot be read (set).
std::optional<std::string> GetUsbPowerControl(std::string_view interfacePath);
bool SetUsbPowerControl(std::string_view interfacePath, std::string_view mode);
} // namespace platform::device
CORVANA_PLATFORM_API_END
