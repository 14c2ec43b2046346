// The adapter against an engine that misbehaves: one that hangs in any
// state, ignores aborts, reports exact progress, fails or is cancelled
// while the job is being prepared.

#include "lib/transcode/BaseItem.h"
#include "lib/transcode/tests/fake_engine.h"
#include "lib/transcode/tests/mixqueue_fixture.h"

#include <atomic>
#include <future>
#include <initializer_list>

namespace mixqueue::testing
{
namespace
{
// Upper bound for a whole job run, not the time a run is expected to take. A job that has to end
// through the adapter's own timeout must do so well inside it, or the test reports a hang.
constexpr auto kDeadline = std::chrono::seconds(30);

// Each test hands a script to the fake engine, runs a job on a worker thread and then checks the
// events in the log and the calls the engine counted. The script lives in the engine's module and
// not in the session, so it must be set before the job starts.
class EngineFaultTest : public MixqueueTest
{
protected:
    void SetUp() override
    {
        MixqueueTest::SetUp();
        WriteItemSettings("Timeout=700\n");
        RegisterServer(platform::fs::ExecutableFolder() / "Sablecode.so");
        const auto fake = std::filesystem::path(CORVANA_TEST_MODULE_DIR) / "mixqueue_fake_engine" /
                          "FakeEngine.so";
        // The fake registers its factory under CLSID_SablecodeTranscoderFactory, so a lookup of
        // that class id can end at the fake. It comes second, so its entry is the last one
        // written.
        RegisterServer(fake);
        // The exports work on globals of the module, so this handle has to refer to the same
        // loaded copy that serves the COM objects. Otherwise a script set here would not reach the
        // running job.
        HMODULE module = platform::module::LoadLibrary(Wide(fake));
        ASSERT_NE(module, nullptr);
        using platform::module::GetProc;
        m_setScript = GetProc<PFN_FakeEngine_SetScript>(module, "FakeEngine_SetScript");
        m_getCalls = GetProc<PFN_FakeEngine_GetCalls>(module, "FakeEngine_GetCalls");
        m_waitForHeldSource =
            GetProc<PFN_FakeEngine_WaitForHeldSource>(module, "FakeEngine_WaitForHeldSource");
        m_releaseSource = GetProc<PFN_FakeEngine_ReleaseSource>(module, "FakeEngine_ReleaseSource");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests call these
        // pointers without checking them.
        ASSERT_TRUE(m_setScript && m_getCalls && m_waitForHeldSource && m_releaseSource);
        std::ofstream(Media() / "source.mp4") << "media";
        m_pSession = CreateSession(nullptr, &CEventLog::Record, m_log.UserData());
        ASSERT_NE(m_pSession, nullptr);
    }
    void TearDown() override
    {
        // The session was given m_log as its event target, so it has to go before the fixture's
        // members do.
        DestroySession(m_pSession);
        // Done here and not in the test that installs the query, so that it also happens when that
        // test ends early. A later test would otherwise run against a full drive.
        SetFreeSpaceQueryForTests(nullptr);
    }

    // Builds a script that honours aborts and has the other switches off. It needs at least one
    // step, because the fake clamps its index to stepCount - 1, and no more steps than the array
    // holds, because nothing checks that here.
    static FakeEngineScript Script(std::initializer_list<FakeEngineStep> steps)
    {
        FakeEngineScript script{};
        for (const FakeEngineStep& step : steps)
        {
            script.steps[script.stepCount++] = step;
        }
        script.honourAbort = true;
        return script;
    }

    // The source is only a few bytes of text. That is enough because the fake's AddFile ignores
    // the path it is given.
    TranscodeJob VideoJob() const
    {
        TranscodeJob job = Job(enumTranscodeSourceKind_Video, enumTranscodeTargetFormat_AVC,
                               Media() / "source.mp4", Output(), "out.mp4");
        job.dDuration = 10.0;
        job.dFrameRate = 25.0;
        job.lWidth = 320;
        job.lHeight = 240;
        return job;
    }

    // Runs the job on a worker; a job that does not end in time is
    // cancelled, so a hang fails the test instead of stopping it.
    std::future<std::int32_t> Start(const TranscodeJob& job)
    {
        // The worker gets a pointer, so the job is copied into the fixture to outlive the caller's
        // temporary. There is one such slot, so only one job at a time may run through Start.
        m_job = job;
        return std::async(std::launch::async, [this] { return RunThread(m_pSession, &m_job); });
    }
    std::int32_t Finish(std::future<std::int32_t>& run)
    {
        if (run.wait_for(kDeadline) != std::future_status::ready)
        {
            ADD_FAILURE() << "the job did not end";
            EXPECT_EQ(CancelSession(m_pSession), TRUE);
        }
        // This still waits for the worker after a missed deadline. The cancel above is what gives
        // a hung job a way to return.
        return run.get();
    }
    Event OnlyFinal()
    {
        const auto finals = m_log.Finals();
        EXPECT_EQ(finals.size(), 1u);
        // Without a final event an empty one is returned, so the caller's checks fail normally
        // instead of indexing an empty vector.
        return finals.empty() ? Event{} : finals[0];
    }
    // The counts run from the last m_setScript call, which clears them.
    FakeEngineCalls Calls() const
    {
        FakeEngineCalls calls{};
        m_getCalls(&calls);
        return calls;
    }

