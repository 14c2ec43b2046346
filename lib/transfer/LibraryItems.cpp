/*
 * Brings one media file into the iTunes or WMP library folder, converting it first when the
 * library's format list does not take it. Init reads the file's records and chooses between a
 * direct copy and a conversion, for which it also prepares the names and the job. StartNextStage
 * then queues at most one job per call, going by m_lStep, and the job's events lead to the next
 * step. A phone file to be converted is first fetched into a folder of its own, which is removed
 * once the transcoding is over, or at the latest with the item.
 */
#include "lib/transfer/LibraryItems.h"

#include "lib/common/PathHelpers.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/time.h"
#include "platform/fs/folder_tree.h"
#include "platform/fs/paths.h"

#include <algorithm>
#include <filesystem>
#include <new>

CLibraryItem::CLibraryItem(bool iTunes, bool fromPhone, std::int32_t kind, CFerrymixInfo* info,
                           const TransferItemDesc& desc, std::int64_t itemId, std::int64_t groupId)
    : CBaseItem(kind, info, desc, itemId, groupId), m_bITunes(iTunes), m_bFromPhone(fromPhone)
{
}

CLibraryItem::~CLibraryItem()
{
    RemoveFetchFolder();
}

void CLibraryItem::RemoveFetchFolder()
{
    // An empty name means there is no folder or it has already been removed, so the several
    // callers may overlap.
    if (m_wszFetchFolder[0] != 0)
    {
        std::error_code ignored;
        // The folder is named after the item, fetch_17 for item 17, so the whole tree can go.
        // Errors land in the ignored code because the destructor also comes through here.
        std::filesystem::remove_all(platform::fs::PathFromWide(m_wszFetchFolder), ignored);
        m_wszFetchFolder[0] = 0;
    }
}

// Both records must be there: Init tests the two pointers before it calls this.
bool CLibraryItem::IsPlayableInLibrary() const
{
    const MetadataRecord& metadata = *m_pMetadata;
    const StreamInfoRecord& streams = *m_pStreams;
    if (metadata.version != MEDIA_RECORD_VERSION ||
        streams.general.version != MEDIA_RECORD_VERSION || streams.general.containerFormat[0] == 0)
    {
        return false;
    }
    if (metadata.mediaType == 1)
    {
        return true;
    }
    // Without a format manager nothing can be looked up, so audio and video count as not playable
    // and go to conversion.
    if ((metadata.mediaType != 2 && metadata.mediaType != 3) || m_pInfo->FormatManager() == nullptr)
    {
        return false;
    }
    const MediaFormatList list =
        metadata.mediaType == 2
            ? (m_bITunes ? enumMediaFormatList_iTunesAudio : enumMediaFormatList_WMPAudio)
            : (m_bITunes ? enumMediaFormatList_iTunesVideo : enumMediaFormatList_WMPVideo);
    WCHAR extension[FERRYMIX_PATH] = {};
    SplitPath(metadata.filePath, nullptr, nullptr, extension);
    // Lowered so that .MP3 and .mp3 ask the list the same question.
    const std::u16string lower = platform::base::ToLowerAscii(extension);
    const CMediaForamt* formats = m_pInfo->FormatManager()->List(list);
    return formats != nullptr && formats->IsSupported(lower.c_str(), &streams);
}

