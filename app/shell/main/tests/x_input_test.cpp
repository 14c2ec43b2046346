// A person syncs and opens every window of the main program's menu, by
// clicks and keys alone, bare and under a window manager.

#include "app/shell/main/tests/x_person.h"

namespace
{
using namespace corvana::testing::tsy;
using namespace std::chrono_literals;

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
            ASSERT_TRUE(person.Click(Text("3 songs"), [](const Place&) { return true; }));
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
