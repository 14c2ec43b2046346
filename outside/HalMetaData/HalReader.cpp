/*
 * Fills a metadata container from a media stream: general properties and tags, plus one property
 * set per image, audio or video stream. ReadMedia looks at the leading bytes first, and a picture
 * signature sends the stream to Qt and libexif. Anything else goes to TagLib for tags, while
 * libavformat describes the streams of containers that may hold video and takes over entirely
 * where TagLib finds no valid file. The order matters: TagLib's tags are written before
 * libavformat's, which fill only the gaps. Durations and bit rates pass through range checks
 * before they are stored, so an implausible claim becomes 0.
 */
#include "outside/HalMetaData/HalReader.h"

#include "outside/FFmpegSupport/FFmpegPointers.h"
#include "outside/HalMetaData/HalStreams.h"
#include "outside/HalMetaData/HalTags.h"
#include "platform/base/format.h"
#include "platform/base/text.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <cmath>
#include <cstdint>
#include <libexif/exif-data.h>
#include <limits>
#include <mutex>
#include <taglib/asffile.h>
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/mp4file.h>
#include <taglib/oggfile.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tpropertymap.h>

// FFmpeg's headers are plain C and declare no C linkage themselves; without this block the calls
// would be looked up under C++ names and fail to link.
extern "C"
{
#include <libavcodec/codec_desc.h>
#include <libavformat/avformat.h>
}

namespace HalMetaData
{
namespace
{
// ---- pictures ----

struct PictureKind
{
    const char* magic;
    // Given explicitly because the TIFF signatures contain a zero byte, at which a string function
    // would stop.
    std::size_t length;
    const char16_t* mimeType;
    const char16_t* format;
};

// Matched in order by leading bytes. The longest signature is 4 bytes, so the 8 that ReadMedia
// fetches cover them all; a longer entry would need a larger head there. TIFF appears twice, once
// for each byte order.
constexpr PictureKind kPictures[] = {
    {"\xFF\xD8\xFF", 3, u"image/jpeg", u"JPEG"}, {"\x89PNG", 4, u"image/png", u"PNG"},
    {"GIF8", 4, u"image/gif", u"GIF"},           {"BM", 2, u"image/bmp", u"BMP"},
    {"II*\0", 4, u"image/tiff", u"TIFF"},        {"MM\0*", 4, u"image/tiff", u"TIFF"},
};

const PictureKind* PictureOf(const std::vector<unsigned char>& head)
{
    for (const PictureKind& kind : kPictures)
    {
        // The size is tested first, so a stream shorter than the signature is never compared past
        // its end.
        if (head.size() >= kind.length && std::memcmp(head.data(), kind.magic, kind.length) == 0)
        {
            return &kind;
        }
    }
    return nullptr;
}

// Text of an ASCII entry, or empty when the entry is missing, has another format or holds no data.
// Callers treat empty as absent.
std::u16string ExifText(ExifData* exif, ExifIfd ifd, ExifTag tag)
{
    ExifEntry* entry = exif_content_get_entry(exif->ifd[ifd], tag);
    if (entry == nullptr || entry->format != EXIF_FORMAT_ASCII || entry->data == nullptr)
    {
        return {};
    }
    // The entry's size bounds the copy, since its data need not end in a zero. The text is then
    // cut at the first zero and loses its trailing spaces: the bytes "ABC ", 0, 0 become "ABC".
    std::string text(reinterpret_cast<const char*>(entry->data), entry->size);
    text.resize(std::strlen(text.c_str()));
    while (!text.empty() && text.back() == ' ')
    {
        text.pop_back();
    }
    return platform::base::Utf8ToUtf16(text);
}

// Degrees from the three rationals of a GPS coordinate; NaN when absent.
double ExifDegrees(ExifData* exif, ExifTag tag)
{
    ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_GPS], tag);
    if (entry == nullptr || entry->format != EXIF_FORMAT_RATIONAL || entry->components < 3)
    {
        // NaN rather than 0 marks absence, because 0 degrees is a real coordinate on the equator
        // or the prime meridian.
        return std::nan("");
    }
    const ExifByteOrder order = exif_data_get_byte_order(exif);
    double value = 0;
    double scale = 1;
    // Degrees, minutes and seconds are divided by 1, 60 and 3600. For 48, 30 and 36 the sum is 48
    // + 0.5 + 0.01 = 48.51. Each rational takes 8 bytes, two 32-bit numbers in the byte order of
    // the EXIF block. A part with a zero denominator adds nothing.
    for (int i = 0; i < 3; ++i)
    {
        const ExifRational part = exif_get_rational(entry->data + i * 8, order);
        value += part.denominator == 0
                     ? 0
                     : static_cast<double>(part.numerator) / part.denominator / scale;
        scale *= 60;
    }
    return value;
}

