/*
 * Checks that errno values come out as Winsock error numbers, both through the direct mapping and
 * through WSAGetLastError, and that GetLocalPort reports 0 until a socket is bound.
 */
#include "platform/net/winsock.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::net
{
namespace
{
TEST(WinsockError, MapsErrnoToWinsockNumbers)
{
    // The mapping is many to one: EPIPE and ECONNRESET both become WSAECONNRESET.
    const std::pair<int, int> cases[] = {
        {EAGAIN, WSAEWOULDBLOCK}, {ECONNRESET, WSAECONNRESET}, {EPIPE, WSAECONNRESET},
        {EFAULT, WSAEFAULT},      {EADDRINUSE, WSAEADDRINUSE}, {ECONNREFUSED, WSAECONNREFUSED},
        {EBADF, WSAEBADF},        {ETIMEDOUT, WSAETIMEDOUT},   {ECONNABORTED, WSAECONNABORTED},
    };
    for (const auto& [posix, winsock] : cases)
    {
        EXPECT_EQ(WinsockErrorFromErrno(posix), winsock) << posix;
    }
    // Without a Winsock counterpart the errno stays visible.
    EXPECT_EQ(WinsockErrorFromErrno(EXDEV), EXDEV);
}

TEST(WinsockError, LastErrorReadsErrno)
{
    errno = ECONNREFUSED;
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
}

TEST(LocalPort, ReportsTheBoundPort)
{
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(GetLocalPort(s), 0);
    sockaddr_in address{};
    // sin_port stays 0, so the kernel picks a free port; the test can therefore only expect a
    // non-zero number.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_NE(GetLocalPort(s), 0);
    ::close(s);
    // A failed lookup also yields 0, just as an unbound socket does.
    EXPECT_EQ(GetLocalPort(INVALID_SOCKET), 0);
}
} // namespace
} // namespace platform::net
