#pragma once

// Storekeep, the makers' SQL database library, as its callers link it.
// Statements and fields are UTF-16 texts in SQLite's SQL. A database is named
// by an int handle (negative on failure); a query's rows are read into a
// result set named by a 64-bit value that callers pass by address to every
// later call and free with Storekeep_FreeResultset.
//
// A handle is meant for one thread at a time; different handles may be used
// from different threads at once. A second connection to a file that another
// connection is writing waits for it (up to a few seconds) instead of failing.
// No exception leaves an export. A call the database refuses leaves the
// reason as the calling thread's last error: ERROR_FILE_CORRUPT for a file
// that is no database or is damaged, ERROR_LOCK_VIOLATION while another
// connection holds it, ERROR_DISK_FULL, ERROR_ACCESS_DENIED for a file that
// cannot be opened or written, ERROR_READ_FAULT for an I/O error and
// ERROR_INVALID_DATA for anything else (a statement that is no SQL).

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

// Opens (and creates when missing) the database file; -1 when it cannot be
// opened as a database.
CORVANA_EXPORT [[nodiscard]] INT Storekeep_Open(const WCHAR* path);
// Closes the database and frees its result sets: 0, or -1 (and nothing
// done) for a handle that is not open, such as -1.
CORVANA_EXPORT [[nodiscard]] INT Storekeep_Close(INT handle);
// Runs the statements of the text in order: 0 on success, -1 on failure.
// Several statements outside a transaction run as one unit, so a failing one
// undoes the others; a text that begins with its own BEGIN runs in that
// transaction, and a failure rolls it back. With a row id pointer, it
// receives the key of the last row inserted and kept (full 64 bits): rows
// of a rolled-back transaction do not count.
CORVANA_EXPORT [[nodiscard]] INT Storekeep_Execute(INT handle, const WCHAR* sql, INT64* rowId);
// Runs one query and reads all its rows: 0 on success, -1 on failure (the
// outputs are then 0). The result set is non-zero, also with no rows, and
// stands on its first row.
CORVANA_EXPORT [[nodiscard]] INT Storekeep_Query(INT handle, const WCHAR* sql, INT* rowCount,
                                                 INT* columnCount, INT64* resultSet);
// Back to the first row: 0 on success.
CORVANA_EXPORT [[nodiscard]] INT Storekeep_Reset(INT handle, INT64* resultSet);
// Non-zero when the set stands past its last row (or is not a valid set).
CORVANA_EXPORT [[nodiscard]] INT Storekeep_IsEOF(INT handle, INT64* resultSet);
// To the next row (or past the last one): 0 on success, -1 when already past.
CORVANA_EXPORT [[nodiscard]] INT Storekeep_NextRow(INT handle, INT64* resultSet);
// The text of a field of the current row; null for NULL, for a column out of
// range or past the last row. Owned by the set: valid until it is freed.
CORVANA_EXPORT [[nodiscard]] const WCHAR* Storekeep_GetFieldValue(INT handle, INT64* resultSet,
                                                                  INT column);
// Frees the set and sets it to 0: 0 on success (also for a set of 0, as after
// a failed query), -1 for a set this handle does not hold.
CORVANA_EXPORT [[nodiscard]] INT Storekeep_FreeResultset(INT handle, INT64* resultSet);