// Parses the EXIF form "2021:03:04 05:06:07". All six numbers must be present, otherwise it
// returns false and leaves the time untouched.
bool ExifFileTime(ExifData* exif, ExifIfd ifd, ExifTag tag, FILETIME* time)
{
    const std::u16string text = ExifText(exif, ifd, tag);
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (text.empty() || std::sscanf(platform::base::Utf16ToUtf8(text).c_str(), "%u:%u:%u %u:%u:%u",
                                    &year, &month, &day, &hour, &minute, &second) != 6)
    {
        return false;
    }
    // The camera's own clock, taken as it is.
    const SYSTEMTIME calendar{static_cast<WORD>(year),
                              static_cast<WORD>(month),
                              0,
                              static_cast<WORD>(day),
                              static_cast<WORD>(hour),
                              static_cast<WORD>(minute),
                              static_cast<WORD>(second),
                              0};
    return platform::base::SystemTimeToFileTime(calendar, time);
}

// Copies camera, position and dates into the general properties. What is absent is skipped, and
// content without readable EXIF data changes nothing, so the caller needs no result.
void ReadExif(const std::vector<unsigned char>& content, IPropertyContainer* general)
{
    ExifData* exif =
        exif_data_new_from_data(content.data(), static_cast<unsigned int>(content.size()));
    if (exif == nullptr)
    {
        return;
    }
    const std::u16string make = ExifText(exif, EXIF_IFD_0, EXIF_TAG_MAKE);
    const std::u16string model = ExifText(exif, EXIF_IFD_0, EXIF_TAG_MODEL);
    if (!make.empty())
    {
        general->SetString(kCameraManufacturer, make.c_str());
    }
    if (!model.empty())
    {
        general->SetString(kCameraModel, model.c_str());
    }
    const double latitude = ExifDegrees(exif, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE));
    const double longitude = ExifDegrees(exif, static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE));
    if (!std::isnan(latitude))
    {
        // The degrees carry no sign; the hemisphere is in the reference property, so a reader
        // needs both to place the point.
        general->SetDouble(kGPSLatitude, latitude);
        general->SetString(
            kGPSLatitudeRef,
            ExifText(exif, EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE_REF)).c_str());
    }
    if (!std::isnan(longitude))
    {
        general->SetDouble(kGPSLongitude, longitude);
        general->SetString(
            kGPSLongitudeRef,
            ExifText(exif, EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE_REF)).c_str());
    }
    FILETIME time{};
    if (ExifFileTime(exif, EXIF_IFD_0, EXIF_TAG_DATE_TIME, &time))
    {
        general->SetFileTime(kExifDateTime, time);
    }
    if (ExifFileTime(exif, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, &time))
    {
        general->SetFileTime(kExifDateTimeOriginal, time);
    }
    // Releases the EXIF data, which nothing else owns here. A return added above this point would
    // have to release it too.
    exif_data_unref(exif);
}

