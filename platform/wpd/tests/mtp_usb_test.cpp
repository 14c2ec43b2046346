// The libmtp backend against the simulated phone on USB: umockdev serves
// the phone's device (testing/device/phone_mtp.umockdev), whose transfers
// the phone's MTP face answers (testing/device/mtp_usb_phone.h), so libmtp
// and our own transactions beside it run end to end as with a phone.

#include "platform/base/text.h"
#include "platform/device/device_service.h"
#include "platform/device/udev_backend.h"
#include "platform/wpd/keys.h"
#include "platform/wpd/mtp_backend.h"
#include "platform/wpd/object_ids.h"
#include "platform/wpd/ptp.h"
#include "platform/wpd/simulated_backend.h"
#include "testing/debug_output.h"
#include "testing/device/fixture_path.h"
#include "testing/device/mtp_usb_phone.h"
#include "testing/device/umockdev_bed.h"
#include "testing/scoped_root.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>

namespace wpd = platform::wpd;

namespace
{
class MtpOverUsbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root.emplace();
        m_bed.emplace();
        const std::string refused = m_bed->Load("machine.umockdev");
        ASSERT_TRUE(refused.empty()) << refused;
        platform::device::SetBackend(platform::device::MakeUdevBackend());
    }

    void TearDown() override
    {
        if (m_device)
        {
            m_device->Close();
        }
        m_device.reset();
        m_usb.reset();
        m_bed.reset();
        platform::device::SetBackend(nullptr);
    }

    // The phone of phone_mtp.fixture, or of the fixture text, on the bus,
    // and a session with it.
    void Plug(const std::string& fixtureText = "")
    {
        std::string error;
        const std::string data = (m_root->Root() / "phone-data").string();
        m_phones = fixtureText.empty()
                       ? wpd::SimulatedBackend::FromFile(
                             corvana::testing::DeviceFixturePath("phone_mtp.fixture"), data, &error)
                       : wpd::SimulatedBackend::FromText(fixtureText, data, &error);
        ASSERT_TRUE(m_phones) << error;
        m_usb.emplace(*m_bed, m_phones, "phone");
        ASSERT_TRUE(m_usb->Why().empty()) << m_usb->Why();
        m_backend = wpd::MakeMtpBackend();
        ASSERT_EQ(m_backend->RefreshDeviceList(), S_OK);
        ASSERT_EQ(m_backend->Devices().size(), 1u);
        Reopen();
    }

    // A new session, as when the phone is connected again.
    void Reopen()
    {
        if (m_device)
        {
            m_device->Close();
        }
        m_device = m_backend->CreateDevice();
        ASSERT_EQ(m_device->Open(m_backend->Devices().front(), wpd::ValueSet()), S_OK);
    }

    std::u16string Id(const std::string& path) { return *m_phones->ObjectId("phone/" + path); }
    std::u16string Puid(const std::string& path)
    {
        return *m_phones->PersistentId("phone/" + path);
    }

    std::u16string Resolve(const std::u16string& puid)
    {
        wpd::Strings ids;
        EXPECT_EQ(m_device->GetObjectIDsFromPersistentUniqueIDs({puid}, ids), S_OK);
        return ids.empty() ? u"" : ids.front();
    }

    std::optional<std::u16string> Text(const std::u16string& id, const PROPERTYKEY& key)
    {
        wpd::ValueSet values;
        EXPECT_EQ(m_device->GetValues(id, {key}, values), S_OK);
        return values.String(key);
    }

    // The children's persistent ids by file name, as one listing gives them.
    std::map<std::u16string, std::u16string> ListedIds(const std::string& folder)
    {
        std::vector<wpd::ChildValues> children;
        EXPECT_EQ(m_device->GetChildrenValues(Id(folder), nullptr, children), S_OK);
        std::map<std::u16string, std::u16string> ids;
        for (const wpd::ChildValues& child : children)
        {
            ids[child.values.String(wpd::WPD_OBJECT_ORIGINAL_FILE_NAME).value_or(u"")] =
                child.values.String(wpd::WPD_OBJECT_PERSISTENT_UNIQUE_ID).value_or(u"");
        }
        return ids;
    }

    std::size_t Asked(std::uint16_t operation)
    {
        const std::vector<std::uint16_t> operations = m_usb->Operations();
        return static_cast<std::size_t>(
            std::count(operations.begin(), operations.end(), operation));
    }

    std::optional<corvana::testing::ScopedRoot> m_root;
    std::optional<corvana::testing::UmockdevBed> m_bed;
    std::shared_ptr<wpd::SimulatedBackend> m_phones;
    std::optional<corvana::testing::MtpUsbPhone> m_usb;
    std::shared_ptr<wpd::IBackend> m_backend;
    std::unique_ptr<wpd::IPortableDevice> m_device;
};