bool CLibraryItem::Init()
{
    auto metadata = std::unique_ptr<MetadataRecord>(new (std::nothrow) MetadataRecord{});
    auto streams = std::unique_ptr<StreamInfoRecord>(new (std::nothrow) StreamInfoRecord{});
    if (!metadata || !streams)
    {
        return false;
    }
    const std::int64_t source = m_bFromPhone ? m_pInfo->PhoneSource() : 0;
    // A record is kept only when its read succeeded, so a null pointer later means that nothing is
    // known about the file.
    if (m_pInfo->GetMetadata(m_wszSource, source, metadata.get(), true, nullptr))
    {
        m_pMetadata = std::move(metadata);
    }
    if (m_pInfo->GetStreamInfo(m_wszSource, source, streams.get()))
    {
        m_pStreams = std::move(streams);
    }
    m_lPhase = enumItemPhase_Initialized;
    // The null tests must stay in front of IsPlayableInLibrary, which dereferences both records. A
    // file nothing is known about goes over as it is.
    if (!m_pMetadata || !m_pStreams || IsDRM() || IsPlayableInLibrary())
    {
        m_lStep = enumItemStep_FinalCopy;
        return true;
    }
    const FerrymixSettings& info = m_pInfo->Settings();
    m_bWriteMetadata = true;
    m_bNeedsTranscoding = true;
    m_lMediaKind = m_pMetadata->mediaType;
    WCHAR name[FERRYMIX_PATH] = {};
    SplitPath(m_pMetadata->filePath[0] != 0 ? m_pMetadata->filePath : m_wszSource, name, nullptr,
              nullptr);
    std::copy_n(name, FERRYMIX_PATH, m_wszSourceName);
    m_lStep = m_bFromPhone ? enumItemStep_Fetch : enumItemStep_New;
    static_cast<void>(m_wszTempFolder.Set(m_pInfo->TempFolder()));
    // A fetch folder that does not fit would be some other folder.
    if (m_bFromPhone &&
        !CopyPath(m_wszFetchFolder, JoinPath(m_pInfo->TempFolder(),
                                             platform::base::Format(
                                                 u"fetch_%I64d", static_cast<long long>(m_llItemId))
                                                 .c_str())))
    {
        return false;
    }
    const AudioStreamInfo& audio = m_pStreams->audio[0];
    auto audioValues = [&](std::int32_t fallbackRate)
    {
        // The source's own values win where they are usable: 44100 Hz stays, an unknown bit rate
        // becomes 128000, and 6 channels fall back to the setting, as only 1 or 2 are kept.
        m_lSampleRate = audio.sampleRate > 0 ? audio.sampleRate : fallbackRate;
        m_lAudioBitRate = audio.bitRate > 0 ? audio.bitRate : 128000;
        m_lChannels = audio.numberOfChannels == 1 || audio.numberOfChannels == 2
                          ? audio.numberOfChannels
                          : info.AudioChannels;
    };
    int listKind = 0;
    switch (m_lMediaKind)
    {
    case 2:
        listKind = m_bITunes ? 100 : 102;
        audioValues(info.AudioSampleRate);
        m_pInfo->GetThumbnail(m_wszSource, nullptr, m_pMetadata->albumArtPath);
        break;
    case 3:
    {
        listKind = m_bITunes ? 99 : 101;
        const VideoStreamInfo& video = m_pStreams->video[0];
        m_lWidth = video.resolutionWidth > 0 ? video.resolutionWidth : info.ResolutionWidth;
        m_lHeight = video.resolutionHeight > 0 ? video.resolutionHeight : info.ResolutionHeight;
        m_lVideoBitRate = video.bitRate > 0 ? video.bitRate : info.VideoBitRate;
        m_dFrameRate = video.frameRate > 0
                           ? video.frameRate
                           : static_cast<double>(static_cast<std::uint32_t>(info.FPS));
        // Unlike for plain audio, an unknown sample rate stays 0 here instead of taking the
        // setting.
        audioValues(0);
        break;
    }
    default:
        // No conversion for this kind: the original goes over as a failed
        // transcoding.
        m_lStep = enumItemStep_FinalCopy;
        m_lLastTranscode = TRANSCODE_FAILED;
        m_bNeedsTranscoding = false;
        return true;
    }
    // The extension comes from the descriptor (or the default) unless the
    // library's list names one; it must fit its 32-character field.
    std::u16string_view chosen = m_wszTargetExt[0] != 0 ? std::u16string_view(m_wszTargetExt)
                                 : m_lMediaKind == 2    ? u".mp3"
                                                        : u".mp4";
    WCHAR target[32] = {};
    if (m_pInfo->FormatManager() != nullptr &&
        m_pInfo->FormatManager()->GetTargetExtension(listKind, target, 32) && target[0] != 0)
    {
        // The view now points into target, which has to live until the copy below.
        chosen = target;
    }
    WCHAR extension[32] = {};
    if (!platform::base::CopyWhole(extension, chosen))
    {
        return false;
    }
    m_lProfile = NormalizeExtension(m_lMediaKind, extension);
    static_cast<void>(m_wszTargetExt.Set(extension));
    std::u16string base(m_wszSourceName);
    WCHAR own[FERRYMIX_PATH] = {};
    SplitPath(m_wszSourceName, nullptr, nullptr, own);
    // Cuts the old extension off the name: "song.flac" loses 5 characters, and "song" plus ".mp3"
    // becomes the target file.
    base.resize(base.size() - std::u16string_view(own).size());
    // The temporary name joins the tick count and the low 16 bits of the item id, so item 70000
    // adds 4464. The job is built last, once both names are known to fit.
    if (!CopyPath(m_wszTargetFile, base + extension) ||
        !CopyPath(m_wszTempFile, platform::base::Format(
                                     u"~%d_%d%s", static_cast<int>(platform::base::GetTickCount()),
                                     static_cast<int>(m_llItemId & 0xFFFF), u".tmp")) ||
        !BuildTranscodeJob())
    {
        return false;
    }
    // The fetched copy is the job's source; one whose path does not fit
    // leaves the job none, and the transcoder fails it.
    if (m_bFromPhone)
    {
        // Has to follow BuildTranscodeJob, as the source path is replaced inside the finished job.
        static_cast<void>(
            CopyPath(m_pJob->wszSourcePath, JoinPath(m_wszFetchFolder, m_wszSourceName)));
    }
    return true;
}

