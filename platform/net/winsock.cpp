/*
 * Looks errno values up in a fixed table to give them Winsock numbers, and reads a socket's bound
 * IPv4 port. WSAGetLastError passes the thread's current errno through WinsockErrorFromErrno, so
 * it has to be called before anything else changes errno.
 */
#include "platform/net/winsock.h"

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <utility>

namespace platform::net
{
namespace
{
// Several errno values can share one code: EPERM joins EACCES, ENFILE joins EMFILE, EPIPE joins
// ECONNRESET and ENOMEM joins ENOBUFS. The mapping therefore can't be reversed.
constexpr std::pair<int, int> kErrnoToWinsock[] = {
    {EINTR, WSAEINTR},
    {EBADF, WSAEBADF},
    {EACCES, WSAEACCES},
    {EPERM, WSAEACCES},
    {EFAULT, WSAEFAULT},
    {EINVAL, WSAEINVAL},
    {EMFILE, WSAEMFILE},
    {ENFILE, WSAEMFILE},
    {EAGAIN, WSAEWOULDBLOCK},
    {EINPROGRESS, WSAEINPROGRESS},
    {EALREADY, WSAEALREADY},
    {ENOTSOCK, WSAENOTSOCK},
    {EDESTADDRREQ, WSAEDESTADDRREQ},
    {EMSGSIZE, WSAEMSGSIZE},
    {EPROTOTYPE, WSAEPROTOTYPE},
    {ENOPROTOOPT, WSAENOPROTOOPT},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
    {EOPNOTSUPP, WSAEOPNOTSUPP},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETDOWN, WSAENETDOWN},
    {ENETUNREACH, WSAENETUNREACH},
    {ENETRESET, WSAENETRESET},
    {ECONNABORTED, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET},
    {EPIPE, WSAECONNRESET},
    {ENOBUFS, WSAENOBUFS},
    {ENOMEM, WSAENOBUFS},
    {EISCONN, WSAEISCONN},
    {ENOTCONN, WSAENOTCONN},
    {ESHUTDOWN, WSAESHUTDOWN},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
    {ENAMETOOLONG, WSAENAMETOOLONG},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
};
} // namespace

int WinsockErrorFromErrno(int err)
{
    for (const auto& [posix, winsock] : kErrnoToWinsock)
    {
        if (posix == err)
        {
            return winsock;
        }
    }
    // Zero is not in the table either, so "no error" stays 0.
    return err;
}

int WSAGetLastError()
{
    return WinsockErrorFromErrno(errno);
}

std::uint16_t GetLocalPort(SOCKET socket)
{
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    // The family test matters because an IPv6 socket also succeeds here, with its address cut to
    // the buffer's size.
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.sin_family != AF_INET)
    {
        return 0;
    }
    return ntohs(address.sin_port);
}
} // namespace platform::net
