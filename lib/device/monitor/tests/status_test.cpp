/*
 * Drives CDeviceStatusManager directly, with no monitor and no exported functions in between, and
 * checks some of the parts it builds on by themselves. The fixture first changes the simulated
 * devices and then announces the change through InterfaceArrival, InterfaceRemoval or HandleEvent,
 * so a test controls the order of the notifications. RecordingSink keeps what the manager
 * delivers, and the tests read it right after the call without lock or wait, so delivery has to
 * happen within that call.
 */
#include "lib/device/monitor/DeviceTree.h"
#include "lib/device/monitor/Handlers.h"
#include "lib/device/monitor/InterfaceClasses.h"
#include "lib/device/monitor/RelationState.h"
#include "lib/device/monitor/StatusManager.h"
#include "platform/base/case.h"
#include "platform/base/text.h"
#include "platform/device/device_queries.h"
#include "platform/device/identity.h"
#include "testing/device/simulated_devices.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace Plugwatch
{
namespace
{
using platform::base::Utf8ToUtf16;

// forced and filtered are passed beside the event and are not part of it, so they are recorded
// along with the copied fields.
struct Delivered
{
    std::int32_t code;
    std::u16string deviceId;
    std::u16string serial;
    std::u16string volume;
    bool forced;
    bool filtered;
};

struct RecordingSink : IDeviceStatusEventSink
{
    std::vector<Delivered> events;
    void Deliver(const DeviceChangeEvent& e, bool forced, bool filtered) override
    {
        events.push_back(
            {e.EventCode, e.DeviceID, e.SerialNumber, e.VolumeRootPath, forced, filtered});
    }
    std::vector<std::int32_t> Codes() const
    {
        std::vector<std::int32_t> out;
        for (const Delivered& d : events)
        {
            out.push_back(d.code);
        }
        return out;
    }
};

// What is needed to announce an interface and to withdraw it later. Tests keep these, because a
// device that has left is no longer in the snapshot to be looked up.
struct Interface
{
    std::u16string classGuid;
    std::u16string path;
};

class StatusManagers : public corvana::testing::SimulatedDevicesTest
{
protected:
    void SetUp() override
    {
        SimulatedDevicesTest::SetUp();
        LoadDevices("phone.fixture");
        Devices().Remove("phone");
        // The manager is built on m_sink, so the sink has to outlive it: TearDown resets the
        // manager first, and the member order gives the same result.
        m_manager = std::make_unique<CDeviceStatusManager>(m_sink);
        // Starts without models, so that a phone is reported as a whole device unless a test names
        // its model.
        SetModels({});
    }
    void TearDown() override
    {
        m_manager.reset();
        SimulatedDevicesTest::TearDown();
    }

    void SetModels(const std::vector<const WCHAR*>& names)
    {
        // The option takes an array of string pointers ended by a null, so no names at all still
        // make a valid list of one null. The array exists only during the call.
        std::vector<const WCHAR*> list = names;
        list.push_back(nullptr);
        m_manager->SetOption(enumHandlerOption_ModelList, list.data());
    }
    void SetNumber(std::int32_t option, std::int32_t value)
    {
        m_manager->SetOption(option, &value);
    }

    // The interfaces present now, in the order the device module reports
    // arrivals (parents first), or in the first scan's (classes ascending).
    static std::vector<Interface> Present(bool scanOrder)
    {
        std::vector<Interface> out;
        for (const auto& itf : platform::device::Snapshot().AllInterfaces())
        {
            out.push_back({Utf8ToUtf16(itf.classGuid), Utf8ToUtf16(itf.path)});
        }
        if (scanOrder)
        {
            // A stable sort, so that interfaces of the same class keep the order the device module
            // gave them.
            std::stable_sort(out.begin(), out.end(),
                             [](const Interface& a, const Interface& b)
                             { return a.classGuid < b.classGuid; });
        }
        return out;
    }
    std::vector<Interface> Arrive(const std::string& device, bool scanOrder = false)
    {
        // What is new is found by comparing paths before and after, so a device that was already
        // present adds nothing. The returned list is in the order of the announcements, which
        // Leave needs.
        const auto before = Present(false);
        Devices().Arrive(device);
        std::vector<Interface> added;
        for (const Interface& itf : Present(scanOrder))
        {
            if (std::none_of(before.begin(), before.end(),
                             [&](const Interface& b) { return b.path == itf.path; }))
            {
                added.push_back(itf);
                m_manager->InterfaceArrival(itf.path, itf.classGuid);
            }
        }
        return added;
    }
    void Leave(const std::string& device, const std::vector<Interface>& interfaces)
    {
        // The device is gone from the tree before the first removal is announced. The interfaces
        // then leave in reverse order, so that with the parents-first list the volumes and disks
        // go before the USB device they hang on.
        Devices().Remove(device);
        for (auto it = interfaces.rbegin(); it != interfaces.rend(); ++it)
        {
            m_manager->InterfaceRemoval(it->path, it->classGuid);
        }
    }
    static std::u16string PathOf(const std::vector<Interface>& interfaces,
                                 std::u16string_view classGuid, std::u16string_view part = u"")
    {
        for (const Interface& itf : interfaces)
        {
            // The path is put in upper case before the search, so part has to be given in upper
            // case; the class must match exactly. An empty part takes the first interface of the
            // class, and an empty result means there is none.
            if (itf.classGuid == classGuid &&
                platform::base::ToUpper(itf.path).find(part) != std::u16string::npos)
            {
                return itf.path;
            }
        }
        return {};
    }
    // "E:\" of a volume of the fixture.
    std::u16string RootOf(const std::string& volume)
    {
        // Goes from the volume's folder to the node mounted there, and from that to its drive
        // letter. The result is empty when any of these is missing, so callers check it before
        // they compare.
        const auto folder = Devices().FolderOf(volume);
        const platform::device::DeviceTree tree = platform::device::Snapshot();
        for (const auto& node : tree.Nodes())
        {
            if (folder && node.record.mountPoint == *folder && node.driveLetter)
            {
                return Utf8ToUtf16(platform::device::DriveRoot(node.driveLetter));
            }
        }
        return {};
    }

    RecordingSink m_sink;
    std::unique_ptr<CDeviceStatusManager> m_manager;
};

TEST_F(StatusManagers, ReportAWholeDeviceOnceItsRequiredInterfacesAreThere)
{
    // Both orders must end the same way: the interfaces come one by one, yet only one 3 is sent on
    // arrival and one 4 on removal.
    for (const bool scanOrder : {false, true})
    {
        const auto phone = Arrive("phone", scanOrder);
        EXPECT_EQ(m_sink.Codes(), std::vector<std::int32_t>{3}) << scanOrder;
        ASSERT_FALSE(m_sink.events.empty());
        EXPECT_EQ(m_sink.events[0].deviceId, u"USB\\VID_1A2B&PID_3C4D\\A1B2C3D4E5");
        EXPECT_EQ(m_sink.events[0].serial, u"A1B2C3D4E5");
        EXPECT_FALSE(m_sink.events[0].forced || m_sink.events[0].filtered);
        EXPECT_EQ(m_manager->StateOf(PathOf(phone, kClassUsb)), enumDeviceState_OK);
        m_sink.events.clear();
        Leave("phone", phone);
        EXPECT_EQ(m_sink.Codes(), std::vector<std::int32_t>{4}) << scanOrder;
        m_sink.events.clear();
    }
}

TEST_F(StatusManagers, FollowTheDisksOfAWholeDevice)
{
    const auto phone = Arrive("phone");
    const std::u16string usb = PathOf(phone, kClassUsb);
    const std::u16string disk = PathOf(phone, kClassDisk, u"RW512_STORAGE");
    const std::u16string volume = PathOf(phone, kClassVolume, u"RW512_STORAGE");
    m_sink.events.clear();
    // The internal storage leaves: the device is no longer whole; it comes back.
    Devices().Remove("phone.lun0");
    // The volume is withdrawn before its disk and comes back after it. The USB interface itself
    // never leaves, so the device falls to Unavailable and not to Removal, and can return to OK.
    m_manager->InterfaceRemoval(volume, std::u16string(kClassVolume));
    m_manager->InterfaceRemoval(disk, std::u16string(kClassDisk));
    EXPECT_EQ(m_sink.Codes(), std::vector<std::int32_t>{4});
    EXPECT_EQ(m_manager->StateOf(usb), enumDeviceState_Unavailable);
    m_sink.events.clear();
    Devices().Arrive("phone.lun0");
    m_manager->InterfaceArrival(disk, std::u16string(kClassDisk));
    m_manager->InterfaceArrival(volume, std::u16string(kClassVolume));
    EXPECT_EQ(m_sink.Codes(), std::vector<std::int32_t>{3});
    EXPECT_EQ(m_manager->StateOf(usb), enumDeviceState_OK);
}

TEST_F(StatusManagers, ReportTheDisksOfAModelByTheirVolumes)
{
    // In lower case, while the phone's model is RW512: the names of the list match regardless of
    // case.
    SetModels({u"rw512"});
    // The card has no media when the phone comes: it joins as event 7.
    Devices().SetMedia("phone.lun1", false);
    const auto phone = Arrive("phone");
    const std::u16string internal = RootOf("phone.internal");
    const std::u16string card = RootOf("phone.lun1");
    // Both roots must be known and different, or the volumes in the events could not tell the card
    // from the internal storage.
    ASSERT_FALSE(internal.empty() || card.empty() || internal == card);
    auto events = m_sink.events;
    // Sorts a copy by code, because the order in which the two disks are reported is not under
    // test: the card's 7 comes first here, then the 8 of the internal storage.
    std::sort(events.begin(), events.end(),
              [](const Delivered& a, const Delivered& b) { return a.code < b.code; });
    ASSERT_EQ(m_sink.Codes().size(), 2u);
    EXPECT_EQ(events[0].code, 7);
    EXPECT_EQ(events[0].volume, card);
    EXPECT_FALSE(events[0].forced);
    EXPECT_EQ(events[1].code, 8);
    EXPECT_EQ(events[1].volume, internal);
    EXPECT_TRUE(events[1].forced); // disk events are forced until the client says otherwise
    for (const Delivered& e : events)
    {
        EXPECT_EQ(e.deviceId, u"RW512");
        EXPECT_EQ(e.serial, u"A1B2C3D4E5");
    }
    // Its own state stays Unknown.
    EXPECT_EQ(m_manager->StateOf(PathOf(phone, kClassUsb)), enumDeviceState_Unknown);

    struct Step
    {
        const char* disk;
        const char16_t* part;
        bool media;
        std::int32_t code; // 0: nothing
        const std::u16string* root;
    };
    // Takes back the default seen above, so the 8 and 9 of the steps below must come unforced.
    SetNumber(enumHandlerOption_ForcedDisk, 0);
    // Media put into the card gives 8 with the card's root; the same event again gives nothing, as
    // the disk's state does not change; media taken from the internal storage gives 9 with its own
    // root.
    for (const Step& s : {Step{"phone.lun1", u"CARD", true, 8, &card},
                          Step{"phone.lun1", u"CARD", true, 0, nullptr}, // no change
                          Step{"phone.lun0", u"STORAGE", false, 9, &internal}})
    {
        m_sink.events.clear();
        // The device changes before the event is handed over, so that the tree already agrees with
        // what the manager is told.
        Devices().SetMedia(s.disk, s.media);
        m_manager->HandleEvent(PathOf(phone, kClassDisk, s.part),
                               Utf8ToUtf16(s.media ? platform::device::kEventMediaArrival
                                                   : platform::device::kEventMediaRemoval));
        if (s.code == 0)
        {
            EXPECT_TRUE(m_sink.events.empty()) << s.disk;
            continue;
        }
        ASSERT_EQ(m_sink.Codes(), std::vector<std::int32_t>{s.code}) << s.disk;
        EXPECT_EQ(m_sink.events[0].volume, *s.root);
        EXPECT_FALSE(m_sink.events[0].forced);
    }
    // Unplugged: the card's volume goes first, so its disk leaves OK (the
    // internal one is not OK any more and stays silent).
    m_sink.events.clear();
    Leave("phone", phone);
    EXPECT_EQ(m_sink.Codes(), std::vector<std::int32_t>{9});
}

TEST_F(StatusManagers, ReliveADeviceSilentlyWhenItsModelIsDropped)
{
    std::vector<std::u16string> lines;
    SetLogObserver([&](int, const std::u16string& line) { lines.push_back(line); });
    SetModels({u"RW512"});
    const auto phone = Arrive("phone");
    m_sink.events.clear();
    // The log is the only trace to count here, since reliving a device must not send an event.
    const auto relives = [&]
    {
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::u16string& l)
                             { return l.find(u"ReliveDevice") != std::u16string::npos; });
    };
    SetModels({u"RW512", u"GL309"}); // the phone's model stays
    EXPECT_EQ(relives(), 0);
    // The first empty list drops the phone's model and relives the device. The second finds
    // nothing left to drop, so the count stays at 1.
    SetModels({});
    SetModels({});
    EXPECT_EQ(relives(), 1);
    EXPECT_TRUE(m_sink.events.empty());
    EXPECT_EQ(m_manager->StateOf(PathOf(phone, kClassUsb)), enumDeviceState_OK);
    Leave("phone", phone);
    EXPECT_EQ(m_sink.Codes(), std::vector<std::int32_t>{4}); // now reported as a whole
    // The observer refers to the local lines, so it is removed before they go out of scope.
    SetLogObserver(nullptr);
}

