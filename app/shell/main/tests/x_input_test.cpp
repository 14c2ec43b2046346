// The main program under a person's hands: TSY-simulated on the simulated
// phone, on an X server of the test's own (bare, and under a window
// manager), driven only through the X server's input: clicks and keys.
// Where to click comes from the program's places report
// (CORVANA_UI_PLACES); before each key the test waits until the report
// stands still and, under the window manager, the keyboard focus is on the
// window meant; after each click until what the click does shows.

#include "testing/child_process.h"
#include "testing/scoped_root.h"
#include "testing/ui_places.h"
#include "testing/x_session.h"

#include <fstream>
#include <gtest/gtest.h>

namespace
{
namespace stdfs = std::filesystem;
using corvana::testing::Place;
using corvana::testing::PlacesReport;
using corvana::testing::XSession;
using namespace std::chrono_literals;
using Match = std::function<bool(const Place&)>;

Match Text(const std::string& text)
{
    return [text](const Place& p)
    { return p.kind == "control" && p.Is("text", text) && p.Is("visible", "1"); };
}

// The person: clicks and keys through the X server, eyes on the report.
class Person
{
public:
    Person(const XSession& x, const PlacesReport& places, stdfs::path shots, std::string label)
        : m_x(x), m_places(places), m_shots(std::move(shots)), m_label(std::move(label))
    {
    }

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
        std::error_code ec;
        if (stdfs::is_directory(kReview.parent_path(), ec))
        {
            stdfs::create_directories(kReview, ec);
            stdfs::copy_file(file, kReview / file.filename(),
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
    inline static const stdfs::path kReview = "/work/notes/shots-input";

    bool FocusIsOn(const Place& window) const
    {
        const unsigned long long xid = std::stoull(window.Field("xid"));
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (m_x.FocusedWindow() == xid)
            {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    const XSession& m_x;
    const PlacesReport& m_places;
    stdfs::path m_shots;
    std::string m_label;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// TSY-simulated as scripts/run starts it, its output in a file.
class Program
{
public:
    Program(const XSession& x, const stdfs::path& root, const stdfs::path& places)
        : m_run(root / "run"), m_log(root / "tsy.log")
    {
        for (const char* folder : {"home", "tmp", "runtime"})
        {
            stdfs::create_directories(m_run / folder);
        }
        stdfs::permissions(m_run / "runtime", stdfs::perms::owner_all);
        std::vector<std::string> env = x.Environment();
        const std::string home = Home().string();
        env.insert(
            env.end(),
            {"QT_QPA_PLATFORM=xcb", "ASAN_OPTIONS=detect_leaks=0", "CORVANA_ROOT=" + m_run.string(),
             "HOME=" + home, "TMPDIR=" + (m_run / "tmp").string(),
             "XDG_RUNTIME_DIR=" + (m_run / "runtime").string(),
             "XDG_CONFIG_HOME=" + home + "/.config", "XDG_DATA_HOME=" + home + "/.local/share",
             "XDG_CACHE_HOME=" + home + "/.cache", "XDG_STATE_HOME=" + home + "/.local/state",
             "CORVANA_UI_PLACES=" + places.string()});
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_log.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        m_pid = corvana::testing::StartProgram(
            {std::string(CORVANA_BUILD_DIR_PATH) + "/bin/TSY-simulated"}, env, &actions);
        posix_spawn_file_actions_destroy(&actions);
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
    // within the time a session waits before it kills.
    bool EndsWithTheSession()
    {
        kill(m_pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (waitpid(m_pid, nullptr, WNOHANG) == 0)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                return false;
            }
            std::this_thread::sleep_for(100ms);
        }
        m_pid = -1;
        return true;
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Started() const { return m_pid > 0; }
    stdfs::path Home() const { return m_run / "home"; }
    // Where the phone's volumes lie.
    stdfs::path Volumes() const { return m_run / "volumes"; }
    std::string Output() const
    {
        std::ifstream in(m_log, std::ios::binary);
        const std::string text(std::istreambuf_iterator<char>(in), {});
        return text.substr(text.size() > 6000 ? text.size() - 6000 : 0);
    }

private:
    stdfs::path m_run;
    stdfs::path m_log;
    pid_t m_pid = -1;
};

std::optional<std::string> Content(const stdfs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
    {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether every file arrived on the phone's volumes whole: the copy of
// the same name has the PC file's bytes.
bool Arrived(const stdfs::path& volumes, const std::vector<stdfs::path>& files)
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

bool WaitUntilArrived(const stdfs::path& volumes, const std::vector<stdfs::path>& files)
{
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!Arrived(volumes, files))
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(200ms);
    }
    return true;
}

// The sync window ends by itself or with its Close button once the sync
// is done; then the main window is the only one.
bool EndSync(const Person& person, const PlacesReport& places, const std::string& main)
{
    const Match other = [main](const Place& p) { return p.kind == "window" && p.window != main; };
    const Match close = [main](const Place& p) { return Text("Close")(p) && p.window != main; };
    const auto deadline = std::chrono::steady_clock::now() + 180s;
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (!person.Find(other, 0ms))
        {
            return true;
        }
        if (person.Find(close, 0ms))
        {
            return person.ClickAway(close) && places.WaitForNone(other);
        }
        std::this_thread::sleep_for(200ms);
    }
    return false;
}

class PersonAtTheDisplay : public ::testing::TestWithParam<XSession::Manager>
{
};

TEST_P(PersonAtTheDisplay, SyncsAndOpensEveryWindowOfTheMenu)
{
    corvana::testing::ScopedRoot root;
    const XSession x(GetParam());
    ASSERT_TRUE(x.Running());
    const PlacesReport places(root.Root() / "places");
    const Person person(x, places, root.Root() / "shots", x.HasManager() ? "framed" : "bare");
    const Program tsy(x, root.Root(), places.Folder());
    ASSERT_TRUE(tsy.Started());

    // The first connection asks which of the phone's volumes to use: the
    // internal storage, by a click on OK.
    ASSERT_TRUE(person.Find(Text("Internal storage"), 180s)) << tsy.Output();
    person.Shot("storage-question");
    const std::optional<Place> storageOk = person.Find(Text("OK"));
    ASSERT_TRUE(storageOk) << person.Report();
    ASSERT_TRUE(person.ClickAway(Text("OK"))) << person.Report();
    person.Note("storage question closed");
    const std::optional<Place> sync =
        person.Find([](const Place& p) { return Text("Sync")(p) && p.Is("enabled", "1"); }, 120s);
    ASSERT_TRUE(sync) << person.Report() << tsy.Output();
    person.Note("sync enabled");
    person.Shot("main");
    const std::string main = sync->window;
    const Match otherWindow = [main](const Place& p)
    { return p.kind == "window" && p.window != main; };

    // The navigation list's rows: the music page, then the photo page; on
    // each a playlist or a folder ticked by a click on its check box.
    const std::optional<Place> navigation =
        person.Find([](const Place& p) { return p.kind == "control" && p.Is("id", "35"); });
    ASSERT_TRUE(navigation);
    const auto row = [&](const std::string& index)
    {
        return [list = navigation->handle, index](const Place& p)
        { return p.kind == "row" && p.handle == list && p.row == index; };
    };
    const auto selected = [&](const std::string& index)
    { return [is = row(index)](const Place& p) { return is(p) && p.Is("selected", "1"); }; };
    const auto tick = [&](const std::string& name)
    {
        const std::optional<Place> line =
            person.Find([name](const Place& p) { return p.kind == "row" && p.Is("text", name); });
        if (!line)
        {
            return false;
        }
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        std::sscanf(line->Field("rect").c_str(), "%d,%d,%d,%d", &left, &top, &right, &bottom);
        places.WaitUntilStill();
        return person.ClickAt(left + 9, (top + bottom) / 2,
                              [&](const Place& p)
                              {
                                  return p.kind == "row" && p.handle == line->handle &&
                                         p.row == line->row && p.Is("checked", "1");
                              });
    };
    ASSERT_TRUE(person.Click(row("0"), selected("0"))) << person.Report();
    ASSERT_TRUE(tick("Road Trip")) << person.Report();
    // The music library's drop-down list closes on Escape and on a click
    // outside it, the library kept.
    const Match libraries = [](const Place& p)
    { return p.kind == "control" && p.Is("class", "ComboBox") && p.Is("visible", "1"); };
    const std::optional<Place> library = person.Find(libraries);
    ASSERT_TRUE(library) << person.Report();
    const Match dropped = [](const Place& p)
    { return p.kind == "window" && p.Is("class", "ListBox"); };
    for (const bool byEscape : {true, false})
    {
        SCOPED_TRACE(byEscape ? "Escape" : "a click outside");
        ASSERT_TRUE(person.Click(libraries, dropped)) << person.Report();
        if (byEscape)
        {
            person.Shot("library-list");
            ASSERT_TRUE(person.Key("Escape", *library, [](const Place&) { return true; }));
        }
        else
        {
            ASSERT_TRUE(person.Click(Text("6 songs"), [](const Place&) { return true; }));
        }
        EXPECT_TRUE(places.WaitForNone(dropped)) << person.Report();
        EXPECT_TRUE(person.Find([&](const Place& p)
                                { return libraries(p) && p.Is("text", library->Field("text")); },
                                5s))
            << person.Report();
    }
    ASSERT_TRUE(person.Click(row("1"), selected("1"))) << person.Report();
    ASSERT_TRUE(tick("Holiday")) << person.Report();
    person.Shot("ticked");

    // Sync by a click: the sync window shows and the chosen music and
    // photos arrive on the phone whole.
    ASSERT_TRUE(person.Click(Text("Sync"), otherWindow)) << person.Report() << tsy.Output();
    person.Shot("sync-window");
    const stdfs::path home = tsy.Home();
    EXPECT_TRUE(WaitUntilArrived(
        tsy.Volumes(), {home / "Music/Road/One.mp3", home / "Music/Road/Two.mp3",
                        home / "Pictures/Holiday/Beach.jpg", home / "Pictures/Holiday/Hills.jpg"}))
        << person.Report() << tsy.Output();
    ASSERT_TRUE(EndSync(person, places, main)) << person.Report() << tsy.Output();
    person.Shot("synced");

    // Return on the focused Sync button syncs too: the focus brought there
    // by Tab.
    const std::optional<Place> syncButton = person.Find(Text("Sync"));
    ASSERT_TRUE(syncButton);
    for (int tabs = 0; tabs < 40; ++tabs)
    {
        places.WaitUntilStill();
        if (person.Find(Person::FocusOn(*syncButton), 0ms))
        {
            break;
        }
        ASSERT_TRUE(person.Key("Tab", *syncButton, [](const Place&) { return true; }));
    }
    ASSERT_TRUE(person.Find(Person::FocusOn(*syncButton), 5s)) << person.Report();
    ASSERT_TRUE(person.Key("Return", *syncButton, otherWindow)) << person.Report();
    ASSERT_TRUE(EndSync(person, places, main)) << person.Report() << tsy.Output();
    person.Shot("synced-again");

    const Match menuOpen = [](const Place& p) { return p.kind == "menuitem"; };
    ASSERT_TRUE(person.Click(Text("Menu"), menuOpen)) << person.Report();
    person.Shot("menu");
    // Each window of the menu, opened by clicks on the menu's items, closed
    // once by its own button and once by Escape. The ringtone editor has no
    // button of its own to close it.
    struct Opened
    {
        const char* submenu;
        const char* item;
        const char* shot;
        const char* close;
    };
    const Opened windows[] = {{"Sync", "Sync History", "history", "Close"},
                              {"Tools", "Backup and Restore...", "backup", "Cancel"},
                              {"Tools", "Ringtone Editor...", "ringtone", nullptr},
                              {"Tools", "Settings...", "settings", "Cancel"},
                              {"Help", "About CORVANA TESSALY", "about", "OK"}};
    const auto menuItem = [](const std::string& text)
    { return [text](const Place& p) { return p.kind == "menuitem" && p.Is("text", text); }; };
    const std::optional<Place> firstItem = person.Find(menuOpen);
    const std::optional<Place> menuButton = person.Find(Text("Menu"));
    ASSERT_TRUE(firstItem && menuButton);
    EXPECT_GE(firstItem->Middle().second, menuButton->Middle().second + 10)
        << "the menu drops below its button";
    bool open = true;
    for (const bool byButton : {true, false})
    {
        for (const Opened& opened : windows)
        {
            SCOPED_TRACE(std::string(opened.item) + (byButton ? " by its button" : " by Escape"));
            if (byButton && opened.close == nullptr)
            {
                continue;
            }
            if (!open)
            {
                ASSERT_TRUE(person.Click(Text("Menu"), menuOpen)) << person.Report();
            }
            open = false;
            ASSERT_TRUE(person.Click(menuItem(opened.submenu), menuItem(opened.item)))
                << person.Report();
            ASSERT_TRUE(person.Click(menuItem(opened.item), otherWindow)) << person.Report();
            const std::optional<Place> window = person.Find(otherWindow);
            ASSERT_TRUE(window);
            if (byButton)
            {
                person.Shot(opened.shot);
                const Match close = [&](const Place& p)
                { return Text(opened.close)(p) && p.window == window->window; };
                ASSERT_TRUE(person.ClickAway(close)) << person.Report();
            }
            else
            {
                ASSERT_TRUE(person.KeyAway("Escape", *window)) << person.Report();
            }
        }
    }

    // The menu by the keyboard: Down to its first item, Right into it, Down
    // to Sync History and Return opens it; Escape closes the menu itself.
    const auto active = [](const std::string& text)
    {
        return [text](const Place& p)
        { return p.kind == "menuitem" && p.Is("text", text) && p.Is("active", "1"); };
    };
    ASSERT_TRUE(person.Click(Text("Menu"), menuOpen)) << person.Report();
    ASSERT_TRUE(person.Key("Down", *menuButton, active("Sync"))) << person.Report();
    ASSERT_TRUE(person.Key("Right", *menuButton, menuItem("Sync History"))) << person.Report();
    // Each key's effect is in the report once it stands still again.
    for (int downs = 0; downs < 6; ++downs)
    {
        places.WaitUntilStill();
        if (person.Find(active("Sync History"), 0ms))
        {
            break;
        }
        ASSERT_TRUE(person.Key("Down", *menuButton, menuOpen)) << person.Report();
    }
    ASSERT_TRUE(person.Key("Return", *menuButton, otherWindow)) << person.Report();
    const std::optional<Place> history = person.Find(otherWindow);
    ASSERT_TRUE(history);
    EXPECT_TRUE(person.Find([&](const Place& p)
                            { return p.window == history->window && p.Is("text", "Sync History"); },
                            5s))
        << person.Report();
    ASSERT_TRUE(person.KeyAway("Escape", *history)) << person.Report();
    ASSERT_TRUE(person.Click(Text("Menu"), menuOpen)) << person.Report();
    ASSERT_TRUE(person.Key("Escape", *menuButton, [](const Place&) { return true; }));
    EXPECT_TRUE(places.WaitForNone(menuOpen)) << person.Report();
    EXPECT_TRUE(person.Find(Text("Sync"), 5s)) << "the main window stays";
}

// A session that ends while the first question is open ends the program:
// the question goes with the main window.
TEST_P(PersonAtTheDisplay, TheSessionsEndClosesTheProgramWhileItAsksWhichVolume)
{
    corvana::testing::ScopedRoot root;
    const XSession x(GetParam());
    ASSERT_TRUE(x.Running());
    const PlacesReport places(root.Root() / "places");
    const Person person(x, places, root.Root() / "shots", x.HasManager() ? "framed" : "bare");
    Program tsy(x, root.Root(), places.Folder());
    ASSERT_TRUE(tsy.Started());
    ASSERT_TRUE(person.Find(Text("Internal storage"), 180s)) << tsy.Output();
    places.WaitUntilStill();
    EXPECT_TRUE(tsy.EndsWithTheSession()) << person.Report() << tsy.Output();
}

INSTANTIATE_TEST_SUITE_P(Bare, PersonAtTheDisplay, ::testing::Values(XSession::Manager::None));
INSTANTIATE_TEST_SUITE_P(Openbox, PersonAtTheDisplay,
                         ::testing::Values(XSession::Manager::Openbox));
} // namespace
