/*
 * Tests how the transports wrap requests, poll for a waiting reply and then fetch it, over a core
 * whose write and read hooks SetUp replaces. Calls are logged in m_calls in order, and reads are
 * answered from the front of m_replies. Poll has to come before ReadQueued, because it learns what
 * there is to fetch or already reads it.
 */
#include "phonelink/protocols/ETMProtocol.h"
#include "phonelink/protocols/SCIProtocol.h"
#include "phonelink/protocols/Transport.h"
#include "phonelink/protocols/tests/fake_core.h"
#include "phonelink/protocols/tests/protocol_test_support.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>

using vyxtest::Bytes;
using vyxtest::Hex;

namespace
{
struct Call
{
    bool write;
    int pipe;
    std::vector<BYTE> bytes;
};

class TransportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_core.writeData = [this](WORD, int, int pipe, const void* data, DWORD* length, DWORD)
        {
            auto* bytes = static_cast<const BYTE*>(data);
            m_calls.push_back({true, pipe, std::vector<BYTE>(bytes, bytes + *length)});
            return 0;
        };
        m_core.readData = [this](WORD, int, int pipe, void* data, DWORD* length, DWORD)
        {
            auto* bytes = static_cast<BYTE*>(data);
            // A control read hands its eight-byte USB setup over in the same buffer, so it is
            // logged before the reply overwrites it.
            m_calls.push_back(
                {false, pipe, std::vector<BYTE>(bytes, bytes + std::min<DWORD>(*length, 8))});
            // An empty script acts as a failed read: no bytes and system error 63.
            if (m_replies.empty())
            {
                *length = 0;
                return 63;
            }
            std::vector<BYTE> reply = m_replies.front();
            m_replies.erase(m_replies.begin());
            *length = std::min<DWORD>(*length, static_cast<DWORD>(reply.size()));
            std::memcpy(bytes, reply.data(), *length);
            return 0;
        };
    }

    corvana::testing::ScopedRoot m_root{true};
    vyxtest::FakeCore m_core{m_root.ProgramFolder().string() + "/"};
    std::vector<Call> m_calls;
    std::vector<std::vector<BYTE>> m_replies;
};

TEST_F(TransportTest, PollKeepsThreeSizesAndTotalsThem)
{
    CPollingRequest poll;
    // Byte 1 announces four sizes, but three are kept: 10 + 20 + 30 = 60 in hex, without the 40.
    std::vector<BYTE> reply = Bytes("03 04 00 10 00 20 00 30 00 40");
    EXPECT_TRUE(poll.Parse(reply.data(), static_cast<DWORD>(reply.size())));
    EXPECT_EQ(poll.GetCount(), 4);
    EXPECT_EQ(poll.GetTotalSize(), 0x60);
}

TEST_F(TransportTest, PollAnnouncingMoreThanTheReplyBufferIsRefused)
{
    CPollingRequest poll;
    // Three sizes of 65535 are too much; the next message announces two sizes but carries one;
    // 0F9D is 3997 and passes.
    std::vector<BYTE> huge = Bytes("00 03 FF FF FF FF FF FF");
    EXPECT_FALSE(poll.Parse(huge.data(), static_cast<DWORD>(huge.size())));
    std::vector<BYTE> truncated = Bytes("00 02 00 10");
    EXPECT_FALSE(poll.Parse(truncated.data(), static_cast<DWORD>(truncated.size())));
    std::vector<BYTE> fits = Bytes("00 01 0F 9D");
    EXPECT_TRUE(poll.Parse(fits.data(), static_cast<DWORD>(fits.size())));

    CVYXUSBTransport usb;
    m_replies = {huge};
    int status = -1;
    CError error = usb.Poll(1, 5, 4, &status, 8, 1000);
    EXPECT_EQ(error.GetCode(), "12001");
    // Nothing is fetched for a refused announcement.
    EXPECT_EQ(usb.ReadQueued(1, 5, 4, 8, 1000).GetCode(), "12000");
}

TEST_F(TransportTest, UsbControlRequestsCarryTheirSetups)
{
    CVYXUSBTransport usb;
    std::vector<BYTE> packet = Bytes("AB CD");
    int length = 2;
    ASSERT_TRUE(usb.Write(1, 5, 4, packet.data(), &length, 3).IsSuccess());
    EXPECT_EQ(length, 2);
    // The poll announces one record of 3 bytes. The fetched reply has a four-byte header, then a
    // two-byte length ahead of the data.
    m_replies = {Bytes("00 01 00 03"), Bytes("01 00 00 00 00 03 11 22 33")};
    int status = 0;
    ASSERT_TRUE(usb.Poll(1, 5, 4, &status, 3, 1000).IsSuccess());
    EXPECT_EQ(status, 1);
    ASSERT_TRUE(usb.ReadQueued(1, 5, 4, 3, 1000).IsSuccess());
    ASSERT_EQ(usb.GetReplyLength(1), 3);
    EXPECT_EQ(Hex(usb.GetReplyData(1), 3), "11 22 33");
    // Records count from 1; a missing one has length -1 and no data.
    EXPECT_EQ(usb.GetReplyLength(2), -1);
    EXPECT_EQ(usb.GetReplyData(0), nullptr);

    ASSERT_EQ(m_calls.size(), 3u);
    // Setup fields are little-endian: 03 00 is the last argument of Write and 02 00 the payload
    // length, which leaves out the setup, as does the length handed back.
    EXPECT_EQ(Hex(m_calls[0].bytes), "41 02 00 00 03 00 02 00 AB CD");
    EXPECT_EQ(Hex(m_calls[1].bytes), "C1 00 00 00 03 00 08 00");
    // Expected length 3 + 2 x 1 + 4 = 9.
    EXPECT_EQ(Hex(m_calls[2].bytes), "C1 01 01 00 03 00 09 00");
}

