/*
 * Writes a whole buffer to a descriptor by repeating write on what remains.
 */
#include "platform/fs/descriptor_io.h"

#include <cerrno>
#include <unistd.h>

namespace platform::fs
{
bool WriteWhole(int fd, std::string_view bytes)
{
    while (!bytes.empty())
    {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            if (n == 0)
            {
                // A write that returns 0 sets no errno, so one is supplied for the caller to
                // report.
                errno = EIO;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}
} // namespace platform::fs
