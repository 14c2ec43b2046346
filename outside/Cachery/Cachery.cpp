/*
 * Turns the library's exported C calls into calls on C++ database and scan objects. Callers hold
 * opaque handles, which two tables map to shared records; a database's record carries its lock and
 * the handles of its open scans. Apart from Destroy, a call on a handle goes through WithOpen,
 * which finds the record, refuses a closed one and then lets CCacheDatabase do the work. Destroy
 * retires the handle first, then waits for the lock, then drops the scans. The two calls on the
 * registry list work from a root key and paths and need no handle.
 */
#include "outside/Cachery/Cachery.h"

#include "outside/Cachery/CacheDatabase.h"
#include "outside/Cachery/CacheFileMove.h"
#include "outside/Cachery/CacheForms.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/handle_table.h"
#include "platform/base/text.h"
#include "platform/fs/paths.h"
#include "platform/logging/export_guard.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
using Cachery::CCacheDatabase;
using Cachery::CCacheScan;
using platform::logging::GuardExport;

// A database of a handle; calls on it take turns.
struct COpenDatabase
{
    // Gives out the same mutex that NCacheDBMgt_Destroy locks directly, so a holder of either
    // keeps the other waiting.
    std::mutex& CallLock() { return lock; }

    std::mutex lock;
    // Never null in a record that has a handle: Create adds the record only after the open
    // succeeded, and WithDatabase dereferences this without a check.
    std::unique_ptr<CCacheDatabase> database;
    std::vector<HCACHESCAN> scans; // the handles of its open scans
    // Destroyed: a call that found it before answers as for a stale handle.
    bool closed = false;
};

// A scan of a handle, which the database that made it owns. A scan's entry
// goes before its database does, so an entry's owner is alive.
struct COpenScan
{
    // Compared by address only, in ScanOf, to tell whose scan this is.
    const COpenDatabase* owner;
    // Not owned here: taking the entry out of the table leaves the scan itself to the database.
    CCacheScan* scan;
};

// Databases and scans have ranges of their own: one is never taken for the other.
platform::base::HandleTable<HCACHEDB, COpenDatabase>& Databases()
{
    // The shift by 40 needs a 64-bit uintptr_t. This table is given 0xCD0000000004 and the one for
    // scans 0xCE0000000004, which lie 2^40 apart.
    static platform::base::HandleTable<HCACHEDB, COpenDatabase> table((std::uintptr_t{0xCD} << 40) +
                                                                      4);
    return table;
}

platform::base::HandleTable<HCACHESCAN, COpenScan>& Scans()
{
    static platform::base::HandleTable<HCACHESCAN, COpenScan> table((std::uintptr_t{0xCE} << 40) +
                                                                    4);
    return table;
}

// The scan of a handle when the database holding it made it; null otherwise.
CCacheScan* ScanOf(const COpenDatabase& open, HCACHESCAN scan)
{
    // The shared pointer keeps the entry alive while its two fields are read, even if another
    // thread takes the handle out of the table meanwhile.
    const std::shared_ptr<COpenScan> found = Scans().Find(scan);
    return found != nullptr && found->owner == &open ? found->scan : nullptr;
}

std::u16string_view TextOf(const WCHAR* text)
{
    // A null text becomes an empty view, so callers of this need one test for both. The view
    // points into the caller's buffer and copies nothing.
    return text != nullptr ? std::u16string_view(text, platform::base::WideLength(text))
                           : std::u16string_view();
}

// Runs an export's body on the database of the handle, held for the call
// and guarded; `failed` for a handle that names none.
template <typename Result, typename Call>
Result WithOpen(const char* name, HCACHEDB db, Result failed, Call call)
{
    return GuardExport(name, failed,
                       [&]() -> Result
                       {
                           // Lives inside the guarded body, so the database is let go before the
                           // guard returns, also when the body throws. The closed flag is tested
                           // after the find because Destroy may have taken the handle and finished
                           // in between; such a call answers `failed`.
                           const auto open = Databases().Call(db);
                           return open && !open->closed ? call(*open) : failed;
                       });
}

