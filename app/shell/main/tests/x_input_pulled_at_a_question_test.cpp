// The phone pulled out by its cable while a job waits for the person's
// answer to its question, by clicks alone, bare and under a window manager:
// the backup's "replace the last backup?", the restore's "restore the phone
// now?" and its question about a file it cannot put back, the music sync's
// question about a song already on the phone (the album sync's questions,
// the photo sync's before it removes a photo among them, take one box),
// and the contacts sync's question about an empty address book. Each time the question goes with
// the phone, the person is told in the job's own words that the phone was disconnected (the words a
// cut in the middle of the job gives), then the window that stands in while no phone is connected
// comes; no job starts on a phone that is gone, and once the phone is plugged in again the main
// window takes clicks, with what the job would have changed as it was.

#include "app/shell/main/tests/x_companion.h"

#include <map>

namespace
{
using namespace corvana::testing::tsy;
using namespace std::chrono_literals;

const Match kAnything = [](const Place&) { return true; };

class PersonPullsThePhoneAtAQuestion : public PersonAtTheProgram
{
protected:
    stdfs::path Phone() const { return m_tsy.Volumes() / "internal"; }
    stdfs::path Backups() const { return m_tsy.Home() / "Documents/CorvanaTessaly/Back-up"; }

    // The main window once it takes clicks.
    ::testing::AssertionResult Ready()
    {
        const std::optional<Place> sync = MainWindowReady(m_person, m_tsy);
        if (!sync)
        {
            return ::testing::AssertionFailure() << "the main window never took clicks";
        }
        m_main = sync->window;
        return ::testing::AssertionSuccess();
    }
    Match OtherWindow() const { return WindowOtherThan(m_main); }
    Match SyncButton() const { return In(m_main, Enabled(Text("Sync"))); }
    bool OpenBackupAndRestore() const
    {
        return OpenFromMenu(m_person, In(m_main, Text("Menu")), "Tools", "Backup and Restore...",
                            WindowTitled("Backup and Restore"));
    }

    // With `question` open, the phone pulled out: the question's window
    // goes, a box tells of the cut job in words containing `told` and
    // closes by its OK, the window that stands in for the phone comes;
    // with the phone plugged in again the main window takes clicks, and no
    // window of the job (a run on the phone that went) opened meanwhile.
    ::testing::AssertionResult PulledAt(const Match& question, const std::string& told,
                                        const std::string& shot)
    {
        const std::optional<Place> asked = m_person.Find(question);
        if (!asked)
        {
            return ::testing::AssertionFailure() << "the question never came";
        }
        m_person.Shot(shot + "-asked");
        if (!m_tsy.PullThePhoneOut())
        {
            return ::testing::AssertionFailure() << "the cable was not pulled";
        }
        const std::optional<Place> box = m_person.Find(Containing(told), 60s);
        if (!box)
        {
            return ::testing::AssertionFailure() << "no box told \"" << told << "\"";
        }
        m_person.Shot(shot + "-told");
        if (m_person.Find([&](const Place& p) { return p.window == asked->window; }, 0ms))
        {
            return ::testing::AssertionFailure() << "the question stayed beside the box";
        }
        if (!m_person.ClickAway(In(box->window, Text("OK"))) ||
            !m_person.Find(Text("No phone is connected"), 60s))
        {
            return ::testing::AssertionFailure() << "no window stood in for the phone";
        }
        m_person.Shot(shot + "-no-phone");
        if (!m_tsy.PlugThePhoneIn() || !m_person.Find(SyncButton(), 120s))
        {
            return ::testing::AssertionFailure() << "the phone did not come back";
        }
        m_places.WaitUntilStill();
        for (const char* run : {"Backup", "Restore"})
        {
            if (m_person.Find(WindowTitled(run), 0ms))
            {
                return ::testing::AssertionFailure() << "a " << run << " window opened";
            }
        }
        return ::testing::AssertionSuccess();
    }

