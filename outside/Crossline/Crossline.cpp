/*
 * Runs both ends of a local request/answer exchange over Unix-domain sockets. A request travels as
 * two 4-byte numbers, its size and the answer room the caller has, then its bytes; the answer
 * comes back as a 4-byte result, a 4-byte size and its bytes. On the server, Open prepares the
 * descriptors and starts Run, whose poll loop hands new connections to Accept and ready ones to
 * Serve, which calls Answer once a request is complete. The peer list belongs to that thread
 * alone, so it needs no lock; Stop reaches the loop through a pipe and an atomic flag. The client
 * does the same exchange in sequence on its own thread, against one deadline.
 */
#include "outside/Crossline/Crossline.h"

#include "platform/base/handle_table.h"
#include "platform/base/text.h"
#include "platform/fs/known_folders.h"
#include "platform/logging/export_guard.h"
#include "platform/net/local_socket.h"
#include "platform/net/peer_owner.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Counted from accept to the last byte of the answer and not renewed by progress, so a peer that
// trickles bytes is still dropped on time.
constexpr auto kPeerTime = std::chrono::seconds(10);
// Peers served at once; one more waits in the listen queue.
constexpr std::size_t kMostPeers = 32;

// One connection: its request coming in, then its answer going out, all
// within its own time.
struct Peer
{
    int fd = -1;
    Clock::time_point deadline;
    std::vector<char> in;  // size, capacity, request
    std::vector<char> out; // result, size, answer
    std::size_t sent = 0;
    // Turns the peer from reading to writing: Run polls for POLLIN before it and POLLOUT after it.
    bool answered = false;
};

