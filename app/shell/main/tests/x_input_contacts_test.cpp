// A person syncs contacts from the contacts page by clicks alone, bare and
// under a window manager (and bare with a session bus, where the desktop's
// address book is offered too): the page shows the vCard folder and its
// "Family" group; with only the chosen groups and none ticked, the page and
// a sync say that nothing is synced, and the sync changes nothing; the page
// stays shown after each sync, and a book emptied on the PC empties the
// phone once the question about it is answered with Sync, Sync History then
// listing each contact deleted and the sync that had no group.

#include "app/shell/main/tests/x_companion.h"

namespace
{
using namespace corvana::testing::tsy;
using namespace std::chrono_literals;

class PersonAtTheContactsPage : public ::testing::TestWithParam<XSession::Manager>
{
};

TEST_P(PersonAtTheContactsPage, StaysOnThePageAndEmptiesThePhoneAsTheBookWasEmptied)
{
    corvana::testing::ScopedRoot root;
    const XSession x(GetParam());
    ASSERT_TRUE(x.Running());
    const PlacesReport places(root.Root() / "places");
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string look =
        std::string(x.HasManager() ? "framed" : "bare") + (bus && *bus ? "-bus" : "");
    const Person person(x, places, root.Root() / "shots", look);
    const Program tsy(x, root.Root(), places.Folder());
    ASSERT_TRUE(tsy.Started());
    const Connected at = ConnectWithItsContactsService(person, tsy);
    ASSERT_FALSE(at.main.empty()) << person.Report() << tsy.Output();
    const NavigationRows rows(person);
    ASSERT_TRUE(rows.Found()) << person.Report();

    // The contacts page: the vCard folder that scripts/run makes, its group.
    const Match book = Text("vCard folder");
    ASSERT_TRUE(person.Click(rows.Row("4"), rows.Selected("4"))) << person.Report();
    ASSERT_TRUE(rows.Tick(person, places, "4", Enabled(book, true))) << person.Report();
    const Match family = [](const Place& p) { return p.kind == "row" && p.Is("text", "Family"); };
    ASSERT_TRUE(person.Click(Text("Only the chosen groups:"), family)) << person.Report();
    person.Shot("contacts-page");

    // No group ticked: the page says so, and a sync says why it
    // changed nothing.
    const Match noGroup = Text("No group is ticked");
    ASSERT_TRUE(person.Find(noGroup, 5s)) << person.Report();
    const Match told = Containing("are to be synced, and no group is ticked.");
    ASSERT_TRUE(person.Click(Text("Sync"), told)) << person.Report() << tsy.Output();
    const std::optional<Place> box = person.Find(told);
    ASSERT_TRUE(box) << person.Report();
    EXPECT_NE(box->Field("text").find("Nothing was changed on the phone or on this computer."),
              std::string::npos)
        << box->Field("text");
    person.Shot("no-group-ticked-told");
    ASSERT_TRUE(person.ClickAway(In(box->window, Text("OK")))) << person.Report();
    ASSERT_TRUE(EndSync(person, places, at.main)) << person.Report() << tsy.Output();
    EXPECT_FALSE(PhoneHasContact(at.companion, "Ada Lovelace")) << "nothing synced";
    ASSERT_TRUE(person.Click(rows.Row("4"), family)) << person.Report();
    ASSERT_TRUE(TickListRow(person, places, "Family")) << person.Report();
    EXPECT_TRUE(places.WaitForNone(noGroup)) << "a ticked group is synced";
    person.Shot("group-ticked");
    if (bus && *bus)
    {
        // On a desktop the desktop's book is offered after the folder.
        const Match books = [](const Place& p)
        {
            return p.kind == "control" && p.Is("class", "ComboBox") && p.Is("visible", "1") &&
                   p.Is("text", "vCard folder");
        };
        const Match desktop = [](const Place& p)
        { return p.kind == "row" && p.Is("text", "Desktop address book"); };
        const std::optional<Place> combo = person.Find(books);
        ASSERT_TRUE(combo) << person.Report();
        ASSERT_TRUE(person.Click(books, desktop)) << person.Report();
        person.Shot("address-books");
        ASSERT_TRUE(person.Key("Escape", *combo, [](const Place&) { return true; }));
        EXPECT_TRUE(places.WaitForNone(desktop)) << person.Report();
        EXPECT_TRUE(person.Find(books, 5s)) << "the folder stays chosen";
    }
    ASSERT_TRUE(person.Click(Text("All contacts"), [](const Place&) { return true; }));
    EXPECT_TRUE(places.WaitForNone(family)) << person.Report();

    // A sync from the page ends on the page.
    const Match onThePage = [&](const Place& p) { return rows.Selected("4")(p); };
    ASSERT_TRUE(person.Click(Text("Sync"), at.OtherWindow())) << person.Report() << tsy.Output();
    ASSERT_TRUE(EndSync(person, places, at.main)) << person.Report() << tsy.Output();
    ASSERT_TRUE(PhoneHasContact(at.companion, "Ada Lovelace")) << tsy.Output();
    places.WaitUntilStill();
    EXPECT_TRUE(person.Find(onThePage, 0ms)) << person.Report();
    EXPECT_TRUE(person.Find(Enabled(book, true), 0ms)) << person.Report();
    person.Shot("contacts-after-sync");

    // The person deletes the book's last contacts; the sync asks first.
    const stdfs::path cards = tsy.Home() / ".local/share/contacts";
    for (const char* card : {"ada.vcf", "alan.vcf"})
    {
        ASSERT_TRUE(stdfs::remove(cards / card)) << card;
    }
    const Match question = Containing("has no contacts");
    ASSERT_TRUE(person.Click(Text("Sync"), question)) << person.Report() << tsy.Output();
    const std::optional<Place> asked = person.Find(question);
    ASSERT_TRUE(asked) << person.Report();
    person.Shot("empty-book-question");
    ASSERT_TRUE(person.ClickAway(In(asked->window, Text("Sync")))) << person.Report();
    ASSERT_TRUE(EndSync(person, places, at.main)) << person.Report() << tsy.Output();
    EXPECT_FALSE(PhoneHasContact(at.companion, "Ada Lovelace"));
    EXPECT_FALSE(PhoneHasContact(at.companion, "Alan Turing"));
    places.WaitUntilStill();
    EXPECT_TRUE(person.Find(onThePage, 0ms)) << person.Report();

    // Sync History lists what the sync deleted.
    const std::optional<Place> view = OpenContactsHistory(person, at.main, at.OtherWindow());
    ASSERT_TRUE(view) << person.Report();
    const std::string shown = view->Field("shown");
    EXPECT_NE(shown.find("Deleted Ada Lovelace from the phone"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Deleted Alan Turing from the phone"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Not synced: only the chosen groups of vCard folder are to be synced, "
                         "and no group is ticked; nothing was changed"),
              std::string::npos)
        << shown;
    person.Shot("history-deletions");
    ASSERT_TRUE(person.ClickAway(In(view->window, Text("Close")))) << person.Report();
}

INSTANTIATE_TEST_SUITE_P(Bare, PersonAtTheContactsPage, ::testing::Values(XSession::Manager::None));
INSTANTIATE_TEST_SUITE_P(Openbox, PersonAtTheContactsPage,
                         ::testing::Values(XSession::Manager::Openbox));
} // namespace
