#pragma once

// The kind of drive a path lies on, as GetDriveType reports it, found from
// the mount that holds the path (/proc/self/mountinfo) and the block
// device behind it (sysfs):
//   network file systems (nfs, cifs, sshfs, ...)        DRIVE_REMOTE
//   iso9660 and udf, or a SCSI CD-ROM device (major 11) DRIVE_CDROM
//   tmpfs and ramfs                                     DRIVE_RAMDISK
//   a block device whose "removable" attribute is 1     DRIVE_REMOVABLE
//   kernel file systems (proc, sysfs, devtmpfs, ...)    DRIVE_UNKNOWN
//   anything else                                       DRIVE_FIXED
// A path that does not exist gives DRIVE_NO_ROOT_DIR. A path no mount of
// the table holds is on the root file system of a chroot, which the table
// does not show (it has no "/" entry): that of its own device.

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

#include <filesystem>
#include <string_view>

CORVANA_PLATFORM_API_BEGIN

namespace platform::fs
{
constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

UINT GetDriveType(const std::filesystem::path& path);

// The same decision over a given mount table and sysfs folder, for a path
// that is already absolute and canonical; the simulated form of the above.
UINT GetDriveTypeFrom(const std::filesystem::path& path, std::string_view mountinfo,
                      const std::filesystem::path& sysfsRoot);
} // namespace platform::fs
CORVANA_PLATFORM_API_END