TEST_F(StatusManagers, TellAnUnpluggedDeviceFromOneThatSwitchesMode)
{
    struct Case
    {
        const char* name;
        std::int32_t care;
        bool switchMode; // the phone comes back on its port in another mode
        bool forced;
    };
    SetNumber(enumHandlerOption_Attempts, 3);
    SetNumber(enumHandlerOption_Wait, 1);
    for (const Case& c : {Case{"unplugged", 1, false, true}, Case{"mode switch", 1, true, false},
                          Case{"not caring", 0, false, false}})
    {
        const auto phone = Arrive("phone");
        // Set in each round, because one manager serves all the cases and keeps the value of the
        // round before.
        SetNumber(enumHandlerOption_CareSurpriseRemoval, c.care);
        m_sink.events.clear();
        if (c.switchMode)
        {
            // The other mode is on the port before the removals are announced, so the check for a
            // surprise removal finds the port occupied and the last 4 comes unforced.
            Devices().Arrive("phone.other");
        }
        Leave("phone", phone);
        // The device goes OK -> Unavailable as its disks go, then Unavailable
        // -> Removal, which counts only while caring.
        std::vector<std::int32_t> expected{4};
        if (c.care)
        {
            expected.push_back(4);
        }
        // With care on, the list is {4, 4}, and only a phone that is really unplugged has its
        // second 4 forced. With care off there is a single 4, which is then both front and back.
        ASSERT_EQ(m_sink.Codes(), expected) << c.name;
        EXPECT_FALSE(m_sink.events.front().forced) << c.name;
        EXPECT_EQ(m_sink.events.back().forced, c.forced) << c.name;
        Devices().Remove("phone.other");
    }
}

