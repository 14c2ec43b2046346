// The transcoder and its parts: sources, target folder, the one job of a
// transcoder with its options, and the status a caller polls. The parts
// share the transcoder's state, never a reference to the transcoder itself.

#include "outside/Sablecode/Transcoder.h"

#include "outside/Sablecode/MediaConversion.h"
#include "outside/Sablecode/SablecodeObjects.h"
#include "outside/Sablecode/TimelineRender.h"
#include "platform/com/com_ptr.h"
#include "platform/fs/paths.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sablecode
{
namespace
{
using platform::com::ComPtr;
using platform::com::InterfaceMap;
using platform::com::ObjectRoot;

// Lets a caller set up, start, watch and stop one conversion through small COM objects that hold
// one shared state. CTranscoder hands out configurators, options and job objects whose setters
// store sources, folder, file name and profile in that state under its lock. Start checks them,
// copies what the job needs into a request and starts a thread on RunJob, which renders the first
// timeline or, without one, converts the first file. The thread posts its outcome through atomics,
// which the status objects read without the lock. A transcoder runs once: its job state never
// returns to not started.
constexpr char16_t kJobId[] = u"Job1";

// What a transcoder knows; the conversion runs on its own thread.
struct TranscoderState
{
    // Guards the lists, the names, the profile and the launch of the worker. The atomics below are
    // read and written without it by the job's thread and the status parts, so polling never waits
    // for a setter or for Start.
    std::mutex lock;
    // Kept in the order AddFile builds; Start takes the front entry alone, and only when no
    // timeline was given.
    std::vector<std::u16string> files;
    // The bytes of the timelines given; a transcoder renders the first.
    std::vector<std::string> timelines;
    std::u16string folder;
    std::u16string fileName;
    // Start copies the settings out of it, so a profile set later does not touch a job that
    // already runs.
    ComPtr<IProfileSettings> profile;
    std::atomic<LONG> jobState{enumJobState_NotStarted};
    std::atomic<LONG> error{SABLECODE_OK};
    std::atomic<double> progress{0.0};
    // Nothing sets it back to false, so an Abort that comes before Start is still seen by the job.
    std::atomic<bool> abort{false};
    std::thread worker;

    // The flag must be raised before the join, or the release of the last part would wait for the
    // whole conversion. The join itself is needed because destroying a joinable std::thread ends
    // the process, and because the thread still uses this object.
    ~TranscoderState()
    {
        abort = true;
        if (worker.joinable())
        {
            worker.join();
        }
    }
};
using StatePtr = std::shared_ptr<TranscoderState>;

// Each part owns a share of the state, so a caller that keeps just a status entry keeps the job
// alive after releasing the transcoder itself.
class CPart : public ObjectRoot
{
public:
    StatePtr m_state;
};

// The state is put into the part after its construction, so a part's constructor cannot use
// m_state; its methods can.
template <class Part, class I>
HRESULT NewPart(const StatePtr& state, I** result)
{
    return NewObject<Part, I>(result, [&](Part& part) { part.m_state = state; });
}

// Does the work of NewPart for callers that want a VARIANT. Its signature is the one the
// NamedObject tables below hold, one instantiation for each name.
template <class Part>
HRESULT PutPart(const StatePtr& state, VARIANT* out)
{
    return PutNewObject<Part>(out, [&](Part& part) { part.m_state = state; });
}

// A name the caller gives, kept in the state; an empty one is refused.
HRESULT KeepName(TranscoderState& state, std::u16string TranscoderState::*field,
                 const char16_t* name)
{
    // A null BSTR counts as an empty string by COM convention, so both are refused alike and the
    // name kept earlier stays.
    if (name == nullptr || *name == 0)
    {
        return E_INVALIDARG;
    }
    std::lock_guard guard(state.lock);
    // The member pointer picks the field: SetFolder passes the folder and SetFileName the file
    // name, under the same check and lock.
    state.*field = name;
    return S_OK;
}

class CFilesListSource : public CPart, public IFilesListSource
{
public:
    using ComInterfaces = InterfaceMap<IFilesListSource>;
    SABLECODE_UNCALLED_SLOTS
    HRESULT AddFile(LONG index, LPCWSTR path) override
    {
        if (path == nullptr || *path == 0)
        {
            return E_INVALIDARG;
        }
        std::lock_guard guard(m_state->lock);
        // An index inside the list inserts before that entry, any other appends. With three files,
        // 1 puts the path second, while -1, 3 and 7 put it last. Index 0 puts it in front and so
        // makes it the file Start converts.
        const auto at = index < 0 || static_cast<std::size_t>(index) >= m_state->files.size()
                            ? m_state->files.end()
                            : m_state->files.begin() + index;
        m_state->files.insert(at, path);
        return S_OK;
    }
};

class CTimelineSource : public CPart, public ITimelineSource
{
public:
    using ComInterfaces = InterfaceMap<ITimelineSource>;
    SABLECODE_UNCALLED_SLOTS
    // The stream is read at once: the caller may close it.
    HRESULT AddTimeline(LONG, IStream* timeline) override
    {
        if (timeline == nullptr)
        {
            return E_POINTER;
        }
        std::string bytes;
        // Read into a local string before the lock is taken, so a slow stream blocks no other part
        // and a failed read leaves the list as it was.
        const HRESULT hr = ReadWholeStream(timeline, bytes);
        if (FAILED(hr))
        {
            return hr;
        }
        std::lock_guard guard(m_state->lock);
        // The bytes are not parsed here: a malformed timeline is accepted now and fails the job in
        // Start.
        m_state->timelines.push_back(std::move(bytes));
        return S_OK;
    }
};

class CFolderPath : public CPart, public IFolderPath
{
public:
    using ComInterfaces = InterfaceMap<IFolderPath>;
    SABLECODE_UNCALLED_SLOTS
    HRESULT SetFolder(BSTR folder) override
    {
        return KeepName(*m_state, &TranscoderState::folder, folder);
    }
};

class CSourceConfigurators : public CPart, public ISourceConfigurators
{
public:
    using ComInterfaces = InterfaceMap<ISourceConfigurators>;
    SABLECODE_UNCALLED_SLOTS
    HRESULT GetConfigurator(BSTR name, VARIANT* configurator) override
    {
        // Each request makes a new part, but all of them write to the one state: files added
        // through two configurators land in the same list.
        static constexpr NamedObject<StatePtr> kSources[] = {
            {kFilesListSource, &PutPart<CFilesListSource>},
            {kTimelineSource, &PutPart<CTimelineSource>},
        };
        return PutNamedObject(kSources, m_state, name, configurator);
    }
};

// Targets are found by name through the same interface as sources; only the table differs.
class CTargetConfigurators : public CPart, public ISourceConfigurators
{
public:
    using ComInterfaces = InterfaceMap<ISourceConfigurators>;
    SABLECODE_UNCALLED_SLOTS
    HRESULT GetConfigurator(BSTR name, VARIANT* configurator) override
    {
        static constexpr NamedObject<StatePtr> kTargets[] = {
            {kFolderPath, &PutPart<CFolderPath>},
        };
        return PutNamedObject(kTargets, m_state, name, configurator);
    }
};

class COutputFileNameOption : public CPart, public IOutputFileNameOption
{
public:
    using ComInterfaces = InterfaceMap<IOutputFileNameOption>;
    SABLECODE_UNCALLED_SLOTS
    HRESULT SetFileName(BSTR name, LONG) override
    {
        return KeepName(*m_state, &TranscoderState::fileName, name);
    }
};

class CEncoderProfileOption : public CPart, public IEncoderProfileOption
{
public:
    using ComInterfaces = InterfaceMap<IEncoderProfileOption>;
    SABLECODE_UNCALLED_SLOTS
    HRESULT CheckProfile(IUnknown* profile, IUnknown** checked) override
    {
        if (profile == nullptr || checked == nullptr)
        {
            return E_POINTER;
        }
        *checked = nullptr;
        ComPtr<IProfileSettings> settings;
        // The query is both the test and the conversion: an object without IProfileSettings is no
        // profile of this engine, and its error goes back to the caller with the output still
        // null.
        HRESULT hr = profile->QueryInterface(IProfileSettings::iid,
                                             reinterpret_cast<void**>(settings.Receive()));
        if (FAILED(hr))
        {
            return hr;
        }
        *checked = settings.Detach();
        return S_OK;
    }
    HRESULT SetProfile(IUnknown* profile) override
    {
        IUnknown* checked = nullptr;
        // A refused profile returns here, before the state is touched, so the one set earlier
        // remains.
        HRESULT hr = CheckProfile(profile, &checked);
        if (FAILED(hr))
        {
            return hr;
        }
        std::lock_guard guard(m_state->lock);
        // The cast back is valid because CheckProfile stored an IProfileSettings pointer there.
        // Adopt takes over the reference that CheckProfile detached; adding another would leak the
        // object.
        m_state->profile = ComPtr<IProfileSettings>::Adopt(static_cast<IProfileSettings*>(checked));
        return S_OK;
    }
};

class CJobOptions : public CPart, public IJobOptions
{
public:
    using ComInterfaces = InterfaceMap<IJobOptions>;
    SABLECODE_UNCALLED_SLOTS
    HRESULT GetOption(BSTR name, VARIANT* option) override
    {
        static constexpr NamedObject<StatePtr> kOptions[] = {
            {kOutputFileNameOption, &PutPart<COutputFileNameOption>},
            {kEncoderProfileOption, &PutPart<CEncoderProfileOption>},
        };
        return PutNamedObject(kOptions, m_state, name, option);
    }
};

class CJob : public CPart, public ITranscodeJob
{
public:
    using ComInterfaces = InterfaceMap<ITranscodeJob>;
    SABLECODE_UNCALLED_SLOTS
    HRESULT GetOptions(IJobOptions** options) override
    {
        return NewPart<CJobOptions>(m_state, options);
    }
};

class CJobList : public CPart, public IJobList
{
public:
    using ComInterfaces = InterfaceMap<IJobList>;
    SABLECODE_UNCALLED_SLOTS
    HRESULT GetCount(LONG* count) override
    {
        if (count == nullptr)
        {
            return E_POINTER;
        }
        *count = 1;
        return S_OK;
    }
    HRESULT GetJobId(LONG index, BSTR* id) override
    {
        if (id == nullptr)
        {
            return E_POINTER;
        }
        *id = nullptr;
        if (index != 0)
        {
            return E_INVALIDARG;
        }
        *id = platform::com::AllocBstr(kJobId);
        // AllocBstr gives null when memory runs out, which must not pass as a success with an
        // empty id.
        return *id != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetJob(BSTR id, ITranscodeJob** job) override
    {
        if (job == nullptr)
        {
            return E_POINTER;
        }
        *job = nullptr;
        // Only the id GetJobId hands out is accepted, and the job made for it carries nothing but
        // the shared state.
        return SameName(id, kJobId) ? NewPart<CJob>(m_state, job) : E_INVALIDARG;
    }
};

class CErrorReportOption : public CPart, public IErrorReportOption
{
public:
    using ComInterfaces = InterfaceMap<IErrorReportOption>;
    SABLECODE_UNCALLED_SLOTS
    HRESULT GetErrorReport(LONG* error) override
    {
        if (error == nullptr)
        {
            return E_POINTER;
        }
        *error = m_state->error;
        return S_OK;
    }
};

class CStatusOptions : public CPart, public IJobOptions
{
public:
    using ComInterfaces = InterfaceMap<IJobOptions>;
    SABLECODE_UNCALLED_SLOTS
    HRESULT GetOption(BSTR name, VARIANT* option) override
    {
        static constexpr NamedObject<StatePtr> kOptions[] = {
            {kErrorReportOption, &PutPart<CErrorReportOption>},
        };
        return PutNamedObject(kOptions, m_state, name, option);
    }
};

class CStatusEntry : public CPart, public IJobStatusEntry
{
public:
    using ComInterfaces = InterfaceMap<IJobStatusEntry>;
    SABLECODE_UNCALLED_SLOTS
    HRESULT GetJobState(LONG* state) override
    {
        if (state == nullptr)
        {
            return E_POINTER;
        }
        *state = m_state->jobState;
        return S_OK;
    }
    HRESULT GetOptions(IJobOptions** options) override
    {
        return NewPart<CStatusOptions>(m_state, options);
    }
};

class CStatus : public CPart, public ITranscoderStatus
{
public:
    using ComInterfaces = InterfaceMap<ITranscoderStatus>;
    SABLECODE_UNCALLED_SLOTS
    HRESULT GetProgress(double* progress) override
    {
        if (progress == nullptr)
        {
            return E_POINTER;
        }
        *progress = m_state->progress;
        return S_OK;
    }
    HRESULT GetCount(LONG* count) override
    {
        if (count == nullptr)
        {
            return E_POINTER;
        }
        *count = 1;
        return S_OK;
    }
    HRESULT GetEntry(LONG index, IJobStatusEntry** entry) override
    {
        if (entry == nullptr)
        {
            return E_POINTER;
        }
        *entry = nullptr;
        return index == 0 ? NewPart<CStatusEntry>(m_state, entry) : E_INVALIDARG;
    }
};

// The state outlives the thread: its destructor waits for it.
void RunJob(TranscoderState* state, ConversionRequest request,
            std::optional<timeline::Timeline> timeline)
{
    // Progress and abort are passed as the state's own atomics, so a poll sees the progress as it
    // is written and Abort reaches the work while it runs.
    const LONG report = timeline ? RenderTimeline(*timeline, request, state->progress, state->abort)
                                 : ConvertMedia(request, state->progress, state->abort);
    // Stored before the job state: a caller that sees a final state and then asks for the error
    // report gets this job's result.
    state->error = report;
    state->jobState = report == SABLECODE_OK          ? enumJobState_Finished
                      : report == SABLECODE_E_ABORTED ? enumJobState_Aborted
                                                      : enumJobState_Failed;
}

class CTranscoder : public CPart, public ITranscoder
{
public:
    using ComInterfaces = InterfaceMap<ITranscoder>;
    SABLECODE_UNCALLED_SLOTS

    HRESULT GetSourceConfigurators(ISourceConfigurators** configurators) override
    {
        return NewPart<CSourceConfigurators>(m_state, configurators);
    }
    HRESULT GetTargetConfigurators(ISourceConfigurators** configurators) override
    {
        return NewPart<CTargetConfigurators>(m_state, configurators);
    }
    HRESULT GetJobs(IJobList** jobs) override { return NewPart<CJobList>(m_state, jobs); }

    HRESULT Start() override
    {
        // Held to the end, so two calls at once cannot both start a worker and no setter changes
        // the inputs halfway through.
        std::lock_guard guard(m_state->lock);
        if (m_state->jobState != enumJobState_NotStarted || m_state->worker.joinable())
        {
            return E_UNEXPECTED;
        }
        // Without a source, folder or file name the job state stays at not started, so the caller
        // can supply what is missing and call Start again.
        if ((m_state->files.empty() && m_state->timelines.empty()) || m_state->folder.empty() ||
            m_state->fileName.empty())
        {
            m_state->error = SABLECODE_E_NO_SOURCE;
            return E_UNEXPECTED;
        }
        // Set before the thread exists. Set afterwards, it could overwrite the final state of a
        // job that ended quickly, and a poller would wait forever.
        m_state->jobState = enumJobState_Running;
        std::optional<timeline::Timeline> timeline;
        if (!m_state->timelines.empty())
        {
            timeline = timeline::Parse(m_state->timelines.front());
        }
        // A timeline that does not parse fails the job even when files were added too. If the
        // profile is missing as well, the missing profile is what gets reported.
        if ((!m_state->timelines.empty() && !timeline) || !m_state->profile)
        {
            // Nothing to convert: the job fails at once.
            m_state->error = m_state->profile ? SABLECODE_E_TIMELINE : SABLECODE_E_NO_PROFILE;
            // Start still returns S_OK, so callers learn of this failure from the job state and
            // the error report, as they do for one on the thread.
            m_state->jobState = enumJobState_Failed;
            return S_OK;
        }
        ConversionRequest request;
        // With a timeline the source stays empty, since the entries name their own clips and
        // pictures.
        if (!timeline)
        {
            request.source = platform::fs::PathFromWide(m_state->files.front());
        }
        request.target = platform::fs::PathFromWide(m_state->folder) /
                         platform::fs::PathFromWide(m_state->fileName);
        request.settings = *m_state->profile->Settings();
        // The thread gets a bare pointer, not a StatePtr: a share of its own would keep the state
        // from being destroyed on release, and the destructor might then run on the worker and try
        // to join itself.
        m_state->worker =
            std::thread(&RunJob, m_state.get(), std::move(request), std::move(timeline));
        return S_OK;
    }

    // Only raises the flag and returns at once. The state turns to aborted when the conversion
    // notices and reports SABLECODE_E_ABORTED; a job that finishes first stays finished.
    HRESULT Abort() override
    {
        m_state->abort = true;
        return S_OK;
    }

    HRESULT GetStatus(ITranscoderStatus** status) override
    {
        return NewPart<CStatus>(m_state, status);
    }
};
} // namespace

HRESULT CTranscoderFactory::CreateTranscoder(BSTR id, ITranscoder** transcoder)
{
    if (transcoder == nullptr)
    {
        return E_POINTER;
    }
    *transcoder = nullptr;
    if (!SameName(id, kTranscoderId))
    {
        return E_INVALIDARG;
    }
    // Every transcoder gets a fresh state, so transcoders share no files, options or job.
    return NewPart<CTranscoder>(std::make_shared<TranscoderState>(), transcoder);
}

HRESULT CProfileFactory::CreateProfile(BSTR type, LONG, ITranscoderProfile** profile)
{
    // The qualification is needed: inside this method the plain name finds the member itself,
    // which takes three parameters.
    return sablecode::CreateProfile(type, profile);
}
} // namespace sablecode
