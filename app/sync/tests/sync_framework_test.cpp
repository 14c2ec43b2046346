// The sync framework without a phone: the manager's queue and callback
// sequences over engines of the test's own, the engine base's failed-file
// groups, the history under concurrent adders, and the small helpers.

#include "app/sync/HistoryManager.h"
#include "app/sync/SyncManager.h"
#include "app/sync/SyncUtils.h"
#include "testing/scoped_root.h"

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace
{
namespace stdfs = std::filesystem;
using Codes = std::vector<std::int32_t>;

// What the owner saw, in order; like the sync window it reads the current
// engine's figures under the manager's lock on every progress call.
struct Owner
{
    CSyncManager* manager = nullptr;
    std::mutex lock;
    std::condition_variable changed;
    Codes codes;
    std::atomic<int> progressReads{0};

    static void Callback(std::uintptr_t user, std::int32_t code, std::intptr_t, std::intptr_t)
    {
        auto* self = reinterpret_cast<Owner*>(user);
        if (code == enumSyncCallback_Progress)
        {
            std::lock_guard managerGuard(self->manager->GetLock());
            if (CBaseSyncEngine* engine = self->manager->CurrentEngine())
            {
                (void)engine->GetProgress();
                ++self->progressReads;
            }
            return;
        }
        std::lock_guard guard(self->lock);
        self->codes.push_back(code);
        self->changed.notify_all();
    }
    bool WaitFor(std::int32_t code, std::chrono::seconds within = std::chrono::seconds(20))
    {
        std::unique_lock guard(lock);
        return changed.wait_for(
            guard, within,
            [&] { return std::find(codes.begin(), codes.end(), code) != codes.end(); });
    }
    Codes Seen()
    {
        std::lock_guard guard(lock);
        return codes;
    }
};

// An engine whose behaviour the task's parameters choose: first parameter
// 1 fails Init, 2 runs until cancelled with a thread of its own that keeps
// calling the owner (as the album sync engine's threads do) and that Cancel
// waits for; second parameter is the result code.
class CTestEngine : public CBaseSyncEngine
{
public:
    CTestEngine(const SyncTask& task, SyncCallback callback, std::uintptr_t user)
        : CBaseSyncEngine(callback, user), m_task(task)
    {
        m_lResultCode = task.lParam2;
    }
    ~CTestEngine() override { JoinLibrary(); }
    bool Init() override { return m_task.lParam1 != 1; }
    bool Start() override
    {
        ++s_started;
        if (m_task.lParam1 == 2)
        {
            std::unique_lock guard(m_libraryLock);
            m_library = std::thread(
                [this]
                {
                    while (!m_bStop)
                    {
                        SetProgress(50);
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                    // The cancel is answered from this thread, as the album
                    // sync engine reports its cancel while Cancel waits.
                    SetProgress(100);
                });
            guard.unlock();
            WaitCompletion(std::chrono::seconds(30));
        }
        SetProgress(100);
        return true;
    }
    bool Cancel() override
    {
        m_bCancel = true;
        m_bStop = true;
        JoinLibrary(); // as the album sync engine waits for its threads
        SignalCompletion();
        return true;
    }
    void OnFinished() override {}

    static std::atomic<int> s_started;

private:
    // Start makes the thread on the worker while Cancel may come from another.
    void JoinLibrary()
    {
        std::lock_guard guard(m_libraryLock);
        if (m_library.joinable())
        {
            m_library.join();
        }
    }

    SyncTask m_task;
    std::atomic<bool> m_bStop{false};
    std::mutex m_libraryLock;
    std::thread m_library;
};
std::atomic<int> CTestEngine::s_started{0};

std::shared_ptr<CBaseSyncEngine> MakeTestEngine(const SyncTask& task, SyncCallback callback,
                                                std::uintptr_t user)
{
    return std::make_shared<CTestEngine>(task, callback, user);
}

class SyncManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The wait and mode-switch slots carry the test's engines.
        m_previousWait = SetSyncEngineFactory(enumSyncTask_Wait, &MakeTestEngine);
        m_previousSwitch = SetSyncEngineFactory(enumSyncTask_ModeSwitch, &MakeTestEngine);
        CTestEngine::s_started = 0;
        m_owner.manager = &m_manager;
        m_manager.SetCallback(&Owner::Callback, reinterpret_cast<std::uintptr_t>(&m_owner));
    }
    void TearDown() override
    {
        SetSyncEngineFactory(enumSyncTask_Wait, m_previousWait);
        SetSyncEngineFactory(enumSyncTask_ModeSwitch, m_previousSwitch);
    }
    void Queue(std::int32_t type, std::int32_t p1 = 0, std::int32_t p2 = 0)
    {
        SyncTask task{type, p1, p2, false};
        ASSERT_TRUE(m_manager.AddTask(&task));
    }

    corvana::testing::ScopedRoot m_root;
    SyncEngineFactory m_previousWait = nullptr;
    SyncEngineFactory m_previousSwitch = nullptr;
    Owner m_owner;
    CSyncManager m_manager; // goes first: its worker calls the owner
};

