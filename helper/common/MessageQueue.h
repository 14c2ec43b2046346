#pragma once

// The agent link's frames, one codec for both of its ends: a signed 32-bit
// type, an unsigned 16-bit payload length and the payload, all
// little-endian, so a payload is at most 65535 bytes. A MessageQueue owns
// the socket of one connection and reads and writes whole frames on it.
//
// Guarantees: a frame is written whole or the send throws (each wait for
// room at most 1000 ms); a frame is read whole within 1000 ms of its first
// byte, however its bytes trickle in, or the receive throws; a payload
// longer than the length field is never built. Limits: one reader and one
// writer at a time; the caller serialises them.

#include "helper/common/Socket.h"
#include "platform/base/wintypes.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

struct AgentServiceFrame
{
    std::int32_t type = 0;
    std::vector<BYTE> payload;

    template <class Record>
    static AgentServiceFrame Of(std::int32_t type, const Record& record)
    {
        AgentServiceFrame frame{type, std::vector<BYTE>(sizeof record)};
        std::memcpy(frame.payload.data(), &record, sizeof record);
        return frame;
    }
};

namespace FrameCodec
{
constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kMaxPayload = 0xFFFF;
// The whole frame after its first byte, and each wait for room to send.
constexpr int kFrameMs = 1000;
constexpr int kSendWaitMs = 1000;
// Without limit: the first byte waits as long as the peer is silent.
constexpr int kWaitForever = -1;

// The frame's bytes; throws "frame too long" past kMaxPayload.
std::vector<char> Encode(const AgentServiceFrame& frame);
// The type and the payload's length of a header's six bytes.
void DecodeHeader(const BYTE* header, std::int32_t& type, std::size_t& length);

// Throws SocketException ("Send timeout exceeded", "send failed").
void Send(TCPSocket& socket, const AgentServiceFrame& frame);
// Waits up to nFirstByteMs (kWaitForever) for the frame to begin, then
// reads it whole within kFrameMs. Throws SocketException
// ("Recv unexpected timeout exceeded", "connection closed by peer", ...).
AgentServiceFrame Receive(TCPSocket& socket, int nFirstByteMs);
} // namespace FrameCodec

template <class TSocket>
class MessageQueue
{
public:
    explicit MessageQueue(std::unique_ptr<TSocket> pSocket) : m_pSocket(std::move(pSocket)) {}
    virtual ~MessageQueue() = default;
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // Closes the socket and keeps the objects; safe from another thread
    // than the one receiving.
    virtual void Close() { m_pSocket->Close(); }
    void SendFrame(const AgentServiceFrame& frame) { FrameCodec::Send(*m_pSocket, frame); }
    AgentServiceFrame ReceiveFrame(int nFirstByteMs)
    {
        return FrameCodec::Receive(*m_pSocket, nFirstByteMs);
    }
    TSocket& GetSocket() const { return *m_pSocket; }

protected:
    std::unique_ptr<TSocket> m_pSocket;
};
