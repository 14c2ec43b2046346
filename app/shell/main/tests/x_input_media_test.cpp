// A person at the media pages and the texts of the main program, by clicks
// alone, bare and under a window manager: videos added to the folder show
// in the video list by its Refresh, the photo and video lists name each
// folder once, ticking a row shows its page, the podcast box holds no
// empty band under its text, and About names the phone's software. The
// podcast row, which needs iTunes, offers nothing to tick: a click where
// the other rows have their check box shows its box once, a second one
// none, and a sync leaves it with no last sync.

#include "app/shell/main/tests/x_person.h"

#include <QImage>

namespace
{
using namespace corvana::testing::tsy;
using namespace std::chrono_literals;

class PersonAtTheMedia : public PersonAtTheProgram
{
protected:
    // The screen as the person sees it, kept as a shot.
    QImage Screen(const std::string& name) const
    {
        m_person.Shot(name);
        return QImage(
            QString::fromStdString((m_root.Root() / "shots" /
                                    ((m_person.HasManager() ? "framed-" : "bare-") + name + ".png"))
                                       .string()));
    }
    // Whether a navigation row's include check shows its tick: dark pixels
    // inside the box the row's cells put it in, within its frame.
    static bool Ticked(const QImage& screen, const Place& row)
    {
        int left = 0;
        int top = 0;
        std::sscanf(row.Field("rect").c_str(), "%d,%d", &left, &top);
        int dark = 0;
        for (int y = top + 18; y < top + 29; ++y)
        {
            for (int x = left + 71; x < left + 82; ++x)
            {
                dark += qGray(screen.pixel(x, y)) < 96 ? 1 : 0;
            }
        }
        return dark > 4;
    }
};

Match Row(const std::string& text)
{
    return [text](const Place& p) { return p.kind == "row" && p.Is("text", text); };
}

// The height of a window as the report gives its rectangle.
int HeightOf(const Place& window)
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    std::sscanf(window.Field("rect").c_str(), "%d,%d,%d,%d", &left, &top, &right, &bottom);
    return bottom - top;
}

TEST_P(PersonAtTheMedia, RefreshesTheVideosTicksRowsAndReadsTheVersions)
{

    const std::optional<Place> sync = ConnectWithTheInternalStorage(m_person);
    ASSERT_TRUE(sync) << m_person.Report() << m_tsy.Output();
    const std::string main = sync->window;
    const Match otherWindow = WindowOtherThan(main);
    const NavigationRows rows(m_person);
    ASSERT_TRUE(rows.Found()) << m_person.Report();
    const auto tick = [&](const std::string& index, const Match& shows)
    { return rows.Tick(m_person, m_places, index, shows); };

    // The photo list names the pictures folder once: by its own name, with
    // its albums, and "All photos" for the whole of it.
    ASSERT_TRUE(m_person.Click(rows.Row("1"), rows.Selected("1"))) << m_person.Report();
    ASSERT_TRUE(m_person.Find(Row("Holiday"), 10s)) << m_person.Report();
    EXPECT_FALSE(m_person.Find(Row("Pictures folder"), 2s)) << m_person.Report();
    m_person.Shot("photo-list");

    // Ticking the music row while the photos are shown shows the music page.
    const Match musicPage = Text("Sync music to the phone");
    ASSERT_TRUE(tick("0", rows.Selected("0"))) << m_person.Report();
    EXPECT_TRUE(m_person.Find(musicPage, 10s)) << m_person.Report();

    // Videos added to the folder while the program runs: the video page's
    // Refresh lists them, and the count says how many there are.
    const Match videoPage = Text("Sync videos to the phone");
    ASSERT_TRUE(m_person.Click(rows.Row("2"), rows.Selected("2"))) << m_person.Report();
    ASSERT_TRUE(tick("2", Enabled(videoPage))) << m_person.Report();
    ASSERT_TRUE(m_person.Click(Text("Only the chosen videos:"), Row("Test.mp4")))
        << m_person.Report();
    EXPECT_FALSE(m_person.Find(Row("Videos folder"), 2s)) << m_person.Report();
    const stdfs::path clips = m_tsy.Home() / "Videos/Clips";
    for (const char* name : {"Harbour.mp4", "Tides.mp4", "Gulls.mp4"})
    {
        stdfs::copy_file(clips / "Test.mp4", clips / name);
    }
    ASSERT_TRUE(m_person.Click(Enabled(Text("Refresh")), Text("4 videos"))) << m_person.Report();
    for (const char* name : {"Harbour.mp4", "Tides.mp4", "Gulls.mp4", "Test.mp4"})
    {
        EXPECT_TRUE(m_person.Find(Row(name), 10s)) << name << m_person.Report();
    }
    m_person.Shot("video-list-refreshed");

    // The podcast box: its text and its OK, no empty band between them.
    ASSERT_TRUE(m_person.Click(rows.Row("3"), otherWindow)) << m_person.Report();
    const std::optional<Place> box = m_person.Find(otherWindow);
    ASSERT_TRUE(box) << m_person.Report();
    EXPECT_TRUE(m_person.Find(In(box->window, Containing("does not run on Linux")), 5s))
        << m_person.Report();
    // Asked 250 high, as tall as its text needs.
    EXPECT_LT(HeightOf(*box), 250) << m_person.Report();
    m_person.Shot("podcast-box");
    ASSERT_TRUE(m_person.KeyAway("Return", *box)) << m_person.Report();
    ASSERT_TRUE(m_person.Click(rows.Row("2"), rows.Selected("2"))) << m_person.Report();

    // About names the program's version and the connected phone's software.
    ASSERT_TRUE(OpenFromMenu(m_person, In(main, Text("Menu")), "Help", "About CORVANA TESSALY",
                             otherWindow))
        << m_person.Report();
    const std::optional<Place> phone = m_person.Find(Text("Phone software: R4.2"), 20s);
    ASSERT_TRUE(phone) << m_person.Report();
    EXPECT_TRUE(m_person.Find(In(phone->window, Containing("Program: ")), 5s)) << m_person.Report();
    m_person.Shot("about");
    ASSERT_TRUE(m_person.ClickAway(In(phone->window, Text("OK")))) << m_person.Report();
    m_person.Shot("device-panel");
}

