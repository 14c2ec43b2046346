/*
 * Tests USB access by interface path on a simulated phone with three vendor interfaces. A path
 * leads to the device's power setting or to an opened interface, whose transfers end in the
 * EchoFunction attached to it. The fixture keeps a shared pointer to that function, so tests can
 * check what reached it. Removing the phone from the simulation tests what happens to paths and
 * open interfaces afterwards.
 */
#include "platform/device/device_queries.h"
#include "platform/device/identity.h"
#include "platform/device/usb_io.h"
#include "testing/device/simulated_devices.h"

#include <gtest/gtest.h>
#include <vector>

namespace platform::device
{
namespace
{
// The interface numbers return in the paths: number = 3 becomes mi_03 and, after the serial,
// S1&0003.
constexpr const char* kPhoneTree =
    "[hub root]\nvid = 1d6b\npid = 0002\nclass = 09\nserial = 0000:00:14.0\n"
    "[usb phone]\nparent = root\nvid = 1a2b\npid = 3c4d\nport = 2\n"
    "serial = S1\n"
    "[interface phone.tcmd]\nparent = phone\nnumber = 3\n"
    "class = ff-03-00\nname = Corvana Test Command\n"
    "[interface phone.adb]\nparent = phone\nnumber = 4\n"
    "class = ff-42-01\nname = ADB\n"
    "[interface phone.ss]\nparent = phone\nnumber = 5\n"
    "class = ff-00-00\nname = Corvana Selective Suspend Interface\n";

// Answers control reads with the request's value and counts what it is sent.
class EchoFunction : public IUsbInterfaceIo
{
public:
    UsbTransferResult Control(const UsbSetupPacket& setup, std::uint8_t* data, unsigned) override
    {
        // The top bit of the request type means device to host. A read writes one byte, so the
        // caller's buffer must hold at least that; a write takes setup.length bytes from it.
        if (setup.requestType & 0x80)
        {
            data[0] = static_cast<std::uint8_t>(setup.value);
            return {UsbTransferStatus::Completed, 1};
        }
        written.insert(written.end(), data, data + setup.length);
        return {UsbTransferStatus::Completed, setup.length};
    }
    UsbTransferResult Bulk(std::uint8_t endpoint, std::uint8_t*, std::size_t length,
                           unsigned) override
    {
        endpoints.push_back(endpoint);
        return {UsbTransferStatus::Completed, length};
    }

    std::vector<std::uint8_t> written;
    std::vector<std::uint8_t> endpoints;
};

class UsbIo : public corvana::testing::SimulatedDevicesTest
{
protected:
    void SetUp() override
    {
        SimulatedDevicesTest::SetUp();
        LoadDevices(kPhoneTree, true);
        // This interface alone gets a function. The ADB one stays without, which a test below
        // needs in order to see an open fail.
        Devices().AttachUsbFunction("phone.tcmd", m_function);
    }

    std::string PhoneDriverPath()
    {
        const auto paths = PresentInterfaces(kClassPhoneDriver);
        // Anything but exactly one match gives an empty path, so the checks that use it fail
        // instead of picking one.
        return paths.size() == 1 ? paths.front() : std::string();
    }

    std::shared_ptr<EchoFunction> m_function = std::make_shared<EchoFunction>();
};

TEST_F(UsbIo, TheMakersOwnInterfaceShowsAsThePhoneDriverClassAlone)
{
    EXPECT_EQ(PhoneDriverPath(), "\\\\?\\usb#vid_1a2b&pid_3c4d&mi_03#S1&0003#"
                                 "{4e1e1e15-52d7-11d4-852d-00105aa6f80b}");
    EXPECT_EQ(PresentInterfaces(kClassAdb).size(), 1u); // ADB stays ADB
    EXPECT_EQ(PresentInterfaces(kClassSelectiveSuspend),
              std::vector<std::string>{"\\\\?\\usb#vid_1a2b&pid_3c4d&mi_05#S1&0005#"
                                       "{ff242124-3a9c-472b-9242-dd72b57f1594}"});
}

// The setting belongs to the device: "auto" written through one interface is read back through
// another. A word that is no mode is refused and leaves the old one in place.
TEST_F(UsbIo, ThePowerControlOfTheDeviceIsReachedThroughAnyOfItsInterfaces)
{
    const std::string ss = PresentInterfaces(kClassSelectiveSuspend).at(0);
    EXPECT_EQ(GetUsbPowerControl(PhoneDriverPath()), "on");
    EXPECT_TRUE(SetUsbPowerControl(ss, "auto"));
    EXPECT_EQ(GetUsbPowerControl(PhoneDriverPath()), "auto");
    EXPECT_FALSE(SetUsbPowerControl(ss, "sometimes"));
    EXPECT_EQ(GetUsbPowerControl(ss), "auto");
    const std::string unknown =
        "\\\\?\\usb#vid_0000&pid_0000#x#{ff242124-3a9c-472b-9242-dd72b57f1594}";
    EXPECT_FALSE(GetUsbPowerControl(unknown));
    EXPECT_FALSE(SetUsbPowerControl(unknown, "on"));
}

TEST_F(UsbIo, TransfersReachTheAttachedFunctionUntilTheDeviceGoes)
{
    auto opened = OpenUsbInterface(PhoneDriverPath());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->descriptor[2], 3);    // interface number
    EXPECT_EQ(opened->descriptor[5], 0xFF); // class
    EXPECT_EQ(opened->descriptor[6], 0x03); // subclass

    std::uint8_t data[4] = {1, 2, 3, 4};
    // The fields are request type, request, value, index and length: 0x41 writes 4 bytes to
    // interface 3. The read below uses 0xC1 and gets its value 0x55 back.
    auto result = opened->io->Control({0x41, 2, 0, 3, 4}, data, 100);
    EXPECT_EQ(result.status, UsbTransferStatus::Completed);
    EXPECT_EQ(m_function->written, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    result = opened->io->Control({0xC1, 0, 0x55, 3, 1}, data, 100);
    EXPECT_EQ(result.length, 1u);
    EXPECT_EQ(data[0], 0x55);
    opened->io->Bulk(0x82, data, 4, 100);
    EXPECT_EQ(m_function->endpoints, (std::vector<std::uint8_t>{0x82}));

    // The opened interface is still held when its device goes. A transfer then reports NoDevice
    // and does not reach the function.
    Devices().Remove("phone");
    EXPECT_EQ(opened->io->Bulk(0x02, data, 4, 100).status, UsbTransferStatus::NoDevice);
}

TEST_F(UsbIo, InterfacesWithoutAFunctionOrNodeCannotBeOpened)
{
    EXPECT_FALSE(OpenUsbInterface(PresentInterfaces(kClassAdb).front()));
    EXPECT_FALSE(
        OpenUsbInterface("\\\\?\\usb#vid_0000&pid_0000#x#{4e1e1e15-52d7-11d4-852d-00105aa6f80b}"));
    // The path is taken while the phone is there, since afterwards no interface would be found to
    // name it.
    const std::string path = PhoneDriverPath();
    Devices().Remove("phone");
    EXPECT_FALSE(OpenUsbInterface(path));
}

TEST(HostControllers, AreNamedByTheirBusName)
{
    EXPECT_EQ(HostControllerInstanceId("0000:00:14.0"), "PCI\\0000:00:14.0");
}
} // namespace
} // namespace platform::device
