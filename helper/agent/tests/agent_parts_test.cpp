// The agent's parts on their own: settings and texts, the browsers' proxy
// exceptions, the desktop's media handling, the driver version, finding
// the main program, elevated starts, the option picker's reading of its
// links, the tray menu's items, the autostart entry and the program
// started where there is no display.

#include "helper/agent/Agent.h"
#include "helper/agent/AgentProgram.h"
#include "helper/agent/AgentSettings.h"
#include "helper/agent/AutoplaySuppress.h"
#include "helper/agent/BrowserProxy.h"
#include "helper/agent/DialogLogic.h"
#include "helper/agent/Launchers.h"
#include "helper/agent/TrayMenu.h"
#include "helper/agent/tests/agent_fixtures.h"
#include "lib/helperbase/HelperFiles.h"
#include "platform/config/registry.h"
#include "platform/fs/atomic_file.h"
#include "testing/child_process.h"
#include "testing/scoped_root.h"
#include "testing/scoped_variable.h"
#include "testing/systemd_calendar.h"
#include "testing/xvfb_server.h"

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace cfg = platform::config;

namespace
{
using agenttest::WriteMachineString;

// Creates the missing parent folders first, since an output stream makes no folders. The stream is
// a temporary, so it is flushed and closed when the statement ends and the next read sees the
// whole content. An existing file is replaced.
void WriteFile(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// An unreadable file gives the text "<missing>", which a comparison then prints, and which differs
// from the empty string of an empty file.
std::string ReadFile(const fs::path& path)
{
    return platform::fs::ReadFileContent(path).value_or("<missing>");
}

TEST(AgentSettings, FlagsCountAOneAnywhereAndAnEmptyPhoneKeyIsNeverStored)
{
    corvana::testing::ScopedRoot root(true);
    // The digit 1 at any position switches the flag on, so "10" and "01" count as on, while a word
    // such as "yes" does not.
    const std::pair<const char*, bool> texts[] = {{"1", true},  {"10", true},   {"01", true},
                                                  {"0", false}, {"yes", false}, {"", false}};
    for (const auto& [text, expected] : texts)
    {
        WriteIniString("TOVToggle", "IsTOV_ON", text);
        EXPECT_EQ(GetTOVSavedStatus(), expected) << text;
    }
    // The write of 4 under an empty key must leave nothing behind: the raw entry reads back empty
    // and the lookup gives 0, which is also what an unset choice gives.
    WriteLaunchApp("", 4);
    EXPECT_EQ(ReadIniString("LaunchApp", ""), "");
    EXPECT_EQ(ReadLaunchApp(""), 0);
    WriteLaunchApp("SERIAL42", 6);
    EXPECT_EQ(ReadLaunchApp("SERIAL42"), 6);
}

TEST(AgentTexts, LanguageThenLanguageAloneThenEnglish)
{
    corvana::testing::ScopedRoot root(true);
    WriteFile(root.ProgramFolder() / "lang.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><STRINGS>"
              "<ONLY_EN><en>English</en></ONLY_EN>"
              "<BOTH><en>English</en><fr-fr>Français</fr-fr><de>Deutsch</de></BOTH>"
              "</STRINGS>");
    struct Case
    {
        const char* locale;
        const char* key;
        const char* text;
    };
    // fr_FR finds its full entry "fr-fr". de_AT has no "de-at" entry and takes the bare "de".
    // de_DE finds neither for ONLY_EN and ends at English. A key that is not in the file gives an
    // empty text, not the key's name.
    const Case cases[] = {
        {"en_US.UTF-8", "ONLY_EN", "English"}, {"de_DE.UTF-8", "ONLY_EN", "English"},
        {"fr_FR.UTF-8", "BOTH", "Français"},   {"de_AT.UTF-8", "BOTH", "Deutsch"},
        {"de_DE.UTF-8", "MISSING", ""},
    };
    for (const Case& c : cases)
    {
        // Set inside the loop so that each case's locale ends with its pass. LC_ALL outranks LANG
        // and the other LC_ variables, so the machine's own locale does not matter.
        corvana::testing::ScopedVariable locale("LC_ALL", c.locale);
        EXPECT_EQ(GetLocalizedString(c.key), c.text) << c.locale << " " << c.key;
    }
    // ONLY_EN was found a moment ago, so an empty answer now shows that a lookup depends on the
    // file being there at that time.
    fs::remove(root.ProgramFolder() / "lang.xml");
    EXPECT_EQ(GetLocalizedString("ONLY_EN"), "");
}

// A Firefox profile as Firefox writes it: a long line, non-ASCII text,
// the user's proxy settings.
class FirefoxProfile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder's last part must equal the Path entry of the profiles.ini below. IsRelative=1
        // makes that path count from the folder of profiles.ini.
        m_profile = m_root.Root() / "home" / ".mozilla" / "firefox" / "abcd1234.default-esr";
        WriteFile(m_root.Root() / "home" / ".mozilla" / "firefox" / "profiles.ini",
                  "[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default-esr\n"
                  "IsRelative=1\nPath=abcd1234.default-esr\nDefault=1\n");
        // More than 5000 characters on one line, so code that reads lines into a small fixed
        // buffer would cut it and the comparisons of the whole file would fail.
        m_long =
            "user_pref(\"browser.uiCustomization.state\", \"" + std::string(5000, 'x') + "\");";
    }
    fs::path Prefs() const { return m_profile / "prefs.js"; }
    // The part of prefs.js that must survive byte for byte. It contains m_long, so it is complete
    // only after SetUp has run. The tests put their proxy lines after it.
    std::string Head() const
    {
        return "// Mozilla User Preferences\n\n" + m_long +
               "\nuser_pref(\"browser.download.lastDir\", \"/home/zoë/Téléchargements/日本\");\n";
    }

