#pragma once

// The file-cache database library's calls that the suite makes so far.
// A cache database is an SQLite file; the cache files a user has are
// listed in the registry below the root key given, in
// "SOFTWARE\Corvana\Corvana tessaly\FileCDBPaths" (any value names, string
// data the full path of a cache file).

#include "platform/base/export.h"
#include "platform/base/wintypes.h"
#include "platform/config/registry.h"

// Moves a cache file to a new path and changes the listed path with it.
// The database is copied whole (a consistent copy, even while another
// connection uses it) to a temporary file beside the new path, flushed to
// the disk and renamed into place; only then do the list and the old file
// change. A missing old file moves nothing and still changes the list; a
// new path that is taken is refused, and both files stay. 0 on success,
// 1 on failure (then nothing has changed).
CORVANA_EXPORT INT32 NCacheDBMgt_ChangeCDBPath(HKEY root, const WCHAR* oldFile,
                                               const WCHAR* newFile);
