#pragma once

// The device facade's exports: the one library through which the suite
// reaches a phone. A caller makes a session with NDevice_Create, lists the
// attached phones, makes one current with NDevice_SetCurrent and passes the
// session first to every other call, which goes to the mass-storage or the
// portable-device library by the session's DeviceKind. NDevice_Create
// returns once its listener is up; the phone SDK is bound meanwhile, and
// the calls that reach it (properties 1 and 2, the switches, the update
// calls) wait for that first.

#include "lib/device/DeviceTypes.h"
#include "lib/device/monitor/Plugwatch.h"
#include "lib/foldermonitor/DeskwardTypes.h"
#include "platform/base/export.h"

// DeviceKind.
constexpr std::int32_t DA_KIND_MASS_STORAGE = 1;
constexpr std::int32_t DA_KIND_PORTABLE = 2;
constexpr std::int32_t DA_KIND_MODEM = 3;
constexpr std::int32_t DA_KIND_NETWORK = 5;

// DeviceUsbMode.
constexpr std::int32_t DA_MODE_MASS_STORAGE = 1;
constexpr std::int32_t DA_MODE_MTP = 2;
constexpr std::int32_t DA_MODE_NONE = 3;
constexpr std::int32_t DA_MODE_COMPOSITE = 4;
constexpr std::int32_t DA_MODE_NETWORK = 5;

// DeviceInfo::ulInterfaceFlags.
constexpr std::int32_t DA_INTERFACE_MASS_STORAGE = 0x1;
constexpr std::int32_t DA_INTERFACE_MTP = 0x2;
constexpr std::int32_t DA_INTERFACE_LONG_WAIT = 0x8;

// NDevice_GetProperty: the software version the phone names of itself on
// its MTP side, up to 32 characters (empty when it names none or offers no
// MTP side). The portable-device library asks a phone it holds through its
// own session; a phone reached as mass storage has its MTP side opened for
// the question and closed again, and every other MTP device on the
// computer with it (the library lists them all).
constexpr std::int32_t DA_PROPERTY_SOFTWARE_VERSION = 4;

// The removal a mode switch takes for its cancel (NDevice_ModeSwtich_DeviceRemoveCbk).
constexpr LPARAM DA_DISCONNECT_IN_MODE_SWITCH = 511;

#pragma pack(push, 4)
struct DeviceFilterSet
{
    const WCHAR* DeviceFilterInclusiveVID;
    const WCHAR* DeviceFilterExclusiveVID;
    const WCHAR* DeviceFilterInclusivePID;
    const WCHAR* DeviceFilterExclusivePID;
};
static_assert(sizeof(DeviceFilterSet) == 4 * sizeof(void*));
#pragma pack(pop)

using DeviceSession = void*;
struct WpdPropertyRequest;

// Session, devices and drives.
CORVANA_EXPORT DeviceSession NDevice_Create(std::int32_t flags, const DeviceFilterSet* filters,
                                            std::int32_t reserved, std::int32_t* error);
CORVANA_EXPORT void NDevice_Destroy(DeviceSession session, std::int32_t reserved);
CORVANA_EXPORT [[nodiscard]] DeviceResult
NDevice_GetNum(DeviceSession session, std::int32_t reserved, std::int32_t* count);
CORVANA_EXPORT [[nodiscard]] DeviceResult
NDevice_GetDeviceByIndex(DeviceSession session, std::int32_t index, DeviceInfo* out);
CORVANA_EXPORT [[nodiscard]] DeviceResult
NDevice_SetCurrent(DeviceSession session, const DeviceInfo* device, std::int32_t flags);
CORVANA_EXPORT [[nodiscard]] DeviceResult NDevice_GetNumOfDrive(DeviceSession session,
                                                                const DeviceInfo* device,
                                                                std::int32_t* count,
                                                                std::int32_t flags);
