/*
 * Renders a timeline file into a media file moved to its target folder, or into a ringtone copied
 * to the phone. Init reads the original's tags and stream figures, picks output settings within
 * the session's limits and builds the transcoding job. StartNextStage then acts on the item's
 * step: it queues that job first and, once the transcoding is over, moves the result into place or
 * queues the device copy. The tags read in Init are kept until the rendered file exists, and the
 * timeline file is deleted when the item finishes, whether or not the render worked.
 */
#include "lib/transfer/RenderItems.h"

#include "lib/common/PathHelpers.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/fs/paths.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

namespace
{
namespace stdfs = std::filesystem;

// Shared by all items of the process; being atomic, it gives two moves that run at once different
// backup numbers.
std::atomic<int> g_backupCounter{0};

DWORD ErrorOf(const std::error_code& ec)
{
    return ec ? platform::base::Win32ErrorFromErrno(ec.value()) : 0;
}

// A rename, or a copy beside the target and a rename where the two lie on
// different file systems.
std::error_code MoveFile(const stdfs::path& from, const stdfs::path& to)
{
    std::error_code ec;
    stdfs::rename(from, to, ec);
    // Success leaves here too, as does every error but the cross-device one; only that one is
    // worth a copy.
    if (ec != std::errc::cross_device_link)
    {
        return ec;
    }
    ec.clear();
    // The copy grows under a hidden name in the target's own folder, so the last step is a rename
    // within one file system and the target name never shows a half-written file. A target
    // "/music/a.mp3" is staged as "/music/.a.mp3.part".
    const stdfs::path staging = to.parent_path() / ("." + to.filename().string() + ".part");
    stdfs::copy_file(from, staging, stdfs::copy_options::overwrite_existing, ec);
    if (!ec)
    {
        stdfs::rename(staging, to, ec);
    }
    if (ec)
    {
        std::error_code ignored;
        stdfs::remove(staging, ignored);
        return ec;
    }
    // The target is complete by now, so a source that cannot be deleted is left behind and the
    // move still counts as done.
    stdfs::remove(from, ec);
    return {};
}

// Cuts as many units off the end as SplitPath reports for the extension, so a name without one
// comes back whole.
std::u16string WithoutExtension(const WCHAR* name)
{
    WCHAR extension[FERRYMIX_PATH] = {};
    SplitPath(name, nullptr, nullptr, extension);
    std::u16string base(name);
    base.resize(base.size() - std::u16string_view(extension).size());
    return base;
}

// The record's title becomes the file name (which fits: the field holds
// a path).
void SetTitle(MetadataRecord& record, std::u16string_view name)
{
    static_assert(sizeof(MetadataRecord::title) / sizeof(WCHAR) >= FERRYMIX_PATH);
    // Zeroing the whole field first leaves no tail of a longer old title and supplies the
    // terminator, as at most FERRYMIX_PATH - 1 units are copied.
    std::fill(std::begin(record.title), std::end(record.title), u'\0');
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), FERRYMIX_PATH - 1), record.title);
}

// The tick count separates items made at different times, the low 16 bits of the id those made
// within one tick. Id 70000 contributes 4464 (70000 - 65536), so ids a multiple of 65536 apart
// share that part.
std::u16string TempName(const char16_t* format, std::int64_t itemId, const WCHAR* extension)
{
    return platform::base::Format(format, static_cast<int>(platform::base::GetTickCount()),
                                  static_cast<int>(itemId & 0xFFFF), extension);
}
} // namespace

