/*
 * Checks an OBEX client byte by byte against a scripted phone. Header encoding and parsing are
 * tested on plain buffers first; after that each client operation runs against an ObexPeer, whose
 * script supplies the phone's replies and whose record shows what the client sent. The record
 * belongs to the peer's thread, so a test calls Finish before it reads Requests. The client is a
 * single shared instance, made before each test and released after it, and its files land in a
 * work folder that is current for the length of the test.
 */
#include "phonelink/protocols/Obex.h"
#include "phonelink/protocols/tests/fake_core.h"
#include "phonelink/protocols/tests/obex_peer.h"
#include "phonelink/protocols/tests/protocol_test_support.h"
#include "testing/scoped_root.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using vyxtest::Bytes;
using vyxtest::Hex;
using vyxtest::ObexPeer;
using vyxtest::ObexStep;

namespace
{
constexpr WORD kDevice = 3;
constexpr int kHandle = 7;

// A packet with its length filled in: the code, then the rest in hexadecimal.
std::vector<BYTE> Packet(BYTE code, const std::string& rest = "")
{
    std::vector<BYTE> bytes = Bytes(rest);
    // The packet length counts the code and the length field itself, high byte first. Packet(0xA0,
    // "CB 00 00 00 2A") has 5 + 3 bytes and so starts with A0 00 08.
    std::size_t total = bytes.size() + 3;
    bytes.insert(bytes.begin(), {code, static_cast<BYTE>(total >> 8), static_cast<BYTE>(total)});
    return bytes;
}

std::string TextHex(const std::string& text)
{
    return Hex(reinterpret_cast<const BYTE*>(text.data()), text.size());
}

// A Body (0x48) or End of Body (0x49) header holding `text`.
std::string BodyHex(BYTE hi, const std::string& text)
{
    // The header length includes its own three bytes: "hello " has 6 characters and gives 48 00
    // 09.
    std::vector<BYTE> head{hi, static_cast<BYTE>((text.size() + 3) >> 8),
                           static_cast<BYTE>(text.size() + 3)};
    // The separating space is added only before real text, so an empty body is exactly "49 00 03".
    return Hex(head) + (text.empty() ? "" : " " + TextHex(text));
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// Gives each test a live client, a current folder of its own and the two headers that most
// operations take: the Name "photo.txt" and the Connection Id 42, which shows up in packets as CB
// 00 00 00 2A.
class ObexTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Initialize has to come first: without it GetInstance returns null.
        ASSERT_EQ(CVYXObex::Initialize(), 0);
        m_obex = CVYXObex::GetInstance();
        // Get and Put work in the current folder.
        m_previous = std::filesystem::current_path();
        std::filesystem::create_directories(m_root.Root() / "work");
        std::filesystem::current_path(m_root.Root() / "work");
        ASSERT_EQ(m_name.SetText(enumOBEXHeaderId_Name, u"photo.txt"), 0);
    }
    void TearDown() override
    {
        // The old folder is restored before the fixture's members, m_root among them, are
        // destroyed.
        std::filesystem::current_path(m_previous);
        CVYXObex::Release();
    }

    // The core log since a mark has a line holding `text` (null: anything goes).
    std::size_t LogMark() { return m_core.LogLines().size(); }
    // The core log grows through a whole test. Searching from a mark keeps a message of an earlier
    // case from satisfying a later one.
    bool LoggedSince(std::size_t mark, const char* text)
    {
        std::vector<std::string> lines = m_core.LogLines();
        return !text || std::any_of(lines.begin() + static_cast<long>(mark), lines.end(),
                                    [&](const std::string& line)
                                    { return line.find(text) != std::string::npos; });
    }

    // Lists the work folder so that a test can see leftover files. The names are sorted because
    // directory iteration has no defined order.
    std::vector<std::string> Folder() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_root.Root() / "work"))
        {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    corvana::testing::ScopedRoot m_root{true};
    vyxtest::FakeCore m_core{m_root.ProgramFolder().string() + "/"};
    std::filesystem::path m_previous;
    CVYXObex* m_obex = nullptr;
    CVYXOBEXHeader m_name;
    CVYXOBEXHeaderConnId m_connection{42};
};

