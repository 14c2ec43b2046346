// A person at the music page of a larger library, by clicks alone, bare
// and under a window manager: the pages show while the media player's
// lists are still read behind them (the test holds the read at a playlist
// of the player), the music page saying so in its count's place; a Sync
// clicked meanwhile waits for them, greyed, and keeps the playlist chosen
// earlier on the phone, and the page then holds every list with its ticks
// and the count of every song.

#include "app/shell/main/tests/x_person.h"

namespace
{
using namespace corvana::testing::tsy;
using namespace std::chrono_literals;

// Songs beside the three of the first start, links to one file.
constexpr int kMoreSongs = 2000;
// The player's playlist whose read the test holds.
constexpr const char* kHeldPlaylist = "Evening.xspf";

class PersonAtALargerLibrary : public PersonAtTheProgram
{
};

// The music page's count while the player's lists are read, on the page
// shown or not.
const Match kWaiting = [](const Place& p)
{ return p.kind == "control" && p.Is("text", "Waiting for the music library"); };

Match Row(const std::string& text, const char* checked)
{
    return [text, checked](const Place& p)
    { return p.kind == "row" && p.Is("text", text) && p.Is("checked", checked); };
}

TEST_P(PersonAtALargerLibrary, SyncsBeforeThePlayersListsAreInAndFindsThePageWhole)
{
    const stdfs::path home = m_tsy.Home();
    const std::vector<stdfs::path> roadTrip{home / "Music/Road/One.mp3",
                                            home / "Music/Road/Two.mp3"};

    // The first start: a playlist of the player ticked and synced.
    const std::optional<Place> first = ConnectWithTheInternalStorage(m_person);
    ASSERT_TRUE(first) << m_person.Report() << m_tsy.Output();
    const auto otherWindowOf = [](const std::string& main) { return WindowOtherThan(main); };
    {
        const NavigationRows rows(m_person);
        ASSERT_TRUE(rows.Found()) << m_person.Report();
        ASSERT_TRUE(m_person.Click(rows.Row("0"), rows.Selected("0"))) << m_person.Report();
        ASSERT_TRUE(TickListRow(m_person, m_places, "Road Trip")) << m_person.Report();
        ASSERT_TRUE(m_person.Click(Text("Sync"), otherWindowOf(first->window)))
            << m_person.Report();
        ASSERT_TRUE(WaitUntilArrived(m_tsy.Volumes(), roadTrip))
            << m_person.Report() << m_tsy.Output();
        ASSERT_TRUE(EndSync(m_person, m_places, first->window))
            << m_person.Report() << m_tsy.Output();
    }
    ASSERT_TRUE(m_tsy.EndsWithTheSession()) << m_tsy.Output();

    // More songs in the music folder, which the player's library is too.
    for (int i = 0; i < kMoreSongs; ++i)
    {
        const stdfs::path song = home / "Music/More" / ("Album " + std::to_string(i / 100)) /
                                 ("Song " + std::to_string(i) + ".mp3");
        stdfs::create_directories(song.parent_path());
        stdfs::create_hard_link(home / "Music/Night/Three.mp3", song);
    }

    // The next start, the read of the player's lists held at a playlist:
    // a Sync clicked while they are read waits for them, greyed, and goes
    // on once the test lets the read end.
    corvana::testing::HeldOpens& held = m_tsy.HoldOpens();
    held.Hold(kHeldPlaylist);
    ASSERT_TRUE(m_tsy.StartAgain());
    const std::optional<Place> sync = m_person.Find(Enabled(Text("Sync")), kFirstWindowPatience);
    ASSERT_TRUE(sync) << m_person.Report() << m_tsy.Output();
    ASSERT_TRUE(held.WaitUntilHeld()) << m_tsy.Output();
    const std::string main = sync->window;
    const NavigationRows rows(m_person);
    ASSERT_TRUE(rows.Found()) << m_person.Report();
    ASSERT_TRUE(m_person.Click(rows.Row("0"), rows.Selected("0"))) << m_person.Report();
    m_person.Shot("music-waiting");
    ASSERT_TRUE(m_person.Find(kWaiting, 0ms)) << m_person.Report();
    ASSERT_TRUE(m_person.Click(Text("Sync"), In(main, Enabled(Text("Sync"), false))))
        << m_person.Report();
    m_person.Shot("sync-waiting");
    EXPECT_FALSE(m_person.Find(otherWindowOf(main), 0ms)) << "synced without the player's lists";
    EXPECT_TRUE(m_person.Find(kWaiting, 0ms)) << m_person.Report();
    held.Release();
    ASSERT_TRUE(m_person.Find(otherWindowOf(main))) << m_person.Report() << m_tsy.Output();
    m_person.Shot("sync-meanwhile");
    ASSERT_TRUE(EndSync(m_person, m_places, main)) << m_person.Report() << m_tsy.Output();
    EXPECT_TRUE(Arrived(m_tsy.Volumes(), roadTrip)) << "the chosen playlist stays on the phone";

    // The music page whole: every list with its ticks, every song counted once.
    for (const auto& [name, checked] : {std::pair<const char*, const char*>{"Music folder", "0"},
                                        {"Music", "0"},
                                        {"Evening", "0"},
                                        {"Road Trip", "1"}})
    {
        EXPECT_TRUE(m_person.Find(Row(name, checked), 20s)) << name << "\n" << m_person.Report();
    }
    EXPECT_TRUE(m_person.Find(Text(std::to_string(kMoreSongs + 3) + " songs"), 5s))
        << m_person.Report();
    EXPECT_FALSE(m_person.Find(kWaiting, 0ms)) << m_person.Report();
    m_person.Shot("music-whole");
}

INSTANTIATE_TEST_SUITE_P(Bare, PersonAtALargerLibrary, ::testing::Values(XSession::Manager::None));
INSTANTIATE_TEST_SUITE_P(Openbox, PersonAtALargerLibrary,
                         ::testing::Values(XSession::Manager::Openbox));
} // namespace
