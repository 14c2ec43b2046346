// The agent link against a peer of the test's own on the loopback address.

#include "helper/service/CorvaConnectServer.h"
#include "helper/service/Process.h"
#include "helper/service/ServiceMain.h"
#include "helper/service/ServiceSettings.h"
#include "helper/service/tests/agent_peer.h"
#include "lib/helperbase/HelperFiles.h"
#include "lib/helperbase/UtilityLog.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/paths.h"
#include "platform/msg/queue.h"
#include "platform/net/local_socket.h"
#include "platform/proc/process_snapshot.h"
#include "platform/sync/thread.h"
#include "platform/sync/wait.h"
#include "testing/child_process.h"
#include "testing/other_users.h"
#include "testing/own_processes.h"
#include "testing/scoped_root.h"
#include "testing/scoped_variable.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
using servicetest::FreeLinkPath;
using servicetest::Peer;

class AgentLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // What an earlier case's server posted late is not this case's.
        MSG msg;
        while (platform::msg::PeekMessageW(&msg, nullptr, 0, 0, platform::msg::PM_REMOVE))
        {
            if (msg.message == ServiceMessages::Get().WM_AGENT)
            {
                delete reinterpret_cast<AgentServiceFrame*>(msg.lParam);
            }
        }
        m_link = FreeLinkPath();
        m_server =
            std::make_unique<CCorvaConnectServer>(platform::sync::GetCurrentThreadId(), m_link);
        ASSERT_TRUE(m_server->Start());
    }
    void TearDown() override { m_server.reset(); }

    // The next thread message of that number, its lParam; nullopt on time-out.
    std::optional<LPARAM> WaitFor(UINT message, int timeoutMs = 5000)
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline)
        {
            MSG msg;
            while (platform::msg::PeekMessageW(&msg, nullptr, 0, 0, platform::msg::PM_REMOVE))
            {
                if (msg.message == message)
                {
                    return msg.lParam;
                }
                if (msg.message == ServiceMessages::Get().WM_AGENT)
                {
                    delete reinterpret_cast<AgentServiceFrame*>(msg.lParam);
                }
            }
            platform::sync::Sleep(5);
        }
        return std::nullopt;
    }

    corvana::testing::ScopedRoot m_root{true};
    std::string m_link;
    std::unique_ptr<CCorvaConnectServer> m_server;
};

TEST_F(AgentLink, AHandshakenAgentGetsFramesAndItsFramesReachTheRunLoop)
{
    Peer peer(m_link);
    ASSERT_TRUE(peer.Connected());
    // Nothing reaches a connection before its handshake; a short token is no handshake.
    platform::sync::Sleep(100);
    EXPECT_FALSE(m_server->SendICSMessage(ICS_ENABLED));
    peer.Handshake(38);
    EXPECT_FALSE(peer.Receive(1500));
    peer.Handshake();
    const auto reply = peer.Receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->type, E_ServiceHandShake);
    EXPECT_EQ(reply->payload,
              std::vector<BYTE>(kServiceToken, kServiceToken + sizeof kServiceToken));
    // The agent's settling time after the answer leaves the link free: a
    // frame goes out before the run loop hears of the handshake.
    ASSERT_TRUE(m_server->SendICSMessage(ICS_ENABLED));
    EXPECT_NE(platform::sync::WaitForSingleObject(m_server->GetHandshakeEvent(), 0), WAIT_OBJECT_0);
    const auto sharing = peer.Receive();
    ASSERT_TRUE(sharing);
    EXPECT_EQ(sharing->type, E_ICSMessage);
    ASSERT_EQ(platform::sync::WaitForSingleObject(m_server->GetHandshakeEvent(), 5000),
              WAIT_OBJECT_0);

    PhoneDisconnectedInfo gone;
    gone.ipTunnelSupported = 1;
    gone.connectionKind = E_MODEM;
    ASSERT_TRUE(m_server->SendPhoneDisconnected(gone));
    const auto frame = peer.Receive();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->type, E_PhoneDisconnected);
    EXPECT_EQ(frame->payload, (std::vector<BYTE>{1, 0, 0, 0, 1, 0, 0, 0}));

    peer.Send(E_AgentExit, {7});
    peer.Send(4242, {});
    const auto exit = WaitFor(ServiceMessages::Get().WM_AGENT);
    ASSERT_TRUE(exit);
    std::unique_ptr<AgentServiceFrame> received(reinterpret_cast<AgentServiceFrame*>(*exit));
    EXPECT_EQ(received->type, E_AgentExit);
    const auto empty = WaitFor(ServiceMessages::Get().WM_AGENT);
    ASSERT_TRUE(empty);
    std::unique_ptr<AgentServiceFrame> second(reinterpret_cast<AgentServiceFrame*>(*empty));
    EXPECT_EQ(second->type, 4242);
    EXPECT_TRUE(second->payload.empty());
}

