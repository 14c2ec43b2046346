#pragma once

// The Windows-shaped names under which devices cross library boundaries.
// This module is the only producer of them; callers parse them but never
// build them. All names are ASCII except serial numbers and product texts
// copied from a device.
//
// Device instance ids ("enumerator\hardware id\instance"):
//   USB device            USB\VID_1234&PID_5678\<serial>   (serial as the device reports it;
//                         a device without a usable serial gets 1&<bus>&<port path, "." as "&">)
//   USB interface         USB\VID_1234&PID_5678&MI_01\<device instance>&0001
//                         (only for composite devices; a one-interface device has no node
//                         of its own for its interface)
//   USB disk (per LUN)    USBSTOR\DISK&VEN_<vendor>&PROD_<model>&REV_<rev>\<serial>&<lun>
//   other disk            SCSI\DISK&VEN_<vendor>&PROD_<model>\<kernel name>
//   volume                STORAGE\VOLUME\_??_<disk id, "\" as "#">[#PARTITION<n>]
//   serial port, network  TTY\<kernel name>, NET\<kernel name>
//   host controller       PCI\<the controller's bus name, as its root hub reports it for serial>
//                         (the controller is no node of the tree: its id names a root hub's parent)
// Vendor, model and revision are cut to 8, 16 and 4 characters, spaces as "_".
//
// Interface paths: "\\?\" + the instance id with "\" as "#", its first two
// parts lower-cased, + "#" + the class GUID lower-cased, for example
//   \\?\usbstor#disk&ven_corvana&prod_rw512&rev_1.00#A1B2C3D4E5&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}
// Paths are compared without regard to case.
//
// Interface classes and what stands behind them on Linux:
//   {A5DCBF10-...} USB device       usb / usb_device
//   {F18A0E88-...} USB hub          usb / usb_device of class 9 (beside the USB device class)
//   {53F56307-...} disk             block / disk
//   {53F5630D-...} volume           block / partition, or a disk that holds a file system itself
//   {6AC27878-...} portable device  usb / usb_interface 06-01-01 or ff-ff-00 whose name holds "MTP"
//   {6BDD1FC6-...} still image      usb / usb_interface 06-01-01 otherwise (and MTP interfaces
//                                   where portable devices cannot be reached)
//   {F72FE0D4-...} ADB              usb / usb_interface ff-42-01
//   {4E1E1E15-...} phone driver     usb / usb_interface ff-xx-xx that brings nothing else and that
//                                   no kernel driver holds: the phone maker's own interfaces
//                                   (test command, flash, boot, loggers), driven over libusb
//   {FF242124-...} selective suspend  such an interface named "Corvana Selective Suspend
//                                   Interface" (instead of the phone driver class)
//   (the USB interface rows are decided in usb_interface_classes.h)
//   {AD498944-...} network adapter  net
//   {2C7089AA-...} modem            tty below a USB interface (cdc_acm, option, qcserial ...)
//
// Drive letters: mounted volumes get the letters D to Z in the order they
// are first seen, through the one table of mount_table.h; "E:\" is the root
// of the volume mounted where that table says. A letter is kept while the
// volume stays mounted, and is free again once it is unmounted.

#include "platform/base/export.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

CORVANA_PLATFORM_API_BEGIN

namespace platform::device
{
inline constexpr std::string_view kClassUsbDevice = "{A5DCBF10-6530-11D2-901F-00C04FB951ED}";
inline constexpr std::string_view kClassUsbHub = "{F18A0E88-C30C-11D0-8815-00A0C906BED8}";
inline constexpr std::string_view kClassDisk = "{53F56307-B6BF-11D0-94F2-00A0C91EFB8B}";
inline constexpr std::string_view kClassVolume = "{53F5630D-B6BF-11D0-94F2-00A0C91EFB8B}";
inline constexpr std::string_view kClassPortableDevice = "{6AC27878-A6FA-4155-BA85-F98F491D4F33}";
inline constexpr std::string_view kClassStillImage = "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
inline constexpr std::string_view kClassNetworkAdapter = "{AD498944-762F-11D0-8DCB-00C04FC3358C}";
inline constexpr std::string_view kClassAdb = "{F72FE0D4-CBCB-407D-8814-9ED673D0DD6B}";
inline constexpr std::string_view kClassModem = "{2C7089AA-2E0E-11D1-B114-00C04FC2AAE4}";
inline constexpr std::string_view kClassPhoneDriver = "{4E1E1E15-52D7-11D4-852D-00105AA6F80B}";
inline constexpr std::string_view kClassSelectiveSuspend = "{FF242124-3A9C-472B-9242-DD72B57F1594}";
// The setup class of portable devices; "installed" when MTP devices can be reached.
inline constexpr std::string_view kSetupClassPortableDevice =
    "{EEC5AD98-8080-425F-922A-DABF3DE3F69A}";
// Events of a disk's handle when its media comes or goes.
inline constexpr std::string_view kEventMediaArrival = "{D07433C0-A98E-11D2-917A-00A0C9068FF3}";
inline constexpr std::string_view kEventMediaRemoval = "{D07433C1-A98E-11D2-917A-00A0C9068FF3}";

std::string MakeInterfacePath(std::string_view instanceId, std::string_view classGuid);

struct InterfacePathParts
{
    std::string instanceId; // first two parts lower-cased, as in the path
    std::string classGuid;  // upper-cased, with braces
};
std::optional<InterfacePathParts> ParseInterfacePath(std::string_view path);

// VID_xxxx&PID_xxxx[&MI_xx] anywhere in an instance id or interface path.
struct UsbIds
{
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    int interfaceNumber = -1;
};
std::optional<UsbIds> ParseUsbIds(std::string_view text);

// Instance ids of the forms above.
std::string UsbDeviceInstanceId(std::uint16_t vendorId, std::uint16_t productId,
                                std::string_view serial, int bus, std::string_view portPath);
std::string UsbInterfaceInstanceId(std::string_view deviceInstanceId, int interfaceNumber);
std::string UsbDiskInstanceId(std::string_view vendor, std::string_view model,
                              std::string_view revision, std::string_view serial, int lun);
std::string OtherDiskInstanceId(std::string_view vendor, std::string_view model,
                                std::string_view kernelName);
std::string VolumeInstanceId(std::string_view diskInstanceId, int partition);
std::string KernelInstanceId(std::string_view subsystem, std::string_view kernelName);
std::string HostControllerInstanceId(std::string_view busName);

// "E:\" for 'E'; ParseDriveLetter reads the letter of "E:", "e:\" or "E:\Music\a.mp3".
std::string DriveRoot(char letter);
std::optional<char> ParseDriveLetter(std::string_view path);
} // namespace platform::device
CORVANA_PLATFORM_API_END
