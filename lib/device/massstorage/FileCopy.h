#pragma once

#include "platform/base/wintypes.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/stat.h>

namespace Bulkvault
{
// The source of a copy, opened and looked at once.
class SourceFile
{
public:
    explicit SourceFile(const std::optional<std::filesystem::path>& path);
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;
    // Opened, and anything but a folder.
    bool IsFile() const { return m_fd >= 0 && !S_ISDIR(m_status.st_mode); }
    int Descriptor() const { return m_fd; }
    const struct stat& Status() const { return m_status; }

private:
    int m_fd = -1;
    struct stat m_status
    {
    };
};

// Copies a source file's data into a file beside the target and gives it
// the target's name when complete. `progress` is asked before the first
// block, after each one and, with `beforePublish`, once more before the
// name is given; a false answer aborts the copy. Without `replace` a target
// that exists when the name is to be given makes the copy fail with
// ERROR_FILE_EXISTS (callers that know of one beforehand need not copy at
// all). The result is 0 or the Windows error of the failure
// (ERROR_PATH_NOT_FOUND when the target's folder is missing); on any
// failure nothing of the copy is left and the target is as it was. After a
// copy `published` holds the target's status when it was looked at.

using CopyProgress =
    std::function<bool(std::uint64_t transferred, std::uint64_t total, bool beforePublish)>;

DWORD CopyFileData(const SourceFile& source, const std::filesystem::path& target, bool replace,
                   const CopyProgress& progress, std::uint64_t* copiedBytes,
                   std::optional<struct stat>* published = nullptr);
} // namespace Bulkvault
