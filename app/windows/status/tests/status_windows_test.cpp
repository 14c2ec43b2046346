// The small feature windows through their classes on the offscreen
// display, opened from the recording main window's commands and, for the
// device windows, by the device events the main window gets.

#include "app/settings/ProgramLinks.h"
#include "app/ui/controls/CNStatic.h"
#include "app/windows/frame/tests/recording_main_window.h"
#include "app/windows/status/CAboutWnd.h"
#include "app/windows/status/CDataRefreshWnd.h"
#include "app/windows/status/CDeviceDisconnectedWnd.h"
#include "app/windows/status/CDeviceSwitchingWnd.h"
#include "app/windows/status/CMultipeStorageWindow.h"
#include "platform/config/registry.h"
#include "platform/ui/input.h"
#include "testing/scoped_root.h"

namespace
{
using namespace platform::ui;
using feature_windows_test::RecordingHost;
using feature_windows_test::RecordingMainWnd;

// Each test gets an open main window and a host that knows its handle, so a device event given to
// the host reaches the window. The tests open a feature window through Command, handing it a
// callback that plans work on the open window, one that reads the window once it has ended, and
// the constructor's arguments. The work is put off with After because Command returns only when
// the window has closed.
class StatusWindows : public toolkit::testing::WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(m_main.Open());
        m_host.mainWindow = m_main.GetSafeHwnd();
    }
    void TearDown() override
    {
        // The host drops the handle first, so it holds no window once the base class takes its
        // part down.
        m_host.mainWindow = nullptr;
        WindowTest::TearDown();
    }
    // Runs the main window's messages until the condition holds (or 5 s).
    bool PumpUntil(const std::function<bool()>& done)
    {
        // 500 turns of 10 ms make the 5 s. The condition is asked again after the loop, so one met
        // in the last turn still counts; it must therefore be free of side effects.
        for (int i = 0; i < 500 && !done(); ++i)
        {
            PumpFor(std::chrono::milliseconds(10));
        }
        return done();
    }
    // The text of every static of a window, in creation order.
    static std::vector<std::u16string> StaticTexts(CPopupWnd& window)
    {
        std::vector<std::u16string> texts;
        // Stops at the first slot without a record. Tests that pick a text by its index rely on
        // this order.
        for (std::size_t slot = 0; slot < kMaxControls && window.GetCtrlRecord(slot); ++slot)
        {
            const CtrlRecord* record = window.GetCtrlRecord(slot);
            if (record->pCtrl && record->nType == enumCtrlType_Static)
            {
                texts.push_back(GetWindowTextString(record->pCtrl->GetSafeHwnd()));
            }
        }
        return texts;
    }

    RecordingHost m_host;
    RecordingMainWnd m_main;
};

TEST_F(StatusWindows, DisconnectedWindowOpensOnTheDeviceEventAndClosingItByHandEndsTheProgram)
{
    std::vector<std::u16string> texts;
    bool closedMainWithIt = false;
    // No expected result of Command is -5, so this value means that the window has not ended yet.
    INT_PTR result = -5;
    m_main.onDisconnect = [&]
    {
        result = m_main.Command<CDeviceDisconnectedWnd>(
            enumWndType_DeviceDisconnected,
            [&](CDeviceDisconnectedWnd& window)
            {
                After(80,
                      [&]
                      {
                          texts = StaticTexts(window);
                          // Caption and other events change nothing.
                          window.OnCtrlEvent(kEventClose, 0);
                          window.OnCtrlEvent(kEventMaximizeRestore, 0);
                          // Posted, not sent, so the window handles it from its own message loop
                          // after this callback has returned.
                          PostMessageW(window.GetSafeHwnd(), WM_CLOSE, 0, 0);
                      });
            },
            [&](CDeviceDisconnectedWnd& window) { closedMainWithIt = window.ClosesMainWithIt(); },
            &m_resources, &m_main);
    };
    m_host.HandleDeviceGone(); // the phone went: the device manager tells the main window
    // The disconnected window opens and ends while messages are pumped here, so nothing below may
    // be checked earlier. The assertion stops the test if the window never ended.
    ASSERT_TRUE(PumpUntil([&] { return result != -5; }));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(m_host.taskClears, 1);
    EXPECT_TRUE(closedMainWithIt);
    EXPECT_TRUE(m_main.Received(WM_TSY_CLOSE_MAIN));
    // Must stop the test when it fails, because the next check reads the third text.
    ASSERT_GE(texts.size(), 5u);
    EXPECT_EQ(texts[2], u"No phone is connected");
    EXPECT_FALSE(CWndMgt::GetInstance()->HasWindowOfType(enumWndType_DeviceDisconnected));
}

