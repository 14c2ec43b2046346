// One Packhold run in a process of its own, for what a test must not do to
// its own process: a private mount (a small or read-only file system under
// the backup root or the phone) and a kill in the middle of a run. A
// test's process may have GLib's worker thread running, so these runs are
// started by posix_spawn, never forked from it.
//
// packhold_run backup|restore ROOT NAME TARGET [options]
//   --small FOLDER BYTES  FOLDER on a file system of that size, its files copied in
//   --read-only FOLDER    FOLDER mounted read-only
//   --hold-after N        after N progress records print "holding" and wait to be killed
//   --tell-from N         from the Nth progress record on, print "progress N" for each
//   --hold-at-aside N     once the Nth phone file is renamed aside (the first of its
//                         file's two renames), print "holding" and wait to be killed
//   --copy-out FOLDER TO  after the run, FOLDER's files copied to TO (outside the mounts)
// Prints "result <Apply's status> <finish status> <finish error> <files done>",
// then "restored NAME" or "kept NAME" for each file a restore reports, and
// for a restore a kill interrupted that this run ended, "interrupted
// <status> <error> <files done> <files total>" and "interrupted-restored
// NAME" or "interrupted-kept NAME" for each of its files.

#include "outside/Packhold/PackholdRecords.h"
#include "platform/base/text.h"
#include "platform/module/library.h"
#include "testing/private_mounts.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace
{
namespace stdfs = std::filesystem;

// Renames of a phone file aside, counted by the rename below.
long g_holdAtAside = -1;
long g_asides = 0;

void Hold()
{
    std::printf("holding\n");
    std::fflush(stdout);
    for (;;)
    {
        pause();
    }
}

struct Run
{
    long holdAfter = -1;
    long tellFrom = -1;
    long progress = 0;
    BRProgressRecord finish{};
    std::vector<std::string> results;
};

std::int32_t Callback(void* user, std::int32_t code, std::int32_t value,
                      const BRProgressRecord* record)
{
    auto* run = static_cast<Run*>(user);
    if (code == enumBRCallback_Progress && ++run->progress == run->holdAfter)
    {
        Hold();
    }
    if (code == enumBRCallback_Progress && run->tellFrom > 0 && run->progress >= run->tellFrom)
    {
        std::printf("progress %ld\n", run->progress);
        std::fflush(stdout);
    }
    if (code == enumBRCallback_Finish)
    {
        run->finish = *record;
    }
    if (code == enumBRCallback_FileResult || code == enumBRCallback_InterruptedFileResult)
    {
        run->results.push_back(
            std::string(code == enumBRCallback_InterruptedFileResult ? "interrupted-" : "") +
            (value ? "restored " : "kept ") + platform::base::Utf16ToUtf8(record->wszFilePath));
    }
    if (code == enumBRCallback_InterruptedEnd)
    {
        run->results.push_back("interrupted " + std::to_string(record->lStatus) + " " +
                               std::to_string(record->lError) + " " +
                               std::to_string(record->ulFilesDone) + " " +
                               std::to_string(record->ulFilesTotal));
    }
    return 0;
}

// The folder's files on a small file system of its own; the folder itself
// stays as it is for the processes outside.
bool MountSmall(const stdfs::path& folder, const std::string& bytes)
{
    const stdfs::path held = folder.string() + ".held-by-packhold-run";
    std::error_code error;
    stdfs::remove_all(held, error);
    stdfs::copy(folder, held, stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks,
                error);
    const bool mounted =
        !error && mount("packhold-run", folder.c_str(), "tmpfs", 0, ("size=" + bytes).c_str()) == 0;
    if (mounted)
    {
        stdfs::copy(held, folder,
                    stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks, error);
    }
    std::error_code ignored;
    stdfs::remove_all(held, ignored);
    return mounted && !error;
}

bool MountReadOnly(const stdfs::path& folder)
{
    return mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0 &&
           mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}
} // namespace

// Every rename of the process, Packhold's among them, comes here first (the
// program exports it): a restore is held between the two renames of one file.
extern "C" [[gnu::visibility("default")]] int rename(const char* from, const char* to)
{
    using Rename = int (*)(const char*, const char*);
    static const auto next = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    const int result = next(from, to);
    if (result == 0 && std::string_view(to).ends_with(".packhold-old~") &&
        ++g_asides == g_holdAtAside)
    {
        Hold();
    }
    return result;
}

int main(int argc, char** argv)
{
    constexpr int kCannotPrepare = 77;
    if (argc < 5)
    {
        return 2;
    }
    const std::string operation = argv[1];
    Run run;
    std::vector<std::pair<stdfs::path, stdfs::path>> copies;
    bool mounted = false;
    for (int i = 5; i < argc; ++i)
    {
        const std::string option = argv[i];
        if (option == "--small" && i + 2 < argc)
        {
            if (!(mounted || (mounted = corvana::testing::MakeMountsPrivate())) ||
                !MountSmall(argv[i + 1], argv[i + 2]))
            {
                return kCannotPrepare;
            }
            i += 2;
        }
        else if (option == "--read-only" && i + 1 < argc)
        {
            if (!(mounted || (mounted = corvana::testing::MakeMountsPrivate())) ||
                !MountReadOnly(argv[i + 1]))
            {
                return kCannotPrepare;
            }
            i += 1;
        }
        else if (option == "--hold-after" && i + 1 < argc)
        {
            run.holdAfter = std::atol(argv[++i]);
        }
        else if (option == "--hold-at-aside" && i + 1 < argc)
        {
            g_holdAtAside = std::atol(argv[++i]);
        }
        else if (option == "--tell-from" && i + 1 < argc)
        {
            run.tellFrom = std::atol(argv[++i]);
        }
        else if (option == "--copy-out" && i + 2 < argc)
        {
            copies.emplace_back(argv[i + 1], argv[i + 2]);
            i += 2;
        }
        else
        {
            return 2;
        }
    }

    HMODULE module = platform::module::LoadLibrary(u"Packhold.dll");
    auto create = platform::module::GetProc<PFN_Packhold_Create>(module, "Packhold_Create");
    auto init = platform::module::GetProc<PFN_Packhold_Init>(module, "Packhold_Init");
    auto apply = platform::module::GetProc<PFN_Packhold_Apply>(module, "Packhold_Apply");
    auto destroy = platform::module::GetProc<PFN_Packhold_Destroy>(module, "Packhold_Destroy");
    if (!create || !init || !apply || !destroy)
    {
        return 3;
    }
    const std::u16string root = platform::base::Utf8ToUtf16(argv[2]);
    const std::u16string name = platform::base::Utf8ToUtf16(argv[3]);
    const std::u16string target = platform::base::Utf8ToUtf16(argv[4]);
    PackholdHandle session = create(&Callback, &run);
    std::int32_t result =
        init(session, root.c_str(), name.c_str(), target.c_str(),
             operation == "backup" ? enumBROperation_Backup : enumBROperation_Restore);
    if (result == 0)
    {
        result = apply(session);
    }
    destroy(session);
    std::printf("result %d %d %d %u\n", result, run.finish.lStatus, run.finish.lError,
                run.finish.ulFilesDone);
    for (const std::string& line : run.results)
    {
        std::printf("%s\n", line.c_str());
    }
    for (const auto& [from, to] : copies)
    {
        std::error_code error;
        stdfs::create_directories(to, error);
        stdfs::copy(from, to, stdfs::copy_options::recursive, error);
    }
    platform::module::FreeLibrary(module);
    return 0;
}