TEST_F(AgentLink, APeerThatSendsGarbageLosesItsConnection)
{
    Peer peer(m_link);
    peer.Handshake();
    ASSERT_TRUE(peer.Receive());
    // A frame that announces more than it sends, then the peer goes.
    peer.SendRaw({0x39, 0x05, 0, 0, 0xFF, 0xFF, 1, 2, 3});
    shutdown(peer.Socket(), SHUT_WR);
    EXPECT_TRUE(WaitFor(ServiceMessages::Get().WM_AGENT_DISCONNECTED));
    EXPECT_FALSE(m_server->SendICSMessage(ICS_FAILED));
    // The next agent is served as the first was.
    Peer next(m_link);
    next.Handshake();
    ASSERT_TRUE(next.Receive());
}

// A send that fails (the peer reset the connection) ends the link and says so.
TEST_F(AgentLink, AFailedSendClosesTheLinkAndTellsTheRunLoop)
{
    {
        Peer peer(m_link);
        peer.Handshake();
        ASSERT_TRUE(peer.Receive());
        linger hard{1, 0};
        setsockopt(peer.Socket(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    platform::sync::Sleep(200);
    bool failed = false;
    for (int i = 0; i < 20 && !failed; ++i)
    {
        failed = !m_server->SendICSMessage(ICS_STARTING);
    }
    EXPECT_TRUE(failed);
    EXPECT_TRUE(WaitFor(ServiceMessages::Get().WM_AGENT_DISCONNECTED));
}

// Another user's connection is refused and leaves the user's agent its
// link: the agent is told nothing and still gets its frames.
TEST_F(AgentLink, APeerOfAnotherUserIsRefusedAndTheAgentKeepsItsLink)
{
    if (geteuid() != 0)
    {
        GTEST_SKIP() << "making a peer of another user needs root";
    }
    servicetest::ReachableLinkFolder folder;
    m_server.reset();
    m_server =
        std::make_unique<CCorvaConnectServer>(platform::sync::GetCurrentThreadId(), folder.Path());
    ASSERT_TRUE(m_server->Start());
    ASSERT_TRUE(folder.OpenToAll());
    Peer own(folder.Path());
    own.Handshake();
    ASSERT_TRUE(own.Receive());
    ASSERT_EQ(platform::sync::WaitForSingleObject(m_server->GetHandshakeEvent(), 5000),
              WAIT_OBJECT_0);

    const std::string path = folder.Path();
    for (int round = 0; round < 3; ++round)
    {
        const auto outcome =
            corvana::testing::RunInChild([] { return setgid(65534) == 0 && setuid(65534) == 0; },
                                         [&path]
                                         {
                                             Peer other(path);
                                             if (!other.Connected())
                                             {
                                                 return 2;
                                             }
                                             other.Handshake();
                                             return other.Receive(2000) ? 1 : 0;
                                         });
        ASSERT_TRUE(outcome.prepared);
        EXPECT_EQ(outcome.exitCode, 0) << "round " << round;
    }
    EXPECT_NE(platform::sync::WaitForSingleObject(m_server->GetHandshakeEvent(), 0), WAIT_OBJECT_0);
    EXPECT_FALSE(WaitFor(ServiceMessages::Get().WM_AGENT_DISCONNECTED, 300));
    ASSERT_TRUE(m_server->SendICSMessage(ICS_ENABLED));
    const auto frame = own.Receive();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->type, E_ICSMessage);
}

// A peer of the user that announces a long frame and then sends a byte now
// and then, each within the time a piece may take, loses its link once the
// frame has taken longer than a whole frame may.
TEST_F(AgentLink, ATricklingPeerHoldsTheLinkNoLongerThanAFrame)
{
    Peer peer(m_link);
    peer.Handshake();
    ASSERT_TRUE(peer.Receive());
    peer.SendRaw({0x39, 0x05, 0, 0, 0xFF, 0xFF});
    std::atomic<bool> bStop{false};
    std::thread trickle(
        [&]
        {
            for (int i = 0; i < 100 && !bStop; ++i)
            {
                peer.SendRaw({static_cast<BYTE>(i)});
                std::this_thread::sleep_for(std::chrono::milliseconds(800));
            }
        });
    // A bound per piece would keep it for 65,535 pieces.
    EXPECT_TRUE(WaitFor(ServiceMessages::Get().WM_AGENT_DISCONNECTED, 15000));
    EXPECT_FALSE(m_server->SendICSMessage(ICS_FAILED));
    bStop = true;
    trickle.join();
}

// A burst of connections (a thousand quick probes) waits its turn in the
// listen queue, and the agent linked before it keeps its link throughout.
TEST_F(AgentLink, ABurstOfConnectionsIsTakenAndTheAgentKeepsItsLink)
{
    Peer agent(m_link);
    agent.Handshake();
    ASSERT_TRUE(agent.Receive());
    int nRefused = 0;
    for (int i = 0; i < 1000; ++i)
    {
        const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        nRefused += platform::net::ConnectLocalSocket(probe, m_link) != 0;
        close(probe);
    }
    EXPECT_EQ(nRefused, 0);
    ASSERT_TRUE(m_server->SendICSMessage(ICS_ENABLED));
    const auto frame = agent.Receive();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->type, E_ICSMessage);
    EXPECT_FALSE(WaitFor(ServiceMessages::Get().WM_AGENT_DISCONNECTED, 300));
    // Once the burst is taken, the next agent is served as the first was.
    Peer next(m_link);
    next.Handshake();
    const auto reply = next.Receive(10000);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->type, E_ServiceHandShake);
}