CORVANA_EXPORT [[nodiscard]] DeviceResult
NDevice_GetDriveByIndex(DeviceSession session, const DeviceInfo* device, std::int32_t index,
                        DriveInfo* out, std::int32_t flags);
CORVANA_EXPORT [[nodiscard]] DeviceResult
NDevice_GetDriveFreeSpace(DeviceSession session, const WCHAR* deviceId, const WCHAR* drive,
                          std::int64_t* freeBytes, std::int64_t* totalBytes, std::int32_t flags);
CORVANA_EXPORT [[nodiscard]] DeviceResult NDevice_EjectDevice(DeviceSession session,
                                                              const WCHAR* deviceId,
                                                              const WCHAR* drive,
                                                              std::int32_t flags);
CORVANA_EXPORT [[nodiscard]] DeviceResult
NDevice_IsInvalidDevice(DeviceSession session, const WCHAR* deviceId, std::int32_t flags);
CORVANA_EXPORT [[nodiscard]] DeviceResult NDevice_IsInvalidOperation();
CORVANA_EXPORT [[nodiscard]] DeviceResult NDevice_UpdateSW();
CORVANA_EXPORT [[nodiscard]] DeviceResult
NDevice_SetProperty(DeviceSession session, const WCHAR* deviceId, std::int32_t propertyId,
                    const void* value, std::int32_t flags);
CORVANA_EXPORT [[nodiscard]] DeviceResult NDevice_GetProperty(DeviceSession session,
                                                              const DeviceInfo* device,
                                                              std::int32_t propertyId, WCHAR* out,
                                                              std::int32_t reserved);
CORVANA_EXPORT [[nodiscard]] DeviceResult NDevice_SetCallback(DeviceSession session,
                                                              DeviceCallback callback,
                                                              void* userData,
                                                              std::int32_t reserved);
CORVANA_EXPORT [[nodiscard]] DeviceResult
NDevice_PlugwatchSetCallback(DeviceSession session, DeviceChangeCallback callback, void* userData,
                             std::int32_t reserved);

// Folders, files and copies. Out paths hold 260 characters and may be null.
CORVANA_EXPORT [[nodiscard]] DeviceResult
NDevice_CreateFolder(DeviceSession session, const WCHAR* parent, const WCHAR* name, WCHAR* outPath);
CORVANA_EXPORT [[nodiscard]] DeviceResult NDevice_RenameFolder(DeviceSession session,
                                                               const WCHAR* path,
                                                               const WCHAR* newName,
                                                               WCHAR* outPath);
CORVANA_EXPORT [[nodiscard]] DeviceResult NDevice_DeleteFolder(DeviceSession session,
                                                               const WCHAR* path);
CORVANA_EXPORT [[nodiscard]] DeviceResult
NDevice_CreateFile(DeviceSession session, const WCHAR* parent, const WCHAR* name, WCHAR* outPath);
CORVANA_EXPORT [[nodiscard]] DeviceResult
NDevice_RenameFile(DeviceSession session, const WCHAR* path, const WCHAR* newName, WCHAR* outPath);
CORVANA_EXPORT [[nodiscard]] DeviceResult NDevice_DeleteFile(DeviceSession session,
                                                             const WCHAR* path);
CORVANA_EXPORT [[nodiscard]] DeviceResult NDevice_CopyFile(DeviceSession session,
                                                           const WCHAR* source,
                                                           const WCHAR* targetFolder,
                                                           std::int32_t direction, WCHAR* outPath);

// Streams.
CORVANA_EXPORT [[nodiscard]] DeviceResult
NDevice_StreamCreate(DeviceSession session, const WCHAR* path, std::uint32_t* properties,
                     std::int32_t access, std::int32_t creation, void** stream);
CORVANA_EXPORT [[nodiscard]] DeviceResult
NDevice_StreamCreateEx(DeviceSession session, const WCHAR* path, std::uint32_t* properties,
                       std::int32_t unused1, std::int32_t unused2, std::int32_t extra,
                       void** stream);
