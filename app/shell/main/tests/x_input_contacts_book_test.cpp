// A person on a desktop picks its address book on the contacts page and
// syncs; started again where the desktop's address-book service does not
// answer, the program shows that book still chosen, as not on this
// computer now, and a sync changes nothing, saying why in a message and in
// Sync History. Runs on a session bus (its ctest entries give one), bare
// and under a window manager.

#include "app/shell/main/tests/x_companion.h"

#include <set>

namespace
{
using namespace corvana::testing::tsy;
using namespace std::chrono_literals;

class PersonAtTheBooks : public ::testing::TestWithParam<XSession::Manager>
{
};

// The file names of a folder.
std::set<std::string> FilesIn(const stdfs::path& folder)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : stdfs::directory_iterator(folder, ec))
    {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The mail-client combo box showing that text.
Match BooksShowing(const std::string& text)
{
    return [text](const Place& p)
    {
        return p.kind == "control" && p.Is("class", "ComboBox") && p.Is("visible", "1") &&
               p.Is("text", text);
    };
}

TEST_P(PersonAtTheBooks, AChosenBookThatWentIsShownAndItsSyncChangesNothing)
{
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(bus && *bus) << "its ctest entries run it on a session bus";
    corvana::testing::ScopedRoot root;
    const XSession x(GetParam());
    ASSERT_TRUE(x.Running());
    const PlacesReport places(root.Root() / "places");
    const Person person(x, places, root.Root() / "shots", x.HasManager() ? "framed" : "bare");
    Program tsy(x, root.Root(), places.Folder());
    ASSERT_TRUE(tsy.Started());
    const Connected at = ConnectWithItsContactsService(person, tsy);
    ASSERT_FALSE(at.main.empty()) << person.Report() << tsy.Output();
    const NavigationRows rows(person);
    ASSERT_TRUE(rows.Found()) << person.Report();

    // The person picks the desktop's book and syncs with it.
    ASSERT_TRUE(person.Click(rows.Row("4"), rows.Selected("4"))) << person.Report();
    ASSERT_TRUE(rows.Tick(person, places, "4", Enabled(Text("vCard folder"), true)))
        << person.Report();
    const Match desktopRow = [](const Place& p)
    { return p.kind == "row" && p.Is("text", "Desktop address book"); };
    const std::optional<Place> combo = person.Find(BooksShowing("vCard folder"));
    ASSERT_TRUE(combo) << person.Report();
    ASSERT_TRUE(person.Click(BooksShowing("vCard folder"), desktopRow)) << person.Report();
    // Chosen by the keys in the open list.
    ASSERT_TRUE(person.Key("Down", *combo, [](const Place&) { return true; }));
    ASSERT_TRUE(person.Key("Return", *combo, BooksShowing("Desktop address book")))
        << person.Report();
    EXPECT_TRUE(places.WaitForNone(desktopRow)) << person.Report();
    person.Shot("desktop-book-picked");
    ASSERT_TRUE(person.Click(Text("Sync"), at.OtherWindow())) << person.Report() << tsy.Output();
    ASSERT_TRUE(EndSync(person, places, at.main)) << person.Report() << tsy.Output();
    EXPECT_FALSE(PhoneHasContact(at.companion, "Ada Lovelace")) << "the folder's contact stays";

    // Started again where the desktop's service does not answer.
    ASSERT_TRUE(tsy.EndsWithTheSession());
    tsy.Unset("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(tsy.StartAgain());
    // The phone's storage is known by now: no question about it.
    const std::optional<Place> again = person.Find(Enabled(Text("Sync")), 120s);
    ASSERT_TRUE(again) << person.Report() << tsy.Output();
    const std::string main = again->window;
    const NavigationRows rowsAgain(person);
    ASSERT_TRUE(rowsAgain.Found()) << person.Report();
    const Match gone = BooksShowing("Desktop address book (not on this computer now)");
    ASSERT_TRUE(person.Click(rowsAgain.Row("4"), gone)) << person.Report() << tsy.Output();
    EXPECT_TRUE(person.Find(Text("Not on this computer now"), 5s)) << person.Report();
    person.Shot("book-not-here");

    // Its sync writes nothing and says why.
    const stdfs::path cards = tsy.Home() / ".local/share/contacts";
    const std::set<std::string> before = FilesIn(cards);
    const Match told = Containing("the address book chosen for them, is not on this computer now");
    ASSERT_TRUE(person.Click(Text("Sync"), told)) << person.Report() << tsy.Output();
    const std::optional<Place> box = person.Find(told);
    ASSERT_TRUE(box) << person.Report();
    EXPECT_NE(box->Field("text").find("Nothing was changed on the phone or on this computer."),
              std::string::npos)
        << box->Field("text");
    person.Shot("book-not-here-told");
    ASSERT_TRUE(person.ClickAway(In(box->window, Text("OK")))) << person.Report();
    const Match otherWindow = [main](const Place& p)
    { return p.kind == "window" && p.window != main; };
    ASSERT_TRUE(EndSync(person, places, main)) << person.Report() << tsy.Output();
    EXPECT_EQ(FilesIn(cards), before) << "nothing written in the vCard folder";
    EXPECT_TRUE(person.Find(gone, 5s)) << "still chosen";

    const std::optional<Place> view = OpenContactsHistory(person, main, otherWindow);
    ASSERT_TRUE(view) << person.Report();
    EXPECT_NE(view->Field("shown").find("Not synced: Desktop address book, the address book "
                                        "chosen, is not on this computer now; nothing was changed"),
              std::string::npos)
        << view->Field("shown");
    ASSERT_TRUE(person.ClickAway(In(view->window, Text("Close")))) << person.Report();
}

INSTANTIATE_TEST_SUITE_P(Bare, PersonAtTheBooks, ::testing::Values(XSession::Manager::None));
INSTANTIATE_TEST_SUITE_P(Openbox, PersonAtTheBooks, ::testing::Values(XSession::Manager::Openbox));
} // namespace
