/*
 * Declares a flat function interface in which objects cross the library border as untyped
 * pointers. A caller gets a manager from NMetadata_Create, passes it to the other NMetadata_ calls
 * and ends with NMetadata_Destroy; a session runs likewise from CreateSession to DestroySession.
 * Both handles are void*, so the compiler does not notice when one is passed for the other.
 */
#pragma once

// The exports of the metadata service Tagwell, as callers bind them by name:
// the NMetadata_ functions on a manager handle and the thread-adapter
// functions of a session. A null handle gives each call's own answer.

#include "lib/metadata/MetadataRecords.h"
#include "platform/base/export.h"
#include "platform/base/time.h"

CORVANA_EXPORT [[nodiscard]] void* NMetadata_Create(const WCHAR* baseFolder);
CORVANA_EXPORT void NMetadata_Destroy(void* handle);
// The file size comes in two 32-bit halves, as one DWORD ends just below 4 GiB: 5 GiB is sizeHigh
// 1 and sizeLow 1073741824.
CORVANA_EXPORT [[nodiscard]] HRESULT
NMetadata_GetMetadata(void* handle, const DeviceFileContext* context, const WCHAR* path, DATE time,
                      DWORD sizeLow, DWORD sizeHigh, MetadataRecord* record);
// The arrays run in parallel, with entry i of each belonging to the same file.
CORVANA_EXPORT [[nodiscard]] HRESULT
NMetadata_GetMetadatas(void* handle, const DeviceFileContext* context, const WCHAR* const* paths,
                       const DATE* times, const DWORD* sizes, INT count, INT maxExtractions,
                       MetadataRecord* records, INT* done);
// Unlike NMetadata_GetMetadatas, this has neither a limit on extractions nor a count to return.
CORVANA_EXPORT [[nodiscard]] HRESULT
NMetadata_GetMetadatasFromCache(void* handle, const DeviceFileContext* context,
                                const WCHAR* const* paths, const DATE* times, const DWORD* sizes,
                                INT count, MetadataRecord* records);
CORVANA_EXPORT [[nodiscard]] HRESULT
NMetadata_GetStreamInfo(void* handle, const DeviceFileContext* context, const WCHAR* path,
                        DATE time, DWORD sizeLow, DWORD sizeHigh, StreamInfoRecord* record);
CORVANA_EXPORT [[nodiscard]] BOOL NMetadata_IsDRM(void* handle, const DeviceFileContext* context,
                                                  const WCHAR* path, DATE time, DWORD sizeLow,
                                                  DWORD sizeHigh);
// The path comes last here, after the time and size, unlike in NMetadata_IsDRM.
CORVANA_EXPORT [[nodiscard]] BOOL NMetadata_IsHasTitle(void* handle,
                                                       const DeviceFileContext* context, DATE time,
                                                       DWORD sizeLow, DWORD sizeHigh,
                                                       const WCHAR* path);
// The value itself is returned, with no HRESULT beside it, so a caller has no separate error code
// to look at.
CORVANA_EXPORT [[nodiscard]] double
NMetadata_GetDuration(void* handle, const DeviceFileContext* context, const WCHAR* path);
CORVANA_EXPORT [[nodiscard]] UINT64
NMetadata_GetFileSize(void* handle, const DeviceFileContext* context, const WCHAR* path);
CORVANA_EXPORT [[nodiscard]] HRESULT NMetadata_GetGenreList(void* handle, WCHAR* buffer, INT size);
CORVANA_EXPORT [[nodiscard]] HRESULT NMetadata_GetAlbumArt(void* handle, INT unused,
                                                           const WCHAR* path);
// Record and options are not const, so a caller should not count on them being unchanged
// afterwards.
CORVANA_EXPORT [[nodiscard]] HRESULT
NMetadata_EditMetadata(void* handle, const DeviceFileContext* context, const WCHAR* path,
                       MetadataRecord* record, EditOptions* options);
CORVANA_EXPORT [[nodiscard]] HRESULT NMetadata_GetCDMetadata(void* handle, const WCHAR* driveNames,
                                                             WCHAR* xmlPath, INT unused);
CORVANA_EXPORT [[nodiscard]] HRESULT NMetadata_GetFileMetadata(void* handle, const WCHAR* path,
                                                               const WCHAR* name, WCHAR* buffer,
                                                               INT size);
// userData is 32 bits wide, so it can carry an index or id but not a 64-bit pointer.
CORVANA_EXPORT [[nodiscard]] void* CreateSession(const WCHAR* baseFolder,
                                                 ThreadAdapterCallback callback, DWORD userData);
CORVANA_EXPORT void DestroySession(void* session);
CORVANA_EXPORT [[nodiscard]] BOOL RunThread(void* session, const MetadataTaskItem* item);
CORVANA_EXPORT [[nodiscard]] BOOL CancelSession(void* session);
