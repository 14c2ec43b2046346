#include "outside/Cachery/Cachery.h"

#include "outside/Cachery/CacheDatabase.h"
#include "outside/Cachery/CacheFileMove.h"
#include "outside/Cachery/CacheForms.h"
#include "platform/base/case.h"
#include "platform/base/text.h"
#include "platform/fs/paths.h"

#include <filesystem>
#include <mutex>
#include <set>

namespace
{
using Cachery::CCacheDatabase;

// The open handles: a handle that was never given out, or is destroyed,
// is refused instead of followed.
std::mutex g_handlesLock;
std::set<CCacheDatabase*> g_handles;

CCacheDatabase* DatabaseOf(HCACHEDB db)
{
    std::lock_guard<std::mutex> lock(g_handlesLock);
    auto* database = static_cast<CCacheDatabase*>(db);
    return g_handles.count(database) != 0 ? database : nullptr;
}

std::u16string_view TextOf(const WCHAR* text)
{
    return text != nullptr ? std::u16string_view(text, platform::base::WideLength(text))
                           : std::u16string_view();
}

INT32 Next(HCACHEDB db, HCACHESCAN scan, CacheItemRecord* record, WCHAR* path)
{
    CCacheDatabase* database = DatabaseOf(db);
    Cachery::CacheEntry entry;
    if (database == nullptr || record == nullptr ||
        !database->ScanNext(static_cast<Cachery::CCacheScan*>(scan), entry))
    {
        return 1;
    }
    CCacheDatabase::ToRecord(entry, *record);
    if (path != nullptr)
    {
        Cachery::CopyText(entry.strDisplay.value_or(entry.strPath), path, MAX_PATH);
    }
    return 0;
}

template <typename Call>
auto WithDatabase(HCACHEDB db,
                  decltype(std::declval<Call>()(std::declval<CCacheDatabase&>())) failed, Call call)
{
    CCacheDatabase* database = DatabaseOf(db);
    return database != nullptr ? call(*database) : failed;
}
} // namespace

HCACHEDB NCacheDBMgt_Create(const WCHAR* file, const WCHAR* filterList)
{
    if (TextOf(file).empty())
    {
        return nullptr;
    }
    std::unique_ptr<CCacheDatabase> database =
        CCacheDatabase::Open(platform::fs::PathFromWide(TextOf(file)), filterList);
    if (database == nullptr)
    {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_handlesLock);
    g_handles.insert(database.get());
    return database.release();
}

void NCacheDBMgt_Destroy(HCACHEDB db)
{
    std::unique_ptr<CCacheDatabase> database;
    {
        std::lock_guard<std::mutex> lock(g_handlesLock);
        if (g_handles.erase(static_cast<CCacheDatabase*>(db)) != 0)
        {
            database.reset(static_cast<CCacheDatabase*>(db));
        }
    }
}

INT32 NCacheDBMgt_AddCDBPath(HKEY root, const WCHAR* file)
{
    return !TextOf(file).empty() && Cachery::AddListedPath(root, std::u16string(TextOf(file))) ? 0
                                                                                               : 1;
}

HCACHESCAN NCacheDBMgt_ScanStart(HCACHEDB db, const WCHAR* folder, INT32 mode)
{
    return WithDatabase(db, static_cast<Cachery::CCacheScan*>(nullptr),
                        [&](CCacheDatabase& database) { return database.ScanStart(folder, mode); });
}

INT32 NCacheDBMgt_ScanNext(HCACHEDB db, HCACHESCAN scan, CacheItemRecord* record)
{
    return Next(db, scan, record, nullptr);
}

INT32 NCacheDBMgt_ScanNextEx(HCACHEDB db, HCACHESCAN scan, CacheItemRecord* record, WCHAR* path)
{
    return Next(db, scan, record, path);
}

void NCacheDBMgt_ScanEnd(HCACHEDB db, HCACHESCAN scan)
{
    if (CCacheDatabase* database = DatabaseOf(db))
    {
        database->ScanEnd(static_cast<Cachery::CCacheScan*>(scan));
    }
}

INT32 NCacheDBMgt_ItemGetProperties(HCACHEDB db, const WCHAR* path, CacheItemRecord* record)
{
    return WithDatabase(db, 1,
                        [&](CCacheDatabase& database)
                        {
                            const auto entry = database.Find(TextOf(path));
                            if (!entry || record == nullptr)
                            {
                                return 1;
                            }
                            CCacheDatabase::ToRecord(*entry, *record);
                            return 0;
                        });
}

INT32 NCacheDBMgt_ItemSetProperties(HCACHEDB db, const WCHAR* path, CacheItemRecord* record)
{
    return WithDatabase(db, 1,
                        [&](CCacheDatabase& database) {
                            return record != nullptr ? database.SetProperties(TextOf(path), *record)
                                                     : 1;
                        });
}

INT32 NCacheDBMgt_ItemRename(HCACHEDB db, const WCHAR* path, INT32 /*folder*/, const WCHAR* newPath)
{
    return WithDatabase(db, 1,
                        [&](CCacheDatabase& database)
                        { return database.Rename(TextOf(path), TextOf(newPath)); });
}

