#pragma once

// The files in which contact items hand out pictures: each one a new file
// of a unique name (mkstemp) in a folder of the process's own below the
// temporary folder (mode 0700), so no copy is ever written over another
// contact's picture or reached by another user. The item that made a copy
// removes it when it is released.

#include <filesystem>
#include <optional>
#include <string>

// The new file's path, or nullopt (logged) when it cannot be made or written.
std::optional<std::filesystem::path> WritePictureCopy(const std::string& bytes,
                                                      const std::string& type);
