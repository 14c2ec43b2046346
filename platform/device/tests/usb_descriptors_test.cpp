/*
 * Tests both directions of the descriptor code: cutting a raw blob into descriptors, and building
 * a blob with its string table from device records. The second test splits what the builder made,
 * so it relies on the behaviour checked by the first.
 */
#include "platform/device/usb_descriptors.h"

#include <gtest/gtest.h>

namespace platform::device
{
namespace
{
TEST(SplitDescriptors, StopsAtTheFirstBrokenLength)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> blob;
        std::size_t whole;
    };
    // Each descriptor starts with its own length. In {3, 1, 0, 9, 4, 0} the first takes 3 bytes,
    // the next claims 9 where 3 remain, so one is whole.
    const Case cases[] = {
        {"empty", {}, 0},
        {"two whole", {3, 1, 0, 2, 2}, 2},
        {"length zero", {3, 1, 0, 0, 2, 9}, 1},
        {"runs past the end", {3, 1, 0, 9, 4, 0}, 1},
        {"one stray byte", {2, 1, 7}, 1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(SplitDescriptors(c.blob).size(), c.whole) << c.name;
    }
}

TEST(UsbDeviceViews, NameTheStringsTheDescriptorsPointAt)
{
    DeviceRecord device;
    device.vendorId = 0x1A2B;
    device.productId = 0x3C4D;
    device.product = "RW512";
    device.serial = "A1B2";
    DeviceRecord storage;
    storage.interfaceNumber = 0;
    storage.interfaceClass = 8;
    storage.interfaceName = "Mass Storage";
    DeviceRecord mtp;
    mtp.interfaceNumber = 1;
    mtp.interfaceName = "MTP";
    // Four parts follow: device, configuration and two interfaces.
    const UsbDeviceView view = MakeUsbDeviceView(device, {storage, mtp});
    const auto parts = SplitDescriptors(view.descriptors);
    ASSERT_EQ(parts.size(), 4u);
    // Byte 8 is the low byte of vendor 0x1A2B, stored little-endian.
    EXPECT_EQ(parts[0].bytes[8], 0x2B);
    EXPECT_EQ(view.strings.at(parts[0].bytes[15]), "RW512");
    EXPECT_EQ(view.strings.at(parts[0].bytes[16]), "A1B2");
    EXPECT_EQ(parts[0].bytes[14], 0); // no manufacturer text, no index
    EXPECT_EQ(view.strings.at(parts[2].bytes[8]), "Mass Storage");
    EXPECT_EQ(view.strings.at(parts[3].bytes[8]), "MTP");
}
} // namespace
} // namespace platform::device
