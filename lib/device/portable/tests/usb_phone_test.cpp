// The library over libmtp and the simulated phone on USB (umockdev serves
// testing/device/phone_mtp.umockdev, the phone's MTP face answers): what a
// client keeps of an object, its persistent id, names the object after the
// phone's owner renamed or moved it, in a later session too.

#include "lib/device/portable/Portawrap.h"
#include "platform/base/text.h"
#include "platform/device/device_service.h"
#include "platform/device/udev_backend.h"
#include "platform/wpd/mtp_backend.h"
#include "platform/wpd/simulated_backend.h"
#include "testing/device/fixture_path.h"
#include "testing/device/mtp_usb_phone.h"
#include "testing/device/umockdev_bed.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>

namespace
{
TEST(PortawrapOverUsb, KeptPersistentIdsNameRenamedAndMovedObjectsInALaterSession)
{
    corvana::testing::ScopedRoot root;
    corvana::testing::UmockdevBed bed;
    std::string refused = bed.Load("machine.umockdev");
    ASSERT_TRUE(refused.empty()) << refused;
    std::string error;
    auto phones = platform::wpd::SimulatedBackend::FromFile(
        corvana::testing::DeviceFixturePath("phone_mtp.fixture"), (root.Root() / "data").string(),
        &error);
    ASSERT_TRUE(phones) << error;
    corvana::testing::MtpUsbPhone usb(bed, phones, "phone");
    ASSERT_TRUE(usb.Why().empty()) << usb.Why();
    platform::device::SetBackend(platform::device::MakeUdevBackend());
    platform::wpd::SetBackend(platform::wpd::MakeMtpBackend());

    WpdHandle handle = NWPD_Create(nullptr);
    ASSERT_TRUE(handle);
    std::int32_t count = 0;
    ASSERT_EQ(NWPD_GetNum(handle, 0, &count, nullptr), 0);
    ASSERT_EQ(count, 1);
    DeviceInfo phone{};
    ASSERT_EQ(NWPD_GetDeviceByIndex(handle, 0, &phone), 0);
    auto file = [&](const std::u16string& puid, std::u16string& name, std::u16string& parent)
    {
        DeviceFileInfo info{};
        WCHAR up[260] = {};
        const bool found = NWPD_GetFileById(handle, puid.c_str(), &info) == 0 &&
                           NWPD_GetParentId(handle, puid.c_str(), up) == 0;
        name = info.wszName;
        parent = up;
        return found;
    };
    // The ids a sync kept of two songs, and of the folders they go to.
    const std::u16string one = *phones->PersistentId("phone/Phone/Music/Artist/one.mp3");
    const std::u16string two = *phones->PersistentId("phone/Phone/Music/Artist/two.MP3");
    const std::u16string artist = *phones->PersistentId("phone/Phone/Music/Artist");
    const std::u16string music = *phones->PersistentId("phone/Phone/Music");
    ASSERT_EQ(NWPD_SetCurrent(handle, phone.wszDeviceId_Halden, 0), 0);
    std::u16string name, parent;
    ASSERT_TRUE(file(one, name, parent));
    EXPECT_EQ(name, u"one.mp3");
    EXPECT_EQ(parent, artist);

    ASSERT_TRUE(phones->RenameObject("phone/Phone/Music/Artist/one.mp3", "uno.mp3"));
    ASSERT_TRUE(phones->MoveObject("phone/Phone/Music/Artist/two.MP3", "phone/Phone/Music"));
    ASSERT_EQ(NWPD_SetCurrent(handle, phone.wszDeviceId_Halden, 0), 0);
    EXPECT_TRUE(file(one, name, parent));
    EXPECT_EQ(name, u"uno.mp3");
    EXPECT_EQ(parent, artist);
    EXPECT_TRUE(file(two, name, parent));
    EXPECT_EQ(name, u"two.MP3");
    EXPECT_EQ(parent, music);

    NWPD_Destroy(handle);
    platform::wpd::SetBackend(nullptr);
    platform::device::SetBackend(nullptr);
}
} // namespace
