// Crossline's server against its own client and against raw peers: what a
// request is answered, peers that say nothing, the names it refuses, two
// users at once below a runtime folder too deep for a socket's address,
// and a process that ends with its server open.

#include "outside/Crossline/Crossline.h"
#include "platform/base/text.h"
#include "platform/fs/known_folders.h"
#include "platform/net/local_socket.h"
#include "testing/child_process.h"
#include "testing/other_users.h"
#include "testing/scoped_root.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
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

// A raw connection to a socket file.
int Connect(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return platform::net::ConnectLocalSocket(fd, path) == 0 ? fd : (close(fd), -1);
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

TEST(CrosslineNames, OnlyANameThatCanBeASocketFileOpensAServer)
{
    corvana::testing::ScopedRoot root;
    struct Row
    {
        std::u16string channel;
        std::int32_t result;
    };
    const Row rows[] = {
        {u"", CROSSLINE_E_ARGUMENT},   {u"a/b", CROSSLINE_E_ARGUMENT},
        {u"..", CROSSLINE_E_ARGUMENT}, {std::u16string(65, u'c'), CROSSLINE_E_ARGUMENT},
        {std::u16string(64, u'c'), 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.channel.size());
        std::uint64_t server = 0;
        EXPECT_EQ(IPCServerOpen(row.channel.c_str(), &Echo, &server), row.result);
        if (row.result == 0)
        {
            EXPECT_EQ(IPCServerClose(server), 0);
        }
    }
}

// Answers who it runs as.
std::int32_t Owner(std::int32_t event, const void*, std::uint32_t, void* response,
                   std::uint32_t* responseSize)
{
    if (event != CROSSLINE_EVENT_REQUEST)
    {
        return 0;
    }
    const std::string uid = std::to_string(getuid());
    std::memcpy(response, uid.data(), std::min<std::size_t>(uid.size(), *responseSize));
    *responseSize = static_cast<std::uint32_t>(uid.size());
    return 0;
}

// One call as the process is: its status, and the answer when it came.
std::pair<std::int32_t, std::string> CallOwner(const std::u16string& channel)
{
    std::int32_t result = -1;
    char buffer[32] = {};
    std::uint32_t size = sizeof buffer;
    const std::int32_t status =
        IPCClientCall(channel.c_str(), "who", 3, buffer, &size, &result, 5000);
    return {status, status == 0 ? std::string(buffer, size) : std::string()};
}

std::vector<std::string> AbstractCrosslineNames()
{
    std::vector<std::string> names;
    std::ifstream table("/proc/net/unix");
    for (std::string line; std::getline(table, line);)
    {
        const std::size_t at = line.find(" @crossline");
        if (at != std::string::npos)
        {
            names.push_back(line.substr(at + 1));
        }
    }
    return names;
}

// Listens on an abstract socket name ("@..."), for the rest of the process.
bool ListensAt(const std::string& name)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un at{AF_UNIX, {}};
    name.copy(at.sun_path + 1, name.size() - 1, 1);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    return bind(fd, reinterpret_cast<sockaddr*>(&at), length) == 0 && listen(fd, 8) == 0;
}

// Two users of one machine whose runtime folders lie too deep for a
// socket's address (as the cache-folder fallback of a long home does),
// each below a root of the test's.
class CrosslineUsersApart : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!corvana::testing::CanActAsOtherUsers())
        {
            GTEST_SKIP() << "two users at once need a test run as root, to take their uids";
        }
        ASSERT_EQ(chmod(m_root.Root().c_str(), 0755), 0);
        ASSERT_TRUE(corvana::testing::ShareRootWith(m_deep, {kFirst, kSecond}));
        ASSERT_GE(FirstSocket().size(), sizeof(sockaddr_un::sun_path));
    }

    // A child of the test, once it is the user, works below the deep root.
    bool BelowDeepRoot() const { return setenv("CORVANA_ROOT", m_deep.c_str(), 1) == 0; }
    int AsUser(uid_t uid, const std::function<int()>& body) const
    {
        const auto outcome = corvana::testing::RunInChild(
            [&] { return corvana::testing::BecomeUser(uid) && BelowDeepRoot(); }, body);
        return outcome.prepared ? outcome.exitCode : -2;
    }
    std::string FirstSocket() const
    {
        return (m_deep / "run" / ("session-" + std::to_string(kFirst)) /
                ("crossline-" + platform::base::Utf16ToUtf8(kChannel)))
            .string();
    }

    static constexpr uid_t kFirst = corvana::testing::kFirstUser;
    static constexpr uid_t kSecond = corvana::testing::kSecondUser;
    static constexpr const char16_t* kChannel =
        u"NET-SHARING-CALL-{20F92603-5398-4ce9-B56B-0EA9D07FCFE7}";
    corvana::testing::ScopedRoot m_root{false, corvana::testing::FolderOtherUsersReach()};
    std::filesystem::path m_deep = m_root.Root() / "a-home-of-a-name-long-enough-to-need-more-room";
};

