// The fitness device's windows on the offscreen display against a loopback
// agent scripted with the device's answers: the wizard walked through every
// page forwards and back (sign-in failures, sign-up checks, replacing a
// device, a network of each security kind), closing on every page, the
// Wi-Fi window's scan, connect and delete, and the web-site prompt.

#include "app/settings/ConfigurationProvider.h"
#include "app/settings/tests/settings_fixture.h"
#include "app/ui/controls/CNButton.h"
#include "app/ui/controls/CNEdit.h"
#include "app/ui/controls/CNStatic.h"
#include "app/ui/ownerdrawn/CGridCtrl.h"
#include "app/ui/ownerdrawn/IControl.h"
#include "app/ui/windows/CMsgBoxWnd.h"
#include "app/windows/fitness/COpenStridexWnd.h"
#include "app/windows/fitness/CWiFiSettingWnd.h"
#include "app/windows/fitness/WizardPages.h"
#include "app/windows/frame/tests/recording_main_window.h"
#include "platform/base/text.h"
#include "platform/ui/controls/button.h"
#include "testing/net/loopback_http_server.h"
#include "testing/net/phone_services.h"

#include <deque>
#include <fstream>

namespace
{
using corvana::testing::LoopbackHttpServer;
using namespace platform::ui;

std::string Form(const Json::Value& request, const std::string& name)
{
    for (const Json::Value& pair : request["form"])
    {
        if (pair[0].asString() == name)
        {
            return pair[1].asString();
        }
    }
    return "<absent>";
}

Json::Value Once(Json::Value rule)
{
    rule["times"] = 1;
    return rule;
}

// A scan reply: each list by column, as the agent sends it.
std::string ScanReply(const std::vector<std::tuple<std::string, std::string, int>>& networks,
                      const std::vector<std::pair<std::string, int>>& saved = {})
{
    Json::Value reply(Json::objectValue);
    for (std::size_t i = 0; i < networks.size(); ++i)
    {
        const auto index = static_cast<Json::ArrayIndex>(i);
        reply["WifiScan"]["SSID"][index] = std::get<0>(networks[i]);
        reply["WifiScan"]["capability"][index] = std::get<1>(networks[i]);
        reply["WifiScan"]["level"][index] = std::get<2>(networks[i]);
    }
    for (std::size_t i = 0; i < saved.size(); ++i)
    {
        const auto index = static_cast<Json::ArrayIndex>(i);
        reply["WifiConf"]["SSID"][index] = "\"" + saved[i].first + "\"";
        reply["WifiConf"]["NID"][index] = saved[i].second;
    }
    return Json::writeString(Json::StreamWriterBuilder(), reply);
}

// A network of each security kind: open, WEP and WPA.
const std::vector<std::tuple<std::string, std::string, int>> kNetworks = {
    {"Cafe", "", -60},
    {"OldHome", "[WEP][ESS]", -70},
    {"HomeNet", "[WPA2-PSK-CCMP][WPS][ESS]", -95},
};

// What the test does inside the windows' loops: a step waits for its
// condition, then the next one runs; an action that opens a modal box
// returns only when the box has ended, while the following steps go on
// inside the box's loop. A walk that misses a step ends every window.
class Walk
{
public:
    explicit Walk(std::function<void()> endAll) : m_endAll(std::move(endAll))
    {
        Current() = this;
        m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        m_timer = SetTimer(nullptr, 0, 15, [](HWND, UINT, UINT_PTR, DWORD) { Current()->Tick(); });
    }
    ~Walk()
    {
        KillTimer(nullptr, m_timer);
        Current() = nullptr;
    }
    Walk& Wait(std::string name, std::function<bool()> condition)
    {
        m_steps.push_back({std::move(name), std::move(condition), true});
        return *this;
    }
    Walk& Do(std::string name, std::function<void()> action)
    {
        m_steps.push_back({std::move(name),
                           [action = std::move(action)]
                           {
                               action();
                               return true;
                           },
                           false});
        return *this;
    }
    bool Done() const { return m_steps.empty() && m_missed.empty(); }
    const std::string& Missed() const { return m_missed; }

private:
    struct Step
    {
        std::string name;
        std::function<bool()> run;
        bool bWait;
    };
    static Walk*& Current()
    {
        static Walk* walk = nullptr;
        return walk;
    }
    void Tick()
    {
        if (m_steps.empty() || !m_missed.empty())
        {
            return;
        }
        if (std::chrono::steady_clock::now() > m_deadline)
        {
            m_missed = m_steps.front().name;
            m_steps.clear();
            m_endAll();
            return;
        }
        Step step = m_steps.front();
        if (!step.bWait)
        {
            m_steps.pop_front();
            step.run();
        }
        else if (step.run())
        {
            m_steps.pop_front();
        }
    }

