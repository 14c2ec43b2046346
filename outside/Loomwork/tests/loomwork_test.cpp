// The thread manager through its exports, driving an adapter library of the
// tests' own.

#include "outside/Loomwork/NLoomwork.h"
#include "outside/Loomwork/tests/fake_adapter.h"
#include "platform/fs/paths.h"
#include "platform/module/library.h"
#include "testing/scoped_root.h"
#include "testing/wait_until.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;
using corvana::testing::WaitUntil;

// Each test library is expected in a folder named after its build target, below the directory the
// build passes in as CORVANA_TEST_MODULE_DIR.
std::filesystem::path ModulePath(const char* target, const char* name)
{
    return std::filesystem::path(CORVANA_TEST_MODULE_DIR) / target / name;
}

// The path is complete because the thread manager refuses a bare file name, as the "relative path"
// case below checks.
std::u16string FakeAdapterPath()
{
    return platform::fs::WideFromPath(ModulePath("loomwork_fake_adapter", "FakeAdapter.so"));
}

// One callback call as the log keeps it: the arguments in their order, with the last one replaced
// by a copy of the record it points to.
struct Event
{
    std::int64_t sessionId;
    std::int64_t item;
    std::int64_t userData;
    std::int32_t code;
    std::int32_t value1;
    std::int32_t value2;
    // Held by value: the adapter's record is valid only during the call, while tests read it long
    // after.
    FakeReport report;
};

// Collects the events of every session and lets a test wait for one.
class EventLog
{
public:
    // The callback given to every session that is expected to run. It is static, so the log is
    // found through userData, which therefore has to be the address of a live EventLog. The value3
    // argument is the address of the adapter's FakeReport and is copied before the call returns.
    static std::int64_t OnEvent(std::int64_t sessionId, std::int64_t item, std::int64_t userData,
                                std::int32_t code, std::int32_t value1, std::int32_t value2,
                                std::int64_t value3)
    {
        auto* log = reinterpret_cast<EventLog*>(userData);
        Event event{sessionId,
                    item,
                    userData,
                    code,
                    value1,
                    value2,
                    *reinterpret_cast<const FakeReport*>(value3)};
        // The hook is copied under the lock but called after it is released. A hook that used this
        // log, or destroyed the session, while m_lock was held could block itself, since the mutex
        // is not recursive.
        std::function<void(const Event&)> hook;
        {
            std::lock_guard guard(log->m_lock);
            log->m_events.push_back(event);
            hook = log->m_hook;
        }
        // Waiting tests are woken before the hook runs, so a slow hook does not delay them.
        log->m_wake.notify_all();
        if (hook)
        {
            hook(event);
        }
        return 0;
    }