TEST_F(CrosslineUsersApart, ALongPathTakesNoAbstractNameAndNoOtherUserTakesTheChannel)
{
    // The second user runs the channel too, and squats on the abstract
    // name an older build fell back to for the first user's channel.
    char squatted[64];
    std::snprintf(squatted, sizeof squatted, "@crossline-%u-%016zx", kFirst,
                  std::hash<std::string>{}(FirstSocket()));
    corvana::testing::HeldAsUser squatter(kSecond,
                                          [&]
                                          {
                                              std::uint64_t server = 0;
                                              return BelowDeepRoot() && ListensAt(squatted) &&
                                                     IPCServerOpen(kChannel, &Owner, &server) == 0;
                                          });
    ASSERT_TRUE(squatter.Holding());

    {
        corvana::testing::HeldAsUser first(kFirst,
                                           [&]
                                           {
                                               std::uint64_t server = 0;
                                               return BelowDeepRoot() &&
                                                      IPCServerOpen(kChannel, &Owner, &server) == 0;
                                           });
        ASSERT_TRUE(first.Holding()) << "the first user's server was kept out";
        EXPECT_EQ(AbstractCrosslineNames(), std::vector<std::string>{squatted});
        struct stat info = {};
        ASSERT_EQ(lstat(FirstSocket().c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        // Each user's call is answered by that user's own server.
        for (const uid_t uid : {kFirst, kSecond})
        {
            EXPECT_EQ(AsUser(uid,
                             [uid]
                             {
                                 const auto [status, answer] = CallOwner(kChannel);
                                 return status != 0 ? 1 : answer != std::to_string(uid) ? 2 : 0;
                             }),
                      0)
                << uid;
        }

        // Where the socket is open to all, the second user's request gets
        // no byte from the first user's server.
        const std::filesystem::path folder = std::filesystem::path(FirstSocket()).parent_path();
        ASSERT_EQ(chmod(folder.c_str(), 0711), 0);
        ASSERT_EQ(chmod(FirstSocket().c_str(), 0666), 0);
        EXPECT_EQ(AsUser(kSecond,
                         [this]
                         {
                             const int fd = Connect(FirstSocket());
                             if (fd < 0)
                             {
                                 return 2;
                             }
                             const std::uint32_t header[2] = {3, 64};
                             (void)!send(fd, header, sizeof header, MSG_NOSIGNAL);
                             (void)!send(fd, "who", 3, MSG_NOSIGNAL);
                             char byte = 0;
                             const ssize_t got = recv(fd, &byte, 1, 0);
                             close(fd);
                             return got <= 0 ? 0 : 1;
                         }),
                  0);
        ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
    }

    // A server of another user at the channel's path gets no request.
    const int rogue = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_EQ(platform::net::BindLocalSocket(rogue, FirstSocket()), 0);
    ASSERT_EQ(chmod(FirstSocket().c_str(), 0666), 0);
    ASSERT_EQ(listen(rogue, 8), 0);
    EXPECT_EQ(AsUser(kFirst, [] { return CallOwner(kChannel).first; }), CROSSLINE_E_NOT_OURS);
    const int peer = accept(rogue, nullptr, nullptr);
    ASSERT_GE(peer, 0) << "the client never asked";
    char byte = 0;
    EXPECT_EQ(recv(peer, &byte, 1, MSG_DONTWAIT), 0) << "the client sent its request";
    close(peer);
    close(rogue);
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
