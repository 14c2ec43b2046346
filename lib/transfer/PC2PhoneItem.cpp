/*
 * Sends one PC file to the phone, choosing in Init between a plain copy, a copy tagged in the temp
 * folder first, and a transcoded copy. The choice is kept as a step: StartNextStage queues the job
 * that fits it, the transfer and transcode events move it on, and the routes meet in FinalCopy,
 * which picks the file to send and queues the device job. While that job runs, OnDeviceEvent
 * answers requests for the album art path and the object's properties. Init has to succeed first,
 * and it packs the tags away, so later code reads them through Metadata().
 */
#include "lib/transfer/PC2PhoneItem.h"

#include "lib/common/PathHelpers.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/time.h"
#include "platform/com/creation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>

namespace
{
constexpr GUID kMediaSet = {
    0x2ED8BA05, 0x0AD3, 0x42DC, {0xB0, 0xD0, 0xBC, 0x95, 0xAC, 0x39, 0x6A, 0xC8}};
constexpr GUID kObjectSet = {
    0xEF6B490D, 0x5CD8, 0x437A, {0xAF, 0xFC, 0xDA, 0x8B, 0x60, 0xEE, 0x4A, 0x3C}};
constexpr GUID kMusicSet = {
    0xB324F56A, 0xDC5D, 0x46E5, {0xB6, 0xDF, 0xD2, 0xEA, 0x41, 0x48, 0x88, 0xC6}};
constexpr GUID kImageSet = {
    0x63D64908, 0x9FA1, 0x479F, {0x85, 0xBA, 0x99, 0x52, 0x21, 0x64, 0x47, 0xDB}};
constexpr GUID kVideoSet = {
    0x346F2163, 0xF998, 0x4146, {0x8B, 0x01, 0xD1, 0x9B, 0x4C, 0x00, 0xDE, 0x9A}};
// Indexed by media kind minus one: photo, music, video.
constexpr GUID kContentTypes[] = {
    {0xEF2107D5, 0xA52A, 0x4243, {0xA2, 0x6B, 0x62, 0xD4, 0x17, 0x6D, 0x76, 0x03}},
    {0x4AD2C85E, 0x5E2D, 0x45E5, {0x88, 0x64, 0x4F, 0x22, 0x9E, 0x3C, 0x6C, 0xF0}},
    {0x9261B03C, 0x3D78, 0x4519, {0x85, 0xE3, 0x02, 0xC5, 0xE1, 0xF5, 0x0B, 0xB9}},
};

struct MimeCode
{
    const char16_t* mime;
    WORD code;
};
// Types listed with 0x3000 get the same code as a type that is not listed at all, as that is the
// starting value in MimeToObjectFormat.
constexpr MimeCode kMimeCodes[] = {
    {u"image/tiff", 0x380D},     {u"image/gif", 0x3807},       {u"image/jpeg", 0x3801},
    {u"image/bmp", 0x3000},      {u"image/png", 0x380B},       {u"audio/mpeg", 0x3009},
    {u"video/mpeg", 0x300B},     {u"application/ogg", 0xB902}, {u"audio/x-m4a", 0x3000},
    {u"audio/x-wav", 0x3008},    {u"audio/wav", 0x3008},       {u"audio/x-aac", 0xB903},
    {u"audio/x-ms-wma", 0xB901}, {u"video/mp4", 0x3000},       {u"audio/mp4", 0x3000},
    {u"video/3gpp", 0x3000},     {u"video/x-ms-wmv", 0xB981},  {u"video/avi", 0x300A},
    {u"video/x-ms-asf", 0x300C},
};

bool Valid(std::int32_t version)
{
    return version == MEDIA_RECORD_VERSION;
}

// Copies the text with its terminator into COM task memory, which is released with CoTaskMemFree.
// Gives null when there is no memory.
LPWSTR TaskString(const WCHAR* text)
{
    const std::size_t n = std::u16string_view(text).size();
    auto* copy = static_cast<LPWSTR>(platform::com::CoTaskMemAlloc((n + 1) * sizeof(WCHAR)));
    if (copy != nullptr)
    {
        std::memcpy(copy, text, (n + 1) * sizeof(WCHAR));
    }
    return copy;
}

// The property setters of the 20 entries.
class CEntries
{
public:
    explicit CEntries(DevicePropertyEntry* entries) : m_pEntries(entries) {}
    // Writes the key and hands the entry back for its value. The index is not checked, so the
    // array must hold every index used; an entry never asked for keeps what the receiver had in
    // it.
    DevicePropertyEntry& At(int index, const GUID& set, DWORD pid)
    {
        DevicePropertyEntry& entry = m_pEntries[index];
        entry.key = PROPERTYKEY{set, pid};
        return entry;
    }
    // An empty text leaves its entry untouched unless always is set, which FillProperties uses for
    // the name alone.
    void Text(int index, const GUID& set, DWORD pid, const WCHAR* text, bool always = false)
    {
        if (always || text[0] != 0)
        {
            DevicePropertyEntry& e = At(index, set, pid);
            e.value.vt = PVT_LPWSTR;
            e.value.pwszVal = TaskString(text);
        }
    }
    void Unsigned(int index, const GUID& set, DWORD pid, ULONG value)
    {
        DevicePropertyEntry& e = At(index, set, pid);
        e.value.vt = PVT_UI4;
        e.value.ulVal = value;
    }
    void Guid(int index, const GUID& set, DWORD pid, const GUID& value)
    {
        // The copy is made before the entry is touched, so a failed allocation leaves no entry
        // with a type and a null pointer.
        auto* copy = static_cast<GUID*>(platform::com::CoTaskMemAlloc(sizeof(GUID)));
        if (copy == nullptr)
        {
            return;
        }
        *copy = value;
        DevicePropertyEntry& e = At(index, set, pid);
        e.value.vt = PVT_CLSID;
        e.value.puuid = copy;
    }

private:
    DevicePropertyEntry* m_pEntries;
};
} // namespace

