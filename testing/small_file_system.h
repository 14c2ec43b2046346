#pragma once

// Test support: a folder on a small file system of its own, a real file
// system running out of room. Call it in a forked child (RunInChild of
// testing/child_process.h): the child gets a private mount namespace
// (through a user namespace where it is not root), so no other process
// sees the mount. False when this system allows neither; the test skips.

#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace corvana::testing
{
inline bool MountSmallTmpfs(const std::string& folder, const std::string& size = "256k")
{
    if (unshare(CLONE_NEWNS) != 0)
    {
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        {
            return false;
        }
        const auto put = [](const char* file, const std::string& text)
        {
            const int fd = open(file, O_WRONLY);
            const bool ok = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
            if (fd >= 0)
            {
                close(fd);
            }
            return ok;
        };
        put("/proc/self/setgroups", "deny");
        if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        {
            return false;
        }
    }
    return mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}
} // namespace corvana::testing