// Agents one after another: each gets its answer and its own settling
// pause before the run loop hears of it.
TEST_F(AgentLink, EveryHandshakeIsAnsweredAndSignalledAfterItsPause)
{
    for (int i = 0; i < 3; ++i)
    {
        Peer peer(m_link);
        peer.Handshake();
        const auto reply = peer.Receive();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->type, E_ServiceHandShake);
        EXPECT_EQ(platform::sync::WaitForSingleObject(m_server->GetHandshakeEvent(), 5000),
                  WAIT_OBJECT_0);
    }
}
} // namespace

namespace
{
// With no agent ever coming, the start-up wait for its handshake still
// gives way to a stop.
TEST(ServiceStartUp, AStopDuringTheWaitForTheFirstHandshakeEndsTheService)
{
    corvana::testing::ScopedRoot root(true);
    ServiceOptions options = DefaultServiceOptions();
    options.agentLinkPath = FreeLinkPath();
    options.dwFirstHandshakeWaitMs = INFINITE;
    std::thread stopper(
        []
        {
            platform::sync::Sleep(300);
            RequestServiceStop();
        });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ServiceStart(options), 0);
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    MSG msg;
    while (platform::msg::PeekMessageW(&msg, nullptr, 0, 0, platform::msg::PM_REMOVE))
    {
    }
}

