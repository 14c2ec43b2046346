/*
 * Checks how the facade moves a phone from one USB mode to another. A test writes an INI file
 * naming the interfaces a product offers, opens a session, announces the phone's present
 * interface, and starts the switch. The fake SDK or the fake Plugmate then records the request
 * and, through its hook, announces the new interface as the phone would. The test clock limits
 * each wait by its requested length, so 35000 picks out the wait for that interface. The fakes and
 * the clock keep their records when a session is reopened, so loops clear them between cases.
 */
#include "lib/device/facade/tests/facade_fixture.h"

#include <map>

namespace
{
using Portprobe::enumEvent_MassStorageArrived;
using Portprobe::enumEvent_MtpArrived;
using Portprobe::SessionEvent;

class ModeSwitch : public FacadeTest
{
protected:
    void WriteIni(const std::string& lines)
    {
        // The file is truncated on each call, so a case sees only its own lines.
        std::ofstream(ProgramFolder() / "modeswitch.ini") << "[AUTO_SWITCH]\n" << lines << "\n";
    }
    // The phone link core announcing an interface of the phone.
    static void Arrive(LPARAM kind) { Broadcast(u"WM_VYX_DEVICE_ARRIVAL", kConnection, kind); }
    void ArriveAndWait(LPARAM kind, SessionEvent event)
    {
        Arrive(kind);
        // The event has to be set before the switch starts, since the facade judges the phone's
        // present state by it.
        ASSERT_TRUE(WaitSet(State().Event(event)));
    }
    // How long each wait (by its requested length) may really take; others
    // end at once unless their event is already set.
    void AllowWaits(std::map<DWORD, DWORD> allowed)
    {
        // The map is captured by value because the clock calls this after AllowWaits has returned.
        clock.onWait = [allowed](DWORD requested)
        {
            const auto found = allowed.find(requested);
            return found == allowed.end() ? DWORD{0} : found->second;
        };
    }
    // The phone announces its new interface when asked to switch.
    void AnnounceOnSwitch(LPARAM kind)
    {
        // Both fakes get the hook because the request reaches one or the other depending on the
        // phone's record. The fakes call it without holding their lock.
        phone->onSwitch = [kind](int) { Arrive(kind); };
        plugmate->onSwitch = [kind](int) { Arrive(kind); };
    }
};

TEST_F(ModeSwitch, ProductsOutsideTheSessionsListsAreNotSwitched)
{
    WriteIni("3c4d=18");
    struct Case
    {
        const WCHAR* inclusive;
        const WCHAR* exclusive;
        // The product is 3c4d throughout. Ids are compared whole and without regard to case:
        // "3c4d0" and "3c4" do not include it, "3C4D" does, and "3c4" among the excluded ids does
        // not exclude it. Empty lists restrict nothing.
        DeviceResult result;
    } cases[] = {
        {nullptr, u"2d71;3c4d", DA_E_INVALIDDEVICE}, // the last id has no ";"
        {nullptr, u"2d71;3c4d;", DA_E_INVALIDDEVICE},
        {u"3c4d0;", nullptr, DA_E_INVALIDDEVICE},
        {u"2d71;3c4", nullptr, DA_E_INVALIDDEVICE},
        {u"", u"", 0},
        {u"2d71;3C4D", u"3c4; 2d71;", 0},
    };
    for (const Case& c : cases)
    {
        const DeviceFilterSet filters{nullptr, nullptr, c.inclusive, c.exclusive};
        Open(&filters);
        ArriveAndWait(18, enumEvent_MassStorageArrived);
        AnnounceOnSwitch(19);
        AllowWaits({{35000, 20000}});
        DeviceInfo device = PortableRecord();
        EXPECT_EQ(api.NDevice_ModeSwitch_Start(m_session, 0, &device, 0, DA_MODE_MTP), c.result)
            << (c.exclusive ? platform::base::Utf16ToUtf8(c.exclusive) : "")
            << (c.inclusive ? platform::base::Utf16ToUtf8(c.inclusive) : "");
        // A refused product must never reach the SDK, so a switch is expected exactly when the
        // result is 0.
        EXPECT_EQ(phone->switchCalls > 0, c.result == 0);
        phone->switchCalls = 0;
    }
    EXPECT_TRUE(Logged("get a invalid device with ProductID(3c4d)"));
}

TEST_F(ModeSwitch, TheIniFileNamesWholeInterfaceNumbers)
{
    struct Case
    {
        std::string ini;
        std::int32_t target;
        bool switched;
        DeviceResult result;
        std::u16string idPrefix;
    } cases[] = {
        {"3c4d=20,28", DA_MODE_COMPOSITE, true, 0, u"MTP:"}, // "2" is not in "20" nor "28"
        {"3C4D=18,2", DA_MODE_COMPOSITE, false, 0, u"MTP:"},
        {"3c4d=18,19", DA_MODE_MTP, false, 0, u"MTP:"},
        {"3c4d=18;19", DA_MODE_MASS_STORAGE, false, 0, u"MSC:"},
        {"3c4d=118,19", DA_MODE_MASS_STORAGE, true, 0, u"MSC:"},
        {"3c4d=18,19", DA_MODE_NONE, false, DA_E_NOTFOUND, u"MTP:"},
        {"3c4d=18,19", DA_MODE_NETWORK, true, 0, u"WENK:"},
        {"00003c4d=19", DA_MODE_MTP, false, 0, u"MTP:"},
        {"000003c4d=18", DA_MODE_MTP, false, 0, u"MTP:"}, // too long a key: not this product
        {"", DA_MODE_MASS_STORAGE, false, 0, u"MTP:"},    // unknown: the record's flags decide
    };
    for (const Case& c : cases)
    {
        WriteIni(c.ini);
        Open();
        ArriveAndWait(19, enumEvent_MtpArrived);
        AnnounceOnSwitch(c.target == DA_MODE_MASS_STORAGE ? 18 : 19);
        // Nothing ends the wait of a switch to the network mode.
        AllowWaits({{35000, c.target == DA_MODE_NETWORK ? 0 : 20000}});
        DeviceInfo device = PortableRecord();
        // The network case runs into its timeout at once and still expects 0: a wait that ends
        // without an arrival is not an error in itself.
        EXPECT_EQ(api.NDevice_ModeSwitch_Start(m_session, 0, &device, 0, c.target), c.result)
            << c.ini << " " << c.target;
        EXPECT_EQ(phone->switchCalls == 1, c.switched) << c.ini << " " << c.target;
        // Only the prefix is compared, as it tells how the phone was reached after the call; the
        // rest of the id depends on the device.
        EXPECT_EQ(Text(device.wszDeviceId_Halden).substr(0, c.idPrefix.size()), c.idPrefix)
            << c.ini << " " << c.target;
        phone->switchCalls = 0;
    }
    EXPECT_TRUE(Logged("unsupported device(id): 3c4d"));
}

TEST_F(ModeSwitch, TheArrivalOfTheTargetsInterfaceEndsTheWait)
{
    WriteIni("3c4d=2");
    struct Case
    {
        std::int32_t target;
        LPARAM announced;
        DWORD allowed; // of the 35 s wait
        DWORD result;
        std::int32_t seenThrough;
    } cases[] = {
        {DA_MODE_MTP, 19, 20000, WAIT_OBJECT_0, 2},
        {DA_MODE_MASS_STORAGE, 19, 300, WAIT_TIMEOUT, 19},
        {DA_MODE_MASS_STORAGE, 18, 20000, WAIT_OBJECT_0, 19},
    };
    for (const Case& c : cases)
    {
        Open();
        ArriveAndWait(19, enumEvent_MtpArrived);
        AnnounceOnSwitch(c.announced);
        AllowWaits({{35000, c.allowed}});
        DeviceInfo device = PortableRecord();
        EXPECT_EQ(api.NDevice_ModeSwitch_Start(m_session, 0, &device, 0, c.target), 0);
        EXPECT_EQ(clock.ResultOf(35000), c.result) << c.target << " " << c.announced;
        // The kind handed to the SDK depends on the target: 2 for a switch to MTP, 19 for one to
        // mass storage.
        EXPECT_EQ(phone->switchKind, c.seenThrough) << c.target;
        EXPECT_EQ(phone->switchConnection, u"7");
        EXPECT_EQ(plugmate->updateCalls, 1);
        plugmate->updateCalls = 0;
        clock.Clear();
    }
    EXPECT_TRUE(Logged("pause device connection monitor temporally in advance of mode switch"));
    EXPECT_TRUE(Logged("resume device connection monitor after mode switch"));
}

TEST_F(ModeSwitch, PlugmateSwitchesAPhoneThatOffersMassStorage)
{
    WriteIni("3c4d=18");
    Open();
    ArriveAndWait(18, enumEvent_MassStorageArrived);
    AnnounceOnSwitch(19);
    AllowWaits({{35000, 20000}});
    // A product id other than 0 makes the fake rewrite the record, as if the phone had come back
    // under a new id. The checks below expect it in the caller's own record.
    plugmate->updatedProductId = 0x3c4e;
    plugmate->updatedFlags = DA_INTERFACE_MTP;
    DeviceInfo device = MassStorageRecord();
    ASSERT_EQ(api.NDevice_ModeSwitch_Start(m_session, 0, &device, 0, DA_MODE_MTP), 0);
    EXPECT_EQ(plugmate->switchCalls, 1);
    EXPECT_EQ(plugmate->lastSource, DA_MODE_MASS_STORAGE);
    // MTP was asked for, yet Plugmate is told to switch to the composite mode.
    EXPECT_EQ(plugmate->lastTarget, DA_MODE_COMPOSITE);
    EXPECT_EQ(phone->switchCalls, 0);
    EXPECT_EQ(clock.ResultOf(35000), WAIT_OBJECT_0);
    EXPECT_EQ(device.ulProductID, 0x3c4e);
    EXPECT_EQ(Text(device.wszDeviceId_Halden), u"MTP:" + m_phones->DeviceId("phone"));
    EXPECT_EQ(Text(device.wszProtocol), u"MTP:");
}

TEST_F(ModeSwitch, BrisquelPhonesOfferNoMassStorage)
{
    WriteIni("2dd0=19");
    Open();
    ArriveAndWait(19, enumEvent_MtpArrived);
    DeviceInfo device = PortableRecord();
    device.ulProductID = 0x2DD0;
    // Refused before the monitor is paused and before either the SDK or the log sees a switch
    // begin.
    EXPECT_EQ(api.NDevice_ModeSwitch_Start(m_session, 0, &device, 0, DA_MODE_MASS_STORAGE),
              DA_E_UNSUPPORTED);
    EXPECT_EQ(phone->switchCalls, 0);
    EXPECT_FALSE(Logged("pause device connection monitor"));
    EXPECT_TRUE(Logged("ModeSwitch: It's Brisquel invalid mode now. return DA_E_UNSUPPORTED!"));
}

TEST_F(ModeSwitch, APhoneUnpluggedDuringTheSwitchCancelsIt)
{
    WriteIni("3c4d=2");
    Open();
    ArriveAndWait(19, enumEvent_MtpArrived);
    // The removal is reported from within the SDK's switch call, so the cancel is already pending
    // when the 35000 ms wait begins.
    phone->onSwitch = [this](int)
    { api.NDevice_ModeSwtich_DeviceRemoveCbk(m_session, 0, DA_DISCONNECT_IN_MODE_SWITCH); };
    AllowWaits({{35000, 20000}});
    DeviceInfo device = PortableRecord();
    EXPECT_EQ(api.NDevice_ModeSwitch_Start(m_session, 0, &device, 0, DA_MODE_MASS_STORAGE),
              DA_E_CANCELLED);
    // An arrival ends this wait with the same value, so the cancel shows only in the result and in
    // the record never being updated.
    EXPECT_EQ(clock.ResultOf(35000), WAIT_OBJECT_0);
    EXPECT_EQ(plugmate->updateCalls, 0);
    // The loop stops before enumEvent_ListenerReady, which belongs to the listener's start and not
    // to a single switch.
    for (int event = 0; event < Portprobe::enumEvent_ListenerReady; ++event)
    {
        EXPECT_FALSE(IsSet(State().m_hEvents[event])) << event;
    }
    // Left set, the flag would cancel the session's next switch as well.
    EXPECT_FALSE(State().m_bCancel);
    EXPECT_TRUE(Logged("resume device connection monitor after mode switch"));
    // Another removal is no cancel.
    EXPECT_EQ(api.NDevice_ModeSwtich_DeviceRemoveCbk(m_session, 0, 12), 0);
    EXPECT_FALSE(State().m_bCancel);
    EXPECT_EQ(api.NDevice_ModeSwtich_DeviceArriveCbk(m_session, 0, 12), DA_E_UNSUPPORTED);
}

TEST_F(ModeSwitch, APhoneNotFoundAsMassStorageIsGivenMoreTime)
{
    // A phone whose storage never comes.
    LoadDeviceTree(R"(
[hub roothub]
vid = 1d6b
pid = 0002
bus = 1
[usb phone]
parent = roothub
vid = 1a2b
pid = 3c4d
serial = A1B2C3D4E5
bus = 1
port = 4
)",
                   true);
    WriteIni("3c4d=19");
    struct Case
    {
        std::u16string model;
        DWORD extra;
    } cases[] = {{u"RW537", 40000}, {u"RW512", 15000}};
    // The extra time depends on the model in the record: 40000 ms for RW537 and 15000 ms for
    // RW512. Comparing the whole list of sleeps also shows that it is granted only once before the
    // search is given up.
    for (const Case& c : cases)
    {
        Open();
        ArriveAndWait(19, enumEvent_MtpArrived);
        AnnounceOnSwitch(18);
        AllowWaits({{35000, 20000}});
        DeviceInfo device = PortableRecord();
        Put(device.wszModel, c.model);
        EXPECT_EQ(api.NDevice_ModeSwitch_Start(m_session, 0, &device, 0, DA_MODE_MASS_STORAGE),
                  DA_E_NOTFOUND);
        EXPECT_EQ(clock.Sleeps(), std::vector<DWORD>{c.extra});
        clock.Clear();
    }
}