TEST_F(StatusManagers, MarkTheEventsOfFilteredDevices)
{
    const auto filter = MarshalFilter(u"1A2B", 1); // vendors to exclude
    ASSERT_TRUE(filter);
    // Four bytes go ahead of the marshalled filter: the first holds its size and the other three
    // stay zero, so this way of filling them suits filters of up to 255 bytes.
    std::vector<std::uint8_t> buffer(4);
    buffer[0] = static_cast<std::uint8_t>(filter->size());
    buffer.insert(buffer.end(), filter->begin(), filter->end());
    m_manager->SetOption(enumHandlerOption_Filter, buffer.data());
    const auto phone = Arrive("phone");
    ASSERT_EQ(m_sink.Codes(), std::vector<std::int32_t>{3});
    // A filtered device is marked and not dropped here: the event still reaches the sink, which is
    // left to act on the flag.
    EXPECT_TRUE(m_sink.events[0].filtered);
    Leave("phone", phone);
}

TEST_F(StatusManagers, IgnoreWhatIsNotAPhonesInterface)
{
    std::vector<std::u16string> lines;
    SetLogObserver([&](int, const std::u16string& line) { lines.push_back(line); });
    const auto pc = Present(false);
    // The PC's own disk and its volume are fixed, its root hub has none of
    // the interfaces of a phone, and a CD-ROM volume is never kept.
    const std::u16string handled = m_manager->ClassList();
    for (const Interface& itf : pc)
    {
        // Classes the manager does not list are passed over, because an arrival of such a class is
        // answered with PLUGWATCH_E_NOHANDLER, as checked further down.
        if (handled.find(itf.classGuid) == std::u16string::npos)
        {
            continue;
        }
        m_manager->InterfaceArrival(itf.path, itf.classGuid);
        EXPECT_EQ(m_manager->StateOf(itf.path), enumDeviceState_Unknown);
    }
    const std::u16string cdrom = u"\\\\?\\storage#volume#_??_ide#cdrom&ven_x#1#{53f5630d-b6bf-"
                                 u"11d0-94f2-00a0c91efb8b}";
    // A volume that is filtered out is still a success (0); the error is kept for a class that has
    // no handler.
    EXPECT_EQ(m_manager->InterfaceArrival(cdrom, std::u16string(kClassVolume)), 0);
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::u16string& l)
                           { return l.find(u"Filtered") != std::u16string::npos; }),
              lines.end());
    EXPECT_EQ(m_manager->InterfaceArrival(u"x", u"{2C7089AA-2E0E-11D1-B114-00C04FC2AAE4}"),
              PLUGWATCH_E_NOHANDLER);
    // The class is a handled one this time, but the path never arrived, and that gives the same
    // error.
    EXPECT_EQ(m_manager->InterfaceRemoval(u"x", std::u16string(kClassUsb)), PLUGWATCH_E_NOHANDLER);
    EXPECT_EQ(m_manager->HandleEvent(u"x", u"{}"), PLUGWATCH_E_NOHANDLER);

    // A disk without its volume yet only logs a media change.
    Devices().Arrive("phone");
    const auto tree = Present(false);
    const std::u16string disk = PathOf(tree, kClassDisk, u"STORAGE");
    // Announces the disk alone and leaves out its volume, which the fixture's Arrive would have
    // announced too. That is how the media event comes to find a disk without a volume.
    m_manager->InterfaceArrival(disk, std::u16string(kClassDisk));
    lines.clear();
    EXPECT_EQ(m_manager->HandleEvent(disk, Utf8ToUtf16(platform::device::kEventMediaRemoval)), 0);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        u"Plugwatch.CDiskDeviceStatusHandler.OnDeviceEvent: disk volume absent, "
                        u"skip event!!!"),
              lines.end());
    EXPECT_TRUE(m_sink.events.empty());
    SetLogObserver(nullptr);
}

