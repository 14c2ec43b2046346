// The agent against the helper service itself, run in the foreground as
// systemd runs it, with the simulated phone plugged in through the phone
// link core's simulated USB: the service's frames for the phone reach the
// agent, which starts the main program once and hides its icon when the
// phone leaves; the service's stop ends the agent.
//
// The service tells the agent not to start the main program while any
// process it can see is named like it (in a full test run the suite's own
// tsy_* tests are), so the case runs where it sees only its own: the test
// program again, in a process and mount namespace of its own with a /proc
// of that namespace.

#include "helper/agent/Agent.h"
#include "helper/agent/AgentSettings.h"
#include "helper/agent/tests/agent_fixtures.h"
#include "helper/service/tests/agent_peer.h"
#include "helper/service/tests/service_with_phone.h"
#include "testing/child_process.h"
#include "testing/dbus_mock.h"
#include "testing/message_pump.h"
#include "testing/own_processes.h"
#include "testing/scoped_root.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace
{
using corvana::testing::PumpMessagesUntil;

TEST(AgentWithTheService, ThePhoneOfTheServiceStartsTheMainProgramOnce)
{
    if (!corvana::testing::InOwnProcesses())
    {
        std::string why;
        if (!corvana::testing::RunInOwnProcesses(why))
        {
            GTEST_SKIP() << "no process namespace of its own: " << why;
        }
        return;
    }
    // What the service can see here is this program alone.
    ASSERT_FALSE(ServiceWithPhone::MainProgramSeemsRunning());
    corvana::testing::ScopedRoot root(true);
    // As on a machine without logind: the service acts on every phone.
    const corvana::testing::NoBus noLogind(corvana::testing::DbusMock::Bus::System, root.Root());
    ServiceWithPhone::WriteSettings(root.ProgramFolder());
    ServiceWithPhone service(root.Root());
    const std::string link = servicetest::FreeLinkPath();
    service.Start(link);
    {
        agenttest::RecordingLaunchers launchers;
        agenttest::RecordingShell shell;
        launchers.bInstalled = true;
        CCorvaConnectAgent agent(AgentOptions{link, &launchers, &shell});
        ASSERT_TRUE(agent.Start());
        // The phone's serial number is its key; the main program is its choice.
        WriteLaunchApp("P1", 1);
        EXPECT_TRUE(PumpMessagesUntil([&] { return !launchers.Starts().empty(); },
                                      std::chrono::seconds(60)));
        EXPECT_TRUE(shell.Read(&agenttest::RecordingShell::bIconShown));
        EXPECT_EQ(agent.GetPhoneKey(), "P1");
        EXPECT_EQ(agent.GetPhoneAddress(), "127.0.0.1");
        EXPECT_TRUE(agent.GetTrayData().dwMenuLaunch & MENU_FLAG_TOV_ENABLED);

        service.RemovePhone();
        EXPECT_TRUE(PumpMessagesUntil(
            [&] { return agent.StateMachine().GetCurrentState() == StatePhoneIsDisconnected; },
            std::chrono::seconds(60)));
        EXPECT_FALSE(shell.Read(&agenttest::RecordingShell::bIconShown));
        // Once, and only for the phone's choice.
        EXPECT_EQ(launchers.Starts(), std::vector<std::string>{"TSY"});

        std::thread stop([&] { EXPECT_EQ(service.Stop(), 0); });
        EXPECT_TRUE(
            PumpMessagesUntil([&] { return agent.IsShutDown(); }, std::chrono::seconds(60)));
        stop.join();
    }
    corvana::testing::DrainMessages();
}
} // namespace
