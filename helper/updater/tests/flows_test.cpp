// Each flow of the updater's command line, run as the program runs it,
// against the simulated update server, the LDV stand-in and stand-ins of
// the session copy and the package installer in the test's program folder.

#include "helper/updater/CorvaUpdate.h"
#include "helper/updater/UpdaterDialogs.h"
#include "helper/updater/UpdaterLog.h"
#include "helper/updater/tests/updater_fixture.h"
#include "lib/helperbase/Crypt.h"
#include "lib/helperbase/HelperSettings.h"
#include "lib/helperbase/RegListFile.h"
#include "platform/ui/window.h"
#include "testing/child_process.h"
#include "testing/message_pump.h"

#include <chrono>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>

using namespace updater_testing;
using corvana::testing::RunForOutput;

namespace
{
// CORVANA_BIN_DIR has to be set before any test runs: getenv gives null for an unset name, and a
// path cannot be made from null.
std::filesystem::path BinDir()
{
    return getenv("CORVANA_BIN_DIR");
}

// The first line names the shell, so the file can be started directly like a program. The
// permissions replace the old mode rather than add to it, which leaves the script readable,
// writable and executable for its owner alone.
void WriteScript(const std::filesystem::path& path, const std::string& body)
{
    WriteText(path, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// The lines a stand-in wrote, waiting for it (it runs on its own).
std::vector<std::string> WaitForLines(const std::filesystem::path& path)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The shell creates the output file when it opens the redirection, before the loop has written
    // a line. The file's existence therefore doesn't mean it is complete, and this pause gives the
    // script time to finish.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<std::string> lines;
    std::istringstream text(ReadText(path));
    // An empty argument stays visible as an empty entry, while an argument holding a line break
    // would come back as two.
    for (std::string line; std::getline(text, line);)
    {
        lines.push_back(line);
    }
    return lines;
}

// Two programs share one name here. The real updater is run from BinDir(), and the
// CorvaHelperUpdate in the test's folder is a script standing for the session copy that the real
// one starts.
class Flows : public UpdaterTest
{
protected:
    // The script writes to its own path plus ".args", so the existence of CorvaHelperUpdate.args
    // shows that a session copy was started. With one argument a line, two arguments wrongly
    // joined into one string would show up as a single line.
    void SetUp() override
    {
        // The session copy records its arguments, one a line.
        WriteScript(File("CorvaHelperUpdate"),
                    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n");
    }

    // Arguments are passed as separate elements of argv, with no command line to split. The call
    // returns when the updater itself has exited, and the session copy may still be running then,
    // which is why its output is read through WaitForLines.
    int RunUpdater(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{(BinDir() / "CorvaHelperUpdate").string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RunForOutput(argv).exitCode;
    }

    // Adds the version file to the rules given and hands the whole list to the server, so the
    // caller has to collect the rules for its other files first. The rules are taken by value and
    // the caller's list stays as it was.
    void ServeVersionFile(int routing, int lang, const std::string& client,
                          const std::string& bundle,
                          Json::Value rules = Json::Value(Json::arrayValue))
    {
        rules.append(Serve("/version.txt",
                           Served("version.txt", VersionFile(routing, lang, client, bundle, "1.2.3",
                                                             server.Url("/files")))));
        server.Script(rules);
    }
};

// Version 3 of both files is installed and the server announces routing 4 and language 5. The
// routing engine is good in each case and only the language file varies, so the test also shows
// that a refused language file doesn't hold back the other update.
TEST_F(Flows, FilesUpdateReplacesOnlyWithCompleteValidFiles)
{
    struct Case
    {
        const char* what;
        std::string lang; // served, the server announcing version 5
        bool truncate;
        bool replaced;
    };
    const std::string whole = LangXml(5, "Jetzt");
    // The part must occur in the text, because erase throws when find returns npos. Only the first
    // occurrence goes: without("Jetzt") keeps the element around the word and leaves it empty.
    auto without = [&](const std::string& part)
    {
        std::string text = whole;
        return text.erase(text.find(part), part.size());
    };
    // Each refused file breaks one rule. LangXml(6, "Jetzt"), for example, is a complete file and
    // fails only because the version file announced 5.
    const Case cases[] = {
        {"a whole language file", whole, false, true},
        {"a truncated language file", whole, true, false},
        {"a language file that is no XML", "<STRINGS><VERSION>5</VERSION>", false, false},
        {"a page, not a language file",
         "<HTML><VERSION>5</VERSION><UPDATE_NOW><en>Jetzt</en></UPDATE_NOW></HTML>", false, false},
        {"a language file with no texts", "<STRINGS><VERSION>5</VERSION></STRINGS>", false, false},
        {"a language file of another version than announced", LangXml(6, "Jetzt"), false, false},
        {"a language file without a key the programs read", without("<NAME><en>Name</en></NAME>"),
         false, false},
        {"a language file with an empty text", without("Jetzt"), false, false},
    };
    for (const Case& c : cases)
    {
        // Each case must start from version 3 again. The second one expects LangXml(3) in use
        // right after the first has put version 5 in place.
        WriteRoutingEngine(3);
        WriteInstalled("lang.xml", LangXml(3));
        Json::Value rules(Json::arrayValue);
        Json::Value lang = Serve("/files/lang.xml", Served("lang.xml", c.lang));
        if (c.truncate)
        {
            // The content is the same whole file as in the first case, so only the broken transfer
            // can cause the refusal.
            lang["truncate"] = 40;
        }
        rules.append(lang);
        rules.append(Serve("/files/RoutingEngine.wpx",
                           Served("RoutingEngine.wpx", Scrambled(RoutingEngineXml(
                                                           4, server.Url("/version.txt"), true)))));
        ServeVersionFile(4, 5, "0.0.0", "1.0.0", rules);
        // The exit code is 1 whether or not the language file was accepted, so it says nothing
        // about the outcome. The files checked below do.
        EXPECT_EQ(RunUpdater({"-r"}), 1) << c.what;
        EXPECT_EQ(ReadText(InUse("lang.xml")), c.replaced ? c.lang : LangXml(3)) << c.what;
        // InUse gives the file the programs would read, File the one beside the program. An
        // accepted download changes the first and leaves the second alone.
        EXPECT_EQ(ReadText(File("lang.xml")), LangXml(3)) << c.what << ": the installed one stays";
        EXPECT_NE(ReadText(InUse("RoutingEngine.wpx"))
                      .find(Scrambled(RoutingEngineXml(4, server.Url("/version.txt"), true))),
                  std::string::npos)
            << c.what << ": the newer routing engine is in place";
        // The downloads' working files must be gone after a refusal as well as after a success.
        EXPECT_FALSE(std::filesystem::exists(Download("LocalLang.xml"))) << c.what;
        EXPECT_FALSE(std::filesystem::exists(Download("LocalRoutingVersion.txt"))) << c.what;
    }
}

TEST_F(Flows, ADamagedOrUnusableRoutingEngineIsNotPutInPlace)
{
    const std::string next = server.Url("/version.txt");
    std::string damaged = Scrambled(RoutingEngineXml(4, next, true));
    // Inverting the last byte keeps the length unchanged, so the damage can't be noticed by the
    // size of the download.
    damaged.back() = static_cast<char>(~damaged.back());
    // All but the first are scrambled correctly and can be refused only for what they contain. The
    // HTML page even carries the announced version 4 and a next address, and just its root element
    // is wrong.
    const std::pair<const char*, std::string> cases[] = {
        {"a damaged routing engine", damaged},
        {"an empty configuration", Scrambled("<?xml version=\"1.0\"?><CONFIG/>")},
        {"a page, not a configuration",
         Scrambled(
             "<?xml version=\"1.0\"?><HTML><VERSION>4</VERSION><SETTING><ROUTING_VERSION_URL>" +
             next + "</ROUTING_VERSION_URL></SETTING></HTML>")},
        {"another version than announced", Scrambled(RoutingEngineXml(5, next, true))},
        {"no address of the next version file", Scrambled(RoutingEngineXml(4, "", true))},
    };
    for (const auto& [what, served] : cases)
    {
        WriteRoutingEngine(3);
        const std::string before = ReadText(File("RoutingEngine.wpx"));
        Json::Value rules(Json::arrayValue);
        rules.append(Serve("/files/RoutingEngine.wpx", Served("RoutingEngine.wpx", served)));
        // The version file gives 0 for the language file and no rule serves one, so the routing
        // engine is the only download in question.
        ServeVersionFile(4, 0, "0.0.0", "1.0.0", rules);
        EXPECT_EQ(RunUpdater({"-r"}), 1) << what;
        // This compares paths, not contents: the installed file itself must still be the one in
        // use, with no other copy preferred to it.
        EXPECT_EQ(InUse("RoutingEngine.wpx"), File("RoutingEngine.wpx")) << what;
        EXPECT_EQ(ReadText(File("RoutingEngine.wpx")), before) << what;
        EXPECT_FALSE(std::filesystem::exists(Download("LocalRoutingEngine.wpx"))) << what;
    }
}

TEST_F(Flows, BrokenOffDownloadsGoAtTheNextRun)
{
    WriteRoutingEngine(3);
    WriteInstalled("lang.xml", LangXml(3));
    // The announced versions equal the installed ones, so no new download touches the two part
    // files and what happens to them is the cleanup's doing.
    ServeVersionFile(3, 3, "0.0.0", "1.0.0");
    // What a killed updater left, and the file of a download still running.
    const std::filesystem::path left = Download(".LocalLang.xml.part");
    const std::filesystem::path running = Download(".LocalRoutingEngine.wpx.part");
    WriteText(left, "<STRINGS><VER");
    WriteText(running, "half");
    // flock needs no write access, so reading is enough. O_CLOEXEC keeps the descriptor out of the
    // updater started below, which would otherwise share this lock instead of meeting it as
    // another program's.
    const int fd = open(running.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The lock is what tells the running download from the abandoned one. It has to be held until
    // the updater has exited and the file has been checked, and the close at the end releases it.
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    EXPECT_EQ(RunUpdater({"-r"}), 1);
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_TRUE(std::filesystem::exists(running));
    close(fd);
}

// Installed, the program folder is read-only: the updater, run by a user
// who cannot write it, updates the files into that user's folders and
// changes nothing beside the program.
TEST_F(Flows, AnInstalledUpdaterWritesNothingBesideTheProgram)
{
    if (!corvana::testing::CanActAsOtherUsers())
    {
        GTEST_SKIP() << "running the updater as a user who cannot write the program folder needs "
                        "a test run as root, to take that user's uid";
    }
    using corvana::testing::kFirstUser;
    WriteRoutingEngine(3);
    WriteInstalled("lang.xml", LangXml(3));
    // Written before the folder is recorded below, so the settings file is among the files that
    // must stay unchanged.
    WriteText(File("CorvaHelperConfig.ini"), "[LOGSETTINGS]\nLogLevel=0xFFFFFFFF\n");
    Json::Value rules(Json::arrayValue);
    rules.append(Serve("/files/lang.xml", Served("lang.xml", LangXml(5, "Jetzt"))));
    rules.append(Serve("/files/RoutingEngine.wpx",
                       Served("RoutingEngine.wpx",
                              Scrambled(RoutingEngineXml(4, server.Url("/version.txt"), true)))));
    ServeVersionFile(4, 5, "0.0.0", "1.0.0", rules);
    ASSERT_TRUE(corvana::testing::ShareRootWith(root.Root(), {kFirstUser}));
    // The updater runs under another uid here and the served files need to be readable beyond
    // their owner. The loop reaches only entries that exist already, so it must come after the
    // Served calls above.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.Root() / "served"))
    {
        std::filesystem::permissions(
            entry.path(), std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
            std::filesystem::perm_options::add);
    }
    // Names and contents are both kept, so comparing the two maps reveals a file that was added,
    // removed or altered.
    std::map<std::string, std::string> before;
    for (const auto& entry : std::filesystem::directory_iterator(Folder()))
    {
        before[entry.path().filename().string()] = ReadText(entry.path());
    }
    // Without write permission on the folder, nothing in it can be created, renamed or deleted.
    // Root isn't bound by the mode, which is why the updater has to run as an ordinary user for
    // this to count.
    ASSERT_EQ(chmod(Folder().c_str(), 0555), 0);

    const corvana::testing::ProgramCopy updater(BinDir() / "CorvaHelperUpdate");
    const corvana::testing::ProgramOutput run =
        RunForOutput(corvana::testing::AsUser(kFirstUser, {updater.Program().string(), "-r"}));
    EXPECT_EQ(run.exitCode, 1) << run.output;

    ASSERT_EQ(chmod(Folder().c_str(), 0755), 0);
    std::map<std::string, std::string> after;
    for (const auto& entry : std::filesystem::directory_iterator(Folder()))
    {
        after[entry.path().filename().string()] = ReadText(entry.path());
    }
    EXPECT_EQ(after, before);
    const std::filesystem::path home = corvana::testing::HomeOfUser(root.Root(), kFirstUser);
    EXPECT_EQ(ReadText(home / ".local/share/corvana/lang.xml"), LangXml(5, "Jetzt"));
    EXPECT_TRUE(std::filesystem::exists(home / ".local/share/corvana/RoutingEngine.wpx"));
    EXPECT_NE(
        ReadText(home / ".local/state/corvana/CorvaHelper.log").find("Language file downloaded"),
        std::string::npos)
        << run.output;
    // The folders must belong to the user who ran the updater and be closed to everyone else. The
    // mask 0777 removes the file type bits from st_mode, leaving the permissions to compare with
    // 0700.
    for (const char* folder : {".local/share/corvana", ".local/state/corvana", ".cache/corvana"})
    {
        struct stat info
        {
        };
        ASSERT_EQ(stat((home / folder).c_str(), &info), 0) << folder;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
        EXPECT_EQ(info.st_uid, kFirstUser) << folder;
    }
}

TEST_F(Flows, InstallCheckStartsTheSessionCopyWithSeparateArguments)
{
    WriteRoutingEngine(3);
    SetRegistryText("SOFTWARE\\Corvana\\CorvaConnect", "Version", "AP01.02.100");
    SetRegistryText("SOFTWARE\\Corvana\\Corvana Driver Installation", "Version", "1.2.3");
    // A version that holds a switch's letters stays a value.
    ServeVersionFile(3, 0, "0.0.0", "1.3.0-r");
    EXPECT_EQ(RunUpdater({"-d", "-silent"}), 1);
    // The address is the announced base, /files, followed by CorvaHelperBundle_, the version and
    // .deb.tar.gz. The "-r" in 1.3.0-r must survive in both the version and the address.
    EXPECT_EQ(
        WaitForLines(File("CorvaHelperUpdate.args")),
        (std::vector<std::string>{"-bundle", "1.3.0-r",
                                  server.Url("/files/CorvaHelperBundle_1.3.0-r.deb.tar.gz")}));
}

TEST_F(Flows, InstallCheckDisabledStartsNothing)
{
    // The server offers 9.0.0, so an update would be there to announce. The false written into the
    // routing engine's configuration is what must keep the check quiet.
    WriteRoutingEngine(3, false);
    ServeVersionFile(3, 0, "0.0.0", "9.0.0");
    EXPECT_EQ(RunUpdater({"-d", "-silent"}), 1);
    // That nothing happens can't be waited for, so this gives a wrongly started session copy time
    // to leave its file.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(std::filesystem::exists(File("CorvaHelperUpdate.args")));
}

TEST_F(Flows, SwitchesAreWholeArguments)
{
    WriteRoutingEngine(3);
    ServeVersionFile(3, 0, "0.0.0", "9.0.0");
    // "-r" and "-d" inside values start neither the files update nor the check.
    EXPECT_EQ(RunUpdater({"-silent", "-bundle", "1.0-r", server.Url("/-d/-tov")}), 1);
    // The request count runs on through the test. It is 0 here and 1 at the end, so "-SILENT"
    // asked for nothing and "-R" asked once, which also shows that switches are matched without
    // regard to case.
    EXPECT_EQ(server.Requests().size(), 0u);
    EXPECT_EQ(RunUpdater({"-SILENT"}), 1);
    EXPECT_EQ(RunUpdater({"-R"}), 1);
    EXPECT_EQ(server.Requests().size(), 1u) << "the files update asked for the version file";
}

TEST_F(Flows, RemindersForTheRegisteredPhonesWithNewSoftware)
{
    WriteRoutingEngine(3);
    // With this entry the framework counts as installed. RemindersWithoutTheFrameworkOfferIt
    // leaves it out and gets "-net" instead of a reminder.
    SetRegistryNumber("Software\\Microsoft\\NET Framework Setup\\NDP\\v2.0.50727", "Install", 1);
    std::filesystem::create_directories(File("webservice"));
    std::filesystem::create_symlink(BinDir() / "LDV", File("webservice/LDV"));
    WriteText(File("webservice/LDV.ini"),
              "[Server]\nUrl=" + server.Url("/NewSoftwareCheck") + "\n");
    server.SetSoftware({{"SW-100", {"X1", true}}, {"SW-200", {"X2", false}}});
    CRegListFile list(true, kUpdaterTag);
    std::string text;
    // The phone that gets the reminder is neither first nor last, so the updater has to get past a
    // phone with no new software to reach it.
    for (const RegRecord& phone :
         {Phone("SN2", "X2", "SW-200", "IN WARRANTY", "1"), Phone("SN1", "X1", "SW-100"),
          Phone("SN3", "X3", "SW-100", "OUT OF WARRANTY")})
    {
        // Every record is encrypted on its own and ends with CR LF, so the line breaks stay
        // readable in the file.
        text += CCrypt::Encrypt(CRegListFile::RecordToLine(phone)) + "\r\n";
    }
    WriteText(list.GetPath(), text);

    EXPECT_EQ(RunUpdater({"-TOV"}), 1);
    // The phone is named by its type and serial number in a single argument, X1-SN1. SN2 and SN3
    // must not appear.
    EXPECT_EQ(WaitForLines(File("CorvaHelperUpdate.args")),
              (std::vector<std::string>{"-wpx", "X1-SN1"}));
    RegRecord record;
    ASSERT_TRUE(list.GetRecord("SN1", record));
    EXPECT_EQ(record[RegRecord::Update_status], "1");
    EXPECT_EQ(record[RegRecord::nextremind_date].size(), 8u);
    ASSERT_TRUE(list.GetRecord("SN2", record));
    EXPECT_EQ(record[RegRecord::Update_status], "0") << "no new software any more";
    EXPECT_EQ(record[RegRecord::nextremind_date], "");
    // SN2 was asked about and has no new software, so its check date is filled in with 8
    // characters. SN3 below keeps an empty date because it was not asked about at all, which tells
    // the two outcomes apart.
    EXPECT_EQ(record[RegRecord::lastpasscheck_date].size(), 8u);
    ASSERT_TRUE(list.GetRecord("SN3", record));
    EXPECT_EQ(record[RegRecord::lastpasscheck_date], "") << "out of warranty, never asked";
}

TEST_F(Flows, RemindersWithoutTheFrameworkOfferIt)
{
    WriteRoutingEngine(3);
    CRegListFile list(true, kUpdaterTag);
    WriteText(list.GetPath(),
              CCrypt::Encrypt(CRegListFile::RecordToLine(Phone("SN1", "X1", "SW-100"))) + "\r\n");
    EXPECT_EQ(RunUpdater({"-tov"}), 1);
    EXPECT_EQ(WaitForLines(File("CorvaHelperUpdate.args")), (std::vector<std::string>{"-net"}));
}

// The main dialog's Update Now, with the suite's key made for the test and
// the texts the package ships.
class Install : public UpdaterTest
{
protected:
    // Builds a complete chain for one install: a key to sign with, its exported public half for
    // the updater, and scripts in place of the elevation program and the installer. The settings
    // that name them come last, when all the paths exist.
    void SetUp() override
    {
        std::filesystem::copy_file(BinDir() / "lang.xml", File("lang.xml"));
        // A home of its own keeps the test's keys out of the keyring of whoever runs the tests.
        // gpg expects such a folder to be closed to other users, hence the owner-only mode.
        gnupg = root.Root() / "gnupg";
        std::filesystem::create_directories(gnupg);
        std::filesystem::permissions(gnupg, std::filesystem::perms::owner_all);
        ASSERT_TRUE(Gpg({"--quick-gen-key", "Corvana Helper Test <helper@corvana.test>", "ed25519",
                         "sign", "never"}));
        // Another key, whose signature the updater must refuse.
        ASSERT_TRUE(Gpg(
            {"--quick-gen-key", "Someone Else <else@elsewhere.test>", "ed25519", "sign", "never"}));
        // Only the suite's key is exported. A signature by the second key is correct in itself but
        // has no matching key in this file.
        ASSERT_TRUE(Gpg(
            {"--output", (root.Root() / "suite.gpg").string(), "--export", "helper@corvana.test"}));
        // Runs the command it is given with no change of rights, so the test needs no
        // administrator and the installer sees the arguments it would get after elevation.
        WriteScript(File("elevate"), "exec \"$@\"\n");
        WriteScript(File("installer"),
                    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n");
        WriteSettings("SignatureKeyFile=" + (root.Root() / "suite.gpg").string() +
                      "\nElevationProgram=" + File("elevate").string() +
                      "\nInstallerProgram=" + File("installer").string() + "\n");
    }

    // gpg starts an agent for this home that would go on running after the test. The result is
    // ignored because a failed stop says nothing about the updater.
    void TearDown() override
    {
        (void)RunForOutput({"gpgconf", "--homedir", gnupg.string(), "--kill", "all"});
    }

    // The common options go in front of the caller's. --batch and the loopback mode keep gpg from
    // prompting, and --yes lets it overwrite an output file, which is needed where a test signs
    // the same package more than once.
    bool Gpg(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(),
                         {"gpg", "--homedir", gnupg.string(), "--batch", "--quiet", "--yes",
                          "--passphrase", "", "--pinentry-mode", "loopback"});
        return RunForOutput(arguments).Succeeded();
    }

    // Serves a file and, when asked, its detached signature (by the suite's
    // key unless another signer is named).
    void ServePackage(const std::string& name, const std::filesystem::path& file, bool bSign,
                      Json::Value extra = {}, const std::string& signer = "helper@corvana.test")
    {
        Json::Value rules(Json::arrayValue);
        Json::Value rule = Serve("/files/" + name, file);
        // The extra keys go into the package's rule only, so a truncated package still comes with
        // a whole signature. The default value is null and has no members, so nothing is added.
        for (const std::string& key : extra.getMemberNames())
        {
            rule[key] = extra[key];
        }
        rules.append(rule);
        if (bSign)
        {
            // The signature covers the file as it is at this moment. A test that changes the file
            // after this call serves content that no longer matches.
            const std::string signature = file.string() + ".sig";
            EXPECT_TRUE(Gpg(
                {"--local-user", signer, "--output", signature, "--detach-sign", file.string()}));
            rules.append(Serve("/files/" + name + ".sig", signature));
        }
        server.Script(rules);
    }

    // Clicks Update Now and waits for the dialog to close or report.
    std::string RunDialog(const std::string& name)
    {
        CMainDlg dialog(1, "1.3.0", server.Url("/files/" + name));
        EXPECT_TRUE(dialog.Create());
        // A WM_COMMAND with identifier 1 and notification 0 is what a click on that button sends.
        // SendMessageW returns only after the dialog has handled it.
        platform::ui::SendMessageW(dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(1, 0), 0);
        char16_t szBefore[256] = {};
        // Read after the click was handled, so a text set by the click itself counts as the
        // starting point and only a later change ends the wait.
        platform::ui::GetWindowTextW(platform::ui::GetDlgItem(dialog.m_hWnd, CMainDlg::IDC_MESSAGE),
                                     szBefore, 256);
        const std::u16string before = szBefore;
        std::u16string message;
        corvana::testing::PumpMessagesUntil(
            [&]
            {
                // The window is checked first, since a dialog that has closed no longer has a
                // message to read.
                if (!platform::ui::IsWindow(dialog.m_hWnd))
                {
                    return true;
                }
                char16_t szText[256] = {};
                platform::ui::GetWindowTextW(
                    platform::ui::GetDlgItem(dialog.m_hWnd, CMainDlg::IDC_MESSAGE), szText, 256);
                message = szText;
                return message != before;
            });
        // "closed" stands for success, since the dialog stays open to show a failure. Each 16-bit
        // character is cut to one byte, which is right only for plain ASCII messages such as those
        // the tests compare.
        return platform::ui::IsWindow(dialog.m_hWnd) ? std::string(message.begin(), message.end())
                                                     : "closed";
    }

    std::filesystem::path gnupg;
};

TEST_F(Install, ASignedBundleIsUnpackedAndInstalled)
{
    const std::filesystem::path staging = root.Root() / "staging";
    WriteText(staging / "CorvaHelperBundle_1.3.0.deb", "a package");
    const std::filesystem::path archive = root.Root() / "CorvaHelperBundle_1.3.0.deb.tar.gz";
    // -C makes tar store the package under its bare name, so it unpacks directly into the
    // updater's folder without a staging path.
    ASSERT_TRUE(RunForOutput({"tar", "-C", staging.string(), "-czf", archive.string(),
                              "CorvaHelperBundle_1.3.0.deb"})
                    .Succeeded());
    ServePackage("CorvaHelperBundle_1.3.0.deb.tar.gz", archive, true);
    EXPECT_EQ(RunDialog("CorvaHelperBundle_1.3.0.deb.tar.gz"), "closed");
    // The expected path is the archive's name without .tar.gz, in the updater's temporary folder.
    const std::filesystem::path package =
        CCorvaUpdate::TempFolder() / "CorvaHelperBundle_1.3.0.deb";
    EXPECT_EQ(WaitForLines(File("installer.args")),
              (std::vector<std::string>{"-i", package.string()}));
    EXPECT_EQ(ReadText(package), "a package");
}

TEST_F(Install, APackageWithABadSignatureIsRefusedAndDeleted)
{
    const std::string refused =
        "The update was not installed: the download is not signed by Corvana.";
    const std::filesystem::path package = Served("CorvaHelperClient_1.3.0.deb", "a package");
    ServePackage("CorvaHelperClient_1.3.0.deb", package, true);
    WriteText(package, "another package"); // what is served no longer matches its signature
    EXPECT_EQ(RunDialog("CorvaHelperClient_1.3.0.deb"), refused);
    EXPECT_FALSE(
        std::filesystem::exists(CCorvaUpdate::TempFolder() / "CorvaHelperClient_1.3.0.deb"));
    EXPECT_FALSE(std::filesystem::exists(File("installer.args")));

    // Signs the file again with its present content, "another package". The signature now matches
    // and only the signing key is wrong, so this tests something other than the first refusal.
    ServePackage("CorvaHelperClient_1.3.0.deb", package, true, {}, "else@elsewhere.test");
    EXPECT_EQ(RunDialog("CorvaHelperClient_1.3.0.deb"), refused) << "signed by another key";
    EXPECT_FALSE(std::filesystem::exists(File("installer.args")));

    // No rule is made for the .sig file here, so a missing signature must be refused just like a
    // wrong one.
    ServePackage("CorvaHelperClient_1.3.0.deb", package, false);
    EXPECT_EQ(RunDialog("CorvaHelperClient_1.3.0.deb"), refused) << "unsigned";
    EXPECT_FALSE(
        std::filesystem::exists(CCorvaUpdate::TempFolder() / "CorvaHelperClient_1.3.0.deb"));
}

// What runs as the administrator is the install's to say: a key and
// programs named in the user's writable copy of the settings are not used.
TEST_F(Install, TheUsersCopyNamesNeitherTheKeyNorThePrograms)
{
    ASSERT_TRUE(
        Gpg({"--quick-gen-key", "Someone Else <else@corvana.test>", "ed25519", "sign", "never"}));
    const std::filesystem::path theirs = root.Root() / "theirs.gpg";
    ASSERT_TRUE(Gpg({"--output", theirs.string(), "--export", "else@corvana.test"}));
    WriteScript(File("their-elevate"), "touch \"$0.ran\"; exec \"$@\"\n");
    WriteScript(File("their-installer"), "touch \"$0.ran\"\n");
    for (const auto& [key, value] :
         {std::pair{"SignatureKeyFile", theirs.string()},
          std::pair{"ElevationProgram", File("their-elevate").string()},
          std::pair{"InstallerProgram", File("their-installer").string()}})
    {
        ASSERT_TRUE(HelperSettings::Write("Settings", key, value));
    }
    // Shows that the values above went into the user's copy and not the installed settings.
    // Without this the test would only be replacing the install's own choices.
    ASSERT_NE(HelperSettings::ReadPath(), File("CorvaHelperConfig.ini"));

    // Signed by the key the user's copy names: refused.
    const std::filesystem::path package = Served("CorvaHelperClient_1.3.0.deb", "a package");
    const std::string signature = package.string() + ".sig";
    ASSERT_TRUE(Gpg({"--local-user", "else@corvana.test", "--output", signature, "--detach-sign",
                     package.string()}));
    Json::Value rules(Json::arrayValue);
    rules.append(Serve("/files/CorvaHelperClient_1.3.0.deb", package));
    rules.append(Serve("/files/CorvaHelperClient_1.3.0.deb.sig", signature));
    server.Script(rules);
    // Any message will do here, because a dialog that stays open has not installed the package.
    EXPECT_NE(RunDialog("CorvaHelperClient_1.3.0.deb"), "closed");
    EXPECT_FALSE(std::filesystem::exists(File("installer.args")));

    // Signed by the suite's key: installed by the installed programs alone.
    ServePackage("CorvaHelperClient_1.3.0.deb", package, true);
    EXPECT_EQ(RunDialog("CorvaHelperClient_1.3.0.deb"), "closed");
    EXPECT_EQ(WaitForLines(File("installer.args")),
              (std::vector<std::string>{
                  "-i", (CCorvaUpdate::TempFolder() / "CorvaHelperClient_1.3.0.deb").string()}));
    // Both of the user's scripts leave a .ran file when started, so these checks would catch them
    // even if the right installer had run as well.
    EXPECT_FALSE(std::filesystem::exists(File("their-elevate.ran")));
    EXPECT_FALSE(std::filesystem::exists(File("their-installer.ran")));
}

TEST_F(Install, AnArchiveWithALinkLeavingTheFolderIsRefused)
{
    const std::filesystem::path outside = root.Root() / "outside";
    WriteText(outside / "keep.txt", "keep");
    const std::filesystem::path staging = root.Root() / "staging";
    std::filesystem::create_directories(staging);
    // tar stores the link itself, not what it points to. The link bears the name of the expected
    // package, so it would stand exactly where the installer is told to look.
    std::filesystem::create_symlink("../../outside", staging / "CorvaHelperBundle_1.3.0.deb");
    const std::filesystem::path archive = root.Root() / "CorvaHelperBundle_1.3.0.deb.tar.gz";
    ASSERT_TRUE(RunForOutput({"tar", "-C", staging.string(), "-czf", archive.string(),
                              "CorvaHelperBundle_1.3.0.deb"})
                    .Succeeded());
    ServePackage("CorvaHelperBundle_1.3.0.deb.tar.gz", archive, true);
    // A link left in the folder by an earlier run is removed, not followed.
    const std::filesystem::path temp = CCorvaUpdate::TempFolder();
    std::filesystem::create_directories(temp);
    // This link leads to a folder that holds a file. If clearing the temporary folder went through
    // it, keep.txt would be lost, and the last check looks for that.
    std::filesystem::create_directory_symlink(outside, temp / "earlier");
    EXPECT_EQ(RunDialog("CorvaHelperBundle_1.3.0.deb.tar.gz"),
              "The update could not be installed.");
    EXPECT_FALSE(std::filesystem::exists(File("installer.args")));
    // is_symlink examines the link itself. exists would follow it and report false for a link
    // whose target is missing, even though the link had been unpacked.
    EXPECT_FALSE(std::filesystem::is_symlink(temp / "CorvaHelperBundle_1.3.0.deb"));
    EXPECT_EQ(ReadText(outside / "keep.txt"), "keep");
}

TEST_F(Install, AFailedDownloadIsReported)
{
    const std::filesystem::path package = Served("CorvaHelperClient_1.3.0.deb", "a package");
    Json::Value truncate;
    // Only 3 of the 9 bytes of "a package" arrive, while the signature is served whole. The
    // expected text is the one about the connection, so the broken transfer must be reported as
    // such and not as a bad signature.
    truncate["truncate"] = 3;
    ServePackage("CorvaHelperClient_1.3.0.deb", package, true, truncate);
    EXPECT_EQ(RunDialog("CorvaHelperClient_1.3.0.deb"),
              "The update could not be downloaded. Please check your connection to the internet "
              "and try again.");
    EXPECT_FALSE(std::filesystem::exists(File("installer.args")));
}
} // namespace
