/*
 * Builds replies byte by byte, runs them through CODMParser and compares the result code, the
 * packet it fills and the chip state it keeps. The fixture holds one parser and one packet; an
 * ident reply sets the chip type, and later C-block parsing and request building depend on it, so
 * those tests prime the chip first. The same parser is also checked in the other direction,
 * turning requests into bytes. The last test replays frames from a separate table and compares
 * them with the answers recorded there.
 */
#include "phonelink/protocols/ODMParser.h"
#include "phonelink/protocols/tests/independent_frames.h"
#include "phonelink/protocols/tests/protocol_test_support.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>
#include <map>

using vyxtest::Bytes;
using vyxtest::Hex;

namespace
{
std::vector<BYTE> Text(const std::string& text)
{
    return std::vector<BYTE>(text.begin(), text.end());
}

// `first` is taken by value, so it can grow here without changing the caller's vector.
std::vector<BYTE> Join(std::vector<BYTE> first, const std::vector<BYTE>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// An ident reply: marker, word, block and a tail that makes it `length` long.
std::vector<BYTE> IdentReply(std::size_t length, BYTE fill, WORD word = 0x1234)
{
    std::vector<BYTE> reply = Text(">i");
    reply.push_back(static_cast<BYTE>(word));
    reply.push_back(static_cast<BYTE>(word >> 8));
    // The marker and word take offsets 0 to 3, so this puts 16 fill bytes at offsets 4 to 19. The
    // next resize adds only the tail: a length of 28 leaves 8 bytes of 0x5A. A length below 20
    // would cut into the block instead.
    reply.resize(20, fill);
    reply.resize(length, 0x5A);
    return reply;
}

// A ">c" reply whose blocks after the marker hold their own offset's low
// byte, with the announced total written over the first two bytes.
std::vector<BYTE> CBlockReply(std::size_t afterMarker, std::size_t total)
{
    std::vector<BYTE> reply = Text(">c");
    for (std::size_t i = 0; i < afterMarker; ++i)
    {
        reply.push_back(static_cast<BYTE>(i));
    }
    // Low byte first, so a total of 1360 (0x0550) is stored as 50 05. `afterMarker` must be at
    // least 2, or these writes land past the end of the vector.
    reply[2] = static_cast<BYTE>(total);
    reply[3] = static_cast<BYTE>(total >> 8);
    return reply;
}

class ODMParserTest : public ::testing::Test
{
protected:
    // Starts from a blank packet each time, so no field can survive from an earlier reply; the
    // parser itself keeps its chip type between calls. An empty reply goes in as a null pointer
    // with length 0, since data() of an empty vector is not guaranteed to be null.
    int Parse(const std::vector<BYTE>& reply, int type)
    {
        m_packet = tagTIPacket();
        m_packet.nReceivedLength = static_cast<int>(reply.size());
        m_packet.nType = type;
        return m_parser.Parse(reply.empty() ? nullptr : reply.data(), &m_packet);
    }
    // The parser knows its chip from an ident reply first.
    void Prime(int chip)
    {
        // 36 bytes select chip 0 and 28 select chip 1. 30 matches neither and leaves the type at
        // 2, the unknown chip; that parse returns an error, so the chip type is checked here and
        // not the result.
        std::size_t length = chip == 0 ? 36 : chip == 1 ? 28 : 30;
        Parse(IdentReply(length, 1), enumTIReplyType_Ident);
        ASSERT_EQ(m_parser.GetChipType(), chip);
    }
    // Flattens the packet to one line in the format of the expected column of the independent
    // frames. Blocks are represented by their first and last byte, which is enough to show a
    // shifted or wrongly sized field. Call it only after an accepted C-block: a block length of 0
    // would make `ends` read before the block.
    std::string Summary() const
    {
        const tagTIPacket& r = m_packet;
        char text[200];
        std::snprintf(text, sizeof text, "%04X,%02X,%02X,%08X,%08X,%08X,", r.wTotalLength,
                      r.byFirst, r.bySecond, r.dwWords[0], r.dwWords[1], r.dwWords[2]);
        std::string summary = text;
        auto ends = [&](const BYTE* block, std::size_t size)
        { summary += Hex(block, 1) + Hex(block + size - 1, 1) + ","; };
        ends(r.byBlock1.data(), r.byBlock1.size());
        ends(r.byBlock2.data(), r.byBlock2.size());
        ends(r.byBlock3.data(), r.byBlock3.size());
        ends(r.byBlock4.data(), r.byBlock4.size());
        ends(r.byLongBlock.data(), r.wLongBlockLength);
        ends(r.byShortBlock.data(), r.wShortBlockLength);
        ends(r.byLast.data(), r.byLast.size());
        return summary + std::to_string(m_parser.GetMarkerFlag()) + "," +
               std::to_string(r.body.size());
    }

    // Declared ahead of the parser, so it is constructed before it and destroyed after it.
    corvana::testing::ScopedRoot m_root;
    CODMParser m_parser;
    tagTIPacket m_packet;
};

TEST_F(ODMParserTest, IdentReplyLengthNamesTheChip)
{
    struct Case
    {
        const char* name;
        std::vector<BYTE> reply;
        int result;
        int chip;
        int identFlag;
    } cases[] = {
        {"LOCOSTO, blank", IdentReply(36, 0), 0, 0, 0},
        {"Calypso+, programmed", IdentReply(28, 7), 0, 1, 1},
        {"noise before the marker", Join(Text("<i\r\n"), IdentReply(36, 7)), 0, 0, 1},
        {"other length", IdentReply(30, 7), 1792, 2, 2},
        {"one byte short", IdentReply(35, 7), 1792, 2, 2},
        {"marker only", Text(">i"), 1792, 2, 2},
        {"no marker", Text("<i>p"), 512, 2, 2},
        {"marker cut in half", Text("xx>"), 512, 2, 2},
        {"nothing received", {}, 1536, 2, 2},
    };
    for (const Case& c : cases)
    {
        // Clears the chip type left by the previous case; otherwise the refused replies, which
        // expect 2, could see the chip of an earlier accepted one.
        m_parser.Init();
        EXPECT_EQ(Parse(c.reply, enumTIReplyType_Ident), c.result) << c.name;
        EXPECT_EQ(m_parser.GetChipType(), c.chip) << c.name;
        EXPECT_EQ(m_parser.GetIdentFlag(), c.identFlag) << c.name;
    }
    Parse(IdentReply(28, 7, 0xBEEF), enumTIReplyType_Ident);
    EXPECT_EQ(m_packet.wIdentWord, 0xBEEF);
    // 28 bytes less the 20 of marker, word and block.
    EXPECT_EQ(m_packet.wIdentTailLength, 8);
    EXPECT_EQ(Hex(m_packet.byIdentTail.data(), 8), "5A 5A 5A 5A 5A 5A 5A 5A");
    EXPECT_STREQ(CODMParser::GetChipName(0), "LOCOSTO");
    EXPECT_STREQ(CODMParser::GetChipName(1), "Calypso+");
    EXPECT_STREQ(CODMParser::GetChipName(7), "Unknown");
}

// The status byte is returned as it is for a parameter request (05 gives 5) and shifted up four
// bits for a write (03 gives 48). The first marker in the reply decides: ">p>P" succeeds while
// ">P" with 05 before ">p" still gives 5. Types 3 and 9 give 2304 whatever the reply holds.
TEST_F(ODMParserTest, StatusRepliesOfParameterAndWriteRequests)
{
    struct Case
    {
        std::string reply;
        int type;
        int result;
    } cases[] = {
        {">p", 1, 0},       {"xx>p", 1, 0},     {">P\x05", 1, 5},
        {">P", 1, 256}, // the status byte never came
        {">p>P\x05", 1, 0}, {">P\x05>p", 1, 5}, {"<p", 1, 256},
        {">w", 2, 0},       {">W\x03", 2, 48},  {">W", 2, 1024},
        {">p", 2, 1024},    {">a", 3, 2304},    {">i", 9, 2304},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Parse(Text(c.reply), c.type), c.result) << c.reply << " type " << c.type;
    }
}

TEST_F(ODMParserTest, CBlockFieldsSitWhereTheChipPutsThem)
{
    Prime(0);
    // 1312 fixed bytes, 24 + 16 chip blocks and a body of 8.
    std::size_t fields = 1312 + 24 + 16;
    std::vector<BYTE> reply = CBlockReply(fields + 8, fields + 8);
    // Index into the whole reply: 2 marker bytes, 1056 bytes up to the long block, then 24 + 16
    // for the two chip blocks. Counted after the marker, the body starts at 1096.
    std::size_t body = 2 + 1056 + 40;
    const BYTE marker[] = {0xBB, 0xBB, 0xAA, 0xAA};
    std::copy(marker, marker + 4, reply.begin() + static_cast<long>(body));
    ASSERT_EQ(Parse(reply, enumTIReplyType_CBlock), 0);
    EXPECT_EQ(m_packet.wTotalLength, fields + 8);
    EXPECT_EQ(m_packet.byFirst, 0x02);
    // Each filler byte equals its offset after the marker, so the expected values name positions.
    // Offsets 4 to 7 read as 0x04050607 show that these words are big-endian, unlike the total.
    EXPECT_EQ(m_packet.dwWords[0], 0x04050607u);
    EXPECT_EQ(m_packet.dwWords[2], 0x0C0D0E0Fu);
    EXPECT_EQ(m_packet.byBlock1[0], 16);
    EXPECT_EQ(m_packet.byBlock2[0], static_cast<BYTE>(280));
    EXPECT_EQ(m_packet.byBlock4[255], static_cast<BYTE>(1055));
    EXPECT_EQ(m_packet.wLongBlockLength, 24);
    EXPECT_EQ(m_packet.byLongBlock[0], static_cast<BYTE>(1056));
    EXPECT_EQ(m_packet.wShortBlockLength, 16);
    EXPECT_EQ(m_packet.byShortBlock[0], static_cast<BYTE>(1080));
    EXPECT_EQ(Hex(m_packet.body), "BB BB AA AA " + Hex(reply.data() + body + 4, 4));
    EXPECT_EQ(m_parser.GetMarkerFlag(), 1);
    // The last block is the final 256 bytes of the total: 1360 - 256 = 1104, right behind the
    // 8-byte body that began at 1096.
    EXPECT_EQ(m_packet.byLast[0], static_cast<BYTE>(fields + 8 - 256));
    EXPECT_EQ(m_parser.FindCBlockLength(reply.data(), static_cast<DWORD>(reply.size())),
              fields + 8);
}

// The body is what the total leaves after the fixed fields, 1312 + 24 + 16 = 1352 for chip 0 and
// 1312 + 24 = 1336 for chip 1. A total of 1340 on chip 1 therefore gives a body of 4, even though
// 1400 bytes arrived. Totals of 1351 on chip 0, or 1361 with only 1360 received, are refused with
// 768.
TEST_F(ODMParserTest, CBlockTotalIsCheckedBeforeTheBodyIsRead)
{
    struct Case
    {
        const char* name;
        int chip;
        std::size_t afterMarker;
        std::size_t total;
        int result;
        std::size_t body;
    } cases[] = {
        {"no body", 1, 1336, 1336, 0, 0},
        {"longer than its total", 1, 1400, 1340, 0, 4},
        // A total below the fixed fields would give a negative body.
        {"total below its fields", 1, 1400, 1000, 768, 0},
        {"total of zero", 0, 1400, 0, 768, 0},
        {"total one short of its fields", 0, 1400, 1351, 768, 0},
        {"reply shorter than its total", 0, 1360, 1361, 768, 0},
        {"reply shorter than its fields", 0, 1351, 1351, 768, 0},
        {"unknown chip", 2, 1312, 1312, 1536, 0},
    };
    for (const Case& c : cases)
    {
        Prime(c.chip);
        EXPECT_EQ(Parse(CBlockReply(c.afterMarker, c.total), enumTIReplyType_CBlock), c.result)
            << c.name;
        EXPECT_EQ(m_packet.body.size(), c.body) << c.name;
    }
    Prime(0);
    EXPECT_EQ(Parse(Text("<c"), enumTIReplyType_CBlock), 768);
}

// No priming here: the length is read straight after the marker, low byte first, without knowing
// the chip. 0 stands for a missing marker or an incomplete length.
TEST_F(ODMParserTest, CBlockLengthNeedsItsTwoBytes)
{
    struct Case
    {
        std::string reply;
        WORD length;
    } cases[] = {
        {">c\x34\x12", 0x1234},
        {"..>c\x34\x12\x00", 0x1234},
        {">c\x34", 0},
        {">i\x34\x12", 0},
        {"", 0},
    };
    for (const Case& c : cases)
    {
        std::vector<BYTE> reply = Text(c.reply);
        EXPECT_EQ(m_parser.FindCBlockLength(reply.data(), static_cast<DWORD>(reply.size())),
                  c.length)
            << c.reply;
    }
}

// A parameter request is 3C 70, a rate index, a big-endian word and the data; a write is 3C 77, a
// big-endian data length, a big-endian word and the data. For chip 1 the write data is swapped in
// pairs and an odd last byte stays put, so 01 02 03 goes out as 02 01 03. Refused requests leave
// the output empty.
TEST_F(ODMParserTest, RequestsAndTheirBaudIndex)
{
    struct Case
    {
        const char* name;
        int chip;
        tagTIRequest request;
        int result;
        std::string bytes;
        DWORD baud;
    } cases[] = {
        {"ident", 0, {0, 0, 0, 0, {}}, 0, "3C 69", 0},
        {"abort", 0, {3, 0, 0, 0, {}}, 0, "3C 61", 0},
        {"c-block", 0, {4, 0, 0, 0, {}}, 0, "3C 63", 0},
        {"ident with data", 0, {0, 0, 0, 0, {1}}, 2048, "", 0},
        {"parameter",
         0,
         {1, 115200, 0x01020304, 0, {0xA1, 0xA2}},
         0,
         "3C 70 03 01 02 03 04 A1 A2",
         115200},
        {"parameter, slow rate", 0, {1, 9600, 0, 0, {}}, 0, "3C 70 07 00 00 00 00", 19200},
        {"parameter, 300000", 0, {1, 300000, 0, 0, {}}, 0, "3C 70 01 00 00 00 00", 460800},
        {"Calypso+ 100000", 1, {1, 100000, 0, 0, {}}, 0, "3C 70 03 00 00 00 00", 115200},
        {"Calypso+ 300000", 1, {1, 300000, 0, 0, {}}, 0, "3C 70 01 00 00 00 00", 406250},
        {"Calypso+ 921600", 1, {1, 921600, 0, 0, {}}, 0, "3C 70 00 00 00 00 00", 812500},
        {"above every rate", 1, {1, 1000000, 0, 0, {}}, 0, "3C 70 03 00 00 00 00", 1000000},
        {"write",
         0,
         {2, 0, 0, 0x00100020, {1, 2, 3}},
         0,
         "3C 77 00 00 00 03 00 10 00 20 01 02 03",
         0},
        {"Calypso+ write swaps words",
         1,
         {2, 0, 0, 0, {1, 2, 3}},
         0,
         "3C 77 00 00 00 03 00 00 00 00 02 01 03",
         0},
        {"write without data", 0, {2, 0, 0, 0, {}}, 1536, "", 0},
        {"unknown type", 0, {5, 0, 0, 0, {}}, 2304, "", 0},
    };
    // Not const, because BuildRequest writes the chosen rate back into the request: 9600 comes
    // back as 19200 with index 7. On chip 1, 921600 becomes 812500, while 1000000 stays unchanged
    // and is sent with index 3.
    for (Case& c : cases)
    {
        Prime(c.chip);
        std::vector<BYTE> out;
        EXPECT_EQ(m_parser.BuildRequest(&c.request, &out), c.result) << c.name;
        EXPECT_EQ(Hex(out), c.bytes) << c.name;
        if (c.request.nType == 1)
        {
            EXPECT_EQ(c.request.dwBaud, c.baud) << c.name;
        }
    }
}

TEST_F(ODMParserTest, IndependentRepliesAreAcceptedOrRefused)
{
    std::map<std::string, int> seen;
    for (const vyxtest::FrameCase& c : vyxtest::IndependentFrames())
    {
        if (c.protocol.rfind("odm", 0) != 0)
        {
            continue;
        }
        ++seen[c.protocol + " " + c.verdict];
        m_parser.Init();
        bool ident = c.protocol == "odmi";
        if (!ident)
        {
            // The fourth character of the protocol name is the chip digit, so "odm1" primes chip
            // 1.
            Prime(c.protocol[3] - '0');
        }
        int result = Parse(Bytes(c.frame), ident ? enumTIReplyType_Ident : enumTIReplyType_CBlock);
        if (c.verdict == "reject")
        {
            // For a refused frame the expected column holds the result code in decimal.
            EXPECT_EQ(std::to_string(result), c.expected) << c.line.substr(0, 80);
            continue;
        }
        // Stops the test on a failed parse, because Summary relies on block lengths that only an
        // accepted reply fills in.
        ASSERT_EQ(result, 0) << c.line.substr(0, 80);
        if (ident)
        {
            char text[32];
            std::snprintf(text, sizeof text, "%d,%d,%04X", m_parser.GetChipType(),
                          m_parser.GetIdentFlag(), m_packet.wIdentWord);
            EXPECT_EQ(text, c.expected) << c.line;
        }
        else
        {
            EXPECT_EQ(Summary(), c.expected) << c.line.substr(0, 80);
        }
    }
    // Guards against a table that lacks a kind of frame, which the loop above would pass without
    // testing anything. A missing key reads as 0 through operator[] and fails. Chip 2 is listed
    // with rejects only, as the parser refuses C-blocks for an unknown chip.
    for (const char* key : {"odmi accept", "odmi reject", "odm0 accept", "odm0 reject",
                            "odm1 accept", "odm1 reject", "odm2 reject"})
    {
        EXPECT_GT(seen[key], 0) << key;
    }
}
} // namespace
