// The monitor's exports: their answers, removing roots, stopping and
// starting, long paths, an overflowing kernel queue and the log lines.

#include "lib/foldermonitor/tests/deskward_fixture.h"
#include "testing/child_process.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <sched.h>
#include <set>
#include <sys/wait.h>
#include <thread>

namespace deskward_testing
{
namespace
{
TEST_F(DeskwardTest, ExportsAnswerBadArgumentsWithTheirCodes)
{
    const MonitorInfo good = MakeInfo(Watched(), u".mp3", 1);
    MonitorInfo empty{};
    MonitorInfo unterminated = good;
    std::fill(std::begin(unterminated.szPath), std::end(unterminated.szPath), u'a');
    // The root with its separator would not fit a record's path.
    const MonitorInfo tooLong =
        MakeInfo(stdfs::path("/") / std::string(DESKWARD_PATH_CHARS - 2, 'a'), u".mp3", 1);
    ExcludePathInfo noPath{};
    const Exports& d = Library();
    struct Case
    {
        const char* what;
        HRESULT result;
        HRESULT expected;
    };
    const std::vector<Case> cases = {
        {"add, no handle", d.addMonitorInfo(nullptr, &good), E_POINTER},
        {"remove, no handle", d.removeMonitorInfo(nullptr, &good), E_POINTER},
        {"start, no handle", d.start(nullptr), E_POINTER},
        {"stop, no handle", d.stop(nullptr), E_POINTER},
        {"exclude, no handle", d.addExcludePath(nullptr, &noPath), E_POINTER},
        {"add, no record", d.addMonitorInfo(m_monitor, nullptr), E_FAIL},
        {"add, empty path", d.addMonitorInfo(m_monitor, &empty), E_FAIL},
        {"add, path without end", d.addMonitorInfo(m_monitor, &unterminated), E_FAIL},
        {"add, path too long", d.addMonitorInfo(m_monitor, &tooLong), E_FAIL},
        {"exclude, no record", d.addExcludePath(m_monitor, nullptr), E_INVALIDARG},
        {"exclude, empty path", d.addExcludePath(m_monitor, &noPath), E_INVALIDARG},
        {"remove, nothing there", d.removeMonitorInfo(m_monitor, &good), S_OK},
        {"start", d.start(m_monitor), S_OK},
        {"stop", d.stop(m_monitor), S_OK},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.result, c.expected) << c.what;
    }
    d.destroy(nullptr);
    EXPECT_TRUE(LogHas(u"Root path too long for a change record, refused"));
}

// The context comes back whole, however wide the address.
TEST_F(DeskwardTest, TheContextIsPointerSized)
{
    static std::atomic<void*> s_seen;
    s_seen = nullptr;
    void* const context = reinterpret_cast<void*>(std::uintptr_t{0x7FEDCBA987654321});
    void* monitor = Library().create(
        0,
        [](void* c, LONG, LONG, const DirectoryChangeRecord*, LONG) -> LONG
        {
            s_seen = c;
            return 0;
        },
        context);
    ASSERT_NE(monitor, nullptr);
    const MonitorInfo info = MakeInfo(Watched(), u".mp3", 1);
    ASSERT_EQ(Library().addMonitorInfo(monitor, &info), S_OK);
    WriteFile(Watched() / "a.mp3");
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (s_seen.load() == nullptr && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::yield();
    }
    Library().destroy(monitor);
    EXPECT_EQ(s_seen.load(), context);
}

TEST_F(DeskwardTest, RemovingByTypeDropsThoseEntriesAndEmptyRoots)
{
    stdfs::create_directories(Watched() / "music");
    stdfs::create_directories(Watched() / "photos");
    stdfs::create_directories(Watched() / "last");
    ASSERT_EQ(AddRoot(Watched() / "music", u".mp3", 1), S_OK);
    ASSERT_EQ(AddRoot(Watched() / "music", u".mp3", 2), S_OK);
    ASSERT_EQ(AddRoot(Watched() / "photos", u".jpg", 1), S_OK);
    ASSERT_EQ(AddRoot(Watched() / "last", u".mp3", 3), S_OK); // its marker comes last
    MonitorInfo byType{};
    byType.lType = 1;
    ASSERT_EQ(Library().removeMonitorInfo(m_monitor, &byType), S_OK);
    WriteFile(Watched() / "music" / "a.mp3");
    WriteFile(Watched() / "photos" / "a.jpg");
    // Roots report in no order between them: each marker goes in the root
    // whose records it closes.
    EXPECT_EQ(TakeUntilMarker(Watched() / "music"),
              (std::vector<Change>{{1, 0, 2, "watched/music/a.mp3", ""}}));
    EXPECT_EQ(TakeUntilMarker(Watched() / "last"), std::vector<Change>{});

    // The root's own entry, by path and list.
    const MonitorInfo music = MakeInfo(Watched() / "music" / "", u".mp3", 2);
    ASSERT_EQ(Library().removeMonitorInfo(m_monitor, &music), S_OK);
    WriteFile(Watched() / "music" / "b.mp3");
    EXPECT_EQ(TakeUntilMarker(Watched() / "last"), std::vector<Change>{});
}

TEST_F(DeskwardTest, RemovingWithoutARecordDropsEveryRoot)
{
    stdfs::create_directories(Watched() / "music");
    ASSERT_EQ(AddRoot(Watched() / "music"), S_OK);
    ASSERT_EQ(Library().removeMonitorInfo(m_monitor, nullptr), S_OK);
    stdfs::create_directories(Watched() / "last");
    ASSERT_EQ(AddRoot(Watched() / "last"), S_OK);
    WriteFile(Watched() / "music" / "a.mp3");
    EXPECT_EQ(TakeUntilMarker(Watched() / "last"), std::vector<Change>{});
}

// Changes while stopped are lost; everything from the start on is told,
// the first second included.
TEST_F(DeskwardTest, StopDropsChangesAndStartTellsAtOnce)
{
    ASSERT_EQ(AddRoot(Watched()), S_OK);
    ASSERT_EQ(Library().stop(m_monitor), S_OK);
    WriteFile(Watched() / "while-stopped.mp3");
    stdfs::create_directories(Watched() / "made-while-stopped");
    stdfs::rename(Watched() / "while-stopped.mp3", Watched() / "renamed-while-stopped.mp3");
    ASSERT_EQ(Library().start(m_monitor), S_OK);
    WriteFile(Watched() / "after-start.mp3");
    // A folder made while stopped is watched all the same.
    WriteFile(Watched() / "made-while-stopped" / "inside.mp3");
    EXPECT_EQ(TakeUntilMarker(),
              (std::vector<Change>{{1, 0, 1, "watched/after-start.mp3", ""},
                                   {1, 0, 1, "watched/made-while-stopped/inside.mp3", ""}}));
}

TEST_F(DeskwardTest, ARootAddedWhileStoppedReportsAtOnce)
{
    ASSERT_EQ(Library().stop(m_monitor), S_OK);
    ASSERT_EQ(AddRoot(Watched()), S_OK);
    WriteFile(Watched() / "a.mp3");
    EXPECT_EQ(TakeUntilMarker(), (std::vector<Change>{{1, 0, 1, "watched/a.mp3", ""}}));
}

// A path is at most 259 characters: one more is refused with a log line,
// never cut; of a rename, the half that fits is told for what it is.
TEST_F(DeskwardTest, PathsLongerThanTheFieldAreRefusedWithALogLine)
{
    ASSERT_EQ(AddRoot(Watched(), u""), S_OK); // only folders and removals
    const std::size_t rootChars = platform::fs::WideFromPath(Watched()).size() + 1;
    const std::string fits(DESKWARD_PATH_CHARS - 1 - rootChars, 'f');
    const std::string tooLong(DESKWARD_PATH_CHARS - rootChars, 't');
    stdfs::create_directory(Watched() / fits);
    stdfs::create_directory(Watched() / tooLong);
    stdfs::create_directory(Watched() / "short");
    EXPECT_EQ(
        TakeUntil("watched/short", DESKWARD_ADDED),
        (std::vector<Change>{{1, 1, 1, "watched/" + fits, ""}, {1, 1, 1, "watched/short", ""}}));
    stdfs::rename(Watched() / "short", Watched() / (tooLong + "x"));
    stdfs::rename(Watched() / (tooLong + "x"), Watched() / "back");
    EXPECT_EQ(TakeUntil("watched/back", DESKWARD_ADDED),
              (std::vector<Change>{{2, 0, 1, "watched/short", ""}, {1, 1, 1, "watched/back", ""}}));
    EXPECT_TRUE(LogHas(u"Path too long for a change record, not reported: " +
                       platform::fs::WideFromPath(Watched() / tooLong)));
}

// A kernel queue that overflowed is reported as the root's return (read the
// tree again), after which changes are told again; nothing comes twice.
using OverflowTest = HoldingTest;

TEST_F(OverflowTest, AnOverflowIsToldAsTheRootsReturnAndNothingTwice)
{
    int queueLimit = 0;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queueLimit;
    if (queueLimit <= 0 || queueLimit > 100000)
    {
        GTEST_SKIP() << "the kernel's queue limit is " << queueLimit;
    }
    ASSERT_EQ(AddRoot(Watched(), u""), S_OK);
    HoldAt("watched/first.mp3");
    stdfs::create_directory(Watched() / "first.mp3");
    WaitHeld();
    // The monitor thread is held inside the callback: the queue fills.
    for (int i = 0; i < queueLimit + 200; ++i)
    {
        const stdfs::path file = Watched() / ("f" + std::to_string(i));
        WriteFile(file);
        stdfs::remove(file);
    }
    Release();
    const std::vector<Change> changes = TakeUntil("watched", DESKWARD_ROOT_BACK);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back(), (Change{6, 1, 1, "watched", ""}));
    std::set<std::string> removed;
    for (const Change& change : changes)
    {
        if (change.code == DESKWARD_REMOVED)
        {
            EXPECT_TRUE(removed.insert(change.path).second) << change.path << " told twice";
        }
    }
    EXPECT_LT(removed.size(), static_cast<std::size_t>(queueLimit));
    EXPECT_TRUE(LogHas(u"overflowed"));
    // Watched again from there on.
    WriteFile(Watched() / "after");
    stdfs::remove(Watched() / "after");
    EXPECT_EQ(TakeUntilMarker(), (std::vector<Change>{{2, 0, 1, "watched/after", ""}}));
}

