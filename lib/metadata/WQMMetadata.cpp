/*
 * Reads tags, stream details and GPS data from media files into flat records, and writes edited
 * tags and cover art back, through handlers that a separately loaded metadata library provides.
 * Init has to load that library first, because every handler's entry points are looked up in it. A
 * read creates a handler, lets it fill a metadata container from a stream over the file, then
 * copies the container into whichever outputs the caller asked for. An edit reads the file into
 * such a container too, changes selected properties there and writes the whole container back, so
 * what it did not touch is carried along. The public calls turn standard exceptions into E_FAIL.
 */
#include "lib/metadata/WQMMetadata.h"

#include "lib/common/PathHelpers.h"
#include "lib/common/TextHelpers.h"
#include "lib/metadata/AutoClasses.h"
#include "lib/metadata/BaseStream.h"
#include "lib/metadata/CoverArtKeys.h"
#include "lib/metadata/PinnedLibrary.h"
#include "lib/metadata/RecordFields.h"
#include "lib/metadata/TagwellLog.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/paths.h"

#include <string_view>

using namespace HalMetaData;

namespace
{
// One reference to a stream, released at the end of the scope.
struct StreamRef
{
    // CreateBaseStream fills this through its address. It stays null when no stream was made,
    // which the destructor allows for. A copy of this struct would release the same reference
    // twice, so use it only as a local.
    IStream* p = nullptr;
    ~StreamRef()
    {
        if (p != nullptr)
        {
            p->Release();
        }
    }
};

// Drops the message when no logger is bound. The text goes in as an argument to a fixed format, so
// a percent sign in it is printed and not interpreted.
void LogError(const WCHAR* text)
{
    if (Ledgerline::ILogger* logger = TagwellLogger())
    {
        logger->Error(u"%s", text);
    }
}

// The array reference lets the compiler supply the field's size, so this works only on real arrays
// and not on pointers. When the property can't be read, the field keeps what the caller had in it.
template <std::size_t N>
void PutText(WCHAR (&field)[N], IPropertyContainer* container, const WCHAR* key)
{
    CStringReceiver text;
    if (FAILED(container->GetString(key, &text)))
    {
        return;
    }
    platform::base::CopyToBuffer(field, N, text.Text());
}

// Converts to an OLE automation date: days since 30 December 1899, with the time of day as the
// fraction, so 1.5 is noon on 31 December 1899. A time that fails either conversion step gives
// 0.0, the same value as that first day itself.
double OleDateOf(FILETIME time)
{
    SYSTEMTIME calendar{};
    DATE date = 0;
    return platform::base::FileTimeToSystemTime(time, &calendar) &&
                   platform::base::SystemTimeToVariantTime(calendar, &date)
               ? date
               : 0.0;
}

// A template because MetadataRecord and ImageStreamInfo carry the same four GPS fields. The
// latitude alone decides whether a position exists; without it none of the four fields is touched.
template <typename Record>
void PutGps(Record* record, IPropertyContainer* general)
{
    if (!general->HasProperty(kGPSLatitude))
    {
        return;
    }
    PutText(record->latitudeRef, general, kGPSLatitudeRef);
    record->latitude = general->GetDouble(kGPSLatitude);
    PutText(record->longitudeRef, general, kGPSLongitudeRef);
    record->longitude = general->GetDouble(kGPSLongitude);
}

// The stream's properties, walked as text, key by key.
template <typename Apply>
void WalkStream(IPropertyContainer* stream, Apply&& apply)
{
    // Properties whose key or value can't be fetched are skipped, and the walk goes on. Both texts
    // live only for one round of the loop, so the callback must copy whatever it wants to keep,
    // and must not store the key's view.
    const INT count = stream->GetCount();
    for (INT i = 0; i < count; ++i)
    {
        CStringReceiver key;
        CStringReceiver value;
        if (FAILED(stream->GetKeyAt(i, &key)) || FAILED(stream->GetValueTextAt(i, &value)))
        {
            continue;
        }
        apply(std::u16string_view(key.Text()), value.Text());
    }
}

// Text that does not parse is meant to fall back to the 0.0 passed here, which reads the same as a
// stored zero.
double Double(const std::u16string& text)
{
    return StringToDouble(text.c_str(), 0.0);
}

INT Int(const std::u16string& text)
{
    return StringToLong(text.c_str());
}

// Each output may be null, meaning the caller does not want it. Fields are mostly written only
// when their property exists, so the others keep the caller's values; records should come in
// already initialised. The container's general properties are handled first, then the streams, and
// last the corrections to the record that depend on both.
void CopyOut(IMetaDataContainer* metadata, MetadataRecord* record, GeneralStreamInfo* general,
             ImageStreamInfo* image, AudioStreamList* audio, VideoStreamList* video)
{
    IPropertyContainer* properties = nullptr;
    if (FAILED(metadata->GetGeneral(&properties)))
    {
        return;
    }
    // The holder takes over the reference that GetGeneral handed out and drops it when the
    // function ends, so properties must not be used beyond that.
    CContainerRef<IPropertyContainer> held = CContainerRef<IPropertyContainer>::Adopt(properties);
    if (general != nullptr)
    {
        general->version = MEDIA_RECORD_VERSION;
        if (properties->HasProperty(kDuration))
        {
            general->duration = properties->GetInt(kDuration);
        }
        if (properties->HasProperty(kDurationPrecise))
        {
            general->durationPrecise = properties->GetDouble(kDurationPrecise);
        }
        general->videoStreamCount = properties->GetInt(kNumberOfVideoStreams);
        general->audioStreamCount = properties->GetInt(kNumberOfAudioStreams);
        general->imageStreamCount = properties->GetInt(kNumberOfImageStreams);
        if (properties->HasProperty(kBitRate))
        {
            general->totalBitRate = properties->GetInt(kBitRate);
        }
        PutText(general->containerFormat, properties, kContainerFormat);
        PutText(general->mimeType, properties, kMimeType);
    }
    // Remembered from the MIME type here and used only after the stream loop, when it is known
    // whether the file also holds video.
    bool isOgg = false;
    if (record != nullptr)
    {
        // The fields are stored as plain pointers, which lose their array size, so each size is
        // spelled out. It must match the field's declaration in MetadataRecord: change one and the
        // other has to follow, or the copy below works with a wrong bound.
        const struct
        {
            WCHAR* field;
            std::size_t size;
            const WCHAR* key;
        } texts[] = {{record->artist, 260, kCreator},
                     {record->album, 260, kAlbum},
                     {record->genre, 64, kGenre},
                     {record->title, 260, kTitle},
                     {record->releaseDate, 64, kReleaseDate},
                     {record->description, 260, kSubTitle}};
        for (const auto& text : texts)
        {
            CStringReceiver value;
            if (properties->HasProperty(text.key) &&
                SUCCEEDED(properties->GetString(text.key, &value)))
            {
                platform::base::CopyToBuffer(text.field, text.size, value.Text());
            }
        }
        if (properties->HasProperty(kDuration))
        {
            record->duration = properties->GetInt(kDuration);
        }
        if (properties->HasProperty(kDurationPrecise))
        {
            record->durationPrecise = properties->GetDouble(kDurationPrecise);
        }
        if (properties->HasProperty(kProductionYear))
        {
            record->productYear = properties->GetInt(kProductionYear);
        }
        if (properties->HasProperty(kTrackNumber))
        {
            record->trackNumber = properties->GetInt(kTrackNumber);
        }
        PutGps(record, properties);
        // A container without the type reads as neither audio nor video.
        CStringReceiver mime;
        // The tests below are independent, not an else chain, so the last match wins. They set 1
        // for image, 2 for audio and 3 for video: "audio/mpeg" gives 2 and "video/mp4" gives 3. A
        // type that matches none leaves mediaType as the caller had it.
        const std::u16string type =
            SUCCEEDED(properties->GetString(kMimeType, &mime)) ? mime.Text() : std::u16string();
        if (type.find(u"audio") != std::u16string::npos)
        {
            record->mediaType = 2;
        }
        // This type names neither audio nor video, so it counts as audio for now. A VIDEO stream
        // found later raises it to 3.
        if (type.find(u"application/ogg") != std::u16string::npos)
        {
            record->mediaType = 2;
            isOgg = true;
        }
        if (type.find(u"video") != std::u16string::npos)
        {
            record->mediaType = 3;
        }
        if (type.find(u"image") != std::u16string::npos)
        {
            record->mediaType = 1;
        }
    }
    // These fields come from the general properties, so they are filled even for a file with no
    // IMAGE stream. The version, size and colour depth are set only when such a stream is met
    // further down.
    if (image != nullptr)
    {
        PutGps(image, properties);
        PutText(image->CameraModel, properties, kCameraModel);
        PutText(image->CameraManufacturer, properties, kCameraManufacturer);
        if (properties->HasProperty(kExifDateTime))
        {
            image->DateTime = OleDateOf(properties->GetFileTime(kExifDateTime));
        }
        if (properties->HasProperty(kExifDateTimeOriginal))
        {
            image->DateTimeOriginal = OleDateOf(properties->GetFileTime(kExifDateTimeOriginal));
        }
    }
    INT streams = 0;
    bool hasVideo = false;
    if (SUCCEEDED(metadata->GetStreamCount(&streams)))
    {
        for (INT i = 0; i < streams; ++i)
        {
            IPropertyContainer* stream = nullptr;
            if (FAILED(metadata->GetStream(i, &stream)))
            {
                // One stream that can't be fetched does not fail the read; the lists then hold
                // fewer entries than the container has streams.
                continue;
            }
            CContainerRef<IPropertyContainer> heldStream =
                CContainerRef<IPropertyContainer>::Adopt(stream);
            CStringReceiver kind;
            if (SUCCEEDED(stream->GetString(kStreamType, &kind)) && kind.Text() == u"VIDEO")
            {
                // Set even when the caller passed no video list, since the media type of an Ogg
                // file depends on it.
                hasVideo = true;
                VideoStreamInfo info{};
                info.version = MEDIA_RECORD_VERSION;
                // Each key is matched against the fields the record has, and other keys are
                // ignored. The record starts zeroed, so a property the stream lacks reads as 0 or
                // as empty text.
                WalkStream(stream,
                           [&info](std::u16string_view key, const std::u16string& value)
                           {
                               if (key == kResolution)
                               {
                                   // One text value carries both width and height, and the helper
                                   // splits it into the two fields.
                                   ParseTwoNumbers(value.c_str(), &info.resolutionWidth,
                                                   &info.resolutionHeight);
                               }
                               else if (key == kDuration)
                               {
                                   info.duration = Int(value);
                               }
                               else if (key == kBitRate)
                               {
                                   info.bitRate = Int(value);
                               }
                               else if (key == kStreamNumber)
                               {
                                   info.streamNumber = Int(value);
                               }
                               else if (key == kDurationPrecise)
                               {
                                   info.durationPrecise = Double(value);
                               }
                               else if (key == kAspectRatio)
                               {
                                   info.aspectRatio = Double(value);
                               }
                               else if (key == kFrameRate)
                               {
                                   // A rate above 10000 is treated as unusable and stored as 0:
                                   // "25" stays 25.0, while "90000" becomes 0.0. Exactly 10000 is
                                   // still kept.
                                   info.frameRate = Double(value) > 10000 ? 0.0 : Double(value);
                               }
                               else if (key == kStreamFormat)
                               {
                                   Put(info.streamFormat, value);
                               }
                               else if (key == kStreamType)
                               {
                                   Put(info.streamType, value);
                               }
                           });
                if (video != nullptr)
                {
                    video->push_back(info);
                }
            }
            else if (kind.Text() == u"AUDIO")
            {
                AudioStreamInfo info{};
                info.version = MEDIA_RECORD_VERSION;
                WalkStream(stream,
                           [&info](std::u16string_view key, const std::u16string& value)
                           {
                               if (key == kDuration)
                               {
                                   info.duration = Int(value);
                               }
                               else if (key == kNumberOfChannels)
                               {
                                   info.numberOfChannels = Int(value);
                               }
                               else if (key == kSamplingRate)
                               {
                                   info.sampleRate = Int(value);
                               }
                               else if (key == kBitRate)
                               {
                                   info.bitRate = Int(value);
                               }
                               else if (key == kStreamNumber)
                               {
                                   info.streamNumber = Int(value);
                               }
                               else if (key == kDurationPrecise)
                               {
                                   info.durationPrecise = Double(value);
                               }
                               else if (key == kStreamFormat)
                               {
                                   Put(info.streamFormat, value);
                               }
                               else if (key == kStreamType)
                               {
                                   Put(info.streamType, value);
                               }
                           });
                if (audio != nullptr)
                {
                    audio->push_back(info);
                }
            }
            else if (kind.Text() == u"IMAGE" && image != nullptr)
            {
                image->version = MEDIA_RECORD_VERSION;
                WalkStream(stream,
                           [image](std::u16string_view key, const std::u16string& value)
                           {
                               if (key == kResolution)
                               {
                                   ParseTwoNumbers(value.c_str(), &image->resolutionWidth,
                                                   &image->resolutionHeight);
                               }
                               else if (key == kColorDepth)
                               {
                                   image->colorDepth = Int(value);
                               }
                               else if (key == kStreamNumber)
                               {
                                   image->streamNumber = Int(value);
                               }
                               else if (key == kStreamFormat)
                               {
                                   Put(image->streamFormat, value);
                               }
                               else if (key == kStreamType)
                               {
                                   Put(image->streamType, value);
                               }
                           });
            }
        }
    }
    // This has to follow the stream loop, because hasVideo is final only then. An
    // "application/ogg" file was given 2 above; with a VIDEO stream it becomes 3, without one it
    // stays 2.
    if (record != nullptr)
    {
        if (isOgg && hasVideo)
        {
            record->mediaType = 3;
        }
        record->version = MEDIA_RECORD_VERSION;
        // For images, a zero in either coordinate counts as no position, and both are cleared:
        // latitude 48.5 with longitude 0 ends as 0 and 0. The reference letters stay, and so do
        // the coordinates in the separate image record.
        if (record->mediaType == 1 && (record->latitude == 0 || record->longitude == 0))
        {
            record->latitude = 0;
            record->longitude = 0;
        }
    }
}

// The extraction and writing options of one operation.
bool SetOptions(IMetaDataHandler* handler, bool thorough)
{
    // False is returned only when the options container can't be made. An option that is refused
    // is logged and the rest still go ahead, so a handler may run with fewer options than asked
    // for.
    CContainerRef<CPropertyContainerImpl> options(CPropertyContainerImpl::Create());
    if (options.Get() == nullptr)
    {
        return false;
    }
    if (!options->SetString(thorough ? kThoroughExtraction : kFastExtraction, u"on"))
    {
        LogError(u"Can not set extraction options!");
    }
    if (!options->SetString(kDisableID3v2Unsync, u"on"))
    {
        LogError(u"Can not set MD_WRTOPTS_DISABLE_ID3v2_UNSYNC options!");
    }
    if (FAILED(handler->SetOptions(options.Get())))
    {
        LogError(u"Can not set extraction options");
    }
    return true;
}
} // namespace