// Opens the window twice to show that a close by the registry leaves it ready to open again.
// ClosesMainWithIt still answers true here, so the missing close message comes from the way the
// window ended, not from that flag.
TEST_F(StatusWindows, DisconnectedWindowClosedByTheRegistryLeavesTheProgramRunning)
{
    for (int opening = 0; opening < 2; ++opening)
    {
        // Messages of the turn before would otherwise count in this one.
        m_main.received.clear();
        const INT_PTR result = m_main.Command<CDeviceDisconnectedWnd>(
            enumWndType_DeviceDisconnected,
            [&](CDeviceDisconnectedWnd&)
            { After(60, [] { CWndMgt::GetInstance()->CloseAllWindows(); }); },
            [&](CDeviceDisconnectedWnd& window) { EXPECT_TRUE(window.ClosesMainWithIt()); },
            &m_resources, &m_main);
        EXPECT_EQ(result, 0);
        // Gives a close message posted to the main window time to arrive; without the wait the
        // check that none came would prove little.
        PumpFor(std::chrono::milliseconds(30));
        EXPECT_FALSE(m_main.Received(WM_TSY_CLOSE_MAIN));
    }
    // One clearing for each of the two openings.
    EXPECT_EQ(m_host.taskClears, 2);
}

// The link goes to the page the setting names; with no http or https
// address there it is not offered at all.
TEST_F(StatusWindows, DisconnectedWindowLinksTheCompatibilityPageOnlyWhenOneIsSet)
{
    struct Case
    {
        const char16_t* page;
        bool linked;
    };
    const Case cases[] = {{u"https://example.invalid/compat", true},
                          {u"HTTP://example.invalid/phones", true},
                          {u"", false},
                          {u"https://", false},
                          {u"ftp://example.invalid/compat", false},
                          {u"file:///etc/passwd", false},
                          {u"example.invalid/compat", false}};
    for (const Case& c : cases)
    {
        // Names the failing address in the output. Copying each char16_t into a char works because
        // these addresses are plain ASCII.
        SCOPED_TRACE(std::string(c.page, c.page + std::char_traits<char16_t>::length(c.page)));
        m_host.compatibilityPage = c.page;
        std::vector<std::u16string> texts;
        const INT_PTR result = m_main.Command<CDeviceDisconnectedWnd>(
            enumWndType_DeviceDisconnected,
            [&](CDeviceDisconnectedWnd& window)
            {
                After(60,
                      [&]
                      {
                          texts = StaticTexts(window);
                          CWndMgt::GetInstance()->CloseAllWindows();
                      });
            },
            [](CDeviceDisconnectedWnd&) {}, &m_resources, &m_main);
        EXPECT_EQ(result, 0);
        const bool linked = std::find(texts.begin(), texts.end(),
                                      u"Is your phone supported on this computer?") != texts.end();
        EXPECT_EQ(linked, c.linked);
        // The link is one more static: five texts without it, six with it.
        EXPECT_EQ(texts.size(), c.linked ? 6u : 5u);
    }
}

