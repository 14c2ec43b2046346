// Tetherhub's connection exports against python3-dbusmock's NetworkManager:
// every connection is listed, but enable, disable and reset act only on the
// phone's own USB network and refuse the PC's connections and a dock on the
// phone's generic driver.

#include "services/sharing/SharingManager.h"
#include "services/sharing/Tetherhub.h"
#include "services/sharing/tests/sharing_devices.h"
#include "testing/net/network_manager_mock.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>
#include <map>

namespace
{
// Copies the text and then frees it, so a BSTR may be passed here once and not used afterwards.
// Null becomes "<null>", which keeps a missing text apart from an empty one.
std::u16string Take(BSTR text)
{
    std::u16string value = text ? std::u16string(text) : u"<null>";
    platform::com::SysFreeString(text);
    return value;
}

class ConnectionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sharingtest::PlugPhoneAndDock(m_root.Root() / "v"));
        ASSERT_TRUE(m_mock.Started());
        // Dock and phone both report cdc_ether, so a check of the driver alone would take the dock
        // for the phone. The script prints nothing when it succeeds, hence the empty text expected
        // below.
        const std::string made = m_mock
                                     .Python(R"(
def device(path, name, state, driver):
    d = nm.AddEthernetDevice(path, name, state)
    nm.SetProperty(d, 'org.freedesktop.NetworkManager.Device', 'Driver', dbus.String(driver, variant_level=1))
    return d
def wired(d, id, uuid, path):
    c = settings.AddConnection({'connection': {'id': id, 'uuid': uuid, 'type': '802-3-ethernet'}, 'ipv4': {'method': 'auto'}})
    nm.AddActiveConnection([d], c, '/', path, tpl.NMActiveConnectionState.NM_ACTIVE_CONNECTION_STATE_ACTIVATED)
wired(device('eth0', 'eth0', tpl.DeviceState.ACTIVATED, 'e1000e'), 'Wired connection 1', '11111111-1111-1111-1111-111111111111', 'pc')
wired(device('dock', 'enx00e04c680001', tpl.DeviceState.ACTIVATED, 'cdc_ether'), 'Dock', '22222222-2222-2222-2222-222222222222', 'dock')
wired(device('usb0', 'usb0', tpl.DeviceState.ACTIVATED, 'cdc_ether'), 'Phone', '33333333-3333-3333-3333-333333333333', 'phone')
)")
                                     .OrFailed();
        ASSERT_EQ(made, "");
        // A static member: the 10 stays in force for later tests in the same process.
        Tetherhub::CNetSharingManager::s_nResetPauseMs = 10;
        ASSERT_EQ(NSSvcInitialize(), NSSVC_OK);
    }

    void TearDown() override
    {
        // gtest calls TearDown even after a fatal failure in SetUp, so this can run with no
        // service started. The service ends before the device backend is taken from under it.
        NSSvcTerminate();
        platform::device::SetBackend(nullptr);
    }

    std::string Active() { return m_mock.ActiveConnectionIds(); }

    // Declared ahead of the mock, whose bus folder lies under this root, and so destroyed after
    // it.
    corvana::testing::ScopedRoot m_root{true};
    corvana::testing::NetworkManagerMock m_mock{m_root.Root() / "bus"};
};

// The UUIDs given to the mock, in the braced form the exports use.
constexpr char16_t kPc[] = u"{11111111-1111-1111-1111-111111111111}";
constexpr char16_t kDock[] = u"{22222222-2222-2222-2222-222222222222}";
constexpr char16_t kPhone[] = u"{33333333-3333-3333-3333-333333333333}";
// Ids in alphabetical order, not in the order SetUp adds them.
constexpr char kEveryone[] = "['Dock', 'Phone', 'Wired connection 1']\n";

TEST_F(ConnectionsTest, EveryConnectionIsListedOnce)
{
    NSConnEnumHandle walk = nullptr;
    ASSERT_EQ(NSSvcCreateConnEnum(0, &walk), NSSVC_OK);
    std::map<std::u16string, std::u16string> ids; // name -> guid
    NSConnectionInfo info{};
    while (NSSvcEnumerateNextConn(walk, &info) == NSSVC_OK)
    {
        // The texts in info belong to the caller. DeviceName is taken only to free it.
        const std::u16string guid = Take(info.Guid);
        Take(info.DeviceName);
        ids[Take(info.Name)] = guid;
        EXPECT_EQ(info.Status, 2) << "connected";
        EXPECT_EQ(info.MediaType, 3) << "LAN";
    }
    // At the end of the walk even a null info is answered with "no more", not with an invalid
    // argument.
    EXPECT_EQ(NSSvcEnumerateNextConn(walk, nullptr), NSSVC_E_NO_MORE_CONNECTIONS);
    EXPECT_EQ(NSSvcEnumerateNextConn(walk, &info), NSSVC_E_NO_MORE_CONNECTIONS);
    NSSvcDestroyConnEnum(walk);
    EXPECT_EQ(NSSvcEnumerateNextConn(walk, &info), NSSVC_E_INVALID_ARGUMENT) << "a stale walk";
    NSSvcDestroyConnEnum(nullptr);
    // Name is the interface, such as eth0, not NetworkManager's id "Wired connection 1".
    EXPECT_EQ(ids, (std::map<std::u16string, std::u16string>{
                       {u"eth0", kPc}, {u"enx00e04c680001", kDock}, {u"usb0", kPhone}}));
}