void CLibraryItem::StartNextStage()
{
    if (!CanQueue())
    {
        return;
    }
    if (m_bFromPhone && m_lStep == enumItemStep_Fetch)
    {
        m_bNotifying = false;
        // Init only chose the name; the folder is made here, so an item that never starts leaves
        // none behind.
        platform::fs::EnsureFolderTree(platform::fs::PathFromWide(m_wszFetchFolder));
        QueueDeviceJob(enumDeviceJobMarker_Copy, 3, m_wszSource, m_wszFetchFolder, u"");
        m_lPhase = enumItemPhase_FirstCopyQueued;
        return;
    }
    if (m_pJob && m_lStep <= enumItemStep_FirstCopy)
    {
        m_bNotifying = true;
        QueueTranscode();
        return;
    }
    if (m_lStep == enumItemStep_FinalCopy)
    {
        m_bNotifying = true;
        // The outcome of the conversion is looked at before the origin of the file. A finished one
        // is copied from the temporary file under its target name, a failed one sends the
        // original, and a file that was not converted goes by device or PC job.
        if (m_lLastTranscode == TRANSCODE_FINISHED && m_wszTempFolder[0] != 0)
        {
            QueuePCJob(enumPCTransferOperation_Copy,
                       JoinPath(m_wszTempFolder, m_wszTempFile).c_str(), m_wszTargetFolder,
                       m_wszTargetFile);
        }
        else if (m_lLastTranscode == TRANSCODE_FAILED)
        {
            QueuePCJob(enumPCTransferOperation_TranscodeFailed, m_wszSource, m_wszTargetFolder,
                       u"");
        }
        else if (m_bFromPhone)
        {
            QueueDeviceJob(IsDRM() ? enumDeviceJobMarker_DRM : enumDeviceJobMarker_Copy, 3,
                           m_wszSource, m_wszTargetFolder, u"");
        }
        else
        {
            // For iTunes a DRM file ending in .m4p is copied like an ordinary one. The same file
            // for WMP, or another DRM type for iTunes, takes the DRM operation.
            const bool protectedM4p = m_bITunes && IsDRM() && EndsWithNoCase(m_wszSource, u".m4p");
            QueuePCJob(IsDRM() && !protectedM4p ? enumPCTransferOperation_DRM
                                                : enumPCTransferOperation_LibraryCopy,
                       m_wszSource, m_wszTargetFolder, u"");
        }
        m_lPhase = enumItemPhase_FinalCopyQueued;
        return;
    }
    if (m_lStep >= enumItemStep_Done)
    {
        Finish();
        RemoveFetchFolder();
    }
}

bool CLibraryItem::OnPCTransferEvent(std::int32_t code, std::int64_t value, std::int64_t)
{
    // The tags are written before PlainPCEvent handles the end of the copy, and the flag is then
    // cleared so that a second such event does not write them again.
    if (code == PCTRANSFER_DONE && m_bWriteMetadata && m_pMetadata)
    {
        // An untagged copy is still a copy.
        static_cast<void>(m_pInfo->EditMetadata(
            JoinPath(m_wszTargetFolder, m_wszTargetFile).c_str(), m_pMetadata.get(), false, false));
        m_bWriteMetadata = false;
    }
    return PlainPCEvent(code, value);
}

bool CLibraryItem::OnDeviceEvent(std::int32_t code, std::int64_t, std::int64_t record)
{
    // Only the fetch is handled here; the same codes during the final copy belong to
    // PlainDeviceEvent.
    if (m_lStep == enumItemStep_Fetch && (code == 0x7101 || code == 0x7102))
    {
        // A file that did not come from the phone cannot be transcoded.
        m_lStep = code == 0x7101 ? enumItemStep_Transcode : enumItemStep_Failed;
        EndJob(enumFerrymixSession_Device);
        return true;
    }
    return PlainDeviceEvent(code, record);
}

bool CLibraryItem::OnTranscodeEvent(std::int32_t code, std::int64_t, std::int64_t record)
{
    const bool over = TranscodeEvent(code, record, enumItemStep_FinalCopy);
    if (over)
    {
        // The fetched copy was only the transcoder's source. The final copy reads the temporary
        // file or, after a failure, the original path, so neither needs this folder.
        RemoveFetchFolder();
    }
    return over;
}

bool CLibraryItem::NeedsPCTransfer()
{
    // True for a PC file to be converted until its final copy is queued; files copied directly are
    // not counted.
    return !m_bFromPhone && m_bNeedsTranscoding &&
           (m_lPhase <= enumItemPhase_Initialized || m_lPhase == enumItemPhase_TranscodeQueued);
}

double CLibraryItem::GetPCTransferSeconds()
{
    // A phone file that needs no conversion travels by device job and takes no PC transfer time.
    if (m_bFromPhone && !m_bNeedsTranscoding)
    {
        return 0.0;
    }
    return PCSeconds(0, m_bNeedsTranscoding ? m_llTargetSize : m_llSourceSize);
}

double CLibraryItem::GetTranscodeSeconds()
{
    const std::int32_t speed = m_pInfo->GetTranscoderSpeed(1);
    // The speed is in thousandths of playing time: a duration of 240 at 25 percent with speed 3000
    // gives 240 * 75 * 10 / 3000 = 60. A speed of 0 yields 0 instead of a division by zero.
    return speed == 0 ? 0.0 : m_dDuration * (100 - m_lTranscodePercent) * 10 / speed;
}
