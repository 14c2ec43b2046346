#pragma once

// Folder trees. Both functions set the last error when they fail.

#include "platform/base/export.h"

#include <filesystem>
#include <sys/types.h>

CORVANA_PLATFORM_API_BEGIN

namespace platform::fs
{
// Creates the folder and every missing parent, each with the mode of its
// place (private_places.h); true when the folder exists afterwards (also
// when it existed before).
bool EnsureFolderTree(const std::filesystem::path& folder);

// Makes one folder (its parent must exist) with the mode of its place;
// false when this call did not make it (ERROR_ALREADY_EXISTS when
// something of that name is there).
bool CreateFolder(const std::filesystem::path& folder);
// The same with the mode given: ModeForNewFolder of the place, found once by
// a writer that makes many folders in one place.
bool CreateFolder(const std::filesystem::path& folder, mode_t mode);

// Deletes a folder with everything below it, or a single file; symbolic
// links are removed, never followed. True when nothing is left of the path
// (also when nothing was there).
bool DeleteFolderTree(const std::filesystem::path& path);

// Makes a folder of this user's only (mode 0700; the parent must exist), or
// checks the one there: a folder that is another user's, open to others or
// a link is refused with ERROR_ACCESS_DENIED, as one planted in a shared
// place by someone else would be.
bool EnsurePrivateFolder(const std::filesystem::path& folder);
} // namespace platform::fs
CORVANA_PLATFORM_API_END
