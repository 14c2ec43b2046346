#pragma once

// The file-cache database library's calls. A cache database is an SQLite
// file that keeps the files and folders below a set of root folders with
// their attributes and 16 integer and 16 text properties each; the cache
// files a user has are listed in the registry below the root key given, in
// "SOFTWARE\Corvana\Corvana tessaly\FileCDBPaths" (any value names, string
// data the full path of a cache file).
//
// Paths are the callers' full paths; a folder is stored with a trailing
// separator and found with or without one. Letter case counts, as it does
// in the file system below. Calls on one handle take turns; several handles
// (also in other processes) may share a file. A destroyed handle, one never
// given out, or a scan of another handle is refused. No exception leaves an
// export.
//
// Kinds and flags: 0 a file, 1 a folder, 2 a folder that changed (its root
// mark is kept), 3 a root folder. Results: 0 is success for the INT32
// calls; the BOOL calls answer nonzero on success.
//
// Refresh passes: setting 2 holds the start of the current pass ("%16ld%16ld",
// the FILETIME's upper then lower half). A folder is covered by the pass once
// UpdateFolderScanTime gave it the pass's start; a file is covered with its
// folder, or by a lookup or a write in the pass. FindOldItem offers what the
// pass has not covered, each entry once per pass and session.

#include "platform/base/export.h"
#include "platform/base/wintypes.h"
#include "platform/config/registry.h"

#include <cstddef>

using HCACHEDB = void*;
using HCACHESCAN = void*;

constexpr int kCacheItemTextLength = MAX_PATH;
constexpr int kCacheItemPropertyCount = 16;

// The record of one entry (fixed layout, zero-filled by the caller).
struct CacheItemRecord
{
    DWORD dwFlags; // bit 0 folder, bit 1 root folder
    INT32 nValue;  // kept per entry, never negative
    WCHAR wszPath[kCacheItemTextLength];
    // The entry's name; for the "Ex" appends, the path callers show.
    WCHAR wszName[kCacheItemTextLength];
    DWORD dwCreatedHigh;
    DWORD dwCreatedLow;
    BYTE abUnused[8];
    DWORD dwModifiedHigh;
    DWORD dwModifiedLow;
    DWORD dwSizeHigh;
    DWORD dwSizeLow;
    INT32 anIntegers[kCacheItemPropertyCount]; // -1 not set
    WCHAR awszTexts[kCacheItemPropertyCount][kCacheItemTextLength];
};
static_assert(sizeof(CacheItemRecord) == 9464);
static_assert(offsetof(CacheItemRecord, wszName) == 528);
static_assert(offsetof(CacheItemRecord, dwCreatedHigh) == 1048);
static_assert(offsetof(CacheItemRecord, dwModifiedHigh) == 1064);
static_assert(offsetof(CacheItemRecord, anIntegers) == 1080);
static_assert(offsetof(CacheItemRecord, awszTexts) == 1144);

// Scan modes.
constexpr INT32 kCacheScanFiles = 0;
constexpr INT32 kCacheScanFolders = 1;
constexpr INT32 kCacheScanRoots = 2;

// Settings.
constexpr INT32 kCacheConfigPassStart = 2;
constexpr INT32 kCacheConfigExtensions = 5;

// Opens (creating when missing) a cache file; a filter list, when given,
// is stored as setting 5. Null when the file cannot be opened or is not
// a cache database (such a file is left as it is).
CORVANA_EXPORT [[nodiscard]] HCACHEDB NCacheDBMgt_Create(const WCHAR* file,
                                                         const WCHAR* filterList);
CORVANA_EXPORT void NCacheDBMgt_Destroy(HCACHEDB db);
// Lists the cache file below the root key, unless it is listed already.
CORVANA_EXPORT [[nodiscard]] INT32 NCacheDBMgt_AddCDBPath(HKEY root, const WCHAR* file);

// Files or sub-folders of a folder (every one for a null folder), or the
// root folders; null when nothing can be listed.
CORVANA_EXPORT [[nodiscard]] HCACHESCAN NCacheDBMgt_ScanStart(HCACHEDB db, const WCHAR* folder,
                                                              INT32 mode);
// 0 and the next entry; 1 at the end. An entry whose texts do not fit the
// record (or the path) whole is not offered.
CORVANA_EXPORT [[nodiscard]] INT32 NCacheDBMgt_ScanNext(HCACHEDB db, HCACHESCAN scan,
                                                        CacheItemRecord* record);
// As ScanNext, and the path callers show (260 units) into `path`.
CORVANA_EXPORT [[nodiscard]] INT32 NCacheDBMgt_ScanNextEx(HCACHEDB db, HCACHESCAN scan,
                                                          CacheItemRecord* record, WCHAR* path);
CORVANA_EXPORT void NCacheDBMgt_ScanEnd(HCACHEDB db, HCACHESCAN scan);

