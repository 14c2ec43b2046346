#pragma once

// The agent's end of the service link: a thread that connects to the
// service on the user's link socket (up to 5 attempts a second apart),
// makes sure the service's end of the connection belongs to the user the
// agent runs as, sends the agent handshake, checks the service's answer and
// then hands every frame it receives to the agent until the connection
// breaks (then it connects again at once) or the agent stops. A round that
// cannot connect hands the agent the sharing code 5 (the first of a run of
// failed rounds only) and the next round follows after a pause that grows
// from 2 s to at most 30 s, so an agent started before its service, or
// whose service restarted, finds it again. The agent sends nothing after
// its handshake.

#include "helper/common/MessageQueue.h"
#include "helper/service/AgentFrames.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CCorvaConnectClient
{
public:
    using FrameSink = std::function<void(const AgentServiceFrame&)>;

    CCorvaConnectClient(std::string linkPath, FrameSink sink);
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
    // The pause before the next round after that many failed rounds in a row.
    static std::chrono::milliseconds RetryPause(int nFailedRounds);

    static constexpr std::chrono::milliseconds kFirstRetryPause{2000};
    static constexpr std::chrono::milliseconds kLongestRetryPause{30000};

private:
    using CMessageQueue = MessageQueue<TCPSocket>;

    void Run();
    bool Connect();
    void HandleServiceMessages();
    void CleanupConnection();
    // False when the stop came first.
    bool PauseUnlessStopped(std::chrono::milliseconds pause);

    std::string m_linkPath;
    FrameSink m_Sink;
    std::mutex m_Lock; // guards m_pQueue
    std::unique_ptr<CMessageQueue> m_pQueue;
    std::atomic<bool> m_bStop{false};
    std::mutex m_StopLock;
    std::condition_variable m_StopWake;
    std::thread m_Thread;
};
