/*
 * Serves phones that connect over loopback TCP as if they were USB devices. A manager thread polls
 * the listening socket, a wake pipe and the connections; an accepted connection gets an endpoint,
 * a session and a worker thread that reads its descriptors through the session. Incoming bytes are
 * cut into frames, and a payload is kept until GetData fetches it, with events reporting connect,
 * data, disconnect and close. g_lock guards the endpoint list, the pipe and the stop flag, and
 * must not be held when OnAccept or OnClose is called, since both take it.
 */
#include "phonelink/core/SocketEndpoint.h"

#include "phonelink/core/SessionMgr.h"
#include "phonelink/core/SessionNames.h"
#include "phonelink/core/SocketFrame.h"
#include "phonelink/core/SocketSession.h"
#include "platform/sync/wait.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{
// A payload that stops short is waited for as long as 15 retries 150 ms
// apart would take.
constexpr auto kPayloadWait = std::chrono::milliseconds(15 * 150);
constexpr DWORD kConnectWaitMs = 100000;
constexpr DWORD kDescriptorTimeoutMs = 20000;
constexpr DWORD kModeReadTimeoutMs = 2000;
constexpr DWORD kConfigThreadWaitMs = 5000;
constexpr WORD kMakerVendorId = 0xE3A6;

// The manager's state: the endpoints (the listening one first) and the
// pipe that wakes its poll loop.
std::mutex g_lock;
std::vector<std::shared_ptr<CVYXSocket>> g_endpoints;
// Both are -1 while no manager runs; StopManager goes by the write end.
int g_wake[2] = {-1, -1};
bool g_stop = false;
std::atomic<WORD> g_port{0};

// Sends the eight bytes of a USB setup packet: request type, request, then value, index and length
// as little-endian pairs. True says only that the write succeeded; an answer has to be read
// separately from pipe 4.
bool Request(CVYXSocketSession& session, const BYTE setup[8])
{
    DWORD length = 8;
    return session.WriteData(-1, 4, setup, &length, kRequestTimeoutMs);
}

// Walks the session list for the session that uses this very socket object. *at receives the
// iterator at its position, which OnClose needs for DeleteSession; when nothing is found, *at is
// left alone.
std::shared_ptr<CVYXSocketSession> FindSessionOf(const CVYXSocket* socket,
                                                 std::unique_ptr<CVYXSessionList::CIterator>* at)
{
    CVYXSessionMgr* manager = CVYXSessionMgr::GetInstance();
    if (!manager)
    {
        return nullptr;
    }
    auto walk = std::make_unique<CVYXSessionList::CIterator>(manager->GetSessionList());
    while (walk->MoveNext())
    {
        auto session = std::dynamic_pointer_cast<CVYXSocketSession>(walk->GetSession());
        if (session && session->GetSocket().get() == socket)
        {
            *at = std::move(walk);
            return session;
        }
    }
    return nullptr;
}
} // namespace

// Takes over the descriptor, which is closed with the last shared pointer to the endpoint and not
// when the connection ends.
CVYXSocket::CVYXSocket(int socket) : m_socket(socket) {}

CVYXSocket::~CVYXSocket()
{
    if (m_socket >= 0)
    {
        ::close(m_socket);
    }
}

WORD CVYXSocket::ListeningPort()
{
    return g_port;
}

// Sets the stop flag and writes a byte to the pipe, because the loop may be sleeping in poll
// without a timeout. Both happen under the lock that the clean-up holds while closing the pipe, so
// the byte cannot go to a closed or reused descriptor. Returns 1 when no manager is running.
int CVYXSocket::StopManager()
{
    std::lock_guard hold(g_lock);
    if (g_wake[1] < 0)
    {
        return 1;
    }
    g_stop = true;
    const char byte = 0;
    return ::write(g_wake[1], &byte, 1) == 1 ? 0 : 1;
}