TEST_F(ModeSwitch, TheVolumeWaitIsLongerAfterASwitchToComposite)
{
    // One session serves all three switches, because the length of the last volume wait depends on
    // what the session was asked to do before.
    Open();
    ArriveAndWait(19, enumEvent_MtpArrived);
    AnnounceOnSwitch(18);
    AllowWaits({{35000, 20000}});
    WriteIni("3c4d=19");
    DeviceInfo device = PortableRecord();
    ASSERT_EQ(api.NDevice_ModeSwitch_Start(m_session, 0, &device, 0, DA_MODE_MASS_STORAGE), 0);
    // The first switch to mass storage uses the short volume wait of 5000 ms; the 25000 ms one
    // must not have occurred yet.
    EXPECT_TRUE(clock.ResultOf(5000));
    EXPECT_FALSE(clock.ResultOf(25000));

    // The list now has a 2, so the phone counts as composite already. The request succeeds, and it
    // is enough to lengthen the volume wait that follows.
    WriteIni("3c4d=2,19");
    device = PortableRecord();
    ASSERT_EQ(api.NDevice_ModeSwitch_Start(m_session, 0, &device, 0, DA_MODE_COMPOSITE), 0);
    WriteIni("3c4d=19");
    ArriveAndWait(19, enumEvent_MtpArrived);
    // A fresh record is needed each time, since a switch rewrites the device id in the one it is
    // given.
    device = PortableRecord();
    ASSERT_EQ(api.NDevice_ModeSwitch_Start(m_session, 0, &device, 0, DA_MODE_MASS_STORAGE), 0);
    EXPECT_TRUE(clock.ResultOf(25000));
}

TEST_F(ModeSwitch, NullArgumentsAreRefused)
{
    Open();
    DeviceInfo device = PortableRecord();
    EXPECT_EQ(api.NDevice_ModeSwitch_Start(nullptr, 0, &device, 0, 1), DA_E_INVALIDARG);
    EXPECT_EQ(api.NDevice_ModeSwitch_Start(m_session, 0, nullptr, 0, 1), DA_E_INVALIDARG);
    EXPECT_EQ(api.NDevice_ModeSwitch(m_session, nullptr, 1, 2), DA_E_INVALIDARG);
    EXPECT_TRUE(Logged("ModeSwitch: Passed value is NULL."));
    EXPECT_EQ(api.NDevice_ModeSwitch(m_session, &device, 1, 2), 0);
    // The count of 1 also shows that the refused call above never reached Plugmate.
    EXPECT_EQ(plugmate->switchCalls, 1);
}
} // namespace
