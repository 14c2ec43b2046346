/*
 * Carries a file through its jobs for the derived item classes: it fills the item from its
 * descriptor, writes the job records, queues them and turns the adapters' events into steps. A
 * derived class picks the stage and calls a Queue method; the event that ends the job sets the
 * step for what follows and calls EndJob. For each session the item keeps a thread item id, an
 * entry in the job index and its places in the stage queue, and Queue, EndJob and Withdraw change
 * these together. BuildTranscodeJob has to run before QueueTranscode, which uses up its record.
 */
#include "lib/transfer/BaseItem.h"

#include "lib/common/PathHelpers.h"
#include "lib/metadata/NMetadata.h"
#include "platform/base/format.h"
#include "platform/base/time.h"
#include "platform/fs/paths.h"
#include "platform/module/library.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>

namespace
{
using platform::module::GetProc;

// Bytes per second assumed when an adapter offers no speed function: 0xA00000 is 10,485,760 (10
// MiB) and 0x200000 is 2,097,152 (2 MiB).
constexpr ULONG kDefaultPCSpeed = 0xA00000;
constexpr ULONG kDefaultDeviceSpeed = 0x200000;
// The sessions an item queues jobs on, in the order it withdraws them.
constexpr FerrymixSessionKind kJobSessions[] = {
    enumFerrymixSession_Device, enumFerrymixSession_Transcode, enumFerrymixSession_PCTransfer};

std::u16string WithSlash(std::u16string text)
{
    // Empty text becomes "/", and text that already ends in a slash comes back unchanged.
    if (text.empty() || text.back() != u'/')
    {
        text += u'/';
    }
    return text;
}

// A job field that cannot hold its path stays empty: the adapter then fails
// the job, where a cut path would have named another file.
void PutJobPath(WCHAR* field, std::u16string_view path)
{
    static_cast<void>(CopyPath(field, path));
}

void DeleteFile(const std::u16string& path)
{
    if (!path.empty())
    {
        // The error code form of remove() does not throw for a missing or locked file, so a failed
        // deletion does not stop Finish.
        std::error_code ignored;
        std::filesystem::remove(platform::fs::PathFromWide(path), ignored);
    }
}
} // namespace

std::u16string JoinPath(const WCHAR* folder, const WCHAR* tail)
{
    // An empty folder gives a path at the root: "" and "a.tmp" make "/a.tmp". Finish therefore
    // checks both parts first.
    return WithSlash(folder) + tail;
}

CBaseItem::CBaseItem(std::int32_t kind, CFerrymixInfo* info, const TransferItemDesc& desc,
                     std::int64_t itemId, std::int64_t groupId)
    : m_llItemId(itemId), m_llGroupId(groupId), m_lKind(kind), m_pInfo(info)
{
    m_lTargetTag = desc.lTargetTag;
    m_bReplace = desc.lReplace != 0;
    m_lClip1 = desc.lClipValue1;
    m_lClip2 = desc.lClipValue2;
    // A field without its terminator does not fit: the item is incomplete
    // and its group refuses it.
    m_bWhole = CopyPath(m_wszSource, FieldText(desc.wszSrcFullPath)) &&
               CopyPath(m_wszSourceRoot, FieldText(desc.wszSrcRootPath)) &&
               CopyPath(m_wszTargetFolder, FieldText(desc.wszDesPath)) &&
               CopyPath(m_wszDestination, FieldText(desc.wszDesPath)) &&
               CopyPath(m_wszOriginal, FieldText(desc.wszOriginalPath)) &&
               CopyPath(m_wszTargetExt, FieldText(desc.wszTargetExt));
    if (m_wszSourceRoot[0] != 0 && m_wszSource[0] != 0 && m_wszTargetFolder[0] != 0)
    {
        // Mirror the source's sub-folder below its root into the target.
        WCHAR folder[FERRYMIX_PATH] = {};
        SplitPath(m_wszSource, nullptr, folder, nullptr);
        const std::u16string source = WithSlash(folder);
        const std::u16string root = WithSlash(std::u16string(m_wszSourceRoot.View()));
        std::u16string target = WithSlash(std::u16string(m_wszTargetFolder.View()));
        if (source.find(root) != std::u16string::npos)
        {
            // With root "/music/", source folder "/music/rock/" and target "/out/", the tail
            // "rock/" is appended; the last slash then goes and "/out/rock" is stored.
            target += source.substr(std::min(root.size(), source.size()));
        }
        if (!target.empty() && target.back() == u'/')
        {
            target.pop_back();
        }
        // A mirrored folder too long for its field names no place.
        m_bWhole = CopyPath(m_wszTargetFolder, target) && m_bWhole;
    }
    // A size of 0 in the descriptor means it was not given, and the size is looked up; with no
    // info either, it stays 0.
    if (desc.llSourceSize != 0)
    {
        m_llSourceSize = desc.llSourceSize;
    }
    else if (info != nullptr)
    {
        m_llSourceSize =
            info->GetFileSize(m_wszSource, IsPhoneSource(kind) ? info->PhoneSource() : 0);
    }
    // Holds until BuildTranscodeJob replaces it with an estimate from the bit rates.
    m_llTargetSize = m_llSourceSize;
}

