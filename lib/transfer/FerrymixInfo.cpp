/*
 * Carries one transfer session from its create block to decisions about single files. The
 * constructor copies folders and settings and builds the format manager; Init must follow, as it
 * loads the two service libraries and opens the metadata handle the file services depend on. Those
 * services look up their library function by name on each call and turn its result into the 1 or 0
 * used here. The records they fill are the ones NeedsTranscoding weighs against the format lists
 * and the session's limits. Reset puts a new block into the same object while the opened libraries
 * and handles stay. The free functions at the end work on their arguments alone.
 */
#include "lib/transfer/FerrymixInfo.h"

#include "lib/common/PathHelpers.h"
#include "lib/metadata/NMetadata.h"
#include "lib/plugins/thumbnails/NPinview.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/time.h"
#include "platform/config/profile.h"
#include "platform/fs/paths.h"
#include "platform/module/pinned_library.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <sys/stat.h>

namespace
{
using platform::base::GetTickCount;
using platform::module::GetProc;

// The source value is a pointer carried in 64 bits, so it must still point to a live context
// during the call. A source of 0 gives a null context, the same value GetLocalStreamInfo passes.
const DeviceFileContext* Context(std::int64_t source)
{
    return reinterpret_cast<const DeviceFileContext*>(static_cast<std::intptr_t>(source));
}

// Lower-cases ASCII letters only and keeps at most 32 characters. NeedsTranscoding relies on the
// lower case when it compares the result with ".gif" exactly.
std::u16string Extension(const WCHAR* path)
{
    WCHAR extension[260] = {};
    SplitPath(path, nullptr, nullptr, extension);
    return platform::base::ToLowerAscii(std::u16string_view(extension).substr(0, 32));
}

// Milliseconds added to a total when the scope ends.
class CTimedScope
{
public:
    // The unsigned difference stays right when the tick counter wraps: a start of 0xFFFFFFF0 and
    // an end of 0x10 add 32 ms. The total is held by reference and must outlive the scope.
    explicit CTimedScope(std::int32_t& total) : m_total(total), m_start(GetTickCount()) {}
    ~CTimedScope() { m_total += static_cast<std::int32_t>(GetTickCount() - m_start); }

private:
    std::int32_t& m_total;
    DWORD m_start;
};

// Shared by all sessions of the process, hence atomic: two art names made in the same tick still
// differ by this number.
std::atomic<int> g_albumArtCounter{0};

struct ExtensionCode
{
    std::int32_t kind;
    const char16_t* extension;
    std::int32_t code;
};
// The first entry of each kind is its default.
constexpr ExtensionCode kExtensionCodes[] = {
    {1, u".jpg", 9},  {1, u".bmp", 10}, {1, u".png", 14}, {2, u".mp3", 2}, {2, u".wma", 12},
    {2, u".wav", 13}, {3, u".mp4", 1},  {3, u".wmv", 4},  {3, u".3gp", 6},
};
} // namespace

// The view points into the field itself, so it is valid only as long as the field is. A null field
// gives an empty view.
std::u16string_view FieldText(const WCHAR* field, std::size_t size)
{
    return field == nullptr
               ? std::u16string_view()
               : std::u16string_view(field, std::find(field, field + size, u'\0') - field);
}

// The target must have room for FERRYMIX_PATH characters, since its real size is not known here.
bool CopyPath(WCHAR* to, std::u16string_view from)
{
    return platform::base::CopyWhole(to, FERRYMIX_PATH, from);
}

// Both strings must be non-null and terminated, because their lengths are measured first. A text
// shorter than the suffix never matches; "Song.MP3" matches ".mp3" because its last four
// characters are compared without regard to ASCII case.
bool EndsWithNoCase(const WCHAR* text, const char16_t* suffix)
{
    const std::u16string_view t(text), s(suffix);
    return t.size() >= s.size() &&
           platform::base::EqualsAsciiNoCase(t.substr(t.size() - s.size()), s);
}