// A channel's server: one thread that waits on the listener and on every
// peer at once, so a peer that is slow or silent holds up no other; the
// callback runs on that thread, one request at a time.
class Server
{
public:
    Server(std::string path, CrosslineCallback callback)
        : m_path(std::move(path)), m_callback(callback)
    {
    }
    // A server still open when the library goes (at unload, or at the
    // exit of a process that never closed it) is stopped and joined; its
    // owner may be gone already, so it gets no event 3.
    ~Server() { Stop(false); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::int32_t Open();
    void Stop(bool bTellOwner);

private:
    void Run();
    void Accept(std::vector<Peer>& peers);
    // False when the peer is done with (answered, gone or refused).
    bool Serve(Peer& peer);
    void Answer(Peer& peer);

    std::string m_path;
    CrosslineCallback m_callback;
    int m_listener = -1;
    // A byte written to [1] makes [0] readable, which ends a poll that may otherwise have no
    // timeout.
    int m_wake[2] = {-1, -1};
    // Written by the thread that stops the server and read by the server's own thread, hence
    // atomic.
    std::atomic<bool> m_bTellOwner{true};
    std::thread m_thread;
};

platform::base::HandleTable<std::uint64_t, Server>& Servers()
{
    static platform::base::HandleTable<std::uint64_t, Server> table;
    return table;
}

constexpr std::string_view kSocketPrefix = "crossline-";
constexpr std::size_t kLongestChannel = 64;
// Its socket's file name then always fits, however deep the folder.
static_assert(kSocketPrefix.size() + kLongestChannel <= platform::net::kLongestLocalSocketFileName);

// The channel's socket in the user's runtime folder (0700, theirs alone);
// empty for a bad name.
std::string SocketPath(const WCHAR* channel)
{
    if (!channel || !*channel)
    {
        return {};
    }
    const std::string name = platform::base::Utf16ToUtf8(channel);
    // The limit counts UTF-8 bytes, not characters: 30 characters of three bytes each make 90 and
    // are refused. A "/" would lead the path out of the folder.
    if (name.size() > kLongestChannel || name.find('/') != std::string::npos || name == "." ||
        name == "..")
    {
        return {};
    }
    const auto folder = platform::fs::GetRuntimeFolder(platform::fs::RuntimeScope::Session);
    return folder ? (*folder / (std::string(kSocketPrefix) + name)).string() : std::string();
}

bool WaitReady(int fd, short events, Clock::time_point deadline)
{
    for (;;)
    {
        // Worked out anew on each round, so a poll interrupted by a signal doesn't start the full
        // wait again. Less than a whole millisecond left counts as expired.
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
            // Also reached when poll reports a hang-up or an error; the send or recv that follows
            // then finds it out.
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
    // With size 0 nothing is sent and the data pointer isn't touched, so a null request of size 0
    // succeeds.
    while (size > 0)
    {
        if (!WaitReady(fd, POLLOUT, deadline))
        {
            return false;
        }
        // Without MSG_NOSIGNAL, writing to a peer that has closed would raise SIGPIPE, which by
        // default ends the whole process.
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
        // 0 means the other side closed before all the promised bytes came, so it's a failure
        // here, not an end.
        if (got <= 0)
        {
            return false;
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

std::int32_t Server::Open()
{
    // The listener must not block: Accept calls accept4 until it fails, and on a blocking socket
    // the last call would hold up the whole server thread.
    m_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listener < 0 || pipe2(m_wake, O_CLOEXEC) != 0)
    {
        return CROSSLINE_E_FAILED;
    }
    // A socket file nobody listens on is left from a server that died and
    // is replaced; one a server answers on is in use.
    if (platform::net::BindLocalSocket(m_listener, m_path) != 0)
    {
        return errno == EADDRINUSE ? CROSSLINE_E_IN_USE : CROSSLINE_E_FAILED;
    }
    if (listen(m_listener, 8) != 0)
    {
        return CROSSLINE_E_FAILED;
    }
    // Started last, because Run uses the listener and the pipe at once. After any earlier failure
    // there is no thread, and the destructor's Stop just closes what was opened.
    m_thread = std::thread([this] { Run(); });
    return 0;
}

void Server::Stop(bool bTellOwner)
{
    // Makes a second Stop harmless, as when the destructor follows IPCServerClose. It also keeps a
    // server whose Open failed from unlinking a path that may belong to a running one.
    if (m_thread.joinable())
    {
        // Set before the wake byte, so the thread finds the right value when it leaves its loop.
        m_bTellOwner = bTellOwner;
        (void)!write(m_wake[1], "x", 1);
        // Must not run on the server's own thread, so the callback can't close its own server: the
        // thread would be joining itself.
        m_thread.join();
        // Removed while the listener is still open. Were it closed first, another server could
        // take the path as left over, and this would delete the new server's file.
        unlink(m_path.c_str());
    }
    for (int* fd : {&m_listener, &m_wake[0], &m_wake[1]})
    {
        if (*fd >= 0)
        {
            close(*fd);
            *fd = -1;
        }
    }
}

void Server::Accept(std::vector<Peer>& peers)
{
    for (;;)
    {
        // Peers are non-blocking too, so Serve can read or write what is possible and return. Any
        // failure, including an empty queue, ends this round.
        const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
        {
            return;
        }
        // Another user's process gets nothing, not even an answer.
        if (peers.size() >= kMostPeers || !platform::net::IsPeerOfThisUser(fd))
        {
            // A connection that comes while kMostPeers are held is closed here as well, without an
            // answer.
            close(fd);
            continue;
        }
        Peer& peer = peers.emplace_back();
        peer.fd = fd;
        peer.deadline = Clock::now() + kPeerTime;
    }
}

// Needs the whole request in peer.in. With 5 request bytes and room for 100, that is 13 bytes: 5,
// 100, then the request from offset 8.
void Server::Answer(Peer& peer)
{
    std::uint32_t size = 0;
    std::uint32_t capacity = 0;
    std::memcpy(&size, peer.in.data(), 4);
    std::memcpy(&capacity, peer.in.data() + 4, 4);
    // The capacity is the peer's word, so it's capped before memory is taken for it. The buffer
    // starts zeroed, so bytes the callback counts but didn't write go out as zeros.
    std::vector<char> response(std::min(capacity, CROSSLINE_MAX_MESSAGE));
    // Tells the callback how much room it has. If it returns 0 and leaves this unchanged, the full
    // buffer is sent.
    std::uint32_t written = static_cast<std::uint32_t>(response.size());
    const char* request = size > 0 ? peer.in.data() + 8 : nullptr;
    const std::int32_t result = platform::logging::GuardExport(
        "CrosslineCallback", std::int32_t{CROSSLINE_E_FAILED},
        [&]
        {
            return m_callback(CROSSLINE_EVENT_REQUEST, request, size,
                              response.empty() ? nullptr : response.data(), &written);
        });
    // A refused request answers nothing but its result, whatever the
    // callback left in the size.
    written = result != 0
                  ? 0
                  : std::min<std::uint32_t>(written, static_cast<std::uint32_t>(response.size()));
    // The size was clipped to the buffer above: a callback that reports 500 bytes with room for
    // 100 sends 100.
    peer.out.resize(8 + written);
    std::memcpy(peer.out.data(), &result, 4);
    std::memcpy(peer.out.data() + 4, &written, 4);
    std::copy_n(response.begin(), written, peer.out.begin() + 8);
    peer.answered = true;
}

bool Server::Serve(Peer& peer)
{
    // The size and capacity first, then the request they announce.
    while (!peer.answered)
    {
        // Grows in two steps: 8 for the two numbers, then 8 + size. For size 5 that is 13; if 3
        // bytes arrive, in holds 11 and the next read asks for 2. Size 0 is complete at 8.
        std::size_t want = 8;
        if (peer.in.size() >= 8)
        {
            std::uint32_t size = 0;
            std::memcpy(&size, peer.in.data(), 4);
            // Checked before in grows, so a peer can't make it larger than 8 +
            // CROSSLINE_MAX_MESSAGE.
            if (size > CROSSLINE_MAX_MESSAGE)
            {
                return false;
            }
            want = 8 + size;
            if (peer.in.size() == want)
            {
                Answer(peer);
                break;
            }
        }
        const std::size_t had = peer.in.size();
        peer.in.resize(want);
        const ssize_t got = recv(peer.fd, peer.in.data() + had, want - had, 0);
        // Cut back to what really arrived, since in.size() is the count of bytes received that the
        // next step relies on.
        peer.in.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
        {
            return true;
        }
        if (got <= 0)
        {
            return false; // the peer went
        }
    }
    // The answer is sent as it is; a peer that went away only loses it.
    const ssize_t sent =
        send(peer.fd, peer.out.data() + peer.sent, peer.out.size() - peer.sent, MSG_NOSIGNAL);
    if (sent < 0 && (errno == EAGAIN || errno == EINTR))
    {
        return true;
    }
    if (sent < 0)
    {
        return false;
    }
    peer.sent += static_cast<std::size_t>(sent);
    // False once all is sent, so Run closes a finished peer just as it closes a failed one.
    return peer.sent < peer.out.size();
}

void Server::Run()
{
    std::uint32_t none = 0;
    (void)m_callback(CROSSLINE_EVENT_START, nullptr, 0, nullptr, &none);
    std::vector<Peer> peers;
    std::vector<pollfd> items;
    for (;;)
    {
        // The listener is item 0, the pipe item 1, and peer i is item i + 2. The peer list must
        // keep its order and length until the results have been read.
        items.assign({{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}});
        Clock::time_point next = Clock::time_point::max();
        for (const Peer& peer : peers)
        {
            items.push_back({peer.fd, static_cast<short>(peer.answered ? POLLOUT : POLLIN), 0});
            next = std::min(next, peer.deadline);
        }
        int timeout = -1;
        if (next != Clock::time_point::max())
        {
            // The cast drops fractions: with 0.4 ms left it gives 0, and poll would return at once
            // over and over. The extra millisecond wakes it just past the deadline.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()) + 1ms;
            timeout = static_cast<int>(std::max<long long>(left.count(), 0));
        }
        if (poll(items.data(), items.size(), timeout) < 0 && errno != EINTR)
        {
            break;
        }
        // Looked at before the peers, so after a stop no further request is served, and peers not
        // yet finished are closed below.
        if (items[1].revents != 0)
        {
            break;
        }
        const Clock::time_point now = Clock::now();
        for (std::size_t i = 0; i < peers.size(); ++i)
        {
            Peer& peer = peers[i];
            // A ready peer is served before its time is checked. Time spent in the callback counts
            // against the other peers' deadlines too, as they share this thread.
            const bool bLive = (items[i + 2].revents == 0 || Serve(peer)) && now < peer.deadline;
            if (!bLive)
            {
                close(peer.fd);
                // Only marked here; erasing inside the loop would shift later peers away from
                // their poll items.
                peer.fd = -1;
            }
        }
        std::erase_if(peers, [](const Peer& peer) { return peer.fd < 0; });
        if (items[0].revents & POLLIN)
        {
            // Comes after the erase, so places freed in this round can be taken, and new peers,
            // which have no poll item yet, wait for the next one.
            Accept(peers);
        }
    }
    for (const Peer& peer : peers)
    {
        close(peer.fd);
    }
    if (m_bTellOwner)
    {
        (void)m_callback(CROSSLINE_EVENT_STOP, nullptr, 0, nullptr, &none);
    }
}
} // namespace

std::int32_t IPCServerOpen(const WCHAR* channel, CrosslineCallback callback, std::uint64_t* handle)
{
    return platform::logging::GuardExport("IPCServerOpen", std::int32_t{CROSSLINE_E_FAILED},
                                          [&]() -> std::int32_t
                                          {
                                              const std::string path = SocketPath(channel);
                                              if (path.empty() || !callback || !handle)
                                              {
                                                  return CROSSLINE_E_ARGUMENT;
                                              }
                                              auto server =
                                                  std::make_shared<Server>(path, callback);
                                              // The thread starts inside Open, so the callback may
                                              // get its first event before *handle is written. On
                                              // failure *handle stays untouched.
                                              if (const std::int32_t result = server->Open())
                                              {
                                                  return result;
                                              }
                                              *handle = Servers().Add(std::move(server));
                                              return 0;
                                          });
}

std::int32_t IPCServerClose(std::uint64_t handle)
{
    return platform::logging::GuardExport("IPCServerClose", std::int32_t{CROSSLINE_E_FAILED},
                                          [&]() -> std::int32_t
                                          {
                                              // This reference keeps the server alive until Stop
                                              // has joined its thread.
                                              std::shared_ptr<Server> server =
                                                  Servers().Take(handle);
                                              if (!server)
                                              {
                                                  return CROSSLINE_E_ARGUMENT;
                                              }
                                              server->Stop(true);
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
            // Without both a buffer and a size the capacity is 0, so the server sends back the
            // result and no bytes.
            const std::uint32_t capacity = response && responseSize ? *responseSize : 0;
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0 || platform::net::ConnectLocalSocket(fd, path) != 0)
            {
                if (fd >= 0)
                {
                    close(fd);
                }
                return CROSSLINE_E_NO_SERVER;
            }
            // The request goes to a server of this user only.
            if (!platform::net::IsPeerOfThisUser(fd))
            {
                close(fd);
                return CROSSLINE_E_NOT_OURS;
            }
            // Starts after connecting, so it covers the exchange alone. With timeoutMs 0 the first
            // wait fails and the call reports a timeout.
            const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
            std::uint32_t size = 0;
            const bool sent = SendAll(fd, &requestSize, 4, deadline) &&
                              SendAll(fd, &capacity, 4, deadline) &&
                              SendAll(fd, request, requestSize, deadline);
            // The announced size is held against the capacity before any byte goes into the
            // caller's buffer. *result may be filled even when a later step fails, so it counts
            // only if the call returns 0.
            const bool answered = sent && ReceiveAll(fd, result, 4, deadline) &&
                                  ReceiveAll(fd, &size, 4, deadline) && size <= capacity &&
                                  (size == 0 || ReceiveAll(fd, response, size, deadline));
            close(fd);
            if (!answered)
            {
                // Any failure past the deadline is reported as a timeout; before it, the server
                // closed early or announced more than fits.
                return Clock::now() >= deadline ? CROSSLINE_E_TIMEOUT : CROSSLINE_E_FAILED;
            }
            if (responseSize)
            {
                *responseSize = size;
            }
            return 0;
        });
}
