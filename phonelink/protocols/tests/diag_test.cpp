/*
 * Checks diag framing in both directions, then the supervisor that sends such frames over a fake
 * session. A frame is the command bytes and payload, a CRC with its low byte first and a closing
 * 7E, with any 7E or 7D before that flag escaped. Several tests build their replies with DiagCrc
 * and Escape themselves, so an error shared by both sides would cancel out there; the literal
 * frames, the CRC check value and the frames from IndependentFrames are what pin the format down.
 */
#include "phonelink/protocols/Diag.h"
#include "phonelink/protocols/tests/fake_core.h"
#include "phonelink/protocols/tests/independent_frames.h"
#include "phonelink/protocols/tests/protocol_test_support.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>

using vyxtest::Bytes;
using vyxtest::Hex;

namespace
{
class DiagTest : public ::testing::Test
{
protected:
    void SetUp() override { CVYXDiagCmdCfg::GetInstance()->AddRef(0); }
    // The supervisor is a singleton, so its interfaces would otherwise carry over. It is deleted
    // while m_core and the sessions it holds still exist.
    void TearDown() override { CVYXDiagSupervisor::DeleteInstance(); }

    // Gives the frame as hex, or the result code in decimal when it is not 0, so "172" below is an
    // error and not a byte. An empty payload is passed as a null pointer with length 0.
    std::string Package(const std::string& command, const std::string& payload = "")
    {
        std::vector<BYTE> data = Bytes(payload);
        BYTE out[256];
        UINT length = 0;
        int result =
            m_handler.CreatePackage(command, data.empty() ? nullptr : data.data(),
                                    static_cast<UINT>(data.size()), out, sizeof out, &length);
        return result == 0 ? Hex(out, length) : std::to_string(result);
    }

