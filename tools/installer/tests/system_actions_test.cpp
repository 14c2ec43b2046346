// The actions on the system: versions, the udev rule, the service unit,
// the installation folder and version, the suite's programs, the install
// log, the kept settings file and the marker.

#include "platform/config/registry.h"
#include "platform/fs/atomic_file.h"
#include "testing/other_users.h"
#include "testing/scoped_root.h"
#include "testing/short_folder.h"
#include "tools/installer/RunningPrograms.h"
#include "tools/installer/SystemActions.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace platform::config;

// Calls the installer's actions as plain functions and checks their three kinds of result: the
// return code, the properties changed in an InstallerSession, and the files left in a temporary
// root. A test gives a session its input properties, runs the action, then reads ChangedProperties
// or the files under the root. Small helpers write and read those files, put scripts ahead of the
// system's programs, and start copies of sleep that stand for running programs of the suite. PATH
// and CORVANA_PROGRAM_DIR belong to the whole process, so whatever changes them here has to put
// them back for the tests that follow.
extern char** environ;

namespace
{
void Put(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A file that cannot be read yields a marker text, so a comparison tells a missing file from an
// empty one and shows it in the failure message.
std::string Read(const fs::path& path)
{
    return platform::fs::ReadFileContent(path).value_or("<missing>");
}

void WriteDriverVersion(const char* version)
{
    HKEY key = nullptr;
    // A failed assertion here leaves this helper but not the calling test, which goes on without
    // the value.
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Corvana\\Corvana Driver Installation",
                             0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key,
                             nullptr),
              ERROR_SUCCESS);
    // The size of a REG_SZ value counts the terminating null: "2.1.4" is stored as 6 bytes.
    RegSetValueEx(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                  static_cast<DWORD>(std::strlen(version) + 1));
    RegCloseKey(key);
}

// A folder put first on PATH with programs of the test's own.
class FakePrograms
{
public:
    explicit FakePrograms(const fs::path& folder) : m_folder(folder)
    {
        fs::create_directories(folder);
        const char* path = std::getenv("PATH");
        m_oldPath = path ? path : "";
        // The folder goes before the old PATH, so a fake hides the system's program of the same
        // name while sh and the others are still found.
        setenv("PATH", (folder.string() + ":" + m_oldPath).c_str(), 1);
    }
    ~FakePrograms() { setenv("PATH", m_oldPath.c_str(), 1); }
    // Adding a name again replaces its script, which lets a test change how a program behaves
    // halfway through.
    void Add(const std::string& name, const std::string& script)
    {
        Put(m_folder / name, "#!/bin/sh\n" + script + "\n");
        // A file made by an ofstream has no execute permission, and the search on PATH would pass
        // over it.
        fs::permissions(m_folder / name, fs::perms::owner_all);
    }

private:
    fs::path m_folder;
    std::string m_oldPath;
};

TEST(Versions, ComparePartByPartAsNumbers)
{
    struct Case
    {
        const char* installed;
        const char* packaged;
        int result;
    };
    const Case cases[] = {
        {"2.1.4", "2.1.5", 1},     {"2.1.5", "2.1.5", 2},     {"3.0.0.0", "3.0.0", 2},
        {"3.0.0.1", "3.0.0", 0},   {"3.0.0.0.1", "3.0.0", 0}, {"3.0.0", "3.0.0.0.1", 1},
        {"2 . 1 . 5", "2.1.5", 2}, {"2.10.0", "2.9.0", 0},    {"3.1", "2.1.5", 0},
        {"2.1", "2.1.5", 1},       {"2.1.x", "2.1.0", 3},     {"2.1.5", "2.1.5b", 3},
        {"", "2.1.5", 3},          {"..", "2.1.5", 3},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(CompareVersions(c.installed, c.packaged), c.result)
            << c.installed << " against " << c.packaged;
    }
    std::vector<std::string> parts;
    // Null and empty text have error codes of their own; otherwise empty parts from leading,
    // doubled or trailing dots are dropped and blanks are trimmed.
    EXPECT_EQ(SplitVersion(nullptr, &parts), -1);
    EXPECT_EQ(SplitVersion("", &parts), -2);
    EXPECT_EQ(SplitVersion("..1. 2 ..3.", &parts), 0);
    EXPECT_EQ(parts, (std::vector<std::string>{"1", "2", "3"}));
}

