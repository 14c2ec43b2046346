/*
 * Runs the socket classes and the readiness wait against real loopback TCP connections and
 * Unix-domain sockets. The connection tests take a connected pair, act on its ends and check
 * return values, in/out counts or a SocketException. Where something must happen while the test
 * blocks, a second thread does it after a pause and is joined before the pair goes away. The tests
 * keep two kinds of failure apart: some calls return -1 or false, others throw with a message and
 * an error code.
 */
#include "helper/common/EventPool.h"
#include "helper/common/Socket.h"
#include "helper/common/tests/socket_pair.h"
#include "platform/fs/atomic_file.h"
#include "platform/net/local_socket.h"
#include "testing/scoped_root.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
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
    // Port 0 lets the system pick a free port; the second bind reads that number back so that it
    // collides for certain.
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
    // The first Close gave up the handle, so the second has nothing to release and says so with
    // -1.
    EXPECT_EQ(socket.Close(), -1);

    char buffer[4];
    int nSize = sizeof(buffer);
    // On a socket closed by its own side recv returns -1 and sets the size to 0; it does not throw
    // as it does after a reset by the peer.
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
    // Each flag starts at the opposite of what is expected, so the wait has to write it: the
    // timeout must clear bRead, and the writable socket must set bWrite.
    bool bRead = true, bWrite = false;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(
        EventPool::WaitSocketsActivity(pair.server.GetHandle(), &bRead, nullptr, nullptr, 150));
    // The bound is 10 ms under the 150 ms asked for, which leaves room for timer rounding.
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

    // A number that no open socket is expected to have must raise an error, not pass for a
    // timeout.
    EXPECT_THROW(
        EventPool::WaitSocketsActivity(INVALID_SOCKET + 1000, &bRead, nullptr, nullptr, 10),
        SocketException);
}

// What the peer does, piece by piece, and what the exact receive of ten
// bytes within a second makes of it.
struct ExactCase
{
    const char* name;
    std::vector<std::pair<std::chrono::milliseconds, std::string>> pieces; // pause, then send
    // The peer closes after its last piece, so the receiver meets the end of the stream short of
    // ten bytes.
    bool closeAfter;
    // With O_NONBLOCK on the receiving end, a read without data fails at once, so ReceiveExact has
    // to wait for readiness between pieces.
    bool nonBlocking;
    const char* error; // null when the bytes arrive whole
};

class ReceiveExactTest : public SocketTest, public testing::WithParamInterface<ExactCase>
{
};

TEST_P(ReceiveExactTest, ReceivesWholeCountsBeforeTheDeadline)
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
    // In and out: the count wanted goes in, and the count received comes back.
    int nCount = 10;
    try
    {
        // The deadline is one point in time for the whole count and does not restart with each
        // piece. The "trickle" case sends two bytes at about 0, 400, 800, 1200 and 1600 ms, so six
        // have come when the second is over. The "split" case has its ten after about 400 ms.
        EXPECT_TRUE(
            pair.server.ReceiveExact(buffer, nCount, std::chrono::steady_clock::now() + 1000ms));
        EXPECT_EQ(c.error, nullptr) << "no exception";
        EXPECT_EQ(nCount, 10);
        EXPECT_EQ(std::string(buffer, 10), "0123456789");
    }
    catch (const SocketException& e)
    {
        ASSERT_NE(c.error, nullptr) << e.what();
        EXPECT_STREQ(e.what(), c.error);
    }
    // The thread uses pair and c by reference, so it must end before they go. In the late cases it
    // is still sending when the receive has already thrown.
    peer.join();
}

constexpr const char* kLateError = "Recv unexpected timeout exceeded";
constexpr const char* kClosedError = "connection closed by peer";

// Tests are named by index because gtest accepts only letters, digits and underscores in a
// parameter name, and these names hold spaces.
INSTANTIATE_TEST_SUITE_P(
    Pieces, ReceiveExactTest,
    testing::Values(
        ExactCase{"whole", {{0ms, "0123456789"}}, false, false, nullptr},
        ExactCase{"split", {{0ms, "012"}, {200ms, "3456"}, {200ms, "789"}}, false, false, nullptr},
        ExactCase{"split on a non-blocking socket",
                  {{100ms, "01"}, {200ms, "23456789"}},
                  false,
                  true,
                  nullptr},
        ExactCase{"gap of more than a second",
                  {{0ms, "0123"}, {1300ms, "456789"}},
                  false,
                  false,
                  kLateError},
        // Each gap alone is short; all of them together are not.
        ExactCase{"trickle",
                  {{0ms, "01"}, {400ms, "23"}, {400ms, "45"}, {400ms, "67"}, {400ms, "89"}},
                  false,
                  false,
                  kLateError},
        ExactCase{"peer closes mid-frame", {{0ms, "0123"}}, true, false, kClosedError},
        ExactCase{"peer closes before anything", {}, true, false, kClosedError}),
    [](const testing::TestParamInfo<ExactCase>& info)
    { return "Case" + std::to_string(info.index); });