    // Waits (generously) until the predicate holds for the events so far.
    template <typename Predicate>
    bool WaitFor(Predicate predicate)
    {
        // The predicate runs with m_lock held, so it has to work on the vector it is handed and
        // must not call Events() or SetHook(). It is tested before the first sleep, so an event
        // that came earlier counts. After 30 seconds the result is whatever the predicate says
        // then.
        std::unique_lock lock(m_lock);
        return m_wake.wait_for(lock, 30s, [&] { return predicate(m_events); });
    }
    bool WaitForEvent(std::int64_t item, std::int32_t code)
    {
        // Uses the static Has() on the vector under the lock already taken by WaitFor.
        return WaitFor([&](const std::vector<Event>& events) { return Has(events, item, code); });
    }
    // The session is not compared, so a match relies on item ids that differ between the sessions
    // of a test.
    static bool Has(const std::vector<Event>& events, std::int64_t item, std::int32_t code)
    {
        for (const Event& event : events)
        {
            if (event.item == item && event.code == code)
            {
                return true;
            }
        }
        return false;
    }
    // Returns a snapshot, so a test can walk it without the lock while further events arrive.
    std::vector<Event> Events()
    {
        std::lock_guard guard(m_lock);
        return m_events;
    }
    // Has to be set before the job is added if the hook must see the job's first event; earlier
    // events are not replayed.
    void SetHook(std::function<void(const Event&)> hook)
    {
        std::lock_guard guard(m_lock);
        m_hook = std::move(hook);
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<Event> m_events;
    std::function<void(const Event&)> m_hook;
};

// The fake adapter's counts, from a reference of the test's own, which keeps
// the library (and its counts) loaded between sessions.
class FakeAdapterCounts
{
public:
    // This reference is taken before a session opens the library. Without it the library could be
    // unloaded with its last session, and its counts would start again from zero.
    FakeAdapterCounts()
        : m_hModule(platform::module::LoadLibrary(std::u16string_view(FakeAdapterPath())))
    {
    }
    ~FakeAdapterCounts() { platform::module::FreeLibrary(m_hModule); }
    // The counts run on across sessions and tests in the process, so tests take them before and
    // after and compare the difference.
    FakeCounts operator()() const
    {
        return platform::module::GetProc<FakeCounts (*)()>(m_hModule, "FakeAdapter_Counts")();
    }

private:
    HMODULE m_hModule;
};

// Builds a zeroed record, so the unused part of the text is all terminators.
FakeJob Job(FakeAction action, std::int32_t value, const char16_t* text = u"")
{
    FakeJob job{};
    job.action = action;
    job.value = value;
    // At most 31 of the 32 characters are filled, which leaves text[31] as the terminator. A
    // longer text is cut: 40 characters become the first 31.
    std::u16string_view(text).copy(job.text, 31);
    return job;
}

// Gives each test a fresh instance and an empty log. TearDown runs before the members are
// destroyed, so the instance and its sessions end while m_log, whose address they hold, still
// exists.
class LoomworkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_instance = NLoomwork_Create();
        ASSERT_NE(m_instance, 0);
    }
    void TearDown() override { NLoomwork_Destroy(m_instance); }

    // Opens a session on the fake adapter that reports to m_log. It returns 0 when the session is
    // refused.
    std::int64_t OpenSession(const char16_t* parameter = u"folder")
    {
        const std::u16string path = FakeAdapterPath();
        // The size is in bytes and includes the terminator: u"folder" gives (6 + 1) * 2 = 14.
        const auto size = static_cast<std::int32_t>((std::u16string_view(parameter).size() + 1) *
                                                    sizeof(char16_t));
        return NLoomwork_CreateSession(m_instance, path.c_str(), parameter, size, 0,
                                       &EventLog::OnEvent, reinterpret_cast<std::int64_t>(&m_log));
    }
    // Returns the id of the new item, or 0 when the session takes no job.
    std::int64_t Add(std::int64_t session, const FakeJob& job)
    {
        return NLoomwork_AddItem(m_instance, session, &job, sizeof(job), 0);
    }

    corvana::testing::ScopedRoot m_root{true};
    // Declared before m_log and made before SetUp, so the adapter library is loaded for the whole
    // life of the instance.
    FakeAdapterCounts m_counts;
    EventLog m_log;
    std::int64_t m_instance = 0;
};

