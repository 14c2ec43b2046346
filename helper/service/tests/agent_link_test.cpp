// The agent link against a peer of the test's own on the loopback address.

#include "helper/service/CorvaConnectServer.h"
#include "helper/service/ServiceMain.h"
#include "platform/msg/queue.h"
#include "platform/sync/thread.h"
#include "platform/sync/wait.h"
#include "testing/child_process.h"
#include "testing/scoped_root.h"

#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
unsigned short FreePort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t size = sizeof at;
    getsockname(s, reinterpret_cast<sockaddr*>(&at), &size);
    close(s);
    return ntohs(at.sin_port);
}

// The tray agent's side: frames out and in, every read bounded.
class Peer
{
public:
    explicit Peer(unsigned short port)
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = connect(m_socket, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    }
    ~Peer() { close(m_socket); }

    bool Connected() const { return m_connected; }
    void SendRaw(const std::vector<BYTE>& bytes)
    {
        send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    void Send(std::int32_t type, const std::vector<BYTE>& payload)
    {
        std::vector<BYTE> bytes{
            static_cast<BYTE>(type),           static_cast<BYTE>(type >> 8),
            static_cast<BYTE>(type >> 16),     static_cast<BYTE>(type >> 24),
            static_cast<BYTE>(payload.size()), static_cast<BYTE>(payload.size() >> 8)};
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        SendRaw(bytes);
    }
    void Handshake(std::size_t length = sizeof kAgentToken)
    {
        Send(E_AgentHandShake, std::vector<BYTE>(kAgentToken, kAgentToken + length));
    }
    std::optional<AgentServiceFrame> Receive(int timeoutMs = 3000)
    {
        BYTE header[6];
        if (!Read(header, 6, timeoutMs))
        {
            return std::nullopt;
        }
        AgentServiceFrame frame;
        frame.type = static_cast<std::int32_t>(header[0] | header[1] << 8 | header[2] << 16 |
                                               header[3] << 24);
        frame.payload.resize(header[4] | header[5] << 8);
        if (!frame.payload.empty() && !Read(frame.payload.data(), frame.payload.size(), timeoutMs))
        {
            return std::nullopt;
        }
        return frame;
    }
    int Socket() const { return m_socket; }

private:
    bool Read(BYTE* data, std::size_t length, int timeoutMs)
    {
        std::size_t got = 0;
        while (got < length)
        {
            pollfd p{m_socket, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0)
            {
                return false;
            }
            const ssize_t n = recv(m_socket, data + got, length - got, 0);
            if (n <= 0)
            {
                return false;
            }
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

    int m_socket;
    bool m_connected = false;
};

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
        m_port = FreePort();
        m_server =
            std::make_unique<CCorvaConnectServer>(platform::sync::GetCurrentThreadId(), m_port);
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
    unsigned short m_port = 0;
    std::unique_ptr<CCorvaConnectServer> m_server;
};

TEST_F(AgentLink, AHandshakenAgentGetsFramesAndItsFramesReachTheRunLoop)
{
    Peer peer(m_port);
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
    Peer peer(m_port);
    peer.Handshake();
    ASSERT_TRUE(peer.Receive());
    // A frame that announces more than it sends, then the peer goes.
    peer.SendRaw({0x39, 0x05, 0, 0, 0xFF, 0xFF, 1, 2, 3});
    shutdown(peer.Socket(), SHUT_WR);
    EXPECT_TRUE(WaitFor(ServiceMessages::Get().WM_AGENT_DISCONNECTED));
    EXPECT_FALSE(m_server->SendICSMessage(ICS_FAILED));
    // The next agent is served as the first was.
    Peer next(m_port);
    next.Handshake();
    ASSERT_TRUE(next.Receive());
}

// A send that fails (the peer reset the connection) ends the link and says so.
TEST_F(AgentLink, AFailedSendClosesTheLinkAndTellsTheRunLoop)
{
    {
        Peer peer(m_port);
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

TEST_F(AgentLink, APeerOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
    {
        GTEST_SKIP() << "making a peer of another user needs root";
    }
    const unsigned short port = m_port;
    const auto outcome = corvana::testing::RunInChild([] { return setuid(65534) == 0; },
                                                      [port]
                                                      {
                                                          Peer peer(port);
                                                          peer.Handshake();
                                                          return peer.Receive(2000) ? 1 : 0;
                                                      });
    ASSERT_TRUE(outcome.prepared);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_NE(platform::sync::WaitForSingleObject(m_server->GetHandshakeEvent(), 0), WAIT_OBJECT_0);
    Peer own(m_port);
    own.Handshake();
    EXPECT_TRUE(own.Receive());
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
    options.usAgentPort = FreePort();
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
