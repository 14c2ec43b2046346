#include "helper/service/CorvaConnectServer.h"

#include "helper/service/Process.h"
#include "helper/service/ServiceLog.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/paths.h"
#include "platform/msg/atoms.h"
#include "platform/msg/queue.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "platform/sync/wait.h"

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
constexpr DWORD kHandshakeSettleMs = 500;
constexpr int kSendWaitMs = 1000;

std::uint32_t Little32(const BYTE* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// One end of a loopback connection as /proc/net/tcp writes it: the address
// in the kernel's byte order and the port, both in hexadecimal.
std::string ProcNetAddress(const sockaddr_in& address)
{
    char text[32];
    std::snprintf(text, sizeof text, "%08X:%04X", address.sin_addr.s_addr, ntohs(address.sin_port));
    return text;
}
} // namespace

const ServiceMessages& ServiceMessages::Get()
{
    static const ServiceMessages messages{
        platform::msg::RegisterWindowMessageW(u"WM_VYX_DEVICE_ARRIVAL"),
        platform::msg::RegisterWindowMessageW(u"WM_VYX_MDMDEVICE_ARRIVAL"),
        platform::msg::RegisterWindowMessageW(u"WM_VYX_DEVICE_REMOVAL"),
        platform::msg::RegisterWindowMessageW(u"WM_AGENT"),
        platform::msg::RegisterWindowMessageW(u"WM_AGENT_DISCONNECTED"),
    };
    return messages;
}

CAsyncMessageQueue::CAsyncMessageQueue(AsyncTCPSocket* pSocket) : m_pSocket(pSocket)
{
    m_pSocket->SetListener(this);
}

CAsyncMessageQueue::~CAsyncMessageQueue()
{
    m_pSocket->SetListener(nullptr);
    delete m_pSocket;
}

void CAsyncMessageQueue::OnReadReady(AsyncTCPSocket*)
{
    if (INewMessageListener* pListener = GetListener())
    {
        pListener->OnNewMessage();
    }
}

void CAsyncMessageQueue::OnTCPError(AsyncTCPSocket*)
{
    if (INewMessageListener* pListener = GetListener())
    {
        pListener->OnNewMessage();
    }
    LogInfo("CAsyncMessageQueue::OnTCPError") << "tcp error";
}

void CAsyncMessageQueue::Close()
{
    m_pSocket->Close();
}

AgentServiceFrame CAsyncMessageQueue::ReceiveFrame()
{
    BYTE header[6];
    int nCount = 4;
    m_pSocket->ReceiveExact(reinterpret_cast<char*>(header), nCount);
    nCount = 2;
    m_pSocket->ReceiveExact(reinterpret_cast<char*>(header + 4), nCount);
    AgentServiceFrame frame;
    frame.type = static_cast<std::int32_t>(Little32(header));
    const int nLength = header[4] | (header[5] << 8);
    frame.payload.resize(nLength);
    if (nLength > 0)
    {
        nCount = nLength;
        m_pSocket->ReceiveExact(reinterpret_cast<char*>(frame.payload.data()), nCount);
    }
    return frame;
}

void CAsyncMessageQueue::SendFrame(const AgentServiceFrame& frame)
{
    const std::size_t nLength = std::min<std::size_t>(frame.payload.size(), 0xFFFF);
    std::vector<char> buffer(6 + nLength);
    const auto type = static_cast<std::uint32_t>(frame.type);
    for (int i = 0; i < 4; ++i)
    {
        buffer[i] = static_cast<char>(type >> (8 * i));
    }
    buffer[4] = static_cast<char>(nLength);
    buffer[5] = static_cast<char>(nLength >> 8);
    std::copy(frame.payload.begin(), frame.payload.begin() + nLength, buffer.begin() + 6);
    std::size_t nSent = 0;
    while (nSent < buffer.size())
    {
        bool bWritable = false;
        if (!EventPool::WaitSocketsActivity(m_pSocket->GetHandle(), nullptr, &bWritable, nullptr,
                                            kSendWaitMs) ||
            !bWritable)
        {
            throw SocketException("Send timeout exceeded");
        }
        int n = static_cast<int>(buffer.size() - nSent);
        m_pSocket->send(buffer.data() + nSent, n);
        if (n < 0)
        {
            throw SocketException("send failed");
        }
        nSent += static_cast<std::size_t>(n);
    }
}

CCorvaConnectServer::CCorvaConnectServer(DWORD dwRunLoopThreadId, unsigned short usPort)
    : m_dwRunLoopThreadId(dwRunLoopThreadId), m_usPort(usPort),
      m_hHandshakeEvent(platform::sync::CreateEvent(FALSE, FALSE))
{
    UtilityLog::SetProgramTag(kServiceTag);
}

CCorvaConnectServer::~CCorvaConnectServer()
{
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
        m_Retired.clear();
    }
    platform::sync::CloseHandle(m_hHandshakeEvent);
}

