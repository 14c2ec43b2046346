#pragma once

// The agent's end of the service link: a thread that connects to the
// service on 127.0.0.1 (up to 5 attempts a second apart), makes sure the
// service's end of the connection belongs to the user the agent runs as,
// sends the agent handshake, checks the service's answer and then hands
// every frame it receives to the agent until the connection breaks (then
// it connects again) or the agent stops. A round that cannot connect ends
// the thread after handing the agent the sharing code 5. The agent sends
// nothing after its handshake.

#include "helper/common/Socket.h"
#include "helper/service/AgentFrames.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CCorvaConnectClient
{
public:
    using FrameSink = std::function<void(const AgentServiceFrame&)>;

    CCorvaConnectClient(unsigned short usPort, FrameSink sink);
    ~CCorvaConnectClient();
    CCorvaConnectClient(const CCorvaConnectClient&) = delete;
    CCorvaConnectClient& operator=(const CCorvaConnectClient&) = delete;

    // Starts the client thread once.
    void Start();
    // Sets the stop mark and closes the socket; waits for the thread.
    void Stop();
    // Closes the current connection from any thread (a blocked receive ends).
    void Disconnect();

    static bool IsServiceHandshake(const AgentServiceFrame& frame);
    // Whether the peer's end of the connected socket is owned by this user.
    static bool IsPeerOfSameUser(SOCKET hSocket);

private:
    void Run();
    void Connect();
    void HandleServiceMessages();
    void CleanupConnection();
    void SendFrame(const AgentServiceFrame& frame);
    AgentServiceFrame ReceiveFrame();

    unsigned short m_usPort;
    FrameSink m_Sink;
    std::mutex m_Lock; // guards m_pSocket
    std::unique_ptr<TCPSocket> m_pSocket;
    std::atomic<bool> m_bStop{false};
    std::thread m_Thread;
};
