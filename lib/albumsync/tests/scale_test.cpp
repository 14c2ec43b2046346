// A library of more than 50,000 files: one PC folder album of tiny files
// synced to the simulated mass-storage phone through the engine's exports,
// with every copy answered. Every file gets its row and its copy, and a
// second traverse plans nothing.

#include "lib/albumsync/tests/tidewell_fixture.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

namespace tidewell_test
{
namespace
{
constexpr std::int32_t kToDevice = 9;
constexpr int kDiscs = 50;
constexpr int kTracksPerDisc = 1001;

// "Disc 07/Track 0042": sorted as SQLite sorts the rows' names.
std::string TrackName(int disc, int track)
{
    char name[32];
    std::snprintf(name, sizeof name, "Disc %02d/Track %04d", disc, track);
    return name;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The sync's end, however long a sanitized build of 50,000 copies takes.
bool Completed(CSyncRecorder& recorder)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(30);
    while (!recorder.WaitFor(DA_EVENT_TIDEWELL_COMPLETED))
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
    }
    return true;
}

using TidewellScaleTest = TidewellTest;

TEST_F(TidewellScaleTest, EveryFileOfALargeAlbumGetsItsRowAndItsCopyOnce)
{
    std::string expected;
    for (int disc = 0; disc < kDiscs; ++disc)
    {
        for (int track = 0; track < kTracksPerDisc; ++track)
        {
            const std::string name = TrackName(disc, track);
            Make(m_music / "Big" / (name + ".mp3"), "x");
            expected += Lower(name) + "|1|1\n";
        }
    }

    Sync first = Run(kToDevice, {u"Big"}, NoWait());
    ASSERT_TRUE(Completed(*first.recorder));
    EXPECT_EQ(first.recorder->StartResult(), 0);
    EXPECT_EQ(Report(first.handle, 1).alCount[enumAlbumSyncReport_CopiedToDevice],
              kDiscs * kTracksPerDisc);
    Destroy(first);
    EXPECT_EQ(Sqlite("select NameOnPc, SyncingFlag, ObjectIDOnDevice != '' from tFile "
                     "order by NameOnPc;"),
              expected);
    std::size_t copies = 0;
    for (const auto& entry : stdfs::recursive_directory_iterator(m_phone / "Big"))
    {
        copies += entry.is_regular_file() && Read(entry.path()) == "x";
    }
    EXPECT_EQ(copies, static_cast<std::size_t>(kDiscs * kTracksPerDisc));

    Sync second = Run(kToDevice, {u"Big"}, NoWait());
    ASSERT_TRUE(Completed(*second.recorder));
    EXPECT_EQ(second.recorder->StartResult(), DAERR_TIDEWELL_NOTRANSFER);
    const std::vector<std::int32_t> codes = second.recorder->EngineCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), DA_EVENT_TIDEWELL_STARTTRANSFER), 0);
    Destroy(second);
}
} // namespace
} // namespace tidewell_test