TEST_F(ObexTest, HeadersAreWrittenAsTheClientEncodesThem)
{
    // Returns the result next to the header, so that refused values can be checked through the
    // result alone.
    auto make = [](int hi, const std::string& value, bool swap = false)
    {
        CVYXOBEXHeader header;
        std::vector<BYTE> bytes = Bytes(value);
        int result = header.CopyDataByte(hi, static_cast<WORD>(bytes.size()),
                                         bytes.empty() ? nullptr : bytes.data(), swap);
        return std::make_pair(result, header);
    };
    struct Case
    {
        const char* name;
        int hi;
        std::string value;
        // With the swap each pair of bytes is turned round, which brings little-endian text to
        // wire order: 61 00 00 00 becomes 00 61 00 00.
        bool swap;
        std::string written; // "" when the header cannot be written
    } cases[] = {
        {"Name of 10 bytes", 0x01, "00 61 00 62 00 63 00 64 00 00", false,
         "01 00 0D 00 61 00 62 00 63 00 64 00 00"},
        {"Name swapped to the wire", 0x01, "61 00 00 00", true, "01 00 07 00 61 00 00"},
        {"Type", 0x42, "74 78 74 00", false, "42 00 07 74 78 74 00"},
        {"Time takes a two-byte length", 0x44, "32 30 31", false, "44 00 06 32 30 31"},
        {"empty Body", 0x48, "", false, "48 00 03"},
        {"Length", 0xC3, "00 00 10 00", false, "C3 00 00 10 00"},
        {"Connection Id", 0xCB, "00 00 00 2A", false, "CB 00 00 00 2A"},
    };
    for (const Case& c : cases)
    {
        auto [result, header] = make(c.hi, c.value, c.swap);
        ASSERT_EQ(result, 0) << c.name;
        BYTE buffer[64];
        int written = header.Serialize(buffer, sizeof buffer);
        ASSERT_GT(written, 0) << c.name;
        EXPECT_EQ(Hex(buffer, static_cast<std::size_t>(written)), c.written) << c.name;
        // One byte less than needed gives -1, not a shortened header.
        EXPECT_EQ(header.Serialize(buffer, written - 1), -1) << c.name;
        // What the client writes, it reads back.
        const std::vector<BYTE> packet = Packet(0xA0, c.written);
        std::unique_ptr<CVYXOBEXHeader> read;
        ASSERT_EQ(CVYXOBEXHeader::GetHeaderFromPacket(static_cast<int>(packet.size()),
                                                      packet.data(), 4, c.hi, &read),
                  0)
            << c.name;
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(Hex(read->GetValue(), read->GetLength()),
                  Hex(header.GetValue(), header.GetLength()))
            << c.name;
    }
    // Three ways to be refused with 103: two bytes for a header that holds a four-byte number, an
    // odd count that cannot be swapped in pairs, and an id the client does not know, 0x30, logged
    // in decimal as 48.
    EXPECT_EQ(make(0xC3, "00 10").first, 103);
    EXPECT_EQ(make(0x01, "61 00 62", true).first, 103);
    EXPECT_EQ(make(0x30, "01").first, 103);
    EXPECT_TRUE(m_core.Logged("CVYXOBEXHeader::GetHIInfo(): Unknown HI=[48]!"));
    CVYXOBEXHeader huge;
    // 0xFFFD bytes plus the three-byte head make 0x10000, one more than a 16-bit length can hold.
    // The value itself is accepted; the size query is what reports -1.
    const std::vector<BYTE> big(0xFFFD, 0x31);
    ASSERT_EQ(huge.CopyDataByte(0x44, static_cast<WORD>(big.size()), big.data(), false), 0);
    EXPECT_EQ(huge.GetSerializedSize(), -1);

    CVYXOBEXHeader text;
    ASSERT_EQ(text.SetText(enumOBEXHeaderId_Name, u"ab"), 0);
    // Two characters become six bytes: each is written high byte first, and a two-byte terminator
    // follows.
    EXPECT_EQ(Hex(text.GetValue(), text.GetLength()), "00 61 00 62 00 00");
    EXPECT_EQ(text.GetText(), u"ab");
    EXPECT_EQ(m_connection.GetNumber(), 42u);

    CVYXOBEXHeaderList list{&text, &m_connection};
    BYTE buffer[32] = {};
    // Writing starts at offset 3, which leaves room for the packet's head. The Name takes 9 bytes
    // and the Connection Id 5, so 14 are written and 17 are needed in all; that is why a size of
    // 16 fails below.
    EXPECT_EQ(CVYXObex::SerializeHeaders(list, buffer, sizeof buffer, 3), 14);
    EXPECT_EQ(Hex(buffer + 3, 14), "01 00 09 00 61 00 62 00 00 CB 00 00 00 2A");
    EXPECT_EQ(CVYXObex::SerializeHeaders(list, buffer, 16, 3), -1);
    // The result is the caller's own list entry and not a copy.
    EXPECT_EQ(CVYXObex::FindHeader(list, 0xCB), &m_connection);
    EXPECT_EQ(CVYXObex::FindHeader(list, 0x48), nullptr);
}