class SystemActions : public ::testing::Test
{
protected:
    // googletest builds a new fixture object for each test, so each one starts with its own root.
    corvana::testing::ScopedRoot m_root{true};
};

TEST_F(SystemActions, TheDriverIsInstalledUnlessTheInstalledOneIsTheSameOrNewer)
{
    struct Case
    {
        const char* installed;
        const char* answer;
    };
    // The packaged driver is 2.1.5. No recorded version or an older one answers "1", install; the
    // same or a newer one answers "0", and "2.1.5.0.1" is newer by its fifth part.
    const Case cases[] = {
        {nullptr, "1"}, {"2.1.4", "1"}, {"2.1.5", "0"}, {"3.1", "0"}, {"2.1.5.0.1", "0"}};
    for (const Case& c : cases)
    {
        corvana::testing::ScopedRoot root;
        if (c.installed)
        {
            WriteDriverVersion(c.installed);
        }
        InstallerSession session;
        session.GiveProperty("Current_CorvaDiver_Install_Version", "2.1.5");
        EXPECT_EQ(NCheckCorvaDriver(&session), 0u);
        EXPECT_EQ(session.ChangedProperties()["INSTALL_CORVA_DIVER"], c.answer)
            << (c.installed ? c.installed : "none");
    }
    // Without the packaged version there is nothing to compare: the action still succeeds and
    // leaves INSTALL_CORVA_DIVER unset.
    InstallerSession empty;
    EXPECT_EQ(NCheckCorvaDriver(&empty), 0u);
    EXPECT_TRUE(empty.ChangedProperties().empty());
}

TEST_F(SystemActions, TheDriverIsTheRuleFromTheInstallationReloadedWithinABound)
{
    FakePrograms fakes(m_root.Root() / "fake-bin");
    const fs::path calls = m_root.Root() / "udevadm-calls";
    // Each run appends one line with its arguments, so the file's absence shows udevadm was not
    // run, and its content shows how often and with what.
    fakes.Add("udevadm", "echo \"$@\" >> '" + calls.string() + "'");
    InstallerSession session;
    session.GiveProperty("CORVADRIVERVERSION", "2.1.5");
    session.GiveProperty("CORVAHELPERVERSION", "1.0");
    EXPECT_EQ(NInstallCorvaDriver(&session), 1603u); // a property is missing
    session.GiveProperty("CORVAHELPERPARAM", "/S");
    EXPECT_EQ(NInstallCorvaDriver(&session), 1603u); // no rule in the installation
    EXPECT_FALSE(fs::exists(calls));

    Put(m_root.ProgramFolder() / kUdevRuleName, "SUBSYSTEM==\"usb\", TAG+=\"uaccess\"\n");
    EXPECT_EQ(NInstallCorvaDriver(&session), 0u);
    EXPECT_EQ(Read(m_root.Root() / "etc/udev/rules.d" / kUdevRuleName),
              "SUBSYSTEM==\"usb\", TAG+=\"uaccess\"\n");
    // A single line: the rules were reloaded exactly once, and the two refused attempts above
    // added nothing.
    EXPECT_EQ(Read(calls), "control --reload\n");
    // This test writes no driver version itself, so the answer "0" shows that the installation
    // recorded 2.1.5 where the check looks for it.
    InstallerSession check;
    check.GiveProperty("Current_CorvaDiver_Install_Version", "2.1.5");
    EXPECT_EQ(NCheckCorvaDriver(&check), 0u);
    EXPECT_EQ(check.ChangedProperties()["INSTALL_CORVA_DIVER"], "0");

    // From here the reload fails while copying the rule still works.
    fakes.Add("udevadm", "exit 4");
    // A new session, because the first one's changed properties would hide whether this run set
    // UDEV_RULE_INSTALLED.
    InstallerSession unreloaded;
    for (const char* name : {"CORVADRIVERVERSION", "CORVAHELPERVERSION", "CORVAHELPERPARAM"})
    {
        std::string value;
        ASSERT_TRUE(session.GetProperty(name, &value));
        unreloaded.GiveProperty(name, value);
    }
    EXPECT_EQ(NInstallCorvaDriver(&unreloaded), 1603u);
    // The rule is there all the same, and said to be.
    EXPECT_EQ(unreloaded.ChangedProperties()["UDEV_RULE_INSTALLED"],
              (m_root.Root() / "etc/udev/rules.d" / kUdevRuleName).string());

    const auto start = std::chrono::steady_clock::now();
    // -1 stands both for a program that outran its bound and for one that could not be started;
    // otherwise the result is the program's own exit code.
    EXPECT_EQ(RunBounded({"sleep", "20"}, std::chrono::milliseconds(200)), -1);
    // Far below the 20 seconds of the sleep, yet with room for a slow machine: the call must
    // return without waiting for the program to finish.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(RunBounded({"sh", "-c", "exit 3"}, std::chrono::seconds(10)), 3);
    EXPECT_EQ(RunBounded({"no-such-program-here"}, std::chrono::seconds(10)), -1);
}

