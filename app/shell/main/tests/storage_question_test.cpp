// The question of a phone's two volumes over the real profiles of a first
// connection, a new profile's podcasts and the box of a sync that could not
// reach the phone's companion app.

#include "app/settings/ProfileMgt.h"
#include "app/shell/main/MainWnd.h"
#include "app/shell/main/MusicLibraries.h"
#include "app/shell/main/PlanwellWrapper.h"
#include "app/shell/main/ShellMessages.h"
#include "app/shell/main/tests/commands_fixture.h"
#include "app/ui/controls/CNButton.h"
#include "app/windows/status/CMultipeStorageWindow.h"
#include "platform/base/text.h"
#include "platform/module/library.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace
{
using namespace std::chrono_literals;
using namespace tsy_commands_test;

// A phone with internal memory and a memory card, as the device manager
// lists it to the settings layer.
class TwoVolumePhone : public IDeviceMgtLink
{
public:
    // The internal memory always goes in first and the card, if there is one, second. RemoveCard
    // relies on this order.
    TwoVolumePhone(bool dualModel, bool card)
        : m_device(std::make_shared<DeviceEntry>()), m_dual(dualModel)
    {
        Put(m_device->Info().wszDeviceId_Halden, u"MSC:/media/DUAL1");
        Put(m_device->Info().wszModel, u"rw512");
        Put(m_device->Info().wszSerialNumber, u"DUAL1");
        m_device->Drives().push_back(Drive(u"internal", u"Lun0"));
        if (card)
        {
            m_device->Drives().push_back(Drive(u"card", u"Lun1"));
        }
    }
    // Cuts the list down to its first entry, the internal memory.
    void RemoveCard() { m_device->Drives().resize(1); }
    void InsertCard() { m_device->Drives().push_back(Drive(u"card", u"Lun1")); }

    // Hands out the same entry each time, so a card inserted or removed later also shows through
    // pointers fetched earlier.
    std::shared_ptr<const DeviceEntry> GetCurrentDevice() override { return m_device; }
    bool GetIsSupportedDualVolumes() override { return m_dual; }
    bool HasExternalDrive() override { return m_device->GetExternalDrive() != nullptr; }
    bool IsQuillonPhone() override { return false; }
    bool SetCurrentDrive(const DriveInfo&) override { return true; }
    void* GetFacadeModule() override { return nullptr; }
    void* GetFacadeSession() override { return nullptr; }

private:
    // Copies at most N - 1 characters and writes no terminator: a field of 8 takes 7 characters.
    // The field has to be zeroed beforehand for the text to end properly.
    template <std::size_t N>
    static void Put(WCHAR (&field)[N], std::u16string_view text)
    {
        std::copy_n(text.begin(), std::min(text.size(), N - 1), field);
    }
    static DriveInfo Drive(std::u16string_view id, std::u16string_view lun)
    {
        // The empty braces zero the fields, which Put needs for its terminators.
        DriveInfo drive{};
        Put(drive.wszDriveId, id);
        Put(drive.wszDriveRoot, id);
        Put(drive.wszModelOrLun, lun);
        return drive;
    }

    std::shared_ptr<DeviceEntry> m_device;
    bool m_dual;
};

// The question of a phone's two volumes over the real profiles of a
// first connection: the PIM store open in the case's root, the phone's
// profile made as the data load makes it, the volume menu up.
class StorageQuestion : public toolkit::testing::WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(m_main.Open());
    }
    // Runs after each test, also after one that has disconnected already, so Disconnect has to
    // bear a second call. It comes before the base class's teardown, while the test's root and
    // windows are still there.
    void TearDown() override
    {
        Disconnect();
        WindowTest::TearDown();
    }

    // The store is registered in the root's own registry.
    static void OpenStore()
    {
        auto registerServer = platform::module::GetProc<HRESULT (*)()>(
            platform::module::LoadLibrary(u"Planwell.dll"), "DllRegisterServer");
        // A failed assertion only returns from this helper. Callers therefore check
        // HasFatalFailure before they go on.
        ASSERT_TRUE(registerServer && SUCCEEDED(registerServer()));
        ASSERT_TRUE(CPlanwellWrapper::GetInstance()->Init());
        SetPimStoreLink(CPlanwellWrapper::GetInstance());
    }
    // Brings a phone up as a first connection, in the order the parts need each other: the phone,
    // the open store, the links to both, then the profiles and the window. It stops at the first
    // failed step, so a test checks HasFatalFailure afterwards.
    void Connect(bool dualModel, bool card, bool compositePodcast = false,
                 const MusicLibraryChoice& music = ChooseMusicLibrary(false, false))
    {
        m_phone = std::make_unique<TwoVolumePhone>(dualModel, card);
        OpenStore();
        ASSERT_FALSE(HasFatalFailure());
        SetDeviceMgtLink(m_phone.get());
        CProfileMgt* profiles = CProfileMgt::GetInstance();
        ASSERT_TRUE(profiles->Load());
        const auto device = m_phone->GetCurrentDevice();
        bool changed = false;
        bool found = false;
        ASSERT_TRUE(profiles->SelectDeviceSettings(device.get()));
        ASSERT_TRUE(profiles->SelectProfile(&changed, &found));
        // The root is fresh, so no profile may be found for this phone; otherwise the one created
        // below would not be its first.
        ASSERT_FALSE(found);
        NewProfileRequest request{};
        ASSERT_TRUE(MakeNewProfileRequest(*device, compositePodcast, music, &request));
        ASSERT_TRUE(profiles->CreateProfile(&request, device.get()));
        m_window = std::make_unique<CMainWnd>(&m_resources, u"TSY", nullptr);
        ASSERT_TRUE(m_window->Menu().Create(&m_main, &m_resources));
        m_window->Menu().SetVolumeMenu(enumMenuOp_Add, u"RW512");
        m_window->Menu().CheckVolume(true);
    }
    // Takes down what Connect put up. The window goes first, as it uses the profiles, and the
    // phone last, because the device link is a plain pointer into m_phone and has to be cleared
    // before the object is destroyed.
    void Disconnect()
    {
        m_window.reset();
        CProfileMgt::GetInstance()->Unload();
        SetDeviceMgtLink(nullptr);
        SetPimStoreLink(nullptr);
        CPlanwellWrapper::GetInstance()->Close();
        m_phone.reset();
    }

    // Asks; the user picks the volume (1 internal, 0 card, -1 as offered)
    // and answers. The count of questions shown comes back in shown.
    bool Ask(int volume, DWORD answer, int* shown)
    {
        *shown = 0;
        // The timer is set before the question is asked, because CheckMultipleStorage does not
        // return until the window is answered. The answer is given from inside that call, 80ms
        // later.
        After(80,
              [=]
              {
                  auto* window = dynamic_cast<CMultipeStorageWindow*>(
                      CWndMgt::GetInstance()->FindWindowByType(enumWndType_MultipleStorage));
                  if (window == nullptr)
                  {
                      return;
                  }
                  // Counted through the caller's pointer, so the caller can tell a question that
                  // was shown and declined from one that never came up.
                  ++*shown;
                  if (volume >= 0)
                  {
                      // Exactly one of the two buttons is ticked, as a user's choice would leave
                      // them: volume 1 sets internal to 1 and card to 0, and volume 0 the other
                      // way round. With -1 both stay as the window offered them.
                      const DWORD internal = volume == 1 ? 1 : 0;
                      const DWORD card = volume == 1 ? 0 : 1;
                      EXPECT_EQ(window->GetInternalButton()->SetProperty(enumButtonProp_Check,
                                                                         &internal, 0),
                                S_OK);
                      EXPECT_EQ(
                          window->GetRemovableButton()->SetProperty(enumButtonProp_Check, &card, 0),
                          S_OK);
                  }
                  // Has to be sent in every case where the window is found, since it is what ends
                  // the wait in CheckMultipleStorage.
                  window->OnCtrlEvent(answer, 0);
              });
        const bool switched = m_window->CheckMultipleStorage();
        // A question that was not shown leaves the timer to fire on nothing.
        PumpFor(std::chrono::milliseconds(150));
        return switched;
    }
    // False also when there is no profile or the value is missing, so a test that expects true
    // also proves that the setting is there.
    bool AlertStillDue()
    {
        bool alert = false;
        CConfigurationProvider* settings =
            CProfileMgt::GetInstance()->GetCConfigurationProvider(enumConfigurationKind_Profile);
        return settings && settings->GetValue(u"IsMultipleStorageAlert", &alert) && alert;
    }

    feature_windows_test::RecordingMainWnd m_main;
    std::unique_ptr<TwoVolumePhone> m_phone;
    std::unique_ptr<CMainWnd> m_window;
};

