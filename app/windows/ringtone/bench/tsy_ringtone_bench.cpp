// What grouping the library's songs into the ringtone editor's artist
// nodes costs.
//
// Compose/<songs>: the model's composition (artists, then each artist's
// albums, names compared with and without case) over N songs as the
// library's listing delivers them (N = 2,000 and 20,000; one artist per 20
// songs, two albums per artist, a tenth of the names in other letter
// cases), against the floor of copying the same records and sorting them by
// artist and album. Both run in turn, the order swapped every iteration;
// ratio_* say how many times the floor the composition costs. Growth is the
// ratio of the 20,000- and 2,000-song rows. The work is in memory only, so
// it runs once rather than per folder.

#include "app/windows/ringtone/SongModel.h"
#include "platform/base/text.h"
#include "testing/bench/alternating.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <string>

namespace
{
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<std::unique_ptr<SongTags>> MakeSongs(int count)
{
    std::vector<std::unique_ptr<SongTags>> songs;
    for (int i = 0; i < count; ++i)
    {
        auto song = std::make_unique<SongTags>();
        const int artist = i / 20;
        std::string name = "Artist " + std::to_string(artist);
        if (i % 10 == 0)
        {
            std::transform(name.begin(), name.end(), name.begin(), ::toupper);
        }
        song->m_strArtist = platform::base::Utf8ToUtf16(name);
        song->m_strAlbum =
            platform::base::Utf8ToUtf16("Album " + std::to_string(artist * 2 + i % 2));
        song->m_strTitle = platform::base::Utf8ToUtf16("Song " + std::to_string(i));
        song->m_id = static_cast<ItemID>(i + 1);
        songs.push_back(std::move(song));
    }
    return songs;
}

void Compose(benchmark::State& state, int count)
{
    const std::vector<std::unique_ptr<SongTags>> listed = MakeSongs(count);
    const auto subject = [&]
    {
        const auto start = Clock::now();
        CCompositeWrapperBusiness model;
        model.Init();
        for (const auto& song : listed)
        {
            auto entry = std::make_unique<SongEntry>();
            entry->tags = std::make_unique<SongTags>(*song);
            model.Songs().push_back(std::move(entry));
        }
        model.Compose();
        benchmark::DoNotOptimize(model.ArtistNodes().size());
        model.Uninit();
        return Seconds(start);
    };
    const auto floor = [&]
    {
        const auto start = Clock::now();
        std::vector<std::unique_ptr<SongTags>> copies;
        copies.reserve(listed.size());
        for (const auto& song : listed)
        {
            copies.push_back(std::make_unique<SongTags>(*song));
        }
        std::sort(copies.begin(), copies.end(),
                  [](const auto& a, const auto& b)
                  {
                      return a->m_strArtist != b->m_strArtist ? a->m_strArtist < b->m_strArtist
                                                              : a->m_strAlbum < b->m_strAlbum;
                  });
        benchmark::DoNotOptimize(copies.data());
        return Seconds(start);
    };
    corvana::testing::RunAgainstAnchor(state, subject, floor);
}
} // namespace

BENCHMARK_CAPTURE(Compose, 2000, 2000)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compose, 20000, 20000)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