// Describes a picture as one IMAGE stream. It fails when the content cannot be read or Qt finds no
// size, in both cases before any property is written.
HRESULT ReadPicture(IStream* stream, const PictureKind& kind, IMetaDataContainer* metadata,
                    IPropertyContainer* general)
{
    std::vector<unsigned char> content;
    if (!ReadWhole(stream, content))
    {
        return E_FAIL;
    }
    // The array holds its own copy of the content, and the buffer refers to that array, so both
    // must stay alive as long as the reader.
    QByteArray bytes(reinterpret_cast<const char*>(content.data()),
                     static_cast<qsizetype>(content.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size is asked for before the pixels are decoded. A picture whose header is readable but
    // whose pixels are damaged is therefore still described, with its resolution and a color depth
    // of 0.
    const QSize size = reader.size();
    if (!size.isValid())
    {
        return E_FAIL;
    }
    const QImage image = reader.read();
    general->SetString(kMimeType, kind.mimeType);
    general->SetString(kContainerFormat, kind.format);
    general->SetInt(kNumberOfImageStreams, 1);
    general->SetInt(kNumberOfAudioStreams, 0);
    general->SetInt(kNumberOfVideoStreams, 0);
    if (kind.format == std::u16string_view(u"JPEG") || kind.format == std::u16string_view(u"TIFF"))
    {
        ReadExif(content, general);
    }
    IPropertyContainer* picture = AppendStream(metadata);
    if (picture != nullptr)
    {
        picture->SetString(kStreamType, u"IMAGE");
        picture->SetString(kStreamFormat, kind.format);
        picture->SetPair(kResolution, size.width(), size.height());
        picture->SetInt(kColorDepth, image.isNull() ? 0 : image.depth());
        picture->SetInt(kStreamNumber, 0);
        picture->Release();
    }
    return S_OK;
}

// ---- libavformat ----

struct ContainerMime
{
    // The demuxer's name as libavformat spells it. Some names are comma-separated lists, and
    // ReadAv compares the whole string, so a single member such as "mp4" would not match.
    const char* format;
    const char16_t* audio;
    const char16_t* video;
};

constexpr ContainerMime kContainerMimes[] = {
    {"mp3", u"audio/mpeg", u"audio/mpeg"},
    {"asf", u"audio/x-ms-wma", u"video/x-ms-asf"},
    {"mov,mp4,m4a,3gp,3g2,mj2", u"audio/mp4", u"video/mp4"},
    {"ogg", u"application/ogg", u"application/ogg"},
    {"flac", u"audio/flac", u"audio/flac"},
    {"wav", u"audio/wav", u"audio/wav"},
    {"matroska,webm", u"audio/x-matroska", u"video/x-matroska"},
    {"avi", u"video/x-msvideo", u"video/x-msvideo"},
    {"flv", u"video/x-flv", u"video/x-flv"},
    {"mpeg", u"video/mpeg", u"video/mpeg"},
};

std::u16string Utf16(const char* text)
{
    return text == nullptr ? std::u16string() : platform::base::Utf8ToUtf16(text);
}

// The lookup ignores case. The returned text belongs to the format context's dictionary and is
// valid only while that context lives; null means no such tag.
const char* Tag(AVFormatContext* format, const char* key)
{
    const AVDictionaryEntry* entry = av_dict_get(format->metadata, key, nullptr, 0);
    return entry == nullptr ? nullptr : entry->value;
}

void ReadAvTags(AVFormatContext* format, IPropertyContainer* general)
{
    const struct
    {
        const char* key;
        const WCHAR* property;
    } kTexts[] = {{"title", kTitle},
                  {"artist", kCreator},
                  {"album", kAlbum},
                  {"genre", kGenre},
                  {"date", kReleaseDate}};
    // Only what the tag reader did not find.
    for (const auto& text : kTexts)
    {
        if (general->HasProperty(text.property))
        {
            continue;
        }
        if (const char* value = Tag(format, text.key))
        {
            general->SetString(text.property, Utf16(value).c_str());
        }
    }
    // The year is the leading number of the date: "2004-05-01" gives 2004, while the release date
    // above keeps the full text.
    if (const char* date = Tag(format, "date");
        date != nullptr && !general->HasProperty(kProductionYear))
    {
        general->SetInt(kProductionYear, std::atoi(date));
    }
    // atoi stops at the first character that is not a digit, so "3/12" gives track 3.
    if (const char* track = Tag(format, "track");
        track != nullptr && !general->HasProperty(kTrackNumber))
    {
        general->SetInt(kTrackNumber, std::atoi(track));
    }
}

// A duration the records cannot hold (negative, not a number, or beyond
// the INT of whole seconds: 68 years, which no file lasts) is what a
// crafted file claims; it reads as unknown.
double KnownSeconds(double seconds)
{
    return std::isfinite(seconds) && seconds >= 0 &&
                   seconds <= static_cast<double>(std::numeric_limits<INT>::max())
               ? seconds
               : 0.0;
}

// Converts a count of time-base units: 215900000 in units of 1/1000000 is 215.9 seconds. The "no
// value" marker must be caught first, as it is an ordinary integer that would otherwise be scaled.
double Seconds(std::int64_t value, AVRational base)
{
    return value == AV_NOPTS_VALUE ? 0.0 : KnownSeconds(static_cast<double>(value) * av_q2d(base));
}

INT WholeSeconds(double seconds)
{
    // Cuts the fraction, so 215.9 becomes 215. The range check comes before the cast because
    // converting a double that does not fit an INT is undefined.
    return static_cast<INT>(KnownSeconds(seconds));
}

// A count (a bit rate) the records cannot hold reads as unknown.
INT KnownCount(std::int64_t value)
{
    // Compared while still 64 bits wide; after narrowing, an oversized value could pass as a
    // plausible one.
    return value >= 0 && value <= std::numeric_limits<INT>::max() ? static_cast<INT>(value) : 0;
}

// The streams of the file, and with tagsToo its tags.
HRESULT ReadAv(IStream* stream, IMetaDataContainer* metadata, IPropertyContainer* general,
               const ReadOptions& options, bool tagsToo)
{
    // The I/O context outlives the format context, which only borrows it.
    const ffmpeg::IoPtr io = NewAvio(stream);
    AVFormatContext* opened = io == nullptr ? nullptr : avformat_alloc_context();
    if (opened == nullptr)
    {
        return E_FAIL;
    }
    opened->pb = io.get();
    // Marks the I/O context as the caller's, so closing the format context leaves it to its own
    // pointer.
    opened->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&opened, nullptr, nullptr, nullptr) < 0)
    {
        return E_FAIL; // a failed open frees the format context
    }
    // Takes ownership only after a successful open. Being declared after the I/O pointer it is
    // destroyed first, so the format context never outlives the I/O it reads through.
    const ffmpeg::InputPtr input(opened);
    AVFormatContext* format = input.get();
    // Without their parameters in the headers (an Ogg file has no duration
    // there) the streams are probed.
    if (options.thorough || format->nb_streams == 0 || format->duration == AV_NOPTS_VALUE)
    {
        // The result is not needed: whatever the headers or a partial probe supplied is used, and
        // a file without usable streams fails at the end.
        avformat_find_stream_info(format, nullptr);
    }
    int audioCount = 0;
    int videoCount = 0;
    for (unsigned int i = 0; i < format->nb_streams; ++i)
    {
        const AVStream* avStream = format->streams[i];
        const AVCodecParameters* codec = avStream->codecpar;
        // Cover art appears in libavformat as a video stream flagged as an attached picture.
        // Counting it would turn a song into a video and choose the wrong MIME type.
        const bool video = codec->codec_type == AVMEDIA_TYPE_VIDEO &&
                           (avStream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0;
        if (!video && codec->codec_type != AVMEDIA_TYPE_AUDIO)
        {
            continue;
        }
        IPropertyContainer* properties = AppendStream(metadata);
        if (properties == nullptr)
        {
            continue;
        }
        // A stream without a duration of its own takes that of the container, which is counted in
        // microseconds.
        const double seconds = avStream->duration != AV_NOPTS_VALUE
                                   ? Seconds(avStream->duration, avStream->time_base)
                                   : Seconds(format->duration, AVRational{1, AV_TIME_BASE});
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec->codec_id);
        properties->SetString(kStreamType, video ? u"VIDEO" : u"AUDIO");
        properties->SetString(kStreamFormat,
                              Utf16(descriptor != nullptr ? descriptor->name : "unknown").c_str());
        // This is the index within the container, not within the records. With cover art at index
        // 0 and audio at 1, the single record carries number 1.
        properties->SetInt(kStreamNumber, static_cast<INT>(i));
        properties->SetInt(kDuration, WholeSeconds(seconds));
        properties->SetDouble(kDurationPrecise, seconds);
        properties->SetInt(kBitRate, KnownCount(codec->bit_rate));
        if (video)
        {
            ++videoCount;
            properties->SetPair(kResolution, codec->width, codec->height);
            // The average rate is preferred, and the base rate stands in when the average is
            // unknown. A rate of 30000/1001 is stored as about 29.97; a zero denominator is stored
            // as 0.
            const AVRational rate = avStream->avg_frame_rate.num != 0 ? avStream->avg_frame_rate
                                                                      : avStream->r_frame_rate;
            properties->SetDouble(kFrameRate, rate.den == 0 ? 0.0 : av_q2d(rate));
            properties->SetDouble(
                kAspectRatio,
                codec->height == 0 ? 0.0 : static_cast<double>(codec->width) / codec->height);
        }
        else
        {
            ++audioCount;
            properties->SetInt(kNumberOfChannels, codec->ch_layout.nb_channels);
            properties->SetInt(kSamplingRate, codec->sample_rate);
        }
        properties->Release();
    }
    general->SetInt(kNumberOfAudioStreams, audioCount);
    general->SetInt(kNumberOfVideoStreams, videoCount);
    general->SetInt(kNumberOfImageStreams, 0);
    const double seconds = Seconds(format->duration, AVRational{1, AV_TIME_BASE});
    general->SetInt(kDuration, WholeSeconds(seconds));
    general->SetDouble(kDurationPrecise, seconds);
    general->SetInt(kBitRate, KnownCount(format->bit_rate));
    general->SetString(kContainerFormat, Utf16(format->iformat->name).c_str());
    // Stands when the demuxer is not in the table. One real video stream is enough to select the
    // video type.
    std::u16string mime = videoCount > 0 ? u"video/unknown" : u"audio/unknown";
    for (const ContainerMime& known : kContainerMimes)
    {
        if (std::strcmp(known.format, format->iformat->name) == 0)
        {
            mime = videoCount > 0 ? known.video : known.audio;
        }
    }
    general->SetString(kMimeType, mime.c_str());
    if (tagsToo)
    {
        ReadAvTags(format, general);
    }
    // A container without a recorded audio or video stream counts as a failure, although the
    // general properties are already written by then. ReadMedia may still overwrite them with
    // TagLib's values.
    return audioCount + videoCount > 0 ? S_OK : E_FAIL;
}

// ---- TagLib ----

struct TagLibKind
{
    // Null in the three strings makes ReadMedia ask MimeTypeOf, FormatOf and CodecOf instead. For
    // containers that may hold video the strings are a fallback, used when ReadAv fails.
    const char16_t* mimeType;
    const char16_t* format;
    const char16_t* codec;
    bool mayHoldVideo; // its streams are described by libavformat
};

// Decides by the class of the file object TagLib created, not by a file name. Types outside the
// three containers get null strings and are described from TagLib alone.
TagLibKind KindOf(TagLib::File* file)
{
    if (dynamic_cast<TagLib::MP4::File*>(file) != nullptr)
    {
        return {u"audio/mp4", u"MPEG-4", u"aac", true};
    }
    if (dynamic_cast<TagLib::ASF::File*>(file) != nullptr)
    {
        return {u"audio/x-ms-wma", u"ASF", u"wmav2", true};
    }
    if (dynamic_cast<TagLib::Ogg::File*>(file) != nullptr)
    {
        return {u"application/ogg", u"Ogg", u"vorbis", true};
    }
    return {nullptr, nullptr, nullptr, false};
}

// Records a file as a single audio stream, with duration and bit rate stored both in the general
// properties and in the stream. It suits files for which libavformat was not asked or found no
// streams.
void DescribeAudio(const TagLib::AudioProperties& audio, const char16_t* codec,
                   IMetaDataContainer* metadata, IPropertyContainer* general)
{
    // TagLib's own lengths wrap for a file that claims too much.
    const double seconds = KnownSeconds(audio.lengthInMilliseconds() / 1000.0);
    // TagLib counts in kilobits per second, so 320 becomes 320000. Widening to 64 bits before
    // multiplying keeps a huge claim from overflowing; 3000000 gives 3000000000, which exceeds an
    // INT and is stored as 0.
    const INT bitRate = KnownCount(std::int64_t{audio.bitrate()} * 1000);
    general->SetInt(kDuration, WholeSeconds(seconds));
    general->SetDouble(kDurationPrecise, seconds);
    general->SetInt(kBitRate, bitRate);
    general->SetInt(kNumberOfAudioStreams, 1);
    general->SetInt(kNumberOfVideoStreams, 0);
    general->SetInt(kNumberOfImageStreams, 0);
    IPropertyContainer* stream = AppendStream(metadata);
    if (stream != nullptr)
    {
        stream->SetString(kStreamType, u"AUDIO");
        stream->SetString(kStreamFormat, codec);
        stream->SetInt(kStreamNumber, 0);
        stream->SetInt(kDuration, WholeSeconds(seconds));
        stream->SetDouble(kDurationPrecise, seconds);
        stream->SetInt(kBitRate, bitRate);
        stream->SetInt(kNumberOfChannels, audio.channels());
        stream->SetInt(kSamplingRate, audio.sampleRate());
        stream->Release();
    }
}
} // namespace

