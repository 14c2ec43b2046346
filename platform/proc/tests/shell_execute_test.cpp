/*
 * Runs ShellExecuteW against a shell script that stands in for the desktop's opener and records
 * what it was given. The fixture points CORVANA_OPENER at the script, and the tests compare the
 * recorded text or the returned code.
 */
#include "platform/proc/shell_execute.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace platform::proc
{
namespace
{
// An opener that writes its arguments, one per line, to a file.
class RecordingOpener : public testing::Test
{
protected:
    void SetUp() override
    {
        m_script = m_root.Root() / "opener.sh";
        m_record = m_root.Root() / "opened.txt";
        // The quoted "$@" keeps arguments whole, so a target split at its space would show as two
        // lines.
        std::ofstream(m_script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                                << m_record.string() << "\"\n";
        chmod(m_script.c_str(), 0755);
        setenv("CORVANA_OPENER", m_script.c_str(), 1);
    }
    void TearDown() override { unsetenv("CORVANA_OPENER"); }

    std::string Recorded()
    {
        // ShellExecuteW does not wait for the opener, so the record is awaited for up to 200 times
        // 10 ms, two seconds.
        for (int i = 0; i < 200 && !std::filesystem::exists(m_record); ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The shell creates the record before the loop writes to it, so a file that exists may
        // still be empty.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream in(m_record);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    corvana::testing::ScopedRoot m_root;
    std::filesystem::path m_script;
    std::filesystem::path m_record;
};

TEST_F(RecordingOpener, HandsTheTargetOverAsOneArgumentWithoutAShell)
{
    const char16_t* target = u"http://example.com/a b;$(touch pwned)";
    EXPECT_GT(ShellExecuteW(nullptr, u"open", target, nullptr, nullptr, SW_SHOWNORMAL), 32);
    EXPECT_EQ(Recorded(), "http://example.com/a b;$(touch pwned)\n");
    // A shell that expanded the target would create this file in the working folder, which the
    // opener inherits.
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(RecordingOpener, RefusesOtherVerbsAndEmptyTargets)
{
    EXPECT_LE(ShellExecuteW(nullptr, u"print", u"file.txt", nullptr, nullptr, SW_SHOWNORMAL), 32);
    EXPECT_LE(ShellExecuteW(nullptr, u"open", u"", nullptr, nullptr, SW_SHOWNORMAL), 32);
}
} // namespace
} // namespace platform::proc
