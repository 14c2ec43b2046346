#include "outside/Crossline/Crossline.h"

#include "platform/base/handle_table.h"
#include "platform/base/text.h"
#include "platform/fs/known_folders.h"
#include "platform/logging/export_guard.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

struct Server
{
    int listener = -1;
    int wake[2] = {-1, -1};
    std::string path;
    CrosslineCallback callback = nullptr;
    std::thread thread;
};

platform::base::HandleTable<std::uint64_t, Server>& Servers()
{
    static platform::base::HandleTable<std::uint64_t, Server> table;
    return table;
}

// The channel's socket in the runtime folder; empty for a bad name.
std::string SocketPath(const WCHAR* channel)
{
    if (!channel || !*channel)
    {
        return {};
    }
    const std::string name = platform::base::Utf16ToUtf8(channel);
    if (name.find('/') != std::string::npos || name == "." || name == "..")
    {
        return {};
    }
    const auto folder = platform::fs::GetRuntimeFolder(platform::fs::RuntimeScope::Session);
    if (!folder)
    {
        return {};
    }
    const std::string path = (*folder / ("crossline-" + name)).string();
    if (path.size() < sizeof(sockaddr_un::sun_path))
    {
        return path;
    }
    // Too long for a socket's name: the abstract name of the user and path
    // (the peer check keeps other users out all the same).
    char abstract[64];
    std::snprintf(abstract, sizeof(abstract), "@crossline-%u-%016zx",
                  static_cast<unsigned>(getuid()), std::hash<std::string>{}(path));
    return abstract;
}

// The socket's address: a file name, or an abstract one (leading '@').
socklen_t AddressOf(const std::string& path, sockaddr_un* address)
{
    *address = {};
    address->sun_family = AF_UNIX;
    std::strncpy(address->sun_path, path.c_str(), sizeof(address->sun_path) - 1);
    if (path.front() == '@')
    {
        address->sun_path[0] = '\0';
        return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    }
    return sizeof(sockaddr_un);
}

bool WaitReady(int fd, short events, Clock::time_point deadline)
{
    for (;;)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
        {
            return false;
        }
        pollfd item{fd, events, 0};
        const int ready = poll(&item, 1, static_cast<int>(left));
        if (ready > 0)
        {
            return true;
        }
        if (ready < 0 && errno != EINTR)
        {
            return false;
        }
    }
}