    corvana::testing::ScopedRoot m_root{true};
    fs::path m_profile;
    std::string m_long;
};

TEST_F(FirefoxProfile, ThePhoneNetworkJoinsTheExceptionsAndEveryOtherLineStays)
{
    WriteFile(Prefs(), Head() + "user_pref(\"network.proxy.no_proxies_on\", \"localhost, "
                                "127.0.0.1\");\nuser_pref(\"network.proxy.type\", 1);\n");
    // The return value is true both here and on the second call, which changes nothing. What tells
    // the two apart is GetFirefoxProxy, true after a change and false after a check that found the
    // range in place.
    EXPECT_TRUE(CheckProxyFirefox());
    EXPECT_EQ(ReadFile(Prefs()),
              Head() + "user_pref(\"network.proxy.no_proxies_on\", \"localhost, "
                       "127.0.0.1,192.168.0.0/16\");\nuser_pref(\"network.proxy.type\", 1);\n");
    EXPECT_TRUE(GetFirefoxProxy());

    // Again: nothing to change, the flag goes back.
    const std::string once = ReadFile(Prefs());
    EXPECT_TRUE(CheckProxyFirefox());
    EXPECT_EQ(ReadFile(Prefs()), once);
    EXPECT_FALSE(GetFirefoxProxy());
}

TEST_F(FirefoxProfile, AManualProxyWithoutExceptionsGetsTheirLine)
{
    WriteFile(Prefs(), Head() + "user_pref(\"network.proxy.http\", \"proxy.example\");\n"
                                "user_pref(\"network.proxy.type\", 1);\n");
    EXPECT_TRUE(CheckProxyFirefox());
    // With no list to extend, a new line is written that also names localhost and 127.0.0.1. It
    // lands between the http and type lines, which keeps the preference names in alphabetical
    // order.
    EXPECT_EQ(ReadFile(Prefs()),
              Head() + "user_pref(\"network.proxy.http\", \"proxy.example\");\n"
                       "user_pref(\"network.proxy.no_proxies_on\", \"localhost, 127.0.0.1, "
                       "192.168.0.0/16\");\nuser_pref(\"network.proxy.type\", 1);\n");
}