    corvana::testing::ScopedRoot m_root{true};
    vyxtest::FakeCore m_core{m_root.ProgramFolder().string() + "/"};
    CVYXDiagPackageHandler m_handler;
};

TEST_F(DiagTest, CrcIsX25)
{
    const char* check = "123456789";
    // 0x906E is the standard check value of CRC-16/X-25 for the digits 1 to 9.
    EXPECT_EQ(DiagCrc(reinterpret_cast<const BYTE*>(check), 9), 0x906E);
}

TEST_F(DiagTest, RequestsAreFramedFromTheTable)
{
    // One command byte, 0C, then the CRC 0x3A14 as 14 3A, then the flag. Names are looked up
    // without regard to case.
    EXPECT_EQ(Package("Status"), "0C 14 3A 7E");
    EXPECT_EQ(Package("status"), "0C 14 3A 7E");
    std::vector<BYTE> prl = Bytes("4B 00 02 00");
    WORD crc = DiagCrc(prl.data(), prl.size());
    prl.push_back(static_cast<BYTE>(crc));
    prl.push_back(static_cast<BYTE>(crc >> 8));
    prl.push_back(0x7E);
    // The closing flag is part of the input, and Escape has to leave that last 7E bare or the
    // frame would have no end.
    std::vector<BYTE> escaped = CVYXDiagPackageHandler::Escape(prl.data(), (UINT)prl.size());
    EXPECT_EQ(Package("PRL Version"), Hex(escaped));
    EXPECT_EQ(Package("version number"), Package("Version Number"));
    // The name in the table ends in a space and lookups do not trim, so the shorter spelling is
    // unknown and gives 172.
    EXPECT_EQ(Package("Memory Peek BYTE"), "172");
    EXPECT_NE(Package("Memory Peek BYTE "), "172");
    // An escaped byte becomes 7D followed by the byte XOR 20: 7E turns into 7D 5E and 7D into 7D
    // 5D. The first 14 characters are five bytes, which leaves out the CRC.
    EXPECT_EQ(Package("Version Number", "7E 7D").substr(0, 14), "00 7D 5E 7D 5D");
    BYTE small[4];
    UINT length = 0;
    // The frame needs four bytes and is offered three. The 4 returned is an error code, not a
    // length.
    EXPECT_EQ(m_handler.CreatePackage("Status", nullptr, 0, small, 3, &length), 4);
}

TEST_F(DiagTest, ResponsesAreCheckedBeforeTheirPayloadIsUsed)
{
    auto frame = [](const std::string& hex)
    {
        std::vector<BYTE> bytes = Bytes(hex);
        WORD crc = DiagCrc(bytes.data(), bytes.size());
        bytes.push_back(static_cast<BYTE>(crc));
        bytes.push_back(static_cast<BYTE>(crc >> 8));
        bytes.push_back(0x7E);
        return CVYXDiagPackageHandler::Escape(bytes.data(), static_cast<UINT>(bytes.size()));
    };
    // A good response loses its header, CRC and flag: one header byte for 0C or 00, four for 4B.
    // The lone 18 gives 170 although no flag follows, so refusal codes are looked at before the
    // framing. An empty response succeeds with no payload.
    struct Case
    {
        const char* name;
        std::vector<BYTE> response;
        int result;
        std::string payload;
    } cases[] = {
        {"plain", frame("0C 01 02 03"), 0, "01 02 03"},
        {"subsystem", frame("4B 00 02 00 AA BB"), 0, "AA BB"},
        {"escaped payload", frame("00 7E 7D"), 0, "7E 7D"},
        {"rejected", Bytes("13 0C 00 00 7E"), 167, ""},
        {"bad mode", Bytes("18"), 170, ""},
        {"bad crc", Bytes("0C 01 00 00 7E"), 91, ""},
        {"not closed", Bytes("0C 01 02"), 4, ""},
        {"escape before the flag", Bytes("0C 7D 7E"), 4, ""},
        {"too short", Bytes("0C 7E"), 4, ""},
        {"short subsystem", frame("4B 00"), 4, ""},
        {"empty", {}, 0, ""},
    };
    for (Case& c : cases)
    {
        // Starts at 99 so that a success which leaves the length unset does not pass for an empty
        // payload.
        UINT length = 99;
        // Parsing rewrites the buffer in place and leaves the payload at its start, which is why
        // the cases are not const.
        int result = m_handler.ParseResponse(c.response.data(),
                                             static_cast<UINT>(c.response.size()), &length);
        EXPECT_EQ(result, c.result) << c.name;
        if (result == 0)
        {
            EXPECT_EQ(Hex(c.response.data(), length), c.payload) << c.name;
        }
    }
}

TEST_F(DiagTest, IndependentFramesAreAcceptedOrRefused)
{
    int seen = 0;
    for (const vyxtest::FrameCase& c : vyxtest::IndependentFrames())
    {
        if (c.protocol != "diag")
        {
            continue;
        }
        ++seen;
        if (c.kind == "encode")
        {
            EXPECT_EQ(Package("Status"), Hex(Bytes(c.frame)));
            continue;
        }
        std::vector<BYTE> bytes = Bytes(c.frame);
        UINT length = 0;
        int result =
            m_handler.ParseResponse(bytes.data(), static_cast<UINT>(bytes.size()), &length);
        if (c.verdict == "accept")
        {
            EXPECT_EQ(result, 0) << c.line;
            EXPECT_EQ(Hex(bytes.data(), length), Hex(Bytes(c.expected))) << c.line;
        }
        else
        {
            // For a refused frame the expected field holds the result code in decimal instead of
            // payload bytes.
            EXPECT_EQ(std::to_string(result), c.expected) << c.line;
        }
    }
    // Without this count the test would pass if no diag frames were found at all.
    EXPECT_GT(seen, 100);
}

TEST_F(DiagTest, SupervisorSendsNamedAndRawCommands)
{
    auto session = m_core.AddSession(3, 255);
    std::vector<std::vector<BYTE>> written;
    session->write = [&](int, int pipe, const void* data, DWORD* length, DWORD)
    {
        EXPECT_EQ(pipe, 2);
        auto* bytes = static_cast<const BYTE*>(data);
        written.emplace_back(bytes, bytes + *length);
        return true;
    };
    session->read = [&](int, int, void* data, DWORD* length, DWORD, int)
    {
        std::vector<BYTE> reply = Bytes("0C 55 66");
        WORD crc = DiagCrc(reply.data(), reply.size());
        reply.push_back(static_cast<BYTE>(crc));
        reply.push_back(static_cast<BYTE>(crc >> 8));
        reply.push_back(0x7E);
        std::memcpy(data, reply.data(), reply.size());
        *length = static_cast<DWORD>(reply.size());
        return 0;
    };
    CVYXDiagSupervisor* diag = CVYXDiagSupervisor::GetInstance();
    BYTE response[8];
    UINT length = sizeof response;
    // 7 is the answer as long as device 3 has no interface: here before AddInterface, and again at
    // the end after RemoveInterface.
    EXPECT_EQ(diag->SendCommand(3, 9, "Status", nullptr, 0, response, &length), 7);
    ASSERT_EQ(diag->AddInterface(session.get(), 9), 0);
    EXPECT_TRUE(m_core.Logged("DIAG--using protocol 0"));
    EXPECT_EQ(diag->SendCommand(3, 9, "Status", nullptr, 0, response, &length), 0);
    EXPECT_EQ(Hex(response, length), "55 66");
    EXPECT_EQ(Hex(written.at(0)), "0C 14 3A 7E");
    // The length is the room on entry and the payload size on return. With room for one byte the
    // call fails with 4 and reports the two bytes needed.
    length = 1;
    EXPECT_EQ(diag->SendCommand(3, 9, "Status", nullptr, 0, response, &length), 4);
    EXPECT_EQ(length, 2u);

    std::vector<BYTE> big(5000, 0x11);
    big.back() = 0x7E;
    written.clear();
    // Has to be set again, because the call before left 2 in it.
    length = sizeof response;
    EXPECT_EQ(diag->SendRawCommand(3, 9, big.data(), 5000, response, &length), 0);
    // Raw data goes out in writes of at most 4096 bytes, so 5000 becomes 4096 and 904.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].size(), 4096u);
    EXPECT_EQ(written[1].size(), 904u);

    EXPECT_EQ(diag->SendCommand(3, -1, "Status", nullptr, 0, response, &length), 4);
    EXPECT_EQ(diag->RemoveInterface(0xFFFF), 4);
    EXPECT_EQ(diag->RemoveInterface(3), 0);
    EXPECT_EQ(diag->SendCommand(3, 9, "Status", nullptr, 0, response, &length), 7);
}
} // namespace