// Looks the lower-cased extension, dot included, up inside one joined string: "Clip.MKV" gives
// ".mkv", found at position 10, so the answer is true, while ".mp3" is not found and gives false.
// A new type goes in with its dot and in lower case, or it will not match.
bool CWQMMetadata::NeedsThoroughExtraction(const WCHAR* path)
{
    WCHAR extension[MAX_PATH];
    SplitPath(path, nullptr, nullptr, extension);
    const std::u16string lower = platform::base::ToLowerAscii(std::u16string_view(extension));
    return std::u16string_view(u".wmv;.asf;.mkv;.flv;.ogm;.mpg").find(lower) !=
           std::u16string_view::npos;
}

// Can be called again: a library already loaded is kept, and after a failure the next call tries
// once more.
BOOL CWQMMetadata::Init()
{
    if (m_hLibrary == nullptr)
    {
        m_hLibrary = LoadPinnedLibrary(u"VDQ/HalMetadata.dll");
    }
    return m_hLibrary != nullptr ? TRUE : FALSE;
}

// Handlers and the MIME dictionary run code from this library, so all handlers must be released
// before it is unloaded. Clearing the member makes a second call harmless and lets Init load the
// library again.
void CWQMMetadata::Uninit()
{
    if (m_hLibrary != nullptr)
    {
        platform::module::FreeLibrary(m_hLibrary);
        m_hLibrary = nullptr;
    }
}