// The code becomes the first field of a GUID whose other fields are fixed: "audio/mpeg" gives
// 0x3009 there. A null or empty type gives false and leaves format as it was; an unlisted type
// still succeeds.
bool MimeToObjectFormat(const WCHAR* mime, GUID& format)
{
    if (mime == nullptr || mime[0] == 0)
    {
        return false;
    }
    WORD code = 0x3000;
    for (const MimeCode& entry : kMimeCodes)
    {
        if (platform::base::EqualsAsciiNoCase(mime, entry.mime))
        {
            code = entry.code;
            break;
        }
    }
    format = GUID{code, 0xAE6C, 0x4804, {0x98, 0xBA, 0xC5, 0x7B, 0x46, 0x96, 0x5F, 0xE7}};
    return true;
}

// The width always receives the long side, so a portrait picture comes out as landscape numbers.
// Each side is cut on its own, without regard to the ratio: 3000 x 4000 with limits 1280 and 720
// gives 1280 x 720. If either limit is zero or negative, neither is applied.
void CPC2PhoneItem::FitPhotoSize(std::int32_t width, std::int32_t height, std::int32_t longLimit,
                                 std::int32_t shortLimit, std::int32_t& outWidth,
                                 std::int32_t& outHeight)
{
    const std::int32_t longSide = std::max(width, height);
    const std::int32_t shortSide = std::min(width, height);
    if (longLimit <= 0 || shortLimit <= 0)
    {
        outWidth = longSide;
        outHeight = shortSide;
        return;
    }
    outWidth = std::min(longLimit, longSide);
    outHeight = std::min(shortLimit, shortSide);
}