DWORD MoveRenderedFile(const std::u16string& rendered, const std::u16string& target,
                       const std::u16string& protect, std::u16string* message)
{
    auto fail = [message](const std::error_code& ec)
    {
        if (message != nullptr)
        {
            *message = platform::base::Utf8ToUtf16(ec.message());
        }
        return ErrorOf(ec);
    };
    const stdfs::path from = platform::fs::PathFromWide(rendered);
    const stdfs::path to = platform::fs::PathFromWide(target);
    const stdfs::path kept = platform::fs::PathFromWide(protect);
    std::error_code ec;
    if (!stdfs::is_regular_file(from, ec))
    {
        // A path that exists but is no regular file, such as a folder, may leave ec empty. Passing
        // that on would return 0, which callers read as success, so a not-found error takes its
        // place.
        return fail(ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory));
    }
    stdfs::path backup;
    // With an empty `protect`, or no file there yet, `backup` stays empty; the steps below use
    // that as the sign that there is nothing to restore or delete.
    if (!kept.empty() && stdfs::is_regular_file(kept, ec))
    {
        // The counter starts again with each process, so a name may still be taken by a file on
        // disk; the loop counts on until one is free. With the counter at 7, "song.mp3" is set
        // aside as "song0007.nbak" in the same folder.
        do
        {
            backup =
                kept.parent_path() / (kept.stem().string() +
                                      platform::base::Format("%.4d", ++g_backupCounter) + ".nbak");
        } while (stdfs::exists(backup, ec));
        if ((ec = MoveFile(kept, backup)))
        {
            return fail(ec);
        }
    }
    ec = MoveFile(from, to);
    if (ec)
    {
        if (!backup.empty())
        {
            // The result of putting the backup back is dropped, so the caller gets the error that
            // stopped the move itself.
            MoveFile(backup, kept);
        }
        return fail(ec);
    }
    if (!backup.empty())
    {
        // A backup that cannot be deleted stays beside the target; the move has succeeded and
        // still returns 0.
        std::error_code ignored;
        stdfs::remove(backup, ignored);
    }
    return 0;
}

bool CTimelineItem::Init()
{
    WCHAR folder[FERRYMIX_PATH] = {};
    WCHAR name[FERRYMIX_PATH] = {};
    SplitPath(m_wszSource, name, folder, nullptr);
    // The render's temp file goes into the timeline file's own folder, not the session's temp
    // folder. The text always fits, as it comes from a terminated buffer of FERRYMIX_PATH units.
    static_cast<void>(m_wszTempFolder.Set(folder));
    SplitPath(m_wszOriginal, m_wszOriginalName, nullptr, nullptr);
    m_pMetadata.reset(new (std::nothrow) MetadataRecord{});
    m_pStreams.reset(new (std::nothrow) StreamInfoRecord{});
    if (!m_pMetadata || !m_pStreams)
    {
        return false;
    }
    // An original without tags or streams renders with the session's defaults.
    static_cast<void>(m_pInfo->GetMetadata(m_wszOriginal, 0, m_pMetadata.get(), true, nullptr));
    static_cast<void>(m_pInfo->GetStreamInfo(m_wszOriginal, 0, m_pStreams.get()));
    const FerrymixSettings& info = m_pInfo->Settings();
    const std::int32_t kind = m_lKind - enumTransferDirection_TimelinePicture + 1; // 1 to 3
    const char16_t* defaults[] = {u".jpg", u".mp3", u".mp4"};
    WCHAR extension[32] = {};
    if (!platform::base::CopyWhole(extension, m_wszTargetExt[0] != 0
                                                  ? std::u16string_view(m_wszTargetExt)
                                                  : std::u16string_view(defaults[kind - 1])))
    {
        return false;
    }
    // Stored back after normalizing, so the profile, the extension field and the target name below
    // all rest on the same text.
    m_lProfile = NormalizeExtension(kind, extension);
    static_cast<void>(m_wszTargetExt.Set(extension));
    // The temp file ends in ".tmp" whatever the format. The target is named after the timeline
    // file, not after the original.
    if (!CopyPath(m_wszTempFile, TempName(u"~%d_%d%s", m_llItemId, u".tmp")) ||
        !CopyPath(m_wszTargetFile, WithoutExtension(name) + extension))
    {
        return false;
    }
    const AudioStreamInfo& audio = m_pStreams->audio[0];
    const VideoStreamInfo& video = m_pStreams->video[0];
    // A value outside 1 to `high` is replaced by the fallback, not clamped. With a limit of 48000,
    // an original at 96000 gets the session's own rate, as does one that reports 0.
    auto between = [](std::int32_t value, std::int32_t high, std::int32_t fallback)
    { return value >= 1 && value <= high ? value : fallback; };
    m_lMediaKind = kind;
    switch (kind)
    {
    case 1:
        // Pictures take the session's size whatever the original measures, while videos below keep
        // the original's size when it is known.
        m_lWidth = info.ResolutionWidth;
        m_lHeight = info.ResolutionHeight;
        break;
    case 2:
        m_lSampleRate =
            between(audio.sampleRate, info.MaxSupportAudioSampleRate, info.AudioSampleRate);
        m_lAudioBitRate = between(audio.bitRate, info.MaxSupportAudioBitRate, info.AudioBitRate);
        m_lChannels = audio.numberOfChannels != 0 ? audio.numberOfChannels : info.AudioChannels;
        m_bWriteMetadata = true;
        m_pInfo->GetThumbnail(m_wszOriginal, nullptr, m_pMetadata->albumArtPath);
        break;
    default:
        m_lWidth = video.resolutionWidth > 0 ? video.resolutionWidth : info.ResolutionWidth;
        m_lHeight = video.resolutionHeight > 0 ? video.resolutionHeight : info.ResolutionHeight;
        m_lVideoBitRate = between(video.bitRate, info.MaxSupportBitRate, info.VideoBitRate);
        m_dFrameRate = video.frameRate > 0 && video.frameRate <= info.MaxSupportFPS
                           ? video.frameRate
                           : static_cast<double>(static_cast<std::uint32_t>(info.FPS));
        m_lSampleRate =
            between(audio.sampleRate, info.MaxSupportAudioSampleRate, info.AudioSampleRate);
        // The sound of a video falls back to a fixed 128000, not to the session's audio bit rate
        // as in the audio case.
        m_lAudioBitRate = between(audio.bitRate, info.MaxSupportAudioBitRate, 128000);
        m_lChannels = audio.numberOfChannels != 0 ? audio.numberOfChannels : info.AudioChannels;
        break;
    }
    m_dDuration = m_pInfo->GetDuration(m_wszSource);
    auto metadata = std::move(m_pMetadata); // the job's duration is the timeline's
    const bool built = BuildTranscodeJob();
    // Put back before the result is checked, because MoveAndReport writes the tags from it after
    // the render.
    m_pMetadata = std::move(metadata);
    if (!built)
    {
        return false;
    }
    m_pJob->lSourceKind = m_lKind; // 5, 6 or 7
    // Bits per second times whole seconds, over 8. For 2000000 + 128000 bits and 60.9 seconds, 60
    // seconds count, giving 15960000 bytes. The cast comes before the sum so that it is done in 64
    // bits.
    m_llTargetSize = (static_cast<std::int64_t>(m_pJob->lVideoBitRate) + m_pJob->lAudioBitRate) *
                     static_cast<std::int64_t>(m_dDuration) / 8;
    m_bNeedsTranscoding = true;
    m_lPhase = enumItemPhase_Initialized;
    return true;
}

