// A library of more than 50,000 files: one PC folder album of tiny files
// through the engine's exports, the phone's album empty. An import plans
// over every file's record and finds nothing to copy; every file gets its
// row, which needs the record arrays past their old capacity. (The copies
// themselves are the small tests' subject: 50,000 of them take minutes
// under the sanitizers.)

#include "lib/albumsync/tests/tidewell_fixture.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

namespace tidewell_test
{
namespace
{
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

using TidewellScaleTest = TidewellTest;

TEST_F(TidewellScaleTest, EveryFileOfALargeAlbumGetsItsRow)
{
    std::string expected;
    for (int disc = 0; disc < kDiscs; ++disc)
    {
        for (int track = 0; track < kTracksPerDisc; ++track)
        {
            const std::string name = TrackName(disc, track);
            Make(m_music / "Big" / (name + ".mp3"), "x");
            expected += Lower(name) + "|1|0\n";
        }
    }
    stdfs::create_directories(m_phone / "Big");

    Sync sync = Run(kImport, {u"Big"}, NoWait());
    ASSERT_TRUE(sync.recorder->WaitFor(DA_EVENT_TIDEWELL_COMPLETED, 1, std::chrono::minutes(20)));
    EXPECT_EQ(sync.recorder->StartResult(), DAERR_TIDEWELL_NOTRANSFER);
    const std::vector<std::int32_t> codes = sync.recorder->EngineCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), DA_EVENT_TIDEWELL_STARTTRANSFER), 0);
    Destroy(sync);
    EXPECT_EQ(Sqlite("select NameOnPc, TraversedFlagOnPc, ObjectIDOnDevice != '' from tFile "
                     "order by NameOnPc;"),
              expected);
}
} // namespace
} // namespace tidewell_test