// Parses responses that are well formed, cut short or contradictory. A header counts as found only
// if it lies wholly inside the packet, and a broken header ends the search even if a good one
// follows it.
TEST_F(ObexTest, ResponseHeadersAreFoundOnlyWhereTheyFit)
{
    // Unknown headers are stepped over by the top two bits of their id. In the mixed case 30 and
    // 50 carry a length field (5 and 4 bytes in all), 93 is followed by one byte and CF by four,
    // which leads the search to 48 00 04 EE.
    struct Case
    {
        const char* name;
        std::vector<BYTE> packet;
        // The kind tells where the headers begin. Kind 1, a connect response, has four more bytes
        // (10 00 10 00) after the three-byte head; kind 4 has none.
        int kind;
        int hi;
        int result;
        // An empty string stands for a header that was found but holds no bytes, as 48 00 03 does.
        std::string value; // "-" no header
    } cases[] = {
        {"after a fixed header", Packet(0xA0, "CB 00 00 00 01 48 00 05 AA BB"), 4, 0x48, 0,
         "AA BB"},
        {"first", Packet(0x90, "49 00 04 CC"), 4, 0x49, 0, "CC"},
        {"connect response", Packet(0xA0, "10 00 10 00 CB 00 00 00 09"), 1, 0xCB, 0, "00 00 00 09"},
        {"response code zero", Bytes("00 00 03"), 4, 0x48, 0, "-"},
        {"absent", Packet(0xA0, "CB 00 00 00 01"), 4, 0x48, 106, "-"},
        {"no headers at all", Packet(0xA0), 4, 0x48, 106, "-"},
        {"unknown header first", Packet(0xA0, "30 00 04 00 48 00 03"), 4, 0x48, 0, ""},
        {"after unknown headers of every kind",
         Packet(0x90, "30 00 05 00 61 50 00 04 07 93 07 CF 00 00 00 01 48 00 04 EE"), 4, 0x48, 0,
         "EE"},
        {"unknown header runs past the packet", Packet(0xA0, "30 00 09 AA 48 00 03"), 4, 0x48, 106,
         "-"},
        {"unknown quantity cut off", Packet(0xA0, "CF 00 00"), 4, 0x48, 106, "-"},
        {"length of zero", Packet(0xA0, "48 00 00 48 00 03"), 4, 0x48, 106, "-"},
        {"length shorter than its head", Packet(0xA0, "42 00 02 48 00 03"), 4, 0x48, 106, "-"},
        {"runs past the packet", Packet(0xA0, "48 00 09 AA"), 4, 0x48, 106, "-"},
        {"length field cut off", Packet(0xA0, "48 00"), 4, 0x48, 106, "-"},
        {"fixed header cut off", Packet(0xA0, "CB 00 00"), 4, 0xCB, 106, "-"},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<CVYXOBEXHeader> header;
        // A length of zero or two is less than the header's own three bytes and could not move the
        // search forward properly, so it gives 106 just as an overrun does.
        EXPECT_EQ(CVYXOBEXHeader::GetHeaderFromPacket(static_cast<int>(c.packet.size()),
                                                      c.packet.data(), c.kind, c.hi, &header),
                  c.result)
            << c.name;
        EXPECT_EQ(header ? Hex(header->GetValue(), header->GetLength()) : "-", c.value) << c.name;
    }
    EXPECT_TRUE(m_core.Logged("CVYXOBEXHeader::GetHeaderFromPacket: Could not find HI"));
    std::vector<BYTE> absent = Packet(0xA0, "CB 00 00 00 01");
    std::unique_ptr<CVYXOBEXHeader> header;
    // The same packet gives 106 through GetHeaderFromPacket. FindHeaderInPacket treats an absent
    // header as normal: it returns 0 and leaves the pointer null.
    EXPECT_EQ(CVYXOBEXHeader::FindHeaderInPacket(static_cast<int>(absent.size()), absent.data(), 4,
                                                 0x48, &header),
              0);
    EXPECT_EQ(header, nullptr);
}

TEST_F(ObexTest, ConnectToATargetKeepsTheConnectionId)
{
    CVYXOBEXHeader target;
    std::vector<BYTE> uuid = Bytes("F9 EC 7B C4");
    ASSERT_EQ(target.CopyDataByte(enumOBEXHeaderId_Target, 4, uuid.data(), false), 0);
    // After the head the reply holds the version, the flags and the phone's maximum packet,
    // 0x0200, then the Connection Id 0x2A and a Who header that repeats the Target.
    ObexPeer peer(m_core, {{Packet(0xA0, "10 00 02 00 CB 00 00 00 2A 4A 00 07 F9 EC 7B C4")}});
    // Goes in as the size the client offers and comes out as the size agreed on: 4096 is sent as
    // 10 00, and the phone's 0x200 comes back.
    WORD maxPacket = 4096;
    long long connection = 0;
    EXPECT_EQ(m_obex->Connect(kDevice, kHandle, &maxPacket, {&target, &m_name}, &connection), 0);
    peer.Finish();
    EXPECT_EQ(connection, 42);
    EXPECT_EQ(maxPacket, 0x200);
    // Only the Target goes with a connect.
    ASSERT_EQ(peer.Requests().size(), 1u);
    // The length is 3 for the head, 4 for the connect fields and 7 for the Target: 14, or 0x0E.
    // The Name that was passed as well is not in it.
    EXPECT_EQ(Hex(peer.Requests()[0]), "80 00 0E 12 00 10 00 46 00 07 F9 EC 7B C4");
}

