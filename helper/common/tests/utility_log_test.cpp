/*
 * Checks the log writer through the file it produces. Apart from the first test, which looks only
 * at the table of level texts, each test writes a level into the settings file, has
 * UtilityLog::Init take it up, logs through Line, Scope or LogHttpStatus, and reads the log back.
 * The fixture supplies these steps, and UseLevel has to come before anything is logged. The last
 * two tests use threads to show how lines logged at the same time are kept apart.
 */
#include "helper/common/HttpStatusLog.h"
#include "lib/helperbase/HelperFiles.h"
#include "lib/helperbase/LogLevelSetting.h"
#include "lib/helperbase/UtilityLog.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;

// The whole text has to match an entry exactly. "0x0000000A" is a valid number but no entry, and
// the lower-case "0xffffffff", the short "0x9" and a text with a blank at either end miss too, so
// they all give 1.
TEST(LogLevelSetting, KnownTextsGiveTheirMaskAnythingElseOne)
{
    const std::pair<const char*, DWORD> cases[] = {
        {"0x00000001", 1},  {"0x00000002", 2},   {"0x00000003", 3},   {"0x00000004", 4},
        {"0x00000008", 8},  {"0x00000009", 9},   {"0x00000010", 16},  {"0x00000020", 32},
        {"0x00000040", 64}, {"0x00000080", 128}, {"0xFFFFFFFF", ~0u}, {"", 1},
        {"9", 1},           {"0x9", 1},          {"0xffffffff", 1},   {"0x0000000A", 1},
        {" 0x00000009", 1}, {"0x00000009 ", 1},
    };
    for (const auto& [text, mask] : cases)
    {
        EXPECT_EQ(LevelMaskFromText(text), mask) << '"' << text << '"';
    }
}

// Each test gets its own program folder with its own installed settings
// file; the log file appears in the user's state folder.
class UtilityLogTest : public testing::Test
{
protected:
    void UseLevel(const char* pszText)
    {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before Init runs. Opening it truncates the old file, so a test can change its
        // level midway.
        std::ofstream(m_root.ProgramFolder() / "CorvaHelperConfig.ini")
            << "[LOGSETTINGS]\r\nLogLevel=" << pszText << "\r\n";
        UtilityLog::Init();
    }

    // Line feeds are stripped. A log that does not exist gives an empty vector, since the stream
    // fails to open and the loop never starts.
    std::vector<std::string> LogLines() const
    {
        std::ifstream in(HelperFiles::Log(), std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
        {
            lines.push_back(line);
        }
        return lines;
    }

    std::string LogText() const
    {
        std::ifstream in(HelperFiles::Log(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Gives one line at level 1, one at level 8 and two at level 4: the scope writes once when it
    // is built and once when it is destroyed at the closing brace.
    static void WriteSample()
    {
        UtilityLog::Line(UtilityLog::kLevelError, "TAG", "Error") << "ERROR:"
                                                                  << "bad";
        UtilityLog::Line(UtilityLog::kLevelInfo, "TAG", "Info") << "info";
        UtilityLog::Scope scope(1, "TAG", "Scope");
    }

    corvana::testing::ScopedRoot m_root{true};
};

TEST_F(UtilityLogTest, LevelMaskSelectsTheLines)
{
    struct Case
    {
        const char* level;
        std::vector<std::string> functions;
    };
    // Mask 9 is 1 + 8, so it lets Error and Info through but not the two Scope lines at 4. The
    // first two texts fall back to mask 1.
    const Case cases[] = {
        {"", {"Error"}},
        {"8", {"Error"}}, // a plain number is not in the table
        {"0x00000009", {"Error", "Info"}},
        {"0x00000004", {"Scope", "Scope"}},
        {"0xFFFFFFFF", {"Error", "Info", "Scope", "Scope"}},
    };
    for (const Case& c : cases)
    {
        std::filesystem::remove(HelperFiles::Log());
        UseLevel(c.level);
        WriteSample();
        std::vector<std::string> functions;
        for (const std::string& line : LogLines())
        {
            // Skips the four characters of "TAG:" and takes the text up to the next colon:
            // "TAG:Error:ERROR:bad" gives "Error".
            const auto start = line.find("TAG:") + 4;
            functions.push_back(line.substr(start, line.find(':', start) - start));
        }
        EXPECT_EQ(functions, c.functions) << '"' << c.level << '"';
    }
}

TEST_F(UtilityLogTest, LineHasTimeThreadTagFunctionAndText)
{
    UseLevel("0xFFFFFFFF");
    const char16_t* pszNullWide = nullptr;
    UtilityLog::Line(UtilityLog::kLevelInfo, "CORVAHELPER_SERVICE", "CPhone::Run")
        // A char is a number to the stream, as on Windows.
        << "text " << 42 << ' ' << static_cast<BYTE>(7) << " " << true << " " << -5 << " "
        << static_cast<USHORT>(65535) << " " << u"wide \u00E9" << " " << pszNullWide << " "
        << static_cast<DWORD>(4000000000u);
    UtilityLog::Line(UtilityLog::kLevelInfo, nullptr, nullptr) << "x";
    {
        UtilityLog::Scope scope(1, "T", "F");
        // With 0 as its first argument this scope writes nothing, so the block adds only the BEGIN
        // and END lines of F.
        UtilityLog::Scope silent(0, "T", "Silent");
    }

    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 4u);
    const std::string prefix = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[0x[0-9a-f]{8}\] )";
    // 42327 is three values with no separator: 42, then 32 for the blank passed as a char, then 7
    // for the BYTE. The wide text arrives as UTF-8, where U+00E9 is the bytes C3 A9.
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex(prefix + "CORVAHELPER_SERVICE:CPhone::Run:text 42327 1 -5 "
                                      "65535 wide \xC3\xA9 \\(null\\) 4000000000")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(prefix + "UNKN:UNKN:x"))) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(prefix + "T:F:BEGIN"))) << lines[2];
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(prefix + "T:F:END:\\d+"))) << lines[3];
}