bool SendAll(int fd, const void* data, std::size_t size, Clock::time_point deadline)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        if (!WaitReady(fd, POLLOUT, deadline))
        {
            return false;
        }
        const ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
        {
            continue;
        }
        if (sent <= 0)
        {
            return false;
        }
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool ReceiveAll(int fd, void* data, std::size_t size, Clock::time_point deadline)
{
    auto* bytes = static_cast<char*>(data);
    while (size > 0)
    {
        if (!WaitReady(fd, POLLIN, deadline))
        {
            return false;
        }
        const ssize_t got = recv(fd, bytes, size, 0);
        if (got < 0 && errno == EINTR)
        {
            continue;
        }
        if (got <= 0)
        {
            return false;
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// One request: its size and bytes in; the result, the answer's size and bytes out.
void Serve(Server& server, int peer)
{
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        credentials.uid != getuid())
    {
        return; // another user's process
    }
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    std::uint32_t size = 0;
    std::uint32_t capacity = 0;
    if (!ReceiveAll(peer, &size, 4, deadline) || !ReceiveAll(peer, &capacity, 4, deadline) ||
        size > CROSSLINE_MAX_MESSAGE)
    {
        return;
    }
    std::vector<char> request(size);
    if (!ReceiveAll(peer, request.data(), size, deadline))
    {
        return;
    }
    std::vector<char> response(std::min(capacity, CROSSLINE_MAX_MESSAGE));
    std::uint32_t written = static_cast<std::uint32_t>(response.size());
    const std::int32_t result = platform::logging::GuardExport(
        "CrosslineCallback", std::int32_t{CROSSLINE_E_FAILED},
        [&]
        {
            return server.callback(CROSSLINE_EVENT_REQUEST,
                                   request.empty() ? nullptr : request.data(), size,
                                   response.empty() ? nullptr : response.data(), &written);
        });
    written = std::min<std::uint32_t>(written, static_cast<std::uint32_t>(response.size()));
    // The answer is sent as it is; a peer that went away only loses it.
    (void)(SendAll(peer, &result, 4, Clock::now() + std::chrono::seconds(10)) &&
           SendAll(peer, &written, 4, Clock::now() + std::chrono::seconds(10)) &&
           SendAll(peer, response.data(), written, Clock::now() + std::chrono::seconds(10)));
}

void Run(Server* server)
{
    std::uint32_t none = 0;
    (void)server->callback(CROSSLINE_EVENT_START, nullptr, 0, nullptr, &none);
    for (;;)
    {
        pollfd items[2] = {{server->listener, POLLIN, 0}, {server->wake[0], POLLIN, 0}};
        if (poll(items, 2, -1) < 0 && errno != EINTR)
        {
            break;
        }
        if (items[1].revents != 0)
        {
            break;
        }
        if (items[0].revents & POLLIN)
        {
            const int peer = accept4(server->listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer >= 0)
            {
                Serve(*server, peer);
                close(peer);
            }
        }
    }
    (void)server->callback(CROSSLINE_EVENT_STOP, nullptr, 0, nullptr, &none);
}
} // namespace

std::int32_t IPCServerOpen(const WCHAR* channel, CrosslineCallback callback, std::uint64_t* handle)
{
    return platform::logging::GuardExport(
        "IPCServerOpen", std::int32_t{CROSSLINE_E_FAILED},
        [&]() -> std::int32_t
        {
            const std::string path = SocketPath(channel);
            if (path.empty() || !callback || !handle)
            {
                return CROSSLINE_E_ARGUMENT;
            }
            auto server = std::make_shared<Server>();
            server->path = path;
            server->callback = callback;
            server->listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (server->listener < 0 || pipe2(server->wake, O_CLOEXEC) != 0)
            {
                return CROSSLINE_E_FAILED;
            }
            sockaddr_un address{};
            const socklen_t length = AddressOf(path, &address);
            // A socket file nobody listens on is left from a server that died.
            const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (connect(probe, reinterpret_cast<sockaddr*>(&address), length) == 0)
            {
                close(probe);
                return CROSSLINE_E_IN_USE;
            }
            close(probe);
            if (path.front() != '@')
            {
                unlink(path.c_str());
            }
            const mode_t old = umask(0077);
            const bool bound =
                bind(server->listener, reinterpret_cast<sockaddr*>(&address), length) == 0;
            umask(old);
            if (!bound || listen(server->listener, 8) != 0)
            {
                return CROSSLINE_E_FAILED;
            }
            Server* raw = server.get();
            server->thread = std::thread(Run, raw);
            *handle = Servers().Add(std::move(server));
            return 0;
        });
}

std::int32_t IPCServerClose(std::uint64_t handle)
{
    return platform::logging::GuardExport("IPCServerClose", std::int32_t{CROSSLINE_E_FAILED},
                                          [&]() -> std::int32_t
                                          {
                                              std::shared_ptr<Server> server =
                                                  Servers().Take(handle);
                                              if (!server)
                                              {
                                                  return CROSSLINE_E_ARGUMENT;
                                              }
                                              (void)!write(server->wake[1], "x", 1);
                                              server->thread.join();
                                              if (server->path.front() != '@')
                                              {
                                                  unlink(server->path.c_str());
                                              }
                                              close(server->listener);
                                              close(server->wake[0]);
                                              close(server->wake[1]);
                                              return 0;
                                          });
}

std::int32_t IPCClientCall(const WCHAR* channel, const void* request, std::uint32_t requestSize,
                           void* response, std::uint32_t* responseSize, std::int32_t* result,
                           std::uint32_t timeoutMs)
{
    return platform::logging::GuardExport(
        "IPCClientCall", std::int32_t{CROSSLINE_E_FAILED},
        [&]() -> std::int32_t
        {
            const std::string path = SocketPath(channel);
            if (path.empty() || !result || requestSize > CROSSLINE_MAX_MESSAGE ||
                (requestSize > 0 && !request))
            {
                return CROSSLINE_E_ARGUMENT;
            }
            const std::uint32_t capacity = response && responseSize ? *responseSize : 0;
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            const socklen_t length = AddressOf(path, &address);
            if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0)
            {
                if (fd >= 0)
                {
                    close(fd);
                }
                return CROSSLINE_E_NO_SERVER;
            }
            const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
            std::uint32_t size = 0;
            const bool sent = SendAll(fd, &requestSize, 4, deadline) &&
                              SendAll(fd, &capacity, 4, deadline) &&
                              SendAll(fd, request, requestSize, deadline);
            const bool answered = sent && ReceiveAll(fd, result, 4, deadline) &&
                                  ReceiveAll(fd, &size, 4, deadline) && size <= capacity &&
                                  (size == 0 || ReceiveAll(fd, response, size, deadline));
            close(fd);
            if (!answered)
            {
                return Clock::now() >= deadline ? CROSSLINE_E_TIMEOUT : CROSSLINE_E_FAILED;
            }
            if (responseSize)
            {
                *responseSize = size;
            }
            return 0;
        });
}