// With a Target the reply must bring a matching Who and a Connection Id, otherwise the connect
// fails with 106. Without one, a missing Connection Id is merely logged and the connect still
// succeeds.
TEST_F(ObexTest, ConnectResponsesAreCheckedBeforeTheyAreTrusted)
{
    CVYXOBEXHeader target;
    std::vector<BYTE> uuid = Bytes("F9 EC 7B C4");
    ASSERT_EQ(target.CopyDataByte(enumOBEXHeaderId_Target, 4, uuid.data(), false), 0);
    struct Case
    {
        const char* name;
        bool withTarget;
        std::vector<BYTE> response;
        int result;
        // Expected value after the call. The variable starts at 0, so -1 shows that Connect itself
        // writes "none", on failure too.
        long long connection;
        // The smaller of the two offers wins: 0x0400 lowers 2048 to 1024, while 0x2000, or 8192,
        // leaves it at 2048. A failed connect leaves the caller's value unchanged.
        WORD maxPacket;
        const char* logged;
    } cases[] = {
        {"seven bytes, no headers", false, Packet(0xA0, "10 00 04 00"), 0, -1, 1024,
         "ERROR - CVYXObex::Connect: Could not get connection id from CVYXOBEXConnOperation "
         "object"},
        {"phone takes more than asked", false, Packet(0xA0, "10 00 20 00 CB 00 00 00 05"), 0, 5,
         2048, nullptr},
        {"phone length below the OBEX least", false, Packet(0xA0, "10 00 00 10"), 106, -1, 2048,
         "ERROR - CVYXObex::Connect: Could not get MTU from phone"},
        {"shorter than its fields", false, Packet(0xA0, "10 00"), 106, -1, 2048,
         "ERROR - CVYXObex::Connect: Could not create OBEX connection to the phone"},
        {"no Who", true, Packet(0xA0, "10 00 04 00 CB 00 00 00 2A"), 106, -1, 2048,
         "ERROR - CVYXOBEXConnOperation::AfterResponse_PostProcessing: Sent target header but did "
         "not receive Who header"},
        {"other Who", true, Packet(0xA0, "10 00 04 00 CB 00 00 00 2A 4A 00 07 F9 EC 7B C5"), 106,
         -1, 2048,
         "ERROR - CVYXOBEXConnOperation::AfterResponse_PostProcessing: Target HV differs from Who "
         "HV"},
        {"no Connection Id", true, Packet(0xA0, "10 00 04 00 4A 00 07 F9 EC 7B C4"), 106, -1, 2048,
         "ERROR - CVYXOBEXConnOperation::AfterResponse_PostProcessing: Sent target header but did "
         "not receive Connection Id"},
        {"forbidden", false, Packet(0xC3, "10 00 04 00"), 111, -1, 2048,
         "ERROR - CVYXOBEXOperation::AfterResponse: Response from phone returned=[111]!"},
    };
    for (const Case& c : cases)
    {
        std::size_t mark = LogMark();
        ObexPeer peer(m_core, {{c.response}});
        WORD maxPacket = 2048;
        long long connection = 0;
        CVYXOBEXHeaderList headers;
        if (c.withTarget)
        {
            headers.push_back(&target);
        }
        EXPECT_EQ(m_obex->Connect(kDevice, kHandle, &maxPacket, headers, &connection), c.result)
            << c.name;
        peer.Finish();
        EXPECT_EQ(connection, c.connection) << c.name;
        EXPECT_EQ(maxPacket, c.maxPacket) << c.name;
        EXPECT_TRUE(LoggedSince(mark, c.logged)) << c.name;
        // A failed connect is neither repeated nor followed by another request.
        EXPECT_EQ(peer.Requests().size(), 1u) << c.name;
    }
}

// Disconnect serves as the simplest exchange to test how a response is collected. The client reads
// the head first, checks its length field and then reads the rest, however many pieces it comes
// in.
TEST_F(ObexTest, ResponsesAreReadWhole)
{
    struct Case
    {
        const char* name;
        std::vector<ObexStep> script;
        DWORD readPiece;
        // The cap is lowered to 100 ms only where the phone falls silent, so that the test need
        // not wait for the full time-out.
        DWORD readCapMs;
        // Silence in the middle of a response gives 107, while a closed connection or an
        // impossible length gives 106. The longest case announces 0x1001, or 4097, bytes.
        int result;
        const char* logged;
    } cases[] = {
        {"in one piece", {{Packet(0xA0, "CB 00 00 00 2A")}}, 1u << 16, 5000, 0, nullptr},
        {"a byte at a time", {{Packet(0xA0, "CB 00 00 00 2A")}}, 1, 5000, 0, nullptr},
        {"longer than the client's buffer",
         {{Bytes("A0 10 01")}},
         1u << 16,
         5000,
         106,
         "ERROR - CVYXOBEXOperation::RetrieveResponse: Returned response response is bigger than "
         "VYX.dll MTU!!"},
        {"shorter than its own head",
         {{Bytes("A0 00 02")}},
         1u << 16,
         5000,
         106,
         "First 3 bytes of OBEX packet: [A0 00 02]"},
        {"cut short, then silence",
         {{Bytes("A0 00 10 CB 00")}},
         1u << 16,
         100,
         107,
         "ERROR - CVYXOBEXOperation::RetrieveResponse: Timeout reading response data"},
        {"cut short, then hung up",
         {{Bytes("A0 00 10 CB 00"), true}},
         1u << 16,
         5000,
         106,
         "ERROR - CVYXOBEXOperation::RetrieveResponse: Cannot read response data"},
        {"half a head, then hung up",
         {{Bytes("A0 00"), true}},
         1u << 16,
         5000,
         106,
         "ERROR - CVYXOBEXOperation::RetrieveResponse: Cannot read start of response response "
         "packet"},
        {"refused", {{Packet(0xD1)}}, 1u << 16, 5000, 112, nullptr},
    };
    for (const Case& c : cases)
    {
        std::size_t mark = LogMark();
        ObexPeer peer(m_core, c.script);
        // The limits may be set after the peer's thread has started, because only the client's
        // reads, on this thread, look at them.
        peer.readPiece = c.readPiece;
        peer.readCapMs = c.readCapMs;
        EXPECT_EQ(m_obex->Disconnect(kDevice, kHandle, {&m_name, &m_connection}), c.result)
            << c.name;
        int reads = peer.reads;
        peer.Finish();
        EXPECT_TRUE(LoggedSince(mark, c.logged)) << c.name;
        ASSERT_EQ(peer.Requests().size(), 1u) << c.name;
        // Only the Connection Id goes with a disconnect.
        EXPECT_EQ(Hex(peer.Requests()[0]), "81 00 08 CB 00 00 00 2A") << c.name;
        // Picks the two cases whose answer is just a three-byte head with an unusable length, too
        // long or too short.
        if (c.result == 106 && c.readCapMs == 5000 && c.script[0].reply.size() == 3)
        {
            // Refused on its head: nothing further is read.
            EXPECT_EQ(reads, 1) << c.name;
        }
    }
}

