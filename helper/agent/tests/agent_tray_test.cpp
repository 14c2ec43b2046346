// The agent's tray icon on the test's own display (agent_on_screen.h): it
// shows while a phone is connected, and its menu holds the items for the
// phone and what is installed.

#include "helper/agent/AgentSettings.h"
#include "helper/agent/tests/agent_on_screen.h"

#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>

namespace
{
using agenttest::AgentOnScreen;
using corvana::testing::PumpMessagesUntil;

void Save(const QPixmap& picture, const char* name)
{
    if (const std::filesystem::path file = agenttest::ScreenshotPath(name); !file.empty())
    {
        picture.save(QString::fromStdString(file.string()));
    }
}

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
} // namespace
