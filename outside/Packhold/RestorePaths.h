#pragma once

// Where a restore writes on the phone drive. Every file of the backup is
// written as "<name>.packhold~" beside the phone's own; while the files
// take their places, the phone's own file waits as "<name>.packhold-old~"
// until every one of them is in. No phone file that a backup takes ends in
// either suffix, so neither name is ever a phone file's. Names come from
// the cabinet (or the restore's journal, which the phone drive holds):
// outside input, checked before anything is written at them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace packhold
{
// A restore's temporary, or a phone file kept aside while the files are renamed.
bool IsTemporaryName(std::string_view leaf);
std::filesystem::path TemporaryOf(const std::filesystem::path& root,
                                  const std::filesystem::path& relative);
std::filesystem::path KeptAsideOf(const std::filesystem::path& root,
                                  const std::filesystem::path& relative);

// A cabinet's file name that stays below the phone's root. Every part
// must be a plain name: an empty one (a leading, doubled or trailing
// backslash) is refused, since the name gcab would write is then another.
std::optional<std::filesystem::path> SafeRelative(std::string_view name);
// The cabinet's spelling of a checked relative path: the name gcab writes.
std::string CabinetSpelling(const std::filesystem::path& relative);
// Whether a file can be written at root/relative: no folder on the way is
// a link (which would lead off the drive) or a file, and the place itself
// is no folder or link.
bool CanRestoreAt(const std::filesystem::path& root, const std::filesystem::path& relative);
// A regular file (not followed through a link) of that size.
bool IsWholeFile(const std::filesystem::path& path, std::int64_t size);

// fsync of a file or folder, or syncfs of its whole file system.
bool SyncPath(const std::filesystem::path& path, bool wholeFileSystem = false);
} // namespace packhold
