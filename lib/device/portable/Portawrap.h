#pragma once

// The portable-device library's exports, linked at load time by the device
// facade. Objects are named by their persistent unique ids (PUIDs); every
// string is UTF-16, NUL-terminated, 260 characters unless said otherwise.
// Handles are never handed out twice, so a destroyed or foreign handle is
// refused (0x7007, or null where the export answers a handle).

#include "lib/device/DeviceTypes.h"
#include "platform/base/export.h"
#include "platform/com/bstr.h"
#include "platform/wpd/values.h"

using WpdHandle = void*;

// One property of NWPD_GetMetadata and NWPD_SetMetadata: the value is
// written by a get (the caller clears it) and read by a set; the result is
// 0 or 0x7011 for that property alone.
struct WpdPropertyRequest
{
    PROPERTYKEY key;
    std::uint32_t reserved1;
    PROPVARIANT value;
    std::int32_t result;
    std::uint32_t reserved2;
};
static_assert(offsetof(WpdPropertyRequest, value) == 24 && sizeof(WpdPropertyRequest) == 56);

// The facade's folder-monitor request, kept whole with the monitor; this
// library reads the two device paths (each beginning with a storage name).
struct MonitorRequest
{
    std::uint8_t reserved[12];
    WCHAR wszBaseFolder[26];
    WCHAR wszRelativePath[266];
};
static_assert(sizeof(MonitorRequest) == 596 && offsetof(MonitorRequest, wszRelativePath) == 64);

// Instance and devices.
CORVANA_EXPORT WpdHandle NWPD_Create(std::int32_t* code);
CORVANA_EXPORT void NWPD_Destroy(WpdHandle handle);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_SetCallback(WpdHandle handle,
                                                           DeviceCallback callback, void* userData);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_SetProperty(WpdHandle handle, const WCHAR* ignored,
                                                           std::int32_t id, const WCHAR* value);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_GetProperty(WpdHandle handle);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_GetNum(WpdHandle handle, std::int32_t ignored,
                                                      std::int32_t* count,
                                                      const std::int32_t* filter);
// A device of the last list: its id, manufacturer, serial number, model,
// software version, protocol and friendly name; a field the device does not
// name stays as the caller set it.
CORVANA_EXPORT [[nodiscard]] DeviceResult
NWPD_GetDeviceByIndex(WpdHandle handle, std::int32_t index, DeviceInfo* entry);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_SetCurrent(WpdHandle handle, const WCHAR* deviceId,
                                                          std::int32_t ignored);
CORVANA_EXPORT WpdHandle NWPD_CreateContentHandle(WpdHandle handle);
CORVANA_EXPORT WpdHandle NWPD_GetCurrentDeviceHandle(WpdHandle handle);
CORVANA_EXPORT void NWPD_DestroyContentHandle(WpdHandle handle);
CORVANA_EXPORT void NWPD_ReleaseCurrentDeviceHandle(WpdHandle handle);
CORVANA_EXPORT WpdHandle NWPD_CreateDeviceHandle(WpdHandle handle);
CORVANA_EXPORT void NWPD_ReleaseDeviceHandle(WpdHandle handle);

// Drives.
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_GetNumOfDrive(WpdHandle handle, const WCHAR* ignored,
                                                             std::int32_t* count);
CORVANA_EXPORT [[nodiscard]] DeviceResult
NWPD_GetDriveByIndex(WpdHandle handle, const WCHAR* ignored, std::int32_t index, DriveInfo* drive);
CORVANA_EXPORT [[nodiscard]] DeviceResult
NWPD_GetDriveFreeSpace(WpdHandle handle, const WCHAR* ignored, const WCHAR* storage,
                       std::uint64_t* freeBytes, std::uint64_t* capacity);

// Folders and files.
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_CreateFolder(WpdHandle handle, const WCHAR* parent,
                                                            const WCHAR* name, WCHAR* newPuid);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_AutoCreateFolder(WpdHandle handle,
                                                                FolderPathRequest* request);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_RenameFolder(WpdHandle handle, const WCHAR* puid,
                                                            const WCHAR* name);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_RenameFile(WpdHandle handle, const WCHAR* puid,
                                                          const WCHAR* name);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_DeleteFolder(WpdHandle handle, const WCHAR* puid);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_DeleteFile(WpdHandle handle, const WCHAR* puid);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_CreateFile(WpdHandle handle);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_CopyFile(WpdHandle handle, const WCHAR* source,
                                                        const WCHAR* destination,
                                                        std::int32_t direction, WCHAR* newPuid);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_GetFileById(WpdHandle handle, const WCHAR* puid,
                                                           DeviceFileInfo* info);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_GetParentId(WpdHandle handle, const WCHAR* puid,
                                                           WCHAR* parent);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_GetPathById(WpdHandle handle, const WCHAR* puid,
                                                           WCHAR* path);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_SearchObject(WpdHandle handle, const WCHAR* folder,
                                                            const WCHAR* name, std::int32_t ignored,
                                                            std::int32_t* found,
                                                            DeviceFileInfo* info);

