/*
 * Runs the service's end of the link to the user's tray agent and starts that agent. An accepted
 * connection waits in m_Pending until it sends a valid handshake, then becomes m_pAgentConnection,
 * replacing an earlier one. Frames from the agent are posted to the run loop thread as messages,
 * and the Send methods carry phone and sharing news the other way. m_Lock guards the agent
 * connection, the handshake flag and the retired sockets; m_Pending is used without it in the
 * socket callbacks, which therefore must not run at the same time as each other.
 */
#include "helper/service/CorvaConnectServer.h"

#include "helper/service/Process.h"
#include "helper/service/ServiceLog.h"
#include "helper/service/ServiceMain.h"
#include "helper/service/SessionDisplay.h"
#include "platform/fs/paths.h"
#include "platform/msg/atoms.h"
#include "platform/msg/queue.h"
#include "platform/net/peer_owner.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "platform/sync/wait.h"

#include <algorithm>
#include <cstdio>
#include <sys/socket.h>

namespace
{
// The event said the frame has begun; its first byte is due at once.
constexpr int kFirstByteMs = FrameCodec::kFrameMs;

// Where the agent starts, or why it does not yet: in the log, and on
// standard error, which the user's journal keeps for the unit whatever
// the log's level.
void TellAgentStart(const char* pszFunction, const std::string& text)
{
    LogInfo(pszFunction) << text.c_str();
    std::fprintf(stderr, "CorvaHelperService: %s\n", text.c_str());
}
} // namespace

const ServiceMessages& ServiceMessages::Get()
{
    // Initialised once, on the first call, and safely if threads race for it. The values are
    // positional, so their order has to match the members of ServiceMessages.
    static const ServiceMessages messages{
        platform::msg::RegisterWindowMessageW(u"WM_VYX_DEVICE_ARRIVAL"),
        platform::msg::RegisterWindowMessageW(u"WM_VYX_MDMDEVICE_ARRIVAL"),
        platform::msg::RegisterWindowMessageW(u"WM_VYX_DEVICE_REMOVAL"),
        platform::msg::RegisterWindowMessageW(u"WM_AGENT"),
        platform::msg::RegisterWindowMessageW(u"WM_AGENT_DISCONNECTED"),
    };
    return messages;
}

CAsyncMessageQueue::CAsyncMessageQueue(std::unique_ptr<AsyncTCPSocket> pSocket)
    : MessageQueue<AsyncTCPSocket>(std::move(pSocket))
{
    m_pSocket->SetListener(this);
}

CAsyncMessageQueue::~CAsyncMessageQueue()
{
    // The base class destroys the socket after this body, so the socket must no longer point at
    // this queue.
    m_pSocket->SetListener(nullptr);
}

void CAsyncMessageQueue::OnReadReady(AsyncTCPSocket*)
{
    if (INewMessageListener* pListener = GetListener())
    {
        pListener->OnNewMessage(this);
    }
}

void CAsyncMessageQueue::OnTCPError(AsyncTCPSocket*)
{
    // Errors take the same path as data; the receiver learns that the link is lost when
    // ReceiveFrame throws.
    if (INewMessageListener* pListener = GetListener())
    {
        pListener->OnNewMessage(this);
    }
    LogInfo("CAsyncMessageQueue::OnTCPError") << "tcp error";
}

// m_pSettle is built with m_hHandshakeEvent, so the event must be declared before it to be created
// first.
CCorvaConnectServer::CCorvaConnectServer(DWORD dwRunLoopThreadId, std::string linkPath)
    : m_dwRunLoopThreadId(dwRunLoopThreadId), m_linkPath(std::move(linkPath)),
      m_hHandshakeEvent(platform::sync::CreateEvent(FALSE, FALSE)),
      m_pSettle(std::make_unique<CHandshakeSettle>(m_hHandshakeEvent, kHandshakeSettleMs)),
      m_hStopWaiting(platform::sync::CreateEvent(TRUE, FALSE)),
      m_dwAgentStartDelayMs(kAgentStartDelayMs)
{
    UtilityLog::SetProgramTag(kServiceTag);
}

