#pragma once

// What every connection to the media database "Media/Metadata.db" shares,
// the metadata service's and the thumbnail library's alike: the schema
// version and its rebuild, the connection settings, the query helper, and
// the stored forms of a path and a time. Both libraries compare rows by
// these forms, so a row one of them writes is read the same way by the
// other.

#include "lib/common/TextHelpers.h"
#include "platform/base/time.h"
#include "platform/base/wintypes.h"
#include "platform/fs/path_case.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

inline constexpr const WCHAR* kMetadataVersion = u"20100930";

using Field = std::optional<std::u16string>;

// Every row of one query, copied out at once so the set is freed at once.
struct QueryRows
{
    bool ok = false;
    std::vector<std::vector<Field>> rows;

    const WCHAR* Text(std::size_t row, std::size_t column) const
    {
        const Field& field = rows[row][column];
        return field ? field->c_str() : nullptr;
    }
    INT Int(std::size_t row, std::size_t column) const
    {
        return StringToLong(Text(row, column), 0);
    }
};

// A failed query gives ok false and no rows.
QueryRows RunQuery(INT handle, const std::u16string& sql);
// False for a closed handle (-1) or a failed statement.
[[nodiscard]] bool ExecuteSql(INT handle, const std::u16string& sql, INT64* rowId = nullptr);
// Ends the transaction under way without its changes. Nothing is left to do
// when that fails: SQLite has then rolled it back itself, or none was open.
void Rollback(INT handle);

enum class SchemaVersion
{
    Current,
    Wrong,      // ours, of another version, or a new file: rebuild
    Foreign,    // a database of someone else's: leave it alone
    Unreadable, // could not be read (locked, no database): leave it alone
};

// The connection's journal, sync and LIKE settings; false when they cannot
// be set.
[[nodiscard]] bool ApplyConnectionSettings(INT handle);
// Reads the file without writing to it. A file holds our schema (of any
// version) when every table and view it has is one of ours; a file with no
// tables at all is a new one.
SchemaVersion ReadSchemaVersion(INT handle);
// Drops our tables and makes the schema anew with its genres and version
// row, in one transaction: another connection sees the old schema or the
// new one, never none. Under the write lock it reads the version again, so
// of two openers that both found the file new or old only the first
// rebuilds it and the second keeps what the first has stored since. False
// (and the file kept) when it fails or the file turns out not to be ours.
[[nodiscard]] bool RecreateSchema(INT handle);
// The rows of the forms earlier versions stored (paths lower-cased
// whatever the file system, times to the second) are met by no lookup any
// more: they go once, with the album-art rows and cached pictures (below
// the cache folder) that no other row names. A file once cleared, or made
// anew, is marked so (its user_version) and not searched again.
void PurgeEarlierRows(INT handle, const std::u16string& cacheFolder, int cacheDepth);
// What every opener does: the version check, rebuilding a schema of ours
// that is not current, the connection settings and the purge above. False
// when the file is not ours, its version cannot be read or the settings
// fail: nothing of the file has then been changed, and the caller deletes
// nothing.
[[nodiscard]] bool PrepareSchema(INT handle, const std::u16string& cacheFolder, int cacheDepth);

// Runs the writes in one transaction under the write lock; false (and
// nothing kept) when the lock cannot be had, a write fails or the commit
// does.
template <typename Writes>
[[nodiscard]] bool InWriteTransaction(INT handle, Writes&& writes)
{
    if (!ExecuteSql(handle, u"BEGIN IMMEDIATE;"))
    {
        return false;
    }
    if (!writes() || !ExecuteSql(handle, u"COMMIT;"))
    {
        Rollback(handle);
        return false;
    }
    return true;
}

// The stored form of a path, its key in [tFile], with its quotes doubled:
// the path as the file system that holds it compares names, exactly on the
// PC's Linux file systems and folded on FAT, exFAT, NTFS and a phone's MTP
// storage (the device plug-in's "MTP:" paths). The rule is asked once per
// folder and kept. Rows of earlier versions, whose paths were lower-cased
// whatever the file system, carry the seconds-only time and so are never
// taken for a file's (see TimeText).
class CStoredPaths
{
public:
    std::u16string Of(const WCHAR* path);

private:
    platform::fs::PathCase RuleOf(std::u16string_view path);

    std::unordered_map<std::u16string, platform::fs::PathCase> m_rules; // by folder
};
// A file's last-write time is kept in full, to the 100 nanoseconds of its
// FILETIME (UTC), so that a rewrite of the same size within one second is a
// change: the locale-independent text "YYYY-MM-DD hh:mm:ss.fffffff", and its
// strict reading. Any other text, the seconds-only form of earlier rows
// among them, reads as no time, so such a row is never fresh and the file
// is read again.
std::u16string TimeText(const FILETIME& time);
[[nodiscard]] bool ParseTimeText(const WCHAR* text, FILETIME* time);
// Whether a row's stored time and size are exactly the file's.
bool IsFreshRow(const WCHAR* storedTime, const WCHAR* storedSize, const FILETIME& time,
                UINT64 size);
// A caller's OLE date as a FILETIME with its fraction of a second (to the
// 100 nanoseconds); false for a date before 1601 or after 9999.
[[nodiscard]] bool FileTimeOfDate(DATE date, FILETIME* time);
