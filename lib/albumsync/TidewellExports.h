#pragma once

// The album sync engine's exports, bound by name by the main program's
// media sync. A handle comes from NTidewell_Create and is destroyed with
// NTidewell_Destroy; every other function answers a result code (0 success,
// DAERR_TIDEWELL_ codes otherwise).

#include "lib/albumsync/TidewellRecords.h"
#include "platform/base/export.h"

CORVANA_EXPORT_NODISCARD HTidewell NTidewell_Create(const AlbumSyncInfo* info);
CORVANA_EXPORT_NODISCARD std::int32_t
NTidewell_SetCallback(HTidewell handle, AlbumSyncCallback callback, std::uintptr_t userData);
CORVANA_EXPORT_NODISCARD std::int32_t NTidewell_SetProperty(HTidewell handle, std::int32_t id,
                                                            const void* data);
CORVANA_EXPORT_NODISCARD std::int32_t NTidewell_GetProperty(HTidewell handle, std::int32_t id,
                                                            std::int32_t* value, void* out);
CORVANA_EXPORT_NODISCARD std::int32_t NTidewell_Prepare(HTidewell handle);
CORVANA_EXPORT_NODISCARD std::int32_t NTidewell_Start(HTidewell handle);
CORVANA_EXPORT_NODISCARD std::int32_t NTidewell_Cancel(HTidewell handle);
CORVANA_EXPORT void NTidewell_Destroy(HTidewell handle);
