#pragma once

// HalMetaData, the in-house metadata framework, as its callers see it
// ("VDQ/HalMetadata" below the program folder). The caller owns the result
// objects: it hands the library containers that implement the interfaces
// below (a typed key/value store and a list of per-stream stores), and text
// comes back through a receiver. Files go in and out as IStreams; writing
// to a path replaces the file through a temporary copy.
//
// The slot order of every interface is the calling contract between the
// library and its callers.

#include "platform/base/time.h"
#include "platform/base/wintypes.h"
#include "platform/com/stream.h"

namespace HalMetaData
{
class IStringReceiver
{
public:
    [[nodiscard]] virtual HRESULT Receive(const WCHAR* text) = 0;

protected:
    ~IStringReceiver() = default;
};

class IBinaryReceiver
{
public:
    [[nodiscard]] virtual HRESULT Receive(const BYTE* bytes, UINT count) = 0;

protected:
    ~IBinaryReceiver() = default;
};

struct PropertyPair
{
    INT first;
    INT second;
};

class IPropertyContainer
{
public:
    [[nodiscard]] virtual HRESULT AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual BOOL HasProperty(const WCHAR* key) = 0;
    [[nodiscard]] virtual HRESULT GetString(const WCHAR* key, IStringReceiver* receiver) = 0;
    [[nodiscard]] virtual HRESULT GetBinary(const WCHAR* key, IBinaryReceiver* receiver) = 0;
    virtual INT GetInt(const WCHAR* key) = 0;
    virtual PropertyPair GetPair(const WCHAR* key) = 0;
    virtual BYTE GetBool(const WCHAR* key) = 0;
    virtual double GetDouble(const WCHAR* key) = 0;
    virtual FILETIME GetFileTime(const WCHAR* key) = 0;
    virtual INT64 GetInt64(const WCHAR* key) = 0;
    virtual BOOL SetString(const WCHAR* key, const WCHAR* value) = 0;
    virtual BOOL SetBinary(const WCHAR* key, const BYTE* bytes, UINT count) = 0;
    virtual BOOL SetInt(const WCHAR* key, INT value) = 0;
    virtual BOOL SetPair(const WCHAR* key, INT first, INT second) = 0;
    virtual BOOL SetBool(const WCHAR* key, BYTE value) = 0;
    virtual BOOL SetDouble(const WCHAR* key, double value) = 0;
    virtual BOOL SetFileTime(const WCHAR* key, FILETIME value) = 0;
    virtual BOOL SetInt64(const WCHAR* key, INT64 value) = 0;
    [[nodiscard]] virtual HRESULT RemoveProperty(const WCHAR* key) = 0;
    [[nodiscard]] virtual HRESULT Clear() = 0;
    virtual INT GetCount() = 0;
    [[nodiscard]] virtual HRESULT GetKeyAt(INT index, IStringReceiver* receiver) = 0;
    [[nodiscard]] virtual HRESULT GetValueTextAt(INT index, IStringReceiver* receiver) = 0;
    virtual ~IPropertyContainer() = default;
};

class IMetaDataContainer
{
public:
    [[nodiscard]] virtual HRESULT AddRef() = 0;
    virtual ULONG Release() = 0;
    [[nodiscard]] virtual HRESULT GetGeneral(IPropertyContainer** general) = 0;
    [[nodiscard]] virtual HRESULT GetStreamCount(INT* count) = 0;
    [[nodiscard]] virtual HRESULT GetStream(INT index, IPropertyContainer** stream) = 0;
    [[nodiscard]] virtual HRESULT InsertStream(INT index) = 0;
    [[nodiscard]] virtual HRESULT RemoveStream(INT index) = 0;
    [[nodiscard]] virtual HRESULT Clear() = 0;
    virtual ~IMetaDataContainer() = default;
};

// Reads fill the container (negative on failure); writes take the tags of
// the container's general properties (0 on success).
class IMetaDataHandler
{
public:
    [[nodiscard]] virtual HRESULT ReadMetaData(INT reserved, IStream* stream,
                                               IMetaDataContainer* metadata) = 0;
    [[nodiscard]] virtual HRESULT WriteMetaData(IStream* stream, IMetaDataContainer* metadata) = 0;
    [[nodiscard]] virtual HRESULT WriteMetaDataToFile(const WCHAR* path,
                                                      IMetaDataContainer* metadata) = 0;
    [[nodiscard]] virtual HRESULT SetOptions(IPropertyContainer* options) = 0;

protected:
    ~IMetaDataHandler() = default;
};

class IMimeTypeResult
{
public:
    virtual BOOL HasAnswer() = 0;
    virtual const WCHAR* GetMimeType(INT index) = 0;
    virtual void Delete(INT flags) = 0;

protected:
    ~IMimeTypeResult() = default;
};

class IMimeTypeDictionary
{
public:
    // Results are deleted by the caller through their Delete.
    virtual IMimeTypeResult* IdentifyStream(IStream* stream) = 0;
    virtual IMimeTypeResult* IdentifyExtension(const WCHAR* extension) = 0;

protected:
    ~IMimeTypeDictionary() = default;
};

// Property keys.
#define HAL_KEY(name) u"QYDS.MetaData." name
inline constexpr const WCHAR* kTitle = HAL_KEY("Title");
inline constexpr const WCHAR* kCreator = HAL_KEY("Creator");
inline constexpr const WCHAR* kAlbum = HAL_KEY("Album");
inline constexpr const WCHAR* kGenre = HAL_KEY("Genre");
inline constexpr const WCHAR* kProductionYear = HAL_KEY("ProductionYear");
inline constexpr const WCHAR* kTrackNumber = HAL_KEY("TrackNumber");
inline constexpr const WCHAR* kReleaseDate = HAL_KEY("ReleaseDate");
inline constexpr const WCHAR* kSubTitle = HAL_KEY("SubTitle");
inline constexpr const WCHAR* kDuration = HAL_KEY("Duration");
inline constexpr const WCHAR* kDurationPrecise = HAL_KEY("DurationPrecise");
inline constexpr const WCHAR* kBitRate = HAL_KEY("BitRate");
inline constexpr const WCHAR* kNumberOfVideoStreams = HAL_KEY("NumberOfVideoStreams");
inline constexpr const WCHAR* kNumberOfAudioStreams = HAL_KEY("NumberOfAudioStreams");
inline constexpr const WCHAR* kNumberOfImageStreams = HAL_KEY("NumberOfImageStreams");
inline constexpr const WCHAR* kContainerFormat = HAL_KEY("ContainerFormat");
inline constexpr const WCHAR* kMimeType = HAL_KEY("MimeType");
inline constexpr const WCHAR* kCameraModel = HAL_KEY("CameraModel");
inline constexpr const WCHAR* kCameraManufacturer = HAL_KEY("CameraManufacturer");
inline constexpr const WCHAR* kGPSLatitude = HAL_KEY("Exif.GPSLatitude");
inline constexpr const WCHAR* kGPSLatitudeRef = HAL_KEY("Exif.GPSLatitudeRef");
inline constexpr const WCHAR* kGPSLongitude = HAL_KEY("Exif.GPSLongitude");
inline constexpr const WCHAR* kGPSLongitudeRef = HAL_KEY("Exif.GPSLongitudeRef");
inline constexpr const WCHAR* kExifDateTime = HAL_KEY("Exif.DateTime");
inline constexpr const WCHAR* kExifDateTimeOriginal = HAL_KEY("Exif.DateTimeOriginal");
inline constexpr const WCHAR* kStreamType = HAL_KEY("StreamType");
inline constexpr const WCHAR* kStreamFormat = HAL_KEY("StreamFormat");
inline constexpr const WCHAR* kStreamNumber = HAL_KEY("StreamNumber");
inline constexpr const WCHAR* kResolution = HAL_KEY("Resolution");
inline constexpr const WCHAR* kFrameRate = HAL_KEY("FrameRate");
inline constexpr const WCHAR* kAspectRatio = HAL_KEY("AspectRatio");
inline constexpr const WCHAR* kNumberOfChannels = HAL_KEY("NumberOfChannels");
inline constexpr const WCHAR* kSamplingRate = HAL_KEY("SamplingRate");
inline constexpr const WCHAR* kColorDepth = HAL_KEY("ColorDepth");
// Cover pictures: a count per kind and numbered keys per picture.
inline constexpr const WCHAR* kCoverArtFrontCount = HAL_KEY("CoverArtFrontCount");
inline constexpr const WCHAR* kCoverArtFrontMimeType = HAL_KEY("CoverArtFrontMimeType.");
inline constexpr const WCHAR* kCoverArtFrontImage = HAL_KEY("CoverArtFrontImage.");
inline constexpr const WCHAR* kCoverArtOtherCount = HAL_KEY("CoverArtOtherCount");
inline constexpr const WCHAR* kCoverArtOtherMimeType = HAL_KEY("CoverArtOtherMimeType.");
inline constexpr const WCHAR* kCoverArtOtherImage = HAL_KEY("CoverArtOtherImage.");
#undef HAL_KEY

// Options (text "on").
inline constexpr const WCHAR* kFastExtraction = u"MDExtOpt.FastExtraction";
inline constexpr const WCHAR* kThoroughExtraction = u"MDExtOpt.ThoroughExtraction";
inline constexpr const WCHAR* kDisableID3v2Unsync = u"MDWrtOpt.DisableID3v2Unsync";
} // namespace HalMetaData

// Callers that link the library call these; callers that load it by name
// bind them through the types below.
extern "C" [[nodiscard]] HalMetaData::IMetaDataHandler* GetMetaDataHandler2();
extern "C" void ReleaseMetaDataHandler2(HalMetaData::IMetaDataHandler* handler);

using PFN_GetMetaDataHandler2 = HalMetaData::IMetaDataHandler* (*)();
using PFN_ReleaseMetaDataHandler2 = void (*)(HalMetaData::IMetaDataHandler* handler);
using PFN_GetMimeTypeDictionary = HalMetaData::IMimeTypeDictionary* (*)();