TEST_F(SyncManagerTest, AnEmptyQueueStartsNothing)
{
    EXPECT_FALSE(m_manager.AddTask(nullptr));
    EXPECT_FALSE(m_manager.Start());
    EXPECT_FALSE(m_manager.Cancel());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(m_owner.Seen().empty());
    EXPECT_EQ(m_manager.GetState(), enumSyncState_Idle);
}

// The codes the owner sees for a queue, and the result code after it.
struct QueueCase
{
    const char* name;
    std::vector<SyncTask> tasks;
    Codes codes;
    std::int32_t resultCode;
    int started;
};

class SyncManagerQueue : public SyncManagerTest, public ::testing::WithParamInterface<QueueCase>
{
};

TEST_P(SyncManagerQueue, SendsTheCodesInOrder)
{
    for (const SyncTask& task : GetParam().tasks)
    {
        Queue(task.lType, task.lParam1, task.lParam2);
    }
    ASSERT_TRUE(m_manager.Start());
    ASSERT_TRUE(m_owner.WaitFor(enumSyncCallback_SyncOver));
    EXPECT_EQ(m_owner.Seen(), GetParam().codes);
    EXPECT_EQ(m_manager.GetState(), enumSyncState_Finished);
    EXPECT_EQ(m_manager.GetResultCode(), GetParam().resultCode);
    EXPECT_EQ(CTestEngine::s_started, GetParam().started);
    EXPECT_EQ(m_manager.GetDoneCount(), 0);
}

constexpr std::int32_t kWait = enumSyncTask_Wait;
INSTANTIATE_TEST_SUITE_P(
    Queues, SyncManagerQueue,
    ::testing::Values(
        QueueCase{"OneTask", {{kWait}}, {11, 12, 9}, 0, 1},
        // An engine whose Init fails still counts as run.
        QueueCase{"InitFails", {{kWait, 1}, {kWait}}, {11, 12, 11, 12, 9}, 0, 1},
        QueueCase{"FiveThenZero", {{kWait, 0, 5}, {kWait, 0, 0}}, {11, 12, 11, 12, 9}, 5, 2},
        QueueCase{"ZeroThenFive", {{kWait, 0, 0}, {kWait, 0, 5}}, {11, 12, 11, 12, 9}, 5, 2},
        // A task without an engine (the contacts engine is not registered
        // here) is passed over, and the sync still ends.
        QueueCase{"NoEngine", {{enumSyncTask_Contacts}, {kWait}}, {11, 12, 9}, 0, 1}),
    [](const ::testing::TestParamInfo<QueueCase>& info) { return info.param.name; });