TEST_F(ConnectionsTest, OnlyThePhonesConnectionIsSharedUnsharedOrReset)
{
    struct Case
    {
        const char* what;
        std::int32_t result;
        std::int32_t expected;
    };
    // The calls run in order while this array is built, so all of them are over before the first
    // result is compared and before Active() is read. An unknown id is expected to give 0, while a
    // known connection that may not be touched gives NSSVC_E_FAILED.
    const Case refused[] = {
        {"enable the PC's", NSSvcEnableSharing(kPc, 0), NSSVC_E_FAILED},
        {"enable the dock's", NSSvcEnableSharing(kDock, 0), NSSVC_E_FAILED},
        {"the phone as the Internet side", NSSvcEnableSharing(kPhone, 1), NSSVC_E_FAILED},
        {"disable the dock's", NSSvcDisableSharing(kDock), NSSVC_E_FAILED},
        {"reset the PC's", NSSvcResetConnection(kPc), NSSVC_E_FAILED},
        {"reset the dock's", NSSvcResetConnection(kDock), NSSVC_E_FAILED},
        {"an id no connection has", NSSvcEnableSharing(u"{00000000-0000-0000-0000-0}", 0), 0},
        {"no id", NSSvcDisableSharing(nullptr), NSSVC_E_INVALID_ARGUMENT},
        {"the dock by its interface", NSSvcStartSharing(u"enx00e04c680001"),
         NSSVC_E_CONNECTION_NOT_FOUND},
    };
    for (const Case& c : refused)
    {
        EXPECT_EQ(c.result, c.expected) << c.what;
    }
    EXPECT_EQ(Active(), kEveryone) << "nothing changed";

    // Ids are compared in any case.
    std::u16string lower(kPhone);
    for (char16_t& c : lower)
    {
        c = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
    }
    EXPECT_EQ(NSSvcResetConnection(lower.c_str()), NSSVC_OK);
    EXPECT_EQ(Active(), kEveryone) << "the phone's connection came back";
    // NetworkManager's test double keeps the phone's earlier connection
    // beside the share; the dock's and the PC's stay as they were.
    EXPECT_EQ(NSSvcEnableSharing(kPhone, 0), NSSVC_OK);
    // The share is a new connection named after the interface. Stopping it takes no id and removes
    // just that one.
    EXPECT_EQ(Active(), "['Corvana sharing usb0', 'Dock', 'Phone', 'Wired connection 1']\n");
    EXPECT_EQ(NSSvcStopSharing(), NSSVC_OK);
    EXPECT_EQ(Active(), kEveryone);
}

TEST(ConnectionTexts, NameTheirValues)
{
    struct Case
    {
        BSTR text;
        std::u16string expected;
    };
    // Statuses 12 and 13, and media types 9 and 10, sit on either side of the last named value.
    // Flags are tested bit by bit: 0x2100 is 0x2000 + 0x100 and gives two names, while 0x18001 is
    // 0x10000 + 0x8000 + 1 and gives one, so bits without a name are skipped. The u"" cases need a
    // real empty BSTR, since Take turns null into "<null>".
    const Case cases[] = {
        {NSUtlStatusToText(0), u"NCS_DISCONNECTED"},
        {NSUtlStatusToText(12), u"NCS_CREDENTIALS_REQUIRED"},
        {NSUtlStatusToText(13), u""},
        {NSUtlStatusToText(-1), u""},
        {NSUtlMediaTypeToText(3), u"NCM_LAN"},
        {NSUtlMediaTypeToText(9), u"NCM_SHAREDACCESSHOST_RAS"},
        {NSUtlMediaTypeToText(10), u""},
        {NSUtlCharacteristicFlagsToText(0x2100), u"NCCF_SHARED | NCCF_SHARED_PRIVATE"},
        {NSUtlCharacteristicFlagsToText(0x10), u""},
        {NSUtlCharacteristicFlagsToText(0x18001), u"NCCF_ALL_USERS"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Take(c.text), c.expected);
    }
    EXPECT_EQ(NSUtlLocateConnection(0, 0), NSSVC_E_FAILED);
}
} // namespace
