#pragma once

// The file a writer fills before it takes the place of its target, and the
// removal of what killed writers left behind.
//
// Where the file system allows it the file has no name while it is written
// (O_TMPFILE), so a crash then leaves nothing; it is named "<prefix>N" (N
// from 0 to 7) beside the target only for the moment before it is renamed
// over it, or for its whole life where unnamed files are not supported
// (FAT). The writer holds an flock on the file from the moment it has a
// name until it is in place or removed, and a process that dies loses its
// locks: the next writer of the same target removes every unlocked
// "<prefix>N" as stale (SweepStaleTemporaries) and never one that is still
// being written, by this process or another.
// Limits: it syncs nothing; a file of another program named in that
// pattern and left unlocked is taken for a stale temporary; at most eight
// writers of one target at once. A sweep stops at the first free name, so
// a writer that died while others of the same target were writing can
// leave its file until the names below it are taken again.
// Costs: a sweep looks up one name more than there are temporaries of the
// target, whatever the folder holds.

#include "platform/base/export.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

CORVANA_PLATFORM_API_BEGIN

namespace platform::fs
{
class CWriterTemporary
{
public:
    CWriterTemporary() = default;
    CWriterTemporary(const CWriterTemporary&) = delete;
    CWriterTemporary& operator=(const CWriterTemporary&) = delete;
    // Closes the file and removes its temporary name unless it was published.
    ~CWriterTemporary();

    // Creates the file in the folder, open for reading and writing: unnamed
    // with `mode` less the umask, or named with 0600. 0 or an errno value
    // (EEXIST when every name is taken).
    int Open(const std::filesystem::path& folder, std::string_view prefix, mode_t mode);
    int Descriptor() const { return m_fd; }
    // The temporary name, while it has one.
    const std::optional<std::filesystem::path>& Name() const { return m_name; }
    // Gives an unnamed file its temporary name; a named one keeps its own.
    // 0 or an errno value.
    int GiveName();
    // Links an unnamed file as `target` while that name is free (EEXIST
    // otherwise). 0 or an errno value.
    int LinkAs(const std::filesystem::path& target);
    // Closes the descriptor and reports what a late write-back brings; the
    // lock stays until the object goes. 0 or an errno value.
    int Close();
    // The temporary name was renamed onto the target: no longer ours to remove.
    void Published() { m_name.reset(); }

private:
    int OpenNamed();

    std::filesystem::path m_folder;
    std::string m_prefix;
    int m_fd = -1;
    int m_lock = -1; // the same open file, keeping the lock after Close
    std::optional<std::filesystem::path> m_name;
};

// Removes the files "<prefix>N" in the folder that no live writer holds.
void SweepStaleTemporaries(const std::filesystem::path& folder, std::string_view prefix);
} // namespace platform::fs
CORVANA_PLATFORM_API_END
