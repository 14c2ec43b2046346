#pragma once

// Temporary files and folders with names nobody can guess or pre-empt:
// mkstemp/mkdtemp create them exclusively, readable by this user only.
// They stay until the caller deletes them.

#include <filesystem>
#include <optional>
#include <string_view>

namespace platform::fs
{
// Creates an empty file "<prefix>XXXXXX" in the folder (the temp known
// folder when empty). nullopt with the last error set on failure.
std::optional<std::filesystem::path> CreateTempFile(const std::filesystem::path& folder = {},
                                                    std::string_view prefix = "tmp");
// The same for a folder.
std::optional<std::filesystem::path> CreateTempFolder(const std::filesystem::path& folder = {},
                                                      std::string_view prefix = "tmp");
} // namespace platform::fs
