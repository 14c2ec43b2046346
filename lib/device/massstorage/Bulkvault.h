#pragma once

// The mass-storage library's exports, linked at load time by the device
// facade. Drive roots are "E:\" (see platform/device/identity.h); other
// paths are drive paths of a phone's volume or the PC's own paths.

#include "lib/device/DeviceTypes.h"
#include "platform/base/export.h"

// Devices and drives.
CORVANA_EXPORT void* NMass_Create();
CORVANA_EXPORT void NMass_Destroy(void* instance);
[[nodiscard]] CORVANA_EXPORT DeviceResult NMass_SetCallback(void* instance, DeviceCallback callback,
                                                            void* userData);
[[nodiscard]] CORVANA_EXPORT DeviceResult NMass_GetNum(void* instance, std::int32_t reserved,
                                                       std::int32_t* count);
[[nodiscard]] CORVANA_EXPORT DeviceResult NMass_GetDeviceByIndex(void* instance, std::int32_t index,
                                                                 DeviceInfo* out);
[[nodiscard]] CORVANA_EXPORT DeviceResult NMass_SetCurrent(void* instance, const WCHAR* deviceId,
                                                           std::int32_t flags);
[[nodiscard]] CORVANA_EXPORT DeviceResult NMass_GetNumOfDrive(void* instance, const WCHAR* root,
                                                              std::int32_t* count);
[[nodiscard]] CORVANA_EXPORT DeviceResult NMass_GetDriveByIndex(void* instance, const WCHAR* root,
                                                                std::int32_t index, DriveInfo* out,
                                                                std::int32_t flags);
[[nodiscard]] CORVANA_EXPORT DeviceResult NMass_GetDriveFreeSpace(void* instance,
                                                                  const WCHAR* deviceId,
                                                                  const WCHAR* root,
                                                                  std::int64_t* freeBytes,
                                                                  std::int64_t* totalBytes);
[[nodiscard]] CORVANA_EXPORT DeviceResult NMass_IsReady(void* instance, const WCHAR* root);
// 0 once the drive's device is gone; the forced removal's failure when it could not be removed.
[[nodiscard]] CORVANA_EXPORT DeviceResult NMass_EjectDrive(void* instance, const WCHAR* deviceId,
                                                           const WCHAR* root, std::int32_t flags);

// The file system.
CORVANA_EXPORT void* NMass_CreateFileSysHandle();
CORVANA_EXPORT void NMass_DestroyFileSysHandle(void* fs);
[[nodiscard]] CORVANA_EXPORT DeviceResult NMass_CreateFolder(void* fs, const WCHAR* parent,
                                                             const WCHAR* name);
[[nodiscard]] CORVANA_EXPORT DeviceResult NMass_RenameFolder(void* fs, const WCHAR* path,
                                                             const WCHAR* newName);
[[nodiscard]] CORVANA_EXPORT DeviceResult NMass_DeleteFolder(void* fs, const WCHAR* path);
[[nodiscard]] CORVANA_EXPORT DeviceResult NMass_CreateFile(void* fs, const WCHAR* parent,
                                                           const WCHAR* name);
[[nodiscard]] CORVANA_EXPORT DeviceResult NMass_RenameFile(void* fs, const WCHAR* path,
                                                           const WCHAR* newName);
[[nodiscard]] CORVANA_EXPORT DeviceResult NMass_DeleteFile(void* fs, const WCHAR* path);
[[nodiscard]] CORVANA_EXPORT DeviceResult NMass_CopyFile(void* fs, const WCHAR* source,
                                                         const WCHAR* target,
                                                         std::int32_t direction);
[[nodiscard]] CORVANA_EXPORT DeviceResult NMass_StreamCreate(void* fs, const WCHAR* path,
                                                             std::int32_t access,
                                                             std::int32_t creation, HANDLE* stream);
[[nodiscard]] CORVANA_EXPORT DeviceResult NMass_StreamDestory(void* fs, HANDLE stream);
[[nodiscard]] CORVANA_EXPORT DeviceResult NMass_Read(void* fs, HANDLE stream, void* buffer,
                                                     std::int32_t size, std::int32_t* count);
[[nodiscard]] CORVANA_EXPORT DeviceResult NMass_Write(void* fs, HANDLE stream, const void* buffer,
                                                      std::int32_t size, std::int32_t* count);
[[nodiscard]] CORVANA_EXPORT DeviceResult NMass_Seek(void* fs, HANDLE stream, LONG low, LONG high,
                                                     std::int32_t origin, std::int64_t* position);
[[nodiscard]] CORVANA_EXPORT DeviceResult NMass_StartScan(void* fs, const WCHAR* folder,
                                                          std::int32_t option,
                                                          std::int32_t scanType, void** scan);
[[nodiscard]] CORVANA_EXPORT DeviceResult NMass_ScanNext(void* fs, void* scan, DeviceFileInfo* out);
[[nodiscard]] CORVANA_EXPORT DeviceResult NMass_EndScan(void* fs, void* scan);
[[nodiscard]] CORVANA_EXPORT DeviceResult NMass_GetFileById(void* fs, const WCHAR* id,
                                                            DeviceFileInfo* out);
[[nodiscard]] CORVANA_EXPORT DeviceResult NMass_SearchObject(void* fs, const WCHAR* folder,
                                                             const WCHAR* name,
                                                             std::int32_t scanType,
                                                             std::int32_t option,
                                                             DeviceFileInfo* out);
[[nodiscard]] CORVANA_EXPORT DeviceResult NMass_IsBusy(void* fs);

// Thread-adapter sessions of the outside thread manager.
CORVANA_EXPORT void* NMass_CreateSession(void* fs, DeviceCallback callback, void* userData);
// Nonzero when the item's copy failed; outcomes also reach the callback.
CORVANA_EXPORT BYTE NMass_RunThread(void* session, const TransferItemHead* item);
[[nodiscard]] CORVANA_EXPORT DeviceResult NMass_CancelSession(void* session);
CORVANA_EXPORT void NMass_DestroySession(void* session);
CORVANA_EXPORT ULONG NMass_GetSpeed(std::int32_t direction);
