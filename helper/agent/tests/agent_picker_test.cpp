// The option picker on the test's own display (agent_on_screen.h), its page
// served by the simulated phone's portal, driven by a person's X input
// (xdotool) from a thread of the test while the picker runs modally on the
// user-interface thread: each marker link of a page ends it as it says;
// on the phone's install page, whose script makes its "don't ask again"
// check box, the box ticked or not, the window's close button ends it with
// the box's state, and the page is loaded twice in all (once again after
// it completed).

#include "helper/agent/DialogLogic.h"
#include "helper/agent/tests/agent_on_screen.h"
#include "testing/net/loopback_http_server.h"
#include "testing/net/phone_services.h"

#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <atomic>
#include <future>
#include <thread>

namespace
{
using namespace std::chrono_literals;
using agenttest::AgentDisplay;
using agenttest::AgentOnScreen;
using corvana::testing::LoopbackHttpServer;
using corvana::testing::PhoneServices;
using corvana::testing::PumpMessagesUntil;

// The result with which the person ends a picker it could not work.
constexpr int kPersonGaveUp = 99;
constexpr const char* kPage = "/personalportal/tsyinstall";

// Whether the condition came to hold within the limit.
bool Until(const std::function<bool()>& holds, std::chrono::milliseconds limit = 60s)
{

    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!holds())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// The person at the picker: sees the screen and the page, clicks through
// the X server. Everything of the picker is asked on the user-interface
// thread, where the picker's loop runs the agent's tasks.
class PickerPerson
{
public:
    PickerPerson(CCorvaConnectAgent& agent, AgentShell& shell, LoopbackHttpServer& phone)
        : m_agent(agent), m_shell(shell), m_phone(phone)
    {
    }

    template <class Result>
    std::optional<Result> OnUi(std::function<Result(COptionPickerDlg*)> work) const
    {
        auto promise = std::make_shared<std::promise<Result>>();
        std::future<Result> answer = promise->get_future();
        m_agent.PostTask([this, promise, work]
                         { promise->set_value(work(m_shell.OptionPicker())); });
        if (answer.wait_for(30s) != std::future_status::ready)
        {
            return std::nullopt;
        }
        return answer.get();
    }

    // The page's answer to a script, run apart from the page's own.
    std::optional<QVariant> Evaluate(const QString& script) const
    {
        auto promise = std::make_shared<std::promise<QVariant>>();
        std::future<QVariant> answer = promise->get_future();
        const std::optional<bool> asked = OnUi<bool>(
            [promise, script](COptionPickerDlg* pPicker)
            {
                if (!pPicker)
                {
                    return false;
                }
                pPicker->View()->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                                       [promise](const QVariant& value)
                                                       { promise->set_value(value); });
                return true;
            });
        if (!asked.value_or(false) || answer.wait_for(30s) != std::future_status::ready)
        {
            return std::nullopt;
        }
        return answer.get();
    }

    // Requests of the phone whose target begins with the text.
    std::size_t Fetches(const std::string& target) const
    {
        std::size_t count = 0;
        for (const Json::Value& request : m_phone.Requests())
        {
            count += request["target"].asString().rfind(target, 0) == 0 ? 1 : 0;
        }
        return count;
    }

    // The picker in front, done loading once the phone has served the
    // target that many times.
    bool WaitForPage(const std::string& target, std::size_t fetches) const
    {
        return Until(
            [&]
            {
                if (Fetches(target) < fetches)
                {
                    return false;
                }
                const auto window = OnUi<std::pair<QPoint, unsigned long long>>(
                    [](COptionPickerDlg* pPicker)
                    {
                        if (!pPicker || !pPicker->isVisible() ||
                            pPicker->View()->page()->isLoading())
                        {
                            return std::pair<QPoint, unsigned long long>{};
                        }
                        return std::pair{pPicker->mapToGlobal(pPicker->rect().center()),
                                         static_cast<unsigned long long>(pPicker->winId())};
                    });
                return window && window->second != 0 &&
                       AgentDisplay::X().WindowAt(window->first.x(), window->first.y()) ==
                           window->second;
            });
    }

    // A click in the middle of the element that the expression names.
    bool Click(const QString& element) const
    {
        const std::optional<QVariant> middle =
            Evaluate("(function () { var e = " + element +
                     "; if (!e) return null; var r = e.getBoundingClientRect();"
                     " return [r.left + r.width / 2, r.top + r.height / 2]; })()");
        if (!middle || middle->toList().size() != 2)
        {
            return false;
        }
        const QPoint inPage(middle->toList()[0].toInt(), middle->toList()[1].toInt());
        const auto onScreen = OnUi<std::optional<QPoint>>(
            [inPage](COptionPickerDlg* pPicker) -> std::optional<QPoint>
            {
                if (!pPicker)
                {
                    return std::nullopt;
                }
                return pPicker->View()->mapToGlobal(inPage);
            });
        return onScreen && *onScreen && ClickAt((*onScreen)->x(), (*onScreen)->y());
    }

