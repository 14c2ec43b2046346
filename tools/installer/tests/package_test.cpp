// The suite's Debian package, built, listed and unpacked once from what the
// build made: what it holds and declares, and its maintainer scripts run against a scratch root
// (DPKG_ROOT, which the scripts hand to the runner as its root): install,
// upgrade, and removal with the user data kept or deleted.

#include "testing/child_process.h"
#include "testing/scoped_root.h"
#include "testing/short_folder.h"
#include "tools/settings/tests/xvfb_display.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;
using corvana::testing::ProgramErrors;
using corvana::testing::ProgramInput;
using corvana::testing::RunForOutput;
using corvana::testing::StartProgram;
using corvana::testing::StopProgram;

namespace
{
const fs::path kInstallDir = "opt/Corvana Tessaly";

void Put(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::string Read(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return in ? text.str() : "<missing>";
}

class Package : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_folder = std::make_unique<corvana::testing::ScopedRoot>();
        const fs::path out = s_folder->Root() / "package";
        auto built = RunForOutput({CORVANA_CPACK, "-G", "DEB", "--config",
                                   CORVANA_BUILD_DIR "/CPackConfig.cmake", "-B", out.string()},
                                  ProgramInput(ProgramErrors::kMerged));
        ASSERT_TRUE(built.Succeeded()) << built.output;
        for (const auto& entry : fs::directory_iterator(out))
        {
            if (entry.path().extension() == ".deb")
            {
                s_deb = entry.path();
            }
        }
        ASSERT_FALSE(s_deb.empty());
        s_scripts = s_folder->Root() / "control";
        ASSERT_TRUE(
            RunForOutput({"dpkg-deb", "-e", s_deb.string(), s_scripts.string()}).Succeeded());
        // Listed and unpacked once: the sanitized build's package is large,
        // and its every unpacking costs seconds on a loaded machine.
        s_contents = RunForOutput({"dpkg-deb", "--contents", s_deb.string()}).OrFailed();
        s_unpacked = s_folder->Root() / "unpacked";
        ASSERT_TRUE(
            RunForOutput({"dpkg-deb", "-x", s_deb.string(), s_unpacked.string()}).Succeeded());
    }
    static void TearDownTestSuite() { s_folder.reset(); }

    void SetUp() override
    {
        ASSERT_FALSE(s_deb.empty());
        m_target = m_root.Root() / "target";
        fs::create_directories(m_target);
        // The reload of udev is the test's own; systemctl works on the root itself.
        const fs::path fakes = m_root.Root() / "fake-bin";
        Put(fakes / "udevadm",
            "#!/bin/sh\necho \"$@\" >> '" + (m_root.Root() / "udevadm").string() + "'\n");
        fs::permissions(fakes / "udevadm", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        m_oldPath = path ? path : "";
        setenv("PATH", (fakes.string() + ":" + m_oldPath).c_str(), 1);
        setenv("DPKG_ROOT", m_target.c_str(), 1);
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SUDO_USER"})
        {
            unsetenv(name);
        }
    }
    void TearDown() override
    {
        setenv("PATH", m_oldPath.c_str(), 1);
        unsetenv("DPKG_ROOT");
    }

    // What dpkg does with the files: unpack them (each in place of the one
    // there), or take them away.
    void Unpack()
    {
        ASSERT_TRUE(RunForOutput({"cp", "-a", "--remove-destination", (s_unpacked / ".").string(),
                                  m_target.string()})
                        .Succeeded());
    }
    // As dpkg removes a package: its files and links, then each of its
    // folders that is empty now, the deepest first (here no other package
    // has one).
    void RemoveFiles()
    {
        std::vector<fs::path> folders;
        for (const std::string& line : Lines(Contents()))
        {
            const auto dot = line.find("./");
            if (line.empty() || dot == std::string::npos)
            {
                continue;
            }
            std::string path = line.substr(dot + 2);
            if (line.front() == 'l')
            {
                path = path.substr(0, path.find(" -> "));
            }
            if (line.front() == 'd')
            {
                folders.push_back(m_target / path);
            }
            else
            {
                fs::remove(m_target / path);
            }
        }
        std::sort(folders.begin(), folders.end(), std::greater<>());
        for (const fs::path& folder : folders)
        {
            std::error_code notEmpty;
            fs::remove(folder, notEmpty);
        }
    }
    std::string Script(const std::string& name, const std::vector<std::string>& args)
    {
        std::vector<std::string> command{(s_scripts / name).string()};
        command.insert(command.end(), args.begin(), args.end());
        auto outcome = RunForOutput(command, ProgramInput(ProgramErrors::kDiscarded));
        EXPECT_TRUE(outcome.Succeeded()) << name;
        return outcome.output;
    }
    static const std::string& Contents() { return s_contents; }
    static std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
        {
            lines.push_back(line);
        }
        return lines;
    }
    // The machine's registry store the runner wrote below the root, as text.
    fs::path MachineStoreFile() const { return m_target / "var/lib/corvana/registry/machine.reg"; }
    std::string MachineStore() const { return Read(MachineStoreFile()); }
    fs::path UserData(const char* folder) const
    {
        return m_target / "home/.local/share/Corvana" / folder;
    }