// The agent's link drops (it ended) while nothing tells the service to
// stop: the service goes to start it again, and is told to stop while it
// waits to: the wait gives way to the stop at once and no agent starts.
// The wait is held long, so the stop surely finds it.
TEST(ServiceStop, AnAgentThatEndsWithTheServiceIsNotStartedAgain)
{
    // Another case's agent would count as this user's running one.
    if (!corvana::testing::InOwnProcesses())
    {
        return;
    }
    corvana::testing::ScopedRoot root(true);
    const corvana::testing::ScopedVariable display("DISPLAY", ":0");
    // The installed agent here only says it was started.
    const std::filesystem::path started = root.Root() / "started";
    ASSERT_TRUE(platform::fs::WriteFileAtomically(root.ProgramFolder() / "CorvaHelperAgent",
                                                  "#!/bin/sh\ntouch '" + started.string() + "'\n"));
    std::filesystem::permissions(root.ProgramFolder() / "CorvaHelperAgent",
                                 std::filesystem::perms::owner_all);
    // The agent of the session runs as the service starts, so it starts none.
    const std::filesystem::path running = root.Root() / "session" / "CorvaHelperAgent";
    std::filesystem::create_directories(running.parent_path());
    std::filesystem::copy_file("/bin/sleep", running);
    const pid_t agent = corvana::testing::StartProgram({running.string(), "60"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!IsProcessRunning("CorvaHelperAgent", nullptr, false) &&
           std::chrono::steady_clock::now() < deadline)
    {
        platform::sync::Sleep(10);
    }
    ASSERT_TRUE(WriteSettingString("LOGSETTINGS", "LogLevel", "0xFFFFFFFF"));
    UtilityLog::Init();
    const auto log = [] { return platform::fs::ReadFileContent(HelperFiles::Log()).value_or(""); };

    ServiceOptions options = DefaultServiceOptions();
    options.agentLinkPath = FreeLinkPath();
    options.dwFirstHandshakeWaitMs = INFINITE;
    options.dwAgentStartDelayMs = 600000;
    std::chrono::steady_clock::time_point stopped;
    std::thread session(
        [&]
        {
            auto peer = std::make_unique<Peer>(options.agentLinkPath);
            while (!peer->Connected() && std::chrono::steady_clock::now() < deadline)
            {
                platform::sync::Sleep(10);
                peer = std::make_unique<Peer>(options.agentLinkPath);
            }
            peer->Handshake();
            EXPECT_TRUE(peer->Receive());
            // The agent ends: its process, then its link.
            corvana::testing::StopProgram(agent);
            peer.reset();
            while (log().find("starting the agent on") == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline)
            {
                platform::sync::Sleep(10);
            }
            EXPECT_NE(log().find("Agent disconnected... starting it again"), std::string::npos);
            stopped = std::chrono::steady_clock::now();
            RequestServiceStop();
        });
    EXPECT_EQ(ServiceStart(options), 0);
    const auto ended = std::chrono::steady_clock::now();
    session.join();
    EXPECT_LT(ended - stopped, std::chrono::seconds(60));
    EXPECT_NE(log().find("the service stops: the agent is not started"), std::string::npos)
        << log();
    EXPECT_FALSE(std::filesystem::exists(started));
    MSG msg;
    while (platform::msg::PeekMessageW(&msg, nullptr, 0, 0, platform::msg::PM_REMOVE))
    {
        if (msg.message == ServiceMessages::Get().WM_AGENT)
        {
            delete reinterpret_cast<AgentServiceFrame*>(msg.lParam);
        }
    }
}
} // namespace

namespace
{
constexpr const char* kOtherUsersLink = "CORVANA_TEST_OTHER_USERS_LINK";
constexpr uid_t kOtherUser = 65534;
constexpr DWORD kNoRunLoopOfTheOther = 0x7FFFFFF0;

// Two users' services at once, each on its own user's link: the test's own
// and one of user nobody, which is this test program again, run as that
// user in a root of its own. Each serves its own agent, and neither user
// reaches the other's link.
TEST(UsersApart, EachUsersServiceServesItsOwnAgentAndNoOneElse)
{
    if (const char* theirs = std::getenv(kOtherUsersLink))
    {
        // The other user's side: below the root the first user made for it.
        CCorvaConnectServer server(kNoRunLoopOfTheOther);
        ASSERT_TRUE(server.Start()) << "the second user's service could not take its link";
        Peer own(AgentLinkPath());
        ASSERT_TRUE(own.Connected());
        own.Handshake();
        ASSERT_TRUE(own.Receive());
        EXPECT_FALSE(Peer(theirs).Connected()) << "the first user's link is open to this user";
        return;
    }
    if (geteuid() != 0)
    {
        GTEST_SKIP() << "a second user needs root";
    }
    corvana::testing::ScopedRoot root(true);
    CCorvaConnectServer server(platform::sync::GetCurrentThreadId());
    ASSERT_TRUE(server.Start());
    EXPECT_EQ(server.GetLinkPath(), AgentLinkPath());

    std::string pattern = "/tmp/corvana-other-user-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern.data()));
    const std::filesystem::path other = pattern;
    std::filesystem::create_directories(other / "program");
    for (const auto& path : {other, other / "program"})
    {
        ASSERT_EQ(chown(path.c_str(), kOtherUser, kOtherUser), 0);
    }
    const corvana::testing::ProgramCopy self(::platform::fs::ExecutablePath());
    const corvana::testing::ProgramOutput run = corvana::testing::RunForOutput(
        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "env",
         "CORVANA_ROOT=" + other.string(), "CORVANA_PROGRAM_DIR=" + (other / "program").string(),
         "HOME=" + (other / "home").string(), "TMPDIR=" + other.string(),
         "XDG_RUNTIME_DIR=" + other.string(), std::string(kOtherUsersLink) + "=" + AgentLinkPath(),
         self.Program().string(),
         "--gtest_filter=UsersApart.EachUsersServiceServesItsOwnAgentAndNoOneElse"},
        corvana::testing::ProgramInput(corvana::testing::ProgramErrors::kMerged));
    std::error_code ignored;
    std::filesystem::remove_all(other, ignored);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;

