/*
 * Classifies the drive under a path in two stages. The mount holding the path is found first and
 * its file system type compared with fixed lists; only when none matches does the block device
 * decide, through its major number and sysfs. GetDriveType feeds this from the live mount table
 * and /sys, GetDriveTypeFrom from the caller's data, and both share the same decision code.
 */
#include "platform/fs/drive_type.h"

#include "platform/fs/atomic_file.h"
#include "platform/fs/live_mount_table.h"
#include "platform/fs/mount_table.h"

#include <algorithm>
#include <array>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>

namespace platform::fs
{
namespace
{
namespace stdfs = std::filesystem;

constexpr std::array<std::string_view, 14> kRemote = {
    "nfs",  "nfs4", "cifs",       "smb3",  "smbfs", "ncpfs",       "afs",
    "ceph", "9p",   "fuse.sshfs", "sshfs", "davfs", "fuse.davfs2", "fuse.glusterfs"};
constexpr std::array<std::string_view, 2> kOptical = {"iso9660", "udf"};
constexpr std::array<std::string_view, 2> kRam = {"tmpfs", "ramfs"};
constexpr std::array<std::string_view, 11> kKernel = {
    "proc",    "sysfs",      "devtmpfs", "devpts", "cgroup",  "cgroup2",
    "debugfs", "securityfs", "tracefs",  "mqueue", "configfs"};

template <std::size_t N>
bool In(const std::array<std::string_view, N>& set, std::string_view value)
{
    return std::find(set.begin(), set.end(), value) != set.end();
}

std::string Attribute(const stdfs::path& file)
{
    std::string value = ReadFileContent(file).value_or("");
    // sysfs ends its values with a newline, which would make the comparison with "1" fail.
    while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
    {
        value.pop_back();
    }
    return value;
}

UINT BlockDeviceType(const std::string& device, const stdfs::path& sysfsRoot)
{
    if (device.empty())
    {
        return DRIVE_FIXED; // a device not known
    }
    // The colon belongs to the test: without it a major such as 110 would match too.
    if (device.rfind("11:", 0) == 0)
    {
        return DRIVE_CDROM;
    }
    std::error_code error;
    // The entries in dev/block are links; resolving them gives the device's real folder, whose
    // parent is meaningful below.
    stdfs::path node = stdfs::canonical(sysfsRoot / "dev" / "block" / device, error);
    if (error)
    {
        return DRIVE_FIXED;
    }
    // A partition has no "removable" attribute of its own; the disk above it has. For 8:1 the node
    // may end in sda/sda1, and the step up leads to sda.
    if (stdfs::exists(node / "partition", error))
    {
        node = node.parent_path();
    }
    return Attribute(node / "removable") == "1" ? DRIVE_REMOVABLE : DRIVE_FIXED;
}

UINT DriveTypeOf(const std::optional<Mount>& best, const stdfs::path& sysfsRoot)
{
    if (!best)
    {
        return DRIVE_UNKNOWN;
    }
    if (In(kRemote, best->type))
    {
        return DRIVE_REMOTE;
    }
    if (In(kOptical, best->type))
    {
        return DRIVE_CDROM;
    }
    if (In(kRam, best->type))
    {
        return DRIVE_RAMDISK;
    }
    if (In(kKernel, best->type))
    {
        return DRIVE_UNKNOWN;
    }
    return BlockDeviceType(best->device, sysfsRoot);
}

// The mount that holds the path. A table of mounts none of which holds it
// is a chroot's: its root lies inside a mount the table cannot show, so it
// has no "/" entry, and the path is on that root's file system, on the
// device `rootDevice` names ("major:minor"; empty when not known).
template <class RootDevice>
std::optional<Mount> HoldingMount(const stdfs::path& path, const std::vector<Mount>& mounts,
                                  RootDevice rootDevice)
{
    std::optional<Mount> best = FindMount(path, mounts);
    // An empty table says nothing about a chroot, so there the result stays empty and the type
    // becomes DRIVE_UNKNOWN.
    if (!best && !mounts.empty())
    {
        // The blank type matches none of the lists, so the device alone decides.
        best = Mount{"/", "", rootDevice()};
    }
    return best;
}
} // namespace

UINT GetDriveTypeFrom(const stdfs::path& path, std::string_view mountinfo,
                      const stdfs::path& sysfsRoot)
{
    return DriveTypeOf(HoldingMount(path, ParseMounts(mountinfo), [] { return std::string(); }),
                       sysfsRoot);
}

UINT GetDriveType(const stdfs::path& path)
{
    std::error_code error;
    // Links are resolved first, since the mount that counts is the one holding the target.
    stdfs::path canonical = stdfs::canonical(path.empty() ? stdfs::path("/") : path, error);
    if (error)
    {
        return DRIVE_NO_ROOT_DIR;
    }
    const std::shared_ptr<const MountTable> mounts = CurrentMountTable();
    if (!mounts)
    {
        return DRIVE_UNKNOWN;
    }
    // Called only when no mount holds the path, so the usual case does without this stat. A failed
    // stat gives an empty string, which ends as DRIVE_FIXED.
    const auto device = [&canonical]
    {
        struct stat info
        {
        };
        return stat(canonical.c_str(), &info) == 0
                   ? std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev))
                   : std::string();
    };
    return DriveTypeOf(HoldingMount(canonical, mounts->mounts, device), "/sys");
}
} // namespace platform::fs