TEST_F(StatusWindows, SwitchingWindowTreatsAnyCloseButTheRegistrysAsThePhoneGoing)
{
    // The registry's close after the switch: no removal handling.
    INT_PTR result = m_main.Command<CDeviceSwitchingWnd>(
        enumWndType_DeviceSwitching,
        [&](CDeviceSwitchingWnd& window)
        {
            After(60,
                  [&]
                  {
                      // The message is handed straight to PreTranslateMessage without going
                      // through the queue. A true answer means the key was taken, so Alt+F4 goes
                      // no further and cannot close the window.
                      MSG altF4;
                      altF4.message = WM_SYSKEYDOWN;
                      altF4.wParam = VK_F4;
                      EXPECT_TRUE(window.PreTranslateMessage(&altF4));
                      window.SetWaitText();
                      EXPECT_EQ(GetWindowTextString(window.GetStatusText()->GetSafeHwnd()),
                                u"Loading the phone's data. Please wait...");
                      // The close the window expects. It ends with result 0 like the other close
                      // below, so only the host's counters tell the two apart.
                      CWndMgt::GetInstance()->EndSwitchingWnd();
                  });
        },
        nullptr, &m_resources, &m_main, 145u);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(m_host.deviceGone, 0);

    // Any other close: the phone counts as gone, once, and the main window
    // answers the device event with the device-disconnected window.
    INT_PTR disconnected = -5;
    // Set only now, after the first half has shown that the registry's close reports no phone as
    // gone.
    m_main.onDisconnect = [&]
    {
        disconnected = m_main.Command<CDeviceDisconnectedWnd>(
            enumWndType_DeviceDisconnected,
            [&](CDeviceDisconnectedWnd&)
            { After(60, [] { CWndMgt::GetInstance()->CloseAllWindows(); }); },
            nullptr, &m_resources, &m_main);
    };
    result = m_main.Command<CDeviceSwitchingWnd>(
        enumWndType_DeviceSwitching,
        [&](CDeviceSwitchingWnd& window)
        { After(60, [&] { PostMessageW(window.GetSafeHwnd(), WM_CLOSE, 0, 0); }); },
        nullptr, &m_resources, &m_main, 145u);
    EXPECT_EQ(result, 0);
    // The count was 0 after the first window, so this one removal belongs to the second.
    EXPECT_EQ(m_host.deviceGone, 1);
    EXPECT_EQ(m_host.timerStops, 1);
    // The disconnected window may still be open when the switching window's Command returns, so
    // its end is waited for separately.
    ASSERT_TRUE(PumpUntil([&] { return disconnected != -5; }));
    EXPECT_EQ(disconnected, 0);
}

