// One 30-second audio transcode through the adapter's exports (a session,
// RunThread of a WAVE-to-MP3 job on the engine, as the thread manager calls
// it) against the ffmpeg command line doing the same conversion (LAME at
// 128 kbit/s, 44100 Hz, stereo), the two run in turn with the order swapped
// every iteration, on a real disk folder and on tmpfs. The source stays in
// the file cache and the allocator is warm (a first run of each is not
// counted). The adapter polls its job every 300 ms, so its end is seen up
// to that late; the target is at most 1.1 times the command line, whose
// process start is part of its time.
// Folders: CORVANA_BENCH_DIR (default: bench-work in the build tree) and
// CORVANA_BENCH_TMPFS (default /dev/shm).

#include "lib/transcode/Mixqueue.h"
#include "platform/fs/paths.h"
#include "platform/module/library.h"
#include "testing/bench/alternating.h"
#include "testing/scoped_root.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace
{
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <std::size_t N>
void Put(WCHAR (&field)[N], const stdfs::path& path)
{
    const std::u16string text = platform::fs::WideFromPath(path);
    std::memcpy(field, text.c_str(), (std::min(text.size(), N - 1) + 1) * sizeof(WCHAR));
    field[N - 1] = 0;
}

bool Shell(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

std::int64_t Ignore(std::uintptr_t, std::int32_t, std::int64_t, std::int64_t)
{
    return 0;
}

void BM_AudioTranscode(benchmark::State& state, corvana::testing::BenchFolder folder)
{
    corvana::testing::ScopedRoot root(true);
    HMODULE engine = platform::module::LoadLibrary(
        platform::fs::WideFromPath(platform::fs::ExecutableFolder() / "Sablecode.so"));
    const auto reg = engine != nullptr
                         ? platform::module::GetProc<HRESULT (*)()>(engine, "DllRegisterServer")
                         : nullptr;
    const stdfs::path work = folder.path / "mixqueue-bench";
    stdfs::create_directories(work);
    const stdfs::path source = work / "tone.wav";
    if (reg == nullptr || reg() != S_OK ||
        !Shell("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=30 "
               "-ac 2 '" +
               source.string() + "'"))
    {
        state.SkipWithError("no engine or no ffmpeg");
        return;
    }
    void* session = CreateSession(nullptr, &Ignore, 0);
    TranscodeJob job{};
    job.lSourceKind = enumTranscodeSourceKind_Audio;
    job.lTargetFormat = enumTranscodeTargetFormat_MP3;
    job.dDuration = 30.0;
    job.llSourceSize = static_cast<std::int64_t>(stdfs::file_size(source));
    job.lChannels = 2;
    job.lSampleRate = 44100;
    job.lAudioBitRate = 128000;
    job.lBitsPerSample = 16;
    Put(job.wszSourcePath, source);
    Put(job.wszTargetFolder, work);
    Put(job.wszTargetFileName, "adapter.mp3");
    const std::string command = "ffmpeg -v error -y -i '" + source.string() +
                                "' -c:a libmp3lame -b:a 128k -ar 44100 -ac 2 '" +
                                (work / "command.mp3").string() + "'";
    const auto adapter = [&]
    {
        const auto start = Clock::now();
        if (!RunThread(session, &job))
        {
            state.SkipWithError("the adapter's job failed");
        }
        return Seconds(start);
    };
    const auto commandLine = [&]
    {
        const auto start = Clock::now();
        if (!Shell(command))
        {
            state.SkipWithError("ffmpeg failed");
        }
        return Seconds(start);
    };
    adapter();
    commandLine();
    corvana::testing::RunAgainstAnchor(state, adapter, commandLine);
    DestroySession(session);
    stdfs::remove_all(work);
}

int RegisterAll()
{
    for (const corvana::testing::BenchFolder& folder : corvana::testing::BenchFolders())
    {
        benchmark::RegisterBenchmark(("AudioTranscode/" + folder.label).c_str(), BM_AudioTranscode,
                                     folder)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(10);
    }
    return 0;
}

const int g_registered = RegisterAll();
} // namespace
