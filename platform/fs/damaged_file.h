#pragma once

// A file that no longer reads as what it should be is set aside, not
// written over: renamed in its own folder to
// "<name>.damaged-<YYYYMMDD>-<HHMMSS>" (local time, "-2", "-3", ... added
// when that name is taken), so the program can make the file anew while
// what was there stays for a person to look at.
// Limits: a rename, so the folder must be writable; the name taken is
// looked up before the rename, so two processes setting aside the same
// file in the same second may race for a name (the loser gets an error).

#include "platform/base/export.h"

#include <filesystem>
#include <optional>

CORVANA_PLATFORM_API_BEGIN

namespace platform::fs
{
// The name the file now has; nullopt with the last error set.
std::optional<std::filesystem::path> SetAsideDamagedFile(const std::filesystem::path& file);
// A database file as above, with the logs SQLite keeps beside it ("-wal",
// "-shm", "-journal") renamed after its new name: a new file made in its
// place must never take up the old one's log. Nullopt, the last error
// set, when the file or one of its logs could not be moved.
std::optional<std::filesystem::path> SetAsideDamagedDatabase(const std::filesystem::path& file);
} // namespace platform::fs
CORVANA_PLATFORM_API_END
