/*
 * Declares the flat interface through which callers reach drives, files and copy sessions, using
 * opaque handles instead of classes. Device calls take the handle from NMass_Create, and file
 * calls take the one from NMass_CreateFileSysHandle. Streams and scans are opened through a
 * file-system handle, and each has its own closing call. Status results are marked nodiscard, and
 * data comes back through out pointers that should be read only after success.
 */
#pragma once

// The mass-storage library's exports, linked at load time by the device
// facade. Drive roots are "E:\" (see platform/device/identity.h); other
// paths are drive paths of a phone's volume or the PC's own paths.

#include "lib/device/DeviceTypes.h"
#include "platform/base/export.h"

// Devices and drives.
CORVANA_EXPORT void* NMass_Create();
// Call once for each handle from NMass_Create; the handle is not usable afterwards.
CORVANA_EXPORT void NMass_Destroy(void* instance);
// userData comes along with the callback, so whatever it points to should outlive the
// registration.
CORVANA_EXPORT_NODISCARD DeviceResult NMass_SetCallback(void* instance, DeviceCallback callback,
                                                        void* userData);
// reserved has no effect on the result.
CORVANA_EXPORT_NODISCARD DeviceResult NMass_GetNum(void* instance, std::int32_t reserved,
                                                   std::int32_t* count);
CORVANA_EXPORT_NODISCARD DeviceResult NMass_GetDeviceByIndex(void* instance, std::int32_t index,
                                                             DeviceInfo* out);
// deviceId and flags are accepted but change nothing; DA_S_OK means only that the instance is
// live.
CORVANA_EXPORT_NODISCARD DeviceResult NMass_SetCurrent(void* instance, const WCHAR* deviceId,
                                                       std::int32_t flags);
CORVANA_EXPORT_NODISCARD DeviceResult NMass_GetNumOfDrive(void* instance, const WCHAR* root,
                                                          std::int32_t* count);
// index and flags do not affect the choice of drive; root does.
CORVANA_EXPORT_NODISCARD DeviceResult NMass_GetDriveByIndex(void* instance, const WCHAR* root,
                                                            std::int32_t index, DriveInfo* out,
                                                            std::int32_t flags);
// A null root gives DA_E_HANDLE, the same code as a stale instance.
CORVANA_EXPORT_NODISCARD DeviceResult NMass_GetDriveFreeSpace(void* instance, const WCHAR* deviceId,
                                                              const WCHAR* root,
                                                              std::int64_t* freeBytes,
                                                              std::int64_t* totalBytes);
// Answers 1 or 0 rather than DA_S_OK or an error, so test for 1.
CORVANA_EXPORT_NODISCARD DeviceResult NMass_IsReady(void* instance, const WCHAR* root);
// 0 once the drive's device is gone; the forced removal's failure when it could not be removed.
CORVANA_EXPORT_NODISCARD DeviceResult NMass_EjectDrive(void* instance, const WCHAR* deviceId,
                                                       const WCHAR* root, std::int32_t flags);

// The file system.
CORVANA_EXPORT void* NMass_CreateFileSysHandle();
// Close streams and scans before this, as closing them takes a live fs handle.
CORVANA_EXPORT void NMass_DestroyFileSysHandle(void* fs);
CORVANA_EXPORT_NODISCARD DeviceResult NMass_CreateFolder(void* fs, const WCHAR* parent,
                                                         const WCHAR* name);
CORVANA_EXPORT_NODISCARD DeviceResult NMass_RenameFolder(void* fs, const WCHAR* path,
                                                         const WCHAR* newName);
CORVANA_EXPORT_NODISCARD DeviceResult NMass_DeleteFolder(void* fs, const WCHAR* path);
CORVANA_EXPORT_NODISCARD DeviceResult NMass_CreateFile(void* fs, const WCHAR* parent,
                                                       const WCHAR* name);
CORVANA_EXPORT_NODISCARD DeviceResult NMass_RenameFile(void* fs, const WCHAR* path,
                                                       const WCHAR* newName);
CORVANA_EXPORT_NODISCARD DeviceResult NMass_DeleteFile(void* fs, const WCHAR* path);
CORVANA_EXPORT_NODISCARD DeviceResult NMass_CopyFile(void* fs, const WCHAR* source,
                                                     const WCHAR* target, std::int32_t direction);
// On a failed open *stream is INVALID_HANDLE_VALUE. After a bad argument it is left as it was, so
// go by the result.
CORVANA_EXPORT_NODISCARD DeviceResult NMass_StreamCreate(void* fs, const WCHAR* path,
                                                         std::int32_t access, std::int32_t creation,
                                                         HANDLE* stream);
// Required for each stream opened with success, since this is what releases its descriptor. The
// spelling is part of the exported name.
CORVANA_EXPORT_NODISCARD DeviceResult NMass_StreamDestory(void* fs, HANDLE stream);
CORVANA_EXPORT_NODISCARD DeviceResult NMass_Read(void* fs, HANDLE stream, void* buffer,
                                                 std::int32_t size, std::int32_t* count);
CORVANA_EXPORT_NODISCARD DeviceResult NMass_Write(void* fs, HANDLE stream, const void* buffer,
                                                  std::int32_t size, std::int32_t* count);
CORVANA_EXPORT_NODISCARD DeviceResult NMass_Seek(void* fs, HANDLE stream, LONG low, LONG high,
                                                 std::int32_t origin, std::int64_t* position);
// A folder that cannot be scanned gives DA_E_HANDLE and a null *scan.
CORVANA_EXPORT_NODISCARD DeviceResult NMass_StartScan(void* fs, const WCHAR* folder,
                                                      std::int32_t option, std::int32_t scanType,
                                                      void** scan);
CORVANA_EXPORT_NODISCARD DeviceResult NMass_ScanNext(void* fs, void* scan, DeviceFileInfo* out);
// The scan handle is spent after this call, whatever the result.
CORVANA_EXPORT_NODISCARD DeviceResult NMass_EndScan(void* fs, void* scan);
CORVANA_EXPORT_NODISCARD DeviceResult NMass_GetFileById(void* fs, const WCHAR* id,
                                                        DeviceFileInfo* out);
// scanType and option stand in the opposite order to NMass_StartScan.
CORVANA_EXPORT_NODISCARD DeviceResult NMass_SearchObject(void* fs, const WCHAR* folder,
                                                         const WCHAR* name, std::int32_t scanType,
                                                         std::int32_t option, DeviceFileInfo* out);
// DA_S_OK means idle and DA_E_BUSY means busy.
CORVANA_EXPORT_NODISCARD DeviceResult NMass_IsBusy(void* fs);

// Thread-adapter sessions of the outside thread manager.
CORVANA_EXPORT void* NMass_CreateSession(void* fs, DeviceCallback callback, void* userData);
// Nonzero when the item's copy failed; outcomes also reach the callback.
CORVANA_EXPORT BYTE NMass_RunThread(void* session, const TransferItemHead* item);
CORVANA_EXPORT_NODISCARD DeviceResult NMass_CancelSession(void* session);
// Takes the handle from NMass_CreateSession, not the fs handle.
CORVANA_EXPORT void NMass_DestroySession(void* session);
// Returns the value itself, with no status beside it; 0 also stands for a failed query.
CORVANA_EXPORT ULONG NMass_GetSpeed(std::int32_t direction);
