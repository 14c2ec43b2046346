#pragma once

// Copies one file's data into a temporary file beside the target and gives
// it the target's name when complete. `progress` is asked before the first
// block, after each one and, with `beforePublish`, once more before the
// name is given; a false answer aborts the copy. Without
// `replace` an existing target makes the copy fail with ERROR_FILE_EXISTS.
// The result is 0 or the Windows error of the failure; on any failure the
// temporary file is removed and the target left as it was.

#include "platform/base/wintypes.h"

#include <cstdint>
#include <filesystem>
#include <functional>

namespace Bulkvault
{
using CopyProgress =
    std::function<bool(std::uint64_t transferred, std::uint64_t total, bool beforePublish)>;

DWORD CopyFileData(const std::filesystem::path& source, const std::filesystem::path& target,
                   bool replace, const CopyProgress& progress, std::uint64_t* copiedBytes);
} // namespace Bulkvault
