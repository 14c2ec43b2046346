/*
 * Builds, sends and reads the frames of the agent link. Encode and DecodeHeader mirror each
 * other's byte layout, so a change to one needs the same change in the other. Send pushes an
 * encoded frame out in as many pieces as the socket takes, and Receive reads the header first
 * because it alone tells how much payload follows.
 */
#include "helper/common/MessageQueue.h"

#include "helper/common/EventPool.h"

#include <algorithm>
#include <chrono>

namespace FrameCodec
{
std::vector<char> Encode(const AgentServiceFrame& frame)
{
    const std::size_t nLength = frame.payload.size();
    if (nLength > kMaxPayload)
    {
        throw SocketException("frame too long");
    }
    std::vector<char> bytes(kHeaderSize + nLength);
    const auto type = static_cast<std::uint32_t>(frame.type);
    for (int i = 0; i < 4; ++i)
    {
        // The lowest byte goes first on any host: type 258 (0x102) becomes 02 01 00 00, and a
        // length of 300 (0x12C) becomes 2C 01 below.
        bytes[i] = static_cast<char>(type >> (8 * i));
    }
    bytes[4] = static_cast<char>(nLength);
    bytes[5] = static_cast<char>(nLength >> 8);
    std::copy(frame.payload.begin(), frame.payload.end(), bytes.begin() + kHeaderSize);
    return bytes;
}

void DecodeHeader(const BYTE* header, std::int32_t& type, std::size_t& length)
{
    // The top byte is widened to unsigned before the shift, since a byte of 0x80 or more would
    // otherwise reach the sign bit of an int. FF FF FF FF gives -1.
    type = static_cast<std::int32_t>(header[0] | header[1] << 8 | header[2] << 16 |
                                     static_cast<std::uint32_t>(header[3]) << 24);
    length = static_cast<std::size_t>(header[4] | header[5] << 8);
}

void Send(TCPSocket& socket, const AgentServiceFrame& frame)
{
    const std::vector<char> bytes = Encode(frame);
    std::size_t nSent = 0;
    while (nSent < bytes.size())
    {
        bool bWritable = false;
        if (!EventPool::WaitSocketsActivity(socket.GetHandle(), nullptr, &bWritable, nullptr,
                                            kSendWaitMs) ||
            !bWritable)
        {
            throw SocketException("Send timeout exceeded");
        }
        // In, n is the number of bytes left; out, it is the number taken, or -1 on failure. It is
        // tested before the cast, which would turn -1 into a huge count.
        int n = static_cast<int>(bytes.size() - nSent);
        socket.send(bytes.data() + nSent, n);
        if (n < 0)
        {
            throw SocketException("send failed");
        }
        nSent += static_cast<std::size_t>(n);
    }
}

AgentServiceFrame Receive(TCPSocket& socket, int nFirstByteMs)
{
    if (!socket.WaitReadable(nFirstByteMs))
    {
        throw SocketException("Recv unexpected timeout exceeded");
    }
    // One bound for the whole frame: a peer that trickles its bytes holds
    // the link no longer than a frame may take.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFrameMs);
    BYTE header[kHeaderSize];
    int nCount = static_cast<int>(kHeaderSize);
    socket.ReceiveExact(reinterpret_cast<char*>(header), nCount, deadline);
    AgentServiceFrame frame;
    std::size_t nLength = 0;
    DecodeHeader(header, frame.type, nLength);
    // Two length bytes cannot exceed 65535, so the peer cannot make this allocation larger than
    // that.
    frame.payload.resize(nLength);
    if (nLength > 0)
    {
        nCount = static_cast<int>(nLength);
        socket.ReceiveExact(reinterpret_cast<char*>(frame.payload.data()), nCount, deadline);
    }
    return frame;
}
} // namespace FrameCodec
