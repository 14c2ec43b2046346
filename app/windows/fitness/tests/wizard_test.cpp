// The fitness device's wizard on the offscreen display against a loopback
// agent scripted with the device's answers, walked through every page
// forwards and back: sign-in failures, sign-up checks, replacing a device,
// a failed add and its retry, a network of each security kind.

#include "app/windows/fitness/tests/fitness_windows_fixture.h"

#include <gtest/gtest.h>

namespace
{
using namespace fitness_windows_test;

// One wizard is walked from its first page to its last with a failure before each success: an
// address refused on the spot, a wrong password, then a refused Wi-Fi key. Afterwards it goes back
// from the finish page and scans again, to show what the Wi-Fi page keeps.
TEST_F(FitnessWindows, SignInFailsThenSetsUpWiFiOfEachSecurityKindAndFinishes)
{
    // A reply in Once is used up by one request and the next one for the same path takes over. So
    // the first login gets error 40, which leads to the password message, and the second gets 10,
    // which lets the wizard go on. The empty device list makes the sign-in add the phone.
    Script({Once(LoopbackHttpServer::Reply("/vrk/account", 200, "{\"error\":40}")),
            LoopbackHttpServer::Reply("/vrk/account", 200, "{\"error\":10}"),
            LoopbackHttpServer::Reply("/vrk/devicelist", 200, "{\"device_list\":[]}"),
            LoopbackHttpServer::Reply("/vrk/adddevice", 200, "{\"error\":10}"),
            Once(LoopbackHttpServer::Reply("/vrk/wifiscan", 200, ScanReply(kNetworks))),
            LoopbackHttpServer::Reply("/vrk/wifiscan", 200, ScanReply({})),
            Once(LoopbackHttpServer::Reply("/vrk/wificonnect", 500, "")),
            LoopbackHttpServer::Reply("/vrk/wificonnect", 200, "")});
    // The test owns this page and deletes it after Show, which lets it check at the end that the
    // later pages went with it.
    auto* first = new CSignInWnd(&m_main, &m_resources);
    // Set by the step that waits for the Wi-Fi page, and valid until the first page is deleted.
    CSetupWiFiWnd* wifi = nullptr;
    int scans = 0;
    // The client's flag outlives a wizard: a case before may have connected.
    const bool configured = Client()->IsWifiConfigured();
    // The steps are only recorded here; they run while Show does, further down. What they share is
    // therefore captured by reference and filled in as the walk proceeds.
    Walk walk(&EndWizard);
    walk.Wait("sign-in page", [] { return TopIs<CSignInWnd>() != nullptr; })
        .Do("leading space",
            [first]
            {
                // Next depends on both fields having text, not on whether the text is valid; the
                // address is judged when Next is pressed.
                EXPECT_FALSE(Enabled(first->Control(CSignInWnd::Next)));
                // The leading space is what makes this address invalid. Trailing spaces, typed in
                // the next attempt, are accepted.
                Type(first->Control(CSignInWnd::Mail), u" runner@example.org");
                first->OnCtrlEvent(kEventSignInMail, 0);
                EXPECT_FALSE(Enabled(first->Control(CSignInWnd::Next))) << "no password yet";
                Type(first->Control(CSignInWnd::Password), u"   ");
                first->OnCtrlEvent(kEventSignInPassword, 0);
                EXPECT_TRUE(Enabled(first->Control(CSignInWnd::Next)))
                    << "spaces count as a password";
                first->OnCtrlEvent(kEventSignInNext, 0);
            });
    Answer(
        walk, "invalid address", [first] { return first; }, 730, 755);
    walk.Do("sign in",
            [first]
            {
                // The processing page is made only when a login is sent, so a null pointer shows
                // that the address was refused before that.
                EXPECT_EQ(first->SignInProcessPage(), nullptr) << "nothing was sent";
                Type(first->Control(CSignInWnd::Mail), u"runner@example.org  ");
                Type(first->Control(CSignInWnd::Password), u"Pa55word");
                first->OnCtrlEvent(kEventSignInNext, 0);
            });
    // The box belongs to the processing page, which does not exist yet when this line runs, so the
    // lambda asks for it at the time of the step.
    Answer(
        walk, "wrong password", [first] { return first->SignInProcessPage(); }, 404, 751);
    walk.Wait("back on the sign-in page", [] { return TopIs<CSignInWnd>() != nullptr; })
        .Do("sign in again",
            [this, first]
            {
                // The trailing spaces stay in the box but are cut from what is sent: the login
                // checked below has none.
                EXPECT_EQ(TextOf(first->Control(CSignInWnd::Mail)), u"runner@example.org  ");
                // The processing page is kept after the failure, hidden behind the sign-in page,
                // with its close still greyed.
                EXPECT_FALSE(first->SignInProcessPage()->IsCloseEnabled());
                const std::vector<Json::Value> logins = Sent("/vrk/account");
                // One login, not two: the attempt with the leading space never reached the agent.
                ASSERT_EQ(logins.size(), 1u);
                EXPECT_EQ(Form(logins[0], "login"), "runner@example.org");
                EXPECT_EQ(Form(logins[0], "password"), "Pa55word");
                // Nothing is typed again, as the page kept both fields; this time the script
                // answers with error 10.
                first->OnCtrlEvent(kEventSignInNext, 0);
            })
        .Wait("Wi-Fi page scanned",
              [&wifi]
              {
                  // The condition is polled, so the pointer stays null until the Wi-Fi page is on
                  // top. The page starts its first scan without being asked, and the step waits
                  // until that has brought networks.
                  wifi = TopIs<CSetupWiFiWnd>();
                  return wifi && wifi->Networks().HasNetworks();
              })
        .Do("the networks",
            [this, &wifi, first, configured]
            {
                EXPECT_EQ(Sent("/vrk/adddevice").size(), 1u) << "the account had no device";
                // The pages hold one another in a chain, so the page on top must be the one that
                // the processing page made. The cast is needed because SignInProcessPage returns a
                // base type.
                auto* process = static_cast<CSignInProcessWnd*>(first->SignInProcessPage());
                EXPECT_EQ(wifi, process->SetupWiFiPage());
                const CWifiNetworkList& list = wifi->Networks();
                ASSERT_EQ(list.Networks().size(), 3u);
                // The expected images fit 214 plus twice the signal class, plus one for the chosen
                // row: class 1 gives 216, class 3 gives 220, and row 1 becomes 217 once it is
                // chosen below.
                EXPECT_EQ(list.SignalImage(1), 216u) << "-70 dBm, class 1";
                EXPECT_EQ(list.SignalImage(2), 220u) << "-95 dBm, class 3";
                // Exactly one of Next and Skip is enabled. Which one depends on whether the phone
                // was connected before this wizard, hence the value read before the walk.
                EXPECT_EQ(Enabled(wifi->Control(CSetupWiFiWnd::Next)), configured);
                EXPECT_NE(Enabled(wifi->Control(CSetupWiFiWnd::Skip)), configured);
                EXPECT_FALSE(Enabled(wifi->Control(CSetupWiFiWnd::Back)));
                EXPECT_FALSE(wifi->Control(CSetupWiFiWnd::Delete)->IsVisible());
                ChooseRow(wifi->Control(CSetupWiFiWnd::List), 0);
                EXPECT_EQ(list.Selected(), 0);
                // White text marks the chosen row; a row that is released goes back to black,
                // which is 0.
                EXPECT_EQ(list.RowTextColor(0), 0xFFFFFFu);
                EXPECT_FALSE(Enabled(wifi->Control(CSetupWiFiWnd::Key))) << "an open network";
                EXPECT_TRUE(Enabled(wifi->Control(CSetupWiFiWnd::Connect)));
                ChooseRow(wifi->Control(CSetupWiFiWnd::List), 1);
                EXPECT_EQ(list.Selected(), 1);
                EXPECT_EQ(list.RowTextColor(0), 0u) << "released";
                EXPECT_EQ(list.SignalImage(1), 217u) << "the chosen look";
                EXPECT_TRUE(Enabled(wifi->Control(CSetupWiFiWnd::Key)));
                EXPECT_FALSE(Enabled(wifi->Control(CSetupWiFiWnd::Connect))) << "no key yet";
                // Unlike the sign-in password, a key made of spaces only does not count as a key.
                Type(wifi->Control(CSetupWiFiWnd::Key), u"   ");
                wifi->OnCtrlEvent(kEventSetupKeyChanged, 0);
                EXPECT_FALSE(Enabled(wifi->Control(CSetupWiFiWnd::Connect)));
                Type(wifi->Control(CSetupWiFiWnd::Key), u"wep-key ");
                wifi->OnCtrlEvent(kEventSetupKeyChanged, 0);
                EXPECT_TRUE(Enabled(wifi->Control(CSetupWiFiWnd::Connect)));
                wifi->OnCtrlEvent(kEventSetupConnect, 0);
                // The box is emptied as soon as the connect starts, while the typed key travels
                // with the request; the refused request checked in the next step still carries it.
                EXPECT_TRUE(TextOf(wifi->Control(CSetupWiFiWnd::Key)).empty());
                EXPECT_FALSE(wifi->IsCloseEnabled()) << "busy";
            });
    Answer(
        walk, "refused", [&wifi] { return wifi; }, 694, 715);
    walk.Do("the WPA network",
            [this, &wifi]
            {
                const std::vector<Json::Value> connects = Sent("/vrk/wificonnect");
                ASSERT_EQ(connects.size(), 1u);
                EXPECT_EQ(Form(connects[0], "ssid"), "OldHome");
                // The key is sent exactly as typed, trailing space included, unlike the mail
                // address. A WEP network gets it in the field wep_key, the WPA network below in
                // shared_key.
                EXPECT_EQ(Form(connects[0], "wep_key"), "wep-key ");
                EXPECT_TRUE(Client()->WifiNetworks()[1].key.empty())
                    << "a refused key does not stay in the record";
                // A refused connect must not leave a connected mark on the row.
                EXPECT_EQ(wifi->Networks().ConnectedImage(1), 0u);
                ChooseRow(wifi->Control(CSetupWiFiWnd::List), 2);
                Type(wifi->Control(CSetupWiFiWnd::Key), u"wpa key");
                wifi->OnCtrlEvent(kEventSetupKeyChanged, 0);
                wifi->OnCtrlEvent(kEventSetupConnect, 0);
            })
        .Wait("connected", [&wifi] { return wifi->Networks().ConnectedImage(2) != 0; })
        .Do("go on",
            [this, &wifi, &scans]
            {
                const std::vector<Json::Value> connects = Sent("/vrk/wificonnect");
                // The second connect meets the script's lasting 200, so the index 1 below is the
                // WPA request.
                ASSERT_EQ(connects.size(), 2u);
                EXPECT_EQ(Form(connects[1], "shared_key"), "wpa key");
                EXPECT_EQ(Form(connects[1], "capability"), "WPA2-PSK-CCMP");
                EXPECT_EQ(wifi->Networks().ConnectedImage(2), 211u) << "the chosen look";
                // The key is wiped from the client's record after a success as well.
                EXPECT_TRUE(Client()->WifiNetworks()[2].key.empty());
                // The connected network cannot be connected again, and the phone now being
                // configured swaps Skip for Next whatever the state was at the start.
                EXPECT_FALSE(Enabled(wifi->Control(CSetupWiFiWnd::Connect)));
                EXPECT_TRUE(Enabled(wifi->Control(CSetupWiFiWnd::Next)));
                EXPECT_FALSE(Enabled(wifi->Control(CSetupWiFiWnd::Skip)));
                // Remembered before the page is left, so that the next visit can show that
                // returning started no scan.
                scans = wifi->ScansStarted();
                wifi->OnCtrlEvent(kEventSetupNext, 0);
            })
        .Wait("finish page", [] { return TopIs<CSetupFinishWnd>() != nullptr; })
        .Do("back", [] { TopIs<CSetupFinishWnd>()->OnCtrlEvent(kEventFinishBack, 0); })
        .Wait("Wi-Fi page again", [] { return TopIs<CSetupWiFiWnd>() != nullptr; })
        .Do("forward",
            [&wifi, &scans]
            {
                // Back shows the same page object again, so the pointer is still good and the list
                // still has its rows and marks.
                EXPECT_EQ(wifi->ScansStarted(), scans) << "back shows the page as it was";
                EXPECT_EQ(wifi->Networks().ConnectedImage(2), 211u);
                // Only an explicit scan renews the list. The script now answers with no networks,
                // as if the phone had been carried out of range.
                wifi->OnCtrlEvent(kEventSetupScan, 0);
            })
        .Wait("scanned again, out of range",
              [&wifi, &scans]
              {
                  // All three are needed: the higher count tells that the new scan has begun, the
                  // enabled close that it has ended, and the empty list what it brought. The close
                  // alone would also be enabled before the scan starts.
                  return wifi->ScansStarted() > scans && wifi->IsCloseEnabled() &&
                         !wifi->Networks().HasNetworks();
              })
        .Do("still configured",
            [&wifi]
            {
                EXPECT_TRUE(Enabled(wifi->Control(CSetupWiFiWnd::Next)))
                    << "no scan undoes a connect";
                EXPECT_FALSE(Enabled(wifi->Control(CSetupWiFiWnd::Skip)));
                wifi->OnCtrlEvent(kEventSetupNext, 0);
            })
        .Wait("finish page again", [] { return TopIs<CSetupFinishWnd>() != nullptr; })
        .Do("finish", [] { TopIs<CSetupFinishWnd>()->OnCtrlEvent(kEventFinish, 0); });
    // The whole walk runs inside this call, which returns 0 once the wizard has ended.
    EXPECT_EQ(first->Show(), 0);
    EXPECT_TRUE(walk.Done()) << "missed: " << walk.Missed();
    // Ending the wizard takes its pages out of the manager's list at once; the objects themselves
    // live until the first page is deleted below.
    EXPECT_TRUE(CQuillonWndManager::GetInstance()->Pages().empty());
    delete first;
    EXPECT_FALSE(CWndMgt::GetInstance()->HasWindowOfType(enumWndType_SetupWiFi))
        << "the first page deletes the chain";
    EXPECT_FALSE(CWndMgt::GetInstance()->HasWindowOfType(enumWndType_SignInProcess));
    EXPECT_TRUE(Client()->WifiNetworks().empty()) << "the Wi-Fi page's list goes with it";
}
// The sign-up page is tested in two halves: first what it refuses by itself without a request,
// then what the agent's answers do to it, up to the created account and the finish page.
TEST_F(FitnessWindows, SignUpChecksItsFieldsAndCreatesTheAccount)
{
    // The three creations get error 360 for an address already taken, a dropped connection and
    // then success. The account lists one device, so the wizard has no reason to add the phone,
    // and no reply for that is scripted.
    Script({Once(LoopbackHttpServer::Reply("/vrk/account", 200, "{\"error\":360}")),
            Once(Dropped("/vrk/account")),
            LoopbackHttpServer::Reply("/vrk/account", 200, "{\"error\":10}"),
            LoopbackHttpServer::Reply(
                "/vrk/devicelist", 200,
                "{\"device_list\":[{\"vorpen_email\":\"a@b.cd\",\"serial_no\":\"S1\","
                "\"imei\":\"I1\"}]}"),
            LoopbackHttpServer::Reply("/vrk/wifiscan", 200, ScanReply({}))});
    auto* first = new CSignInWnd(&m_main, &m_resources);
    CSignUpWnd* signUp = nullptr;
    // Fills the four fields and then sends a single event, upon which the page looks at all of
    // them together. The pointer is captured by reference because it is null until the sign-up
    // page appears.
    auto fill = [&signUp](const std::u16string& name, const std::u16string& mail,
                          const std::u16string& password, const std::u16string& confirm)
    {
        Type(signUp->Control(CSignUpWnd::Name), name);
        Type(signUp->Control(CSignUpWnd::Mail), mail);
        Type(signUp->Control(CSignUpWnd::Password), password);
        Type(signUp->Control(CSignUpWnd::Confirm), confirm);
        signUp->OnCtrlEvent(kEventSignUpConfirm, 0);
    };
    Walk walk(&EndWizard);
    walk.Wait("sign-in page", [] { return TopIs<CSignInWnd>() != nullptr; })
        .Do("create an account", [first] { first->OnCtrlEvent(kEventCreateAccount, 0); })
        .Wait("sign-up page", [&signUp] { return (signUp = TopIs<CSignUpWnd>()) != nullptr; })
        .Do("a name of spaces",
            [&]
            {
                EXPECT_EQ(signUp->PrevPage(), first);
                // The other three fields are good, so the name made of spaces is all that keeps
                // Next greyed.
                fill(u"   ", u"runner@example.org", u"secret", u"secret");
                EXPECT_FALSE(Enabled(signUp->Control(CSignUpWnd::Next)));
                signUp->OnCtrlEvent(kEventSignUpBack, 0);
            })
        .Wait("sign-in page again", [] { return TopIs<CSignInWnd>() != nullptr; })
        .Do("the same sign-up page", [first] { first->OnCtrlEvent(kEventCreateAccount, 0); })
        .Wait("sign-up page again", [&signUp] { return TopIs<CSignUpWnd>() == signUp; })
        .Do("fields kept",
            [&signUp] { EXPECT_EQ(TextOf(signUp->Control(CSignUpWnd::Name)), u"   "); });
    // Each check in its order; only the first that fails is told.
    const struct
    {
        const char16_t* mail;
        const char16_t* password;
        const char16_t* confirm;
        UINT caption;
        UINT message;
    } checks[] = {
        {u"runner@example", u"secret", u"secret", 730, 755},
        {u"runner@example.org", u"abcde", u"abcdf", 767, 766},
        {u"runner@example.org", u"Secret", u"secret", 757, 753},
    };
    // The second row fails twice over, with five characters and a differing confirmation, and has
    // to give the length message, so length is checked before equality. The third row differs only
    // in the case of one letter, so the comparison respects case.
    for (const auto& check : checks)
    {
        // The row is copied into the step, as the step runs in Show, long after this loop has
        // ended.
        walk.Do("check",
                [&, check]
                {
                    fill(u"Runner", check.mail, check.password, check.confirm);
                    // Next is enabled even for fields that will be refused: it asks only that they
                    // are filled, and the checks come with the press.
                    EXPECT_TRUE(Enabled(signUp->Control(CSignUpWnd::Next)));
                    signUp->OnCtrlEvent(kEventSignUpNext, 0);
                });
        Answer(
            walk, "refused field", [&signUp] { return signUp; }, check.caption, check.message);
    }
    walk.Do("six characters pass",
            [&]
            {
                // None of the three refused attempts may have reached the agent; the count of
                // requests further down relies on it.
                EXPECT_TRUE(Sent("/vrk/account").empty()) << "nothing was sent";
                // Exactly six characters, the shortest password shown to pass, after five were
                // refused. The trailing spaces of name and address must be gone from the texts and
                // the request checked later.
                fill(u"Runner  ", u"runner@example.org ", u"secret", u"secret");
                signUp->OnCtrlEvent(kEventSignUpNext, 0);
            });
    // From here on the box belongs to the processing page, since the agent's answer and not the
    // page's own check is the reason.
    Answer(
        walk, "address taken", [&signUp] { return signUp->SignUpProcessPage(); }, 757, 758);
    walk.Wait("back on the sign-up page", [&signUp] { return TopIs<CSignUpWnd>() == signUp; })
        .Do("again", [&signUp] { signUp->OnCtrlEvent(kEventSignUpNext, 0); });
    // A lost connection is told apart from a taken address by both caption and message.
    Answer(
        walk, "no answer", [&signUp] { return signUp->SignUpProcessPage(); }, 732, 752);
    walk.Wait("on the sign-up page once more", [&signUp] { return TopIs<CSignUpWnd>() == signUp; })
        .Do("a third time", [&signUp] { signUp->OnCtrlEvent(kEventSignUpNext, 0); })
        .Wait("account created", [] { return TopIs<CCreateFinishWnd>() != nullptr; })
        .Do("its texts",
            [this]
            {
                CCreateFinishWnd* created = TopIs<CCreateFinishWnd>();
                // The name is shown without the two spaces typed after it, and the password only
                // as stars.
                EXPECT_EQ(TextOf(created->Control(CCreateFinishWnd::Title)), u"Welcome, Runner!");
                EXPECT_EQ(TextOf(created->Control(CCreateFinishWnd::NameValue)), u"Runner");
                EXPECT_EQ(TextOf(created->Control(CCreateFinishWnd::MailValue)),
                          u"runner@example.org");
                EXPECT_EQ(TextOf(created->Control(CCreateFinishWnd::PasswordValue)), u"******");
                // A backward search from position 0 can match only at the start, so a result of 0
                // means that the text begins with the bullet.
                EXPECT_EQ(
                    TextOf(created->Control(CCreateFinishWnd::FirstBullet)).rfind(u"\u2022 ", 0),
                    0u);
                const std::vector<Json::Value> sent = Sent("/vrk/account");
                // The taken address, the dropped connection and the success make three requests;
                // the dropped one was recorded as well. Index 2 is the one that created the
                // account.
                ASSERT_EQ(sent.size(), 3u);
                EXPECT_EQ(Form(sent[2], "c"), "3");
                EXPECT_EQ(Form(sent[2], "login"), "runner@example.org");
                EXPECT_EQ(Form(sent[2], "password"), "secret");
                // Form gives this text for a field that the request does not have.
                EXPECT_EQ(Form(sent[2], "name"), "<absent>") << "the display name stays here";
                EXPECT_TRUE(Sent("/vrk/adddevice").empty()) << "the account lists a device";
                created->OnCtrlEvent(kEventCreatedNext, 0);
            })
        .Wait("Wi-Fi page with no network",
              [] { return TopIs<CSetupWiFiWnd>() && TopIs<CSetupWiFiWnd>()->IsCloseEnabled(); })
        .Do("skip",
            []
            {
                CSetupWiFiWnd* wifi = TopIs<CSetupWiFiWnd>();
                // With an empty list there is no network to connect to, so the key and its label
                // are greyed along with Connect.
                for (int ctrl :
                     {CSetupWiFiWnd::Connect, CSetupWiFiWnd::Key, CSetupWiFiWnd::KeyLabel})
                {
                    EXPECT_FALSE(Enabled(wifi->Control(ctrl))) << ctrl;
                }
                // Next once the phone was ever connected (a case before may have).
                const bool configured = Client()->IsWifiConfigured();
                EXPECT_EQ(Enabled(wifi->Control(CSetupWiFiWnd::Next)), configured);
                EXPECT_NE(Enabled(wifi->Control(CSetupWiFiWnd::Skip)), configured);
                // Only one of the two buttons is enabled, so the step has to send the event of
                // that one to reach the finish page.
                wifi->OnCtrlEvent(configured ? kEventSetupNext : kEventSetupSkip, 0);
            })
        .Wait("finish page", [] { return TopIs<CSetupFinishWnd>() != nullptr; })
        .Do("the site", [] { TopIs<CSetupFinishWnd>()->OnCtrlEvent(kEventFinishLink, 0); })
        .Do("finish", [] { TopIs<CSetupFinishWnd>()->OnCtrlEvent(kEventFinish, 0); });
    EXPECT_EQ(first->Show(), 0);
    EXPECT_TRUE(walk.Done()) << "missed: " << walk.Missed();
    // The link was used once and the wizard stayed open after it, as the walk still had to press
    // Finish.
    EXPECT_EQ(Opened(), "https://stridex.corvana.com/\n");
    delete first;
}

// The account already has two devices, so the wizard stops at the replace page instead of adding
// the phone. The first request is refused and the second must be for the same device.
TEST_F(FitnessWindows, ReplacingADeviceShowsAFailedRequestAndTriesAgain)
{
    Script({LoopbackHttpServer::Reply("/vrk/account", 200, "{\"error\":10}"),
            LoopbackHttpServer::Reply(
                "/vrk/devicelist", 200,
                "{\"device_list\":[{\"vorpen_email\":\"a@b.cd\",\"serial_no\":\"S1\","
                "\"imei\":\"I1\"},{\"vorpen_email\":\"e@f.gh\",\"serial_no\":\"S2\","
                "\"imei\":\"I2\"}]}"),
            Once(LoopbackHttpServer::Reply("/vrk/replacedevice", 403, "")),
            LoopbackHttpServer::Reply("/vrk/replacedevice", 200, ""),
            LoopbackHttpServer::Reply("/vrk/wifiscan", 200, ScanReply(kNetworks))});
    auto* first = new CSignInWnd(&m_main, &m_resources);
    CReplaceIDWnd* replace = nullptr;
    Walk walk(&EndWizard);
    // SignIn records the steps for the first page and returns the walk, so the steps of this test
    // are chained straight onto it.
    SignIn(walk, first)
        .Wait("replace page", [&replace] { return (replace = TopIs<CReplaceIDWnd>()) != nullptr; })
        .Do("replace the second device",
            [&replace, first]
            {
                EXPECT_EQ(replace->PrevPage(), first);
                // The text is built from the serial numbers of the device list, in the order of
                // the reply.
                EXPECT_EQ(TextOf(replace->Control(CReplaceIDWnd::Explanation)),
                          u"The account's devices by serial number, S1, S2.");
                EXPECT_FALSE(replace->Control(CReplaceIDWnd::Hidden)->IsVisible());
                // Next is enabled from the start because the page opens with adding as its choice;
                // the list of devices is usable only after the replace option is taken.
                EXPECT_TRUE(Enabled(replace->Control(CReplaceIDWnd::Next)));
                EXPECT_FALSE(Enabled(replace->Control(CReplaceIDWnd::Devices)));
                // The click changes the option button itself, and the event after it tells the
                // page of the choice.
                SendMessageW(replace->Control(CReplaceIDWnd::ReplaceOption)->GetSafeHwnd(),
                             BM_CLICK, 0, 0);
                replace->OnCtrlEvent(kEventReplaceReplace, 0);
                EXPECT_TRUE(Enabled(replace->Control(CReplaceIDWnd::Devices)));
                // Two rows are chosen in turn to show that the last one counts. Rows start at 0,
                // so 1 is the device with the serial number S2.
                ChooseRow(replace->Control(CReplaceIDWnd::Devices), 0);
                ChooseRow(replace->Control(CReplaceIDWnd::Devices), 1);
                EXPECT_EQ(replace->SelectedDevice(), 1);
                replace->OnCtrlEvent(kEventReplaceNext, 0);
            });
    // The caption is the one used for a failed add, but the message is another: 3903 here, 3902
    // there.
    Answer(
        walk, "not replaced", [&replace] { return replace->ReplaceProcessPage(); }, 3901, 3903);
    walk.Wait("back on the replace page", [&replace] { return TopIs<CReplaceIDWnd>() == replace; })
        .Do("again", [&replace] { replace->OnCtrlEvent(kEventReplaceNext, 0); })
        .Wait("Wi-Fi page", [] { return TopIs<CSetupWiFiWnd>() != nullptr; })
        .Do("the requests, then close",
            [this]
            {
                const std::vector<Json::Value> sent = Sent("/vrk/replacedevice");
                ASSERT_EQ(sent.size(), 2u);
                // The login sent is the address listed with the chosen device, not the one used to
                // sign in. That it is still the second device shows that the page kept its choice
                // after the failure.
                EXPECT_EQ(Form(sent[1], "login"), "e@f.gh");
                EXPECT_TRUE(Sent("/vrk/adddevice").empty());
                // The close is posted rather than sent, so this step returns before the page
                // handles it.
                PostMessageW(TopIs<CSetupWiFiWnd>()->GetSafeHwnd(), WM_CLOSE, 0, 0);
            });
    EXPECT_EQ(first->Show(), 0) << "the Wi-Fi page closes the wizard without asking";
    EXPECT_TRUE(walk.Done()) << "missed: " << walk.Missed();
    delete first;
}

// The same failed add is met from both pages that can start it: first from the sign-in, then from
// a replace page that opens the wizard itself.
TEST_F(FitnessWindows, AFailedAddShowsItselfInsteadOfGoingOn)
{
    Script({LoopbackHttpServer::Reply("/vrk/account", 200, "{\"error\":10}"),
            LoopbackHttpServer::Reply("/vrk/devicelist", 200, "{\"device_list\":[]}"),
            LoopbackHttpServer::Reply("/vrk/adddevice", 200, "{\"error\":3}")});
    auto* first = new CSignInWnd(&m_main, &m_resources);
    Walk walk(&EndWizard);
    SignIn(walk, first);
    // The login itself succeeded; it is the add following it that gets error 3, and the box still
    // appears on the processing page.
    Answer(
        walk, "not added", [first] { return first->SignInProcessPage(); }, 3901, 3902);
    walk.Wait("back on the sign-in page", [] { return TopIs<CSignInWnd>() != nullptr; })
        .Do("no Wi-Fi page",
            [first]
            {
                auto* process = static_cast<CSignInProcessWnd*>(first->SignInProcessPage());
                // The Wi-Fi page is made only after a successful add, so the pointer has to be
                // null still.
                EXPECT_EQ(process->SetupWiFiPage(), nullptr);
                // The sign-in page would stay open for another attempt, so the step ends the
                // wizard to let Show return.
                EndWizard();
            });
    EXPECT_EQ(first->Show(), 0);
    EXPECT_TRUE(walk.Done()) << "missed: " << walk.Missed();
    delete first;

    // Opened at the replace page (the phone's account lists devices): adding fails the same way.
    Script({LoopbackHttpServer::Reply("/vrk/adddevice", 200, "{\"error\":3}")});
    // Here the replace page is the first page, so the test shows and deletes it itself. Its option
    // is left alone, and Next then asks to add the phone.
    auto* replace = new CReplaceIDWnd(&m_main, &m_resources);
    // The first walk is finished, so the second wizard gets a walk of its own.
    Walk again(&EndWizard);
    again.Wait("replace page", [] { return TopIs<CReplaceIDWnd>() != nullptr; })
        .Do("add", [replace] { replace->OnCtrlEvent(kEventReplaceNext, 0); });
    Answer(
        again, "not added", [replace] { return replace->ReplaceProcessPage(); }, 3901, 3902);
    again.Wait("back on the replace page", [replace] { return TopIs<CReplaceIDWnd>() == replace; })
        .Do("end", [] { EndWizard(); });
    EXPECT_EQ(replace->Show(), 0);
    EXPECT_TRUE(again.Done()) << "missed: " << again.Missed();
    delete replace;
}

// The account exists once it was created: after the add failed, another
// attempt for the same login and password only adds the phone, while a
// changed address asks for an account of its own.
TEST_F(FitnessWindows, AfterTheAccountWasCreatedAFailedAddIsTriedAgainAlone)
{
    // Creating an account would succeed any number of times with this script, so a needless second
    // creation would raise no message; only the counts of requests reveal it. The adds fail with
    // error 3, then with a 500, and then succeed.
    Script({LoopbackHttpServer::Reply("/vrk/account", 200, "{\"error\":10}"),
            LoopbackHttpServer::Reply("/vrk/devicelist", 200, "{\"device_list\":[]}"),
            Once(LoopbackHttpServer::Reply("/vrk/adddevice", 200, "{\"error\":3}")),
            Once(LoopbackHttpServer::Reply("/vrk/adddevice", 500, "")),
            LoopbackHttpServer::Reply("/vrk/adddevice", 200, "{\"error\":10}")});
    auto* first = new CSignInWnd(&m_main, &m_resources);
    CSignUpWnd* signUp = nullptr;
    // Asked for at each box, since the processing page exists only after Next was pressed.
    const auto process = [&signUp] { return signUp->SignUpProcessPage(); };
    // Signs up with the same name and password each time, so the address is the only thing that
    // can make it another account.
    const auto next = [&signUp](const std::u16string& mail)
    {
        Type(signUp->Control(CSignUpWnd::Name), u"Runner");
        Type(signUp->Control(CSignUpWnd::Mail), mail);
        Type(signUp->Control(CSignUpWnd::Password), u"secret");
        Type(signUp->Control(CSignUpWnd::Confirm), u"secret");
        signUp->OnCtrlEvent(kEventSignUpConfirm, 0);
        signUp->OnCtrlEvent(kEventSignUpNext, 0);
    };
    Walk walk(&EndWizard);
    walk.Wait("sign-in page", [] { return TopIs<CSignInWnd>() != nullptr; })
        .Do("create an account", [first] { first->OnCtrlEvent(kEventCreateAccount, 0); })
        .Wait("sign-up page", [&signUp] { return (signUp = TopIs<CSignUpWnd>()) != nullptr; })
        .Do("sign up", [&next] { next(u"runner@example.org"); });
    Answer(walk, "not added", process, 3901, 3902);
    walk.Wait("back on the sign-up page", [&signUp] { return TopIs<CSignUpWnd>() == signUp; })
        .Do("the same account again",
            [this, &signUp, &next]
            {
                // One creation and one add were sent, and the page telling of the created account
                // must not exist before the phone was added.
                EXPECT_EQ(Sent("/vrk/account").size(), 1u);
                EXPECT_EQ(Sent("/vrk/adddevice").size(), 1u);
                EXPECT_EQ(static_cast<CSignUpProcessWnd*>(signUp->SignUpProcessPage())
                              ->CreateFinishPage(),
                          nullptr);
                // The trailing space is deliberate: the address is compared without it, so this
                // still counts as the same account.
                next(u"runner@example.org ");
            });
    // An HTTP failure of the add is told with the same caption and message as an error in its
    // reply.
    Answer(walk, "not added again", process, 3901, 3902);
    walk.Wait("on the sign-up page once more", [&signUp] { return TopIs<CSignUpWnd>() == signUp; })
        .Do("another address",
            [this, &next]
            {
                EXPECT_EQ(Sent("/vrk/account").size(), 1u) << "the account was not made twice";
                // The second attempt sent just one more add. The other address, given next, has to
                // cause both a creation and an add.
                EXPECT_EQ(Sent("/vrk/adddevice").size(), 2u);
                next(u"other@example.org");
            })
        .Wait("account created", [] { return TopIs<CCreateFinishWnd>() != nullptr; })
        .Do("its address",
            [this]
            {
                const std::vector<Json::Value> accounts = Sent("/vrk/account");
                ASSERT_EQ(accounts.size(), 2u);
                EXPECT_EQ(Form(accounts[1], "login"), "other@example.org");
                // Two failed adds and the one that succeeded after the second account was created.
                EXPECT_EQ(Sent("/vrk/adddevice").size(), 3u);
                EXPECT_EQ(TextOf(TopIs<CCreateFinishWnd>()->Control(CCreateFinishWnd::MailValue)),
                          u"other@example.org");
            })
        .Do("end", [] { EndWizard(); });
    EXPECT_EQ(first->Show(), 0);
    EXPECT_TRUE(walk.Done()) << "missed: " << walk.Missed();
    delete first;
}

// The login's result is made to arrive before the page has a window, by starting the request first
// and showing the page later. It must be kept until then and told as usual.
TEST_F(FitnessWindows, AResultBeforeThePagesWindowStillReachesIt)
{
    Script({LoopbackHttpServer::Reply("/vrk/account", 200, "{\"error\":40}")});
    auto* page = new CSignInProcessWnd(&m_main, &m_resources);
    // The display name is left empty, as a sign-in has none; the address and the password follow
    // it.
    AccountCredentials who{u"", u"runner@example.org", u"pw"};
    // This already starts the login, although the page has not been shown.
    page->SetPageData(&who);
    // Waits up to two seconds, 200 times 10 milliseconds, for the request to reach the agent. The
    // loop sleeps without handling messages, so a result posted to this thread stays in its queue.
    for (int i = 0; i < 200 && Sent("/vrk/account").empty(); ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the worker has posted
    Walk walk(&EndWizard);
    // The box can appear only once Show runs below, and it must be the same one that a wrong
    // password gives in the ordinary order.
    Answer(
        walk, "the result", [page] { return page; }, 404, 751);
    // After the message the page hides itself as it would to go back. There is no page before it
    // here, so the walk has to end the wizard.
    walk.Wait("gone back", [page] { return !Visible(page); }).Do("end", [] { EndWizard(); });
    EXPECT_EQ(page->Show(), 0);
    EXPECT_TRUE(walk.Done()) << "missed: " << walk.Missed();
    delete page;
}
} // namespace
