// The device facade as the suite installs it: Portprobe and the outside
// libraries it binds, all from the program folder, with no module of the
// tests beside them, over the simulated phone of testing/device.

#include "lib/device/facade/Portprobe.h"
#include "platform/base/text.h"
#include "platform/device/device_service.h"
#include "platform/device/device_tree.h"
#include "platform/device/identity.h"
#include "platform/device/simulated_backend.h"
#include "platform/fs/paths.h"
#include "platform/module/library.h"
#include "testing/device/phone_link.h"
#include "testing/device/simulated_devices.h"
#include "testing/device/simulated_phone.h"
#include "testing/scoped_root.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

namespace
{
namespace dev = platform::device;

// Loads Portprobe at run time and calls it through its exported names, with a simulated phone
// behind it. Each test opens its own session, which TearDown destroys.
class Installed : public corvana::testing::PhoneLinkTest
{
protected:
    void SetUp() override
    {
        // The test's own program folder holds only the phone link core's
        // INI file; every library comes from beside the test program, where
        // the build puts the deliverables.
        PhoneLinkTest::SetUp();
        // A fatal failure in the base SetUp only leaves that function, so it has to be asked for
        // here before going on.
        ASSERT_FALSE(HasFatalFailure());
        m_phones = corvana::testing::LoadPhones("phone_mtp.fixture", Root() + "/phone-data");
        ASSERT_TRUE(m_phones);
        m_portprobe = platform::module::LoadLibrary(u"Portprobe");
        ASSERT_TRUE(m_portprobe) << platform::module::GetLastLoadError();
    }
    void TearDown() override
    {
        // The order matters. NDevice_Destroy lives in Portprobe, so the session goes before the
        // library is freed, and the simulated backend is detached before the fixture drops its
        // reference to it.
        if (m_session)
        {
            Bind<decltype(&NDevice_Destroy)>("NDevice_Destroy")(m_session, 0);
        }
        if (m_portprobe)
        {
            platform::module::FreeLibrary(m_portprobe);
        }
        platform::wpd::SetBackend(nullptr);
        m_phones.reset();
        PhoneLinkTest::TearDown();
    }

    // The signature comes from the declaration in Portprobe.h through decltype, while the address
    // is looked up by name in the loaded module.
    template <typename Function>
    Function Bind(const char* name)
    {
        return platform::module::GetProc<Function>(m_portprobe, name);
    }
    DeviceSession Open()
    {
        std::int32_t error = -1;
        // The session is kept in the member so that TearDown destroys it even when the test stops
        // at a failed assertion.
        m_session = Bind<decltype(&NDevice_Create)>("NDevice_Create")(0, nullptr, 0, &error);
        return m_session;
    }
    std::vector<DeviceInfo> Phones()
    {
        std::vector<DeviceInfo> phones;
        // With -1 as the start value, a GetNum that fails without writing the count leaves the
        // loop below with nothing to do.
        std::int32_t count = -1;
        EXPECT_EQ(Bind<decltype(&NDevice_GetNum)>("NDevice_GetNum")(m_session, 0, &count), 0);
        for (std::int32_t i = 0; i < count; ++i)
        {
            DeviceInfo info{};
            EXPECT_EQ(Bind<decltype(&NDevice_GetDeviceByIndex)>("NDevice_GetDeviceByIndex")(
                          m_session, i, &info),
                      0);
            phones.push_back(info);
        }
        return phones;
    }
    // Makes the phone the session's current one before asking for its drives. A result of -1 means
    // that the count was never written.
    std::int32_t DrivesOf(const DeviceInfo& phone)
    {
        EXPECT_EQ(Bind<decltype(&NDevice_SetCurrent)>("NDevice_SetCurrent")(m_session, &phone, 0),
                  0);
        std::int32_t drives = -1;
        EXPECT_EQ(Bind<decltype(&NDevice_GetNumOfDrive)>("NDevice_GetNumOfDrive")(m_session, &phone,
                                                                                  &drives, 0),
                  0);
        return drives;
    }

    std::shared_ptr<platform::wpd::SimulatedBackend> m_phones;
    HMODULE m_portprobe = nullptr;
    DeviceSession m_session = nullptr;
};

TEST_F(Installed, TheShippedLibrariesListTheSimulatedPhone)
{
    ASSERT_TRUE(Open());
    for (const char16_t* outside : {u"Plugmate", u"Dialbridge", u"Firmstub"})
    {
        HMODULE module = platform::module::LoadLibrary(std::u16string_view(outside));
        ASSERT_TRUE(module) << platform::base::Utf16ToUtf8(outside);
        // The folder of the loaded module is compared with the test program's own, which proves
        // that the delivered library was found and not one of the same name elsewhere.
        EXPECT_EQ(platform::module::GetModuleFileName(module).parent_path(),
                  platform::fs::ExecutableFolder());
        platform::module::FreeLibrary(module);
    }

    std::vector<DeviceInfo> phones = Phones();
    ASSERT_EQ(phones.size(), 1u);
    // The drive letter is read from the device tree and not written into the test. The volume is
    // found through its disk, whose instance id carries the phone's serial number, A1B2C3D4E5.
    const dev::DeviceTree tree = dev::Snapshot();
    const dev::DeviceNode* internal = tree.Find(dev::VolumeInstanceId(
        "USBSTOR\\DISK&VEN_Corvana&PROD_RW512_Storage&REV_1.00\\A1B2C3D4E5&0", 1));
    ASSERT_TRUE(internal && internal->driveLetter);
    EXPECT_EQ(Text(phones[0].wszDeviceId_Halden),
              u"MSC:" + platform::base::Utf8ToUtf16(dev::DriveRoot(internal->driveLetter)));
    EXPECT_EQ(Text(phones[0].wszSerialNumber), u"A1B2C3D4E5");
    EXPECT_EQ(Text(phones[0].wszModel), u"RW512");
    EXPECT_EQ(phones[0].ulProductID, 0x3c4d);
    EXPECT_EQ(phones[0].ulInterfaceFlags, DA_INTERFACE_MASS_STORAGE | DA_INTERFACE_MTP);
    // Its internal storage and its memory card.
    EXPECT_EQ(DrivesOf(phones[0]), 2);

    // Without its volumes the phone is reached over MTP, under the id the
    // portable-device library knows it by.
    Devices().SetMounted("phone.internal", false);
    Devices().SetMounted("phone.lun1", false);
    // The same session is asked again, without being reopened: the phone must still be listed
    // once, with its id changed from the MSC: form to the MTP: form.
    phones = Phones();
    ASSERT_EQ(phones.size(), 1u);
    EXPECT_EQ(Text(phones[0].wszDeviceId_Halden), u"MTP:" + m_phones->DeviceId("phone"));
    // The number of drives must not depend on the way the phone is reached, so it is 2 here as it
    // was with the volumes mounted.
    EXPECT_EQ(DrivesOf(phones[0]), 2);
}

TEST_F(Installed, TheUpdateCallsAnswerWithoutTheUpdateEngine)
{
    ASSERT_TRUE(Open());
    std::vector<DeviceInfo> phones = Phones();
    ASSERT_EQ(phones.size(), 1u);
    // The record is a real one from the listing, so the refusal is not owed to a null session or
    // an empty record.
    EXPECT_FALSE(Bind<decltype(&NDevice_CheckUpdateRequest)>("NDevice_CheckUpdateRequest")(
        m_session, &phones[0], 0));
}
} // namespace
