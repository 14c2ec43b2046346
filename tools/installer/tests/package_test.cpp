// The suite's Debian package, built once from what the build made: what it
// holds and declares, and its maintainer scripts run against a scratch root
// (DPKG_ROOT, which the scripts hand to the runner as its root): install,
// upgrade, and removal with the user data kept or deleted.

#include "testing/child_process.h"
#include "testing/scoped_root.h"
#include "tools/settings/tests/xvfb_display.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;
using corvana::testing::ProgramErrors;
using corvana::testing::ProgramInput;
using corvana::testing::RunForOutput;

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

    // What dpkg does with the files: unpack them, or take them away.
    void Unpack()
    {
        ASSERT_TRUE(
            RunForOutput({"dpkg-deb", "-x", s_deb.string(), m_target.string()}).Succeeded());
    }
    void RemoveFiles()
    {
        for (const std::string& line : Lines(Contents()))
        {
            const auto dot = line.find("./");
            const fs::path file = m_target / line.substr(dot + 2);
            if (!line.empty() && line.front() != 'd')
            {
                fs::remove(file);
            }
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
    static std::string Contents()
    {
        return RunForOutput({"dpkg-deb", "--contents", s_deb.string()}).OrFailed();
    }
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
    fs::path UserData(const char* folder) const
    {
        return m_target / "home/.local/share/Corvana" / folder;
    }

    static inline std::unique_ptr<corvana::testing::ScopedRoot> s_folder;
    static inline fs::path s_deb;
    static inline fs::path s_scripts;
    corvana::testing::ScopedRoot m_root;
    fs::path m_target;
    std::string m_oldPath;
};

TEST_F(Package, HoldsTheProgramsResourcesRuleAndUnitAndNoTests)
{
    const std::string info = RunForOutput({"dpkg-deb", "--info", s_deb.string()}).OrFailed();
    for (const char* expected : {"Package: corvana-tessaly", "Architecture: amd64", "Depends: ",
                                 "libqt6widgets6", "preinst", "postinst", "prerm", "postrm"})
    {
        EXPECT_NE(info.find(expected), std::string::npos) << expected << " in\n" << info;
    }
    const std::string contents = Contents();
    for (const char* expected :
         {"./opt/Corvana Tessaly/TSYCC", "./opt/Corvana Tessaly/ScrubberRunner",
          "./opt/Corvana Tessaly/CorvaHelperService", "./opt/Corvana Tessaly/Orchardfeed",
          "./opt/Corvana Tessaly/libcorvana_platform.so", "./opt/Corvana Tessaly/Ledgerline.so",
          "./opt/Corvana Tessaly/VDQ/HalMetadata.so", "./opt/Corvana Tessaly/en-US/Wordhoard.nls",
          "./opt/Corvana Tessaly/Pictorium.res", "./opt/Corvana Tessaly/AppSettings.config",
          "./opt/Corvana Tessaly/VYX.ini", "./opt/Corvana Tessaly/70-corvana-phones.rules",
          "./usr/lib/systemd/user/CorvaHelper.service",
          "./etc/xdg/autostart/CorvaHelperAgent.desktop", "./opt/Corvana Tessaly/CorvaHelperAgent"})
    {
        EXPECT_NE(contents.find(std::string(expected) + "\n"), std::string::npos) << expected;
    }
    for (const char* unexpected : {"_test\n", "_bench\n", "session_bus_peer", "testing/"})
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
    EXPECT_NE(Read(m_target / "etc/xdg/autostart/CorvaHelperAgent.desktop")
                  .find("Exec=\"/opt/Corvana Tessaly/CorvaHelperAgent\""),
              std::string::npos);
}

TEST_F(Package, InstallAndUpgradeSetUpTheSystemAndKeepThePhoneLinksSettings)
{
    Script("preinst", {"install"});
    Unpack();
    Script("postinst", {"configure"});
    EXPECT_EQ(Read(m_target / "etc/udev/rules.d/70-corvana-phones.rules"),
              Read(m_target / kInstallDir / "70-corvana-phones.rules"));
    EXPECT_EQ(Read(m_root.Root() / "udevadm"), "control --reload\n");
    EXPECT_TRUE(
        fs::is_symlink(m_target / "etc/systemd/user/default.target.wants/CorvaHelper.service"));
    EXPECT_TRUE(fs::is_directory(m_target / "var/lib/Corvana/FWL/Firmwares"));
    EXPECT_TRUE(fs::exists(
        m_target / "var/lib/Corvana Tessaly/Launch/{00E68843-45F6-4bc0-9A04-A5D101944AB0}.tmp"));

    // An upgrade over the same driver: the user's VYX.ini outlives the new files.
    Put(m_target / kInstallDir / "VYX.ini", "[edited by the user]\n");
    Script("prerm", {"upgrade", "1.0.0"});
    Script("preinst", {"upgrade", "1.0.0"});
    Unpack();
    EXPECT_NE(Read(m_target / kInstallDir / "VYX.ini"), "[edited by the user]\n");
    const std::string output = Script("postinst", {"configure", "1.0.0"});
    EXPECT_NE(output.find("upgrading from 1.0.0"), std::string::npos) << output;
    EXPECT_EQ(Read(m_target / kInstallDir / "VYX.ini"), "[edited by the user]\n");
    EXPECT_FALSE(fs::exists(m_target / kInstallDir / "Backupfile"));
    EXPECT_EQ(Read(m_root.Root() / "udevadm"), "control --reload\n"); // the rule was current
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
    EXPECT_FALSE(fs::exists(fs::symlink_status(
        m_target / "etc/systemd/user/default.target.wants/CorvaHelper.service")));
    EXPECT_FALSE(fs::exists(m_target / kInstallDir / "TSYCC"));

    Script("postrm", {"purge"});
    EXPECT_FALSE(fs::exists(m_target / "var/lib/Corvana Tessaly"));
    EXPECT_FALSE(fs::exists(m_target / "var/lib/Corvana"));
    EXPECT_TRUE(fs::exists(UserData("Corvana Tessaly") / "Profiles/Default.config"));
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
