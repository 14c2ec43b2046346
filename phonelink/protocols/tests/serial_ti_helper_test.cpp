/*
 * Tests how the serial helper finds a phone by signature or by ping, and how it sends FLASH and
 * RESET, against a scripted port and without real waiting. SetUp hooks the fake session so that an
 * attempt consumes one entry of m_steps. What the helper did is read back from recorded writes,
 * timeouts, lock depths and baud rates, and from the core's log. Cases in a table share one
 * session, so the loops reset what they check.
 */
#include "phonelink/protocols/SerialTIHelper.h"
#include "phonelink/protocols/tests/fake_core.h"
#include "phonelink/protocols/tests/protocol_test_support.h"
#include "platform/base/last_error.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>

using vyxtest::Bytes;
using vyxtest::Hex;

namespace
{
// The helper with its waits recorded instead of slept.
class TestHelper : public CVYXSerialTIHelper
{
public:
    using CVYXSerialTIHelper::CVYXSerialTIHelper;
    std::vector<DWORD> waits;

protected:
    void Wait(DWORD milliseconds) override { waits.push_back(milliseconds); }
};

// What the port does on each attempt: fail the write, fail the read, or
// deliver these bytes.
struct PortStep
{
    // A failed write ends the attempt, so the other fields then go unused; an empty reply is a
    // successful read of 0 bytes.
    bool writeFails = false;
    bool readFails = false;
    std::vector<BYTE> reply;
};

// Positions 4 to 19 hold fill and the rest is zero. The length tells the models apart, 28 for
// Calypso+ and 36 for LOCOSTO; a zero fill reads as NS, a nonzero one as S. Pass at least 20, or
// the second resize cuts into the fill.
std::vector<BYTE> TiIdentReply(std::size_t length, BYTE fill)
{
    std::vector<BYTE> reply{'>', 'i', 0x34, 0x12};
    reply.resize(20, fill);
    reply.resize(length, 0);
    return reply;
}

class SerialTIHelperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The order is baud rate, timeout and attempts. The signature probe has rate 0, for which
        // the tests expect 19200.
        m_session->probes[enumSerialProbe_Signature] = {0, 500, 3};
        m_session->probes[enumSerialProbe_Ping] = {115200, 400, 3};
        m_session->probes[enumSerialProbe_Flash] = {0, 0, 2};
        m_session->writePort = [this](const void* data, DWORD length, int* error)
        {
            auto* bytes = static_cast<const BYTE*>(data);
            m_written.emplace_back(bytes, bytes + length);
            m_lockDepths.push_back(m_session->lockDepth);
            // No read follows a failed write, so the script has to advance here; after a good
            // write readPort advances it.
            if (Step().writeFails)
            {
                *error = 31;
                ++m_step;
                return false;
            }
            return true;
        };
        m_session->readPort =
            [this](void* buffer, DWORD* length, DWORD total, DWORD gap, int* error)
        {
            m_timeouts.push_back({total, gap});
            PortStep step = Step();
            ++m_step;
            if (step.readFails)
            {
                *error = 1117;
                return false;
            }
            *length = std::min<DWORD>(*length, static_cast<DWORD>(step.reply.size()));
            // An empty vector's data() may be null, which memcpy must not be given even for 0
            // bytes.
            if (*length)
            {
                std::memcpy(buffer, step.reply.data(), *length);
            }
            return true;
        };
    }

    // Past the last entry it yields a default step, so a short script means silence for the
    // remaining attempts.
    PortStep Step() const { return m_step < m_steps.size() ? m_steps[m_step] : PortStep(); }

    // Declaration order matters: the core is built from the root's folder and the session from the
    // core.
    corvana::testing::ScopedRoot m_root{true};
    vyxtest::FakeCore m_core{m_root.ProgramFolder().string() + "/"};
    std::shared_ptr<vyxtest::FakeSession> m_session = m_core.AddSession(2, 255, 2);
    std::vector<PortStep> m_steps;
    std::size_t m_step = 0;
    std::vector<std::vector<BYTE>> m_written;
    std::vector<int> m_lockDepths;
    std::vector<std::pair<DWORD, DWORD>> m_timeouts;
};