bool CCorvaConnectServer::Start()
{
    try
    {
        m_pListenSocket = std::make_unique<AsyncTCPServerSocket>();
        m_pListenSocket->SetListener(this);
        if (!BindToPort())
        {
            return false;
        }
        m_pListenSocket->Listen(1);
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

bool CCorvaConnectServer::BindToPort()
{
    try
    {
        m_pListenSocket->Bind(kAgentLinkAddress, m_usPort);
    }
    catch (const SocketException& e)
    {
        LogInfo("CCorvaConnectServer::BindToPort") << "TCP bind failed " << e.GetErrorCode();
        return false;
    }
    LogInfo("CCorvaConnectServer::BindToPort")
        << "TCP bind sucessfully on port " << static_cast<UINT>(m_usPort);
    return true;
}

bool CCorvaConnectServer::IsPeerOfSameUser(SOCKET hSocket)
{
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t size = sizeof local;
    if (getsockname(static_cast<int>(hSocket), reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
        local.sin_family != AF_INET)
    {
        return false;
    }
    size = sizeof peer;
    if (getpeername(static_cast<int>(hSocket), reinterpret_cast<sockaddr*>(&peer), &size) != 0 ||
        peer.sin_family != AF_INET)
    {
        return false;
    }
    // The peer's socket is the entry whose local end is the peer's address
    // and whose remote end is ours; its owner is in the uid column.
    const std::optional<std::string> table = platform::fs::ReadFileContent("/proc/net/tcp");
    if (!table)
    {
        return false;
    }
    const std::string peerEnd = ProcNetAddress(peer);
    const std::string ourEnd = ProcNetAddress(local);
    std::istringstream lines(*table);
    std::string line;
    std::getline(lines, line); // the column names
    while (std::getline(lines, line))
    {
        std::istringstream fields(line);
        std::string slot, localAddress, remoteAddress, state, queues, timer, retransmits;
        unsigned long uid = 0;
        if (fields >> slot >> localAddress >> remoteAddress >> state >> queues >> timer >>
                retransmits >> uid &&
            localAddress == peerEnd && remoteAddress == ourEnd)
        {
            return uid == static_cast<unsigned long>(geteuid());
        }
    }
    return false;
}

void CCorvaConnectServer::OnAcceptReady()
{
    const char* pszFunction = "CCorvaConnectServer::OnAcceptReady";
    DropAgentConnection();
    std::lock_guard hold(m_Lock);
    m_Retired.clear();
    AsyncTCPSocket* pSocket = AsyncTCPSocket::accept(m_pListenSocket->GetHandle());
    if (!pSocket)
    {
        return;
    }
    if (!IsPeerOfSameUser(pSocket->GetHandle()))
    {
        LogError(pszFunction) << "peer refused: its socket belongs to another user";
        delete pSocket;
        return;
    }
    m_pAgentConnection = std::make_unique<CAsyncMessageQueue>(pSocket);
    m_bHandshaken = false;
    m_pAgentConnection->SetListener(this);
}

void CCorvaConnectServer::OnStopped()
{
    LogInfo("CCorvaConnectServer::OnStopped") << "Stop service";
    platform::msg::PostThreadMessageW(m_dwRunLoopThreadId, WM_QUIT, 0, 0);
}

bool CCorvaConnectServer::Handshake(const AgentServiceFrame& frame)
{
    const bool bValid = frame.payload.size() == sizeof kAgentToken && frame.payload.back() == 0 &&
                        std::equal(frame.payload.begin(), frame.payload.end(),
                                   reinterpret_cast<const BYTE*>(kAgentToken));
    if (!bValid)
    {
        return false;
    }
    m_bHandshaken = true;
    m_pAgentConnection->SendFrame(AgentServiceFrame::Of(E_ServiceHandShake, kServiceToken));
    return true;
}

void CCorvaConnectServer::PostToRunLoop(UINT nMessage, LPARAM lParam)
{
    if (!platform::msg::PostThreadMessageW(m_dwRunLoopThreadId, nMessage, 0, lParam) &&
        nMessage == ServiceMessages::Get().WM_AGENT)
    {
        delete reinterpret_cast<AgentServiceFrame*>(lParam);
    }
}

void CCorvaConnectServer::OnNewMessage()
{
    const char* pszFunction = "CCorvaConnectServer::OnNewMessage";
    std::unique_ptr<AgentServiceFrame> pFrame;
    bool bHandshook = false;
    bool bFailed = false;
    {
        std::lock_guard hold(m_Lock);
        if (!m_pAgentConnection)
        {
            return;
        }
        try
        {
            AgentServiceFrame frame = m_pAgentConnection->ReceiveFrame();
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
        // The agent gets a moment to settle before phone frames follow; the
        // link stays free meanwhile.
        platform::sync::Sleep(kHandshakeSettleMs);
        platform::sync::SetEvent(m_hHandshakeEvent);
    }
}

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

void CCorvaConnectServer::CloseAgentConnection()
{
    std::lock_guard hold(m_Lock);
    if (m_pAgentConnection)
    {
        m_pAgentConnection->Close();
        m_bHandshaken = false;
    }
}

void CCorvaConnectServer::DropAgentConnection()
{
    std::lock_guard hold(m_Lock);
    m_pAgentConnection.reset();
    m_bHandshaken = false;
}

bool CCorvaConnectServer::StartCorvaConnectAgentProcess()
{
    const char* pszFunction = "CCorvaConnectServer::StartCorvaConnectAgentProcess";
    if (IsProcessRunning("CorvaHelperAgent", nullptr, false))
    {
        LogInfo(pszFunction)
            << "CorvaHelperAgent is already running, don't need to create new process";
        return false;
    }
    const std::filesystem::path agent = platform::fs::ProgramFolder() / "CorvaHelperAgent";
    std::error_code ignored;
    if (!std::filesystem::exists(agent, ignored))
    {
        LogError(pszFunction) << "no agent program " << agent.string().c_str();
        return false;
    }
    platform::sync::Sleep(1000);
    return CProcess::StartAgentProcess(agent.string(), {});
}
