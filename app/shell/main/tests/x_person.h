// The main program under a person's hands: TSY-simulated on the simulated
// phone, on an X server of the test's own (bare, and under a window
// manager), driven only through the X server's input: clicks and keys.
// Where to click comes from the program's places report
// (CORVANA_UI_PLACES); before each key the test waits until the report
// stands still and, under the window manager, the keyboard focus is on the
// window meant; after each click until what the click does shows.
#pragma once

#include "testing/child_process.h"
#include "testing/eds/eds_service.h"
#include "testing/held_opens.h"
#include "testing/scoped_root.h"
#include "testing/ui_places.h"
#include "testing/wait_until.h"
#include "testing/x_session.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace corvana::testing::tsy
{
namespace stdfs = std::filesystem;
using corvana::testing::Place;
using corvana::testing::PlacesReport;
using corvana::testing::WaitUntil;
using corvana::testing::XSession;
using namespace std::chrono_literals;
using Match = std::function<bool(const Place&)>;

// How long a program's first window may take to appear: a sanitized build
// starting beside a whole test run and a package build on two cores.
constexpr auto kFirstWindowPatience = 300s;

inline Match Text(const std::string& text)
{
    return [text](const Place& p)
    { return p.kind == "control" && p.Is("text", text) && p.Is("visible", "1"); };
}

// A control's text contains the words.
inline Match Containing(const std::string& words)
{
    return [words](const Place& p)
    {
        return p.kind == "control" && p.Is("visible", "1") &&
               p.Field("text").find(words) != std::string::npos;
    };
}

inline Match In(const std::string& window, const Match& what)
{
    return [window, what](const Place& p) { return p.window == window && what(p); };
}

inline Match Enabled(const Match& what, bool enabled = true)
{
    return [what, enabled](const Place& p)
    { return what(p) && p.Is("enabled", enabled ? "1" : "0"); };
}

inline Match MenuItem(const std::string& text)
{
    return [text](const Place& p) { return p.kind == "menuitem" && p.Is("text", text); };
}

inline Match WindowTitled(const std::string& title)
{
    return [title](const Place& p) { return p.kind == "window" && p.Is("text", title); };
}

// Any window but `window`: what a command opens over the main window.
inline Match WindowOtherThan(const std::string& window)
{
    return [window](const Place& p) { return p.kind == "window" && p.window != window; };
}

// The person: clicks and keys through the X server, eyes on the report.
class Person
{
public:
    Person(const XSession& x, const PlacesReport& places, stdfs::path shots, std::string label)
        : m_x(x), m_places(places), m_shots(std::move(shots)), m_label(std::move(label))
    {
    }

    bool HasManager() const { return m_x.HasManager(); }

    std::optional<Place> Find(const Match& match, std::chrono::milliseconds limit = 60s) const
    {
        return m_places.WaitFor(match, limit);
    }
    // The top-level window a place is in.
    std::optional<Place> WindowOf(const Place& place) const
    {
        return Find([&](const Place& p) { return p.kind == "window" && p.window == place.window; },
                    5s);
    }

    // Clicks the middle of what matches once the report stands still, then
    // waits until `shows` (by default: the control has the focus).
    bool Click(const Match& what, const Match& shows = {}) const
    {
        m_places.WaitUntilStill();
        const std::optional<Place> place = Find(what);
        if (!place)
        {
            return false;
        }
        const auto [x, y] = place->Middle();
        return ClickAt(x, y, shows ? shows : FocusOn(*place));
    }
    bool ClickAt(int x, int y, const Match& shows) const
    {
        Note("click " + std::to_string(x) + "," + std::to_string(y));
        return m_x.Click(x, y) && Find(shows).has_value();
    }

    // Clicks what matches (a window's own close button) and waits until its
    // window has gone.
    bool ClickAway(const Match& what) const
    {
        m_places.WaitUntilStill();
        const std::optional<Place> place = Find(what);
        if (!place)
        {
            return false;
        }
        const auto [x, y] = place->Middle();
        Note("click " + std::to_string(x) + "," + std::to_string(y) + " to close");
        return m_x.Click(x, y) && Gone(place->window);
    }
    // A key in the window of `in` that closes it.
    bool KeyAway(const std::string& name, const Place& in) const
    {
        return Key(name, in, [](const Place&) { return true; }) && Gone(in.window);
    }
    bool Gone(const std::string& window) const
    {
        return m_places.WaitForNone([window](const Place& p) { return p.window == window; });
    }

    // Whether a person sees the window in front at its middle, waiting for
    // it up to the limit.
    bool InFront(const Place& window, std::chrono::milliseconds limit = 10s) const
    {
        const std::pair<int, int> middle = window.Middle();
        return WaitUntil([&] { return m_x.WindowAt(middle.first, middle.second) == XidOf(window); },
                         limit, 100ms);
    }
    // Whether the window manager is told the window is a dialog of the
    // owner's, kept in front of it (transient for it).
    bool IsDialogOf(const Place& dialog, const Place& owner) const
    {
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%llx", XidOf(owner));
        return m_x.Property(XidOf(dialog), "WM_TRANSIENT_FOR").find(hex) != std::string::npos &&
               m_x.Property(XidOf(dialog), "_NET_WM_WINDOW_TYPE")
                       .find("_NET_WM_WINDOW_TYPE_DIALOG") != std::string::npos;
    }
    // Whether the window's hints to the window manager (_MOTIF_WM_HINTS)
    // offer neither minimising nor maximising, as a dialog's frame offers
    // only its close; and, under a manager, whether its fixed size (the
    // size hints' minimum and maximum alike) leaves it no maximise (the
    // actions the manager allows it, _NET_WM_ALLOWED_ACTIONS).
    bool OffersNoMinimiseOrMaximise(const Place& window) const
    {
        if (m_x.HasManager() && m_x.Property(XidOf(window), "_NET_WM_ALLOWED_ACTIONS")
                                        .find("_NET_WM_ACTION_MAXIMIZE") != std::string::npos)
        {
            return false;
        }
        unsigned long flags = 0;
        unsigned long functions = 0;
        unsigned long decorations = 0;
        constexpr unsigned long kFunctions = 0x1;
        constexpr unsigned long kMinimiseOrMaximise = 0x8 | 0x10; // MWM_FUNC_MINIMIZE, _MAXIMIZE
        constexpr unsigned long kTheirButtons = 0x20 | 0x40;      // MWM_DECOR_MINIMIZE, _MAXIMIZE
        return std::sscanf(m_x.Property(XidOf(window), "_MOTIF_WM_HINTS").c_str(), "%lx, %lx, %lx",
                           &flags, &functions, &decorations) == 3 &&
               (flags & kFunctions) && !(functions & kMinimiseOrMaximise) &&
               !(decorations & kTheirButtons);
    }
    // The window manager asked to minimise the window (a frame's button).
    bool Minimize(const Place& window) const
    {
        Note("minimise " + window.Field("text"));
        return m_x.Minimize(XidOf(window));
    }

    // Clicks the window where the other one (a dialog over it) leaves it
    // uncovered, near a corner; waits until `shows`.
    bool ClickBeside(const Place& window, const Place& other, const Match& shows) const
    {
        int l = 0;
        int t = 0;
        int r = 0;
        int b = 0;
        std::sscanf(window.Field("rect").c_str(), "%d,%d,%d,%d", &l, &t, &r, &b);
        int ol = 0;
        int ot = 0;
        int orr = 0;
        int ob = 0;
        std::sscanf(other.Field("rect").c_str(), "%d,%d,%d,%d", &ol, &ot, &orr, &ob);
        constexpr int kInset = 12;
        for (const auto& [x, y] :
             {std::pair{l + kInset, b - kInset}, std::pair{r - kInset, b - kInset},
              std::pair{l + kInset, t + 3 * kInset}})
        {
            if (x < ol || x >= orr || y < ot || y >= ob)
            {
                m_places.WaitUntilStill();
                return ClickAt(x, y, shows);
            }
        }
        return false;
    }
    // Closes a top-level window as a person does: the close button of its
    // frame, or bare (no frames) the close a desktop's task bar asks for.
    bool CloseWindow(const Place& window) const
    {
        m_places.WaitUntilStill();
        Note("close " + window.Field("text"));
        return m_x.CloseWindow(XidOf(window));
    }
    // Closes a window that others cover from the desktop's task bar.
    bool CloseFromTaskBar(const Place& window) const
    {
        Note("close from the task bar " + window.Field("text"));
        return m_x.CloseFromTaskBar(XidOf(window));
    }

    // A key, once the report stands still and the window of `in` has the
    // keyboard focus.
    bool Key(const std::string& name, const Place& in, const Match& shows) const
    {
        m_places.WaitUntilStill();
        Note("key " + name);
        const std::optional<Place> window = WindowOf(in);
        if (!window)
        {
            return false;
        }
        // Without a window manager the keyboard follows the pointer: it
        // rests on the window's edge, where it presses nothing. An open
        // menu has the keyboard to itself, and the pointer stays where it
        // is so as not to move the menu's choice.
        int left = 0;
        int top = 0;
        std::sscanf(window->Field("rect").c_str(), "%d,%d", &left, &top);
        const bool menu =
            Find([](const Place& p) { return p.kind == "menuitem"; }, 0ms).has_value();
        if ((!menu && !m_x.MovePointer(left + 2, top + 2)) ||
            (m_x.HasManager() && !FocusIsOn(*window)))
        {
            return false;
        }
        return m_x.Key(name) && Find(shows).has_value();
    }

    // A picture of the screen in the test's folder, and a copy for review.
    void Shot(const std::string& name) const
    {
        m_places.WaitUntilStill();
        const stdfs::path file = m_shots / (m_label + "-" + name + ".png");
        Note("shot " + name);
        EXPECT_TRUE(m_x.Screenshot(file)) << name;
        // A copy for whoever reviews the shots, where they ask for one.
        if (const char* review = std::getenv("CORVANA_REVIEW_SHOTS"))
        {
            std::error_code ec;
            stdfs::create_directories(review, ec);
            stdfs::copy_file(file, stdfs::path(review) / file.filename(),
                             stdfs::copy_options::overwrite_existing, ec);
        }
    }

    // What the test did when, for a run that fails or takes long.
    void Note(const std::string& what) const
    {
        std::fprintf(
            stderr, "%.1f s: %s\n",
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count(),
            what.c_str());
    }

    std::string Report() const
    {
        std::string text;
        for (const auto& [name, lines] : m_places.Texts())
        {
            text += "--- " + name + "\n" + lines;
        }
        return text;
    }

    static Match FocusOn(const Place& control)
    {
        return [handle = control.handle, window = control.window](const Place& p) {
            return p.kind == "control" && p.window == window && p.handle == handle &&
                   p.Is("focused", "1");
        };
    }

private:
    static unsigned long long XidOf(const Place& window)
    {
        return std::strtoull(window.Field("xid").c_str(), nullptr, 10);
    }

    bool FocusIsOn(const Place& window) const
    {
        const unsigned long long xid = std::stoull(window.Field("xid"));
        return WaitUntil([&] { return m_x.FocusedWindow() == xid; }, 30s, 100ms);
    }

    const XSession& m_x;
    const PlacesReport& m_places;
    stdfs::path m_shots;
    std::string m_label;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

inline std::optional<std::string> Content(const stdfs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
    {
        return std::nullopt;
    }
    // Read in blocks: a phone's files run to many megabytes.
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

// Every regular file below a folder, by its path there, with its bytes.
inline std::map<std::string, std::string> Files(const stdfs::path& folder)
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& entry : stdfs::recursive_directory_iterator(folder, ec))
    {
        if (entry.is_regular_file())
        {
            files[entry.path().lexically_relative(folder).string()] =
                Content(entry.path()).value_or("");
        }
    }
    return files;
}

// Whether the program starts on the simulated phone or on the machine's own
// devices, where a test finds no phone.
enum class Phone
{
    Plugged,
    None,
};

// When a program's first start comes: with the object, or when the test
// starts it, once it has made what the person has before (StartAgain).
enum class FirstStart
{
    Now,
    ByTheTest,
};

// TSY-simulated as scripts/run starts it, its output in a file; started
// again once it has ended, and a second time while it runs, in the same
// environment.
class Program
{
public:
    Program(const XSession& x, const stdfs::path& root, const stdfs::path& places,
            Phone phone = Phone::Plugged, FirstStart first = FirstStart::Now)
        : m_run(root / "run"), m_log(root / "tsy.log")
    {
        for (const char* folder : {"home", "tmp", "runtime"})
        {
            stdfs::create_directories(m_run / folder);
        }
        stdfs::permissions(m_run / "runtime", stdfs::perms::owner_all);
        // On a session bus (an entry under dbus-run-session) the desktop's
        // address-book service the program asks for runs with folders of
        // the test program's own, not those the bus was started with.
        if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"); bus && *bus)
        {
            static_cast<void>(corvana::testing::EdsService::Get(nullptr));
        }
        m_env = x.Environment();
        const std::string home = Home().string();
        m_env.insert(
            m_env.end(),
            {"QT_QPA_PLATFORM=xcb", "ASAN_OPTIONS=detect_leaks=0", "CORVANA_ROOT=" + m_run.string(),
             "HOME=" + home, "TMPDIR=" + (m_run / "tmp").string(),
             "XDG_RUNTIME_DIR=" + (m_run / "runtime").string(),
             "XDG_CONFIG_HOME=" + home + "/.config", "XDG_DATA_HOME=" + home + "/.local/share",
             "XDG_CACHE_HOME=" + home + "/.cache", "XDG_STATE_HOME=" + home + "/.local/state",
             "CORVANA_UI_PLACES=" + places.string()});
        if (first == FirstStart::Now)
        {
            m_pid = Spawn(phone);
        }
    }
    ~Program()
    {
        if (m_pid > 0 && !EndsWithTheSession())
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    // The session's end: SIGTERM; whether the program ended by itself
    // within the bound, by default the time a session waits before it kills.
    bool EndsWithTheSession(std::chrono::milliseconds bound = 30s)
    {
        kill(m_pid, SIGTERM);
        return EndsWithin(bound);
    }
    // The program killed (SIGKILL, as a crash or the out-of-memory killer
    // ends it, with nothing of it asked); whether it is gone within the bound.
    bool Killed(std::chrono::milliseconds bound = 10s)
    {
        kill(m_pid, SIGKILL);
        return EndsWithin(bound);
    }
    // Whether the program ends by itself within the bound.
    bool EndsWithin(std::chrono::milliseconds bound)
    {
        if (!Ended(m_pid, bound))
        {
            return false;
        }
        m_pid = -1;
        return true;
    }
    // The starts that follow go without that variable of the test's.
    void Unset(const std::string& name) { m_env.push_back(name + "="); }
    // The starts that follow go through a hold of the program's opens,
    // which the test holds and lets go; it outlives the program.
    corvana::testing::HeldOpens& HoldOpens()
    {
        if (!m_held)
        {
            m_held = std::make_unique<corvana::testing::HeldOpens>();
        }
        return *m_held;
    }
    // Starts the program when it does not run: the first time, or again
    // once it has ended.
    bool StartAgain(Phone phone = Phone::Plugged)
    {
        if (m_pid <= 0)
        {
            m_pid = Spawn(phone);
        }
        return m_pid > 0;
    }
    // A second start while the program runs: its exit code once it has
    // ended by itself within the bound, else -1.
    int SecondStart(std::chrono::milliseconds bound) const
    {
        const pid_t second = Spawn(Phone::Plugged);
        int status = 0;
        if (second <= 0 || !Ended(second, bound, &status))
        {
            corvana::testing::StopProgram(second, SIGKILL);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The simulated phone's cable pulled out or plugged in again, at once
    // (the program's SIGUSR1 and SIGUSR2); whether it said so within 10 s.
    bool PullThePhoneOut() const { return Cable(SIGUSR1, "phone pulled out\n"); }
    bool PlugThePhoneIn() const { return Cable(SIGUSR2, "phone plugged in\n"); }

    bool Started() const { return m_pid > 0; }
    stdfs::path Home() const { return m_run / "home"; }
    // The program's folder of the person's data.
    stdfs::path DataFolder() const { return Home() / ".local/share/Corvana/Corvana Tessaly Dare"; }
    // A setting of the simulated phone's profile of its internal storage as
    // its file holds it; empty when there is none.
    std::string Setting(const std::string& key) const
    {
        const std::string text =
            Content(DataFolder() / "A1B2C3D4E5+Internal Storage.config").value_or("");
        const std::size_t at = text.find("\"" + key + "\"");
        const std::size_t value = text.find("<value>", at);
        const std::size_t end = text.find("</value>", value);
        return at == std::string::npos || value == std::string::npos || end == std::string::npos
                   ? std::string()
                   : text.substr(value + 7, end - value - 7);
    }
    // Whether the program watches the folder for changes: one of its
    // inotify descriptors has a watch on the folder's inode.
    bool Watches(const stdfs::path& folder) const
    {
        struct stat info = {};
        if (m_pid <= 0 || stat(folder.c_str(), &info) != 0)
        {
            return false;
        }
        char inode[64];
        std::snprintf(inode, sizeof inode, " ino:%llx sdev:%llx ",
                      static_cast<unsigned long long>(info.st_ino),
                      // The kernel's own form of the device number.
                      (static_cast<unsigned long long>(major(info.st_dev)) << 20) |
                          minor(info.st_dev));
        const stdfs::path process = "/proc/" + std::to_string(m_pid);
        std::error_code ec;
        for (const auto& entry : stdfs::directory_iterator(process / "fd", ec))
        {
            std::error_code unread;
            if (stdfs::read_symlink(entry.path(), unread) == "anon_inode:inotify" &&
                Content(process / "fdinfo" / entry.path().filename()).value_or("").find(inode) !=
                    std::string::npos)
            {
                return true;
            }
        }
        return false;
    }
    // Whether a start asks which of the phone's two volumes to use: at its
    // first connection, and until the question was answered.
    bool AsksWhichVolume() const
    {
        const std::string due = Setting("IsMultipleStorageAlert");
        return due.empty() || due == "True";
    }
    // Where the phone's volumes lie.
    stdfs::path Volumes() const { return m_run / "volumes"; }
    std::string Output() const
    {
        std::ifstream in(m_log, std::ios::binary);
        const std::string text(std::istreambuf_iterator<char>(in), {});
        return text.substr(text.size() > 6000 ? text.size() - 6000 : 0);
    }

private:
    bool Cable(int signal, const std::string& said) const
    {
        const auto count = [&]
        {
            const std::string log = Content(m_log).value_or("");
            std::size_t n = 0;
            for (std::size_t at = log.find(said); at != std::string::npos;
                 at = log.find(said, at + 1))
            {
                ++n;
            }
            return n;
        };
        const std::size_t before = count();
        return m_pid > 0 && kill(m_pid, signal) == 0 &&
               WaitUntil([&] { return count() != before; }, 10s, 20ms);
    }
    pid_t Spawn(Phone phone) const
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_log.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        std::vector<std::string> words{std::string(CORVANA_BUILD_DIR_PATH) + "/bin/TSY-simulated"};
        if (phone == Phone::None)
        {
            words.push_back("--real");
        }
        if (m_held)
        {
            words.insert(words.begin(), corvana::testing::HeldOpens::Launcher());
            posix_spawn_file_actions_adddup2(&actions, m_held->LauncherSocket(),
                                             corvana::testing::HeldOpens::kLauncherSocket);
        }
        pid_t pid = corvana::testing::StartProgram(words, m_env, &actions);
        posix_spawn_file_actions_destroy(&actions);
        if (pid > 0 && m_held && !m_held->TakeFilter())
        {
            corvana::testing::StopProgram(pid, SIGKILL);
            pid = -1;
        }
        return pid;
    }
    static bool Ended(pid_t pid, std::chrono::milliseconds bound, int* status = nullptr)
    {
        int ignored = 0;
        return WaitUntil([&] { return waitpid(pid, status ? status : &ignored, WNOHANG) != 0; },
                         bound, 100ms);
    }

    stdfs::path m_run;
    stdfs::path m_log;
    std::vector<std::string> m_env;
    std::unique_ptr<corvana::testing::HeldOpens> m_held;
    pid_t m_pid = -1;
};

// The program on the simulated phone on a display of the test's own, bare
// or under the window manager, and the person at it.
class PersonAtTheProgram : public ::testing::TestWithParam<XSession::Manager>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_x.Running());
        BeforeTheFirstStart();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(m_tsy.StartAgain());
    }
    // What the person has before the program first starts (their songs,
    // their phone's files), below the program's folders (`m_tsy.Home()`,
    // `m_tsy.Volumes()`).
    virtual void BeforeTheFirstStart() {}

    corvana::testing::ScopedRoot m_root;
    const XSession m_x{GetParam()};
    const PlacesReport m_places{m_root.Root() / "places"};
    const Person m_person{m_x, m_places, m_root.Root() / "shots",
                          m_x.HasManager() ? "framed" : "bare"};
    Program m_tsy{m_x, m_root.Root(), m_places.Folder(), Phone::Plugged, FirstStart::ByTheTest};
};

