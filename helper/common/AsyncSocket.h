#pragma once

// The event-driven sockets of the helper service: each registers itself with
// the event pool while it lives, and the pool thread turns what its socket
// reports into listener calls (accept ready, read ready, closed). Arming a
// socket also makes it non-blocking, as WSAEventSelect does. A report with
// no bits (the socket could not be asked) counts as a close; a close is
// reported once, after the data that came before it.

#include "helper/common/EventPool.h"
#include "helper/common/Socket.h"

#include <atomic>
#include <poll.h>
#include <utility>

class IEventListener
{
public:
    IEventListener() : m_hEvent(EventPool::CreateEventHandle()) {}
    // Fills the poll entry for the socket's armed events; false when there
    // is nothing to wait for.
    virtual bool SelectEvents(pollfd& entry);
    virtual void OnEvent() = 0;
    virtual ~IEventListener() = default;

    EventPool::EventHandle GetEvent() const { return m_hEvent; }

protected:
    EventPool::EventHandle m_hEvent;
    std::atomic<long> m_lNetworkEvents{0};
};

template <class L>
class ListenerRegistrator
{
public:
    void SetListener(L* pListener) { m_pListener.store(pListener); }
    L* GetListener() const { return m_pListener.load(); }

protected:
    std::atomic<L*> m_pListener{nullptr};
};

template <class T>
class AsyncSocket : public T, public IEventListener
{
public:
    template <class... Args>
    explicit AsyncSocket(Args&&... args) : T(std::forward<Args>(args)...)
    {
        EventPool::Instance().Register(m_hEvent, this);
    }
    ~AsyncSocket() override { Detach(); }

    virtual void OnNetworkEvents(long lNetworkEvents) = 0;

    bool SelectEvents(pollfd& entry) override;
    void OnEvent() override;

protected:
    // Leaves the pool; the most derived class calls it first thing in its
    // destructor, so the pool never calls into a half-destroyed object.
    void Detach()
    {
        if (!m_bDetached.exchange(true))
        {
            EventPool::Instance().Unregister(m_hEvent);
        }
    }

private:
    std::atomic<bool> m_bDetached{false};
    std::atomic<bool> m_bCloseReported{false};
    bool m_bNonBlocking = false;
};

class TCPServerEventListener
{
public:
    virtual void OnAcceptReady() = 0;
    virtual void OnStopped() = 0;

protected:
    ~TCPServerEventListener() = default;
};

class AsyncTCPSocket;

class TCPSocketEventListener
{
public:
    virtual void OnReadReady(AsyncTCPSocket* pSocket) = 0;
    virtual void OnTCPError(AsyncTCPSocket* pSocket) = 0;

protected:
    ~TCPSocketEventListener() = default;
};

class AsyncTCPServerSocket : public AsyncSocket<TCPServerSocket>,
                             public ListenerRegistrator<TCPServerEventListener>
{
public:
    explicit AsyncTCPServerSocket(SocketFamily family = SocketFamily::Inet);
    ~AsyncTCPServerSocket() override;
    void OnNetworkEvents(long lNetworkEvents) override;
};

class AsyncTCPSocket : public AsyncSocket<TCPSocket>,
                       public ListenerRegistrator<TCPSocketEventListener>
{
public:
    explicit AsyncTCPSocket(SOCKET hSocket);
    ~AsyncTCPSocket() override;
    void OnNetworkEvents(long lNetworkEvents) override;

    // Accepts one pending connection of the listening socket; never throws.
    // A connection that went away before it was taken (reset, or none
    // pending) gives null at once; other failures are retried a few times,
    // 1000 ms apart, and then give null. Each failure is logged.
    static AsyncTCPSocket* accept(SOCKET hListenSocket);

    static constexpr int kAcceptAttempts = 3;
};

extern template class AsyncSocket<TCPServerSocket>;
extern template class AsyncSocket<TCPSocket>;
