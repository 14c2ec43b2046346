/*
 * Pins the byte layout of the packet protocols both ways: requests are encoded to hex text, and
 * handwritten replies are decoded and compared by error code and string list. Several protocols
 * judge a reply against the tag, sequence number or opcode of their last request, so those tests
 * encode on the same object before decoding. The last test covers the choice of protocol.
 */
#include "phonelink/protocols/ETMProtocol.h"
#include "phonelink/protocols/R4VProtocol.h"
#include "phonelink/protocols/VANTProtocol.h"
#include "phonelink/protocols/tests/protocol_test_support.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>

using vyxtest::Bytes;
using vyxtest::Hex;

namespace
{
class PacketProtocolTest : public ::testing::Test
{
protected:
    corvana::testing::ScopedRoot m_root;
};

// Returns the encoded bytes as hex text; length starts at 0, so a failure that never sets it gives
// an empty string.
std::string Encoded(C_Protocol& protocol, int technology, WORD opcode, const std::string& payload,
                    CError* error = nullptr)
{
    std::vector<BYTE> data = Bytes(payload);
    BYTE out[64] = {};
    int length = 0;
    CError result = protocol.Encode(technology, 1, opcode, data.empty() ? nullptr : data.data(),
                                    static_cast<int>(data.size()), out, sizeof out, &length);
    if (error)
    {
        *error = result;
    }
    return Hex(out, length);
}

// The strings are compared even when an error is expected, since some decoders hand back the bytes
// that arrived along with the code.
struct DecodeCase
{
    const char* name;
    const char* reply;
    const char* code;
    CStringArray strings;
};

void ExpectDecodes(C_Protocol& protocol, const DecodeCase& c)
{
    CStringArray strings;
    CError error = protocol.Decode(Bytes(c.reply), strings);
    EXPECT_EQ(error.GetCode(), c.code) << c.name << ": " << error.Format();
    EXPECT_EQ(strings, c.strings) << c.name;
}

TEST_F(PacketProtocolTest, SciEncodesTheFrameWithItsChecksum)
{
    C_SCIProtocol sci;
    // The 16-bit checksum is the plain sum of the bytes after AA B0: 11 + 03 + 01 + 02 + 03 = 1A.
    EXPECT_EQ(Encoded(sci, 1, 0, "01 02 03"), "AA B0 11 00 00 03 01 02 03 00 1A");
    EXPECT_EQ(Encoded(sci, 0, 0, ""), "AA B0 30 00 00 00 00 30");
    EXPECT_EQ(Encoded(sci, 3, 0, ""), "AA B0 00 02 00 00 00 02");
    // The frame takes 6 + 3 + 2 = 11 bytes, one more than fits.
    BYTE small[10];
    int length = 0;
    BYTE payload[3] = {1, 2, 3};
    EXPECT_EQ(sci.Encode(1, 1, 0, payload, 3, small, sizeof small, &length).GetCode(), "15000");
    EXPECT_EQ(sci.Encode(1, 1, 0, payload, 3, nullptr, 64, &length).GetCode(), "15000");
}

TEST_F(PacketProtocolTest, SciDecodesItsReplies)
{
    // A data reply may omit its checksum, but one that is present must match: 01 + 7F = 80. Type
    // F0 counts as success with no strings.
    const DecodeCase cases[] = {
        {"ack", "AA B0 00 00 00 00", "0", {"TWB_ACK"}},
        {"status ok", "AA B1 00 00 00 00", "0", {"ACK"}},
        {"status error", "AA B1 00 03 00 00", "3", {}},
        {"data", "AA B2 00 00 00 02 12 34", "0", {"RESP_ACK", "12", "34"}},
        {"data with checksum", "AA B2 00 00 00 01 7F 00 80", "0", {"RESP_ACK", "7F"}},
        {"bad checksum", "AA B2 00 00 00 01 7F 00 81", "2", {}},
        {"length beyond data", "AA B2 00 00 00 05 12 34", "9000", {}},
        {"five bytes", "AA B1 00 00 00", "9000", {}},
        {"ignored type", "AA F0 00 00 00 00", "0", {}},
    };
    for (const DecodeCase& c : cases)
    {
        C_SCIProtocol sci;
        ExpectDecodes(sci, c);
    }
    C_SCIProtocol sci;
    EXPECT_EQ(sci.GetErrorText(8), "FRAMING TIMEOUT ERROR");
    EXPECT_EQ(sci.GetErrorText(77), "CRITICAL ERROR - ERROR CODE NOT FOUND");
}

TEST_F(PacketProtocolTest, CdmaSciDecodesItsReplies)
{
    // Four bytes suffice for an error status, read big-endian as 0x0100 = 256, while a zero status
    // needs the length behind it too.
    const DecodeCase cases[] = {
        {"two-byte ack", "AA B0", "0", {"TWB_ACK"}},
        {"status ok", "AA B1 00 00 00 00", "0", {"ACK"}},
        {"status ok with data", "AA B1 00 00 00 01 55", "0", {"RESP_ACK", "55"}},
        {"status error", "AA B1 01 00", "256", {}},
        {"four-byte status ok", "AA B1 00 00", "10000", {}},
        {"data cut short", "AA B2 00 00 00 03 01 02", "10000", {"RESP_ACK", "01", "02"}},
        {"illegal type", "AA C4 00 00 00 00", "8000", {}},
        {"ignored type", "AA FE", "0", {}},
        {"one byte", "AA", "10000", {}},
    };
    for (const DecodeCase& c : cases)
    {
        C_CDMA_SCIProtocol cdma;
        ExpectDecodes(cdma, c);
    }
    C_CDMA_SCIProtocol cdma;
    EXPECT_EQ(cdma.GetErrorText(256), "ERROR IN VOPT DATA");
    EXPECT_EQ(cdma.GetErrorText(9), "CRITICAL ERROR - ERROR CODE NOT FOUND");
}

TEST_F(PacketProtocolTest, LegacyPlatformHeaderCarriesTagAndOpcode)
{
    C_R4V_Protocol r4v;
    r4v.SetNextTag(0xABC);
    EXPECT_EQ(Encoded(r4v, 0, 0x123, "11 22"), "0A BC 01 23 00 02 00 00 11 22");
    C_R4V_Util util;
    // Flag, 12-bit field, 4-bit status, 12-bit field: at their maximum they leave bits 28 to 30
    // clear, and setting status 0 may change only bits 12 to 15.
    util.Pack(1, 0xFFF, 0xF, 0xFFF);
    EXPECT_EQ(util.GetHeader(), 0x8FFFFFFFu);
    util.SetStatus(0);
    EXPECT_EQ(util.GetHeader(), 0x8FFF0FFFu);
}

TEST_F(PacketProtocolTest, LegacyPlatformDecodesRepliesToItsTag)
{
    // In 8A BC 80 00 the top bit marks a reply, ABC is the tag and 8 the status. A stated length
    // of 1 with two bytes behind the header is refused.
    const DecodeCase cases[] = {
        {"data", "8A BC 80 00 00 02 00 00 01 02", "0", {"RESP_ACK", "01", "02"}},
        {"length one short", "8A BC 80 00 00 01 00 00 01 02", "9000", {}},
        {"status 0", "8A BC 00 00 00 00 00 00", "3000", {}},
        {"status 6", "8A BC 60 00 00 00", "0", {"RESP_ACK"}},
        {"status 9", "8A BC 90 00 00 00", "0", {}},
        {"other tag", "8A BD 80 00 00 00 00 00", "0", {"ACK"}},
        {"not a reply", "0A BC 80 00 00 00 00 00", "0", {}},
        {"five bytes", "8A BC 80 00 00", "9000", {}},
    };
    for (const DecodeCase& c : cases)
    {
        C_R4V_Protocol r4v;
        r4v.SetNextTag(0xABC);
        // Uses up tag ABC, making it the one the replies must carry.
        Encoded(r4v, 0, 0x27, "");
        ExpectDecodes(r4v, c);
    }
    C_R4V_Util util;
    EXPECT_EQ(util.GetStatusText(0), "INVALID DATA LENGTH FOR COMMAND");
    EXPECT_EQ(util.GetStatusText(6), "CRITICAL ERROR - ERROR CODE NOT FOUND");
}

TEST_F(PacketProtocolTest, LegacyPlatformInsideSciFrames)
{
    C_R4V_SCIProtocol wrapped;
    wrapped.Packets().SetNextTag(0x001);
    // The outer length counts the 8 inner bytes, and the checksum spans both layers: 30 + 08 + 01
    // + 27 = 60.
    EXPECT_EQ(Encoded(wrapped, 0, 0x027, ""), "AA B0 30 00 00 08 00 01 00 27 00 00 00 00 00 60");

    // F0 is a success for plain SCI, but here it gives 10000 because no inner packet came out.
    const DecodeCase cases[] = {
        {"transport ack", "AA B0 00 00 00 00", "0", {"TWB_ACK"}},
        {"wrapped data", "AA B2 00 00 00 09 80 01 80 00 00 01 00 00 5A", "0", {"RESP_ACK", "5A"}},
        {"nothing inside", "AA F0 00 00 00 00", "10000", {}},
        {"short sci", "AA B2", "9000", {}},
    };
    for (const DecodeCase& c : cases)
    {
        C_R4V_SCIProtocol protocol;
        protocol.Packets().SetNextTag(0x001);
        Encoded(protocol, 0, 0x027, "");
        ExpectDecodes(protocol, c);
    }
}

TEST_F(PacketProtocolTest, LinuxJavaSequenceRunsAndWraps)
{
    C_VANT_Protocol vant;
    EXPECT_EQ(Encoded(vant, 0, 0x0C2E, "AB"), "00 00 0C 2E 00 00 00 00 00 00 00 01 AB");
    // The first request took sequence 0, so these take 1 to 255.
    for (int i = 1; i < 256; ++i)
    {
        Encoded(vant, 0, 1, "");
    }
    EXPECT_EQ(vant.GetLastSequence(), 255);
    Encoded(vant, 0, 1, "");
    EXPECT_EQ(vant.GetLastSequence(), 0);
}

TEST_F(PacketProtocolTest, LinuxJavaDecodesReplies)
{
    // Bytes that did arrive are listed even when the length promises more. FF FF FF FF also tests
    // the arithmetic: 12 + FFFFFFFF wraps to 11 in 32 bits, which would look shorter than the 13
    // bytes received.
    const DecodeCase cases[] = {
        {"error string",
         "84 00 00 00 00 85 00 00 00 00 00 02 4F 4B",
         "3018",
         {"RESP_ACK", "4F", "4B"}},
        {"empty data", "80 00 00 00 00 08 00 00 00 00 00 00", "0", {"RESP_ACK"}},
        {"status 3", "80 00 00 00 00 03 00 00 00 00 00 00", "3003", {}},
        {"eleven bytes", "80 00 00 00 00 08 00 00 00 00 00", "9000", {}},
        {"data cut short", "80 00 00 00 00 06 00 00 00 00 00 03 01", "9000", {"RESP_ACK", "01"}},
        {"huge length", "80 00 00 00 00 08 00 00 FF FF FF FF 01", "9000", {"RESP_ACK", "01"}},
        {"other sequence", "80 07 00 00 00 08 00 00 00 00 00 00", "0", {"ACK"}},
    };
    for (const DecodeCase& c : cases)
    {
        C_VANT_Protocol vant;
        Encoded(vant, 0, 1, "");
        ExpectDecodes(vant, c);
    }
    C_VANT_Util util;
    EXPECT_EQ(util.GetStatusText(3), "COMMAND NOT SUPPORTED FOR CURRENT MODE");
    EXPECT_EQ(util.GetStatusText(17), "JY OPEN MUX CHANNEL FAILED");
}

TEST_F(PacketProtocolTest, EtmEncodesStuffedFrames)
{
    C_ETM_Protocol etm;
    // The checksum XORs the unstuffed bytes after 02 14, here 01 ^ 68 = 69; stuffing then puts 10
    // before a 02 or 10 inside the frame.
    EXPECT_EQ(Encoded(etm, 0, 0x68, ""), "02 14 01 68 69 02");
    EXPECT_EQ(Encoded(etm, 0, 0x10, "").substr(0, 14), "02 14 01 10 10");
    // 0x01 ^ 0x03 = 0x02: the checksum itself is stuffed.
    EXPECT_EQ(Encoded(etm, 0, 0x03, ""), "02 14 01 03 10 02 02");
    // The mailbox changes the third byte to 11, so the checksum is 11 ^ 01 ^ 02 ^ 10 = 02.
    etm.SelectMailbox("DTEST");
    EXPECT_EQ(Encoded(etm, 0, 0x01, "02 10"), "02 14 11 01 10 02 10 10 10 02 02");
    CError error;
    BYTE out[16];
    int length = 0;
    BYTE one = 1;
    // A pointer with size 0 is refused, and so is a 4-byte buffer, as even an empty request takes
    // six.
    EXPECT_EQ(etm.Encode(0, 1, 1, &one, 0, out, sizeof out, &length).GetCode(), "7003");
    EXPECT_EQ(etm.Encode(0, 1, 1, nullptr, 0, out, 4, &length).GetCode(), "7003");
}

TEST_F(PacketProtocolTest, EtmDecodesOnlyWholeCheckedFrames)
{
    // A nonzero status is added to 14000, so 3E gives 14062. In the bad escape row 28 is the right
    // checksum for a 41 (69 ^ 41), so the escape alone causes the refusal.
    const DecodeCase cases[] = {
        {"data", "02 14 01 00 68 AB CD 0F 02", "0", {"RESP_ACK", "AB", "CD"}},
        {"stuffed data", "02 14 01 00 68 10 02 6B 02", "0", {"RESP_ACK", "02"}},
        {"status 62", "02 14 01 3E 68 57 02", "14062", {}},
        {"status 70", "02 14 01 46 68 2F 02", "14070", {}},
        {"status C1", "02 14 01 C1 68 A8 02", "14193", {}},
        {"three bytes", "02 14 01", "4", {}},
        {"bad checksum", "02 14 01 00 68 AB CD 0E 02", "4", {}},
        {"bad escape", "02 14 01 00 68 10 41 28 02", "4", {}},
        {"no closing byte", "02 14 01 00 68 69", "4", {}},
    };
    for (const DecodeCase& c : cases)
    {
        C_ETM_Protocol etm;
        ExpectDecodes(etm, c);
    }
    C_ETM_Protocol etm;
    EXPECT_EQ(etm.GetStatusText(1), "Previously started operation has finished.");
    EXPECT_EQ(etm.GetStatusText(0), "ETM invalid error id");
}

TEST_F(PacketProtocolTest, EtmFindsTheReplyToTheLastRequest)
{
    C_ETM_Protocol etm;
    Encoded(etm, 0, 0x68, "");
    // Noise, a valid frame for opcode 67, the wanted one and a trailing byte; the match ends up at
    // the front with length cut to it.
    std::vector<BYTE> buffer = Bytes("55 02 14 01 00 67 66 02 02 14 01 00 68 69 02 77");
    DWORD length = static_cast<DWORD>(buffer.size());
    ASSERT_TRUE(etm.FindFrame(buffer.data(), &length));
    EXPECT_EQ(Hex(buffer.data(), length), "02 14 01 00 68 69 02");

    // The opcode fits but the mailbox is 11, not 01; a miss leaves length alone.
    std::vector<BYTE> foreign = Bytes("02 14 11 00 68 79 02");
    length = static_cast<DWORD>(foreign.size());
    EXPECT_FALSE(etm.FindFrame(foreign.data(), &length));
    EXPECT_EQ(length, foreign.size());
}

TEST_F(PacketProtocolTest, ProtocolChoiceFollowsIdAndTechnology)
{
    // Id 0 chooses by technology and knows 0 to 3, while id 3 accepts even 9. An unknown
    // technology gives 7000 and an unknown id 7001.
    struct Case
    {
        int id;
        int technology;
        const char* code;
    } cases[] = {{0, 0, "0"}, {0, 1, "0"}, {0, 2, "0"}, {0, 3, "0"},   {0, 4, "7000"},
                 {3, 9, "0"}, {5, 0, "0"}, {6, 2, "0"}, {1, 0, "7001"}};
    for (const Case& c : cases)
    {
        CError error;
        auto protocol = CreatePacketProtocol(c.id, c.technology, error);
        EXPECT_EQ(error.GetCode(), c.code) << c.id << "/" << c.technology;
        EXPECT_EQ(protocol != nullptr, std::string(c.code) == "0");
    }
    CError error;
    EXPECT_NE(dynamic_cast<C_R4V_SCIProtocol*>(CreatePacketProtocol(0, 0, error).get()), nullptr);
    EXPECT_NE(dynamic_cast<C_CDMA_SCIProtocol*>(CreatePacketProtocol(0, 3, error).get()), nullptr);
    EXPECT_NE(dynamic_cast<C_ETM_Protocol*>(CreatePacketProtocol(6, 0, error).get()), nullptr);

    C_Protocol base;
    CStringArray strings;
    int length = -1;
    EXPECT_TRUE(base.Encode(0, 1, 0, nullptr, 0, nullptr, 0, &length).IsSuccess());
    EXPECT_EQ(length, -1);
    EXPECT_TRUE(base.Decode(Bytes("01"), strings).IsSuccess());
    EXPECT_TRUE(strings.empty());
}
} // namespace