// Fits a video into the box by its ratio, taking the full box width unless the height would then
// be too large. A zero in the size or the box leaves width and height unchanged, which also keeps
// the divisions below from dividing by zero. An aspect of 0 means the ratio comes from the size
// itself.
void CPC2PhoneItem::FitVideoSize(std::int32_t boxWidth, std::int32_t boxHeight, double aspect,
                                 std::int32_t& width, std::int32_t& height)
{
    if (width == 0 || height == 0 || boxWidth == 0 || boxHeight == 0)
    {
        return;
    }
    double ratio = aspect;
    if (ratio == 0)
    {
        std::int32_t w = width, h = height;
        ReduceRatio(w, h);
        ratio = static_cast<double>(w) / h;
    }
    const auto fullHeight = static_cast<std::int32_t>(boxWidth / ratio);
    if (fullHeight > boxHeight)
    {
        // The height is the tighter side and the width is rounded up to a multiple of 16: 4:3 in a
        // box of 480 x 272 gives 362, then 368 x 272.
        height = boxHeight;
        const auto w = static_cast<std::int32_t>(ratio * boxHeight);
        width = (w + 15) / 16 * 16;
    }
    else
    {
        // The width is the tighter side and the height is rounded up to a multiple of 4: 16:9 in a
        // box of 480 x 320 gives 270, then 480 x 272.
        width = boxWidth;
        height = (fullHeight + 3) / 4 * 4;
    }
}

// Reads into a record of its own, so the tags Init already holds are not disturbed. Running out of
// memory counts as holding nothing.
bool CPC2PhoneItem::HoldsMedia() const
{
    const std::unique_ptr<MetadataRecord> read(new (std::nothrow) MetadataRecord{});
    return read && m_pInfo->GetMetadata(m_wszSource, 0, read.get(), true, nullptr) != 0 &&
           read->mediaType != 0;
}

