#pragma once

// What a media sync hands the album sync engine for its transfers: the
// transfer library's module, the thread manager ("Loomwork.dll", loaded
// once per run) and the transfer settings block filled from the phone
// model's transcoding targets and limits, the adapter libraries and the
// program's folders.

#include "lib/transfer/TransferRecords.h"
#include "platform/module/library.h"

#include <cstddef>
#include <cstdint>

// The block's layout is what the album sync engine and the transfer
// library read; handles are pointer-sized values in 64-bit fields.
static_assert(offsetof(TransferSessionInfo, llThreadManager) == 64);
static_assert(offsetof(TransferSessionInfo, llThreadManagerModule) == 72);
static_assert(offsetof(TransferSessionInfo, llDeviceParameter) == 80);
static_assert(offsetof(TransferSessionInfo, PhotoLongSideLimit) == 88);
static_assert(offsetof(TransferSessionInfo, IsSupportH263LargeRes) == 96);
static_assert(offsetof(TransferSessionInfo, wszTempFolder) == 100);
static_assert(offsetof(TransferSessionInfo, VideoTranscodeingStrategy) == 620);
static_assert(offsetof(TransferSessionInfo, wszTranscodePath) == 2180);
static_assert(offsetof(TransferSessionInfo, wszThumbnailBaseFolder) == 4260);
static_assert(offsetof(TransferSessionInfo, WMPVideoFormat) == 6860);
static_assert(sizeof(void*) <= sizeof(std::int64_t));

class CTransferMgt
{
public:
    // "Ferrymix.dll" from the program folder, kept loaded until the program
    // ends; null when it cannot be loaded. The caller frees it as usual.
    static HMODULE LoadTransferLibrary();
    // Fills the block; false (the block as it was left) without the
    // application and device settings, or when a path does not fit.
    [[nodiscard]] static bool FillTransferInfo(TransferSessionInfo* info, INT32 photoWidth,
                                               INT32 photoHeight);
};

// The thread manager of the run.
struct LoomworkBinding
{
    HMODULE hModule = nullptr;
    std::int64_t llHandle = 0;
};
// Made and loaded on first use; null (tried again next time) when the
// library cannot be loaded.
LoomworkBinding* GetLoomwork();
// The binding when one was made and loaded; never makes it.
LoomworkBinding* ExistingLoomwork();
// Destroys the thread manager and frees its library (at shutdown).
void UnloadLoomwork(LoomworkBinding* binding);
