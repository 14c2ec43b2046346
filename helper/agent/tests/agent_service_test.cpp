// The agent against the helper service itself, run in the foreground as
// systemd runs it, with the simulated phone plugged in through the phone
// link core's simulated USB: the service's frames for the phone reach the
// agent, which starts the main program once and hides its icon when the
// phone leaves; the service's stop ends the agent.

#include "helper/agent/Agent.h"
#include "helper/agent/AgentSettings.h"
#include "helper/agent/tests/agent_fixtures.h"
#include "helper/agent/tests/service_with_phone.h"
#include "helper/service/tests/agent_peer.h"
#include "testing/message_pump.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>

namespace
{
using corvana::testing::PumpMessagesUntil;

TEST(AgentWithTheService, ThePhoneOfTheServiceStartsTheMainProgramOnce)
{
    corvana::testing::ScopedRoot root(true);
    ServiceWithPhone service(root.ProgramFolder(), root.Root());
    const unsigned short usPort = servicetest::FreePort();
    service.Start(usPort);
    {
        agenttest::RecordingLaunchers launchers;
        agenttest::RecordingShell shell;
        launchers.bInstalled = true;
        CCorvaConnectAgent agent(AgentOptions{usPort, &launchers, &shell});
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
        EXPECT_EQ(launchers.Starts(), std::vector<std::string>{"TSY"});

        std::thread stop([&] { EXPECT_EQ(service.Stop(), 0); });
        EXPECT_TRUE(
            PumpMessagesUntil([&] { return agent.IsShutDown(); }, std::chrono::seconds(60)));
        stop.join();
    }
    corvana::testing::DrainMessages();
}
} // namespace