    static inline std::unique_ptr<corvana::testing::ScopedRoot> s_folder;
    static inline fs::path s_deb;
    static inline fs::path s_scripts;
    static inline std::string s_contents;
    static inline fs::path s_unpacked;
    corvana::testing::ScopedRoot m_root;
    fs::path m_target;
    std::string m_oldPath;
};

TEST_F(Package, HoldsTheProgramsResourcesRuleAndUnitAndNoTests)
{
    const std::string info = RunForOutput({"dpkg-deb", "--info", s_deb.string()}).OrFailed();
    // Depends name what the programs and libraries link, the packing and
    // phone libraries, the updater's and the tray agent's web engine among them.
    for (const char* expected :
         {"Package: corvana-tessaly", "Architecture: amd64", "Depends: ", "libqt6widgets6",
          "libqt6webenginewidgets6", "libgcab-1.0-0", "libglib2.0-0", "libarchive13", "libssl3",
          "libtinyxml2-9", "gpgv", "preinst", "postinst", "prerm", "postrm", "conffiles"})
    {
        EXPECT_NE(info.find(expected), std::string::npos) << expected << " in\n" << info;
    }
    const std::string contents = Contents();
    for (const char* expected :
         {"./opt/Corvana Tessaly/TSYCC",
          "./opt/Corvana Tessaly/ScrubberRunner",
          "./opt/Corvana Tessaly/CorvaHelperService",
          "./opt/Corvana Tessaly/Orchardfeed",
          "./opt/Corvana Tessaly/libcorvana_platform.so",
          "./opt/Corvana Tessaly/Ledgerline.so",
          "./opt/Corvana Tessaly/VDQ/HalMetadata.so",
          "./opt/Corvana Tessaly/en-US/Wordhoard.nls",
          "./opt/Corvana Tessaly/Helpers/CORVANATESSALY_en-US.html",
          "./opt/Corvana Tessaly/Pictorium.res",
          "./opt/Corvana Tessaly/AppSettings.config",
          "./opt/Corvana Tessaly/VYX.ini",
          "./opt/Corvana Tessaly/70-corvana-phones.rules",
          "./usr/lib/systemd/user/CorvaHelper.service",
          "./etc/xdg/autostart/CorvaHelperAgent.desktop",
          "./opt/Corvana Tessaly/CorvaHelperAgent",
          "./opt/Corvana Tessaly/TSY",
          "./opt/Corvana Tessaly/corvana-helper.gpg",
          "./opt/Corvana Tessaly/lang.xml",
          "./opt/Corvana Tessaly/FWLLang.xml",
          "./opt/Corvana Tessaly/Renewgate.ini -> /etc/corvana-tessaly/Renewgate.ini",
          "./opt/Corvana Tessaly/FWLConfig.ini -> /etc/corvana-tessaly/FWLConfig.ini",
          "./opt/Corvana Tessaly/CorvaHelperConfig.ini -> "
          "/etc/corvana-tessaly/CorvaHelperConfig.ini",
          "./opt/Corvana Tessaly/Ledgerline.ini -> /etc/corvana-tessaly/Ledgerline.ini",
          "./etc/corvana-tessaly/Renewgate.ini",
          "./etc/corvana-tessaly/FWLConfig.ini",
          "./etc/corvana-tessaly/CorvaHelperConfig.ini",
          "./etc/corvana-tessaly/Ledgerline.ini",
          "./opt/Corvana Tessaly/PhoneIcon.ini",
          "./opt/Corvana Tessaly/modeswitch.ini",
          "./opt/Corvana Tessaly/DUdazoVodiv.ini",
          "./usr/share/applications/corvana-tessaly.desktop",
          "./usr/share/applications/corvana-tessaly-settings.desktop",
          "./usr/share/icons/hicolor/scalable/apps/corvana-tessaly.svg",
          "./usr/share/icons/hicolor/scalable/apps/corvana-tessaly-settings.svg",
          "./usr/bin/corvana-tessaly -> /opt/Corvana Tessaly/TSY",
          "./usr/bin/corvana-tessaly-settings -> /opt/Corvana Tessaly/TSYCC",
          "./usr/share/man/man1/corvana-tessaly.1.gz",
          "./usr/share/doc/corvana-tessaly/copyright",
          "./usr/share/doc/corvana-tessaly/changelog.gz"})
    {
        EXPECT_NE(contents.find(std::string(expected) + "\n"), std::string::npos) << expected;
    }
    // Nothing of the tests, and no private key beside the public one.
    for (const char* unexpected : {"_test\n", "_bench\n", "session_bus_peer", "testing/",
                                   "TSY-simulated", "secring", ".key\n"})
    {
        EXPECT_EQ(contents.find(unexpected), std::string::npos) << unexpected;
    }
    Unpack();
    const auto runpath =
        RunForOutput({"readelf", "-d", (m_target / kInstallDir / "TSYCC").string()});
    // First the installation folder (a sanitized clang build adds the
    // compiler's runtime folder after it), never the build's.
    EXPECT_NE(runpath.output.find("runpath: [$ORIGIN"), std::string::npos) << runpath.output;
    EXPECT_EQ(runpath.output.find(CORVANA_BUILD_DIR), std::string::npos);
    EXPECT_NE(Read(m_target / "usr/lib/systemd/user/CorvaHelper.service")
                  .find("ExecStart=\"/opt/Corvana Tessaly/CorvaHelperService\""),
              std::string::npos);
    EXPECT_NE(Read(m_target / kInstallDir / "lang.xml").find("<NEW_SOFTWARE_AVAILABLE>"),
              std::string::npos);
    EXPECT_NE(Read(m_target / kInstallDir / "FWLLang.xml").find("<SERVER_DOWN_NO_SERVER_SET>"),
              std::string::npos);
    EXPECT_NE(Read(m_target / kInstallDir / "Helpers/CORVANATESSALY_en-US.html")
                  .find("<title>Corvana Tessaly Help</title>"),
              std::string::npos);
    // The update checks', the helper programs' and the logging's settings,
    // every key with its value, are the administrator's: in /etc, kept by
    // dpkg, the server addresses left to set.
    EXPECT_EQ(Read(s_scripts / "conffiles"),
              "/etc/corvana-tessaly/Renewgate.ini\n/etc/corvana-tessaly/FWLConfig.ini\n"
              "/etc/corvana-tessaly/CorvaHelperConfig.ini\n/etc/corvana-tessaly/Ledgerline.ini\n"
              "/etc/xdg/autostart/CorvaHelperAgent.desktop\n");
    // Below the root: the administrator's, then the program folder's own.
    const fs::path administered = "etc/corvana-tessaly";
    const struct
    {
        fs::path file;
        const char* lines;
    } settings[] = {
        {administered / "Renewgate.ini",
         "[Server]\nURL=\nTimeout=30000\nVersion=" CORVANA_PACKAGE_VERSION "\n"},
        {administered / "FWLConfig.ini",
         "[Settings]\nEndPointURL=\nInternetCheckURL=\nDefaultCheckCycle="
         "0\nVersion=" CORVANA_PACKAGE_VERSION
         "\nOfflineMode=0\nVorlisLogBaseURL=\nSupportPageURL=https://www.corvana.com/support\n"
         "TestDialogID=0\nDownloadUser=xgnPjqp\nDownloadPassword=\n"},
        // Each user's helper service does the first launch's work once.
        {administered / "CorvaHelperConfig.ini",
         "[Settings]\nFirstTimeStartup=1\nFirstTimeStartup4TS=1\n"},
        {administered / "Ledgerline.ini", "[Global]\nState=off\nOutput=\n"},
        {kInstallDir / "DUdazoVodiv.ini", "[Thumbnail]\n"},
        {kInstallDir / "PhoneIcon.ini", "[Mapping]\n[TSYCC CONFIG]\nIsHideLanguage=0\n"},
        {kInstallDir / "modeswitch.ini", "[AUTO_SWITCH]\n"},
    };
    for (const auto& file : settings)
    {
        const std::string text = Read(m_target / file.file);
        EXPECT_NE(text.find(file.lines), std::string::npos) << file.file << ":\n" << text;
    }
    EXPECT_NE(Read(m_target / "etc/xdg/autostart/CorvaHelperAgent.desktop")
                  .find("Exec=\"/opt/Corvana Tessaly/CorvaHelperAgent\""),
              std::string::npos);
    // The menu entries start the commands on PATH, with the icons shipped.
    for (const auto& [entry, command] :
         {std::pair{"corvana-tessaly", "corvana-tessaly"},
          std::pair{"corvana-tessaly-settings", "corvana-tessaly-settings"}})
    {
        const std::string text =
            Read(m_target / "usr/share/applications" / (std::string(entry) + ".desktop"));
        EXPECT_NE(text.find(std::string("\nExec=") + command + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("\nIcon=") + entry + "\n"), std::string::npos) << text;
    }
    // The public key only: gpg lists it as a public key, with no secret part.
    const fs::path keyring = m_root.Root() / "gnupg";
    fs::create_directories(keyring);
    fs::permissions(keyring, fs::perms::owner_all);
    const auto key =
        RunForOutput({"gpg", "--homedir", keyring.string(), "--show-keys", "--with-colons",
                      (m_target / kInstallDir / "corvana-helper.gpg").string()});
    EXPECT_EQ(key.output.rfind("pub:", 0), 0u) << key.output;
    EXPECT_EQ(key.output.find("sec:"), std::string::npos) << key.output;
}

