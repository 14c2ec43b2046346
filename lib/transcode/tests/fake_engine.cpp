// One object plays every part of the engine's transcoder (all lookups by
// name answer it), since the tests care about the job's course only.

#include "lib/transcode/tests/fake_engine.h"

#include "outside/Sablecode/SablecodeObjects.h"
#include "platform/base/export.h"
#include "platform/com/registration.h"
#include "platform/com/server.h"
#include "platform/module/library.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace
{
using namespace sablecode;
using platform::com::InterfaceMap;
using platform::com::ObjectRoot;

// Guards the globals below and also the started, aborted and round members of the transcoders,
// since the test thread and the job's worker both get here.
std::mutex g_lock;
std::condition_variable g_changed;
// In force until the first FakeEngine_SetScript: a single step, which answers every poll with
// state 3 and progress 1.0.
FakeEngineScript g_script{{{3, 1.0}}, 1, true, false, false, false, 0};
FakeEngineCalls g_calls{};
// Two flags make the handshake: AddFile sets the first and waits for the second. As both are kept
// under g_lock, neither side can miss a signal that came early.
bool g_sourceHeld = false;
bool g_sourceReleased = false;

// The caller walks from transcoder to configurators, jobs, options and status as with separate
// objects, but each step leads back to this one through Self. State set by Start or Abort is
// therefore visible to the status calls without any links between objects.
class CFakeTranscoder : public ObjectRoot,
                        public ITranscoder,
                        public ISourceConfigurators,
                        public IFilesListSource,
                        public ITimelineSource,
                        public IFolderPath,
                        public IJobList,
                        public ITranscodeJob,
                        public IJobOptions,
                        public IOutputFileNameOption,
                        public IEncoderProfileOption,
                        public ITranscoderStatus,
                        public IJobStatusEntry,
                        public IErrorReportOption
{
public:
    using ComInterfaces =
        InterfaceMap<ITranscoder, ISourceConfigurators, IFilesListSource, ITimelineSource,
                     IFolderPath, IJobList, ITranscodeJob, IJobOptions, IOutputFileNameOption,
                     IEncoderProfileOption, ITranscoderStatus, IJobStatusEntry, IErrorReportOption>;
    SABLECODE_UNCALLED_SLOTS

    HRESULT Self(VARIANT* out)
    {
        static_cast<ITranscoder*>(this)->AddRef();
        PutObject(out, static_cast<ITranscoder*>(this));
        return S_OK;
    }
    template <class I>
    HRESULT Self(I** out)
    {
        // A COM out parameter hands the caller a reference of its own, so the count goes up before
        // the pointer is given out. The call goes through ITranscoder to name one of the many
        // interface bases.
        static_cast<ITranscoder*>(this)->AddRef();
        *out = this;
        return S_OK;
    }

    HRESULT GetSourceConfigurators(ISourceConfigurators** out) override { return Self(out); }
    HRESULT GetTargetConfigurators(ISourceConfigurators** out) override { return Self(out); }
    HRESULT GetJobs(IJobList** out) override { return Self(out); }
    HRESULT Start() override
    {
        std::lock_guard guard(g_lock);
        // Counted before the refusal, so a refused start shows up in starts while m_started stays
        // false.
        ++g_calls.starts;
        if (g_script.refuseStart)
        {
            return E_FAIL;
        }
        m_started = true;
        return S_OK;
    }
    HRESULT Abort() override
    {
        std::lock_guard guard(g_lock);
        ++g_calls.aborts;
        if (!m_started)
        {
            ++g_calls.abortsBeforeStart;
        }
        // With honourAbort off the call still succeeds and is counted, but the state reads go on
        // following the script. Start does not clear the flag, so an honoured abort before the
        // start also holds after it.
        m_aborted = g_script.honourAbort;
        return S_OK;
    }
    HRESULT GetStatus(ITranscoderStatus** out) override
    {
        std::lock_guard guard(g_lock);
        // On failure out is left unwritten. Self may run under g_lock because it only takes a
        // reference and does not lock again.
        return g_script.answerNothing ? E_FAIL : Self(out);
    }
    HRESULT GetConfigurator(BSTR, VARIANT* out) override { return Self(out); }
    HRESULT AddFile(LONG, LPCWSTR) override
    {
        // A unique_lock is needed because the wait below must give up g_lock while it sleeps.
        // Abort, FakeEngine_WaitForHeldSource and FakeEngine_ReleaseSource all need the lock in
        // that time.
        std::unique_lock guard(g_lock);
        if (g_script.holdSource)
        {
            g_sourceHeld = true;
            g_changed.notify_all();
            // The result is ignored: after 60 seconds AddFile succeeds anyway, so a test that
            // never releases the source cannot block the worker for good.
            g_changed.wait_for(guard, std::chrono::seconds(60), [] { return g_sourceReleased; });
        }
        return S_OK;
    }
    HRESULT AddTimeline(LONG, IStream*) override { return S_OK; }
    HRESULT SetFolder(BSTR) override { return S_OK; }
    // One job is reported, and GetJob and GetEntry accept any id or index, so a caller that loops
    // over the jobs meets this object once.
    HRESULT GetCount(LONG* count) override
    {
        *count = 1;
        return S_OK;
    }
    HRESULT GetJobId(LONG, BSTR* id) override
    {
        *id = platform::com::AllocBstr(u"Job1");
        return S_OK;
    }
    HRESULT GetJob(BSTR, ITranscodeJob** out) override { return Self(out); }
    HRESULT GetOptions(IJobOptions** out) override { return Self(out); }
    HRESULT GetOption(BSTR, VARIANT* out) override { return Self(out); }
    HRESULT SetFileName(BSTR, LONG) override { return S_OK; }
    // Accepts the profile unchanged and returns the same object with an added reference. The
    // profile must not be null.
    HRESULT CheckProfile(IUnknown* profile, IUnknown** checked) override
    {
        profile->AddRef();
        *checked = profile;
        return S_OK;
    }
    HRESULT SetProfile(IUnknown*) override { return S_OK; }
    HRESULT GetProgress(double* progress) override
    {
        std::lock_guard guard(g_lock);
        *progress = Step().progress;
        return S_OK;
    }
    HRESULT GetEntry(LONG, IJobStatusEntry** out) override { return Self(out); }
    HRESULT GetJobState(LONG* state) override
    {
        std::lock_guard guard(g_lock);
        // An honoured abort wins over the script and also stops the rounds from advancing.
        if (m_aborted)
        {
            *state = enumJobState_Aborted;
            return S_OK;
        }
        *state = m_started ? Step().state : enumJobState_NotStarted;
        // Only state reads of a started job advance the script, so polling before Start uses up no
        // steps, and progress can be read any number of times without moving on.
        if (m_started)
        {
            ++m_round;
        }
        return S_OK;
    }
    HRESULT GetErrorReport(LONG* error) override
    {
        std::lock_guard guard(g_lock);
        *error = g_script.errorReport;
        return S_OK;
    }

private:
    // The step of the last state read.
    const FakeEngineStep& Step() const
    {
        // With three steps, rounds 0 and 1 both give index 0, round 2 gives index 1, and round 5
        // would give 4 but is cut to 2, the last step.
        const int at = m_round == 0 ? 0 : m_round - 1;
        return g_script.steps[std::min(at, g_script.stepCount - 1)];
    }

    // These belong to one transcoder, while script and counts are shared by all of them. A new
    // transcoder begins at the first step, but its calls add to the same counts.
    bool m_started = false;
    bool m_aborted = false;
    int m_round = 0;
};

// Ignores the name it is asked for and makes a new transcoder on each call, so no job inherits the
// started or aborted state of another.
class CFakeFactory : public ObjectRoot, public ITranscoderFactory
{
public:
    using ComInterfaces = InterfaceMap<ITranscoderFactory>;
    SABLECODE_UNCALLED_SLOTS
    HRESULT CreateTranscoder(BSTR, ITranscoder** transcoder) override
    {
        return NewObject<CFakeTranscoder, ITranscoder>(transcoder, [](CFakeTranscoder&) {});
    }
};

// Both the registration and DllGetClassObject use this table, so the classes announced and the
// classes served stay the same. "Both" lets COM create the factory directly in either kind of
// apartment.
constexpr platform::com::ClassEntry kClasses[] = {
    platform::com::ClassOf<CFakeFactory>(CLSID_SablecodeTranscoderFactory, u"Fake.Transcoder",
                                         u"Fake transcoder factory", u"Both"),
};

platform::com::ServerRegistration Registration()
{
    return {u"FakeEngine",
            MakeGuid(0x5AB1C0DE, 0x0300, 0x4C0D, 0x9E00, 0x5AB1EC0DE300),
            MakeGuid(0x5AB1C0DE, 0x0301, 0x4C0D, 0x9E00, 0x5AB1EC0DE301),
            1,
            0,
            u"Fake engine",
            {},
            kClasses};
}
} // namespace