    std::function<void()> m_endAll;
    std::deque<Step> m_steps;
    std::string m_missed;
    std::chrono::steady_clock::time_point m_deadline;
    UINT_PTR m_timer = 0;
};

bool Enabled(CBaseControl* ctrl)
{
    return ctrl && IsWindowEnabled(ctrl->GetSafeHwnd());
}

bool Visible(CQuillonWnd* wnd)
{
    return wnd && wnd->GetSafeHwnd() && IsWindowVisible(wnd->GetSafeHwnd());
}

void Type(CBaseControl* edit, const std::u16string& text)
{
    std::u16string copy = text;
    ::CtrlText value{copy.data(), static_cast<INT>(copy.size())};
    ASSERT_NE(edit, nullptr);
    static_cast<void>(edit->SetProperty(enumEditProp_Text, &value, 0));
}

std::u16string TextOf(CBaseControl* ctrl)
{
    return ctrl ? GetWindowTextString(ctrl->GetSafeHwnd()) : std::u16string();
}

// Chooses a row of a grid as a click does.
void ChooseRow(CBaseControl* grid, int row)
{
    GridCellData select{row, 0, 0, 0};
    static_cast<void>(grid->SetProperty(kGridSelectRow, &select, 0));
}

class FitnessWindows : public toolkit::testing::WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        CQuillonWrapper::SetIPAddressSource(
            [] { return std::u16string(corvana::testing::PhoneServices::Address()); });
        Script({LoopbackHttpServer::Reply("/vrk/devicestate?c=2", 200, "{\"state\":\"0\"}")});
        Client()->GetDeviceState();
        Client()->ClearWifiList();
        ASSERT_TRUE(m_main.Open());
        // A recording opener stands in for the desktop's.
        m_opened = m_root.Root() / "opened.txt";
        const std::filesystem::path script = m_root.Root() / "opener.sh";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" << m_opened.string()
                              << "\"\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        setenv("CORVANA_OPENER", script.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("CORVANA_OPENER");
        CQuillonWrapper::SetIPAddressSource({});
        WindowTest::TearDown();
    }

    static CQuillonWrapper* Client() { return CQuillonWrapper::GetInstance(); }

    void Script(std::vector<Json::Value> rules)
    {
        Json::Value list(Json::arrayValue);
        for (Json::Value& rule : rules)
        {
            list.append(rule);
        }
        m_agent.Reset();
        m_agent.Script(list);
    }
    // The requests to a path, in order.
    std::vector<Json::Value> Sent(const std::string& path)
    {
        std::vector<Json::Value> found;
        for (const Json::Value& request : m_agent.Requests())
        {
            if (request["target"].asString() == path)
            {
                found.push_back(request);
            }
        }
        return found;
    }

    // The page on top: the last listed page that shows.
    static CQuillonWndBase* Top()
    {
        const auto& pages = CQuillonWndManager::GetInstance()->Pages();
        for (auto it = pages.rbegin(); it != pages.rend(); ++it)
        {
            if (Visible(*it))
            {
                return *it;
            }
        }
        return nullptr;
    }
    template <class Page>
    static Page* TopIs()
    {
        return dynamic_cast<Page*>(Top());
    }
    // Every page, its box first.
    static void EndWizard()
    {
        for (CQuillonWndBase* page : CQuillonWndManager::GetInstance()->Pages())
        {
            if (CMsgBoxWnd* box = page->OpenMessageBox())
            {
                box->EndDialog(0);
            }
        }
        CQuillonWndManager::GetInstance()->EndAll();
    }
    // Waits for a box on the page with these ids, then answers it.
    static void Answer(Walk& walk, const std::string& name, std::function<CQuillonWnd*()> page,
                       UINT caption, UINT message, DWORD event = kEventMsgBoxOk)
    {
        walk.Wait(name,
                  [page, caption, message]
                  {
                      CQuillonWnd* wnd = page();
                      return wnd && wnd->OpenMessageBox() &&
                             wnd->OpenMessageBox()->IsInitialised() &&
                             wnd->LastMessage() == std::pair<UINT, UINT>(caption, message);
                  })
            .Do(name + " answered",
                [page, event] { page()->OpenMessageBox()->OnCtrlEvent(event, 0); });
    }

    std::string Opened()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::ifstream in(m_opened);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A walk's first steps: the sign-in page shown, an account typed into it
    // and its Next pressed, by the button or by Return.
    static Walk& SignIn(Walk& walk, CSignInWnd* first, bool byReturn = false)
    {
        return walk.Wait("sign-in page", [] { return TopIs<CSignInWnd>() != nullptr; })
            .Do("sign in",
                [first, byReturn]
                {
                    Type(first->Control(CSignInWnd::Mail), u"runner@example.org");
                    Type(first->Control(CSignInWnd::Password), u"pw");
                    if (byReturn)
                    {
                        PressKey(VK_RETURN);
                    }
                    else
                    {
                        first->OnCtrlEvent(kEventSignInNext, 0);
                    }
                });
    }
    static Json::Value Dropped(const std::string& path)
    {
        Json::Value rule = LoopbackHttpServer::Reply(path, 200, "");
        rule["drop"] = true;
        return rule;
    }

    // The simulated phone's fitness agent, scripted by each test.
    corvana::testing::PhoneServices m_phone{corvana::testing::PhoneServices::kAgent};
    LoopbackHttpServer& m_agent = m_phone.Agent();
    feature_windows_test::RecordingMainWnd m_main;
    std::filesystem::path m_opened;
};