template <typename Result, typename Call>
Result WithDatabase(const char* name, HCACHEDB db, Result failed, Call call)
{
    // For exports that need only the database; those that touch the scan list use WithOpen itself.
    return WithOpen(name, db, failed,
                    [&](COpenDatabase& open) -> Result { return call(*open.database); });
}

// The next entry that fits the caller's record (and path) whole: one that
// does not cannot be offered.
INT32 Next(COpenDatabase& open, HCACHESCAN handle, CacheItemRecord* record, WCHAR* path)
{
    // A scan handle that is unknown or belongs to another database gives null, and the caller gets
    // 1, the same answer as at the end of a scan.
    CCacheScan* scan = ScanOf(open, handle);
    Cachery::CacheEntry entry;
    // The record is tested before ScanNext, so a call with a null record does not use up an entry.
    while (scan != nullptr && record != nullptr && open.database->ScanNext(scan, entry))
    {
        // An entry that does not fit has already been read from the scan, so the loop goes on to
        // the next one and the skipped one does not come back. With three entries of which the
        // second is too long, the caller gets the first, then the third, then 1. The path is the
        // shown one where the entry has it, else the stored one.
        if (CCacheDatabase::ToRecord(entry, *record) &&
            (path == nullptr ||
             platform::base::CopyWhole(path, MAX_PATH, entry.strDisplay.value_or(entry.strPath))))
        {
            return 0;
        }
    }
    return 1;
}

// Moves a listed cache file and changes the list with it; 0 on success.
INT32 ChangeListedDatabase(HKEY root, const WCHAR* oldFile, const WCHAR* newFile)
{
    const std::u16string oldText(TextOf(oldFile));
    const std::u16string newText(TextOf(newFile));
    if (oldText.empty() || newText.empty())
    {
        return 1;
    }
    if (platform::base::EqualsNoCase(oldText, newText))
    {
        return 0;
    }
    const std::filesystem::path from = platform::fs::PathFromWide(oldText);
    const std::filesystem::path to = platform::fs::PathFromWide(newText);
    std::error_code ec;
    // Remembered before anything is copied, since the later steps depend on it: without an old
    // file there is no copy to undo and nothing to delete, only the list to change.
    const bool moving = std::filesystem::exists(from, ec);
    // The target is looked at before the copy, so a file already there is not replaced. It also
    // means that a file found at the new path further down is the copy made here.
    if (std::filesystem::exists(to, ec) || (moving && !Cachery::CopyDatabase(from, to)))
    {
        return 1;
    }
    // The list changes only once the copy is in place. If that fails, the copy is deleted again
    // and the old file and its listing stay as they were.
    if (!Cachery::RenameListedPath(root, oldText, newText))
    {
        if (moving)
        {
            Cachery::DeleteDatabase(to);
        }
        return 1;
    }
    // Last, because until the list names the new path the old file is the one in use. The outcome
    // of this deletion does not change the result.
    if (moving)
    {
        Cachery::DeleteDatabase(from);
    }
    return 0;
}
} // namespace

HCACHEDB NCacheDBMgt_Create(const WCHAR* file, const WCHAR* filterList)
{
    return GuardExport(
        "NCacheDBMgt_Create", static_cast<HCACHEDB>(nullptr),
        [&]() -> HCACHEDB
        {
            if (TextOf(file).empty())
            {
                return nullptr;
            }
            auto open = std::make_shared<COpenDatabase>();
            // The filter list is handed on as the raw pointer, not through TextOf, so null (none
            // given) stays distinct from an empty list.
            open->database =
                CCacheDatabase::Open(platform::fs::PathFromWide(TextOf(file)), filterList);
            // A failed open gets no handle; the record is simply dropped.
            return open->database != nullptr ? Databases().Add(std::move(open)) : nullptr;
        });
}

