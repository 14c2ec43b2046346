#pragma once

// Whether a path the settings tool is given names a regular file.

#include "platform/fs/paths.h"

#include <filesystem>
#include <string>
#include <system_error>

inline bool IsPlainFile(const std::u16string& path)
{
    std::error_code error;
    return !path.empty() &&
           std::filesystem::is_regular_file(platform::fs::PathFromWide(path), error);
}
