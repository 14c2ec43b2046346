// A person syncs and opens every window of the main program's menu, clicks
// the main window while a dialog is open, presses Return in every dialog,
// closes the program in each state it can be in and starts it again, by
// clicks and keys alone, bare and under a window manager.

#include "app/shell/main/tests/x_person.h"

namespace
{
using namespace corvana::testing::tsy;
using namespace std::chrono_literals;

class PersonAtTheDisplay : public PersonAtTheProgram
{
};

// A closed program's process ends within this.
constexpr auto kEndOfProgram = 15s;

const Match kAnything = [](const Place&) { return true; };

const Match kMainWindow = WindowTitled("CORVANA TESSALY    Powered by Halden");

// A dialog over the main window: the window manager knows it as the main
// window's dialog, whose frame offers only its close (a manager that draws
// a minimise button anyway, openbox, has its minimise undone), a click on
// the main window leaves it in front, and it still takes the keyboard:
// Return presses its default button, which closes it.
::testing::AssertionResult StaysInFrontAndTakesReturn(const Person& person, const Place& dialog,
                                                      const Place& main, const std::string& shot)
{
    if (!person.IsDialogOf(dialog, main))
    {
        return ::testing::AssertionFailure() << "not a dialog of the main window";
    }
    if (!person.OffersNoMinimiseOrMaximise(dialog))
    {
        return ::testing::AssertionFailure() << "its frame offers a minimise or maximise";
    }
    if (person.HasManager() && (!person.Minimize(dialog) || !person.InFront(dialog)))
    {
        return ::testing::AssertionFailure() << "minimised by the window manager";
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
    std::optional<Place> mainWindow;
    ::testing::AssertionResult questionClosed = ::testing::AssertionFailure() << "not asked";
    const std::optional<Place> sync = ConnectWithTheInternalStorage(
        m_person,
        [&](const Place& internal)
        {
            m_person.Shot("storage-question");
            const std::optional<Place> question = m_person.WindowOf(internal);
            mainWindow = m_person.Find(kMainWindow);
            questionClosed = question && mainWindow
                                 ? StaysInFrontAndTakesReturn(m_person, *question, *mainWindow,
                                                              "storage-question-in-front")
                                 : ::testing::AssertionFailure() << "no question or main window";
            return static_cast<bool>(questionClosed);
        });
    ASSERT_TRUE(questionClosed) << m_person.Report() << m_tsy.Output();
    ASSERT_TRUE(sync) << m_person.Report() << m_tsy.Output();
    m_person.Note("sync enabled");
    m_person.Shot("main");
    const std::string main = sync->window;
    const Match otherWindow = WindowOtherThan(main);

    // The navigation list's rows: the music page, then the photo page; on
    // each a playlist or a folder ticked by a click on its check box.
    const NavigationRows rows(m_person);
    ASSERT_TRUE(rows.Found());
    const auto tick = [&](const std::string& name)
    { return TickListRow(m_person, m_places, name); };
    ASSERT_TRUE(m_person.Click(rows.Row("0"), rows.Selected("0"))) << m_person.Report();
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
    ASSERT_TRUE(m_person.Click(rows.Row("3"), otherWindow)) << m_person.Report();
    const std::optional<Place> box = m_person.Find(otherWindow);
    ASSERT_TRUE(box);
    ASSERT_TRUE(StaysInFrontAndTakesReturn(m_person, *box, *mainWindow, "podcast-box-in-front"))
        << m_person.Report();
    ASSERT_TRUE(m_person.Click(rows.Row("1"), rows.Selected("1"))) << m_person.Report();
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
    // dialog of the program's in front. The settings program's window is a
    // program of its own beside the main window.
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
                              {"Tools", "Ringtone Editor...", "ringtone", "Close", true},
                              {"Tools", "Settings...", "settings", "Cancel", false},
                              {"Help", "About CORVANA TESSALY", "about", "OK", true}};
    enum class Closing
    {
        Button,
        Escape,
        Return,
    };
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
            if (!open)
            {
                ASSERT_TRUE(m_person.Click(Text("Menu"), menuOpen)) << m_person.Report();
            }
            open = false;
            ASSERT_TRUE(m_person.Click(MenuItem(opened.submenu), MenuItem(opened.item)))
                << m_person.Report();
            ASSERT_TRUE(m_person.Click(MenuItem(opened.item), otherWindow)) << m_person.Report();
            const std::optional<Place> window = m_person.Find(otherWindow);
            ASSERT_TRUE(window);
            switch (closing)
            {
            case Closing::Button:
            {
                m_person.Shot(opened.shot);
                ASSERT_TRUE(m_person.ClickAway(In(window->window, Text(opened.close))))
                    << m_person.Report();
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
    ASSERT_TRUE(m_person.Key("Right", *menuButton, MenuItem("Sync History"))) << m_person.Report();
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

// How the program is ended in a state: by the session's end (SIGTERM, as a
// logout sends it) or by closing its main window by hand.
enum class Ending
{
    Session,
    CloseMain,
};

// The program ends within a few seconds whatever is open, by the session's
// end and by a close of its main window, and a start afterwards shows a
// window again: the first question (closed), the podcast page's box, the restore
// question asked in Backup and Restore, a sync running, the ringtone
// editor, the settings program's window (where a second start brings the
// main window to the front, and the settings program stays, a program of
// its own), the phone connected with nothing open, and no phone (the
// window that stands in for the main one). Each state is reached anew
// after the start that follows the one before.
TEST_P(PersonAtTheDisplay, EndsInEveryStateByTheSessionsEndOrItsCloseAndAStartShowsItAgain)
{
    const Match other = [&](const Place& p) {
        return p.kind == "window" && !kMainWindow(p) && !WindowTitled("Corvana TessalyCC(Dare)")(p);
    };
    const Match settingsWindow = WindowTitled("Corvana TessalyCC(Dare)");
    // The main window once it takes clicks, the first question answered
    // where a start asks it.
    const auto ready = [&] { return MainWindowReady(m_person, m_tsy); };
    // A Sync clicked once and its window up.
    const auto syncRunning = [&]
    { return ready() && m_person.Click(Text("Sync"), Text("Cancel")); };
    const auto open = [&](const std::string& submenu, const std::string& item, const Match& shows)
    { return OpenFromMenu(m_person, Text("Menu"), submenu, item, shows); };

    struct State
    {
        const char* name;
        Ending ending;
        // Brings the program, its main window ready, into the state.
        std::function<bool()> reach;
    };
    const State states[] = {
        {"the first question", Ending::CloseMain,
         [&] { return m_person.Find(Text("Internal storage"), kFirstWindowPatience).has_value(); }},
        {"the podcast page's box", Ending::Session,
         [&]
         {
             if (!ready())
             {
                 return false;
             }
             const NavigationRows rows(m_person);
             return rows.Found() && m_person.Click(rows.Row("3"), other);
         }},
        // A backup first, at the first of them, so that there is one to restore.
        {"the restore question in Backup and Restore", Ending::Session,
         [&]
         {
             return ready() && open("Tools", "Backup and Restore...", other) &&
                    m_person.Click(Text("Back Up"), Text("100% done - 0 s left")) &&
                    m_person.ClickAway(Text("OK")) &&
                    open("Tools", "Backup and Restore...", Enabled(Text("Restore"))) &&
                    m_person.Click(Text("Restore"), Containing("restore the phone now"));
         }},
        {"the restore question in Backup and Restore", Ending::CloseMain,
         [&]
         {
             return ready() && open("Tools", "Backup and Restore...", Enabled(Text("Restore"))) &&
                    m_person.Click(Text("Restore"), Containing("restore the phone now"));
         }},
        {"a sync running", Ending::Session, syncRunning},
        {"a sync running", Ending::CloseMain, syncRunning},
        {"the ringtone editor", Ending::Session,
         [&] { return ready() && open("Tools", "Ringtone Editor...", other); }},
        {"the ringtone editor", Ending::CloseMain,
         [&] { return ready() && open("Tools", "Ringtone Editor...", other); }},
        {"the settings program's window", Ending::Session,
         [&]
         {
             if (!ready() || !open("Tools", "Settings...", settingsWindow))
             {
                 return false;
             }
             const std::optional<Place> settings = m_person.Find(settingsWindow);
             const std::optional<Place> main = m_person.Find(kMainWindow);
             if (!settings || !main || !m_person.InFront(*settings) || m_tsy.SecondStart(60s) != 0)
             {
                 return false;
             }
             // Where the settings program's window was in front, the main
             // window is; a window manager keeps the settings window, a
             // dialog of the main window's, in front of it still.
             Place shown = *main;
             shown.fields["rect"] = settings->Field("rect");
             m_person.Shot("raised-by-a-second-start");
             return m_person.InFront(m_person.HasManager() ? *settings : shown) &&
                    m_person
                        .Find([&](const Place& p) { return kMainWindow(p) && p.Is("active", "1"); },
                              10s)
                        .has_value();
         }},
        {"the phone connected, nothing open", Ending::CloseMain,
         [&] { return ready().has_value(); }},
    };
    for (const State& state : states)
    {
        SCOPED_TRACE(std::string(state.name) +
                     (state.ending == Ending::Session ? ", the session's end" : ", closed"));
        if (&state != &states[0])
        {
            ASSERT_TRUE(m_tsy.StartAgain());
        }
        ASSERT_TRUE(state.reach()) << m_person.Report() << m_tsy.Output();
        m_person.Note(std::string("reached ") + state.name);
        if (state.ending == Ending::Session)
        {
            EXPECT_TRUE(m_tsy.EndsWithTheSession(kEndOfProgram))
                << m_person.Report() << m_tsy.Output();
        }
        else
        {
            const std::optional<Place> main = m_person.Find(kMainWindow);
            ASSERT_TRUE(main && m_person.CloseWindow(*main)) << m_person.Report();
            EXPECT_TRUE(m_tsy.EndsWithin(kEndOfProgram)) << m_person.Report() << m_tsy.Output();
        }
        m_person.Note("ended");
        // A program of its own, the settings program stays until it is closed.
        if (const std::optional<Place> settings = m_person.Find(settingsWindow, 0ms))
        {
            ASSERT_TRUE(m_person.CloseFromTaskBar(*settings));
            EXPECT_TRUE(m_person.Gone(settings->window)) << m_person.Report();
        }
    }

    const Match disconnected = WindowTitled("CORVANA TESSALY");
    for (const Ending ending : {Ending::CloseMain, Ending::Session})
    {
        SCOPED_TRACE(ending == Ending::Session ? "no phone, the session's end"
                                               : "no phone, closed");
        ASSERT_TRUE(m_tsy.StartAgain(Phone::None));
        const std::optional<Place> standIn = m_person.Find(disconnected, 120s);
        ASSERT_TRUE(standIn) << m_person.Report() << m_tsy.Output();
        if (ending == Ending::Session)
        {
            m_places.WaitUntilStill();
            EXPECT_TRUE(m_tsy.EndsWithTheSession(kEndOfProgram))
                << m_person.Report() << m_tsy.Output();
            break;
        }
        m_person.Shot("no-phone");
        ASSERT_TRUE(m_person.CloseWindow(*standIn));
        EXPECT_TRUE(m_tsy.EndsWithin(kEndOfProgram)) << m_person.Report() << m_tsy.Output();
    }
}

// The first question is asked once: the session's end while it is open, on
// a program of its own.
TEST_P(PersonAtTheDisplay, TheSessionsEndClosesTheProgramWhileItAsksWhichVolume)
{
    ASSERT_TRUE(m_person.Find(Text("Internal storage"), kFirstWindowPatience)) << m_tsy.Output();
    EXPECT_TRUE(m_tsy.EndsWithTheSession(kEndOfProgram)) << m_person.Report() << m_tsy.Output();
}

INSTANTIATE_TEST_SUITE_P(Bare, PersonAtTheDisplay, ::testing::Values(XSession::Manager::None));
INSTANTIATE_TEST_SUITE_P(Openbox, PersonAtTheDisplay,
                         ::testing::Values(XSession::Manager::Openbox));
} // namespace