TEST_F(StorageQuestion, AskedOnceTheCardChosenSwitchesTheProfileAndTheMenu)
{
    Connect(true, true);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(AlertStillDue());
    // Volume type 1 is the internal memory, which a new profile starts on; 2, checked further
    // down, is the card.
    EXPECT_EQ(CProfileMgt::GetInstance()->GetCurrentVolumeType(), 1);
    int shown = 0;
    // Ticks the card and confirms. The result is true only when the profile in use was switched.
    EXPECT_TRUE(Ask(0, kEventMsgBoxOk, &shown));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(CProfileMgt::GetInstance()->GetCurrentVolumeType(), 2);
    EXPECT_TRUE(m_window->Menu().IsVolumeChecked(enumMenuCmd_CardStorage));
    EXPECT_FALSE(m_window->Menu().IsVolumeChecked(enumMenuCmd_InternalStorage));
    EXPECT_FALSE(AlertStillDue());
    // The phone has a profile of each volume now: not asked again.
    EXPECT_FALSE(Ask(1, kEventMsgBoxOk, &shown));
    EXPECT_EQ(shown, 0);
}

// Runs two answers that switch nothing: the internal memory confirmed, and the card ticked but
// cancelled. Each has to clear the alert in the stored profile, which is shown by connecting the
// same phone a second time.
TEST_F(StorageQuestion, KeptOrDismissedItIsNotAskedAgainAndTheMenuKeepsTheVolumeInUse)
{
    struct Case
    {
        const char* name;
        int volume;
        DWORD answer;
    } cases[] = {
        {"kept", 1, kEventMsgBoxOk},
        // The card ticked, then cancelled: nothing switches, the menu stays.
        {"dismissed", 0, kEventMsgBoxCancel},
    };
    for (const Case& c : cases)
    {
        // A root for each case, so the answer stored by the first does not keep the question from
        // the second.
        corvana::testing::ScopedRoot root;
        Connect(true, true);
        ASSERT_FALSE(HasFatalFailure()) << c.name;
        int shown = 0;
        EXPECT_FALSE(Ask(c.volume, c.answer, &shown)) << c.name;
        EXPECT_EQ(shown, 1) << c.name;
        EXPECT_EQ(CProfileMgt::GetInstance()->GetCurrentVolumeType(), 1) << c.name;
        EXPECT_TRUE(m_window->Menu().IsVolumeChecked(enumMenuCmd_InternalStorage)) << c.name;
        EXPECT_FALSE(AlertStillDue()) << c.name;
        // Stored: the next connection of the phone does not ask.
        Disconnect();
        OpenStore();
        ASSERT_FALSE(HasFatalFailure()) << c.name;
        // The phone comes back with both volumes, and no profile is created this time: the one
        // stored before the disconnect has to be found.
        m_phone = std::make_unique<TwoVolumePhone>(true, true);
        SetDeviceMgtLink(m_phone.get());
        CProfileMgt* profiles = CProfileMgt::GetInstance();
        ASSERT_TRUE(profiles->Load());
        bool changed = false;
        bool found = false;
        ASSERT_TRUE(profiles->SelectDeviceSettings(m_phone->GetCurrentDevice().get()));
        ASSERT_TRUE(profiles->SelectProfile(&changed, &found));
        EXPECT_TRUE(found) << c.name;
        EXPECT_FALSE(AlertStillDue()) << c.name;
        m_window = std::make_unique<CMainWnd>(&m_resources, u"TSY", nullptr);
        // The window would be answered if it came up, so a question asked by mistake shows as a
        // count of 1 and does not hang the test.
        EXPECT_FALSE(Ask(1, kEventMsgBoxOk, &shown)) << c.name;
        EXPECT_EQ(shown, 0) << c.name;
        // Closes the store and the profiles while this case's root still exists, as it goes at the
        // end of the loop body.
        Disconnect();
    }
}

