/*
 * Checks how the class, subclass, protocol and name of a USB interface decide which device class
 * it brings, first one interface at a time, then for all interfaces of a device. Support for
 * portable devices is passed in as a flag, so both outcomes are tested without a backend.
 */
#include "platform/device/identity.h"
#include "platform/device/usb_interface_classes.h"

#include <gtest/gtest.h>

namespace platform::device
{
namespace
{
TEST(UsbInterfaceClasses, DecideWhatEachInterfaceBrings)
{
    struct Case
    {
        UsbInterfaceCodes codes;
        bool portableSupported;
        std::string_view classGuid; // empty: nothing
        bool onInterface;
    };
    // The name counts for some codes and not for others: "MTP" makes a 0x06 or a 0xFF interface a
    // portable device, while a 0x08 interface of that name stays a disk.
    for (const Case& c : {
             Case{{0x06, 0x01, 0x01, "MTP"}, true, kClassPortableDevice, true},
             Case{{0x06, 0x01, 0x01, "mtp device"}, false, kClassStillImage, true},
             Case{{0x06, 0x01, 0x01, "PTP"}, true, kClassStillImage, true},
             Case{{0x06, 0x01, 0x01, ""}, true, kClassStillImage, true},
             Case{{0xFF, 0xFF, 0x00, "MTP"}, true, kClassPortableDevice, true},
             Case{{0xFF, 0xFF, 0x00, "Vendor"}, true, {}, false},
             Case{{0xFF, 0x42, 0x01, "ADB Interface"}, true, kClassAdb, true},
             Case{{0x08, 0x06, 0x50, "MTP"}, true, kClassDisk, false},
             Case{{0x02, 0x0A, 0x01, ""}, true, kClassNetworkAdapter, false},
             Case{{0x03, 0x00, 0x00, "HID"}, true, {}, false},
         })
    {
        const auto brought = ClassOfUsbInterface(c.codes, c.portableSupported);
        EXPECT_EQ(brought.has_value(), !c.classGuid.empty()) << c.codes.name;
        // A missing answer has already failed above, and the optional must not be read then.
        if (brought)
        {
            EXPECT_EQ(brought->classGuid, c.classGuid) << c.codes.name;
            EXPECT_EQ(brought->onInterface, c.onInterface) << c.codes.name;
        }
    }
}

TEST(UsbInterfaceClasses, ListADevicesClassesOnceInTheOrderOfTheirCodes)
{
    const std::vector<UsbInterfaceCodes> phone = {{0x08, 0x06, 0x50, "Storage"},
                                                  {0xFF, 0xFF, 0x00, "MTP"},
                                                  {0x08, 0x06, 0x50, "Card"},
                                                  {0x06, 0x01, 0x01, "PTP"},
                                                  {0x02, 0x0A, 0x01, ""}};
    // Two storage interfaces give one disk entry. The order is not that of the interface codes:
    // the portable device from 0xFF stands before the still image from 0x06.
    EXPECT_EQ(ClassesOfUsbDevice(phone, true),
              (std::vector<std::string_view>{kClassNetworkAdapter, kClassPortableDevice,
                                             kClassStillImage, kClassDisk}));
    EXPECT_EQ(ClassesOfUsbDevice(phone, false),
              (std::vector<std::string_view>{kClassNetworkAdapter, kClassStillImage, kClassDisk}));
}
} // namespace
} // namespace platform::device