TEST_F(FitnessWindows, SignInFailsThenSetsUpWiFiOfEachSecurityKindAndFinishes)
{
    Script({Once(LoopbackHttpServer::Reply("/vrk/account", 200, "{\"error\":40}")),
            LoopbackHttpServer::Reply("/vrk/account", 200, "{\"error\":10}"),
            LoopbackHttpServer::Reply("/vrk/devicelist", 200, "{\"device_list\":[]}"),
            LoopbackHttpServer::Reply("/vrk/adddevice", 200, "{\"error\":10}"),
            Once(LoopbackHttpServer::Reply("/vrk/wifiscan", 200, ScanReply(kNetworks))),
            LoopbackHttpServer::Reply("/vrk/wifiscan", 200, ScanReply({})),
            Once(LoopbackHttpServer::Reply("/vrk/wificonnect", 500, "")),
            LoopbackHttpServer::Reply("/vrk/wificonnect", 200, "")});
    auto* first = new CSignInWnd(&m_main, &m_resources);
    CSetupWiFiWnd* wifi = nullptr;
    int scans = 0;
    // The client's flag outlives a wizard: a case before may have connected.
    const bool configured = Client()->IsWifiConfigured();
    Walk walk(&EndWizard);
    walk.Wait("sign-in page", [] { return TopIs<CSignInWnd>() != nullptr; })
        .Do("leading space",
            [first]
            {
                EXPECT_FALSE(Enabled(first->Control(CSignInWnd::Next)));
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
                EXPECT_EQ(first->SignInProcessPage(), nullptr) << "nothing was sent";
                Type(first->Control(CSignInWnd::Mail), u"runner@example.org  ");
                Type(first->Control(CSignInWnd::Password), u"Pa55word");
                first->OnCtrlEvent(kEventSignInNext, 0);
            });
    Answer(
        walk, "wrong password", [first] { return first->SignInProcessPage(); }, 404, 751);
    walk.Wait("back on the sign-in page", [] { return TopIs<CSignInWnd>() != nullptr; })
        .Do("sign in again",
            [this, first]
            {
                EXPECT_EQ(TextOf(first->Control(CSignInWnd::Mail)), u"runner@example.org  ");
                EXPECT_FALSE(first->SignInProcessPage()->IsCloseEnabled());
                const std::vector<Json::Value> logins = Sent("/vrk/account");
                ASSERT_EQ(logins.size(), 1u);
                EXPECT_EQ(Form(logins[0], "login"), "runner@example.org");
                EXPECT_EQ(Form(logins[0], "password"), "Pa55word");
                first->OnCtrlEvent(kEventSignInNext, 0);
            })
        .Wait("Wi-Fi page scanned",
              [&wifi]
              {
                  wifi = TopIs<CSetupWiFiWnd>();
                  return wifi && wifi->Networks().HasNetworks();
              })
        .Do("the networks",
            [this, &wifi, first, configured]
            {
                EXPECT_EQ(Sent("/vrk/adddevice").size(), 1u) << "the account had no device";
                auto* process = static_cast<CSignInProcessWnd*>(first->SignInProcessPage());
                EXPECT_EQ(wifi, process->SetupWiFiPage());
                const CWifiNetworkList& list = wifi->Networks();
                ASSERT_EQ(list.Networks().size(), 3u);
                EXPECT_EQ(list.SignalImage(1), 216u) << "-70 dBm, class 1";
                EXPECT_EQ(list.SignalImage(2), 220u) << "-95 dBm, class 3";
                EXPECT_EQ(Enabled(wifi->Control(CSetupWiFiWnd::Next)), configured);
                EXPECT_NE(Enabled(wifi->Control(CSetupWiFiWnd::Skip)), configured);
                EXPECT_FALSE(Enabled(wifi->Control(CSetupWiFiWnd::Back)));
                EXPECT_FALSE(wifi->Control(CSetupWiFiWnd::Delete)->IsVisible());
                ChooseRow(wifi->Control(CSetupWiFiWnd::List), 0);
                EXPECT_EQ(list.Selected(), 0);
                EXPECT_EQ(list.RowTextColor(0), 0xFFFFFFu);
                EXPECT_FALSE(Enabled(wifi->Control(CSetupWiFiWnd::Key))) << "an open network";
                EXPECT_TRUE(Enabled(wifi->Control(CSetupWiFiWnd::Connect)));
                ChooseRow(wifi->Control(CSetupWiFiWnd::List), 1);
                EXPECT_EQ(list.Selected(), 1);
                EXPECT_EQ(list.RowTextColor(0), 0u) << "released";
                EXPECT_EQ(list.SignalImage(1), 217u) << "the chosen look";
                EXPECT_TRUE(Enabled(wifi->Control(CSetupWiFiWnd::Key)));
                EXPECT_FALSE(Enabled(wifi->Control(CSetupWiFiWnd::Connect))) << "no key yet";
                Type(wifi->Control(CSetupWiFiWnd::Key), u"   ");
                wifi->OnCtrlEvent(kEventSetupKeyChanged, 0);
                EXPECT_FALSE(Enabled(wifi->Control(CSetupWiFiWnd::Connect)));
                Type(wifi->Control(CSetupWiFiWnd::Key), u"wep-key ");
                wifi->OnCtrlEvent(kEventSetupKeyChanged, 0);
                EXPECT_TRUE(Enabled(wifi->Control(CSetupWiFiWnd::Connect)));
                wifi->OnCtrlEvent(kEventSetupConnect, 0);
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
                EXPECT_EQ(Form(connects[0], "wep_key"), "wep-key ");
                EXPECT_TRUE(Client()->WifiNetworks()[1].key.empty())
                    << "a refused key does not stay in the record";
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
                ASSERT_EQ(connects.size(), 2u);
                EXPECT_EQ(Form(connects[1], "shared_key"), "wpa key");
                EXPECT_EQ(Form(connects[1], "capability"), "WPA2-PSK-CCMP");
                EXPECT_EQ(wifi->Networks().ConnectedImage(2), 211u) << "the chosen look";
                EXPECT_TRUE(Client()->WifiNetworks()[2].key.empty());
                EXPECT_FALSE(Enabled(wifi->Control(CSetupWiFiWnd::Connect)));
                EXPECT_TRUE(Enabled(wifi->Control(CSetupWiFiWnd::Next)));
                EXPECT_FALSE(Enabled(wifi->Control(CSetupWiFiWnd::Skip)));
                scans = wifi->ScansStarted();
                wifi->OnCtrlEvent(kEventSetupNext, 0);
            })
        .Wait("finish page", [] { return TopIs<CSetupFinishWnd>() != nullptr; })
        .Do("back", [] { TopIs<CSetupFinishWnd>()->OnCtrlEvent(kEventFinishBack, 0); })
        .Wait("Wi-Fi page again", [] { return TopIs<CSetupWiFiWnd>() != nullptr; })
        .Do("forward",
            [&wifi, &scans]
            {
                EXPECT_EQ(wifi->ScansStarted(), scans) << "back shows the page as it was";
                EXPECT_EQ(wifi->Networks().ConnectedImage(2), 211u);
                wifi->OnCtrlEvent(kEventSetupScan, 0);
            })
        .Wait("scanned again, out of range",
              [&wifi, &scans]
              {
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
    EXPECT_EQ(first->Show(), 0);
    EXPECT_TRUE(walk.Done()) << "missed: " << walk.Missed();
    EXPECT_TRUE(CQuillonWndManager::GetInstance()->Pages().empty());
    delete first;
    EXPECT_FALSE(CWndMgt::GetInstance()->HasWindowOfType(enumWndType_SetupWiFi))
        << "the first page deletes the chain";
    EXPECT_FALSE(CWndMgt::GetInstance()->HasWindowOfType(enumWndType_SignInProcess));
    EXPECT_TRUE(Client()->WifiNetworks().empty()) << "the Wi-Fi page's list goes with it";
}
TEST_F(FitnessWindows, SignUpChecksItsFieldsAndCreatesTheAccount)
{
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
    for (const auto& check : checks)
    {
        walk.Do("check",
                [&, check]
                {
                    fill(u"Runner", check.mail, check.password, check.confirm);
                    EXPECT_TRUE(Enabled(signUp->Control(CSignUpWnd::Next)));
                    signUp->OnCtrlEvent(kEventSignUpNext, 0);
                });
        Answer(
            walk, "refused field", [&signUp] { return signUp; }, check.caption, check.message);
    }
    walk.Do("six characters pass",
            [&]
            {
                EXPECT_TRUE(Sent("/vrk/account").empty()) << "nothing was sent";
                fill(u"Runner  ", u"runner@example.org ", u"secret", u"secret");
                signUp->OnCtrlEvent(kEventSignUpNext, 0);
            });
    Answer(
        walk, "address taken", [&signUp] { return signUp->SignUpProcessPage(); }, 757, 758);
    walk.Wait("back on the sign-up page", [&signUp] { return TopIs<CSignUpWnd>() == signUp; })
        .Do("again", [&signUp] { signUp->OnCtrlEvent(kEventSignUpNext, 0); });
    Answer(
        walk, "no answer", [&signUp] { return signUp->SignUpProcessPage(); }, 732, 752);
    walk.Wait("on the sign-up page once more", [&signUp] { return TopIs<CSignUpWnd>() == signUp; })
        .Do("a third time", [&signUp] { signUp->OnCtrlEvent(kEventSignUpNext, 0); })
        .Wait("account created", [] { return TopIs<CCreateFinishWnd>() != nullptr; })
        .Do("its texts",
            [this]
            {
                CCreateFinishWnd* created = TopIs<CCreateFinishWnd>();
                EXPECT_EQ(TextOf(created->Control(CCreateFinishWnd::Title)), u"Welcome, Runner!");
                EXPECT_EQ(TextOf(created->Control(CCreateFinishWnd::NameValue)), u"Runner");
                EXPECT_EQ(TextOf(created->Control(CCreateFinishWnd::MailValue)),
                          u"runner@example.org");
                EXPECT_EQ(TextOf(created->Control(CCreateFinishWnd::PasswordValue)), u"******");
                EXPECT_EQ(
                    TextOf(created->Control(CCreateFinishWnd::FirstBullet)).rfind(u"\u2022 ", 0),
                    0u);
                const std::vector<Json::Value> sent = Sent("/vrk/account");
                ASSERT_EQ(sent.size(), 3u);
                EXPECT_EQ(Form(sent[2], "c"), "3");
                EXPECT_EQ(Form(sent[2], "login"), "runner@example.org");
                EXPECT_EQ(Form(sent[2], "password"), "secret");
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
                for (int ctrl :
                     {CSetupWiFiWnd::Connect, CSetupWiFiWnd::Key, CSetupWiFiWnd::KeyLabel})
                {
                    EXPECT_FALSE(Enabled(wifi->Control(ctrl))) << ctrl;
                }
                // Next once the phone was ever connected (a case before may have).
                const bool configured = Client()->IsWifiConfigured();
                EXPECT_EQ(Enabled(wifi->Control(CSetupWiFiWnd::Next)), configured);
                EXPECT_NE(Enabled(wifi->Control(CSetupWiFiWnd::Skip)), configured);
                wifi->OnCtrlEvent(configured ? kEventSetupNext : kEventSetupSkip, 0);
            })
        .Wait("finish page", [] { return TopIs<CSetupFinishWnd>() != nullptr; })
        .Do("the site", [] { TopIs<CSetupFinishWnd>()->OnCtrlEvent(kEventFinishLink, 0); })
        .Do("finish", [] { TopIs<CSetupFinishWnd>()->OnCtrlEvent(kEventFinish, 0); });
    EXPECT_EQ(first->Show(), 0);
    EXPECT_TRUE(walk.Done()) << "missed: " << walk.Missed();
    EXPECT_EQ(Opened(), "https://stridex.corvana.com/\n");
    delete first;
}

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
    SignIn(walk, first)
        .Wait("replace page", [&replace] { return (replace = TopIs<CReplaceIDWnd>()) != nullptr; })
        .Do("replace the second device",
            [&replace, first]
            {
                EXPECT_EQ(replace->PrevPage(), first);
                EXPECT_EQ(TextOf(replace->Control(CReplaceIDWnd::Explanation)),
                          u"The account's devices by serial number, S1, S2.");
                EXPECT_FALSE(replace->Control(CReplaceIDWnd::Hidden)->IsVisible());
                EXPECT_TRUE(Enabled(replace->Control(CReplaceIDWnd::Next)));
                EXPECT_FALSE(Enabled(replace->Control(CReplaceIDWnd::Devices)));
                SendMessageW(replace->Control(CReplaceIDWnd::ReplaceOption)->GetSafeHwnd(),
                             BM_CLICK, 0, 0);
                replace->OnCtrlEvent(kEventReplaceReplace, 0);
                EXPECT_TRUE(Enabled(replace->Control(CReplaceIDWnd::Devices)));
                ChooseRow(replace->Control(CReplaceIDWnd::Devices), 0);
                ChooseRow(replace->Control(CReplaceIDWnd::Devices), 1);
                EXPECT_EQ(replace->SelectedDevice(), 1);
                replace->OnCtrlEvent(kEventReplaceNext, 0);
            });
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
                EXPECT_EQ(Form(sent[1], "login"), "e@f.gh");
                EXPECT_TRUE(Sent("/vrk/adddevice").empty());
                PostMessageW(TopIs<CSetupWiFiWnd>()->GetSafeHwnd(), WM_CLOSE, 0, 0);
            });
    EXPECT_EQ(first->Show(), 0) << "the Wi-Fi page closes the wizard without asking";
    EXPECT_TRUE(walk.Done()) << "missed: " << walk.Missed();
    delete first;
}

