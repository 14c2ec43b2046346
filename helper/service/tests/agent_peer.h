#pragma once

// The tray agent's side of the agent link for the tests: a peer on the
// loopback address that sends and reads frames, every read bounded.

#include "helper/service/CorvaConnectServer.h"

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace servicetest
{
// A loopback port free at the moment.
inline unsigned short FreePort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t size = sizeof at;
    getsockname(s, reinterpret_cast<sockaddr*>(&at), &size);
    close(s);
    return ntohs(at.sin_port);
}

class Peer
{
public:
    explicit Peer(unsigned short port)
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = connect(m_socket, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    }
    ~Peer() { close(m_socket); }

    bool Connected() const { return m_connected; }
    void SendRaw(const std::vector<BYTE>& bytes)
    {
        send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    void Send(std::int32_t type, const std::vector<BYTE>& payload)
    {
        std::vector<BYTE> bytes{
            static_cast<BYTE>(type),           static_cast<BYTE>(type >> 8),
            static_cast<BYTE>(type >> 16),     static_cast<BYTE>(type >> 24),
            static_cast<BYTE>(payload.size()), static_cast<BYTE>(payload.size() >> 8)};
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        SendRaw(bytes);
    }
    void Handshake(std::size_t length = sizeof kAgentToken)
    {
        Send(E_AgentHandShake, std::vector<BYTE>(kAgentToken, kAgentToken + length));
    }
    std::optional<AgentServiceFrame> Receive(int timeoutMs = 3000)
    {
        BYTE header[6];
        if (!Read(header, 6, timeoutMs))
        {
            return std::nullopt;
        }
        AgentServiceFrame frame;
        frame.type = static_cast<std::int32_t>(header[0] | header[1] << 8 | header[2] << 16 |
                                               header[3] << 24);
        frame.payload.resize(header[4] | header[5] << 8);
        if (!frame.payload.empty() && !Read(frame.payload.data(), frame.payload.size(), timeoutMs))
        {
            return std::nullopt;
        }
        return frame;
    }
    int Socket() const { return m_socket; }

private:
    bool Read(BYTE* data, std::size_t length, int timeoutMs)
    {
        std::size_t got = 0;
        while (got < length)
        {
            pollfd p{m_socket, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0)
            {
                return false;
            }
            const ssize_t n = recv(m_socket, data + got, length - got, 0);
            if (n <= 0)
            {
                return false;
            }
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

    int m_socket;
    bool m_connected = false;
};
} // namespace servicetest