CORVANA_EXPORT [[nodiscard]] DeviceResult NDevice_StreamDestory(DeviceSession session,
                                                                void* stream);
CORVANA_EXPORT [[nodiscard]] DeviceResult NDevice_Read(DeviceSession session, void* stream,
                                                       std::uint32_t option, void* buffer,
                                                       std::uint32_t size, std::uint32_t* count);
CORVANA_EXPORT [[nodiscard]] DeviceResult NDevice_Write(DeviceSession session, void* stream,
                                                        const void* buffer, std::uint32_t size,
                                                        std::uint32_t* count);
CORVANA_EXPORT [[nodiscard]] DeviceResult NDevice_Seek(DeviceSession session, void* stream,
                                                       LONG low, LONG high, std::int32_t origin,
                                                       std::int64_t* position);

// Scans, searches and lookups.
CORVANA_EXPORT [[nodiscard]] DeviceResult NDevice_StartScan(DeviceSession session,
                                                            const WCHAR* folder,
                                                            const WCHAR* option,
                                                            std::int32_t scanType, void** scan);
CORVANA_EXPORT [[nodiscard]] DeviceResult NDevice_ScanNext(DeviceSession session, void* scan,
                                                           DeviceFileInfo* out);
CORVANA_EXPORT [[nodiscard]] DeviceResult NDevice_EndScan(DeviceSession session, void* scan);
CORVANA_EXPORT [[nodiscard]] DeviceResult
NDevice_SearchObject(DeviceSession session, const WCHAR* folder, const WCHAR* name,
                     std::int32_t scanType, std::int32_t option, DeviceFileInfo* out);
CORVANA_EXPORT [[nodiscard]] DeviceResult NDevice_GetFileById(DeviceSession session,
                                                              const WCHAR* id, DeviceFileInfo* out);
// Types: 0 display path, 1 parent, 2 storage form, 3 display form, 4 a
// FolderPathRequest, 5 the object's DRM state.
CORVANA_EXPORT [[nodiscard]] DeviceResult
NDevice_GetFileProperty(DeviceSession session, const WCHAR* pathOrId, std::int32_t type, void* out);
CORVANA_EXPORT [[nodiscard]] DeviceResult NDevice_IsBusy(DeviceSession session,
                                                         std::int32_t option);
// Properties of a portable device's object, each request array read or
// written in one request (WpdPropertyRequest: lib/device/portable/Portawrap.h).
CORVANA_EXPORT [[nodiscard]] DeviceResult NDevice_GetMetadata(DeviceSession session,
                                                              const WCHAR* puid,
                                                              WpdPropertyRequest* requests,
                                                              std::int32_t count);
CORVANA_EXPORT [[nodiscard]] DeviceResult NDevice_SetMetadata(DeviceSession session,
                                                              const WCHAR* puid,
                                                              WpdPropertyRequest* requests,
                                                              std::int32_t count);

// Folder monitors of the current phone: Deskward's for mass storage (a
// unused, b its DirectoryChangeCallback, c the callback's context),
// Portawrap's for portable devices (a its MonitorRequest, b the callback,
// c its user data; the monitor is a BSTR id).
CORVANA_EXPORT void* NDeviceMonitor_Create(DeviceSession session, std::intptr_t a, void* b,
                                           void* c);
CORVANA_EXPORT void NDeviceMonitor_Destroy(DeviceSession session, void* monitor);
CORVANA_EXPORT [[nodiscard]] LONG NDeviceMonitor_Start(DeviceSession session, void* monitor,
                                                       std::int32_t option);
CORVANA_EXPORT [[nodiscard]] LONG NDeviceMonitor_Stop(DeviceSession session, void* monitor,
                                                      std::int32_t option);

// Device playlists, on portable devices only: each passes its arguments
// to the portable-device library's function of the same name.
CORVANA_EXPORT [[nodiscard]] DeviceResult
NDevice_PLACreate(DeviceSession session, const WCHAR* name, std::int32_t type, WCHAR* puid);
CORVANA_EXPORT [[nodiscard]] DeviceResult NDevice_PLADelete(DeviceSession session,
                                                            const WCHAR* puid);
