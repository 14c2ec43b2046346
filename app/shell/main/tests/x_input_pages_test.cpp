// A person works with the pages and the windows of the main program by
// clicks alone, bare and under a window manager: a ticked row enables its
// page at once, the contacts page lists the book's groups, the contacts sync
// runs both ways from the Sync button, Sync History opens on its newest
// lines, About names the version and a backup ends saying so; without a
// phone the window that stands in for the main one has its menu and close.

#include "app/shell/main/tests/x_companion.h"

namespace
{
using namespace corvana::testing::tsy;
using namespace std::chrono_literals;
using corvana::testing::CompanionAppService;

class PersonAtThePages : public ::testing::TestWithParam<XSession::Manager>
{
};

// Whether a card of the vCard folder names the person, waiting for one.
bool BookHasCard(const stdfs::path& cards, const std::string& name)
{
    return WaitUntil(
        [&]
        {
            std::error_code ec;
            for (const auto& entry : stdfs::directory_iterator(cards, ec))
            {
                const std::optional<std::string> card = Content(entry.path());
                if (card && card->find("FN:" + name + "\r\n") != std::string::npos)
                {
                    return true;
                }
            }
            return false;
        },
        60s, 200ms);
}

TEST_P(PersonAtThePages, TicksPagesSyncsContactsBothWaysAndReadsTheWindowsOfTheMenu)
{
    corvana::testing::ScopedRoot root;
    const XSession x(GetParam());
    ASSERT_TRUE(x.Running());
    const PlacesReport places(root.Root() / "places");
    const Person person(x, places, root.Root() / "shots", x.HasManager() ? "framed" : "bare");
    const Program tsy(x, root.Root(), places.Folder());
    ASSERT_TRUE(tsy.Started());
    const Connected at = ConnectWithItsContactsService(person, tsy);
    ASSERT_FALSE(at.main.empty()) << person.Report() << tsy.Output();
    const std::string& main = at.main;
    const int companion = at.companion;
    const Match otherWindow = at.OtherWindow();
    const NavigationRows rows(person);
    ASSERT_TRUE(rows.Found()) << person.Report();
    const auto tick = [&](const std::string& index, const Match& shows)
    { return rows.Tick(person, places, index, shows); };

    // The videos row, not included: its page is greyed; ticked, its
    // controls take clicks at once; unticked, they are greyed again.
    const Match videos = Text("Sync videos to the phone");
    ASSERT_TRUE(person.Click(rows.Row("2"), rows.Selected("2"))) << person.Report();
    ASSERT_TRUE(person.Find(Enabled(videos, false), 10s)) << person.Report();
    ASSERT_TRUE(tick("2", Enabled(videos, true))) << person.Report();
    ASSERT_TRUE(tick("2", Enabled(videos, false))) << person.Report();

    // The contacts row: ticked, its page is usable and lists the book's
    // group once the chosen groups are asked for; then all contacts again.
    const Match book = Text("vCard folder");
    ASSERT_TRUE(person.Click(rows.Row("4"), rows.Selected("4"))) << person.Report();
    ASSERT_TRUE(person.Find(Enabled(book, false), 10s)) << person.Report();
    ASSERT_TRUE(tick("4", Enabled(book, true))) << person.Report();
    const Match family = [](const Place& p) { return p.kind == "row" && p.Is("text", "Family"); };
    ASSERT_TRUE(person.Click(Text("Only the chosen groups:"), family)) << person.Report();
    person.Shot("contacts-page");
    ASSERT_TRUE(person.Click(Text("All contacts"), [](const Place&) { return true; }));
    EXPECT_TRUE(places.WaitForNone(family)) << person.Report();

    // A card added on the PC reaches the phone's contacts service by a sync.
    const stdfs::path cards = tsy.Home() / ".local/share/contacts";
    std::ofstream(cards / "katherine.vcf", std::ios::binary)
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:katherine-4\r\nFN:Katherine Johnson\r\n"
           "N:Johnson;Katherine;;;\r\nTEL;TYPE=CELL:+1 555 0199\r\nEND:VCARD\r\n";
    ASSERT_TRUE(person.Click(Text("Sync"), otherWindow)) << person.Report() << tsy.Output();
    ASSERT_TRUE(EndSync(person, places, main)) << person.Report() << tsy.Output();
    EXPECT_TRUE(PhoneHasContact(companion, "Katherine Johnson"))
        << CompanionAppService::ControlAt(companion, "contacts").value_or("no answer")
        << tsy.Output();
    EXPECT_TRUE(PhoneHasContact(companion, "Ada Lovelace"));

    // A contact added on the phone reaches the PC's book by the next sync.
    ASSERT_TRUE(CompanionAppService::ControlAt(
        companion, "addcontact?name=Grace%20Hopper&phone=%2B1%20555%200100"));
    ASSERT_TRUE(person.Click(Text("Sync"), otherWindow)) << person.Report() << tsy.Output();
    ASSERT_TRUE(EndSync(person, places, main)) << person.Report() << tsy.Output();
    EXPECT_TRUE(BookHasCard(cards, "Grace Hopper")) << tsy.Output();

    // Sync History opens on its newest lines: those of the last sync show.
    const Match menu = In(main, Text("Menu"));
    ASSERT_TRUE(OpenFromMenu(person, menu, "Sync", "Sync History", otherWindow)) << person.Report();
    const std::optional<Place> view = person.Find(
        [](const Place& p)
        {
            return p.kind == "control" && p.Is("class", "Edit") && p.Is("visible", "1") &&
                   !p.Field("shown").empty();
        },
        10s);
    ASSERT_TRUE(view) << person.Report();
    const std::string shown = view->Field("shown");
    const std::size_t added = shown.find("Added Grace Hopper to this computer");
    EXPECT_NE(added, std::string::npos) << shown;
    EXPECT_NE(shown.find("End of Contacts sync", added), std::string::npos) << shown;
    person.Shot("history");
    ASSERT_TRUE(person.ClickAway(In(view->window, Text("Close")))) << person.Report();

    // About names the version.
    ASSERT_TRUE(OpenFromMenu(person, menu, "Help", "About CORVANA TESSALY", otherWindow))
        << person.Report();
    const std::optional<Place> version = person.Find(Containing("Version "), 10s);
    ASSERT_TRUE(version) << person.Report();
    EXPECT_GT(version->Field("text").size(), std::string("Version ").size()) << "no version shown";
    person.Shot("about");
    ASSERT_TRUE(person.ClickAway(In(version->window, Text("OK")))) << person.Report();

    // A backup ends saying it is done, not that it is still backing up.
    ASSERT_TRUE(OpenFromMenu(person, menu, "Tools", "Backup and Restore...", otherWindow))
        << person.Report();
    ASSERT_TRUE(person.Click(Text("Back Up"), Text("100% done - 0 s left"))) << person.Report();
    EXPECT_TRUE(person.Find(Text("Backup of the phone"), 5s)) << person.Report();
    person.Shot("backup-done");
    ASSERT_TRUE(person.ClickAway(Text("OK"))) << person.Report();
}

// Without a phone the window that stands in for the main one offers the
// main window's menu, its About among it, and ends the program by its Close.
TEST_P(PersonAtThePages, WithoutAPhoneReachesAboutFromTheMenuAndQuits)
{
    corvana::testing::ScopedRoot root;
    const XSession x(GetParam());
    ASSERT_TRUE(x.Running());
    const PlacesReport places(root.Root() / "places");
    const Person person(x, places, root.Root() / "shots", x.HasManager() ? "framed" : "bare");
    Program tsy(x, root.Root(), places.Folder(), Phone::None);
    ASSERT_TRUE(tsy.Started());
    const std::optional<Place> heading =
        person.Find(Text("No phone is connected"), kFirstWindowPatience);
    ASSERT_TRUE(heading) << tsy.Output();
    const std::string panel = heading->window;
    person.Shot("no-phone");
    ASSERT_TRUE(OpenFromMenu(person, In(panel, Text("Menu")), "Help", "About CORVANA TESSALY",
                             Containing("Version ")))
        << person.Report();
    const std::optional<Place> version = person.Find(Containing("Version "));
    ASSERT_TRUE(version);
    ASSERT_TRUE(person.ClickAway(In(version->window, Text("OK")))) << person.Report();
    ASSERT_TRUE(person.Find(In(panel, Text("Close")), 10s)) << person.Report();
    places.WaitUntilStill();
    const auto [x0, y0] = person.Find(In(panel, Text("Close")))->Middle();
    ASSERT_TRUE(x.Click(x0, y0));
    EXPECT_TRUE(tsy.EndsWithin(20s)) << person.Report() << tsy.Output();
}

INSTANTIATE_TEST_SUITE_P(Bare, PersonAtThePages, ::testing::Values(XSession::Manager::None));
INSTANTIATE_TEST_SUITE_P(Openbox, PersonAtThePages, ::testing::Values(XSession::Manager::Openbox));
} // namespace