// Returns null when the entry point is missing or yields no handler. Failure to set options does
// not count as failure here. The caller owns the result and must give it back through
// ReleaseHandler, since the library that made it also has to free it.
IMetaDataHandler* CWQMMetadata::NewHandler(bool thorough)
{
    const auto get =
        platform::module::GetProc<PFN_GetMetaDataHandler2>(m_hLibrary, "GetMetaDataHandler2");
    IMetaDataHandler* handler = get != nullptr ? get() : nullptr;
    if (handler != nullptr)
    {
        SetOptions(handler, thorough);
    }
    return handler;
}

void CWQMMetadata::ReleaseHandler(IMetaDataHandler* handler)
{
    const auto release = platform::module::GetProc<PFN_ReleaseMetaDataHandler2>(
        m_hLibrary, "ReleaseMetaDataHandler2");
    if (handler != nullptr && release != nullptr)
    {
        release(handler);
    }
}

// Picks the extraction mode from the file's extension. The outputs are touched only once the
// handler has read the file, so on an E_FAIL returned from here they are unchanged.
HRESULT CWQMMetadata::Read(const WCHAR* path, MetadataRecord* record, GeneralStreamInfo* general,
                           ImageStreamInfo* image, AudioStreamList* audio, VideoStreamList* video)
{
    IMetaDataHandler* handler = NewHandler(NeedsThoroughExtraction(path));
    if (handler == nullptr)
    {
        return E_FAIL;
    }
    HRESULT hr = E_FAIL;
    CContainerRef<CMetaDataContainerImpl> metadata(CMetaDataContainerImpl::Create());
    StreamRef stream;
    if (metadata.Get() != nullptr &&
        SUCCEEDED(CreateBaseStream(path, &stream.p, 0, 1, m_hPcPlugin)))
    {
        metadata->Clear();
        // Any non-negative result counts as success here, whereas the write calls in Edit accept
        // only 0.
        if (handler->ReadMetaData(0, stream.p, metadata.Get()) >= 0)
        {
            CopyOut(metadata.Get(), record, general, image, audio, video);
            hr = S_OK;
        }
    }
    ReleaseHandler(handler);
    return hr;
}