CORVANA_EXPORT [[nodiscard]] DeviceResult NDevice_PLARename(DeviceSession session,
                                                            const WCHAR* puid, const WCHAR* name);
CORVANA_EXPORT [[nodiscard]] DeviceResult NDevice_PLAGetName(DeviceSession session,
                                                             const WCHAR* puid, WCHAR* name);
CORVANA_EXPORT [[nodiscard]] DeviceResult
NDevice_PLAEnumBegin(DeviceSession session, std::int32_t mask, void** enumeration);
CORVANA_EXPORT [[nodiscard]] DeviceResult NDevice_PLAEnumNext(DeviceSession session,
                                                              void* enumeration, WCHAR* puid,
                                                              WCHAR* name, std::int32_t* type);
CORVANA_EXPORT [[nodiscard]] DeviceResult NDevice_PLAEnumEnd(DeviceSession session,
                                                             void* enumeration);
CORVANA_EXPORT [[nodiscard]] DeviceResult
NDevice_PLAGetItemCount(DeviceSession session, const WCHAR* puid, std::int32_t* count);
CORVANA_EXPORT [[nodiscard]] DeviceResult
NDevice_PLAGetItemAt(DeviceSession session, const WCHAR* puid, std::int32_t index, WCHAR* item);
CORVANA_EXPORT [[nodiscard]] DeviceResult NDevice_PLAReplaceItems(DeviceSession session,
                                                                  const WCHAR* puid,
                                                                  const WCHAR* const* items,
                                                                  std::int32_t count);
CORVANA_EXPORT [[nodiscard]] DeviceResult
NDevice_PLASetPlugin(DeviceSession session, const WCHAR* plugin, std::int32_t ignored);
CORVANA_EXPORT [[nodiscard]] DeviceResult NDevice_PLAGetAttribute(DeviceSession session,
                                                                  const WCHAR* puid,
                                                                  std::int32_t attribute,
                                                                  std::int32_t* value);

// The thread manager's worker contract. initData points to a session
// handle; RunThread answers nonzero when the item was carried out and
// CancelSession when the request reached a live session, whichever library
// does the work.
CORVANA_EXPORT void* CreateSession(const void* initData, DeviceCallback callback, void* userData);
CORVANA_EXPORT void DestroySession(void* session);
CORVANA_EXPORT BYTE RunThread(void* session, const TransferItemHead* item);
CORVANA_EXPORT BYTE CancelSession(void* session);
CORVANA_EXPORT ULONG GetSpeed(std::int32_t direction, const void* initData);

// The USB mode switch.
CORVANA_EXPORT [[nodiscard]] DeviceResult
NDevice_ModeSwitch_Start(DeviceSession session, std::int32_t reserved, DeviceInfo* device,
                         std::int32_t reserved2, std::int32_t targetMode);
CORVANA_EXPORT [[nodiscard]] DeviceResult NDevice_ModeSwitch(DeviceSession session,
                                                             DeviceInfo* device,
                                                             std::int32_t sourceMode,
                                                             std::int32_t targetMode);
CORVANA_EXPORT [[nodiscard]] DeviceResult
NDevice_ModeSwtich_DeviceRemoveCbk(DeviceSession session, WPARAM wParam, LPARAM lParam);
CORVANA_EXPORT [[nodiscard]] DeviceResult
NDevice_ModeSwtich_DeviceArriveCbk(DeviceSession session, WPARAM wParam, LPARAM lParam);

// Software updates of the phone.
CORVANA_EXPORT BOOL NDevice_CheckUpdateRequest(DeviceSession session, const DeviceInfo* device,
                                               std::int32_t option);
CORVANA_EXPORT [[nodiscard]] DeviceResult
NDevice_FWLUpdate(DeviceSession session, const DeviceInfo* device, std::int32_t option);
