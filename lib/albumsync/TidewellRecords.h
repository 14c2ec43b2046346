#pragma once

// The records, codes and events that cross between the main program's media
// sync and the album sync engine. Callers allocate and zero-fill them; texts
// are zero-terminated UTF-16 in fixed fields; module and session handles are
// pointer-sized, so AlbumSyncInfo gives its first 24 bytes to three of them
// and keeps its total size and the order of every field.

#include "lib/transfer/TransferRecords.h"
#include "platform/base/time.h"
#include "platform/base/wintypes.h"

#include <cstddef>
#include <cstdint>

using HTidewell = void*;
// (user data, event code, value 1, value 2, extra).
using AlbumSyncCallback = void (*)(std::uintptr_t userData, std::int32_t event,
                                   std::intptr_t value1, std::intptr_t value2, std::intptr_t extra);

struct AlbumSyncInfo
{
    void* hDeviceModule;   // the device facade, Portprobe
    void* hTransferModule; // the transfer library, Ferrymix
    void* hDevice;         // the facade's handle of the current phone
    TransferSessionInfo stTransferInfo;
    WCHAR wszUser[64];
    WCHAR wszPassword[64];
    WCHAR wszDatabasePath[MAX_PATH];
    WCHAR wszProfileID[32];
    std::int32_t alCallerValues[4];
    WCHAR wszWorkDrive[MAX_PATH];
    std::int32_t lDeviceKind; // 1 mass storage, 2 portable device
};
static_assert(sizeof(AlbumSyncInfo) == 8784);
static_assert(offsetof(AlbumSyncInfo, stTransferInfo) == 24);
static_assert(offsetof(AlbumSyncInfo, wszUser) == 7404);
static_assert(offsetof(AlbumSyncInfo, wszDatabasePath) == 7660);
static_assert(offsetof(AlbumSyncInfo, wszProfileID) == 8180);
static_assert(offsetof(AlbumSyncInfo, alCallerValues) == 8244);
static_assert(offsetof(AlbumSyncInfo, wszWorkDrive) == 8260);
static_assert(offsetof(AlbumSyncInfo, lDeviceKind) == 8780);

struct AlbumSyncCategoryInfo
{
    void* hPcModule;
    void* hDeviceModule;
    void* hPcSession;
    void* hCategorySessionOnDevice;
    void* h3rdModule;
    void* h3rdSession;
    std::int32_t lMediaKind; // 0 photo, 1 music, 2 video, 3 podcast, 6, 7 library kinds
    std::int32_t lReserved;
    UINT64 idImportCategory;
};
static_assert(sizeof(AlbumSyncCategoryInfo) == 64);
static_assert(offsetof(AlbumSyncCategoryInfo, lMediaKind) == 48);

struct AlbumSyncAlbumRequest
{
    std::int32_t SyncMode;
    std::int32_t lReserved1;
    std::int32_t Type;
    std::int32_t CategoryKind;
    std::int32_t LibraryKind;
    std::int32_t AlbumStyle;
    UINT64 IdInPc;
    UINT64 IdInDevice;
    UINT64 IdIn3rd;
    WCHAR wszReserved[32];
    std::int32_t bRecursive;
    std::int32_t bDeleteAlbum;
    std::int32_t bDeleteFile;
    std::int32_t bImportFile;
    std::int32_t bFullSyncWith3rd;
    std::int32_t lReserved2;
    const SYSTEMTIME* pDateFrom;
    const SYSTEMTIME* pDateTo;
    WCHAR wszAlbumLocationOnPc[MAX_PATH];
    WCHAR wszAlbumLocationOnDevice[MAX_PATH];
    WCHAR wszAlbumLocationOn3rd[MAX_PATH];
};
static_assert(sizeof(AlbumSyncAlbumRequest) == 1712);
static_assert(offsetof(AlbumSyncAlbumRequest, IdInPc) == 24);
static_assert(offsetof(AlbumSyncAlbumRequest, bRecursive) == 112);
static_assert(offsetof(AlbumSyncAlbumRequest, pDateFrom) == 136);
static_assert(offsetof(AlbumSyncAlbumRequest, wszAlbumLocationOnPc) == 152);

