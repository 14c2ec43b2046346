// Local sockets at paths short and too long for a socket's address: where
// the file lies, its mode, what is replaced and what is in use.

#include "platform/net/local_socket.h"
#include "testing/scoped_root.h"

#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::net
{
namespace
{
namespace stdfs = std::filesystem;

struct Fd
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ~Fd() { close(fd); }
};

// No abstract socket names this test's own path.
bool AbstractNameFor(const std::string& file)
{
    std::ifstream table("/proc/net/unix");
    for (std::string line; std::getline(table, line);)
    {
        if (line.find(" @") != std::string::npos && line.find(file) != std::string::npos)
        {
            return true;
        }
    }
    return false;
}

class LocalSocket : public ::testing::TestWithParam<std::size_t>
{
protected:
    // A folder whose socket path is about GetParam() bytes long.
    stdfs::path Folder()
    {
        stdfs::path folder = m_root.Root();
        while (folder.native().size() + 20 < GetParam())
        {
            folder /= "a-folder-deep-below-the-root";
        }
        stdfs::create_directories(folder);
        return folder;
    }

    corvana::testing::ScopedRoot m_root;
};

TEST_P(LocalSocket, ServesAtItsPathWhateverItsLength)
{
    const stdfs::path path = Folder() / "link.sock";
    {
        Fd server;
        ASSERT_EQ(BindLocalSocket(server.fd, path), 0) << strerror(errno);
        ASSERT_EQ(listen(server.fd, 4), 0);
        struct stat info = {};
        ASSERT_EQ(lstat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_FALSE(AbstractNameFor("link.sock"));
        Fd client;
        EXPECT_EQ(ConnectLocalSocket(client.fd, path), 0) << strerror(errno);
        // A server that answers keeps its socket.
        Fd second;
        EXPECT_EQ(BindLocalSocket(second.fd, path), -1);
        EXPECT_EQ(errno, EADDRINUSE);
    }
    // The server is gone and its file left: the next one takes its place.
    Fd next;
    EXPECT_EQ(BindLocalSocket(next.fd, path), 0) << strerror(errno);
    ASSERT_EQ(listen(next.fd, 4), 0);
    Fd client;
    EXPECT_EQ(ConnectLocalSocket(client.fd, path), 0);
}

// A datagram reaches a receiver at its path whatever its length (a trace
// line to its receiver).
TEST_P(LocalSocket, ADatagramReachesItsPathWhateverItsLength)
{
    const stdfs::path path = Folder() / "receiver";
    const int receiver = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(BindLocalSocket(receiver, path), 0) << strerror(errno);
    const int sender = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(SendToLocalSocket(sender, path, "line", 4, 0), 4) << strerror(errno);
    char line[8] = {};
    EXPECT_EQ(recv(receiver, line, sizeof line, MSG_DONTWAIT), 4);
    EXPECT_STREQ(line, "line");
    close(receiver);
    EXPECT_EQ(SendToLocalSocket(sender, path, "line", 4, 0), -1); // nobody receives
    close(sender);
}

INSTANTIATE_TEST_SUITE_P(Paths, LocalSocket, ::testing::Values(60, 200, 400));

TEST(LocalSocketRefuses, WhatCannotBeItsFile)
{
    corvana::testing::ScopedRoot root;
    const stdfs::path plain = root.Root() / "plain";
    std::ofstream(plain) << "x";
    struct Row
    {
        stdfs::path path;
        int error;
    };
    const Row rows[] = {
        {plain, EADDRINUSE},
        {root.Root() / std::string(kLongestLocalSocketFileName + 30, 'n'), ENAMETOOLONG},
        {root.Root() / "missing" / std::string(100, 'f'), ENOENT},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.path.string());
        Fd server;
        EXPECT_EQ(BindLocalSocket(server.fd, row.path), -1);
        EXPECT_EQ(errno, row.error);
        Fd client;
        EXPECT_EQ(ConnectLocalSocket(client.fd, row.path), -1);
    }
    std::ifstream kept(plain);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "x");
}
} // namespace
} // namespace platform::net
