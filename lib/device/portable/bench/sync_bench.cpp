// A sync into one phone folder of n objects, as the album sync does it:
// for each file a search for its name in the folder (none there yet), then
// a copy to the phone through NWPD_CopyFile. The anchor makes the same
// objects straight on the platform's device, without searches, in another
// folder of the same simulated phone: the cost the library adds. Each
// iteration runs both, in alternating order, each on a fresh phone (so the
// library's caches start cold, as on a newly connected phone); the PC files
// and the page cache are warm, the allocator warm after the first
// iteration. Near-linear growth shows as the same per-object time at 500
// and 5,000 objects.
//
// Folders: the phone's object data and the PC files lie on the real disk
// (CORVANA_BENCH_DIR, default "bench-work" in the build tree) and on tmpfs.

#include "lib/device/portable/Portawrap.h"
#include "platform/base/text.h"
#include "platform/wpd/keys.h"
#include "platform/wpd/simulated_backend.h"
#include "testing/bench/alternating.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <fstream>

namespace
{
namespace wpd = platform::wpd;
using Clock = std::chrono::steady_clock;

constexpr const char* kPhone =
    "[phone bench]\noptimal = 65536\n[storage bench/S]\ncapacity = "
    "68719476736\nfree = 34359738368\n[folder bench/S/A]\n[folder bench/S/B]\n";

std::shared_ptr<wpd::SimulatedBackend> FreshPhone(const std::filesystem::path& data)
{
    std::filesystem::remove_all(data);
    auto phones = wpd::SimulatedBackend::FromText(kPhone, data.string());
    wpd::SetBackend(phones);
    return phones;
}

void Sync(benchmark::State& state, const corvana::testing::BenchFolder& folder)
{
    corvana::testing::ScopedRoot root;
    const int count = static_cast<int>(state.range(0));
    const std::filesystem::path work = folder.path / "portawrap-sync";
    const std::filesystem::path pc = work / "pc";
    std::filesystem::create_directories(pc);
    std::vector<std::u16string> files;
    for (int i = 0; i < count; ++i)
    {
        const std::filesystem::path file = pc / ("track" + std::to_string(i) + ".mp3");
        std::ofstream(file, std::ios::binary) << std::string(64, 'm');
        files.push_back(platform::base::Utf8ToUtf16(file.string()));
    }
    const std::filesystem::path data = work / "phone";

    auto subject = [&]
    {
        auto phones = FreshPhone(data);
        WpdHandle handle = NWPD_Create(nullptr);
        (void)NWPD_SetCurrent(handle, phones->DeviceId("bench").c_str(), 0);
        const std::u16string folderPuid = *phones->PersistentId("bench/S/A");
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i)
        {
            std::int32_t found = 0;
            DeviceFileInfo info{};
            const std::u16string name =
                u"track" + platform::base::Utf8ToUtf16(std::to_string(i)) + u".mp3";
            if (NWPD_SearchObject(handle, folderPuid.c_str(), name.c_str(), 0, &found, &info) !=
                    0x700E ||
                NWPD_CopyFile(handle, files[i].c_str(), folderPuid.c_str(), 2, nullptr) != 0)
            {
                state.SkipWithError("the sync failed");
                break;
            }
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        NWPD_Destroy(handle);
        return seconds;
    };
    auto anchor = [&]
    {
        auto phones = FreshPhone(data);
        phones->RefreshDeviceList();
        auto device = phones->CreateDevice();
        device->Open(phones->DeviceId("bench"), wpd::ValueSet());
        const std::u16string parent = *phones->ObjectId("bench/S/B");
        const std::string bytes(64, 'm');
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i)
        {
            std::ifstream in(platform::base::Utf16ToUtf8(files[i]), std::ios::binary);
            std::string content((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
            wpd::ValueSet values;
            values.Set(wpd::WPD_OBJECT_PARENT_ID, parent);
            values.Set(wpd::WPD_OBJECT_ORIGINAL_FILE_NAME,
                       u"track" + platform::base::Utf8ToUtf16(std::to_string(i)) + u".mp3");
            values.Set(wpd::WPD_OBJECT_CONTENT_TYPE, wpd::WPD_CONTENT_TYPE_AUDIO);
            values.Set(wpd::WPD_OBJECT_FORMAT, wpd::WPD_OBJECT_FORMAT_MP3);
            values.Set(wpd::WPD_OBJECT_SIZE, std::uint64_t{content.size()});
            std::unique_ptr<wpd::IDataStream> stream;
            ULONG optimal = 0;
            ULONG written = 0;
            if (FAILED(device->CreateObjectWithPropertiesAndData(values, stream, optimal)) ||
                FAILED(
                    stream->Write(content.data(), static_cast<ULONG>(content.size()), &written)) ||
                FAILED(stream->Commit()))
            {
                state.SkipWithError("the anchor failed");
                break;
            }
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    corvana::testing::RunAgainstAnchor(state, subject, anchor);
    state.counters["per_object_us"] =
        state.counters["median_ms"] * 1000.0 / static_cast<double>(count);
    wpd::SetBackend(nullptr);
    std::filesystem::remove_all(work);
}

[[maybe_unused]] const bool registered = []
{
    for (const corvana::testing::BenchFolder& folder : corvana::testing::BenchFolders())
    {
        benchmark::RegisterBenchmark(("PortawrapSync/" + folder.label).c_str(),
                                     [folder](benchmark::State& state) { Sync(state, folder); })
            ->Arg(500)
            ->Arg(5000)
            ->Iterations(3)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();
} // namespace
