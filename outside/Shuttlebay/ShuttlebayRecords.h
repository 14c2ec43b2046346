#pragma once

// The records and codes of the PC-transfer plug-in Shuttlebay that its
// callers share. The job record keeps the byte layout of the suite's 32-bit
// build.

#include "platform/base/wintypes.h"

#include <cstddef>
#include <cstdint>

#pragma pack(push, 4)
// What the PC-transfer plug-in runs.
enum PCTransferOperation : std::int32_t
{
    enumPCTransferOperation_Copy = 0,
    enumPCTransferOperation_DRM = 1,
    enumPCTransferOperation_TranscodeFailed = 2,
    enumPCTransferOperation_LibraryCopy = 3,
    enumPCTransferOperation_Kind13 = 4,
    enumPCTransferOperation_Kind14 = 5,
};

struct PCTransferJob
{
    std::int32_t lOperation;
    std::int32_t lTargetTag;
    std::int32_t lReserved;
    WCHAR wszSource[260];
    WCHAR wszTargetFolder[260];
    WCHAR wszTargetName[260]; // empty: the source's own name
};
static_assert(offsetof(PCTransferJob, wszSource) == 0x00C &&
              offsetof(PCTransferJob, wszTargetFolder) == 0x214 &&
              offsetof(PCTransferJob, wszTargetName) == 0x41C && sizeof(PCTransferJob) == 1572);

#pragma pack(pop)

// Events: progress (the 64-bit value is the percent), done, cancelled,
// failed. The record of each is a ShuttlebayReport, valid during the call.
constexpr std::int32_t PCTRANSFER_PROGRESS = 0x328A;
constexpr std::int32_t PCTRANSFER_DONE = 0x328B;
constexpr std::int32_t PCTRANSFER_CANCELLED = 0x328C;
constexpr std::int32_t PCTRANSFER_FAILED = 0x328D;

// The transfer library hands it to its clients unchanged, which read the
// failure from the second word and the paths at 8 and 528.
struct ShuttlebayReport
{
    std::int32_t lPercent;
    std::int32_t lError; // 0, or the Windows error of a failure
    WCHAR wszSource[260];
    WCHAR wszTarget[260];
};
static_assert(offsetof(ShuttlebayReport, lError) == 4 &&
              offsetof(ShuttlebayReport, wszSource) == 8 &&
              offsetof(ShuttlebayReport, wszTarget) == 528);

using ShuttlebayCallback = std::int64_t (*)(std::uintptr_t userData, std::int32_t code,
                                            std::int64_t value, std::int64_t report);

// Its speed export, as callers bind it: bytes per second of the last copy
// of the mode (0 a source on a fixed disk, 1 any other), 0 before one.
using PFN_PCTransferGetSpeed = ULONG (*)(std::int32_t mode, const void* parameter);
