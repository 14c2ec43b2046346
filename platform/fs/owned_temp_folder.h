#pragma once

// Temporary folders that name the process that made them, so that the
// folders of a process that died (killed, say) can be told from those of a
// live one and swept at a later start: each holds a file "owner" with the
// process id and its start time (so a reused id is not taken for it).

#include "platform/base/export.h"

#include <filesystem>
#include <optional>
#include <string_view>

CORVANA_PLATFORM_API_BEGIN

namespace platform::fs
{
// CreateTempFolder in the temp known folder, with its owner file written.
std::optional<std::filesystem::path> CreateOwnedTempFolder(std::string_view prefix);
// Removes this user's folders "<prefix>*" of the temp known folder whose
// owner process is gone; a folder without an owner file only once it is a
// minute old (its maker may be about to write it). The number removed.
int SweepOrphanedTempFolders(std::string_view prefix);
} // namespace platform::fs
CORVANA_PLATFORM_API_END