// One Disconnect per response code. 0x90, "continue", maps to 101, which callers take as "more to
// come"; 0xC2, 0xC4 and zero all end at the general failure, 106.
TEST_F(ObexTest, ResponseCodesMapToResults)
{
    const std::pair<BYTE, int> cases[] = {
        {0xA0, 0},   {0x90, 101}, {0xA1, 108}, {0xA2, 109}, {0xC1, 110}, {0xC2, 106},
        {0xC3, 111}, {0xCC, 102}, {0xD0, 113}, {0xD1, 112}, {0xC4, 106}, {0x00, 106},
    };
    for (const auto& [code, result] : cases)
    {
        ObexPeer peer(m_core, {{Packet(code)}});
        EXPECT_EQ(m_obex->Disconnect(kDevice, kHandle, {&m_connection}), result)
            << static_cast<int>(code);
    }
}

TEST_F(ObexTest, SilentPhoneIsGivenUpOnAfterTheRetries)
{
    // The script has one step with an empty reply: the peer reads the request, says nothing and
    // keeps the connection open.
    ObexPeer peer(m_core, {{}});
    // One millisecond per read keeps the fifty time-outs short.
    peer.readCapMs = 1;
    EXPECT_EQ(m_obex->Abort(kDevice, kHandle, {&m_connection}), 106);
    // The client waits fifty times for the start of a response. The first 49 time-outs log a retry
    // and the last one gives up.
    EXPECT_EQ(peer.reads, 50);
    peer.Finish();
    EXPECT_EQ(Hex(peer.Requests().at(0)), "FF 00 08 CB 00 00 00 2A");
    EXPECT_TRUE(m_core.Logged("WARNING - CVYXOBEXOperation::RetrieveResponse: 49 timeout in "
                              "response packet, retrying.."));
    EXPECT_TRUE(m_core.Logged("ERROR - CVYXOBEXOperation::RetrieveResponse: Timeout reading start "
                              "of response packet. Giving up after 50 attempts."));
    EXPECT_TRUE(m_core.Logged("ERROR - CVYXObex::Abort: Could not abort operation"));
}

// An operation has to be given its headers and then be prepared before it may run. Execute on a
// new one returns 102 without touching the phone.
TEST_F(ObexTest, OperationNeedsPreparingAndAHandle)
{
    CVYXOBEXDiscOperation operation;
    EXPECT_EQ(operation.Execute(), 102);
    EXPECT_TRUE(m_core.Logged("ERROR - CVYXOBEXOperation::Execute: Operation is not ready yet"));
    operation.SetHeaders({});
    EXPECT_EQ(operation.GetState(), enumOBEXState_HeadersGiven);
    // Prepare accepts the handle -1 and still reaches the ready state; the handle is checked only
    // when Execute starts.
    operation.Prepare(kDevice, -1);
    EXPECT_EQ(operation.GetState(), enumOBEXState_Ready);
    EXPECT_EQ(operation.Execute(), 102);
    EXPECT_TRUE(m_core.Logged("ERROR - CVYXOBEXOperation::BeforeRequest: Invalid handle"));

    CVYXOBEXHeader big;
    // The Description takes 4090 + 3 bytes. With the 23-byte Name and the packet's head the
    // request would have 4119 bytes, too many for one packet.
    std::vector<BYTE> value(4090);
    ASSERT_EQ(big.CopyDataByte(enumOBEXHeaderId_Description, static_cast<WORD>(value.size()),
                               value.data(), false),
              0);
    ObexPeer peer(m_core, {});
    EXPECT_EQ(m_obex->DelFile(kDevice, kHandle, {&m_name, &big}), 106);
    EXPECT_TRUE(m_core.Logged("ERROR - CVYXOBEXOperation::BeforeRequest: Serialized headers bigger "
                              "than max. USB packet!"));
    // The size is checked before the first write, so the phone does not see part of a request.
    EXPECT_EQ(peer.writes, 0);
}

TEST_F(ObexTest, SetPathAndDelete)
{
    // One peer serves all three calls: its thread waits for the next request after each answer.
    ObexPeer peer(m_core, {{Packet(0xA0)}, {Packet(0xA0)}, {Packet(0xC4)}});
    EXPECT_EQ(m_obex->SetPath(kDevice, kHandle, {&m_name, &m_connection}, 0x02), 0);
    EXPECT_EQ(m_obex->DelFile(kDevice, kHandle, {&m_name}), 0);
    EXPECT_EQ(m_obex->DelFile(kDevice, kHandle, {&m_name}), 106);
    peer.Finish();
    // Nine characters and a terminator at two bytes each make 20, plus the three-byte head: 23, or
    // 0x17.
    std::string name = "01 00 17 00 70 00 68 00 6F 00 74 00 6F 00 2E 00 74 00 78 00 74 00 00";
    ASSERT_EQ(peer.Requests().size(), 3u);
    // After the length come the flags byte that was passed, 02, and a zero byte, then the headers
    // in list order: 3 + 2 + 23 + 5 = 33, or 0x21.
    EXPECT_EQ(Hex(peer.Requests()[0]), "85 00 21 02 00 " + name + " CB 00 00 00 2A");
    EXPECT_EQ(Hex(peer.Requests()[1]), "82 00 1A " + name);
    EXPECT_TRUE(m_core.Logged("ERROR - CVYXObex::DelFile: Could not perform DelFile"));
}