// From its callback a monitor may be stopped; calls that would change the
// roots the callback runs in fail at once instead of hanging the monitor.
class CallbackCallsTest : public DeskwardTest
{
protected:
    void OnChange(const Change& change) override
    {
        if (change.path != "watched/call.mp3")
        {
            return;
        }
        const MonitorInfo other = MakeInfo(Outside(), u".mp3", 1);
        m_results = {Library().addMonitorInfo(m_monitor, &other),
                     Library().removeMonitorInfo(m_monitor, nullptr), Library().start(m_monitor),
                     Library().stop(m_monitor)};
        Library().destroy(m_monitor); // refused: the monitor lives on
        m_called = true;
    }

    std::vector<HRESULT> m_results;
    std::atomic<bool> m_called{false};
};

TEST_F(CallbackCallsTest, StopWorksFromTheCallbackAndRootChangesFailAtOnce)
{
    ASSERT_EQ(AddRoot(Watched()), S_OK);
    WriteFile(Watched() / "call.mp3");
    TakeUntil("watched/call.mp3", DESKWARD_ADDED);
    ASSERT_TRUE(m_called);
    EXPECT_EQ(m_results, (std::vector<HRESULT>{E_FAIL, E_FAIL, E_FAIL, S_OK}));
    // Stopped from the callback: nothing is told until it starts again.
    WriteFile(Watched() / "while-stopped.mp3");
    ASSERT_EQ(Library().start(m_monitor), S_OK);
    WriteFile(Watched() / "after.mp3");
    EXPECT_EQ(TakeUntilMarker(), (std::vector<Change>{{1, 0, 1, "watched/after.mp3", ""}}));
    EXPECT_TRUE(LogHas(u"NDeskward_Destroy refused: called from the change callback"));
}

