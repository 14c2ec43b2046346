#pragma once

// The agent's own windows on an X server of the test's own under a window
// manager (openbox, so a dialog has a frame with a close button), with a
// small XEmbed tray (trayer), for the whole binary; Qt then starts on that
// display. The web engine of the option picker runs there as CI runs it:
// software drawing, and as root without its sandbox (which refuses root).
// Screenshots go to CORVANA_SCREENSHOT_DIR when set.

#include "helper/agent/Agent.h"
#include "helper/agent/AgentShell.h"
#include "helper/agent/OptionPickerDlg.h"
#include "helper/agent/tests/agent_fixtures.h"
#include "helper/service/CorvaConnectServer.h"
#include "helper/service/tests/agent_peer.h"
#include "platform/ui/application.h"
#include "testing/child_process.h"
#include "testing/message_pump.h"
#include "testing/scoped_root.h"
#include "testing/x_session.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace agenttest
{
class AgentDisplay : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_x = std::make_unique<corvana::testing::XSession>(
            corvana::testing::XSession::Manager::Openbox);
        ASSERT_TRUE(m_x->Running()) << "Xvfb or openbox did not start (scripts/setup)";
        setenv("DISPLAY", m_x->Display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // The XEmbed tray, not a StatusNotifier host: a session bus that is
        // not there (none is started for the display either).
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvana-no-bus", 1);
        // No GPU on the X server of a test: the engine and Qt Quick draw in
        // software.
        setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
        setenv("QT_QUICK_BACKEND", "software", 1);
        if (geteuid() == 0)
        {
            setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        }
        PrepareWebEngine();
        m_trayer = corvana::testing::StartQuietProgram(
            {"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height",
             "32", "--SetDockType", "false"});
        ASSERT_GT(m_trayer, 0);
    }
    void TearDown() override
    {
        corvana::testing::StopProgram(m_trayer);
        m_x.reset();
    }

    static const corvana::testing::XSession& X() { return *Get().m_x; }
    static AgentDisplay& Get()
    {
        static AgentDisplay* const display =
            static_cast<AgentDisplay*>(::testing::AddGlobalTestEnvironment(new AgentDisplay));
        return *display;
    }

private:
    std::unique_ptr<corvana::testing::XSession> m_x;
    pid_t m_trayer = -1;
};

inline AgentDisplay& g_display = AgentDisplay::Get();

// A picture for the folder CORVANA_SCREENSHOT_DIR names, when it names one.
inline std::filesystem::path ScreenshotPath(const char* name)
{
    const char* folder = std::getenv("CORVANA_SCREENSHOT_DIR");
    return folder ? std::filesystem::path(folder) / name : std::filesystem::path();
}

// The agent connected to a service of the test's own, with the real shell
// and recording launchers and starter.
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
        ASSERT_TRUE(corvana::testing::PumpMessagesUntil(
            [&] { return m_agent->StateMachine().GetCurrentState() == StateServiceEnabled; }));
    }
    void TearDown() override
    {
        m_agent.reset();
        m_server.reset();
    }

    corvana::testing::ScopedRoot m_root{true};
    RecordingLaunchers launchers;
    RecordingStarter m_starter;
    AgentShell m_shell{m_starter};
    std::string m_link;
    std::unique_ptr<CCorvaConnectServer> m_server;
    std::unique_ptr<CCorvaConnectAgent> m_agent;
};
} // namespace agenttest
