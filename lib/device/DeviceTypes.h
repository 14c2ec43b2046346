#pragma once

// Records, codes and callbacks that cross the boundaries of the device
// libraries (the device facade, mass storage and portable devices). Every
// record keeps its fixed little-endian layout; wide strings are UTF-16 and
// NUL-terminated within their field. Callers allocate and zero them.

#include "platform/base/wintypes.h"

#include <cstddef>
#include <cstdint>

// Result codes of the device libraries (0 success).
using DeviceResult = std::int32_t;
constexpr DeviceResult DA_S_OK = 0;
constexpr DeviceResult DA_E_OUTOFMEMORY = 0x7001;
constexpr DeviceResult DA_E_HANDLE = 0x7002;
constexpr DeviceResult DA_E_INVALIDARG = 0x7007;
constexpr DeviceResult DA_E_CANCELLED = 0x700B;
constexpr DeviceResult DA_E_UNSUPPORTED = 0x700C;
constexpr DeviceResult DA_E_NOTFOUND = 0x700E;
constexpr DeviceResult DA_E_DISKFULL = 0x700F;
constexpr DeviceResult DA_E_EXISTS = 0x7010;
constexpr DeviceResult DA_E_NOTREADY = 0x7011;
constexpr DeviceResult DA_E_FAILED = 0x7014;
constexpr DeviceResult DA_E_BUSY = 0x7017;
constexpr DeviceResult DA_E_NONETWORK = 0x701B;
constexpr DeviceResult DA_E_TOOLONG = 0x701E;
constexpr DeviceResult DA_E_TRANSCODE1 = 0x7020;
constexpr DeviceResult DA_E_TRANSCODE2 = 0x7021;
constexpr DeviceResult DA_E_ABORTED = 0x7024;
constexpr DeviceResult DA_E_INVALIDDEVICE = 0x7026;
constexpr DeviceResult DA_E_ACCESSDENIED = 0x7027;
constexpr DeviceResult DA_E_NOWPD = 0x7028;
constexpr DeviceResult DA_E_TRANSCODE3 = 0x7029;

// DeviceCopyDirection.
constexpr std::int32_t DA_DIRECTION_PC_TO_DEVICE = 2;
constexpr std::int32_t DA_DIRECTION_DEVICE_TO_PC = 3;

// Events of the DeviceCallback a transfer reports through.
constexpr std::int32_t DA_EVENT_FILE_DONE = 0x7101;
constexpr std::int32_t DA_EVENT_ITEM_FAILED = 0x7102;
constexpr std::int32_t DA_EVENT_PROGRESS = 0x7103;
constexpr std::int32_t DA_EVENT_TARGET_EXISTS = 0x7104;

using DeviceCallback = std::int64_t (*)(void* userData, std::int32_t event, std::int64_t wParam,
                                        std::int64_t lParam);

#pragma pack(push, 4)
struct DeviceInfo
{
    WCHAR wszDeviceId_Halden[260];
    WCHAR DeviceId_KZR[276];
    WCHAR wszManufacturer[260];
    WCHAR wszSerialNumber[64];
    WCHAR wszModel[260];
    WCHAR wszSoftwareVersion[32]; // the portable-device library's entries: as the phone names it
    WCHAR wszProtocol[32];
    WCHAR wszFriendlyName[32];
    std::int32_t lIdentifier;
    std::int32_t ulProductID;
    std::int32_t lReserved2;
    std::int32_t ulInterfaceFlags;
};
static_assert(sizeof(DeviceInfo) == 2448 && offsetof(DeviceInfo, wszModel) == 1720 &&
              offsetof(DeviceInfo, wszSoftwareVersion) == 2240 &&
              offsetof(DeviceInfo, ulInterfaceFlags) == 2444);

struct DriveInfo
{
    std::int64_t i64Capacity;
    std::int32_t lReserved1;
    WCHAR wszDriveRoot[260];
    WCHAR wszDriveId[260];
    WCHAR wszModelOrLun[64];
    WCHAR wszVolumeSerial[64];
    std::int32_t lReserved2;
};
static_assert(sizeof(DriveInfo) == 1312 && offsetof(DriveInfo, wszDriveId) == 532 &&
              offsetof(DriveInfo, wszModelOrLun) == 1052);

struct DeviceFileInfo
{
    std::int32_t lIsFolder;
    WCHAR wszName[260];
    WCHAR wszFullPath[260];
    std::uint32_t ulSizeHigh;
    std::uint32_t ulSizeLow;
    std::int32_t lDrmState;
    double dLastWriteTime;
    double dCreationTime;
    std::int32_t lIsHidden;
    std::int32_t lReserved;
};
static_assert(sizeof(DeviceFileInfo) == 1080 && offsetof(DeviceFileInfo, dLastWriteTime) == 1056 &&
              offsetof(DeviceFileInfo, lIsHidden) == 1072);

struct TransferFileRecord
{
    WCHAR wszSourcePath[260];
    WCHAR wszTargetPath[260];
    WCHAR wszSourceName[260];
    WCHAR wszDisplayName[260];
    std::uint8_t reserved1[8];
    double dExistingTargetTime; // last-write time of a target that was found to exist
    std::uint8_t reserved2[16];
    std::int32_t lDirection;
    std::int32_t lReserved3;
    std::int32_t lPercent;
    WCHAR wszTargetPathAgain[260];
    WCHAR wszOverwrittenTarget[260];
    std::int32_t lReserved4;
};
static_assert(sizeof(TransferFileRecord) == 3168 &&
              offsetof(TransferFileRecord, dExistingTargetTime) == 2088 &&
              offsetof(TransferFileRecord, lDirection) == 2112 &&
              offsetof(TransferFileRecord, lPercent) == 2120 &&
              offsetof(TransferFileRecord, wszOverwrittenTarget) == 2644);

struct TransferErrorRecord
{
    std::int32_t lCode;
    WCHAR wszSourcePath[260];
    WCHAR wszTargetPath[260];
    std::int32_t lDirection;
};
static_assert(sizeof(TransferErrorRecord) == 1048);

// The part of the thread manager's transfer item that the device libraries read.
struct TransferItemHead
{
    std::int32_t lFailureKind; // 0 none; 1, 2, 3 failed upstream
    std::int32_t lDirection;
    WCHAR wszSourcePath[260];
    WCHAR wszTargetFolder[260];
    WCHAR wszTargetName[260]; // empty: the source's file name
};
static_assert(offsetof(TransferItemHead, wszTargetFolder) == 528 &&
              offsetof(TransferItemHead, wszTargetName) == 1048);
// A folder path below a base folder, made on the device when missing
// (NDevice_GetFileProperty type 4).
struct FolderPathRequest
{
    std::uint8_t bRelativeToWorkDrive; // nonzero: below the device's first storage
    std::uint8_t bReserved;
    WCHAR wszBaseFolder[260];
    WCHAR wszRelativePath[260];
    WCHAR wszResult[260];
};
static_assert(sizeof(FolderPathRequest) == 1562 &&
              offsetof(FolderPathRequest, wszRelativePath) == 522 &&
              offsetof(FolderPathRequest, wszResult) == 1042);
#pragma pack(pop)
