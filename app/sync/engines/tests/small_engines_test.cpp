// The timed wait, the fitness engine and the mode switch through the sync
// manager; the fitness device is the tests' loopback HTTP server as the
// phone's agent, the device manager a recording of the switches asked for.

#include "app/shell/fitness/QuillonWrapper.h"
#include "app/sync/HistoryManager.h"
#include "app/sync/engines/SmallSyncEngines.h"
#include "app/sync/engines/tests/sync_owner.h"
#include "testing/net/loopback_http_server.h"
#include "testing/net/phone_services.h"
#include "testing/scoped_root.h"

#include <thread>

namespace
{
using corvana::testing::LoopbackHttpServer;
using engines_testing::SyncOwner;
using namespace std::chrono_literals;

// The set-up the engine tests share. Derived fixtures that override SetUp must call this one
// first, because a sync can only make its engines once their makers are registered.
class SmallEngines : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterSmallSyncEngines();
        CHistoryManager::GetInstance()->BeginSession();
    }
    corvana::testing::ScopedRoot m_root;
};

TEST_F(SmallEngines, TheWaitIsClampedAndShowsHowMuchHasPassed)
{
    struct Case
    {
        std::int32_t param;
        std::uint32_t expected;
    };
    // The engine is built directly and neither Init nor Start is called, so the clamped time must
    // already stand after construction: -5 becomes 0, 900000 becomes 600000 and 1200 stays as it
    // is.
    for (const Case& c : {Case{0, 0}, Case{-5, 0}, Case{900000, 600000}, Case{1200, 1200}})
    {
        EXPECT_EQ(CNullLoopEngine(SyncTask{enumSyncTask_Wait, c.param}, nullptr, 0).WaitTime(),
                  c.expected)
            << c.param;
    }
    // A wait of no length reports a single progress value, 100, with no partial share before it.
    for (std::int32_t wait : {0, -5})
    {
        SyncOwner owner({SyncTask{enumSyncTask_Wait, wait}});
        const auto start = SyncOwner::Clock::now();
        owner.Start();
        ASSERT_TRUE(owner.WaitFor(enumSyncCallback_TaskEnd));
        EXPECT_LT(owner.TimeOf(enumSyncCallback_TaskEnd) - start, 5s) << wait;
        EXPECT_EQ(owner.Progress(), std::vector<double>{100.0}) << wait;
    }
    SyncOwner owner({SyncTask{enumSyncTask_Wait, 1200}});
    const auto start = SyncOwner::Clock::now();
    owner.Start();
    ASSERT_TRUE(owner.WaitFor(enumSyncCallback_TaskEnd));
    // The clock was read before Start, so the measured time includes the start-up and cannot come
    // out shorter than the wait itself.
    EXPECT_GE(owner.TimeOf(enumSyncCallback_TaskEnd) - start, 1200ms);
    const std::vector<double> progress = owner.Progress();
    // At least two partial shares must come before the final value. As the list is sorted and its
    // last but one entry is below 100, the full 100 appears exactly once, at the end.
    ASSERT_GE(progress.size(), 3u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_LT(progress[progress.size() - 2], 100.0);
    EXPECT_EQ(progress.back(), 100.0);
}

TEST_F(SmallEngines, ACancelledWaitEndsAtItsNextCheck)
{
    // Two waits of a minute each: the sync being over within ten seconds shows that the cancel
    // also keeps the second task from running its time. TimeOf gives the first task end, so the
    // bound below measures the wait that was interrupted.
    SyncOwner owner({SyncTask{enumSyncTask_Wait, 60000}, SyncTask{enumSyncTask_Wait, 60000}});
    owner.Start();
    std::this_thread::sleep_for(700ms);
    const auto cancelled = SyncOwner::Clock::now();
    EXPECT_TRUE(owner.Manager().Cancel());
    ASSERT_TRUE(owner.WaitFor(enumSyncCallback_SyncOver, std::chrono::seconds(10)));
    EXPECT_LT(owner.TimeOf(enumSyncCallback_TaskEnd) - cancelled, 5s); // not the minute
    // A cancelled wait still closes its progress at 100, so 100 does not mean that the whole time
    // passed.
    EXPECT_EQ(owner.Progress().back(), 100.0);
}

class FitnessEngine : public SmallEngines
{
protected:
    void SetUp() override
    {
        SmallEngines::SetUp();
        CQuillonWrapper::SetIPAddressSource(
            [] { return std::u16string(corvana::testing::PhoneServices::Address()); });
    }
    // The address source is static and outlives the fixture, so it is emptied here and later tests
    // do not inherit it.
    void TearDown() override { CQuillonWrapper::SetIPAddressSource({}); }
    // The agent's rules; the client connects as the mode-switch thread does.
    void Agent(std::vector<Json::Value> rules)
    {
        Json::Value list(Json::arrayValue);
        list.append(LoopbackHttpServer::Reply("/vrk/devicestate?c=2", 200, "{\"state\":\"1\"}"));
        for (Json::Value& rule : rules)
        {
            list.append(rule);
        }
        // The agent is reset and scripted before GetDeviceState, so that the client's connection
        // already meets this case's rules and the polls counted later belong to this case alone.
        m_agent.Reset();
        m_agent.Script(list);
        CQuillonWrapper::GetInstance()->GetDeviceState();
    }
    // A GET rule for the status poll. With times left at 0 the rule carries no count and stands
    // for the remaining polls: Status(1, 2) followed by Status(2) answers 1, 1 and then 2. The
    // delay is in seconds.
    static Json::Value Status(int status, int times = 0, double delay = 0)
    {
        Json::Value rule = LoopbackHttpServer::Reply("/vrk/sync", 200,
                                                     "{\"status\":" + std::to_string(status) + "}");
        rule["method"] = "GET";
        if (times > 0)
            rule["times"] = times;
        if (delay > 0)
            rule["delay"] = delay;
        return rule;
    }
    // The start request goes to the same path as the polls, so only the method keeps the two rules
    // apart.
    static Json::Value Started()
    {
        Json::Value rule = LoopbackHttpServer::Reply("/vrk/sync", 200, "");
        rule["method"] = "POST";
        return rule;
    }
    std::int32_t FitnessResult()
    {
        for (const HistoryKindRecord& record : CHistoryManager::GetInstance()->GetKindRecords())
        {
            if (record.lKind == enumSyncKind_Fitness)
                return record.lResult;
        }
        // -1 is none of the engine's results (0, 1, 2), so a missing fitness record fails every
        // comparison.
        return -1;
    }
    int StatusPolls()
    {
        int polls = 0;
        for (const Json::Value& request : m_agent.Requests())
        {
            // Adds 1 for a GET on the sync path and 0 otherwise, which leaves out the POST that
            // starts the sync.
            polls += request["method"].asString() == "GET" &&
                     request["target"].asString() == "/vrk/sync";
        }
        return polls;
    }

    // The simulated phone's fitness agent, scripted by each test.
    corvana::testing::PhoneServices m_phone{corvana::testing::PhoneServices::kAgent};
    // Refers into m_phone and must stay declared after it, since members are initialised in the
    // order of their declaration.
    LoopbackHttpServer& m_agent = m_phone.Agent();
};

TEST_F(FitnessEngine, TheHistoryTakesTheDevicesAnswer)
{
    struct Case
    {
        const char* name;
        std::vector<Json::Value> rules;
        std::int32_t result;
        int polls;
    };
    // The history's result is not the device's status: status 2 ends the polling with result 0 and
    // status 3 with result 1, while 1 and the unknown 7 lead to another poll. The first case
    // therefore takes three polls: 1, 1, 2.
    const Case cases[] = {
        {"in progress, then done", {Started(), Status(1, 2), Status(2)}, 0, 3},
        {"failed at the first poll", {Started(), Status(3)}, 1, 1},
        {"an unknown status is polled again", {Started(), Status(7, 1), Status(2)}, 0, 2},
    };
    for (const Case& c : cases)
    {
        Agent(c.rules);
        SyncOwner owner({SyncTask{enumSyncTask_Fitness}});
        owner.Start();
        ASSERT_TRUE(owner.WaitFor(enumSyncCallback_SyncOver)) << c.name;
        EXPECT_EQ(FitnessResult(), c.result) << c.name;
        EXPECT_EQ(StatusPolls(), c.polls) << c.name;
        EXPECT_EQ(owner.Progress().back(), 100.0) << c.name;
    }
}

TEST_F(FitnessEngine, ACancelIsAnsweredLongBeforeTheFiveMinuteWait)
{
    struct Case
    {
        const char* name;
        std::vector<Json::Value> rules;
    };
    // The device still busy, or its agent slow to answer a poll.
    const Case cases[] = {
        {"in progress", {Started(), Status(1)}},
        {"agent not answering", {Started(), Status(1, 1), Status(2, 0, 8.0)}},
    };
    for (const Case& c : cases)
    {
        Agent(c.rules);
        SyncOwner owner({SyncTask{enumSyncTask_Fitness}});
        owner.Start();
        // Long enough for the second case to get its first answer and, with polls 300 ms apart, to
        // be caught in the second poll, which the agent holds for 8 s.
        std::this_thread::sleep_for(1500ms);
        const auto cancelled = SyncOwner::Clock::now();
        EXPECT_TRUE(owner.Manager().Cancel());
        ASSERT_TRUE(owner.WaitFor(enumSyncCallback_TaskEnd, std::chrono::seconds(10))) << c.name;
        // Well before the poll's answer (8 s) or the 300 s the device may take;
        // the bound leaves room for a loaded machine.
        EXPECT_LT(owner.TimeOf(enumSyncCallback_TaskEnd) - cancelled, 5s) << c.name;
        // In the second case the held answer would have been status 2, a success; the cancel must
        // win over it. The result is read at the task's end, so it has to be in the history by
        // then.
        EXPECT_EQ(FitnessResult(), 1) << c.name << ": a cancelled sync did not succeed";
    }
}
} // namespace