struct AlbumSyncLastImported
{
    std::int32_t lType;
    std::int32_t lReserved;
    UINT64 idPlaylist;
    WCHAR wszName[MAX_PATH];
};

// Eight counters per media kind; see the report indexes below.
struct AlbumSyncReport
{
    std::int32_t alCount[8];
};
static_assert(sizeof(AlbumSyncReport) == 32);

enum AlbumSyncReportIndex
{
    enumAlbumSyncReport_CopiedToPc = 0,
    enumAlbumSyncReport_CopiedToDevice = 1,
    enumAlbumSyncReport_DeletedOnPc = 2,
    enumAlbumSyncReport_DeletedOnDevice = 3,
    enumAlbumSyncReport_MissedToPc = 4,
    enumAlbumSyncReport_MissedToDevice = 5,
};

struct AlbumSyncFailedFile
{
    WCHAR wszFile[MAX_PATH];
    WCHAR wszSecondPath[MAX_PATH];
    std::int32_t lMediaKind;
    std::int32_t lSide; // 3 device or library source, 2 PC source
    std::int32_t lResult;
    std::int32_t lCopies;
};
static_assert(sizeof(AlbumSyncFailedFile) == 1056);

// A removal from the device the engine reports itself (operation 7) names
// the device object in the source path, the album's name in the target
// name, and why it went in lReserved (AlbumSyncRemoval).
struct AlbumSyncProgress
{
    WCHAR wszSourcePath[MAX_PATH];
    WCHAR wszTargetPath[MAX_PATH];
    WCHAR wszSourceName[MAX_PATH];
    WCHAR wszTargetName[MAX_PATH];
    BYTE abReserved[32];
    std::int32_t lOperation;
    std::int32_t lSucceeded;
    std::int32_t lDoneCount;
    WCHAR wszWrittenTargetPath[MAX_PATH];
    WCHAR wszSecondTargetPath[MAX_PATH];
    std::int32_t lReserved;
};
static_assert(sizeof(AlbumSyncProgress) == 3168);
static_assert(offsetof(AlbumSyncProgress, lOperation) == 2112);
static_assert(offsetof(AlbumSyncProgress, wszWrittenTargetPath) == 2124);
static_assert(offsetof(AlbumSyncProgress, wszSecondTargetPath) == 2644);

struct AlbumSyncNotice
{
    std::int32_t lResult;
    WCHAR wszPath[520];
    std::int32_t lOrigin;
};
static_assert(sizeof(AlbumSyncNotice) == 1048);

// Operations of AlbumSyncProgress.
enum AlbumSyncOperation
{
    enumAlbumSyncOperation_Library = 1,
    enumAlbumSyncOperation_ToDevice = 2,
    enumAlbumSyncOperation_ToPc = 3,
    enumAlbumSyncOperation_DeletedOnPc = 6,
    enumAlbumSyncOperation_DeletedOnDevice = 7,
};

// Why a file left the device, in the last word of the engine's own
// removal records: a reason, and whether the album was a playlist of a
// media library and whether only its entry there went (another album keeps
// the file on the device).
enum AlbumSyncRemoval
{
    enumAlbumSyncRemoval_None = 0,
    enumAlbumSyncRemoval_NotChosen = 1,  // the caller asked for the album's removal
    enumAlbumSyncRemoval_LeftAlbum = 2,  // the file is no longer in the PC's album
    enumAlbumSyncRemoval_GoneFromPc = 3, // the file is no longer on the PC
    enumAlbumSyncRemoval_Imported = 4,   // imported with its removal from the device asked for
    enumAlbumSyncRemoval_MovedOnPc = 5,  // the file moved to another folder of the PC
    enumAlbumSyncRemoval_ReasonMask = 0xFF,
    enumAlbumSyncRemoval_Playlist = 0x100,
    enumAlbumSyncRemoval_EntryOnly = 0x200,
};