    bool ClickLink(const std::string& text) const
    {
        return Click(QString::fromStdString(
            "Array.from(document.getElementsByTagName('a')).find(function (a) { return "
            "a.textContent === \"" +
            text + "\"; })"));
    }

    // The close button of the picker's frame, the pointer coming from the
    // middle of the window.
    bool CloseWindow() const
    {
        const auto window = OnUi<std::pair<QPoint, unsigned long long>>(
            [](COptionPickerDlg* pPicker)
            {
                if (!pPicker)
                {
                    return std::pair<QPoint, unsigned long long>{};
                }
                return std::pair{pPicker->mapToGlobal(pPicker->rect().center()),
                                 static_cast<unsigned long long>(pPicker->winId())};
            });
        return window && window->second &&
               AgentDisplay::X().MovePointer(window->first.x(), window->first.y()) &&
               AgentDisplay::X().CloseWindow(window->second);
    }

    // xdotool's move that waits for the pointer to arrive waits long when it
    // is there already (a click where the last one of an earlier picker was):
    // the pointer comes from beside the point.
    static bool ClickAt(int x, int y)
    {
        return AgentDisplay::X().MovePointer(x + 1, y + 1) && AgentDisplay::X().Click(x, y);
    }

    void Shot(const char* name) const
    {
        if (const std::filesystem::path file = agenttest::ScreenshotPath(name); !file.empty())
        {
            EXPECT_TRUE(AgentDisplay::X().Screenshot(file)) << name;
        }
    }

    // Ends the picker when it is still open.
    void GiveUp() const
    {
        static_cast<void>(OnUi<bool>(
            [](COptionPickerDlg* pPicker)
            {
                if (pPicker)
                {
                    pPicker->done(kPersonGaveUp);
                }
                return true;
            }));
    }

    bool Ended() const
    {
        return OnUi<bool>([](COptionPickerDlg* pPicker) { return pPicker == nullptr; })
            .value_or(false);
    }

private:
    CCorvaConnectAgent& m_agent;
    AgentShell& m_shell;
    LoopbackHttpServer& m_phone;
};

class OptionPickerOnScreen : public AgentOnScreen
{
protected:
    struct Run
    {
        int nResult = -1;
        bool bDontAsk = false;
    };

    // The picker on the page while the person does the steps; the person
    // ends it when the steps fail or it stays open after them.
    Run RunPicker(bool bDontAsk, const std::function<bool(const PickerPerson&)>& steps)
    {
        const PickerPerson person(*m_agent, m_shell, m_services.Portal());
        std::atomic<bool> done = false;
        bool worked = false;
        std::thread hands(
            [&]
            {
                worked = steps(person);
                if (!worked || !Until([&] { return person.Ended(); }, 30s))
                {
                    worked = false;
                    person.GiveUp();
                }
                done = true;
            });
        Run run;
        run.bDontAsk = bDontAsk;
        run.nResult = m_shell.RunOptionPicker(m_base + kPage + "?c=0&l=en_US", &run.bDontAsk);
        EXPECT_TRUE(PumpMessagesUntil([&] { return done.load(); }, 120s));
        hands.join();
        EXPECT_TRUE(worked);
        return run;
    }

    PhoneServices m_services{PhoneServices::kPortal};
    LoopbackHttpServer& m_phone = m_services.Portal();
    const std::string m_base = "http://127.0.0.1:" + std::to_string(m_phone.Port());
};