CBaseItem::~CBaseItem()
{
    // The job index and the stage queues were handed this raw pointer, so both must drop it before
    // the object goes. Jobs still on the thread manager are not removed here; that is Withdraw's
    // part.
    if (m_pInfo != nullptr)
    {
        for (FerrymixSessionKind session : kJobSessions)
        {
            Unindex(session);
            LeaveStageQueue(session);
        }
    }
}

void CBaseItem::Unindex(FerrymixSessionKind session)
{
    m_pInfo->Jobs().Of(session).Drop(m_llThreadItems[session], this);
}

void CBaseItem::SetThreadItem(FerrymixSessionKind session, std::int64_t id)
{
    // Must come first: Unindex looks the entry up by the old id, and once that is overwritten the
    // old entry could no longer be found and would go on pointing at this item.
    Unindex(session);
    m_llThreadItems[session] = id;
    m_pInfo->Jobs().Of(session).Set(id, this);
}

bool CBaseItem::CheckDRM()
{
    // Without loaded metadata the file itself is asked, and a yes is kept as a record holding just
    // the flag, where IsDRM() looks for it. Metadata that is already there is taken at its word.
    if (m_pMetadata == nullptr && m_pInfo->IsDRM(m_wszSource) != 0)
    {
        m_pMetadata.reset(new (std::nothrow) MetadataRecord{});
        if (m_pMetadata)
        {
            m_pMetadata->isDRM = 1;
        }
    }
    return IsDRM();
}

bool CBaseItem::CanQueue() const
{
    // CPC2PCItem asks this too, so a copy between PC folders also waits for the transcoding and
    // device sessions, though its job runs on neither.
    const CThreadManagerLink& manager = m_pInfo->ThreadManager();
    return manager.Has(enumFerrymixSession_Transcode) && manager.Has(enumFerrymixSession_Device) &&
           manager.CanAddJobs();
}

std::int64_t CBaseItem::Queue(FerrymixSessionKind session, const void* record, std::int32_t size)
{
    const std::int64_t id = m_pInfo->ThreadManager().AddJob(session, record, size);
    SetThreadItem(session, id);
    // A session may have no stage queue. Where there is one, each call adds a place, so two jobs
    // on one session leave two places to give back.
    if (CStageQueue<CBaseItem>* queue = m_pInfo->Queues().Of(session); queue != nullptr)
    {
        m_stagePlaces[session].push_back(queue->Join(this));
    }
    return id;
}

void CBaseItem::QueueTranscode()
{
    if (!m_pJob)
    {
        return;
    }
    const std::int64_t id =
        Queue(enumFerrymixSession_Transcode, m_pJob.get(), sizeof(TranscodeJob));
    // The phase moves on even when no id came back; the step changes to Transcode only with a real
    // id.
    m_lPhase = enumItemPhase_TranscodeQueued;
    if (id != 0)
    {
        m_lStep = enumItemStep_Transcode;
    }
    // The record is used up: another transcoding needs BuildTranscodeJob again, and a second call
    // without it returns at the top.
    m_pJob.reset();
}

