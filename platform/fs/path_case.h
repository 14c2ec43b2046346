#pragma once

// Whether two names of files are the same name, as the file system that
// holds them decides. The PC's Linux file systems tell "Song.mp3" from
// "song.mp3"; the phone's FAT and exFAT volumes, NTFS and the phone's MTP
// storage do not, and neither do the names the suite's own files store
// folded (INI keys, registry names). Code that matches, looks up or keys
// paths asks once per root which rule holds (PathCaseOf reads the mount
// table, so it is not for every file) and compares with that rule.

#include "platform/base/export.h"

#include <filesystem>
#include <string>
#include <string_view>

CORVANA_PLATFORM_API_BEGIN

namespace platform::fs
{
enum class PathCase
{
    Exact,  // names differ when any unit differs
    Folded, // names equal after case folding (platform/base/case.h)
};

// Names on a phone's portable-device (MTP) storage.
constexpr PathCase kPortableDeviceCase = PathCase::Folded;

// The rule of the file system that holds the path (or, for a path that does
// not exist yet, its nearest existing folder): Folded on vfat, msdos,
// exfat, ntfs, ntfs3, fuseblk (ntfs-3g, exfat-fuse) and iso9660; Exact
// elsewhere.
PathCase PathCaseOf(const std::filesystem::path& path);
// The same decision over a given mount table, for an absolute canonical path.
PathCase PathCaseFrom(const std::filesystem::path& path, std::string_view mountinfo);

bool SamePath(std::u16string_view a, std::u16string_view b, PathCase rule);
int ComparePaths(std::u16string_view a, std::u16string_view b, PathCase rule);
// A key that is equal for exactly the paths SamePath calls the same.
std::u16string PathKey(std::u16string_view path, PathCase rule);
} // namespace platform::fs
CORVANA_PLATFORM_API_END