// The helper programs' reading of an HTTP status, as their log shows it:
// only 200 is success, written at level 8; every other code is an error line
// (level 1) with its own text; then a level-8 summary.
TEST_F(UtilityLogTest, AnHttpStatusIsLoggedWithItsTextAndOnly200IsSuccess)
{
    const struct
    {
        unsigned long status;
        const char* error; // null for 200
    } cases[] = {
        {200, nullptr},
        {302, "Error WinHttpQueryHeaders: 302 - The requested resource under a different URI. "},
        {400, "Error HttpQueryInfo: 400 - Bad Request "},
        {401, "Error HttpQueryInfo: uth Required "},
        {403, "Error HttpQueryInfo: 403 - Forbidden"},
        {404, "Error HttpQueryInfo: 404 - Not Found "},
        {405, "Error HttpQueryInfo: 405 - HTTP Method Not Allowed. "},
        {407, "Error HttpQueryInfo: 407 - Proxy Authentication Required "},
        {408, "Error HttpQueryInfo: 408 - server timed out waiting for request "},
        {500, "Error HttpQueryInfo: 500 - Server Internal Error "},
        {502, "Error HttpQueryInfo: 502 -  error response received from gateway "},
        {503, "Error HttpQueryInfo: 503 - temporarily overloaded "},
        {504, "Error HttpQueryInfo: 504 - HTTP_STATUS_GATEWAY_TIMEOUT "},
        {505, "Error HttpQueryInfo: 505 - HTTP version not supported "},
        {418, "HttpQueryInfo:  418"},
        {204, "HttpQueryInfo:  204"},
        {301, "HttpQueryInfo:  301"},
    };
    // The texts the call writes at the levels of the mask.
    const auto texts = [this](const char* level, unsigned long status, bool* ok)
    {
        std::filesystem::remove(HelperFiles::Log());
        UseLevel(level);
        *ok = LogHttpStatus("TAG", "Web::Status", "Call", status);
        std::vector<std::string> written;
        for (const std::string& line : LogLines())
        {
            const std::string start = "TAG:Web::Status:";
            written.push_back(line.substr(line.find(start) + start.size()));
        }
        return written;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.status);
        const bool expected = c.error == nullptr;
        // For 404 this reads "Call=> status: 404 .. bRet= 0"; for 200 it ends in 1.
        const std::string summary =
            "Call=> status: " + std::to_string(c.status) + " .. bRet= " + (expected ? "1" : "0");
        const std::vector<std::string> info =
            expected ? std::vector<std::string>{"HttpQueryInfo: OK => request completed ", summary}
                     : std::vector<std::string>{summary};
        const std::vector<std::string> errors =
            expected ? std::vector<std::string>{}
                     : std::vector<std::string>{std::string("ERROR:") + c.error};
        // Starts as the wrong answer, so the check below passes only if the call's result was
        // really stored.
        bool ok = !expected;
        // The two masks split the output: 8 shows the summary, preceded by the OK line for 200,
        // and 1 shows the error line alone or, for 200, nothing.
        EXPECT_EQ(texts("0x00000008", c.status, &ok), info);
        EXPECT_EQ(ok, expected);
        EXPECT_EQ(texts("0x00000001", c.status, &ok), errors);
    }
}

// The time, thread, tag and function count towards the limit as well, and the line feed is the
// last of the kLineSize - 1 bytes. The text must be long enough to overrun that limit, so a much
// larger kLineSize needs more than 3000 characters here.
TEST_F(UtilityLogTest, OverlongLineIsCutAndStillEndsWithALineFeed)
{
    UseLevel("0x00000001");
    const std::string text(3000, 'x');
    UtilityLog::Line(UtilityLog::kLevelError, "TAG", "F") << "ERROR:" << text.c_str() << "more";
    const std::string log = LogText();
    ASSERT_EQ(log.size(), UtilityLog::kLineSize - 1);
    EXPECT_EQ(log.back(), '\n');
    EXPECT_EQ(log.find("more"), std::string::npos);
}

TEST_F(UtilityLogTest, ConcurrentLinesNeverMix)
{
    UseLevel("0x00000008");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [t]
            {
                for (int i = 0; i < 200; ++i)
                {
                    // The Line object lives until the semicolon, so one whole chain of << makes
                    // one line.
                    UtilityLog::Line(UtilityLog::kLevelInfo, "TAG", "F")
                        << "thread " << t << " line " << i << " end";
                }
            });
    }
    for (auto& thread : threads)
    {
        thread.join();
    }
    const std::vector<std::string> lines = LogLines();
    // 4 threads times 200 lines. A line that waits too long for its turn is dropped, so the count
    // also shows that none did.
    ASSERT_EQ(lines.size(), 800u);
    const std::regex whole(R"(.* \[0x[0-9a-f]{8}\] TAG:F:thread \d line \d+ end)");
    for (const std::string& line : lines)
    {
        ASSERT_TRUE(std::regex_match(line, whole)) << line;
    }
}

// While another thread holds the line, an enabled line waits at most a
// second and is dropped; a masked-off line does not wait at all, since it
// is never composed.
TEST_F(UtilityLogTest, MaskedLinesTakeNoLockAndABusyLockDropsTheLine)
{
    UseLevel("0x00000001");
    std::atomic<bool> bHolding{false}, bRelease{false};
    std::thread holder(
        [&]
        {
            // Begin, Stream and End are called directly because a Line object would finish at its
            // semicolon, while this line has to stay open until bRelease is set.
            UtilityLog::Begin("TAG", "Holder");
            bHolding = true;
            while (!bRelease)
            {
                std::this_thread::sleep_for(10ms);
            }
            UtilityLog::Stream() << "ERROR:"
                                 << "held";
            UtilityLog::End(UtilityLog::kLevelError);
        });
    // Without this wait the timed lines could run before the holder has the lock.
    while (!bHolding)
    {
        std::this_thread::sleep_for(1ms);
    }

    auto start = std::chrono::steady_clock::now();
    UtilityLog::Line(UtilityLog::kLevelInfo, "TAG", "Masked") << "never formatted";
    EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms);

    start = std::chrono::steady_clock::now();
    UtilityLog::Line(UtilityLog::kLevelError, "TAG", "Waiting") << "ERROR:"
                                                                << "dropped";
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound leaves 100 ms below the full second for timer error; the upper one allows
    // for a busy machine.
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 3s);

    bRelease = true;
    // Joined before the log is read, so that the held line has been written by then.
    holder.join();
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("TAG:Holder:ERROR:held"), std::string::npos);
}
} // namespace
