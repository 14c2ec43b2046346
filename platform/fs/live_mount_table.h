#pragma once

// The process's mount table (/proc/self/mountinfo), kept between questions
// and read again only after the kernel reports a mount or an unmount: the
// file stays open and a poll for POLLPRI, which costs no read, tells
// whether the table changed since it was last looked at. Questions about
// the drive or the name case of a path, asked per file, then cost no read
// and no parse of the table. A forked child reads its own table anew; a file
// standing in for the table (not of /proc, a test's) is opened and read at
// every question.
// Internal to the platform layer.

#include "platform/fs/mount_table.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::fs
{
struct MountTable
{
    std::string text; // as /proc/self/mountinfo gives it
    std::vector<Mount> mounts;
};

// The table as it stands now; null when /proc/self/mountinfo cannot be read.
std::shared_ptr<const MountTable> CurrentMountTable();
} // namespace platform::fs