// A null block leaves the settings at zero and the format manager absent, which later makes Init
// answer 0. The logger is not owned and must outlive this object, as the destructor still writes
// to it.
CFerrymixInfo::CFerrymixInfo(const TransferSessionInfo* info, TransferProgressCallback callback,
                             std::int64_t userData, Ledgerline::ILogger* logger)
    : m_pfnCallback(callback), m_llUserData(userData), m_pLogger(logger)
{
    if (info == nullptr)
    {
        return;
    }
    m_pFormats = std::make_unique<CMediaFormatManager>(
        info->VideoTranscodeingStrategy, info->MusicTranscodeingStrategy,
        info->PhotoTranscodeingStrategy, info->ITunesVideoFormat, info->ITunesAudioFormat,
        info->WMPVideoFormat, info->WMPAudioFormat, logger);
    // A manager that failed to initialise is dropped, so the rest of the class needs just one
    // test, for null. Init then reports the failure to the caller.
    if (!m_pFormats->Init())
    {
        if (m_pLogger != nullptr)
        {
            m_pLogger->Error(u"CMediaFormatManager::Init() failed");
        }
        m_pFormats.reset();
    }
    // A folder that does not fit its field is none: the thumbnail and
    // metadata services then use their own.
    static_cast<void>(CopyPath(m_wszThumbnailBase, FieldText(info->wszThumbnailBaseFolder)));
    static_cast<void>(CopyPath(m_wszMetadataBase, FieldText(info->wszMetadataBaseFolder)));
    TakeSettings(*info);
    // A missing temp folder is only logged at this point, as a constructor has no result to
    // return; Reset reports the same failure with 0.
    if (!MakeTempFolder(*info) && m_pLogger != nullptr)
    {
        m_pLogger->Error(u"Create temp folder failed");
    }
}

// Shared by the constructor and Reset, so a setting added here is refreshed in both. It covers the
// thread manager, the device parameter and the settings, but not the folders or the format lists.
void CFerrymixInfo::TakeSettings(const TransferSessionInfo& info)
{
    m_threadManager.Bind(info.llThreadManager, info.llThreadManagerModule);
    m_llDeviceParameter = info.llDeviceParameter;
    FerrymixSettings& s = m_settings;
    s.ResolutionWidth = info.ResolutionWidth;
    s.ResolutionHeight = info.ResolutionHeight;
    s.AspectRatio = info.AspectRatio;
    s.AudioBitRate = info.AudioBitRate;
    s.AudioSampleRate = info.AudioSampleRate;
    s.AudioChannels = info.AudioChannels;
    s.AudioEncodeTypeAndMode = info.AudioEncodeTypeAndMode;
    s.FPS = info.FPS;
    s.VideoBitRate = info.VideoBitRate;
    // Reads its fallbacks from values already stored above, so the targets must be assigned before
    // the limits. With MaxSupportWidth 0 and ResolutionWidth 1280 the limit becomes 1280; with
    // MaxSupportWidth 1920 it stays 1920.
    auto limit = [](std::int32_t value, std::int32_t fallback)
    { return value > 0 ? value : fallback; };
    s.MaxSupportWidth = limit(info.MaxSupportWidth, s.ResolutionWidth);
    s.MaxSupportHeight = limit(info.MaxSupportHeight, s.ResolutionHeight);
    s.MaxSupportFPS = limit(info.MaxSupportFPS, s.FPS);
    s.MaxSupportBitRate = limit(info.MaxSupportBitRate, s.VideoBitRate);
    s.MaxSupportAudioBitRate = limit(info.MaxSupportAudioBitRate, s.AudioBitRate);
    s.MaxSupportAudioSampleRate = limit(info.MaxSupportAudioSampleRate, s.AudioSampleRate);
    s.TranscodingFailtureStrategy = info.TranscodingFailtureStrategy;
    s.PhotoLongSide = info.PhotoLongSideLimit;
    s.PhotoShortSide = info.PhotoShortSideLimit;
    s.H263LargeRes = info.IsSupportH263LargeRes;
}

// The copy runs first because the two folder calls read the member, not the block. The previous
// folder is therefore replaced even when the new one cannot be created.
bool CFerrymixInfo::MakeTempFolder(const TransferSessionInfo& info)
{
    // A temp folder that does not fit is none, which no item writes into.
    return CopyPath(m_wszTempFolder, FieldText(info.wszTempFolder)) &&
           (IsFolderExist(m_wszTempFolder) || CreateFolderTree(m_wszTempFolder));
}

