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

#include <optional>
#include <string>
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
bool ExecuteSql(INT handle, const std::u16string& sql, INT64* rowId = nullptr);

enum class SchemaVersion
{
    Current,
    Wrong,      // read, and not ours: rebuild
    Unreadable, // could not be read (locked, no database): leave the file alone
};

// The connection's journal, sync and LIKE settings; false when they cannot
// be set.
bool ApplyConnectionSettings(INT handle);
SchemaVersion ReadSchemaVersion(INT handle);
// Drops every table and makes the schema anew with its genres and version
// row, in one transaction: another connection sees the old schema or the
// new one, never none. False (and the old schema kept) when it fails.
bool RecreateSchema(INT handle);
// What every opener does: the connection settings, then the version check,
// rebuilding a schema that is not ours. False when the settings fail or the
// version cannot be read: the caller closes and deletes nothing.
bool PrepareSchema(INT handle);

// The stored form of a path: quotes doubled, letters A-Z lower-cased.
std::u16string StoredPathOf(const WCHAR* path);
// The locale-independent time text "YYYY-MM-DD hh:mm:ss", and its strict
// reading; false for any other text.
std::u16string TimeText(const SYSTEMTIME& time);
bool ParseTimeText(const WCHAR* text, SYSTEMTIME* time);