// Whether every file arrived on the phone's volumes whole: the copy of
// the same name has the PC file's bytes.
inline bool Arrived(const stdfs::path& volumes, const std::vector<stdfs::path>& files)
{
    for (const stdfs::path& file : files)
    {
        const std::optional<std::string> original = Content(file);
        bool found = false;
        std::error_code ec;
        for (const auto& entry : stdfs::recursive_directory_iterator(volumes, ec))
        {
            if (entry.path().filename() == file.filename() && Content(entry.path()) == original)
            {
                found = true;
            }
        }
        if (!original || !found)
        {
            return false;
        }
    }
    return true;
}

inline bool WaitUntilArrived(const stdfs::path& volumes, const std::vector<stdfs::path>& files)
{
    return WaitUntil([&] { return Arrived(volumes, files); }, 120s, 200ms);
}

// Opens a window from the main menu under a Menu button: the submenu, then its item.
inline bool OpenFromMenu(const Person& person, const Match& menuButton, const std::string& submenu,
                         const std::string& item, const Match& opened)
{
    return person.Click(menuButton, MenuItem(submenu)) &&
           person.Click(MenuItem(submenu), MenuItem(item)) && person.Click(MenuItem(item), opened);
}

// Sync History opened from the main window's menu, once it shows the end of
// a contacts sync: its text view; none when it never did.
inline std::optional<Place> OpenContactsHistory(const Person& person, const std::string& main,
                                                const Match& opened)
{
    if (!OpenFromMenu(person, In(main, Text("Menu")), "Sync", "Sync History", opened))
    {
        return std::nullopt;
    }
    return person.Find(
        [](const Place& p)
        {
            return p.kind == "control" && p.Is("class", "Edit") && p.Is("visible", "1") &&
                   p.Field("shown").find("End of Contacts sync") != std::string::npos;
        },
        10s);
}

