// Entering, changing and removing the entries of a cache database.

#include "outside/Cachery/CacheDatabase.h"
#include "outside/Cachery/CacheForms.h"

namespace Cachery
{
namespace
{
constexpr const char kFindExact[] = "SELECT " CACHERY_COLUMNS " FROM tItem WHERE path = ?1";
// Unlike kInsertNew, this fails when the path is already stored.
constexpr const char kInsert[] =
    "INSERT INTO tItem(path, parent, name, display, flags, folder, value, created, modified, size,"
    " ints, texts) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";
// As kInsert, leaving a stored path as it is.
constexpr const char kInsertNew[] =
    "INSERT INTO tItem(path, parent, name, display, flags, folder, value, created, modified, size,"
    " ints, texts) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)"
    " ON CONFLICT(path) DO NOTHING";
constexpr const char kUpdateAll[] =
    "UPDATE tItem SET flags = ?2, created = ?3, modified = ?4, size = ?5, ints = ?6, texts = ?7,"
    " display = ?8 WHERE id = ?1";
constexpr const char kUpdateProperties[] =
    "UPDATE tItem SET created = ?2, modified = ?3, size = ?4, ints = ?5, texts = ?6 WHERE id = ?1";
constexpr const char kDeleteId[] = "DELETE FROM tItem WHERE id = ?1";
// The half-open range holds the folder's own row as well as everything below it.
constexpr const char kDeleteRange[] = "DELETE FROM tItem WHERE path >= ?1 AND path < ?2";
// The strict lower bound leaves out the folder's own row, which kRenameOne handles. Only the
// prefix is exchanged: from "a/b/" to "a/c/", the row "a/b/x" becomes "a/c/" plus substr from
// character 5, "a/c/x".
constexpr const char kRenameBelow[] =
    "UPDATE tItem SET path = ?2 || substr(path, length(?1) + 1),"
    " parent = ?2 || substr(parent, length(?1) + 1), display = NULL"
    " WHERE path > ?1 AND path < ?3";
constexpr const char kRenameOne[] =
    "UPDATE tItem SET path = ?2, parent = ?3, name = ?4, display = NULL WHERE id = ?1";

Wanted WantedOf(const CacheItemRecord& record)
{
    return {JoinHalves(record.dwCreatedHigh, record.dwCreatedLow),
            JoinHalves(record.dwModifiedHigh, record.dwModifiedLow),
            JoinHalves(record.dwSizeHigh, record.dwSizeLow), IntegersOf(record), TextsOf(record)};
}

// Lets callers skip a write that would change nothing; without withProperties, differing integers
// and texts do not count.
bool SameAs(const CacheEntry& entry, const Wanted& wanted, bool withProperties)
{
    return entry.nCreated == wanted.nCreated && entry.nModified == wanted.nModified &&
           entry.nSize == wanted.nSize &&
           (!withProperties ||
            (entry.strIntegers == wanted.strIntegers && entry.strTexts == wanted.strTexts));
}
} // namespace

// Looks the path up as given, then as a folder: "a/b" tries "a/b" and "a/b/". Each hit is marked
// as seen, which is what keeps RemoveOld from deleting it, and is remembered for the next call.
std::optional<CacheEntry> CCacheDatabase::Find(std::u16string_view path)
{
    if (path.empty())
    {
        return std::nullopt;
    }
    // Only while this connection holds the write lock can nobody else change it.
    if (m_lastFound && !sqlite3_get_autocommit(m_pDb) && m_lastFound->strPath == path)
    {
        // ForgetSeen can empty the seen set while m_lastFound stays, so a remembered hit has to be
        // marked again.
        m_seen.Insert(m_lastFound->nId);
        return m_lastFound;
    }
    // The path as given first: a file, or a folder given with its separator.
    for (const std::u16string& key : {std::u16string(path), FolderKey(path)})
    {
        CStatementUse find = Use(kFindExact);
        find.Bind(1, key);
        if (find.Row())
        {
            m_lastFound = ReadEntry(find);
            m_seen.Insert(m_lastFound->nId);
            return m_lastFound;
        }
        // A key that already ends in the separator equals its folder form, so a second query would
        // only repeat the first.
        if (key.back() == kPathSeparator)
        {
            break;
        }
    }
    return std::nullopt;
}

// Returns 0 on success, also when the stored values already match and nothing is written, and 1
// when the entry is missing or the update fails.
INT32 CCacheDatabase::SetProperties(std::u16string_view path, CacheItemRecord& record)
{
    const std::optional<CacheEntry> entry = Find(path);
    if (!entry)
    {
        return 1;
    }
    const Wanted wanted = WantedOf(record);
    if (!SameAs(*entry, wanted, true))
    {
        CStatementUse update = Use(kUpdateProperties);
        update.Bind(1, entry->nId)
            .Bind(2, wanted.nCreated)
            .Bind(3, wanted.nModified)
            .Bind(4, wanted.nSize)
            .BindBlob(5, wanted.strIntegers)
            .BindBlob(6, wanted.strTexts);
        if (!update.Run())
        {
            m_lastFound.reset();
            return 1;
        }
        // The remembered entry is brought in step with the row, because a later Find in the same
        // transaction may answer from it without reading the file.
        if (m_lastFound && m_lastFound->nId == entry->nId)
        {
            m_lastFound->nCreated = wanted.nCreated;
            m_lastFound->nModified = wanted.nModified;
            m_lastFound->nSize = wanted.nSize;
            m_lastFound->strIntegers = wanted.strIntegers;
            m_lastFound->strTexts = wanted.strTexts;
        }
    }
    return 0;
}

// Tries a plain insert first, and only if that adds nothing looks for the stored row, which it
// then updates or replaces. Nonzero flags mean a folder. With display set, the record's name field
// goes to the display column; otherwise it can only serve as the name of a new row. Returns 0 on
// success and 1 on failure.
INT32 CCacheDatabase::Enter(const CacheItemRecord& record, DWORD flags, bool withProperties,
                            bool display)
{
    std::u16string_view path = FixedView(record.wszPath);
    if (path.empty())
    {
        return 1;
    }
    const bool folder = flags != 0;
    // The mark needs both low bits: flags 3 stores 1 | 2 = 3, while flags 1 or 2 gives a folder
    // stored with 1.
    const DWORD rootMark = (flags & 3) == 3 ? 2 : 0;
    const std::u16string key = folder ? FolderKey(path) : std::u16string();
    if (folder)
    {
        // path now views key, which therefore has to live until the end of the method.
        path = key;
    }
    const Wanted wanted = WantedOf(record);
    const std::u16string_view fieldText = FixedView(record.wszName);
    m_lastFound.reset();
    m_oldFiles.reset(); // a new entry may be an old file of the pass
    // A new path, as a refresh mostly enters, is one statement.
    if (Insert(kInsertNew, path, folder, rootMark, display, fieldText, record, wanted))
    {
        return 0;
    }
    std::optional<CacheEntry> existing;
    {
        CStatementUse find = Use(kFindExact);
        find.Bind(1, path);
        if (find.Row())
        {
            existing = ReadEntry(find);
            // Marked before the comparison below, so an entry that turns out unchanged still
            // counts as covered by the refresh.
            m_seen.Insert(existing->nId);
        }
    }
    if (existing && existing->bFolder == folder)
    {
        const CacheEntry& entry = *existing;
        // The mark is only ever added here: a stored 3 stays 3 when the folder is entered again
        // with flags 1.
        const DWORD newFlags = entry.dwFlags | rootMark;
        // Without display, the stored text counts as unchanged. With it, a row that has no display
        // text differs even from an empty field.
        const bool keepDisplay = !display || entry.strDisplay == fieldText;
        if (newFlags == entry.dwFlags && keepDisplay && SameAs(entry, wanted, withProperties))
        {
            return 0;
        }
        // One statement: nothing else to undo when it fails.
        CStatementUse update = Use(kUpdateAll);
        update.Bind(1, entry.nId)
            .Bind(2, static_cast<INT64>(newFlags))
            .Bind(3, wanted.nCreated)
            .Bind(4, wanted.nModified)
            .Bind(5, wanted.nSize)
            .BindBlob(6, withProperties ? wanted.strIntegers : entry.strIntegers)
            .BindBlob(7, withProperties ? wanted.strTexts : entry.strTexts);
        // kUpdateAll always sets the display column, so each branch binds a value; the stored text
        // is bound back when the caller gives none.
        if (display)
        {
            update.Bind(8, fieldText);
        }
        else if (entry.strDisplay)
        {
            update.Bind(8, *entry.strDisplay);
        }
        else
        {
            update.BindNull(8);
        }
        return update.Run() ? 0 : 1;
    }
    // A file that became a folder or the other way round: the old entry
    // goes, and both changes are one.
    std::optional<CSavepoint> savepoint;
    if (existing)
    {
        Savepoint(savepoint);
        if (!savepoint->IsOpen() || RemoveEntry(*existing) != 0)
        {
            return 1;
        }
    }
    if (!Insert(kInsert, path, folder, rootMark, display, fieldText, record, wanted))
    {
        return 1;
    }
    // Without a savepoint the insert was the only change and its success is enough; otherwise the
    // removal and the insert count only once released.
    return !savepoint || savepoint->Release() ? 0 : 1;
}

// Adds one row and reports whether it was really added; sql must take its parameters in the order
// of kInsert.
bool CCacheDatabase::Insert(const char* sql, std::u16string_view path, bool folder, DWORD rootMark,
                            bool display, std::u16string_view fieldText,
                            const CacheItemRecord& record, const Wanted& wanted)
{
    CStatementUse insert = Use(sql);
    // The name field replaces the name taken from the path only when it is not meant for display
    // and is not empty.
    const bool ownName = !display && !fieldText.empty();
    // The path converted once: its folder and name are parts of it.
    if (const std::optional<std::string_view> kept = insert.Keep(path))
    {
        // Parent and name are slices of the kept text: "a/b/c" gives "a/b/" and "c", the folder
        // "a/b/" gives "a/" and "b".
        insert.BindKept(1, *kept).BindKept(2, ParentPart(*kept));
        if (ownName)
        {
            insert.Bind(3, fieldText);
        }
        else
        {
            insert.BindKept(3, NamePart(*kept));
        }
    }
    else
    {
        insert.Bind(1, path)
            .Bind(2, ParentPart(path))
            .Bind(3, ownName ? fieldText : NamePart(path));
    }
    if (display)
    {
        insert.Bind(4, fieldText);
    }
    else
    {
        insert.BindNull(4);
    }
    // The stored flags are rebuilt from folder and rootMark rather than taken from the caller, and
    // a negative nValue is stored as 0.
    insert.Bind(5, static_cast<INT64>((folder ? 1 : 0) | rootMark))
        .Bind(6, static_cast<INT64>(folder ? 1 : 0))
        .Bind(7, static_cast<INT64>(record.nValue < 0 ? 0 : record.nValue))
        .Bind(8, wanted.nCreated)
        .Bind(9, wanted.nModified)
        .Bind(10, wanted.nSize)
        .BindBlob(11, wanted.strIntegers)
        .BindBlob(12, wanted.strTexts);
    // With DO NOTHING a conflict still runs without error but changes no row, so the count tells a
    // new path from a stored one.
    if (!insert.Run() || sqlite3_changes(m_pDb) != 1)
    {
        return false;
    }
    // Read only after a row was added; otherwise this would be the id of some earlier insert.
    m_seen.Insert(sqlite3_last_insert_rowid(m_pDb));
    return true;
}

INT32 CCacheDatabase::RemoveEntry(const CacheEntry& entry)
{
    // The remembered entry may be this one or lie below it.
    m_lastFound.reset();
    if (!entry.bFolder)
    {
        CStatementUse remove = Use(kDeleteId);
        return remove.Bind(1, entry.nId).Run() ? 0 : 1;
    }
    // A folder goes with its whole subtree: "a/b/" deletes from "a/b/" up to but not including
    // "a/b0".
    CStatementUse remove = Use(kDeleteRange);
    return remove.Bind(1, entry.strPath).Bind(2, RangeEnd(entry.strPath)).Run() ? 0 : 1;
}

INT32 CCacheDatabase::Remove(std::u16string_view path, bool filesOnly)
{
    const std::optional<CacheEntry> entry = Find(path);
    if (!entry || (filesOnly && entry->bFolder))
    {
        // Nothing to remove counts as success, and so does a folder when only files may go.
        return 0;
    }
    return RemoveEntry(*entry);
}

// Moves one entry, and for a folder everything below it, to a path that is not yet taken. Returns
// 0 on success or when the path stays the same, and 1 otherwise.
INT32 CCacheDatabase::Rename(std::u16string_view path, std::u16string_view newPath)
{
    const std::optional<CacheEntry> entry = Find(path);
    if (!entry || newPath.empty())
    {
        return 1;
    }
    // A new path without a separator is a bare name and stays in the same folder: "a/b/c" renamed
    // to "d" becomes "a/b/d". Any separator makes it a whole path.
    std::u16string target = newPath.find(kPathSeparator) == std::u16string_view::npos
                                ? ParentOf(entry->strPath) + std::u16string(newPath)
                                : std::u16string(newPath);
    if (entry->bFolder)
    {
        target = FolderKey(target);
        // A folder cannot move into itself: "a/b/" to "a/b/c/" fails, while the same path is
        // simply done.
        if (target.starts_with(entry->strPath))
        {
            return target == entry->strPath ? 0 : 1;
        }
    }
    if (target == entry->strPath)
    {
        return 0;
    }
    if (Find(target))
    {
        return 1; // an entry of the new path stays as it is
    }
    // Find may have left the entry here under its old path.
    m_lastFound.reset();
    m_oldFiles.reset();
    CSavepoint savepoint = Savepoint();
    if (!savepoint.IsOpen())
    {
        return 1;
    }
    if (entry->bFolder)
    {
        CStatementUse below = Use(kRenameBelow);
        if (!below.Bind(1, entry->strPath).Bind(2, target).Bind(3, RangeEnd(entry->strPath)).Run())
        {
            return 1;
        }
    }
    // The entry's own row is changed by id, since its name and parent come from the target and not
    // from an exchanged prefix.
    CStatementUse one = Use(kRenameOne);
    one.Bind(1, entry->nId).Bind(2, target).Bind(3, ParentOf(target)).Bind(4, NameOf(target));
    return one.Run() && savepoint.Release() ? 0 : 1;
}

INT32 CCacheDatabase::Clear()
{
    m_lastFound.reset();
    const bool cleared = Exec("DELETE FROM tItem");
    // Comes after the delete because, within a transaction, ForgetSeen reads the highest id left
    // in the table.
    ForgetSeen();
    // The cursors hold the last ids FindOld passed; from 0 its next search starts at the
    // beginning.
    m_nFolderCursor = 0;
    m_nFileCursor = 0;
    return cleared ? 0 : 1;
}
} // namespace Cachery
