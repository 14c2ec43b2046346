#include "helper/common/EventPool.h"
#include "helper/common/Socket.h"
#include "helper/common/tests/socket_pair.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;

class SocketTest : public testing::Test
{
protected:
    corvana::testing::ScopedRoot m_root{true};
};

TEST_F(SocketTest, CreationBindAndListenFailuresThrow)
{
    try
    {
        Socket socket(INVALID_SOCKET);
        FAIL() << "no exception";
    }
    catch (const SocketException& e)
    {
        EXPECT_STREQ(e.what(), "failed creating socket");
        EXPECT_EQ(e.GetErrorCode(), 0);
    }

    TCPServerSocket first;
    first.Bind("127.0.0.1", 0);
    first.Listen(1);
    TCPServerSocket second;
    try
    {
        second.Bind("127.0.0.1", platform::net::GetLocalPort(first.GetHandle()));
        FAIL() << "a port in use was bound";
    }
    catch (const SocketException& e)
    {
        EXPECT_STREQ(e.what(), "TCP bind failed");
        EXPECT_EQ(e.GetErrorCode(), WSAEADDRINUSE);
    }
    TCPServerSocket closed;
    closed.Close();
    EXPECT_THROW(closed.Listen(1), SocketException);
}

TEST_F(SocketTest, CloseReleasesTheHandleOnce)
{
    TCPSocket socket;
    EXPECT_NE(socket.GetHandle(), INVALID_SOCKET);
    EXPECT_EQ(socket.Close(), 0);
    EXPECT_EQ(socket.GetHandle(), INVALID_SOCKET);
    EXPECT_EQ(socket.Close(), -1);

    char buffer[4];
    int nSize = sizeof(buffer);
    EXPECT_EQ(socket.recv(buffer, nSize), -1);
    EXPECT_EQ(nSize, 0);
}

TEST_F(SocketTest, ConnectToAClosedPortFails)
{
    TCPServerSocket unused;
    unused.Bind("127.0.0.1", 0);
    const unsigned short port = platform::net::GetLocalPort(unused.GetHandle());
    unused.Close(); // bound, never listening: nothing answers there now
    TCPSocket socket;
    EXPECT_FALSE(socket.connect("127.0.0.1", port));
    TCPSocket bad;
    EXPECT_FALSE(bad.connect("not an address", port));
}

TEST_F(SocketTest, TimedWaitReportsReadAndWriteReadiness)
{
    TcpPair pair;
    bool bRead = true, bWrite = false;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(
        EventPool::WaitSocketsActivity(pair.server.GetHandle(), &bRead, nullptr, nullptr, 150));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 140ms);
    EXPECT_FALSE(bRead);

    EXPECT_TRUE(
        EventPool::WaitSocketsActivity(pair.server.GetHandle(), nullptr, &bWrite, nullptr, 1000));
    EXPECT_TRUE(bWrite);

    SendAll(pair.client, "x");
    EXPECT_TRUE(
        EventPool::WaitSocketsActivity(pair.server.GetHandle(), &bRead, &bWrite, nullptr, 1000));
    EXPECT_TRUE(bRead);
    EXPECT_TRUE(bWrite);

    EXPECT_THROW(
        EventPool::WaitSocketsActivity(INVALID_SOCKET + 1000, &bRead, nullptr, nullptr, 10),
        SocketException);
}

// What the peer does, piece by piece, and what the exact receive of the
// whole frame makes of it.
struct ExactCase
{
    const char* name;
    std::vector<std::pair<std::chrono::milliseconds, std::string>> pieces; // pause, then send
    bool closeAfter;
    bool nonBlocking;
    const char* error; // null when the frame arrives whole
};

class ReceiveExactTest : public SocketTest, public testing::WithParamInterface<ExactCase>
{
};

TEST_P(ReceiveExactTest, ReceivesWholeFramesWithinTheGapLimit)
{
    const ExactCase& c = GetParam();
    TcpPair pair;
    if (c.nonBlocking)
    {
        ::fcntl(pair.server.GetHandle(), F_SETFL,
                ::fcntl(pair.server.GetHandle(), F_GETFL) | O_NONBLOCK);
    }
    std::thread peer(
        [&]
        {
            for (const auto& [pause, data] : c.pieces)
            {
                std::this_thread::sleep_for(pause);
                SendAll(pair.client, data);
            }
            if (c.closeAfter)
            {
                pair.client.Close();
            }
        });

    char buffer[16] = {};
    int nCount = 10;
    try
    {
        EXPECT_TRUE(pair.server.ReceiveExact(buffer, nCount));
        EXPECT_EQ(c.error, nullptr) << "no exception";
        EXPECT_EQ(nCount, 10);
        EXPECT_EQ(std::string(buffer, 10), "0123456789");
    }
    catch (const SocketException& e)
    {
        ASSERT_NE(c.error, nullptr) << e.what();
        EXPECT_STREQ(e.what(), c.error);
    }
    peer.join();
}

constexpr const char* kGapError = "Recv unexpected timeout exceeded";
constexpr const char* kClosedError = "connection closed by peer";

INSTANTIATE_TEST_SUITE_P(
    Pieces, ReceiveExactTest,
    testing::Values(
        ExactCase{"whole", {{0ms, "0123456789"}}, false, false, nullptr},
        ExactCase{"split", {{0ms, "012"}, {300ms, "3456"}, {300ms, "789"}}, false, false, nullptr},
        ExactCase{"first piece late on a blocking socket",
                  {{1300ms, "0123456789"}},
                  false,
                  false,
                  nullptr},
        ExactCase{"split on a non-blocking socket",
                  {{200ms, "01"}, {300ms, "23456789"}},
                  false,
                  true,
                  nullptr},
        ExactCase{"gap of more than a second",
                  {{0ms, "0123"}, {1300ms, "456789"}},
                  false,
                  false,
                  kGapError},
        ExactCase{"peer closes mid-frame", {{0ms, "0123"}}, true, false, kClosedError},
        ExactCase{"peer closes before anything", {}, true, false, kClosedError}),
    [](const testing::TestParamInfo<ExactCase>& info)
    { return "Case" + std::to_string(info.index); });

TEST_F(SocketTest, ReceiveErrorThrowsWithTheWinsockCode)
{
    LoopbackPair pair;
    TCPSocket server(pair.TakeServer());
    pair.ResetClient();
    std::this_thread::sleep_for(50ms);
    char buffer[4];
    int nSize = sizeof(buffer);
    try
    {
        server.recv(buffer, nSize);
        FAIL() << "no exception";
    }
    catch (const SocketException& e)
    {
        EXPECT_STREQ(e.what(), "recv failed with eror code: ");
        EXPECT_EQ(e.GetErrorCode(), WSAECONNRESET);
    }
}

TEST_F(SocketTest, SendToAResetPeerReportsMinusOneWithoutASignal)
{
    LoopbackPair pair;
    TCPSocket server(pair.TakeServer());
    pair.ResetClient();
    std::this_thread::sleep_for(50ms);
    int nLength = 0;
    for (int i = 0; i < 5 && nLength != -1; ++i)
    {
        nLength = 4;
        server.send("data", nLength);
    }
    EXPECT_EQ(nLength, -1);
}

TEST_F(SocketTest, CloseFromAnotherThreadBreaksABlockedReceive)
{
    TcpPair pair;
    std::thread closer(
        [&]
        {
            std::this_thread::sleep_for(200ms);
            pair.server.Close();
        });
    char buffer[4];
    int nCount = sizeof(buffer);
    EXPECT_THROW(pair.server.ReceiveExact(buffer, nCount), SocketException);
    closer.join();
}
} // namespace