TEST(RelationStates, ComputeTheDeviceStateFromItsSlots)
{
    const std::u16string disk(kClassDisk), net(kClassNet);
    struct Case
    {
        const char* name;
        std::int32_t flags;
        bool withDisk;
        std::int32_t diskState; // of the connected disk; 0: none connected
        std::int32_t state;
        int connectBits;
    };
    // The net slot is never connected. With flags 0x14 that does not matter, and the disk alone
    // decides; with 0x00 it keeps the device Unavailable though its disk is OK. Connect returns
    // kRelationStateChanged only where the state moves: a ready disk lifts it from Unavailable to
    // OK, while one that is not ready leaves it as it was and gives kRelationRelatedDisk.
    for (const Case& c : {
             Case{"no required slot", 0x14, false, 0, enumDeviceState_OK, 0},
             Case{"disk awaited", 0x14, true, 0, enumDeviceState_Unavailable, 0},
             Case{"disk ready", 0x14, true, enumDeviceState_OK, enumDeviceState_OK,
                  kRelationStateChanged},
             Case{"disk not ready", 0x14, true, enumDeviceState_Unavailable,
                  enumDeviceState_Unavailable, kRelationRelatedDisk},
             Case{"model", 0x31, true, enumDeviceState_OK, enumDeviceState_Unknown,
                  kRelationDiskChange},
             Case{"all slots", 0x00, true, enumDeviceState_OK, enumDeviceState_Unavailable, 0},
         })
    {
        RelationState record(c.flags);
        record.AddSlot(net, false);
        if (c.withDisk)
        {
            record.AddSlot(disk, true);
        }
        record.SetActive(true);
        // Gives the record a state before anything is connected: the cases without a disk are
        // judged by it, and the others start from it.
        record.Recompute();
        int bits = 0;
        if (c.diskState)
        {
            bits = record.Connect(disk, u"d", c.diskState);
        }
        EXPECT_EQ(record.State(), c.state) << c.name;
        EXPECT_EQ(bits, c.connectBits) << c.name;
        if (c.diskState)
        {
            EXPECT_EQ(record.Connect(disk, u"e", enumDeviceState_OK), 0) << c.name; // none free
        }
    }
    RelationState record(0x14);
    record.AddSlot(disk, true);
    record.SetActive(true);
    record.Connect(disk, u"d", enumDeviceState_OK);
    // One record goes through its life: OK with the disk, Unavailable when the disk turns so,
    // Removal once inactive. Disconnecting an unknown path returns 0 and changes nothing, and it
    // is Recompute that reports the effect of SetActive(false).
    EXPECT_EQ(record.Update(u"d", enumDeviceState_Unavailable), kRelationStateChanged);
    EXPECT_EQ(record.Disconnect(u"x"), 0);
    record.SetActive(false);
    EXPECT_EQ(record.Recompute(), kRelationStateChanged);
    EXPECT_EQ(record.State(), enumDeviceState_Removal);
    EXPECT_EQ(record.PreviousState(), enumDeviceState_Unavailable);
}

