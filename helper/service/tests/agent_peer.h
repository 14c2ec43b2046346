#pragma once

// The tray agent's side of the agent link for the tests: a peer on a link
// socket that sends and reads frames, every read bounded.

#include "helper/service/CorvaConnectServer.h"
#include "platform/net/local_socket.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace servicetest
{
// A link socket of its own in the scoped root's runtime folder, for one
// server of a test.
inline std::string FreeLinkPath()
{
    static std::atomic<int> s_nLast{0};
    return AgentLinkPath() + "." + std::to_string(getpid()) + "." + std::to_string(++s_nLast);
}

// A folder for a link socket that another user can reach, to show what
// the credentials check does where the socket's own file mode would have
// stopped them already: below /tmp, as the scoped root's tree is private,
// and removed with the object.
class ReachableLinkFolder
{
public:
    ReachableLinkFolder()
    {
        std::string pattern = "/tmp/corvana-link-XXXXXX";
        if (mkdtemp(pattern.data()))
        {
            m_folder = pattern;
            chmod(m_folder.c_str(), 0711);
        }
    }
    ~ReachableLinkFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    ReachableLinkFolder(const ReachableLinkFolder&) = delete;
    ReachableLinkFolder& operator=(const ReachableLinkFolder&) = delete;

    std::string Path() const { return (m_folder / kAgentLinkName).string(); }
    // Once the server has bound it: anyone may connect.
    bool OpenToAll() const { return !m_folder.empty() && chmod(Path().c_str(), 0666) == 0; }

private:
    std::filesystem::path m_folder;
};

class Peer
{
public:
    explicit Peer(const std::string& path)
    {
        m_socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_connected = platform::net::ConnectLocalSocket(m_socket, path) == 0;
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
