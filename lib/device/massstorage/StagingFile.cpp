#include "lib/device/massstorage/StagingFile.h"

#include "lib/device/TemporaryName.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Bulkvault
{
namespace
{
// Renames a named file onto the target; without replace only when the name
// is still free.
int RenameOnto(const std::filesystem::path& temporary, const std::filesystem::path& target,
               bool replace)
{
    if (replace)
    {
        return rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
    }
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
    {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS)
    {
        return errno;
    }
    // A file system without the no-replace rename: a hard link is exclusive too.
    if (link(temporary.c_str(), target.c_str()) == 0)
    {
        unlink(temporary.c_str());
        return 0;
    }
    if (errno == EEXIST)
    {
        return EEXIST;
    }
    struct stat status;
    if (lstat(target.c_str(), &status) == 0)
    {
        return EEXIST;
    }
    return rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
}
} // namespace

int StagingFile::Open(const std::filesystem::path& target, mode_t mode)
{
    m_target = target;
    const std::filesystem::path folder = target.parent_path();
    // What copies to this target that were killed before their rename left.
    platform::fs::SweepStaleTemporaries(folder, DeviceNames::TemporaryPrefix(target));
    if (const int err = m_file.Open(folder, DeviceNames::TemporaryPrefix(target), mode); err != 0)
    {
        return err;
    }
    if (m_file.Name())
    {
        fchmod(m_file.Descriptor(), mode); // a FAT volume may refuse it
    }
    return 0;
}

int StagingFile::Publish(bool replace)
{
    if (m_file.Descriptor() < 0 && !m_file.Name())
    {
        return EBADF;
    }
    if (!m_file.Name() && !replace)
    {
        // A file without a name gets the target's only while it is free.
        if (const int err = m_file.LinkAs(m_target); err != 0)
        {
            return err;
        }
        if (struct stat status; fstat(m_file.Descriptor(), &status) == 0)
        {
            m_published = status;
        }
        if (const int err = m_file.Close(); err != 0)
        {
            unlink(m_target.c_str()); // it was not there before
            return err;
        }
        return 0;
    }
    if (const int err = m_file.GiveName(); err != 0)
    {
        return err;
    }
    if (const int err = m_file.Close(); err != 0)
    {
        return err;
    }
    const int err = RenameOnto(*m_file.Name(), m_target, replace);
    if (err == 0)
    {
        m_file.Published();
    }
    return err;
}
} // namespace Bulkvault