TEST_F(StorageQuestion, TheCardsComingAndGoingEnablesItsMenuItem)
{
    Connect(true, true);
    ASSERT_FALSE(HasFatalFailure());
    CMainMenu& menu = m_window->Menu();
    // The phone's list of drives is changed before the message is sent, so the handler already
    // finds the new state when it runs.
    m_phone->RemoveCard();
    EXPECT_TRUE(m_window->OnUserMessage(WM_TSY_DEVICE_EVENT, enumDeviceEvent_ExternalRemoval, 0));
    EXPECT_TRUE(menu.IsVolumeEnabled(enumMenuCmd_InternalStorage));
    EXPECT_FALSE(menu.IsVolumeEnabled(enumMenuCmd_CardStorage));
    m_phone->InsertCard();
    // The item has to come back with the card, and the internal memory stays enabled throughout.
    EXPECT_TRUE(m_window->OnUserMessage(WM_TSY_DEVICE_EVENT, enumDeviceEvent_ExternalArrival, 0));
    EXPECT_TRUE(menu.IsVolumeEnabled(enumMenuCmd_InternalStorage));
    EXPECT_TRUE(menu.IsVolumeEnabled(enumMenuCmd_CardStorage));
}

// A phone's first profile takes the podcasts for a phone of composite
// podcasts, and with iTunes, whose podcasts come with its link.
class NewProfile : public StorageQuestion
{
};

