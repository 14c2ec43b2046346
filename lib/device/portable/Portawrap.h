#pragma once

// The portable-device library's exports, linked at load time by the device
// facade. Objects are named by their persistent unique ids (PUIDs); every
// string is UTF-16, NUL-terminated, 260 characters unless said otherwise.
// Handles are entries of a process-wide table of 1024 that are never
// reused, so a destroyed handle stays invalid.

#include "lib/device/DeviceTypes.h"
#include "platform/base/export.h"

using WpdHandle = void*;

// Instance and devices.
CORVANA_EXPORT WpdHandle NWPD_Create(std::int32_t* code);
CORVANA_EXPORT void NWPD_Destroy(WpdHandle handle);
CORVANA_EXPORT DeviceResult NWPD_SetCallback(WpdHandle handle, DeviceCallback callback,
                                             void* userData);
CORVANA_EXPORT DeviceResult NWPD_SetProperty(WpdHandle handle, const WCHAR* ignored,
                                             std::int32_t id, const WCHAR* value);
CORVANA_EXPORT DeviceResult NWPD_GetProperty(WpdHandle handle);
CORVANA_EXPORT DeviceResult NWPD_GetNum(WpdHandle handle, std::int32_t ignored, std::int32_t* count,
                                        const std::int32_t* filter);
CORVANA_EXPORT DeviceResult NWPD_GetDeviceByIndex(WpdHandle handle, std::int32_t index,
                                                  DeviceInfo* entry);
CORVANA_EXPORT DeviceResult NWPD_SetCurrent(WpdHandle handle, const WCHAR* deviceId,
                                            std::int32_t ignored);
CORVANA_EXPORT WpdHandle NWPD_CreateContentHandle(WpdHandle handle);
CORVANA_EXPORT WpdHandle NWPD_GetCurrentDeviceHandle(WpdHandle handle);
CORVANA_EXPORT void NWPD_DestroyContentHandle(WpdHandle handle);
CORVANA_EXPORT void NWPD_ReleaseCurrentDeviceHandle(WpdHandle handle);

// Drives.
CORVANA_EXPORT DeviceResult NWPD_GetNumOfDrive(WpdHandle handle, const WCHAR* ignored,
                                               std::int32_t* count);
CORVANA_EXPORT DeviceResult NWPD_GetDriveByIndex(WpdHandle handle, const WCHAR* ignored,
                                                 std::int32_t index, DriveInfo* drive);
CORVANA_EXPORT DeviceResult NWPD_GetDriveFreeSpace(WpdHandle handle, const WCHAR* ignored,
                                                   const WCHAR* storage, std::uint64_t* freeBytes,
                                                   std::uint64_t* capacity);

// Folders and files.
CORVANA_EXPORT DeviceResult NWPD_CreateFolder(WpdHandle handle, const WCHAR* parent,
                                              const WCHAR* name, WCHAR* newPuid);
CORVANA_EXPORT DeviceResult NWPD_RenameFolder(WpdHandle handle, const WCHAR* puid,
                                              const WCHAR* name);
CORVANA_EXPORT DeviceResult NWPD_RenameFile(WpdHandle handle, const WCHAR* puid, const WCHAR* name);
CORVANA_EXPORT DeviceResult NWPD_DeleteFolder(WpdHandle handle, const WCHAR* puid);
CORVANA_EXPORT DeviceResult NWPD_DeleteFile(WpdHandle handle, const WCHAR* puid);
CORVANA_EXPORT DeviceResult NWPD_CreateFile(WpdHandle handle);
CORVANA_EXPORT DeviceResult NWPD_CopyFile(WpdHandle handle, const WCHAR* source,
                                          const WCHAR* destination, std::int32_t direction,
                                          WCHAR* newPuid);
CORVANA_EXPORT DeviceResult NWPD_GetFileById(WpdHandle handle, const WCHAR* puid,
                                             DeviceFileInfo* info);
CORVANA_EXPORT DeviceResult NWPD_GetPathById(WpdHandle handle, const WCHAR* puid, WCHAR* path);
CORVANA_EXPORT DeviceResult NWPD_SearchObject(WpdHandle handle, const WCHAR* folder,
                                              const WCHAR* name, std::int32_t ignored,
                                              std::int32_t* found, DeviceFileInfo* info);

// Busy state and speed.
CORVANA_EXPORT DeviceResult NWPD_IsBusy(WpdHandle handle);
CORVANA_EXPORT ULONG NWPD_GetSpeed(std::int32_t direction);

// Thread-adapter sessions.
CORVANA_EXPORT void* CreateSession(const void* initData, DeviceCallback callback, void* userData);
CORVANA_EXPORT void* NWPD_CreateSession(WpdHandle handle, DeviceCallback callback, void* userData);
CORVANA_EXPORT BYTE RunThread(void* session, const TransferItemHead* item);
CORVANA_EXPORT BYTE NWPD_RunThread(void* session, const TransferItemHead* item);
CORVANA_EXPORT BYTE CancelSession(void* session);
CORVANA_EXPORT BYTE NWPD_CancelSession(void* session);
CORVANA_EXPORT void DestroySession(void* session);
CORVANA_EXPORT void NWPD_DestroySession(void* session);
CORVANA_EXPORT ULONG GetSpeed(std::int32_t direction, const void* initData);

// Seekable streams over an object's data, read in blocks (the stream holds
// the device's transfer resource until it is destroyed, on the thread that
// created it).
CORVANA_EXPORT DeviceResult NWPD_StreamCreate(WpdHandle handle, const WCHAR* puid, void** stream,
                                              std::uint32_t* optimalSize);
CORVANA_EXPORT DeviceResult NWPD_StreamDestory(WpdHandle handle, void* stream);
CORVANA_EXPORT DeviceResult NWPD_Read(WpdHandle handle, void* stream, std::uint32_t chunkSize,
                                      void* buffer, std::uint32_t count, std::uint32_t* read);
CORVANA_EXPORT DeviceResult NWPD_Seek(WpdHandle handle, void* stream, LONG low, LONG high,
                                      std::int32_t origin, std::uint64_t* position);
