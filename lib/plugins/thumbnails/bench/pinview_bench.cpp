// Thumbnails of 1,000 photos (640 by 480 JPEGs) through NPinview_GetThumbFile,
// against Qt's own scaled load of the same files into the same 200 by 200
// box as the floor, the two run in turn (order swapped every iteration), on
// a real disk folder and on tmpfs:
// - cold: a new base folder each run, so every thumbnail is made (decoded,
//   scaled, encoded, written and recorded);
// - warm: the cache of a cold run, so every call is a cache lookup.
// The photos are in the system's file cache and the allocator is warm (one
// run of each is made first and not counted). The reported time is the
// thumbnail library's; the counters give min and median of both, their
// ratios (Pinview / Qt) and the time per thumbnail.
// Folders: CORVANA_BENCH_DIR (default: bench-work in the build tree) and
// CORVANA_BENCH_TMPFS (default /dev/shm).

#include "lib/plugins/thumbnails/NPinview.h"
#include "platform/base/text.h"
#include "platform/fs/paths.h"
#include "platform/module/library.h"
#include "testing/bench/alternating.h"
#include "testing/scoped_root.h"

#include <QImage>
#include <QImageReader>
#include <QString>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kPhotos = 1000;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<stdfs::path> MakePhotos(const stdfs::path& root)
{
    const stdfs::path folder = root / "photos";
    stdfs::create_directories(folder);
    const stdfs::path photo = root / "photo.jpg";
    if (!stdfs::exists(photo) &&
        std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=640x480 -frames:v 1 '" +
                     photo.string() + "'")
                        .c_str()) != 0)
    {
        throw std::runtime_error("ffmpeg cannot make the photo");
    }
    std::vector<stdfs::path> photos;
    for (int i = 0; i < kPhotos; ++i)
    {
        const stdfs::path file = folder / ("photo" + std::to_string(i) + ".jpg");
        if (!stdfs::exists(file))
        {
            stdfs::copy_file(photo, file);
        }
        photos.push_back(file);
    }
    return photos;
}

double RunPinview(const std::vector<stdfs::path>& photos, const stdfs::path& base, bool fresh)
{
    std::error_code ignored;
    if (fresh)
    {
        stdfs::remove_all(base, ignored);
    }
    const auto start = Clock::now();
    void* manager = NPinview_Create(platform::fs::WideFromPath(base).c_str(), nullptr);
    if (manager == nullptr)
    {
        throw std::runtime_error("the thumbnail library cannot start");
    }
    for (const stdfs::path& photo : photos)
    {
        ThumbRequest request{platform::com::AllocBstr(platform::fs::WideFromPath(photo)), 0, 0.0,
                             0};
        WCHAR path[MAX_PATH] = {};
        INT code = 0;
        if (NPinview_GetThumbFile(manager, nullptr, &request, path, &code, nullptr, nullptr) !=
                S_OK ||
            path[0] == 0)
        {
            throw std::runtime_error("a thumbnail was not made");
        }
        platform::com::SysFreeString(request.path);
    }
    NPinview_Destroy(manager);
    return Seconds(start);
}

double RunQt(const std::vector<stdfs::path>& photos)
{
    const auto start = Clock::now();
    qint64 pixels = 0;
    for (const stdfs::path& photo : photos)
    {
        QImageReader reader(QString::fromStdString(photo.string()));
        reader.setScaledSize(reader.size().scaled(200, 200, Qt::KeepAspectRatio));
        pixels += reader.read().sizeInBytes();
    }
    benchmark::DoNotOptimize(pixels);
    return Seconds(start);
}

void Thumbnails(benchmark::State& state, const corvana::testing::BenchFolder& folder, bool warm)
{
    const stdfs::path root = folder.path / "pinview-bench";
    const std::vector<stdfs::path> photos = MakePhotos(root);
    const stdfs::path base = root / "base";
    RunPinview(photos, base, true); // warms the file cache and the allocator, and fills the cache
    RunQt(photos);
    corvana::testing::RunAgainstAnchor(
        state, [&] { return RunPinview(photos, base, !warm); }, [&] { return RunQt(photos); });
    state.counters["thumbnails"] = kPhotos;
    state.counters["pinview_us_per_thumbnail"] = state.counters["median_ms"] * 1000.0 / kPhotos;
    state.counters["qt_us_per_picture"] = state.counters["anchor_median_ms"] * 1000.0 / kPhotos;
}

// The framework's components are registered in a root of the run's own;
// the modules are those of the program folder.
corvana::testing::ScopedRoot* g_root = nullptr;

int RegisterAll()
{
    g_root = new corvana::testing::ScopedRoot();
    const auto reg = platform::module::GetProc<HRESULT (*)()>(
        platform::module::LoadLibrary(u"VDQ/HalMetadata.dll"), "DllRegisterServer");
    if (reg == nullptr || reg() != S_OK)
    {
        throw std::runtime_error("the metadata framework cannot be registered");
    }
    for (const corvana::testing::BenchFolder& folder : corvana::testing::BenchFolders())
    {
        for (bool warm : {false, true})
        {
            benchmark::RegisterBenchmark(
                ("Thumbnails/" + folder.label + "/1000photos/" + (warm ? "warm" : "cold")).c_str(),
                [folder, warm](benchmark::State& state) { Thumbnails(state, folder, warm); })
                ->UseManualTime()
                ->Iterations(5)
                ->Unit(benchmark::kMillisecond);
        }
    }
    return 0;
}

const int g_registered = RegisterAll();
} // namespace