// Reads the tags, looks for album art, asks whether the file must be transcoded and sets the first
// step from the answer. The phase becomes Initialized only at the very end, so a false return on
// the way leaves it unset.
bool CPC2PhoneItem::Init()
{
    m_pMetadata.reset(new (std::nothrow) MetadataRecord{});
    if (!m_pMetadata)
    {
        return false;
    }
    // The stream information is read only where the decision needs it
    // (most music needs none); unread, the decision sees an empty record.
    // False when there is no memory for it.
    static const StreamInfoRecord kUnread{};
    const auto readStreams = [this](bool& read)
    {
        if (!m_pStreams)
        {
            m_pStreams.reset(new (std::nothrow) StreamInfoRecord{});
        }
        if (!m_pStreams)
        {
            return false;
        }
        // A failed read is not an error here: the flag stays false, and the transcoding branch
        // below tries once more.
        read = m_pInfo->GetStreamInfo(m_wszSource, 0, m_pStreams.get()) != 0;
        return true;
    };
    m_bFixedDrive = m_pInfo->IsFixedDrive(m_wszSource);
    std::int32_t guessed = 0;
    if (!m_pInfo->GetMetadata(m_wszSource, 0, m_pMetadata.get(), false, &guessed))
    {
        if (Ledgerline::ILogger* logger = m_pInfo->Logger())
        {
            logger->Error(u" *** Can not get file metadata use metadata_lib***");
        }
        return false;
    }
    m_lMediaKind = m_pMetadata->mediaType;
    // A song taken by its extension alone is read once before it goes: an
    // empty or damaged file holds nothing the phone could play, and is not
    // copied (its client reports it as a file that could not be read).
    if (guessed != 0 && m_lMediaKind == 2 && !HoldsMedia())
    {
        if (Ledgerline::ILogger* logger = m_pInfo->Logger())
        {
            logger->Error(u"The song holds nothing to play (empty or damaged): %s",
                          static_cast<const WCHAR*>(m_wszSource));
        }
        return false;
    }
    if (m_lMediaKind == 2)
    {
        // The path counts only when the call succeeds and the field is filled. The thumbnail is a
        // second try, made only for a file whose kind was not guessed from its extension.
        bool found = m_pInfo->GetAlbumArt(m_wszSource, m_pMetadata->albumArtPath, nullptr) != 0 &&
                     m_pMetadata->albumArtPath[0] != 0;
        if (!found && guessed == 0)
        {
            m_pInfo->GetThumbnail(m_wszSource, nullptr, m_pMetadata->albumArtPath);
            found = m_pMetadata->albumArtPath[0] != 0;
        }
        // Art that was found is what sends a plain song through the tagging copy; a DRM song never
        // has the flag set here.
        if (!IsDRM())
        {
            m_bWriteMetadata = found;
        }
    }
    bool haveStreams = false;
    if ((m_lMediaKind == 3 || (m_lMediaKind == 1 && m_pInfo->HasPhotoLimit())) &&
        !readStreams(haveStreams))
    {
        return false;
    }
    std::int32_t known = 0, checked = 0;
    if (m_pInfo->NeedsTranscoding(m_wszSource, m_pMetadata.get(),
                                  m_pStreams ? m_pStreams.get() : &kUnread, &known,
                                  &checked) != 0 &&
        !IsDRM())
    {
        // A guessed kind is confirmed before it picks the conversion. A JPEG extension settles it
        // as a photo; other files get a full read, which may change the kind.
        if (guessed != 0)
        {
            if (EndsWithNoCase(m_wszSource, u".jpg") || EndsWithNoCase(m_wszSource, u".jpeg"))
            {
                m_pMetadata->mediaType = 1;
            }
            else if (!m_pInfo->GetMetadata(m_wszSource, 0, m_pMetadata.get(), true, nullptr) ||
                     m_pMetadata->mediaType == 0)
            {
                // The tags could not be read: the kind the extension gave stands.
                m_pMetadata->mediaType = m_lMediaKind;
            }
            m_lMediaKind = m_pMetadata->mediaType;
        }
        // Without stream information the session's defaults stand.
        if (!haveStreams && !readStreams(haveStreams))
        {
            return false;
        }
        if (m_lMediaKind >= 1 && m_lMediaKind <= 3)
        {
            // No job (or no name for the result): nothing could ever run it.
            if (!DecideTranscoding())
            {
                return false;
            }
        }
        else
        {
            // No conversion exists for a file of no known kind: the device
            // side reports it as failed instead of waiting for a transcoder
            // that never answers.
            m_bUnknownMedia = true;
            m_lStep = enumItemStep_FinalCopy;
        }
    }
    else if (IsDRM())
    {
        m_lStep = enumItemStep_FinalCopy;
    }
    else if (m_lMediaKind == 0)
    {
        m_bUnknownMedia = true;
        m_lStep = enumItemStep_FinalCopy;
    }
    else if (m_lMediaKind == 2 && m_bWriteMetadata)
    {
        // The tags go into a copy in the temp folder, so the user's own file is left as it is.
        m_bFirstCopy = true;
        m_lStep = enumItemStep_FirstCopy;
    }
    else
    {
        m_lStep = enumItemStep_FinalCopy;
    }
    // The stream information served the decision and the job; the
    // properties read the sent file's own, so an item waiting in its group
    // keeps only its tags, packed.
    m_pStreams.reset();
    ShelveMetadata();
    m_lPhase = enumItemPhase_Initialized;
    return true;
}

void CPC2PhoneItem::ShelveMetadata()
{
    if (m_pMetadata)
    {
        // The DRM mark is taken out before the record is packed and released, so it can be asked
        // for without unpacking. A second call finds no record and changes nothing.
        m_bShelvedDRM = m_pMetadata->isDRM > 0;
        m_packedMetadata.Pack(*m_pMetadata);
        m_pMetadata.reset();
    }
}

// Each call gives the caller a record of its own, copied while the tags are still open and
// unpacked once they are shelved. Null when there are no tags, so callers that read the result
// check it first.
std::unique_ptr<MetadataRecord> CPC2PhoneItem::Metadata() const
{
    if (m_pMetadata)
    {
        return std::make_unique<MetadataRecord>(*m_pMetadata);
    }
    return m_packedMetadata.Empty() ? nullptr : m_packedMetadata.Unpack();
}