// One record is reused for two jobs and then overwritten, so the texts can only come out right if
// the manager took its own copy in each call.
TEST_F(LoomworkTest, RunsCopiesOfTheJobsInOrderAndForwardsTheirEvents)
{
    const std::int64_t session = OpenSession();
    ASSERT_NE(session, 0);
    FakeJob job = Job(enumFakeAction_Run, 7, u"first");
    const std::int64_t first = Add(session, job);
    // The caller's record is gone as soon as the call returns.
    job = Job(enumFakeAction_Run, 9, u"second");
    const std::int64_t second = Add(session, job);
    // Fills the record with a pattern that would show up in the reports if a queued job still
    // pointed at it.
    std::memset(&job, 0xEE, sizeof(job));
    ASSERT_NE(first, 0);
    ASSERT_NE(second, first);
    // The second job's end is the last event expected, so once it is here the log is complete and
    // can be compared as a whole.
    ASSERT_TRUE(m_log.WaitForEvent(second, FAKE_ENDED));

    const std::vector<Event> events = m_log.Events();
    // Two jobs with a start and an end each; any extra event fails here before the loop indexes
    // the four-entry arrays.
    ASSERT_EQ(events.size(), 4u);
    const std::int64_t items[] = {first, first, second, second};
    const std::int32_t codes[] = {FAKE_STARTED, FAKE_ENDED, FAKE_STARTED, FAKE_ENDED};
    for (std::size_t i = 0; i < events.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].sessionId, session);
        EXPECT_EQ(events[i].item, items[i]);
        EXPECT_EQ(events[i].code, codes[i]);
        EXPECT_EQ(events[i].userData, reinterpret_cast<std::int64_t>(&m_log));
        EXPECT_EQ(std::u16string(events[i].report.parameter), u"folder");
        EXPECT_EQ(events[i].report.onCreateThread, 1);
    }
    // The adapter's 64-bit value arrives as its two words.
    EXPECT_EQ(events[0].value1, 7);
    EXPECT_EQ(events[0].value2, -7);
    EXPECT_EQ(std::u16string(events[0].report.jobText), u"first");
    EXPECT_EQ(std::u16string(events[2].report.jobText), u"second");
}

// Checks that one session makes exactly one adapter session and ends it on the thread that created
// it.
TEST_F(LoomworkTest, TheAdapterSessionLivesAndDiesOnItsWorkerThread)
{
    const FakeCounts before = m_counts();
    const std::int64_t session = OpenSession();
    ASSERT_NE(session, 0);
    const std::int64_t item = Add(session, Job(enumFakeAction_Run, 1));
    ASSERT_TRUE(m_log.WaitForEvent(item, FAKE_ENDED));
    // Called from the test's thread, the call returns only after the adapter session is gone, so
    // the counts are read next without waiting.
    NLoomwork_DestroySession(m_instance, session);

    const FakeCounts after = m_counts();
    EXPECT_EQ(after.created - before.created, 1);
    EXPECT_EQ(after.destroyed - before.destroyed, 1);
    EXPECT_EQ(after.destroyedOnCreateThread - before.destroyedOnCreateThread, 1);
    // A destroyed session takes no more jobs.
    EXPECT_EQ(Add(session, Job(enumFakeAction_Run, 2)), 0);
}