TEST_F(FirefoxProfile, ARunningFirefoxsLockPostponesTheChange)
{
    const std::string content =
        Head() + "user_pref(\"network.proxy.no_proxies_on\", \"localhost\");\n";
    WriteFile(Prefs(), content);
    // Firefox on Linux holds a "lock" link to its host and process.
    fs::create_symlink("127.0.1.1:+4242", m_profile / "lock");
    // The link's target is no existing file, so a test that follows links would miss it; the
    // link's own presence has to count. The check still returns true although the file stays as it
    // was.
    EXPECT_TRUE(CheckProxyFirefox());
    EXPECT_EQ(ReadFile(Prefs()), content);
    EXPECT_TRUE(GetFirefoxProxy()); // the user is told to close Firefox first

    // The first lock has to go, or the next check would be postponed by it and prove nothing about
    // ".parentlock".
    fs::remove(m_profile / "lock");
    // A lock held on ".parentlock" counts as well.
    const int fd = open((m_profile / ".parentlock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // The lock needs a process of its own: fcntl locks belong to a process, and one held by the
    // test itself would not conflict with the test's own query.
    pid_t holder = fork();
    if (holder == 0)
    {
        struct flock lock = {};
        // The start and length stay zero from the initialisation, which for fcntl means the whole
        // file, however long it grows.
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        fcntl(fd, F_SETLK, &lock);
        // Keeps the child alive, since its lock ends with it. The _exit after it leaves without
        // running the exit handlers and test teardown copied from the parent.
        pause();
        _exit(0);
    }
    ASSERT_GT(holder, 0);
    // The child takes its lock at an unknown moment after the fork. This waits for it, at most 200
    // times 10 ms, about two seconds; without the wait the check below could run first and change
    // the file.
    for (int i = 0; i < 200 && !IsFirefoxProfileLocked(m_profile); ++i)
    {
        usleep(10000);
    }
    EXPECT_TRUE(CheckProxyFirefox());
    EXPECT_EQ(ReadFile(Prefs()), content);
    // The kernel drops the lock when the child ends. Waiting for the child makes sure that has
    // happened before the next check and leaves no zombie process.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    close(fd);

    EXPECT_TRUE(CheckProxyFirefox());
    EXPECT_NE(ReadFile(Prefs()).find("\"localhost,192.168.0.0/16\");"), std::string::npos);
}

TEST(DesktopSettings, ProxyExceptionsAndMediaHandlingThroughGSettings)
{
    corvana::testing::ScopedRoot root(true);
    // The keyfile backend stores settings in a file below XDG_CONFIG_HOME, here inside the test's
    // root. Both variables are needed to keep the settings of the user who runs the tests out of
    // it.
    corvana::testing::ScopedVariable backend("GSETTINGS_BACKEND", "keyfile");
    corvana::testing::ScopedVariable config("XDG_CONFIG_HOME",
                                            (root.Root() / "gsettings").string());
    // Reads through the gsettings program, so the value is seen as another process sees it. Its
    // output ends in a newline, hence the "\n" in the expected texts.
    auto get = [](const char* schema, const char* key) {
        return RunAndCapture({"gsettings", "get", schema, key}).value_or("<none>");
    };
    // Unlike CheckProxyFirefox, the result here tells whether something changed: true when the
    // range is added to the three hosts already there, false on the repeat below.
    EXPECT_TRUE(CheckProxyDesktop());
    EXPECT_EQ(get("org.gnome.system.proxy", "ignore-hosts"),
              "['localhost', '127.0.0.0/8', '::1', '192.168.0.0/16']\n");
    EXPECT_FALSE(CheckProxyDesktop());

    EXPECT_TRUE(AutoplaySuppress::Suppress());
    EXPECT_EQ(get("org.gnome.desktop.media-handling", "automount-open"), "false\n");
    AutoplaySuppress::Restore();
    EXPECT_EQ(get("org.gnome.desktop.media-handling", "automount-open"), "true\n");
    // A user who turned it off keeps it off.
    ASSERT_TRUE(RunAndCapture(
        {"gsettings", "set", "org.gnome.desktop.media-handling", "automount-open", "false"}));
    // Suppress reports success although the value is already false. Restore must bring back the
    // value found before, not simply write true, or it would override the user's choice.
    EXPECT_TRUE(AutoplaySuppress::Suppress());
    AutoplaySuppress::Restore();
    EXPECT_EQ(get("org.gnome.desktop.media-handling", "automount-open"), "false\n");
}

TEST(DriverVersion, PartsCompareAsNumbers)
{
    // Each part is padded to at least two digits and the prefix DD is put in front, so 4.7.1
    // becomes DD04.07.01.
    EXPECT_EQ(NormalizeDriverVersion("4.7.1"), "DD04.07.01");
    EXPECT_EQ(NormalizeDriverVersion("4.10.12"), "DD04.10.12");
    EXPECT_EQ(NormalizeDriverVersion("0.0.0"), "DD00.00.00");
    // Compared as text, DD04.100.01 would come before DD04.99.01, because '1' sorts before '9'; as
    // numbers 100 is above 99. A part that is left out counts as zero, so DD04.10 equals
    // DD04.10.00.
    const std::tuple<const char*, const char*, int> orders[] = {
        {"DD04.07.01", "DD04.10.02", -1},
        {"DD04.100.01", "DD04.99.01", 1}, // three digits order right
        {"DD10.00.00", "DD09.99.99", 1},
        {"DD04.10.02", "DD04.10.02", 0},
        {"DD04.10", "DD04.10.00", 0},
    };
    for (const auto& [left, right, order] : orders)
    {
        EXPECT_EQ(CompareVersions(left, right), order) << left << " " << right;
    }

    corvana::testing::ScopedRoot root(true);
    // With neither installation recorded the version is all zeros, which compares as older than
    // any real one.
    EXPECT_EQ(GetDriverVersion(), "DD00.00.00");
    ASSERT_TRUE(
        WriteMachineString("SOFTWARE\\Corvana\\Corvana Driver Installation", "Version", "4.99.1"));
    // Two records may exist and the higher one wins, whichever key it is under: 4.100.2 beats
    // 4.99.1 here, and once this key drops to 4.7.1 the other record's 4.99.1 is the answer.
    ASSERT_TRUE(WriteMachineString("SOFTWARE\\Corvana\\Corvana Driver MSM", "Version", "4.100.2"));
    EXPECT_EQ(GetDriverVersion(), "DD04.100.02");
    ASSERT_TRUE(WriteMachineString("SOFTWARE\\Corvana\\Corvana Driver MSM", "Version", "4.7.1"));
    EXPECT_EQ(GetDriverVersion(), "DD04.99.01");
}

class MainProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The link path is empty and the agent is not started; these tests only use it as the
        // object the launchers work with.
        m_agent =
            std::make_unique<CCorvaConnectAgent>(AgentOptions{std::string(), &launchers, &shell});
    }
    corvana::testing::ScopedRoot m_root{true};
    agenttest::RecordingLaunchers launchers;
    agenttest::RecordingShell shell;
    ProgramStarter starter;
    // Declared last so that it is destroyed first: the agent holds pointers to the launchers and
    // the shell above.
    std::unique_ptr<CCorvaConnectAgent> m_agent;
};

