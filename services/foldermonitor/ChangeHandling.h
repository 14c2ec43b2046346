#pragma once

// The roots the module watches and what their changes do: online, each
// change goes to every cache database that lists the root (through
// Cachery); offline, it becomes a row of the temporary change table, and the
// replay later hands the rows to the same handlers online.
//
// Paths are full paths; a root ends with '/'. Names in the table are
// relative to their root.

#include "outside/Cachery/Cachery.h"
#include "services/foldermonitor/TempStorekeep.h"

#include <memory>
#include <string>
#include <vector>

namespace Sentrybox
{
// One open cache database: its handle, the roots and the extensions it lists.
class CFileCacheDBInfo
{
public:
    explicit CFileCacheDBInfo(std::u16string path);
    virtual ~CFileCacheDBInfo();
    CFileCacheDBInfo(const CFileCacheDBInfo&) = delete;
    CFileCacheDBInfo& operator=(const CFileCacheDBInfo&) = delete;

    // False when the file is no cache database that can be opened.
    [[nodiscard]] bool Open();
    // A name of fewer than four characters never matches; with no
    // extension stored every other name does.
    bool MatchFilter(std::u16string_view name) const;

    HCACHEDB Handle() const { return m_hDB; }
    const std::u16string& Path() const { return m_path; }
    const std::vector<std::u16string>& Roots() const { return m_roots; }
    const std::vector<std::u16string>& Filters() const { return m_filters; }

private:
    std::u16string m_path;
    HCACHEDB m_hDB = nullptr;
    std::vector<std::u16string> m_roots; // each ending with '/'
    std::vector<std::u16string> m_filters;
};

// The file's attributes as Cachery keeps them; false when it is gone, or
// when its path does not fit the record whole (a cut one names another file).
bool ReadFileInfo(std::u16string_view path, CacheItemRecord* record, bool* hidden);

class CDirectoryInfo
{
public:
    CDirectoryInfo(std::u16string rootPath, int id, CTempStorekeep* table);
    virtual ~CDirectoryInfo() = default;

    const std::u16string& RootPath() const { return m_root; }
    int Id() const { return m_id; }
    bool IsOffline() const { return m_bOffline || m_databases.empty(); }
    void SetOffline(bool offline) { m_bOffline = offline; }
    void AddDatabase(CFileCacheDBInfo* database);
    void ClearDatabases() { m_databases.clear(); }
    const std::vector<CFileCacheDBInfo*>& Databases() const { return m_databases; }

    // Full paths below the root. Each answers false when a database did not
    // take the change.
    bool OnAdded(std::u16string_view path);
    bool OnModified(std::u16string_view path);
    bool OnRenamed(std::u16string_view oldPath, std::u16string_view newPath);
    bool OnRemoved(std::u16string_view path);
    bool OnRootAdded();
    bool OnRootRemoved();
    // Replay of a rename from or to a temporary name: the new name's entry
    // is brought up to date.
    bool OnTempFileRename(std::u16string_view newPath);

    // Brings every database of the root in line with the tree as it is.
    bool Reconcile();
    // The relative name of a path below the root; empty when it is not.
    std::u16string RelativeName(std::u16string_view path) const;

private:
    bool Offline() const { return m_pTable && IsOffline(); }
    bool Record(std::int32_t action, std::u16string_view name, std::u16string_view oldName = {});
    bool AddTree(CFileCacheDBInfo& database, std::u16string_view folder);
    bool AddOne(CFileCacheDBInfo& database, std::u16string_view path, bool checkFilter);
    bool Update(CFileCacheDBInfo& database, std::u16string_view path, bool removeHidden);

    std::u16string m_root;
    int m_id = 0;
    CTempStorekeep* m_pTable = nullptr;
    std::vector<CFileCacheDBInfo*> m_databases;
    bool m_bOffline = false;
};

// A root-relative name that begins with "~" and ends with ".tmp".
bool IsTempName(std::u16string_view name);
} // namespace Sentrybox