    PFN_FakeEngine_SetScript m_setScript = nullptr;
    PFN_FakeEngine_GetCalls m_getCalls = nullptr;
    PFN_FakeEngine_WaitForHeldSource m_waitForHeldSource = nullptr;
    PFN_FakeEngine_ReleaseSource m_releaseSource = nullptr;
    void* m_pSession = nullptr;
    TranscodeJob m_job{};
};

TEST_F(EngineFaultTest, AnEngineThatStopsAnsweringTimesOutInEveryState)
{
    struct Case
    {
        const char* what;
        FakeEngineScript script;
    };
    // The last step repeats for as long as the job is polled, so a script of one step is an engine
    // stuck in that state. With honourAbort off the state does not change after an abort either,
    // and the adapter has to give up by itself.
    FakeEngineScript notStarting = Script({{0, 0.0}});
    notStarting.honourAbort = false;
    FakeEngineScript frozen = Script({{1, 0.3}});
    frozen.honourAbort = false;
    FakeEngineScript silent = Script({{1, 0.0}});
    // GetStatus itself fails here, so neither a state nor a progress value can be read.
    silent.answerNothing = true;
    silent.honourAbort = false;
    // The same freeze as above, but the state turns to aborted once Abort is called. The job must
    // still end as TRANSCODE_FAILED, since nobody cancelled it.
    const FakeEngineScript abortsWhenAsked = Script({{1, 0.3}});
    const Case cases[] = {
        {"never running", notStarting},
        {"frozen while running", frozen},
        {"no status at all", silent},
        {"frozen, then aborted", abortsWhenAsked},
    };
    for (const Case& c : cases)
    {
        // Setting the script also clears the call counts, so the abort check below sees this
        // case's calls only.
        m_setScript(&c.script);
        CEventLog log;
        void* session = CreateSession(nullptr, &CEventLog::Record, log.UserData());
        TranscodeJob job = VideoJob();
        // The lambda refers to locals of this loop pass, so nothing may leave the pass before
        // run.get() has returned.
        auto run = std::async(std::launch::async, [&] { return RunThread(session, &job); });
        if (run.wait_for(kDeadline) != std::future_status::ready)
        {
            ADD_FAILURE() << c.what << ": the job did not end";
            EXPECT_EQ(CancelSession(session), TRUE);
        }
        EXPECT_EQ(run.get(), FALSE) << c.what;
        const auto finals = log.Finals();
        ASSERT_EQ(finals.size(), 1u) << c.what;
        EXPECT_EQ(finals[0].code, TRANSCODE_FAILED) << c.what;
        EXPECT_GE(Calls().aborts, 1) << c.what << ": the engine was asked to abort";
        DestroySession(session);
    }
}

TEST_F(EngineFaultTest, ACancelDuringPreparationAbortsTheStartedJob)
{
    FakeEngineScript script = Script({{1, 0.1}, {1, 0.2}, {1, 0.3}, {1, 0.4}});
    // Holds the worker inside AddFile, which gives the test a fixed point before Start at which to
    // cancel.
    script.holdSource = true;
    script.honourAbort = false;
    m_setScript(&script);
    auto run = Start(VideoJob());
    // If this fails, the destructor of run still waits for the worker. The fake's hold ends after
    // 60 seconds at the latest, so AddFile does return.
    ASSERT_TRUE(m_waitForHeldSource(30000));
    EXPECT_EQ(CancelSession(m_pSession), TRUE);
    // The release has to follow the cancel, or preparation could be over before the cancel
    // arrives.
    m_releaseSource();
    EXPECT_EQ(Finish(run), FALSE);
    const Event end = OnlyFinal();
    EXPECT_EQ(end.code, TRANSCODE_ABORTED);
    EXPECT_EQ(end.report.lError, TRANSCODE_E_CANCELLED);
    const FakeEngineCalls calls = Calls();
    EXPECT_EQ(calls.starts, 1);
    // An abort that came before Start did not stop the job that was started later, so those are
    // subtracted. With 2 aborts, 1 of them before the start, 1 is left and the check passes.
    EXPECT_GE(calls.aborts - calls.abortsBeforeStart, 1) << "the running job was stopped";
}

TEST_F(EngineFaultTest, ACancelEndsARunningJobWithoutWaitingForTheEngine)
{
    // The last step keeps the job in state 1 and aborts are ignored, so the script never brings
    // the job to an end. Only the cancel can give the result expected below.
    FakeEngineScript script = Script({{1, 0.1}, {1, 0.2}, {1, 0.3}, {1, 0.4}, {1, 0.5}});
    script.honourAbort = false;
    m_setScript(&script);
    auto run = Start(VideoJob());
    // A progress event shows that the job is past preparation, which sets this case apart from the
    // cancel test above.
    ASSERT_TRUE(m_log.WaitForCode(TRANSCODE_PROGRESS));
    EXPECT_EQ(CancelSession(m_pSession), TRUE);
    EXPECT_EQ(Finish(run), FALSE);
    const Event end = OnlyFinal();
    EXPECT_EQ(end.code, TRANSCODE_ABORTED);
    EXPECT_EQ(end.report.lError, TRANSCODE_E_CANCELLED);
}

TEST_F(EngineFaultTest, ProgressIsThinnedAndReportsAWholeJobAsAHundred)
{
    const FakeEngineScript script = Script({{1, 0.0},
                                            {1, 0.01},
                                            {1, 0.02},
                                            {1, 0.03},
                                            {1, 0.04},
                                            {1, 0.05},
                                            {1, 0.06},
                                            {1, 0.07},
                                            {1, 0.08},
                                            {1, 1.0},
                                            {3, 1.0}});
    m_setScript(&script);
    auto run = Start(VideoJob());
    EXPECT_EQ(Finish(run), TRUE);
    std::vector<std::int32_t> percents;
    for (const Event& event : m_log.Events())
    {
        if (event.code == TRANSCODE_PROGRESS)
        {
            percents.push_back(event.report.lPercent);
        }
    }
    // The comparison is exact in order and number. The steps for 5 and 7 percent give no event,
    // and 100 is listed once although two steps have progress 1.0.
    EXPECT_EQ(percents, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 6, 8, 100}));
    const Event end = OnlyFinal();
    EXPECT_EQ(end.code, TRANSCODE_FINISHED);
    EXPECT_EQ(end.report.lStatus, TRANSCODE_FINISHED);
    EXPECT_EQ(end.report.lError, TRANSCODE_ERROR_BASE);
}

