// A person syncs and opens every window of the main program's menu, clicks
// the main window while a dialog is open, presses Return in every dialog,
// closes the program in each state it can be in and starts it again, by
// clicks and keys alone, bare and under a window manager.

#include "app/shell/main/tests/x_person.h"

namespace
{
using namespace corvana::testing::tsy;
using namespace std::chrono_literals;

// The program on the simulated phone on a display of the test's own, bare
// or under the window manager, and the person at it.
class PersonAtTheDisplay : public ::testing::TestWithParam<XSession::Manager>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_x.Running());
        ASSERT_TRUE(m_tsy.Started());
    }

    corvana::testing::ScopedRoot m_root;
    const XSession m_x{GetParam()};
    const PlacesReport m_places{m_root.Root() / "places"};
    const Person m_person{m_x, m_places, m_root.Root() / "shots",
                          m_x.HasManager() ? "framed" : "bare"};
    Program m_tsy{m_x, m_root.Root(), m_places.Folder()};
};

// A closed program's process ends within this.
constexpr auto kEndOfProgram = 15s;

const Match kAnything = [](const Place&) { return true; };

Match WindowTitled(const std::string& title)
{
    return [title](const Place& p) { return p.kind == "window" && p.Is("text", title); };
}
const Match kMainWindow = WindowTitled("CORVANA TESSALY    Powered by Halden");

// A dialog over the main window: the window manager knows it as the main
// window's dialog, a click on the main window leaves it in front, and it
// still takes the keyboard: Return presses its default button, which
// closes it.
::testing::AssertionResult StaysInFrontAndTakesReturn(const Person& person, const Place& dialog,
                                                      const Place& main, const std::string& shot)
{
    if (!person.IsDialogOf(dialog, main))
    {
        return ::testing::AssertionFailure() << "not a dialog of the main window";
    }
    if (!person.ClickBeside(main, dialog, kAnything))
    {
        return ::testing::AssertionFailure() << "no place of the main window to click";
    }
    person.Shot(shot);
    if (!person.InFront(dialog))
    {
        return ::testing::AssertionFailure() << "behind the main window after its click";
    }
    if (!person.KeyAway("Return", dialog))
    {
        return ::testing::AssertionFailure() << "Return did not close it";
    }
    return ::testing::AssertionSuccess();
}

