// Crossline's server against its own client and against raw peers: what a
// request is answered, peers that say nothing, a peer of another user and a
// process that ends with its server open.

#include "outside/Crossline/Crossline.h"
#include "platform/fs/known_folders.h"
#include "testing/child_process.h"
#include "testing/scoped_root.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace
{
std::atomic<int> g_requests{0};

// "echo:" answers the rest; anything else is refused with 7 and leaves the
// size as it came (the whole buffer).
std::int32_t Echo(std::int32_t event, const void* request, std::uint32_t size, void* response,
                  std::uint32_t* responseSize)
{
    if (event != CROSSLINE_EVENT_REQUEST)
    {
        return 0;
    }
    ++g_requests;
    const std::string text(static_cast<const char*>(request), size);
    if (text.rfind("echo:", 0) != 0)
    {
        return 7;
    }
    const std::string answer = text.substr(5);
    std::memcpy(response, answer.data(), std::min<std::size_t>(answer.size(), *responseSize));
    *responseSize = static_cast<std::uint32_t>(answer.size());
    return 0;
}

class CrosslineTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(IPCServerOpen(m_channel.c_str(), &Echo, &m_server), 0); }
    void TearDown() override { EXPECT_EQ(IPCServerClose(m_server), 0); }

    struct Answer
    {
        std::int32_t status = -1;
        std::int32_t result = -1;
        std::string bytes;
    };
    Answer Call(const std::string& request, std::uint32_t timeoutMs = 10000)
    {
        Answer answer;
        std::vector<char> buffer(64, 'x');
        std::uint32_t size = static_cast<std::uint32_t>(buffer.size());
        answer.status = IPCClientCall(m_channel.c_str(), request.data(),
                                      static_cast<std::uint32_t>(request.size()), buffer.data(),
                                      &size, &answer.result, timeoutMs);
        answer.bytes.assign(buffer.data(), answer.status == 0 ? size : 0);
        return answer;
    }

    corvana::testing::ScopedRoot m_root;
    std::u16string m_channel = u"crossline-test";
    std::uint64_t m_server = 0;
};

// A raw connection to a socket name ("@" for an abstract one).
int Connect(const std::string& name)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    name.copy(address.sun_path, sizeof address.sun_path - 1);
    socklen_t length = sizeof address;
    if (name.front() == '@')
    {
        address.sun_path[0] = '\0';
        length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    }
    return connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 ? fd : (close(fd), -1);
}

// Where the channel's server listens: the session's runtime folder.
std::string ChannelSocket()
{
    const auto folder = platform::fs::GetRuntimeFolder(platform::fs::RuntimeScope::Session);
    return folder ? (*folder / "crossline-crossline-test").string() : std::string();
}

TEST_F(CrosslineTest, ARequestIsAnsweredAndARefusedOneWithNoBytes)
{
    struct Row
    {
        std::string request;
        std::int32_t result;
        std::string bytes;
    };
    const Row rows[] = {
        {"echo:abc", 0, "abc"},
        {"echo:", 0, ""},
        {"no", 7, ""},
        {"", 7, ""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.request);
        const Answer answer = Call(row.request);
        EXPECT_EQ(answer.status, 0);
        EXPECT_EQ(answer.result, row.result);
        EXPECT_EQ(answer.bytes, row.bytes);
    }
}

// Peers that connect and say nothing, or half of a request, get their own
// time; the calls after them are answered meanwhile.
TEST_F(CrosslineTest, SilentPeersHoldUpNoOtherCall)
{
    std::vector<int> silent;
    for (int i = 0; i < 3; ++i)
    {
        silent.push_back(Connect(ChannelSocket()));
        ASSERT_GE(silent.back(), 0);
    }
    const std::uint32_t half = 100;
    ASSERT_EQ(send(silent[0], &half, 4, MSG_NOSIGNAL), 4);
    for (int i = 0; i < 20; ++i)
    {
        const Answer answer = Call("echo:" + std::to_string(i), 5000);
        EXPECT_EQ(answer.status, 0) << i;
        EXPECT_EQ(answer.bytes, std::to_string(i));
    }
    for (const int fd : silent)
    {
        close(fd);
    }
}

TEST_F(CrosslineTest, APeerOfAnotherUserGetsNoByte)
{
    if (geteuid() != 0)
    {
        GTEST_SKIP() << "a peer of another user needs root";
    }
    // A channel whose socket name is too long for a file is an abstract
    // name, which any user can reach: only the peer check keeps them out.
    const std::u16string channel(100, u'c');
    std::uint64_t server = 0;
    ASSERT_EQ(IPCServerOpen(channel.c_str(), &Echo, &server), 0);
    std::string name;
    std::ifstream table("/proc/net/unix");
    const std::string mine = "@crossline-" + std::to_string(getuid()) + "-";
    for (std::string line; std::getline(table, line);)
    {
        const std::size_t at = line.find(mine);
        if (at != std::string::npos)
        {
            name = line.substr(at);
        }
    }
    ASSERT_FALSE(name.empty());
    const int before = g_requests;
    const auto outcome = corvana::testing::RunInChild(
        [] { return setgid(65534) == 0 && setuid(65534) == 0; },
        [&name]
        {
            const int fd = Connect(name);
            if (fd < 0)
            {
                return 2;
            }
            const std::string request = "echo:secret";
            const std::uint32_t header[2] = {static_cast<std::uint32_t>(request.size()), 64};
            (void)!send(fd, header, sizeof header, MSG_NOSIGNAL);
            (void)!send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            char byte = 0;
            const ssize_t got = recv(fd, &byte, 1, 0);
            close(fd);
            return got <= 0 ? 0 : 1;
        });
    EXPECT_EQ(IPCServerClose(server), 0);
    ASSERT_TRUE(outcome.prepared);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(g_requests, before);
}

// A process that ends without closing its server ends normally: the test
// program again, which opens a server and leaves.
TEST(CrosslineExit, AProcessEndsWithAServerOpen)
{
    constexpr const char* kChild = "CORVANA_TEST_CROSSLINE_EXIT";
    if (std::getenv(kChild))
    {
        // Below the parent's root, which outlives this process.
        std::uint64_t server = 0;
        std::exit(IPCServerOpen(u"crossline-exit", &Echo, &server) == 0 ? 0 : 2);
    }
    corvana::testing::ScopedRoot root;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const corvana::testing::ProgramOutput run = corvana::testing::RunForOutput(
        {"env", std::string(kChild) + "=1", self,
         "--gtest_filter=CrosslineExit.AProcessEndsWithAServerOpen"},
        corvana::testing::ProgramInput(corvana::testing::ProgramErrors::kMerged));
    EXPECT_EQ(run.exitCode, 0) << run.output;
}
} // namespace
