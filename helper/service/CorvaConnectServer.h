#pragma once

// The service's end of the agent link: listens on the user's link socket,
// answers the handshake of each connection, keeps the one that handshook
// last as the agent's link, hands the frames it sends to the run loop as
// WM_AGENT thread messages and sends it the phone and sharing frames. It
// also starts the tray agent.
//
// Guarantees: only a peer of the user the service runs as is taken (its
// credentials, platform/net/peer_owner), and a refused peer leaves the
// current agent's link as it was; a connection replaces the agent's link
// only once its valid handshake has been answered: until then it waits
// apart (the latest kMostPending; one older than kHandshakeTime goes at
// the next connection), so a probe, a second service looking for a live
// socket or a peer that sends nothing or garbage never cuts the agent
// off; a burst of connections waits in a listen queue of SOMAXCONN; nothing is sent to a connection
// before its valid handshake; every frame read or written on the agent's
// link runs whole under the connection lock, and no wait but a frame's own
// 1000 ms happens under it, nor any read of a waiting connection; the
// agent's settling pause after a handshake holds up neither accepting nor
// reading; a send that fails or times out closes the connection, posts
// WM_AGENT_DISCONNECTED and answers false. Frames for a missing agent are
// dropped, never queued. The agent is started only where the session has
// a display (SessionDisplay.h); until then a thread of the server asks
// again every kDisplayWaitMs, and starts it once there is one, unless the
// session's autostart entry has started it meanwhile.

#include "helper/common/AsyncSocket.h"
#include "helper/common/MessageQueue.h"
#include "helper/service/AgentFrames.h"
#include "helper/service/HandshakeSettle.h"
#include "lib/helperbase/Singleton.h"
#include "platform/base/wintypes.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CAsyncMessageQueue;

// Told which connection has a frame (or its close) to read.
class INewMessageListener
{
public:
    virtual void OnNewMessage(CAsyncMessageQueue* pQueue) = 0;

protected:
    ~INewMessageListener() = default;
};

// Owns the agent connection's socket.
class CAsyncMessageQueue : public MessageQueue<AsyncTCPSocket>,
                           public TCPSocketEventListener,
                           public ListenerRegistrator<INewMessageListener>
{
public:
    explicit CAsyncMessageQueue(std::unique_ptr<AsyncTCPSocket> pSocket);
    ~CAsyncMessageQueue() override;

    void OnReadReady(AsyncTCPSocket* pSocket) override;
    void OnTCPError(AsyncTCPSocket* pSocket) override;
};

class CCorvaConnectServer : public TCPServerEventListener,
                            public INewMessageListener,
                            public CSingleton<CCorvaConnectServer>
{
public:
    // Messages go to the run loop's thread; the link socket is the user's
    // unless a test gives its own.
    explicit CCorvaConnectServer(DWORD dwRunLoopThreadId, std::string linkPath = AgentLinkPath());
    ~CCorvaConnectServer() override;

    [[nodiscard]] bool Start();
    // Binds the link socket (the design's port).
    [[nodiscard]] bool BindToPort();

    void OnAcceptReady() override;
    void OnStopped() override;
    void OnNewMessage(CAsyncMessageQueue* pQueue) override;

    [[nodiscard]] bool SendMessageFrame(const AgentServiceFrame& frame);
    bool SendServiceHandshake();
    bool SendServiceExit();
    bool SendPhoneConnected(const PhoneConnectedInfo& info);
    bool SendPhoneDisconnected(const PhoneDisconnectedInfo& info);
    bool SendICSMessage(std::int32_t nCode);

    void CloseAgentConnection();
    void DropAgentConnection();
    // Starts the agent after the start delay, unless one runs or the
    // service is told to stop before (ServiceStopEvent).
    bool StartCorvaConnectAgentProcess();
    void SetAgentStartDelay(DWORD dwDelayMs) { m_dwAgentStartDelayMs = dwDelayMs; }

    // Signalled once per valid handshake (automatic reset), the settling
    // time after it.
    HANDLE GetHandshakeEvent() const { return m_hHandshakeEvent; }
    DWORD GetRunLoopThreadId() const { return m_dwRunLoopThreadId; }
    const std::string& GetLinkPath() const { return m_linkPath; }

    // The first launch's work (scheduled tasks, proxy, routing update).
    static bool SetupTasksAtFirstLaunch();
    static bool SendInstallMessage();
    static void UpdateRT();

    static constexpr DWORD kHandshakeSettleMs = 500;
    // Connections that have not handshaken yet: how many wait at once, and
    // how long each may take (the agent's own wait for the answer).
    static constexpr std::size_t kMostPending = 8;
    static constexpr std::chrono::milliseconds kHandshakeTime{10000};
    static constexpr DWORD kDisplayWaitMs = 2000;

private:
    struct PendingConnection
    {
        std::unique_ptr<CAsyncMessageQueue> pQueue;
        std::chrono::steady_clock::time_point deadline;
    };

    static bool IsAgentHandshake(const AgentServiceFrame& frame);
    bool Handshake(const AgentServiceFrame& frame);
    void OnPendingMessage(std::vector<PendingConnection>::iterator pending);
    // Closes a connection whose own call may be on the stack; it is deleted
    // later (m_Retired).
    void Retire(std::unique_ptr<CAsyncMessageQueue> pQueue);

    // Whether the agent runs already (the user's own processes only).
    static bool IsAgentRunning();
    // Starts the agent with the session's environment; false while there
    // is no display.
    bool StartAgentInSession();
    void WaitForDisplay();
    void PostToRunLoop(UINT nMessage, LPARAM lParam);

    DWORD m_dwRunLoopThreadId;
    std::string m_linkPath;
    std::unique_ptr<AsyncTCPServerSocket> m_pListenSocket;
    std::recursive_mutex m_Lock;
    std::unique_ptr<CAsyncMessageQueue> m_pAgentConnection;
    // Touched on the event-pool thread alone (and by the destructor once
    // the pool has stopped), outside the connection lock.
    std::vector<PendingConnection> m_Pending;
    // Connections that failed inside their own socket's call, kept until
    // it has returned.
    std::vector<std::unique_ptr<CAsyncMessageQueue>> m_Retired;
    bool m_bHandshaken = false;
    HANDLE m_hHandshakeEvent;
    // Goes before the event it signals.
    std::unique_ptr<CHandshakeSettle> m_pSettle;
    bool m_bPoolStarted = false;
    std::mutex m_DisplayLock;
    std::thread m_DisplayWait;
    std::atomic<bool> m_bWaitingForDisplay{false};
    HANDLE m_hStopWaiting;
    DWORD m_dwAgentStartDelayMs;
};

// The registered messages the run loop forwards to the phone manager.
struct ServiceMessages
{
    UINT WM_VYX_DEVICE_ARRIVAL;
    UINT WM_VYX_MDMDEVICE_ARRIVAL;
    UINT WM_VYX_DEVICE_REMOVAL;
    UINT WM_AGENT;
    UINT WM_AGENT_DISCONNECTED;

    static const ServiceMessages& Get();
};
