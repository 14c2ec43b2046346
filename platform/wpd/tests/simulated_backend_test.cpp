/*
 * Drives the simulated phone through the same device interface that a client uses, and looks at
 * the result from the other side through the test's control of the phones. Each test starts with a
 * loaded phone and an open session; some load another phone from fixture text and must then find
 * and open it anew. Expected request counts, free space and events are exact, so a change in how
 * the backend does its work shows up here even when its answers stay the same.
 */
#include "platform/wpd/keys.h"
#include "platform/wpd/object_ids.h"
#include "platform/wpd/simulated_backend.h"
#include "testing/device/simulated_phone.h"

#include <gtest/gtest.h>
#include <mutex>

namespace wpd = platform::wpd;

namespace
{
class SimulatedPhoneBackendTest : public corvana::testing::SimulatedPhoneTest
{
protected:
    // The phone has to be loaded before the refresh, which is what puts it into the device list
    // that Open takes its id from.
    void SetUp() override
    {
        SimulatedPhoneTest::SetUp();
        LoadPhone();
        auto backend = wpd::Backend();
        ASSERT_EQ(backend->RefreshDeviceList(), S_OK);
        ASSERT_EQ(backend->Devices().size(), 1u);
        m_device = backend->CreateDevice();
        ASSERT_EQ(m_device->Open(backend->Devices()[0], wpd::ValueSet()), S_OK);
    }

    // The device goes first, while the phones that the base class set up are still there.
    void TearDown() override
    {
        m_device.reset();
        SimulatedPhoneTest::TearDown();
    }

    std::u16string Id(const std::string& path) { return *Phones().ObjectId("phone/" + path); }

    // Asks for the supported keys first and then for just those, so each call costs the phone more
    // than one request and uses up injected faults accordingly.
    wpd::ValueSet Values(const std::u16string& id)
    {
        wpd::KeyList keys;
        EXPECT_EQ(m_device->GetSupportedProperties(id, keys), S_OK);
        wpd::ValueSet values;
        EXPECT_EQ(m_device->GetValues(id, keys, values), S_OK);
        return values;
    }

    // Sends a file of `size` bytes into the folder; the stream's result.
    HRESULT Send(const std::u16string& parent, const std::u16string& name, std::size_t size,
                 std::u16string* id = nullptr)
    {
        wpd::ValueSet values;
        values.Set(wpd::WPD_OBJECT_PARENT_ID, parent);
        values.Set(wpd::WPD_OBJECT_ORIGINAL_FILE_NAME, name);
        values.Set(wpd::WPD_OBJECT_CONTENT_TYPE, wpd::WPD_CONTENT_TYPE_AUDIO);
        values.Set(wpd::WPD_OBJECT_FORMAT, wpd::WPD_OBJECT_FORMAT_MP3);
        // The size is declared before any data is sent, which lets the phone compare it with the
        // free space.
        values.Set(wpd::WPD_OBJECT_SIZE, std::uint64_t{size});
        std::unique_ptr<wpd::IDataStream> stream;
        ULONG optimal = 0;
        // Any step's failure is returned as it is, so a test sees the error of whichever step
        // refused: creating, writing or committing.
        if (HRESULT hr = m_device->CreateObjectWithPropertiesAndData(values, stream, optimal);
            FAILED(hr))
        {
            return hr;
        }
        const std::string data(size, 'x');
        for (std::size_t done = 0; done < size;)
        {
            ULONG written = 0;
            // Pieces are at most `optimal` bytes: with 4096, a file of 5000 goes as 4096 and 904.
            // `optimal` was filled in by the create call and must not be zero, or the loop would
            // not advance.
            const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(optimal, size - done));
            if (HRESULT hr = stream->Write(data.data() + done, piece, &written); FAILED(hr))
            {
                return hr;
            }
            // Advances by what the stream took, not by what it was offered, so a partial write is
            // continued from the right place.
            done += written;
        }
        if (HRESULT hr = stream->Commit(); FAILED(hr))
        {
            return hr;
        }
        // The object id is asked for only after the commit has succeeded.
        return id ? stream->GetObjectID(*id) : S_OK;
    }

    std::unique_ptr<wpd::IPortableDevice> m_device;
};

