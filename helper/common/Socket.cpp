/*
 * Wraps stream sockets, over TCP or a local path, for the listening and the connected side.
 * Closing happens in two stages: Close shuts the connection down and marks the object closed, and
 * the descriptor itself is released in the destructor. Waits can therefore keep using the
 * descriptor while another thread closes the socket. Connection failures come back as false, while
 * setup and receive failures are thrown; send reports failure through its length argument.
 */
#include "helper/common/Socket.h"

#include "helper/common/EventPool.h"
#include "lib/helperbase/UtilityLog.h"
#include "platform/net/local_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The result is not checked here, because the Socket constructor throws on an invalid handle.
// SOCK_CLOEXEC keeps the descriptor out of programs that this process executes.
SOCKET NewStreamSocket(SocketFamily family)
{
    return family == SocketFamily::Local
               ? ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)
               : ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
}

int ConnectRestarting(SOCKET hSocket, const sockaddr* pAddress, socklen_t size)
{
    int nResult;
    do
    {
        nResult = ::connect(hSocket, pAddress, size);
    } while (nResult != 0 && errno == EINTR);
    return nResult;
}

// An unparsable address becomes INADDR_NONE, which bind and connect refuse.
sockaddr_in MakeAddress(const char* pszAddress, unsigned short usPort)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(usPort);
    if (pszAddress == nullptr || ::inet_pton(AF_INET, pszAddress, &address.sin_addr) != 1)
    {
        address.sin_addr.s_addr = INADDR_NONE;
    }
    return address;
}

const sockaddr* AsSockaddr(const sockaddr_in& address)
{
    return reinterpret_cast<const sockaddr*>(&address);
}

using platform::net::WSAGetLastError;
} // namespace

Socket::Socket(SOCKET hSocket) : m_hSocket(hSocket)
{
    if (hSocket == INVALID_SOCKET)
    {
        throw SocketException("failed creating socket");
    }
}

// Close does nothing if it ran earlier, but the descriptor is released here in either case. No
// other thread may still be using the object by then, as the number can be reused at once.
Socket::~Socket()
{
    Close();
    ::close(m_hSocket);
}

int Socket::Close()
{
    // The atomic exchange lets one caller through even when two threads close together; the others
    // get -1 and the shutdown runs once.
    if (m_bClosed.exchange(true))
    {
        return -1;
    }
    // Unlike closesocket, close() alone does not wake a thread blocked in a
    // receive on the handle, and it would free the number for the next
    // socket while that thread may still use it; shutting down wakes it.
    ::shutdown(m_hSocket, SHUT_RDWR);
    return 0;
}

TCPServerSocket::TCPServerSocket(SocketFamily family) : Socket(NewStreamSocket(family)) {}

// Removes the socket file only while it is still the one this object bound. If another server has
// since put its own file at the path, device or inode differ and that file stays. The base
// destructor closes the descriptor afterwards.
TCPServerSocket::~TCPServerSocket()
{
    struct stat info = {};
    if (!m_localPath.empty() && ::lstat(m_localPath.c_str(), &info) == 0 &&
        info.st_dev == m_localDevice && info.st_ino == m_localInode)
    {
        ::unlink(m_localPath.c_str());
    }
}

void TCPServerSocket::Bind(const char* pszAddress, unsigned short usPort)
{
    // Allows binding again while connections of an earlier run linger in TIME_WAIT; without it a
    // quick restart could fail with the address in use.
    const int nReuse = 1;
    ::setsockopt(GetHandle(), SOL_SOCKET, SO_REUSEADDR, &nReuse, sizeof(nReuse));
    const sockaddr_in address = MakeAddress(pszAddress, usPort);
    if (::bind(GetHandle(), AsSockaddr(address), sizeof(address)) != 0)
    {
        throw SocketException("TCP bind failed", WSAGetLastError());
    }
}

void TCPServerSocket::BindLocal(const std::string& path)
{
    struct stat info = {};
    if (platform::net::BindLocalSocket(GetHandle(), path) != 0 || ::lstat(path.c_str(), &info) != 0)
    {
        throw SocketException("TCP bind failed", WSAGetLastError());
    }
    // Recorded only after both calls succeeded, so after a failed bind the path stays empty and
    // the destructor leaves the file system alone.
    m_localPath = path;
    m_localDevice = info.st_dev;
    m_localInode = info.st_ino;
}

void TCPServerSocket::Listen(int nBacklog)
{
    if (::listen(GetHandle(), nBacklog) != 0)
    {
        throw SocketException("listen failed");
    }
}

TCPSocket::TCPSocket(SocketFamily family) : Socket(NewStreamSocket(family)) {}

TCPSocket::TCPSocket(SOCKET hSocket) : Socket(hSocket) {}

bool TCPSocket::connect(const char* pszAddress, unsigned short usPort)
{
    const sockaddr_in address = MakeAddress(pszAddress, usPort);
    if (ConnectRestarting(GetHandle(), AsSockaddr(address), sizeof(address)) != 0)
    {
        // Saved before the log line is built, since logging may itself change the error code.
        const int nError = WSAGetLastError();
        UtilityLog::Line(UtilityLog::kLevelError, UtilityLog::GetProgramTag(), "TCPSocket::connect")
            << "ERROR:"
            << "connect failed with error code: " << nError;
        return false;
    }
    return true;
}

