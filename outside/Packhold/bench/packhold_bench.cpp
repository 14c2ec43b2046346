// Backup and restore of 2,000 phone files (100 MB) of the simulated
// mass-storage phone through Packhold's exports, against gcab writing and
// extracting a cabinet of the same files, on the real disk and on tmpfs.

#include "outside/Packhold/PackholdRecords.h"
#include "platform/base/text.h"
#include "platform/module/library.h"
#include "testing/bench/alternating.h"
#include "testing/child_process.h"
#include "testing/device/mass_storage_phone.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <fstream>
#include <random>

namespace
{
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kFiles = 2000;
constexpr std::size_t kFileBytes = 50 * 1024;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Packhold
{
    Packhold() : module(platform::module::LoadLibrary(u"Packhold.dll"))
    {
        create = platform::module::GetProc<PFN_Packhold_Create>(module, "Packhold_Create");
        destroy = platform::module::GetProc<PFN_Packhold_Destroy>(module, "Packhold_Destroy");
        init = platform::module::GetProc<PFN_Packhold_Init>(module, "Packhold_Init");
        apply = platform::module::GetProc<PFN_Packhold_Apply>(module, "Packhold_Apply");
    }
    ~Packhold() { platform::module::FreeLibrary(module); }
    bool Run(const stdfs::path& root, const std::u16string& drive, std::int32_t operation) const
    {
        PackholdHandle session = create(nullptr, nullptr);
        const std::u16string source = platform::base::Utf8ToUtf16(root.string());
        const bool ok = init(session, source.c_str(), u"RW512", drive.c_str(), operation) == 0 &&
                        apply(session) == 0;
        destroy(session);
        return ok;
    }
    HMODULE module;
    PFN_Packhold_Create create = nullptr;
    PFN_Packhold_Destroy destroy = nullptr;
    PFN_Packhold_Init init = nullptr;
    PFN_Packhold_Apply apply = nullptr;
};

bool RunIn(const stdfs::path& folder, const std::vector<std::string>& args)
{
    const stdfs::path here = stdfs::current_path();
    stdfs::current_path(folder);
    const bool ok = corvana::testing::RunForOutput(args).Succeeded();
    stdfs::current_path(here);
    return ok;
}

void Run(benchmark::State& state, bool restore)
{
    const corvana::testing::BenchFolder folder =
        corvana::testing::BenchFolders()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(folder.label);
    const stdfs::path work = folder.path / ("packhold-bench-" + std::to_string(getpid()));
    stdfs::remove_all(work);
    stdfs::create_directories(work);
    {
        corvana::testing::MassStoragePhone phone(work);
        Packhold packhold;
        const std::u16string drive = platform::base::Utf8ToUtf16(phone.DriveRoot());
        if (!phone.Loaded() || drive.empty() || !packhold.module)
        {
            state.SkipWithError("no simulated phone or no Packhold");
            return;
        }
        std::mt19937 random(7);
        std::vector<std::string> names;
        std::string content(kFileBytes, '\0');
        for (int i = 0; i < kFiles; ++i)
        {
            for (char& c : content)
            {
                c = static_cast<char>(random());
            }
            const std::string name =
                "DCIM/" + std::to_string(i / 100) + "/" + std::to_string(i) + ".jpg";
            stdfs::create_directories((phone.Folder() / name).parent_path());
            std::ofstream(phone.Folder() / name, std::ios::binary) << content;
            names.push_back(name);
        }
        const stdfs::path backups = work / "backups";
        const stdfs::path anchorCab = work / "anchor.cab";
        std::vector<std::string> create = {"gcab", "-c", anchorCab.string()};
        create.insert(create.end(), names.begin(), names.end());
        if (!packhold.Run(backups, drive, enumBROperation_Backup) || !RunIn(phone.Folder(), create))
        {
            state.SkipWithError("the first backup failed");
            return;
        }
        const stdfs::path extracted = work / "extracted";
        stdfs::create_directories(extracted);
        corvana::testing::RunAgainstAnchor(
            state,
            [&]
            {
                const auto start = Clock::now();
                if (!packhold.Run(backups, drive,
                                  restore ? enumBROperation_Restore : enumBROperation_Backup))
                {
                    state.SkipWithError("Packhold failed");
                }
                return Seconds(start);
            },
            [&]
            {
                const auto start = Clock::now();
                const bool ok =
                    restore ? RunIn(phone.Folder(), {"gcab", "-x", "-C", phone.Folder().string(),
                                                     anchorCab.string()})
                            : RunIn(phone.Folder(), create);
                if (!ok)
                {
                    state.SkipWithError("gcab failed");
                }
                return Seconds(start);
            });
    }
    stdfs::remove_all(work);
}

void Backup(benchmark::State& state)
{
    corvana::testing::ScopedRoot root;
    Run(state, false);
}
void Restore(benchmark::State& state)
{
    corvana::testing::ScopedRoot root;
    Run(state, true);
}
BENCHMARK(Backup)->DenseRange(0, 1)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Restore)->DenseRange(0, 1)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace
