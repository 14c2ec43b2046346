// What the tests of the fitness device's windows share: the loopback agent's
// replies, the walk that steps through the windows' loops, the controls'
// state, and the fixture of the windows on the offscreen display.
#pragma once

#include "app/ui/controls/CNEdit.h"
#include "app/ui/ownerdrawn/CGridCtrl.h"
#include "app/ui/windows/CMsgBoxWnd.h"
#include "app/windows/fitness/WizardPages.h"
#include "app/windows/frame/tests/recording_main_window.h"
#include "testing/net/loopback_http_server.h"
#include "testing/net/phone_services.h"

#include <deque>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <vector>

namespace fitness_windows_test
{
using corvana::testing::LoopbackHttpServer;
using namespace platform::ui;

inline std::string Form(const Json::Value& request, const std::string& name)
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

inline Json::Value Once(Json::Value rule)
{
    rule["times"] = 1;
    return rule;
}

// A scan reply: each list by column, as the agent sends it.
inline std::string ScanReply(const std::vector<std::tuple<std::string, std::string, int>>& networks,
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
inline const std::vector<std::tuple<std::string, std::string, int>> kNetworks = {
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

inline bool Enabled(CBaseControl* ctrl)
{
    return ctrl && IsWindowEnabled(ctrl->GetSafeHwnd());
}

inline bool Visible(CQuillonWnd* wnd)
{
    return wnd && wnd->GetSafeHwnd() && IsWindowVisible(wnd->GetSafeHwnd());
}

inline void Type(CBaseControl* edit, const std::u16string& text)
{
    std::u16string copy = text;
    ::CtrlText value{copy.data(), static_cast<INT>(copy.size())};
    ASSERT_NE(edit, nullptr);
    static_cast<void>(edit->SetProperty(enumEditProp_Text, &value, 0));
}

inline std::u16string TextOf(CBaseControl* ctrl)
{
    return ctrl ? GetWindowTextString(ctrl->GetSafeHwnd()) : std::u16string();
}

// Chooses a row of a grid as a click does.
inline void ChooseRow(CBaseControl* grid, int row)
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
} // namespace fitness_windows_test