TEST_F(SystemActions, TheServiceIsEnabledForEveryUsersSession)
{
    const fs::path unit = m_root.Root() / "usr/lib/systemd/user/CorvaHelper.service";
    const fs::path links = m_root.Root() / "etc/systemd/user";
    Put(unit, "[Service]\nExecStart=/bin/true\n[Install]\nWantedBy=default.target\n");
    EXPECT_EQ(NStartTSYService(nullptr), 0u);
    // Enabling is a link in the target's wants folder below etc, which covers every user's session
    // and not just that of the user running the action.
    EXPECT_TRUE(fs::is_symlink(links / "default.target.wants/CorvaHelper.service"));
    EXPECT_EQ(NStartTSYService(nullptr), 0u); // already enabled
    // An upgrade's unit wanted by one more target: enabled there too,
    // although the older link already counts as enabled.
    Put(unit, "[Service]\nExecStart=/bin/true\n[Install]\n"
              "WantedBy=graphical-session.target default.target\n");
    EXPECT_EQ(NStartTSYService(nullptr), 0u);
    EXPECT_TRUE(fs::is_symlink(links / "graphical-session.target.wants/CorvaHelper.service"));
    EXPECT_TRUE(fs::is_symlink(links / "default.target.wants/CorvaHelper.service"));
}

TEST_F(SystemActions, TheInstallationFolderEndsInTheSuitesName)
{
    struct Case
    {
        const char* given;
        const char* result; // nullptr: unchanged
    };
    // The name is compared with case, so "/opt/corvana tessaly/" gets a further folder. A path
    // that already ends in the name stays as given, with or without the last slash; an appended
    // result ends in a slash.
    const Case cases[] = {
        {"/opt/", "/opt/Corvana Tessaly/"},
        {"/opt", "/opt/Corvana Tessaly/"},
        {"/opt/Corvana Tessaly/", nullptr},
        {"/opt/Corvana Tessaly", nullptr},
        {"/opt/corvana tessaly/", "/opt/corvana tessaly/Corvana Tessaly/"},
        {"", "/Corvana Tessaly/"},
    };
    for (const Case& c : cases)
    {
        InstallerSession session;
        session.GiveProperty("INSTALLDIR", c.given);
        // 1 means the property was there, even when it was empty or needed no change.
        EXPECT_EQ(NCheckPath(&session), 1u);
        auto changed = session.ChangedProperties();
        if (c.result)
        {
            EXPECT_EQ(changed["INSTALLDIR"], c.result) << c.given;
        }
        else
        {
            EXPECT_TRUE(changed.empty()) << c.given;
        }
    }
    // An absent property differs from an empty one: it gives 0.
    InstallerSession none;
    EXPECT_EQ(NCheckPath(&none), 0u);
}