    std::string m_main;
};

TEST_P(PersonPullsThePhoneAtAQuestion, OfTheBackupAndTheRestore)
{
    ASSERT_TRUE(Ready()) << m_person.Report() << m_tsy.Output();
    // A first backup, so that the next one asks whether to replace it.
    ASSERT_TRUE(OpenBackupAndRestore()) << m_person.Report();
    ASSERT_TRUE(m_person.Click(Text("Back Up"), Text("100% done - 0 s left")))
        << m_person.Report() << m_tsy.Output();
    const std::optional<Place> run = m_person.Find(WindowTitled("Backup"));
    ASSERT_TRUE(run && m_person.ClickAway(In(run->window, Text("OK")))) << m_person.Report();
    const std::map<std::string, std::string> backup = Files(Backups());
    const std::map<std::string, std::string> phone = Files(Phone());
    ASSERT_FALSE(backup.empty());

    ASSERT_TRUE(OpenBackupAndRestore()) << m_person.Report();
    const Match replace = Containing("Do you want to replace the last backup?");
    ASSERT_TRUE(m_person.Click(Text("Back Up"), replace)) << m_person.Report();
    EXPECT_TRUE(PulledAt(replace, "so the backup stopped", "replace-question"))
        << m_person.Report() << m_tsy.Output();
    EXPECT_EQ(Files(Backups()), backup) << "the last backup changed";

    ASSERT_TRUE(OpenBackupAndRestore()) << m_person.Report();
    const Match restore = Containing("Do you want to restore the phone now?");
    ASSERT_TRUE(m_person.Click(Text("Restore"), restore)) << m_person.Report();
    EXPECT_TRUE(PulledAt(restore, "so the restore stopped", "restore-question"))
        << m_person.Report() << m_tsy.Output();
    EXPECT_EQ(Files(Phone()), phone) << "the restore changed the phone";

    // A folder on the phone where the backup has a file of that name: the
    // restore asks whether to go on without it.
    const stdfs::path shot = Phone() / "Pictures/Camera/Shot.jpg";
    ASSERT_TRUE(stdfs::remove(shot));
    ASSERT_TRUE(stdfs::create_directory(shot));
    const std::map<std::string, std::string> before = Files(Phone());
    ASSERT_TRUE(OpenBackupAndRestore()) << m_person.Report();
    ASSERT_TRUE(m_person.Click(Text("Restore"), restore)) << m_person.Report();
    const std::optional<Place> confirm = m_person.Find(restore);
    ASSERT_TRUE(confirm);
    const Match file = Containing("could not be restored");
    ASSERT_TRUE(m_person.Click(In(confirm->window, Text("OK")), file)) << m_person.Report();
    EXPECT_TRUE(PulledAt(file, "so the restore stopped", "restore-file-question"))
        << m_person.Report() << m_tsy.Output();
    EXPECT_EQ(Files(Phone()), before) << "the restore changed the phone";
}

TEST_P(PersonPullsThePhoneAtAQuestion, OfTheSyncs)
{
    ASSERT_TRUE(Ready()) << m_person.Report() << m_tsy.Output();
    const int companion = CompanionPort(m_tsy);
    ASSERT_NE(companion, 0) << m_tsy.Output();
    const NavigationRows rows(m_person);
    ASSERT_TRUE(rows.Found()) << m_person.Report();
    const stdfs::path home = m_tsy.Home();
    const auto sync = [&](const Match& shows)
    { return m_person.Click(SyncButton(), shows) && m_person.Find(shows).has_value(); };

    // Music: a song of the chosen playlist that the phone has already,
    // though no sync put it there.
    ASSERT_TRUE(m_person.Click(rows.Row("0"), rows.Selected("0"))) << m_person.Report();
    ASSERT_TRUE(TickListRow(m_person, m_places, "Evening")) << m_person.Report();
    const stdfs::path own = Phone() / "mobile/tsy/wmp/Night/Three.mp3";
    stdfs::create_directories(own.parent_path());
    std::ofstream(own, std::ios::binary) << "the phone's own";
    const Match already = Containing("already on the phone");
    ASSERT_TRUE(sync(already)) << m_person.Report() << m_tsy.Output();
    EXPECT_TRUE(PulledAt(already, "so the sync stopped", "music-question"))
        << m_person.Report() << m_tsy.Output();
    EXPECT_EQ(Content(own), "the phone's own");
    ASSERT_TRUE(rows.Tick(m_person, m_places, "0", kAnything)) << m_person.Report();

    // Contacts: synced, then the address book emptied on the PC; the sync
    // asks before it deletes the phone's contacts.
    ASSERT_TRUE(m_person.Click(rows.Row("4"), rows.Selected("4"))) << m_person.Report();
    ASSERT_TRUE(rows.Tick(m_person, m_places, "4", Enabled(Text("vCard folder"))))
        << m_person.Report();
    ASSERT_TRUE(sync(OtherWindow())) << m_person.Report();
    ASSERT_TRUE(EndSync(m_person, m_places, m_main)) << m_person.Report() << m_tsy.Output();
    ASSERT_TRUE(PhoneHasContact(companion, "Ada Lovelace")) << m_tsy.Output();
    const stdfs::path cards = home / ".local/share/contacts";
    for (const char* card : {"ada.vcf", "alan.vcf"})
    {
        ASSERT_TRUE(stdfs::remove(cards / card)) << card;
    }
    const Match empty = Containing("has no contacts");
    ASSERT_TRUE(sync(empty)) << m_person.Report() << m_tsy.Output();
    EXPECT_TRUE(PulledAt(empty, "so the sync stopped", "contacts-question"))
        << m_person.Report() << m_tsy.Output();
    EXPECT_TRUE(PhoneHasContact(companion, "Ada Lovelace")) << "deleted without an answer";
    EXPECT_TRUE(PhoneHasContact(companion, "Alan Turing")) << "deleted without an answer";
}

INSTANTIATE_TEST_SUITE_P(Bare, PersonPullsThePhoneAtAQuestion,
                         ::testing::Values(XSession::Manager::None));
INSTANTIATE_TEST_SUITE_P(Openbox, PersonPullsThePhoneAtAQuestion,
                         ::testing::Values(XSession::Manager::Openbox));
} // namespace