bool TCPSocket::connectLocal(const std::string& path)
{
    if (platform::net::ConnectLocalSocket(GetHandle(), path) != 0)
    {
        const int nError = WSAGetLastError();
        UtilityLog::Line(UtilityLog::kLevelError, UtilityLog::GetProgramTag(), "TCPSocket::connect")
            << "ERROR:"
            << "connect failed with error code: " << nError;
        return false;
    }
    return true;
}

// Sends what the socket accepts in one call, which may be less than asked. nLength holds the size
// on entry and the count sent on return, or -1 after a logged failure; callers must loop for the
// rest, as FrameCodec::Send does.
void TCPSocket::send(const char* pData, int& nLength)
{
    ssize_t nSent;
    do
    {
        // MSG_NOSIGNAL turns a write to a connection the peer has closed into an error return;
        // otherwise SIGPIPE would by default end the process.
        nSent = ::send(GetHandle(), pData, static_cast<std::size_t>(nLength), MSG_NOSIGNAL);
    } while (nSent < 0 && errno == EINTR);
    if (nSent < 0)
    {
        const int nError = WSAGetLastError();
        UtilityLog::Line(UtilityLog::kLevelError, UtilityLog::GetProgramTag(), "TCPSocket::send")
            << "ERROR:"
            << "send failed with error: " << nError;
        nLength = -1;
        return;
    }
    nLength = static_cast<int>(nSent);
}

// Reads at most nSize bytes and stores the count there. A result of 0 with nSize 0 means the peer
// ended the stream, -1 means the socket was already closed on this side, and other failures throw
// with their error code.
int TCPSocket::recv(char* pBuffer, int& nSize)
{
    const SOCKET hSocket = GetHandle();
    if (hSocket == INVALID_SOCKET)
    {
        UtilityLog::Line(UtilityLog::kLevelInfo, UtilityLog::GetProgramTag(), "TCPSocket::recv")
            << "recv()attempted on INVALID_SOCKET";
        nSize = 0;
        return -1;
    }
    ssize_t nReceived;
    do
    {
        nReceived = ::recv(hSocket, pBuffer, static_cast<std::size_t>(nSize), 0);
    } while (nReceived < 0 && errno == EINTR);
    if (nReceived < 0)
    {
        const int nError = WSAGetLastError();
        const char* pszTag = UtilityLog::GetProgramTag();
        UtilityLog::Line(UtilityLog::kLevelError, pszTag, "TCPSocket::recv")
            << "ERROR:"
            << "recv failed with error: " << nError;
        if (nError == WSAEFAULT)
        {
            UtilityLog::Line(UtilityLog::kLevelInfo, pszTag, "TCPSocket::recv")
                << " :::::::::::::::::::: Bad address.";
        }
        else if (nError == WSAECONNRESET)
        {
            UtilityLog::Line(UtilityLog::kLevelInfo, pszTag, "TCPSocket::recv")
                << " :::::::::::::::::::: CONNRESET.";
        }
        throw SocketException("recv failed with eror code: ", nError);
    }
    nSize = static_cast<int>(nReceived);
    return 0;
}

bool TCPSocket::WaitReadable(int nTimeoutMs)
{
    // The descriptor stays valid after a Close from another thread, whose
    // shutdown ends this wait.
    pollfd entry{m_hSocket, POLLIN, 0};
    int nResult;
    do
    {
        // A socket already closed is polled with no wait, so the call returns at once even when
        // the time-out is unlimited.
        nResult = ::poll(&entry, 1, GetHandle() == INVALID_SOCKET ? 0 : nTimeoutMs);
    } while (nResult < 0 && errno == EINTR);
    // A failed poll and a closed socket also count as readable: the caller goes on to read and
    // learns the cause there. Only a plain time-out gives false.
    return nResult != 0 || GetHandle() == INVALID_SOCKET;
}

// Fills the buffer with exactly nCount bytes or throws, after which the buffer may hold part of
// the data. The deadline covers all pieces together, so each wait gets only the time that is left.
bool TCPSocket::ReceiveExact(char* pBuffer, int& nCount, Deadline deadline)
{
    int nGot = 0;
    while (nGot < nCount)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (GetHandle() == INVALID_SOCKET)
        {
            throw SocketException("connection closed");
        }
        // The descriptor itself: a Close meanwhile wakes the wait at once.
        bool bReadable = false;
        // The remaining time is cut to whole milliseconds, so less than one millisecond left
        // already counts as a time-out.
        if (left.count() <= 0 ||
            !EventPool::WaitSocketsActivity(m_hSocket, &bReadable, nullptr, nullptr,
                                            static_cast<int>(left.count())) ||
            !bReadable)
        {
            throw SocketException("Recv unexpected timeout exceeded");
        }
        // Asks for the missing part only. When 6 bytes arrive as 2 and then 4, the first round
        // asks for 6 and gets 2, and the second asks for 4 at offset 2.
        int nPiece = nCount - nGot;
        try
        {
            if (recv(pBuffer + nGot, nPiece) < 0)
            {
                throw SocketException("connection closed");
            }
        }
        catch (const SocketException& e)
        {
            // Readable but nothing to take after all: wait for the piece.
            if (e.GetErrorCode() != WSAEWOULDBLOCK)
            {
                throw;
            }
            // The next round computes the time left anew, so repeated empty wake-ups still end at
            // the deadline.
            continue;
        }
        // At least one byte was asked for, so zero can only mean the end of the stream.
        if (nPiece == 0)
        {
            throw SocketException("connection closed by peer");
        }
        nGot += nPiece;
    }
    nCount = nGot;
    return true;
}
