// A person at the music page of a larger library, by clicks alone, bare
// and under a window manager: the pages show while the media player's
// lists are still read behind them, the music page saying so in its
// count's place; a Sync clicked meanwhile waits for them and keeps the
// playlist chosen earlier on the phone, and the page then holds every list
// with its ticks and the count of every song.

#include "app/shell/main/tests/x_person.h"

namespace
{
using namespace corvana::testing::tsy;
using namespace std::chrono_literals;

// Songs beside the three of the first start, links to one file: enough
// that the player's lists are still read when the person acts.
constexpr int kMoreSongs = 20000;

class PersonAtALargerLibrary : public ::testing::TestWithParam<XSession::Manager>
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
    corvana::testing::ScopedRoot root;
    const XSession x(GetParam());
    ASSERT_TRUE(x.Running());
    const PlacesReport places(root.Root() / "places");
    const Person person(x, places, root.Root() / "shots", x.HasManager() ? "framed" : "bare");
    Program tsy(x, root.Root(), places.Folder());
    ASSERT_TRUE(tsy.Started());
    const stdfs::path home = tsy.Home();
    const std::vector<stdfs::path> roadTrip{home / "Music/Road/One.mp3",
                                            home / "Music/Road/Two.mp3"};

    // The first start: a playlist of the player ticked and synced.
    const std::optional<Place> first = ConnectWithTheInternalStorage(person);
    ASSERT_TRUE(first) << person.Report() << tsy.Output();
    const auto otherWindowOf = [](const std::string& main)
    { return [main](const Place& p) { return p.kind == "window" && p.window != main; }; };
    {
        const NavigationRows rows(person);
        ASSERT_TRUE(rows.Found()) << person.Report();
        ASSERT_TRUE(person.Click(rows.Row("0"), rows.Selected("0"))) << person.Report();
        ASSERT_TRUE(TickListRow(person, places, "Road Trip")) << person.Report();
        ASSERT_TRUE(person.Click(Text("Sync"), otherWindowOf(first->window))) << person.Report();
        ASSERT_TRUE(WaitUntilArrived(tsy.Volumes(), roadTrip)) << person.Report() << tsy.Output();
        ASSERT_TRUE(EndSync(person, places, first->window)) << person.Report() << tsy.Output();
    }
    ASSERT_TRUE(tsy.EndsWithTheSession()) << tsy.Output();

    // More songs in the music folder, which the player's library is too.
    for (int i = 0; i < kMoreSongs; ++i)
    {
        const stdfs::path song = home / "Music/More" / ("Album " + std::to_string(i / 100)) /
                                 ("Song " + std::to_string(i) + ".mp3");
        stdfs::create_directories(song.parent_path());
        stdfs::create_hard_link(home / "Music/Night/Three.mp3", song);
    }

    // The next start: Sync at once, while the player's lists are read.
    ASSERT_TRUE(tsy.StartAgain());
    const std::optional<Place> sync = person.Find(Enabled(Text("Sync")), kFirstWindowPatience);
    ASSERT_TRUE(sync) << person.Report() << tsy.Output();
    const std::string main = sync->window;
    const NavigationRows rows(person);
    ASSERT_TRUE(rows.Found()) << person.Report();
    ASSERT_TRUE(person.Click(rows.Row("0"), rows.Selected("0"))) << person.Report();
    person.Shot("music-waiting");
    ASSERT_TRUE(person.Find(kWaiting, 0ms))
        << "the lists came before the Sync: more songs are needed\n"
        << person.Report();
    ASSERT_TRUE(person.Click(Text("Sync"), otherWindowOf(main))) << person.Report();
    person.Shot("sync-meanwhile");
    ASSERT_TRUE(EndSync(person, places, main)) << person.Report() << tsy.Output();
    EXPECT_TRUE(Arrived(tsy.Volumes(), roadTrip)) << "the chosen playlist stays on the phone";

    // The music page whole: every list with its ticks, every song counted once.
    for (const auto& [name, checked] : {std::pair<const char*, const char*>{"Music folder", "0"},
                                        {"Music", "0"},
                                        {"Evening", "0"},
                                        {"Road Trip", "1"}})
    {
        EXPECT_TRUE(person.Find(Row(name, checked), 20s)) << name << "\n" << person.Report();
    }
    EXPECT_TRUE(person.Find(Text(std::to_string(kMoreSongs + 3) + " songs"), 5s))
        << person.Report();
    EXPECT_FALSE(person.Find(kWaiting, 0ms)) << person.Report();
    person.Shot("music-whole");
}

INSTANTIATE_TEST_SUITE_P(Bare, PersonAtALargerLibrary, ::testing::Values(XSession::Manager::None));
INSTANTIATE_TEST_SUITE_P(Openbox, PersonAtALargerLibrary,
                         ::testing::Values(XSession::Manager::Openbox));
} // namespace