// The first connection of the simulated phone as a person meets it: the
// question of its two volumes closed on the internal storage, by `close`
// given the choice's place (by default a click on OK). The main window's
// Sync button once it takes clicks; none when it never did.
inline std::optional<Place>
ConnectWithTheInternalStorage(const Person& person,
                              const std::function<bool(const Place& internal)>& close = {})
{
    const std::optional<Place> internal =
        person.Find(Text("Internal storage"), kFirstWindowPatience);
    if (!internal || !(close ? close(*internal) : person.ClickAway(Text("OK"))))
    {
        return std::nullopt;
    }
    return person.Find(Enabled(Text("Sync")), 120s);
}

// The main window once it takes clicks after a start and the start has
// asked all it asks: the question of the phone's two volumes, which a
// start asks while the phone's profile has it due, answered on the internal
// storage. The Sync button takes clicks before that question opens, so its
// being enabled is not enough. None when it never comes.
inline std::optional<Place> MainWindowReady(const Person& person, const Program& tsy)
{
    const Match sync = Enabled(Text("Sync"));
    const Match asked = Text("Internal storage");
    if (!person.Find([&](const Place& p) { return sync(p) || asked(p); }, kFirstWindowPatience))
    {
        return std::nullopt;
    }
    if ((person.Find(asked, 0ms) || tsy.AsksWhichVolume()) &&
        !ConnectWithTheInternalStorage(person))
    {
        return std::nullopt;
    }
    return person.Find(sync, 120s);
}

