// MD5 of 64 MiB, ours beside two anchors, like with like:
//   buffer: CMD5Checksum::GetMD5 of a buffer against OpenSSL's EVP digest of
//           the same buffer;
//   file:   CMD5Checksum::GetMD5 of a file against OpenSSL reading the file
//           in the same blocks, and against md5sum started directly
//           (posix_spawn, no shell; its start-up is part of its time).
// The file lies on the real disk and on tmpfs (testing/bench's folders).
// File rounds run with the page cache warm (the file was just read) and, on
// the disk, cold (dropped before every contender's read). Each round runs
// every contender once, in rotated order; the counters give each one's
// median time and our time's ratio to each anchor, minimum and median over
// the rounds. The allocator is warm: every contender has run once before.

#include "lib/helperbase/MD5Checksum.h"
#include "testing/bench/alternating.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <openssl/evp.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
namespace stdfs = std::filesystem;

constexpr std::size_t kDataSize = 64 * 1024 * 1024;
constexpr std::size_t kFileBlock = 256 * 1024; // as CMD5Checksum reads
constexpr int kRounds = 9;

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

// The data file below each folder, written at its first use; all are
// removed at exit (the map is kept alive for the exit handler, which runs
// after function statics are gone).
std::map<stdfs::path, stdfs::path>& DataFiles()
{
    static auto* files = []
    {
        auto* made = new std::map<stdfs::path, stdfs::path>;
        std::atexit(
            []
            {
                for (const auto& entry : DataFiles())
                {
                    stdfs::remove_all(entry.second.parent_path());
                }
            });
        return made;
    }();
    return *files;
}

const stdfs::path& DataFile(const stdfs::path& folder)
{
    const auto [entry, added] = DataFiles().try_emplace(folder, folder / "md5-bench" / "data.bin");
    if (added)
    {
        stdfs::create_directories(entry->second.parent_path());
        std::ofstream(entry->second, std::ios::binary)
            .write(reinterpret_cast<const char*>(Data().data()),
                   static_cast<std::streamsize>(Data().size()));
    }
    return entry->second;
}

// Written back and dropped from the page cache, so the next read comes
// from the disk (tmpfs keeps it whatever we ask).
void DropFromCache(const stdfs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

std::string Hex(const unsigned char* digest, unsigned int size)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i)
    {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0F];
    }
    return text;
}

std::string OpenSslBuffer(const BYTE* data, std::size_t size)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data, size, digest, &length, EVP_md5(), nullptr);
    return Hex(digest, length);
}

std::string OpenSslFile(const stdfs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        return {};
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr);
    auto block = std::make_unique<BYTE[]>(kFileBlock);
    ssize_t count;
    while ((count = ::read(fd, block.get(), kFileBlock)) > 0)
    {
        EVP_DigestUpdate(context.get(), block.get(), static_cast<std::size_t>(count));
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    return count < 0 ? std::string() : Hex(digest, length);
}

// md5sum's digest of the file, read from its output through a pipe.
std::string Md5sum(const stdfs::path& path)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
    {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::string file = path.string();
    char name[] = "md5sum";
    char* argv[] = {name, file.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "md5sum", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char line[128] = {};
    std::size_t got = 0;
    ssize_t count;
    while (got < sizeof(line) && (count = ::read(out[0], line + got, sizeof(line) - got)) > 0)
    {
        got += static_cast<std::size_t>(count);
    }
    ::close(out[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0 || got < 32)
    {
        return {};
    }
    return std::string(line, 32);
}

struct Contender
{
    const char* name;
    std::function<std::string()> digest;
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs the rounds; contenders[0] is ours, the rest are anchors. A `cold`
// file is dropped from the page cache before every contender's read.
void Compare(benchmark::State& state, const std::vector<Contender>& contenders,
             const stdfs::path* cold = nullptr)
{
    const std::string expected = contenders[0].digest();
    for (const Contender& c : contenders)
    {
        if (c.digest() != expected) // warms each one and checks it agrees
        {
            state.SkipWithError((std::string(c.name) + " gave another digest").c_str());
            return;
        }
    }
    std::map<std::string, std::vector<double>> seconds;
    std::size_t first = 0;
    for (auto _ : state)
    {
        double ours = 0;
        for (std::size_t k = 0; k < contenders.size(); ++k)
        {
            const std::size_t i = (first + k) % contenders.size();
            if (cold)
            {
                DropFromCache(*cold);
            }
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(contenders[i].digest());
            const double spent =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            seconds[contenders[i].name].push_back(spent);
            if (i == 0)
            {
                ours = spent;
            }
        }
        first = (first + 1) % contenders.size();
        state.SetIterationTime(ours);
    }
    const std::vector<double>& ours = seconds[contenders[0].name];
    for (const Contender& c : contenders)
    {
        const std::vector<double>& times = seconds[c.name];
        state.counters[std::string(c.name) + "_ms"] = Median(times) * 1e3;
        if (&c == &contenders[0])
        {
            continue;
        }
        std::vector<double> ratios;
        for (std::size_t r = 0; r < times.size(); ++r)
        {
            ratios.push_back(ours[r] / times[r]);
        }
        state.counters[std::string("vs_") + c.name + "_min"] =
            *std::min_element(ratios.begin(), ratios.end());
        state.counters[std::string("vs_") + c.name + "_median"] = Median(ratios);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDataSize));
}

void BM_Md5Buffer(benchmark::State& state)
{
    const auto& data = Data();
    Compare(state, {{"ours", [&] { return CMD5Checksum::GetMD5(data.data(), data.size()); }},
                    {"openssl", [&] { return OpenSslBuffer(data.data(), data.size()); }}});
}
BENCHMARK(BM_Md5Buffer)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Md5File(benchmark::State& state, const stdfs::path& folder, bool cold)
{
    const stdfs::path& path = DataFile(folder);
    Compare(state,
            {{"ours", [&] { return CMD5Checksum::GetMD5(path).value_or(""); }},
             {"openssl", [&] { return OpenSslFile(path); }},
             {"md5sum", [&] { return Md5sum(path); }}},
            cold ? &path : nullptr);
}

[[maybe_unused]] const bool g_registered = []
{
    for (const corvana::testing::BenchFolder& folder : corvana::testing::BenchFolders())
    {
        // tmpfs keeps its pages whatever we ask: no cold rounds there.
        for (const bool cold : {false, true})
        {
            if (cold && folder.label.starts_with("tmpfs"))
            {
                continue;
            }
            benchmark::RegisterBenchmark(
                ("BM_Md5File/" + folder.label + (cold ? "/cold" : "/warm")).c_str(), BM_Md5File,
                folder.path, cold)
                ->Iterations(kRounds)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();
} // namespace