// Takes over the new block's settings, temp folder and format strategies. The thumbnail and
// metadata base folders keep the values from construction, since the metadata service was opened
// with them.
int CFerrymixInfo::Reset(const TransferSessionInfo* info)
{
    if (info == nullptr)
    {
        return 1;
    }
    // Cleared so that items of the next run do not pass the previous phone source to the metadata
    // service.
    SetSourceValues(0, 0);
    TakeSettings(*info);
    int result = 1;
    if (!MakeTempFolder(*info))
    {
        if (m_pLogger != nullptr)
        {
            m_pLogger->Error(u"create temp folder failed");
        }
        result = 0;
    }
    // Runs even after the temp folder failed, so the format lists always belong to the same block
    // as the settings.
    if (m_pFormats)
    {
        m_pFormats->Reparse(info->VideoTranscodeingStrategy, info->MusicTranscodeingStrategy,
                            info->PhotoTranscodeingStrategy, info->ITunesVideoFormat,
                            info->ITunesAudioFormat, info->WMPVideoFormat, info->WMPAudioFormat);
    }
    return result;
}

void CFerrymixInfo::SetSourceValues(std::int64_t value1, std::int64_t value2)
{
    m_llSourceValues[0] = value1;
    m_llSourceValues[1] = value2;
}

// Calling it again reuses the loaded modules and the open metadata handle, but reads the tick and
// builds the artwork pair anew. Only the metadata service and the format manager decide the
// result; without thumbnails or artwork it still answers 1.
int CFerrymixInfo::Init()
{
    // Kept for the process: every transfer session would map and relocate
    // them (and the media libraries they bring) again.
    if (m_hMetadataModule == nullptr)
    {
        m_hMetadataModule =
            platform::module::LoadPinnedLibrary(std::u16string_view(u"Tagwell.dll"));
    }
    if (m_hThumbnailModule == nullptr)
    {
        m_hThumbnailModule =
            platform::module::LoadPinnedLibrary(std::u16string_view(u"Pinview.dll"));
    }
    auto create = GetProc<decltype(&NMetadata_Create)>(m_hMetadataModule, "NMetadata_Create");
    if (create == nullptr)
    {
        return 0;
    }
    if (m_hMetadata == nullptr)
    {
        m_hMetadata = create(m_wszMetadataBase);
    }
    // Tested after the service was opened, so a session without formats can fail here while
    // holding a metadata handle. The destructor closes it in that case too.
    if (m_hMetadata == nullptr || !m_pFormats)
    {
        return 0;
    }
    // The file name is appended without a separator, so the folder has to come back with its
    // trailing one.
    WCHAR ini[FERRYMIX_PATH] = {};
    GetModuleFolder(ini);
    const std::u16string iniPath = std::u16string(ini) + u"DUdazoVodiv.ini";
    m_dwTick =
        platform::config::GetPrivateProfileInt(u"RemainingTime", u"Tick", 1000, iniPath.c_str());
    // An excessive value falls back to the default instead of being cut to the maximum: 250000
    // becomes 1000, while 100000 is kept. As the field is unsigned, a negative number stored in it
    // would also land here.
    if (m_dwTick > 100000)
    {
        m_dwTick = 1000;
    }
    // Artwork is optional: when the allocation or the proxies fail, the pointer stays null and
    // GetAlbumArt answers 0.
    m_pArtwork.reset(new (std::nothrow) ArtworkProxyPair);
    if (m_pArtwork && !CreateArtworkProxies(*m_pArtwork, m_pLogger))
    {
        m_pArtwork.reset();
    }
    return 1;
}

// The order matters: each service handle is destroyed by a function inside its own library, so
// both handles go before the modules are released.
CFerrymixInfo::~CFerrymixInfo()
{
    if (m_hMetadata != nullptr)
    {
        if (auto destroy =
                GetProc<decltype(&NMetadata_Destroy)>(m_hMetadataModule, "NMetadata_Destroy"))
        {
            destroy(m_hMetadata);
        }
    }
    if (m_hThumbnail != nullptr)
    {
        if (auto destroy = GetProc<PFN_NPinview_Destroy>(m_hThumbnailModule, "NPinview_Destroy"))
        {
            destroy(m_hThumbnail);
        }
    }
    m_pArtwork.reset();
    for (HMODULE module : {m_hMetadataModule, m_hThumbnailModule})
    {
        if (module != nullptr)
        {
            platform::module::FreeLibrary(module);
        }
    }
    if (m_pLogger != nullptr)
    {
        m_pLogger->Error(u"***Total Time in GetMetadata: %d ms", m_lMetadataMs);
        m_pLogger->Error(u"***Total Time in GetThumbnail: %d ms", m_lThumbnailMs);
    }
}