void NCacheDBMgt_Destroy(HCACHEDB db)
{
    GuardExport("NCacheDBMgt_Destroy",
                [&]
                {
                    // Taken out of the table before the lock is awaited, so later calls no longer
                    // find the handle. This shared pointer keeps the record, and the mutex in it,
                    // alive until after the lock guard below has let go.
                    const std::shared_ptr<COpenDatabase> open = Databases().Take(db);
                    if (open != nullptr)
                    {
                        // Once a call that found the database has ended.
                        std::lock_guard call(open->lock);
                        // Set under the lock: a call that found the record earlier but was still
                        // waiting for its turn sees it once it gets the lock.
                        open->closed = true;
                        for (HCACHESCAN scan : open->scans)
                        {
                            // Drops the table entries while the database still exists, so no scan
                            // handle is left that leads to a scan of a database that is gone.
                            Scans().Take(scan);
                        }
                        open->scans.clear();
                    }
                });
}

INT32 NCacheDBMgt_AddCDBPath(HKEY root, const WCHAR* file)
{
    return GuardExport("NCacheDBMgt_AddCDBPath", 1,
                       [&]
                       {
                           return !TextOf(file).empty() &&
                                          Cachery::AddListedPath(root, std::u16string(TextOf(file)))
                                      ? 0
                                      : 1;
                       });
}

HCACHESCAN NCacheDBMgt_ScanStart(HCACHEDB db, const WCHAR* folder, INT32 mode)
{
    return WithOpen("NCacheDBMgt_ScanStart", db, static_cast<HCACHESCAN>(nullptr),
                    [&](COpenDatabase& open) -> HCACHESCAN
                    {
                        // The folder goes on as the raw pointer because null has a meaning of its
                        // own here: every folder.
                        CCacheScan* scan = open.database->ScanStart(folder, mode);
                        if (scan == nullptr)
                        {
                            return nullptr;
                        }
                        // Makes room before the handle exists, so the push_back below cannot
                        // throw. Otherwise a handle could be live in the table but missing from
                        // this list, and Destroy would leave it behind.
                        open.scans.reserve(open.scans.size() + 1);
                        const HCACHESCAN handle =
                            Scans().Add(std::make_shared<COpenScan>(COpenScan{&open, scan}));
                        open.scans.push_back(handle);
                        return handle;
                    });
}

INT32 NCacheDBMgt_ScanNext(HCACHEDB db, HCACHESCAN scan, CacheItemRecord* record)
{
    return WithOpen("NCacheDBMgt_ScanNext", db, 1,
                    [&](COpenDatabase& open) { return Next(open, scan, record, nullptr); });
}

INT32 NCacheDBMgt_ScanNextEx(HCACHEDB db, HCACHESCAN scan, CacheItemRecord* record, WCHAR* path)
{
    return WithOpen("NCacheDBMgt_ScanNextEx", db, 1,
                    [&](COpenDatabase& open) { return Next(open, scan, record, path); });
}

void NCacheDBMgt_ScanEnd(HCACHEDB db, HCACHESCAN scan)
{
    WithOpen("NCacheDBMgt_ScanEnd", db, 0,
             [&](COpenDatabase& open)
             {
                 if (CCacheScan* found = ScanOf(open, scan))
                 {
                     // The handle goes first and the scan last, so the handle never leads to a
                     // scan that has ended. The pointer in `found` stays good meanwhile, as the
                     // database owns the scan. A handle of another database is ignored.
                     Scans().Take(scan);
                     std::erase(open.scans, scan);
                     open.database->ScanEnd(found);
                 }
                 return 0;
             });
}

