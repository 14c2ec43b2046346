// What loading the PC music library's songs into the ringtone editor's
// model costs, with their tags completed from the files and grouped by
// artist and album, against the media library's own listing of the same
// songs.
//
// Load/<songs>: a music folder of N MP3 files (N = 2,000 and 20,000; one
// artist per 20 songs, two albums per artist, ID3 tags written here)
// linked to the media player's library, made once per size and folder.
// The subject is the editor's worker: the song loader (the library's
// listing, each song's tags read through the metadata service and written
// back to the library) and the composition. The floor is the listing alone
// (LoadSongItems). Both run in turn, the order swapped every iteration;
// ratio_* say how many times the floor the subject costs. Growth is the
// ratio of the 20,000- and 2,000-song rows. Runs on the real disk and on
// tmpfs (testing/bench/alternating.h).

#include "app/settings/ExternLibrary.h"
#include "app/settings/MetadataAccess.h"
#include "app/settings/tests/media_fixture.h"
#include "app/windows/ringtone/SongModel.h"
#include "platform/fs/paths.h"
#include "testing/bench/alternating.h"
#include "testing/child_process.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fstream>

namespace
{
using Clock = std::chrono::steady_clock;
namespace stdfs = std::filesystem;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// An ID3v2.3 tag of Latin-1 text frames.
std::string Id3(const std::vector<std::pair<std::string, std::string>>& frames)
{
    std::string body;
    for (const auto& [id, text] : frames)
    {
        const std::uint32_t size = static_cast<std::uint32_t>(text.size() + 1);
        body += id;
        for (int shift : {24, 16, 8, 0})
        {
            body += static_cast<char>((size >> shift) & 0xFF);
        }
        body += std::string("\0\0\0", 3) + text;
    }
    const std::uint32_t size = static_cast<std::uint32_t>(body.size());
    std::string header = "ID3";
    header += std::string("\3\0\0", 3);
    for (int shift : {21, 14, 7, 0})
    {
        header += static_cast<char>((size >> shift) & 0x7F);
    }
    return header + body;
}

// The audio frames of a short tone, without the tag ffmpeg writes.
std::string ToneFrames(const stdfs::path& scratch)
{
    const stdfs::path tone = scratch / "tone.mp3";
    const auto made = corvana::testing::RunForOutput(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.2",
         "-ac", "1", "-c:a", "libmp3lame", "-write_id3v2", "0", tone.string()});
    std::ifstream in(tone, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!made.Succeeded() || bytes.empty())
    {
        std::fprintf(stderr, "no tone: %s\n", made.output.c_str());
        std::exit(1);
    }
    return bytes;
}

// The media library of the main program over a tree of its own below the
// folder: the profile, the PC managers with their scans done, the music
// folder linked to the media player's library.
class Library : public tsy_settings_test::MediaTest
{
public:
    void TestBody() override {}

    bool Open(int count)
    {
        SetUp();
        if (!Profiles().Load())
        {
            return false;
        }
        const std::string tone = ToneFrames(m_root.Root());
        for (int i = 0; i < count; ++i)
        {
            const int artist = i / 20;
            const stdfs::path file = Music() / ("Artist " + std::to_string(artist)) /
                                     ("song " + std::to_string(i) + ".mp3");
            stdfs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary)
                << Id3({{"TIT2", "Song " + std::to_string(i)},
                        {"TPE1", "Artist " + std::to_string(artist)},
                        {"TALB", "Album " + std::to_string(artist * 2 + i % 2)}})
                << tone;
        }
        stdfs::create_directories(Music() / "Playlists");
        CreatePCManagers();
        return SetMusicLinkLibrary(kLinkWindowsMediaPlayer, &PC(enumMediaKind_Music));
    }
    void Close() { TearDown(); }
};

void Load(benchmark::State& state, const corvana::testing::BenchFolder& where)
{
    const int count = static_cast<int>(state.range(0));
    const stdfs::path place = where.path / ("ringtone-load-" + std::to_string(count));
    stdfs::remove_all(place);
    stdfs::create_directories(place);
    // The settings' installed defaults lie beside the program, as ctest says for the tests.
    setenv("CORVANA_BIN_DIR", platform::fs::ExecutableFolder().c_str(), 0);
    {
        const corvana::testing::TreesOnTheMediumMeasured trees(place);
        Library library;
        if (!library.Open(count))
        {
            state.SkipWithError("the library could not be made");
        }
        std::vector<std::unique_ptr<SongTags>> check;
        if (!LoadSongItems(&check) || check.size() != static_cast<std::size_t>(count))
        {
            state.SkipWithError("the library does not list every song");
        }
        const auto subject = [&]
        {
            const auto start = Clock::now();
            CCompositeWrapperBusiness model;
            model.Init();
            model.SongLoader()->Load(&model.Songs());
            model.Compose();
            benchmark::DoNotOptimize(model.ArtistNodes().size());
            model.Uninit();
            return Seconds(start);
        };
        const auto floor = [&]
        {
            const auto start = Clock::now();
            std::vector<std::unique_ptr<SongTags>> songs;
            benchmark::DoNotOptimize(LoadSongItems(&songs));
            return Seconds(start);
        };
        corvana::testing::RunAgainstAnchor(state, subject, floor);
        library.Close();
    }
    stdfs::remove_all(place);
}

const bool kRegistered = []
{
    for (const corvana::testing::BenchFolder& where : corvana::testing::BenchFolders())
    {
        benchmark::RegisterBenchmark(("Load/" + where.label).c_str(),
                                     [where](benchmark::State& state) { Load(state, where); })
            ->Arg(2000)
            ->Arg(20000)
            ->Iterations(5)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();
} // namespace