void CBaseItem::QueuePCJob(std::int32_t operation, const WCHAR* source, const WCHAR* folder,
                           const WCHAR* name)
{
    // The braces clear the record, so a path that PutJobPath cannot fit leaves an empty field and
    // not leftover memory.
    auto job = std::unique_ptr<PCTransferJob>(new (std::nothrow) PCTransferJob{});
    if (!job)
    {
        return;
    }
    job->lOperation = operation;
    job->lTargetTag = m_lTargetTag;
    PutJobPath(job->wszSource, source);
    PutJobPath(job->wszTargetFolder, folder);
    PutJobPath(job->wszTargetName, name);
    Queue(enumFerrymixSession_PCTransfer, job.get(), sizeof(PCTransferJob));
}

void CBaseItem::QueueDeviceJob(std::int32_t marker, std::int32_t direction, const WCHAR* source,
                               const WCHAR* folder, const WCHAR* name)
{
    auto job = std::unique_ptr<DeviceTransferJob>(new (std::nothrow) DeviceTransferJob{});
    if (!job)
    {
        return;
    }
    // Unlike a PC job, this record gets no target tag; marker and direction tell the adapter what
    // to do.
    job->lMarker = marker;
    job->lDirection = direction;
    PutJobPath(job->wszSource, source);
    PutJobPath(job->wszTargetFolder, folder);
    PutJobPath(job->wszTargetName, name);
    Queue(enumFerrymixSession_Device, job.get(), sizeof(DeviceTransferJob));
}

void CBaseItem::EndJob(FerrymixSessionKind session)
{
    // Clearing the id also drops the index entry, so a late event with the old id no longer leads
    // to this item.
    SetThreadItem(session, 0);
    LeaveStageQueue(session);
}

void CBaseItem::LeaveStageQueue(FerrymixSessionKind session)
{
    CStageQueue<CBaseItem>* queue = m_pInfo->Queues().Of(session);
    // The queue pointer needs no check: places exist only where Queue found a stage queue to join,
    // and without places the loop body does not run.
    for (auto place : m_stagePlaces[session])
    {
        queue->Leave(place);
    }
    m_stagePlaces[session].clear();
}

void CBaseItem::Withdraw()
{
    for (FerrymixSessionKind session : kJobSessions)
    {
        LeaveStageQueue(session);
    }
    if (m_bFinished)
    {
        // A finished item keeps its ids, but a withdrawn one is never found.
        for (FerrymixSessionKind session : kJobSessions)
        {
            Unindex(session);
        }
        return;
    }
    for (FerrymixSessionKind session : kJobSessions)
    {
        // The job has to be removed while its id is still stored; SetThreadItem then clears the id
        // and the index entry.
        m_pInfo->ThreadManager().RemoveJob(session, m_llThreadItems[session]);
        SetThreadItem(session, 0);
    }
    // Unlike Finish, this leaves the phase and the temporary files as they are.
    m_bFinished = true;
}

void CBaseItem::Finish()
{
    DeleteFile(std::u16string(m_wszFirstCopy.View()));
    // Both parts are needed: with an empty file name the joined path would name the folder itself.
    if (m_wszTempFolder[0] != 0 && m_wszTempFile[0] != 0)
    {
        DeleteFile(JoinPath(m_wszTempFolder, m_wszTempFile));
    }
    m_bFinished = true;
    m_lPhase = enumItemPhase_Finished;
}

bool CBaseItem::NameTargetFile()
{
    WCHAR name[FERRYMIX_PATH] = {};
    WCHAR extension[FERRYMIX_PATH] = {};
    SplitPath(m_wszSource, name, nullptr, extension);
    std::u16string base(name);
    // For name "song.wma" and extension ".wma", 8 - 4 characters leave "song", and a target
    // extension ".mp3" makes "song.mp3". The min() keeps the unsigned subtraction from wrapping if
    // the extension were longer than the name.
    base.resize(base.size() - std::min(base.size(), std::u16string_view(extension).size()));
    return CopyPath(m_wszTargetFile, base.append(m_wszTargetExt.View()));
}