// The current edition is the program whose name its install step records,
// whatever that name spells.
TEST_F(MainProgram, FoundByTheNameTheInstallStepRecords)
{
    const fs::path folder = m_root.Root() / "opt" / "Corvana" / "Corvana Tessaly";
    constexpr const char* kKey = "SOFTWARE\\Corvana\\Corvana tessaly";
    ASSERT_TRUE(WriteMachineString(kKey, "TargetDir", folder.string()));
    // Two names with nothing in common. In the second pass the first program's file is still in
    // the folder, so only the recorded name can explain the path found.
    for (const char* name : {"Corvana Tessaly Dare", "TSYzori.exe"})
    {
        SCOPED_TRACE(name);
        WriteFile(folder / name, "#!/bin/sh\n");
        ASSERT_TRUE(WriteMachineString(kKey, "App Name", name));
        std::string path;
        CLaunchTSY launcher(*m_agent, starter);
        EXPECT_TRUE(launcher.IsTSYInstalled(&path));
        EXPECT_EQ(path, (folder / name).string());
        // This separates the editions: it holds for a program found by its recorded name and is
        // false further down, where TSY.exe is found instead.
        EXPECT_TRUE(m_agent->IsTSY15Installed());
        EXPECT_TRUE(m_agent->GetTrayData().dwMenuLaunch & MENU_FLAG_TSY_INSTALLED);
    }
    // No recorded name: the older edition's TSY.exe, the trailing slash added.
    ASSERT_TRUE(WriteMachineString(kKey, "App Name", ""));
    WriteFile(folder / "TSY.exe", "#!/bin/sh\n");
    std::string path;
    CLaunchTSY launcher(*m_agent, starter);
    EXPECT_TRUE(launcher.IsTSYInstalled(&path));
    EXPECT_EQ(path, (folder / "TSY.exe").string());
    EXPECT_FALSE(m_agent->IsTSY15Installed());
    // A recorded name whose file is gone falls back to the older edition.
    ASSERT_TRUE(WriteMachineString(kKey, "App Name", "Gone.exe"));
    EXPECT_TRUE(launcher.IsTSYInstalled(&path));
    EXPECT_EQ(path, (folder / "TSY.exe").string());
}

