#pragma once

// The records that cross between the metadata service, its callers and the
// file plug-ins, in their fixed layouts: natural alignment, fixed UTF-16
// text buffers (a length names the buffer's units, the terminator included),
// allocated and zero-filled by the caller.

#include "platform/base/wintypes.h"

#include <cstddef>

constexpr int MEDIA_RECORD_VERSION = 1101;

struct MetadataRecord
{
    INT mediaType; // 1 picture, 2 audio, 3 video, 0 unknown
    INT isDRM;
    INT version;
    INT fromCache;
    INT productYear;
    INT trackNumber;
    INT canEditing;
    INT hasTitle;
    INT duration;
    double durationPrecise;
    WCHAR title[260];
    WCHAR album[260];
    WCHAR genre[64];
    WCHAR artist[260];
    WCHAR albumArtist[260];
    WCHAR collectionID[64];
    WCHAR albumArtPath[260];
    WCHAR releaseDate[64];
    WCHAR description[260];
    WCHAR filePath[260];
    double latitude;
    WCHAR latitudeRef[4];
    double longitude;
    WCHAR longitudeRef[4];
};
static_assert(sizeof(MetadataRecord) == 4104);
static_assert(offsetof(MetadataRecord, title) == 48);
static_assert(offsetof(MetadataRecord, longitudeRef) == 4096);

struct GeneralStreamInfo
{
    INT version;
    WCHAR mimeType[64];
    WCHAR containerFormat[64];
    INT videoStreamCount;
    INT audioStreamCount;
    INT imageStreamCount;
    INT totalBitRate;
    INT duration;
    double durationPrecise;
};

struct VideoStreamInfo
{
    INT version;
    INT duration;
    double durationPrecise;
    double aspectRatio;
    INT bitRate;
    double frameRate;
    INT resolutionWidth;
    INT resolutionHeight;
    INT streamNumber;
    WCHAR streamFormat[64];
    WCHAR streamType[16];
};

struct AudioStreamInfo
{
    INT version;
    INT duration;
    double durationPrecise;
    INT numberOfChannels;
    INT sampleRate;
    INT bitRate;
    INT streamNumber;
    WCHAR streamFormat[64];
    WCHAR streamType[16];
};

struct ImageStreamInfo
{
    INT version;
    INT colorDepth;
    INT resolutionWidth;
    INT resolutionHeight;
    double latitude;
    WCHAR latitudeRef[4];
    double longitude;
    WCHAR longitudeRef[4];
    WCHAR CameraManufacturer[64];
    WCHAR CameraModel[64];
    double DateTime; // OLE automation dates
    double DateTimeOriginal;
    INT streamNumber;
    WCHAR streamFormat[64];
    WCHAR streamType[16];
};

constexpr int kMaxStreamRecords = 6;

struct StreamInfoRecord
{
    MetadataRecord metadata;
    GeneralStreamInfo general;
    VideoStreamInfo video[kMaxStreamRecords];
    AudioStreamInfo audio[kMaxStreamRecords];
    ImageStreamInfo image;
};

// Where a file lies when it is not a plain file of the PC; null means one.
struct DeviceFileContext
{
    INT kind; // 0 a PC file; 1 a device file also read by the device reader
    INT reserved;
    INT values[4];
    WCHAR text1[260];
    WCHAR text2[260];
};

// The block every plug-in call starts with.
struct PluginFileRequest
{
    DWORD size; // always sizeof(PluginFileRequest)
    INT kind;
    WCHAR path[260];
    WCHAR text1[260];
    WCHAR text2[260];
    INT values[4];
    WCHAR reserved[260];
};
static_assert(sizeof(PluginFileRequest) == 2104);
static_assert(offsetof(PluginFileRequest, values) == 1568);

// What NCardsift_GetStat fills: the size and the last-write time.
struct PluginFileStat
{
    UINT64 size;
    UINT64 reserved1;
    UINT64 lastWriteTime; // a FILETIME's 64 bits
    BYTE reserved2[544];
};
static_assert(sizeof(PluginFileStat) == 568);
static_assert(offsetof(PluginFileStat, lastWriteTime) == 16);
