// Copies one 512 MiB file and 2,000 small files onto a simulated phone
// volume on the same disk, through NMass_CopyFile and through cp for
// comparison. The work folder is CORVANA_BENCH_DIR (default: the current
// folder), so that it lies on a real disk rather than a memory file system.

#include "lib/device/massstorage/Bulkvault.h"
#include "platform/base/text.h"
#include "platform/device/device_service.h"
#include "platform/device/device_tree.h"
#include "platform/device/identity.h"
#include "platform/device/simulated_backend.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace
{
namespace stdfs = std::filesystem;

constexpr std::size_t kLargeBytes = 512u << 20;
constexpr int kSmallFiles = 2000;
constexpr std::size_t kSmallBytes = 16u << 10;

struct Workspace
{
    stdfs::path root;
    stdfs::path source;
    std::u16string drive; // "E:\" of the simulated volume
    stdfs::path volume;
    std::shared_ptr<platform::device::SimulatedBackend> devices;

    Workspace()
    {
        const char* base = std::getenv("CORVANA_BENCH_DIR");
        root = stdfs::absolute(base ? base : ".") / "bulkvault-bench";
        stdfs::remove_all(root);
        source = root / "pc";
        stdfs::create_directories(source / "small");
        std::vector<char> block(1u << 20, 'x');
        {
            std::ofstream large(source / "large.bin", std::ios::binary);
            for (std::size_t written = 0; written < kLargeBytes; written += block.size())
            {
                large.write(block.data(), static_cast<std::streamsize>(block.size()));
            }
        }
        for (int i = 0; i < kSmallFiles; ++i)
        {
            std::ofstream(source / "small" / ("track" + std::to_string(i) + ".mp3"),
                          std::ios::binary)
                .write(block.data(), kSmallBytes);
        }
        setenv("CORVANA_ROOT", (root / "corvana").c_str(), 1);
        devices = platform::device::SimulatedBackend::FromText(
            "[usb phone]\nvid = 1a2b\npid = 3c4d\nserial = B1\n"
            "[disk phone.disk]\nparent = phone\nfs = vfat\n"
            "mount = phone\n",
            (root / "volumes").string());
        platform::device::SetBackend(devices);
        const platform::device::DeviceTree tree = platform::device::Snapshot();
        for (const auto& node : tree.Nodes())
        {
            if (node.driveLetter)
            {
                drive = platform::base::Utf8ToUtf16(platform::device::DriveRoot(node.driveLetter));
            }
        }
        volume = *devices->FolderOf("phone.disk");
    }
    ~Workspace()
    {
        platform::device::SetBackend(nullptr);
        stdfs::remove_all(root);
    }

    void ClearTarget() const
    {
        for (const auto& entry : stdfs::directory_iterator(volume))
        {
            stdfs::remove_all(entry.path());
        }
    }
};

Workspace& Work()
{
    static Workspace work;
    return work;
}

void RunCp(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    std::vector<std::string> copies = args;
    for (std::string& a : copies)
    {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "cp", nullptr, nullptr, argv.data(), environ) == 0)
    {
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

void BM_LargeFile_NMassCopyFile(benchmark::State& state)
{
    Workspace& w = Work();
    void* fs = NMass_CreateFileSysHandle();
    const std::u16string source = platform::base::Utf8ToUtf16((w.source / "large.bin").string());
    const std::u16string target = w.drive + u"large.bin";
    for (auto _ : state)
    {
        state.PauseTiming();
        w.ClearTarget();
        state.ResumeTiming();
        if (NMass_CopyFile(fs, source.c_str(), target.c_str(), DA_DIRECTION_PC_TO_DEVICE) != 0)
        {
            state.SkipWithError("copy failed");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLargeBytes));
    NMass_DestroyFileSysHandle(fs);
}

void BM_LargeFile_Cp(benchmark::State& state)
{
    Workspace& w = Work();
    for (auto _ : state)
    {
        state.PauseTiming();
        w.ClearTarget();
        state.ResumeTiming();
        RunCp({"cp", (w.source / "large.bin").string(), (w.volume / "large.bin").string()});
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLargeBytes));
}

void BM_SmallFiles_NMassCopyFile(benchmark::State& state)
{
    Workspace& w = Work();
    void* fs = NMass_CreateFileSysHandle();
    std::vector<std::pair<std::u16string, std::u16string>> jobs;
    for (int i = 0; i < kSmallFiles; ++i)
    {
        const std::string name = "track" + std::to_string(i) + ".mp3";
        jobs.emplace_back(platform::base::Utf8ToUtf16((w.source / "small" / name).string()),
                          w.drive + u"Music\\" + platform::base::Utf8ToUtf16(name));
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        w.ClearTarget();
        state.ResumeTiming();
        for (const auto& [source, target] : jobs)
        {
            NMass_CopyFile(fs, source.c_str(), target.c_str(), DA_DIRECTION_PC_TO_DEVICE);
        }
    }
    state.SetItemsProcessed(state.iterations() * kSmallFiles);
    NMass_DestroyFileSysHandle(fs);
}

void BM_SmallFiles_Cp(benchmark::State& state)
{
    Workspace& w = Work();
    for (auto _ : state)
    {
        state.PauseTiming();
        w.ClearTarget();
        state.ResumeTiming();
        RunCp({"cp", "-r", (w.source / "small").string(), (w.volume / "Music").string()});
    }
    state.SetItemsProcessed(state.iterations() * kSmallFiles);
}

BENCHMARK(BM_LargeFile_NMassCopyFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LargeFile_Cp)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SmallFiles_NMassCopyFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SmallFiles_Cp)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace
