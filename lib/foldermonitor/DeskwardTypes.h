#pragma once

// The records that cross into and out of the PC folder-monitor library. The
// main program and the device facade read and fill them by offset, so their
// layout is fixed: 260-character wide fields, 32-bit integers, no padding.

#include "platform/base/wintypes.h"

#include <cstddef>

// Change codes of DirectoryChangeRecord::lCode (5 is never produced).
constexpr std::int32_t DESKWARD_ADDED = 1;
constexpr std::int32_t DESKWARD_REMOVED = 2;
constexpr std::int32_t DESKWARD_MODIFIED = 3;
constexpr std::int32_t DESKWARD_RENAMED = 4;
constexpr std::int32_t DESKWARD_ROOT_BACK = 6;
constexpr std::int32_t DESKWARD_ROOT_GONE = 7;

constexpr std::size_t DESKWARD_PATH_CHARS = 260;
constexpr std::size_t DESKWARD_FILTER_CHARS = 520;
// Characters of an extension list that are used; the rest is ignored.
constexpr std::size_t DESKWARD_FILTER_USED = 511;

#pragma pack(push, 1)
// One change, built for each callback and valid only during it.
struct DirectoryChangeRecord
{
    std::int32_t bIsDirectory;            // the path names an existing folder
    std::int32_t lType;                   // the type of the root entry told
    WCHAR szPath[DESKWARD_PATH_CHARS];    // the full path; for 6 and 7 the root
    WCHAR szOldPath[DESKWARD_PATH_CHARS]; // code 4 only: the full old path
    std::int32_t lCode;                   // the change code, as the callback's second word
};

// A root the caller wants watched; the caller zeroes it.
struct MonitorInfo
{
    BYTE reserved[64];
    WCHAR szPath[DESKWARD_PATH_CHARS];     // the root folder, with or without a final separator
    WCHAR szFilter[DESKWARD_FILTER_CHARS]; // ".mp3;.wma": extensions with their dots
    std::int32_t lType;                    // the caller's kind, returned in every record
    std::int32_t bWatchSubtree;            // nonzero: the whole tree; only for a new root
    std::int32_t reserved2;
};

struct ExcludePathInfo
{
    WCHAR szPath[DESKWARD_PATH_CHARS];
    std::int32_t lType; // only logged
};
#pragma pack(pop)

static_assert(sizeof(DirectoryChangeRecord) == 1052);
static_assert(offsetof(DirectoryChangeRecord, lType) == 4);
static_assert(offsetof(DirectoryChangeRecord, szPath) == 8);
static_assert(offsetof(DirectoryChangeRecord, szOldPath) == 528);
static_assert(offsetof(DirectoryChangeRecord, lCode) == 1048);
static_assert(sizeof(MonitorInfo) == 1636);
static_assert(offsetof(MonitorInfo, szPath) == 64);
static_assert(offsetof(MonitorInfo, szFilter) == 584);
static_assert(offsetof(MonitorInfo, lType) == 1624);
static_assert(offsetof(MonitorInfo, bWatchSubtree) == 1628);
static_assert(sizeof(ExcludePathInfo) == 524);

// Called on the library's monitor thread with (the context given at
// creation, the change code, 0, the record, 0); its result is ignored. The
// context and the record's address are pointer-sized. It runs while the
// monitor's lock is held: it must return promptly and must not add or
// remove roots, start, stop or destroy that monitor.
using DirectoryChangeCallback = LONG (*)(void* context, LONG code, LONG reserved,
                                         const DirectoryChangeRecord* record, LONG reserved2);