TEST_P(PersonAtTheMedia, FindsNothingToTickOnThePodcastRowAndNoSyncOfIt)
{
    const std::optional<Place> sync = ConnectWithTheInternalStorage(m_person);
    ASSERT_TRUE(sync) << m_person.Report() << m_tsy.Output();
    const std::string main = sync->window;
    const Match otherWindow = WindowOtherThan(main);
    const NavigationRows rows(m_person);
    ASSERT_TRUE(rows.Found()) << m_person.Report();
    const std::string never = m_tsy.Setting("PodcastLastSyncTime");

    // A click where the other rows have their include check: the row is
    // chosen, its box tells why its page is empty, and no tick shows.
    ASSERT_TRUE(rows.Tick(m_person, m_places, "3", otherWindow)) << m_person.Report();
    const std::optional<Place> box = m_person.Find(otherWindow);
    ASSERT_TRUE(box);
    EXPECT_TRUE(m_person.Find(In(box->window, Containing("does not run on Linux")), 5s))
        << m_person.Report();
    ASSERT_TRUE(m_person.KeyAway("Return", *box)) << m_person.Report();
    const QImage screen = Screen("podcast-row");
    ASSERT_FALSE(screen.isNull());
    EXPECT_TRUE(Ticked(screen, *m_person.Find(rows.Row("0")))) << "the music row's tick";
    EXPECT_FALSE(Ticked(screen, *m_person.Find(rows.Row("3")))) << "the podcast row ticked";

    // A sync takes no podcasts and leaves the row with no last sync.
    ASSERT_TRUE(m_person.Click(In(main, Enabled(Text("Sync"))), otherWindow)) << m_person.Report();
    ASSERT_TRUE(EndSync(m_person, m_places, main)) << m_person.Report() << m_tsy.Output();
    EXPECT_EQ(m_tsy.Setting("PodcastLastSyncTime"), never);

    // A second click there, to untick it, asks nothing.
    ASSERT_TRUE(rows.Tick(m_person, m_places, "3", rows.Selected("3"))) << m_person.Report();
    m_places.WaitUntilStill();
    EXPECT_FALSE(m_person.Find(otherWindow, 0ms)) << "the box came again\n" << m_person.Report();
}

INSTANTIATE_TEST_SUITE_P(Bare, PersonAtTheMedia, ::testing::Values(XSession::Manager::None));
INSTANTIATE_TEST_SUITE_P(Openbox, PersonAtTheMedia, ::testing::Values(XSession::Manager::Openbox));
} // namespace
