/*
 * Turns poll() results into Winsock-style FD_ events for listening and connected TCP sockets.
 * SelectEvents fills the pollfd to wait on; OnEvent then polls the socket afresh, decides between
 * data, a new connection and a close, and passes the result to the subclass's OnNetworkEvents,
 * which calls the listener. The event mask and the close-reported flag are shared between these
 * steps: once a close is reported, SelectEvents offers the socket no more.
 */
#include "helper/common/AsyncSocket.h"

#include "lib/helperbase/UtilityLog.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
constexpr int kAcceptRetryMs = 1000;

// FD_READ | FD_CLOSE, for example, gives POLLIN | POLLRDHUP. POLLHUP and POLLERR need no request,
// as poll() reports them regardless.
short PollEventsFor(long lNetworkEvents)
{
    short events = 0;
    if (lNetworkEvents & (FD_READ | FD_ACCEPT))
    {
        events |= POLLIN;
    }
    if (lNetworkEvents & FD_CLOSE)
    {
        events |= POLLRDHUP;
    }
    return events;
}

// Errors after which the pending connection is gone for good.
bool ConnectionIsGone(int nError)
{
    // Would-block counts as gone because the listening socket is non-blocking: an empty queue
    // means there is nothing left to take.
    return nError == WSAEWOULDBLOCK || nError == WSAECONNABORTED || nError == WSAECONNRESET;
}
} // namespace

// By default a listener has nothing to poll, and the entry stays untouched.
bool IEventListener::SelectEvents(pollfd&)
{
    return false;
}

template <class T>
bool AsyncSocket<T>::SelectEvents(pollfd& entry)
{
    const SOCKET hSocket = this->GetHandle();
    const long lMask = m_lNetworkEvents.load();
    if (hSocket == INVALID_SOCKET || lMask == 0 || m_bCloseReported)
    {
        return false;
    }
    // Done once; if fcntl fails, the flag stays false and the next call tries again.
    if (!m_bNonBlocking)
    {
        const int nFlags = ::fcntl(hSocket, F_GETFL);
        m_bNonBlocking = nFlags != -1 && ::fcntl(hSocket, F_SETFL, nFlags | O_NONBLOCK) == 0;
    }
    entry.fd = hSocket;
    entry.events = PollEventsFor(lMask);
    return true;
}

template <class T>
void AsyncSocket<T>::OnEvent()
{
    const long lMask = m_lNetworkEvents.load();
    pollfd entry{this->GetHandle(), PollEventsFor(lMask), 0};
    long lEvents = 0;
    // An invalid handle or a failed poll gives -1, which leaves lEvents at 0 and goes out below as
    // the last report.
    const int nResult = entry.fd == INVALID_SOCKET ? -1 : ::poll(&entry, 1, 0);
    if (nResult == 0)
    {
        return; // nothing to report after all
    }
    if (nResult > 0 && (entry.revents & POLLNVAL) == 0)
    {
        const bool bHungUp = (entry.revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0;
        const bool bReadable = (entry.revents & POLLIN) != 0;
        if ((lMask & FD_ACCEPT) && bReadable)
        {
            lEvents |= FD_ACCEPT;
        }
        if (lMask & FD_READ)
        {
            // After the peer's close the socket stays readable for ever;
            // it has data only while bytes are pending.
            int nPending = 0;
            ::ioctl(entry.fd, FIONREAD, &nPending);
            // If the peer sends 10 bytes and closes, nPending is 10 and FD_READ goes out; once
            // those are read it is 0, and the hang-up is reported as FD_CLOSE instead.
            if (bReadable && (nPending > 0 || !bHungUp))
            {
                lEvents |= FD_READ;
            }
        }
        if (bHungUp && (lEvents & (FD_READ | FD_ACCEPT)) == 0)
        {
            lEvents |= FD_CLOSE;
        }
        if (lEvents == 0)
        {
            return;
        }
    }
    if ((lEvents & (FD_READ | FD_ACCEPT)) == 0)
    {
        // Set before the listener is called, so a close that meets no listener is not repeated
        // either.
        m_bCloseReported = true; // a close (or a failed query) is the last report
    }
    // Last: the listener may destroy this object.
    OnNetworkEvents(lEvents);
}

// The template's members are defined in this file, so another socket base needs its own
// instantiation here to link.
template class AsyncSocket<TCPServerSocket>;
template class AsyncSocket<TCPSocket>;

AsyncTCPServerSocket::AsyncTCPServerSocket(SocketFamily family)
    : AsyncSocket<TCPServerSocket>(family)
{
    m_lNetworkEvents = FD_ACCEPT | FD_CLOSE;
}

AsyncTCPServerSocket::~AsyncTCPServerSocket()
{
    Detach();
}

void AsyncTCPServerSocket::OnNetworkEvents(long lNetworkEvents)
{
    TCPServerEventListener* pListener = GetListener();
    if (pListener == nullptr)
    {
        return;
    }
    if (lNetworkEvents & FD_ACCEPT)
    {
        pListener->OnAcceptReady();
    }
    else
    {
        // Reached for FD_CLOSE and also for 0, the failed query.
        pListener->OnStopped();
    }
}

AsyncTCPSocket::AsyncTCPSocket(SOCKET hSocket) : AsyncSocket<TCPSocket>(hSocket)
{
    m_lNetworkEvents = FD_READ | FD_CLOSE;
}

AsyncTCPSocket::~AsyncTCPSocket()
{
    Detach();
    UtilityLog::Line(UtilityLog::kLevelInfo, UtilityLog::GetProgramTag(),
                     "AsyncTCPSocket::~AsyncTCPSocket")
        << "Dest socket";
}

void AsyncTCPSocket::OnNetworkEvents(long lNetworkEvents)
{
    TCPSocketEventListener* pListener = GetListener();
    if (pListener == nullptr)
    {
        return;
    }
    if (lNetworkEvents & FD_READ)
    {
        pListener->OnReadReady(this);
    }
    else
    {
        // An orderly close by the peer ends here too, not only errors.
        pListener->OnTCPError(this);
    }
}

// The caller owns the returned socket and must handle null. Other errors are retried after a
// second's sleep, which blocks the calling thread.
AsyncTCPSocket* AsyncTCPSocket::accept(SOCKET hListenSocket)
{
    const char* pszTag = UtilityLog::GetProgramTag();
    UtilityLog::Line(UtilityLog::kLevelInfo, pszTag, "AsyncTCPSocket::accept");
    for (int nAttempt = 1;; ++nAttempt)
    {
        SOCKET hSocket;
        do
        {
            hSocket = ::accept4(hListenSocket, nullptr, nullptr, SOCK_CLOEXEC);
        } while (hSocket == INVALID_SOCKET && errno == EINTR);
        if (hSocket != INVALID_SOCKET)
        {
            UtilityLog::Line(UtilityLog::kLevelInfo, pszTag, "AsyncTCPSocket::accept")
                << " accepted socket connection bAccepted= " << 1;
            return new AsyncTCPSocket(hSocket);
        }
        const int nError = platform::net::WSAGetLastError();
        UtilityLog::Line(UtilityLog::kLevelError, pszTag, "AsyncTCPSocket::accept")
            << "ERROR:"
            << "connect failed with code: " << nError;
        // Retrying cannot bring back a connection that was reset before it
        // was taken: drop it instead of waiting for ever. This runs on the
        // pool thread, where an exception would end the process.
        if (ConnectionIsGone(nError) || nAttempt >= kAcceptAttempts)
        {
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptRetryMs));
    }
}