TEST_F(FitnessWindows, AFailedAddShowsItselfInsteadOfGoingOn)
{
    Script({LoopbackHttpServer::Reply("/vrk/account", 200, "{\"error\":10}"),
            LoopbackHttpServer::Reply("/vrk/devicelist", 200, "{\"device_list\":[]}"),
            LoopbackHttpServer::Reply("/vrk/adddevice", 200, "{\"error\":3}")});
    auto* first = new CSignInWnd(&m_main, &m_resources);
    Walk walk(&EndWizard);
    SignIn(walk, first);
    Answer(
        walk, "not added", [first] { return first->SignInProcessPage(); }, 3901, 3902);
    walk.Wait("back on the sign-in page", [] { return TopIs<CSignInWnd>() != nullptr; })
        .Do("no Wi-Fi page",
            [first]
            {
                auto* process = static_cast<CSignInProcessWnd*>(first->SignInProcessPage());
                EXPECT_EQ(process->SetupWiFiPage(), nullptr);
                EndWizard();
            });
    EXPECT_EQ(first->Show(), 0);
    EXPECT_TRUE(walk.Done()) << "missed: " << walk.Missed();
    delete first;

    // Opened at the replace page (the phone's account lists devices): adding fails the same way.
    Script({LoopbackHttpServer::Reply("/vrk/adddevice", 200, "{\"error\":3}")});
    auto* replace = new CReplaceIDWnd(&m_main, &m_resources);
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
    Script({LoopbackHttpServer::Reply("/vrk/account", 200, "{\"error\":10}"),
            LoopbackHttpServer::Reply("/vrk/devicelist", 200, "{\"device_list\":[]}"),
            Once(LoopbackHttpServer::Reply("/vrk/adddevice", 200, "{\"error\":3}")),
            Once(LoopbackHttpServer::Reply("/vrk/adddevice", 500, "")),
            LoopbackHttpServer::Reply("/vrk/adddevice", 200, "{\"error\":10}")});
    auto* first = new CSignInWnd(&m_main, &m_resources);
    CSignUpWnd* signUp = nullptr;
    const auto process = [&signUp] { return signUp->SignUpProcessPage(); };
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
                EXPECT_EQ(Sent("/vrk/account").size(), 1u);
                EXPECT_EQ(Sent("/vrk/adddevice").size(), 1u);
                EXPECT_EQ(static_cast<CSignUpProcessWnd*>(signUp->SignUpProcessPage())
                              ->CreateFinishPage(),
                          nullptr);
                next(u"runner@example.org ");
            });
    Answer(walk, "not added again", process, 3901, 3902);
    walk.Wait("on the sign-up page once more", [&signUp] { return TopIs<CSignUpWnd>() == signUp; })
        .Do("another address",
            [this, &next]
            {
                EXPECT_EQ(Sent("/vrk/account").size(), 1u) << "the account was not made twice";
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
                EXPECT_EQ(Sent("/vrk/adddevice").size(), 3u);
                EXPECT_EQ(TextOf(TopIs<CCreateFinishWnd>()->Control(CCreateFinishWnd::MailValue)),
                          u"other@example.org");
            })
        .Do("end", [] { EndWizard(); });
    EXPECT_EQ(first->Show(), 0);
    EXPECT_TRUE(walk.Done()) << "missed: " << walk.Missed();
    delete first;
}

