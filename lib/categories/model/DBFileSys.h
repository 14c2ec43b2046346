#pragma once

// The cached file-system view: listings and lookups answer from a file-cache
// database (the outside library Cachery, loaded from the program folder),
// which keeps the files below a set of root folders with their attributes
// and 16 integer and 16 text properties each. A refresh pass brings the
// database in step with a source view, one folder per step, each folder
// read once. The steps share one database transaction until it holds two
// thousand folders or a second of work (one commit costs as much as many
// folders' rows), with a pause for other writers before the next, and any
// other change of the cache commits it first; a step that fails rolls the
// open transaction back, so the database is as it was at its start (the
// pass lists those folders again), and an unchanged folder writes no file
// row. The pass start is kept in the database, so a pass continues in a
// later run. Between two steps the transaction stays open; its owner ends
// it (LeaveRefresh) once the steps stop, so that other writers of the
// cache file do not wait for a step that never comes.
// It cannot create files or open streams; renames and removals change only
// the database. Not thread-safe: the session's call lock serialises calls.

#include "lib/categories/model/CacheRecord.h"
#include "lib/categories/model/ComFileSys.h"
#include "outside/Cachery/Cachery.h"
#include "platform/module/library.h"

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// The Cachery functions the view calls, bound by name when the cache opens.
#define CORVANA_CACHERY_FUNCTIONS(X)                                                               \
    X(Create)                                                                                      \
    X(Destroy)                                                                                     \
    X(AddCDBPath)                                                                                  \
    X(ScanStart)                                                                                   \
    X(ScanNext)                                                                                    \
    X(ScanNextEx)                                                                                  \
    X(ScanEnd)                                                                                     \
    X(ItemGetProperties)                                                                           \
    X(ItemSetProperties)                                                                           \
    X(ItemRename)                                                                                  \
    X(ItemRemove)                                                                                  \
    X(ItemRemoveEx)                                                                                \
    X(AddItemToCache)                                                                              \
    X(AppendItemToCache)                                                                           \
    X(AppendItemToCacheEx)                                                                         \
    X(RemoveItemsFromCache)                                                                        \
    X(ClearContents)                                                                               \
    X(FindOldItem)                                                                                 \
    X(RemoveOldItems)                                                                              \
    X(UpdateFolderScanTime)                                                                        \
    X(ReadConfigValue)                                                                             \
    X(SaveConfigValue)                                                                             \
    X(TransactionBegin)                                                                            \
    X(TransactionCommit)                                                                           \
    X(TransactionRollback)

struct CacheryFunctions
{
#define CORVANA_CACHERY_POINTER(name) decltype(&NCacheDBMgt_##name) p##name = nullptr;
    CORVANA_CACHERY_FUNCTIONS(CORVANA_CACHERY_POINTER)
#undef CORVANA_CACHERY_POINTER
};

enum DBFileSysProperty
{
    enumDBFileSysProperty_CacheFile = 0,  // a path: opens the cache
    enumDBFileSysProperty_SourceView = 1, // the CComFileSys the refresh lists
    enumDBFileSysProperty_Filter = 2,     // extensions with their dots, ';' between
    enumDBFileSysProperty_Extended = 3,   // a byte: entries carry their display paths
};

// A refresh transaction takes at most this many folders, or this much time;
// the next one begins a pause after it, in which another writer of the
// cache file (the folder monitor, which tries every millisecond) gets in.
constexpr int kRefreshBatchFolders = 2048;
constexpr std::chrono::milliseconds kRefreshBatchTime{1000};
constexpr std::chrono::milliseconds kRefreshPause{10};

class CDBFileSys final : public CComFileSys
{
public:
    CDBFileSys() = default;
    ~CDBFileSys() override;
    CDBFileSys(const CDBFileSys&) = delete;
    CDBFileSys& operator=(const CDBFileSys&) = delete;

