// A person's media through every way the program ends, by clicks alone,
// bare and under a window manager: a folder and a playlist ticked and
// synced, then a sync held in the middle (its question about a song of the
// playlist open) that the close of the main window, the session's end and
// a kill cut short; each time the program starts again with every tick
// and "Last sync" as they were and syncs what the person chose, nothing
// taken off the phone. A photo deleted from the PC while it runs (asked
// about, by name) and a folder unticked leave the phone, and the history
// says so by file. A playlist edited on the PC (while the program runs
// and while it does not) and a song deleted while it runs are followed on
// the phone's playlist file.

#include "app/shell/main/tests/x_person.h"

#include <algorithm>
#include <set>

namespace
{
using namespace corvana::testing::tsy;
using namespace std::chrono_literals;

const Match kMainWindow = WindowTitled("CORVANA TESSALY    Powered by Halden");
const Match kAnything = [](const Place&) { return true; };
constexpr auto kEndOfProgram = 30s;

class PersonsMediaKept : public PersonAtTheProgram
{
protected:
    stdfs::path Phone() const { return m_tsy.Volumes() / "internal"; }
    // Every session the history log holds.
    std::string History() const
    {
        std::string text;
        std::error_code ec;
        for (const auto& entry : stdfs::directory_iterator(m_tsy.DataFolder() / "SyncData", ec))
        {
            text += Content(entry.path()).value_or("");
        }
        return text;
    }
    // The songs a playlist file of the phone names, in its order.
    std::vector<std::string> PhonesList(const std::string& title) const
    {
        std::vector<std::string> songs;
        std::istringstream lines(
            Content(Phone() / "mobile/tsy/wmp" / (title + ".pls")).value_or(""));
        for (std::string line; std::getline(lines, line);)
        {
            if (line.rfind("File", 0) == 0)
            {
                std::string path = line.substr(line.find('=') + 1);
                path.erase(path.find_last_not_of('\r') + 1);
                songs.push_back(path);
            }
        }
        return songs;
    }

    // The main window once it takes clicks after a start.
    std::optional<Place> Ready()
    {
        const std::optional<Place> button = MainWindowReady(m_person, m_tsy);
        if (button)
        {
            m_main = button->window;
        }
        return button;
    }

    // A page by its navigation row (0 music, 1 photos, 2 videos).
    bool ShowPage(const std::string& row)
    {
        const NavigationRows rows(m_person);
        return rows.Found() && m_person.Click(rows.Row(row), rows.Selected(row));
    }
    static Match Row(const std::string& name, bool checked)
    {
        return [name, checked](const Place& p)
        { return p.kind == "row" && p.Is("text", name) && p.Is("checked", checked ? "1" : "0"); };
    }
    // A row of an option list ticked or unticked by a click on its check box.
    bool Tick(const std::string& name, bool on)
    {
        m_places.WaitUntilStill();
        const std::optional<Place> line =
            m_person.Find([name](const Place& p) { return p.kind == "row" && p.Is("text", name); });
        if (!line)
        {
            return false;
        }
        if (line->Is("checked", on ? "1" : "0"))
        {
            return true;
        }
        return ClickRowCheckBox(m_person, m_places, *line, Row(name, on));
    }

