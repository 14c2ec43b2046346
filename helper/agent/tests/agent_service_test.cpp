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

constexpr const char* kMainProgramRuns =
    "a program named like the main program runs on this machine (in a full test run the "
    "suite's own tsy_* tests): the service rightly tells the agent it is running";

TEST(AgentWithTheService, ThePhoneOfTheServiceStartsTheMainProgramOnce)
{
    if (ServiceWithPhone::MainProgramSeemsRunning())
    {
        GTEST_SKIP() << kMainProgramRuns;
    }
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
        // Such a program may have started since the check above; then the
        // phone arrives without a start.
        bool bRunning = false;
        EXPECT_TRUE(PumpMessagesUntil(
            [&]
            {
                bRunning = bRunning || (agent.GetPhoneKey() == "P1" &&
                                        ServiceWithPhone::MainProgramSeemsRunning());
                return !launchers.Starts().empty() || bRunning;
            },
            std::chrono::seconds(60)));
        const bool bStarted = !launchers.Starts().empty();
        EXPECT_TRUE(shell.Read(&agenttest::RecordingShell::bIconShown));
        EXPECT_EQ(agent.GetPhoneKey(), "P1");
        if (bStarted)
        {
            EXPECT_EQ(agent.GetPhoneAddress(), "127.0.0.1");
        }
        EXPECT_TRUE(agent.GetTrayData().dwMenuLaunch & MENU_FLAG_TOV_ENABLED);

        service.RemovePhone();
        EXPECT_TRUE(PumpMessagesUntil(
            [&] { return agent.StateMachine().GetCurrentState() == StatePhoneIsDisconnected; },
            std::chrono::seconds(60)));
        EXPECT_FALSE(shell.Read(&agenttest::RecordingShell::bIconShown));
        // Once, and only for the phone's choice.
        const std::vector<std::string> starts = launchers.Starts();
        EXPECT_EQ(starts, bStarted || !starts.empty() ? std::vector<std::string>{"TSY"}
                                                      : std::vector<std::string>{});

        std::thread stop([&] { EXPECT_EQ(service.Stop(), 0); });
        EXPECT_TRUE(
            PumpMessagesUntil([&] { return agent.IsShutDown(); }, std::chrono::seconds(60)));
        stop.join();
        if (!bStarted)
        {
            corvana::testing::DrainMessages();
            GTEST_SKIP() << kMainProgramRuns;
        }
    }
    corvana::testing::DrainMessages();
}
} // namespace
