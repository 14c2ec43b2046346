// The agent's own windows on an X server of the test's own (Xvfb) with a
// small XEmbed tray (trayer): the icon shows while a phone is connected,
// the menu holds the items for the phone and what is installed, and the
// option picker shows a page of the loopback HTTP server and ends as each
// of its marker links says when the link is clicked (a real pointer click
// through xdotool). Screenshots go to CORVANA_SCREENSHOT_DIR when set.

#include "helper/agent/Agent.h"
#include "helper/agent/AgentSettings.h"
#include "helper/agent/AgentShell.h"
#include "helper/agent/DialogLogic.h"
#include "helper/agent/tests/agent_fixtures.h"
#include "helper/service/CorvaConnectServer.h"
#include "helper/service/tests/agent_peer.h"
#include "platform/ui/application.h"
#include "testing/child_process.h"
#include "testing/message_pump.h"
#include "testing/net/loopback_http_server.h"
#include "testing/net/phone_services.h"
#include "testing/scoped_root.h"
#include "testing/xvfb_server.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace
{
using corvana::testing::PumpMessagesUntil;
using corvana::testing::StartQuietProgram;
using corvana::testing::StopProgram;

// Xvfb and trayer for the whole binary; Qt then starts on that display.
class Display : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_xvfb = std::make_unique<corvana::testing::XvfbServer>("800x600x24");
        ASSERT_TRUE(m_xvfb->Running()) << "Xvfb did not start (scripts/setup)";
        setenv("DISPLAY", m_xvfb->Display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // The XEmbed tray, not a StatusNotifier host: a session bus that is
        // not there (none is started for the display either).
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvana-no-bus", 1);
        m_trayer = StartQuietProgram({"trayer", "--edge", "top", "--align", "right", "--widthtype",
                                      "request", "--height", "32", "--SetDockType", "false"});
        ASSERT_GT(m_trayer, 0);
    }
    void TearDown() override
    {
        StopProgram(m_trayer);
        m_xvfb.reset();
    }

private:
    std::unique_ptr<corvana::testing::XvfbServer> m_xvfb;
    pid_t m_trayer = -1;
};

const auto* const g_display = ::testing::AddGlobalTestEnvironment(new Display);

void Save(const QPixmap& picture, const char* name)
{
    if (const char* folder = std::getenv("CORVANA_SCREENSHOT_DIR"))
    {
        picture.save(QString::fromStdString(std::string(folder) + "/" + name));
    }
}

class AgentOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::ui::EnsureUiApplication();
        std::filesystem::copy_file(std::string(std::getenv("CORVANA_BIN_DIR")) + "/lang.xml",
                                   m_root.ProgramFolder() / "lang.xml");
        m_link = servicetest::FreeLinkPath();
        m_server = std::make_unique<CCorvaConnectServer>(0x7FFFFFF0, m_link);
        ASSERT_TRUE(m_server->Start());
        m_agent = std::make_unique<CCorvaConnectAgent>(AgentOptions{m_link, &launchers, &m_shell});
        m_shell.SetAgent(m_agent.get());
        ASSERT_TRUE(m_agent->Start());
        ASSERT_TRUE(PumpMessagesUntil(
            [&] { return m_agent->StateMachine().GetCurrentState() == StateServiceEnabled; }));
    }
    void TearDown() override
    {
        m_agent.reset();
        m_server.reset();
    }

    corvana::testing::ScopedRoot m_root{true};
    agenttest::RecordingLaunchers launchers;
    ProgramStarter m_starter;
    AgentShell m_shell{m_starter};
    std::string m_link;
    std::unique_ptr<CCorvaConnectServer> m_server;
    std::unique_ptr<CCorvaConnectAgent> m_agent;
};