// Sets up the listener, serves until StopManager or a poll error, then closes the connections that
// are left. The result is 0 once listening worked, also after a poll error, and 1 when set-up
// failed. end is signalled as the last step on both paths.
DWORD CVYXSocket::AsyncSocketMgrThread(WORD port)
{
    CVYXSupervisor* supervisor = CVYXSupervisor::GetInstance();
    auto end = std::make_shared<CVYXThreadEnd>();
    if (supervisor)
    {
        supervisor->OnThreadEntrance([] { return StopManager(); }, end);
    }
    DWORD result = 1;
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int wake[2] = {-1, -1};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Loopback only: the endpoint takes transfers for a phone, which no
    // other machine may stand in for.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const int reuse = 1;
    // Both pipe ends are non-blocking: the loop drains the read end until it is empty, which would
    // hang on a blocking pipe.
    if (listener < 0 || ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0 ||
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        LogCoreMessage(0xFFFF, VYX_LOG_ERROR, 2, "CVYXSocket::AsyncSocketMgrThread - Create error");
    }
    else if (::listen(listener, 5) != 0)
    {
        LogCoreMessage(0xFFFF, VYX_LOG_ERROR, 2, "CVYXSocket::AsyncSocketMgrThread - Listen error");
    }
    else
    {
        result = 0;
    }
    if (result != 0)
    {
        if (listener >= 0)
        {
            ::close(listener);
        }
        for (int fd : wake)
        {
            if (fd >= 0)
            {
                ::close(fd);
            }
        }
    }
    else
    {
        // With port 0 the system picks a free port, so the number really bound is asked for and
        // published for ListeningPort.
        sockaddr_in bound{};
        socklen_t size = sizeof bound;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &size);
        {
            std::lock_guard hold(g_lock);
            g_endpoints.push_back(std::make_shared<CVYXSocket>(listener));
            g_wake[0] = wake[0];
            g_wake[1] = wake[1];
            g_stop = false;
        }
        g_port = ntohs(bound.sin_port);
        for (;;)
        {
            // Each round serves a copy, so OnAccept and OnClose can change g_endpoints while this
            // loop goes on, and an endpoint removed meanwhile stays alive until the round ends. A
            // new connection is watched from the next round.
            std::vector<std::shared_ptr<CVYXSocket>> endpoints;
            {
                std::lock_guard hold(g_lock);
                if (g_stop)
                {
                    break;
                }
                endpoints = g_endpoints;
            }
            std::vector<pollfd> watched{{wake[0], POLLIN, 0}};
            std::optional<std::chrono::steady_clock::time_point> due;
            for (const auto& endpoint : endpoints)
            {
                watched.push_back({endpoint->Socket(), POLLIN, 0});
                const auto deadline = endpoint->PayloadDeadline();
                if (deadline && (!due || *deadline < *due))
                {
                    due = deadline;
                }
            }
            int waitMs = -1;
            if (due)
            {
                // Rounded up: 0.4 ms left gives a wait of 1 ms, where rounding down would give 0
                // and let the loop spin until the deadline. An overdue deadline is cut to 0,
                // because a negative timeout would wait without limit.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                    *due - std::chrono::steady_clock::now());
                waitMs =
                    static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
            }
            if (::poll(watched.data(), watched.size(), waitMs) < 0 && errno != EINTR)
            {
                break;
            }
            char drained[16];
            while (::read(wake[0], drained, sizeof drained) > 0)
            {
            }
            for (std::size_t i = 0; i < endpoints.size(); ++i)
            {
                const short events = watched[i + 1].revents;
                if (events == 0)
                {
                    // A payload given up on is handed on as far as it came.
                    const auto deadline = endpoints[i]->PayloadDeadline();
                    if (i != 0 && deadline && *deadline <= std::chrono::steady_clock::now())
                    {
                        endpoints[i]->OnReceive(0);
                    }
                    continue;
                }
                if (i == 0)
                {
                    endpoints[0]->OnAccept(0);
                    continue;
                }
                // One byte is looked at without taking it: data goes to OnReceive, 0 means the
                // peer closed the connection, and an error other than "nothing there yet" is
                // treated as a close too.
                BYTE next = 0;
                const ssize_t peeked =
                    ::recv(endpoints[i]->Socket(), &next, 1, MSG_PEEK | MSG_DONTWAIT);
                if (peeked > 0)
                {
                    endpoints[i]->OnReceive(0);
                }
                else if (peeked == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                {
                    endpoints[i]->OnClose(0);
                }
            }
        }
        // Every device goes with its connection.
        std::vector<std::shared_ptr<CVYXSocket>> endpoints;
        {
            std::lock_guard hold(g_lock);
            endpoints = g_endpoints;
        }
        // Starts at 1 because index 0 is the listener, which has no session to end.
        for (std::size_t i = 1; i < endpoints.size(); ++i)
        {
            endpoints[i]->OnClose(0);
        }
        std::lock_guard hold(g_lock);
        g_endpoints.clear();
        ::close(g_wake[0]);
        ::close(g_wake[1]);
        g_wake[0] = g_wake[1] = -1;
        g_port = 0;
    }
    if (supervisor)
    {
        supervisor->OnThreadExit();
    }
    end->Signal();
    return result;
}

