#pragma once

// The cache-path scheme of the thumbnail and album-art caches: a file named
// by a GUID text goes below the base folder in `depth` levels of two-digit
// folders ("00/" to "15/"), each taken from one hexadecimal digit of the
// name, counted backwards from the sixth character before its end, so that
// the files spread over the folders. Names of 7 characters or fewer, and
// depth 0, go straight below the base.

#include "platform/base/wintypes.h"

#include <string>

// The file's path; empty for a null or empty base folder or a null name.
std::u16string CachePathOf(const WCHAR* baseFolder, const WCHAR* fileName, int depth);
// The same, with the level folders created.
std::u16string BuildCachePath(const WCHAR* baseFolder, const WCHAR* fileName, int depth);
// The same into a 260-character buffer; FALSE when nothing was built or the
// path was cut to fit.
BOOL BuildCachePath(const WCHAR* baseFolder, const WCHAR* fileName, int depth, WCHAR* result);