TEST_F(Package, InstallAndUpgradeSetUpTheSystemAndKeepThePhoneLinksSettings)
{
    Script("preinst", {"install"});
    Unpack();
    // Nobody's service manager to start it in here, and so it says.
    const std::string installed = Script("postinst", {"configure"});
    EXPECT_NE(installed.find("corvana-tessaly: the helper service is enabled for every user's "
                             "session (no user's service manager runs here to start it now)"),
              std::string::npos)
        << installed;
    EXPECT_EQ(installed.find("logged in"), std::string::npos) << installed;
    EXPECT_EQ(Read(m_target / "etc/udev/rules.d/70-corvana-phones.rules"),
              Read(m_target / kInstallDir / "70-corvana-phones.rules"));
    EXPECT_EQ(Read(m_root.Root() / "udevadm"), "control --reload\n");
    for (const char* target : {"default", "graphical-session"})
    {
        EXPECT_TRUE(fs::is_symlink(m_target / "etc/systemd/user" /
                                   (std::string(target) + ".target.wants/CorvaHelper.service")))
            << target;
    }
    EXPECT_TRUE(fs::is_directory(m_target / "var/lib/Corvana/FWL/Firmwares"));
    EXPECT_TRUE(fs::exists(
        m_target / "var/lib/Corvana Tessaly/Launch/{00E68843-45F6-4bc0-9A04-A5D101944AB0}.tmp"));
    // The record the tray agent starts the main program by, and the COM
    // servers the main program creates, in the machine's store.
    const std::string store = MachineStore();
    for (const char* expected :
         {"\"App Name\"=1:5400530059000000\n", "\"TargetDir\"=", "\\AppID\\Planwell.DLL]",
          "\\AppID\\Crateware.DLL]", "\\AppID\\HalMetadata.DLL]", "\\AppID\\Sablecode.DLL]",
          "\\AppID\\Rolodeck.DLL]"})
    {
        EXPECT_NE(store.find(expected), std::string::npos) << expected << " in\n" << store;
    }

    // An upgrade over the same driver: the user's VYX.ini outlives the new
    // files, and a program of the suite that runs is asked to end.
    Put(m_target / kInstallDir / "VYX.ini", "[edited by the user]\n");
    fs::copy_file("/bin/sleep", m_target / kInstallDir / "TSYUpdate");
    const pid_t running = StartProgram({(m_target / kInstallDir / "TSYUpdate").string(), "30"});
    for (int i = 0; i < 500; ++i)
    {
        std::error_code error;
        if (fs::read_symlink("/proc/" + std::to_string(running) + "/exe", error) ==
            m_target / kInstallDir / "TSYUpdate")
        {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string closing = Script("prerm", {"upgrade", "1.0.0"});
    EXPECT_NE(closing.find("corvana-tessaly: the suite's running programs were asked to end: "
                           "TSYUpdate ("),
              std::string::npos)
        << closing;
    int status = 0;
    EXPECT_EQ(waitpid(running, &status, 0), running);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    Script("preinst", {"upgrade", "1.0.0"});
    Unpack();
    EXPECT_NE(Read(m_target / kInstallDir / "VYX.ini"), "[edited by the user]\n");
    const std::string output = Script("postinst", {"configure", "1.0.0"});
    EXPECT_NE(output.find("upgrading from 1.0.0"), std::string::npos) << output;
    EXPECT_EQ(Read(m_target / kInstallDir / "VYX.ini"), "[edited by the user]\n");
    EXPECT_FALSE(fs::exists(m_target / kInstallDir / "Backupfile"));
    EXPECT_EQ(Read(m_root.Root() / "udevadm"), "control --reload\n"); // the rule was current
}

// The helper service's user unit is a program of the desktop session, as
// systemd.special(7) has such units: part of graphical-session.target,
// ordered after it and wanted by it (and by default.target, for the
// desktops that never start it); systemd finds nothing to say about it.
TEST_F(Package, TheHelperServicesUnitBelongsToTheGraphicalSession)
{
    Unpack();
    const std::string unit = Read(m_target / "usr/lib/systemd/user/CorvaHelper.service");
    for (const char* line :
         {"\nPartOf=graphical-session.target\n", "\nAfter=graphical-session.target\n",
          "\nConditionUser=!@system\n", "\nWantedBy=graphical-session.target default.target\n"})
    {
        EXPECT_NE(unit.find(line), std::string::npos) << line << " in\n" << unit;
    }
    // Checked with its program where this test unpacked it.
    const std::string shipped = "ExecStart=\"/opt/Corvana Tessaly/CorvaHelperService\"";
    const auto at = unit.find(shipped);
    ASSERT_NE(at, std::string::npos);
    const fs::path copy = m_root.Root() / "verify" / "CorvaHelper.service";
    Put(copy,
        std::string(unit).replace(
            at, shipped.size(),
            "ExecStart=\"" + (m_target / kInstallDir / "CorvaHelperService").string() + "\""));
    // Short: systemd refuses the other user units' sockets below a deep one.
    const corvana::testing::ShortFolder runtime(m_root.Root() / "runtime", 60);
    fs::permissions(runtime.Path(), fs::perms::owner_all);
    const auto verified = RunForOutput({"env", "XDG_RUNTIME_DIR=" + runtime.Path().string(),
                                        "systemd-analyze", "--user", "verify", copy.string()},
                                       ProgramInput(ProgramErrors::kMerged));
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
    EXPECT_EQ(verified.output, "");
}

// Unpacked but never configured, so its COM servers are not registered: the
// main program says why it cannot start and waits on its message box.
TEST_F(Package, AMainProgramThatCannotStartSaysWhy)
{
    Unpack();
    const fs::path errors = m_root.Root() / "TSY.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const pid_t program = StartProgram({(m_target / kInstallDir / "TSY").string()},
                                       {"QT_QPA_PLATFORM=offscreen"}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_GT(program, 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Read(errors).find("cannot start") == std::string::npos &&
           std::chrono::steady_clock::now() < end && waitpid(program, nullptr, WNOHANG) == 0)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const bool waiting = waitpid(program, nullptr, WNOHANG) == 0;
    StopProgram(program, SIGKILL);
    EXPECT_NE(Read(errors).find("TSY: The PIM store could not be opened"), std::string::npos)
        << Read(errors);
    EXPECT_TRUE(waiting) << "ended without waiting on its message box";
}

TEST_F(Package, ARemovalWithNobodyToAskKeepsTheUserDataAndPurgeTakesTheSystemsShare)
{
    Unpack();
    Script("postinst", {"configure"});
    Put(UserData("Corvana Tessaly") / "Profiles/Default.config", "<configuration/>");
    Put(UserData("Corvana Tessaly Dare") / "Application.config", "<configuration/>");

    Script("prerm", {"remove"});
    RemoveFiles();
    Script("postrm", {"remove"});
    EXPECT_TRUE(fs::exists(UserData("Corvana Tessaly") / "Profiles/Default.config"));
    EXPECT_TRUE(fs::exists(UserData("Corvana Tessaly Dare") / "Application.config"));
    EXPECT_FALSE(fs::exists(m_target / "etc/udev/rules.d/70-corvana-phones.rules"));
    for (const char* target : {"default", "graphical-session"})
    {
        EXPECT_FALSE(fs::exists(
            fs::symlink_status(m_target / "etc/systemd/user" /
                               (std::string(target) + ".target.wants/CorvaHelper.service"))))
            << target;
    }
    EXPECT_FALSE(fs::exists(m_target / kInstallDir / "TSYCC"));
    // Installed again, with the driver's version still recorded: the rule is back.
    Unpack();
    Script("postinst", {"configure"});
    EXPECT_TRUE(fs::exists(m_target / "etc/udev/rules.d/70-corvana-phones.rules"));
    Script("prerm", {"remove"});
    RemoveFiles();
    Script("postrm", {"remove"});

    ASSERT_TRUE(fs::exists(MachineStoreFile()));
    Script("postrm", {"purge"});
    for (const char* folder : {"var/lib/Corvana Tessaly", "var/lib/Corvana", "var/lib/corvana"})
    {
        EXPECT_FALSE(fs::exists(m_target / folder)) << folder;
    }
    EXPECT_TRUE(fs::exists(UserData("Corvana Tessaly") / "Profiles/Default.config"));
}
// Every path below the root but the users' homes, with the modes and
// owners of the folders.
std::string Listing(const fs::path& root)
{
    std::vector<std::string> paths;
    for (auto entry = fs::recursive_directory_iterator(root); entry != fs::end(entry); ++entry)
    {
        const fs::path below = entry->path().lexically_relative(root);
        if (below == "home")
        {
            entry.disable_recursion_pending();
            continue;
        }
        std::string line = below.string();
        if (entry->is_directory() && !entry->is_symlink())
        {
            struct stat info
            {
            };
            stat(entry->path().c_str(), &info);
            line += " " + std::to_string(info.st_mode & 07777) + " " + std::to_string(info.st_uid);
        }
        paths.push_back(line);
    }
    std::sort(paths.begin(), paths.end());
    std::string text;
    for (const std::string& path : paths)
    {
        text += path + "\n";
    }
    return text;
}

// The machine after a purge is as it was before the first installation:
// the folders the installation made for the udev rule and the service's
// links go, and a program folder's parent the machine had (an empty /opt,
// which dpkg takes away with the package's last file) comes back as it
// was; where the machine had none, it has none again. Twice, with a
// removal and an installation between.
TEST_F(Package, AfterAPurgeTheMachineIsAsBeforeTheFirstInstallation)
{
    for (const bool hadOpt : {true, false})
    {
        SCOPED_TRACE(hadOpt ? "with /opt" : "without /opt");
        // What every machine has.
        fs::remove_all(m_target);
        fs::create_directories(m_target / "var/lib/dpkg");
        fs::create_directories(m_target / "etc");
        setenv("DPKG_ADMINDIR", (m_target / "var/lib/dpkg").c_str(), 1);
        if (hadOpt)
        {
            fs::create_directory(m_target / "opt");
            fs::permissions(m_target / "opt",
                            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        }
        const std::string before = Listing(m_target);
        for (int round = 0; round < 2; ++round)
        {
            Script("preinst", {"install"});
            Unpack();
            Script("postinst", {"configure"});
            Script("prerm", {"remove"});
            RemoveFiles();
            Script("postrm", {"remove"});
        }
        Script("postrm", {"purge"});
        EXPECT_EQ(Listing(m_target), before);
        unsetenv("DPKG_ADMINDIR");
    }
}

TEST_F(Package, ARemovalAnsweredYesOnTheDisplayDeletesTheUserDataAndNothingElse)
{
    Unpack();
    Script("postinst", {"configure"});
    const fs::path outside = m_root.Root() / "outside";
    Put(outside / "precious.txt", "p");
    Put(UserData("Corvana Tessaly") / "Profiles/Default.config", "<configuration/>");
    Put(UserData("Corvana Tessaly Dare") / "Application.config", "<configuration/>");
    Put(UserData("Other program") / "kept.txt", "k");
    fs::create_directory_symlink(outside, UserData("Corvana Tessaly") / "Profiles/planted");
    fs::create_symlink(outside / "precious.txt", UserData("Corvana Tessaly Dare") / "planted.txt");

    corvana::testing::XvfbDisplay display;
    ASSERT_TRUE(display.Running());
    const pid_t prerm = display.Start({(s_scripts / "prerm").string(), "remove"});
    auto dialog = display.FindWindow("Message", std::chrono::seconds(30));
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(display.WaitForWhite(dialog->x + 10, dialog->y + 10, std::chrono::seconds(30)));
    ASSERT_TRUE(display.Screenshot(fs::path(CORVANA_TEST_OUTPUT) / "removal-question.png"));
    // Clicked until the dialog takes it: a busy machine may map it before it listens.
    std::optional<int> ended;
    for (int attempt = 0; attempt < 20 && !ended; ++attempt)
    {
        ASSERT_TRUE(display.Click(dialog->x + 216 + 37, dialog->y + 117 + 11)); // Yes
        ended = display.WaitFor(prerm, std::chrono::seconds(2));
    }
    EXPECT_EQ(ended, 0);

    EXPECT_FALSE(fs::exists(fs::symlink_status(UserData("Corvana Tessaly"))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(UserData("Corvana Tessaly Dare"))));
    EXPECT_TRUE(fs::exists(UserData("Other program") / "kept.txt"));
    EXPECT_EQ(Read(outside / "precious.txt"), "p");
    RemoveFiles();
    Script("postrm", {"remove"});
}
} // namespace
