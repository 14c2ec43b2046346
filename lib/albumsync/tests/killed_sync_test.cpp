// A sync killed (SIGKILL) at some moment of its traverse or of its copies,
// then run again, loses no file and doubles no row: in the end every file
// is on both sides once, and the album tables hold one row per file. Each
// sync is this test binary started again to run only
// TidewellKilledSync.SyncsInItsFolder, on the phone as a mass-storage drive
// (its files outlive the process).

#include "lib/albumsync/tests/sync_driver.h"
#include "testing/media/playable_song.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <random>
#include <string_view>
#include <thread>

namespace tidewell_test
{
namespace
{
// Names the folder of the sync; only the child syncs has it.
constexpr char kFolderVariable[] = "TIDEWELL_KILLED_SYNC";
constexpr int kPcAlbums = 3;
constexpr int kTracks = 15;
constexpr int kPhoneTracks = 10;

std::vector<std::u16string> AlbumNames()
{
    std::vector<std::u16string> names;
    for (int album = 0; album < kPcAlbums; ++album)
    {
        names.push_back(u"A" + platform::base::Utf8ToUtf16(std::to_string(album)));
    }
    names.push_back(u"P"); // the phone's album
    return names;
}

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The child: one sync both ways of every album, its steps told on a line each.
TEST(TidewellKilledSync, SyncsInItsFolder)
{
    const char* folder = std::getenv(kFolderVariable);
    if (folder == nullptr)
    {
        GTEST_SKIP() << "the sync that TidewellKilledSync.LosesNoFileAndDoublesNoRow starts";
    }
    corvana::testing::ScopedRoot root;
    CSyncDriver driver;
    driver.m_phoneKind = PhoneKind::MassStorage;
    ASSERT_EQ(driver.Open(folder), "");
    RunOptions options = NoWait();
    options.adjust = [](AlbumSyncAlbumRequest& request) { request.bImportFile = 1; };
    options.onEvent = [copied = false](const Event& event) mutable
    {
        if (event.code == DA_EVENT_TIDEWELL_STARTTRANSFER)
        {
            Say("transferring");
        }
        // The first copied file's rows are in a batch not committed yet.
        if (event.code == DA_EVENT_TIDEWELL_PROGRESS && !event.source.empty() && !copied)
        {
            copied = true;
            Say("copied");
        }
    };
    CSyncDriver::Sync sync = driver.Run(kToDevice, AlbumNames(), options);
    Say("prepared");
    ASSERT_TRUE(sync.recorder->WaitFor(DA_EVENT_TIDEWELL_COMPLETED, 1, std::chrono::minutes(3)));
    Say("start " + std::to_string(sync.recorder->StartResult()));
}

// Every file below a folder with its content, by its path below it.
std::map<std::string, std::string> FilesBelow(const stdfs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : stdfs::recursive_directory_iterator(folder))
    {
        if (entry.is_regular_file())
        {
            files[stdfs::relative(entry.path(), folder).string()] = CSyncDriver::Read(entry.path());
        }
    }
    return files;
}

class CChildSync
{
public:
    // A killed child never removes its own root: it makes it below this
    // test's, which goes with this test.
    explicit CChildSync(const stdfs::path& folder)
    {
        const stdfs::path temporary = folder.parent_path() / "child-tmp";
        stdfs::create_directories(temporary);
        m_child.emplace(
            std::vector<std::string>{stdfs::read_symlink("/proc/self/exe").string(),
                                     "--gtest_filter=TidewellKilledSync.SyncsInItsFolder"},
            std::vector<std::string>{std::string(kFolderVariable) + "=" + folder.string(),
                                     "TMPDIR=" + temporary.string()});
    }
    // The line that begins with `word`; nullopt when the child ended first.
    std::optional<std::string> Await(const std::string& word)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (std::chrono::steady_clock::now() < deadline)
        {
            const std::optional<std::string> line = m_child->ReadLine(std::chrono::seconds(60));
            if (!line)
            {
                return std::nullopt;
            }
            if (line->starts_with(word))
            {
                return line;
            }
        }
        return std::nullopt;
    }
    void Kill()
    {
        m_child->Signal(SIGKILL);
        m_child->Wait(std::chrono::seconds(60));
    }
    std::optional<int> Wait() { return m_child->Wait(std::chrono::minutes(3)); }

private:
    std::optional<corvana::testing::SpawnedProgram> m_child;
};