TEST_F(SimulatedPhoneBackendTest, TheDeviceObjectAndTheStoragesDescribeThePhone)
{
    const wpd::ValueSet device = Values(std::u16string(wpd::kDeviceObjectId));
    EXPECT_EQ(device.String(wpd::WPD_DEVICE_MODEL), u"RW512");
    EXPECT_EQ(device.String(wpd::WPD_DEVICE_SERIAL_NUMBER), u"A1B2C3D4E5");
    EXPECT_EQ(device.String(wpd::WPD_DEVICE_PROTOCOL), u"MTP: 1.0");
    EXPECT_EQ(device.String(wpd::WPD_DEVICE_FIRMWARE_VERSION), u"R4.2");

    wpd::Strings storages;
    ASSERT_EQ(m_device->GetFunctionalObjects(wpd::WPD_FUNCTIONAL_CATEGORY_STORAGE, storages), S_OK);
    EXPECT_EQ(storages, (wpd::Strings{u"s10001", u"s20001"}));
    const wpd::ValueSet card = Values(u"s20001");
    EXPECT_EQ(card.UInt64(wpd::WPD_STORAGE_FREE_SPACE_IN_BYTES), 268435456u);
    EXPECT_EQ(card.Guid(wpd::WPD_FUNCTIONAL_OBJECT_CATEGORY), wpd::WPD_FUNCTIONAL_CATEGORY_STORAGE);
    // The device id is the one the device tree gives the phone's MTP interface.
    EXPECT_NE(Phones().DeviceId("phone").find(u"vid_1a2b&pid_3c4d&mi_01"), std::u16string::npos);
}

TEST_F(SimulatedPhoneBackendTest, AFolderListsItsChildrenWithTheirPropertiesInOneRequest)
{
    // Clears what SetUp's calls have counted, so that the number checked below belongs to this
    // listing alone.
    Phones().ResetCounters("phone");
    std::vector<wpd::ChildValues> children;
    std::size_t reported = 0;
    ASSERT_EQ(m_device->GetChildrenValues(
                  Id("Phone/Music/Artist"),
                  [&](std::size_t n)
                  {
                      // Returning true lets the listing go on; returning false, as further down,
                      // cancels it.
                      reported = n;
                      return true;
                  },
                  children),
              S_OK);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].values.String(wpd::WPD_OBJECT_ORIGINAL_FILE_NAME), u"one.mp3");
    EXPECT_EQ(children[0].values.String(wpd::WPD_MUSIC_ALBUM), u"First Album");
    EXPECT_EQ(children[1].values.Guid(wpd::WPD_OBJECT_CONTENT_TYPE), wpd::WPD_CONTENT_TYPE_AUDIO);
    EXPECT_EQ(reported, 2u);
    EXPECT_EQ(Phones().Requests("phone"), 2u); // the handles, then their properties

    // A listing the caller stops ends as cancelled.
    EXPECT_EQ(m_device->GetChildrenValues(
                  Id("Phone/Music/Artist"), [](std::size_t) { return false; }, children),
              wpd::HR_CANCELLED);
}

TEST_F(SimulatedPhoneBackendTest, WithoutBulkPropertiesEveryChildCostsARequest)
{
    LoadPhone("[phone p]\nbulk = 0\n[storage p/S]\n[folder p/S/F]\n[file p/S/F/a.mp3]\n[file "
              "p/S/F/b.mp3]\n",
              true);
    auto backend = wpd::Backend();
    // The device opened in SetUp belongs to the earlier phone, so the new one has to be listed and
    // opened here.
    backend->RefreshDeviceList();
    auto device = backend->CreateDevice();
    ASSERT_EQ(device->Open(backend->Devices()[0], wpd::ValueSet()), S_OK);
    EXPECT_FALSE(device->OffersBulkProperties());
    std::vector<wpd::ChildValues> children;
    ASSERT_EQ(device->GetChildrenValues(*Phones().ObjectId("p/S/F"), nullptr, children), S_OK);
    EXPECT_EQ(children.size(), 2u);
    // One request for the handles and one for each of the two children; with bulk properties the
    // same listing would cost two, however many children there are.
    EXPECT_EQ(Phones().Requests("p"), 3u);
}