// An object that arrives only in part must not replace the file that is there. The three failing
// cases therefore run first and expect "old"; the whole object then overwrites it. The cases share
// the one file, so their order matters.
TEST_F(ObexTest, GetStoresTheWholeObjectOnlyAtItsEnd)
{
    std::ofstream("photo.txt") << "old";
    struct Case
    {
        const char* name;
        std::vector<ObexStep> script;
        int result;
        std::string content;
        // The whole object takes three requests because its second answer is a "continue" without
        // any body. Get accepts that and asks again.
        std::size_t requests;
    } cases[] = {
        {"failed midway keeps the old file",
         {{Packet(0x90, "C3 00 00 00 0B " + BodyHex(0x48, "hello "))}, {Packet(0xC3)}},
         111,
         "old",
         2},
        {"cut short midway keeps the old file",
         {{Packet(0x90, BodyHex(0x48, "hello "))}, {Bytes("A0 00 20 49"), true}},
         106,
         "old",
         2},
        {"malformed header keeps the old file",
         {{Packet(0x90, BodyHex(0x48, "hello "))}, {Packet(0xA0, "49 00 00")}},
         106,
         "old",
         2},
        {"whole object",
         {{Packet(0x90, "C3 00 00 00 0B " + BodyHex(0x48, "hello "))},
          {Packet(0x90)},
          {Packet(0xA0, BodyHex(0x49, "world"))}},
         0,
         "hello world",
         3},
        {"empty object", {{Packet(0xA0, BodyHex(0x49, ""))}}, 0, "", 1},
    };
    for (const Case& c : cases)
    {
        ObexPeer peer(m_core, c.script);
        tagOBEXGetRecord record;
        EXPECT_EQ(m_obex->Get(kDevice, kHandle, {&m_name, &m_connection}, &record), c.result)
            << c.name;
        peer.Finish();
        EXPECT_EQ(ReadFile("photo.txt"), c.content) << c.name;
        // Nothing but the target may remain, which also rules out a partial file left under
        // another name.
        EXPECT_EQ(Folder(), std::vector<std::string>{"photo.txt"}) << c.name;
        ASSERT_EQ(peer.Requests().size(), c.requests) << c.name;
        // The first request carries the headers under opcode 0x03; those that follow are bare 0x83
        // packets.
        EXPECT_EQ(peer.Requests()[0][0], 0x03) << c.name;
        for (std::size_t i = 1; i < c.requests; ++i)
        {
            EXPECT_EQ(Hex(peer.Requests()[i]), "83 00 03") << c.name;
        }
        // Selects the cases whose first answer has a Length header. With only the "hello " body
        // that answer has 3 + 9 = 12 bytes, with the Length header 17.
        if (c.script.size() > 1 && c.script[0].reply.size() > 12)
        {
            EXPECT_TRUE(record.bHasLength) << c.name;
            // 0x0B, the length of "hello world". The record has it even when the transfer fails
            // later on.
            EXPECT_EQ(record.dwLength, 11u) << c.name;
        }
    }
    // The logged number is decimal in spite of its "h": 195 is 0xC3.
    EXPECT_TRUE(m_core.Logged(
        "ERROR - CVYXOBEXGetOperation::AfterResponse_PostProcessing: Unknown phone response code "
        "[195h]"));

    tagOBEXGetRecord record;
    // Without a Name there is no file to store to, so Get refuses the call with 103.
    EXPECT_EQ(m_obex->Get(kDevice, kHandle, {&m_connection}, &record), 103);
}

// Here the caller drives the transfer: GetInit starts it and GetDataBlock fetches the next piece.
// Result 101 means that more follows and 0 that the object is complete, and the record holds the
// body of that one response. Unlike Get, GetDataBlock treats a "continue" without a body as a
// failure.
TEST_F(ObexTest, GetBlockByBlock)
{
    struct Case
    {
        const char* name;
        bool init;
        std::vector<BYTE> response;
        int result;
        std::string body;
    } cases[] = {
        {"first block", true,
         Packet(0x90,
                "C3 00 00 10 00 42 00 07 74 78 74 00 44 00 06 32 30 31 " + BodyHex(0x48, "abc")),
         101, "abc"},
        {"object in one response", true, Packet(0xA0, BodyHex(0x49, "all")), 0, "all"},
        {"first block refused", true, Packet(0xC1), 110, ""},
        {"next block", false, Packet(0x90, BodyHex(0x48, "def")), 101, "def"},
        {"last block", false, Packet(0xA0, BodyHex(0x49, "gh")), 0, "gh"},
        {"block without a body", false, Packet(0x90, "CB 00 00 00 2A"), 106, ""},
        {"block with a broken body", false, Packet(0x90, "48 00 09 61"), 106, ""},
    };
    for (const Case& c : cases)
    {
        ObexPeer peer(m_core, {{c.response}});
        tagOBEXGetRecord record;
        CVYXOBEXHeaderList headers{&m_name, &m_connection};
        // GetInit sends 0x03 and GetDataBlock 0x83, which the check on the first request byte
        // tells apart.
        int result = c.init ? m_obex->GetInit(kDevice, kHandle, headers, &record)
                            : m_obex->GetDataBlock(kDevice, kHandle, headers, &record);
        EXPECT_EQ(result, c.result) << c.name;
        peer.Finish();
        EXPECT_EQ(std::string(record.body.begin(), record.body.end()), c.body) << c.name;
        EXPECT_EQ(peer.Requests().at(0)[0], c.init ? 0x03 : 0x83) << c.name;
        if (c.name == std::string("first block"))
        {
            EXPECT_TRUE(record.bHasLength);
            EXPECT_EQ(record.dwLength, 0x1000u);
            // The Type value keeps its terminating zero, so the expected string has four
            // characters.
            EXPECT_EQ(record.strType, std::string("txt", 4));
            EXPECT_EQ(record.strTime, "201");
        }
    }
    // 193 is 0xC1 in decimal, the code of the refused first block.
    EXPECT_TRUE(m_core.Logged("ERROR - CVYXOBEXGetInitOperation::AfterResponse_PostProcessing: "
                              "Unknown phone response code [193h]"));
}