TEST(TidewellKilledSync, LosesNoFileAndDoublesNoRow)
{
    corvana::testing::ScopedRoot root;
    const stdfs::path folder = root.Root() / "sync";
    std::map<std::string, std::string> pc;
    for (int album = 0; album < kPcAlbums; ++album)
    {
        for (int track = 0; track < kTracks; ++track)
        {
            const std::string name =
                "A" + std::to_string(album) + "/t" + std::to_string(track) + ".mp3";
            pc[name] = "pc " + name + std::string(4096, 'x');
        }
    }
    std::map<std::string, std::string> phone;
    for (int track = 0; track < kPhoneTracks; ++track)
    {
        const std::string name = "P/p" + std::to_string(track) + ".mp3";
        phone[name] = "phone " + name;
    }
    stdfs::path phoneMusic;
    {
        CDevicePhone device;
        ASSERT_EQ(device.Open(PhoneKind::MassStorage, folder), "");
        phoneMusic = device.MusicFolder();
        for (const auto& [name, content] : phone)
        {
            // Songs, as the transfer takes only what a media reader does.
            ASSERT_TRUE(device.Write(name, corvana::testing::PlayableSong(content)));
        }
        for (int album = 0; album < kPcAlbums; ++album)
        {
            stdfs::create_directories(phoneMusic / ("A" + std::to_string(album)));
        }
    }
    for (const auto& [name, content] : pc)
    {
        CSyncDriver::Make(folder / "Music" / name, content);
    }
    stdfs::create_directories(folder / "Music" / "P");

    // Killed while it traverses or plans, then while it copies, a little
    // later into it each time; last just after its first copy, whose rows
    // are not committed yet.
    std::mt19937 random(std::random_device{}());
    constexpr int kKills = 5;
    for (int kill = 0; kill < kKills; ++kill)
    {
        const char* step = kill == kKills - 1 ? "copied"
                           : kill % 2 == 0    ? "prepared"
                                              : "transferring";
        if (step != std::string_view("prepared"))
        {
            // An earlier child may have copied everything before its kill:
            // a new track leaves this one a copy to be killed during or after.
            const std::string name = "A0/late" + std::to_string(kill) + ".mp3";
            pc[name] = "pc " + name + std::string(4096, 'y');
            CSyncDriver::Make(folder / "Music" / name, pc[name]);
        }
        CChildSync child(folder);
        if (!child.Await(step))
        {
            ADD_FAILURE() << "the sync ended before it was " << step << ", kill " << kill;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(
            std::uniform_int_distribution<int>(0, 30 + 40 * kill)(random)));
        child.Kill();
    }
    {
        CChildSync child(folder);
        const std::optional<std::string> start = child.Await("start");
        ASSERT_TRUE(start) << "the sync after the kills does not complete";
        EXPECT_EQ(child.Wait(), 0);
    }
    {
        CChildSync child(folder);
        EXPECT_EQ(child.Await("start"), "start " + std::to_string(DAERR_TIDEWELL_NOTRANSFER))
            << "everything was synced";
        EXPECT_EQ(child.Wait(), 0);
    }

    std::map<std::string, std::string> everything = pc;
    everything.insert(phone.begin(), phone.end());
    EXPECT_EQ(FilesBelow(folder / "Music"), everything);
    EXPECT_EQ(FilesBelow(phoneMusic), everything);
    const auto sqlite = [&](const std::string& sql)
    {
        return corvana::testing::RunForOutput(
                   {CORVANA_SQLITE3_TOOL, "-batch", (folder / "Database" / "pim.db").string()},
                   corvana::testing::ProgramInput::Text(sql + "\n",
                                                        corvana::testing::ProgramErrors::kMerged))
            .output;
    };
    EXPECT_EQ(sqlite("select count(*), sum(SyncingFlag) from tFile;"),
              std::to_string(everything.size()) + "|" + std::to_string(everything.size()) + "\n");
    EXPECT_EQ(sqlite("select count(*) from (select AlbumID, NameOnPc from tFile "
                     "group by AlbumID, NameOnPc having count(*) > 1);"),
              "0\n");
    EXPECT_EQ(sqlite("select count(*), count(distinct PathOnPc) from tAlbum where Type = 1;"),
              "4|4\n");
    EXPECT_EQ(sqlite("PRAGMA integrity_check;"), "ok\n");
}
} // namespace
} // namespace tidewell_test