TEST_F(DeskwardTest, AStaleOrForeignHandleIsRefused)
{
    void* monitor = Library().create(0, nullptr, nullptr);
    ASSERT_NE(monitor, nullptr);
    Library().destroy(monitor);
    int foreign = 0;
    for (void* handle : {monitor, static_cast<void*>(&foreign)})
    {
        EXPECT_EQ(Library().start(handle), E_POINTER);
        EXPECT_EQ(Library().stop(handle), E_POINTER);
        Library().destroy(handle);
    }
}

// Past the system's watch limit a folder goes unwatched: the caller is
// told to read the tree again (the root's return), as after a lost queue.
// The limit is set in a user namespace of a child process of its own, so
// the machine's limit is never touched. The child is a fresh run of this
// program, not a fork of it: a fork of a process with threads may inherit
// a lock some other thread held and hang on it.
struct WatchLimitCase
{
    const char* what;
    int limit;              // watches the child's user may hold
    bool newFolderAfterArm; // a folder made once the root is watched
};

const WatchLimitCase kWatchLimitCases[] = {
    {"a folder of the tree cannot be watched when the root is armed", 3, false},
    {"a folder made later cannot be watched", 4, true},
};
constexpr const char* kWatchLimitCaseVariable = "DESKWARD_WATCH_LIMIT_CASE";
constexpr const char* kWatchLimitRootVariable = "DESKWARD_WATCH_LIMIT_ROOT";
constexpr int kNoWatchLimitHere = 77;