// For some extensions the answer comes from the name alone: only mediaType is set, the other
// fields keep what the caller had, and skipped becomes 1. Callers that need real tags must look at
// skipped, not just at the result.
int CFerrymixInfo::GetMetadata(const WCHAR* path, std::int64_t source, MetadataRecord* record,
                               bool force, std::int32_t* skipped)
{
    if (record == nullptr || m_hMetadata == nullptr || path == nullptr)
    {
        return 0;
    }
    // Starts after the argument checks, so the total covers the shortcuts and the library call but
    // no rejected calls.
    CTimedScope timed(m_lMetadataMs);
    if (skipped != nullptr)
    {
        *skipped = 0;
    }
    if (!force)
    {
        for (const char16_t* audio : {u".mp3", u".ogg", u".m4a", u".wav", u".aac"})
        {
            if (EndsWithNoCase(path, audio))
            {
                record->mediaType = 2;
                if (skipped != nullptr)
                {
                    *skipped = 1;
                }
                return 1;
            }
        }
    }
    // Stands outside the force test, so a JPEG is never opened here, even when the caller forces a
    // read.
    if (EndsWithNoCase(path, u".jpg") || EndsWithNoCase(path, u".jpeg"))
    {
        record->mediaType = 1;
        if (skipped != nullptr)
        {
            *skipped = 1;
        }
        return 1;
    }
    auto get =
        GetProc<decltype(&NMetadata_GetMetadata)>(m_hMetadataModule, "NMetadata_GetMetadata");
    // The library signals success with 0, which is turned round into 1 here and in the other
    // record services.
    return get != nullptr && get(m_hMetadata, Context(source), path, 0.0, 0, 0, record) == 0 ? 1
                                                                                             : 0;
}

// A JPEG's dimensions matter to NeedsTranscoding only under a photo limit. Without one the answer
// is 1 and the record stays untouched, so the caller should hand in an initialised record.
int CFerrymixInfo::GetStreamInfo(const WCHAR* path, std::int64_t source, StreamInfoRecord* record)
{
    if (record == nullptr || m_hMetadata == nullptr || path == nullptr)
    {
        return 0;
    }
    if ((EndsWithNoCase(path, u".jpg") || EndsWithNoCase(path, u".jpeg")) && !HasPhotoLimit())
    {
        return 1;
    }
    auto get =
        GetProc<decltype(&NMetadata_GetStreamInfo)>(m_hMetadataModule, "NMetadata_GetStreamInfo");
    return get != nullptr && get(m_hMetadata, Context(source), path, 0.0, 0, 0, record) == 0 ? 1
                                                                                             : 0;
}

// Reads through a null context and has no JPEG shortcut, so picture dimensions are requested
// whatever the photo limit is.
int CFerrymixInfo::GetLocalStreamInfo(const WCHAR* path, StreamInfoRecord* record)
{
    if (record == nullptr || m_hMetadata == nullptr || path == nullptr)
    {
        return 0;
    }
    auto get =
        GetProc<decltype(&NMetadata_GetStreamInfo)>(m_hMetadataModule, "NMetadata_GetStreamInfo");
    return get != nullptr && get(m_hMetadata, nullptr, path, 0.0, 0, 0, record) == 0 ? 1 : 0;
}

// Pictures answer 0 by extension without a library call. An unavailable service also gives 0, so 0
// does not prove that the file was examined.
int CFerrymixInfo::IsDRM(const WCHAR* path)
{
    if (path == nullptr || m_hMetadata == nullptr)
    {
        return 0;
    }
    for (const char16_t* picture :
         {u".png", u".bmp", u".gif", u".tif", u".tiff", u".jpeg", u".jpg"})
    {
        if (EndsWithNoCase(path, picture))
        {
            return 0;
        }
    }
    auto isDrm = GetProc<decltype(&NMetadata_IsDRM)>(m_hMetadataModule, "NMetadata_IsDRM");
    return isDrm != nullptr && isDrm(m_hMetadata, nullptr, path, 0.0, 0, 0) ? 1 : 0;
}

// A result of 0 can mean an empty file as well as a failed request.
std::int64_t CFerrymixInfo::GetFileSize(const WCHAR* path, std::int64_t source)
{
    auto size =
        GetProc<decltype(&NMetadata_GetFileSize)>(m_hMetadataModule, "NMetadata_GetFileSize");
    if (size == nullptr || m_hMetadata == nullptr || path == nullptr)
    {
        return 0;
    }
    return static_cast<std::int64_t>(size(m_hMetadata, Context(source), path));
}

