// Refresh passes, settings and transactions of a cache database.

#include "outside/Cachery/CacheDatabase.h"
#include "outside/Cachery/CacheForms.h"
#include "platform/base/format.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace Cachery
{
namespace
{
// The folder's entries that were in the file before the seen set began (a
// single probe of the parent index for a folder the step has just filled).
constexpr const char kChildIds[] = "SELECT id FROM tItem WHERE parent = ?1 AND id <= ?2";
constexpr const char kLastId[] = "SELECT max(id) FROM tItem";
constexpr const char kEntryById[] = "SELECT " CACHERY_COLUMNS " FROM tItem WHERE id = ?1";
constexpr const char kOldFolder[] = "SELECT id, path FROM tItem WHERE folder = 1 AND id > ?1"
                                    " AND scanned <> ?2 ORDER BY id LIMIT 1";
constexpr const char kOldFile[] =
    "SELECT f.id, f.path FROM tItem AS f WHERE f.folder = 0 AND f.id > ?1 AND NOT EXISTS"
    " (SELECT 1 FROM tItem AS p WHERE p.path = f.parent AND p.scanned = ?2) ORDER BY f.id LIMIT 1";
// The old files by the folders they lie in: every parent once, each one
// found by a single probe of the parent index past the one before (not a
// walk of every entry), whether it is a folder the pass covered, and the
// files of one that is not.
constexpr const char kFirstParent[] = "SELECT parent FROM tItem ORDER BY parent LIMIT 1";
constexpr const char kNextParent[] =
    "SELECT parent FROM tItem WHERE parent > ?1 ORDER BY parent LIMIT 1";
constexpr const char kCoveredFolder[] =
    "SELECT 1 FROM tItem WHERE path = ?1 AND folder = 1 AND scanned = ?2";
constexpr const char kFilesIn[] = "SELECT id, path FROM tItem WHERE parent = ?1 AND +folder = 0";
constexpr const char kMarkScanned[] =
    "UPDATE tItem SET scanned = ?2 WHERE path = ?1 AND folder = 1 AND scanned <> ?2";
constexpr const char kReadConfig[] = "SELECT value FROM tConfig WHERE id = ?1";
constexpr const char kSaveConfig[] =
    "INSERT INTO tConfig(id, value) VALUES(?1, ?2) ON CONFLICT(id) DO UPDATE SET value = ?2";

// The path buffers of FindOldItem, by mode.
constexpr std::size_t kOldFileCapacity = 3 * MAX_PATH;
constexpr std::size_t kOldFolderCapacity = MAX_PATH;

// The pass start as setting 2 holds it: two signed decimals, 16 places each.
std::optional<INT64> ParsePass(std::u16string_view text)
{
    auto number = [](std::u16string_view part) -> std::optional<INT32>
    {
        std::string ascii;
        for (char16_t c : part)
        {
            if (c != u' ')
            {
                ascii += static_cast<char>(c < 0x80 ? c : '?');
            }
        }
        INT32 value = 0;
        const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
        if (error != std::errc() || end != ascii.data() + ascii.size() || ascii.empty())
        {
            return std::nullopt;
        }
        return value;
    };
    if (text.size() <= 16)
    {
        return std::nullopt;
    }
    const auto high = number(text.substr(0, 16));
    const auto low = number(text.substr(16));
    if (!high || !low)
    {
        return std::nullopt;
    }
    return JoinHalves(static_cast<DWORD>(*high), static_cast<DWORD>(*low));
}

} // namespace

INT64 CCacheDatabase::CurrentPass()
{
    if (!m_nPass)
    {
        const std::optional<std::u16string> text = ReadConfig(kCacheConfigPassStart);
        m_nPass = text ? ParsePass(*text).value_or(0) : 0;
    }
    return *m_nPass;
}

void CCacheDatabase::ForgetPass()
{
    m_nPass.reset();
    m_oldFiles.reset();
    ForgetSeen();
    m_nFolderCursor = 0;
    m_nFileCursor = 0;
}

std::vector<std::pair<INT64, std::u16string>> CCacheDatabase::OldFiles(INT64 pass)
{
    // Parents as stored, bound again byte for byte: a text SQLite converted
    // need not come back to the same bytes through UTF-16.
    const auto nextParent = [this](const std::string* after) -> std::optional<std::string>
    {
        CStatementUse next = Use(after == nullptr ? kFirstParent : kNextParent);
        if (after != nullptr)
        {
            next.BindKept(1, *after);
        }
        return next.Row() ? std::optional(next.Stored(0)) : std::nullopt;
    };
    std::vector<std::string> parents;
    for (std::optional<std::string> parent = nextParent(nullptr); parent;
         parent = nextParent(&parents.back()))
    {
        parents.push_back(std::move(*parent));
    }
    std::vector<std::pair<INT64, std::u16string>> old;
    for (const std::string& parent : parents)
    {
        {
            CStatementUse covered = Use(kCoveredFolder);
            if (covered.BindKept(1, parent).Bind(2, pass).Row())
            {
                continue;
            }
        }
        CStatementUse files = Use(kFilesIn);
        files.BindKept(1, parent);
        while (files.Row())
        {
            old.emplace_back(files.Int(0), files.Text(1));
        }
    }
    std::sort(old.begin(), old.end());
    return old;
}

bool CCacheDatabase::FindOld(WCHAR* path, INT32 mode)
{
    if (path == nullptr || (mode != 0 && mode != 1))
    {
        return false;
    }
    const bool folders = mode == 1;
    const std::size_t capacity = folders ? kOldFolderCapacity : kOldFileCapacity;
    INT64& cursor = folders ? m_nFolderCursor : m_nFileCursor;
    const INT64 pass = CurrentPass();
    // Within a transaction nobody else changes the tree: the old files are
    // found once, by their folders, instead of a probe per file and call.
    if (!folders && !sqlite3_get_autocommit(m_pDb))
    {
        if (!m_oldFiles)
        {
            m_oldFiles = OldFiles(pass);
        }
        auto next = std::upper_bound(
            m_oldFiles->begin(), m_oldFiles->end(), std::make_pair(cursor, std::u16string()),
            [](const auto& a, const auto& b) { return a.first < b.first; });
        for (; next != m_oldFiles->end(); ++next)
        {
            cursor = next->first;
            if (!m_seen.Contains(cursor) && platform::base::CopyWhole(path, capacity, next->second))
            {
                return true;
            }
        }
        return false;
    }
    for (;;)
    {
        CStatementUse old = Use(folders ? kOldFolder : kOldFile);
        old.Bind(1, cursor).Bind(2, pass);
        if (!old.Row())
        {
            return false;
        }
        cursor = old.Int(0);
        const std::u16string found = old.Text(1);
        // A file looked up or written in the pass is covered; a path that
        // does not fit the caller's buffer cannot be offered.
        if ((folders || !m_seen.Contains(cursor)) &&
            platform::base::CopyWhole(path, capacity, found))
        {
            return true;
        }
    }
}

void CCacheDatabase::ForgetSeen()
{
    m_seen.Clear();
    // Within a transaction only this connection adds entries, and each one
    // it adds is seen: whatever is above the last id now will be.
    m_nSeenAbove = std::numeric_limits<INT64>::max();
    if (!sqlite3_get_autocommit(m_pDb))
    {
        CStatementUse last = Use(kLastId);
        if (last.Row())
        {
            m_nSeenAbove = last.Int(0);
        }
    }
}

INT32 CCacheDatabase::RemoveOld(std::u16string_view folder)
{
    const std::u16string key = FolderKey(folder);
    // Mostly every child was seen: only the others are read whole. A child
    // entered since the seen set began is seen, so a folder new to the file
    // has none to read (outside a transaction anybody may have added one).
    const INT64 seenAbove =
        sqlite3_get_autocommit(m_pDb) ? std::numeric_limits<INT64>::max() : m_nSeenAbove;
    std::vector<INT64> unseenIds;
    {
        CStatementUse children = Use(kChildIds);
        children.Bind(1, key).Bind(2, seenAbove);
        while (children.Row())
        {
            if (!m_seen.Contains(children.Int(0)))
            {
                unseenIds.push_back(children.Int(0));
            }
        }
    }
    std::vector<CacheEntry> unseen;
    for (const INT64 id : unseenIds)
    {
        CStatementUse entry = Use(kEntryById);
        entry.Bind(1, id);
        if (entry.Row())
        {
            unseen.push_back(ReadEntry(entry));
        }
    }
    if (!unseen.empty())
    {
        CSavepoint savepoint = Savepoint();
        if (!savepoint.IsOpen())
        {
            return 1;
        }
        for (const CacheEntry& entry : unseen)
        {
            if (RemoveEntry(entry) != 0)
            {
                return 1;
            }
        }
        if (!savepoint.Release())
        {
            return 1;
        }
    }
    m_strRefreshedFolder = key;
    return 0;
}

INT32 CCacheDatabase::MarkScanned(std::u16string_view folder, INT64 pass)
{
    CStatementUse mark = Use(kMarkScanned);
    return mark.Bind(1, FolderKey(folder)).Bind(2, pass).Run() ? 0 : 1;
}

INT32 CCacheDatabase::RemoveForRefresh(std::u16string_view path, INT32 mode)
{
    if (mode == 0)
    {
        return Remove(path, true);
    }
    if (!sqlite3_get_autocommit(m_pDb) && FolderKey(path) == m_strRefreshedFolder)
    {
        return MarkScanned(path, CurrentPass());
    }
    const std::optional<CacheEntry> entry = Find(path);
    return entry ? RemoveEntry(*entry) : 0;
}

std::optional<std::u16string> CCacheDatabase::ReadConfig(INT32 id)
{
    CStatementUse read = Use(kReadConfig);
    read.Bind(1, static_cast<INT64>(id));
    if (!read.Row())
    {
        return std::nullopt;
    }
    return read.Text(0);
}

bool CCacheDatabase::SaveConfig(INT32 id, std::u16string_view text)
{
    CStatementUse save = Use(kSaveConfig);
    if (!save.Bind(1, static_cast<INT64>(id)).Bind(2, text).Run())
    {
        return false;
    }
    if (id == kCacheConfigPassStart)
    {
        ForgetPass();
    }
    return true;
}

bool CCacheDatabase::Begin()
{
    MapFile(true);
    if (!sqlite3_get_autocommit(m_pDb) || !Exec("BEGIN IMMEDIATE"))
    {
        return false;
    }
    ForgetSeen();
    m_strRefreshedFolder.clear();
    m_lastFound.reset();
    m_oldFiles.reset();
    return true;
}

bool CCacheDatabase::Commit()
{
    m_lastFound.reset();
    m_oldFiles.reset();
    m_strRefreshedFolder.clear();
    return !sqlite3_get_autocommit(m_pDb) && Exec("COMMIT");
}

void CCacheDatabase::Rollback()
{
    m_lastFound.reset();
    m_oldFiles.reset();
    m_strRefreshedFolder.clear();
    if (!sqlite3_get_autocommit(m_pDb))
    {
        Exec("ROLLBACK");
    }
    // The pass's setting may have gone with the transaction, and the
    // folders it refreshed are old again: the pass finds them anew.
    m_nPass.reset();
    ForgetSeen();
    m_nFolderCursor = 0;
    m_nFileCursor = 0;
}
} // namespace Cachery