TEST_F(SerialTIHelperTest, SignatureNamesABlankPhone)
{
    // The writes field counts the attempts used, so it shows that probing stops at the first
    // usable answer. Lengths 30 and 31 match no model and the third attempt meets silence, which
    // exhausts the configured 3.
    struct Case
    {
        const char* name;
        std::vector<PortStep> steps;
        bool found;
        std::string description;
        std::size_t writes;
    } cases[] = {
        {"blank LOCOSTO", {{false, false, TiIdentReply(36, 0)}}, true, "NS Blank LOCOSTO", 1},
        {"programmed Calypso+", {{false, false, TiIdentReply(28, 9)}}, true, "S Blank Calypso+", 1},
        {"silence, then an answer",
         {{false, false, {}}, {false, false, TiIdentReply(36, 9)}},
         true,
         "S Blank LOCOSTO",
         2},
        {"write and read fail first",
         {{true, false, {}}, {false, true, {}}, {false, false, TiIdentReply(36, 0)}},
         true,
         "NS Blank LOCOSTO",
         3},
        {"a reply of no known length",
         {{false, false, TiIdentReply(30, 0)}, {false, false, TiIdentReply(31, 0)}, {}},
         false,
         "",
         3},
    };
    for (const Case& c : cases)
    {
        m_steps = c.steps;
        m_step = 0;
        m_written.clear();
        m_session->description.clear();
        m_session->baudRates.clear();
        TestHelper helper(m_session.get());
        EXPECT_EQ(helper.DetectBySignature(), c.found) << c.name;
        EXPECT_EQ(m_session->description, c.description) << c.name;
        EXPECT_EQ(helper.GetDescription(), c.description) << c.name;
        ASSERT_EQ(m_written.size(), c.writes) << c.name;
        EXPECT_EQ(Hex(m_written[0]), "3C 69") << c.name;
        EXPECT_EQ(m_session->baudRates.at(0), 19200) << c.name;
    }
    EXPECT_TRUE(m_core.Logged("CVYXSerialTIHelper::ProcessSigCommand - Failed to write (31)"));
    EXPECT_TRUE(m_core.Logged("CVYXSerialTIHelper::ProcessSigCommand - Failed to read (1117)"));
    // m_timeouts is not cleared between cases, so entry 0 is the first case's read: the configured
    // 500 in total and a gap of 100.
    EXPECT_EQ(m_timeouts.at(0), std::make_pair(DWORD(500), DWORD(100)));
}

TEST_F(SerialTIHelperTest, PingFindsARunningPhoneBehindNoise)
{
    // The probe wants 02 14 01 00 68 from the first 02 on. FF 00 in front is skipped, but a stray
    // 02 is taken as the start and spoils the match. The closing bytes are not needed, as the
    // second row ends after 68.
    struct Case
    {
        const char* name;
        std::string reply;
        bool found;
    } cases[] = {
        {"plain", "02 14 01 00 68 11 22 79 02", true},
        {"two noise bytes first", "FF 00 02 14 01 00 68", true},
        {"error status", "02 14 01 01 68 02", false},
        {"only four bytes", "00 02 14 01 00", false},
        {"noise that is a frame byte", "02 FF 02 14 01 00 68", false},
        {"nothing", "", false},
    };
    for (const Case& c : cases)
    {
        m_steps = {{false, false, Bytes(c.reply)}, {}, {}};
        m_step = 0;
        m_written.clear();
        m_lockDepths.clear();
        // Starts at 0 so that the 6 set by a successful ping shows, and a failed one is seen to
        // leave it.
        m_session->SetMode(0);
        m_session->description.clear();
        TestHelper helper(m_session.get());
        EXPECT_EQ(helper.DetectByPing(), c.found) << c.name;
        EXPECT_EQ(m_session->GetMode(), c.found ? 6 : 0) << c.name;
        EXPECT_EQ(m_session->description, c.found ? "LOCOSTO" : "") << c.name;
        EXPECT_EQ(Hex(m_written.at(0)), "02 14 01 68 69 02") << c.name;
        EXPECT_EQ(m_written.size(), c.found ? 1u : 3u) << c.name;
        // The port is held for the whole exchange.
        for (int depth : m_lockDepths)
        {
            EXPECT_EQ(depth, 1) << c.name;
        }
    }
    // The lock is given back on success and on failure alike.
    EXPECT_EQ(m_session->lockDepth, 0);
    EXPECT_EQ(m_session->baudRates.at(0), 115200);
    EXPECT_TRUE(m_core.Logged("CVYXSerialTIHelper::ProcessPingCommand - Sending DIEID Cmd..."));
    EXPECT_TRUE(m_core.Logged("CVYXSerialTIHelper::ProcessPingCommand - Failed to get DIEID ACK"));
}

