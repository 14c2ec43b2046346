#pragma once

// Test support: a folder on a small file system of its own, a real file
// system running out of room. Call it in a forked child (RunInChild of
// testing/child_process.h): the child's mounts are its own
// (MakeMountsPrivate of testing/private_mounts.h, a plain chroot too), so
// no other process sees the mount. False when this system allows neither;
// the test skips.

#include "testing/private_mounts.h"

#include <string>
#include <sys/mount.h>

namespace corvana::testing
{
inline bool MountSmallTmpfs(const std::string& folder, const std::string& size = "256k")
{
    return MakeMountsPrivate() &&
           mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}
} // namespace corvana::testing
