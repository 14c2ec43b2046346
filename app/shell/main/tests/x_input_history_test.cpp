// Sync History by the keyboard and with a person's long names, bare and
// under a window manager: photos of a folder with a long name synced, the
// history opened from the menu shows the line of each photo whole, wrapped
// at the view's width; Tab goes from Close to the log view, then Save,
// Clear and Close in the order they stand, and Shift+Tab back the same
// way, the focus shown on each (the screenshots of each step).

#include "app/shell/main/tests/x_person.h"

namespace
{
using namespace corvana::testing::tsy;
using namespace std::chrono_literals;

class PersonAtTheHistory : public PersonAtTheProgram
{
};

Match Row(const std::string& text)
{
    return [text](const Place& p) { return p.kind == "row" && p.Is("text", text); };
}

TEST_P(PersonAtTheHistory, ReadsItsLongLinesWholeAndTabsThroughIt)
{
    const std::optional<Place> sync = ConnectWithTheInternalStorage(m_person);
    ASSERT_TRUE(sync) << m_person.Report() << m_tsy.Output();
    const std::string main = sync->window;
    const Match otherWindow = WindowOtherThan(main);
    const NavigationRows rows(m_person);
    ASSERT_TRUE(rows.Found()) << m_person.Report();
    const Match menu = In(main, Text("Menu"));

    // A folder of the person's with a long name, read in by the menu's Refresh.
    const std::string folder = "Summer at the lighthouse of the northern coast with the family";
    const std::string photo = "The whole family on the rocks below the lighthouse at sunset.jpg";
    const stdfs::path pictures = m_tsy.Home() / "Pictures";
    stdfs::create_directories(pictures / folder);
    stdfs::copy_file(pictures / "Holiday/Beach.jpg", pictures / folder / photo);
    ASSERT_TRUE(m_person.Click(rows.Row("1"), rows.Selected("1"))) << m_person.Report();
    ASSERT_TRUE(OpenFromMenu(m_person, menu, "Sync", "Refresh", Row(folder))) << m_person.Report();
    // The reload's wait window holds the main window's input until it goes,
    // which can be after the page shows the new folder.
    ASSERT_TRUE(m_places.WaitForNone(otherWindow)) << m_person.Report();
    ASSERT_TRUE(TickListRow(m_person, m_places, folder)) << m_person.Report();
    ASSERT_TRUE(m_person.Click(In(main, Enabled(Text("Sync"))), otherWindow)) << m_person.Report();
    ASSERT_TRUE(EndSync(m_person, m_places, main)) << m_person.Report() << m_tsy.Output();

    ASSERT_TRUE(OpenFromMenu(m_person, menu, "Sync", "Sync History", WindowTitled("Sync History")))
        << m_person.Report();
    const std::string synced = "Synced " + photo + " to /Pictures/" + folder + "/" + photo;
    const std::optional<Place> view = m_person.Find(
        [&](const Place& p)
        {
            return p.kind == "control" && p.Is("class", "Edit") &&
                   p.Field("shown").find(synced) != std::string::npos;
        },
        20s);
    ASSERT_TRUE(view) << m_person.Report();
    // Wrapped: the view shows its text in more lines than the log has.
    const std::string log =
        Content(m_tsy.Home() / ".local/share/Corvana/Corvana Tessaly Dare/SyncData/A1B2C3D4E5.log")
            .value_or("");
    EXPECT_GT(std::stoi(view->Field("lines")), std::count(log.begin(), log.end(), '\n') + 1)
        << "the long line is cut at the view's right edge\n"
        << m_person.Report();
    m_person.Shot("history-long-line");

    // Tab and Shift+Tab: each control in turn takes the focus and shows it.
    const Match close = In(view->window, Text("Close"));
    const std::optional<Place> start = m_person.Find(close);
    ASSERT_TRUE(start);
    ASSERT_TRUE(m_person.Find(Person::FocusOn(*start), 10s)) << "the focus starts on Close";
    const struct
    {
        const char* key;
        Match next;
        const char* shot;
    } steps[] = {
        {"Tab", [&](const Place& p) { return p.handle == view->handle; }, "tab-view"},
        {"Tab", Text("Save"), "tab-save"},
        {"Tab", Text("Clear"), "tab-clear"},
        {"Tab", Text("Close"), "tab-close"},
        {"shift+Tab", Text("Clear"), "back-clear"},
        {"shift+Tab", Text("Save"), "back-save"},
        {"shift+Tab", [&](const Place& p) { return p.handle == view->handle; }, "back-view"},
        {"shift+Tab", Text("Close"), "back-close"},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.shot);
        const std::optional<Place> next = m_person.Find(In(view->window, step.next));
        ASSERT_TRUE(next) << m_person.Report();
        // The key's move of the pointer to the window's corner waits long
        // (xdotool's --sync) when the pointer is there already from the key
        // before: it rests on the view in between, in the same window.
        const auto [x, y] = view->Middle();
        ASSERT_TRUE(m_x.MovePointer(x, y));
        ASSERT_TRUE(m_person.Key(step.key, *view, Person::FocusOn(*next))) << m_person.Report();
        m_person.Shot(step.shot);
    }
    ASSERT_TRUE(m_person.KeyAway("Return", *view)) << m_person.Report();
}

INSTANTIATE_TEST_SUITE_P(Bare, PersonAtTheHistory, ::testing::Values(XSession::Manager::None));
INSTANTIATE_TEST_SUITE_P(Openbox, PersonAtTheHistory,
                         ::testing::Values(XSession::Manager::Openbox));
} // namespace