// Builds endpoint and session for a new connection, gives them the first free device id, enters
// both in their lists and starts the worker. If the session list refuses the session, no worker is
// started.
void CVYXSocket::OnAccept(int error)
{
    if (error != 0)
    {
        return;
    }
    const int connection = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
    CVYXSessionMgr* manager = CVYXSessionMgr::GetInstance();
    if (connection < 0 || !manager)
    {
        if (connection >= 0)
        {
            ::close(connection);
        }
        return;
    }
    std::size_t devices = 0;
    {
        std::lock_guard hold(g_lock);
        devices = g_endpoints.empty() ? 0 : g_endpoints.size() - 1;
    }
    if (devices >= kMaxDevices)
    {
        // Every device costs a thread: a flood of connections is turned away.
        LogCoreMessage(0xFFFF, VYX_LOG_ERROR, 2,
                       "CVYXSocket::OnAccept - (%d) devices connected, connection refused",
                       static_cast<int>(devices));
        ::close(connection);
        return;
    }
    auto endpoint = std::make_shared<CVYXSocket>(connection);
    auto session = std::make_shared<CVYXSocketSession>();
    session->SetSocket(endpoint);
    // Stays 0xFFFF when every id in the range already has a session.
    WORD deviceId = 0xFFFF;
    for (WORD id = kFirstDeviceId; id < kFirstDeviceId + kDeviceIds; ++id)
    {
        if (!manager->GetSession(id))
        {
            deviceId = id;
            break;
        }
    }
    char location[32];
    std::snprintf(location, sizeof location, "%d.%d", kFirstDeviceId, deviceId);
    session->SetSymbolicName(CString(location));
    session->SetDeviceId(deviceId);
    endpoint->m_wDeviceId = deviceId;
    {
        std::lock_guard hold(g_lock);
        g_endpoints.push_back(endpoint);
    }
    LogCoreMessage(deviceId, VYX_LOG_NORMAL, 2, "CVYXSocket::OnAccept - Created new Device");
    if (manager->InsertSession(session) != VYX_OK)
    {
        return;
    }
    session->CheckAndSetWRBAutoInitStatus();
    // Set before the thread starts, since ConfigDevice passes it to the supervisor at once and
    // signals it at its end. The lambda holds the session by value, so the session outlives its
    // deletion from the list while the worker runs.
    endpoint->m_configEnd = std::make_shared<CVYXThreadEnd>();
    endpoint->m_configThread = std::thread([session] { ConfigDevice(session); });
}

std::optional<std::chrono::steady_clock::time_point> CVYXSocket::PayloadDeadline()
{
    std::lock_guard hold(m_receiveLock);
    if (m_nPayloadLength == 0)
    {
        return std::nullopt;
    }
    return m_payloadDeadline;
}

// Handles at most one frame a call. While a payload is unfinished no new header is read, and bytes
// of a following frame stay in the socket, where the next poll reports them.
void CVYXSocket::OnReceive(int error)
{
    if (error != 0)
    {
        return;
    }
    std::lock_guard hold(m_receiveLock);
    if (m_nPayloadLength == 0 && !ReceiveHeader())
    {
        return;
    }
    ReceivePayload();
}

