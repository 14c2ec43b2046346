// The agent link against a peer of the test's own on the loopback address.

#include "helper/service/CorvaConnectServer.h"
#include "helper/service/ServiceMain.h"
#include "helper/service/tests/agent_peer.h"
#include "platform/msg/queue.h"
#include "platform/sync/thread.h"
#include "platform/sync/wait.h"
#include "testing/child_process.h"
#include "testing/scoped_root.h"

#include <atomic>
#include <chrono>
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
} // namespace