TEST_F(SerialTIHelperTest, PingRecoversFromPortFailures)
{
    // Each failed attempt resets the port once, and the rate is set again before each try: two
    // resets and three rate entries for three attempts.
    m_steps = {{true, false, {}}, {false, true, {}}, {false, false, Bytes("02 14 01 00 68")}};
    TestHelper helper(m_session.get());
    EXPECT_TRUE(helper.DetectByPing());
    EXPECT_EQ(m_session->resets, 2);
    EXPECT_EQ(m_session->baudRates, (std::vector<int>{115200, 115200, 115200}));
    EXPECT_TRUE(
        m_core.Logged("CVYXSerialTIHelper::ProcessPingCommand - Failed to write - error (31)"));
    EXPECT_TRUE(m_core.Logged("CVYXSerialTIHelper::ProcessPingCommand - Failed to read (1117)"));
}

TEST_F(SerialTIHelperTest, ProbesOnlyPhonesThatMayBeTI)
{
    // State -1 allows both probes, 5 just the signature, and 3 just the ping, and that in mode 6
    // but not in mode 0. Another chipset, an earlier detection, an unusable port or 0 attempts
    // stops both.
    struct Case
    {
        const char* name;
        std::string chipset;
        bool detected;
        int state;
        int mode;
        int usable;
        int attempts;
        bool signature;
        bool ping;
    } cases[] = {
        {"unknown state", "", false, -1, 0, 1, 3, true, true},
        {"LOCOSTO chipset", "TI LOCOSTO", false, -1, 0, 1, 3, true, true},
        {"other chipset", "QSC6085", false, -1, 0, 1, 3, false, false},
        {"already detected", "", true, -1, 0, 1, 3, false, false},
        {"boot ROM may be present", "", false, 5, 0, 1, 3, true, false},
        {"running phone answered", "", false, 3, 6, 1, 3, false, true},
        {"running phone, other mode", "", false, 3, 0, 1, 3, false, false},
        {"port not usable", "", false, -1, 0, 0, 3, false, false},
        {"no attempts", "", false, -1, 0, 1, 0, false, false},
    };
    for (const Case& c : cases)
    {
        m_session->SetChipset(c.chipset);
        m_session->SetDetected(c.detected);
        m_session->detectState = c.state;
        m_session->portUsable = c.usable;
        m_session->probes[enumSerialProbe_Signature].wAttempts = static_cast<WORD>(c.attempts);
        m_session->probes[enumSerialProbe_Ping].wAttempts = static_cast<WORD>(c.attempts);
        // Whatever is asked, the port answers both probes.
        m_session->readPort = [](void* buffer, DWORD* length, DWORD, DWORD, int*)
        {
            std::vector<BYTE> reply = Bytes("02 14 01 00 68");
            std::vector<BYTE> ident = TiIdentReply(36, 0);
            // That makes 41 bytes, five for the ping and 36 for the identification, so a false
            // result comes from the helper's decision not to probe.
            reply.insert(reply.end(), ident.begin(), ident.end());
            *length = static_cast<DWORD>(reply.size());
            std::memcpy(buffer, reply.data(), reply.size());
            return true;
        };
        m_session->SetMode(c.mode);
        TestHelper signature(m_session.get());
        EXPECT_EQ(signature.DetectBySignature(), c.signature) << c.name;
        // Set again so that the ping starts from the case's mode whatever the first probe left.
        m_session->SetMode(c.mode);
        TestHelper ping(m_session.get());
        EXPECT_EQ(ping.DetectByPing(), c.ping) << c.name;
    }
}

