/*
 * Checks which user PeerOwner and IsPeerOfThisUser report for the far end of a connection, over
 * unix sockets and loopback TCP. Each case runs CheckBothEnds in a child process, which switches
 * the effective user around the making of each socket. The child answers by exit code: 0 for
 * success, 10 to 13 for a setup step that failed, 20 to 23 for a wrong answer. Cases with another
 * user are skipped unless the tests run as root.
 */
#include "platform/net/peer_owner.h"
#include "testing/child_process.h"

#include <arpa/inet.h>
#include <cstddef>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::net
{
namespace
{
constexpr uid_t kNobody = 65534;

struct PeerCase
{
    const char* name;
    int family;
    bool listenerOfAnother; // the listener is made as another user
    bool connectorOfAnother;
};

// A listener, a connection to it and the accepted end, each socket made as
// the user the case says (the effective user decides who owns a socket).
// Runs in a child, where the changes of user stay.
int CheckBothEnds(const PeerCase& c)
{
    const uid_t listenerUid = c.listenerOfAnother ? kNobody : geteuid();
    const uid_t connectorUid = c.connectorOfAnother ? kNobody : geteuid();
    sockaddr_storage address{};
    socklen_t length = 0;
    if (c.family == AF_UNIX)
    {
        auto& local = reinterpret_cast<sockaddr_un&>(address);
        local.sun_family = AF_UNIX;
        const std::string name = "corvana-peer-test-" + std::to_string(getpid());
        name.copy(local.sun_path + 1, name.size()); // an abstract name: no file to own
        // An abstract name is as long as the address length says: one zero byte plus the name,
        // with no terminator. Passing sizeof local would make the trailing zeros part of the name.
        length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    }
    else
    {
        auto& inet = reinterpret_cast<sockaddr_in&>(address);
        inet.sin_family = AF_INET;
        inet.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof inet;
    }
    const uid_t root = geteuid();
    if (seteuid(listenerUid) != 0)
    {
        return 10;
    }
    const int listener = socket(c.family, SOCK_STREAM, 0);
    // For TCP the bind asks for port 0, and getsockname then fills in the port the client must
    // connect to. The switch goes back to root first because only a privileged user may become any
    // other.
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        seteuid(root) != 0 || seteuid(connectorUid) != 0)
    {
        return 11;
    }
    const int client = socket(c.family, SOCK_STREAM, 0);
    // The connection completes in the listen backlog, so one thread can connect here and accept
    // afterwards.
    if (connect(client, reinterpret_cast<sockaddr*>(&address), length) != 0 || seteuid(root) != 0 ||
        seteuid(listenerUid) != 0)
    {
        return 12;
    }
    // The listener's user takes the connection, as its server would.
    const int accepted = accept(listener, nullptr, nullptr);
    if (seteuid(root) != 0)
    {
        return 13;
    }
    if (PeerOwner(client) != listenerUid)
    {
        return 20;
    }
    if (PeerOwner(accepted) != connectorUid)
    {
        return 21;
    }
    // With only the connector foreign, the accepted end sees 65534 and must answer false, while
    // the client sees the starting user and must answer true.
    if (IsPeerOfThisUser(accepted) != !c.connectorOfAnother ||
        IsPeerOfThisUser(client) != !c.listenerOfAnother)
    {
        return 22;
    }
    // Neither a listener nor an unconnected socket has a peer.
    const int lone = socket(c.family, SOCK_STREAM, 0);
    if (PeerOwner(listener) || PeerOwner(lone) || IsPeerOfThisUser(lone))
    {
        return 23;
    }
    return 0;
}

class PeerOwnerTest : public testing::TestWithParam<PeerCase>
{
};

TEST_P(PeerOwnerTest, EachEndSeesTheUserOfTheOther)
{
    const PeerCase& c = GetParam();
    if ((c.listenerOfAnother || c.connectorOfAnother) && geteuid() != 0)
    {
        GTEST_SKIP() << "sockets of another user need root";
    }
    const auto outcome =
        corvana::testing::RunInChild([] { return true; }, [&c] { return CheckBothEnds(c); });
    ASSERT_TRUE(outcome.prepared);
    EXPECT_EQ(outcome.exitCode, 0) << c.name;
}

// The case names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Links, PeerOwnerTest,
    testing::Values(PeerCase{"UnixOfOneUser", AF_UNIX, false, false},
                    PeerCase{"UnixConnectorOfAnother", AF_UNIX, false, true},
                    PeerCase{"UnixListenerOfAnother", AF_UNIX, true, false},
                    PeerCase{"LoopbackOfOneUser", AF_INET, false, false},
                    PeerCase{"LoopbackConnectorOfAnother", AF_INET, false, true},
                    PeerCase{"LoopbackListenerOfAnother", AF_INET, true, false}),
    [](const testing::TestParamInfo<PeerCase>& info) { return std::string(info.param.name); });

TEST(PeerOwner, ANonSocketHasNoOwner)
{
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    EXPECT_FALSE(PeerOwner(pipeEnds[0]));
    EXPECT_FALSE(PeerOwner(-1));
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}
} // namespace
} // namespace platform::net
