// The agent link's frame codec over a real connection: the bytes on the
// wire, the length field's bounds, and how long a frame may take.

#include "helper/common/MessageQueue.h"
#include "helper/common/tests/socket_pair.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace
{
using namespace std::chrono_literals;

class FrameCodecTest : public testing::Test
{
protected:
    corvana::testing::ScopedRoot m_root{true};
};

std::string Bytes(const std::vector<char>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(FrameCodecTest, FramesGoOnTheWireAsTypeLengthAndPayloadLittleEndian)
{
    struct Row
    {
        std::int32_t type;
        std::vector<BYTE> payload;
        std::string wire;
    };
    const Row rows[] = {
        {1024,
         {'a', 0},
         std::string("\x00\x04\x00\x00\x02\x00"
                     "a\x00",
                     8)},
        {-2, {}, std::string("\xFE\xFF\xFF\xFF\x00\x00", 6)},
        {0x12345678, std::vector<BYTE>(300, 7),
         std::string("\x78\x56\x34\x12\x2C\x01", 6) + std::string(300, '\x07')},
        {1030, std::vector<BYTE>(FrameCodec::kMaxPayload, 1),
         std::string("\x06\x04\x00\x00\xFF\xFF", 6) + std::string(FrameCodec::kMaxPayload, '\x01')},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.type);
        const AgentServiceFrame frame{row.type, row.payload};
        EXPECT_EQ(Bytes(FrameCodec::Encode(frame)), row.wire);
        std::int32_t type = 0;
        std::size_t length = 0;
        FrameCodec::DecodeHeader(reinterpret_cast<const BYTE*>(row.wire.data()), type, length);
        EXPECT_EQ(type, row.type);
        EXPECT_EQ(length, row.payload.size());

        // Through a connection and back, whole.
        TcpPair pair;
        FrameCodec::Send(pair.client, frame);
        const AgentServiceFrame received = FrameCodec::Receive(pair.server, 1000);
        EXPECT_EQ(received.type, row.type);
        EXPECT_EQ(received.payload, row.payload);
    }
    // The length field holds no more.
    const AgentServiceFrame tooLong{1028, std::vector<BYTE>(FrameCodec::kMaxPayload + 1)};
    EXPECT_THROW(FrameCodec::Encode(tooLong), SocketException);
    TcpPair pair;
    EXPECT_THROW(FrameCodec::Send(pair.client, tooLong), SocketException);
}

// What the peer sends, with pauses, and whether one frame is read of it.
struct TimingCase
{
    const char* name;
    std::vector<std::pair<std::chrono::milliseconds, std::string>> pieces;
    bool bWhole;
};

class FrameTiming : public FrameCodecTest, public testing::WithParamInterface<TimingCase>
{
};

TEST_P(FrameTiming, AFrameIsReadWholeWithinItsTimeOrNotAtAll)
{
    const TimingCase& c = GetParam();
    TcpPair pair;
    std::thread peer(
        [&]
        {
            for (const auto& [pause, data] : c.pieces)
            {
                std::this_thread::sleep_for(pause);
                SendAll(pair.client, data);
            }
        });
    try
    {
        const AgentServiceFrame frame = FrameCodec::Receive(pair.server, FrameCodec::kWaitForever);
        EXPECT_TRUE(c.bWhole);
        EXPECT_EQ(frame.type, 1029);
        EXPECT_EQ(frame.payload, (std::vector<BYTE>{'a', 'b', 'c', 'd'}));
    }
    catch (const SocketException& e)
    {
        EXPECT_FALSE(c.bWhole) << e.what();
    }
    peer.join();
}

const std::string kHeader("\x05\x04\x00\x00\x04\x00", 6);

INSTANTIATE_TEST_SUITE_P(
    Pieces, FrameTiming,
    testing::Values(
        TimingCase{"whole", {{0ms, kHeader + "abcd"}}, true},
        // The first byte may take as long as the peer likes.
        TimingCase{"late", {{1300ms, kHeader + "abcd"}}, true},
        TimingCase{"split",
                   {{0ms, kHeader.substr(0, 3)}, {200ms, kHeader.substr(3) + "ab"}, {200ms, "cd"}},
                   true},
        // A byte every 0.3 s: each gap is short, the frame is not.
        TimingCase{"trickle",
                   {{0ms, kHeader}, {300ms, "a"}, {300ms, "b"}, {300ms, "c"}, {300ms, "d"}},
                   false},
        TimingCase{"cut", {{0ms, kHeader + "ab"}, {1300ms, "cd"}}, false}),
    [](const testing::TestParamInfo<TimingCase>& info) { return std::string(info.param.name); });

TEST_F(FrameCodecTest, ASilentPeerIsWaitedForOnlyAsLongAsAsked)
{
    TcpPair pair;
    EXPECT_THROW(FrameCodec::Receive(pair.server, 100), SocketException);
    // A peer that leaves ends the wait without limit.
    pair.client.Close();
    EXPECT_THROW(FrameCodec::Receive(pair.server, FrameCodec::kWaitForever), SocketException);
}
} // namespace
