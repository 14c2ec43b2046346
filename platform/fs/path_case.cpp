/*
 * Decides from the type of the mount under a path whether names there differ by case, and compares
 * or keys names by such a rule. A path is first resolved to something that exists, then matched
 * against the current mount table, and the mount's type is looked up in a fixed list. The
 * comparing functions ask no file system: the caller passes in the rule.
 */
#include "platform/fs/path_case.h"

#include "platform/base/case.h"
#include "platform/fs/live_mount_table.h"
#include "platform/fs/mount_table.h"

#include <algorithm>
#include <array>
#include <system_error>

namespace platform::fs
{
namespace
{
namespace stdfs = std::filesystem;

constexpr std::array<std::string_view, 8> kFoldingTypes = {
    "vfat", "msdos", "exfat", "ntfs", "ntfs3", "fuseblk", "iso9660", "fuse.exfat"};

// The path itself when it exists, else its nearest existing folder.
stdfs::path NearestExisting(const stdfs::path& path)
{
    std::error_code error;
    // Climbs one folder per failed try: with only /media/stick there, /media/stick/new/a.mp3 takes
    // three. Links must be resolved, since the result is matched against mount points by its text.
    for (stdfs::path at = stdfs::absolute(path, error); !at.empty(); at = at.parent_path())
    {
        stdfs::path canonical = stdfs::canonical(at, error);
        if (!error)
        {
            return canonical;
        }
        if (at == at.root_path())
        {
            break;
        }
    }
    return "/";
}

// No mount found counts as Exact, like a type outside the list.
PathCase CaseOf(const std::optional<Mount>& mount)
{
    const bool folds = mount && std::find(kFoldingTypes.begin(), kFoldingTypes.end(),
                                          mount->type) != kFoldingTypes.end();
    return folds ? PathCase::Folded : PathCase::Exact;
}
} // namespace

PathCase PathCaseFrom(const stdfs::path& path, std::string_view mountinfo)
{
    return CaseOf(FindMount(path, mountinfo));
}

PathCase PathCaseOf(const stdfs::path& path)
{
    const std::shared_ptr<const MountTable> mounts = CurrentMountTable();
    return mounts ? CaseOf(FindMount(NearestExisting(path), mounts->mounts)) : PathCase::Exact;
}

bool SamePath(std::u16string_view a, std::u16string_view b, PathCase rule)
{
    return rule == PathCase::Exact ? a == b : base::EqualsNoCase(a, b);
}

// Exact orders by UTF-16 unit, so "B" (0x42) comes before "a" (0x61).
int ComparePaths(std::u16string_view a, std::u16string_view b, PathCase rule)
{
    return rule == PathCase::Exact ? a.compare(b) : base::CompareNoCase(a, b);
}

std::u16string PathKey(std::u16string_view path, PathCase rule)
{
    return rule == PathCase::Exact ? std::u16string(path) : base::FoldCase(path);
}
} // namespace platform::fs