TEST_F(ObexTest, PutSendsTheFileInPacketsOfTheMaximumLength)
{
    // The letters repeat every 26 bytes, so pieces that are lost or swapped change the joined
    // text.
    std::string content;
    for (int i = 0; i < 800; ++i)
    {
        content += static_cast<char>('a' + i % 26);
    }
    std::ofstream("photo.txt", std::ios::binary) << content;
    CVYXOBEXHeader length;
    ASSERT_EQ(length.SetNumber(enumOBEXHeaderId_Length, 800), 0);
    struct Case
    {
        const char* name;
        std::vector<BYTE> lastAnswer;
        int result;
    } cases[] = {
        {"taken", Packet(0xA0), 0},
        {"phone wants more after the last packet", Packet(0x90), 106},
        {"phone refuses", Packet(0xC3), 111},
    };
    for (const Case& c : cases)
    {
        // With packets of 255 bytes the first holds 255 - 3 - 33 - 3 = 216 bytes of the file and
        // the following ones 249 each. 216 + 249 + 249 leaves 86 of the 800 for a fourth packet,
        // hence four answers.
        ObexPeer peer(m_core, {{Packet(0x90)}, {Packet(0x90)}, {Packet(0x90)}, {c.lastAnswer}});
        // The answer to the last packet decides the result. A "continue" at that point is a
        // failure, since nothing is left to send.
        EXPECT_EQ(m_obex->Put(kDevice, kHandle, {&m_name, &length, &m_connection}, 255), c.result)
            << c.name;
        peer.Finish();
        const auto& requests = peer.Requests();
        ASSERT_EQ(requests.size(), 4u) << c.name;
        std::string sent;
        for (std::size_t i = 0; i < requests.size(); ++i)
        {
            const std::vector<BYTE>& request = requests[i];
            EXPECT_LE(request.size(), 255u) << c.name;
            // 0x02 marks a packet with more to come, 0x82 the final one. The body header changes
            // in step, from 0x48 to 0x49.
            EXPECT_EQ(request[0], i + 1 < requests.size() ? 0x02 : 0x82) << c.name;
            // Headers go with the first packet only; the body header closes each.
            std::size_t body = i == 0 ? 3 + 23 + 5 + 5 : 3;
            ASSERT_GT(request.size(), body + 3) << c.name;
            EXPECT_EQ(request[body], i + 1 < requests.size() ? 0x48 : 0x49) << c.name;
            // The body header's own length reaches exactly to the end of the packet, so nothing
            // follows it.
            EXPECT_EQ((request[body + 1] << 8 | request[body + 2]) + body, request.size())
                << c.name;
            sent.append(request.begin() + static_cast<long>(body) + 3, request.end());
        }
        EXPECT_EQ(sent, content) << c.name;
        EXPECT_EQ(requests[0].size(), 255u) << c.name;
    }
    // A maximum of 100 is refused as a parameter, 103, whereas a file that does not exist gives
    // 106.
    EXPECT_EQ(m_obex->Put(kDevice, kHandle, {&m_name}, 100), 103);
    CVYXOBEXHeader missing;
    ASSERT_EQ(missing.SetText(enumOBEXHeaderId_Name, u"missing.txt"), 0);
    EXPECT_EQ(m_obex->Put(kDevice, kHandle, {&missing}, 255), 106);
}

// The caller supplies the data block by block and learns from the sent count where to go on.
// PutInit ends the object by itself if everything fits; PutDataBlock keeps it open even for ten
// bytes; PutFinish must fit the rest into one packet.
TEST_F(ObexTest, PutBlocksReportWhatThePhoneGot)
{
    std::vector<BYTE> data(1000);
    for (std::size_t i = 0; i < data.size(); ++i)
    {
        data[i] = static_cast<BYTE>(i);
    }
    enum Call
    {
        Init,
        Data,
        Finish
    };
    struct Case
    {
        const char* name;
        Call call;
        DWORD length;
        // Empty where no request may go out at all; the peer then gets no script and must have
        // received nothing.
        std::vector<BYTE> answer;
        int result;
        // Counts the data bytes that were written, not those the phone accepted: the refused block
        // still reports 10. The block of 245, one more than fits, reports 0.
        DWORD sent;
        BYTE opcode;
        BYTE hi;
    } cases[] = {
        // 255 - 3 (packet) - 5 (Connection Id) - 3 (body header) = 244 bytes of room.
        {"first of many", Init, 1000, Packet(0x90), 101, 244, 0x02, 0x48},
        {"all in one", Init, 200, Packet(0xA0), 0, 200, 0x82, 0x49},
        {"a middle block", Data, 1000, Packet(0x90), 101, 244, 0x02, 0x48},
        {"the last block", Finish, 244, Packet(0xA0), 0, 244, 0x82, 0x49},
        {"a last block too big for a packet", Finish, 245, {}, 103, 0, 0, 0},
        {"refused", Data, 10, Packet(0xC0), 106, 10, 0x02, 0x48},
    };
    for (const Case& c : cases)
    {
        std::vector<ObexStep> script;
        if (!c.answer.empty())
        {
            script.push_back({c.answer});
        }
        ObexPeer peer(m_core, script);
        tagOBEXPutRecord record{255, data.data(), c.length};
        // An unlikely start value shows that the call sets the count in every case, also when it
        // sends nothing.
        DWORD sent = 12345;
        CVYXOBEXHeaderList headers{&m_connection};
        int result = c.call == Init ? m_obex->PutInit(kDevice, kHandle, &record, headers, &sent)
                     : c.call == Data
                         ? m_obex->PutDataBlock(kDevice, kHandle, &record, headers, &sent)
                         : m_obex->PutFinish(kDevice, kHandle, &record, headers, &sent);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(sent, c.sent) << c.name;
        peer.Finish();
        if (c.answer.empty())
        {
            EXPECT_TRUE(peer.Requests().empty()) << c.name;
            continue;
        }
        ASSERT_EQ(peer.Requests().size(), 1u) << c.name;
        const std::vector<BYTE>& request = peer.Requests()[0];
        EXPECT_EQ(request[0], c.opcode) << c.name;
        // Bytes 0 to 2 are the head, 3 to 7 the Connection Id, 8 the body id, 9 and 10 its length,
        // and the data starts at 11.
        EXPECT_EQ(Hex(request.data() + 3, 5), "CB 00 00 00 2A") << c.name;
        EXPECT_EQ(request[8], c.hi) << c.name;
        EXPECT_EQ(request.size(), 11 + c.sent) << c.name;
        EXPECT_EQ(Hex(request.data() + 11, c.sent), Hex(data.data(), c.sent)) << c.name;
    }
}