void CTimelineItem::StartNextStage()
{
    if (!CanQueue())
    {
        return;
    }
    if (m_pJob && m_lStep <= enumItemStep_FirstCopy)
    {
        QueueTranscode();
        return;
    }
    if (m_lStep >= enumItemStep_Done && !m_bFinished)
    {
        // Runs for failed renders as well, since this call is also what reports the failure to the
        // client.
        MoveAndReport();
        Finish();
        std::error_code ignored;
        stdfs::remove(platform::fs::PathFromWide(m_wszSource.View()), ignored);
    }
}

void CTimelineItem::MoveAndReport()
{
    const std::u16string rendered = JoinPath(m_wszTempFolder, m_wszTempFile);
    const std::u16string target = JoinPath(m_wszTargetFolder, m_wszTargetFile);
    // Starts as a failure, so a render that did not finish skips the file work and goes straight
    // to the error report.
    DWORD error = 1;
    std::u16string message;
    if (m_lLastTranscode == TRANSCODE_FINISHED)
    {
        // When replacing, the original is what must survive a failed move; otherwise it is
        // whatever already stands at the target.
        const std::u16string protect = m_bReplace ? std::u16string(m_wszOriginal) : target;
        error = MoveRenderedFile(rendered, target, protect, &message);
        if (error == 0 && m_bReplace && !platform::base::EqualsNoCase(protect, target))
        {
            std::error_code ignored; // the original's place is taken by the target
            stdfs::remove(platform::fs::PathFromWide(protect), ignored);
        }
        if (error == 0 && m_bWriteMetadata && m_pMetadata)
        {
            // A replaced original keeps its own title; a new file is titled with its file name,
            // extension included.
            if (!m_bReplace)
            {
                SetTitle(*m_pMetadata, m_wszTargetFile.View());
            }
            // The rendered file is in place with or without its tags.
            static_cast<void>(
                m_pInfo->EditMetadata(target.c_str(), m_pMetadata.get(), true, !m_bReplace));
        }
    }
    // Without a callback nobody receives the record, so it is not built; the file is already in
    // place by then.
    if (m_pInfo->Callback() == nullptr)
    {
        return;
    }
    // The event owns the record's bytes, so they outlive this call. They start as zeros, which
    // makes any field left unwritten read as 0 or as empty text.
    CFerrymixInfo::PendingEvent event{m_llItemId, FERRYMIX_EVENT_MOVED,
                                      std::vector<std::byte>(sizeof(MoveResultRecord))};
    auto* record = reinterpret_cast<MoveResultRecord*>(event.record.data());
    // Paths that do not fit the record's fields are left out of it, not cut.
    static_cast<void>(CopyPath(record->wszSource, m_wszSource.View()));
    static_cast<void>(CopyPath(record->wszTarget, target));
    if (error == 0)
    {
        record->lResult = FERRYMIX_EVENT_MOVED;
    }
    else
    {
        if (!CopyPath(record->wszMessage, message))
        {
            // A message is text: its first part still reads.
            platform::base::CopyToBuffer(record->wszMessage, FERRYMIX_PATH, message);
        }
        if (Ledgerline::ILogger* logger = m_pInfo->Logger())
        {
            logger->Error(u"MoveFileWithProgress Error:(%s)", record->wszMessage);
        }
        // Move errors are mapped from their Windows code. A render that did not finish has no such
        // code, only the placeholder 1 from above, so it gets a fixed result.
        record->lResult = m_lLastTranscode == TRANSCODE_FINISHED ? MapMoveError(error) : 0x3295;
        event.code = PCTRANSFER_FAILED;
    }
    m_pInfo->PostEvent(std::move(event));
}

