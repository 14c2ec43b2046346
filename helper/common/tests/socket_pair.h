#pragma once

// A loopback connection for socket tests: a listener on a port the system
// picks, and the two ends of one connection to it as plain handles, for the
// test to wrap in the socket classes it tests (which then own them).

#include "helper/common/Socket.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

struct LoopbackPair
{
    LoopbackPair()
    {
        listener.Bind("127.0.0.1", 0);
        listener.Listen(4);
        port = platform::net::GetLocalPort(listener.GetHandle());
        hClient = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(hClient, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        hServer = ::accept(listener.GetHandle(), nullptr, nullptr);
    }
    ~LoopbackPair()
    {
        for (SOCKET h : {hClient, hServer})
        {
            if (h != INVALID_SOCKET)
            {
                ::close(h);
            }
        }
    }
    LoopbackPair(const LoopbackPair&) = delete;
    LoopbackPair& operator=(const LoopbackPair&) = delete;

    SOCKET TakeClient() { return Take(hClient); }
    SOCKET TakeServer() { return Take(hServer); }

    // Closes the client end so that the server end sees a reset.
    void ResetClient()
    {
        linger hard{1, 0};
        ::setsockopt(hClient, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
        ::close(Take(hClient));
    }

    TCPServerSocket listener;
    unsigned short port = 0;
    SOCKET hClient = INVALID_SOCKET;
    SOCKET hServer = INVALID_SOCKET;

private:
    static SOCKET Take(SOCKET& h)
    {
        const SOCKET taken = h;
        h = INVALID_SOCKET;
        return taken;
    }
};

// Both ends wrapped as plain TCP sockets.
struct TcpPair : LoopbackPair
{
    TCPSocket client{TakeClient()};
    TCPSocket server{TakeServer()};
};

inline void SendAll(TCPSocket& socket, const std::string& data)
{
    int nLength = static_cast<int>(data.size());
    socket.send(data.data(), nLength);
    ASSERT_EQ(nLength, static_cast<int>(data.size()));
}