TEST_F(MainProgram, RaisedRightsOnlyForInstalledPrograms)
{
    // Stands in for the fixture's ProgramStarter and keeps the command lines in its starts list,
    // so the test can compare them.
    agenttest::RecordingStarter recorder;
    const fs::path temp = GetTempFolder() / "Dunmarrow.exe";
    const fs::path home = m_root.Root() / "home" / "bin" / "LorvickClient.exe";
    WriteFile(temp, "#!/bin/sh\n");
    WriteFile(home, "#!/bin/sh\n");
    // Both files get the execute right, so a refusal can't be put down to a file that could not be
    // run anyway.
    fs::permissions(temp, fs::perms::owner_all);
    fs::permissions(home, fs::perms::owner_all);
    // Four grounds for refusal: the temp folder, the user's home, a path that is not absolute, and
    // an absolute path where no file exists.
    for (const fs::path& refused : {temp, home, fs::path("relative/tool"), fs::path("/no/such")})
    {
        EXPECT_FALSE(recorder.StartElevated(refused.string(), {})) << refused;
    }
    // The dialer's installer lies in the temp folder: it is not started.
    CLaunchQKPCDialer(*m_agent, recorder).Run();
    // Covers the loop as well as the dialer: a refusal must not only return false but leave no
    // start behind.
    EXPECT_TRUE(recorder.starts.empty());

    // A program in a system folder is accepted. pkexec comes first, then the program's full path,
    // then its arguments unchanged.
    ASSERT_TRUE(recorder.StartElevated("/usr/bin/true", {"-x"}));
    EXPECT_EQ(recorder.starts,
              (std::vector<std::vector<std::string>>{{"/usr/bin/pkexec", "/usr/bin/true", "-x"}}));
}