bool CTimelineItem::OnTranscodeEvent(std::int32_t code, std::int64_t, std::int64_t record)
{
    // Done is the step to follow, as no device copy comes after the render; the ringtone item
    // passes FinalCopy here instead.
    const bool over = TranscodeEvent(code, record, enumItemStep_Done);
    if (over && code != TRANSCODE_FINISHED)
    {
        m_lStep = enumItemStep_Failed; // a render that did not finish fails whatever the setting
    }
    return over;
}

double CTimelineItem::GetTranscodeSeconds()
{
    if (m_lKind == enumTransferDirection_TimelinePicture)
    {
        return 0.0;
    }
    const std::int32_t speed =
        m_pInfo->GetTranscoderSpeed(m_lKind == enumTransferDirection_TimelineAudio ? 1 : 2);
    if (Ledgerline::ILogger* logger = m_pInfo->Logger();
        logger != nullptr && m_lKind == enumTransferDirection_TimelineAudio)
    {
        logger->Debug(u"Transcoding ulSpeed = %d", speed);
    }
    // A speed of 1000 means real time. 200 seconds of sound, 25 percent done, at speed 5000 leave
    // 200 * 75 * 10 / 5000 = 30 seconds. An unknown speed of 0 counts as no time, which also
    // avoids dividing by zero.
    return speed == 0 ? 0.0 : m_dDuration * (100 - m_lTranscodePercent) * 10 / speed;
}