// Goes through the four combinations of the two conditions. Either one is enough to include
// podcasts, and only the library's name depends on iTunes alone.
TEST_F(NewProfile, TakesPodcastsForAPhoneOfCompositePodcastsAndWithITunes)
{
    const struct Case
    {
        bool composite;
        bool iTunes;
        std::u16string library;
        bool podcasts;
    } cases[] = {
        {false, false, u"None", false},
        {true, false, u"None", true},
        {false, true, u"iTunes", true},
        {true, true, u"iTunes", true},
    };
    for (const Case& c : cases)
    {
        corvana::testing::ScopedRoot root;
        Connect(false, false, c.composite, ChooseMusicLibrary(c.iTunes, false));
        ASSERT_FALSE(HasFatalFailure()) << c.composite << c.iTunes;
        CConfigurationProvider* profile =
            CProfileMgt::GetInstance()->GetCConfigurationProvider(enumConfigurationKind_Profile);
        ASSERT_NE(profile, nullptr);
        // Starts as the opposite of what is expected, so a read that leaves the variable alone
        // fails the comparison below.
        bool podcasts = !c.podcasts;
        std::u16string library;
        std::u16string serial;
        EXPECT_TRUE(profile->GetValue(u"IncludePodcast", &podcasts));
        EXPECT_TRUE(profile->GetValue(u"MusicLinkLibrary", &library));
        EXPECT_TRUE(profile->GetValue(u"IMEI", &serial));
        EXPECT_EQ(podcasts, c.podcasts) << c.composite << c.iTunes;
        EXPECT_EQ(library, c.library) << c.composite << c.iTunes;
        // The serial number given by the phone is what the profile holds under the name IMEI.
        EXPECT_EQ(serial, u"DUAL1");
        Disconnect();
    }
}

// The box of a sync that could not reach the phone's companion app: it
// links the app's store page as the settings give it, only a web address.
class SyncErrorBox : public StorageQuestion
{
};