    Match OtherWindow() const { return WindowOtherThan(m_main); }
    // Sync by a click; each question answered by its first button (OK)
    // until the sync window ends. `held`: the question the sync stops at
    // instead, left open.
    bool SyncNow(const Match& held = {})
    {
        if (!m_person.Click(Text("Sync"), OtherWindow()))
        {
            return false;
        }
        // How the sync ended, once it has: with the question held, or whole.
        std::optional<bool> ended;
        const auto step = [&]
        {
            if (held && m_person.Find(held, 0ms))
            {
                ended = true;
            }
            else if (held && !m_person.Find(OtherWindow(), 0ms))
            {
                ended = false; // over without the question
            }
            else if (const std::optional<Place> question = m_person.Find(
                         [&](const Place& p) { return Text("OK")(p) && p.window != m_main; }, 0ms);
                     question && !held)
            {
                if (!m_person.ClickAway(In(question->window, Text("OK"))))
                {
                    ended = false;
                }
            }
            else if (!held && m_person.Find([&](const Place& p)
                                            { return Text("Close")(p) && p.window != m_main; },
                                            0ms))
            {
                ended = EndSync(m_person, m_places, m_main);
            }
            else if (!held && !m_person.Find(OtherWindow(), 0ms))
            {
                ended = true;
            }
            return ended.has_value();
        };
        return WaitUntil(step, 240s, 200ms) && *ended;
    }

    // The Sync History window from the menu, looked at, then closed.
    std::string ShowHistory(const std::string& shot)
    {
        if (!OpenFromMenu(m_person, In(m_main, Text("Menu")), "Sync", "Sync History",
                          OtherWindow()))
        {
            return {};
        }
        const std::optional<Place> view = m_person.Find(
            [](const Place& p)
            {
                return p.kind == "control" && p.Is("class", "Edit") && p.Is("visible", "1") &&
                       !p.Field("shown").empty();
            },
            10s);
        if (!view)
        {
            return {};
        }
        m_person.Shot(shot);
        const std::string shown = view->Field("shown");
        EXPECT_TRUE(m_person.ClickAway(In(view->window, Text("Close")))) << m_person.Report();
        return shown;
    }

