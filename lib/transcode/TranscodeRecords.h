#pragma once

// The records and codes of the transcoding adapter Mixqueue that cross
// libraries: the job the transfer items queue through the thread manager and
// the report that comes back with every callback. Both keep the byte layout
// of the suite's 32-bit build (4-byte packing), which the asserts hold.

#include "platform/base/wintypes.h"

#include <cstddef>
#include <cstdint>

enum TranscodeSourceKind : std::int32_t
{
    enumTranscodeSourceKind_Picture = 1,
    enumTranscodeSourceKind_Audio = 2,
    enumTranscodeSourceKind_Video = 3,
    enumTranscodeSourceKind_Unconfigured = 4,
    enumTranscodeSourceKind_PictureTimeline = 5,
    enumTranscodeSourceKind_AudioTimeline = 6,
    enumTranscodeSourceKind_VideoTimeline = 7,
};

enum TranscodeTargetFormat : std::int32_t
{
    enumTranscodeTargetFormat_AVC = 1,
    enumTranscodeTargetFormat_MP3 = 2,
    enumTranscodeTargetFormat_WMV = 4,
    enumTranscodeTargetFormat_H263 = 6,
    enumTranscodeTargetFormat_JPEG = 9,
    enumTranscodeTargetFormat_BMP = 10,
    enumTranscodeTargetFormat_WMA = 12,
    enumTranscodeTargetFormat_WAVE = 13,
    enumTranscodeTargetFormat_PNG = 14,
};

enum TranscodeAudioCodec : std::int32_t
{
    enumTranscodeAudioCodec_AacLow = 1,
    enumTranscodeAudioCodec_AacHigh = 2,
    enumTranscodeAudioCodec_Wma = 3,
    enumTranscodeAudioCodec_AmrNarrow = 4,
    enumTranscodeAudioCodec_Mp3 = 5,
};

#pragma pack(push, 4)
struct TranscodeJob
{
    std::int32_t lSourceKind;
    std::int32_t lTargetFormat;
    double dDuration;
    std::int64_t llSourceSize;
    std::int32_t lReserved1;
    std::int32_t lMaxLongSide;
    std::int32_t lMaxShortSide;
    std::int32_t lChannels;
    std::int32_t lSampleRate;
    std::int32_t lAudioBitRate;
    std::int32_t lBitsPerSample;
    std::int32_t lAudioCodec;
    WCHAR wszAudioCodecName[8];
    WCHAR wszAudioCodecProfile[8];
    std::uint8_t reserved2[8];
    std::int32_t lVideoBitRate;
    double dFrameRate;
    std::int32_t lWidth;
    std::int32_t lHeight;
    std::int32_t lClipValue1;
    std::int32_t lClipValue2;
    std::int32_t lLargeFrame;
    WCHAR wszSourcePath[260];
    WCHAR wszTargetFolder[260];
    WCHAR wszTargetFileName[260];
};
static_assert(
    offsetof(TranscodeJob, dDuration) == 8 && offsetof(TranscodeJob, llSourceSize) == 16 &&
    offsetof(TranscodeJob, lChannels) == 36 && offsetof(TranscodeJob, lAudioCodec) == 52 &&
    offsetof(TranscodeJob, wszAudioCodecName) == 56 &&
    offsetof(TranscodeJob, wszAudioCodecProfile) == 72 &&
    offsetof(TranscodeJob, lVideoBitRate) == 96 && offsetof(TranscodeJob, dFrameRate) == 100 &&
    offsetof(TranscodeJob, lWidth) == 108 && offsetof(TranscodeJob, lClipValue1) == 116 &&
    offsetof(TranscodeJob, lLargeFrame) == 124 && offsetof(TranscodeJob, wszSourcePath) == 128 &&
    offsetof(TranscodeJob, wszTargetFolder) == 648 &&
    offsetof(TranscodeJob, wszTargetFileName) == 1168 && sizeof(TranscodeJob) == 1688);

struct TranscodeReport
{
    std::int32_t lStatus;
    std::int32_t lError;
    std::int32_t lPercent;
    WCHAR wszSourcePath[260];
};
static_assert(offsetof(TranscodeReport, wszSourcePath) == 12 && sizeof(TranscodeReport) == 532);
#pragma pack(pop)

// Callback codes.
constexpr std::int32_t TRANSCODE_PROGRESS = 12899;
constexpr std::int32_t TRANSCODE_FINISHED = 12901;
constexpr std::int32_t TRANSCODE_ABORTED = 12902;
constexpr std::int32_t TRANSCODE_FAILED = 12903;

// The report's status is this plus the engine's last job state.
constexpr std::int32_t TRANSCODE_STATUS_BASE = 12898;
// The report's error is this plus the engine's error report, or one of the
// adapter's own codes.
constexpr std::int32_t TRANSCODE_ERROR_BASE = 12908;
constexpr std::int32_t TRANSCODE_E_ARGUMENT = 2;
constexpr std::int32_t TRANSCODE_E_START = 12909;
constexpr std::int32_t TRANSCODE_E_SOURCE = 12910;
constexpr std::int32_t TRANSCODE_E_CANCELLED = 12912;
constexpr std::int32_t TRANSCODE_E_TARGET_FOLDER = 12918;
constexpr std::int32_t TRANSCODE_E_DISK_SPACE = 12922;
constexpr std::int32_t TRANSCODE_E_ENGINE = 12924;

// The speed kinds of GetSpeed.
constexpr std::int32_t TRANSCODE_SPEED_AUDIO = 1;
constexpr std::int32_t TRANSCODE_SPEED_VIDEO = 2;

// The two exports the transfer items bind by name; a missing one means no
// estimate.
using PFN_MixqueueGetSpeed = ULONG (*)(std::int32_t kind, const void* parameter);
using PFN_MixqueueGetAdjustedBitrate = BOOL (*)(const TranscodeJob* job, std::int32_t* audioBitRate,
                                                std::int32_t* videoBitRate);