// 0 and the stored entry; 1 when the path is not stored (or its entry does
// not fit the record whole).
CORVANA_EXPORT [[nodiscard]] INT32 NCacheDBMgt_ItemGetProperties(HCACHEDB db, const WCHAR* path,
                                                                 CacheItemRecord* record);
// Stores the times, size and properties of a stored entry (a row that
// would not change is not written).
CORVANA_EXPORT [[nodiscard]] INT32 NCacheDBMgt_ItemSetProperties(HCACHEDB db, const WCHAR* path,
                                                                 CacheItemRecord* record);
// Renames an entry (a folder with everything below it). The new path is
// a full path, or a name in the same folder; a stored new path is refused.
CORVANA_EXPORT [[nodiscard]] INT32 NCacheDBMgt_ItemRename(HCACHEDB db, const WCHAR* path,
                                                          INT32 folder, const WCHAR* newPath);
// Kind 0 removes a file; any other kind the entry with everything below
// it. A path that is not stored is no failure.
CORVANA_EXPORT [[nodiscard]] INT32 NCacheDBMgt_ItemRemove(HCACHEDB db, const WCHAR* path,
                                                          INT32 kind);
// The refresh's removal: mode 0 a file; mode 1 a folder with everything
// below it, except right after RemoveOldItems of the same folder in the
// same transaction, where it only marks the folder covered.
CORVANA_EXPORT [[nodiscard]] INT32 NCacheDBMgt_ItemRemoveEx(HCACHEDB db, const WCHAR* path,
                                                            INT32 mode);
// Enters an entry of the kind in `flags`; a stored entry keeps its
// properties and gets the record's times and size.
CORVANA_EXPORT [[nodiscard]] INT32
NCacheDBMgt_AddItemToCache(HCACHEDB db, const CacheItemRecord* record, DWORD flags);
// As AddItemToCache, with the record's properties; a new folder is not
// covered by the current pass.
CORVANA_EXPORT [[nodiscard]] INT32
NCacheDBMgt_AppendItemToCache(HCACHEDB db, const CacheItemRecord* record, DWORD flags);
// As AppendItemToCache; the record's name field is the path callers show.
CORVANA_EXPORT [[nodiscard]] INT32
NCacheDBMgt_AppendItemToCacheEx(HCACHEDB db, const CacheItemRecord* record, DWORD flags);
// Removes the entry with everything below it.
CORVANA_EXPORT [[nodiscard]] INT32 NCacheDBMgt_RemoveItemsFromCache(HCACHEDB db, const WCHAR* path,
                                                                    DWORD flags);
// Removes every entry; the settings stay. Both words are reserved.
CORVANA_EXPORT [[nodiscard]] INT32 NCacheDBMgt_ClearContents(HCACHEDB db, DWORD first,
                                                             DWORD second);

// An entry the current pass has not covered: mode 1 a folder (260
// units), mode 0 a file (780 units).
CORVANA_EXPORT [[nodiscard]] BOOL NCacheDBMgt_FindOldItem(HCACHEDB db, WCHAR* path, INT32 mode);
// Drops the entries directly in the folder (a folder with everything
// below it) that the pass has neither looked up nor written.
CORVANA_EXPORT [[nodiscard]] INT32 NCacheDBMgt_RemoveOldItems(HCACHEDB db, const WCHAR* folder,
                                                              DWORD passHigh, DWORD passLow);
CORVANA_EXPORT [[nodiscard]] INT32
NCacheDBMgt_UpdateFolderScanTime(HCACHEDB db, const WCHAR* folder, DWORD passHigh, DWORD passLow);

// Setting 5 fills up to 512 units, every other up to 64; a setting that
// does not fit whole is not read (false, the buffer emptied).
CORVANA_EXPORT [[nodiscard]] BOOL NCacheDBMgt_ReadConfigValue(HCACHEDB db, INT32 id, WCHAR* text);
CORVANA_EXPORT [[nodiscard]] BOOL NCacheDBMgt_SaveConfigValue(HCACHEDB db, INT32 id,
                                                              const WCHAR* text);

// One transaction at a time; Begin answers false while one is open.
CORVANA_EXPORT [[nodiscard]] BOOL NCacheDBMgt_TransactionBegin(HCACHEDB db);
CORVANA_EXPORT [[nodiscard]] BOOL NCacheDBMgt_TransactionCommit(HCACHEDB db);
CORVANA_EXPORT void NCacheDBMgt_TransactionRollback(HCACHEDB db);

// Moves a cache file to a new path and changes the listed path with it.
// The database is copied whole (a consistent copy, even while another
// connection uses it) to a temporary file beside the new path, flushed to
// the disk and renamed into place; only then do the list and the old file
// change. A missing old file moves nothing and still changes the list; a
// new path that is taken is refused, and both files stay. 0 on success,
// 1 on failure (then nothing has changed).
CORVANA_EXPORT [[nodiscard]] INT32 NCacheDBMgt_ChangeCDBPath(HKEY root, const WCHAR* oldFile,
                                                             const WCHAR* newFile);
