// The engine's download client against curl fetching the same 200 MB
// package from the simulated update server into a folder on the real disk and on
// tmpfs; figures: min and median times and their ratios to curl's (the
// client should take at most 1.1 times curl's time).

#include "testing/bench/alternating.h"
#include "testing/child_process.h"
#include "testing/net/update_server.h"
#include "update/engine/UtilityInetWeb.h"

#include <atomic>
#include <chrono>
#include <fstream>

namespace
{
using Clock = std::chrono::steady_clock;
// 209715200 bytes, a whole multiple of the 1 MiB block below, so the writing loop ends on exactly
// this size.
constexpr std::size_t kPackageBytes = 200u << 20;

void BM_PackageDownload(benchmark::State& state, corvana::testing::BenchFolder folder)
{
    const std::filesystem::path work = folder.path / "firmlift-download";
    std::filesystem::create_directories(work);
    const std::filesystem::path package = work / "package.zip";
    {
        // The inner scope closes the stream, so the package is completely written before the
        // server is told to serve it.
        std::ofstream out(package, std::ios::binary);
        std::string block(1 << 20, '\0');
        for (std::size_t i = 0; i < block.size(); ++i)
        {
            // Gives the block varying bytes; the cast keeps the low eight bits: i = 1 gives 7919
            // >> 3 = 989, stored as 221.
            block[i] = static_cast<char>((i * 7919) >> 3);
        }
        for (std::size_t written = 0; written < kPackageBytes; written += block.size())
        {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    corvana::testing::SimulatedUpdateServer server;
    Json::Value rules(Json::arrayValue);
    Json::Value rule;
    rule["path"] = "/packages/package.zip";
    rule["body_file"] = package.string();
    rules.append(rule);
    server.Script(rules);
    const std::string url = server.Url("/packages/package.zip");
    const std::filesystem::path mine = work / "engine.zip";
    const std::filesystem::path theirs = work / "curl.zip";
    auto subject = [&]
    {
        // Removed before the clock starts: the deletion is not timed, and the size check cannot be
        // satisfied by the file of an earlier run.
        std::filesystem::remove(mine);
        const auto started = Clock::now();
        // The client is built inside the timed span, as the start of curl's process is on the
        // other side. The size check is timed on both sides too.
        Firmlift::UtilityInetWeb web;
        std::atomic<std::int64_t> bytes{0};
        if (web.DownloadBinaryFile(url, mine.string(), &bytes) != 0 ||
            std::filesystem::file_size(mine) != kPackageBytes)
        {
            state.SkipWithError("the engine's download failed");
        }
        return std::chrono::duration<double>(Clock::now() - started).count();
    };
    auto anchor = [&]
    {
        std::filesystem::remove(theirs);
        const auto started = Clock::now();
        // --fail turns an HTTP error into a failed exit instead of a saved error page, and
        // --noproxy "*" keeps curl off any proxy set in the environment.
        const auto result = corvana::testing::RunForOutput(
            {"curl", "--silent", "--fail", "--noproxy", "*", "-o", theirs.string(), url});
        if (!result.Succeeded() || std::filesystem::file_size(theirs) != kPackageBytes)
        {
            state.SkipWithError("curl's download failed");
        }
        return std::chrono::duration<double>(Clock::now() - started).count();
    };
    corvana::testing::RunAgainstAnchor(state, subject, anchor);
    std::filesystem::remove_all(work);
}

// The constant exists for its initializer, which registers one benchmark per folder before main
// runs. Manual time makes the reported figure the one the benchmark sets itself, and the iteration
// count is fixed at six.
const bool g_downloadRegistered = []
{
    for (const corvana::testing::BenchFolder& folder : corvana::testing::BenchFolders())
    {
        benchmark::RegisterBenchmark(("PackageDownload200MB/" + folder.label).c_str(),
                                     BM_PackageDownload, folder)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(6);
    }
    return true;
}();
} // namespace
