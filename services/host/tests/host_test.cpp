// The service host: its module list, and modules that hang.

#include "services/host/HostLog.h"
#include "services/host/KeeprunList.h"
#include "testing/child_process.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace
{
namespace fs = std::filesystem;

// Builds the buffer ParseServicesList takes, with a NUL after each line. No empty string closes
// it; the parser then stops at the end of the text.
std::u16string Section(std::initializer_list<const char16_t*> lines)
{
    std::u16string text;
    for (const char16_t* line : lines)
    {
        text += line;
        text.push_back(u'\0');
    }
    return text;
}

TEST(ServicesList, EntriesCountUpWithoutGapsInAnyCaseAndStopAtSixtyFour)
{
    // In the first case 3 arrives while 2 is awaited and is not revisited, so c.dll is left out.
    // "service 10" must not pass for number 1. An empty value leaves number 1 open for the next
    // line, and a list that starts at 2 yields nothing.
    struct Case
    {
        std::u16string section;
        std::vector<std::u16string> values;
    } cases[] = {
        {Section({u"service 1=a.dll", u"service 3=c.dll", u"service 2=b.dll"}),
         {u"a.dll", u"b.dll"}},
        {Section({u"Service 1 = Tetherhub.dll"}), {u"tetherhub.dll"}},
        {Section({u"service 10=x.dll", u"service 1=y.dll"}), {u"y.dll"}},
        {Section({u"service 1=", u"service 1=z.exe"}), {u"z.exe"}},
        {Section({u"service 2=b.dll"}), {}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Keeprun::ParseServicesList(c.section), c.values);
    }
    std::u16string seventy;
    for (int i = 1; i <= 70; ++i)
    {
        const std::string line = "service " + std::to_string(i) + "=m" + std::to_string(i) + ".dll";
        seventy += std::u16string(line.begin(), line.end());
        seventy.push_back(u'\0');
    }
    // The numbers have no gaps, so just the cap can end the list: 65 to 70 are left out.
    EXPECT_EQ(Keeprun::ParseServicesList(seventy).size(), 64u);
}

// The default interval goes to the user's copy; the installed file, if
// any, stays as it is.
TEST(ServicesList, AMissingIntervalIsWrittenToTheUsersCopyWithTheDefault)
{
    const std::pair<const char*, const char*> cases[] = {
        {"no installed file", nullptr},
        {"an installed file without the interval", "[Services List]\nservice 1=Counts.dll\n"},
    };
    for (const auto& [what, installed] : cases)
    {
        corvana::testing::ScopedRoot root(true);
        if (installed)
        {
            std::ofstream(root.ProgramFolder() / "Keeprun.ini") << installed;
        }
        Keeprun::CKeeprunList host(u"Keeprun");
        host.ReadConfig();
        EXPECT_EQ(host.Interval(), 3000u) << what;
        // The entries are read from IniPath, which the next check shows is not the installed file,
        // so the user's copy must carry the installed list as well as the interval.
        EXPECT_EQ(host.Modules().size(), installed ? 1u : 0u) << what;
        EXPECT_NE(host.IniPath(), root.ProgramFolder() / "Keeprun.ini") << what;
        std::ifstream file(host.IniPath());
        std::stringstream text;
        text << file.rdbuf();
        EXPECT_NE(text.str().find("Interval Time=3000"), std::string::npos) << what << text.str();
        // With no installed file the stream does not open and reads as empty text.
        std::ifstream left(root.ProgramFolder() / "Keeprun.ini");
        std::stringstream beside;
        beside << left.rdbuf();
        EXPECT_EQ(beside.str(), installed ? installed : "") << what;
    }
}

TEST(ServicesConfig, TimesOutOfRangeAreRefusedForTheirDefaults)
{
    struct Case
    {
        const char* value;
        unsigned taken; // as the interval; as the time limit the same or its default
        bool refused;   // logged
    };
    // 86400000 is exactly a day and the largest value taken. 4294967297 is 2^32 + 1: cut to 32
    // bits before the check, it would pass as 1. The fourteen nines already fail by their length,
    // over ten characters.
    const Case cases[] = {
        {"0", 0, false},
        {"50", 50, false},
        {"86400000", 86400000, false},
        {"abc", 0, true},
        {"-1", 0, true},
        {"+5", 0, true},
        {"86400001", 0, true},
        {"4294967297", 0, true},
        {"12abc", 0, true},
        {"99999999999999", 0, true},
        {"1e3", 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        corvana::testing::ScopedRoot root(true);
        std::ofstream(root.ProgramFolder() / "Keeprun.ini")
            << "[Services Config]\nInterval Time=" << c.value << "\nModule Time Limit=" << c.value
            << "\n";
        Keeprun::CKeeprunList host(u"Keeprun");
        host.ReadConfig();
        EXPECT_EQ(host.Interval(), c.refused ? Keeprun::kDefaultIntervalMs : c.taken);
        EXPECT_EQ(host.TimeLimit().count(), c.refused ? Keeprun::kDefaultTimeLimitMs : c.taken);
        std::ifstream file(Keeprun::HostLogPath(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The log is UTF-16LE; without its zero bytes, ASCII text can be searched as a plain
        // string.
        std::erase(bytes, '\0');
        EXPECT_EQ(bytes.find("Interval Time out of range --" + std::string(c.value)) !=
                      std::string::npos,
                  c.refused)
            << bytes;
        EXPECT_EQ(bytes.find("Module Time Limit out of range --" + std::string(c.value)) !=
                      std::string::npos,
                  c.refused)
            << bytes;
    }
}

TEST(Host, AModuleThatHangsHoldsUpNeitherTheOthersNorTheStop)
{
    corvana::testing::ScopedRoot root(true);
    const fs::path modules = CORVANA_TEST_MODULE_DIR;
    // The links end in .so while the INI file lists .dll names, which the host lower-cases, so the
    // test also relies on the loader to find Hangs.so for "hangs.dll".
    fs::create_symlink(modules / "keeprun_hangs/Hangs.so", root.ProgramFolder() / "Hangs.so");
    fs::create_symlink(modules / "keeprun_counts/Counts.so", root.ProgramFolder() / "Counts.so");
    // The hanging module comes first, so Counts is reached only if the host gives up on it after
    // 300 ms.
    std::ofstream(root.ProgramFolder() / "Keeprun.ini")
        << "[Services Config]\nInterval Time=50\nModule Time Limit=300\n"
           "[Services List]\nservice 1=Hangs.dll\nservice 2=Counts.dll\n";
    const fs::path log = root.Root() / "calls.log";
    // Set before the host is spawned, so that the child can inherit it.
    setenv("KEEPRUN_TEST_LOG", log.c_str(), 1);
    const char* bin = std::getenv("CORVANA_BIN_DIR");
    corvana::testing::SpawnedProgram host({(fs::path(bin ? bin : ".") / "Keeprun").string()});
    ASSERT_TRUE(host.Started());
    // Counts whole lines equal to the text; a log not yet created gives 0, so polling can begin at
    // once.
    const auto count = [&](const std::string& line)
    {
        std::ifstream file(log);
        int n = 0;
        for (std::string text; std::getline(file, text);)
        {
            n += text == line ? 1 : 0;
        }
        return n;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (count("counts run") < 5 && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_GE(count("counts run"), 5);
    host.Signal(SIGTERM);
    // main leaves through _Exit(0) when a module is still inside a call, so the hang must not show
    // in the exit code.
    EXPECT_EQ(host.Wait(std::chrono::seconds(20)), 0);
    unsetenv("KEEPRUN_TEST_LOG");
    // Later cycles find the thread busy and send no further run. At the stop the hung module is
    // left loaded without an unload call, while the other gets exactly one.
    EXPECT_EQ(count("hangs run"), 1);
    EXPECT_EQ(count("hangs unload"), 0);
    EXPECT_EQ(count("counts unload"), 1);
    std::ifstream file(Keeprun::HostLogPath(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::erase(bytes, '\0');
    EXPECT_NE(bytes.find("pfnRun did not return within 300 ms"), std::string::npos) << bytes;
}
} // namespace