TEST_F(SimulatedPhoneBackendTest, ObjectsMadeByTheClientRaiseEventsAndTakeSpace)
{
    std::mutex lock;
    std::vector<GUID> events;
    std::u16string cookie;
    ASSERT_EQ(m_device->Advise(
                  [&](const wpd::ValueSet& e)
                  {
                      // The sink and the test body share `events`, hence the mutex on both sides.
                      std::lock_guard guard(lock);
                      events.push_back(*e.Guid(wpd::WPD_EVENT_PARAMETER_EVENT_ID));
                  },
                  cookie),
              S_OK);

    std::u16string id;
    ASSERT_EQ(Send(Id("Card/DCIM"), u"new.mp3", 5000, &id), S_OK);
    EXPECT_EQ(Phones().Content("phone/Card/DCIM/new.mp3"), std::string(5000, 'x'));
    EXPECT_EQ(Phones().FreeSpace("phone/Card"), 268435456u - 5000);
    // The name differs from the file just sent only in case, and the phone folds case. The refused
    // file raises no event, as the list at the end shows.
    EXPECT_EQ(Send(Id("Card/DCIM"), u"NEW.mp3", 10), wpd::HR_ALREADY_EXISTS);

    std::vector<HRESULT> results;
    EXPECT_EQ(m_device->Delete(wpd::PORTABLE_DEVICE_DELETE_NO_RECURSION, {id, u"o999"}, results),
              S_FALSE);
    // Results stand in the order of the ids, and one failure among them turns the whole call into
    // S_FALSE without stopping the others.
    EXPECT_EQ(results, (std::vector<HRESULT>{S_OK, wpd::HR_NOT_FOUND}));
    // Deleting the file gives back its 5000 bytes exactly.
    EXPECT_EQ(Phones().FreeSpace("phone/Card"), 268435456u);
    // A folder with children goes only with recursion.
    EXPECT_EQ(m_device->Delete(0, {Id("Phone/Music")}, results), S_FALSE);
    EXPECT_EQ(
        m_device->Delete(wpd::PORTABLE_DEVICE_DELETE_WITH_RECURSION, {Id("Phone/Music")}, results),
        S_OK);
    EXPECT_FALSE(Phones().ObjectId("phone/Phone/Music/Artist/one.mp3"));

    ASSERT_TRUE(Phones().AddFile("phone/Card/DCIM/owner.txt", "made on the phone"));
    std::lock_guard guard(lock);
    // In order: the file sent, its deletion, the Music folder and the file added on the phone. The
    // recursive deletion raises a single event for the folder and none for what was in it, and the
    // refused deletions raise none.
    EXPECT_EQ(events,
              (std::vector<GUID>{wpd::WPD_EVENT_OBJECT_ADDED, wpd::WPD_EVENT_OBJECT_REMOVED,
                                 wpd::WPD_EVENT_OBJECT_REMOVED, wpd::WPD_EVENT_OBJECT_ADDED}));
}

TEST_F(SimulatedPhoneBackendTest, ARenameOntoASiblingsNameFailsForThatProperty)
{
    wpd::ValueSet change;
    change.Set(wpd::WPD_OBJECT_ORIGINAL_FILE_NAME, std::u16string(u"ONE.mp3"));
    wpd::ValueSet results;
    // The call as a whole gives S_FALSE; the reason is found in `results` under the key that
    // failed.
    EXPECT_EQ(m_device->SetValues(Id("Phone/Music/Artist/two.MP3"), change, results), S_FALSE);
    EXPECT_EQ(results.Error(wpd::WPD_OBJECT_ORIGINAL_FILE_NAME),
              wpd::HR_MTP_INVALID_OBJECT_PROP_VALUE);
    // Sets the same key again, replacing the refused name, and shows that the failed attempt left
    // the file where it was.
    change.Set(wpd::WPD_OBJECT_ORIGINAL_FILE_NAME, std::u16string(u"three.mp3"));
    EXPECT_EQ(m_device->SetValues(Id("Phone/Music/Artist/two.MP3"), change, results), S_OK);
    EXPECT_TRUE(Phones().ObjectId("phone/Phone/Music/Artist/three.mp3"));
}

