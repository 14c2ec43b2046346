#include "helper/common/Socket.h"

#include "helper/common/EventPool.h"
#include "lib/helperbase/UtilityLog.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
SOCKET NewStreamSocket()
{
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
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

Socket::~Socket()
{
    Close();
}

int Socket::Close()
{
    const SOCKET hSocket = m_hSocket.exchange(INVALID_SOCKET);
    if (hSocket == INVALID_SOCKET)
    {
        return -1;
    }
    // Unlike closesocket, close() alone does not wake a thread blocked in a
    // receive on the handle; shutting the socket down first does.
    ::shutdown(hSocket, SHUT_RDWR);
    return ::close(hSocket);
}

TCPServerSocket::TCPServerSocket() : Socket(NewStreamSocket()) {}

void TCPServerSocket::Bind(const char* pszAddress, unsigned short usPort)
{
    const int nReuse = 1;
    ::setsockopt(GetHandle(), SOL_SOCKET, SO_REUSEADDR, &nReuse, sizeof(nReuse));
    const sockaddr_in address = MakeAddress(pszAddress, usPort);
    if (::bind(GetHandle(), AsSockaddr(address), sizeof(address)) != 0)
    {
        throw SocketException("TCP bind failed", WSAGetLastError());
    }
}

void TCPServerSocket::Listen(int nBacklog)
{
    if (::listen(GetHandle(), nBacklog) != 0)
    {
        throw SocketException("listen failed");
    }
}

TCPSocket::TCPSocket() : Socket(NewStreamSocket()) {}

TCPSocket::TCPSocket(SOCKET hSocket) : Socket(hSocket) {}

bool TCPSocket::connect(const char* pszAddress, unsigned short usPort)
{
    const sockaddr_in address = MakeAddress(pszAddress, usPort);
    int nResult;
    do
    {
        nResult = ::connect(GetHandle(), AsSockaddr(address), sizeof(address));
    } while (nResult != 0 && errno == EINTR);
    if (nResult != 0)
    {
        const int nError = WSAGetLastError();
        UtilityLog::Line(UtilityLog::kLevelError, UtilityLog::GetProgramTag(), "TCPSocket::connect")
            << "ERROR:"
            << "connect failed with error code: " << nError;
        return false;
    }
    return true;
}

void TCPSocket::send(const char* pData, int& nLength)
{
    ssize_t nSent;
    do
    {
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

bool TCPSocket::ReceiveExact(char* pBuffer, int& nCount)
{
    int nGot = 0;
    // A blocking socket waits in its first receive as long as it takes; on a
    // non-blocking one (armed by the event pool) a piece that has not
    // arrived yet is a gap like any later one.
    const int nFlags = ::fcntl(GetHandle(), F_GETFL);
    bool bWaitFirst = nFlags != -1 && (nFlags & O_NONBLOCK) != 0;
    while (nGot < nCount)
    {
        if (bWaitFirst)
        {
            bool bReadable = false;
            if (!EventPool::WaitSocketsActivity(GetHandle(), &bReadable, nullptr, nullptr,
                                                kReceiveGapMs) ||
                !bReadable)
            {
                throw SocketException("Recv unexpected timeout exceeded");
            }
        }
        bWaitFirst = true;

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
            continue;
        }
        if (nPiece == 0)
        {
            throw SocketException("connection closed by peer");
        }
        nGot += nPiece;
    }
    nCount = nGot;
    return true;
}
