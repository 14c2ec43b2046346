// Downloading a phone's contacts in blocks of 100 from a loopback portal
// (Python's http.server serving the block files from the bench folder),
// 500 and 5,000 contacts, against the floor: the curl program fetching the
// same block URLs (the same bytes) in one run over one connection. The two
// run in turn, the order swapped every iteration; page cache, server and
// allocator warm (one untimed download first). Reported per download in
// milliseconds, with the min and median ratios to curl, and at 5,000 the
// growth from 500 (testing/bench/growth.h), curl's beside it.
// Folders: CORVANA_BENCH_DIR (default: bench-work in the build tree) and
// CORVANA_BENCH_TMPFS (default /dev/shm).

#include "lib/agentclients/portal/Pixpost.h"
#include "platform/base/text.h"
#include "testing/bench/alternating.h"
#include "testing/bench/growth.h"
#include "testing/net/phone_services.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;
// Sets both the contacts written per block and the number of blocks, so the two stay in step when
// it changes.
constexpr int kBlockSize = 100;

// Used for the server's rule and for curl's URL, and it must equal the target the client asks for,
// or the scripted block is not found.
std::string BlockPath(int block)
{
    return "/personalportal/contact?c=1&blk=" + std::to_string(block) + "&f=1100000100&s=1&o=0";
}

// Blocks count from 1 and hold consecutive ids: with total 500, index 5 gives ids 401 to 500. A
// total that is no multiple of 100 leaves a shorter last block, so 250 gives ids 201 to 250 in
// block 3, and Count is taken from the loop and not from the block size.
std::string BlockJson(int blocks, int index, int total)
{
    Json::Value resp;
    resp["TotalBlocks"] = blocks;
    resp["BlockIndex"] = index;
    resp["TotalCount"] = total;
    resp["BlockSize"] = kBlockSize;
    int count = 0;
    for (int id = (index - 1) * kBlockSize + 1; id <= std::min(index * kBlockSize, total); ++id)
    {
        Json::Value contact;
        contact["Id"] = id;
        contact["FirstName"] = "First" + std::to_string(id);
        contact["LastName"] = "Last" + std::to_string(id);
        contact["DisplayName"] = "First" + std::to_string(id) + " Last" + std::to_string(id);
        for (int n = 0; n < 2; ++n)
        {
            Json::Value number;
            // id * 2 + n keeps the numbers distinct: contact 1 gets 1000002 and 1000003, contact 2
            // goes on at 1000004.
            number["Value"] = "+49 30 " + std::to_string(1000000 + id * 2 + n);
            number["Type"] = n + 1;
            number["Index"] = n;
            number["SubType"] = n == 0 ? "mobile" : "home";
            contact["Number"].append(number);
        }
        Json::Value account;
        account["Name"] = "user@example.com";
        account["Type"] = "com.google";
        account["Friendly"] = "Google";
        account["Access"] = 3;
        contact["Accounts"].append(account);
        resp["PhoneBook"]["ContactRecord"].append(contact);
        ++count;
    }
    resp["Count"] = count;
    Json::Value root;
    root["ContactReadMultiResp"] = resp;
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, root);
}

// Runs one curl process for the whole list and returns the seconds from before the spawn to its
// exit, so process start is part of the time. Each URL needs an -o of its own, as curl applies one
// to a single URL. No shell is involved, so the * after --noproxy reaches curl unexpanded.
double RunCurl(const std::vector<std::string>& urls)
{
    std::vector<std::string> arguments{"curl", "-s", "--noproxy", "*"};
    for (const std::string& url : urls)
    {
        arguments.insert(arguments.end(), {"-o", "/dev/null", url});
    }
    // Pointers are taken only once the arguments are complete: a later insert could move the
    // strings and leave argv dangling.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
    {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0)
    {
        return 0;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void Download(benchmark::State& state, const stdfs::path& folder, int contacts)
{
    const stdfs::path work = folder / ("pixpost-bench-" + std::to_string(contacts));
    stdfs::remove_all(work);
    stdfs::create_directories(work);
    // Rounds up so a partial block counts: (500 + 99) / 100 is 5, and 5,000 contacts need 50.
    const int blocks = (contacts + kBlockSize - 1) / kBlockSize;
    // The simulated phone's portal, serving the blocks.
    corvana::testing::PhoneServices phone(corvana::testing::PhoneServices::kPortal);
    corvana::testing::LoopbackHttpServer& server = phone.Portal();
    Json::Value rules(Json::arrayValue);
    std::vector<std::string> urls;
    for (int i = 1; i <= blocks; ++i)
    {
        const stdfs::path file = work / ("block" + std::to_string(i) + ".json");
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the server is asked for it.
        std::ofstream(file) << BlockJson(blocks, i, contacts);
        Json::Value rule;
        rule["path"] = BlockPath(i);
        rule["body_file"] = file.string();
        rules.append(rule);
        urls.push_back("http://127.0.0.1:" + std::to_string(server.Port()) + BlockPath(i));
    }
    server.Script(rules);
    PixpostSession* session = nullptr;
    if (Pixpost_CreateSession(&session, u"127.0.0.1",
                              platform::base::Utf8ToUtf16(work.string()).c_str(), 0) != PIXPOST_OK)
    {
        state.SkipWithError("no session");
        return;
    }
    auto pixpost = [session, contacts, &state]
    {
        PixpostContactList list{};
        const Clock::time_point start = Clock::now();
        // Only the download lies between the two clock reads; checking and freeing the list come
        // after.
        const PixpostResult result = Pixpost_GetContacts(session, &list, 0, nullptr);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (result != PIXPOST_OK || list.count != contacts)
        {
            state.SkipWithError("the download failed");
        }
        if (Pixpost_FreeContacts(&list) != PIXPOST_OK)
        {
            state.SkipWithError("the list could not be freed");
        }
        return seconds;
    };
    pixpost();
    RunCurl(urls);
    corvana::testing::RunAgainstAnchor(state, pixpost, [&urls] { return RunCurl(urls); });
    state.counters["contacts"] = contacts;
    corvana::testing::ReportGrowth(state, "Contacts/" + folder.string(), contacts);
    if (Pixpost_DestorySession(session) != PIXPOST_OK)
    {
        state.SkipWithError("the session could not be destroyed");
    }
    stdfs::remove_all(work);
}
} // namespace

int main(int argc, char** argv)
{
    for (const corvana::testing::BenchFolder& folder : corvana::testing::BenchFolders())
    {
        // 500 goes first, because the growth reported at 5,000 is measured from it.
        for (int contacts : {500, 5000})
        {
            const stdfs::path path = folder.path;
            // The lambda holds copies of path and contacts, as it runs after these loops have
            // ended. Manual time takes the seconds the benchmark reports itself, since one
            // iteration runs both the download and curl. The larger download gets 15 iterations
            // instead of 40.
            benchmark::RegisterBenchmark(
                ("Contacts" + std::to_string(contacts) + "/" + folder.label).c_str(),
                [path, contacts](benchmark::State& state) { Download(state, path, contacts); })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(contacts == 500 ? 40 : 15);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
