/*
 * Turns one change below a watched root into edits of the cache databases or, while the root is
 * offline, into a row of the temporary table. The add, modify, rename and remove handlers first
 * cut the root off the path, ignore what is not below it, then branch on Offline(). The online
 * branch goes through the root's databases, carries on after a failure and folds the outcomes into
 * one bool. AddOne, AddTree and Update do the work per database, on records that ReadFileInfo
 * fills from disk. A database must have been opened before a root gets it, because its handle is
 * used without a test.
 */
#include "services/foldermonitor/ChangeHandling.h"

#include "platform/base/case.h"
#include "platform/fs/paths.h"
#include "services/foldermonitor/Logging.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <sys/stat.h>

namespace Sentrybox
{
namespace
{
using platform::base::EqualsNoCase;

// The Unix epoch in 100-nanosecond ticks counted from 1601, the origin of FILETIME.
constexpr std::uint64_t kEpochAsFileTime = 116444736000000000ULL;

// The value 0x0000000500000007 gives high 5 and low 7.
void SplitWords(std::uint64_t value, DWORD* high, DWORD* low)
{
    *high = static_cast<DWORD>(value >> 32);
    *low = static_cast<DWORD>(value & 0xFFFFFFFFU);
}

// Goes through whole milliseconds, so finer digits are lost: 1 s and 2,500,000 ns become 1002 ms,
// that is 10,020,000 ticks past the epoch. A time before 1970 gives a negative count; the unsigned
// multiply and add wrap around and still land on the right tick below the epoch.
std::uint64_t FileTimeOf(const struct timespec& time)
{
    const std::int64_t ms = static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
    return kEpochAsFileTime + static_cast<std::uint64_t>(ms) * 10000;
}

// Cuts silently at one character less than the field, which is kept for the terminator. A path
// must therefore pass FitsRecord before it comes here.
void CopyText(WCHAR (&field)[kCacheItemTextLength], std::u16string_view text)
{
    const std::size_t count = std::min<std::size_t>(text.size(), kCacheItemTextLength - 1);
    std::copy_n(text.data(), count, field);
    field[count] = u'\0';
}

std::u16string WithoutSlash(std::u16string_view path)
{
    // One separator goes at most, and a lone "/" stays, so the file system's root never turns into
    // an empty path.
    if (path.size() > 1 && path.back() == u'/')
    {
        path.remove_suffix(1);
    }
    return std::u16string(path);
}

// The result is a view into the argument and lives no longer than its text. "/a/b/" gives "b", and
// "/" gives an empty name, so callers test for empty before they look at the first character.
std::u16string_view NameOf(std::u16string_view path)
{
    path = path.size() > 1 && path.back() == u'/' ? path.substr(0, path.size() - 1) : path;
    const std::size_t slash = path.rfind(u'/');
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

bool IsFolder(std::u16string_view path)
{
    // With the error code nothing is thrown; a path that is already gone counts as no folder.
    std::error_code error;
    return std::filesystem::is_directory(platform::fs::PathFromWide(path), error);
}

// The lookup is by the exact text, so a folder has to be asked for with its separator. Every
// result but 0 reads as not stored.
bool IsStored(HCACHEDB db, std::u16string_view path)
{
    CacheItemRecord record{};
    const std::u16string text(path);
    return NCacheDBMgt_ItemGetProperties(db, text.c_str(), &record) == 0;
}

// Whether the path (a folder's with its separator) fits an item record whole.
bool FitsRecord(std::u16string_view path)
{
    // Strictly less, because the record's field also holds the terminator.
    return path.size() < kCacheItemTextLength;
}

// The paths of the files, then of the folders (with their separator), that
// the database holds in the folder (null: in the whole database).
template <class Take>
void ScanPaths(HCACHEDB db, const WCHAR* folder, Take take)
{
    for (INT32 mode : {kCacheScanFiles, kCacheScanFolders})
    {
        HCACHESCAN scan = NCacheDBMgt_ScanStart(db, folder, mode);
        if (!scan)
        {
            // A scan that cannot start is treated like one without entries; the caller is not
            // told.
            continue;
        }
        CacheItemRecord record{};
        while (NCacheDBMgt_ScanNext(db, scan, &record) == 0)
        {
            std::u16string path(record.wszPath);
            const bool isFolder = mode == kCacheScanFolders;
            // Folders leave here in one form, ending with '/', so that callers can compare them
            // with paths they built themselves.
            if (isFolder && !path.empty() && path.back() != u'/')
            {
                path.push_back(u'/');
            }
            // The scan is still open during this call. Callers therefore only collect paths here
            // and remove entries after ScanPaths has returned.
            take(std::move(path), isFolder);
            record = {};
        }
        NCacheDBMgt_ScanEnd(db, scan);
    }
}

// The entries below the folder `from` that its rename to `to` would carry
// past the record's length leave the database first: no reader is offered
// them, the watch tells no change of them, and a later rename to a shorter
// path would bring them back whatever became of their files.
bool DropWhatWouldNotFit(HCACHEDB db, const std::u16string& from, const std::u16string& to)
{
    // A new prefix that is no longer than the old one cannot lengthen a path below it.
    if (to.size() <= from.size())
    {
        return true;
    }
    // Walks the stored tree with a stack of its own: a subfolder that fits is pushed and scanned
    // later, one that does not fit is dropped and not entered.
    std::vector<std::u16string> folders{from};
    std::vector<std::u16string> drop;
    while (!folders.empty())
    {
        const std::u16string folder = std::move(folders.back());
        folders.pop_back();
        ScanPaths(db, folder.c_str(),
                  [&](std::u16string path, bool isFolder)
                  {
                      // Measures the path as it would read after the rename: from "/r/ab/" to
                      // "/r/abcd/", "/r/ab/x" becomes "/r/abcd/x". The min keeps substr from
                      // throwing on a path shorter than the old prefix.
                      if (!FitsRecord(to + path.substr(std::min(from.size(), path.size()))))
                      {
                          drop.push_back(std::move(path));
                      }
                      else if (isFolder)
                      {
                          folders.push_back(std::move(path));
                      }
                  });
    }
    bool ok = true;
    for (const std::u16string& path : drop)
    {
        // The call stands before "&& ok", so one failed removal does not keep the later ones from
        // being tried.
        ok = NCacheDBMgt_ItemRemove(db, path.c_str(), -1) == 0 && ok;
    }
    return ok;
}
} // namespace

bool IsTempName(std::u16string_view name)
{
    // Five characters are the shortest match, "~.tmp". The first character is that of the whole
    // relative name, so "sub/~a.tmp" does not count.
    return name.size() >= 5 && name.front() == u'~' &&
           EqualsNoCase(name.substr(name.size() - 4), u".tmp");
}

// Follows symbolic links, as stat does. Only the lowest flag bit is set or cleared, and the other
// flag bits and the integer slots stay as the caller had them; Update relies on that. When it
// answers false, neither the record nor *hidden has been touched.
bool ReadFileInfo(std::u16string_view path, CacheItemRecord* record, bool* hidden)
{
    struct stat info = {};
    if (!FitsRecord(path) || stat(platform::fs::PathFromWide(path).c_str(), &info) != 0)
    {
        return false;
    }
    const bool folder = S_ISDIR(info.st_mode);
    record->dwFlags = (record->dwFlags & ~1U) | (folder ? 1U : 0U);
    if (hidden)
    {
        *hidden = !NameOf(path).empty() && NameOf(path).front() == u'.';
    }
    // struct stat carries no creation time here, so both pairs hold the time of the last
    // modification.
    SplitWords(FileTimeOf(info.st_mtim), &record->dwCreatedHigh, &record->dwCreatedLow);
    SplitWords(FileTimeOf(info.st_mtim), &record->dwModifiedHigh, &record->dwModifiedLow);
    SplitWords(folder ? 0 : static_cast<std::uint64_t>(info.st_size), &record->dwSizeHigh,
               &record->dwSizeLow);
    CopyText(record->wszPath, path);
    CopyText(record->wszName, NameOf(path));
    return true;
}

// Only keeps the path; there is no handle until Open.
CFileCacheDBInfo::CFileCacheDBInfo(std::u16string path) : m_path(std::move(path)) {}

// Gives the handle back, so a root must have let go of its pointer to this object before. The
// deleted copy operations keep two objects from releasing one handle.
CFileCacheDBInfo::~CFileCacheDBInfo()
{
    if (m_hDB)
    {
        NCacheDBMgt_Destroy(m_hDB);
    }
}

// To be called once per object, since it appends to the lists and overwrites the handle. Only a
// missing file or a null handle makes it fail; trouble with the extensions or the roots afterwards
// still leaves the database open.
bool CFileCacheDBInfo::Open()
{
    std::error_code error;
    if (m_path.empty() ||
        !std::filesystem::is_regular_file(platform::fs::PathFromWide(m_path), error))
    {
        return false;
    }
    m_hDB = NCacheDBMgt_Create(m_path.c_str(), nullptr);
    if (!m_hDB)
    {
        Log().Error(u"FileCacheDB:(%s) cannot be opened", m_path.c_str());
        return false;
    }
    WCHAR value[512] = {};
    if (!NCacheDBMgt_ReadConfigValue(m_hDB, kCacheConfigExtensions, value))
    {
        Log().Error(u"ReadConfigValue failed");
    }
    // Splits at blanks and semicolons. For ".doc; .xls" the first cut gives ".doc" and leaves "
    // .xls", the next gives an empty item that is skipped, the last gives ".xls"; the min when
    // cutting then empties the rest and ends the loop.
    std::u16string_view rest(value);
    while (!rest.empty())
    {
        const std::size_t end = std::min(rest.find_first_of(u" ;"), rest.size());
        const std::u16string_view item = rest.substr(0, end);
        // Items of 16 characters or more, and those after the 64th, are left out without a
        // message.
        if (!item.empty() && item.size() < 16 && m_filters.size() < 64)
        {
            m_filters.emplace_back(item);
        }
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    Log().Info(u"FileCacheDB:(%s)", m_path.c_str());
    Log().Info(u"---Filter:(%s)", value);
    if (HCACHESCAN scan = NCacheDBMgt_ScanStart(m_hDB, nullptr, kCacheScanRoots))
    {
        CacheItemRecord record{};
        while (NCacheDBMgt_ScanNext(m_hDB, scan, &record) == 0)
        {
            std::u16string root(record.wszPath);
            // RelativeName cuts a path at the root's length, so a root without its separator would
            // leave names that begin with '/'.
            if (!root.empty() && root.back() != u'/')
            {
                root.push_back(u'/');
            }
            Log().Info(u"---RootDirectory:(%s)", root.c_str());
            m_roots.push_back(std::move(root));
            record = {};
        }
        NCacheDBMgt_ScanEnd(m_hDB, scan);
    }
    return true;
}

bool CFileCacheDBInfo::MatchFilter(std::u16string_view name) const
{
    if (name.size() < 4)
    {
        return false;
    }
    if (m_filters.empty())
    {
        return true;
    }
    // A plain comparison of the name's end: ".doc" takes "A.DOC" because its last four characters
    // are equal but for case. One fitting extension is enough.
    for (const std::u16string& filter : m_filters)
    {
        if (name.size() >= filter.size() &&
            EqualsNoCase(name.substr(name.size() - filter.size()), filter))
        {
            return true;
        }
    }
    return false;
}

// The table is borrowed and must outlive the root. With a null table Offline() is false whatever
// the flag says, and the handlers go straight to the databases.
CDirectoryInfo::CDirectoryInfo(std::u16string rootPath, int id, CTempStorekeep* table)
    : m_root(std::move(rootPath)), m_id(id), m_pTable(table)
{
}

// The pointer is borrowed, and a second add of the same one changes nothing. The owner has to call
// ClearDatabases before it destroys the database.
void CDirectoryInfo::AddDatabase(CFileCacheDBInfo* database)
{
    if (std::find(m_databases.begin(), m_databases.end(), database) == m_databases.end())
    {
        m_databases.push_back(database);
    }
}

std::u16string CDirectoryInfo::RelativeName(std::u16string_view path) const
{
    // The root itself and paths outside it give an empty name, which the handlers take as nothing
    // to do. With the root "/r/", "/r/a/b/" gives "a/b".
    if (path.size() <= m_root.size() || path.compare(0, m_root.size(), m_root) != 0)
    {
        return {};
    }
    return WithoutSlash(path.substr(m_root.size()));
}

// Uses the table without a test, so it belongs in the offline branches only, where Offline() has
// shown that there is one. The root's text goes into the row, and the replay finds the root again
// by it.
bool CDirectoryInfo::Record(std::int32_t action, std::u16string_view name,
                            std::u16string_view oldName)
{
    TempChangeRow row;
    row.action = action;
    row.rootPath = m_root;
    row.name = name;
    row.oldName = oldName;
    if (!m_pTable->Insert(row))
    {
        Log().Error(u"cannot record change %d of %s in the temporary table", action,
                    row.name.c_str());
        return false;
    }
    return true;
}

// True means that nothing failed, not that an entry was made: a vanished file, a name the filter
// leaves out and a folder path that is too long all answer true.
bool CDirectoryInfo::AddOne(CFileCacheDBInfo& database, std::u16string_view path, bool checkFilter)
{
    CacheItemRecord record{};
    if (!ReadFileInfo(path, &record, nullptr))
    {
        return true; // gone again: nothing to enter
    }
    const bool folder = (record.dwFlags & 1U) != 0;
    // Folders pass whatever their name, as the extensions apply to files only.
    if (!folder && checkFilter && !database.MatchFilter(NameOf(path)))
    {
        Log().Debug(u"Invalid file or path(%s)", std::u16string(path).c_str());
        return true;
    }
    // The record was zeroed above; without this the slots would be stored as 0 instead of the -1
    // that Update and Reconcile write too.
    std::fill(std::begin(record.anIntegers), std::end(record.anIntegers), -1);
    std::u16string stored(path);
    // back() is allowed because an empty path has already failed in ReadFileInfo.
    if (folder && stored.back() != u'/')
    {
        stored.push_back(u'/');
        // The separator can be the one character too many: a path of kCacheItemTextLength - 1
        // characters fits without it and not with it.
        if (!FitsRecord(stored))
        {
            Log().Debug(u"too long for the cache: %s", stored.c_str());
            return true;
        }
        CopyText(record.wszPath, stored);
    }
    if (NCacheDBMgt_AddItemToCache(database.Handle(), &record, folder ? 1 : 0) != 0)
    {
        Log().Error(u"AddItemToCache failed (%s)", stored.c_str());
        return false;
    }
    return true;
}

// Enters the folder itself before what lies below it. The result speaks of the databases only; a
// walk that stops on an error does not make it false.
bool CDirectoryInfo::AddTree(CFileCacheDBInfo& database, std::u16string_view folder)
{
    bool ok = AddOne(database, folder, true);
    std::error_code error;
    const auto options = std::filesystem::directory_options::skip_permission_denied;
    for (auto it = std::filesystem::recursive_directory_iterator(platform::fs::PathFromWide(folder),
                                                                 options, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    {
        // ReadFileInfo would look through the link and enter the target's size and time under the
        // link's name.
        if (it->is_symlink(error))
        {
            continue;
        }
        ok = AddOne(database, platform::fs::WideFromPath(it->path()), true) && ok;
    }
    return ok;
}

// Brings one entry up to the state on disk. A path that is gone is left alone with success, as its
// removal is a change of its own. OnModified passes removeHidden and so takes dot files out; the
// rename handlers keep them.
bool CDirectoryInfo::Update(CFileCacheDBInfo& database, std::u16string_view path, bool removeHidden)
{
    CacheItemRecord record{};
    bool hidden = false;
    if (!ReadFileInfo(path, &record, &hidden))
    {
        return true;
    }
    const std::u16string text(path);
    if (removeHidden && hidden)
    {
        return NCacheDBMgt_ItemRemove(database.Handle(), text.c_str(), -1) == 0;
    }
    CacheItemRecord stored{};
    if (NCacheDBMgt_ItemGetProperties(database.Handle(), text.c_str(), &stored) != 0)
    {
        // Nothing is stored under this path yet, so it becomes a new entry, without the filter
        // test.
        return AddOne(database, path, false);
    }
    std::fill(std::begin(stored.anIntegers), std::end(stored.anIntegers), -1);
    // Reads over the stored record rather than a fresh one, so the flag bits that ReadFileInfo
    // does not write survive the update.
    if (!ReadFileInfo(path, &stored, nullptr))
    {
        return true;
    }
    return NCacheDBMgt_ItemSetProperties(database.Handle(), text.c_str(), &stored) == 0;
}

bool CDirectoryInfo::OnAdded(std::u16string_view path)
{
    const std::u16string name = RelativeName(path);
    if (name.empty())
    {
        return true;
    }
    if (Offline())
    {
        // Temporary names are left out of the table; the online branch below makes no such
        // difference.
        return IsTempName(name) || Record(kActionAdded, name);
    }
    bool ok = true;
    const bool folder = IsFolder(path);
    for (CFileCacheDBInfo* database : m_databases)
    {
        // What moved in with a folder is told with the folder only.
        ok = (folder ? AddTree(*database, path) : AddOne(*database, path, true)) && ok;
    }
    return ok;
}

bool CDirectoryInfo::OnModified(std::u16string_view path)
{
    const std::u16string name = RelativeName(path);
    if (name.empty())
    {
        return true;
    }
    if (Offline())
    {
        if (IsTempName(name))
        {
            return true;
        }
        // Keeps a single modified row per name, at its latest place in the order: three saves of
        // one file leave one row. If the delete fails, no new row is written.
        return m_pTable->DeleteByNameRootAction(name, m_root, kActionModified) &&
               Record(kActionModified, name);
    }
    bool ok = true;
    for (CFileCacheDBInfo* database : m_databases)
    {
        ok = Update(*database, path, true) && ok;
    }
    return ok;
}

bool CDirectoryInfo::OnRenamed(std::u16string_view oldPath, std::u16string_view newPath)
{
    const std::u16string oldName = RelativeName(oldPath);
    const std::u16string newName = RelativeName(newPath);
    if (oldName.empty() || newName.empty())
    {
        return true;
    }
    if (Offline())
    {
        // The names can be equal although the paths differ, as with "/r/a" and "/r/a/", because
        // RelativeName drops the separator.
        if (oldName == newName)
        {
            return true;
        }
        // Rows that tell of the old name would find no file under it at the replay; the rename row
        // stands for them.
        const bool dropped = m_pTable->DeleteByNameRootAction(oldName, m_root, kActionAdded) &&
                             m_pTable->DeleteByNameRootAction(oldName, m_root, kActionModified);
        const bool temp = IsTempName(oldName) || IsTempName(newName);
        // Record comes first in the expression, so the rename is written down even if the old rows
        // could not be deleted.
        return Record(temp ? kActionTempRename : kActionRenamed, newName, oldName) && dropped;
    }
    bool ok = true;
    // Asks the disk about the new path, since the old one no longer exists there.
    const bool folder = IsFolder(newPath);
    std::u16string from(oldPath);
    std::u16string to(newPath);
    if (folder)
    {
        // The databases key folders with the separator, so both names get exactly one, whether or
        // not the watcher sent it.
        from = WithoutSlash(from) + u"/";
        to = WithoutSlash(to) + u"/";
    }
    for (CFileCacheDBInfo* database : m_databases)
    {
        if (!IsStored(database->Handle(), from))
        {
            // Not entered before (a name the filter left out, or one whose
            // add was folded into this rename): the new name is an addition.
            ok = (folder ? AddTree(*database, newPath) : AddOne(*database, newPath, true)) && ok;
            continue;
        }
        if (!folder && !database->MatchFilter(NameOf(newPath)))
        {
            // Renamed out of the database's extensions: it is no longer one of its files.
            ok = NCacheDBMgt_ItemRemove(database->Handle(), from.c_str(), -1) == 0 && ok;
            continue;
        }
        // A rename over an entry replaces it.
        if (IsStored(database->Handle(), to))
        {
            (void)NCacheDBMgt_ItemRemove(database->Handle(), to.c_str(), -1);
        }
        // A failure here is reported but does not hold up the rename of the folder itself.
        if (folder && !DropWhatWouldNotFit(database->Handle(), from, to))
        {
            Log().Error(u"what %s holds past the cache's path length stays", to.c_str());
            ok = false;
        }
        if (NCacheDBMgt_ItemRename(database->Handle(), from.c_str(), folder ? 1 : 0, to.c_str()) !=
            0)
        {
            Log().Error(u"ItemRename failed (%s -> %s)", from.c_str(), to.c_str());
            ok = false;
            continue;
        }
        // A change told under the folder's old name just before the rename
        // found nothing there: what the folder holds now is entered again.
        ok = (folder ? AddTree(*database, newPath) : Update(*database, newPath, false)) && ok;
    }
    return ok;
}

bool CDirectoryInfo::OnRemoved(std::u16string_view path)
{
    const std::u16string name = RelativeName(path);
    if (name.empty())
    {
        return true;
    }
    if (Offline())
    {
        if (IsTempName(name))
        {
            return true;
        }
        // A pending rename to this name stays: its old name must still go.
        const bool dropped = m_pTable->DeleteByNameRootAction(name, m_root, kActionAdded) &&
                             m_pTable->DeleteByNameRootAction(name, m_root, kActionModified);
        // Written even when the deletes failed, as the removal must reach the databases in either
        // case.
        return Record(kActionRemoved, name) && dropped;
    }
    bool ok = true;
    const std::u16string text(path);
    for (CFileCacheDBInfo* database : m_databases)
    {
        // A folder is stored with its separator; a file without.
        const std::u16string folder = WithoutSlash(text) + u"/";
        // The path is gone from the disk, so the database has to say whether it was a folder. If
        // it knows no such folder, the plain path is removed as a file.
        const std::u16string& stored = IsStored(database->Handle(), folder) ? folder : text;
        ok = NCacheDBMgt_ItemRemove(database->Handle(), stored.c_str(), -1) == 0 && ok;
    }
    return ok;
}

bool CDirectoryInfo::OnRootAdded()
{
    if (Offline())
    {
        // Rows about the root itself carry an empty name, so the replay rebuilds just the root's
        // path from them.
        return Record(kActionRootBack, u"");
    }
    return Reconcile();
}

bool CDirectoryInfo::OnRootRemoved()
{
    if (Offline())
    {
        // The order matters: deleting by root after the record would take the new row away too.
        // Earlier rows have lost their meaning once the whole root is gone.
        return m_pTable->DeleteByRoot(m_root) && Record(kActionRootGone, u"");
    }
    Log().Info(u"Real OnRootRemoved");
    bool ok = true;
    for (CFileCacheDBInfo* database : m_databases)
    {
        ok = NCacheDBMgt_ItemRemove(database->Handle(), m_root.c_str(), 1) == 0 && ok;
    }
    return ok;
}

// Called by the replay, for roots that have databases, so it tests neither Offline() nor the root
// prefix. It gets the new name only and does nothing for a file that no longer exists.
bool CDirectoryInfo::OnTempFileRename(std::u16string_view newPath)
{
    bool ok = true;
    for (CFileCacheDBInfo* database : m_databases)
    {
        ok = Update(*database, newPath, false) && ok;
    }
    return ok;
}

// Walks the tree once, then for each database enters what is there and removes what is not.
bool CDirectoryInfo::Reconcile()
{
    // A root that is not there is no failure, and its entries stay untouched.
    if (!IsFolder(m_root))
    {
        Log().Info(u"Invalid Root path(%s)", m_root.c_str());
        return true;
    }
    std::set<std::u16string> present;
    std::error_code error;
    const auto options = std::filesystem::directory_options::skip_permission_denied;
    for (auto it = std::filesystem::recursive_directory_iterator(platform::fs::PathFromWide(m_root),
                                                                 options, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    {
        if (it->is_symlink(error))
        {
            continue;
        }
        std::u16string path = platform::fs::WideFromPath(it->path());
        if (it->is_directory(error))
        {
            // Matches the form in which ScanPaths hands out folders; without the separator each
            // stored folder would look gone.
            path.push_back(u'/');
        }
        present.insert(std::move(path));
    }
    bool ok = true;
    for (CFileCacheDBInfo* database : m_databases)
    {
        const HCACHEDB db = database->Handle();
        CacheItemRecord root{};
        // The walk yields only what lies below the root, so the root's own entry is written apart.
        if (ReadFileInfo(m_root, &root, nullptr))
        {
            CopyText(root.wszPath, m_root);
            std::fill(std::begin(root.anIntegers), std::end(root.anIntegers), -1);
            ok = NCacheDBMgt_AddItemToCache(db, &root, 3) == 0 && ok;
        }
        for (const std::u16string& path : present)
        {
            ok = AddOne(*database, WithoutSlash(path), true) && ok;
        }
        // Collected first and removed once the scan has ended.
        std::vector<std::u16string> gone;
        ScanPaths(db, nullptr,
                  [&](std::u16string path, bool)
                  {
                      // The scan covers the whole database, which may list further roots; the
                      // prefix test keeps their entries, and the length test keeps the root's own.
                      if (path.size() > m_root.size() &&
                          path.compare(0, m_root.size(), m_root) == 0 && !present.contains(path))
                      {
                          gone.push_back(std::move(path));
                      }
                  });
        for (const std::u16string& path : gone)
        {
            (void)NCacheDBMgt_ItemRemove(db, path.c_str(), -1);
        }
    }
    return ok;
}
} // namespace Sentrybox