TEST_F(FitnessWindows, AResultBeforeThePagesWindowStillReachesIt)
{
    Script({LoopbackHttpServer::Reply("/vrk/account", 200, "{\"error\":40}")});
    auto* page = new CSignInProcessWnd(&m_main, &m_resources);
    AccountCredentials who{u"", u"runner@example.org", u"pw"};
    page->SetPageData(&who);
    for (int i = 0; i < 200 && Sent("/vrk/account").empty(); ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the worker has posted
    Walk walk(&EndWizard);
    Answer(
        walk, "the result", [page] { return page; }, 404, 751);
    walk.Wait("gone back", [page] { return !Visible(page); }).Do("end", [] { EndWizard(); });
    EXPECT_EQ(page->Show(), 0);
    EXPECT_TRUE(walk.Done()) << "missed: " << walk.Missed();
    delete page;
}

// Closed by hand (its close, or Escape, which is its close where the page
// offers one: a progress page offers none), every page ends the wizard,
// asking first where it should.
TEST_F(FitnessWindows, EveryPageClosesTheWizardAskingWhereItShould)
{
    Script({LoopbackHttpServer::Reply("/vrk/wifiscan", 200, ScanReply({}))});
    const struct
    {
        const char* name;
        std::function<CQuillonWndBase*(CPopupWnd*, CResModule*)> make;
        bool bAsks;
        // A progress page greys its close.
        bool bProgress;
    } pages[] = {
        {"sign-in", [](CPopupWnd* p, CResModule* r) { return new CSignInWnd(p, r); }, true, false},
        {"signing in", [](CPopupWnd* p, CResModule* r) { return new CSignInProcessWnd(p, r); },
         false, true},
        {"sign-up", [](CPopupWnd* p, CResModule* r) { return new CSignUpWnd(p, r); }, true, false},
        {"creating", [](CPopupWnd* p, CResModule* r) { return new CSignUpProcessWnd(p, r); }, false,
         true},
        {"created", [](CPopupWnd* p, CResModule* r) { return new CCreateFinishWnd(p, r); }, true,
         false},
        {"replace", [](CPopupWnd* p, CResModule* r) { return new CReplaceIDWnd(p, r); }, true,
         false},
        {"replacing", [](CPopupWnd* p, CResModule* r) { return new CReplaceIDProcessWnd(p, r); },
         false, true},
        {"Wi-Fi", [](CPopupWnd* p, CResModule* r) { return new CSetupWiFiWnd(p, r); }, false,
         false},
        {"finish", [](CPopupWnd* p, CResModule* r) { return new CSetupFinishWnd(p, r); }, false,
         false},
    };
    for (const bool byEscape : {false, true})
    {
        for (const auto& entry : pages)
        {
            SCOPED_TRACE(std::string(entry.name) + (byEscape ? ", Escape" : ", its close"));
            std::unique_ptr<CQuillonWndBase> page(entry.make(&m_main, &m_resources));
            CQuillonWndBase* wnd = page.get();
            const auto close = [wnd, byEscape]
            {
                if (byEscape)
                {
                    PressKey(VK_ESCAPE);
                }
                else
                {
                    PostMessageW(wnd->GetSafeHwnd(), WM_CLOSE, 0, 0);
                }
            };
            Walk walk(&EndWizard);
            walk.Wait("shown", [wnd] { return Visible(wnd); }).Do("close", close);
            if (byEscape && entry.bProgress)
            {
                walk.Do("still open",
                        [wnd]
                        {
                            PumpFor(std::chrono::milliseconds(50));
                            EXPECT_TRUE(Visible(wnd)) << "Escape closed a page without its close";
                            PostMessageW(wnd->GetSafeHwnd(), WM_CLOSE, 0, 0);
                        });
            }
            if (entry.bAsks)
            {
                Answer(
                    walk, "stay", [wnd] { return wnd; }, 635, 636, kEventMsgBoxCancel);
                walk.Do("still open",
                        [wnd, close]
                        {
                            EXPECT_TRUE(Visible(wnd));
                            EXPECT_EQ(CQuillonWndManager::GetInstance()->Pages().size(), 1u);
                            close();
                        });
                Answer(
                    walk, "quit", [wnd] { return wnd; }, 635, 636);
            }
            EXPECT_EQ(wnd->Show(), 0);
            EXPECT_TRUE(walk.Done()) << "missed: " << walk.Missed();
            EXPECT_TRUE(CQuillonWndManager::GetInstance()->Pages().empty());
        }
    }
}

// Signed in by Return (the sign-in page's Next), the wizard at its last page
// ends, every page of it, by the registry's close and by the session's end
// without asking, and by Return, its Finish.
TEST_F(FitnessWindows, TheRegistrysCloseTheSessionsEndAndReturnEndEveryPageWithoutAsking)
{
    const struct
    {
        const char* name;
        std::function<void()> end;
    } endings[] = {
        {"the registry's close", [] { CWndMgt::GetInstance()->CloseAllWindows(); }},
        // The innermost page first, as the end of the session reaches them.
        {"the session's end",
         [] { PostMessageW(Top()->GetSafeHwnd(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF); }},
        {"Return", [] { PressKey(VK_RETURN); }},
    };
    for (const auto& ending : endings)
    {
        SCOPED_TRACE(ending.name);
        Script({LoopbackHttpServer::Reply("/vrk/account", 200, "{\"error\":10}"),
                LoopbackHttpServer::Reply("/vrk/devicelist", 200, "{\"device_list\":[]}"),
                LoopbackHttpServer::Reply("/vrk/adddevice", 200, "{\"error\":10}"),
                LoopbackHttpServer::Reply("/vrk/wifiscan", 200, ScanReply({}))});
        auto* first = new CSignInWnd(&m_main, &m_resources);
        Walk walk(&EndWizard);
        SignIn(walk, first, true)
            .Wait("Wi-Fi page", [] { return TopIs<CSetupWiFiWnd>() != nullptr; })
            .Do("next", [] { TopIs<CSetupWiFiWnd>()->OnCtrlEvent(kEventSetupSkip, 0); })
            .Wait("finish page", [] { return TopIs<CSetupFinishWnd>() != nullptr; })
            .Do(ending.name, ending.end);
        EXPECT_EQ(first->Show(), 0);
        EXPECT_TRUE(walk.Done()) << "missed: " << walk.Missed();
        EXPECT_TRUE(CQuillonWndManager::GetInstance()->Pages().empty())
            << "the unregistered finish page ends through the others";
        delete first;
    }
}

// The Wi-Fi window: Return presses its OK and Escape is its close, neither
// while a scan runs (its closing buttons and close are greyed then).
TEST_F(FitnessWindows, WiFiWindowTakesReturnAndEscapeOnlyWhenItMayClose)
{
    for (const WPARAM key : {VK_RETURN, VK_ESCAPE})
    {
        SCOPED_TRACE(key == VK_RETURN ? "Return" : "Escape");
        Json::Value slow = LoopbackHttpServer::Reply("/vrk/wifiscan", 200, ScanReply(kNetworks));
        slow["delay"] = 0.5;
        Script({slow});
        CWiFiSettingWnd* wnd = nullptr;
        Walk walk([&wnd] { wnd->EndDialog(99); });
        walk.Wait("scanning", [&wnd] { return Visible(wnd) && !wnd->IsCloseEnabled(); })
            .Do("keys while it scans",
                []
                {
                    PressKey(VK_RETURN);
                    PressKey(VK_ESCAPE);
                })
            .Wait("scanned", [&wnd] { return wnd->IsCloseEnabled(); })
            .Do("the key", [key] { PressKey(key); });
        EXPECT_EQ(m_main.Command<CWiFiSettingWnd>(
                      enumWndType_WiFiSetting, [&wnd](CWiFiSettingWnd& w) { wnd = &w; }, nullptr,
                      &m_main, &m_resources),
                  0);
        EXPECT_TRUE(walk.Done()) << "missed: " << walk.Missed();
    }
}

TEST_F(FitnessWindows, WiFiWindowScansConnectsAndDeletes)
{
    Script({Once(LoopbackHttpServer::Reply("/vrk/wifiscan", 200,
                                           ScanReply(kNetworks, {{"HomeNet", 7}}))),
            Once(LoopbackHttpServer::Reply("/vrk/wifiscan", 200, ScanReply({}, {{"HomeNet", 7}}))),
            LoopbackHttpServer::Reply("/vrk/wifidelete", 200, ""),
            Once(LoopbackHttpServer::Reply("/vrk/wificonnect", 500, "")),
            Once(Dropped("/vrk/wificonnect")),
            LoopbackHttpServer::Reply("/vrk/wificonnect", 200, ""),
            LoopbackHttpServer::Reply("/vrk/wifiscan", 200, ScanReply({}))});
    CWiFiSettingWnd* wnd = nullptr;
    auto state = [&wnd](CWiFiSettingWnd::Ctrl ctrl) { return Enabled(wnd->Control(ctrl)); };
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
                ASSERT_EQ(list.Networks().size(), 3u);
                EXPECT_EQ(list.ConnectedImage(2), 210u) << "the phone keeps HomeNet";
                EXPECT_EQ(list.ConnectedImage(0), 0u);
                ChooseRow(wnd->Control(CWiFiSettingWnd::List), 2);
                EXPECT_FALSE(state(CWiFiSettingWnd::Connect));
                EXPECT_TRUE(state(CWiFiSettingWnd::Delete));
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
                EXPECT_EQ(Form(deletes[0], "network_id"), "7");
                EXPECT_EQ(wnd->Networks().ConnectedImage(2), 0u);
                EXPECT_FALSE(state(CWiFiSettingWnd::Delete));
                EXPECT_FALSE(state(CWiFiSettingWnd::Connect)) << "a secured network needs its key";
                Type(wnd->Control(CWiFiSettingWnd::Key), u"Wifi-Key-9");
                wnd->OnCtrlEvent(kEventWifiKeyChanged, 0);
                EXPECT_TRUE(state(CWiFiSettingWnd::Connect));
                wnd->OnCtrlEvent(kEventWifiConnect, 0);
            });
    Answer(
        walk, "refused", [&wnd] { return wnd; }, 694, 715);
    walk.Do("no answer",
            [&]
            {
                EXPECT_EQ(Form(Sent("/vrk/wificonnect").at(0), "shared_key"), "Wifi-Key-9");
                EXPECT_TRUE(Client()->WifiNetworks()[2].key.empty())
                    << "a refused key does not stay in the record";
                EXPECT_FALSE(wnd->Control(CWiFiSettingWnd::Busy)->IsVisible());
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
                EXPECT_TRUE(Client()->WifiNetworks()[1].key.empty());
                ChooseRow(wnd->Control(CWiFiSettingWnd::List), 0);
                EXPECT_FALSE(state(CWiFiSettingWnd::Key));
                EXPECT_TRUE(state(CWiFiSettingWnd::Connect));
                wnd->OnCtrlEvent(kEventWifiConnect, 0);
            })
        .Wait("connected", [&] { return idle() && wnd->Networks().ConnectedImage(0) != 0; })
        .Do("scan again",
            [&]
            {
                EXPECT_EQ(Form(Sent("/vrk/wificonnect").at(2), "capability"), "None");
                EXPECT_EQ(wnd->Networks().ConnectedImage(0), 211u);
                EXPECT_FALSE(state(CWiFiSettingWnd::Connect));
                EXPECT_TRUE(state(CWiFiSettingWnd::Delete));
                wnd->OnCtrlEvent(kEventWifiScan, 0);
            })
        .Wait("nothing found", [&] { return idle() && !wnd->Networks().HasNetworks(); })
        .Do("close",
            [&]
            {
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
    for (const auto& answer : answers)
    {
        SCOPED_TRACE(answer.name);
        COpenStridexWnd* wnd = nullptr;
        Walk walk([&wnd] { wnd->EndDialog(99); });
        walk.Wait("shown", [&wnd] { return Visible(wnd); })
            .Do("answer",
                [&wnd, &answer]
                {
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
        m_devices.Connect(u"rw512", u"A1B2C3D4E5");
        ASSERT_TRUE(Profiles().Load());
        ASSERT_TRUE(Profiles().SelectDeviceSettings(m_devices.Device().get()));
        bool changed = false;
        bool found = false;
        ASSERT_TRUE(Profiles().SelectProfile(&changed, &found));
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

    CResModule m_resources;
    feature_windows_test::RecordingMainWnd m_main;
};

TEST_F(PromptSettings, OnlyItsButtonsKeepTheCheckedBox)
{
    CQuillonWrapper* client = CQuillonWrapper::GetInstance();
    EXPECT_TRUE(client->GetOpenActiveFlag()) << "a new profile prompts";
    Answer(kEventClose);
    EXPECT_TRUE(client->GetOpenActiveFlag()) << "the caption's close stores nothing";
    Answer(kEventStridexClose);
    EXPECT_FALSE(client->GetOpenActiveFlag());
    bool stored = false;
    EXPECT_TRUE(Profile().GetValue(u"OpenStridexFlag", &stored));
    EXPECT_TRUE(stored);
}
} // namespace
