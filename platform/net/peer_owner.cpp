#include "platform/net/peer_owner.h"

#include <arpa/inet.h>
#include <cstdio>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::net
{
namespace
{
// One end of a connection as /proc/net/tcp writes it: the address in the
// kernel's byte order and the port, both in hexadecimal.
std::string ProcNetAddress(const sockaddr_in& address)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X:%04X", address.sin_addr.s_addr, ntohs(address.sin_port));
    return text;
}

bool IsLoopback(const sockaddr_in& address)
{
    return (ntohl(address.sin_addr.s_addr) >> 24) == 127;
}

std::optional<uid_t> LoopbackPeerOwner(int socket, const sockaddr_in& ours)
{
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &size) != 0 ||
        peer.sin_family != AF_INET || !IsLoopback(peer) || !IsLoopback(ours))
    {
        return std::nullopt;
    }
    // The peer's socket is the entry whose local end is the peer's address
    // and whose remote end is ours; its owner is in the uid column.
    std::ifstream table("/proc/net/tcp");
    const std::string peerEnd = ProcNetAddress(peer);
    const std::string ourEnd = ProcNetAddress(ours);
    std::string line;
    std::getline(table, line); // the column names
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        std::string slot, localAddress, remoteAddress, state, queues, timer, retransmits;
        unsigned long uid = 0;
        if (fields >> slot >> localAddress >> remoteAddress >> state >> queues >> timer >>
                retransmits >> uid &&
            localAddress == peerEnd && remoteAddress == ourEnd)
        {
            return static_cast<uid_t>(uid);
        }
    }
    return std::nullopt;
}
} // namespace

std::optional<uid_t> PeerOwner(int socket)
{
    sockaddr_storage ours{};
    socklen_t size = sizeof ours;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&ours), &size) != 0)
    {
        return std::nullopt;
    }
    if (ours.ss_family == AF_UNIX)
    {
        // The pid is no test of a connection: a peer in another process
        // namespace shows none.
        sockaddr_storage peer{};
        socklen_t peerSize = sizeof peer;
        ucred credentials{};
        socklen_t length = sizeof credentials;
        if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 ||
            getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        {
            return std::nullopt;
        }
        return credentials.uid;
    }
    if (ours.ss_family == AF_INET)
    {
        return LoopbackPeerOwner(socket, reinterpret_cast<const sockaddr_in&>(ours));
    }
    return std::nullopt;
}

bool IsPeerOfThisUser(int socket)
{
    const std::optional<uid_t> owner = PeerOwner(socket);
    return owner && *owner == geteuid();
}
} // namespace platform::net
