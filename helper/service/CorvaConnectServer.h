#pragma once

// The service's end of the agent link: listens on the loopback address,
// takes one agent connection at a time, answers its handshake, hands the
// frames it sends to the run loop as WM_AGENT thread messages and sends it
// the phone and sharing frames. It also starts the tray agent.
//
// Guarantees: only a peer whose socket belongs to the user the service runs
// as is taken (the owner of the peer's loopback socket, as the kernel lists
// it); nothing is sent to a connection before its valid handshake; every
// frame read or written runs whole under the connection lock, and no wait
// but a frame's own 1000 ms gaps happens under it; a send that fails or
// times out closes the connection, posts WM_AGENT_DISCONNECTED and answers
// false. Frames for a missing agent are dropped, never queued.

#include "helper/common/AsyncSocket.h"
#include "helper/common/Singleton.h"
#include "helper/service/AgentFrames.h"
#include "platform/base/wintypes.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class INewMessageListener
{
public:
    virtual void OnNewMessage() = 0;

protected:
    ~INewMessageListener() = default;
};

// Owns the agent connection's socket.
class CAsyncMessageQueue : public TCPSocketEventListener,
                           public ListenerRegistrator<INewMessageListener>
{
public:
    explicit CAsyncMessageQueue(AsyncTCPSocket* pSocket);
    virtual ~CAsyncMessageQueue();
    CAsyncMessageQueue(const CAsyncMessageQueue&) = delete;
    CAsyncMessageQueue& operator=(const CAsyncMessageQueue&) = delete;

    void OnReadReady(AsyncTCPSocket* pSocket) override;
    void OnTCPError(AsyncTCPSocket* pSocket) override;

    // Closes the socket handle and keeps the objects.
    virtual void Close();
    // One frame; throws SocketException.
    AgentServiceFrame ReceiveFrame();
    // Throws SocketException ("Send timeout exceeded", "send failed").
    void SendFrame(const AgentServiceFrame& frame);

private:
    AsyncTCPSocket* m_pSocket;
};

class CCorvaConnectServer : public TCPServerEventListener,
                            public INewMessageListener,
                            public CSingleton<CCorvaConnectServer>
{
public:
    // Messages go to the run loop's thread.
    explicit CCorvaConnectServer(DWORD dwRunLoopThreadId, unsigned short usPort = kAgentLinkPort);
    ~CCorvaConnectServer() override;

    [[nodiscard]] bool Start();
    [[nodiscard]] bool BindToPort();

    void OnAcceptReady() override;
    void OnStopped() override;
    void OnNewMessage() override;

    [[nodiscard]] bool SendMessageFrame(const AgentServiceFrame& frame);
    bool SendServiceHandshake();
    bool SendServiceExit();
    bool SendPhoneConnected(const PhoneConnectedInfo& info);
    bool SendPhoneDisconnected(const PhoneDisconnectedInfo& info);
    bool SendICSMessage(std::int32_t nCode);

    void CloseAgentConnection();
    void DropAgentConnection();
    bool StartCorvaConnectAgentProcess();

    // Signalled once per valid handshake (automatic reset).
    HANDLE GetHandshakeEvent() const { return m_hHandshakeEvent; }
    DWORD GetRunLoopThreadId() const { return m_dwRunLoopThreadId; }
    unsigned short GetPort() const { return m_usPort; }

    // The first launch's work (scheduled tasks, proxy, routing update).
    static bool SetupTasksAtFirstLaunch();
    static bool SendInstallMessage();
    static void UpdateRT();

    // Whether the connected peer's socket is owned by this process's user.
    static bool IsPeerOfSameUser(SOCKET hSocket);

private:
    bool Handshake(const AgentServiceFrame& frame);
    void PostToRunLoop(UINT nMessage, LPARAM lParam);

    DWORD m_dwRunLoopThreadId;
    unsigned short m_usPort;
    std::unique_ptr<AsyncTCPServerSocket> m_pListenSocket;
    std::recursive_mutex m_Lock;
    std::unique_ptr<CAsyncMessageQueue> m_pAgentConnection;
    // Connections that failed inside their own socket's call, kept until
    // it has returned.
    std::vector<std::unique_ptr<CAsyncMessageQueue>> m_Retired;
    bool m_bHandshaken = false;
    HANDLE m_hHandshakeEvent;
    bool m_bPoolStarted = false;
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