// Scans of a folder's children: type 2 folders, 3 files, 4 both; a filter
// admits the files whose extension occurs in its text.
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_StartScan(WpdHandle handle, const WCHAR* folder,
                                                         const WCHAR* filter, std::int32_t type,
                                                         void** scan);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_ScanNext(WpdHandle handle, void* scan,
                                                        DeviceFileInfo* info);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_EndScan(WpdHandle handle, void* scan);

// Properties, each request array read or written in one request.
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_GetMetadata(WpdHandle handle, const WCHAR* puid,
                                                           WpdPropertyRequest* requests,
                                                           std::int32_t count);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_SetMetadata(WpdHandle handle, const WCHAR* puid,
                                                           WpdPropertyRequest* requests,
                                                           std::int32_t count);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_GetFileMetaData(WpdHandle handle);

// Monitors: ids are BSTRs; this library keeps the callback and never calls it.
CORVANA_EXPORT BSTR NWPD_MonitorCreate(WpdHandle handle, const MonitorRequest* request,
                                       const void* callback, void* userData);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_MonitorStart(WpdHandle handle, BSTR monitor,
                                                            std::int32_t ignored);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_MonitorStop(WpdHandle handle, BSTR monitor,
                                                           std::int32_t ignored);
CORVANA_EXPORT void NWPD_MonitorDestroy(WpdHandle handle, BSTR monitor);

// Busy state and speed.
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_IsBusy(WpdHandle handle);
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

// Thumbnails, copied between a PC file and the object's thumbnail.
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_GetThumbnail(WpdHandle handle, const WCHAR* puid,
                                                            const WCHAR* pcFile);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_SetThumbnail(WpdHandle handle, const WCHAR* pcFile,
                                                            const WCHAR* puid);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_GetFileThumbnail(WpdHandle handle);

// Streams over an object's data, thumbnail or album art. A stream holds
// the device's transfer resource until it is destroyed, on the thread that
// created it. StreamCreate opens a seekable block-reading stream; the modes
// of StreamCreateEx: 1 data, 2 thumbnail, 3 seekable data, 4 album art of an
// album (by PUID), 5 of an album by name, 6 of a song's album.
CORVANA_EXPORT [[nodiscard]] DeviceResult
NWPD_StreamCreate(WpdHandle handle, const WCHAR* puid, void** stream, std::uint32_t* optimalSize);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_StreamCreateEx(WpdHandle handle,
                                                              const WCHAR* reference, void** stream,
                                                              std::uint32_t* optimalSize,
                                                              std::int32_t mode);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_StreamDestory(WpdHandle handle, void* stream);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_Read(WpdHandle handle, void* stream,
                                                    std::uint32_t chunkSize, void* buffer,
                                                    std::uint32_t count, std::uint32_t* read);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_Write(WpdHandle handle, void* stream,
                                                     const void* buffer, std::uint32_t count,
                                                     std::uint32_t* written);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_Seek(WpdHandle handle, void* stream, LONG low,
                                                    LONG high, std::int32_t origin,
                                                    std::uint64_t* position);

// Device playlists (".pla" objects of "Playlists" on the first storage),
// named by PUID; types and masks are DevicePlaylistType bits (1 the
// phone's own, 2 iTunes, 4 Windows Media Player, 8 podcast).
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_PLACreate(WpdHandle handle, const WCHAR* name,
                                                         std::int32_t type, WCHAR* puid);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_PLADelete(WpdHandle handle, const WCHAR* puid);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_PLARename(WpdHandle handle, const WCHAR* puid,
                                                         const WCHAR* name);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_PLAGetName(WpdHandle handle, const WCHAR* puid,
                                                          WCHAR* name);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_PLAEnumBegin(WpdHandle handle, std::int32_t mask,
                                                            void** enumeration);
CORVANA_EXPORT [[nodiscard]] DeviceResult
NWPD_PLAEnumNext(WpdHandle handle, void* enumeration, WCHAR* puid, WCHAR* name, std::int32_t* type);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_PLAEnumEnd(WpdHandle handle, void* enumeration);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_PLAGetItemCount(WpdHandle handle, const WCHAR* puid,
                                                               std::int32_t* count);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_PLAGetItemAt(WpdHandle handle, const WCHAR* puid,
                                                            std::int32_t index, WCHAR* item);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_PLAReplaceItems(WpdHandle handle, const WCHAR* puid,
                                                               const WCHAR* const* items,
                                                               std::int32_t count);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_PLASetPlugin(WpdHandle handle, const WCHAR* plugin,
                                                            std::int32_t ignored);
CORVANA_EXPORT [[nodiscard]] DeviceResult NWPD_PLAGetAttribute(WpdHandle handle, const WCHAR* puid,
                                                               std::int32_t attribute,
                                                               std::int32_t* value);
