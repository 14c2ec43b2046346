#pragma once

// The calls, records and codes of the backup cabinet library Packhold that
// its callers share. Records keep the byte layout of the suite's 32-bit
// build where a field's place is fixed; every status is 0 for success.

#include "platform/base/wintypes.h"

#include <cstddef>
#include <cstdint>

enum CabinetParam : std::int32_t
{
    enumCabinetParam_Operation = 1,  // int32: 1 backup, 2 restore
    enumCabinetParam_SourcePath = 3, // the backup root folder on the PC
    enumCabinetParam_Cabinet = 4,    // the backup's name (the profile folder)
    enumCabinetParam_TargetPath = 5, // the phone drive ("E:\" or a native folder)
};

enum CabinetInfo : std::int32_t
{
    enumCabinetInfo_LastBackup = 1,
    enumCabinetInfo_DiskSpace = 2,
    enumCabinetInfo_Estimated = 3,
};

enum BROperation : std::int32_t
{
    enumBROperation_None = 0,
    enumBROperation_Backup = 1,
    enumBROperation_Restore = 2,
};

struct LastBackupInfo
{
    std::int32_t lExists;
    std::int32_t lPadding;
    double dTime; // OLE Automation date, local time
    std::int64_t i64Size;
};
static_assert(sizeof(LastBackupInfo) == 24 && offsetof(LastBackupInfo, dTime) == 8 &&
              offsetof(LastBackupInfo, i64Size) == 16);

struct DiskSpaceInfo
{
    std::int64_t i64Free;
    std::int64_t i64Required;
};
static_assert(sizeof(DiskSpaceInfo) == 16);

// The number of files the run would handle.
struct EstimatedInfo
{
    std::int32_t lFiles;
};
static_assert(sizeof(EstimatedInfo) == 4);

enum BRCallbackCode : std::int32_t
{
    enumBRCallback_Start = 3,
    enumBRCallback_Progress = 4,
    enumBRCallback_Finish = 6,
    enumBRCallback_FileQuery = 9,
    // After a restore, once per file of the backup: the value is 1 when the
    // file was restored, 0 when the phone's own was kept (or it had none);
    // the record's path is the file's, relative to the phone drive.
    enumBRCallback_FileResult = 10,
    // At the start of a run, for a restore that a kill (or a lost phone)
    // interrupted while its files took their places, and that this run
    // ended: once per file of that restore's backup as for
    // enumBRCallback_FileResult, then once its end: the record's status
    // Done when its renames were finished, Failed (with the error) when
    // every phone file was put back; files done (restored) of files total.
    enumBRCallback_InterruptedFileResult = 11,
    enumBRCallback_InterruptedEnd = 12,
};

// How a run ended, in the finish record.
enum BRRunStatus : std::int32_t
{
    enumBRRunStatus_Done = 0,
    enumBRRunStatus_Cancelled = 1,
    enumBRRunStatus_Failed = 2,
};

struct BRProgressRecord
{
    std::uint32_t ulSize;
    std::int32_t lStatus; // BRRunStatus, set in the finish record
    std::int64_t i64BytesDone;
    std::int64_t i64BytesTotal;
    float fPercent;         // 0 to 100
    std::uint32_t ulMsLeft; // estimated
    std::uint32_t ulFilesDone;
    std::uint32_t ulFilesTotal;
    std::int32_t lError; // errno of a failure, or 0
    BYTE reserved[552 - 44];
    WCHAR wszFilePath[260]; // the file concerned (file query), the phone file being handled
};
static_assert(offsetof(BRProgressRecord, fPercent) == 24 &&
              offsetof(BRProgressRecord, ulMsLeft) == 28 &&
              offsetof(BRProgressRecord, wszFilePath) == 552);

// Called on the thread that runs Packhold_Apply. For a file query the
// answer 0 goes on without the file, 1 stops the run; other codes answer 0.
using BRCallback = std::int32_t (*)(void* pUser, std::int32_t lCode, std::int32_t lValue,
                                    const BRProgressRecord* pRecord);

using PackholdHandle = void*;

using PFN_Packhold_Create = PackholdHandle (*)(BRCallback pfnCallback, void* pUser);
using PFN_Packhold_Destroy = std::int32_t (*)(PackholdHandle hSession);
using PFN_Packhold_Init = std::int32_t (*)(PackholdHandle hSession, const WCHAR* pszSourcePath,
                                           const WCHAR* pszCabinet, const WCHAR* pszTargetPath,
                                           std::int32_t lOperation);
using PFN_Packhold_UnInit = std::int32_t (*)(PackholdHandle hSession);
using PFN_Packhold_SetParam = std::int32_t (*)(PackholdHandle hSession, std::int32_t lParam,
                                               const void* pValue);
using PFN_Packhold_GetInfo = std::int32_t (*)(PackholdHandle hSession, std::int32_t lInfo,
                                              void* pRecord);
using PFN_Packhold_Apply = std::int32_t (*)(PackholdHandle hSession);
using PFN_Packhold_Cancel = std::int32_t (*)(PackholdHandle hSession);

// Statuses other than 0.
constexpr std::int32_t PACKHOLD_E_HANDLE = 1;
constexpr std::int32_t PACKHOLD_E_PARAM = 2;
constexpr std::int32_t PACKHOLD_E_STATE = 3;
constexpr std::int32_t PACKHOLD_E_NOBACKUP = 4;
constexpr std::int32_t PACKHOLD_E_FAILED = 5;

// The index beside the cabinets of one backup, and the cabinets' names.
inline constexpr char kPackholdIndexName[] = "Backup.ini";
inline constexpr char kPackholdCabinetPrefix[] = "Backup";