enum TidewellProperty
{
    enumTidewellProperty_AddAlbumToSync = 3,
    enumTidewellProperty_SetCategoryInfo = 4,
    enumTidewellProperty_SetLastImported = 10,
    enumTidewellProperty_SetImportMode = 11,
    enumTidewellProperty_SetReserved = 12,
};

enum TidewellQuery
{
    enumTidewellQuery_UnusedCount = 5,
    enumTidewellQuery_UnusedItem = 6,
    enumTidewellQuery_Report = 7,
    enumTidewellQuery_FailedCount = 8,
    enumTidewellQuery_FailedFile = 9,
};

constexpr std::int32_t DAERR_TIDEWELL_NOMEMORY = 0x7001;
constexpr std::int32_t DAERR_TIDEWELL_NOFUNCTION = 0x7002;
constexpr std::int32_t DAERR_TIDEWELL_DBFAILED = 0x7003;
constexpr std::int32_t DAERR_TIDEWELL_OUTOFRANGE = 0x7004;
constexpr std::int32_t DAERR_TIDEWELL_FAILED = 0x7007;
constexpr std::int32_t DAERR_TIDEWELL_NOALBUM = 0x700A;
constexpr std::int32_t DAERR_TIDEWELL_CANCELLED = 0x700B;
constexpr std::int32_t DAERR_TIDEWELL_UNSUPPORTED = 0x700C;
constexpr std::int32_t DAERR_TIDEWELL_QUERYFAILED = 0x700D;
constexpr std::int32_t DAERR_TIDEWELL_NOTFOUND = 0x700E;
constexpr std::int32_t DAERR_TIDEWELL_DISKFULL = 0x700F;
constexpr std::int32_t DAERR_TIDEWELL_DEVICEINVALID = 0x7011;
constexpr std::int32_t DAERR_TIDEWELL_NOFILEINFO = 0x7014;
constexpr std::int32_t DAERR_TIDEWELL_ALBUMINCOMPLETE = 0x7016;
// The file on the PC could not be read, or holds nothing a copy could take.
constexpr std::int32_t DAERR_TIDEWELL_PCREAD = 0x701C;
constexpr std::int32_t DAERR_TIDEWELL_CREATEFAILED = 0x701D;
constexpr std::int32_t DAERR_TIDEWELL_NAMETOOLONG = 0x701E;
constexpr std::int32_t DAERR_TIDEWELL_NOTRANSFER = 0x7023;
constexpr std::int32_t DAERR_TIDEWELL_NOTTRANSFERRED = 0x7024;

constexpr std::int32_t DA_EVENT_TIDEWELL_COMPLETED = 0x7201;
constexpr std::int32_t DA_EVENT_TIDEWELL_ERROE = 0x7202;
constexpr std::int32_t DA_EVENT_TIDEWELL_PROGRESS = 0x7203;
constexpr std::int32_t DA_EVENT_TIDEWELL_PREPARECOMPLETED = 0x7207;
constexpr std::int32_t DA_EVENT_TIDEWELL_CANCELCOMPLETED = 0x7208;
constexpr std::int32_t DA_EVENT_TIDEWELL_CONFIRMDELETE = 0x7209;
constexpr std::int32_t DA_EVENT_TIDEWELL_CONFIRMOVERWRITE = 0x720A;
constexpr std::int32_t DA_EVENT_TIDEWELL_ITEMSTARTED = 0x720B;
constexpr std::int32_t DA_EVENT_TIDEWELL_NAMETOOLONG = 0x720D;
constexpr std::int32_t DA_EVENT_TIDEWELL_STARTTRANSFER = 0x720F;
constexpr std::int32_t DA_EVENT_TIDEWELL_ITEMSKIPPED = 0x7210;
constexpr std::int32_t DA_EVENT_TIDEWELL_ALBUMERROR = 0x7211;
constexpr std::int32_t DA_EVENT_TIDEWELL_TRANSFERDONE = 0x7212;