    // The view operations.
    bool IsReady() override { return false; }
    CViewScan* StartScan(std::u16string_view folder, DWORD option, bool folders) override;
    [[nodiscard]] int ScanNext(CViewScan* scan, FileItemInfo& item) override;
    int EndScan(CViewScan* scan) override;
    [[nodiscard]] int GetItemInfo(std::u16string_view path, FileItemInfo& item) override;
    bool IsItemExist(std::u16string_view, bool) override { return false; }
    bool GetIDByPath(std::u16string_view, std::u16string&, bool) override { return false; }
    bool GetPathByID(std::u16string_view id, std::u16string& path, bool folder) override;
    bool GetPathID(std::u16string_view path, std::u16string& parent) override;
    ByteStreamPtr OpenStream(std::u16string_view, int, DWORD) override { return nullptr; }
    [[nodiscard]] int CreateFolder(std::u16string_view, std::u16string_view,
                                   std::u16string*) override
    {
        return E_FAIL;
    }
    [[nodiscard]] int RenameFolder(std::u16string_view folder, std::u16string_view newName,
                                   std::u16string* newPath) override;
    [[nodiscard]] int DeleteFolder(std::u16string_view folder) override;
    bool CreateFile(std::u16string_view, std::u16string_view, std::u16string*) override
    {
        return false;
    }
    [[nodiscard]] int RenameFile(std::u16string_view file, std::u16string_view newName,
                                 std::u16string* newPath) override;
    [[nodiscard]] int DeleteFile(std::u16string_view file, bool toRecycleBin) override;
    [[nodiscard]] int CopyFile(const LONG*, std::u16string_view, std::u16string_view,
                               std::u16string_view, std::u16string*) override
    {
        return E_FAIL;
    }
    bool IsBusy() override { return false; }
    bool CheckItemInFolder(std::u16string_view folder, std::u16string_view path, bool folders,
                           std::u16string* foundPath) override;
    bool GetDriveFreeSpace(std::u16string_view, UINT64*, UINT64*) override { return false; }

    // The cache's own operations.
    bool SetProperty(int id, const void* value);
    // One refresh step; E_FAIL when the pass is complete or the step failed.
    [[nodiscard]] HRESULT ScanNextFolder(bool newPass, std::u16string* pFolder);
    // The root folders: their count, and their paths when asked.
    [[nodiscard]] HRESULT GetRootPaths(int* pCount, std::vector<std::u16string>* pPaths);
    [[nodiscard]] int AddItemToCache(const FileItemInfo& item, DWORD flags);
    bool SetItemProperties(std::u16string_view path, FileItemInfo& item);
    [[nodiscard]] int RemoveItemsFromCache(std::u16string_view path, DWORD flags);
    [[nodiscard]] int ClearContents(DWORD first, DWORD second);
    bool TransactionBegin();
    bool TransactionCommit();
    void TransactionRollback();
    // Whether a refresh step left its transaction open.
    bool HoldsRefreshBatch() const { return m_bRefreshBatch; }
    // Commits the refresh's transaction: before a change of another caller,
    // and once the steps stop.
    void LeaveRefresh();
    // 16 integer and 16 text properties.
    int GetPropertyCount(bool /*strings*/) const { return kCustomAttributeCount; }
    // The library's answer: S_OK when the entry was added, else E_FAIL.
    [[nodiscard]] HRESULT AppendItemToCache(const FileItemInfo& item, DWORD flags);
    bool AddHideFolder(int kind, std::u16string_view text);
    bool IsHideFolderSet() const { return m_bHideRulesSet; }
    void SetHideFolderSet() { m_bHideRulesSet = true; }
    bool IsHideItem(std::u16string_view folder, std::u16string_view path,
                    std::u16string_view name) const;

    // Whether a path's extension is one of the filter's (whole extensions).
    bool MatchExtension(std::u16string_view path) const;
    bool IsSystemFolder(std::u16string_view folder) const;

private:
    struct HideRule
    {
        int nKind = 0;
        std::u16string strText;
    };

    bool OpenCache();
    void CloseCache();
    bool Ready() const { return m_hModule != nullptr && m_hCache != nullptr; }
    // The stored entry into the item; the record's value, or -1 when the
    // path is not stored.
    int GetItemProperties(FileItemInfo& item, std::u16string_view path);
    bool PassStart(bool newPass);
    // The refresh's transaction (see the class comment).
    bool OpenRefreshBatch();
    bool CommitRefreshBatch();
    void DropRefreshBatch();
    // The cached files of the folder, by path.
    std::unordered_map<std::u16string, FileItemInfo> CachedFiles(const std::u16string& folder);
    bool RefreshFolder(const std::u16string& folder);
    void RefreshOldFiles();
    bool IsUnderHiddenFolder(std::u16string_view path);

    CComFileSys* m_pSourceView = nullptr;
    UINT64 m_ullPassStart = 0;
    std::optional<std::u16string> m_strFilter;
    std::u16string m_strCacheFile;
    HMODULE m_hModule = nullptr;
    HCACHEDB m_hCache = nullptr;
    CacheryFunctions m_fn;
    CCacheRecord m_record; // the records of the cache's calls
    bool m_bExtended = false;
    bool m_bHideRulesSet = false;
    std::array<HideRule, 16> m_HideRules;
    // The Windows folder's winsxs and SoftwareDistribution folders, once known.
    mutable std::optional<std::array<std::u16string, 2>> m_systemFolders;
    bool m_bRefreshBatch = false;
    bool m_bInRefresh = false; // a refresh step runs
    int m_nBatchFolders = 0;
    std::chrono::steady_clock::time_point m_batchStart;
    std::optional<std::chrono::steady_clock::time_point> m_lastBatchEnd;
};