TEST_F(SyncErrorBox, NamesTheCompanionAppAndLinksOnlyAWebAddressOfItsStorePage)
{
    const stdfs::path opener = ArgumentRecorder(m_root.Root(), "opener");
    ASSERT_EQ(setenv("CORVANA_OPENER", opener.c_str(), 1), 0);
    const stdfs::path args = opener.string() + ".args";
    OpenStore();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(CProfileMgt::GetInstance()->Load());
    // A string that is missing becomes empty text.
    const auto text = [&](UINT id) { return LoadWholeString(&m_resources, id).value_or(u""); };
    const std::u16string link = text(587);
    // An empty link text would match any control without a caption, and the search further down
    // would prove nothing.
    ASSERT_FALSE(link.empty());
    const struct Case
    {
        const char* name;
        INT32 code;
        std::u16string page;
        bool linked;
    } cases[] = {
        {"a store page", 3, u"https://store.example.invalid/apps/companion?id=1&x=\"2\"", true},
        {"not a web address", 2, u"file:///etc/passwd", false},
        {"none set", 3, u"", false},
    };
    for (const Case& c : cases)
    {
        // Removes what the previous case left, so a file found later comes from this case. On the
        // first round there is none, and that error is ignored.
        std::error_code ignored;
        stdfs::remove(args, ignored);
        CConfigurationProvider* settings = CProfileMgt::GetInstance()->GetCConfigurationProvider(
            enumConfigurationKind_Application);
        ASSERT_NE(settings, nullptr);
        ASSERT_TRUE(settings->SetValue(u"CompanionAppStorePage", c.page.c_str())) << c.name;
        std::u16string caption;
        std::vector<std::u16string> texts;
        LONG height = 0;
        // Captures by reference, which holds because ShowSyncError waits for the box and the
        // variables outlive it. The texts are read before the box is answered, as its controls may
        // be gone afterwards.
        After(80,
              [&]
              {
                  auto* box = dynamic_cast<CMsgBoxWnd*>(
                      CWndMgt::GetInstance()->FindWindowByType(enumWndType_MsgBox));
                  if (box == nullptr)
                  {
                      return;
                  }
                  caption = platform::ui::GetWindowTextString(box->GetSafeHwnd());
                  RECT rect{};
                  platform::ui::GetWindowRect(box->GetSafeHwnd(), &rect);
                  height = rect.bottom - rect.top;
                  // Stops at the first slot without a record or at kMaxControls, and skips records
                  // that have no control.
                  for (std::size_t slot = 0; slot < kMaxControls && box->GetCtrlRecord(slot);
                       ++slot)
                  {
                      if (const CtrlRecord* record = box->GetCtrlRecord(slot); record->pCtrl)
                      {
                          texts.push_back(
                              platform::ui::GetWindowTextString(record->pCtrl->GetSafeHwnd()));
                      }
                  }
                  // Sent in every case, also when no link is shown, so the cases without one prove
                  // that the event alone opens nothing.
                  box->OnCtrlEvent(kEventMsgBoxLink, 0);
                  box->OnCtrlEvent(kEventMsgBoxOk, 0);
              });
        CMainWnd main(&m_resources, u"TSY", nullptr);
        main.ShowSyncError(c.code);
        // The expected text has three paragraphs. Code 2 takes strings 491 and 493, code 3 takes
        // 492 and 570, and both end with 586.
        const std::u16string message = text(c.code == 2 ? 491 : 492) + u"\r\n\r\n" +
                                       text(c.code == 2 ? 493 : 570) + u"\r\n\r\n" + text(586);
        EXPECT_EQ(caption, text(494)) << c.name;
        // Asked 330 high; the box takes what its three paragraphs need.
        EXPECT_GT(height, 200) << c.name;
        EXPECT_LE(height, 330) << c.name;
        EXPECT_NE(std::find(texts.begin(), texts.end(), message), texts.end()) << c.name;
        // The link's text has to be present exactly when the page is a web address; a file address
        // and an empty setting both leave it out.
        EXPECT_EQ(std::find(texts.begin(), texts.end(), link) != texts.end(), c.linked) << c.name;
        if (c.linked)
        {
            // The count of 1 shows that the address arrived whole, with its ampersand and quotes
            // untouched by a shell.
            EXPECT_EQ(ReadWhenThere(args), "1\n" + platform::base::Utf16ToUtf8(c.page) + "\n");
        }
        else
        {
            // Gives a launch made by mistake the time to leave its file before the check that
            // there is none.
            std::this_thread::sleep_for(100ms);
            EXPECT_FALSE(stdfs::exists(args)) << c.name;
        }
    }
    // The variable belongs to the whole process and would otherwise reach the tests that run after
    // this one.
    unsetenv("CORVANA_OPENER");
}

TEST_F(StorageQuestion, NotAskedOfAPhoneWithoutTwoVolumes)
{
    // Each pair lacks one of the two conditions: a card in a phone of another model, and a
    // dual-volume model with no card in it.
    for (const auto& [dualModel, card] : {std::pair{false, true}, std::pair{true, false}})
    {
        corvana::testing::ScopedRoot root;
        Connect(dualModel, card);
        ASSERT_FALSE(HasFatalFailure());
        int shown = 0;
        EXPECT_FALSE(Ask(0, kEventMsgBoxOk, &shown)) << dualModel << card;
        EXPECT_EQ(shown, 0) << dualModel << card;
        // A question that was not shown does not use up the alert, so it is still due once the
        // phone has both volumes.
        EXPECT_TRUE(AlertStillDue()) << dualModel << card;
        Disconnect();
    }
}
} // namespace