TEST(OptionPicker, OnlyLinksToThePhoneSteerTheAgent)
{
    // Refused links are logged, and the log lives in the program folder.
    corvana::testing::ScopedRoot root(true);
    // Static, so the lambda below can use it without a capture. Only a lambda without captures
    // converts to the plain function pointer that +check asks for.
    static bool s_bReachable = true;
    auto check = [](const std::string&) { return s_bReachable; };
    const std::string page = "http://192.168.16.2:8080/personalportal/tsyinstall?c=0&l=en_US";
    struct Case
    {
        // The word "download" is no link but a marker: the loop turns it into a FileDownload call,
        // the event of a file being offered.
        std::vector<std::string> links; // navigations in order
        bool bReachable;
        std::optional<int> result;
        bool bDontAsk;
    };
    const std::string phone = "http://192.168.16.2:8080/";
    const Case cases[] = {
        {{phone + "XK_NOT_NOW"}, true, PICKER_NOT_NOW, false},
        {{phone + "BOX_CHECKED&XK_EXIT"}, true, PICKER_EXIT, true},
        {{phone + "XK_DVK"}, true, PICKER_PORTAL, false},
        {{phone + "XK_INSTALL"}, false, PICKER_NO_INTERNET, false},
        {{phone + "XK_INSTALL", "download"}, true, PICKER_DOWNLOAD, false},
        {{"download"}, true, std::nullopt, false},
        {{"XK_INSTALL", "download"}, true, std::nullopt, false},
        {{"file:///tmp/XK_INSTALL", "download"}, true, std::nullopt, false},
        {{"https://192.168.16.2/XK_EXIT"}, true, PICKER_EXIT, false},
        {{"http://elsewhere.example/BOX_CHECKED&XK_EXIT"}, true, std::nullopt, false},
        {{"http://192.168.16.2@elsewhere.example/XK_DVK"}, true, std::nullopt, false},
        {{phone + "somewhere"}, true, std::nullopt, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.links.front());
        s_bReachable = c.bReachable;
        // A new object for each case, because it remembers an install link and the ticked box from
        // one navigation to the next.
        OptionPickerLogic logic(page);
        std::optional<int> result;
        for (const std::string& link : c.links)
        {
            if (link == "download")
            {
                result = logic.FileDownload();
                continue;
            }
            // A link goes through both steps, as in a browser: NavigateComplete is asked only if
            // BeforeNavigate decided nothing. Each link overwrites the result, so the last one in
            // the list gives the case's answer.
            result = logic.BeforeNavigate(link, +check);
            if (!result)
            {
                result = logic.NavigateComplete(link);
            }
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(logic.bDontAsk, c.bDontAsk);
    }
}

TEST(TrayMenu, ItemsFollowThePhoneAndWhatIsInstalled)
{
    corvana::testing::ScopedRoot root(true);
    // Flattens a menu into three comparable parts: the ids of the top level, the ids of all
    // children in order, and the id of the checked child, or 0 if none is checked.
    auto ids = [](const std::vector<TrayMenuItem>& items)
    {
        std::vector<int> top;
        std::vector<int> sub;
        int nChecked = 0;
        for (const TrayMenuItem& item : items)
        {
            top.push_back(item.nId);
            for (const TrayMenuItem& child : item.children)
            {
                sub.push_back(child.nId);
                nChecked = child.bChecked ? child.nId : nChecked;
            }
        }
        return std::make_tuple(top, sub, nChecked);
    };
    struct Case
    {
        TrayData tray;
        std::vector<int> top;
        std::vector<int> sub;
        int nChecked;
    };
    // The second number is the stored launch choice: 4 checks the KRV entry, 1 the TSY entry. With
    // the TOV flag set, a true fourth field gives ID_TOV_OFF and a false one ID_TOV_ON. In the
    // last case the third field is false: the TSY flag brings no entry and choice 5 checks
    // nothing.
    const Case cases[] = {
        {{0, 0, true, false},
         {ID_INSTALL_TSY, 0, 0, ID_DRIVER_UPDATE, 0, ID_ABOUT},
         {ID_DO_NOTHING},
         0},
        {{MENU_FLAG_KRV_ENABLED, 4, true, false},
         {0, ID_DRIVER_UPDATE, 0, ID_ABOUT},
         {ID_LAUNCH_KRV, ID_DO_NOTHING},
         ID_LAUNCH_KRV},
        {{MENU_FLAG_TSY_INSTALLED | MENU_FLAG_TOV_ENABLED | MENU_FLAG_DVK_ENABLED, 1, true, true},
         {0, ID_DRIVER_UPDATE, ID_TOV_OFF, 0, ID_ABOUT},
         {ID_LAUNCH_TSY_15, ID_LAUNCH_DVK, ID_DO_NOTHING},
         ID_LAUNCH_TSY_15},
        {{MENU_FLAG_TSY_INSTALLED | MENU_FLAG_TOV_ENABLED | MENU_FLAG_QK_DIALER_ENABLED, 5, false,
          false},
         {0, ID_DRIVER_UPDATE, ID_TOV_ON, 0, ID_ABOUT},
         {ID_LAUNCH_DNMW, ID_DO_NOTHING},
         0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tray.dwMenuLaunch);
        const auto [top, sub, nChecked] = ids(BuildTrayMenu(c.tray));
        EXPECT_EQ(top, c.top);
        EXPECT_EQ(sub, c.sub);
        EXPECT_EQ(nChecked, c.nChecked);
    }
}

// The monthly update reminder falls due on the fourth Thursday of each
// month, as systemd reads its timer: a year of its dates, each the fourth
// Thursday counted from the month's first day, one in every month.
TEST(TrayMenu, TheReminderFallsDueOnTheFourthThursdayOfEveryMonth)
{
    corvana::testing::ScopedRoot root(true);
    const platform::service::TimerUnit timer = ReminderTimer();
    EXPECT_EQ(timer.name, "CorvaHelper TOV");
    EXPECT_EQ(timer.command, (std::vector<std::string>{
                                 (root.ProgramFolder() / "CorvaHelperUpdate").string(), "-TOV"}));
    // Zero days, so the calendar expression alone sets the dates; a fixed interval could not
    // follow a weekday of the month.
    EXPECT_EQ(timer.everyDays, 0u);
    const std::vector<std::string> dates = corvana::testing::CalendarElapses(timer.calendar, 12);
    // Stops the test here if systemd rejects the expression or yields fewer dates, since the loop
    // below would pass on an empty list.
    ASSERT_EQ(dates.size(), 12u) << timer.calendar;
    int nLastMonth = -1;
    for (const std::string& date : dates)
    {
        std::tm day{};
        ASSERT_NE(strptime(date.c_str(), "%Y-%m-%d %H:%M:%S", &day), nullptr) << date;
        // Lets mktime work out daylight saving for that date. A fixed value could shift the time
        // by an hour when it is converted back.
        day.tm_isdst = -1;
        const std::time_t at = std::mktime(&day);
        localtime_r(&at, &day);
        // tm_wday counts from Sunday as 0, so 4 is Thursday.
        EXPECT_EQ(day.tm_wday, 4) << date;
        int nThursdays = 0;
        // Counts the Thursdays from the first up to and including the date. In a month that begins
        // on a Thursday they are 1, 8, 15 and 22, so the 22nd gives 4; the 29th would give 5 and
        // fail.
        for (int nDay = 1; nDay <= day.tm_mday; ++nDay)
        {
            std::tm earlier = day;
            earlier.tm_mday = nDay;
            earlier.tm_isdst = -1;
            const std::time_t then = std::mktime(&earlier);
            localtime_r(&then, &earlier);
            nThursdays += earlier.tm_wday == 4;
        }
        EXPECT_EQ(nThursdays, 4) << date;
        // Numbers the months without a break across the year: December of tm_year 125 is 1511 and
        // the next January 1512. A skipped or doubled month therefore fails the step of one below.
        const int nMonth = day.tm_year * 12 + day.tm_mon;
        if (nLastMonth >= 0)
        {
            EXPECT_EQ(nMonth, nLastMonth + 1) << date;
        }
        nLastMonth = nMonth;
        // From position 11 on, after the date and a space, stands the time, which must equal the
        // last eight characters of the expression, its HH:MM:SS.
        EXPECT_EQ(date.substr(11), timer.calendar.substr(timer.calendar.size() - 8));
    }
}

TEST(AgentProgram, InstallWritesTheAutostartEntry)
{
    corvana::testing::ScopedRoot root(true);
    ASSERT_TRUE(InstallAutostartEntry("/opt/corvana/bin/CorvaHelperAgent"));
    const std::string entry = ReadFile(AutostartEntryPath());
    EXPECT_NE(entry.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
    EXPECT_NE(entry.find("\nExec=\"/opt/corvana/bin/CorvaHelperAgent\"\n"), std::string::npos);
    EXPECT_EQ(AutostartEntryPath().parent_path().filename(), "autostart");
    // The line break would end the Exec line and start a second one naming another program, so
    // such a path must be refused.
    EXPECT_FALSE(InstallAutostartEntry("/opt/bad\nExec=/bin/sh"));
    ASSERT_TRUE(RemoveAutostartEntry());
    EXPECT_FALSE(fs::exists(AutostartEntryPath()));
}
} // namespace

namespace
{
// One agent per machine: a second start says so and ends at once with 0.
TEST(AgentProgram, ASecondStartEndsAtOnce)
{
    corvana::testing::ScopedRoot root(true);
    // Switches on all log levels, as the test follows the first agent by the lines it logs.
    WriteIniString("LOGSETTINGS", "LogLevel", "0xFFFFFFFF");
    const std::string program = std::string(std::getenv("CORVANA_BIN_DIR")) + "/CorvaHelperAgent";
    corvana::testing::SpawnedProgram first({program});
    ASSERT_TRUE(first.Started());
    // Running: it has begun to look for the service.
    bool bRunning = false;
    // ReadLine gives nothing once the output ends, so an agent that dies early ends the loop with
    // bRunning false. Waiting for this line also settles which agent came first; without it the
    // second could win the race.
    while (const std::optional<std::string> line = first.ReadLine())
    {
        if (line->find("CCorvaConnectClient::Connect") != std::string::npos)
        {
            bRunning = true;
            break;
        }
    }
    ASSERT_TRUE(bRunning);
    // RunForOutput returns after the program has ended, and the first agent is still running all
    // that time, which is what makes the second one give up.
    const corvana::testing::ProgramOutput second = corvana::testing::RunForOutput({program});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_NE(second.output.find("CCorvaConnectAgent::Run:Another instance is already running"),
              std::string::npos)
        << second.output;
    first.Signal(SIGTERM);
}
} // namespace

namespace
{
// Started before the session has a display (a user unit at log-in), or
// where the one named cannot be opened: the agent says why on its standard
// error and in its log and ends with its status, never with an abort.
TEST(AgentProgram, WithoutADisplayItSaysWhyAndEnds)
{
    // The second reason stops at the opening bracket, because what follows it is detail the test
    // does not pin down.
    const struct
    {
        const char* what;
        std::string display;
        std::string why;
    } cases[] = {
        {"none at all", "", "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {"one that is not there", corvana::testing::UnansweredDisplay(),
         "the display \"" + corvana::testing::UnansweredDisplay() + "\" cannot be opened ("},
    };
    const std::string program = std::string(std::getenv("CORVANA_BIN_DIR")) + "/CorvaHelperAgent";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A root for each case, so the log read at the end holds the lines of this run alone.
        corvana::testing::ScopedRoot root(true);
        // env removes the variables for the child only and leaves the test's own environment
        // alone. QT_QPA_PLATFORM goes too, or a platform such as offscreen set for the test run
        // would let the agent start without a display.
        std::vector<std::string> command{
            "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"};
        if (!c.display.empty())
        {
            // Has to come before the program's name: env takes NAME=value words as variables only
            // up to the command.
            command.push_back("DISPLAY=" + c.display);
        }
        command.push_back(program);
        // Standard error is merged into the captured output, since that is where the agent writes
        // its reason.
        const corvana::testing::ProgramOutput run = corvana::testing::RunForOutput(
            command, corvana::testing::ProgramInput(corvana::testing::ProgramErrors::kMerged));
        // An abort would end the process by a signal and not with this status, so this also shows
        // an orderly end.
        EXPECT_EQ(run.exitCode, kNoDisplayExitCode) << run.output;
        EXPECT_NE(run.output.find("CorvaHelperAgent: no display for the tray icon: " + c.why),
                  std::string::npos)
            << run.output;
        EXPECT_NE(
            ReadFile(HelperFiles::Log())
                .find("CORVAHELPER_AGENT:WinMain:ERROR:no display for the tray icon: " + c.why),
            std::string::npos);
    }
}
} // namespace