// Each row spoils one argument of an otherwise good call, so a refusal can be traced to that
// argument.
TEST_F(LoomworkTest, RefusesSessionsItCannotRun)
{
    const auto callback = &EventLog::OnEvent;
    const std::u16string fake = FakeAdapterPath();
    const std::u16string noExports =
        platform::fs::WideFromPath(ModulePath("loomwork_no_exports", "NoExports.so"));
    // The folder does not exist either, so the path is complete but leads to nothing.
    const std::u16string missing =
        platform::fs::WideFromPath(m_root.Root() / "missing" / "Adapter.so");
    const char16_t folder[] = u"folder";
    const char16_t fail[] = u"fail";
    struct Case
    {
        const char* name;
        std::int64_t instance;
        const char16_t* path;
        const void* parameter;
        std::int32_t size;
        LoomworkEventCallback callback;
    };
    // A null parameter with size 8 is refused, while a null parameter with size 0 is accepted
    // further down: it is the mismatch that counts, not the null.
    const Case cases[] = {
        {"relative path", m_instance, u"FakeAdapter.so", folder, sizeof(folder), callback},
        {"missing library", m_instance, missing.c_str(), folder, sizeof(folder), callback},
        {"no thread-adapter exports", m_instance, noExports.c_str(), folder, sizeof(folder),
         callback},
        {"null path", m_instance, nullptr, folder, sizeof(folder), callback},
        {"null callback", m_instance, fake.c_str(), folder, sizeof(folder), nullptr},
        {"block without its address", m_instance, fake.c_str(), nullptr, 8, callback},
        {"adapter makes no session", m_instance, fake.c_str(), fail, sizeof(fail), callback},
        {"unknown instance", m_instance + 1000, fake.c_str(), folder, sizeof(folder), callback},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            NLoomwork_CreateSession(c.instance, c.path, c.parameter, c.size, 0, c.callback, 0), 0);
    }
    // No parameter at all is a session of its own.
    const std::int64_t session = NLoomwork_CreateSession(
        m_instance, fake.c_str(), nullptr, 0, 0, callback, reinterpret_cast<std::int64_t>(&m_log));
    EXPECT_NE(session, 0);
    const FakeJob job = Job(enumFakeAction_Run, 1);
    // With a live session, a job is still refused when it has no record, has no size, or names a
    // session that does not exist.
    EXPECT_EQ(NLoomwork_AddItem(m_instance, session, nullptr, sizeof(job), 0), 0);
    EXPECT_EQ(NLoomwork_AddItem(m_instance, session, &job, 0, 0), 0);
    EXPECT_EQ(NLoomwork_AddItem(m_instance, session + 1000, &job, sizeof(job), 0), 0);
    // Unknown ids are ignored.
    NLoomwork_RemoveItem(m_instance, session, 123456);
    NLoomwork_CancelSession(m_instance, session + 1000);
    NLoomwork_DestroySession(m_instance + 1000, session);
    // These calls return nothing to compare; the test shows that they come back and leave the real
    // instance for TearDown to end.
    NLoomwork_Destroy(m_instance + 1000);
}

// The first job holds the worker, which keeps the other two in the queue while the removals are
// made.
TEST_F(LoomworkTest, ARemovedJobNeverRunsAndARemovedRunningJobGoesQuiet)
{
    const std::int64_t session = OpenSession();
    const std::int64_t blocked = Add(session, Job(enumFakeAction_Block, 1));
    const std::int64_t queued = Add(session, Job(enumFakeAction_Run, 2));
    const std::int64_t last = Add(session, Job(enumFakeAction_Run, 3));
    ASSERT_TRUE(m_log.WaitForEvent(blocked, FAKE_STARTED));

    // Removed while the blocking job still runs, so it cannot have started yet.
    NLoomwork_RemoveItem(m_instance, session, queued);
    NLoomwork_RemoveItem(m_instance, session, blocked);
    // The blocking job ends only through a cancel. It was removed first, so the events of its
    // ending are no longer forwarded.
    NLoomwork_CancelSession(m_instance, session);
    // The last job runs after the blocked one, so its end proves that later events of the blocked
    // job would already be in the log.
    ASSERT_TRUE(m_log.WaitForEvent(last, FAKE_ENDED));

    for (const Event& event : m_log.Events())
    {
        EXPECT_NE(event.item, queued);
        if (event.item == blocked)
        {
            EXPECT_EQ(event.code, FAKE_STARTED);
        }
    }
}

// Shows that a cancel covers the jobs present when it is made: the running one and those queued,
// but not one added afterwards.
TEST_F(LoomworkTest, ACancelReachesTheRunningJobAndEveryJobQueuedWithIt)
{
    const std::int64_t session = OpenSession();
    const std::int64_t running = Add(session, Job(enumFakeAction_Block, 1));
    const std::int64_t queued = Add(session, Job(enumFakeAction_Block, 2));
    ASSERT_TRUE(m_log.WaitForEvent(running, FAKE_STARTED));

    NLoomwork_CancelSession(m_instance, session);
    // A job added after the cancel is not cancelled: it blocks until a
    // cancel of its own.
    const std::int64_t later = Add(session, Job(enumFakeAction_Block, 3));
    ASSERT_TRUE(m_log.WaitForEvent(running, FAKE_CANCELLED));
    ASSERT_TRUE(m_log.WaitForEvent(queued, FAKE_CANCELLED));
    // The third job starts only after the first two have finished, and it has no cancel of its own
    // at this point.
    ASSERT_TRUE(m_log.WaitForEvent(later, FAKE_STARTED));
    EXPECT_FALSE(EventLog::Has(m_log.Events(), later, FAKE_CANCELLED));

    NLoomwork_CancelSession(m_instance, session);
    // A cancelled blocking job still reports its end.
    EXPECT_TRUE(m_log.WaitForEvent(later, FAKE_ENDED));
}