HRESULT CWQMMetadata::GetMetadata(const DeviceFileContext*, const WCHAR* path,
                                  MetadataRecord* record, GeneralStreamInfo* general,
                                  ImageStreamInfo* image, AudioStreamList* audio,
                                  VideoStreamList* video)
{
    // Filling the lists and strings allocates memory and may throw. The exception stops here and
    // becomes E_FAIL, in which case the outputs may already be partly filled.
    try
    {
        return Read(path, record, general, image, audio, video);
    }
    catch (const std::exception&)
    {
        return E_FAIL;
    }
}

HRESULT CWQMMetadata::GetStreamInfo(const DeviceFileContext* context, const WCHAR* path,
                                    MetadataRecord* record, GeneralStreamInfo* general,
                                    ImageStreamInfo* image, AudioStreamList* audio,
                                    VideoStreamList* video)
{
    return GetMetadata(context, path, record, general, image, audio, video);
}

// Appends one picture to the general properties. It reports nothing back: when the type can't be
// identified or the file is unreadable or empty, it returns before changing the container, and the
// edit goes on without a new picture.
void CWQMMetadata::AddCoverPicture(IPropertyContainer* general, const WCHAR* picturePath)
{
    std::u16string mimeType;
    const auto dictionary =
        platform::module::GetProc<PFN_GetMimeTypeDictionary>(m_hLibrary, "GetMimeTypeDictionary");
    // Without a dictionary the identification is skipped altogether, and the picture is stored
    // with an empty MIME type.
    if (IMimeTypeDictionary* types = dictionary != nullptr ? dictionary() : nullptr)
    {
        // Takes charge of the result object: it copies the first MIME type into mimeType before
        // deleting the result, because the text must not be read after that. A null result, or one
        // with no answer, returns false and leaves mimeType alone.
        const auto answer = [&mimeType](IMimeTypeResult* result)
        {
            if (result == nullptr)
            {
                return false;
            }
            const bool has = result->HasAnswer() && result->GetMimeType(0) != nullptr;
            if (has)
            {
                mimeType = result->GetMimeType(0);
            }
            result->Delete(1);
            return has;
        };
        StreamRef picture;
        // The content is asked first, so a PNG named "cover.jpg" can still be recognised by its
        // bytes. The extension is only the second choice, and it is passed with its dot, as
        // ".jpg". The stream is released at the end of this block, before the file is opened again
        // for its bytes.
        bool found = SUCCEEDED(CreateBaseStream(picturePath, &picture.p, 0, 1, m_hPcPlugin)) &&
                     answer(types->IdentifyStream(picture.p));
        if (!found)
        {
            const std::u16string_view path(picturePath);
            const std::size_t dot = path.rfind(u'.');
            found = dot != std::u16string_view::npos &&
                    answer(types->IdentifyExtension(std::u16string(path.substr(dot)).c_str()));
        }
        if (!found)
        {
            return;
        }
    }
    const std::optional<std::string> bytes =
        platform::fs::ReadFileContent(platform::fs::PathFromWide(picturePath));
    if (!bytes || bytes->empty())
    {
        return;
    }
    const CoverArtKind& other = OtherCoverArt();
    // Pictures of this kind are numbered from 0, so the present count is also the next free index.
    // With 2 stored, the new one gets index 2 and the count becomes 3; a missing count means none
    // yet. The type and the bytes must use the same index to belong together.
    const INT n = general->HasProperty(other.countKey) ? general->GetInt(other.countKey) : 0;
    general->SetString(CoverArtKey(other.mimeTypePrefix, n).c_str(), mimeType.c_str());
    general->SetBinary(CoverArtKey(other.imagePrefix, n).c_str(),
                       reinterpret_cast<const BYTE*>(bytes->data()),
                       static_cast<UINT>(bytes->size()));
    general->SetInt(other.countKey, n + 1);
}