// The engine's Cancel waits for a thread that is calling the owner, who
// takes the manager's lock: Cancel must not hold that lock meanwhile.
TEST_F(SyncManagerTest, CancelWhileTheEngineCallsTheOwnerBack)
{
    Queue(kWait, 2);
    Queue(kWait);
    ASSERT_TRUE(m_manager.Start());
    ASSERT_TRUE(m_owner.WaitFor(enumSyncCallback_TaskStart));
    while (m_owner.progressReads < 20)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto cancel = std::async(std::launch::async, [&] { return m_manager.Cancel(); });
    ASSERT_EQ(cancel.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "Cancel and the owner's read wait for each other";
    EXPECT_TRUE(cancel.get());
    ASSERT_TRUE(m_owner.WaitFor(enumSyncCallback_SyncOver));
    EXPECT_EQ(m_owner.Seen(), (Codes{11, 12, 9}));
    EXPECT_EQ(CTestEngine::s_started, 1);
}

// A cancel between the two switches of a pair still runs the closing one.
TEST_F(SyncManagerTest, ACancelledSyncStillSwitchesBack)
{
    Queue(enumSyncTask_ModeSwitch);
    Queue(kWait, 2);
    Queue(enumSyncTask_ModeSwitch);
    Queue(kWait);
    ASSERT_TRUE(m_manager.Start());
    while (CTestEngine::s_started < 2 || m_owner.progressReads < 5)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(m_manager.Cancel());
    ASSERT_TRUE(m_owner.WaitFor(enumSyncCallback_SyncOver));
    EXPECT_EQ(m_owner.Seen(), (Codes{11, 12, 11, 12, 11, 12, 9}));
    EXPECT_EQ(CTestEngine::s_started, 3);
}

TEST_F(SyncManagerTest, ACancelBeforeStartRunsNoTask)
{
    Queue(kWait);
    EXPECT_FALSE(m_manager.Cancel());
    ASSERT_TRUE(m_manager.Start());
    ASSERT_TRUE(m_owner.WaitFor(enumSyncCallback_SyncOver));
    EXPECT_EQ(m_owner.Seen(), (Codes{9}));
    EXPECT_EQ(CTestEngine::s_started, 0);
}

// The engine base: failed files grouped by error code and failure class,
// and handed to the manager and the history once.
class CReportingEngine : public CTestEngine
{
public:
    using CTestEngine::CTestEngine;
    void Report()
    {
        auto record = std::make_unique<SyncResultRecord>();
        record->lKind = enumSyncKind_Music;
        AddFailedEntry(record.get(), u"/a.mp3", u"", 0x7011, 2);
        AddFailedEntry(record.get(), u"/b.mp3", u"x", 0x7011, 2);
        AddFailedEntry(record.get(), u"/c.mp3", u"", 0x7011, 3);
        m_results.push_back(std::move(record));
    }
};

TEST(SyncEngineBase, GroupsFailedFilesAndHandsThemOverOnce)
{
    corvana::testing::ScopedRoot root;
    CHistoryManager::GetInstance()->ClearItems();
    SyncResults results;
    {
        CReportingEngine engine(SyncTask{}, nullptr, 0);
        engine.SetProgress(10); // no callback: stored only
        EXPECT_EQ(engine.GetProgress(), 10);
        engine.Report();
        CBaseSyncEngine::CollectResults(&results, &engine);
        CBaseSyncEngine::CollectResults(&results, &engine);
    }
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0]->groups.size(), 2u);
    EXPECT_EQ(results[0]->groups[0]->entries.size(), 2u);
    EXPECT_EQ(results[0]->groups[0]->entries[1]->strPath, u"/b.mp3");
    EXPECT_EQ(results[0]->groups[1]->lFailureClass, 3);
    const auto records = CHistoryManager::GetInstance()->GetKindRecords();
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].entries.size(), 3u);
    EXPECT_EQ(records[0].entries[1].strText[2], u"/b.mp3");
    EXPECT_EQ(records[0].entries[1].strText[3], u"x");
    EXPECT_FALSE(records[0].entries[1].bSuccess);
}

