// Thumbnails of photos (640 by 480 JPEGs) through NPinview_GetThumbFile,
// against Qt doing the least the same result needs as the floor: each photo
// loaded scaled into the same 200 by 200 box and saved as a JPEG file beside
// the others. The two run in turn (order swapped every iteration), on a real
// disk folder and on tmpfs, for 250 and 1,000 photos (the growth):
// - cold: a new base folder each run, so every thumbnail is made (decoded,
//   scaled, encoded, written and recorded), by one manager;
// - cold, a manager per photo: the same, but each photo asked of a manager
//   of its own, as the transfer library's per-file objects do;
// - warm: the cache of a cold run, so every call is a cache lookup (against
//   the scaled load alone).
// The photos are in the system's file cache and the allocator is warm (one
// run of each is made first and not counted). The reported time is the
// thumbnail library's; the counters give min and median of both, their
// ratios (Pinview / Qt), the time per thumbnail, and the peak resident
// memory of each ("peak_mib", "anchor_peak_mib": the process's at its
// highest during a run, on the base both share; "peak_added_mib": the most
// a run took above that base). The thumbnail library should cost at most
// 1.5 times the floor cold.
// Folders: CORVANA_BENCH_DIR (default: bench-work in the build tree) and
// CORVANA_BENCH_TMPFS (default /dev/shm).

#include "lib/plugins/thumbnails/NPinview.h"
#include "platform/base/text.h"
#include "platform/fs/paths.h"
#include "platform/module/library.h"
#include "testing/bench/alternating.h"
#include "testing/bench/growth.h"
#include "testing/bench/peak_memory.h"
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

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<stdfs::path> MakePhotos(const stdfs::path& root, int count)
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
    for (int i = 0; i < count; ++i)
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

enum class Managers
{
    One,
    PerPhoto,
};

void* NewManager(const stdfs::path& base)
{
    void* manager = NPinview_Create(platform::fs::WideFromPath(base).c_str(), nullptr);
    if (manager == nullptr)
    {
        throw std::runtime_error("the thumbnail library cannot start");
    }
    return manager;
}

double RunPinview(const std::vector<stdfs::path>& photos, const stdfs::path& base, bool fresh,
                  Managers managers)
{
    std::error_code ignored;
    if (fresh)
    {
        stdfs::remove_all(base, ignored);
    }
    const auto start = Clock::now();
    void* manager = managers == Managers::One ? NewManager(base) : nullptr;
    for (const stdfs::path& photo : photos)
    {
        void* asked = manager != nullptr ? manager : NewManager(base);
        ThumbRequest request{platform::com::AllocBstr(platform::fs::WideFromPath(photo)), 0, 0.0,
                             0};
        WCHAR path[MAX_PATH] = {};
        INT code = 0;
        const HRESULT hr =
            NPinview_GetThumbFile(asked, nullptr, &request, path, &code, nullptr, nullptr);
        platform::com::SysFreeString(request.path);
        if (asked != manager)
        {
            NPinview_Destroy(asked);
        }
        if (hr != S_OK || path[0] == 0)
        {
            throw std::runtime_error("a thumbnail was not made");
        }
    }
    NPinview_Destroy(manager);
    return Seconds(start);
}

// Qt's scaled load of every photo, and with `save` its JPEG (at the quality
// the thumbnails get) written to a file of the folder.
double RunQt(const std::vector<stdfs::path>& photos, const stdfs::path& folder, bool save)
{
    std::error_code ignored;
    stdfs::remove_all(folder, ignored);
    stdfs::create_directories(folder);
    const auto start = Clock::now();
    qint64 pixels = 0;
    int n = 0;
    for (const stdfs::path& photo : photos)
    {
        QImageReader reader(QString::fromStdString(photo.string()));
        reader.setScaledSize(reader.size().scaled(200, 200, Qt::KeepAspectRatio));
        const QImage image = reader.read();
        pixels += image.sizeInBytes();
        if (save &&
            !image.save(QString::fromStdString((folder / (std::to_string(n++) + ".jpg")).string()),
                        "JPG", 85))
        {
            throw std::runtime_error("Qt cannot save a JPEG");
        }
    }
    benchmark::DoNotOptimize(pixels);
    return Seconds(start);
}

void Thumbnails(benchmark::State& state, const corvana::testing::BenchFolder& folder, int count,
                bool warm, Managers managers, const std::string& name)
{
    const stdfs::path root = folder.path / "pinview-bench";
    const std::vector<stdfs::path> photos = MakePhotos(root, count);
    const stdfs::path base = root / ("base-" + std::to_string(count));
    const stdfs::path saved = root / "qt-saved";
    // Warms the file cache and the allocator, and fills the cache.
    RunPinview(photos, base, true, managers);
    RunQt(photos, saved, !warm);
    std::vector<corvana::testing::PeakMemory> peaks;
    std::vector<corvana::testing::PeakMemory> anchorPeaks;
    corvana::testing::RunAgainstAnchor(
        state,
        corvana::testing::WithPeakMemory([&] { return RunPinview(photos, base, !warm, managers); },
                                         peaks),
        corvana::testing::WithPeakMemory([&] { return RunQt(photos, saved, !warm); }, anchorPeaks));
    corvana::testing::ReportGrowth(state, folder.label + "/" + name, count);
    corvana::testing::ReportPeakMemory(state, peaks);
    corvana::testing::ReportPeakMemory(state, anchorPeaks, "anchor_");
    state.counters["thumbnails"] = count;
    state.counters["pinview_us_per_thumbnail"] = state.counters["median_ms"] * 1000.0 / count;
    state.counters["qt_us_per_picture"] = state.counters["anchor_median_ms"] * 1000.0 / count;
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
        const struct
        {
            const char* name;
            int count;
            bool warm;
            Managers managers;
        } cases[] = {
            {"cold", 250, false, Managers::One},
            {"cold", 1000, false, Managers::One},
            {"cold-manager-per-photo", 250, false, Managers::PerPhoto},
            {"warm", 1000, true, Managers::One},
        };
        for (const auto& c : cases)
        {
            benchmark::RegisterBenchmark(
                ("Thumbnails/" + folder.label + "/" + std::to_string(c.count) + "photos/" + c.name)
                    .c_str(),
                [folder, c](benchmark::State& state)
                { Thumbnails(state, folder, c.count, c.warm, c.managers, c.name); })
                ->UseManualTime()
                ->Iterations(5)
                ->Unit(benchmark::kMillisecond);
        }
    }
    return 0;
}

const int g_registered = RegisterAll();
} // namespace