INT32 NCacheDBMgt_ItemGetProperties(HCACHEDB db, const WCHAR* path, CacheItemRecord* record)
{
    return WithDatabase(
        "NCacheDBMgt_ItemGetProperties", db, 1,
        [&](CCacheDatabase& database)
        {
            // The lookup is made before the record is tested, so it takes place even for a null
            // record, which then answers 1.
            const auto entry = database.Find(TextOf(path));
            return entry && record != nullptr && CCacheDatabase::ToRecord(*entry, *record) ? 0 : 1;
        });
}

INT32 NCacheDBMgt_ItemSetProperties(HCACHEDB db, const WCHAR* path, CacheItemRecord* record)
{
    return WithDatabase("NCacheDBMgt_ItemSetProperties", db, 1,
                        [&](CCacheDatabase& database) {
                            return record != nullptr ? database.SetProperties(TextOf(path), *record)
                                                     : 1;
                        });
}

INT32 NCacheDBMgt_ItemRename(HCACHEDB db, const WCHAR* path, INT32 /*folder*/, const WCHAR* newPath)
{
    return WithDatabase("NCacheDBMgt_ItemRename", db, 1,
                        [&](CCacheDatabase& database)
                        { return database.Rename(TextOf(path), TextOf(newPath)); });
}

INT32 NCacheDBMgt_ItemRemove(HCACHEDB db, const WCHAR* path, INT32 kind)
{
    // Only kind 0 passes true, which limits the removal to a file; kinds 1, 2 and 3 all pass false
    // and take what lies below as well.
    return WithDatabase("NCacheDBMgt_ItemRemove", db, 1,
                        [&](CCacheDatabase& database)
                        { return database.Remove(TextOf(path), kind == 0); });
}

INT32 NCacheDBMgt_ItemRemoveEx(HCACHEDB db, const WCHAR* path, INT32 mode)
{
    return WithDatabase("NCacheDBMgt_ItemRemoveEx", db, 1,
                        [&](CCacheDatabase& database)
                        { return database.RemoveForRefresh(TextOf(path), mode); });
}

INT32 NCacheDBMgt_AddItemToCache(HCACHEDB db, const CacheItemRecord* record, DWORD flags)
{
    return WithDatabase("NCacheDBMgt_AddItemToCache", db, 1,
                        [&](CCacheDatabase& database) {
                            // The two switches tell the three entering calls apart: the first
                            // takes over the record's properties, the second reads the name field
                            // as the shown path. Add passes false and false, Append true and
                            // false, AppendEx true and true.
                            return record != nullptr ? database.Enter(*record, flags, false, false)
                                                     : 1;
                        });
}

INT32 NCacheDBMgt_AppendItemToCache(HCACHEDB db, const CacheItemRecord* record, DWORD flags)
{
    return WithDatabase("NCacheDBMgt_AppendItemToCache", db, 1,
                        [&](CCacheDatabase& database) {
                            return record != nullptr ? database.Enter(*record, flags, true, false)
                                                     : 1;
                        });
}

INT32 NCacheDBMgt_AppendItemToCacheEx(HCACHEDB db, const CacheItemRecord* record, DWORD flags)
{
    return WithDatabase("NCacheDBMgt_AppendItemToCacheEx", db, 1,
                        [&](CCacheDatabase& database) {
                            return record != nullptr ? database.Enter(*record, flags, true, true)
                                                     : 1;
                        });
}

INT32 NCacheDBMgt_RemoveItemsFromCache(HCACHEDB db, const WCHAR* path, DWORD /*flags*/)
{
    // The same removal as NCacheDBMgt_ItemRemove with a kind other than 0.
    return WithDatabase("NCacheDBMgt_RemoveItemsFromCache", db, 1,
                        [&](CCacheDatabase& database)
                        { return database.Remove(TextOf(path), false); });
}

INT32 NCacheDBMgt_ClearContents(HCACHEDB db, DWORD /*first*/, DWORD /*second*/)
{
    return WithDatabase("NCacheDBMgt_ClearContents", db, 1,
                        [&](CCacheDatabase& database) { return database.Clear(); });
}

