#pragma once

// The Recycle Bin: files and folders moved to the user's trash in the
// freedesktop.org trash layout (files/ and info/*.trashinfo), so that file
// managers list them and can put them back.
// An item on the home folder's file system goes to the home trash
// ($XDG_DATA_HOME/Trash, below CORVANA_ROOT in tests); an item on another
// file system goes to "$topdir/.Trash-$uid" of its mount, because moving
// it across file systems would copy it. The ".trashinfo" file is created
// first (exclusively, which reserves the name) and removed again when the
// move fails, so a failure leaves the item where it was and no stray entry.
// Limits: the shared "$topdir/.Trash" folder is never used, and nothing
// sizes or empties the trash.

#include "platform/base/export.h"

#include <filesystem>

CORVANA_PLATFORM_API_BEGIN
namespace platform::fs
{
// True when the item is in the trash; false with the last error set
// (ERROR_FILE_NOT_FOUND for a missing item).
bool MoveToTrash(const std::filesystem::path& item);
} // namespace platform::fs
CORVANA_PLATFORM_API_END
