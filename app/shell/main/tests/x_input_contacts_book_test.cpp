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

class PersonAtTheBooks : public PersonAtTheProgram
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
    const Connected at = ConnectWithItsContactsService(m_person, m_tsy);
    ASSERT_FALSE(at.main.empty()) << m_person.Report() << m_tsy.Output();
    const NavigationRows rows(m_person);
    ASSERT_TRUE(rows.Found()) << m_person.Report();

    // The person picks the desktop's book and syncs with it.
    ASSERT_TRUE(m_person.Click(rows.Row("4"), rows.Selected("4"))) << m_person.Report();
    ASSERT_TRUE(rows.Tick(m_person, m_places, "4", Enabled(Text("vCard folder"), true)))
        << m_person.Report();
    const Match desktopRow = [](const Place& p)
    { return p.kind == "row" && p.Is("text", "Desktop address book"); };
    const std::optional<Place> combo = m_person.Find(BooksShowing("vCard folder"));
    ASSERT_TRUE(combo) << m_person.Report();
    ASSERT_TRUE(m_person.Click(BooksShowing("vCard folder"), desktopRow)) << m_person.Report();
    // Chosen by the keys in the open list.
    ASSERT_TRUE(m_person.Key("Down", *combo, [](const Place&) { return true; }));
    ASSERT_TRUE(m_person.Key("Return", *combo, BooksShowing("Desktop address book")))
        << m_person.Report();
    EXPECT_TRUE(m_places.WaitForNone(desktopRow)) << m_person.Report();
    m_person.Shot("desktop-book-picked");
    ASSERT_TRUE(m_person.Click(Text("Sync"), at.OtherWindow()))
        << m_person.Report() << m_tsy.Output();
    ASSERT_TRUE(EndSync(m_person, m_places, at.main)) << m_person.Report() << m_tsy.Output();
    EXPECT_FALSE(PhoneHasContact(at.companion, "Ada Lovelace")) << "the folder's contact stays";

    // Started again where the desktop's service does not answer.
    ASSERT_TRUE(m_tsy.EndsWithTheSession());
    m_tsy.Unset("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(m_tsy.StartAgain());
    // The phone's storage is known by now: no question about it.
    const std::optional<Place> again = m_person.Find(Enabled(Text("Sync")), 120s);
    ASSERT_TRUE(again) << m_person.Report() << m_tsy.Output();
    const std::string main = again->window;
    const NavigationRows rowsAgain(m_person);
    ASSERT_TRUE(rowsAgain.Found()) << m_person.Report();
    const Match gone = BooksShowing("Desktop address book (not on this computer now)");
    ASSERT_TRUE(m_person.Click(rowsAgain.Row("4"), gone)) << m_person.Report() << m_tsy.Output();
    EXPECT_TRUE(m_person.Find(Text("Not on this computer now"), 5s)) << m_person.Report();
    m_person.Shot("book-not-here");

    // Its sync writes nothing and says why.
    const stdfs::path cards = m_tsy.Home() / ".local/share/contacts";
    const std::set<std::string> before = FilesIn(cards);
    const Match told = Containing("the address book chosen for them, is not on this computer now");
    ASSERT_TRUE(m_person.Click(Text("Sync"), told)) << m_person.Report() << m_tsy.Output();
    const std::optional<Place> box = m_person.Find(told);
    ASSERT_TRUE(box) << m_person.Report();
    EXPECT_NE(box->Field("text").find("Nothing was changed on the phone or on this computer."),
              std::string::npos)
        << box->Field("text");
    m_person.Shot("book-not-here-told");
    ASSERT_TRUE(m_person.ClickAway(In(box->window, Text("OK")))) << m_person.Report();
    const Match otherWindow = WindowOtherThan(main);
    ASSERT_TRUE(EndSync(m_person, m_places, main)) << m_person.Report() << m_tsy.Output();
    EXPECT_EQ(FilesIn(cards), before) << "nothing written in the vCard folder";
    EXPECT_TRUE(m_person.Find(gone, 5s)) << "still chosen";

    const std::optional<Place> view = OpenContactsHistory(m_person, main, otherWindow);
    ASSERT_TRUE(view) << m_person.Report();
    EXPECT_NE(view->Field("shown").find("Not synced: Desktop address book, the address book "
                                        "chosen, is not on this computer now; nothing was changed"),
              std::string::npos)
        << view->Field("shown");
    ASSERT_TRUE(m_person.ClickAway(In(view->window, Text("Close")))) << m_person.Report();
}

INSTANTIATE_TEST_SUITE_P(Bare, PersonAtTheBooks, ::testing::Values(XSession::Manager::None));
INSTANTIATE_TEST_SUITE_P(Openbox, PersonAtTheBooks, ::testing::Values(XSession::Manager::Openbox));
} // namespace