class UsbSnapshots : public corvana::testing::SimulatedDevicesTest
{
};

TEST_F(UsbSnapshots, ListTheInterfacesByClassCodesAndName)
{
    LoadDevices("[hub root]\nvid = 1d6b\npid = 0002\n"
                "[usb camera]\nparent = root\nvid = 04a9\npid = 3218\nproduct = Shot\nport = 2\n"
                "[interface camera.still]\nparent = camera\nnumber = 0\nclass = 06-01-01\n"
                "name = Camera\n"
                "[interface camera.vendor]\nparent = camera\nnumber = 1\nclass = ff-ff-00\n"
                "name = Vendor\n",
                true);
    // Index 1 is the camera, as the root hub is a USB device too and comes before it. at() throws
    // if the camera is not there.
    const std::u16string path =
        Utf8ToUtf16(platform::device::PresentInterfaces(platform::device::kClassUsbDevice).at(1));
    const auto snapshot = ReadUsbSnapshot(path);
    ASSERT_TRUE(snapshot);
    struct Case
    {
        int query;
        bool answers;
        VARTYPE vt;
    };
    for (const Case& c :
         {Case{enumUsbQuery_VendorId, true, VT_UI2}, Case{enumUsbQuery_Product, true, VT_BSTR},
          Case{enumUsbQuery_Serial, false, VT_EMPTY}, // the camera has none
          Case{enumUsbQuery_Port, true, VT_UI4}, Case{3, false, VT_EMPTY}})
    {
        // A fresh value for each query, so that VT_EMPTY shows that an unanswered query left it
        // untouched.
        platform::com::Variant value;
        EXPECT_EQ(QueryUsbSnapshot(*snapshot, c.query, value.Get()), c.answers) << c.query;
        EXPECT_EQ(value->vt, c.vt) << c.query;
    }
    // The length is given because the list contains null characters, and a string built from the
    // pointer alone would stop at the first. Each entry has 10 characters of codes, 6 of name and
    // a null, so 2 x 17 = 34. The codes come out in upper case, though the fixture has ff.
    EXPECT_EQ(GetUsbInterfaceList(path),
              std::u16string(u"{06-01-01}Camera\0{FF-FF-00}Vendor\0", 34));
}

