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
// and dropped, so the frames after it stay in step. Receiving never waits:
// each call takes what the connection holds and keeps a header or payload
// that came in part for the next call, so one slow phone holds up no other.
// A payload that stops short is delivered as far as it came once
// 15 x 150 ms have passed since its header (the manager thread wakes for
// it). Receiving is serialised per endpoint (the manager thread and a
// reading session both call OnReceive). The manager takes at most
// kMaxDevices phones at once and refuses further connections. No start-up
// step of the library starts the manager thread.

#include "phonelink/core/CoreEvent.h"
#include "phonelink/core/Supervisor.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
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
    // The socket devices' ids (5000 to 5015), and the one device beyond
    // them, which has none (0xFFFF); each device has a thread of its own.
    static constexpr WORD kFirstDeviceId = 5000;
    static constexpr WORD kDeviceIds = 16;
    static constexpr std::size_t kMaxDevices = kDeviceIds + 1;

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
    // Takes what the connection holds without waiting (see above).
    void OnReceive(int error);
    // When a payload that came in part is given up on; nothing while none is.
    std::optional<std::chrono::steady_clock::time_point> PayloadDeadline();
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
    // Under m_receiveLock: reads the rest of a header; true when it is
    // whole and announces a payload.
    bool ReceiveHeader();
    // Under m_receiveLock: reads what has come of the payload, and hands it
    // on once it is whole or given up on.
    void ReceivePayload();
    void FinishPayload();
    // Ends the device's configuration thread (the manager thread only).
    void Retire();

    int m_socket;
    std::recursive_mutex m_receiveLock;
    // The header gathered so far (a header may arrive in pieces).
    BYTE m_header[4] = {};
    std::size_t m_nHeaderBytes = 0;
    // The payload being received: its announced length, what has come,
    // whether it is only read off (too long), when it is given up on.
    std::size_t m_nPayloadLength = 0;
    std::size_t m_nPayloadReceived = 0;
    bool m_bDropping = false;
    std::chrono::steady_clock::time_point m_payloadDeadline;
    int m_nDataLength = 0;
    BYTE m_dataBuffer[kDataBufferSize] = {};
    BYTE m_recvBuffer[kRecvBufferSize] = {};
    std::mutex m_sendLock;
    std::thread m_configThread;
    std::shared_ptr<CVYXThreadEnd> m_configEnd;
};