TEST_F(TransportTest, UsbBulkPipeWritesTheSetupFirst)
{
    CVYXUSBTransport usb;
    m_replies = {Bytes("00 01 00 01"), Bytes("01 00 00 00 00 01 7E")};
    int status = 0;
    ASSERT_TRUE(usb.Poll(1, 5, 2, &status, 8, 1000).IsSuccess());
    ASSERT_TRUE(usb.ReadQueued(1, 5, 2, 8, 1000).IsSuccess());
    // Each request is a write of the setup and then a read on the same pipe, so two requests make
    // four calls; the fetch asks for 1 + 2 + 4 = 7 bytes.
    ASSERT_EQ(m_calls.size(), 4u);
    EXPECT_TRUE(m_calls[0].write);
    EXPECT_EQ(m_calls[0].pipe, 2);
    EXPECT_EQ(Hex(m_calls[0].bytes), "C1 00 00 00 08 00 08 00");
    EXPECT_FALSE(m_calls[1].write);
    EXPECT_EQ(m_calls[1].pipe, 2);
    EXPECT_EQ(Hex(m_calls[2].bytes), "C1 01 01 00 08 00 07 00");
    EXPECT_EQ(usb.GetReplyLength(1), 1);
}

TEST_F(TransportTest, QueuedRecordsAreWalkedWithinWhatArrived)
{
    CQueuedDataRequest queued;
    std::vector<BYTE> none = Bytes("00 00 00 00");
    ASSERT_TRUE(queued.Accept(none.data(), 4, 4, 0));
    EXPECT_EQ(queued.GetRecordLength(1), -1);
    EXPECT_EQ(queued.GetRecordData(1), nullptr);

    // Record 2 is reached by stepping over record 1: 4 header bytes, 2 for its length and 1 of
    // data put it at offset 7.
    std::vector<BYTE> two = Bytes("02 00 00 00 00 01 AA 00 02 BB CC");
    ASSERT_TRUE(queued.Accept(two.data(), static_cast<DWORD>(two.size()), 4, 0));
    EXPECT_EQ(queued.GetRecordLength(2), 2);
    EXPECT_EQ(Hex(queued.GetRecordData(2), 2), "BB CC");

    // Accept still succeeds here. FFFF runs past the end, so the lookup refuses it; a count of 9
    // likewise yields just the one record that arrived.
    std::vector<BYTE> lying = Bytes("01 00 00 00 FF FF AA");
    ASSERT_TRUE(queued.Accept(lying.data(), static_cast<DWORD>(lying.size()), 4, 0));
    EXPECT_EQ(queued.GetRecordLength(1), -1);
    std::vector<BYTE> manyRecords = Bytes("09 00 00 00 00 01 AA");
    ASSERT_TRUE(queued.Accept(manyRecords.data(), static_cast<DWORD>(manyRecords.size()), 4, 0));
    EXPECT_EQ(queued.GetRecordLength(1), 1);
    EXPECT_EQ(queued.GetRecordLength(2), -1);
}

TEST_F(TransportTest, LinuxJavaTransportIsRawOnSocketsAndBulkPipes)
{
    CVYXVANTTransport socket(4);
    std::vector<BYTE> packet = Bytes("01 02 03");
    int length = 3;
    ASSERT_TRUE(socket.Write(1, 5, 4, packet.data(), &length, 8).IsSuccess());
    EXPECT_EQ(Hex(m_calls.back().bytes), "01 02 03");
    m_replies = {Bytes("80 00 00 00")};
    int status = 0;
    ASSERT_TRUE(socket.Poll(1, 5, 4, &status, 8, 1000).IsSuccess());
    EXPECT_EQ(status, 1);
    // Poll consumed the single scripted reply, so ReadQueued hands on the bytes it had read.
    EXPECT_TRUE(socket.ReadQueued(1, 5, 4, 8, 1000).IsSuccess());
    EXPECT_EQ(socket.GetReplyLength(1), 4);
    EXPECT_EQ(Hex(socket.GetReplyData(1), 4), "80 00 00 00");

    // With the script empty the read fails, and its 63 is kept beside the transport's own code.
    CError timeout = socket.Poll(1, 5, 4, &status, 8, 1000);
    EXPECT_EQ(timeout.GetCode(), "12001");
    EXPECT_EQ(timeout.GetSystemError(), 63);

    // Built with 1 instead of 4, the transport puts the eight-byte setup in front on the same
    // pipe.
    CVYXVANTTransport usb(1);
    ASSERT_TRUE(usb.Write(1, 5, 4, packet.data(), &length, 8).IsSuccess());
    EXPECT_EQ(Hex(m_calls.back().bytes), "41 02 00 00 08 00 03 00 01 02 03");
}