double CFerrymixInfo::GetDuration(const WCHAR* path)
{
    auto duration =
        GetProc<decltype(&NMetadata_GetDuration)>(m_hMetadataModule, "NMetadata_GetDuration");
    if (duration == nullptr || m_hMetadata == nullptr || path == nullptr)
    {
        return 0.0;
    }
    return duration(m_hMetadata, nullptr, path);
}

// The thumbnail service is opened on first use, so sessions that ask for no thumbnail never create
// it; a failed creation is tried again on the next call. When a precondition fails, out is left as
// it was, so the caller should empty it beforehand.
void CFerrymixInfo::GetThumbnail(const WCHAR* path, std::int32_t* sourceCode, WCHAR* out)
{
    if (m_hThumbnail == nullptr)
    {
        if (auto create = GetProc<PFN_NPinview_Create>(m_hThumbnailModule, "NPinview_Create"))
        {
            m_hThumbnail = create(m_wszThumbnailBase, nullptr);
        }
    }
    auto get = GetProc<PFN_NPinview_GetThumbFile>(m_hThumbnailModule, "NPinview_GetThumbFile");
    if (out == nullptr || m_hThumbnail == nullptr || path == nullptr || get == nullptr)
    {
        return;
    }
    // Begins after the service exists, so the cost of the first creation is not part of the total.
    CTimedScope timed(m_lThumbnailMs);
    SourceInfo source{};
    // The request owns a BSTR copy of the path, which has to live through the call and is freed
    // straight after it.
    ThumbRequest request{platform::com::AllocBstr(std::u16string_view(path)), 0, 0.0, 0};
    // The answer is the out path: empty when the library made none.
    get(m_hThumbnail, &source, &request, out, sourceCode, nullptr, nullptr);
    platform::com::SysFreeString(request.path);
}

// A 1 means the artwork call succeeded; kind changes only if that call also reported a find, and
// otherwise keeps the caller's value.
int CFerrymixInfo::GetAlbumArt(const WCHAR* source, WCHAR* artPath, std::int32_t* kind)
{
    if (!m_pArtwork || !m_pArtwork->pITunes)
    {
        return 0;
    }
    if (!m_pArtwork->pITunes->Init())
    {
        // Dropping the proxy makes later calls answer 0 at once instead of repeating an
        // initialisation that failed.
        m_pArtwork->pITunes.reset();
        return 0;
    }
    std::int32_t found = 0;
    if (!m_pArtwork->pITunes->GetAlbumArtwork(source, artPath, &found))
    {
        return 0;
    }
    if (found != 0 && kind != nullptr)
    {
        *kind = 3;
    }
    return 1;
}

// With rename, the title is taken from the file name in the record, not from path, and is written
// into the caller's record before the edit. An existing title is replaced only when force is set
// as well.
int CFerrymixInfo::EditMetadata(const WCHAR* path, MetadataRecord* record, bool rename, bool force)
{
    if (record == nullptr || m_hMetadata == nullptr || path == nullptr)
    {
        return 0;
    }
    auto edit =
        GetProc<decltype(&NMetadata_EditMetadata)>(m_hMetadataModule, "NMetadata_EditMetadata");
    if (edit == nullptr)
    {
        return 0;
    }
    if (rename && (record->hasTitle == 0 || force))
    {
        WCHAR name[FERRYMIX_PATH] = {};
        WCHAR extension[FERRYMIX_PATH] = {};
        SplitPath(record->filePath, name, nullptr, extension);
        std::u16string title(name);
        // The split name still ends in its extension, so that many characters are cut: "Song.mp3"
        // has 8, less 4 leaves "Song". The minimum keeps the unsigned subtraction from wrapping if
        // the extension is longer than the name.
        title.resize(title.size() - std::min(title.size(), std::u16string_view(extension).size()));
        // A name without its extension fits where the name came from.
        static_cast<void>(CopyPath(record->title, title));
    }
    EditOptions options{};
    return edit(m_hMetadata, nullptr, path, record, &options) == 0 ? 1 : 0;
}

