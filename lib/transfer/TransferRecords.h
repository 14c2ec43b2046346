#pragma once

// The records that cross the transfer library's exported boundary and the
// job records it hands to the adapters through the thread manager. They
// keep the byte layout of the suite's 32-bit build (4-byte packing), which
// the asserts hold; strings are zero-terminated UTF-16 in 260-character
// fields.

#include "outside/Shuttlebay/ShuttlebayRecords.h"
#include "platform/base/wintypes.h"

#include <cstddef>
#include <cstdint>

constexpr int FERRYMIX_PATH = 260;

// The client's progress callback: user data, item (or group) id, code, two
// 32-bit values and a pointer-sized value widened to 64 bits.
using TransferProgressCallback = std::int64_t (*)(std::int64_t userData, std::int64_t id,
                                                  std::int32_t code, std::int32_t value1,
                                                  std::int32_t value2, std::int64_t value3);

// The library's own event: value 3 is the address of a signed 64-bit count
// of seconds left for the group.
constexpr std::int32_t FERRYMIX_EVENT_REMAINING_TIME = 0xFFF3;

enum TransferDirection : std::int32_t
{
    enumTransferDirection_PC2PC = 0,
    enumTransferDirection_PC2Phone = 1,
    enumTransferDirection_Phone2PC = 2,
    enumTransferDirection_Phone2Phone = 3,
    enumTransferDirection_None = 4,
    enumTransferDirection_TimelinePicture = 5,
    enumTransferDirection_TimelineAudio = 6,
    enumTransferDirection_TimelineVideo = 7,
    enumTransferDirection_Ringtone = 8,
    enumTransferDirection_TSY2iTunes = 9,
    enumTransferDirection_Device2iTunes = 10,
    enumTransferDirection_TSY2WMP = 11,
    enumTransferDirection_Device2WMP = 12,
    enumTransferDirection_PC2PCOperation4 = 13,
    enumTransferDirection_PC2PCOperation5 = 14,
    enumTransferDirection_Count = 15,
};

// Whether the kind's source lies on the phone.
constexpr bool IsPhoneSource(std::int32_t kind)
{
    return kind == enumTransferDirection_Phone2PC || kind == enumTransferDirection_Phone2Phone ||
           kind == enumTransferDirection_Device2iTunes || kind == enumTransferDirection_Device2WMP;
}

#pragma pack(push, 4)
struct TransferSessionInfo
{
    std::int32_t TranscodingFailtureStrategy;
    std::int32_t ResolutionWidth;
    std::int32_t ResolutionHeight;
    std::int32_t FPS;
    std::int32_t VideoBitRate;
    std::int32_t MaxSupportWidth;
    std::int32_t MaxSupportHeight;
    std::int32_t MaxSupportFPS;
    std::int32_t MaxSupportBitRate;
    std::int32_t MaxSupportAudioBitRate;
    std::int32_t MaxSupportAudioSampleRate;
    std::int32_t AspectRatio;
    std::int32_t AudioBitRate;
    std::int32_t AudioSampleRate;
    std::int32_t AudioChannels;
    std::int32_t AudioEncodeTypeAndMode;
    std::int64_t llThreadManager;
    std::int64_t llThreadManagerModule;
    std::int64_t llDeviceParameter;
    std::int32_t PhotoLongSideLimit;
    std::int32_t PhotoShortSideLimit;
    std::int32_t IsSupportH263LargeRes;
    WCHAR wszTempFolder[FERRYMIX_PATH];
    WCHAR VideoTranscodeingStrategy[FERRYMIX_PATH];
    WCHAR MusicTranscodeingStrategy[FERRYMIX_PATH];
    WCHAR PhotoTranscodeingStrategy[FERRYMIX_PATH];
    WCHAR wszTranscodePath[FERRYMIX_PATH];
    WCHAR wszDevicePath[FERRYMIX_PATH];
    WCHAR wszPCTransferPath[FERRYMIX_PATH];
    WCHAR wszWebAccessPath[FERRYMIX_PATH];
    WCHAR wszThumbnailBaseFolder[FERRYMIX_PATH];
    WCHAR wszMetadataBaseFolder[FERRYMIX_PATH];
    WCHAR ITunesAudioFormat[FERRYMIX_PATH];
    WCHAR ITunesVideoFormat[FERRYMIX_PATH];
    WCHAR WMPAudioFormat[FERRYMIX_PATH];
    WCHAR WMPVideoFormat[FERRYMIX_PATH];
};
static_assert(offsetof(TransferSessionInfo, llThreadManager) == 64 &&
              offsetof(TransferSessionInfo, PhotoLongSideLimit) == 88 &&
              offsetof(TransferSessionInfo, wszTempFolder) == 100 &&
              offsetof(TransferSessionInfo, wszTranscodePath) == 100 + 4 * 520 &&
              offsetof(TransferSessionInfo, wszMetadataBaseFolder) == 100 + 9 * 520 &&
              sizeof(TransferSessionInfo) == 100 + 14 * 520);

struct TransferItemDesc
{
    std::int32_t lDirection; // TransferDirection
    std::int32_t lTargetTag;
    std::int32_t lReserved1;
    std::int32_t lReplace;
    std::int32_t lClipValue1;
    std::int32_t lReserved2;
    std::int32_t lClipValue2;
    std::int32_t lReserved3;
    std::int64_t llSourceSize;
    WCHAR wszSrcFullPath[FERRYMIX_PATH];
    WCHAR wszSrcRootPath[FERRYMIX_PATH];
    WCHAR wszDesPath[FERRYMIX_PATH];
    WCHAR wszOriginalPath[FERRYMIX_PATH];
    WCHAR wszTargetExt[FERRYMIX_PATH];
};
static_assert(offsetof(TransferItemDesc, llSourceSize) == 32 &&
              offsetof(TransferItemDesc, wszSrcFullPath) == 40 &&
              offsetof(TransferItemDesc, wszTargetExt) == 40 + 4 * 520 &&
              sizeof(TransferItemDesc) == 40 + 5 * 520);

// The failure marker of a device job: what the device facade reports
// instead of copying.
enum DeviceJobMarker : std::int32_t
{
    enumDeviceJobMarker_Copy = 0,
    enumDeviceJobMarker_TranscodeFailed = 1,
    enumDeviceJobMarker_DRM = 2,
    enumDeviceJobMarker_DiskSpace = 3,
};

struct DeviceTransferJob
{
    std::int32_t lMarker;
    std::int32_t lDirection; // 2 PC to phone, 3 phone to PC, 4 phone to phone
    WCHAR wszSource[FERRYMIX_PATH];
    WCHAR wszTargetFolder[FERRYMIX_PATH];
    WCHAR wszTargetName[FERRYMIX_PATH];
};
static_assert(offsetof(DeviceTransferJob, wszSource) == 8 &&
              offsetof(DeviceTransferJob, wszTargetName) == 8 + 2 * 520 &&
              sizeof(DeviceTransferJob) == 8 + 3 * 520);
#pragma pack(pop)

// The speed export of the device facade.
using PFN_DeviceGetSpeed = ULONG (*)(std::int32_t direction, const void* device);
