#pragma once

// The file a copy is written into before it takes its target's name.
// Where the file system allows it the file has no name at all until it is
// complete, so that a failed or cancelled copy, or a crash, leaves nothing
// behind; elsewhere (FAT volumes) it is a temporary file beside the target,
// removed again when the copy does not complete. Publish gives it the
// target's name in one step, so the target is either the old file or the
// whole new one; a file that was not published goes with the object. The
// temporary file a killed copy left (".<hash of the name>.part-0" to "-7",
// short whatever the target is called) goes with the next copy to the same
// target.
// Nothing is synced: a system crash may lose a copy that was just
// published, as it may lose any recent write.

#include "platform/fs/writer_temporary.h"

#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>

namespace Bulkvault
{
class StagingFile
{
public:
    StagingFile() = default;
    StagingFile(const StagingFile&) = delete;
    StagingFile& operator=(const StagingFile&) = delete;

    // 0 or an errno value (ENOENT when the target's folder is missing). A
    // file without a name is made with `mode` as any new file is (less the
    // process's umask); a named one gets it exactly.
    int Open(const std::filesystem::path& target, mode_t mode);
    int Descriptor() const { return m_file.Descriptor(); }
    // Closes the file and gives it the target's name; without `replace` only
    // while the name is free (EEXIST otherwise). 0 or an errno value.
    int Publish(bool replace);
    // The target's status as Publish left it, when it looked (an unnamed
    // file is looked at through its descriptor once it has its name).
    const std::optional<struct stat>& PublishedStatus() const { return m_published; }

private:
    std::filesystem::path m_target;
    std::optional<struct stat> m_published;
    platform::fs::CWriterTemporary m_file;
};
} // namespace Bulkvault