// Works out size, rates, extension and file names for the conversion and builds its job. Needs
// m_pStreams to be set and a media kind from 1 to 3; Init sees to both. False when a path does not
// fit or no job comes about.
bool CPC2PhoneItem::DecideTranscoding()
{
    const FerrymixSettings& info = m_pInfo->Settings();
    const StreamInfoRecord& streams = *m_pStreams;
    m_bNeedsTranscoding = true;
    std::u16string temp(m_pInfo->TempFolder());
    if (!temp.empty() && temp.back() != u'/')
    {
        temp += u'/';
    }
    if (!CopyPath(m_wszTempFolder, temp))
    {
        return false;
    }
    // The format manager counts photo, music and video from 0, the media kind from 1.
    const int listKind = m_lMediaKind == 1 ? 0 : m_lMediaKind == 2 ? 1 : 2;
    WCHAR extension[FERRYMIX_PATH] = {};
    // An extension already set on the item wins over the format list. If neither gives one, the
    // empty text goes on to NormalizeExtension.
    if (m_wszTargetExt[0] != 0)
    {
        // copy writes no terminator; the zero-filled array and the one place held back supply it.
        std::u16string_view(m_wszTargetExt).copy(extension, FERRYMIX_PATH - 1);
    }
    else if (m_pInfo->FormatManager() != nullptr)
    {
        m_pInfo->FormatManager()->GetTargetExtension(listKind, extension, 32);
    }
    const AudioStreamInfo& audio = streams.audio[0];
    // Keeps the file's own values while they lie between 1 and the session's maximum. Otherwise
    // the sample rate becomes 0 and the bit rate the fallback, which is the session's for music
    // and 128000 for video.
    auto audioValues = [&](std::int32_t fallbackBitRate)
    {
        m_lSampleRate = audio.sampleRate >= 1 && audio.sampleRate <= info.MaxSupportAudioSampleRate
                            ? audio.sampleRate
                            : 0;
        m_lAudioBitRate = audio.bitRate >= 1 && audio.bitRate <= info.MaxSupportAudioBitRate
                              ? audio.bitRate
                              : fallbackBitRate;
        m_lChannels = audio.numberOfChannels != 0 ? audio.numberOfChannels : info.AudioChannels;
    };
    switch (m_lMediaKind)
    {
    case 1:
        FitPhotoSize(streams.image.resolutionWidth, streams.image.resolutionHeight,
                     info.PhotoLongSide, info.PhotoShortSide, m_lWidth, m_lHeight);
        break;
    case 2:
        audioValues(info.AudioBitRate);
        // A transcoded song is tagged in FinalCopy whether or not art was found.
        m_bWriteMetadata = true;
        break;
    case 3:
    {
        const VideoStreamInfo& video = streams.video[0];
        m_lWidth = video.resolutionWidth;
        m_lHeight = video.resolutionHeight;
        // A video inside both limits keeps its exact size, without rounding. An unknown size of 0
        // also goes to FitVideoSize, which returns it unchanged.
        if (!(m_lWidth >= 1 && m_lWidth <= info.ResolutionWidth && m_lHeight >= 1 &&
              m_lHeight <= info.ResolutionHeight))
        {
            FitVideoSize(info.ResolutionWidth, info.ResolutionHeight, video.aspectRatio, m_lWidth,
                         m_lHeight);
        }
        // An unknown or too high rate is replaced by the session's default, not cut to the
        // maximum; the frame rate below follows the same rule.
        m_lVideoBitRate = video.bitRate != 0 && video.bitRate <= info.MaxSupportBitRate
                              ? video.bitRate
                              : info.VideoBitRate;
        m_dFrameRate = video.frameRate != 0 && video.frameRate <= info.MaxSupportFPS
                           ? video.frameRate
                           : static_cast<double>(static_cast<std::uint32_t>(info.FPS));
        audioValues(128000);
        break;
    }
    default:
        break;
    }
    // Comes before the extension is stored and before the temp name is made, so both use it as
    // this call leaves it.
    m_lProfile = NormalizeExtension(m_lMediaKind, extension);
    static_cast<void>(m_wszTargetExt.Set(extension));
    m_lStep = enumItemStep_New;
    // The temp name joins the tick count and the low 16 bits of the item id: tick 5000 and item
    // 65539 with ".mp4" give "5000_3.mp4". The chain stops at the first failure, so no job is
    // built without its names.
    return NameTargetFile() &&
           CopyPath(m_wszTempFile, platform::base::Format(
                                       u"%d_%d%s", static_cast<int>(platform::base::GetTickCount()),
                                       static_cast<int>(m_llItemId & 0xFFFF), extension)) &&
           BuildTranscodeJob();
}

