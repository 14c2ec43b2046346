#pragma once

// The helper programs' socket classes over POSIX sockets: owners of one
// socket handle each, IPv4 or a Unix-domain socket of this machine (the
// agent link), a timed wait (EventPool::WaitSocketsActivity) and an
// exact-length receive bounded by a deadline. Failures of creation, bind,
// listen, wait and receive throw SocketException with the Winsock error; a
// failed send is logged and reported through the length. A socket may be
// closed from another thread to break a blocked receive, which then ends
// as if the peer had closed: Close only shuts the socket down and the
// descriptor stays the object's until it goes, so a reader still on it can
// never read a descriptor the system has handed out again.

#include "platform/net/winsock.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <string>
#include <sys/types.h>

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

// IPv4, or a Unix-domain socket named by a path.
enum class SocketFamily
{
    Inet,
    Local,
};

class Socket
{
public:
    // Throws "failed creating socket" for INVALID_SOCKET.
    explicit Socket(SOCKET hSocket);
    virtual ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Shuts the socket down: 0, or -1 when it was closed already. From then
    // on GetHandle gives INVALID_SOCKET, and a receive blocked on it in
    // another thread returns as at the peer's close. The descriptor itself
    // is closed by the destructor.
    int Close();
    SOCKET GetHandle() const { return m_bClosed.load() ? INVALID_SOCKET : m_hSocket; }

protected:
    const SOCKET m_hSocket;
    std::atomic<bool> m_bClosed{false};
};

class TCPServerSocket : public Socket
{
public:
    explicit TCPServerSocket(SocketFamily family = SocketFamily::Inet);
    // A socket file this object bound is removed with it.
    ~TCPServerSocket() override;

    // Throws "TCP bind failed" with the Winsock error. As on Windows, a port
    // whose last connections are still closing can be bound again.
    void Bind(const char* pszAddress, unsigned short usPort);
    // Binds a Unix-domain socket at the path, readable and writable by its
    // user only. A socket file nobody answers on (a server that died) is
    // replaced; one a server answers on throws "TCP bind failed" with
    // WSAEADDRINUSE, as a port in use does, and so does any other file
    // there. Any length of path will do (platform/net/local_socket).
    void BindLocal(const std::string& path);
    // Throws "listen failed".
    void Listen(int nBacklog);

private:
    std::string m_localPath;
    dev_t m_localDevice = 0;
    ino_t m_localInode = 0;
};

class TCPSocket : public Socket
{
public:
    // A new stream socket, for connecting.
    explicit TCPSocket(SocketFamily family = SocketFamily::Inet);
    // Wraps an accepted or connected socket.
    explicit TCPSocket(SOCKET hSocket);

    // True when connected; a failure is logged with the Winsock error.
    bool connect(const char* pszAddress, unsigned short usPort);
    // The same for a Unix-domain socket at the path.
    bool connectLocal(const std::string& path);

    // One send; nLength becomes the count sent, or -1 after a socket error
    // (logged). Never raises SIGPIPE.
    void send(const char* pData, int& nLength);

    // One receive of at most nSize bytes; nSize becomes the count received
    // (0 when the peer has closed). Returns -1 with nSize 0 on a socket
    // without handle; throws "recv failed with eror code: " on an error.
    int recv(char* pBuffer, int& nSize);

    // Waits up to nTimeoutMs (-1 without limit) for something to receive or
    // for the peer's close; false when the time passed. A Close from
    // another thread ends the wait.
    bool WaitReadable(int nTimeoutMs);

    // Receives exactly nCount bytes, all of them before the deadline
    // ("Recv unexpected timeout exceeded" after it): a peer that sends a
    // byte now and then holds the socket no longer than that. A peer that
    // closes before the count is reached throws. Blocking and non-blocking
    // sockets alike.
    using Deadline = std::chrono::steady_clock::time_point;
    bool ReceiveExact(char* pBuffer, int& nCount, Deadline deadline);
};