INT32 NCacheDBMgt_ItemRemove(HCACHEDB db, const WCHAR* path, INT32 kind)
{
    return WithDatabase(
        db, 1, [&](CCacheDatabase& database) { return database.Remove(TextOf(path), kind == 0); });
}

INT32 NCacheDBMgt_ItemRemoveEx(HCACHEDB db, const WCHAR* path, INT32 mode)
{
    return WithDatabase(db, 1,
                        [&](CCacheDatabase& database)
                        { return database.RemoveForRefresh(TextOf(path), mode); });
}

INT32 NCacheDBMgt_AddItemToCache(HCACHEDB db, const CacheItemRecord* record, DWORD flags)
{
    return WithDatabase(db, 1,
                        [&](CCacheDatabase& database) {
                            return record != nullptr ? database.Enter(*record, flags, false, false)
                                                     : 1;
                        });
}

INT32 NCacheDBMgt_AppendItemToCache(HCACHEDB db, const CacheItemRecord* record, DWORD flags)
{
    return WithDatabase(db, 1,
                        [&](CCacheDatabase& database) {
                            return record != nullptr ? database.Enter(*record, flags, true, false)
                                                     : 1;
                        });
}

INT32 NCacheDBMgt_AppendItemToCacheEx(HCACHEDB db, const CacheItemRecord* record, DWORD flags)
{
    return WithDatabase(db, 1,
                        [&](CCacheDatabase& database) {
                            return record != nullptr ? database.Enter(*record, flags, true, true)
                                                     : 1;
                        });
}

INT32 NCacheDBMgt_RemoveItemsFromCache(HCACHEDB db, const WCHAR* path, DWORD /*flags*/)
{
    return WithDatabase(
        db, 1, [&](CCacheDatabase& database) { return database.Remove(TextOf(path), false); });
}

INT32 NCacheDBMgt_ClearContents(HCACHEDB db, DWORD /*first*/, DWORD /*second*/)
{
    return WithDatabase(db, 1, [&](CCacheDatabase& database) { return database.Clear(); });
}

BOOL NCacheDBMgt_FindOldItem(HCACHEDB db, WCHAR* path, INT32 mode)
{
    return WithDatabase(db, FALSE,
                        [&](CCacheDatabase& database)
                        { return database.FindOld(path, mode) ? TRUE : FALSE; });
}

INT32 NCacheDBMgt_RemoveOldItems(HCACHEDB db, const WCHAR* folder, DWORD /*passHigh*/,
                                 DWORD /*passLow*/)
{
    return WithDatabase(
        db, 1, [&](CCacheDatabase& database) { return database.RemoveOld(TextOf(folder)); });
}

INT32 NCacheDBMgt_UpdateFolderScanTime(HCACHEDB db, const WCHAR* folder, DWORD passHigh,
                                       DWORD passLow)
{
    return WithDatabase(
        db, 1,
        [&](CCacheDatabase& database)
        { return database.MarkScanned(TextOf(folder), Cachery::JoinHalves(passHigh, passLow)); });
}

BOOL NCacheDBMgt_ReadConfigValue(HCACHEDB db, INT32 id, WCHAR* text)
{
    // The callers' buffers: 512 units for the extension list, 64 for the rest.
    const std::size_t capacity = id == kCacheConfigExtensions ? 512 : 64;
    return WithDatabase(db, FALSE,
                        [&](CCacheDatabase& database)
                        {
                            const auto value = database.ReadConfig(id);
                            if (!value || text == nullptr)
                            {
                                return FALSE;
                            }
                            Cachery::CopyText(*value, text, capacity);
                            return TRUE;
                        });
}

BOOL NCacheDBMgt_SaveConfigValue(HCACHEDB db, INT32 id, const WCHAR* text)
{
    return WithDatabase(db, FALSE,
                        [&](CCacheDatabase& database) {
                            return text != nullptr && database.SaveConfig(id, TextOf(text)) ? TRUE
                                                                                            : FALSE;
                        });
}

BOOL NCacheDBMgt_TransactionBegin(HCACHEDB db)
{
    return WithDatabase(db, FALSE,
                        [](CCacheDatabase& database) { return database.Begin() ? TRUE : FALSE; });
}

BOOL NCacheDBMgt_TransactionCommit(HCACHEDB db)
{
    return WithDatabase(db, FALSE,
                        [](CCacheDatabase& database) { return database.Commit() ? TRUE : FALSE; });
}

void NCacheDBMgt_TransactionRollback(HCACHEDB db)
{
    if (CCacheDatabase* database = DatabaseOf(db))
    {
        database->Rollback();
    }
}

INT32 NCacheDBMgt_ChangeCDBPath(HKEY root, const WCHAR* oldFile, const WCHAR* newFile)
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
    const bool moving = std::filesystem::exists(from, ec);
    if (std::filesystem::exists(to, ec) || (moving && !Cachery::CopyDatabase(from, to)))
    {
        return 1;
    }
    if (!Cachery::RenameListedPath(root, oldText, newText))
    {
        if (moving)
        {
            Cachery::DeleteDatabase(to);
        }
        return 1;
    }
    if (moving)
    {
        Cachery::DeleteDatabase(from);
    }
    return 0;
}
