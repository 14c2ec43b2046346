#include "helper/agent/ServiceClient.h"

#include "helper/agent/AgentLog.h"
#include "helper/common/EventPool.h"
#include "platform/fs/atomic_file.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
constexpr int kConnectAttempts = 5;
constexpr int kHandshakeWaitMs = 10000;
constexpr int kSendWaitMs = 1000;

// One end of a loopback connection as /proc/net/tcp writes it.
std::string ProcNetAddress(const sockaddr_in& address)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X:%04X", address.sin_addr.s_addr, ntohs(address.sin_port));
    return text;
}
} // namespace

CCorvaConnectClient::CCorvaConnectClient(unsigned short usPort, FrameSink sink)
    : m_usPort(usPort), m_Sink(std::move(sink))
{
}

CCorvaConnectClient::~CCorvaConnectClient()
{
    Stop();
}

void CCorvaConnectClient::Start()
{
    if (!m_Thread.joinable())
    {
        m_Thread = std::thread([this] { Run(); });
    }
}

void CCorvaConnectClient::Stop()
{
    m_bStop = true;
    Disconnect();
    if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id())
    {
        m_Thread.join();
    }
}

void CCorvaConnectClient::Disconnect()
{
    std::lock_guard hold(m_Lock);
    if (m_pSocket)
    {
        m_pSocket->Close();
        LogInfo("CCorvaConnectClient::Disconnect") << "DISCONNECTED";
    }
    else
    {
        LogInfo("CCorvaConnectClient::Disconnect") << "NOT CONNECTED";
    }
}

void CCorvaConnectClient::CleanupConnection()
{
    std::lock_guard hold(m_Lock);
    m_pSocket.reset();
    LogInfo("CCorvaConnectClient::CleanupConnection") << "DISCONNECTED";
}

bool CCorvaConnectClient::IsServiceHandshake(const AgentServiceFrame& frame)
{
    return frame.type == E_ServiceHandShake && frame.payload.size() == sizeof kServiceToken &&
           frame.payload.back() == 0 &&
           std::memcmp(frame.payload.data(), kServiceToken, sizeof kServiceToken) == 0;
}

