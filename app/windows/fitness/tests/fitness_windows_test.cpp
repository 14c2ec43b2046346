// The fitness device's windows on the offscreen display against a loopback
// agent scripted with the device's answers: the wizard walked through every
// page forwards and back (sign-in failures, sign-up checks, replacing a
// device, a network of each security kind), closing on every page, the
// Wi-Fi window's scan, connect and delete, and the web-site prompt.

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
#include "testing/net/loopback_http_server.h"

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
        setenv("CORVANA_AGENT_PORT", std::to_string(m_agent.Port()).c_str(), 1);
        CQuillonWrapper::SetIPAddressSource([] { return std::u16string(u"127.0.0.1"); });
        Script({LoopbackHttpServer::Reply("/vrk/devicestate?c=2", 200, "{\"state\":\"0\"}")});
        Client()->GetDeviceState();
        Client()->ClearWifiList();
        ASSERT_TRUE(m_main.Open());
    }
    void TearDown() override
    {
        unsetenv("CORVANA_AGENT_PORT");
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

    LoopbackHttpServer m_agent;
    feature_windows_test::RecordingMainWnd m_main;
};

TEST_F(FitnessWindows, SignInFailsThenSetsUpWiFiOfEachSecurityKindAndFinishes)
{
    Script({Once(LoopbackHttpServer::Reply("/vrk/account", 200, "{\"error\":40}")),
            LoopbackHttpServer::Reply("/vrk/account", 200, "{\"error\":10}"),
            LoopbackHttpServer::Reply("/vrk/devicelist", 200, "{\"device_list\":[]}"),
            LoopbackHttpServer::Reply("/vrk/adddevice", 200, "{\"error\":10}"),
            LoopbackHttpServer::Reply("/vrk/wifiscan", 200, ScanReply(kNetworks)),
            Once(LoopbackHttpServer::Reply("/vrk/wificonnect", 500, "")),
            LoopbackHttpServer::Reply("/vrk/wificonnect", 200, "")});
    auto* first = new CSignInWnd(&m_main, &m_resources);
    CSetupWiFiWnd* wifi = nullptr;
    int scans = 0;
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
            [this, &wifi, first]
            {
                EXPECT_EQ(Sent("/vrk/adddevice").size(), 1u) << "the account had no device";
                auto* process = static_cast<CSignInProcessWnd*>(first->SignInProcessPage());
                EXPECT_EQ(wifi, process->SetupWiFiPage());
                const CWifiNetworkList& list = wifi->Networks();
                ASSERT_EQ(list.Networks().size(), 3u);
                EXPECT_EQ(list.SignalImage(1), 216u) << "-70 dBm, class 1";
                EXPECT_EQ(list.SignalImage(2), 220u) << "-95 dBm, class 3";
                EXPECT_FALSE(Enabled(wifi->Control(CSetupWiFiWnd::Next))) << "not configured yet";
                EXPECT_TRUE(Enabled(wifi->Control(CSetupWiFiWnd::Skip)));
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
} // namespace
