/*
 * Checks the MTP backend on a machine with no phone: detection succeeds with an empty list, and a
 * device that could not be opened refuses requests with a definite error.
 */
#include "platform/wpd/keys.h"
#include "platform/wpd/mtp_backend.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>

namespace wpd = platform::wpd;

namespace
{
// Nothing here may depend on a phone being attached: the build machine has
// none, so detection finds nothing and every device call fails cleanly.
class MtpBackendTest : public ::testing::Test
{
    corvana::testing::ScopedRoot m_root;
};

TEST_F(MtpBackendTest, DetectionOnAMachineWithoutPhonesFindsNone)
{
    auto backend = wpd::MakeMtpBackend();
    EXPECT_TRUE(backend->RuntimeInstalled());
    // Finding no phone is a success, so callers must look at the list and not at the result.
    EXPECT_EQ(backend->RefreshDeviceList(), S_OK);
    EXPECT_TRUE(backend->Devices().empty());
}

TEST_F(MtpBackendTest, ADeviceThatIsNotAttachedCannotBeOpenedAndRefusesEveryRequest)
{
    auto backend = wpd::MakeMtpBackend();
    auto device = backend->CreateDevice();
    EXPECT_EQ(device->Open(u"\\\\?\\usb#vid_1a2b&pid_3c4d#x#{6ac27878-a6fa-4155-ba85-f98f491d4f33}",
                           wpd::ValueSet()),
              wpd::HR_DEVICE_NOT_CONNECTED);
    std::unique_ptr<wpd::IObjectIdEnum> ids;
    wpd::ValueSet values;
    wpd::Strings storages;
    std::u16string cookie;
    // After the failed Open the error changes from "not connected" to "not open": these calls fail
    // for want of a session, whatever id or category they name.
    EXPECT_EQ(device->EnumObjects(wpd::kDeviceObjectId, ids), wpd::E_WPD_DEVICE_NOT_OPEN);
    EXPECT_EQ(device->GetValues(u"o1", {wpd::WPD_OBJECT_NAME}, values), wpd::E_WPD_DEVICE_NOT_OPEN);
    EXPECT_EQ(device->GetFunctionalObjects(wpd::WPD_FUNCTIONAL_CATEGORY_STORAGE, storages),
              wpd::E_WPD_DEVICE_NOT_OPEN);
    EXPECT_EQ(device->Advise([](const wpd::ValueSet&) {}, cookie), wpd::E_WPD_DEVICE_NOT_OPEN);
    EXPECT_EQ(device->SendCommand(values, values), wpd::E_WPD_DEVICE_NOT_OPEN);
    // Closing without a session succeeds, so cleanup code need not track whether Open worked.
    EXPECT_EQ(device->Close(), S_OK);
}
} // namespace