TEST_F(LoomworkTest, DestroyingASessionEndsItsRunningJobAndDropsTheQueue)
{
    const FakeCounts before = m_counts();
    const std::int64_t session = OpenSession();
    const std::int64_t running = Add(session, Job(enumFakeAction_Quiet, 1));
    Add(session, Job(enumFakeAction_Run, 2));
    Add(session, Job(enumFakeAction_Run, 3));
    ASSERT_NE(running, 0);
    // A quiet job sends no event, so the adapter's run count is the only sign that it has started.
    ASSERT_TRUE(WaitUntil([&] { return m_counts().runs - before.runs == 1; }));

    NLoomwork_DestroySession(m_instance, session);
    const FakeCounts after = m_counts();
    // Still one run: the two queued jobs were dropped. Had either run, it would also have left
    // events in the log.
    EXPECT_EQ(after.runs - before.runs, 1);
    EXPECT_EQ(after.destroyed - before.destroyed, 1);
    EXPECT_TRUE(m_log.Events().empty());
}

// Both sessions have a job that would wait forever, so the instance can only end by cancelling
// them.
TEST_F(LoomworkTest, DestroyingTheInstanceEndsEverySession)
{
    const FakeCounts before = m_counts();
    const std::int64_t first = OpenSession();
    const std::int64_t second = OpenSession(u"other");
    ASSERT_NE(first, second);
    const std::int64_t a = Add(first, Job(enumFakeAction_Block, 1));
    const std::int64_t b = Add(second, Job(enumFakeAction_Block, 2));
    ASSERT_NE(a, b);
    ASSERT_TRUE(m_log.WaitForEvent(a, FAKE_STARTED));
    ASSERT_TRUE(m_log.WaitForEvent(b, FAKE_STARTED));

    NLoomwork_Destroy(m_instance);
    EXPECT_EQ(m_counts().destroyed - before.destroyed, 2);
    // TearDown destroys m_instance, so it is given a new one in place of the one already
    // destroyed.
    m_instance = NLoomwork_Create();
}

// The callback runs on the session's own worker, where the destroying call cannot wait for that
// worker to finish.
TEST_F(LoomworkTest, AClientMayDestroyItsSessionFromItsCallback)
{
    const FakeCounts before = m_counts();
    const std::int64_t session = OpenSession();
    std::mutex lock;
    std::condition_variable wake;
    bool destroyed = false;
    m_log.SetHook(
        [&](const Event& event)
        {
            if (event.code == FAKE_STARTED)
            {
                NLoomwork_DestroySession(m_instance, session);
                // The flag is set after the destroying call has returned. If that call waited for
                // its own thread, the flag would stay false and the wait below would time out.
                std::lock_guard guard(lock);
                destroyed = true;
                wake.notify_all();
            }
        });
    Add(session, Job(enumFakeAction_Run, 1));
    std::unique_lock waiting(lock);
    // The predicate also covers a hook that finished before this wait began.
    ASSERT_TRUE(wake.wait_for(waiting, 30s, [&] { return destroyed; }));
    waiting.unlock();
    // The worker leaves the adapter by itself.
    EXPECT_TRUE(WaitUntil([&] { return m_counts().destroyed - before.destroyed == 1; }));
}
} // namespace