TEST_F(SerialTIHelperTest, FlashThenResetWithTheirWaits)
{
    // Each command has its own budget of attempts: with 2 configured, one FLASH and two RESETs go
    // out before 133. A wait follows an accepted command, 20000 after FLASH and 5000 after RESET.
    // Result 132 means FLASH failed, and RESET is then not sent.
    struct Case
    {
        const char* name;
        int attempts;
        std::vector<bool> answers; // per test command sent
        int result;
        std::vector<std::string> sent;
        std::vector<DWORD> waits;
    } cases[] = {
        {"both taken", 2, {true, true}, 0, {"FLASH", "RESET"}, {20000, 5000}},
        {"flash on the second try",
         2,
         {false, true, true},
         0,
         {"FLASH", "FLASH", "RESET"},
         {20000, 5000}},
        {"flash refused", 2, {false, false}, 132, {"FLASH", "FLASH"}, {}},
        {"reset refused", 2, {true, false, false}, 133, {"FLASH", "RESET", "RESET"}, {20000}},
        {"no attempts configured", 0, {}, 132, {}, {}},
    };
    for (const Case& c : cases)
    {
        m_session->probes[enumSerialProbe_Flash].wAttempts = static_cast<WORD>(c.attempts);
        m_session->sentTC.clear();
        std::size_t next = 0;
        m_session->sendTC = [&](const std::string&)
        {
            bool taken = next < c.answers.size() && c.answers[next];
            ++next;
            if (!taken)
            {
                // The helper is expected to pick this up and log it as error (1460).
                platform::base::SetLastError(1460);
            }
            return taken;
        };
        // The purge count runs on across cases, so the difference is compared: one purge per
        // command sent.
        int purges = m_session->purges;
        TestHelper helper(m_session.get());
        EXPECT_EQ(helper.SendTIFlashCommand(), c.result) << c.name;
        EXPECT_EQ(m_session->sentTC, c.sent) << c.name;
        EXPECT_EQ(helper.waits, c.waits) << c.name;
        EXPECT_EQ(m_session->purges - purges, static_cast<int>(c.sent.size())) << c.name;
    }
    EXPECT_TRUE(
        m_core.Logged("CVYXSerialTIHelper::SendTIFlashCommand - Failed to SendTC - error (1460)"));
    EXPECT_TRUE(m_core.Logged("CVYXSerialTIHelper::SendTIFlashCommand failed in send FLASH cmd."));
    EXPECT_TRUE(
        m_core.Logged("CVYXSerialTIHelper::SendTIResetCommand - Failed to SendTC - error (1460)"));
    EXPECT_TRUE(m_core.Logged("CVYXSerialTIHelper::SendTIResetCommand failed in send RESET cmd."));
}

TEST_F(SerialTIHelperTest, ResetSetsTheRateOnlyWhenGiven)
{
    TestHelper helper(m_session.get());
    m_session->baudRates.clear();
    // A rate of 0 leaves the port's rate as it is and still counts as success.
    EXPECT_TRUE(helper.Reset(0));
    EXPECT_TRUE(m_session->baudRates.empty());
    EXPECT_TRUE(helper.Reset(57600));
    EXPECT_EQ(m_session->baudRates, std::vector<int>{57600});
}
} // namespace
