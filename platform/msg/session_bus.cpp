/*
 * Passes registered window messages between processes of the same user, with a folder of Unix
 * sockets serving as the list of who is listening. Listen puts a uniquely named socket there and
 * starts one thread, which accepts connections, reads frames and posts what they hold to this
 * process's broadcast windows. Post lists the folder anew each time and sends one encoded frame to
 * every other socket in it, keeping connections open between calls. Posting needs no earlier
 * Listen; receiving does. Delivery is best effort: a peer whose buffer is full loses the message,
 * so that the sender does not block.
 */
#include "platform/msg/session_bus.h"

#include "platform/base/text.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/paths.h"
#include "platform/logging/ledgerline_client.h"
#include "platform/msg/internal.h"
#include "platform/msg/session_bus_frame.h"
#include "platform/net/local_socket.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <random>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::msg
{
namespace stdfs = std::filesystem;

namespace detail
{
namespace
{
constexpr int kBacklog = 64;
// What one sender may have queued for one peer: a couple of hundred frames.
constexpr int kSendBuffer = 128 * 1024;
// Caps the descriptors that peers can make this process hold; Accept closes any connection beyond
// it.
constexpr std::size_t kMaxConnections = 256;
// Frames read from one peer before the others get their turn.
constexpr int kFramesPerTurn = 256;
constexpr std::string_view kSocketSuffix = ".sock";

Ledgerline::ILogger* Logger()
{
    static Ledgerline::ILogger* const logger = Ledgerline::OpenLogger(u"MessageBus");
    return logger;
}

std::u16string Wide(const stdfs::path& path)
{
    return fs::WideFromPath(path);
}

// Closes its descriptor when it goes.
class Fd
{
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other)
        {
            Reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }

    int Get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int Release() { return std::exchange(m_fd, -1); }
    void Reset()
    {
        if (m_fd >= 0)
        {
            close(m_fd);
            m_fd = -1;
        }
    }

private:
    int m_fd = -1;
};

Fd NewSocket()
{
    // SEQPACKET keeps frame boundaries, so one send matches one receive and frames need no length
    // prefix. CLOEXEC keeps the socket out of programs this process starts.
    return Fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

// The credentials the kernel took when the other end connected or listened.
bool PeerIsThisUser(int fd, uid_t& uid)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
    {
        // An id that can't be read counts as another user's; the callers log uid, so it gets a
        // fixed value here.
        uid = static_cast<uid_t>(-1);
        return false;
    }
    uid = credentials.uid;
    return credentials.uid == geteuid();
}

// The process id and 32 random bits keep names apart when one process listens again or a later
// process gets the same id. For example, process 4321 with tag 0x1a2b gives "4321-00001a2b.sock".
std::string UniqueSocketName()
{
    std::random_device device;
    const unsigned long tag = (static_cast<unsigned long>(device()) << 16) ^ device();
    char name[64];
    std::snprintf(name, sizeof name, "%d-%08lx%s", static_cast<int>(getpid()), tag & 0xFFFFFFFFUL,
                  kSocketSuffix.data());
    return name;
}

// The listening sockets in the folder, by their names.
std::vector<stdfs::path> ListSockets(const stdfs::path& folder)
{
    std::vector<stdfs::path> sockets;
    DIR* dir = opendir(folder.c_str());
    // A folder that can't be opened looks empty, so Post then sends nothing and lets go of all its
    // connections.
    if (!dir)
    {
        return sockets;
    }
    while (const dirent* entry = readdir(dir))
    {
        const std::string_view name(entry->d_name);
        // Some file systems report no entry type, so DT_UNKNOWN has to pass as well. The size test
        // leaves out a file named just ".sock".
        if (name.size() > kSocketSuffix.size() && name.ends_with(kSocketSuffix) &&
            (entry->d_type == DT_SOCK || entry->d_type == DT_UNKNOWN))
        {
            sockets.push_back(folder / entry->d_name);
        }
    }
    closedir(dir);
    return sockets;
}

// One per process; see session_bus.h. The listening end (its socket, the
// thread that reads what peers send) and the sending end (a connection to
// each peer) have a lock each; the thread owns the accepted connections.
class SessionBus
{
public:
    static SessionBus& Instance()
    {
        // Never deleted, so the detached thread and the SocketRemover that runs at exit can still
        // use it.
        static SessionBus* const bus = new SessionBus; // its thread runs until the process ends
        return *bus;
    }

    void Listen();
    void Post(UINT message, WPARAM wParam, LPARAM lParam);
    void RemoveOwnSocket();

private:
    struct Peer
    {
        Fd socket;
        // Kept in the map so that later posts skip this peer without connecting and warning again.
        bool refused = false;      // another user's: never written to
        std::uint64_t dropped = 0; // messages lost since the last one that went
    };

    // Registered once, with the single instance; a forked child inherits the handlers.
    SessionBus() { pthread_atfork(&LockForFork, &UnlockAfterFork, &ResetInChild); }

    // A forked child has the descriptors but not the thread: it starts afresh.
    static void LockForFork();
    static void UnlockAfterFork();
    static void ResetInChild();

    void Run();
    void Accept(int listener);
    bool Receive(const Fd& connection);
    void Deliver(std::string_view frame);
    bool Send(const stdfs::path& path, Peer& peer, const std::string& frame);
    void Dropped(const stdfs::path& path, Peer& peer);
    void Wake() const;

    std::mutex m_listenLock;
    stdfs::path m_socketPath; // where this process listens; empty while it does not
    int m_listener = -1;
    // The thread may be polling an old listener when Listen replaces it. If Listen closed it at
    // once, the number could be reused for another file while still being polled.
    std::vector<int> m_retired; // listeners of earlier folders, for the thread to close
    int m_wake = -1;
    // Set once the thread has started; a forked child clears it, so its own Listen starts a new
    // thread.
    bool m_running = false;
    std::vector<Fd> m_connections; // the thread's

    std::mutex m_sendLock;
    std::unordered_map<std::string, Peer> m_peers;
};

// Runs in the forking thread just before the fork, so that the child does not inherit a lock held
// by some other thread, which nobody there could release. No other code here holds both locks
// together, so this order can't deadlock with it.
void SessionBus::LockForFork()
{
    Instance().m_listenLock.lock();
    Instance().m_sendLock.lock();
}

void SessionBus::UnlockAfterFork()
{
    Instance().m_sendLock.unlock();
    Instance().m_listenLock.unlock();
}

// Runs in the child, whose only thread is the copy of the one that took both locks, so it can
// release them at the end. Closing the descriptors here affects only the child's copies; the
// parent's connections stay open.
void SessionBus::ResetInChild()
{
    SessionBus& bus = Instance();
    for (int fd : bus.m_retired)
    {
        close(fd);
    }
    bus.m_retired.clear();
    for (int* fd : {&bus.m_listener, &bus.m_wake})
    {
        if (*fd >= 0)
        {
            close(*fd);
            *fd = -1;
        }
    }
    bus.m_connections.clear();
    bus.m_socketPath.clear(); // the parent's: never removed here
    bus.m_running = false;
    bus.m_peers.clear();
    UnlockAfterFork();
}

void SessionBus::Wake() const
{
    const std::uint64_t one = 1;
    // The write fails with EAGAIN only when the counter is nearly full, and then the descriptor is
    // readable anyway, so the result can be ignored.
    [[maybe_unused]] const ssize_t written = write(m_wake, &one, sizeof one);
}

// Can be called again at any time: it does nothing while the current socket is still in place and
// moves to a new one otherwise. The bus's listener and path change only after the new socket is
// listening, so a failure leaves an earlier listener in use.
void SessionBus::Listen()
{
    const std::optional<stdfs::path> folder = SessionBusFolder();
    Ledgerline::ILogger* logger = Logger();
    std::lock_guard guard(m_listenLock);
    if (!folder)
    {
        return;
    }
    struct stat info
    {
    };
    // The socket file may have been deleted or the folder may have changed since the last call;
    // peers could then no longer find this process, so it listens anew.
    if (m_listener >= 0 && m_socketPath.parent_path() == *folder &&
        lstat(m_socketPath.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
    {
        return;
    }
    const stdfs::path path = *folder / UniqueSocketName();
    Fd listener = NewSocket();
    if (!listener || platform::net::BindLocalSocket(listener.Get(), path) != 0)
    {
        if (logger)
        {
            logger->Error(u"Session bus: cannot listen at %s (error %d)", Wide(path).c_str(),
                          errno);
        }
        return;
    }
    if (listen(listener.Get(), kBacklog) != 0)
    {
        unlink(path.c_str());
        return;
    }
    if (!m_running)
    {
        m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        try
        {
            if (m_wake < 0)
            {
                throw std::system_error(errno, std::generic_category());
            }
            // The new thread first waits for m_listenLock, held here until Listen returns, so it
            // sees the listener set below.
            std::thread([this] { Run(); }).detach();
        }
        catch (const std::system_error& error)
        {
            if (logger)
            {
                logger->Error(u"Session bus: cannot start its thread (error %d)",
                              error.code().value());
            }
            unlink(path.c_str());
            return;
        }
        // Set only after the thread has started, so a failed start is tried again by the next
        // Listen.
        m_running = true;
        // Constructed once, its destructor removes the socket file at normal exit. A forked child
        // inherits it, but has an empty path unless it has listened itself.
        static struct SocketRemover
        {
            ~SocketRemover() { SessionBus::Instance().RemoveOwnSocket(); }
        } remover;
    }
    if (m_listener >= 0)
    {
        m_retired.push_back(m_listener);
        unlink(m_socketPath.c_str());
    }
    // Release hands over the descriptor; otherwise the local Fd would close it on return.
    m_listener = listener.Release();
    m_socketPath = path;
    // The thread may be in poll with the old set of descriptors; this makes it go round and pick
    // up the new listener.
    Wake();
}

void SessionBus::RemoveOwnSocket()
{
    std::lock_guard guard(m_listenLock);
    if (!m_socketPath.empty())
    {
        unlink(m_socketPath.c_str());
        m_socketPath.clear();
    }
}

// The only code that uses m_connections while the bus runs, so it does so without a lock. Each
// round closes retired listeners, builds the poll set anew, reads from peers and then accepts new
// ones.
void SessionBus::Run()
{
    std::vector<pollfd> polled;
    for (;;)
    {
        int listener = -1;
        {
            std::lock_guard guard(m_listenLock);
            for (int fd : m_retired)
            {
                close(fd);
            }
            m_retired.clear();
            listener = m_listener;
        }
        // Slot 0 is the wake event and slot 1 the listener, so connection i is at i + 2; the loop
        // below relies on this.
        polled.assign({{m_wake, POLLIN, 0}, {listener, POLLIN, 0}});
        for (const Fd& connection : m_connections)
        {
            polled.push_back({connection.Get(), POLLIN, 0});
        }
        if (poll(polled.data(), polled.size(), -1) < 0)
        {
            continue; // EINTR; nothing else can fail with these arguments
        }
        if (polled[0].revents != 0)
        {
            std::uint64_t count = 0;
            // Reading sets the counter back to zero, so several wakes end in one round; left
            // unread, it would make every poll return at once.
            [[maybe_unused]] const ssize_t read = ::read(m_wake, &count, sizeof count);
        }
        // From the back, so that erasing keeps the lower indexes in step.
        for (std::size_t i = m_connections.size(); i-- > 0;)
        {
            // Any event counts, not just POLLIN: a hang-up or error must reach Receive too, which
            // then reports the peer gone.
            if (polled[i + 2].revents != 0 && !Receive(m_connections[i]))
            {
                m_connections.erase(m_connections.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        // Accepting comes last because it appends connections that have no slot in polled. The
        // listener is still open even if Listen has just retired it, since only this thread closes
        // it, at the top of the loop.
        if ((polled[1].revents & POLLIN) != 0)
        {
            Accept(listener);
        }
    }
}

void SessionBus::Accept(int listener)
{
    // Takes all waiting connections; the listener is non-blocking, so accept4 fails with EAGAIN
    // once none are left.
    for (;;)
    {
        Fd connection(accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!connection)
        {
            if (errno == EINTR || errno == ECONNABORTED)
            {
                continue;
            }
            return;
        }
        uid_t uid = 0;
        if (!PeerIsThisUser(connection.Get(), uid))
        {
            if (Ledgerline::ILogger* logger = Logger())
            {
                logger->Warn(u"Session bus: refused a peer of user %u", static_cast<unsigned>(uid));
            }
            // Leaving this round destroys the Fd, which closes the connection.
            continue;
        }
        if (m_connections.size() >= kMaxConnections)
        {
            if (Ledgerline::ILogger* logger = Logger())
            {
                logger->Warn(u"Session bus: refused a peer beyond %u connections",
                             static_cast<unsigned>(kMaxConnections));
            }
            continue;
        }
        m_connections.push_back(std::move(connection));
    }
}

// False once the peer has gone.
bool SessionBus::Receive(const Fd& connection)
{
    char buffer[kMaxBusFrame];
    // With 300 frames waiting, 256 are read now; poll reports the other 44 at once in the next
    // round. Interrupted reads and oversized frames use up turns too.
    for (int i = 0; i < kFramesPerTurn; ++i)
    {
        iovec part{buffer, sizeof buffer};
        msghdr header{};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        const ssize_t size = recvmsg(connection.Get(), &header, MSG_DONTWAIT);
        if (size == 0)
        {
            return false;
        }
        if (size < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            // Nothing left to read means the peer is still there; any other error ends the
            // connection.
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        // A frame longer than the buffer arrives cut short and the socket discards the rest, so
        // the next read starts at the next frame.
        if ((header.msg_flags & MSG_TRUNC) != 0)
        {
            if (Ledgerline::ILogger* logger = Logger())
            {
                logger->Warn(u"Session bus: dropped an oversized frame");
            }
            continue;
        }
        Deliver(std::string_view(buffer, static_cast<std::size_t>(size)));
    }
    return true;
}

void SessionBus::Deliver(std::string_view frame)
{
    const std::optional<BusMessage> message = DecodeBusFrame(frame);
    const std::optional<std::u16string> name =
        message ? base::Utf8ToUtf16Strict(message->name) : std::nullopt;
    if (!name)
    {
        if (Ledgerline::ILogger* logger = Logger())
        {
            logger->Warn(u"Session bus: dropped a malformed frame of %u bytes",
                         static_cast<unsigned>(frame.size()));
        }
        return;
    }
    // A name this process never registered is no message it listens for.
    if (const UINT number = FindRegisteredMessage(*name))
    {
        PostToBroadcastWindows(number, message->wParam, message->lParam);
    }
}

void SessionBus::Post(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Frames carry the name, not the number, because each process looks up its own number for it.
    // Messages without a registered name are not sent.
    const std::optional<std::u16string> name = RegisteredMessageName(message);
    if (!name)
    {
        return;
    }
    const std::optional<stdfs::path> folder = SessionBusFolder();
    if (!folder)
    {
        return;
    }
    const std::string frame = EncodeBusFrame(base::Utf16ToUtf8(*name), wParam, lParam);
    stdfs::path own;
    {
        // Copied under its own lock, which is released before m_sendLock is taken, so the two are
        // never held together. The path is empty if this process does not listen, and then no
        // socket is skipped.
        std::lock_guard guard(m_listenLock);
        own = m_socketPath;
    }
    const std::vector<stdfs::path> listed = ListSockets(*folder);
    std::lock_guard guard(m_sendLock);
    // Peers no longer listed have gone: their connections close with the old map.
    std::unordered_map<std::string, Peer> kept;
    for (const stdfs::path& path : listed)
    {
        if (path == own)
        {
            continue;
        }
        auto node = m_peers.extract(path.native());
        Peer peer = node.empty() ? Peer{} : std::move(node.mapped());
        // A peer that is refused or too slow also returns true, which keeps its flag and its count
        // for the next post. A failed one is forgotten, and if its socket is still listed the next
        // post connects afresh.
        if (Send(path, peer, frame))
        {
            kept.emplace(path.native(), std::move(peer));
        }
    }
    m_peers.swap(kept);
}

void SessionBus::Dropped(const stdfs::path& path, Peer& peer)
{
    // Only the first loss in a row is logged. After three losses the count is 3; the next frame
    // that goes through logs "missed 3 messages" and sets it back to 0.
    if (peer.dropped++ == 0)
    {
        if (Ledgerline::ILogger* logger = Logger())
        {
            logger->Warn(u"Session bus: %s does not keep up; dropping messages for it",
                         Wide(path).c_str());
        }
    }
}

// False when the peer has gone for good.
bool SessionBus::Send(const stdfs::path& path, Peer& peer, const std::string& frame)
{
    if (peer.refused)
    {
        return true;
    }
    Ledgerline::ILogger* logger = Logger();
    if (!peer.socket)
    {
        Fd socket = NewSocket();
        if (!socket)
        {
            return false;
        }
        // Bounds how far a peer may fall behind before send reports EAGAIN and its messages are
        // dropped.
        setsockopt(socket.Get(), SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
        if (platform::net::ConnectLocalSocket(socket.Get(), path) != 0)
        {
            if (errno == EAGAIN)
            {
                Dropped(path, peer); // its backlog is full: it does not accept
                // The peer stays in the map without a socket, so the next post tries to connect
                // again.
                return true;
            }
            if (errno == ECONNREFUSED)
            {
                // Nobody listens there any more: the process died without
                // removing its socket.
                unlink(path.c_str());
                if (logger)
                {
                    logger->Info(u"Session bus: removed %s, whose listener has gone",
                                 Wide(path).c_str());
                }
            }
            return false;
        }
        uid_t uid = 0;
        // Checked before the first frame is written, so another user's process gets no message
        // contents.
        if (!PeerIsThisUser(socket.Get(), uid))
        {
            peer.refused = true;
            if (logger)
            {
                logger->Warn(u"Session bus: refused %s, a listener of user %u", Wide(path).c_str(),
                             static_cast<unsigned>(uid));
            }
            return true;
        }
        peer.socket = std::move(socket);
    }
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error; without it the write would raise
    // SIGPIPE, which by default ends the process.
    const ssize_t sent =
        send(peer.socket.Get(), frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(frame.size()))
    {
        if (peer.dropped != 0 && logger)
        {
            logger->Warn(u"Session bus: %s missed %llu messages", Wide(path).c_str(),
                         static_cast<unsigned long long>(peer.dropped));
        }
        peer.dropped = 0;
        return true;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK)
    {
        Dropped(path, peer);
        return true;
    }
    return false; // its end closed: the process has gone
}
} // namespace

void ListenOnSessionBus()
{
    SessionBus::Instance().Listen();
}

void PostToSession(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Registered messages are numbered from MAXINTATOM (0xC000) up; lower numbers have no name to
    // send and are ignored.
    if (message >= MAXINTATOM)
    {
        SessionBus::Instance().Post(message, wParam, lParam);
    }
}
} // namespace detail

// Gives the folder only if it is a real directory owned by this user and closed to everyone else;
// otherwise the bus neither listens nor sends.
std::optional<stdfs::path> SessionBusFolder()
{
    const std::optional<stdfs::path> runtime = fs::GetRuntimeFolder(fs::RuntimeScope::Session);
    if (!runtime)
    {
        return std::nullopt;
    }
    stdfs::path folder = *runtime / "bus";
    // An existing folder is the normal case once any process has used the bus; its owner and mode
    // are checked below.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    {
        return std::nullopt;
    }
    struct stat info
    {
    };
    // lstat does not follow a symbolic link, so a link fails the directory test. The mask picks
    // the group and other bits: 0700 gives 0 and passes, 0750 gives 0050 and is turned down.
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & 0077) != 0)
    {
        return std::nullopt;
    }
    return folder;
}
} // namespace platform::msg