// The order matters. The display wait ends first, so that it cannot start an agent any more, and
// its event is closed only after the join. The exit frame goes out while the link still exists.
// The pool stops before the sockets are deleted, so no callback meets a deleted one, and m_pSettle
// goes before the event it was given.
CCorvaConnectServer::~CCorvaConnectServer()
{
    platform::sync::SetEvent(m_hStopWaiting);
    {
        std::lock_guard hold(m_DisplayLock);
        if (m_DisplayWait.joinable())
        {
            m_DisplayWait.join();
        }
    }
    platform::sync::CloseHandle(m_hStopWaiting);
    SendServiceExit();
    if (m_bPoolStarted)
    {
        EventPool::Instance().Stop();
    }
    if (m_pListenSocket)
    {
        m_pListenSocket->SetListener(nullptr);
        m_pListenSocket->Close();
        m_pListenSocket.reset();
    }
    {
        std::lock_guard hold(m_Lock);
        m_pAgentConnection.reset();
        m_Pending.clear();
        m_Retired.clear();
    }
    m_pSettle.reset();
    platform::sync::CloseHandle(m_hHandshakeEvent);
}

// The agent is started last, when the socket is already listening for it. The result tells only
// whether the service listens: an agent that could not start yet does not make it false.
// m_bPoolStarted keeps the destructor from stopping a pool that a failed bind never started.
bool CCorvaConnectServer::Start()
{
    try
    {
        m_pListenSocket = std::make_unique<AsyncTCPServerSocket>(SocketFamily::Local);
        m_pListenSocket->SetListener(this);
        if (!BindToPort())
        {
            return false;
        }
        m_pListenSocket->Listen(SOMAXCONN);
    }
    catch (const SocketException& e)
    {
        LogError("CCorvaConnectServer::Start") << "exception " << e.what();
        return false;
    }
    EventPool::Instance().Start();
    m_bPoolStarted = true;
    LogInfo("CCorvaConnectServer::Start") << "Start agent";
    StartCorvaConnectAgentProcess();
    return true;
}

// Binds the socket path in m_linkPath, not a port. The exception is turned into false here, so
// Start does not log it a second time.
bool CCorvaConnectServer::BindToPort()
{
    try
    {
        m_pListenSocket->BindLocal(m_linkPath);
    }
    catch (const SocketException& e)
    {
        LogInfo("CCorvaConnectServer::BindToPort")
            << "TCP bind failed " << e.GetErrorCode() << " " << m_linkPath.c_str();
        return false;
    }
    LogInfo("CCorvaConnectServer::BindToPort") << "TCP bind sucessfully on " << m_linkPath.c_str();
    return true;
}

void CCorvaConnectServer::OnAcceptReady()
{
    const char* pszFunction = "CCorvaConnectServer::OnAcceptReady";
    std::unique_ptr<AsyncTCPSocket> pSocket(AsyncTCPSocket::accept(m_pListenSocket->GetHandle()));
    if (!pSocket)
    {
        return;
    }
    // Checked before anything changes: a peer that is refused must not cut
    // the user's agent off.
    if (!platform::net::IsPeerOfThisUser(pSocket->GetHandle()))
    {
        LogError(pszFunction) << "peer refused: it belongs to another user";
        return;
    }
    {
        std::lock_guard hold(m_Lock);
        m_Retired.clear();
    }
    // The agent keeps its link while the new connection waits for its
    // handshake; those that took too long, and the oldest beyond the
    // limit, go (none of them is in a call now).
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(m_Pending,
                  [&](const PendingConnection& pending) { return pending.deadline <= now; });
    // New entries are added at the back, so the first is the oldest. Dropping one before adding
    // one keeps the list at kMostPending or fewer.
    if (m_Pending.size() >= kMostPending)
    {
        LogInfo(pszFunction) << "a connection that never handshook is dropped";
        m_Pending.erase(m_Pending.begin());
    }
    auto pQueue = std::make_unique<CAsyncMessageQueue>(std::move(pSocket));
    pQueue->SetListener(this);
    // Deadlines are compared only when another connection is accepted, so a silent one can stay
    // past its time until then.
    m_Pending.push_back({std::move(pQueue), now + kHandshakeTime});
}

void CCorvaConnectServer::OnStopped()
{
    LogInfo("CCorvaConnectServer::OnStopped") << "Stop service";
    platform::msg::PostThreadMessageW(m_dwRunLoopThreadId, WM_QUIT, 0, 0);
}