// Returns true only when a payload is to follow. Connect and soft disconnect frames just set their
// events, and empty transfers are skipped; in these cases the header count is already back at 0
// for the next frame.
bool CVYXSocket::ReceiveHeader()
{
    ssize_t got = 0;
    // A header may come in pieces: if one byte comes now, the next call goes on at offset 1.
    while (m_nHeaderBytes < SocketFrame::kHeaderSize &&
           (got = ::recv(m_socket, m_header + m_nHeaderBytes,
                         SocketFrame::kHeaderSize - m_nHeaderBytes, MSG_DONTWAIT)) > 0)
    {
        m_nHeaderBytes += static_cast<std::size_t>(got);
    }
    if (m_nHeaderBytes < SocketFrame::kHeaderSize)
    {
        // What came of the header is kept for the next call.
        LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2, "VYXSocket::OnReceive - No data");
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
        {
            LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                           "VYXSocket::OnReceive - Error receiving header");
        }
        return false;
    }
    m_nHeaderBytes = 0;
    const SocketFrame::Header header = SocketFrame::Parse(m_header);
    if (header.endpoint == SocketFrame::kConnectionEndpoint)
    {
        if (header.control == SocketFrame::kSoftDisconnect)
        {
            LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                           "VYXSocket::OnReceive - Recieved soft disconnect");
            m_hDisconnectEvent.Set();
        }
        else
        {
            LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2,
                           "VYXSocket::OnReceive - Recieved connect");
            m_hConnectEvent.Set();
        }
        return false;
    }
    LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2,
                   "VYXSocket::OnReceive - Recieving data on endpoint (%i)", header.endpoint);
    LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2,
                   "VYXSocket::OnReceive - Data control bit set to (%i)", header.control);
    LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2,
                   "VYXSocket::OnReceive - Data size returned = (%d)", header.length);
    if (header.length == 0)
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_WARNING, 2,
                       "VYXSocket::OnReceive - Zero Length Packet, ignore transfer");
        return false;
    }
    // Read off and dropped when it does not fit, so that the next frame
    // starts where the phone put it.
    m_bDropping = header.length > kRecvBufferSize;
    if (m_bDropping)
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_ERROR, 2,
                       "VYXSocket::OnReceive - Payload of (%d) bytes is longer than the buffer, "
                       "dropped",
                       header.length);
    }
    m_nPayloadLength = header.length;
    m_nPayloadReceived = 0;
    m_payloadDeadline = std::chrono::steady_clock::now() + kPayloadWait;
    return true;
}

// Reads what is there without blocking. While the connection is open and the deadline ahead, it
// returns and resumes later from the same counts; a complete, closed or overdue payload is
// finished. The deadline was fixed when the header came, at 15 * 150 = 2250 ms from then, and
// further bytes do not extend it.
void CVYXSocket::ReceivePayload()
{
    bool closed = false;
    while (m_nPayloadReceived < m_nPayloadLength)
    {
        const std::size_t left = m_nPayloadLength - m_nPayloadReceived;
        BYTE* into = m_bDropping ? m_recvBuffer : m_recvBuffer + m_nPayloadReceived;
        const ssize_t got =
            ::recv(m_socket, into, std::min(left, sizeof m_recvBuffer), MSG_DONTWAIT);
        if (got <= 0)
        {
            closed = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
            break;
        }
        m_nPayloadReceived += static_cast<std::size_t>(got);
    }
    if (m_nPayloadReceived < m_nPayloadLength && !closed)
    {
        if (std::chrono::steady_clock::now() < m_payloadDeadline)
        {
            LogCoreMessage(m_wDeviceId, VYX_LOG_WARNING, 2,
                           "VYXSocket::OnReceive - Error receiving data");
            return;
        }
    }
    FinishPayload();
}

