// The agent against the helper service itself, run in the foreground as
// systemd runs it, with the simulated phone plugged in through the phone
// link core's simulated USB: the service's frames for the phone reach the
// agent, which starts the main program once and hides its icon when the
// phone leaves; the service's stop ends the agent.
//
// The service tells the agent not to start the main program while a
// process of the user's is named like it (in a full test run other tests
// start TSY), so the case runs where it sees only its own: the test
// program again, in a process and mount namespace of its own with a /proc
// of that namespace. There another user's main program, a program of the
// user's whose name begins with "tsy_" and a lock file another user left
// with the name of the maker's tool keep no launch back.

#include "helper/agent/Agent.h"
#include "helper/agent/AgentSettings.h"
#include "helper/agent/Launchers.h"
#include "helper/agent/tests/agent_fixtures.h"
#include "helper/service/tests/agent_peer.h"
#include "helper/service/tests/service_with_phone.h"
#include "platform/base/text.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/known_folders.h"
#include "platform/proc/process_snapshot.h"
#include "testing/child_process.h"
#include "testing/dbus_mock.h"
#include "testing/message_pump.h"
#include "testing/other_users.h"
#include "testing/own_processes.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
using corvana::testing::PumpMessagesUntil;

// The service's phone reaches the agent, which starts the main program once.
void ExpectThePhoneStartsTheMainProgramOnce(const corvana::testing::ScopedRoot& root)
{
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

TEST(AgentWithTheService, ThePhoneOfTheServiceStartsTheMainProgramOnce)
{
    if (!corvana::testing::InOwnProcesses())
    {
        return;
    }
    // What the service can see here is this program alone.
    ASSERT_FALSE(ServiceWithPhone::MainProgramSeemsRunning());
    const corvana::testing::ScopedRoot root(true);
    ExpectThePhoneStartsTheMainProgramOnce(root);
}

// A copy of a program that waits, under a name of the test's, run as the
// user (another user's when `uid` is set); ended with the test.
class NamedProgram
{
public:
    NamedProgram(const std::filesystem::path& file, std::optional<uid_t> uid)
    {
        std::filesystem::create_directories(file.parent_path());
        std::filesystem::permissions(file.parent_path(), std::filesystem::perms::all);
        std::filesystem::copy_file("/bin/sleep", file);
        std::filesystem::permissions(file, std::filesystem::perms::all);
        std::vector<std::string> command{file.string(), "120"};
        m_pid =
            corvana::testing::StartProgram(uid ? corvana::testing::AsUser(*uid, command) : command);
        const std::u16string name = platform::base::Utf8ToUtf16(file.filename().string());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!Runs(name) && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~NamedProgram() { corvana::testing::StopProgram(m_pid); }

    bool Started() const { return m_bStarted; }

private:
    bool Runs(const std::u16string& name)
    {
        for (const platform::proc::ProcessEntry& process : platform::proc::SnapshotProcesses())
        {
            m_bStarted = m_bStarted || (process.processId == static_cast<DWORD>(m_pid) &&
                                        process.exeFile == name);
        }
        return m_bStarted;
    }

    pid_t m_pid = -1;
    bool m_bStarted = false;
};

TEST(AgentWithTheService, AnotherUsersMainProgramAndTheirLockFileKeepNoLaunchBack)
{
    if (!corvana::testing::CanActAsOtherUsers())
    {
        GTEST_SKIP() << "a process of another user needs root";
    }
    if (!corvana::testing::InOwnProcesses())
    {
        return;
    }
    const corvana::testing::ScopedRoot root(true, corvana::testing::FolderOtherUsersReach());
    ASSERT_TRUE(corvana::testing::ShareRootWith(root.Root(), {corvana::testing::kFirstUser}));
    const NamedProgram theirs(root.Root() / "theirs" / "TSY", corvana::testing::kFirstUser);
    const NamedProgram mine(root.Root() / "mine" / "tsy_settings_test", std::nullopt);
    ASSERT_TRUE(theirs.Started());
    ASSERT_TRUE(mine.Started());
    // What once switched off everyone's launches: the tool's lock file, made
    // by another user so that no one else can open it.
    const auto global = platform::fs::GetRuntimeFolder(platform::fs::RuntimeScope::Global);
    ASSERT_TRUE(global);
    const std::filesystem::path spoofed = *global / "corvana-mutex-CorvanaVLK.lock";
    ASSERT_TRUE(platform::fs::WriteFileAtomically(spoofed, ""));
    ASSERT_EQ(chown(spoofed.c_str(), corvana::testing::kFirstUser, corvana::testing::kFirstUser),
              0);
    ASSERT_EQ(chmod(spoofed.c_str(), 0), 0);

    ASSERT_FALSE(ServiceWithPhone::MainProgramSeemsRunning());
    EXPECT_FALSE(IsCorvaAppRunning());
    // The agent's own launch of the installed program.
    const std::filesystem::path program = root.Root() / "opt" / "Corvana Tessaly" / "TSY";
    std::filesystem::create_directories(program.parent_path());
    ASSERT_TRUE(platform::fs::WriteFileAtomically(program, "#!/bin/sh\n"));
    constexpr const char* kKey = "SOFTWARE\\Corvana\\Corvana tessaly";
    ASSERT_TRUE(agenttest::WriteMachineString(kKey, "TargetDir", program.parent_path().string()));
    ASSERT_TRUE(agenttest::WriteMachineString(kKey, "App Name", "TSY"));
    {
        agenttest::RecordingLaunchers launchers;
        agenttest::RecordingShell shell;
        agenttest::RecordingStarter starter;
        CCorvaConnectAgent agent(AgentOptions{std::string(), &launchers, &shell});
        CLaunchTSY(agent, starter).Run();
        EXPECT_EQ(starter.starts,
                  (std::vector<std::vector<std::string>>{{program.string(), "-Corvahelper"}}));
    }
    ExpectThePhoneStartsTheMainProgramOnce(root);
}
} // namespace
