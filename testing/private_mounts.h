#pragma once

// Mounts of a test's own, which never reach the machine's other processes,
// also where "/" is no mount point (a plain chroot, whose root is a folder
// of a mount it cannot name, so "/" cannot be made private).
// - MakeMountsPrivate, for a child of the test before it starts threads
//   (RunInChild's prepare): a mount namespace of the child's own in which
//   every mount is private. As root; in a plain chroot the root is first
//   bound onto /proc (a mount of its own, made private before) and entered
//   there, so a later mount below it has no peer to reach. The program's
//   own path is read before (platform::fs::ExecutablePath keeps it): in a
//   namespace of its own the kernel names it by the machine's root. As another
//   user, a user namespace of its own as well (mapping the user to its
//   root), whose copies of the machine's mounts may receive but never
//   send. False when this system allows neither.
// - UnshareProcessesArgs: the unshare command line for a program in a
//   process namespace of its own with a /proc of that namespace; in a
//   plain chroot "/" keeps its propagation (unshare then makes private only
//   the /proc it mounts on).

#include "platform/fs/paths.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace corvana::testing
{
inline bool RootIsAMountPoint()
{
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        if (fields >> id >> parent >> device >> root >> point && point == "/")
        {
            return true;
        }
    }
    return false;
}

namespace detail
{
inline bool WriteProcFile(const char* file, const std::string& text)
{
    const int fd = open(file, O_WRONLY | O_CLOEXEC);
    const bool written =
        fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0)
    {
        close(fd);
    }
    return written;
}

inline bool EnterPrivateCopyOfTheRoot()
{
    char folder[PATH_MAX];
    return getcwd(folder, sizeof folder) != nullptr &&
           mount(nullptr, "/proc", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("/", "/proc", nullptr, MS_BIND | MS_REC, nullptr) == 0 &&
           mount(nullptr, "/proc", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           chroot("/proc") == 0 && chdir(folder) == 0;
}
} // namespace detail

inline bool MakeMountsPrivate()
{
    static_cast<void>(platform::fs::ExecutablePath());
    if (unshare(CLONE_NEWNS) == 0)
    {
        return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ||
               (errno == EINVAL && detail::EnterPrivateCopyOfTheRoot());
    }
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
    {
        return false;
    }
    detail::WriteProcFile("/proc/self/setgroups", "deny");
    if (!detail::WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !detail::WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
    {
        return false;
    }
    // Private besides, where "/" can be named.
    mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    return true;
}

inline std::vector<std::string> UnshareProcessesArgs()
{
    std::vector<std::string> args{"unshare"};
    if (geteuid() != 0)
    {
        args.push_back("--map-root-user");
    }
    args.insert(args.end(), {"--pid", "--fork", "--mount-proc", "--propagation",
                             RootIsAMountPoint() ? "private" : "unchanged"});
    return args;
}
} // namespace corvana::testing