bool CCreateRingtoneItem::Init()
{
    WCHAR name[FERRYMIX_PATH] = {};
    SplitPath(m_wszSource, name, nullptr, nullptr);
    m_pMetadata.reset(new (std::nothrow) MetadataRecord{});
    m_pStreams.reset(new (std::nothrow) StreamInfoRecord{});
    if (!m_pMetadata || !m_pStreams)
    {
        return false;
    }
    // An original without tags or streams renders with the session's defaults.
    static_cast<void>(m_pInfo->GetMetadata(m_wszOriginal, 0, m_pMetadata.get(), true, nullptr));
    static_cast<void>(m_pInfo->GetStreamInfo(m_wszOriginal, 0, m_pStreams.get()));
    const FerrymixSettings& info = m_pInfo->Settings();
    WCHAR extension[32] = {};
    if (!platform::base::CopyWhole(extension, m_wszTargetExt[0] != 0
                                                  ? std::u16string_view(m_wszTargetExt)
                                                  : std::u16string_view(u".mp3")))
    {
        return false;
    }
    m_lProfile = NormalizeExtension(2, extension);
    static_cast<void>(m_wszTargetExt.Set(extension));
    std::u16string temp(m_pInfo->TempFolder());
    // The separator is added only to a folder that has a text; an empty one stays empty instead of
    // turning into the root.
    if (!temp.empty() && temp.back() != u'/')
    {
        temp += u'/';
    }
    if (!CopyPath(m_wszTempFolder, temp) ||
        !CopyPath(m_wszTempFile, TempName(u"%d_%d%s", m_llItemId, extension)) ||
        !CopyPath(m_wszTargetFile, WithoutExtension(name) + extension))
    {
        return false;
    }
    const AudioStreamInfo& audio = m_pStreams->audio[0];
    // An unusable sample rate becomes 0 here, not the session's rate; the bit rate below does fall
    // back to the session's.
    m_lSampleRate = audio.sampleRate >= 1 && audio.sampleRate <= info.MaxSupportAudioSampleRate
                        ? audio.sampleRate
                        : 0;
    m_lAudioBitRate = audio.bitRate >= 1 && audio.bitRate <= info.MaxSupportAudioBitRate
                          ? audio.bitRate
                          : info.AudioBitRate;
    m_lChannels = audio.numberOfChannels != 0 ? audio.numberOfChannels : info.AudioChannels;
    m_bWriteMetadata = true;
    m_pInfo->GetThumbnail(m_wszOriginal, nullptr, m_pMetadata->albumArtPath);
    m_lMediaKind = 2;
    m_dDuration = m_pInfo->GetDuration(m_wszSource);
    // Held back while the job is built so that the job takes the timeline's duration, then
    // returned for the tagging in StartNextStage.
    auto metadata = std::move(m_pMetadata);
    const bool built = BuildTranscodeJob();
    m_pMetadata = std::move(metadata);
    if (!built)
    {
        return false;
    }
    m_pJob->lSourceKind = enumTranscodeSourceKind_AudioTimeline;
    m_pJob->lVideoBitRate = 0;
    // The product is formed in floating point, so fractions of a second count: 128000 bits over
    // 30.5 seconds give 488000 bytes.
    m_llTargetSize = static_cast<std::int64_t>(m_pJob->lAudioBitRate * m_dDuration) / 8;
    m_bNeedsTranscoding = true;
    m_lPhase = enumItemPhase_Initialized;
    return true;
}

void CCreateRingtoneItem::StartNextStage()
{
    if (!CanQueue())
    {
        return;
    }
    if (m_pJob && m_lStep <= enumItemStep_FirstCopy)
    {
        QueueTranscode();
        return;
    }
    if (m_lStep == enumItemStep_FinalCopy)
    {
        const std::u16string rendered = JoinPath(m_wszTempFolder, m_wszTempFile);
        if (m_lLastTranscode == TRANSCODE_FINISHED)
        {
            // The tags must be in the temp file before the device job is queued, since that job
            // sends this very file.
            if (m_bWriteMetadata && m_pMetadata)
            {
                SetTitle(*m_pMetadata, m_wszTargetFile.View());
                // The ringtone goes to the phone with or without its tags.
                static_cast<void>(
                    m_pInfo->EditMetadata(rendered.c_str(), m_pMetadata.get(), true, false));
                // Cleared so that another pass through this step does not write the tags again.
                m_bWriteMetadata = false;
            }
            QueueDeviceJob(enumDeviceJobMarker_Copy, 2, rendered.c_str(), m_wszTargetFolder,
                           m_wszTargetFile);
        }
        else
        {
            // A failed render is also queued as a device job, with a marker for the cause and an
            // empty target name, so both outcomes go on through the device queue. Lack of disk
            // space has its own marker.
            QueueDeviceJob(m_bDiskSpace ? enumDeviceJobMarker_DiskSpace
                                        : enumDeviceJobMarker_TranscodeFailed,
                           2, m_wszSource, m_wszTargetFolder, u"");
        }
        m_lPhase = enumItemPhase_FinalCopyQueued;
        return;
    }
    if (m_lStep >= enumItemStep_Done && !m_bFinished)
    {
        Finish();
        std::error_code ignored;
        // The timeline file was needed until now, as the failure job above names it as its source.
        stdfs::remove(platform::fs::PathFromWide(m_wszSource.View()), ignored);
    }
}

double CCreateRingtoneItem::GetTranscodeSeconds()
{
    const std::int32_t speed = m_pInfo->GetTranscoderSpeed(1);
    return speed == 0 ? 0.0 : m_dDuration * (100 - m_lTranscodePercent) * 10 / speed;
}
