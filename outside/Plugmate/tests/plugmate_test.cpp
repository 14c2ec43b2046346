// The maker's phones of the simulated device tree as Plugmate lists them,
// and the switch of a phone's configuration through the phone link core.

#include "outside/Dialbridge/Dialbridge.h"
#include "outside/Plugmate/PhoneList.h"
#include "outside/Plugmate/Plugmate.h"
#include "platform/base/text.h"
#include "platform/device/device_service.h"
#include "platform/device/identity.h"
#include "platform/device/usb_io.h"
#include "testing/device/phone_link.h"
#include "testing/device/simulated_devices.h"

#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace
{
namespace dev = platform::device;

// The fixture's simulated devices start with one phone plugged in, which the tests then unmount,
// remove or bring back in another mode.
class Phones : public corvana::testing::PhoneLinkTest
{
protected:
    // Passes the vendor id directly instead of reading it from an INI file, and takes a new
    // snapshot on each call so that changes made through Devices() show up.
    static std::vector<PhoneRecord> List(const Plugmate::Filters& filters = {})
    {
        return Plugmate::ListPhones(dev::Snapshot(), {0x1a2b}, filters);
    }
    // The tree's path of the phone's MTP interface, as the portable-device backend names it.
    static std::u16string PortableInterface()
    {
        const std::vector<std::string> paths =
            dev::Snapshot().InterfacesOfClass(dev::kClassPortableDevice);
        return paths.empty() ? u"" : platform::base::Utf8ToUtf16(paths.front());
    }
    // Works out the lowest drive letter on USB by its own search, independent of the sorting in
    // AccessesOf that it is used to check.
    static std::u16string FirstDrive()
    {
        char first = 0;
        for (const dev::DeviceNode& node : dev::Snapshot().Nodes())
        {
            if (node.driveLetter && node.onUsb && (!first || node.driveLetter < first))
            {
                first = node.driveLetter;
            }
        }
        return platform::base::Utf8ToUtf16(dev::DriveRoot(first));
    }
};

TEST_F(Phones, APhoneIsListedByTheAccessItOffersFirst)
{
    std::vector<PhoneRecord> phones = List();
    ASSERT_EQ(phones.size(), 1u);
    EXPECT_EQ(Text(phones[0].wszDeviceId), u"MSC:" + FirstDrive());
    EXPECT_EQ(Text(phones[0].wszProtocol), u"MSC:");
    EXPECT_EQ(Text(phones[0].wszSerialNumber), u"A1B2C3D4E5");
    EXPECT_EQ(Text(phones[0].wszModel), u"RW512");
    EXPECT_EQ(Text(phones[0].wszManufacturer), u"Corvana");
    EXPECT_EQ(phones[0].lProductId, 0x3c4d);
    // Both flags are set although the record is listed as "MSC:", because they do not depend on
    // the access chosen.
    EXPECT_EQ(phones[0].lInterfaceFlags, PHONE_INTERFACE_MASS_STORAGE | PHONE_INTERFACE_MTP);

    // Without mounted volumes the phone is reached over MTP, without that
    // over its USB network.
    Devices().SetMounted("phone.internal", false);
    // Both volumes have to go: one remaining drive letter would keep the phone at "MSC:".
    Devices().SetMounted("phone.lun1", false);
    phones = List();
    ASSERT_EQ(phones.size(), 1u);
    EXPECT_EQ(Text(phones[0].wszDeviceId), u"MTP:" + PortableInterface());
    // This takes away the portable-device path but not the still-image interface, which is why the
    // MTP flag below survives while the id falls to "WENK:".
    Devices().SetPortableDevicesSupported(false);
    phones = List();
    ASSERT_EQ(phones.size(), 1u);
    EXPECT_EQ(Text(phones[0].wszDeviceId), u"WENK:");
    EXPECT_EQ(phones[0].lInterfaceFlags, PHONE_INTERFACE_MASS_STORAGE | PHONE_INTERFACE_MTP);

    // In its network mode it offers neither mass storage nor MTP.
    Devices().Remove("phone");
    Devices().Arrive("phone.wenk");
    phones = List();
    ASSERT_EQ(phones.size(), 1u);
    EXPECT_EQ(Text(phones[0].wszDeviceId), u"WENK:");
    EXPECT_EQ(phones[0].lProductId, 0x3c4f);
    EXPECT_EQ(phones[0].lInterfaceFlags, 0);
}

TEST_F(Phones, TheFiltersAndTheMakersVendorsDecideWhatIsListed)
{
    // Each row is held against the one simulated phone, vendor 1a2b and product 3c4d, so listed is
    // 1 or 0. The rows cover a foreign vendor, an id in capitals, empty lists beside null ones,
    // and a last id without its ";".
    struct Case
    {
        Plugmate::Filters filters;
        std::set<std::uint16_t> vendors;
        std::size_t listed;
    } cases[] = {
        {{}, {0x1a2b}, 1},
        {{}, {0xe3a6}, 0},
        {{u"1A2B;", nullptr, nullptr, nullptr}, {0x1a2b}, 1},
        {{u"e3a6;", nullptr, nullptr, nullptr}, {0x1a2b}, 0},
        {{u"", u"", u"", u""}, {0x1a2b}, 1},
        {{nullptr, u"1a2b;", nullptr, nullptr}, {0x1a2b}, 0},
        {{nullptr, nullptr, u"2d71;3c4d", nullptr}, {0x1a2b}, 1},
        {{nullptr, nullptr, u"2d71;", nullptr}, {0x1a2b}, 0},
        {{nullptr, nullptr, nullptr, u"3c4d;"}, {0x1a2b}, 0},
    };
    for (const Case& c : cases)
    {
        // The difference of the pointers prints the row's index when a case fails.
        EXPECT_EQ(Plugmate::ListPhones(dev::Snapshot(), c.vendors, c.filters).size(), c.listed)
            << &c - cases;
    }
}

TEST_F(Phones, TheMakersVendorsAreThePhoneLinkCoresOwn)
{
    const std::filesystem::path ini = Root() + "/VYX.ini";
    // Capitals in a value do not matter. VID_2 has the wrong form and is skipped without ending
    // the list; the absent VID_3 does end it, so 0002 under VID_4 must not appear.
    std::ofstream(ini) << "[VYX_VIDS]\nVID_0=vid_1A2B\nVID_1=VID_e3a6\nVID_2=pid_0001\n"
                          "VID_4=vid_0002\n";
    EXPECT_EQ(Plugmate::MakerVendors(ini), (std::set<std::uint16_t>{0x1a2b, 0xe3a6}));
    // A file that does not exist ends the search at VID_0 and gives an empty set, not an error.
    EXPECT_TRUE(Plugmate::MakerVendors(Root() + "/none.ini").empty());
}

TEST_F(Phones, AnInstanceListsAndRereadsThePhonesThroughItsHandle)
{
    void* instance = NPlugmate_Create(0);
    ASSERT_TRUE(instance);
    // Starts at -1 so that a call which succeeds without writing the count is noticed.
    std::int32_t count = -1;
    ASSERT_EQ(NPlugmate_GetNum(instance, nullptr, nullptr, nullptr, nullptr, &count), 0);
    ASSERT_EQ(count, 1);
    PhoneRecord phone{};
    ASSERT_EQ(NPlugmate_GetDeviceByIndex(instance, 0, &phone), 0);
    // With one phone listed, 1 is the first index out of range.
    EXPECT_EQ(NPlugmate_GetDeviceByIndex(instance, 1, &phone), PLUGMATE_E_INVALIDARG);

    // After a switch the same phone is read again under its new product id;
    // its connection id stays.
    std::u16string(u"7").copy(phone.wszConnectionId, 1);
    // The phone leaves and returns in its network mode with the same serial number, which is all
    // UpdateDeviceInfo has to recognise it by.
    Devices().Remove("phone");
    Devices().Arrive("phone.wenk");
    ASSERT_EQ(NPlugmate_UpdateDeviceInfo(instance, nullptr, nullptr, nullptr, nullptr, &phone, 0),
              0);
    EXPECT_EQ(phone.lProductId, 0x3c4f);
    EXPECT_EQ(Text(phone.wszDeviceId), u"WENK:");
    EXPECT_EQ(Text(phone.wszConnectionId), u"7");
    // The record is zeroed first because copy writes no terminator; the zeros behind "Z9" end the
    // text.
    PhoneRecord stranger{};
    std::u16string(u"Z9").copy(stranger.wszSerialNumber, 2);
    EXPECT_EQ(
        NPlugmate_UpdateDeviceInfo(instance, nullptr, nullptr, nullptr, nullptr, &stranger, 0),
        PLUGMATE_E_NOTFOUND);

    NPlugmate_Destroy(instance, 0);
    // A destroyed handle, or one never given out, is refused.
    for (void* handle : {instance, static_cast<void*>(&phone)})
    {
        // The second handle is the address of a local record: a valid pointer, but no entry of the
        // table, so it has to be refused by lookup and not by being followed.
        EXPECT_EQ(NPlugmate_GetNum(handle, nullptr, nullptr, nullptr, nullptr, &count),
                  PLUGMATE_E_HANDLE);
        EXPECT_EQ(NPlugmate_GetDeviceByIndex(handle, 0, &phone), PLUGMATE_E_HANDLE);
    }
}

TEST_F(Phones, APhoneIsSwitchedThroughThePhoneLinkCore)
{
    // Keeps a record of the switches that reach the phone, for the check at the end. It is
    // attached before the phone arrives in network mode.
    auto function = std::make_shared<corvana::testing::TestCommandInterface>();
    Devices().AttachUsbFunction("phone.wenk.tcmd", function);
    Devices().Remove("phone");
    Devices().Arrive("phone.wenk");
    void* instance = NPlugmate_Create(0);
    std::int32_t count = 0;
    ASSERT_EQ(NPlugmate_GetNum(instance, nullptr, nullptr, nullptr, nullptr, &count), 0);
    ASSERT_EQ(count, 1);
    PhoneRecord phone{};
    ASSERT_EQ(NPlugmate_GetDeviceByIndex(instance, 0, &phone), 0);
    // The core does not know the phone before it runs.
    EXPECT_NE(NPlugmate_SwitchMode(instance, &phone, 5, 1), 0);

    std::int32_t started = -1;
    // This call reports success as 1, unlike the Plugmate functions, which return 0.
    ASSERT_EQ(NPhone_Initialize(0, 0, &started), 1) << started;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The core may take a while to connect to the phone after it starts, so the test asks every 20
    // milliseconds and fails after 20 seconds instead of hanging.
    while (NPhone_GetConnectionNum(&count) != 0 || count == 0)
    {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(NPlugmate_SwitchMode(instance, &phone, 5, 1), 0);
    // The same phone and instance as in the call that just succeeded, so only the target mode 3
    // can be the cause of the refusal.
    EXPECT_EQ(NPlugmate_SwitchMode(instance, &phone, 5, 3), PLUGMATE_E_INVALIDARG);
    PhoneRecord stranger{};
    std::u16string(u"Z9").copy(stranger.wszSerialNumber, 2);
    EXPECT_EQ(NPlugmate_SwitchMode(instance, &stranger, 5, 1), PLUGMATE_E_NOTFOUND);
    EXPECT_EQ(NPhone_Uninitialize(0), 1);
    // Exactly one switch, to mode 1: neither the call made before the core ran nor the two refused
    // ones reached the phone.
    EXPECT_EQ(function->Switches(), std::vector<int>{1});
    NPlugmate_Destroy(instance, 0);
}
} // namespace