    // The first user's agent is served as before.
    Peer own(AgentLinkPath());
    own.Handshake();
    const auto reply = own.Receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->type, E_ServiceHandShake);
    MSG msg;
    while (platform::msg::PeekMessageW(&msg, nullptr, 0, 0, platform::msg::PM_REMOVE))
    {
    }
}
} // namespace

namespace
{
// Another user's tray agent is no reason for the user's service not to
// start the user's own.
TEST(AgentStart, AnotherUsersAgentKeepsNoOneFromStartingTheirOwn)
{
    if (geteuid() != 0)
    {
        GTEST_SKIP() << "a process of another user needs root";
    }
    // The user's own agents that other tests of the run start count.
    if (!corvana::testing::InOwnProcesses())
    {
        return;
    }
    corvana::testing::ScopedRoot root(true);
    const std::filesystem::path started = root.ProgramFolder() / "started";
    const std::filesystem::path agent = root.ProgramFolder() / "CorvaHelperAgent";
    ASSERT_TRUE(
        platform::fs::WriteFileAtomically(agent, "#!/bin/sh\ntouch '" + started.string() + "'\n"));
    std::filesystem::permissions(agent, std::filesystem::perms::owner_all);

    servicetest::ReachableLinkFolder folder;
    const std::filesystem::path theirs =
        std::filesystem::path(folder.Path()).parent_path() / "CorvaHelperAgent";
    std::filesystem::copy_file("/bin/sleep", theirs);
    std::filesystem::permissions(theirs, std::filesystem::perms::all);
    const pid_t other = corvana::testing::StartProgram(
        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", theirs.string(), "60"});
    ASSERT_GT(other, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto theirsRuns = [&]
    {
        const auto processes = platform::proc::SnapshotProcesses();
        return std::any_of(processes.begin(), processes.end(),
                           [&](const platform::proc::ProcessEntry& process)
                           {
                               return process.processId == static_cast<DWORD>(other) &&
                                      process.exeFile == u"CorvaHelperAgent";
                           });
    };
    while (!theirsRuns() && std::chrono::steady_clock::now() < deadline)
    {
        platform::sync::Sleep(10);
    }
    EXPECT_TRUE(theirsRuns());
    EXPECT_FALSE(IsProcessRunning("CorvaHelperAgent", nullptr, false));

    // The session has a display (the agent here only says it started).
    const corvana::testing::ScopedVariable display("DISPLAY", ":0");
    CCorvaConnectServer server(kNoRunLoopOfTheOther, servicetest::FreeLinkPath());
    EXPECT_TRUE(server.StartCorvaConnectAgentProcess());
    while (!std::filesystem::exists(started) && std::chrono::steady_clock::now() < deadline)
    {
        platform::sync::Sleep(10);
    }
    EXPECT_TRUE(std::filesystem::exists(started));
    corvana::testing::StopProgram(other);
}
} // namespace