// The windows that stand in for the main window take neither Escape nor
// Return (closed by hand, the disconnected one ends the program and the
// switching one counts as the phone going); the session's end closes each
// alone, as the registry's close does.
TEST_F(StatusWindows, StandInWindowsTakeNeitherEscapeNorReturnAndEndAloneWithTheSession)
{
    // Shared by both windows. The window is captured by reference, which holds because the work
    // runs while Command still keeps the window open.
    const auto keysThenTheSessionsEnd = [](CPopupWnd& window)
    {
        After(60,
              [&window]
              {
                  PressKey(VK_ESCAPE);
                  PressKey(VK_RETURN);
                  // Lets the two keys be handled before the window is checked; otherwise it would
                  // still be visible simply because nothing had been read yet.
                  PumpFor(std::chrono::milliseconds(60));
                  EXPECT_TRUE(IsWindowVisible(window.GetSafeHwnd())) << "a key closed it";
                  // TRUE says that the session is really ending; with FALSE the message would only
                  // report that the end was called off.
                  PostMessageW(window.GetSafeHwnd(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
              });
    };
    EXPECT_EQ(m_main.Command<CDeviceDisconnectedWnd>(
                  enumWndType_DeviceDisconnected,
                  [&](CDeviceDisconnectedWnd& window) { keysThenTheSessionsEnd(window); }, nullptr,
                  &m_resources, &m_main),
              0);
    PumpFor(std::chrono::milliseconds(30));
    EXPECT_FALSE(m_main.Received(WM_TSY_CLOSE_MAIN)) << "the main window ends by its own turn";
    EXPECT_EQ(m_main.Command<CDeviceSwitchingWnd>(
                  enumWndType_DeviceSwitching,
                  [&](CDeviceSwitchingWnd& window) { keysThenTheSessionsEnd(window); }, nullptr,
                  &m_resources, &m_main, 145u),
              0);
    // The session's end closed the switching window without a call to EndSwitchingWnd, and still
    // the phone does not count as gone.
    EXPECT_EQ(m_host.deviceGone, 0);
}

TEST_F(StatusWindows, WindowsThatNeedTheProgramIconEndAtOnceWithoutIt)
{
    // Changes a copy, so only the windows of this test lack the image module and the fixture's
    // resources stay whole.
    CResModule noImages = m_resources;
    noImages.m_hImageModule = nullptr;
    // The result is -1 when the window gives up while it is being set up, against 0 for one that
    // opened and was closed. No callback is needed, since there is no open window to work on.
    EXPECT_EQ(m_main.Command<CDeviceSwitchingWnd>(enumWndType_DeviceSwitching, nullptr, nullptr,
                                                  &noImages, &m_main, 145u),
              -1);
    EXPECT_EQ(m_main.Command<CDeviceDisconnectedWnd>(enumWndType_DeviceDisconnected, nullptr,
                                                     nullptr, &noImages, &m_main),
              -1);
}

TEST_F(StatusWindows, DataRefreshWindowShowsThePictureAndOpensOnce)
{
    // Starts at 0, the result of an ordinary close, so the -2 checked below can only come from the
    // inner call.
    INT_PTR second = 0;
    UINT picture = 0;
    const INT_PTR result = m_main.Command<CDataRefreshWnd>(
        enumWndType_DataRefresh,
        [&](CDataRefreshWnd& window)
        {
            picture = window.GetPictureId();
            After(60,
                  [&]
                  {
                      // Runs while the first window is still open and its type is taken, so this
                      // call comes back at once. Only then does the registry close the first one.
                      second = m_main.Command<CDataRefreshWnd>(enumWndType_DataRefresh, nullptr,
                                                               nullptr, &m_resources, &m_main,
                                                               kDefaultPhonePicture);
                      CWndMgt::GetInstance()->CloseAllWindows();
                  });
        },
        nullptr, &m_resources, &m_main, kDefaultPhonePicture);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(second, -2) << "a second data-refresh window opened";
    EXPECT_EQ(picture, 144u);
}

// The version the installation recorded; without a record (a program run
// where it was built) the version it was built as.
TEST_F(StatusWindows, AboutWindowShowsTheVersionLineAndClosesByItsButtonOrCaption)
{
    struct Case
    {
        const char16_t* recorded;
        std::u16string line;
        DWORD event;
    };
    const corvana::testing::ScopedRoot root;
    // The order matters: the case without a record comes first, because the version written for
    // the second stays for the rest of the test. The cases also share out the two ways to close,
    // the button and the caption.
    for (const Case& c : {Case{nullptr, u"Version " CORVANA_PROGRAM_VERSION, kEventAboutOk},
                          Case{u"3.1.0.12", u"Version 3.1.0.12", kEventClose}})
    {
        if (c.recorded != nullptr)
        {
            using namespace platform::config;
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Corvana\\Corvana tessaly", 0,
                                     nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                      ERROR_SUCCESS);
            const std::u16string text = c.recorded;
            RegSetValueEx(key, u"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
            RegCloseKey(key);
        }
        const DWORD event = c.event;
        std::u16string version;
        int controls = 0;
        const INT_PTR result = m_main.Command<CAboutWnd>(
            enumWndType_About,
            [&](CAboutWnd& window)
            { After(50, [&window, event] { window.OnCtrlEvent(event, 0); }); },
            [&](CAboutWnd& window)
            {
                // Read after the window's loop has ended but while the object still exists;
                // nothing may touch it once Command has returned.
                version = window.GetVersionLine();
                controls = window.GetControlCount();
            },
            &m_resources, &m_main);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(version, c.line);
        EXPECT_EQ(controls, 13);
    }
}

// Under "Version information" the phone's software version as the phone
// names it; without a phone, or from a phone that names none, says so.
class PhoneOfAbout : public IFeatureHost
{
public:
    // Stands in as the feature host for as long as it lives. The destructor sets none rather than
    // the one before, so code after it in a test cannot count on a host.
    PhoneOfAbout() { SetFeatureHost(this); }
    ~PhoneOfAbout() override { SetFeatureHost(nullptr); }
    // One optional holds all three states: no value is no phone, an empty text is a phone that
    // names no version, and any other text is the version.
    bool HasDevice() override { return version.has_value(); }
    void HandleDeviceGone() override {}
    void StopVerifyDisconnectedTimer() override {}
    void ClearScheduledTasks() override {}
    const char16_t* CompatibilityPage() override { return u""; }
    std::optional<std::u16string> PhoneSoftwareVersion() override { return version; }
    std::optional<std::u16string> version;
};

TEST_F(StatusWindows, AboutWindowNamesThePhonesSoftware)
{
    const corvana::testing::ScopedRoot root;
    PhoneOfAbout phone;
    for (const auto& [version, line] :
         {std::pair{std::optional<std::u16string>(u"R4.2"), u"Phone software: R4.2"},
          std::pair{std::optional<std::u16string>(u""), u"Phone software: not named by the phone"},
          std::pair{std::optional<std::u16string>(), u"Phone software: no phone connected"}})
    {
        // Set before the window opens, so that each turn's window finds its own state of the
        // phone.
        phone.version = version;
        std::u16string shown;
        m_main.Command<CAboutWnd>(
            enumWndType_About,
            [&](CAboutWnd& window)
            { After(50, [&window] { window.OnCtrlEvent(kEventAboutOk, 0); }); },
            [&](CAboutWnd& window) { shown = window.GetPhoneLine(); }, &m_resources, &m_main);
        EXPECT_EQ(shown, line);
    }
}

// A phone of a dual-volume model with only its memory card.
class CardOnlyPhone : public IDeviceMgtLink
{
public:
    CardOnlyPhone()
    {
        auto device = std::make_shared<DeviceEntry>();
        // The braces clear the record, so the four characters copied below are followed by a zero
        // although the copy leaves it out.
        DriveInfo card{};
        std::u16string lun = u"Lun1";
        std::copy(lun.begin(), lun.end(), card.wszModelOrLun);
        device->Drives().push_back(card);
        m_device = device;
    }
    std::shared_ptr<const DeviceEntry> GetCurrentDevice() override { return m_device; }
    // A plain member answers this, so a test can turn the same phone into one without two volumes
    // between openings.
    bool GetIsSupportedDualVolumes() override { return dual; }
    bool HasExternalDrive() override { return true; }
    bool IsQuillonPhone() override { return false; }
    bool SetCurrentDrive(const DriveInfo&) override { return true; }
    void* GetFacadeModule() override { return nullptr; }
    void* GetFacadeSession() override { return nullptr; }
    bool dual = true;

private:
    std::shared_ptr<const DeviceEntry> m_device;
};

// Goes through the alert twice with the same phone: first as a dual-volume model, where only the
// card can be chosen, then as a model without two volumes, where the alert has no buttons.
TEST_F(StatusWindows, MultipleStorageAlertOffersTheVolumesThePhoneHas)
{
    CardOnlyPhone phone;
    // The link points at a local object, so it must be cleared before the test returns. The checks
    // between here and there are all EXPECT, since a failed ASSERT would return early and leave
    // the pointer behind.
    SetDeviceMgtLink(&phone);
    for (bool dual : {true, false})
    {
        phone.dual = dual;
        MsgBoxParams params{};
        InitMsgBoxParams(&params);
        params.hOwner = m_main.GetSafeHwnd();
        params.pResModule = &m_resources;
        params.dwIcon = 1;
        // Lives for one turn: the constructor registers the type and the destructor takes it out,
        // so the second turn can register it again.
        CMultipeStorageWindow window(&params);
        EXPECT_TRUE(CWndMgt::GetInstance()->HasWindowOfType(enumWndType_MultipleStorage));
        // Both start as the opposite of what is expected, so the checks fail if the callback never
        // read the buttons.
        bool internalEnabled = true;
        bool removableEnabled = false;
        After(60,
              [&]
              {
                  // In the turn without two volumes the buttons were never created, and there is
                  // no handle to ask.
                  if (window.GetInternalButton())
                  {
                      internalEnabled = IsWindowEnabled(window.GetInternalButton()->GetSafeHwnd());
                      removableEnabled =
                          IsWindowEnabled(window.GetRemovableButton()->GetSafeHwnd());
                  }
                  // The same event the OK button gives, so ApplyChoice runs before the box closes
                  // with result 1.
                  window.OnCtrlEvent(kEventMsgBoxOk, 0);
              });
        toolkit::testing::LoopDeadline deadline(window);
        window.ShowModal();
        EXPECT_EQ(window.GetResult(), 1u);
        EXPECT_EQ(window.GetInternalButton() != nullptr, dual);
        if (dual)
        {
            EXPECT_FALSE(internalEnabled);
            EXPECT_TRUE(removableEnabled);
        }
        // Without a profile to switch to, nothing counts as switched.
        EXPECT_FALSE(window.IsSwitched());
    }
    SetDeviceMgtLink(nullptr);
}
} // namespace