// Queues the one job that the current step asks for and returns; the events of that job set the
// next step. Does nothing while CanQueue refuses.
void CPC2PhoneItem::StartNextStage()
{
    if (!CanQueue())
    {
        return;
    }
    // The job test keeps out items that need no conversion, as Init builds a job only on the
    // transcoding route.
    if (m_wszTempFolder[0] != 0 && m_lStep <= enumItemStep_Transcoding && m_pJob)
    {
        m_bNotifying = true;
        QueueTranscode();
        return;
    }
    if (m_lStep == enumItemStep_FirstCopy)
    {
        // Without a temp folder to tag a copy in, the file goes untagged.
        if (m_pInfo->TempFolder()[0] == 0 ||
            !m_pInfo->MakeAlbumArtPath(m_wszSource, m_wszFirstCopy.Buffer()))
        {
            m_lStep = enumItemStep_FinalCopy;
            FinalCopy();
            return;
        }
        // Notifying is off for this helper copy; FinalCopy turns it on again for the transfer to
        // the phone.
        m_bNotifying = false;
        WCHAR name[FERRYMIX_PATH] = {};
        SplitPath(m_wszFirstCopy, name, nullptr, nullptr);
        QueuePCJob(enumPCTransferOperation_Copy, m_wszSource, m_pInfo->TempFolder(), name);
        m_lPhase = enumItemPhase_FirstCopyQueued;
        return;
    }
    if (m_lStep == enumItemStep_FinalCopy)
    {
        FinalCopy();
        return;
    }
    if (m_lStep >= enumItemStep_Done)
    {
        Finish();
    }
}

// Picks the source and the marker from the last transcode result. A failed conversion still queues
// a device job, with a marker that tells the device side why there is nothing to copy.
void CPC2PhoneItem::FinalCopy()
{
    m_bNotifying = true;
    std::int32_t marker = enumDeviceJobMarker_Copy;
    const WCHAR* source = m_wszSource;
    const WCHAR* name = u"";
    // Declared outside the branch because source points into its buffer until the job has been
    // queued.
    std::u16string transcoded;
    if (m_lLastTranscode == TRANSCODE_FINISHED && m_wszTempFolder[0] != 0)
    {
        transcoded = JoinPath(m_wszTempFolder, m_wszTempFile);
        if (m_bWriteMetadata)
        {
            // An untagged file still goes to the phone.
            static_cast<void>(
                m_pInfo->EditMetadata(transcoded.c_str(), Metadata().get(), false, false));
            // Cleared so that the same file is not tagged twice.
            m_bWriteMetadata = false;
        }
        source = transcoded.c_str();
        name = m_wszTargetFile;
    }
    else if (m_lLastTranscode == TRANSCODE_FAILED && m_wszTempFolder[0] != 0)
    {
        marker = m_bDiskSpace ? enumDeviceJobMarker_DiskSpace : enumDeviceJobMarker_TranscodeFailed;
    }
    else
    {
        // The order decides when both apply: an unknown kind is reported before DRM.
        marker = m_bUnknownMedia ? enumDeviceJobMarker_TranscodeFailed
                 : IsDRM()       ? enumDeviceJobMarker_DRM
                                 : enumDeviceJobMarker_Copy;
        if (m_bWriteMetadata && m_wszFirstCopy[0] != 0)
        {
            // The record from Metadata() is a temporary that lives until this call ends, so its
            // pointer must not be kept.
            static_cast<void>(
                m_pInfo->EditMetadata(m_wszFirstCopy, Metadata().get(), false, false));
            source = m_wszFirstCopy;
            // The temp copy has a name of its own, so the phone is given the source file's name
            // instead.
            SplitPath(m_wszSource, m_wszTargetFile.Buffer(), nullptr, nullptr);
            name = m_wszTargetFile;
        }
    }
    // A sent file whose path does not fit has no stream information to give.
    static_cast<void>(CopyPath(m_wszSentFile, source));
    // m_wszSentFile is filled before the job is queued, because the property request that
    // OnDeviceEvent answers reads the stream information from that path.
    QueueDeviceJob(marker, 2, source, m_wszTargetFolder, name);
    m_lPhase = enumItemPhase_FinalCopyQueued;
}