TEST_F(EngineFaultTest, FailuresOfTheEngineFailTheJob)
{
    struct Case
    {
        const char* what;
        FakeEngineScript script;
        std::int32_t error;
        std::int32_t status;
    };
    // The engine's report is added to the base code, so a report of 6 must arrive as
    // TRANSCODE_ERROR_BASE + 6.
    FakeEngineScript failing = Script({{1, 0.2}, {5, 0.2}});
    failing.errorReport = 6;
    // Start fails, so the fake never counts as started and the step in this script is not used.
    // The expected status is 0 because no job state was reached.
    FakeEngineScript refusing = Script({{3, 1.0}});
    refusing.refuseStart = true;
    const Case cases[] = {
        {"failed job", failing, TRANSCODE_ERROR_BASE + 6, TRANSCODE_FAILED},
        {"refused start", refusing, TRANSCODE_E_START, 0},
    };
    for (const Case& c : cases)
    {
        m_setScript(&c.script);
        CEventLog log;
        void* session = CreateSession(nullptr, &CEventLog::Record, log.UserData());
        TranscodeJob job = VideoJob();
        EXPECT_EQ(RunThread(session, &job), FALSE) << c.what;
        const auto finals = log.Finals();
        ASSERT_EQ(finals.size(), 1u) << c.what;
        EXPECT_EQ(finals[0].code, TRANSCODE_FAILED) << c.what;
        EXPECT_EQ(finals[0].report.lError, c.error) << c.what;
        EXPECT_EQ(finals[0].report.lStatus, c.status) << c.what;
        DestroySession(session);
    }
}

// Atomic because the query can be called from the worker thread while the fixture belongs to the
// test thread.
std::atomic<int> g_spaceQueries{0};

TEST_F(EngineFaultTest, ADriveThatFillsUpWhileTheJobRunsFailsIt)
{
    g_spaceQueries = 0;
    // The counter is read before it goes up: the first call sees 0 and answers 2^40, and each
    // later call answers 0. One more query ahead of the start would therefore make the job fail
    // before it runs.
    SetFreeSpaceQueryForTests(
        [](const std::u16string&)
        {
            // Room at validation, none once the job runs.
            return std::optional<std::uint64_t>(g_spaceQueries++ == 0 ? 1ull << 40 : 0);
        });
    const FakeEngineScript script = Script({{1, 0.1}, {1, 0.2}, {1, 0.3}});
    m_setScript(&script);
    auto run = Start(VideoJob());
    EXPECT_EQ(Finish(run), FALSE);
    const Event end = OnlyFinal();
    EXPECT_EQ(end.code, TRANSCODE_FAILED);
    EXPECT_EQ(end.report.lError, TRANSCODE_E_DISK_SPACE);
    // Shows that the job had reached the engine and was stopped there, not turned down at
    // validation.
    EXPECT_GE(Calls().aborts, 1);
}
} // namespace
} // namespace mixqueue::testing