// Adds a stream record and returns it with a reference that the caller must release, or null on
// failure.
IPropertyContainer* AppendStream(IMetaDataContainer* metadata)
{
    // The count is taken before the insertion because it is then the index of the new last record:
    // with 2 streams present, the new one is fetched at index 2.
    INT count = 0;
    if (FAILED(metadata->GetStreamCount(&count)) || FAILED(metadata->InsertStream(-1)))
    {
        return nullptr;
    }
    IPropertyContainer* stream = nullptr;
    return SUCCEEDED(metadata->GetStream(count, &stream)) ? stream : nullptr;
}

namespace
{
// TagLib reports every file it cannot parse on standard error; a reader of
// whole libraries meets many, and the caller hears of each through its
// result.
class CQuietTagLib : public TagLib::DebugListener
{
public:
    void printMessage(const TagLib::String&) override {}
};
} // namespace

// Returns S_OK once media was described. On failure the general properties may already hold tags
// or other values, so a caller should go by the result and not by the container's content.
HRESULT ReadMedia(IStream* stream, IMetaDataContainer* metadata, const ReadOptions& options)
{
    static CQuietTagLib quiet;
    static std::once_flag once;
    // The listener is global to TagLib, so it is installed once even when several threads read at
    // the same time. The object is static because TagLib keeps the pointer after this call
    // returns.
    std::call_once(once, [] { TagLib::setDebugListener(&quiet); });
    IPropertyContainer* general = nullptr;
    if (stream == nullptr || metadata == nullptr || FAILED(metadata->GetGeneral(&general)))
    {
        return E_FAIL;
    }
    HRESULT hr = E_FAIL;
    // A matching signature is final: if the picture cannot be read, its failure is returned and
    // the audio and video readers are not tried.
    if (const PictureKind* picture = PictureOf(ReadHead(stream, 8)))
    {
        hr = ReadPicture(stream, *picture, metadata, general);
        general->Release();
        return hr;
    }
    // TagLib does not take ownership of this stream object. Declared before the file reference, it
    // is destroyed after it.
    CTagLibStream input(stream, StreamName(stream));
    TagLib::FileRef file(&input, true,
                         options.thorough ? TagLib::AudioProperties::Accurate
                                          : TagLib::AudioProperties::Fast);
    if (!file.isNull() && file.file()->isValid())
    {
        // Must run before ReadAv, which skips text properties, year and track number that already
        // exist; in the reverse order libavformat's values would be there first.
        ReadTags(file.file(), general);
        const TagLibKind kind = KindOf(file.file());
        const TagLib::AudioProperties* audio = file.audioProperties();
        // ReadAv fails here without having counted a stream, so falling through to DescribeAudio
        // does not record the same audio twice.
        if (kind.mayHoldVideo && SUCCEEDED(ReadAv(stream, metadata, general, options, true)))
        {
            hr = S_OK;
        }
        else if (audio != nullptr && audio->sampleRate() > 0) // tags without media read as none
        {
            general->SetString(kMimeType,
                               kind.mimeType != nullptr ? kind.mimeType : MimeTypeOf(file.file()));
            general->SetString(kContainerFormat,
                               kind.format != nullptr ? kind.format : FormatOf(file.file()));
            DescribeAudio(*file.audioProperties(),
                          kind.codec != nullptr ? kind.codec : CodecOf(file.file()), metadata,
                          general);
            hr = S_OK;
        }
    }
    else
    {
        // TagLib does not recognize the file, so libavformat supplies streams and tags alike and
        // its result is the final one.
        hr = ReadAv(stream, metadata, general, options, true);
    }
    general->Release();
    return hr;
}
} // namespace HalMetaData