TEST(UsbRelatedClasses, FollowTheInterfaceClassCodes)
{
    struct Case
    {
        const char* name;
        std::u16string list;
        std::u16string classes;
    };
    const std::u16string disk(kClassDisk), net(kClassNet), wpd(kClassWpd);
    // The expected classes follow a fixed order and not that of the list: storage stands first in
    // two of the lists, yet the disk class comes last. The network list has two entries but yields
    // its class once.
    for (const Case& c :
         {Case{"storage and MTP", std::u16string(u"{08-06-50}Mass Storage\0{FF-FF-00}MTP\0", 37),
               wpd + disk},
          Case{"network", std::u16string(u"{02-0A-01}\0{02-02-01}Modem\0", 27), net},
          Case{"nothing of ours", std::u16string(u"{03-00-00}HID\0", 14), u""},
          Case{"picture transfer", std::u16string(u"{06-01-01}PTP\0", 14),
               std::u16string(kClassImage)},
          Case{"storage and picture transfer",
               std::u16string(u"{08-06-50}\0{06-01-01}Still Image\0", 34),
               std::u16string(kClassImage) + disk}})
    {
        EXPECT_TRUE(CUSBStatusHandler::RelatedClassesOf(c.list) == c.classes) << c.name;
    }
}

// A phone that offers picture transfer (PTP) rather than MTP, alone or beside
// its storage, or an MTP phone where portable devices cannot be reached: the
// device waits for what the device tree shows, and is reported.
TEST_F(StatusManagers, ReportAPhoneWhatEverItsPictureInterfaceIs)
{
    struct Case
    {
        const char* name;
        const char* interfaces;
        bool portableSupported;
    };
    constexpr const char* kPtp = "[interface cam.ptp]\nparent = cam\nnumber = 0\n"
                                 "class = 06-01-01\nname = PTP\n";
    constexpr const char* kMtp = "[interface cam.mtp]\nparent = cam\nnumber = 0\n"
                                 "class = 06-01-01\nname = MTP\n";
    constexpr const char* kStorage = "[interface cam.storage]\nparent = cam\nnumber = 1\n"
                                     "class = 08-06-50\n"
                                     "[disk cam.disk]\nparent = cam.storage\nvendor = Cam\n"
                                     "model = Store\nremovable = 1\nsize = 1024\nfs = vfat\n"
                                     "mount = cam\n";
    // A null interface text stands for the PTP and storage texts together, which are joined in the
    // loop.
    for (const Case& c : {Case{"PTP alone", kPtp, true}, Case{"PTP and storage", nullptr, true},
                          Case{"MTP, portable devices unreachable", kMtp, false}})
    {
        // The manager is dropped before the devices are loaded anew and is built again afterwards,
        // so nothing it recorded about one case's device can reach the next.
        m_manager.reset();
        m_sink.events.clear();
        const std::string interfaces = c.interfaces ? c.interfaces : std::string(kPtp) + kStorage;
        // present = 0 loads the phone unplugged. Arrive compares before and after, so it would
        // find no new interfaces on a phone that was there from the start.
        LoadDevices("[hub root]\nvid = 1d6b\npid = 0002\n"
                    "[usb cam]\nparent = root\nvid = 1a2b\npid = 3c50\nproduct = RW512\n"
                    "serial = P1\nport = 3\npresent = 0\n" +
                        interfaces,
                    true);
        Devices().SetPortableDevicesSupported(c.portableSupported);
        m_manager = std::make_unique<CDeviceStatusManager>(m_sink);
        SetModels({});
        const auto cam = Arrive("cam");
        EXPECT_FALSE(PathOf(cam, kClassImage).empty()) << c.name;
        // One 3 means that the device did not go on waiting for an interface that never comes,
        // such as a portable one where the phone only shows a picture interface.
        EXPECT_EQ(m_sink.Codes(), std::vector<std::int32_t>{3}) << c.name;
        EXPECT_EQ(m_manager->StateOf(PathOf(cam, kClassUsb)), enumDeviceState_OK) << c.name;
    }
}
} // namespace
} // namespace Plugwatch