// The only PC job of this item is the tagging copy, so without tags to write the events are
// ignored. Returns true once the copy has ended, false for mere progress.
bool CPC2PhoneItem::OnPCTransferEvent(std::int32_t code, std::int64_t value, std::int64_t)
{
    if (!m_bWriteMetadata)
    {
        return false;
    }
    switch (code)
    {
    case PCTRANSFER_PROGRESS:
        m_lPCPercent = static_cast<std::int32_t>(value);
        return false;
    case PCTRANSFER_DONE:
    case PCTRANSFER_CANCELLED:
    case PCTRANSFER_FAILED:
        // Whatever the tagging copy did, the device copy follows.
        m_lStep = enumItemStep_FinalCopy;
        EndJob(enumFerrymixSession_PCTransfer);
        return true;
    default:
        return false;
    }
}

// Passes FinalCopy as the step to go on with; there m_lLastTranscode tells a finished conversion
// from a failed one.
bool CPC2PhoneItem::OnTranscodeEvent(std::int32_t code, std::int64_t, std::int64_t record)
{
    return TranscodeEvent(code, record, enumItemStep_FinalCopy);
}

// The two requests handled here carry pointers inside the integers and are answered at once in the
// caller's memory. For 0x7105 value is the text buffer and record its size in characters; for
// 0x7106 value is the entry array and record points to its count.
bool CPC2PhoneItem::OnDeviceEvent(std::int32_t code, std::int64_t value, std::int64_t record)
{
    switch (code)
    {
    case 0x7105:
        if (const auto metadata = value != 0 && record > 0 ? Metadata() : nullptr)
        {
            // A buffer too small for the path gets none rather than a cut one.
            auto* buffer = reinterpret_cast<WCHAR*>(static_cast<std::intptr_t>(value));
            static_cast<void>(platform::base::CopyWhole(
                buffer, static_cast<std::size_t>(record),
                FieldText(metadata->albumArtPath, std::size(metadata->albumArtPath))));
        }
        return false;
    case 0x7106:
    {
        auto* count = reinterpret_cast<std::int32_t*>(static_cast<std::intptr_t>(record));
        if (count == nullptr)
        {
            return false;
        }
        // The receiver's count says how many entries its array holds; a
        // smaller array only learns the count.
        const bool fits = value != 0 && *count >= DEVICE_PROPERTY_COUNT;
        *count = DEVICE_PROPERTY_COUNT;
        // Without room for the entries the tags are not even unpacked, and the caller has learned
        // only the count.
        if (const auto metadata = fits ? Metadata() : nullptr)
        {
            // Unread (or without memory for them), the stream entries stay unset.
            const std::unique_ptr<StreamInfoRecord> streams(new (std::nothrow) StreamInfoRecord{});
            if (streams)
            {
                static_cast<void>(m_pInfo->GetLocalStreamInfo(m_wszSentFile, streams.get()));
            }
            FillProperties(
                reinterpret_cast<DevicePropertyEntry*>(static_cast<std::intptr_t>(value)),
                *metadata, streams.get(), m_lMediaKind, m_wszTargetFile);
        }
        return false;
    }
    default:
        return PlainDeviceEvent(code, record);
    }
}