// The payload must be the 38 characters of the token and its NUL, 39 bytes in all; the same text
// without the NUL is refused. The size is compared first, so back() is never called on an empty
// payload.
bool CCorvaConnectServer::IsAgentHandshake(const AgentServiceFrame& frame)
{
    return frame.type == E_AgentHandShake && frame.payload.size() == sizeof kAgentToken &&
           frame.payload.back() == 0 &&
           std::equal(frame.payload.begin(), frame.payload.end(),
                      reinterpret_cast<const BYTE*>(kAgentToken));
}

// Answers a handshake repeated on the link that is already the agent's. The caller holds m_Lock,
// and a SocketException from SendFrame is left to the caller's catch. A wrong token leaves
// m_bHandshaken as it was.
bool CCorvaConnectServer::Handshake(const AgentServiceFrame& frame)
{
    if (!IsAgentHandshake(frame))
    {
        return false;
    }
    m_bHandshaken = true;
    m_pAgentConnection->SendFrame(AgentServiceFrame::Of(E_ServiceHandShake, kServiceToken));
    return true;
}

// Closes the connection now but leaves its deletion for later, because the caller is still inside
// a callback of that very socket. The lock is taken here, so the caller need not hold it.
void CCorvaConnectServer::Retire(std::unique_ptr<CAsyncMessageQueue> pQueue)
{
    pQueue->SetListener(nullptr);
    pQueue->Close();
    std::lock_guard hold(m_Lock);
    m_Retired.push_back(std::move(pQueue));
}

// A frame of a connection that has not handshaken: its valid handshake is
// answered and makes it the agent's link; anything else is dropped, and a
// connection that fails or closes goes without a word to the run loop.
void CCorvaConnectServer::OnPendingMessage(std::vector<PendingConnection>::iterator pending)
{
    const char* pszFunction = "CCorvaConnectServer::OnNewMessage";
    try
    {
        if (!IsAgentHandshake(pending->pQueue->ReceiveFrame(kFirstByteMs)))
        {
            return;
        }
        // Answered under the lock, so the agent's first frame after it
        // finds the link already its own.
        std::lock_guard hold(m_Lock);
        // Sent before the links are swapped: if it throws, the present agent keeps its link and
        // only the new connection is retired. The replaced link loses its listener before it is
        // closed, and the run loop is not told of a disconnection.
        pending->pQueue->SendFrame(AgentServiceFrame::Of(E_ServiceHandShake, kServiceToken));
        if (m_pAgentConnection)
        {
            LogInfo(pszFunction) << "a new agent connection takes the link";
            m_pAgentConnection->SetListener(nullptr);
            m_pAgentConnection->Close();
            m_Retired.push_back(std::move(m_pAgentConnection));
        }
        m_pAgentConnection = std::move(pending->pQueue);
        m_bHandshaken = true;
    }
    catch (const SocketException& e)
    {
        LogInfo(pszFunction) << "a connection that never handshook ends: " << e.what();
        Retire(std::move(pending->pQueue));
        m_Pending.erase(pending);
        return;
    }
    m_Pending.erase(pending);
    // The agent gets a moment to settle before the run loop sends phone
    // frames; the link goes on meanwhile.
    m_pSettle->Schedule();
}

// A WM_AGENT message carries a frame on the heap. Once posted, it belongs to the run loop, which
// must delete it; if posting fails it is deleted here. The other messages pass 0.
void CCorvaConnectServer::PostToRunLoop(UINT nMessage, LPARAM lParam)
{
    if (!platform::msg::PostThreadMessageW(m_dwRunLoopThreadId, nMessage, 0, lParam) &&
        nMessage == ServiceMessages::Get().WM_AGENT)
    {
        delete reinterpret_cast<AgentServiceFrame*>(lParam);
    }
}