BOOL NCacheDBMgt_FindOldItem(HCACHEDB db, WCHAR* path, INT32 mode)
{
    return WithDatabase("NCacheDBMgt_FindOldItem", db, FALSE,
                        [&](CCacheDatabase& database)
                        { return database.FindOld(path, mode) ? TRUE : FALSE; });
}

INT32 NCacheDBMgt_RemoveOldItems(HCACHEDB db, const WCHAR* folder, DWORD /*passHigh*/,
                                 DWORD /*passLow*/)
{
    // The pass halves given here are not used; RemoveOld gets the folder alone.
    return WithDatabase("NCacheDBMgt_RemoveOldItems", db, 1,
                        [&](CCacheDatabase& database)
                        { return database.RemoveOld(TextOf(folder)); });
}

INT32 NCacheDBMgt_UpdateFolderScanTime(HCACHEDB db, const WCHAR* folder, DWORD passHigh,
                                       DWORD passLow)
{
    return WithDatabase(
        "NCacheDBMgt_UpdateFolderScanTime", db, 1,
        [&](CCacheDatabase& database)
        { return database.MarkScanned(TextOf(folder), Cachery::JoinHalves(passHigh, passLow)); });
}

BOOL NCacheDBMgt_ReadConfigValue(HCACHEDB db, INT32 id, WCHAR* text)
{
    // The callers' buffers: 512 units for the extension list, 64 for the rest.
    const std::size_t capacity = id == kCacheConfigExtensions ? 512 : 64;
    return WithDatabase("NCacheDBMgt_ReadConfigValue", db, FALSE,
                        [&](CCacheDatabase& database)
                        {
                            // A setting that is not stored answers FALSE with the caller's buffer
                            // untouched, unlike one that is too long, which empties it.
                            const auto value = database.ReadConfig(id);
                            if (!value || text == nullptr)
                            {
                                return FALSE;
                            }
                            // A cut list would hold an extension that is none.
                            return platform::base::CopyWhole(text, capacity, *value) ? TRUE : FALSE;
                        });
}

BOOL NCacheDBMgt_SaveConfigValue(HCACHEDB db, INT32 id, const WCHAR* text)
{
    return WithDatabase("NCacheDBMgt_SaveConfigValue", db, FALSE,
                        [&](CCacheDatabase& database) {
                            // A null text is refused, while an empty one is passed on to be saved.
                            return text != nullptr && database.SaveConfig(id, TextOf(text)) ? TRUE
                                                                                            : FALSE;
                        });
}

BOOL NCacheDBMgt_TransactionBegin(HCACHEDB db)
{
    // The lock is held for this one call, not for the whole transaction. Calls that other threads
    // make on the same handle before the commit therefore fall inside the transaction.
    return WithDatabase("NCacheDBMgt_TransactionBegin", db, FALSE,
                        [](CCacheDatabase& database) { return database.Begin() ? TRUE : FALSE; });
}

BOOL NCacheDBMgt_TransactionCommit(HCACHEDB db)
{
    return WithDatabase("NCacheDBMgt_TransactionCommit", db, FALSE,
                        [](CCacheDatabase& database) { return database.Commit() ? TRUE : FALSE; });
}

void NCacheDBMgt_TransactionRollback(HCACHEDB db)
{
    WithDatabase("NCacheDBMgt_TransactionRollback", db, 0,
                 [](CCacheDatabase& database)
                 {
                     // The export returns nothing; the 0 below only gives WithDatabase a result
                     // type to work with.
                     database.Rollback();
                     return 0;
                 });
}

INT32 NCacheDBMgt_ChangeCDBPath(HKEY root, const WCHAR* oldFile, const WCHAR* newFile)
{
    // Works from the paths alone and takes no database's lock, so it does not wait for calls on
    // handles that have the old file open.
    return GuardExport("NCacheDBMgt_ChangeCDBPath", 1,
                       [&] { return ChangeListedDatabase(root, oldFile, newFile); });
}