TEST_F(SystemActions, TheRecordedInstallationGivesTheOldVersionAndTheKeptFile)
{
    InstallerSession before;
    EXPECT_EQ(NCheckOldVersion(&before), 0u);
    EXPECT_TRUE(before.ChangedProperties().empty());

    // An installation folder with a long path, as installations have, of
    // 200 characters wherever the test's tree lies (its record holds 259).
    const corvana::testing::ShortFolder base(m_root.ProgramFolder(), 100);
    // 199 less the base's length, plus the separator, makes 200: a base of 60 characters gets 139
    // letters, and 60 + 1 + 139 = 200. A base longer than 199 would wrap the unsigned subtraction.
    const fs::path folder = base.Path() / std::string(199 - base.Path().string().size(), 'i');
    fs::create_directories(folder);
    const char* given = std::getenv("CORVANA_PROGRAM_DIR");
    // Copied before the variable is set, since setenv may invalidate the pointer that getenv
    // returned.
    const std::string program = given ? given : "";
    setenv("CORVANA_PROGRAM_DIR", folder.c_str(), 1);
    ASSERT_TRUE(RecordInstallation("1.2.3.4"));
    InstallerSession session;
    EXPECT_EQ(NCheckOldVersion(&session), 0u);
    EXPECT_EQ(session.ChangedProperties()["TSY_OLD_VERSION"], "1.2.3.4");

    // With no kept copy in Backupfile the action succeeds and leaves the installed file alone;
    // once there is one, it overwrites the installed file.
    Put(folder / "VYX.ini", "[new]\n");
    EXPECT_EQ(NCopyUnupdateFile(&session), 0u);
    EXPECT_EQ(Read(folder / "VYX.ini"), "[new]\n");
    Put(folder / "Backupfile/VYX.ini", "[kept]\n");
    EXPECT_EQ(NCopyUnupdateFile(&session), 0u);
    EXPECT_EQ(Read(folder / "VYX.ini"), "[kept]\n");
    setenv("CORVANA_PROGRAM_DIR", program.c_str(), 1);
}

TEST_F(SystemActions, TheLogGoesOnlyIntoTheSuitesOwnLogFolder)
{
    const fs::path folder = m_root.Root() / "var/lib/Corvana Tessaly/Log";
    // The action does not create the log folder, and its absence is no error.
    EXPECT_EQ(NInstallerLog(7, 0, 1), 0u);
    EXPECT_FALSE(fs::exists(folder));
    fs::create_directories(folder);
    EXPECT_EQ(NInstallerLog(12, 0, 0), 0u); // no log yet, none is begun
    EXPECT_FALSE(fs::exists(folder / "TSY_Install_log.txt"));
    EXPECT_EQ(NInstallerLog(7, 0, 1), 0u);
    EXPECT_EQ(NInstallerLog(12, 0, 0), 0u);
    // The log holds two bytes for each character, without a byte order mark: "7", newline, "1",
    // "2", newline make 10 bytes. The length is given because the text contains nulls. An octal
    // escape takes at most three digits, so \0001 is a null followed by the character 1.
    EXPECT_EQ(Read(folder / "TSY_Install_log.txt"), std::string("7\0\n\0001\0002\0\n\0", 10));
    // A last argument of 1 begins the log anew, dropping what was there; 0 appends to an existing
    // one.
    EXPECT_EQ(NInstallerLog(5, 0, 1), 0u);
    EXPECT_EQ(Read(folder / "TSY_Install_log.txt"), std::string("5\0\n\0", 4));
}

TEST_F(SystemActions, TheMarkerAndTheUpdateEngineFoldersAreMadeOnce)
{
    EXPECT_EQ(NCreateFWLPath(nullptr), 0u);
    EXPECT_TRUE(fs::is_directory(m_root.Root() / "var/lib/Corvana/FWL/Firmwares"));
    EXPECT_TRUE(fs::is_directory(m_root.Root() / "var/lib/Corvana/FWL/ServerLog"));
    const fs::path marker =
        m_root.Root() / "var/lib/Corvana Tessaly/Launch/{00E68843-45F6-4bc0-9A04-A5D101944AB0}.tmp";
    EXPECT_EQ(NAutoLaunchStub(nullptr), 0u);
    EXPECT_EQ(Read(marker), std::string("\x01\x00\x00\x00", 4));
    // Different content shows whether a second run rewrites the marker; an existing one has to
    // survive.
    Put(marker, "left alone");
    EXPECT_EQ(NAutoLaunchStub(nullptr), 0u);
    EXPECT_EQ(Read(marker), "left alone");
    EXPECT_EQ(NLocaleRelease(), 3u);
    EXPECT_EQ(NUninstallLocaleRelease(), 3u);
    EXPECT_EQ(NHideRemoveExistedProductWindow(nullptr), 0u);
}