// What a sync keeps of a song (its history, its album's rows) is the song's
// persistent id: the phone's own 128-bit id names it after its owner has
// renamed or moved it, in a later session too.
TEST_F(MtpOverUsbTest, ObjectsKeepThePhonesOwnIdsThroughRenamesAndMoves)
{
    Plug();
    const std::u16string one = Puid("Phone/Music/Artist/one.mp3");
    const std::u16string two = Puid("Phone/Music/Artist/two.MP3");
    ASSERT_TRUE(wpd::ParseOwnPersistentId(one));
    EXPECT_EQ(ListedIds("Phone/Music/Artist"),
              (std::map<std::u16string, std::u16string>{{u"one.mp3", one}, {u"two.MP3", two}}));

    ASSERT_TRUE(m_phones->RenameObject("phone/Phone/Music/Artist/one.mp3", "uno.mp3"));
    ASSERT_TRUE(m_phones->MoveObject("phone/Phone/Music/Artist/two.MP3", "phone/Phone/Music"));
    Reopen();
    const std::u16string renamed = Resolve(one);
    const std::u16string moved = Resolve(two);
    EXPECT_EQ(renamed, Id("Phone/Music/Artist/uno.mp3"));
    EXPECT_EQ(Text(renamed, wpd::WPD_OBJECT_ORIGINAL_FILE_NAME), u"uno.mp3");
    EXPECT_EQ(moved, Id("Phone/Music/two.MP3"));
    EXPECT_EQ(Text(moved, wpd::WPD_OBJECT_PARENT_ID), Id("Phone/Music"));

    // A rename of ours keeps the id as well.
    wpd::ValueSet name, results;
    name.Set(wpd::WPD_OBJECT_ORIGINAL_FILE_NAME, std::u16string(u"eins.mp3"));
    ASSERT_EQ(m_device->SetValues(renamed, name, results), S_OK);
    Reopen();
    EXPECT_EQ(ListedIds("Phone/Music/Artist")[u"eins.mp3"], one);
}

// An id that the session has not met yet is found with one property list of
// every object where the phone has such lists, else by looking through the
// folders; an id of no object is looked for once.
TEST_F(MtpOverUsbTest, AnIdNotMetYetIsFoundWithoutListingWhereThePhoneListsProperties)
{
    for (const char* bulk : {"1", "0"})
    {
        SCOPED_TRACE(bulk);
        TearDown();
        SetUp();
        Plug(std::string("[phone phone]\nserial = A1B2C3D4E5\nbulk = ") + bulk +
             "\n[storage phone/Phone]\nid = 10001\n[folder phone/Phone/A]\n[folder "
             "phone/Phone/A/B]\n[file phone/Phone/A/B/deep.mp3]\nsize = 10\n");
        const std::size_t listings = Asked(wpd::ptp::kGetObjectHandles);
        EXPECT_EQ(Resolve(Puid("Phone/A/B/deep.mp3")), Id("Phone/A/B/deep.mp3"));
        EXPECT_EQ(Asked(wpd::ptp::kGetObjectHandles) == listings, *bulk == '1');

        EXPECT_EQ(Resolve(u"{12345678-0000-0000-0000-000000000000}"), u"");
        const std::size_t asked = m_usb->Operations().size();
        EXPECT_EQ(Resolve(u"{12345678-0000-0000-0000-000000000001}"), u"");
        EXPECT_EQ(m_usb->Operations().size(), asked) << "the first search found every id";
    }
}

TEST_F(MtpOverUsbTest, APhoneThatRefusesThePropertyHasDerivedIdsAndTheLogSaysSo)
{
    corvana::testing::CapturedDebugOutput output(m_root->Root() / "debug.txt");
    Plug("[phone phone]\nserial = A1B2C3D4E5\npersistent = 0\n[storage phone/Phone]\nid = "
         "10001\n[folder phone/Phone/Music]\n[file phone/Phone/Music/a.mp3]\nsize = 10\n");
    EXPECT_EQ(ListedIds("Phone/Music")[u"a.mp3"], u"{00010001}\\Music\\a.mp3");
    EXPECT_EQ(Resolve(u"{00010001}\\Music\\a.mp3"), Id("Phone/Music/a.mp3"));
    const std::string log = output.Stop();
    EXPECT_NE(log.find("gives no persistent ids of its own (it refuses the property, answering "
                       "0xA801): its objects' ids are derived from storage and path and change "
                       "when an object is renamed or moved"),
              std::string::npos)
        << log;
}

TEST_F(MtpOverUsbTest, AFileSentToThePhoneHasItsOwnIdAtOnce)
{
    Plug();
    wpd::ValueSet values;
    values.Set(wpd::WPD_OBJECT_PARENT_ID, Id("Phone/Music"));
    values.Set(wpd::WPD_OBJECT_ORIGINAL_FILE_NAME, std::u16string(u"new.mp3"));
    values.Set(wpd::WPD_OBJECT_FORMAT, wpd::WPD_OBJECT_FORMAT_MP3);
    std::unique_ptr<wpd::IDataStream> stream;
    ULONG optimal = 0;
    ASSERT_EQ(m_device->CreateObjectWithPropertiesAndData(values, stream, optimal), S_OK);
    const std::string content = "a new song";
    ULONG written = 0;
    ASSERT_EQ(stream->Write(content.data(), static_cast<ULONG>(content.size()), &written), S_OK);
    ASSERT_EQ(stream->Commit(), S_OK);
    std::u16string id;
    ASSERT_EQ(stream->GetObjectID(id), S_OK);
    EXPECT_EQ(id, Id("Phone/Music/new.mp3"));
    EXPECT_EQ(m_phones->Content("phone/Phone/Music/new.mp3"), content);
    const std::optional<std::u16string> puid = Text(id, wpd::WPD_OBJECT_PERSISTENT_UNIQUE_ID);
    EXPECT_EQ(puid, Puid("Phone/Music/new.mp3"));
    EXPECT_TRUE(puid && wpd::ParseOwnPersistentId(*puid));
}
} // namespace