TEST_F(OptionPickerOnScreen, EachMarkerLinkOfThePickersPageEndsItAsItSays)
{
    auto rule =
        [](const std::string& prefix, int status, const std::string& body, const std::string& type)
    {
        Json::Value rule;
        rule["prefix"] = prefix;
        rule["status"] = status;
        rule["body"] = body;
        Json::Value header(Json::arrayValue);
        header.append("Content-Type");
        header.append(type);
        rule["headers"].append(header);
        return rule;
    };
    const std::string page =
        "<html><body style=\"font-family: sans-serif\"><h2>Corvana Tessaly</h2>"
        "<p>Install Corvana Tessaly to sync your phone's music, photos and contacts.</p>"
        "<p><a href=\"" +
        m_base +
        "/get/XK_INSTALL\">Install now</a></p>"
        "<p><a href=\"" +
        m_base +
        "/gone/XK_INSTALL\">Install (offline)</a></p>"
        "<p><a href=\"" +
        m_base +
        "/XK_DVK\">Open Corva Phone Portal</a></p>"
        "<p><a href=\"" +
        m_base +
        "/XK_NOT_NOW\">Not now</a></p>"
        "<p><a href=\"" +
        m_base +
        "/BOX_CHECKED/XK_EXIT\">Don't ask again and leave</a></p>"
        "<p><a href=\"" +
        m_base +
        "/XK_EXIT\">Leave</a></p>"
        "<p><a href=\"XK_INSTALL_local\">Install (no address)</a></p>"
        "</body></html>";
    Json::Value rules(Json::arrayValue);
    rules.append(rule("/get/", 200, "MZ installer bytes", "application/octet-stream"));
    rules.append(rule("/gone/", 404, "", "text/html"));
    rules.append(rule("/", 200, page, "text/html; charset=utf-8"));
    m_phone.Script(rules);

    struct Case
    {
        const char* link;
        int nResult;
        bool bDontAsk;
        std::string fetched; // what the desktop is given to fetch
    };
    const Case cases[] = {
        {"Leave", PICKER_EXIT, false, ""},
        {"Not now", PICKER_NOT_NOW, false, ""},
        {"Open Corva Phone Portal", PICKER_PORTAL, false, ""},
        {"Don't ask again and leave", PICKER_EXIT, true, ""},
        {"Install now", PICKER_DOWNLOAD, false, m_base + "/get/XK_INSTALL"},
        {"Install (offline)", PICKER_NO_INTERNET, false, ""},
        {"Install (no address)", PICKER_ENDED_OUTSIDE, false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.link);
        m_starter.starts.clear();
        const Run run =
            RunPicker(false,
                      [&](const PickerPerson& person)
                      {
                          const std::string local = "/personalportal/XK_INSTALL_local";
                          const std::size_t pages = person.Fetches(kPage);
                          const std::size_t locals = person.Fetches(local);
                          if (!person.WaitForPage(kPage, pages + 2) || !person.ClickLink(c.link))
                          {
                              return false;
                          }
                          if (c.nResult != PICKER_ENDED_OUTSIDE)
                          {
                              return true;
                          }
                          // A link without the phone's address still resolves to it: checked,
                          // followed, and the page stays (it names no end); then the phone goes.
                          if (!person.WaitForPage(local, locals + 3))
                          {
                              return false;
                          }
                          m_shell.EndOptionPicker(PICKER_ENDED_OUTSIDE);
                          return true;
                      });
        EXPECT_EQ(run.nResult, c.nResult);
        EXPECT_EQ(run.bDontAsk, c.bDontAsk);
        using Starts = std::vector<std::vector<std::string>>;
        const Starts fetched = c.fetched.empty() ? Starts{} : Starts{{"open", c.fetched}};
        EXPECT_EQ(m_starter.starts, fetched);
    }
}

TEST_F(OptionPickerOnScreen, TheCloseButtonTakesThePagesCheckBoxAsItIsThen)
{
    const QString box = "document.getElementsByName('xkDontShow')[0]";
    struct Case
    {
        const char* name;
        bool bTick;
        bool bBefore;
        const char* leaveBy; // a link, or the close button (nullptr)
        int nResult;
        bool bAfter;
    };
    const Case cases[] = {
        {"ticked", true, false, nullptr, PICKER_EXIT, true},
        // The flag of an earlier offer goes when the box is left empty.
        {"left empty", false, true, nullptr, PICKER_EXIT, false},
        // Ticked, the page's script marks its links.
        {"ticked, not now", true, false, "Not now", PICKER_NOT_NOW, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::size_t before = 0;
        std::size_t after = 0;
        const Run run = RunPicker(
            c.bBefore,
            [&](const PickerPerson& person)
            {
                before = person.Fetches(kPage);
                // The page in HTML has no check box: the one there is its script's.
                if (!person.WaitForPage(kPage, before + 2) ||
                    person.Evaluate(box + " instanceof HTMLInputElement") != QVariant(true))
                {
                    return false;
                }
                person.Shot("option_picker.png");
                if (c.bTick &&
                    (!person.Click(box) ||
                     !Until([&] { return person.Evaluate(box + ".checked") == QVariant(true); })))
                {
                    return false;
                }
                person.Shot("option_picker_ticked.png");
                after = person.Fetches(kPage);
                return c.leaveBy ? person.ClickLink(c.leaveBy) : person.CloseWindow();
            });
        EXPECT_EQ(run.nResult, c.nResult);
        EXPECT_EQ(run.bDontAsk, c.bAfter);
        EXPECT_EQ(after, before + 2) << "loaded, then loaded again once";
    }
}
} // namespace
