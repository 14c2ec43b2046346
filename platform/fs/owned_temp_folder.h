#pragma once

// Temporary folders owned by the process that made them, so that the
// folders of a process that died (killed, say) can be told from those of a
// live one and swept at a later start. The owner holds a lock (flock) on
// the file "owner" inside for as long as the folder is its own; the lock
// goes with the process, however it ends, and wherever it runs: another
// PID namespace (a sandbox, a container) is no matter, and neither is a
// process id used again. The file names the owner's process id and start
// time, for a person looking.
// Limits: the lock is advisory, and a descriptor the owner hands to a
// child (a fork that does not exec) keeps it held while the child lives.
// A folder of another user is never swept.

#include "platform/base/export.h"

#include <filesystem>
#include <string_view>

CORVANA_PLATFORM_API_BEGIN

namespace platform::fs
{
class COwnedTempFolder
{
public:
    COwnedTempFolder() = default;
    // Removes the folder (Remove).
    ~COwnedTempFolder();
    COwnedTempFolder(COwnedTempFolder&& other) noexcept;
    COwnedTempFolder& operator=(COwnedTempFolder&& other) noexcept;
    COwnedTempFolder(const COwnedTempFolder&) = delete;
    COwnedTempFolder& operator=(const COwnedTempFolder&) = delete;

    // Makes the folder "<prefix>XXXXXX" in the temp known folder and holds
    // it (a folder held before is removed first); false with the last
    // error set when it cannot be made.
    bool Create(std::string_view prefix);
    // The folder; empty when none is held.
    const std::filesystem::path& Path() const { return m_path; }
    // Removes the folder with what it holds, then lets its lock go.
    void Remove();

private:
    std::filesystem::path m_path;
    int m_lock = -1;
};

// Removes this user's folders "<prefix>*" of the temp known folder whose
// owner holds them no more; a folder whose owner file is missing or not
// yet written only once it is a minute old (its maker may be about to
// write it). The number removed.
int SweepOrphanedTempFolders(std::string_view prefix);
} // namespace platform::fs
CORVANA_PLATFORM_API_END