bool CBaseItem::BuildTranscodeJob()
{
    // Replaces a pending record. Media kind, profile, sizes, rates and temporary paths must be set
    // by now, since they are read from the members here.
    m_pJob.reset(new (std::nothrow) TranscodeJob{});
    if (!m_pJob)
    {
        return false;
    }
    TranscodeJob& job = *m_pJob;
    PutJobPath(job.wszSourcePath, m_wszSource.View());
    PutJobPath(job.wszTargetFolder, m_wszTempFolder.View());
    PutJobPath(job.wszTargetFileName, m_wszTempFile.View());
    job.lTargetFormat = m_lProfile;
    job.lSourceKind = m_lMediaKind;
    auto audio = [&]
    {
        job.lBitsPerSample = 16;
        job.lSampleRate = m_lSampleRate;
        job.lAudioBitRate = m_lAudioBitRate;
        job.lChannels = m_lChannels;
        job.lAudioCodec = m_pInfo->Settings().AudioEncodeTypeAndMode;
    };
    switch (m_lMediaKind)
    {
    case enumTranscodeSourceKind_Picture:
        // For pictures the two size members limit the long and the short side; for video they are
        // the frame's width and height.
        job.lMaxLongSide = m_lWidth;
        job.lMaxShortSide = m_lHeight;
        break;
    case enumTranscodeSourceKind_Audio:
        audio();
        break;
    case enumTranscodeSourceKind_Video:
        job.lWidth = m_lWidth;
        job.lHeight = m_lHeight;
        job.lVideoBitRate = m_lVideoBitRate;
        job.dFrameRate = m_dFrameRate;
        audio();
        break;
    default:
        break;
    }
    // The adapter may correct the rates of the record as filled so far, so a field it has to see
    // must be set above. A rate of 0 or less leaves ours in place. This comes before the size
    // estimate, which uses the corrected rates.
    if (auto adjust = GetProc<PFN_MixqueueGetAdjustedBitrate>(
            m_pInfo->ThreadManager().Adapter(enumFerrymixSession_Transcode), "GetAdjustedBitrate"))
    {
        std::int32_t audioRate = 0, videoRate = 0;
        adjust(&job, &audioRate, &videoRate);
        if (audioRate > 0)
        {
            job.lAudioBitRate = audioRate;
        }
        if (videoRate > 0)
        {
            job.lVideoBitRate = videoRate;
        }
    }
    if (m_pMetadata)
    {
        m_dDuration = m_pMetadata->durationPrecise;
    }
    // Bits to bytes: 1,000,000 + 128,000 bits per second over 60 seconds, times 0.125, gives
    // 8,460,000 bytes. The cast makes the addition a floating-point one, so large rates cannot
    // overflow an integer sum.
    m_llTargetSize = static_cast<std::int64_t>(
        (static_cast<double>(job.lVideoBitRate) + job.lAudioBitRate) * m_dDuration * 0.125);
    job.lClipValue1 = m_lClip1;
    job.lClipValue2 = m_lClip2;
    job.dDuration = m_dDuration;
    job.llSourceSize = m_llSourceSize;
    job.lLargeFrame = m_pInfo->Settings().H263LargeRes;
    return true;
}

bool CBaseItem::TranscodeEvent(std::int32_t code, std::int64_t record, std::int32_t doneStep)
{
    // The event carries the report's address as a number; it may be 0, hence the null checks
    // below.
    const auto* report =
        reinterpret_cast<const TranscodeReport*>(static_cast<std::intptr_t>(record));
    switch (code)
    {
    case TRANSCODE_PROGRESS:
        if (report != nullptr)
        {
            m_lTranscodePercent = report->lPercent;
        }
        m_lStep = enumItemStep_Transcoding;
        return false;
    case TRANSCODE_FINISHED:
        // The caller names the step after success, as it differs with what the item has to do
        // next.
        m_lStep = doneStep;
        break;
    case TRANSCODE_ABORTED:
        m_lStep = enumItemStep_Failed;
        break;
    case TRANSCODE_FAILED:
        // Strategy 2 gives the item up; with other values it goes on to the final copy in spite of
        // the failure.
        m_lStep = m_pInfo->Settings().TranscodingFailtureStrategy == 2 ? enumItemStep_Failed
                                                                       : enumItemStep_FinalCopy;
        if (report != nullptr && report->lError == TRANSCODE_E_DISK_SPACE)
        {
            m_bDiskSpace = true;
        }
        break;
    default:
        return false;
    }
    // Reached by the ending codes alone. True tells the caller that the job is over; progress and
    // unknown codes returned false and left the job queued.
    m_lLastTranscode = code;
    EndJob(enumFerrymixSession_Transcode);
    return true;
}