    std::string m_main;
};

// How a sync is cut short.
enum class Ending
{
    CloseMain,
    Session,
    Kill,
};

TEST_P(PersonsMediaKept, EveryChoiceOutlivesASyncCutShortAndOnlyWhatWasTakenOffLeavesThePhone)
{
    ASSERT_TRUE(Ready()) << m_person.Report() << m_tsy.Output();
    const stdfs::path home = m_tsy.Home();

    // A folder and a playlist chosen, and synced.
    ASSERT_TRUE(ShowPage("1") && Tick("Holiday", true)) << m_person.Report();
    ASSERT_TRUE(ShowPage("0") && Tick("Evening", true)) << m_person.Report();
    ASSERT_TRUE(SyncNow()) << m_person.Report() << m_tsy.Output();
    std::vector<stdfs::path> chosen{home / "Pictures/Holiday/Beach.jpg",
                                    home / "Pictures/Holiday/Hills.jpg",
                                    home / "Music/Night/Three.mp3"};
    std::vector<std::string> evening{"/mobile/tsy/wmp/Night/Three.mp3"};
    ASSERT_TRUE(Arrived(Phone(), chosen)) << m_tsy.Output();
    ASSERT_EQ(PhonesList("Evening"), evening);
    std::string photoSync = m_tsy.Setting("PhotoLastSyncTime");
    std::string musicSync = m_tsy.Setting("MusicLastSyncTime");
    for (const std::string& time : {photoSync, musicSync})
    {
        ASSERT_TRUE(!time.empty() && time != "0.0") << time;
    }

    const stdfs::path list = home / "Music/Playlists/Evening.xspf";
    for (const Ending ending : {Ending::CloseMain, Ending::Session, Ending::Kill})
    {
        const std::string name = ending == Ending::CloseMain ? "Closed"
                                 : ending == Ending::Session ? "Ended"
                                                             : "Killed";
        SCOPED_TRACE(name);
        // Two songs put in the playlist, one of them on the phone already
        // though no sync put it there: after the music page's Refresh the
        // sync stops at its question.
        std::string text = Content(list).value_or("");
        for (const std::string& song : {name + "1", name + "2"})
        {
            stdfs::copy_file(home / "Music/Night/Three.mp3",
                             home / "Music/Night" / (song + ".mp3"));
            text.insert(text.find("  </trackList>"),
                        "    <track><location>../Night/" + song + ".mp3</location></track>\n");
            evening.push_back("/mobile/tsy/wmp/Night/" + song + ".mp3");
        }
        std::ofstream(list, std::ios::binary | std::ios::trunc) << text;
        const stdfs::path own = Phone() / "mobile/tsy/wmp/Night" / (name + "2.mp3");
        std::ofstream(own) << "the phone's own";
        chosen.push_back(home / "Music/Night" / (name + "1.mp3"));
        ASSERT_TRUE(m_person.Click(Text("Refresh"), kAnything)) << m_person.Report();
        ASSERT_TRUE(SyncNow(Containing("already on the phone"))) << m_person.Report();
        m_person.Shot("held-" + name);
        switch (ending)
        {
        case Ending::CloseMain:
        {
            const std::optional<Place> main = m_person.Find(kMainWindow);
            ASSERT_TRUE(main && m_person.CloseWindow(*main)) << m_person.Report();
            ASSERT_TRUE(m_tsy.EndsWithin(kEndOfProgram)) << m_person.Report() << m_tsy.Output();
            break;
        }
        case Ending::Session:
            ASSERT_TRUE(m_tsy.EndsWithTheSession(kEndOfProgram))
                << m_person.Report() << m_tsy.Output();
            break;
        case Ending::Kill:
            ASSERT_TRUE(m_tsy.Killed());
            break;
        }

        // Started again: every tick and "Last sync" as they were, nothing
        // of the person's taken off the phone by the start; a sync brings
        // what the person chose, the question answered by OK.
        ASSERT_TRUE(m_tsy.StartAgain());
        ASSERT_TRUE(Ready()) << m_person.Report() << m_tsy.Output();
        EXPECT_EQ(m_tsy.Setting("PhotoLastSyncTime"), photoSync);
        EXPECT_EQ(m_tsy.Setting("MusicLastSyncTime"), musicSync);
        ASSERT_TRUE(ShowPage("1")) << m_person.Report();
        EXPECT_TRUE(m_person.Find(Row("Holiday", true), 10s)) << m_person.Report();
        EXPECT_TRUE(Arrived(Phone(), {home / "Pictures/Holiday/Beach.jpg"}));
        m_person.Shot("after-" + name);
        ASSERT_TRUE(ShowPage("0")) << m_person.Report();
        EXPECT_TRUE(m_person.Find(Row("Evening", true), 10s)) << m_person.Report();
        ASSERT_TRUE(SyncNow()) << m_person.Report() << m_tsy.Output();
        EXPECT_TRUE(Arrived(Phone(), chosen)) << m_tsy.Output();
        EXPECT_EQ(PhonesList("Evening"), evening);
        // The question the program's end cut short replaced nothing: the
        // phone's own song stays; after a kill it is asked again (OK).
        EXPECT_EQ(Content(own) == "the phone's own", ending != Ending::Kill);
        photoSync = m_tsy.Setting("PhotoLastSyncTime");
        musicSync = m_tsy.Setting("MusicLastSyncTime");
    }

    // A photo deleted from the PC while the program runs, once the photo
    // folders' monitor watches its folder: the question names it and its
    // folder, and once answered it leaves the phone.
    ASSERT_TRUE(ShowPage("1")) << m_person.Report();
    ASSERT_TRUE(WaitUntil([&] { return m_tsy.Watches(home / "Pictures/Holiday"); }))
        << m_tsy.Output();
    stdfs::remove(home / "Pictures/Holiday/Hills.jpg");
    ASSERT_TRUE(m_person.Find(Text("1 photo"), 120s)) << m_person.Report();
    const Match named = Containing("/Pictures/Holiday/Hills.jpg from the phone");
    ASSERT_TRUE(SyncNow(named)) << m_person.Report();
    const std::optional<Place> question = m_person.Find(named);
    ASSERT_TRUE(question);
    EXPECT_NE(question->Field("text").find("no longer in the folder Holiday"), std::string::npos)
        << question->Field("text");
    m_person.Shot("removal-question");
    ASSERT_TRUE(m_person.ClickAway(In(question->window, Text("OK")))) << m_person.Report();
    ASSERT_TRUE(EndSync(m_person, m_places, m_main)) << m_person.Report();
    EXPECT_FALSE(stdfs::exists(Phone() / "Pictures/Holiday/Hills.jpg"));
    EXPECT_TRUE(stdfs::exists(Phone() / "Pictures/Holiday/Beach.jpg"));

    // The folder unticked: it leaves the phone, the playlist stays.
    ASSERT_TRUE(ShowPage("1") && Tick("Holiday", false)) << m_person.Report();
    ASSERT_TRUE(SyncNow()) << m_person.Report() << m_tsy.Output();
    EXPECT_FALSE(stdfs::exists(Phone() / "Pictures/Holiday/Beach.jpg"));
    EXPECT_EQ(PhonesList("Evening"), evening);
    const std::string shown = ShowHistory("history-removals");
    EXPECT_NE(shown.find("Removed /Pictures/Holiday/Beach.jpg from the phone: the folder Holiday "
                         "is no longer chosen"),
              std::string::npos)
        << shown;
    EXPECT_NE(History().find("Removed /Pictures/Holiday/Hills.jpg from the phone: it was "
                             "deleted from this computer"),
              std::string::npos)
        << History();
}

TEST_P(PersonsMediaKept, APlaylistEditedOnThePcAndASongDeletedWhileItRunsAreFollowed)
{
    ASSERT_TRUE(Ready()) << m_person.Report() << m_tsy.Output();
    const stdfs::path home = m_tsy.Home();
    ASSERT_TRUE(ShowPage("0") && Tick("Road Trip", true)) << m_person.Report();
    ASSERT_TRUE(SyncNow()) << m_person.Report() << m_tsy.Output();
    const std::string one = "/mobile/tsy/wmp/Road/One.mp3";
    const std::string two = "/mobile/tsy/wmp/Road/Two.mp3";
    const std::string three = "/mobile/tsy/wmp/Night/Three.mp3";
    ASSERT_EQ(PhonesList("Road Trip"), (std::vector<std::string>{one, two}));

    // The playlist's file edited in the player's own way (Three put in
    // first, Two taken out), then the music page's Refresh and Sync: the
    // phone's list is the PC's, in its order, and Two, which no synced
    // playlist holds now, leaves the phone.
    const stdfs::path list = home / "Music/Playlists/Road Trip.xspf";
    std::string text = Content(list).value_or("");
    const std::size_t first = text.find("../Road/One.mp3");
    const std::size_t second = text.find("../Road/Two.mp3");
    ASSERT_TRUE(first != std::string::npos && second != std::string::npos) << text;
    text.replace(second, 15, "../Road/One.mp3");
    text.replace(first, 15, "../Night/Three.mp3");
    std::ofstream(list, std::ios::binary | std::ios::trunc) << text;
    ASSERT_TRUE(m_person.Click(Text("Refresh"), kAnything)) << m_person.Report();
    ASSERT_TRUE(SyncNow()) << m_person.Report() << m_tsy.Output();
    EXPECT_EQ(PhonesList("Road Trip"), (std::vector<std::string>{three, one}));
    EXPECT_FALSE(stdfs::exists(Phone() / "mobile/tsy/wmp/Road/Two.mp3"));
    EXPECT_TRUE(stdfs::exists(home / "Music/Road/Two.mp3")) << "the PC keeps it";

    // A song deleted from the PC while the program runs: it leaves the
    // phone and its list there, and the last sync moves on.
    const std::string before = m_tsy.Setting("MusicLastSyncTime");
    stdfs::remove(home / "Music/Road/One.mp3");
    ASSERT_TRUE(SyncNow()) << m_person.Report() << m_tsy.Output();
    EXPECT_EQ(PhonesList("Road Trip"), std::vector<std::string>{three});
    EXPECT_FALSE(stdfs::exists(Phone() / "mobile/tsy/wmp/Road/One.mp3"));
    EXPECT_GT(std::stod(m_tsy.Setting("MusicLastSyncTime")), std::stod(before));
    const std::string shown = ShowHistory("history-playlist");
    EXPECT_NE(shown.find("Removed " + one + " from the phone: it was deleted from this computer"),
              std::string::npos)
        << shown;
    EXPECT_NE(History().find("Removed " + two +
                             " from the phone: it is no longer in the playlist Road Trip on this "
                             "computer"),
              std::string::npos)
        << History();
    m_person.Shot("playlist-followed");

    // Edited while the program is not running (Two put back behind
    // Three): the sync after the next start follows it.
    ASSERT_TRUE(m_tsy.EndsWithTheSession(kEndOfProgram)) << m_person.Report() << m_tsy.Output();
    text = Content(list).value_or("");
    const std::size_t gone = text.find("../Road/One.mp3");
    ASSERT_NE(gone, std::string::npos) << text;
    text.replace(gone, 15, "../Road/Two.mp3");
    std::ofstream(list, std::ios::binary | std::ios::trunc) << text;
    ASSERT_TRUE(m_tsy.StartAgain());
    ASSERT_TRUE(Ready()) << m_person.Report() << m_tsy.Output();
    ASSERT_TRUE(ShowPage("0")) << m_person.Report();
    ASSERT_TRUE(SyncNow()) << m_person.Report() << m_tsy.Output();
    EXPECT_EQ(PhonesList("Road Trip"), (std::vector<std::string>{three, two}));
    EXPECT_TRUE(stdfs::exists(Phone() / "mobile/tsy/wmp/Road/Two.mp3"));
}

TEST_P(PersonsMediaKept, WhatChangedOnThePcWhileTheProgramWasClosedIsFollowedAtTheStart)
{
    ASSERT_TRUE(Ready()) << m_person.Report() << m_tsy.Output();
    const stdfs::path home = m_tsy.Home();
    ASSERT_TRUE(ShowPage("1") && Tick("Holiday", true)) << m_person.Report();
    ASSERT_TRUE(m_person.Find(Text("2 photos"), 10s)) << m_person.Report();
    ASSERT_TRUE(ShowPage("0") && Tick("Road Trip", true)) << m_person.Report();
    ASSERT_TRUE(SyncNow()) << m_person.Report() << m_tsy.Output();
    const std::vector<std::string> songs{"/mobile/tsy/wmp/Road/One.mp3",
                                         "/mobile/tsy/wmp/Road/Two.mp3"};
    ASSERT_EQ(PhonesList("Road Trip"), songs);

    // While the program is closed: a photo put in the ticked folder, and
    // the playlist renamed in the player's way (its file and its title).
    ASSERT_TRUE(m_tsy.EndsWithTheSession(kEndOfProgram)) << m_person.Report() << m_tsy.Output();
    const stdfs::path added = home / "Pictures/Holiday/Harbour.jpg";
    stdfs::copy_file(home / "Pictures/Holiday/Beach.jpg", added);
    std::ofstream(added, std::ios::binary | std::ios::app) << "a photo of its own";
    const stdfs::path playlists = home / "Music/Playlists";
    stdfs::rename(playlists / "Road Trip.xspf", playlists / "Highway.xspf");
    std::string text = Content(playlists / "Highway.xspf").value_or("");
    const std::size_t title = text.find("<title>Road Trip</title>");
    ASSERT_NE(title, std::string::npos) << text;
    text.replace(title, 24, "<title>Highway</title>");
    std::ofstream(playlists / "Highway.xspf", std::ios::binary | std::ios::trunc) << text;

    // Started again: the folder counts the new photo, the renamed playlist
    // is still chosen, and a sync copies the photo and follows the name.
    ASSERT_TRUE(m_tsy.StartAgain());
    ASSERT_TRUE(Ready()) << m_person.Report() << m_tsy.Output();
    ASSERT_TRUE(ShowPage("1")) << m_person.Report();
    EXPECT_TRUE(m_person.Find(Text("3 photos"), 30s)) << m_person.Report();
    ASSERT_TRUE(ShowPage("0")) << m_person.Report();
    EXPECT_TRUE(m_person.Find(Row("Highway", true), 10s)) << m_person.Report();
    m_person.Shot("renamed-playlist");
    ASSERT_TRUE(SyncNow()) << m_person.Report() << m_tsy.Output();
    EXPECT_TRUE(Arrived(Phone(), {added})) << m_tsy.Output();
    EXPECT_EQ(PhonesList("Highway"), songs);
    EXPECT_FALSE(stdfs::exists(Phone() / "mobile/tsy/wmp/Road Trip.pls"));
    for (const std::string& song : songs)
    {
        EXPECT_TRUE(stdfs::exists(Phone() / song.substr(1))) << song;
    }
    EXPECT_EQ(History().find("no longer chosen"), std::string::npos) << History();
    EXPECT_NE(History().find("Renamed the playlist Road Trip on the phone to Highway"),
              std::string::npos)
        << History();

    // The choice is kept under its new name. Renamed again and a song
    // taken out: the program cannot tell the new list for the old one, so
    // the phone's list stays as it is, and the history says why.
    ASSERT_TRUE(m_tsy.EndsWithTheSession(kEndOfProgram)) << m_person.Report() << m_tsy.Output();
    stdfs::rename(playlists / "Highway.xspf", playlists / "Weekend.xspf");
    text = Content(playlists / "Weekend.xspf").value_or("");
    const std::size_t renamed = text.find("<title>Highway</title>");
    const std::size_t two = text.find("    <track><location>../Road/Two.mp3</location></track>\n");
    ASSERT_TRUE(renamed != std::string::npos && two != std::string::npos) << text;
    text.erase(two, 56);
    text.replace(renamed, 22, "<title>Weekend</title>");
    std::ofstream(playlists / "Weekend.xspf", std::ios::binary | std::ios::trunc) << text;
    ASSERT_TRUE(m_tsy.StartAgain());
    ASSERT_TRUE(Ready()) << m_person.Report() << m_tsy.Output();
    ASSERT_TRUE(ShowPage("0")) << m_person.Report();
    EXPECT_TRUE(m_person.Find(Row("Weekend", false), 10s)) << m_person.Report();
    ASSERT_TRUE(SyncNow()) << m_person.Report() << m_tsy.Output();
    EXPECT_EQ(PhonesList("Highway"), songs);
    for (const std::string& song : songs)
    {
        EXPECT_TRUE(stdfs::exists(Phone() / song.substr(1))) << song;
    }
    EXPECT_NE(History().find("Kept the playlist Highway on the phone: this computer has no "
                             "playlist of that name now, and it cannot tell which of Weekend it "
                             "became"),
              std::string::npos)
        << History();
    EXPECT_EQ(History().find("Removed"), std::string::npos) << History();
}

// How the PIM store's file is found at a start.
struct Loss
{
    const char* name;
    void (*make)(const stdfs::path& file);
    const char* told;
    bool setAside;
};

TEST_P(PersonsMediaKept, ADamagedOrLostDatabaseLetsTheProgramStartAndThePersonIsTold)
{
    ASSERT_TRUE(Ready()) << m_person.Report() << m_tsy.Output();
    ASSERT_TRUE(ShowPage("1") && Tick("Holiday", true)) << m_person.Report();
    ASSERT_TRUE(SyncNow()) << m_person.Report() << m_tsy.Output();
    const stdfs::path database = m_tsy.DataFolder() / "Database";
    const Loss losses[] = {
        {"written over",
         [](const stdfs::path& file)
         {
             std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
             out.seekp(static_cast<std::streamoff>(stdfs::file_size(file) / 2));
             out << std::string(8192, '\xff');
         },
         "was damaged. It was set aside as", true},
        {"cut short",
         [](const stdfs::path& file) { stdfs::resize_file(file, stdfs::file_size(file) / 3); },
         "was damaged. It was set aside as", true},
        {"deleted", [](const stdfs::path& file) { stdfs::remove(file); }, "was missing", false},
        {"emptied", [](const stdfs::path& file) { stdfs::resize_file(file, 0); }, "was empty",
         false},
    };
    for (const Loss& loss : losses)
    {
        SCOPED_TRACE(loss.name);
        ASSERT_TRUE(m_tsy.EndsWithTheSession(kEndOfProgram)) << m_person.Report() << m_tsy.Output();
        const auto setAside = [&]
        {
            std::set<stdfs::path> files;
            for (const auto& entry : stdfs::directory_iterator(database))
            {
                const std::string name = entry.path().filename().string();
                if (name.starts_with("pim.db.damaged-") && !name.ends_with("-wal") &&
                    !name.ends_with("-shm") && !name.ends_with("-journal"))
                {
                    files.insert(entry.path());
                }
            }
            return files;
        };
        const std::set<stdfs::path> before = setAside();
        loss.make(database / "pim.db");
        const std::string damaged = Content(database / "pim.db").value_or("");
        ASSERT_TRUE(m_tsy.StartAgain());
        const std::optional<Place> told = m_person.Find(Containing(loss.told), 60s);
        ASSERT_TRUE(told) << m_person.Report() << m_tsy.Output();
        EXPECT_NE(told->Field("text").find("Choose them again"), std::string::npos)
            << told->Field("text");
        m_person.Shot(std::string("told-") + loss.name);
        ASSERT_TRUE(m_person.ClickAway(In(told->window, Text("OK")))) << m_person.Report();
        ASSERT_TRUE(Ready()) << m_person.Report() << m_tsy.Output();
        // What was set aside keeps its bytes, under the name the person read.
        std::vector<stdfs::path> aside;
        std::ranges::set_difference(setAside(), before, std::back_inserter(aside));
        if (loss.setAside)
        {
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_EQ(Content(aside[0]), damaged);
            EXPECT_NE(told->Field("text").find(aside[0].filename().string()), std::string::npos)
                << told->Field("text");
        }
        else
        {
            EXPECT_TRUE(aside.empty());
        }
        // What the person chose went with the file.
        ASSERT_TRUE(ShowPage("1")) << m_person.Report();
        EXPECT_TRUE(m_person.Find(Row("Holiday", false), 10s)) << m_person.Report();
    }
    // The program works on its new file: a choice is made and kept.
    ASSERT_TRUE(Tick("Holiday", true)) << m_person.Report();
    ASSERT_TRUE(SyncNow()) << m_person.Report() << m_tsy.Output();
    ASSERT_TRUE(m_tsy.EndsWithTheSession(kEndOfProgram)) << m_person.Report() << m_tsy.Output();
    ASSERT_TRUE(m_tsy.StartAgain());
    ASSERT_TRUE(Ready()) << m_person.Report() << m_tsy.Output();
    ASSERT_TRUE(ShowPage("1")) << m_person.Report();
    EXPECT_TRUE(m_person.Find(Row("Holiday", true), 10s)) << m_person.Report();
    EXPECT_FALSE(m_person.Find(Containing("pim.db"), 0ms)) << "nothing lost, nothing said";
}

INSTANTIATE_TEST_SUITE_P(Bare, PersonsMediaKept, ::testing::Values(XSession::Manager::None));
INSTANTIATE_TEST_SUITE_P(Openbox, PersonsMediaKept, ::testing::Values(XSession::Manager::Openbox));
} // namespace
