/*
 * Pins the exact text of instance ids and interface paths, and checks that the parsers read paths,
 * USB ids and drive letters back and refuse malformed text. The id forms are table-driven, one row
 * a form, while the parsers have tests of their own. A change to a form here changes the keys by
 * which the other device tests find their nodes.
 */
#include "platform/device/identity.h"

#include <gtest/gtest.h>

namespace platform::device
{
namespace
{
// The id is built while the table is set up, so the test body just compares; the name becomes the
// suffix of the test's name and has to be unique.
struct IdCase
{
    const char* name;
    std::string made;
    const char* expected;
};

class InstanceIds : public testing::TestWithParam<IdCase>
{
};

TEST_P(InstanceIds, HaveTheirFixedForm)
{
    EXPECT_EQ(GetParam().made, GetParam().expected);
}

// A usable serial ends the USB id. Without one, or with a blank in it, bus and port path stand in:
// bus 2, port 1.3 gives "1&2&1&3". A disk's product is cut to 16 characters, so "RW512 Storage
// Unit Long" becomes "RW512_Storage_Un".
INSTANTIATE_TEST_SUITE_P(
    Forms, InstanceIds,
    testing::Values(
        IdCase{"UsbWithSerial", UsbDeviceInstanceId(0x1A2B, 0x3C4D, "A1B2C3D4E5", 1, "4"),
               "USB\\VID_1A2B&PID_3C4D\\A1B2C3D4E5"},
        IdCase{"UsbWithoutSerial", UsbDeviceInstanceId(0x1A2B, 0x3C4D, "", 2, "1.3"),
               "USB\\VID_1A2B&PID_3C4D\\1&2&1&3"},
        IdCase{"UsbWithUnusableSerial", UsbDeviceInstanceId(0x1A2B, 0x3C4D, "a b", 1, "4"),
               "USB\\VID_1A2B&PID_3C4D\\1&1&4"},
        IdCase{"Interface", UsbInterfaceInstanceId("USB\\VID_1A2B&PID_3C4D\\A1B2", 1),
               "USB\\VID_1A2B&PID_3C4D&MI_01\\A1B2&0001"},
        IdCase{"UsbDisk",
               UsbDiskInstanceId("Corvana", "RW512 Storage Unit Long", "1.00", "A1B2", 1),
               "USBSTOR\\DISK&VEN_Corvana&PROD_RW512_Storage_Un&REV_1.00\\A1B2&1"},
        IdCase{"OtherDisk", OtherDiskInstanceId("ATA", "SSD", "sda"),
               "SCSI\\DISK&VEN_ATA&PROD_SSD\\sda"},
        IdCase{"WholeDiskVolume", VolumeInstanceId("USBSTOR\\DISK&VEN_X&PROD_Y&REV_1\\A1B2&0", 0),
               "STORAGE\\VOLUME\\_??_USBSTOR#DISK&VEN_X&PROD_Y&REV_1#A1B2&0"},
        IdCase{"PartitionVolume", VolumeInstanceId("USBSTOR\\DISK&VEN_X&PROD_Y&REV_1\\A1B2&0", 2),
               "STORAGE\\VOLUME\\_??_USBSTOR#DISK&VEN_X&PROD_Y&REV_1#A1B2&0#PARTITION2"},
        IdCase{"Tty", KernelInstanceId("tty", "ttyACM0"), "TTY\\ttyACM0"},
        IdCase{"InterfacePath",
               MakeInterfacePath("USBSTOR\\DISK&VEN_X&PROD_Y&REV_1.00\\A1B2C3D4E5&0", kClassDisk),
               "\\\\?\\usbstor#disk&ven_x&prod_y&rev_1.00#A1B2C3D4E5&0#{53f56307-b6bf-11d0-94f2-"
               "00a0c91efb8b}"}),
    [](const testing::TestParamInfo<IdCase>& info) { return std::string(info.param.name); });

TEST(InterfacePaths, ParseBackToInstanceAndClass)
{
    const std::string id = "STORAGE\\VOLUME\\_??_USBSTOR#DISK&VEN_X&PROD_Y&REV_1#A1B2&0#PARTITION1";
    const auto parts = ParseInterfacePath(MakeInterfacePath(id, kClassVolume));
    ASSERT_TRUE(parts);
    // The first two parts come back in lower case, as the path holds them, while the last keeps
    // its case. That last part has "#" signs of its own, which must not be taken for separators.
    EXPECT_EQ(parts->instanceId,
              "storage\\volume\\_??_USBSTOR#DISK&VEN_X&PROD_Y&REV_1#A1B2&0#PARTITION1");
    EXPECT_EQ(parts->classGuid, kClassVolume);
}

TEST(InterfacePaths, RefuseOtherText)
{
    // The fourth has a class GUID one digit short, and the last lacks the "\\?\" prefix.
    for (const char* bad :
         {"", "E:\\", "\\\\?\\usb#vid_1#x", "\\\\?\\usb#vid#{53f56307-b6bf-11d0-94f2-00a0c91efb8}",
          "usb#vid_1a2b#x#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}"})
    {
        EXPECT_FALSE(ParseInterfacePath(bad)) << bad;
    }
}

TEST(UsbIdsOfText, ReadVendorProductAndInterface)
{
    const auto ids =
        ParseUsbIds("\\\\?\\usb#vid_1a2b&pid_3c4d&mi_02#x#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->vendorId, 0x1A2B);
    EXPECT_EQ(ids->productId, 0x3C4D);
    EXPECT_EQ(ids->interfaceNumber, 2);
    // No "MI_" part means the whole device, told as -1 because 0 is a real interface number.
    EXPECT_EQ(ParseUsbIds("USB\\VID_1A2B&PID_3C4D\\X")->interfaceNumber, -1);
    EXPECT_FALSE(ParseUsbIds("USB\\VID_1A2G&PID_3C4D\\X"));
    EXPECT_FALSE(ParseUsbIds("USB\\VID_1A2B"));
}

TEST(DriveLetters, ParseRootsAndPaths)
{
    EXPECT_EQ(DriveRoot('e'), "E:\\");
    EXPECT_EQ(ParseDriveLetter("e:"), 'E');
    EXPECT_EQ(ParseDriveLetter("E:\\Music\\a.mp3"), 'E');
    // A letter needs its colon, and after that either the end or a backslash: "E:x" is refused.
    for (const char* bad : {"", "E", "1:\\", "E:x", "/media/x"})
    {
        EXPECT_FALSE(ParseDriveLetter(bad)) << bad;
    }
}
} // namespace
} // namespace platform::device
