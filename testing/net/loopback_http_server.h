#pragma once

// A scripted HTTP server on 127.0.0.1 for the tests of HTTP clients: Python's
// http.server (testing/net/loopback_http_server.py) started on a port the
// system picks, steered over its standard input. A test scripts the replies
// (status, headers, body, drops, truncation, delays) and reads back every
// request as the server saw it, with the form body parsed by
// urllib.parse.parse_qsl and a JSON body by Python's json. The server stops
// with the object. Uses JsonCpp: a test that includes this links it.

#include "testing/net/net_scripts.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <initializer_list>
#include <json/json.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace corvana::testing
{
// A list of [name, value] pairs: the shape of the headers and form fields
// the server reports, and of the headers a reply rule sends.
inline Json::Value NameValuePairs(std::initializer_list<std::pair<std::string, std::string>> pairs)
{
    Json::Value list(Json::arrayValue);
    for (const auto& [name, value] : pairs)
    {
        Json::Value pair(Json::arrayValue);
        pair.append(name);
        pair.append(value);
        list.append(pair);
    }
    return list;
}

// The bytes of a body the server reports in base64 ("body_b64", and the
// update server's "text_b64"); decoding stops at the padding.
inline std::string Base64Decode(const std::string& text)
{
    static const std::string kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned int buffer = 0;
    int bits = 0;
    for (char c : text)
    {
        const std::size_t at = kAlphabet.find(c);
        if (at == std::string::npos)
        {
            break;
        }
        buffer = ((buffer << 6) | static_cast<unsigned int>(at)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8)
        {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

// A port of 127.0.0.1 that nothing listens on: bound, then closed again.
inline std::uint16_t ClosedPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    const bool bound = s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                       ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    if (s >= 0)
    {
        ::close(s);
    }
    if (!bound)
    {
        throw std::runtime_error("no port of 127.0.0.1 could be bound");
    }
    return ntohs(address.sin_port);
}

class LoopbackHttpServer
{
public:
    // `server` names a server of testing/net built on this one
    // (update_server.py); the commands and rules below work for each. A
    // port other than 0 is bound instead of one the system picks.
    explicit LoopbackHttpServer(const char* server = "loopback_http_server.py",
                                std::uint16_t port = 0)
    {
        int toChild[2];
        int fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
        {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        const std::string script = NetScript(server);
        char python[] = "python3";
        char noBytecode[] = "-B";
        char portOption[] = "--port";
        std::string portText = std::to_string(port);
        char* argv[] = {python,     noBytecode,      const_cast<char*>(script.c_str()),
                        portOption, portText.data(), nullptr};
        const int spawned = posix_spawnp(&m_pid, python, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        m_in = toChild[1];
        m_out = fromChild[0];
        if (spawned != 0)
        {
            m_pid = -1;
            throw std::runtime_error("python3 could not be started");
        }
        const Json::Value hello = ReadAnswer();
        m_port = static_cast<std::uint16_t>(hello["port"].asUInt());
        if (m_port == 0)
        {
            throw std::runtime_error("the loopback server reported no port");
        }
    }

    ~LoopbackHttpServer()
    {
        if (m_in >= 0)
        {
            close(m_in);
        }
        if (m_pid > 0)
        {
            int status = 0;
            // Closing its input stops the server; a hung one is killed.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (waitpid(m_pid, &status, WNOHANG) == 0)
            {
                if (std::chrono::steady_clock::now() > deadline)
                {
                    kill(m_pid, SIGKILL);
                    waitpid(m_pid, &status, 0);
                    break;
                }
                usleep(10000);
            }
        }
        if (m_out >= 0)
        {
            close(m_out);
        }
    }

    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::uint16_t Port() const { return m_port; }

    // Replaces the reply rules (see the script's description).
    void Script(const Json::Value& rules)
    {
        Json::Value command;
        command["cmd"] = "script";
        command["rules"] = rules;
        Ask(command);
    }

    // Every request since the start or the last Reset, oldest first.
    Json::Value Requests()
    {
        Json::Value command;
        command["cmd"] = "requests";
        return Ask(command)["requests"];
    }

    void Reset()
    {
        Json::Value command;
        command["cmd"] = "reset";
        Ask(command);
    }

    // A rule that makes the server a proxy of 127.0.0.1:port for every
    // request in a proxy's absolute form ("GET http://...").
    static Json::Value Forward(std::uint16_t port)
    {
        Json::Value rule;
        rule["prefix"] = "http://";
        rule["forward"] = port;
        return rule;
    }

    // One rule answering `path` with a status and a text body.
    static Json::Value Reply(const std::string& path, int status, const std::string& body,
                             const Json::Value& headers = Json::Value(Json::arrayValue))
    {
        Json::Value rule;
        rule["path"] = path;
        rule["status"] = status;
        rule["body"] = body;
        rule["headers"] = headers;
        return rule;
    }

protected:
    Json::Value Ask(const Json::Value& command)
    {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        const std::string line = Json::writeString(builder, command) + "\n";
        std::size_t written = 0;
        while (written < line.size())
        {
            const ssize_t n = write(m_in, line.data() + written, line.size() - written);
            if (n <= 0)
            {
                throw std::runtime_error("the loopback server does not read its commands");
            }
            written += static_cast<std::size_t>(n);
        }
        return ReadAnswer();
    }

private:
    Json::Value ReadAnswer()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (true)
        {
            const std::size_t end = m_pending.find('\n');
            if (end != std::string::npos)
            {
                const std::string line = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
                Json::Value answer;
                std::string errors;
                std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
                if (!reader->parse(line.data(), line.data() + line.size(), &answer, &errors))
                {
                    throw std::runtime_error("unreadable answer from the loopback server: " + line);
                }
                return answer;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
            {
                throw std::runtime_error("the loopback server did not answer");
            }
            pollfd fd{m_out, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
            {
                throw std::runtime_error("poll failed");
            }
            char buffer[65536];
            const ssize_t n =
                (fd.revents & (POLLIN | POLLHUP)) ? read(m_out, buffer, sizeof buffer) : 0;
            if (n < 0 && errno != EINTR)
            {
                throw std::runtime_error("the loopback server's output failed");
            }
            if (n == 0 && (fd.revents & POLLHUP))
            {
                throw std::runtime_error("the loopback server ended");
            }
            if (n > 0)
            {
                m_pending.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::uint16_t m_port = 0;
    std::string m_pending;
};
} // namespace corvana::testing
