// TSY started by scripts/run on an X server of the test's own
// against the simulated phone: the question of the phone's two volumes
// answered, the main window shows the phone by name and the PC's and the
// phone's media on each page (the phone's podcasts by their tags, the PC's
// address book and its groups), a tick survives a reload from the menu, a
// photo added to the PC's pictures is taken in by the folder monitor's
// page refresh, which starts the photo and music sync asked for meanwhile
// from the Sync command, the page is filled again, the phone ejected from
// the menu (the device-disconnected window) and plugged in again,
// screenshots of each page are kept in the build tree, a second start
// raises the minimised window and ends at once, and SIGTERM, as a logout
// sends it, closes the window keeping what was ticked just before; nothing
// is written to standard error on the way.

#include "testing/child_process.h"
#include "testing/scoped_root.h"
#include "testing/xvfb_server.h"

#include <QColor>
#include <QImage>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace
{
namespace stdfs = std::filesystem;

TEST(ProgramOnADisplay, ShowsThePhoneSyncsAndIsRaisedByASecondStart)
{
    corvana::testing::ScopedRoot root;
    const corvana::testing::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.Running());
    const stdfs::path run = root.Root() / "run";
    const std::string shots = std::string(CORVANA_TEST_OUTPUT) + "/tsy-";
    stdfs::remove(shots + "waiting");
    const std::string build = CORVANA_BUILD_DIR_PATH;
    // Run as a user runs it: without the debug output the tests turn on,
    // its standard error kept apart.
    const stdfs::path errors = root.Root() / "tsy-errors.txt";
    auto first = std::async(
        std::launch::async,
        [&]
        {
            return corvana::testing::RunForOutput(xvfb.Command(
                {"QT_QPA_PLATFORM=xcb",
                 // Qt's fontconfig keeps its caches to the end.
                 "ASAN_OPTIONS=detect_leaks=0", "CORVANA_BUILD_DIR=" + build,
                 "CORVANA_RUN_ROOT=" + run.string(),
                 // Ended at last as a logout ends it.
                 "TSY_SCRIPT_END_BY_SIGNAL=1"},
                {"/bin/sh", "-c",
                 "unset CORVANA_DEBUG_OUTPUT; exec \"$@\" 2>'" + errors.string() + "'", "sh",
                 std::string(CORVANA_SOURCE_DIR) + "/scripts/run", "--script", shots},
                std::chrono::seconds(400)));
        });
    // The window waits for a second start once it has synced.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(380);
    while (!stdfs::exists(shots + "waiting") && std::chrono::steady_clock::now() < deadline &&
           first.wait_for(std::chrono::milliseconds(500)) != std::future_status::ready)
    {
    }
    int second = -1;
    if (stdfs::exists(shots + "waiting"))
    {
        second = corvana::testing::RunProgram(
            {"/usr/bin/env", "CORVANA_ROOT=" + run.string(), "HOME=" + (run / "home").string(),
             "XDG_RUNTIME_DIR=" + (run / "runtime").string(), "QT_QPA_PLATFORM=offscreen",
             "ASAN_OPTIONS=detect_leaks=0", build + "/bin/TSY"});
    }
    const corvana::testing::ProgramOutput result = first.get();
    const std::string& out = result.output;
    EXPECT_TRUE(result.Succeeded()) << out;
    EXPECT_EQ(second, 0) << out;
    // No debug chatter: standard error stays for what a user must see.
    std::ifstream errorStream(errors);
    const std::string errorText{std::istreambuf_iterator<char>(errorStream), {}};
    EXPECT_EQ(errorText, "");
    EXPECT_NE(out.find("phone RW512"), std::string::npos) << out;
    // The first connection asks which of the phone's volumes to use: the
    // memory card chosen, the pages are of it; the menu takes it back.
    EXPECT_NE(out.find("storage question shown"), std::string::npos) << out;
    EXPECT_NE(out.find("storage card 2 menu card 1"), std::string::npos) << out;
    EXPECT_NE(out.find("storage internal 1 menu internal 1"), std::string::npos) << out;
    // The phone is found through the facade's connection events and switched
    // to its mode each time it is plugged in (the facade logs each switch).
    std::string log;
    for (const auto& entry : stdfs::recursive_directory_iterator(run))
    {
        if (entry.path().filename() == "DeviceAccess.log")
        {
            std::ifstream in(entry.path());
            log.assign(std::istreambuf_iterator<char>(in), {});
        }
    }
    int switches = 0;
    for (auto at = log.find("ModeSwitch called by app"); at != std::string::npos;
         at = log.find("ModeSwitch called by app", at + 1))
    {
        ++switches;
    }
    EXPECT_EQ(switches, 2) << log;
    // The phone's services answer the suite's clients: the companion app
    // (recent enough for a contacts sync), the fitness agent (its state read) and the portal.
    EXPECT_NE(out.find("services answer app 1 agent 1 portal 200"), std::string::npos) << out;
    // The pages list the PC's and the phone's media.
    EXPECT_NE(out.find("pc Holiday"), std::string::npos) << out;
    EXPECT_NE(out.find("phone Camera"), std::string::npos) << out;
    EXPECT_NE(out.find("pc Test.mp4"), std::string::npos) << out;
    EXPECT_NE(out.find("pc Music folder"), std::string::npos) << out;
    // A new profile follows the media player found on the PC: its playlists
    // are offered on the music page.
    EXPECT_NE(out.find("shown page 0 pc 4"), std::string::npos) << out;
    EXPECT_NE(out.find("list rows 4 shown 1"), std::string::npos) << out;
    EXPECT_NE(out.find("pc Road Trip"), std::string::npos) << out;
    EXPECT_NE(out.find("pc Evening"), std::string::npos) << out;
    // The phone's podcasts, and the PC's address book with its group.
    EXPECT_NE(out.find("shown page 3"), std::string::npos) << out;
    // Named by the album and titles in the tags of the phone's files.
    EXPECT_NE(out.find("phone Harbour Talk (2 episodes)"), std::string::npos) << out;
    EXPECT_NE(out.find("phone       Tides"), std::string::npos) << out;
    EXPECT_NE(out.find("phone       Gulls"), std::string::npos) << out;
    EXPECT_NE(out.find("shown page 4"), std::string::npos) << out;
    EXPECT_NE(out.find("pc vCard folder (2 contacts)"), std::string::npos) << out;
    EXPECT_NE(out.find("pc Family"), std::string::npos) << out;
    // A new profile takes the music and the photos in, so Sync is there at
    // once; the reload from the menu keeps what was ticked and included.
    EXPECT_NE(out.find("sync enabled 1 history 0"), std::string::npos) << out;
    // The photo page: its master check, its chosen folders and a ticked one.
    EXPECT_NE(out.find("ticked 1 list shown 1 sync enabled 1"), std::string::npos) << out;
    EXPECT_NE(out.find("reloaded, tick kept 1 include kept 1"), std::string::npos) << out;
    // The music page: a playlist of the player's chosen.
    EXPECT_NE(out.find("music ticked 1 list shown 1 included 1"), std::string::npos) << out;
    EXPECT_NE(out.find("reloaded, music tick kept 1"), std::string::npos) << out;
    // The navigation list has a row per page; the podcasts of iTunes are
    // not there to show, which the page says in a box.
    EXPECT_NE(out.find("rows 5 tab shown 1 covered 0 included 1 last sync None"), std::string::npos)
        << out;
    EXPECT_NE(out.find("page message shown at step 13"), std::string::npos) << out;
    // A folder of photos added while the program runs: the Sync command
    // waits for the change, whose page refresh shows the folder and then
    // starts the sync.
    EXPECT_NE(out.find("photo added 1"), std::string::npos) << out;
    EXPECT_NE(out.find("sync waits for the folder changes 1"), std::string::npos) << out;
    const std::size_t refreshed = out.find("refreshed page 1");
    const std::size_t sunsets = out.find("pc Sunsets");
    EXPECT_NE(refreshed, std::string::npos) << out;
    EXPECT_NE(sunsets, std::string::npos) << out;
    EXPECT_GT(sunsets, refreshed) << out;
    // The sync from the Sync command put the ticked photo album on the phone.
    EXPECT_NE(out.find("sync started 1"), std::string::npos) << out;
    EXPECT_NE(out.find("sync result 0"), std::string::npos) << out;
    EXPECT_NE(out.find("on the phone Pictures/Holiday/Beach.jpg"), std::string::npos) << out;
    // And the songs of the ticked playlist, only those, below the phone's
    // folder of the player by their folder in the music folder.
    EXPECT_NE(out.find("song on the phone tsy/wmp/Road/One.mp3"), std::string::npos) << out;
    EXPECT_NE(out.find("song on the phone tsy/wmp/Road/Two.mp3"), std::string::npos) << out;
    EXPECT_EQ(out.find("Three.mp3"), std::string::npos) << out;
    // The sync left a history: its command is there to pick.
    EXPECT_NE(out.find("history 1"), std::string::npos) << out;
    // Ejected from the menu: the device-disconnected window; plugged in again: the pages.
    EXPECT_NE(out.find("ejected"), std::string::npos) << out;
    EXPECT_NE(out.find("disconnected window shown, pages empty"), std::string::npos) << out;
    EXPECT_NE(out.find("back phone RW512"), std::string::npos) << out;
    // The main menu opened below its button; the ringtone editor from its command.
    EXPECT_NE(out.find("main menu open"), std::string::npos) << out;
    EXPECT_NE(out.find("ringtone editor open"), std::string::npos) << out;
    EXPECT_NE(out.find("ringtone editor closed"), std::string::npos) << out;
    // Minimised from its caption's command, restored by the second start.
    EXPECT_NE(out.find("minimised 1"), std::string::npos) << out;
    EXPECT_NE(out.find("raised, minimised 0"), std::string::npos) << out;
    // SIGTERM closed the main window as a close by hand does: the playlist
    // ticked just before is in the PIM store, beside the one synced.
    EXPECT_NE(out.find("ticked before the end 1"), std::string::npos) << out;
    EXPECT_NE(out.find("ending by SIGTERM"), std::string::npos) << out;
    std::string albums;
    for (const auto& entry : stdfs::recursive_directory_iterator(run))
    {
        if (entry.path().filename() == "pim.db")
        {
            albums = corvana::testing::RunForOutput({CORVANA_SQLITE3_TOOL, "-batch",
                                                     entry.path().string(),
                                                     "SELECT SyncAlbumName FROM tSyncAlbum;"})
                         .output;
        }
    }
    EXPECT_NE(albums.find("Evening"), std::string::npos) << albums;
    EXPECT_NE(albums.find("Road Trip"), std::string::npos) << albums;
    for (const char* shot : {"storage-question.png", "main-0.png", "main-1.png", "main-2.png",
                             "main-3.png", "main-4.png", "sync-window.png", "main-synced.png",
                             "main-disconnected.png", "main-menu.png", "ringtone.png"})
    {
        // The window is on the screen: the display's centre is not its black.
        const QImage screen(QString::fromStdString(shots + shot));
        ASSERT_FALSE(screen.isNull()) << shot;
        EXPECT_EQ(screen.size(), QSize(1024, 768)) << shot;
        EXPECT_NE(screen.pixelColor(512, 384), QColor(Qt::black)) << shot;
    }
    // The check boxes and labels on a page's white, and a message box's
    // message, lie on white, not on boxes of grey: beside their texts, from
    // the main window's corner.
    const struct
    {
        const char* shot;
        int x;
        int y;
    } besideTexts[] = {{"storage-question.png", 475, 253}, // below its message
                       {"main-0.png", 450, 78},            // "Sync music to the phone"
                       {"main-1.png", 615, 61},            // "Sync photos to the phone"
                       {"main-4.png", 445, 61},            // "Address book:"
                       {"main-4.png", 445, 96}};           // "When both change:"
    for (const auto& beside : besideTexts)
    {
        const QImage screen(QString::fromStdString(shots + beside.shot));
        ASSERT_FALSE(screen.isNull()) << beside.shot;
        int left = 0;
        int top = 0;
        while (left < 512 && screen.pixelColor(left, 384) == QColor(Qt::black))
        {
            ++left;
        }
        while (top < 384 && screen.pixelColor(512, top) == QColor(Qt::black))
        {
            ++top;
        }
        EXPECT_EQ(screen.pixelColor(left + beside.x, top + beside.y), QColor(Qt::white))
            << beside.shot << " " << beside.x << "," << beside.y;
    }
}
} // namespace