// Called for arriving data and for socket errors alike. A pending connection is handled apart; for
// the agent's link, the frame is read under m_Lock, and the outcome is kept in pFrame, bHandshook
// and bFailed and acted on after the lock is released.
void CCorvaConnectServer::OnNewMessage(CAsyncMessageQueue* pQueue)
{
    const char* pszFunction = "CCorvaConnectServer::OnNewMessage";
    const auto pending = std::find_if(m_Pending.begin(), m_Pending.end(),
                                      [&](const PendingConnection& waiting)
                                      { return waiting.pQueue.get() == pQueue; });
    if (pending != m_Pending.end())
    {
        OnPendingMessage(pending);
        return;
    }
    std::unique_ptr<AgentServiceFrame> pFrame;
    bool bHandshook = false;
    bool bFailed = false;
    {
        std::lock_guard hold(m_Lock);
        // A connection that has been replaced or retired is neither pending nor current, and its
        // late events are ignored.
        if (m_pAgentConnection.get() != pQueue)
        {
            return;
        }
        try
        {
            AgentServiceFrame frame = m_pAgentConnection->ReceiveFrame(kFirstByteMs);
            if (frame.type == E_AgentHandShake)
            {
                bHandshook = Handshake(frame);
            }
            else if (m_bHandshaken)
            {
                pFrame = std::make_unique<AgentServiceFrame>(std::move(frame));
            }
        }
        catch (const SocketException& e)
        {
            LogInfo(pszFunction) << e.what();
            bFailed = true;
            // The socket's own call is on this thread's stack: it is closed
            // now and deleted by the next accept or the destructor.
            m_pAgentConnection->Close();
            m_Retired.push_back(std::move(m_pAgentConnection));
            m_bHandshaken = false;
        }
    }
    if (bFailed)
    {
        PostToRunLoop(ServiceMessages::Get().WM_AGENT_DISCONNECTED, 0);
    }
    if (pFrame)
    {
        PostToRunLoop(ServiceMessages::Get().WM_AGENT, reinterpret_cast<LPARAM>(pFrame.release()));
    }
    if (bHandshook)
    {
        // The agent gets a moment to settle before the run loop sends phone
        // frames; the link goes on meanwhile.
        m_pSettle->Schedule();
    }
}

// Every Send method ends here. False means that no agent has handshaken or that the send failed;
// only a failure also posts WM_AGENT_DISCONNECTED, after the lock is released.
// CloseAgentConnection locks m_Lock again while it is held here, so m_Lock has to be a recursive
// mutex.
bool CCorvaConnectServer::SendMessageFrame(const AgentServiceFrame& frame)
{
    const char* pszFunction = "CCorvaConnectServer::SendMessageFrame";
    bool bFailed = false;
    {
        std::lock_guard hold(m_Lock);
        // Never called on the pool thread, so no retired socket is in a call.
        m_Retired.clear();
        if (!m_pAgentConnection || !m_bHandshaken)
        {
            LogInfo(pszFunction) << "Message sending skipped";
            return false;
        }
        try
        {
            m_pAgentConnection->SendFrame(frame);
        }
        catch (const SocketException& e)
        {
            LogInfo(pszFunction) << e.what();
            CloseAgentConnection();
            bFailed = true;
        }
    }
    if (bFailed)
    {
        PostToRunLoop(ServiceMessages::Get().WM_AGENT_DISCONNECTED, 0);
        return false;
    }
    return true;
}

// Goes through SendMessageFrame and is therefore skipped until the agent has handshaken; the
// answer to a handshake is sent directly instead.
bool CCorvaConnectServer::SendServiceHandshake()
{
    return SendMessageFrame(AgentServiceFrame::Of(E_ServiceHandShake, kServiceToken));
}

bool CCorvaConnectServer::SendServiceExit()
{
    const BYTE byValue = 0;
    return SendMessageFrame(AgentServiceFrame::Of(E_ServiceExit, byValue));
}

bool CCorvaConnectServer::SendPhoneConnected(const PhoneConnectedInfo& info)
{
    return SendMessageFrame(AgentServiceFrame::Of(E_PhoneConnected, info));
}

bool CCorvaConnectServer::SendPhoneDisconnected(const PhoneDisconnectedInfo& info)
{
    return SendMessageFrame(AgentServiceFrame::Of(E_PhoneDisconnected, info));
}

bool CCorvaConnectServer::SendICSMessage(std::int32_t nCode)
{
    return SendMessageFrame(AgentServiceFrame::Of(E_ICSMessage, nCode));
}

// Closes the socket but keeps the object, so this does not delete a socket that may be in a call.
// With m_bHandshaken cleared, later sends are skipped until a new connection handshakes.
void CCorvaConnectServer::CloseAgentConnection()
{
    std::lock_guard hold(m_Lock);
    if (m_pAgentConnection)
    {
        m_pAgentConnection->Close();
        m_bHandshaken = false;
    }
}

