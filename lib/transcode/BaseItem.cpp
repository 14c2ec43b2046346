/*
 * Takes one media conversion through a COM transcoder engine, from checking the job to the final
 * callback. Run validates the job, creates and configures the transcoder, starts it, then polls
 * until a final state, a cancel or a time-out ends the wait. Polls write into one shared report,
 * and the callback receives a pointer to it. Cancel may come from another thread, so the
 * transcoder is used through counted copies taken under a lock, and the cancel and time-out flags
 * are atomic. Derived classes supply SetProfile and may replace other steps.
 */
#include "lib/transcode/BaseItem.h"

#include "lib/common/PathHelpers.h"
#include "lib/transcode/FileStream.h"
#include "lib/transcode/MixqueueState.h"
#include "platform/fs/paths.h"

#include <algorithm>
#include <cstring>
#include <sys/statvfs.h>
#include <thread>

namespace mixqueue
{
namespace
{
using Clock = std::chrono::steady_clock;
// Also roughly how late a cancel or an expired time-out is noticed, since both are looked at once
// per round.
constexpr auto kPollInterval = std::chrono::milliseconds(300);

// Never null, because the setter turns null into the real query; HasDiskSpace calls through it
// without a check.
std::atomic<FreeSpaceQuery> g_freeSpaceQuery{&QueryFreeSpace};

// Taking the array by reference deduces its length N; a plain pointer would not compile here.
template <std::size_t N>
void Terminate(WCHAR (&text)[N])
{
    // A text that fills the whole array loses its last character; a shorter one, which already
    // ends earlier, reads the same as before.
    text[N - 1] = 0;
}

std::uint64_t MillisecondsSince(Clock::time_point start)
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The do/while wrapper makes the macro a single statement, so it can stand in an unbraced if. The
// arguments are evaluated only when there is a logger.
#define MQ_LOG(level, ...)                                                                         \
    do                                                                                             \
    {                                                                                              \
        if (Ledgerline::ILogger* logger_ = Logger())                                               \
        {                                                                                          \
            logger_->level(__VA_ARGS__);                                                           \
        }                                                                                          \
    } while (false)
} // namespace

// Climbs from the folder to the first existing ancestor and asks for that one's file system. With
// only /a present, /a/b/c is tried as /a/b/c, /a/b and /a, and /a is measured.
std::optional<std::uint64_t> QueryFreeSpace(const std::u16string& folder)
{
    std::error_code error;
    std::filesystem::path path = platform::fs::PathFromWide(folder);
    // The folder may not exist yet; its drive is that of its nearest parent.
    while (!path.empty() && !std::filesystem::exists(path, error))
    {
        // A root is its own parent, so without this test a root that does not exist would keep the
        // loop going forever.
        if (path == path.parent_path())
        {
            return std::nullopt;
        }
        path = path.parent_path();
    }
    struct statvfs info;
    // A relative path of which no part exists shrinks to an empty path, which ends the loop above
    // and is answered here with nothing.
    if (path.empty() || statvfs(path.c_str(), &info) != 0)
    {
        return std::nullopt;
    }
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
    // bytes give 4,096,000. The cast comes first so that the product is computed in 64 bits.
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

void SetFreeSpaceQueryForTests(FreeSpaceQuery query)
{
    g_freeSpaceQuery = query != nullptr ? query : &QueryFreeSpace;
}

// Works on its own copy of the job, so the terminators do not touch the caller's data. The
// time-out and space limit are read once here and stay fixed for the item's life.
CBaseItem::CBaseItem(const TranscodeJob& job, MixqueueCallback callback, std::uintptr_t userData)
    : m_job(job), m_pCallback(callback), m_uUserData(userData)
{
    // The caller's texts are used as zero-terminated strings.
    Terminate(m_job.wszSourcePath);
    Terminate(m_job.wszTargetFolder);
    Terminate(m_job.wszTargetFileName);
    Terminate(m_job.wszAudioCodecName);
    Terminate(m_job.wszAudioCodecProfile);
    const ItemSettings settings = ReadItemSettings();
    m_uTimeoutMs = settings.timeoutMs;
    m_ullSpaceLimit = settings.spaceLimitBytes;
}

CBaseItem::~CBaseItem()
{
    // A Run that failed after CreateComponent leaves its transcoder in place, and it is let go
    // here. Overrides in derived classes are not reached from a base destructor, which the
    // qualified name makes plain.
    CBaseItem::ReleaseComponent();
}

// The final callback is raised in exactly one of three places: after a failed Init, after a failed
// StartJob, or inside WaitJob. The return value is the code that callback received.
std::int32_t CBaseItem::Run()
{
    CORVANA_CHECK_THREAD(m_runThread);
    MQ_LOG(Info, u"Start, %s", m_job.wszSourcePath);
    if (!Init())
    {
        m_lRunState = 2;
        m_lFinalCode = TRANSCODE_FAILED;
        CopySourcePathIntoReport();
        Notify(TRANSCODE_FAILED);
        return m_lFinalCode;
    }
    if (!StartJob())
    {
        m_lRunState = 2;
        m_lFinalCode = TRANSCODE_FAILED;
        // Set here as well because StartJob is virtual, and an override may return false without
        // filling in the error.
        m_report.lError = TRANSCODE_E_START;
        CopySourcePathIntoReport();
        Notify(TRANSCODE_FAILED);
        return m_lFinalCode;
    }
    WaitJob();
    return m_lFinalCode;
}

// The steps run left to right and the first false skips the rest. CreateComponent has to precede
// the configuring steps, which all fetch the transcoder it stores.
bool CBaseItem::Init()
{
    MQ_LOG(Info, u"Init, %s", m_job.wszSourcePath);
    return Validate() && CreateComponent() && ConfigureSource() && ConfigureTargetPath() &&
           ConfigureTargetFileName() && PrepareExtra() && SetProfile();
}

bool CBaseItem::Validate()
{
    // Arguments are checked before disk space, so a job that fails both reports the argument
    // error. A text counts as missing when its first character is zero.
    if (m_pCallback == nullptr || m_job.lSourceKind >= 8 || m_job.lTargetFormat >= 15 ||
        m_job.wszSourcePath[0] == 0 || m_job.wszTargetFolder[0] == 0 ||
        m_job.wszTargetFileName[0] == 0)
    {
        m_report.lError = TRANSCODE_E_ARGUMENT;
        return false;
    }
    if (!HasDiskSpace())
    {
        m_report.lError = TRANSCODE_E_DISK_SPACE;
        return false;
    }
    return true;
}

bool CBaseItem::HasDiskSpace() const
{
    const std::u16string folder(m_job.wszTargetFolder);
    // A folder text of at most two characters, such as "D:", passes without any query.
    if (folder.size() <= 2)
    {
        return true;
    }
    // A drive whose free space cannot be read is no place to write to.
    const std::optional<std::uint64_t> free = g_freeSpaceQuery.load()(folder);
    // The comparison is strict: with a limit of 1000 bytes, 1000 free bytes are too few and 1001
    // are enough.
    return free && *free > m_ullSpaceLimit;
}

// Builds the transcoder in a local and stores it only once it is complete. Cancel therefore sees
// either no transcoder or a usable one, and the lock is not held during the engine's creation
// calls.
bool CBaseItem::CreateComponent()
{
    ReleaseComponent();
    ComPtr<ITranscoder> transcoder;
    if (auto factory = CreateEngineObject<ITranscoderFactory>(CLSID_SablecodeTranscoderFactory))
    {
        const platform::com::Bstr id(sablecode::kTranscoderId);
        if (FAILED(factory->CreateTranscoder(id.Get(), transcoder.Receive())))
        {
            // Drops whatever a failed call may have left, so the one null test below covers both a
            // missing factory and a failed creation.
            transcoder = nullptr;
        }
    }
    if (!transcoder)
    {
        MQ_LOG(Error, u"CreateComponent failed");
        m_report.lError = TRANSCODE_E_ENGINE;
        return false;
    }
    std::lock_guard guard(m_transcoderLock);
    m_pTranscoder = std::move(transcoder);
    return true;
}

void CBaseItem::ReleaseComponent()
{
    // Declared outside the locked block so that the reference is given up after the lock is free;
    // an engine that is slow to shut down then does not block Cancel. Calling this with no
    // transcoder does nothing.
    ComPtr<ITranscoder> released;
    {
        std::lock_guard guard(m_transcoderLock);
        released = std::move(m_pTranscoder);
    }
}

// The returned copy holds its own reference, so the object outlives a ReleaseComponent that runs
// on another thread while the caller is still using it.
ComPtr<ITranscoder> CBaseItem::Transcoder() const
{
    std::lock_guard guard(m_transcoderLock);
    return m_pTranscoder;
}

bool CBaseItem::ConfigureSource()
{
    const ComPtr<ITranscoder> transcoder = Transcoder();
    ComPtr<ISourceConfigurators> configurators;
    // Fetches the configurators only when a case asks for them; an unsupported kind makes no
    // engine call.
    const auto sources = [&]
    {
        return transcoder &&
               SUCCEEDED(transcoder->GetSourceConfigurators(configurators.Receive())) &&
               configurators;
    };
    switch (m_job.lSourceKind)
    {
    case enumTranscodeSourceKind_Picture:
    case enumTranscodeSourceKind_Audio:
    case enumTranscodeSourceKind_Video:
    {
        ComPtr<IFilesListSource> files;
        if (sources())
        {
            files = LookUp<IFilesListSource>(configurators.Get(),
                                             &ISourceConfigurators::GetConfigurator,
                                             sablecode::kFilesListSource);
        }
        // A failed configurator fetch, a failed lookup and a refused file all end here with the
        // same error code.
        if (!files || FAILED(files->AddFile(-1, m_job.wszSourcePath)))
        {
            m_report.lError = TRANSCODE_E_SOURCE;
            MQ_LOG(Error, u"SourceFileConfigurator  AddFile failed");
            return false;
        }
        return true;
    }
    case enumTranscodeSourceKind_PictureTimeline:
    case enumTranscodeSourceKind_AudioTimeline:
    case enumTranscodeSourceKind_VideoTimeline:
    {
        ComPtr<ITimelineSource> timeline;
        ComPtr<IStream> stream;
        if (sources())
        {
            timeline =
                LookUp<ITimelineSource>(configurators.Get(), &ISourceConfigurators::GetConfigurator,
                                        sablecode::kTimelineSource);
        }
        // The order matters: the file is opened only when the timeline interface exists, and the
        // stream is handed over only when the file did open.
        if (!timeline ||
            FAILED(OpenReadStream(platform::fs::PathFromWide(m_job.wszSourcePath),
                                  stream.Receive())) ||
            FAILED(timeline->AddTimeline(-1, stream.Get())))
        {
            m_report.lError = TRANSCODE_E_SOURCE;
            MQ_LOG(Error, u"SourceFileConfigurator AddTimeline failed");
            return false;
        }
        return true;
    }
    // Validate checks just the upper bound of the kind, so a number it let through without a case
    // above still fails the item here.
    default:
        return false;
    }
}

bool CBaseItem::ConfigureTargetPath()
{
    CreateFolderTree(m_job.wszTargetFolder);
    const ComPtr<ITranscoder> transcoder = Transcoder();
    ComPtr<ISourceConfigurators> configurators;
    ComPtr<IFolderPath> folder;
    // The target side answers with the same ISourceConfigurators interface as the source side,
    // hence the same lookup member.
    if (transcoder && SUCCEEDED(transcoder->GetTargetConfigurators(configurators.Receive())))
    {
        folder = LookUp<IFolderPath>(configurators.Get(), &ISourceConfigurators::GetConfigurator,
                                     sablecode::kFolderPath);
    }
    if (!folder || FAILED(SetText(folder.Get(), &IFolderPath::SetFolder, m_job.wszTargetFolder)))
    {
        m_report.lError = TRANSCODE_E_TARGET_FOLDER;
        MQ_LOG(Error, u"TargetPathConfigurator failed");
        return false;
    }
    return true;
}

// Walks from the transcoder to its job list, the last job's id, the job and its options. Any
// failure gives null, which callers may pass straight to LookUp, since that answers null for a
// null owner.
ComPtr<IJobOptions> CBaseItem::LastJobOptions() const
{
    const ComPtr<ITranscoder> transcoder = Transcoder();
    ComPtr<IJobList> jobs;
    LONG count = 0;
    if (!transcoder || FAILED(transcoder->GetJobs(jobs.Receive())) || !jobs ||
        FAILED(jobs->GetCount(&count)) || count < 1)
    {
        return {};
    }
    platform::com::Bstr id;
    ComPtr<ITranscodeJob> job;
    ComPtr<IJobOptions> options;
    // Job positions start at 0, so with three jobs the last one is at index 2.
    if (FAILED(jobs->GetJobId(count - 1, id.Receive())) ||
        FAILED(jobs->GetJob(id.Get(), job.Receive())) || !job ||
        FAILED(job->GetOptions(options.Receive())))
    {
        return {};
    }
    return options;
}

bool CBaseItem::ConfigureTargetFileName()
{
    const ComPtr<IJobOptions> options = LastJobOptions();
    const auto name = LookUp<IOutputFileNameOption>(options.Get(), &IJobOptions::GetOption,
                                                    sablecode::kOutputFileNameOption);
    const platform::com::Bstr fileName(m_job.wszTargetFileName);
    if (!name || FAILED(name->SetFileName(fileName.Get(), 0)))
    {
        // The same code as a failed start; only the log line tells the two apart.
        m_report.lError = TRANSCODE_E_START;
        MQ_LOG(Error, u"TargetFileNameConfigurator failed");
        return false;
    }
    return true;
}

// Gives null when the factory or the profile cannot be created. SetAudioExtension and
// ApplyEncoderProfile both answer false for a null profile, so the result can be passed on
// unchecked.
ComPtr<ITranscoderProfile> CBaseItem::CreateTranscoderProfile(const char16_t* type) const
{
    ComPtr<ITranscoderProfile> profile;
    if (auto factory = CreateEngineObject<IProfileFactory>(CLSID_SablecodeProfileFactory))
    {
        const platform::com::Bstr name(type);
        if (FAILED(factory->CreateProfile(name.Get(), 0, profile.Receive())))
        {
            profile = nullptr;
        }
    }
    return profile;
}

bool CBaseItem::SetAudioExtension(ITranscoderProfile* profile) const
{
    const auto audio = LookUp<IAudioExtension>(profile, &ITranscoderProfile::GetExtension,
                                               sablecode::kAudioExtension);
    // Stops at the first setter that fails, and the values set before it stay on the profile.
    return audio && SUCCEEDED(audio->SetChannels(m_job.lChannels)) &&
           SUCCEEDED(audio->SetBitsPerSample(16)) &&
           SUCCEEDED(audio->SetSampleRate(m_job.lSampleRate));
}

bool CBaseItem::ApplyEncoderProfile(ITranscoderProfile* profile)
{
    const ComPtr<IJobOptions> options = LastJobOptions();
    const auto encoder = LookUp<IEncoderProfileOption>(options.Get(), &IJobOptions::GetOption,
                                                       sablecode::kEncoderProfileOption);
    if (!encoder || profile == nullptr)
    {
        return false;
    }
    bool applied = false;
    // Picture and video timelines set the profile directly. The other kinds, audio timelines among
    // them, must first pass CheckProfile.
    if (m_job.lSourceKind == enumTranscodeSourceKind_PictureTimeline ||
        m_job.lSourceKind == enumTranscodeSourceKind_VideoTimeline)
    {
        applied = SUCCEEDED(encoder->SetProfile(profile));
    }
    else
    {
        // Only receives what CheckProfile hands out; the profile set afterwards is still the
        // caller's own.
        ComPtr<IUnknown> checked;
        applied = SUCCEEDED(encoder->CheckProfile(profile, checked.Receive())) &&
                  SUCCEEDED(encoder->SetProfile(profile));
    }
    // Runs whether or not the profile was accepted, so a refused one can be read in the log. The
    // string copies give %s zero-terminated text.
    if (LogsDebug())
    {
        platform::com::Bstr type;
        platform::com::Bstr text;
        if (SUCCEEDED(profile->GetText(type.Receive(), text.Receive())))
        {
            const std::u16string typeText(type.View());
            const std::u16string profileText(text.View());
            MQ_LOG(Debug, u"Type:\r\n%s", typeText.c_str());
            MQ_LOG(Debug, u"Profile:\r\n%s", profileText.c_str());
        }
    }
    return applied;
}

bool CBaseItem::StartJob()
{
    const ComPtr<ITranscoder> transcoder = Transcoder();
    if (!transcoder || FAILED(transcoder->Start()))
    {
        m_report.lError = TRANSCODE_E_START;
        return false;
    }
    return true;
}

bool CBaseItem::WaitJob()
{
    const Clock::time_point start = Clock::now();
    // A cancel that came while the job was being prepared found nothing to
    // stop yet; stop it now that it runs.
    if (m_bCancelRequested)
    {
        if (const ComPtr<ITranscoder> transcoder = Transcoder())
        {
            // A failed abort is only logged: with the cancel flag set, PollJob returns at once and
            // the item ends anyway.
            if (FAILED(transcoder->Abort()))
            {
                MQ_LOG(Error, u"the cancelled transcoder did not stop");
            }
        }
    }
    PollJob();
    // Comes before the final callback, so the item no longer holds the transcoder when the
    // receiver learns of the end.
    ReleaseComponent();
    MQ_LOG(Debug, u"End: %s  Time(ms):%d", m_job.wszSourcePath,
           static_cast<int>(MillisecondsSince(start)));
    // A job that reached its own end keeps the code PollJob gave it, even if a cancel came late.
    // Otherwise m_bDiskFull separates the item's own stop for lack of space, a failure, from a
    // requested cancel.
    if (m_bCancelRequested && !m_bJobDone)
    {
        const bool diskFull = m_bDiskFull;
        m_lFinalCode = diskFull ? TRANSCODE_FAILED : TRANSCODE_ABORTED;
        m_report.lError = diskFull ? TRANSCODE_E_DISK_SPACE : TRANSCODE_E_CANCELLED;
    }
    // Needed even after polling: ReadJobState fills in only status and error, so a job that sent
    // no progress has no path in its report yet.
    CopySourcePathIntoReport();
    Notify(m_lFinalCode);
    // Set after the callback, so Ended() still answers false while the final callback runs on this
    // path.
    m_lRunState = 2;
    return true;
}

// Reads the last status entry. When any step on the way fails, state and error count as 0 and the
// report holds just the two base values; a state of 3 would be stored as TRANSCODE_STATUS_BASE +
// 3.
std::int32_t CBaseItem::ReadJobState()
{
    LONG state = 0;
    LONG error = 0;
    const ComPtr<ITranscoder> transcoder = Transcoder();
    ComPtr<ITranscoderStatus> status;
    LONG count = 0;
    ComPtr<IJobStatusEntry> entry;
    if (transcoder && SUCCEEDED(transcoder->GetStatus(status.Receive())) && status &&
        SUCCEEDED(status->GetCount(&count)) && count > 0 &&
        SUCCEEDED(status->GetEntry(count - 1, entry.Receive())) && entry)
    {
        if (FAILED(entry->GetJobState(&state)))
        {
            state = 0;
        }
        ComPtr<IJobOptions> options;
        if (SUCCEEDED(entry->GetOptions(options.Receive())))
        {
            // The engine takes this name as plain text.
            const auto report = LookUp<IErrorReportOption>(
                options.Get(), &IJobOptions::GetOption,
                const_cast<BSTR>(static_cast<const WCHAR*>(sablecode::kErrorReportOption)));
            if (!report || FAILED(report->GetErrorReport(&error)))
            {
                error = 0;
            }
        }
    }
    m_report.lStatus = TRANSCODE_STATUS_BASE + state;
    m_report.lError = TRANSCODE_ERROR_BASE + error;
    return state;
}

void CBaseItem::PollJob()
{
    CORVANA_CHECK_THREAD(m_runThread);
    const Clock::time_point start = Clock::now();
    // The time-out is measured from here, so time spent preparing the job does not count.
    m_lastChange = start;
    m_dLastProgress = 0.0;
    m_timedOutAt.reset();
    if (m_bJobDone || m_bCancelRequested)
    {
        return;
    }
    const auto timeout = std::chrono::milliseconds(m_uTimeoutMs);
    do
    {
        // Leaves without waiting for the engine to confirm the abort. m_bJobDone stays false,
        // which tells WaitJob to fill in the cancel result.
        if (m_bCancelRequested)
        {
            break;
        }
        const std::int32_t state = ReadJobState();
        // Taken before OnRunning, which may clear the report.
        const std::int32_t error = m_report.lError - TRANSCODE_ERROR_BASE;
        switch (state)
        {
        case sablecode::enumJobState_Running:
            OnRunning(start);
            break;
        case sablecode::enumJobState_Finished:
            m_lFinalCode = TRANSCODE_FINISHED;
            MQ_LOG(Info, u"NTranscoderJobState_Finished, ErrorCoder = %d", error);
            m_bJobDone = true;
            break;
        case sablecode::enumJobState_Aborted:
            // An abort that followed the item's own time-out is a failure; any other abort is
            // reported as aborted.
            if (m_bTimedOut)
            {
                m_lFinalCode = TRANSCODE_FAILED;
                MQ_LOG(Info,
                       u"NTranscoderJobState_Aborted is due to timeOut "
                       u"Occur(CallbackReason = NTranscoderJobState_Failed), ErrorCoder=%d",
                       error);
            }
            else
            {
                m_lFinalCode = TRANSCODE_ABORTED;
                MQ_LOG(Info,
                       u"NTranscoderJobState_Aborted is not due to timeOut "
                       u"Occur(CallbackReason =NTranscoderJobState_Aborted), ErrorCoder=%d",
                       error);
            }
            m_bJobDone = true;
            break;
        case sablecode::enumJobState_Failed:
            m_lFinalCode = TRANSCODE_FAILED;
            MQ_LOG(Info, u"NTranscoderJobState_Failed, ErrorCoder=%d", error);
            m_bJobDone = true;
            break;
        default:
            // Not started yet, or no answer: the time-out counts here too.
            if (!m_bTimedOut && Clock::now() - m_lastChange > timeout)
            {
                // Must be set before Cancel, which would otherwise record a cancel request and
                // have the item end as cancelled instead of failed.
                m_bTimedOut = true;
                m_timedOutAt = Clock::now();
                Cancel();
            }
            break;
        }
        // An engine that does not end its job within a second time-out
        // after the abort is given up.
        if (!m_bJobDone && m_timedOutAt && Clock::now() - *m_timedOutAt > timeout)
        {
            m_lFinalCode = TRANSCODE_FAILED;
            MQ_LOG(Info,
                   u"NTranscoderJobState_Aborted is due to timeOut "
                   u"Occur(CallbackReason = NTranscoderJobState_Failed), ErrorCoder=%d",
                   error);
            m_bJobDone = true;
        }
        // Skipped once the job is done, so the final callback is not held back by another
        // interval.
        if (!m_bJobDone)
        {
            std::this_thread::sleep_for(kPollInterval);
        }
    } while (!m_bJobDone);
}

void CBaseItem::OnRunning(Clock::time_point start)
{
    const auto timeout = std::chrono::milliseconds(m_uTimeoutMs);
    const ComPtr<ITranscoder> transcoder = Transcoder();
    ComPtr<ITranscoderStatus> status;
    double progress = 0.0;
    // A progress value that cannot be read counts as no progress, so the time-out keeps running.
    const bool known = transcoder && SUCCEEDED(transcoder->GetStatus(status.Receive())) && status &&
                       SUCCEEDED(status->GetProgress(&progress));
    const Clock::time_point now = Clock::now();
    // Compares with the last accepted value, so small steps add up: from 0.5, 0.50006 is too
    // little but a later 0.50012 counts and restarts the time-out.
    if (known && progress - m_dLastProgress >= 0.0001)
    {
        m_lastChange = now;
        m_dLastProgress = progress;
    }
    else if (now - m_lastChange > timeout)
    {
        // The moment is kept from the first expiry; renewing it on each repeated abort would keep
        // pushing back the point at which PollJob gives up.
        if (!m_bTimedOut)
        {
            m_bTimedOut = true;
            m_timedOutAt = now;
        }
        // Asked again every round while the engine still says it runs.
        Cancel();
    }
    if (!known)
    {
        return;
    }
    // The cast cuts off the fraction: 0.479 becomes 47.
    const std::int32_t percent = static_cast<std::int32_t>(progress * 100.0);
    if (!HasDiskSpace())
    {
        // Lets WaitJob report a lack of space instead of a cancel. The rest of this round still
        // runs, so one more progress callback can follow.
        m_bDiskFull = true;
        Cancel();
    }
    // Below 5 percent every round reports. From there a step of two points is needed: after 4, 5
    // is skipped and 6 is reported, then 8.
    if (percent < 5 || percent > m_lLastPercent + 1)
    {
        m_lLastPercent = percent;
        // Also wipes the status and error ReadJobState has just written, so a progress report
        // carries only the path and the percentage.
        m_report = TranscodeReport{};
        CopySourcePathIntoReport();
        m_report.lPercent = std::clamp(percent, 0, 100);
        Notify(TRANSCODE_PROGRESS);
    }
    MQ_LOG(Debug, u"TranscoderJobState_Running, Progress = %d", percent);
    UpdateSpeedStatistics(m_job.lSourceKind, m_job.llSourceSize, m_job.dDuration, progress,
                          MillisecondsSince(start));
}

bool CBaseItem::Cancel()
{
    // An abort caused by the time-out is not a cancel request: PollJob has to keep polling to see
    // whether the engine stops.
    if (!m_bTimedOut)
    {
        m_bCancelRequested = true;
    }
    const ComPtr<ITranscoder> transcoder = Transcoder();
    // False does not mean the cancel was lost. Before the transcoder exists there is nothing to
    // abort, but the flag set above stays and WaitJob acts on it.
    return transcoder && SUCCEEDED(transcoder->Abort());
}

// Calls the receiver directly on the thread of Run, so a slow callback delays the next poll. The
// pointer leads to the live m_report, which later rounds overwrite, so the receiver has to take
// what it needs before returning.
void CBaseItem::Notify(std::int32_t code)
{
    if (m_pCallback != nullptr)
    {
        m_pCallback(m_uUserData, code, 0,
                    static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(&m_report)));
    }
}

void CBaseItem::CopySourcePathIntoReport()
{
    // The length is that of the report's array, so the job's array must be at least as long; with
    // equal lengths the constructor's closing zero is copied too.
    std::memcpy(m_report.wszSourcePath, m_job.wszSourcePath, sizeof(m_report.wszSourcePath));
}
} // namespace mixqueue