// Hands the payload to the reader through m_dataBuffer and m_hDataEvent; OnReceive holds
// m_receiveLock around it. The receive state is cleared before any return, or the next bytes would
// be counted to this payload instead of being read as a header.
void CVYXSocket::FinishPayload()
{
    const std::size_t announced = m_nPayloadLength;
    const std::size_t received = m_nPayloadReceived;
    const bool dropped = m_bDropping;
    m_nPayloadLength = 0;
    m_nPayloadReceived = 0;
    m_bDropping = false;
    if (dropped)
    {
        return;
    }
    if (received == 0)
    {
        m_hDataEvent.Set();
        return;
    }
    if (received < announced)
    {
        LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2,
                       "VYXSocket::OnReceive - Header length = (%i)", static_cast<int>(announced));
        LogCoreMessage(m_wDeviceId, VYX_LOG_WARNING, 2,
                       "VYXSocket::OnReceive - Header length > read, set len = (%i)",
                       static_cast<int>(received));
    }
    std::memcpy(m_dataBuffer, m_recvBuffer, received);
    m_nDataLength = static_cast<int>(received);
    m_hDataEvent.Set();
    LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2, "VYXSocket::OnReceive - Data recieved:%s",
                   SocketFrame::HexDump(m_dataBuffer, received, false).c_str());
    LogCoreMessage(m_wDeviceId, VYX_LOG_NORMAL, 2,
                   "VYXSocket::OnReceive - Data size returned = (%d)", m_nDataLength);
}

// With 100 bytes held and room for 64, 64 are copied, *length becomes 64 and the rest is not kept.
// A negative length copies nothing. The event is reset under the same lock FinishPayload sets it
// under, so the signal of a newer payload cannot be wiped out.
int CVYXSocket::GetData(BYTE* buffer, int* length)
{
    std::lock_guard hold(m_receiveLock);
    const int moved = std::max(0, std::min(m_nDataLength, *length));
    std::memcpy(buffer, m_dataBuffer, static_cast<std::size_t>(moved));
    *length = moved;
    m_nDataLength = 0;
    m_hDataEvent.Reset();
    return moved;
}