// Answers 1 when the file must be converted. knownFormat tells whether the format itself was
// accepted, so 1 with a known format means that only a limit was exceeded. A null record or a
// media type outside 1 to 3 gives 0 in all three results.
int CFerrymixInfo::NeedsTranscoding(const WCHAR* path, const MetadataRecord* record,
                                    const StreamInfoRecord* streams, std::int32_t* knownFormat,
                                    std::int32_t* checked)
{
    std::int32_t known = 0, wasChecked = 0;
    int answer = 0;
    const std::u16string extension = Extension(path);
    // A missing manager or list counts as "not supported", which sends the file to transcoding
    // instead of passing it unchecked.
    auto accepts = [&](MediaFormatList which)
    {
        const CMediaForamt* list = m_pFormats ? m_pFormats->List(which) : nullptr;
        return list != nullptr && list->IsSupported(extension.c_str(), streams);
    };
    switch (record != nullptr ? record->mediaType : 0)
    {
    case 1:
        wasChecked = 1;
        if (!accepts(enumMediaFormatList_Photo))
        {
            answer = 1;
            break;
        }
        known = 1;
        if (HasPhotoLimit() && streams != nullptr)
        {
            const std::int32_t w = streams->image.resolutionWidth;
            const std::int32_t h = streams->image.resolutionHeight;
            // Sides are compared by length, not by direction, so rotation does not matter. With
            // limits 1024 and 768, a 768x1024 portrait passes, while 1200x700 must be converted
            // because 1200 exceeds 1024.
            if (m_settings.PhotoLongSide < std::max(w, h) ||
                m_settings.PhotoShortSide < std::min(w, h))
            {
                answer = 1;
                // An oversized GIF is reported as not known although its format was accepted,
                // which sets it apart from other pictures that are merely too large.
                if (extension == u".gif")
                {
                    known = 0;
                }
            }
        }
        break;
    case 2:
        wasChecked = 1;
        if (accepts(enumMediaFormatList_Music))
        {
            known = 1;
        }
        else
        {
            answer = 1;
        }
        break;
    case 3:
        wasChecked = 1;
        if (!accepts(enumMediaFormatList_Video))
        {
            answer = 1;
            break;
        }
        known = 1;
        if (streams != nullptr)
        {
            // Only the first video stream is judged, and a value equal to its limit passes. Width
            // and height are not swapped as for photos: 1080x1920 against limits of 1920x1080 is
            // converted because of its height. A bit rate or frame rate of 0 or less never forces
            // a conversion.
            const VideoStreamInfo& video = streams->video[0];
            const FerrymixSettings& limits = m_settings;
            answer = video.resolutionWidth > limits.MaxSupportWidth ||
                             video.resolutionHeight > limits.MaxSupportHeight ||
                             (video.bitRate > 0 && video.bitRate > limits.MaxSupportBitRate) ||
                             (video.frameRate > 0 && video.frameRate > limits.MaxSupportFPS)
                         ? 1
                         : 0;
        }
        break;
    default:
        break;
    }
    if (knownFormat != nullptr)
    {
        *knownFormat = known;
    }
    if (checked != nullptr)
    {
        *checked = wasChecked;
    }
    return answer;
}

// Builds a name only; no file is created. With temp folder "/tmp/x", tick 51000, counter 7 and a
// source ending in ".jpg", the result is "/tmp/x/AlbumArt_51000_7.jpg".
int CFerrymixInfo::MakeAlbumArtPath(const WCHAR* source, WCHAR* out)
{
    if (source == nullptr || out == nullptr)
    {
        return 0;
    }
    WCHAR extension[FERRYMIX_PATH] = {};
    SplitPath(source, nullptr, nullptr, extension);
    std::u16string folder(m_wszTempFolder);
    if (!folder.empty() && folder.back() != u'/')
    {
        folder += u'/';
    }
    const std::u16string name = platform::base::Format(
        u"AlbumArt_%d_%d%s", static_cast<int>(GetTickCount()), g_albumArtCounter++, extension);
    return CopyPath(out, folder + name) ? 1 : 0;
}

