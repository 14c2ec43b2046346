/*
 * Checks that SendTrace passes a line to a local datagram socket when someone is listening, and
 * gives up at once when nobody is or when the listener's queue is full. Receiver plays the
 * listener, bound under the session runtime folder. Each test therefore makes its ScopedRoot
 * first, so that the socket lives in the test's own folder and is closed before the root goes.
 */
#include "platform/fs/known_folders.h"
#include "platform/net/local_socket.h"
#include "server/pim/PimTrace.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
// A trace receiver in the test's runtime folder.
class Receiver
{
public:
    explicit Receiver(int bufferBytes = 0)
    {
        m_socket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (bufferBytes)
        {
            setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
        }
        EXPECT_EQ(
            platform::net::BindLocalSocket(
                m_socket,
                *platform::fs::GetRuntimeFolder(platform::fs::RuntimeScope::Session) / "Receiver"),
            0);
        // 100000 microseconds, so Next gives up after a tenth of a second instead of hanging the
        // test when no line comes.
        timeval wait{0, 100000};
        setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~Receiver() { close(m_socket); }

    std::string Next()
    {
        char line[512];
        ssize_t n = recv(m_socket, line, sizeof line, 0);
        // A timeout, an error and an empty datagram all give an empty string. Building from the
        // received length keeps a terminator visible: if one were sent, the text would be a
        // character longer and the compare would fail.
        return n > 0 ? std::string(line, static_cast<std::size_t>(n)) : std::string();
    }

private:
    int m_socket;
};

// A receiver that comes after a trace found none is looked for again within a second.
bool SendUntilReceived(const char* text)
{
    // The pause sits in the loop's step, so it follows only a failed try. Returning on the first
    // success means the text is queued once, and the next read finds it.
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(std::chrono::milliseconds(50)))
    {
        if (SendTrace(text))
        {
            return true;
        }
    }
    return false;
}

TEST(Trace, GoesNowhereWithoutAReceiver)
{
    corvana::testing::ScopedRoot root;
    EXPECT_FALSE(SendTrace("CPimManagement::OpenPimDatabase.[ENTER]"));
    EXPECT_FALSE(SendTrace(nullptr));
}

TEST(Trace, HandsEachLineToTheReceiver)
{
    corvana::testing::ScopedRoot root;
    Receiver receiver;
    ASSERT_TRUE(SendUntilReceived("CPimManagement::OpenPimDatabase.[ENTER]"));
    EXPECT_EQ(receiver.Next(), "CPimManagement::OpenPimDatabase.[ENTER]")
        << "one datagram, no terminator";
    EXPECT_TRUE(SendTrace("CPimStorekeep::OpenPimDatabase.[Success]"));
    EXPECT_EQ(receiver.Next(), "CPimStorekeep::OpenPimDatabase.[Success]");
}

TEST(Trace, NeverWaitsForAReceiverThatDoesNotRead)
{
    corvana::testing::ScopedRoot root;
    Receiver receiver(4096);
    ASSERT_TRUE(SendUntilReceived("first"));
    int dropped = 0;
    // Nothing reads during the loop, so the queue fills and later sends must return false. A send
    // that blocked would hang here.
    for (int i = 0; i < 20000; ++i)
    {
        dropped += SendTrace("CPimDataAccess::CPimDataAccess.[ENTER]") ? 0 : 1;
    }
    EXPECT_GT(dropped, 0) << "lines beyond what the receiver holds are dropped, not waited for";
    // The oldest line is still first in the queue: a full queue costs the new lines, not those
    // already held.
    EXPECT_EQ(receiver.Next(), "first");
}
} // namespace