// Returns the bytes sent, which is less than length when the time runs out or the connection
// fails. m_sendLock is held throughout, so the data of two threads does not mix. Even with
// timeoutMs 0 one send is tried.
std::size_t CVYXSocket::Send(const BYTE* data, std::size_t length, DWORD timeoutMs)
{
    std::lock_guard hold(m_sendLock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t sent = 0;
    while (sent < length)
    {
        // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE would end
        // the process by default.
        const ssize_t put =
            ::send(m_socket, data + sent, length - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (put > 0)
        {
            sent += static_cast<std::size_t>(put);
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && left.count() > 0)
        {
            pollfd writable{m_socket, POLLOUT, 0};
            ::poll(&writable, 1, static_cast<int>(left.count()));
            continue;
        }
        break;
    }
    return sent;
}

// Does nothing for an endpoint without a worker, such as the listener or one whose session was
// refused. Otherwise the worker is given 5000 ms to end, and when the manager thread is the caller
// it serves no other connection meanwhile.
void CVYXSocket::Retire()
{
    if (m_configThread.joinable() &&
        !ReleaseWorker(m_configThread, m_configEnd, kConfigThreadWaitMs))
    {
        // It keeps the session and this endpoint alive while it runs.
        LogCoreMessage(m_wDeviceId, VYX_LOG_WARNING, 2,
                       "CVYXSocket::OnClose - Configuration thread still running");
    }
}

void CVYXSocket::OnClose(int error)
{
    if (error != 0)
    {
        return;
    }
    std::shared_ptr<CVYXSocket> self = shared_from_this();
    std::unique_ptr<CVYXSessionList::CIterator> at;
    std::shared_ptr<CVYXSocketSession> session = FindSessionOf(this, &at);
    if (session)
    {
        // Marked before the events are set: the worker, once woken, asks IsConnected to decide
        // whether to leave its loop.
        session->MarkDisconnected();
    }
    // The closed event ends either of the worker's long waits. The socket is then shut down but
    // not closed, so its number cannot be reused while another thread still holds this endpoint.
    m_hDisconnectEvent.Set();
    m_hClosedEvent.Set();
    ::shutdown(m_socket, SHUT_RDWR);
    {
        std::lock_guard hold(g_lock);
        std::erase(g_endpoints, self);
    }
    Retire();
    CVYXSessionMgr* manager = CVYXSessionMgr::GetInstance();
    if (session && manager)
    {
        // Refused (and logged) only when the session has gone already.
        static_cast<void>(manager->DeleteSession(at.get()));
    }
    if (CVYXSupervisor* supervisor = CVYXSupervisor::GetInstance())
    {
        supervisor->RequestRefresh(nullptr);
    }
}

// Each try writes the command and reads twice; only the second read decides whether it was
// answered. One more read follows the loop, its content unused. Returns the number of tries made.
int CVYXSocket::SendModeCommand(CVYXSocketSession& session)
{
    const std::shared_ptr<CVYXSocket> socket = session.GetSocket();
    static const BYTE kMode[] = "AT+MODE=8\r\n";
    BYTE answer[kDataBufferSize];
    DWORD length = sizeof answer;
    bool answered = false;
    int tries = 0;
    // A phone that never takes the command is given up after a few tries,
    // or at once when it goes.
    for (; !answered && tries < kModeCommandTries && !socket->m_hDisconnectEvent.Wait(0) &&
           !socket->m_hClosedEvent.Wait(0);
         ++tries)
    {
        // 11 bytes: the array's 12 less the closing zero, which is not part of the command.
        DWORD size = sizeof kMode - 1;
        session.WriteData(-1, 2, kMode, &size, kModeReadTimeoutMs);
        length = sizeof answer;
        session.ReadData(-1, 2, answer, &length, kModeReadTimeoutMs, 0);
        length = sizeof answer;
        answered = session.ReadData(-1, 2, answer, &length, kModeReadTimeoutMs, 0) == VYX_OK;
    }
    length = sizeof answer;
    session.ReadData(-1, 2, answer, &length, kModeReadTimeoutMs, 0);
    return tries;
}

// The worker of one connection. Each round waits for a connect, reads the descriptors, acts on the
// configuration's name, then sleeps until disconnect or close. A phone that disconnects but keeps
// the socket open gets another round, and only in these later rounds are the set-address and
// set-configuration requests sent.
void CVYXSocket::ConfigDevice(std::shared_ptr<CVYXSocketSession> session)
{
    const std::shared_ptr<CVYXSocket> socket = session->GetSocket();
    CVYXSupervisor* supervisor = CVYXSupervisor::GetInstance();
    if (supervisor)
    {
        supervisor->OnThreadEntrance(nullptr, socket->m_configEnd);
    }
    const WORD id = session->GetDeviceId();
    const HANDLE connectOrClosed[] = {socket->m_hConnectEvent.Handle(),
                                      socket->m_hClosedEvent.Handle()};
    const HANDLE disconnectOrClosed[] = {socket->m_hDisconnectEvent.Handle(),
                                         socket->m_hClosedEvent.Handle()};
    BYTE answer[kDataBufferSize] = {};
    for (bool first = true; !socket->m_hClosedEvent.Wait(0); first = false)
    {
        // After 100 s without a connect this only logs; the requests below are tried all the same,
        // unless the socket has closed.
        if (platform::sync::WaitForMultipleObjects(2, connectOrClosed, FALSE, kConnectWaitMs) ==
            WAIT_TIMEOUT)
        {
            LogCoreMessage(id, VYX_LOG_ERROR, 2,
                           "CVYXSocket::ConfigDevice - Phone did not connect to socket");
        }
        if (socket->m_hClosedEvent.Wait(0))
        {
            break;
        }
        socket->m_hDisconnectEvent.Reset();
        socket->m_hConnectEvent.Reset();
        session->SetConfiguring(true);
        if (!first)
        {
            const BYTE setAddress[8] = {0x00, 5, 3, 0, 0, 0, 0, 0};
            Request(*session, setAddress);
            socket->m_hClosedEvent.Wait(250);
        }
        const BYTE getDevice[8] = {0x80, 6, 0x00, 0x01, 0, 0, 18, 0};
        DWORD length = sizeof answer;
        if (Request(*session, getDevice) &&
            session->ReadData(-1, 4, answer, &length, kDescriptorTimeoutMs, 0) == VYX_OK &&
            length > 0)
        {
            if (answer[0] < 18 || length < 18)
            {
                LogCoreMessage(id, VYX_LOG_WARNING, 2,
                               "CVYXSocket::ConfigDevice - Device descriptor length is too short");
            }
            // Only a full descriptor is used. Its ids are little-endian: bytes A6 E3 at 8 and 9
            // give 0xE3A6, the expected vendor. Another vendor is logged and still accepted.
            if (length >= 18)
            {
                const WORD vendor = static_cast<WORD>(answer[8] | answer[9] << 8);
                if (vendor != kMakerVendorId)
                {
                    LogCoreMessage(id, VYX_LOG_WARNING, 2,
                                   "CVYXSocket::ConfigDevice - VendorID = (%02lx%02lx)",
                                   static_cast<unsigned long>(answer[9]),
                                   static_cast<unsigned long>(answer[8]));
                }
                if (answer[16] != 0)
                {
                    LogCoreMessage(id, VYX_LOG_WARNING, 2,
                                   "CVYXSocket::ConfigDevice - Serial = (%02lx)",
                                   static_cast<unsigned long>(answer[16]));
                }
                LogCoreMessage(
                    id, VYX_LOG_NORMAL, 2, "CVYXSocket::ConfigDevice - ProductID = (%02lx%02lx)",
                    static_cast<unsigned long>(answer[11]), static_cast<unsigned long>(answer[10]));
                session->SetDeviceDescriptor(answer);
            }
        }
        CString product;
        if (session->GetStringDescriptor(-1, 1, 0, &product))
        {
            session->SetProductString(product);
        }
        session->EnumerateInterfaces(0);
        if (!first)
        {
            const BYTE setConfiguration[8] = {0x00, 9, 1, 0, 0, 0, 0, 0};
            Request(*session, setConfiguration);
        }
        CString configuration;
        // Without a configuration string, device class 2 is treated as the Communication Class, so
        // the mode command is sent below.
        if (!session->GetStringDescriptor(-1, 256, 0, &configuration))
        {
            configuration.Empty();
            if (session->GetDeviceClass() == 2)
            {
                configuration = "Corvana Communication Class";
            }
            else if (session->HasFlashOrBootInterface() && supervisor)
            {
                supervisor->RequestRefresh(nullptr);
            }
        }
        if (configuration == "Corvana Communication Class")
        {
            SendModeCommand(*session);
        }
        else if (configuration == "Corvana Full configuration" ||
                 configuration == "MCU Logging+test cmd+accy")
        {
            // Cleared before the vendor request goes out, so that a disconnect or connect the
            // phone answers with is not lost.
            socket->m_hDisconnectEvent.Reset();
            socket->m_hConnectEvent.Reset();
            const BYTE vendor[8] = {0x40, 1, 0, 0, 8, 0, 0, 0};
            Request(*session, vendor);
        }
        else if (!session->HasFlashOrBootInterface())
        {
            LogCoreMessage(id, VYX_LOG_WARNING, 2,
                           "CVYXSocket::ConfigDevice - Device has unknown config descriptor");
        }
        else if (supervisor)
        {
            supervisor->RequestRefresh(nullptr);
        }
        platform::sync::WaitForMultipleObjects(2, disconnectOrClosed, FALSE, INFINITE);
        session->SetConfiguring(false);
        session->CloseInterfaceHandles();
        // This ends the worker once OnClose has marked the session; after a soft disconnect alone
        // the loop goes round and waits for the next connect.
        if (!session->IsConnected())
        {
            break;
        }
    }
    if (supervisor)
    {
        supervisor->OnThreadExit();
    }
    socket->m_configEnd->Signal();
}