TEST_F(ObexTest, PutBlockCutShortByTheWriteIsAFailure)
{
    ObexPeer peer(m_core, {});
    // The fake write returns success and reports only 20 bytes through its length, so the client
    // has to notice the shortfall by comparing the counts.
    peer.shortWrite = 20;
    std::vector<BYTE> data(100, 0x55);
    tagOBEXPutRecord record{255, data.data(), 100};
    DWORD sent = 12345;
    EXPECT_EQ(m_obex->PutInit(kDevice, kHandle, &record, {&m_connection}, &sent), 106);
    // 20 of 111 bytes went: the head, the headers and 9 data bytes.
    EXPECT_EQ(sent, 9u);
    EXPECT_TRUE(m_core.Logged("CVYXOBEXOperation::SendRequest: Cannot write packet to phone"));
    EXPECT_TRUE(m_core.Logged("ERROR - CVYXObex::PutInit: Could not perform PutInit"));
}

// A listing is two operations: a SetPath into the folder, then a Get that names no file but gives
// the listing type. Their requests are checked in that order.
TEST_F(ObexTest, DirListEntersThePathFirst)
{
    CVYXOBEXHeader type;
    std::string listing = "x-obex/folder-listing";
    // The Type includes its terminator: 21 + 1 characters and the three-byte head make 25, the
    // 0x19 in the request below.
    ASSERT_EQ(type.CopyDataByte(enumOBEXHeaderId_Type, static_cast<WORD>(listing.size() + 1),
                                reinterpret_cast<const BYTE*>(listing.c_str()), false),
              0);
    {
        ObexPeer peer(m_core, {{Packet(0xA0)},
                               {Packet(0x90, BodyHex(0x48, "<folder-listing>"))},
                               {Packet(0xA0, BodyHex(0x49, "</folder-listing>"))}});
        std::vector<std::string> lines;
        EXPECT_EQ(m_obex->DirList(kDevice, kHandle, u"Pictures", {&type, &m_connection}, &lines),
                  0);
        peer.Finish();
        // The two body pieces come back as two entries, in the order of arrival.
        EXPECT_EQ(lines, (std::vector<std::string>{"<folder-listing>", "</folder-listing>"}));
        ASSERT_EQ(peer.Requests().size(), 3u);
        // Into the folder without creating it, then the listing of it.
        EXPECT_EQ(Hex(peer.Requests()[0]),
                  "85 00 1F 02 00 01 00 15 00 50 00 69 00 63 00 74 00 75 00 72 00 65 00 73 00 00 "
                  "CB 00 00 00 2A");
        EXPECT_EQ(Hex(peer.Requests()[1]),
                  "83 00 21 42 00 19 " + TextHex(listing) + " 00 CB 00 00 00 2A");
        EXPECT_EQ(Hex(peer.Requests()[2]), "83 00 03");
    }
    {
        ObexPeer peer(m_core, {{Packet(0xC1)}});
        std::vector<std::string> lines;
        // If the folder cannot be entered its error, 110, is returned and no listing is requested;
        // otherwise the caller would get the contents of the wrong folder.
        EXPECT_EQ(m_obex->DirList(kDevice, kHandle, u"Missing", {&type}, &lines), 110);
        peer.Finish();
        EXPECT_EQ(peer.Requests().size(), 1u);
        EXPECT_TRUE(m_core.Logged("ERROR - CVYXObex::SetPath: Could not perform SetPath"));
    }
}

TEST_F(ObexTest, ClientIsMadeOnce)
{
    // SetUp has already made the client. A second Initialize still returns 0 and just logs that
    // there was nothing to do.
    EXPECT_EQ(CVYXObex::Initialize(), 0);
    EXPECT_TRUE(m_core.Logged("CVYXObex::Initialize(): Has already been initialized!"));
    // TearDown releases once more after this, so Release must also cope with a client that is
    // already gone.
    CVYXObex::Release();
    EXPECT_EQ(CVYXObex::GetInstance(), nullptr);
    EXPECT_TRUE(
        m_core.Logged("CVYXObex has not been initialized! Call CVYXObex::Initialize() first!"));
}
} // namespace
