#pragma once

// The socket endpoints through which a phone (or a program standing in for
// one) reaches the core over TCP. The socket manager thread listens on the
// loopback address only, accepts each connection as a new device with a
// socket session, and drives every endpoint's receiving from one poll
// loop; a configuration thread per device enumerates it through its
// session and announces its interfaces as a USB device's.
//
// An endpoint keeps only the last payload it received; a frame whose
// announced length exceeds the receive buffer is read off the connection
// and dropped, so the frames after it stay in step. Receiving is
// serialised per endpoint (the manager thread and a reading session both
// call OnReceive). A payload that arrives in part is waited for at most
// 15 x 150 ms, on the manager thread; the other endpoints wait meanwhile.
// No start-up step of the library starts the manager thread.

#include "phonelink/core/CoreEvent.h"
#include "phonelink/core/Supervisor.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class CVYXSocketSession;

class CVYXSocket : public std::enable_shared_from_this<CVYXSocket>
{
public:
    static constexpr WORD kDefaultPort = 13001;
    static constexpr int kDataBufferSize = 4100;
    static constexpr int kRecvBufferSize = 4096;
    // How often a communication-class phone is sent its mode command
    // before the configuration gives up on it.
    static constexpr int kModeCommandTries = 5;

    explicit CVYXSocket(int socket);
    ~CVYXSocket();
    CVYXSocket(const CVYXSocket&) = delete;
    CVYXSocket& operator=(const CVYXSocket&) = delete;

    // The manager thread: 0 after a stop, 1 when it cannot listen. `port`
    // 0 takes any free port (ListeningPort says which).
    static DWORD AsyncSocketMgrThread(WORD port = kDefaultPort);
    // Asks a running manager thread to stop; 0 when asked.
    static int StopManager();
    // The port the manager listens on; 0 while it does not.
    static WORD ListeningPort();

    void OnAccept(int error);
    void OnReceive(int error);
    void OnClose(int error);
    // Moves the last payload into the buffer, at most *length bytes; the
    // count moved.
    int GetData(BYTE* buffer, int* length);
    // Sends the bytes whole within the time; the count sent.
    std::size_t Send(const BYTE* data, std::size_t length, DWORD timeoutMs);
    // Puts a communication-class phone into its test-command mode; the
    // number of times the command was sent.
    static int SendModeCommand(CVYXSocketSession& session);
    // The configuration thread of one socket device.
    static void ConfigDevice(std::shared_ptr<CVYXSocketSession> session);

    int Socket() const { return m_socket; }
    WORD m_wDeviceId = 0xFFFF;
    CVYXEvent m_hDataEvent{true, false};
    CVYXEvent m_hDisconnectEvent{true, false};
    CVYXEvent m_hConnectEvent{true, false};
    // Set once the connection is gone or the manager stops: every wait of
    // the device's threads ends on it.
    CVYXEvent m_hClosedEvent{true, false};

private:
    // Receives up to `length` bytes, waiting out a slow sender as the
    // payload retries allow; the count received.
    std::size_t ReceivePayload(BYTE* buffer, std::size_t length);
    // Ends the device's configuration thread (the manager thread only).
    void Retire();

    int m_socket;
    std::recursive_mutex m_receiveLock;
    // The header gathered so far (a header may arrive in pieces).
    BYTE m_header[4] = {};
    std::size_t m_nHeaderBytes = 0;
    int m_nDataLength = 0;
    BYTE m_dataBuffer[kDataBufferSize] = {};
    BYTE m_recvBuffer[kRecvBufferSize] = {};
    std::mutex m_sendLock;
    std::thread m_configThread;
    std::shared_ptr<CVYXThreadEnd> m_configEnd;
};