TEST_F(TransportTest, SerialSciPollReadsTheAcknowledgementThenTheReply)
{
    C_SCIProtocol sci;
    CVYXSerialTransport serial(1, &sci);
    std::vector<BYTE> packet = Bytes("AA B0 11 00 00 00 11 00");
    int length = 8;
    ASSERT_TRUE(serial.Write(1, 5, 4, packet.data(), &length, 8).IsSuccess());
    // The B1 acknowledgement comes first and is not part of the result; the B2 frame is, at 6 + 2
    // = 8 bytes.
    m_replies = {Bytes("AA B1 00 00 00 00 00 00"), Bytes("AA B2 00 00 00 02 12 34")};
    int status = 0;
    ASSERT_TRUE(serial.Poll(1, 5, 4, &status, 8, 1000).IsSuccess());
    EXPECT_EQ(status, 1);
    ASSERT_TRUE(serial.ReadQueued(1, 5, 4, 8, 1000).IsSuccess());
    ASSERT_EQ(serial.GetReplyLength(1), 8);
    EXPECT_EQ(Hex(serial.GetReplyData(1), 8), "AA B2 00 00 00 02 12 34");

    // A reply that announces more than arrived is refused, not read past.
    m_replies = {Bytes("AA B1 00 00 00 00 00 00"), Bytes("AA B2 00 00 0F A0 12 34")};
    // 0FA0 announces 4000 bytes where two arrived. Poll itself succeeds, and the refusal shows in
    // ReadQueued, with length 0.
    ASSERT_TRUE(serial.Poll(1, 5, 4, &status, 8, 1000).IsSuccess());
    EXPECT_EQ(serial.ReadQueued(1, 5, 4, 8, 1000).GetCode(), "12000");
    EXPECT_EQ(serial.GetReplyLength(1), 0);
}

TEST_F(TransportTest, SerialWriteCountsWhatWasWritten)
{
    C_SCIProtocol sci;
    CVYXSerialTransport serial(0, &sci);
    // Returns success but reports 7 of 8 bytes, so the error has to come from the count.
    m_core.writeData = [](WORD, int, int, const void*, DWORD* length, DWORD)
    {
        *length -= 1;
        return 0;
    };
    std::vector<BYTE> packet(8);
    int length = 8;
    EXPECT_EQ(serial.Write(1, 5, 4, packet.data(), &length, 8).GetCode(), "11001");
}

TEST_F(TransportTest, SerialCdmaFindsTheAcknowledgedCandidate)
{
    CVYXSerialTransport serial(3, nullptr);
    // Two noise bytes, a B0 frame and then the B1 frame that carries data: the result starts at
    // the last of these.
    m_replies = {Bytes("55 66 AA B0 00 00 00 00 AA B1 00 00 00 02 42 43")};
    int status = 0;
    ASSERT_TRUE(serial.Poll(1, 5, 4, &status, 8, 1000).IsSuccess());
    EXPECT_EQ(status, 1);
    ASSERT_TRUE(serial.ReadQueued(1, 5, 4, 8, 1000).IsSuccess());
    EXPECT_EQ(Hex(serial.GetReplyData(1), serial.GetReplyLength(1)), "AA B1 00 00 00 02 42 43");
}

TEST_F(TransportTest, SerialEtmCutsTheFrameOut)
{
    C_ETM_Protocol etm;
    BYTE request[16];
    int length = 0;
    // The frame is picked by the opcode of the protocol's last request, so 68 is encoded before
    // polling.
    etm.Encode(0, 1, 0x68, nullptr, 0, request, sizeof request, &length);
    CVYXSerialTransport serial(2, &etm);
    m_replies = {Bytes("33 02 14 01 00 68 55 3C 02")};
    int status = 0;
    ASSERT_TRUE(serial.Poll(1, 5, 4, &status, 8, 1000).IsSuccess());
    EXPECT_EQ(status, 1);
    ASSERT_TRUE(serial.ReadQueued(1, 5, 4, 8, 1000).IsSuccess());
    EXPECT_EQ(Hex(serial.GetReplyData(1), serial.GetReplyLength(1)), "02 14 01 00 68 55 3C 02");

    CVYXSerialTransport unknown(7, &etm);
    // Kind 7 is refused with system error 46 even though a reply is waiting.
    m_replies = {Bytes("00")};
    EXPECT_EQ(unknown.Poll(1, 5, 4, &status, 8, 1000).GetSystemError(), 46);
}
} // namespace