// A click on the check box of an option list's row (at the row's left,
// halfway down) once the windows are still; whether `shows` shows then.
inline bool ClickRowCheckBox(const Person& person, const PlacesReport& places, const Place& row,
                             const Match& shows)
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    std::sscanf(row.Field("rect").c_str(), "%d,%d,%d,%d", &left, &top, &right, &bottom);
    places.WaitUntilStill();
    return person.ClickAt(left + 9, (top + bottom) / 2, shows);
}

// The rows of the main window's navigation list (its control id 35).
class NavigationRows
{
public:
    explicit NavigationRows(const Person& person)
        : m_list(
              person.Find([](const Place& p) { return p.kind == "control" && p.Is("id", "35"); }))
    {
    }
    bool Found() const { return m_list.has_value(); }
    Match Row(const std::string& index) const
    {
        return [list = m_list ? m_list->handle : std::string(), index](const Place& p)
        { return p.kind == "row" && p.handle == list && p.row == index; };
    }
    Match Selected(const std::string& index) const
    {
        return [is = Row(index)](const Place& p) { return is(p) && p.Is("selected", "1"); };
    }
    // A click on the row's include check box, where the row's cells put it;
    // waits until `shows`.
    bool Tick(const Person& person, const PlacesReport& places, const std::string& index,
              const Match& shows) const
    {
        const std::optional<Place> line = person.Find(Row(index));
        if (!line)
        {
            return false;
        }
        int left = 0;
        int top = 0;
        std::sscanf(line->Field("rect").c_str(), "%d,%d", &left, &top);
        places.WaitUntilStill();
        return person.ClickAt(left + 75, top + 22, shows);
    }

private:
    std::optional<Place> m_list;
};

// A click on the check box of a page's list row of that text; waits until
// the row shows `checked`.
inline bool TickListRow(const Person& person, const PlacesReport& places, const std::string& name,
                        bool checked = true)
{
    const std::optional<Place> line =
        person.Find([name](const Place& p) { return p.kind == "row" && p.Is("text", name); });
    if (!line)
    {
        return false;
    }
    return ClickRowCheckBox(person, places, *line,
                            [&](const Place& p)
                            {
                                return p.kind == "row" && p.handle == line->handle &&
                                       p.row == line->row && p.Is("checked", checked ? "1" : "0");
                            });
}

// The sync window ends by itself or with its Close button once the sync
// is done; then the main window is the only one.
inline bool EndSync(const Person& person, const PlacesReport& places, const std::string& main)
{
    const Match other = WindowOtherThan(main);
    const Match close = [main](const Place& p) { return Text("Close")(p) && p.window != main; };
    if (!WaitUntil([&] { return !person.Find(other, 0ms) || person.Find(close, 0ms); }, 180s,
                   200ms))
    {
        return false;
    }
    return !person.Find(close, 0ms) || (person.ClickAway(close) && places.WaitForNone(other));
}

} // namespace corvana::testing::tsy