TEST_F(SocketTest, ReceiveErrorThrowsWithTheWinsockCode)
{
    LoopbackPair pair;
    TCPSocket server(pair.TakeServer());
    pair.ResetClient();
    // Gives the reset time to reach the server end, so that recv finds the error and not a quiet
    // connection.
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
    // The error may take more than one send to show, so up to five are tried. nLength is in and
    // out, hence the fresh 4 before each send; -1 ends the loop. An unhandled SIGPIPE would end
    // the whole test process here.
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
    // With no time limit, this returns only because the Close 200 ms later makes the socket
    // readable. The receive that follows then finds the socket closed and throws.
    EXPECT_TRUE(pair.server.WaitReadable(-1));
    char buffer[4];
    int nCount = sizeof(buffer);
    EXPECT_THROW(pair.server.ReceiveExact(buffer, nCount, std::chrono::steady_clock::now() + 10s),
                 SocketException);
    closer.join();
}

// A Close while another thread may still be on the socket leaves the
// descriptor to the object: a socket made meanwhile gets another number,
// so the reader can never take what is meant for that one.
TEST_F(SocketTest, AClosedSocketsNumberIsNotReusedWhileTheObjectLives)
{
    TcpPair pair;
    // Saved now because GetHandle gives INVALID_SOCKET once Close has run.
    const SOCKET hOld = pair.server.GetHandle();
    std::atomic<bool> bReaderLeft{false};
    std::thread reader(
        [&]
        {
            char buffer[4];
            int nCount = sizeof(buffer);
            try
            {
                pair.server.ReceiveExact(buffer, nCount, std::chrono::steady_clock::now() + 10s);
            }
            catch (const SocketException&)
            {
            }
            bReaderLeft = true;
        });
    // Lets the reader get into its blocking receive before the Close.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(pair.server.Close(), 0);
    EXPECT_EQ(pair.server.GetHandle(), INVALID_SOCKET);
    // The system hands out the lowest free descriptor, so if Close had freed the old number, this
    // socket would be likely to get it.
    TCPSocket next;
    EXPECT_NE(next.GetHandle(), hOld);
    reader.join();
    EXPECT_TRUE(bReaderLeft);
    // The shut-down socket tells its peer the link is gone.
    char byte = 0;
    // Zero is the orderly end of the stream: the peer learns of the Close although the descriptor
    // itself is still held.
    EXPECT_EQ(::recv(pair.client.GetHandle(), &byte, 1, 0), 0);
}

TEST_F(SocketTest, ALocalServerSocketIsItsUsersAndReplacesOnlyADeadOnesFile)
{
    const std::string path = (m_root.Root() / "link.sock").string();
    std::string kept;
    {
        TCPServerSocket first(SocketFamily::Local);
        first.BindLocal(path);
        first.Listen(1);
        struct stat info = {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // Only the owner may read or write the socket file, which keeps other users from
        // connecting.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // A server answers there: a second one cannot take its place.
        TCPServerSocket second(SocketFamily::Local);
        try
        {
            second.BindLocal(path);
            FAIL() << "a socket in use was bound";
        }
        catch (const SocketException& e)
        {
            EXPECT_EQ(e.GetErrorCode(), WSAEADDRINUSE);
        }
        TCPSocket client(SocketFamily::Local);
        // No accept is needed: the connection completes into the listen backlog.
        EXPECT_TRUE(client.connectLocal(path));
    }
    // The file went with its server.
    EXPECT_FALSE(std::filesystem::exists(path));
    {
        // A file left by a server that died (bound, never closed by it) is replaced.
        const int hDead = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Closing a raw descriptor does not remove the socket's file, so the path stays with
        // nobody listening behind it.
        ASSERT_EQ(platform::net::BindLocalSocket(hDead, path), 0);
        ::close(hDead);
        TCPServerSocket server(SocketFamily::Local);
        server.BindLocal(path);
        server.Listen(1);
        TCPSocket client(SocketFamily::Local);
        EXPECT_TRUE(client.connectLocal(path));
    }
    // Any other file there stays.
    ASSERT_TRUE(platform::fs::WriteFileAtomically(path, "data"));
    TCPServerSocket server(SocketFamily::Local);
    EXPECT_THROW(server.BindLocal(path), SocketException);
    EXPECT_EQ(platform::fs::ReadFileContent(path).value_or(""), "data");
    TCPSocket client(SocketFamily::Local);
    EXPECT_FALSE(client.connectLocal(path));
    // 200 characters do not fit the path field of a Unix socket address, so the call must fail and
    // not connect to a shortened path.
    EXPECT_FALSE(client.connectLocal(std::string(200, 'x')));
    // A folder that is not there is the system's own error, no socket in use.
    TCPServerSocket nowhere(SocketFamily::Local);
    try
    {
        nowhere.BindLocal((m_root.Root() / "missing" / "link.sock").string());
        FAIL() << "bound in a missing folder";
    }
    catch (const SocketException& e)
    {
        EXPECT_EQ(e.GetErrorCode(), ENOENT);
    }
}
} // namespace
