/*
 * Keeps the agent linked to its service from one worker thread and passes what arrives to the
 * sink, which is called on that thread. Run alternates between Connect, which builds and checks
 * the link, and HandleServiceMessages, which reads until the link breaks. The worker alone sets
 * and resets m_pQueue, under m_Lock; other threads only close it through Disconnect. m_bStop is
 * never cleared, so a Start after Stop gives a thread that ends at once.
 */
#include "helper/agent/ServiceClient.h"

#include "helper/agent/AgentLog.h"
#include "platform/net/peer_owner.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace
{
constexpr int kConnectAttempts = 5;
constexpr std::chrono::milliseconds kConnectPause{1000};
constexpr int kHandshakeWaitMs = 10000;
} // namespace

CCorvaConnectClient::CCorvaConnectClient(std::string linkPath, FrameSink sink)
    : m_linkPath(std::move(linkPath)), m_Sink(std::move(sink))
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
    {
        // Set under the lock so that the wake cannot fall between the test of m_bStop and the
        // sleep in PauseUnlessStopped, where it would be lost and Stop would have to wait out the
        // pause.
        std::lock_guard hold(m_StopLock);
        m_bStop = true;
    }
    m_StopWake.notify_all();
    // The mark is set before the close: a Connect that stores its queue after this Disconnect
    // finds m_bStop set and gives up.
    Disconnect();
    // A Stop called from the sink runs on the worker, which cannot join itself; a later Stop from
    // another thread, such as the destructor's, joins it.
    if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id())
    {
        m_Thread.join();
    }
}

void CCorvaConnectClient::Disconnect()
{
    std::lock_guard hold(m_Lock);
    if (m_pQueue)
    {
        m_pQueue->Close();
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
    m_pQueue.reset();
    LogInfo("CCorvaConnectClient::CleanupConnection") << "DISCONNECTED";
}

bool CCorvaConnectClient::IsServiceHandshake(const AgentServiceFrame& frame)
{
    // The size is compared first, so back() never meets an empty payload and memcmp never reads
    // past it. The ending zero is part of the token.
    return frame.type == E_ServiceHandShake && frame.payload.size() == sizeof kServiceToken &&
           frame.payload.back() == 0 &&
           std::memcmp(frame.payload.data(), kServiceToken, sizeof kServiceToken) == 0;
}

std::chrono::milliseconds CCorvaConnectClient::RetryPause(int nFailedRounds)
{
    // Doubles from 2000 ms for each failed round after the first: 2000, 4000, 8000, 16000, then
    // 32000 cut to 30000. The loop ends once the limit is reached, so a long run of failures
    // cannot overflow.
    std::chrono::milliseconds pause = kFirstRetryPause;
    for (int i = 1; i < nFailedRounds && pause < kLongestRetryPause; ++i)
    {
        pause *= 2;
    }
    return std::min(pause, kLongestRetryPause);
}

bool CCorvaConnectClient::PauseUnlessStopped(std::chrono::milliseconds pause)
{
    std::unique_lock hold(m_StopLock);
    return !m_StopWake.wait_for(hold, pause, [this] { return m_bStop.load(); });
}

// The queue is replaced only on this thread, so it is read here without the
// lock; the lock keeps it whole against a Disconnect from another thread.
bool CCorvaConnectClient::Connect()
{
    const char* pszFunction = "CCorvaConnectClient::Connect";
    try
    {
        auto pSocket = std::make_unique<TCPSocket>(SocketFamily::Local);
        int nFailed = 0;
        int nError = 0;
        bool bConnected = false;
        for (int i = 0; i < kConnectAttempts && !bConnected && !m_bStop; ++i)
        {
            bConnected = pSocket->connectLocal(m_linkPath);
            if (!bConnected)
            {
                nError = errno;
                ++nFailed;
                LogInfo(pszFunction)
                    << "socket->connect failed => error code: " << static_cast<INT>(nError)
                    << "lets retry soon ";
                // The fifth failure is followed by this pause too, so unless stopped, a round
                // without a service takes at least 5 s before Run adds its own pause.
                PauseUnlessStopped(kConnectPause);
            }
        }
        if (nFailed > 0)
        {
            LogInfo(pszFunction) << "socket->connect it i= " << nFailed
                                 << " error code: " << static_cast<INT>(nError);
        }
        if (!bConnected)
        {
            return false;
        }
        {
            // Stored before the handshake so that a Disconnect from another thread can end the
            // wait for the answer.
            std::lock_guard hold(m_Lock);
            m_pQueue = std::make_unique<CMessageQueue>(std::move(pSocket));
        }
        LogInfo(pszFunction) << "Agent CONNECTED to " << m_linkPath.c_str();
        if (m_bStop)
        {
            throw SocketException("Already stopped");
        }
        if (!platform::net::IsPeerOfThisUser(m_pQueue->GetSocket().GetHandle()))
        {
            LogError(pszFunction) << "the service's end of the link belongs to another user";
            throw SocketException("service of another user");
        }
        AgentServiceFrame handshake{E_AgentHandShake, {}};
        handshake.payload.assign(kAgentToken, kAgentToken + sizeof kAgentToken);
        m_pQueue->SendFrame(handshake);
        const AgentServiceFrame reply = m_pQueue->ReceiveFrame(kHandshakeWaitMs);
        if (!IsServiceHandshake(reply))
        {
            throw SocketException("invalid hadshake");
        }
        m_Sink(reply);
        return true;
    }
    catch (const SocketException& error)
    {
        LogError(pszFunction) << error.what();
        CleanupConnection();
        return false;
    }
}

void CCorvaConnectClient::HandleServiceMessages()
{
    try
    {
        while (m_pQueue && !m_bStop)
        {
            m_Sink(m_pQueue->ReceiveFrame(FrameCodec::kWaitForever));
        }
    }
    catch (const SocketException& error)
    {
        LogError("CCorvaConnectClient::HandleServiceMessages")
            << "connection interrupted" << error.what();
        CleanupConnection();
        // Made here, not received: the sink learns of the broken link through a frame like any
        // other.
        m_Sink(AgentServiceFrame{E_Disconnect, {0}});
    }
}

void CCorvaConnectClient::Run()
{
    int nFailedRounds = 0;
    while (!m_bStop)
    {
        if (Connect())
        {
            nFailedRounds = 0;
            HandleServiceMessages();
            continue;
        }
        if (m_bStop)
        {
            break;
        }
        if (nFailedRounds == 0)
        {
            AgentServiceFrame notice{E_ICSMessage, std::vector<BYTE>(4)};
            const std::int32_t nCode = 5;
            std::memcpy(notice.payload.data(), &nCode, 4);
            m_Sink(notice);
        }
        ++nFailedRounds;
        const std::chrono::milliseconds pause = RetryPause(nFailedRounds);
        LogInfo("CCorvaConnectClient::Run")
            << "no service; the next round in ms: " << static_cast<INT>(pause.count());
        PauseUnlessStopped(pause);
    }
}