TEST_P(PersonAtTheDisplay, SyncsAndOpensEveryWindowOfTheMenu)
{

    // The first connection asks which of the phone's volumes to use: the
    // internal storage, by Return after a click on the main window.
    const std::optional<Place> internal = m_person.Find(Text("Internal storage"), 180s);
    ASSERT_TRUE(internal) << m_tsy.Output();
    m_person.Shot("storage-question");
    const std::optional<Place> question = m_person.WindowOf(*internal);
    const std::optional<Place> mainWindow = m_person.Find(kMainWindow);
    ASSERT_TRUE(question && mainWindow) << m_person.Report();
    ASSERT_TRUE(
        StaysInFrontAndTakesReturn(m_person, *question, *mainWindow, "storage-question-in-front"))
        << m_person.Report();
    m_person.Note("storage question closed");
    const std::optional<Place> sync =
        m_person.Find([](const Place& p) { return Text("Sync")(p) && p.Is("enabled", "1"); }, 120s);
    ASSERT_TRUE(sync) << m_person.Report() << m_tsy.Output();
    m_person.Note("sync enabled");
    m_person.Shot("main");
    const std::string main = sync->window;
    const Match otherWindow = [main](const Place& p)
    { return p.kind == "window" && p.window != main; };

    // The navigation list's rows: the music page, then the photo page; on
    // each a playlist or a folder ticked by a click on its check box.
    const std::optional<Place> navigation =
        m_person.Find([](const Place& p) { return p.kind == "control" && p.Is("id", "35"); });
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
            m_person.Find([name](const Place& p) { return p.kind == "row" && p.Is("text", name); });
        if (!line)
        {
            return false;
        }
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        std::sscanf(line->Field("rect").c_str(), "%d,%d,%d,%d", &left, &top, &right, &bottom);
        m_places.WaitUntilStill();
        return m_person.ClickAt(left + 9, (top + bottom) / 2,
                                [&](const Place& p)
                                {
                                    return p.kind == "row" && p.handle == line->handle &&
                                           p.row == line->row && p.Is("checked", "1");
                                });
    };
    ASSERT_TRUE(m_person.Click(row("0"), selected("0"))) << m_person.Report();
    ASSERT_TRUE(tick("Road Trip")) << m_person.Report();
    // The music library's drop-down list closes on Escape and on a click
    // outside the program, the library kept.
    const Match libraries = [](const Place& p)
    { return p.kind == "control" && p.Is("class", "ComboBox") && p.Is("visible", "1"); };
    const std::optional<Place> library = m_person.Find(libraries);
    ASSERT_TRUE(library) << m_person.Report();
    const Match dropped = [](const Place& p)
    { return p.kind == "window" && p.Is("class", "ListBox"); };
    for (const bool byEscape : {true, false})
    {
        SCOPED_TRACE(byEscape ? "Escape" : "a click outside");
        ASSERT_TRUE(m_person.Click(libraries, dropped)) << m_person.Report();
        if (byEscape)
        {
            m_person.Shot("library-list");
            ASSERT_TRUE(m_person.Key("Escape", *library, [](const Place&) { return true; }));
        }
        else
        {
            // The screen's corner, where no window of the program lies.
            ASSERT_TRUE(m_person.ClickAt(2, 2, kAnything));
        }
        EXPECT_TRUE(m_places.WaitForNone(dropped)) << m_person.Report();
        EXPECT_TRUE(m_person.Find([&](const Place& p)
                                  { return libraries(p) && p.Is("text", library->Field("text")); },
                                  5s))
            << m_person.Report();
    }
    // The podcast page tells in a box that iTunes is not there; the box is
    // a dialog of the main window as well.
    ASSERT_TRUE(m_person.Click(row("3"), otherWindow)) << m_person.Report();
    const std::optional<Place> box = m_person.Find(otherWindow);
    ASSERT_TRUE(box);
    ASSERT_TRUE(StaysInFrontAndTakesReturn(m_person, *box, *mainWindow, "podcast-box-in-front"))
        << m_person.Report();
    ASSERT_TRUE(m_person.Click(row("1"), selected("1"))) << m_person.Report();
    ASSERT_TRUE(tick("Holiday")) << m_person.Report();
    m_person.Shot("ticked");

    // Sync by a click: the sync window shows and the chosen music and
    // photos arrive on the phone whole.
    ASSERT_TRUE(m_person.Click(Text("Sync"), otherWindow)) << m_person.Report() << m_tsy.Output();
    m_person.Shot("sync-window");
    const stdfs::path home = m_tsy.Home();
    EXPECT_TRUE(
        WaitUntilArrived(m_tsy.Volumes(), {home / "Music/Road/One.mp3", home / "Music/Road/Two.mp3",
                                           home / "Pictures/Holiday/Beach.jpg",
                                           home / "Pictures/Holiday/Hills.jpg"}))
        << m_person.Report() << m_tsy.Output();
    ASSERT_TRUE(EndSync(m_person, m_places, main)) << m_person.Report() << m_tsy.Output();
    m_person.Shot("synced");

    // Return on the focused Sync button syncs too: the focus brought there
    // by Tab.
    const std::optional<Place> syncButton = m_person.Find(Text("Sync"));
    ASSERT_TRUE(syncButton);
    for (int tabs = 0; tabs < 40; ++tabs)
    {
        m_places.WaitUntilStill();
        if (m_person.Find(Person::FocusOn(*syncButton), 0ms))
        {
            break;
        }
        ASSERT_TRUE(m_person.Key("Tab", *syncButton, [](const Place&) { return true; }));
    }
    ASSERT_TRUE(m_person.Find(Person::FocusOn(*syncButton), 5s)) << m_person.Report();
    ASSERT_TRUE(m_person.Key("Return", *syncButton, otherWindow)) << m_person.Report();
    ASSERT_TRUE(EndSync(m_person, m_places, main)) << m_person.Report() << m_tsy.Output();
    m_person.Shot("synced-again");

    const Match menuOpen = [](const Place& p) { return p.kind == "menuitem"; };
    ASSERT_TRUE(m_person.Click(Text("Menu"), menuOpen)) << m_person.Report();
    m_person.Shot("menu");
    // Each window of the menu, opened by clicks on the menu's items, closed
    // once by its own button, once by Escape and once by Return (its default
    // button), that time after a click on the main window, which leaves a
    // dialog of the program's in front. The ringtone editor has no button
    // of its own to close it; the settings program's window is a program of
    // its own beside the main window.
    struct Opened
    {
        const char* submenu;
        const char* item;
        const char* shot;
        const char* close;
        bool dialog;
    };
    const Opened windows[] = {{"Sync", "Sync History", "history", "Close", true},
                              {"Tools", "Backup and Restore...", "backup", "Cancel", true},
                              {"Tools", "Ringtone Editor...", "ringtone", nullptr, true},
                              {"Tools", "Settings...", "settings", "Cancel", false},
                              {"Help", "About CORVANA TESSALY", "about", "OK", true}};
    enum class Closing
    {
        Button,
        Escape,
        Return,
    };
    const auto menuItem = [](const std::string& text)
    { return [text](const Place& p) { return p.kind == "menuitem" && p.Is("text", text); }; };
    const std::optional<Place> firstItem = m_person.Find(menuOpen);
    const std::optional<Place> menuButton = m_person.Find(Text("Menu"));
    ASSERT_TRUE(firstItem && menuButton);
    EXPECT_GE(firstItem->Middle().second, menuButton->Middle().second + 10)
        << "the menu drops below its button";
    bool open = true;
    for (const Closing closing : {Closing::Button, Closing::Escape, Closing::Return})
    {
        for (const Opened& opened : windows)
        {
            SCOPED_TRACE(std::string(opened.item) + " closed by " +
                         (closing == Closing::Button   ? "its button"
                          : closing == Closing::Escape ? "Escape"
                                                       : "Return"));
            if (closing != Closing::Escape && opened.close == nullptr)
            {
                continue;
            }
            if (!open)
            {
                ASSERT_TRUE(m_person.Click(Text("Menu"), menuOpen)) << m_person.Report();
            }
            open = false;
            ASSERT_TRUE(m_person.Click(menuItem(opened.submenu), menuItem(opened.item)))
                << m_person.Report();
            ASSERT_TRUE(m_person.Click(menuItem(opened.item), otherWindow)) << m_person.Report();
            const std::optional<Place> window = m_person.Find(otherWindow);
            ASSERT_TRUE(window);
            switch (closing)
            {
            case Closing::Button:
            {
                m_person.Shot(opened.shot);
                const Match close = [&](const Place& p)
                { return Text(opened.close)(p) && p.window == window->window; };
                ASSERT_TRUE(m_person.ClickAway(close)) << m_person.Report();
                break;
            }
            case Closing::Escape:
                ASSERT_TRUE(m_person.KeyAway("Escape", *window)) << m_person.Report();
                break;
            case Closing::Return:
                if (opened.dialog)
                {
                    ASSERT_TRUE(StaysInFrontAndTakesReturn(m_person, *window, *mainWindow,
                                                           std::string(opened.shot) + "-in-front"))
                        << m_person.Report();
                }
                else
                {
                    ASSERT_TRUE(m_person.KeyAway("Return", *window)) << m_person.Report();
                }
                break;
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
    ASSERT_TRUE(m_person.Click(Text("Menu"), menuOpen)) << m_person.Report();
    ASSERT_TRUE(m_person.Key("Down", *menuButton, active("Sync"))) << m_person.Report();
    ASSERT_TRUE(m_person.Key("Right", *menuButton, menuItem("Sync History"))) << m_person.Report();
    // Each key's effect is in the report once it stands still again.
    for (int downs = 0; downs < 6; ++downs)
    {
        m_places.WaitUntilStill();
        if (m_person.Find(active("Sync History"), 0ms))
        {
            break;
        }
        ASSERT_TRUE(m_person.Key("Down", *menuButton, menuOpen)) << m_person.Report();
    }
    ASSERT_TRUE(m_person.Key("Return", *menuButton, otherWindow)) << m_person.Report();
    const std::optional<Place> history = m_person.Find(otherWindow);
    ASSERT_TRUE(history);
    EXPECT_TRUE(m_person.Find(
        [&](const Place& p) { return p.window == history->window && p.Is("text", "Sync History"); },
        5s))
        << m_person.Report();
    ASSERT_TRUE(m_person.KeyAway("Escape", *history)) << m_person.Report();
    ASSERT_TRUE(m_person.Click(Text("Menu"), menuOpen)) << m_person.Report();
    ASSERT_TRUE(m_person.Key("Escape", *menuButton, [](const Place&) { return true; }));
    EXPECT_TRUE(m_places.WaitForNone(menuOpen)) << m_person.Report();
    EXPECT_TRUE(m_person.Find(Text("Sync"), 5s)) << "the main window stays";
}

// Closing the main window ends the program in every state, and a start
// afterwards shows a window again: with the first question open (the
// question closes first), with the phone connected and nothing open, and
// with no phone (the disconnected window stands in for the main window). A
// second start while the program runs brings its window to the front and
// ends.
TEST_P(PersonAtTheDisplay, ClosingEndsTheProgramInEveryStateAndAStartShowsItAgain)
{

    ASSERT_TRUE(m_person.Find(Text("Internal storage"), 180s)) << m_tsy.Output();
    std::optional<Place> main = m_person.Find(kMainWindow);
    ASSERT_TRUE(main) << m_person.Report();
    ASSERT_TRUE(m_person.CloseWindow(*main));
    EXPECT_TRUE(m_tsy.EndsWithin(kEndOfProgram)) << m_person.Report() << m_tsy.Output();

    ASSERT_TRUE(m_tsy.StartAgain());
    const Match syncEnabled = [](const Place& p)
    { return Text("Sync")(p) && p.Is("enabled", "1"); };
    ASSERT_TRUE(m_person.Find(syncEnabled, 120s)) << m_person.Report() << m_tsy.Output();
    main = m_person.Find(kMainWindow);
    ASSERT_TRUE(main);
    const Match menuItem = [](const Place& p) { return p.kind == "menuitem"; };
    const auto item = [](const std::string& text)
    { return [text](const Place& p) { return p.kind == "menuitem" && p.Is("text", text); }; };
    const Match settingsWindow = WindowTitled("Corvana TessalyCC(Dare)");
    ASSERT_TRUE(m_person.Click(Text("Menu"), menuItem)) << m_person.Report();
    ASSERT_TRUE(m_person.Click(item("Tools"), item("Settings..."))) << m_person.Report();
    ASSERT_TRUE(m_person.Click(item("Settings..."), settingsWindow)) << m_person.Report();
    const std::optional<Place> settings = m_person.Find(settingsWindow);
    ASSERT_TRUE(settings);
    ASSERT_TRUE(m_person.InFront(*settings)) << "the settings program over the main window";
    EXPECT_EQ(m_tsy.SecondStart(60s), 0) << m_tsy.Output();
    // Where the settings program's window was in front, the main window is.
    Place shown = *main;
    shown.fields["rect"] = settings->Field("rect");
    EXPECT_TRUE(m_person.InFront(shown)) << m_person.Report();
    EXPECT_TRUE(
        m_person.Find([&](const Place& p) { return kMainWindow(p) && p.Is("active", "1"); }, 10s))
        << m_person.Report();
    m_person.Shot("raised-by-a-second-start");
    ASSERT_TRUE(m_person.CloseFromTaskBar(*settings));
    EXPECT_TRUE(m_person.Gone(settings->window)) << m_person.Report();

    ASSERT_TRUE(m_person.CloseWindow(*main));
    EXPECT_TRUE(m_tsy.EndsWithin(kEndOfProgram)) << m_person.Report() << m_tsy.Output();

    const Match disconnected = WindowTitled("CORVANA TESSALY");
    for (int start = 0; start < 2; ++start)
    {
        SCOPED_TRACE(start == 0 ? "no phone" : "no phone, started again");
        ASSERT_TRUE(m_tsy.StartAgain(Phone::None));
        const std::optional<Place> standIn = m_person.Find(disconnected, 120s);
        ASSERT_TRUE(standIn) << m_person.Report() << m_tsy.Output();
        if (start == 1)
        {
            break;
        }
        m_person.Shot("no-phone");
        ASSERT_TRUE(m_person.CloseWindow(*standIn));
        EXPECT_TRUE(m_tsy.EndsWithin(kEndOfProgram)) << m_person.Report() << m_tsy.Output();
    }
}

// A session that ends while the first question is open ends the program:
// the question goes with the main window.
TEST_P(PersonAtTheDisplay, TheSessionsEndClosesTheProgramWhileItAsksWhichVolume)
{
    ASSERT_TRUE(m_person.Find(Text("Internal storage"), 180s)) << m_tsy.Output();
    m_places.WaitUntilStill();
    EXPECT_TRUE(m_tsy.EndsWithTheSession()) << m_person.Report() << m_tsy.Output();
}

INSTANTIATE_TEST_SUITE_P(Bare, PersonAtTheDisplay, ::testing::Values(XSession::Manager::None));
INSTANTIATE_TEST_SUITE_P(Openbox, PersonAtTheDisplay,
                         ::testing::Values(XSession::Manager::Openbox));
} // namespace