TEST_F(SimulatedPhoneBackendTest, InjectedFaultsReachTheClient)
{
    wpd::ValueSet values;
    // Each GetValues takes one of the two busy answers, so the third call gets through.
    Phones().FailWithBusy("phone", 2);
    EXPECT_EQ(m_device->GetValues(u"s10001", {wpd::WPD_OBJECT_NAME}, values), wpd::HR_BUSY);
    EXPECT_EQ(m_device->GetValues(u"s10001", {wpd::WPD_OBJECT_NAME}, values), wpd::HR_BUSY);
    EXPECT_EQ(m_device->GetValues(u"s10001", {wpd::WPD_OBJECT_NAME}, values), S_OK);

    Phones().FailReads("phone/Phone/Music/readme.txt", wpd::HR_READ_FAULT);
    EXPECT_EQ(m_device->GetValues(Id("Phone/Music/readme.txt"), {wpd::WPD_OBJECT_NAME}, values),
              wpd::HR_READ_FAULT);

    Phones().SetFreeSpace("phone/Card", 100);
    // One byte more than the 100 that are free.
    EXPECT_EQ(Send(Id("Card/DCIM"), u"big.mp3", 101), wpd::HR_MTP_STORE_FULL);

    Phones().DisconnectAfter("phone", 3000);
    // The limit of 3000 falls inside the 10000 bytes, so the transfer breaks off, and the
    // half-sent file must leave no object behind.
    EXPECT_EQ(Send(Id("Phone/Pictures"), u"late.mp3", 10000), wpd::HR_DEVICE_NOT_CONNECTED);
    EXPECT_FALSE(Phones().ObjectId("phone/Phone/Pictures/late.mp3"));
    // This fault lasts, unlike the busy answers: later requests fail too, and a refresh no longer
    // lists the phone. It therefore has to be the last one tried here.
    EXPECT_EQ(m_device->GetValues(u"s10001", {wpd::WPD_OBJECT_NAME}, values),
              wpd::HR_DEVICE_NOT_CONNECTED);
    wpd::Backend()->RefreshDeviceList();
    EXPECT_TRUE(wpd::Backend()->Devices().empty());
}

TEST_F(SimulatedPhoneBackendTest, PersistentIdsAreStableOrDerivedFromThePath)
{
    const std::u16string puid = *Phones().PersistentId("phone/Phone/Music/readme.txt");
    EXPECT_EQ(puid.front(), u'{');
    wpd::Strings ids;
    ASSERT_EQ(m_device->GetObjectIDsFromPersistentUniqueIDs({puid, u"{nothing}"}, ids), S_OK);
    // An unknown id does not fail the call; it gives an empty string in its place, so that results
    // still line up with the ids asked for.
    EXPECT_EQ(ids, (wpd::Strings{Id("Phone/Music/readme.txt"), u""}));

    LoadPhone("[phone p]\npersistent = 0\n[storage p/S]\nid = 10001\n[folder p/S/F]\n[file "
              "p/S/F/a.mp3]\n",
              true);
    // Storage 10001 is written with eight digits in braces, followed by the path below the
    // storage; the storage's name S does not appear.
    EXPECT_EQ(Phones().PersistentId("p/S/F/a.mp3"), u"{00010001}\\F\\a.mp3");
}

TEST_F(SimulatedPhoneBackendTest, BrokenFixturesAreRefusedWithAReason)
{
    // Each text has one mistake, and `reason` is a part of the message it must produce. The
    // fourth, for instance, puts b.mp3 below a.mp3, which exists but is a file.
    const struct
    {
        const char* text;
        const char* reason;
    } cases[] = {
        {"[phone]\n", "section"},
        {"field = 1\n", "expected field"},
        {"[phone p]\n[folder p/S/F]\n", "no folder or storage"},
        {"[phone p]\n[storage p/S]\n[file p/S/a.mp3]\n[file p/S/a.mp3/b.mp3]\n", "no folder"},
        {"[phone p]\n[storage p/S]\n[playlist p/S/x.pla]\nreferences = p/S/none.mp3\n",
         "no object"},
        {"[phone p]\n[storage p/S]\n[gadget p/S/x]\n", "unknown kind"},
    };
    for (const auto& c : cases)
    {
        std::string error;
        EXPECT_FALSE(wpd::SimulatedBackend::FromText(c.text, Root() + "/broken", &error)) << c.text;
        // Looks for a fragment only, so the rest of the wording may change freely.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}
} // namespace
