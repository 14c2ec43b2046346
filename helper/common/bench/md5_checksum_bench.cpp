// MD5 throughput over a 64 MiB buffer and a 64 MiB file, beside md5sum on the
// same file. Compare the bytes_per_second of BM_Md5File with BM_Md5sumTool.

#include "helper/common/MD5Checksum.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr std::size_t kDataSize = 64 * 1024 * 1024;

const std::vector<BYTE>& Data()
{
    static const std::vector<BYTE> data = []
    {
        std::vector<BYTE> bytes(kDataSize);
        std::mt19937_64 random(42);
        for (std::size_t i = 0; i < bytes.size(); i += 8)
        {
            const std::uint64_t value = random();
            std::memcpy(bytes.data() + i, &value, 8);
        }
        return bytes;
    }();
    return data;
}

// One file for the whole run, removed at exit.
const std::filesystem::path& DataFile()
{
    static const std::filesystem::path path = []
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "md5-bench-XXXXXX").string();
        const int fd = ::mkstemp(pattern.data());
        if (fd >= 0)
        {
            ::close(fd);
        }
        std::ofstream(pattern, std::ios::binary)
            .write(reinterpret_cast<const char*>(Data().data()),
                   static_cast<std::streamsize>(Data().size()));
        std::atexit([] { std::filesystem::remove(DataFile()); });
        return std::filesystem::path(pattern);
    }();
    return path;
}

void BM_Md5Buffer(benchmark::State& state)
{
    const auto& data = Data();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(CMD5Checksum::GetMD5(data.data(), data.size()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Md5Buffer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Md5File(benchmark::State& state)
{
    const auto& path = DataFile();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(CMD5Checksum::GetMD5(path));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDataSize));
}
BENCHMARK(BM_Md5File)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: md5sum reading the same (cached) file, process start included.
void BM_Md5sumTool(benchmark::State& state)
{
    const std::string command = "md5sum '" + DataFile().string() + "' > /dev/null";
    for (auto _ : state)
    {
        if (std::system(command.c_str()) != 0)
        {
            state.SkipWithError("md5sum failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDataSize));
}
BENCHMARK(BM_Md5sumTool)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
