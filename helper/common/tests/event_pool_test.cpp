#include "helper/common/AsyncSocket.h"
#include "helper/common/EventPool.h"
#include "helper/common/tests/socket_pair.h"
#include "testing/scoped_root.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;

// A small server on the pool: accepts every client, reads 4-byte messages
// and notes who sent what and who went away. All of it runs on the pool
// thread; the test reads the notes under the lock.
class EchoServer : public TCPServerEventListener, public TCPSocketEventListener
{
public:
    EchoServer()
    {
        m_listener.Bind("127.0.0.1", 0);
        m_listener.Listen(8);
        m_listener.SetListener(this);
    }
    ~EchoServer() { m_listener.SetListener(nullptr); }

    unsigned short Port() const { return platform::net::GetLocalPort(m_listener.GetHandle()); }

    // Takes every pending client, so the last accept of each call finds
    // none: that must end the loop, not the pool thread.
    void OnAcceptReady() override
    {
        while (AsyncTCPSocket* pAccepted = AsyncTCPSocket::accept(m_listener.GetHandle()))
        {
            std::unique_ptr<AsyncTCPSocket> socket(pAccepted);
            socket->SetListener(this);
            std::lock_guard<std::mutex> guard(m_lock);
            m_connections.push_back(std::move(socket));
            m_changed.notify_all();
        }
    }
    void OnStopped() override {}

    void OnReadReady(AsyncTCPSocket* pSocket) override
    {
        char message[4];
        int nCount = sizeof(message);
        try
        {
            pSocket->ReceiveExact(message, nCount,
                                  std::chrono::steady_clock::now() + std::chrono::seconds(1));
        }
        catch (const SocketException&)
        {
            return OnTCPError(pSocket);
        }
        std::lock_guard<std::mutex> guard(m_lock);
        m_messages.emplace_back(message, sizeof(message));
        m_changed.notify_all();
    }
    void OnTCPError(AsyncTCPSocket* pSocket) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::erase_if(m_connections, [&](const auto& p) { return p.get() == pSocket; });
        ++m_nClosed;
        m_changed.notify_all();
    }

    template <class Predicate>
    bool WaitFor(Predicate done)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, 5s, done);
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::unique_ptr<AsyncTCPSocket>> m_connections;
    std::vector<std::string> m_messages;
    int m_nClosed = 0;

private:
    AsyncTCPServerSocket m_listener;
};

class EventPoolTest : public testing::Test
{
protected:
    // A test that failed half-way leaves no running pool to the next one.
    void TearDown() override { EventPool::Instance().Stop(); }

    corvana::testing::ScopedRoot m_root{true};
};

TEST_F(EventPoolTest, ServesSeveralClientsUntilTheyClose)
{
    EchoServer server;
    EventPool::Instance().Start();
    std::vector<std::unique_ptr<TCPSocket>> clients;
    for (int i = 0; i < 4; ++i)
    {
        clients.push_back(std::make_unique<TCPSocket>());
        ASSERT_TRUE(clients.back()->connect("127.0.0.1", server.Port()));
    }
    ASSERT_TRUE(server.WaitFor([&] { return server.m_connections.size() == 4; }));
    for (int i = 0; i < 4; ++i)
    {
        SendAll(*clients[i], "msg" + std::to_string(i));
    }
    // One client sends its message in two pieces.
    int nLength = 2;
    clients[0]->send("ms", nLength);
    std::this_thread::sleep_for(100ms);
    SendAll(*clients[0], "gX");
    ASSERT_TRUE(server.WaitFor([&] { return server.m_messages.size() == 5; }));

    clients.clear();
    EXPECT_TRUE(
        server.WaitFor([&] { return server.m_nClosed == 4 && server.m_connections.empty(); }));
    EventPool::Instance().Stop();

    std::vector<std::string> messages = server.m_messages;
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages, (std::vector<std::string>{"msg0", "msg1", "msg2", "msg3", "msgX"}));
}

TEST_F(EventPoolTest, StopWakesAnIdlePoolThread)
{
    EventPool::Instance().Start();
    std::this_thread::sleep_for(50ms);
    const auto start = std::chrono::steady_clock::now();
    EventPool::Instance().Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    // The pool starts again after a stop.
    EventPool::Instance().Start();
    EventPool::Instance().Stop();
}

// Records what the socket's reports turned into.
class Recorder : public TCPSocketEventListener, public TCPServerEventListener
{
public:
    void OnReadReady(AsyncTCPSocket*) override { m_calls.push_back("read"); }
    void OnTCPError(AsyncTCPSocket*) override { m_calls.push_back("error"); }
    void OnAcceptReady() override { m_calls.push_back("accept"); }
    void OnStopped() override { m_calls.push_back("stopped"); }
    std::vector<std::string> m_calls;
};

// A thread stopped before it ever waited leaves no wake-up behind for the
// next round to swallow. The pair is repeated because the thread sometimes
// does reach its wait first.
TEST_F(EventPoolTest, ARoundAfterAnImmediateStopStillDispatches)
{
    LoopbackPair pair;
    Recorder recorder;
    AsyncTCPSocket connection(pair.TakeServer());
    connection.SetListener(&recorder);
    TCPSocket client(pair.TakeClient());
    SendAll(client, "a"); // stays unread, so every round reports it
    for (int i = 0; i < 20; ++i)
    {
        EventPool::Instance().Start();
        EventPool::Instance().Stop();
        recorder.m_calls.clear(); // the thread may have had rounds of its own
        EventPool::Instance().WaitAndDispatch(5000);
        ASSERT_EQ(recorder.m_calls, (std::vector<std::string>{"read"})) << "pair " << i;
    }
}

TEST_F(EventPoolTest, NetworkEventBitsBecomeListenerCalls)
{
    struct Case
    {
        long bits;
        const char* connection;
        const char* listener;
    };
    const Case cases[] = {
        {FD_READ, "read", "stopped"},   {FD_READ | FD_CLOSE, "read", "stopped"},
        {FD_CLOSE, "error", "stopped"}, {0, "error", "stopped"}, // no bits at all counts as a close
        {FD_ACCEPT, "error", "accept"}, {FD_ACCEPT | FD_CLOSE, "error", "accept"},
    };
    LoopbackPair pair;
    AsyncTCPSocket connection(pair.TakeServer());
    AsyncTCPServerSocket listener;
    for (const Case& c : cases)
    {
        Recorder recorder;
        connection.SetListener(&recorder);
        listener.SetListener(&recorder);
        connection.OnNetworkEvents(c.bits);
        listener.OnNetworkEvents(c.bits);
        EXPECT_EQ(recorder.m_calls, (std::vector<std::string>{c.connection, c.listener})) << c.bits;
    }
    // Without a listener nothing is called.
    connection.SetListener(nullptr);
    connection.OnNetworkEvents(FD_READ);
}

// Rounds driven by the test itself: data, then the peer's close, reported
// once each; the close comes only after the data before it was read.
TEST_F(EventPoolTest, ReportsDataBeforeTheCloseAndTheCloseOnce)
{
    LoopbackPair pair;
    Recorder recorder;
    AsyncTCPSocket connection(pair.TakeServer());
    connection.SetListener(&recorder);

    {
        TCPSocket client(pair.TakeClient());
        SendAll(client, "ab");
    }
    std::this_thread::sleep_for(50ms);
    EventPool::Instance().WaitAndDispatch(1000);
    EXPECT_EQ(recorder.m_calls, (std::vector<std::string>{"read"}));

    char buffer[2];
    int nSize = sizeof(buffer);
    connection.recv(buffer, nSize);
    EventPool::Instance().WaitAndDispatch(1000);
    EventPool::Instance().WaitAndDispatch(100);
    EXPECT_EQ(recorder.m_calls, (std::vector<std::string>{"read", "error"}));
}

// A listener whose call deletes another readable socket of the same round:
// the deleted one is not called.
class Deleter : public TCPSocketEventListener
{
public:
    void OnReadReady(AsyncTCPSocket*) override
    {
        ++m_nCalls;
        m_victims.clear();
    }
    void OnTCPError(AsyncTCPSocket*) override { ++m_nCalls; }
    std::vector<std::unique_ptr<AsyncTCPSocket>> m_victims;
    int m_nCalls = 0;
};

TEST_F(EventPoolTest, SocketUnregisteredDuringARoundIsNotCalled)
{
    LoopbackPair first, second;
    Deleter deleter;
    AsyncTCPSocket firstSocket(first.TakeServer());
    firstSocket.SetListener(&deleter);
    deleter.m_victims.push_back(std::make_unique<AsyncTCPSocket>(second.TakeServer()));
    deleter.m_victims.back()->SetListener(&deleter);

    TCPSocket firstClient(first.TakeClient()), secondClient(second.TakeClient());
    SendAll(firstClient, "x");
    SendAll(secondClient, "y");
    std::this_thread::sleep_for(50ms);
    EventPool::Instance().WaitAndDispatch(1000);
    EXPECT_EQ(deleter.m_nCalls, 1);
    EXPECT_TRUE(deleter.m_victims.empty());
}

// Accept runs on the pool thread, so it gives null instead of throwing:
// at once when the connection is gone (none pending on the armed, now
// non-blocking socket), after its retries when the failure lasts (a socket
// that does not listen).
TEST_F(EventPoolTest, AcceptThatFindsNoConnectionGivesNullWithoutThrowing)
{
    struct Case
    {
        const char* name;
        bool listening;
        std::chrono::milliseconds atMost;
    };
    const Case cases[] = {{"none pending", true, 500ms}, {"not listening", false, 10s}};
    for (const Case& c : cases)
    {
        AsyncTCPServerSocket listener;
        listener.Bind("127.0.0.1", 0);
        if (c.listening)
        {
            listener.Listen(1);
        }
        pollfd entry{};
        ASSERT_TRUE(listener.SelectEvents(entry)); // arms it, making it non-blocking
        const auto start = std::chrono::steady_clock::now();
        AsyncTCPSocket* pAccepted = nullptr;
        EXPECT_NO_THROW(pAccepted = AsyncTCPSocket::accept(listener.GetHandle())) << c.name;
        EXPECT_EQ(pAccepted, nullptr) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, c.atMost) << c.name;
    }
}
} // namespace
