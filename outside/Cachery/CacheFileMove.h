#pragma once

// Copying a cache database to a new file and the list of cache files in
// the registry.

#include "platform/config/registry.h"

#include <filesystem>
#include <string>

namespace Cachery
{
// A consistent copy of the database at `from`, complete and on the disk at
// `to` (which must not exist) or nothing there at all.
bool CopyDatabase(const std::filesystem::path& from, const std::filesystem::path& to);
// Deletes a database file and its journal files.
void DeleteDatabase(const std::filesystem::path& file);
// Every listed path that names the old file (letter case ignored) becomes
// the new one. False when the list cannot be written.
bool RenameListedPath(HKEY root, const std::u16string& oldFile, const std::u16string& newFile);
// Lists the file under the first free name "path1", "path2", ... unless a
// listed path names it already (letter case ignored).
bool AddListedPath(HKEY root, const std::u16string& file);
} // namespace Cachery