// Deletes the socket at once, unlike CloseAgentConnection, so it must not be called from within
// that socket's own callback.
void CCorvaConnectServer::DropAgentConnection()
{
    std::lock_guard hold(m_Lock);
    m_pAgentConnection.reset();
    m_bHandshaken = false;
}

bool CCorvaConnectServer::IsAgentRunning()
{
    // Another user's agent is theirs: each user's service starts its own.
    return IsProcessRunning("CorvaHelperAgent", nullptr, false);
}

// True means there is nothing left to wait for, not that an agent runs: it is also returned when
// the program is missing or its launch fails. False means an agent already runs or a display is
// awaited.
bool CCorvaConnectServer::StartCorvaConnectAgentProcess()
{
    const char* pszFunction = "CCorvaConnectServer::StartCorvaConnectAgentProcess";
    if (IsAgentRunning())
    {
        LogInfo(pszFunction)
            << "CorvaHelperAgent is already running, don't need to create new process";
        return false;
    }
    if (StartAgentInSession())
    {
        return true;
    }
    WaitForDisplay();
    return false;
}

// Returns false only when the session gives no environment to start in, the one case worth trying
// again. A failed launch returns true and is not repeated.
bool CCorvaConnectServer::StartAgentInSession()
{
    const char* pszFunction = "CCorvaConnectServer::StartCorvaConnectAgentProcess";
    const std::filesystem::path agent = platform::fs::ProgramFolder() / "CorvaHelperAgent";
    std::error_code ignored;
    if (!std::filesystem::exists(agent, ignored))
    {
        LogError(pszFunction) << "no agent program " << agent.string().c_str();
        return true; // nothing to wait for
    }
    std::string display;
    const std::optional<std::vector<std::string>> environment = SessionEnvironment(&display);
    if (!environment)
    {
        return false;
    }
    TellAgentStart(pszFunction, "starting the agent on " + display);
    // Told to stop meanwhile, the service starts nothing: the agent would
    // outlive it.
    const HANDLE waits[2] = {ServiceStopEvent(), m_hStopWaiting};
    // WAIT_TIMEOUT is the normal outcome: the delay has passed and neither stop event was set.
    if (platform::sync::WaitForMultipleObjects(2, waits, FALSE, m_dwAgentStartDelayMs) !=
        WAIT_TIMEOUT)
    {
        LogInfo(pszFunction) << "the service stops: the agent is not started";
        return true;
    }
    if (CProcess::StartAgentProcess(agent.string(), {}, *environment))
    {
        LogInfo(pszFunction) << "the agent is started";
    }
    return true;
}

// Keeps one waiting thread at most: exchange returns the old value, so a second call while one
// waits leaves at once. The thread itself never takes m_DisplayLock, which is why joining it with
// the lock held, here and in the destructor, cannot deadlock.
void CCorvaConnectServer::WaitForDisplay()
{
    std::lock_guard hold(m_DisplayLock);
    if (m_bWaitingForDisplay.exchange(true))
    {
        return;
    }
    TellAgentStart("CCorvaConnectServer::StartCorvaConnectAgentProcess",
                   "the session has no display yet (no DISPLAY or WAYLAND_DISPLAY for the service "
                   "or its service manager): waiting for one to start the agent, unless the "
                   "session's autostart entry starts it");
    // A finished thread stays joinable, and assigning to a joinable std::thread ends the program.
    // The flag is cleared as the thread's last step, so this join is short.
    if (m_DisplayWait.joinable())
    {
        m_DisplayWait.join(); // an earlier wait, ended
    }
    m_DisplayWait = std::thread(
        [this]
        {
            const char* pszFunction = "CCorvaConnectServer::WaitForDisplay";
            while (platform::sync::WaitForSingleObject(m_hStopWaiting, kDisplayWaitMs) ==
                   WAIT_TIMEOUT)
            {
                // Looked at before each attempt, since the session may have started the agent
                // during the wait and a second one is not wanted.
                if (IsAgentRunning())
                {
                    LogInfo(pszFunction) << "the agent runs, started by the session";
                    break;
                }
                if (StartAgentInSession())
                {
                    break;
                }
            }
            m_bWaitingForDisplay = false;
        });
}
