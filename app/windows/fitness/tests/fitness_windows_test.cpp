// The fitness device's windows besides the wizard on the offscreen display
// against a loopback agent: the Wi-Fi window's scan, connect and delete and
// its keys, and the web-site prompt with its "do not prompt again".

#include "app/settings/tests/settings_fixture.h"
#include "app/ui/controls/CNButton.h"
#include "app/windows/fitness/COpenStridexWnd.h"
#include "app/windows/fitness/CWiFiSettingWnd.h"
#include "app/windows/fitness/tests/fitness_windows_fixture.h"

#include <gtest/gtest.h>

namespace
{
using namespace fitness_windows_test;

// The Wi-Fi window: Return presses its OK and Escape is its close, neither
// while a scan runs (its closing buttons and close are greyed then).
TEST_F(FitnessWindows, WiFiWindowTakesReturnAndEscapeOnlyWhenItMayClose)
{
    // The window ends with its key, so each key gets a window, a script and a walk of its own.
    for (const WPARAM key : {VK_RETURN, VK_ESCAPE})
    {
        SCOPED_TRACE(key == VK_RETURN ? "Return" : "Escape");
        // The half second of delay keeps the window scanning long enough for the walk to see its
        // close greyed and to press both keys meanwhile.
        Json::Value slow = LoopbackHttpServer::Reply("/vrk/wifiscan", 200, ScanReply(kNetworks));
        slow["delay"] = 0.5;
        Script({slow});
        // Still null while the walk is put together; Command's callback sets it, so the steps hold
        // it by reference.
        CWiFiSettingWnd* wnd = nullptr;
        // 99 differs from the 0 expected of Command below, so a window ended through this callback
        // cannot pass for one closed by its key.
        Walk walk([&wnd] { wnd->EndDialog(99); });
        walk.Wait("scanning", [&wnd] { return Visible(wnd) && !wnd->IsCloseEnabled(); })
            .Do("keys while it scans",
                []
                {
                    // If either key got through here, the window would end early and the walk
                    // would miss its later steps.
                    PressKey(VK_RETURN);
                    PressKey(VK_ESCAPE);
                })
            .Wait("scanned", [&wnd] { return wnd->IsCloseEnabled(); })
            .Do("the key", [key] { PressKey(key); });
        EXPECT_EQ(m_main.Command<CWiFiSettingWnd>(
                      enumWndType_WiFiSetting, [&wnd](CWiFiSettingWnd& w) { wnd = &w; }, nullptr,
                      &m_main, &m_resources),
                  0);
        // The 0 alone could also come from a window that closed during its scan; only a walk
        // without missed steps shows that the last key did it.
        EXPECT_TRUE(walk.Done()) << "missed: " << walk.Missed();
    }
}

// One window is kept open through a delete, a refused connect, one without an answer, one that
// works and an empty scan, so each step starts from the state the step before left behind.
TEST_F(FitnessWindows, WiFiWindowScansConnectsAndDeletes)
{
    // A reply in Once serves one request, and replies for the same path are used in their order:
    // the three connects get a 500, a dropped connection and then the 200.
    Script({Once(LoopbackHttpServer::Reply("/vrk/wifiscan", 200,
                                           ScanReply(kNetworks, {{"HomeNet", 7}}))),
            Once(LoopbackHttpServer::Reply("/vrk/wifiscan", 200, ScanReply({}, {{"HomeNet", 7}}))),
            LoopbackHttpServer::Reply("/vrk/wifidelete", 200, ""),
            Once(LoopbackHttpServer::Reply("/vrk/wificonnect", 500, "")),
            Once(Dropped("/vrk/wificonnect")),
            LoopbackHttpServer::Reply("/vrk/wificonnect", 200, ""),
            LoopbackHttpServer::Reply("/vrk/wifiscan", 200, ScanReply({}))});
    CWiFiSettingWnd* wnd = nullptr;
    // Tells whether a control is enabled, not whether it is shown; visibility is asked separately.
    auto state = [&wnd](CWiFiSettingWnd::Ctrl ctrl) { return Enabled(wnd->Control(ctrl)); };
    // The window greys its close while a request runs, so an enabled close means it has finished.
    // The null check covers polls before Command has set the pointer.
    auto idle = [&wnd] { return wnd && wnd->IsCloseEnabled(); };
    Walk walk([&wnd] { wnd->EndDialog(99); });
    walk.Wait("scanned", idle)
        .Do("the saved network",
            [&]
            {
                // Where the description's box and the list's meet, the list is in front.
                EXPECT_EQ(ChildWindowFromPoint(wnd->GetSafeHwnd(), POINT{200, 82}),
                          wnd->Control(CWiFiSettingWnd::List)->GetSafeHwnd());
                const CWifiNetworkList& list = wnd->Networks();
                // A failed ASSERT leaves this step's lambda only; it guards the row numbers used
                // below.
                ASSERT_EQ(list.Networks().size(), 3u);
                // The mark is 0 for a network the phone does not keep, 210 for a kept one and 211
                // for a kept one whose row is chosen.
                EXPECT_EQ(list.ConnectedImage(2), 210u) << "the phone keeps HomeNet";
                EXPECT_EQ(list.ConnectedImage(0), 0u);
                ChooseRow(wnd->Control(CWiFiSettingWnd::List), 2);
                // A network the phone already keeps can be deleted but not connected again.
                EXPECT_FALSE(state(CWiFiSettingWnd::Connect));
                EXPECT_TRUE(state(CWiFiSettingWnd::Delete));
                // The greyed state is checked directly after the event, within the same step,
                // before the walk waits for the delete to finish.
                wnd->OnCtrlEvent(kEventWifiDelete, 0);
                EXPECT_FALSE(state(CWiFiSettingWnd::Scan)) << "busy";
                EXPECT_FALSE(wnd->Control(CWiFiSettingWnd::List)->IsVisible());
            })
        .Wait("deleted", idle)
        .Do("a refused key",
            [&]
            {
                const std::vector<Json::Value> deletes = Sent("/vrk/wifidelete");
                ASSERT_EQ(deletes.size(), 1u);
                // 7 is the id that the scripted scan gave HomeNet.
                EXPECT_EQ(Form(deletes[0], "network_id"), "7");
                // The row stays in the list and loses only its mark. It is then an ordinary
                // secured network, with nothing to delete and no connect before a key is typed.
                EXPECT_EQ(wnd->Networks().ConnectedImage(2), 0u);
                EXPECT_FALSE(state(CWiFiSettingWnd::Delete));
                EXPECT_FALSE(state(CWiFiSettingWnd::Connect)) << "a secured network needs its key";
                Type(wnd->Control(CWiFiSettingWnd::Key), u"Wifi-Key-9");
                wnd->OnCtrlEvent(kEventWifiKeyChanged, 0);
                EXPECT_TRUE(state(CWiFiSettingWnd::Connect));
                wnd->OnCtrlEvent(kEventWifiConnect, 0);
            });
    // The two numbers are the caption and the message the box must show, in that order. The window
    // is given as a lambda because the pointer is still null when this line runs.
    Answer(
        walk, "refused", [&wnd] { return wnd; }, 694, 715);
    walk.Do("no answer",
            [&]
            {
                EXPECT_EQ(Form(Sent("/vrk/wificonnect").at(0), "shared_key"), "Wifi-Key-9");
                EXPECT_TRUE(Client()->WifiNetworks()[2].key.empty())
                    << "a refused key does not stay in the record";
                EXPECT_FALSE(wnd->Control(CWiFiSettingWnd::Busy)->IsVisible());
                // The second attempt uses another row and meets the dropped connection, which has
                // a caption and a message of its own, unlike the refusal before.
                ChooseRow(wnd->Control(CWiFiSettingWnd::List), 1);
                Type(wnd->Control(CWiFiSettingWnd::Key), u"wep");
                wnd->OnCtrlEvent(kEventWifiKeyChanged, 0);
                wnd->OnCtrlEvent(kEventWifiConnect, 0);
            });
    Answer(
        walk, "failed", [&wnd] { return wnd; }, 696, 697);
    walk.Do("the open network",
            [&]
            {
                // The key is wiped from the record after a lost connection too, not just after a
                // refusal.
                EXPECT_TRUE(Client()->WifiNetworks()[1].key.empty());
                // Row 0 needs no key: its key box is greyed and Connect is enabled at once.
                ChooseRow(wnd->Control(CWiFiSettingWnd::List), 0);
                EXPECT_FALSE(state(CWiFiSettingWnd::Key));
                EXPECT_TRUE(state(CWiFiSettingWnd::Connect));
                wnd->OnCtrlEvent(kEventWifiConnect, 0);
            })
        .Wait("connected", [&] { return idle() && wnd->Networks().ConnectedImage(0) != 0; })
        .Do("scan again",
            [&]
            {
                // Index 2 is the third connect, as the refused and the dropped request were
                // recorded too. An open network is sent with the capability None.
                EXPECT_EQ(Form(Sent("/vrk/wificonnect").at(2), "capability"), "None");
                EXPECT_EQ(wnd->Networks().ConnectedImage(0), 211u);
                EXPECT_FALSE(state(CWiFiSettingWnd::Connect));
                EXPECT_TRUE(state(CWiFiSettingWnd::Delete));
                // The script's last scan reply holds neither networks nor kept ones, so this scan
                // empties the list.
                wnd->OnCtrlEvent(kEventWifiScan, 0);
            })
        .Wait("nothing found", [&] { return idle() && !wnd->Networks().HasNetworks(); })
        .Do("close",
            [&]
            {
                // Without a row there is nothing to connect, delete or give a key to; only Scan
                // has to stay usable.
                for (auto ctrl : {CWiFiSettingWnd::Connect, CWiFiSettingWnd::Delete,
                                  CWiFiSettingWnd::Key, CWiFiSettingWnd::KeyLabel})
                {
                    EXPECT_FALSE(state(ctrl)) << ctrl;
                }
                EXPECT_TRUE(state(CWiFiSettingWnd::Scan));
                wnd->OnCtrlEvent(kEventWifiSecondClose, 0);
            });
    EXPECT_EQ(m_main.Command<CWiFiSettingWnd>(
                  enumWndType_WiFiSetting, [&wnd](CWiFiSettingWnd& w) { wnd = &w; }, nullptr,
                  &m_main, &m_resources),
              0);
    EXPECT_TRUE(walk.Done()) << "missed: " << walk.Missed();
}

// Its buttons, its caption's close, Return (its Close) and Escape (the
// caption's close) end it; only the open button opens the site.
TEST_F(FitnessWindows, ThePromptOpensTheSiteOrCloses)
{
    const struct
    {
        const char* name;
        std::function<void(COpenStridexWnd&)> answer;
    } answers[] = {
        {"open", [](COpenStridexWnd& w) { w.OnCtrlEvent(kEventStridexOpen, 0); }},
        {"close", [](COpenStridexWnd& w) { w.OnCtrlEvent(kEventStridexClose, 0); }},
        {"the caption's close", [](COpenStridexWnd& w) { w.OnCtrlEvent(kEventClose, 0); }},
        {"Return", [](COpenStridexWnd&) { PressKey(VK_RETURN); }},
        {"Escape", [](COpenStridexWnd&) { PressKey(VK_ESCAPE); }},
    };
    // Every answer ends its window, so each one gets a new window and a new walk.
    for (const auto& answer : answers)
    {
        SCOPED_TRACE(answer.name);
        COpenStridexWnd* wnd = nullptr;
        Walk walk([&wnd] { wnd->EndDialog(99); });
        walk.Wait("shown", [&wnd] { return Visible(wnd); })
            .Do("answer",
                [&wnd, &answer]
                {
                    // The box is set through its property rather than by a click; the window finds
                    // it checked when the answer arrives.
                    DWORD checked = 1;
                    static_cast<void>(
                        wnd->CheckBox()->SetProperty(enumButtonProp_Check, &checked, 0));
                    answer.answer(*wnd);
                });
        EXPECT_EQ(m_main.Command<COpenStridexWnd>(
                      enumWndType_OpenStridex, [&wnd](COpenStridexWnd& w) { wnd = &w; }, nullptr,
                      &m_main, &m_resources),
                  0);
        EXPECT_TRUE(walk.Done()) << "missed: " << walk.Missed();
    }
    // Opened is read once after all the windows, so a single line proves that the four other
    // answers opened nothing.
    EXPECT_EQ(Opened(), "https://stridex.corvana.com/\n") << "only its open button opens the site";
}
// The prompt's "do not prompt again" over a profile made as the main window makes it.
class PromptSettings : public tsy_settings_test::SettingsTest
{
protected:
    PromptSettings() : SettingsTest(false) {}
    void SetUp() override
    {
        SettingsTest::SetUp();
        EnsureUiApplication();
        InitUIMetrics();
        InitDefaultCtrlFonts();
        ASSERT_TRUE(InitResourceModules(&m_resources));
        // The device has to be connected before its settings are selected below. Its second string
        // is also the name the profile gets.
        m_devices.Connect(u"rw512", u"A1B2C3D4E5");
        ASSERT_TRUE(Profiles().Load());
        ASSERT_TRUE(Profiles().SelectDeviceSettings(m_devices.Device().get()));
        // Both flags only receive results; the test asserts the call's success and then makes a
        // profile in any case.
        bool changed = false;
        bool found = false;
        ASSERT_TRUE(Profiles().SelectProfile(&changed, &found));
        // The braces zero the arrays, which matters because the copies below leave out the
        // strings' terminators: the zero after the last character is what ends each name.
        NewProfileRequest request{};
        const std::u16string name = u"A1B2C3D4E5";
        std::copy(name.begin(), name.end(), request.wszProfileName);
        const std::u16string library = u"None";
        std::copy(library.begin(), library.end(), request.wszMusicLinkLibrary);
        ASSERT_TRUE(GetDefaultMediaFolders(&request.folders));
        ASSERT_TRUE(Profiles().CreateProfile(&request, m_devices.Device().get()));
        ASSERT_TRUE(m_main.Open());
    }
    void TearDown() override
    {
        // The resources go before the base fixture is torn down, the reverse of the order in
        // SetUp.
        FreeResourceModules(&m_resources);
        SettingsTest::TearDown();
    }
    // Answers the prompt with its box checked.
    void Answer(DWORD event)
    {
        COpenStridexWnd* wnd = nullptr;
        Walk walk([&wnd] { wnd->EndDialog(99); });
        walk.Wait("shown", [&wnd] { return Visible(wnd); })
            .Do("answer",
                [&wnd, event]
                {
                    // The box is checked whatever the event, so what is stored afterwards depends
                    // on the way out alone.
                    DWORD checked = 1;
                    static_cast<void>(
                        wnd->CheckBox()->SetProperty(enumButtonProp_Check, &checked, 0));
                    wnd->OnCtrlEvent(event, 0);
                });
        EXPECT_EQ(m_main.Command<COpenStridexWnd>(
                      enumWndType_OpenStridex, [&wnd](COpenStridexWnd& w) { wnd = &w; }, nullptr,
                      &m_main, &m_resources),
                  0);
        EXPECT_TRUE(walk.Done()) << "missed: " << walk.Missed();
    }

    // Filled in SetUp, freed in TearDown and lent by address to each prompt.
    CResModule m_resources;
    feature_windows_test::RecordingMainWnd m_main;
};

TEST_F(PromptSettings, OnlyItsButtonsKeepTheCheckedBox)
{
    CQuillonWrapper* client = CQuillonWrapper::GetInstance();
    EXPECT_TRUE(client->GetOpenActiveFlag()) << "a new profile prompts";
    // The caption's close has to come first: once the button has stored the flag, nothing in this
    // test sets it back.
    Answer(kEventClose);
    EXPECT_TRUE(client->GetOpenActiveFlag()) << "the caption's close stores nothing";
    Answer(kEventStridexClose);
    EXPECT_FALSE(client->GetOpenActiveFlag());
    bool stored = false;
    // The stored value is the reverse of the getter: true in the profile means no more prompts,
    // for which GetOpenActiveFlag returns false.
    EXPECT_TRUE(Profile().GetValue(u"OpenStridexFlag", &stored));
    EXPECT_TRUE(stored);
}
} // namespace