int RunWithWatchLimit(const WatchLimitCase& c, const stdfs::path& root)
{
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER) != 0)
    {
        return kNoWatchLimitHere;
    }
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    {
        std::ofstream limit("/proc/sys/user/max_inotify_watches");
        if (!(limit << c.limit) || !limit.flush())
        {
            return kNoWatchLimitHere;
        }
    }
    static std::mutex s_lock;
    static std::vector<std::pair<int, std::u16string>> s_seen;
    void* monitor = Library().create(
        0,
        [](void*, LONG code, LONG, const DirectoryChangeRecord* record, LONG) -> LONG
        {
            std::lock_guard guard(s_lock);
            s_seen.emplace_back(code, record->szPath);
            return 0;
        },
        nullptr);
    const MonitorInfo info = MakeInfo(root, u".mp3", 1);
    if (monitor == nullptr || Library().addMonitorInfo(monitor, &info) != S_OK)
    {
        return 2;
    }
    if (c.newFolderAfterArm)
    {
        stdfs::create_directory(root / "late");
    }
    const std::u16string rootText = platform::fs::WideFromPath(root);
    bool told = false;
    for (int i = 0; i < 200 && !told; ++i)
    {
        std::this_thread::sleep_for(50ms);
        std::lock_guard guard(s_lock);
        told = std::any_of(s_seen.begin(), s_seen.end(),
                           [&](const auto& seen)
                           { return seen.first == DESKWARD_ROOT_BACK && seen.second == rootText; });
    }
    Library().destroy(monitor);
    return told ? 0 : 1;
}

// The child's side runs before the test runner starts: only a process of
// one thread may enter a user namespace.
[[maybe_unused]] const bool g_watchLimitChild = []
{
    const char* which = std::getenv(kWatchLimitCaseVariable);
    const char* root = std::getenv(kWatchLimitRootVariable);
    if (which != nullptr && root != nullptr)
    {
        _exit(RunWithWatchLimit(kWatchLimitCases[std::atoi(which)], root));
    }
    return false;
}();

// The child's exit status, -1 when it did not run to its end.
int SpawnWatchLimitChild(std::size_t which, const stdfs::path& root)
{
    corvana::testing::SpawnedProgram child(
        {"/proc/self/exe"}, {std::string(kWatchLimitCaseVariable) + "=" + std::to_string(which),
                             std::string(kWatchLimitRootVariable) + "=" + root.string()});
    return child.Wait(std::chrono::minutes(2)).value_or(-1);
}

TEST_F(DeskwardTest, FoldersPastTheWatchLimitAreToldAsTheRootsReturn)
{
    for (const char* name : {"a", "b", "c"})
    {
        stdfs::create_directories(Watched() / name);
    }
    for (std::size_t i = 0; i < std::size(kWatchLimitCases); ++i)
    {
        stdfs::remove_all(Watched() / "late");
        const int status = SpawnWatchLimitChild(i, Watched());
        if (status == kNoWatchLimitHere)
        {
            GTEST_SKIP() << "no user namespace with a watch limit of its own here";
        }
        EXPECT_EQ(status, 0) << kWatchLimitCases[i].what;
    }
}

// Monitors made and destroyed on several threads at once share one logger:
// it is released with the last of them, never while one still logs.
TEST_F(DeskwardTest, MonitorsOnSeveralThreadsShareTheLogger)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            []
            {
                for (int i = 0; i < 10; ++i)
                {
                    void* monitor = Library().create(0, nullptr, nullptr);
                    EXPECT_NE(monitor, nullptr);
                    Library().stop(monitor);
                    Library().destroy(monitor);
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    ASSERT_EQ(AddRoot(Watched(), u".mp3", 9), S_OK);
    EXPECT_TRUE(LogHas(u"----- Type(9)"));
}

TEST_F(DeskwardTest, LogsItsLifeAndTheRootsItIsGiven)
{
    ASSERT_EQ(AddRoot(Watched(), u".mp3", 4), S_OK);
    ASSERT_EQ(Library().stop(m_monitor), S_OK);
    ASSERT_EQ(Library().start(m_monitor), S_OK);
    // A second monitor shares the logger; the first one's end leaves it working.
    void* second = Library().create(0, nullptr, nullptr);
    ASSERT_NE(second, nullptr);
    Library().destroy(m_monitor);
    m_monitor = nullptr;
    Library().stop(second);
    Library().destroy(second);
    const std::u16string path = platform::fs::WideFromPath(Watched());
    const std::vector<std::u16string> expected = {
        u"NDeskward_Create",
        u"AddMonitorDirectory",
        u"----- Path(" + path + u")",
        u"----- Filter(.mp3)",
        u"----- Type(4)",
        u"NDeskward_Stop",
        u"NDeskward_Start",
        u"NDeskward_Create",
        u"NDeskward_Destroy",
        u"Unload",
        u"Monitor Thread Proc Exited",
        u"NDeskward_Stop",
        u"NDeskward_Destroy",
        u"Unload",
        u"Monitor Thread Proc Exited",
        u"~CLogger()", // the logging library's own line: the last monitor released the logger
    };
    EXPECT_EQ(LogTexts(), expected);
}
} // namespace
} // namespace deskward_testing