// Fills the receiver's entries, each property at a fixed index. Whatever is unknown is skipped,
// not closed up, so later properties keep their places. The highest index is 19, so the array
// needs at least 20 entries.
void CPC2PhoneItem::FillProperties(DevicePropertyEntry* entries, const MetadataRecord& metadata,
                                   const StreamInfoRecord* streams, std::int32_t mediaKind,
                                   const WCHAR* targetName)
{
    CEntries out(entries);
    // A song goes by its tagged title; other kinds go by the target file name, with the title as a
    // substitute when there is none.
    const WCHAR* name = mediaKind == 2 || targetName[0] == 0 ? metadata.title : targetName;
    out.Text(0, kObjectSet, 4, name, true);
    out.Text(1, kMediaSet, 24, metadata.artist);
    out.Text(2, kMediaSet, 32, metadata.genre);
    out.Text(3, kMediaSet, 25, metadata.albumArtist);
    {
        DevicePropertyEntry& e = out.At(4, kMediaSet, 19);
        e.value.vt = PVT_UI8;
        // Rounded to a whole number before the multiplication: 215.6 becomes 216 and then 216000.
        e.value.uhVal = static_cast<ULONGLONG>(metadata.durationPrecise + 0.5) * 1000;
    }
    out.Text(5, kMusicSet, 3, metadata.album);
    out.Unsigned(6, kMusicSet, 4, static_cast<ULONG>(metadata.trackNumber));
    {
        DevicePropertyEntry& e = out.At(7, kObjectSet, 17);
        e.value.vt = PVT_BOOL;
        // VARIANT_TRUE is -1, not 1.
        e.value.boolVal = metadata.isDRM > 0 ? -1 : 0;
    }
    out.Text(8, kMediaSet, 31, metadata.description);
    // Also keeps the index inside the table of three content types.
    if (mediaKind >= 1 && mediaKind <= 3)
    {
        out.Guid(9, kObjectSet, 7, kContentTypes[mediaKind - 1]);
    }
    if (streams == nullptr)
    {
        return;
    }
    GUID format{};
    if (Valid(streams->general.version) && MimeToObjectFormat(streams->general.mimeType, format))
    {
        out.Guid(10, kObjectSet, 6, format);
    }
    const ImageStreamInfo& image = streams->image;
    const VideoStreamInfo& video = streams->video[0];
    const AudioStreamInfo& audio = streams->audio[0];
    if (Valid(image.version))
    {
        out.Unsigned(11, kImageSet, 3, static_cast<ULONG>(image.colorDepth));
    }
    if (Valid(image.version) || Valid(video.version))
    {
        // When both records are filled, the image's size is used for both entries.
        const bool img = Valid(image.version);
        out.Unsigned(12, kMediaSet, 22,
                     static_cast<ULONG>(img ? image.resolutionWidth : video.resolutionWidth));
        out.Unsigned(13, kMediaSet, 23,
                     static_cast<ULONG>(img ? image.resolutionHeight : video.resolutionHeight));
    }
    if (Valid(video.version))
    {
        out.Unsigned(14, kVideoSet, 13, static_cast<ULONG>(video.bitRate));
        // Sent in thousandths so that fractions survive in a whole number: 12.5 gives 12500.
        out.Unsigned(15, kVideoSet, 15, static_cast<ULONG>(video.frameRate * 1000));
    }
    if (Valid(audio.version))
    {
        out.Unsigned(16, kMusicSet, 9, static_cast<ULONG>(audio.bitRate));
        DevicePropertyEntry& e = out.At(17, kMusicSet, 10);
        e.value.vt = 4; // VT_R4
        const float channels = static_cast<float>(audio.numberOfChannels);
        // The entry is typed as a float, so the bits are copied as they are. Assigning the number
        // would store the integer 2, which read as a float is almost zero.
        std::memcpy(&e.value.ulVal, &channels, sizeof(channels));
        out.Unsigned(18, kMediaSet, 15, static_cast<ULONG>(audio.sampleRate));
    }
    if (Valid(streams->general.version))
    {
        out.Unsigned(19, kMediaSet, 2, static_cast<ULONG>(streams->general.totalBitRate));
    }
}