// Looks in three places, cheapest first: the folder asked last, the known folders, then the known
// devices. Answers are kept for the life of the object; Reset does not clear them.
bool CFerrymixInfo::IsFixedDrive(const WCHAR* path)
{
    if (path == nullptr)
    {
        // The global qualifier is essential: without it the member would call itself.
        return ::IsFixedDrive(path) != FALSE;
    }
    // The files of a folder lie on its disk, so an album's files ask once.
    const std::u16string_view text(path);
    // The folder is the text before the last slash: "/a/b/c.mp3" gives "/a/b", and "/c.mp3" gives
    // "/" so that the root is not mistaken for no folder. A name without a slash gives an empty
    // folder, and the path itself is then examined.
    const std::size_t slash = text.rfind(u'/');
    const std::u16string_view shortFolder = slash == std::u16string_view::npos
                                                ? std::u16string_view()
                                                : text.substr(0, slash == 0 ? 1 : slash);
    // One album after another: most calls ask about the folder asked last.
    if (m_pLastFixedFolder != nullptr && m_pLastFixedFolder->first.size() == shortFolder.size() &&
        std::memcmp(m_pLastFixedFolder->first.data(), shortFolder.data(),
                    shortFolder.size() * sizeof(char16_t)) == 0)
    {
        return m_pLastFixedFolder->second;
    }
    // The string is built only after the comparison above failed, which spares repeated calls an
    // allocation.
    const std::u16string folder(shortFolder);
    if (auto known = m_fixedFolders.find(folder); known != m_fixedFolders.end())
    {
        m_pLastFixedFolder = &*known;
        return known->second;
    }
    const std::u16string where = folder.empty() ? std::u16string(text) : folder;
    struct stat status;
    // A failed stat is answered directly and not remembered, so a folder that appears later is
    // examined afresh.
    if (stat(platform::fs::PathFromWide(where).c_str(), &status) != 0)
    {
        return ::IsFixedDrive(path) != FALSE;
    }
    // Folders on the same device share one entry, so the drive query runs once for each device
    // rather than for each folder.
    auto found = m_fixedDevices.find(status.st_dev);
    if (found == m_fixedDevices.end())
    {
        found = m_fixedDevices.emplace(status.st_dev, ::IsFixedDrive(where.c_str()) != FALSE).first;
    }
    m_pLastFixedFolder = &*m_fixedFolders.emplace(folder, found->second).first;
    return found->second;
}

// Without a speed function the answer is a fixed 10, so callers get a nonzero figure in that case.
std::int32_t CFerrymixInfo::GetTranscoderSpeed(std::int32_t kind)
{
    auto speed = m_threadManager.SpeedFunction<ULONG (*)(std::int32_t, const void*)>(
        enumFerrymixSession_Transcode);
    return speed != nullptr ? static_cast<std::int32_t>(speed(kind, nullptr)) : 10;
}

// One pass finds both the match and the kind's default. For kind 2, ".WAV" becomes ".wav" with
// code 13, and ".flac" becomes ".mp3" with code 2. Any other kind leaves the text unchanged. The
// buffer must hold 32 characters, as a longer default may replace a shorter text.
std::int32_t NormalizeExtension(std::int32_t mediaKind, WCHAR* extension)
{
    const ExtensionCode* fallback = nullptr;
    for (const ExtensionCode& entry : kExtensionCodes)
    {
        if (entry.kind != mediaKind)
        {
            continue;
        }
        if (fallback == nullptr)
        {
            fallback = &entry;
        }
        if (platform::base::EqualsAsciiNoCase(extension, entry.extension))
        {
            platform::base::CopyToBuffer(extension, 32, entry.extension);
            return entry.code;
        }
    }
    if (fallback == nullptr)
    {
        return 0;
    }
    platform::base::CopyToBuffer(extension, 32, fallback->extension);
    return fallback->code;
}

// Divides both by their greatest common divisor, found by Euclid's method: 1920 and 1080 leave
// remainders 840, 240, 120 and 0, so the divisor is 120 and the result 16 and 9. Signs are kept,
// and if either value is 0 both stay unchanged.
void ReduceRatio(std::int32_t& a, std::int32_t& b)
{
    if (a == 0 || b == 0)
    {
        return;
    }
    std::int32_t x = a < 0 ? -a : a, y = b < 0 ? -b : b;
    while (y != 0)
    {
        const std::int32_t r = x % y;
        x = y;
        y = r;
    }
    a /= x;
    b /= x;
}

// Call it only after a move has failed: every unlisted code, 0 included, maps to the general
// result 0x3295. Codes 8 and 14 share one result.
std::int32_t MapMoveError(DWORD error)
{
    switch (error)
    {
    case 5:
        return 0x329D;
    case 8:
    case 14:
        return 0x329A;
    case 32:
        return 0x329B;
    case 33:
        return 0x329C;
    case 112:
        return 0x3299;
    case 206:
        return 0x329E;
    default:
        return 0x3295;
    }
}
