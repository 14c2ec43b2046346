#pragma once

// The records and codes of the web-access plug-in Skyporter that its
// callers share, in the byte layout of the suite's 32-bit build.

#include "platform/base/wintypes.h"

#include <cstddef>
#include <cstdint>

#pragma pack(push, 4)
// One upload: the local file is sent as the body of an HTTP POST to the URL.
struct WebUploadRequest
{
    std::int32_t lKind;
    std::int32_t lReserved;
    WCHAR szEntryId[70];
    WCHAR szLocal[388];
    WCHAR szSiteId[64];
    WCHAR szUrl[520];
    std::uint8_t reserved[36];
};
static_assert(offsetof(WebUploadRequest, szLocal) == 148 &&
              offsetof(WebUploadRequest, szSiteId) == 924 &&
              offsetof(WebUploadRequest, szUrl) == 1052 && sizeof(WebUploadRequest) == 2128);

// The record of every event: the upload's file, bytes sent and to send,
// and at its end the HTTP status (0 when none came) and the outcome.
struct WebUploadProgress
{
    WCHAR szLocal[210];
    std::uint32_t ulDone;
    std::uint32_t ulTotal;
    std::int32_t lHttpStatus;
    std::int32_t lResult; // 0 uploaded, 1 failed, 2 cancelled
};
static_assert(offsetof(WebUploadProgress, ulDone) == 420 &&
              offsetof(WebUploadProgress, ulTotal) == 424 && sizeof(WebUploadProgress) == 436);
#pragma pack(pop)

// Events: the upload started, it is over (whatever its outcome), progress.
constexpr std::int32_t WEB_EVENT_STARTED = 0x20000003;
constexpr std::int32_t WEB_EVENT_ENDED = 0x20000004;
constexpr std::int32_t WEB_EVENT_PROGRESS = 0x20000005;

using SkyporterCallback = std::int64_t (*)(std::uintptr_t userData, std::int32_t code,
                                           std::int64_t value, std::int64_t record);
// Bytes per second of the last upload to the site number; 0 before one.
using PFN_SkyporterGetSpeed = ULONG (*)(std::int32_t site, const void* parameter);