bool CCorvaConnectClient::IsPeerOfSameUser(SOCKET hSocket)
{
    sockaddr_in ours{};
    sockaddr_in peer{};
    socklen_t size = sizeof ours;
    if (getsockname(static_cast<int>(hSocket), reinterpret_cast<sockaddr*>(&ours), &size) != 0 ||
        ours.sin_family != AF_INET)
    {
        return false;
    }
    size = sizeof peer;
    if (getpeername(static_cast<int>(hSocket), reinterpret_cast<sockaddr*>(&peer), &size) != 0)
    {
        return false;
    }
    // The service's socket is the entry whose local end is the peer and
    // whose remote end is ours; its owner is in the uid column.
    const std::optional<std::string> table = platform::fs::ReadFileContent("/proc/net/tcp");
    if (!table)
    {
        return false;
    }
    const std::string peerEnd = ProcNetAddress(peer);
    const std::string ourEnd = ProcNetAddress(ours);
    std::istringstream lines(*table);
    std::string line;
    std::getline(lines, line); // the heading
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

void CCorvaConnectClient::SendFrame(const AgentServiceFrame& frame)
{
    std::vector<char> buffer(6 + frame.payload.size());
    const std::uint32_t type = static_cast<std::uint32_t>(frame.type);
    const std::uint16_t length = static_cast<std::uint16_t>(frame.payload.size());
    for (int i = 0; i < 4; ++i)
    {
        buffer[i] = static_cast<char>((type >> (8 * i)) & 0xFF);
    }
    buffer[4] = static_cast<char>(length & 0xFF);
    buffer[5] = static_cast<char>(length >> 8);
    std::memcpy(buffer.data() + 6, frame.payload.data(), frame.payload.size());
    std::size_t sent = 0;
    while (sent < buffer.size())
    {
        bool bWrite = false;
        if (!EventPool::WaitSocketsActivity(m_pSocket->GetHandle(), nullptr, &bWrite, nullptr,
                                            kSendWaitMs) ||
            !bWrite)
        {
            throw SocketException("Send timeout exceeded");
        }
        int nLength = static_cast<int>(buffer.size() - sent);
        m_pSocket->send(buffer.data() + sent, nLength);
        if (nLength < 0)
        {
            throw SocketException("send failed");
        }
        sent += static_cast<std::size_t>(nLength);
    }
}

AgentServiceFrame CCorvaConnectClient::ReceiveFrame()
{
    if (!m_pSocket)
    {
        LogInfo("CCorvaConnectClient::RecvMessageFromService") << "Not connected";
        throw SocketException("NotConnected");
    }
    unsigned char header[6];
    int nCount = 4;
    m_pSocket->ReceiveExact(reinterpret_cast<char*>(header), nCount);
    nCount = 2;
    m_pSocket->ReceiveExact(reinterpret_cast<char*>(header + 4), nCount);
    AgentServiceFrame frame;
    frame.type = static_cast<std::int32_t>(header[0] | header[1] << 8 | header[2] << 16 |
                                           static_cast<std::uint32_t>(header[3]) << 24);
    const int nLength = header[4] | header[5] << 8;
    frame.payload.resize(static_cast<std::size_t>(nLength));
    if (nLength > 0)
    {
        nCount = nLength;
        m_pSocket->ReceiveExact(reinterpret_cast<char*>(frame.payload.data()), nCount);
    }
    return frame;
}

void CCorvaConnectClient::Connect()
{
    const char* pszFunction = "CCorvaConnectClient::Connect";
    try
    {
        auto pSocket = std::make_unique<TCPSocket>();
        int nFailed = 0;
        bool bConnected = false;
        for (int i = 0; i < kConnectAttempts && !bConnected; ++i)
        {
            bConnected = pSocket->connect(kAgentLinkAddress, m_usPort);
            if (!bConnected)
            {
                ++nFailed;
                LogInfo(pszFunction)
                    << "socket->connect failed => error code: " << static_cast<INT>(errno)
                    << "lets retry soon ";
                std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            }
        }
        if (nFailed > 0)
        {
            LogInfo(pszFunction) << "socket->connect it i= " << nFailed
                                 << " error code: " << static_cast<INT>(errno);
        }
        if (!bConnected)
        {
            return;
        }
        {
            std::lock_guard hold(m_Lock);
            m_pSocket = std::move(pSocket);
        }
        LogInfo(pszFunction) << "Agent CONNECTED to port " << static_cast<USHORT>(m_usPort);
        if (m_bStop)
        {
            throw SocketException("Already stopped");
        }
        if (!IsPeerOfSameUser(m_pSocket->GetHandle()))
        {
            LogError(pszFunction) << "the service's end of the link belongs to another user";
            throw SocketException("service of another user");
        }
        AgentServiceFrame handshake{E_AgentHandShake, {}};
        handshake.payload.assign(kAgentToken, kAgentToken + sizeof kAgentToken);
        SendFrame(handshake);
        bool bRead = false;
        if (!EventPool::WaitSocketsActivity(m_pSocket->GetHandle(), &bRead, nullptr, nullptr,
                                            kHandshakeWaitMs) ||
            !bRead)
        {
            throw SocketException("Could not get reply");
        }
        const AgentServiceFrame reply = ReceiveFrame();
        if (!IsServiceHandshake(reply))
        {
            throw SocketException("invalid hadshake");
        }
        m_Sink(reply);
    }
    catch (const SocketException& error)
    {
        LogError(pszFunction) << error.what();
        CleanupConnection();
    }
}

void CCorvaConnectClient::HandleServiceMessages()
{
    try
    {
        while (m_pSocket && !m_bStop)
        {
            m_Sink(ReceiveFrame());
        }
    }
    catch (const SocketException& error)
    {
        LogError("CCorvaConnectClient::HandleServiceMessages")
            << "connection interrupted" << error.what();
        CleanupConnection();
        m_Sink(AgentServiceFrame{E_Disconnect, {0}});
    }
}

void CCorvaConnectClient::Run()
{
    while (!m_bStop)
    {
        Connect();
        bool bConnected = false;
        {
            std::lock_guard hold(m_Lock);
            bConnected = m_pSocket != nullptr;
        }
        if (!bConnected)
        {
            if (!m_bStop)
            {
                AgentServiceFrame notice{E_ICSMessage, std::vector<BYTE>(4)};
                const std::int32_t nCode = 5;
                std::memcpy(notice.payload.data(), &nCode, 4);
                m_Sink(notice);
            }
            return;
        }
        if (!m_bStop)
        {
            HandleServiceMessages();
        }
    }
}