namespace
{
// The device manager as the mode-switch engine sees it: the modes asked
// for, and a memory card that shows after a number of looks.
struct RecordedDevice
{
    // Guards modes, which the sync's thread fills while the test reads; cardLooks is atomic and
    // needs no lock.
    std::mutex lock;
    std::vector<std::int32_t> modes;
    std::atomic<int> cardLooks{0};
    int cardAfter = 0;

    ModeSwitchSources Sources()
    {
        ModeSwitchSources sources;
        sources.modeSwitch = [this](std::int32_t mode)
        {
            std::lock_guard guard(lock);
            modes.push_back(mode);
            return true;
        };
        sources.hasDevice = [] { return true; };
        sources.hasInternalDrive = [] { return true; };
        // Counts the look first and then compares: with cardAfter 2 the looks give 1 > 2, 2 > 2
        // and 3 > 2, so the card shows at the third.
        sources.hasExternalDrive = [this] { return ++cardLooks > cardAfter; };
        return sources;
    }
};

class ModeSwitchEngine : public SmallEngines
{
protected:
    // The sources' functions point into m_device, so they are taken back before the fixture and
    // its device are destroyed.
    void TearDown() override { CModeSwitchingEngine::SetSources({}); }
    RecordedDevice m_device;
};

TEST_F(ModeSwitchEngine, SwitchesThenWaitsForTheVolumeAskedFor)
{
    struct Case
    {
        std::int32_t mode;
        std::int32_t volume;
        int cardAfter;
        int looks; // of the memory card
        std::chrono::milliseconds least;
    } cases[] = {
        {4, 2, 2, 3, 2000ms}, // the card shows at the third look, a second apart
        {2, 1, 0, 0, 0ms},    // the internal memory is there at once
        {1, -1, 100, 0, 0ms}, // no volume: no wait at all
    };
    for (const Case& c : cases)
    {
        // The cases share one device, so the looks are counted from zero each time. The modes are
        // not cleared, which is why only the last one is compared below.
        m_device.cardAfter = c.cardAfter;
        m_device.cardLooks = 0;
        CModeSwitchingEngine::SetSources(m_device.Sources());
        SyncOwner owner({SyncTask{enumSyncTask_ModeSwitch, c.mode, c.volume}});
        const auto start = SyncOwner::Clock::now();
        owner.Start();
        ASSERT_TRUE(owner.WaitFor(enumSyncCallback_TaskEnd, std::chrono::seconds(20)));
        const auto took = owner.TimeOf(enumSyncCallback_TaskEnd) - start;
        EXPECT_GE(took, c.least) << c.mode;
        EXPECT_LT(took, c.least + 5s) << c.mode; // no look beyond those counted
        EXPECT_EQ(m_device.cardLooks, c.looks) << c.mode;
        EXPECT_EQ(owner.Progress().back(), 100.0) << c.mode;
        // Declared after owner, so the lock is released before the owner's destructor waits for
        // the sync to be over.
        std::lock_guard guard(m_device.lock);
        ASSERT_FALSE(m_device.modes.empty());
        EXPECT_EQ(m_device.modes.back(), c.mode);
    }
}

TEST_F(ModeSwitchEngine, ACancelEndsTheVolumeWaitAndACardThatNeverComesIsBounded)
{
    // Far more than the 15 looks the engine takes, so the card never shows.
    m_device.cardAfter = 1000;
    CModeSwitchingEngine::SetSources(m_device.Sources());
    {
        SyncOwner owner({SyncTask{enumSyncTask_ModeSwitch, 4, 2}});
        owner.Start();
        std::this_thread::sleep_for(1500ms);
        const auto cancelled = SyncOwner::Clock::now();
        EXPECT_TRUE(owner.Manager().Cancel());
        ASSERT_TRUE(owner.WaitFor(enumSyncCallback_SyncOver, std::chrono::seconds(10)));
        EXPECT_LT(owner.TimeOf(enumSyncCallback_TaskEnd) - cancelled, 5s); // not the 15 looks
    }
    // The first owner's destructor has waited for its sync to be over, so no look of the cancelled
    // sync can slip into this count.
    m_device.cardLooks = 0;
    SyncOwner owner({SyncTask{enumSyncTask_ModeSwitch, 4, 2}});
    const auto start = SyncOwner::Clock::now();
    owner.Start();
    ASSERT_TRUE(owner.WaitFor(enumSyncCallback_TaskEnd, std::chrono::seconds(60)));
    EXPECT_LT(owner.TimeOf(enumSyncCallback_TaskEnd) - start, 30s); // 15 looks, a second apart
    EXPECT_EQ(m_device.cardLooks, 15);
    // A volume that never came still ends the task at 100.
    EXPECT_EQ(owner.Progress().back(), 100.0);
}

TEST_F(ModeSwitchEngine, ASecondCancelStillPutsThePhoneBack)
{
    CModeSwitchingEngine::SetSources(m_device.Sources());
    // Into the contacts mode, a long task, and back into mode 2.
    SyncOwner owner({SyncTask{enumSyncTask_ModeSwitch, 4, -1}, SyncTask{enumSyncTask_Wait, 60000},
                     SyncTask{enumSyncTask_ModeSwitch, 2, -1}});
    // Written on the thread that reports the codes. Reading it after WaitFor is sound because the
    // owner records each code under its lock only after onCode has returned.
    int started = 0;
    // Cancel as the long task starts, and again as the closing switch does.
    owner.onCode = [&](std::int32_t code)
    {
        // The first start, the switch to mode 4, is only counted; the second, the long wait, and
        // the third, the switch back, each cancel. Both calls must return true, also the one made
        // when the sync is already cancelled.
        if (code == enumSyncCallback_TaskStart && ++started >= 2)
        {
            EXPECT_TRUE(owner.Manager().Cancel());
        }
    };
    owner.Start();
    ASSERT_TRUE(owner.WaitFor(enumSyncCallback_SyncOver, std::chrono::seconds(30)));
    // The closing switch starts although the sync was cancelled during the task before it.
    EXPECT_EQ(started, 3);
    std::lock_guard guard(m_device.lock);
    // Each switch was asked for exactly once and in this order, so the cancel during the closing
    // one neither dropped nor repeated it.
    EXPECT_EQ(m_device.modes, (std::vector<std::int32_t>{4, 2}));
}
} // namespace
