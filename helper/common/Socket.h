#pragma once

// The helper programs' socket classes over POSIX sockets: owners of one
// socket handle each, a timed wait (EventPool::WaitSocketsActivity) and an
// exact-length receive with a 1000 ms limit on every gap between pieces.
// Failures of creation, bind, listen, wait and receive throw
// SocketException with the Winsock error; a failed send is logged and
// reported through the length. A handle may be closed from another thread
// to break a blocked receive, which then ends as if the peer had closed.

#include "platform/net/winsock.h"

#include <atomic>
#include <exception>
#include <string>

class SocketException : public std::exception
{
public:
    SocketException(std::string message, int nErrorCode = 0)
        : m_strMessage(std::move(message)), m_nErrorCode(nErrorCode)
    {
    }
    const char* what() const noexcept override { return m_strMessage.c_str(); }
    int GetErrorCode() const { return m_nErrorCode; }

private:
    std::string m_strMessage;
    int m_nErrorCode;
};

class Socket
{
public:
    // Throws "failed creating socket" for INVALID_SOCKET.
    explicit Socket(SOCKET hSocket);
    virtual ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // The close result; -1 when there was no handle. A receive blocked on
    // the handle in another thread returns as at the peer's close.
    int Close();
    SOCKET GetHandle() const { return m_hSocket.load(); }

protected:
    std::atomic<SOCKET> m_hSocket;
};

class TCPServerSocket : public Socket
{
public:
    // An IPv4 stream socket.
    TCPServerSocket();

    // Throws "TCP bind failed" with the Winsock error. As on Windows, a port
    // whose last connections are still closing can be bound again.
    void Bind(const char* pszAddress, unsigned short usPort);
    // Throws "listen failed".
    void Listen(int nBacklog);
};

class TCPSocket : public Socket
{
public:
    // A new IPv4 stream socket, for connecting.
    TCPSocket();
    // Wraps an accepted or connected socket.
    explicit TCPSocket(SOCKET hSocket);

    // True when connected; a failure is logged with the Winsock error.
    bool connect(const char* pszAddress, unsigned short usPort);

    // One send; nLength becomes the count sent, or -1 after a socket error
    // (logged). Never raises SIGPIPE.
    void send(const char* pData, int& nLength);

    // One receive of at most nSize bytes; nSize becomes the count received
    // (0 when the peer has closed). Returns -1 with nSize 0 on a socket
    // without handle; throws "recv failed with eror code: " on an error.
    int recv(char* pBuffer, int& nSize);

    // Receives exactly nCount bytes: the first piece waits as long as the
    // socket does (without limit when blocking), every further piece at most
    // 1000 ms ("Recv unexpected timeout exceeded"). A peer that closes
    // before the count is reached throws. On a non-blocking socket a piece
    // that has not arrived yet is waited for like any other gap.
    bool ReceiveExact(char* pBuffer, int& nCount);

    static constexpr int kReceiveGapMs = 1000;
};