// The worker and the album sync engine's threads add at the same time.
TEST(SyncHistory, KeepsEveryEntryOfConcurrentAdders)
{
    corvana::testing::ScopedRoot root;
    CHistoryManager* history = CHistoryManager::GetInstance();
    history->BeginSession();
    constexpr int kThreads = 8;
    constexpr int kEach = 500;
    std::vector<std::thread> adders;
    for (int t = 0; t < kThreads; ++t)
    {
        adders.emplace_back(
            [=]
            {
                for (int i = 0; i < kEach; ++i)
                {
                    const std::int32_t kind = (t + i) % 4;
                    if (i % 2 == 0)
                    {
                        history->AddFileRecord(kind, 1, u"a", nullptr, u"c", u"d");
                    }
                    else
                    {
                        history->AddFailedFile(kind, u"/f", nullptr, 1, 2);
                    }
                }
            });
    }
    for (std::thread& adder : adders)
    {
        adder.join();
    }
    std::size_t total = 0;
    const auto records = history->GetKindRecords();
    for (const HistoryKindRecord& record : records)
    {
        total += record.entries.size();
    }
    EXPECT_EQ(records.size(), 4u);
    EXPECT_EQ(total, std::size_t{kThreads * kEach});
    EXPECT_EQ(records[0].entries[0].strText[1], u""); // an absent text stays empty
    history->BeginSession();
    EXPECT_TRUE(history->GetKindRecords().empty());
    EXPECT_TRUE(history->HasData());
}

TEST(SyncUtils, SplitsSecondsWithoutASixtiethSecond)
{
    struct Case
    {
        double seconds;
        std::int32_t h, m, s;
    };
    for (const Case& c : {Case{3725.2, 1, 2, 6}, Case{59.0, 0, 0, 59}, Case{119.5, 0, 2, 0},
                          Case{3599.4, 1, 0, 0}, Case{0.0, 0, 0, 0}, Case{60.0, 0, 1, 0}})
    {
        std::int32_t h = -1, m = -1, s = -1;
        SplitSeconds(c.seconds, &h, &m, &s);
        EXPECT_EQ(std::make_tuple(h, m, s), std::make_tuple(c.h, c.m, c.s)) << c.seconds;
    }
    std::int32_t h = 7;
    SplitSeconds(10, &h, nullptr, nullptr);
    EXPECT_EQ(h, 7);
}

TEST(SyncUtils, TextsAndFiles)
{
    corvana::testing::ScopedRoot root;
    std::u16string text;
    Int64ToText(-1, &text);
    EXPECT_EQ(text, u"-1");
    Int64ToText(INT64_MIN, &text);
    EXPECT_EQ(text, u"-9223372036854775808");

    std::size_t size = 7;
    EXPECT_EQ(ReadFileToBuffer(root.Root() / "missing", &size), nullptr);
    EXPECT_EQ(size, 0u);
    std::ofstream(root.Root() / "empty").close();
    EXPECT_EQ(ReadFileToBuffer(root.Root() / "empty", &size), nullptr);

    const std::string bytes("a\0b\xff", 4);
    stdfs::path written;
    WriteBufferToTempFile(reinterpret_cast<const std::byte*>(bytes.data()), 4, &written);
    ASSERT_FALSE(written.empty());
    const auto read = ReadFileToBuffer(written, &size);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.get()), size), bytes);
    stdfs::remove(written);
    stdfs::path untouched = "kept";
    WriteBufferToTempFile(reinterpret_cast<const std::byte*>(bytes.data()), 0, &untouched);
    EXPECT_EQ(untouched, "kept");
}

TEST(SyncCallbackWords, CarryAPointer)
{
    static_assert(sizeof(std::intptr_t) == sizeof(void*));
    std::intptr_t seen = 0;
    static std::intptr_t* s_seen = nullptr;
    s_seen = &seen;
    SyncCallback callback = [](std::uintptr_t, std::int32_t, std::intptr_t a, std::intptr_t)
    { *s_seen = a; };
    WCHAR buffer[MAX_PATH] = {};
    callback(0, enumSyncCallback_ImportedMusicName, reinterpret_cast<std::intptr_t>(buffer),
             MAX_PATH);
    EXPECT_EQ(reinterpret_cast<WCHAR*>(seen), buffer);
}
} // namespace