CORVANA_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv)
{
    return platform::com::GetClassObject(kClasses, clsid, iid, ppv);
}

CORVANA_EXPORT HRESULT DllRegisterServer()
{
    return platform::com::RegisterServer(
        Registration(),
        platform::module::GetModuleFileNameOf(reinterpret_cast<void*>(&DllRegisterServer)));
}

CORVANA_EXPORT void FakeEngine_SetScript(const FakeEngineScript* script)
{
    std::lock_guard guard(g_lock);
    // The script is copied, so the caller's may go away afterwards. Rounds of existing transcoders
    // are not reset, so this belongs between jobs and not during one.
    g_script = *script;
    g_calls = {};
    g_sourceHeld = false;
    g_sourceReleased = false;
}

CORVANA_EXPORT bool FakeEngine_WaitForHeldSource(int milliseconds)
{
    std::unique_lock guard(g_lock);
    // The flag is tested before waiting, so a source that is already held gives true at once.
    // False means that the time ran out.
    return g_changed.wait_for(guard, std::chrono::milliseconds(milliseconds),
                              [] { return g_sourceHeld; });
}

CORVANA_EXPORT void FakeEngine_ReleaseSource()
{
    std::lock_guard guard(g_lock);
    // Stays set until the next script, so later AddFile calls pass straight through, and a release
    // that comes before the hold is not lost.
    g_sourceReleased = true;
    g_changed.notify_all();
}

CORVANA_EXPORT void FakeEngine_GetCalls(FakeEngineCalls* calls)
{
    // Copying under the lock keeps the counts consistent with each other, which matters to a test
    // that subtracts one from another.
    std::lock_guard guard(g_lock);
    *calls = g_calls;
}