// "sleep" under a program's name, run as the user given; it ends on SIGTERM
// or, as a program stuck in its work, only on SIGKILL.
pid_t StartAs(const fs::path& program, uid_t uid, bool endsWhenAsked)
{
    // Opened before the fork, while still the test's user: the other user may have no way through
    // the folders to the file, and fexecve needs just the descriptor. Close-on-exec suits a
    // binary; a script's interpreter could not open the descriptor again.
    const int file = open(program.c_str(), O_RDONLY | O_CLOEXEC);
    const pid_t pid = fork();
    if (pid == 0)
    {
        if (!endsWhenAsked)
        {
            // An ignored signal stays ignored across exec, unlike a handler, so sleep itself then
            // withstands SIGTERM.
            signal(SIGTERM, SIG_IGN);
        }
        char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
        if (uid == getuid() || corvana::testing::BecomeUser(uid))
        {
            fexecve(file, argv, environ);
        }
        // _exit keeps a child that failed to exec from running the test program's exit handlers.
        _exit(127);
    }
    close(file);
    // Found by its program file once it runs it.
    for (int i = 0; i < 500; ++i)
    {
        std::error_code error;
        // Until the exec, the link names the test program itself, and a search by program file
        // would miss the child. The wait is bounded to about 5 seconds, after which the pid is
        // returned regardless. The error code keeps an unreadable link from throwing.
        if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == program)
        {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pid;
}

// How the process ended: the signal, 0 when it still runs.
int EndSignal(pid_t pid)
{
    int status = 0;
    // A successful wait also reaps the process, so the signal can be read once; asking again gives
    // 0. A process that exited by itself gives -1.
    if (waitpid(pid, &status, WNOHANG) != pid)
    {
        return 0;
    }
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

TEST_F(SystemActions, ClosingAsksEveryUsersProgramsToEndThenEndsWhatRunsAfterTheBound)
{
    const fs::path folder = m_root.ProgramFolder();
    const fs::path elsewhere = m_root.Root() / "elsewhere";
    fs::create_directories(folder / "VDQ");
    fs::create_directories(elsewhere);
    for (const fs::path& copy : {folder / "TSY", folder / "VDQ" / "TSYCC", elsewhere / "TSY"})
    {
        fs::copy_file("/bin/sleep", copy);
    }
    const std::string me = getpwuid(getuid())->pw_name;
    struct Started
    {
        pid_t pid;
        const char* label;
        int signal; // how it must end: 0 not at all
    };
    // The three cases: one ends when asked, one in a subfolder ignores the request and must be
    // killed, and one has the suite's name but lies outside the folder and must be left running.
    std::vector<Started> started = {
        {StartAs(folder / "TSY", getuid(), true), "TSY", SIGTERM},
        {StartAs(folder / "VDQ" / "TSYCC", getuid(), false), "TSYCC", SIGKILL},
        {StartAs(elsewhere / "TSY", getuid(), true), nullptr, 0},
    };
    std::vector<std::string> asked = {"TSY (" + me + ")", "TSYCC (" + me + ")"};
    if (corvana::testing::CanActAsOtherUsers())
    {
        const uid_t other = corvana::testing::kFirstUser;
        started.push_back({StartAs(folder / "TSY", other, true), "TSY", SIGTERM});
        // The other user is expected by number, the current one by account name.
        asked.push_back("TSY (" + std::to_string(other) + ")");
    }
    // An upgrade replaced the main program's file: its process still counts.
    fs::remove(folder / "TSY");

    const auto start = std::chrono::steady_clock::now();
    ClosedPrograms closed = CloseRunningPrograms(folder, std::chrono::seconds(2));
    const auto took = std::chrono::steady_clock::now() - start;
    // Sorted on both sides, so the order in which processes are found does not matter.
    std::sort(closed.asked.begin(), closed.asked.end());
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(closed.asked, asked);
    // The programs that heeded SIGTERM stay zombies until EndSignal reaps them below; they must
    // not count as still running, or they would be listed here too.
    EXPECT_EQ(closed.ended, std::vector<std::string>{"TSYCC (" + me + ")"});
    // TSYCC ignores the request, so the whole bound has to pass before it is killed.
    EXPECT_GE(took, std::chrono::seconds(2));
    for (const Started& program : started)
    {
        EXPECT_EQ(EndSignal(program.pid), program.signal) << (program.label ? program.label : "");
        // The program outside the folder is still running and is ended here by the test itself.
        if (program.signal == 0)
        {
            kill(program.pid, SIGKILL);
            waitpid(program.pid, nullptr, 0);
        }
    }

    // Nothing runs: nothing to name, no wait.
    InstallerSession session;
    EXPECT_EQ(NCloseTSYWindows(&session), 0u);
    EXPECT_TRUE(session.ChangedProperties().empty());
}
} // namespace