// Works on the container in memory until the very end, so each early return leaves the file as it
// was. Null options means that texts and cover art stay, and only the year and track number may
// change.
HRESULT CWQMMetadata::Edit(const WCHAR* path, const MetadataRecord& record,
                           const EditOptions* options)
{
    IMetaDataHandler* reader = NewHandler(false);
    if (reader == nullptr)
    {
        return E_FAIL;
    }
    CContainerRef<CMetaDataContainerImpl> metadata(CMetaDataContainerImpl::Create());
    bool read = false;
    {
        // The inner scope releases the reading stream before the same file is opened for writing
        // below.
        StreamRef stream;
        read = metadata.Get() != nullptr &&
               SUCCEEDED(CreateBaseStream(path, &stream.p, 0, 1, m_hPcPlugin)) &&
               reader->ReadMetaData(0, stream.p, metadata.Get()) >= 0;
    }
    ReleaseHandler(reader);
    if (!read)
    {
        return E_FAIL; // nothing to keep from a file we cannot read: leave it alone
    }
    IPropertyContainer* general = nullptr;
    if (FAILED(metadata->GetGeneral(&general)))
    {
        return E_FAIL;
    }
    CContainerRef<IPropertyContainer> held = CContainerRef<IPropertyContainer>::Adopt(general);
    if (options != nullptr)
    {
        // Each row pairs a keep flag with its property and new value. A non-zero flag leaves the
        // tag alone. With a zero flag, an empty value removes the tag and any other replaces it,
        // so a caller that merely leaves a field blank must set the flag or lose the tag.
        const struct
        {
            INT keep;
            const WCHAR* key;
            const WCHAR* value;
        } texts[] = {{options->keepTitle, kTitle, record.title},
                     {options->keepArtist, kCreator, record.artist},
                     {options->keepGenre, kGenre, record.genre},
                     {options->keepAlbum, kAlbum, record.album}};
        for (const auto& text : texts)
        {
            if (text.keep != 0)
            {
                continue;
            }
            if (text.value[0] == 0)
            {
                if (FAILED(general->RemoveProperty(text.key)))
                {
                    return E_FAIL;
                }
            }
            else
            {
                general->SetString(text.key, text.value);
            }
        }
        // The old art goes first, so a new picture replaces it and is not added beside it. With an
        // empty albumArtPath, this simply removes the art.
        if (options->keepAlbumArt == 0)
        {
            if (FAILED(RemoveAllCoverArt(general)))
            {
                return E_FAIL;
            }
            if (record.albumArtPath[0] != 0)
            {
                AddCoverPicture(general, record.albumArtPath);
            }
        }
    }
    // No keep flag covers the year or the track number; the range decides. A value outside it,
    // such as the 0 of an unset field, leaves the existing tag as it is: year 2999 is written,
    // 3000 is not.
    if (record.productYear >= 1 && record.productYear <= 2999)
    {
        general->SetInt(kProductionYear, record.productYear);
    }
    if (record.trackNumber >= 1 && record.trackNumber <= 998)
    {
        general->SetInt(kTrackNumber, record.trackNumber);
    }
    // Writing uses a fresh handler, as the one that read the file has already been released. The
    // container holds the tags between the two.
    IMetaDataHandler* writer = NewHandler(false);
    if (writer == nullptr)
    {
        return E_FAIL;
    }
    HRESULT hr = E_FAIL;
    {
        StreamRef stream;
        // Reading passes 0 and 1 in these places; 2 and 0 are used only for this stream, which is
        // written to.
        if (SUCCEEDED(CreateBaseStream(path, &stream.p, 2, 0, m_hPcPlugin)) &&
            writer->WriteMetaData(stream.p, metadata.Get()) == 0)
        {
            hr = S_OK;
        }
    }
    // The second way, tried when the stream could not be opened or written: the handler gets the
    // path and opens the file itself. Our stream has been released by the scope above, so it does
    // not hold the file meanwhile.
    if (hr != S_OK && writer->WriteMetaDataToFile(path, metadata.Get()) == 0)
    {
        hr = S_OK;
    }
    ReleaseHandler(writer);
    return hr;
}

HRESULT CWQMMetadata::EditMetadata(const DeviceFileContext*, const WCHAR* path,
                                   MetadataRecord* record, EditOptions* options)
{
    // Edit relies on these checks, as it dereferences the record without testing it. The options
    // may be null and are passed on as they are.
    if (path == nullptr || path[0] == 0 || record == nullptr)
    {
        return E_FAIL;
    }
    try
    {
        return Edit(path, *record, options);
    }
    catch (const std::exception&)
    {
        LogError(u"Editing Metadata Excption!");
        return E_FAIL;
    }
}