TEST_F(AgentOnScreen, TheIconShowsInTheTrayWithTheMenuForThePhone)
{
    ASSERT_TRUE(PumpMessagesUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
    launchers.bInstalled = true;
    WriteLaunchApp("SERIAL42", 3);
    PhoneConnectedInfo info = agenttest::Phone(E_MODEM, KRV_TYPE);
    info.portalSupported = 1;
    info.reminderSupported = 1;
    ASSERT_TRUE(m_server->SendPhoneConnected(info));
    ASSERT_TRUE(PumpMessagesUntil(
        [&]
        {
            return m_shell.TrayIcon() && m_shell.TrayIcon()->isVisible() &&
                   !m_shell.TrayIcon()->geometry().isEmpty();
        }));
    // The tray's window holds the icon: let it be drawn, then the screen.
    PumpMessagesUntil([] { return false; }, std::chrono::milliseconds(500));
    Save(QApplication::primaryScreen()->grabWindow(0), "tray.png");

    // The recording launchers report no flags: the menu is of a carrier's
    // phone (media manager), with the portal and the reminder.
    m_agent->SetMenuFlag(MENU_FLAG_KRV_ENABLED);
    m_shell.RefreshMenu();
    QStringList texts;
    for (QAction* pAction : m_shell.TrayMenu()->actions())
    {
        texts << pAction->text();
        if (QMenu* pSub = pAction->menu())
        {
            for (QAction* pChild : pSub->actions())
            {
                texts << "  " + pChild->text() + (pChild->isChecked() ? " *" : "");
            }
        }
    }
    EXPECT_EQ(texts.join("|").toStdString(),
              "When device connects...|  Launch Lumenreel Media Manager|  Launch Corva Phone "
              "Portal|  Do Nothing *|Check for Corvana Device Driver Update|Turn Corvana Device "
              "Software Update ON||About CorvaHelper");
    const QRect icon = m_shell.TrayIcon()->geometry();
    m_shell.TrayMenu()->popup(icon.bottomLeft() + QPoint(-200, 4));
    QMenu* pSub = m_shell.TrayMenu()->actions().front()->menu();
    ASSERT_TRUE(PumpMessagesUntil([&] { return m_shell.TrayMenu()->isVisible(); }));
    m_shell.TrayMenu()->setActiveAction(m_shell.TrayMenu()->actions().front());
    PumpMessagesUntil([&] { return pSub->isVisible(); }, std::chrono::seconds(3));
    PumpMessagesUntil([] { return false; }, std::chrono::milliseconds(300));
    Save(QApplication::primaryScreen()->grabWindow(0), "menu.png");
    m_shell.TrayMenu()->hide();

    ASSERT_TRUE(m_server->SendPhoneDisconnected(PhoneDisconnectedInfo{}));
    ASSERT_TRUE(PumpMessagesUntil([&] { return !m_shell.TrayIcon()->isVisible(); }));
}

TEST_F(AgentOnScreen, EachMarkerLinkOfThePickersPageEndsItAsItSays)
{
    // The simulated phone's portal serves the pages.
    corvana::testing::PhoneServices services(corvana::testing::PhoneServices::kPortal);
    corvana::testing::LoopbackHttpServer& phone = services.Portal();
    const std::string base = "http://127.0.0.1:" + std::to_string(phone.Port());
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
        base +
        "/get/XK_INSTALL\">Install now</a></p>"
        "<p><a href=\"" +
        base +
        "/gone/XK_INSTALL\">Install (offline)</a></p>"
        "<p><a href=\"" +
        base +
        "/XK_DVK\">Open Corva Phone Portal</a></p>"
        "<p><a href=\"" +
        base +
        "/XK_NOT_NOW\">Not now</a></p>"
        "<p><a href=\"" +
        base +
        "/BOX_CHECKED/XK_EXIT\">Don't ask again and leave</a></p>"
        "<p><a href=\"" +
        base +
        "/XK_EXIT\">Leave</a></p>"
        "<p><a href=\"XK_INSTALL_local\">Install (no address)</a></p>"
        "</body></html>";
    Json::Value rules(Json::arrayValue);
    rules.append(rule("/get/", 200, "MZ installer bytes", "application/octet-stream"));
    rules.append(rule("/gone/", 404, "", "text/html"));
    rules.append(rule("/", 200, page, "text/html; charset=utf-8"));
    phone.Script(rules);

    struct Case
    {
        const char* link;
        int nResult;
        bool bDontAsk;
    };
    const Case cases[] = {
        {"Leave", PICKER_EXIT, false},
        {"Not now", PICKER_NOT_NOW, false},
        {"Open Corva Phone Portal", PICKER_PORTAL, false},
        {"Don't ask again and leave", PICKER_EXIT, true},
        {"Install now", PICKER_DOWNLOAD, false},
        {"Install (offline)", PICKER_NO_INTERNET, false},
        {"Install (no address)", PICKER_ENDED_OUTSIDE, false},
    };
    bool bFirst = true;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.link);
        pid_t clicker = -1;
        QTimer::singleShot(
            1500,
            [&]
            {
                QDialog* pDialog = m_shell.OptionPicker();
                ASSERT_NE(pDialog, nullptr);
                auto* pBrowser = pDialog->findChild<QTextBrowser*>();
                ASSERT_NE(pBrowser, nullptr);
                if (bFirst)
                {
                    Save(pDialog->grab(), "option_picker.png");
                    bFirst = false;
                }
                // The paragraph that is the link's text, and a point inside its first letters.
                QTextBlock block = pBrowser->document()->begin();
                while (block.isValid() && block.text() != c.link)
                {
                    block = block.next();
                }
                ASSERT_TRUE(block.isValid());
                QTextCursor inside(block);
                inside.setPosition(block.position() + 2);
                const QPoint at =
                    pBrowser->viewport()->mapToGlobal(pBrowser->cursorRect(inside).center());
                clicker = StartQuietProgram({"xdotool", "mousemove", std::to_string(at.x()),
                                             std::to_string(at.y()), "click", "1"});
                // A link that may not steer the agent leaves the picker open.
                QTimer::singleShot(2500, [&] { m_shell.EndOptionPicker(PICKER_ENDED_OUTSIDE); });
            });
        bool bDontAsk = false;
        const int nResult =
            m_shell.RunOptionPicker(base + "/personalportal/tsyinstall?c=0", &bDontAsk);
        if (clicker > 0)
        {
            waitpid(clicker, nullptr, 0);
        }
        EXPECT_EQ(nResult, c.nResult);
        EXPECT_EQ(bDontAsk, c.bDontAsk);
        // The late end of a case that ended by itself must not reach the next.
        PumpMessagesUntil([] { return false; }, std::chrono::milliseconds(2600));
    }
}
} // namespace
