#pragma once

// Temporary files and folders with names nobody can guess or pre-empt:
// mkstemp/mkdtemp create them exclusively, readable by this user only.
// They stay until the caller deletes them.

#include "platform/base/export.h"

#include <filesystem>
#include <optional>
#include <string_view>

CORVANA_PLATFORM_API_BEGIN

namespace platform::fs
{
// Creates an empty file "<prefix>XXXXXX" in the folder (the temp known
// folder when empty). nullopt with the last error set on failure.
std::optional<std::filesystem::path> CreateTempFile(const std::filesystem::path& folder = {},
                                                    std::string_view prefix = "tmp");
// The same, left open for reading and writing: *fd is the caller's to close.
std::optional<std::filesystem::path> OpenTempFile(const std::filesystem::path& folder,
                                                  std::string_view prefix, int* fd);
// The same for a folder.
std::optional<std::filesystem::path> CreateTempFolder(const std::filesystem::path& folder = {},
                                                      std::string_view prefix = "tmp");
} // namespace platform::fs
CORVANA_PLATFORM_API_END