bool CBaseItem::PlainPCEvent(std::int32_t code, std::int64_t value)
{
    switch (code)
    {
    case PCTRANSFER_PROGRESS:
        // The percentage is the value itself here, while PlainDeviceEvent reads it through a
        // pointer.
        m_lPCPercent = static_cast<std::int32_t>(value);
        return false;
    case PCTRANSFER_DONE:
        m_lStep = enumItemStep_Done;
        break;
    case PCTRANSFER_CANCELLED:
        m_lStep = enumItemStep_Cancelled;
        break;
    case PCTRANSFER_FAILED:
        m_lStep = enumItemStep_Failed;
        break;
    default:
        return false;
    }
    EndJob(enumFerrymixSession_PCTransfer);
    return true;
}

bool CBaseItem::PlainDeviceEvent(std::int32_t code, std::int64_t record)
{
    switch (code)
    {
    case 0x7101:
        m_lStep = enumItemStep_Done;
        break;
    case 0x7102:
        m_lStep = enumItemStep_Failed;
        break;
    case 0x7103:
        if (record != 0)
        {
            // The record is the address of a 32-bit percentage.
            m_lDevicePercent =
                *reinterpret_cast<const std::int32_t*>(static_cast<std::intptr_t>(record));
        }
        return false;
    default:
        return false;
    }
    EndJob(enumFerrymixSession_Device);
    return true;
}

double CBaseItem::PCSeconds(std::int32_t mode, std::int64_t bytes) const
{
    ULONG speed = kDefaultPCSpeed;
    if (auto get = m_pInfo->ThreadManager().SpeedFunction<PFN_PCTransferGetSpeed>(
            enumFerrymixSession_PCTransfer))
    {
        speed = get(mode, nullptr);
    }
    // The adapter's answer replaces the default even when it is 0, which would divide by zero
    // below.
    if (speed == 0)
    {
        return 0.0;
    }
    // 104,857,600 bytes at 10,485,760 per second with 40 percent done: 104,857,600 * 60 /
    // (10,485,760 * 100) = 6 seconds.
    return static_cast<double>(bytes) * (100 - m_lPCPercent) / (static_cast<double>(speed) * 100);
}

double CBaseItem::DeviceSeconds(std::int32_t direction) const
{
    ULONG speed = kDefaultDeviceSpeed;
    if (auto get =
            m_pInfo->ThreadManager().SpeedFunction<PFN_DeviceGetSpeed>(enumFerrymixSession_Device))
    {
        speed = get(direction, &m_pInfo->DeviceParameter());
    }
    if (speed == 0)
    {
        return 0.0;
    }
    // After transcoding the converted file is what travels, so its estimated size counts.
    const std::int64_t bytes = m_bNeedsTranscoding ? m_llTargetSize : m_llSourceSize;
    return static_cast<double>(bytes) * (100 - m_lDevicePercent) /
           (static_cast<double>(speed) * 100);
}

double CBaseItem::TranscodeSeconds() const
{
    // Media kinds 2 and 3 ask for speeds 1 and 2, anything else for speed 0.
    const std::int32_t kind = m_lMediaKind == 2 ? 1 : m_lMediaKind == 3 ? 2 : 0;
    const std::int32_t speed = m_pInfo->GetTranscoderSpeed(kind);
    if (speed == 0)
    {
        return 0.0;
    }
    if (m_lMediaKind == 2 || m_lMediaKind == 3)
    {
        // The speed counts thousandths of playing time: 200 seconds at 50 percent and speed 5000
        // give 200 * 50 * 10 / 5000 = 20 seconds left.
        return m_dDuration * (100 - m_lTranscodePercent) * 10 / speed;
    }
    // Here the speed is bytes per second, and progress is not counted.
    return static_cast<double>(m_llSourceSize) / speed;
}
