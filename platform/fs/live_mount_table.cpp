#include "platform/fs/live_mount_table.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <mutex>
#include <poll.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace platform::fs
{
namespace
{
constexpr char kMountInfo[] = "/proc/self/mountinfo";

std::optional<std::string> ReadWhole(int fd)
{
    std::string text;
    char buffer[16384];
    off_t at = 0;
    for (;;)
    {
        const ssize_t n = pread(fd, buffer, sizeof(buffer), at);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n < 0)
        {
            return std::nullopt;
        }
        if (n == 0)
        {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
}

class CLiveMountTable
{
public:
    std::shared_ptr<const MountTable> Current()
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        // /proc/self named the parent when the file was opened; a file
        // standing in for the table may be another by now.
        if (m_nOwner != getpid() || !m_bMarked)
        {
            Reopen();
        }
        if (m_nFile < 0)
        {
            return nullptr;
        }
        pollfd changed{m_nFile, POLLPRI, 0};
        // The kernel marks the open file once per change of the table;
        // the poll itself takes the mark.
        if (m_pTable == nullptr || !m_bMarked ||
            (poll(&changed, 1, 0) > 0 && (changed.revents & POLLPRI) != 0))
        {
            Read();
        }
        return m_pTable;
    }

private:
    void Reopen()
    {
        if (m_nFile >= 0)
        {
            close(m_nFile);
        }
        m_nOwner = getpid();
        m_pTable.reset();
        m_nFile = open(kMountInfo, O_RDONLY | O_CLOEXEC);
        struct statfs system
        {
        };
        m_bMarked = m_nFile >= 0 && fstatfs(m_nFile, &system) == 0 &&
                    static_cast<unsigned long>(system.f_type) == PROC_SUPER_MAGIC;
    }

    void Read()
    {
        std::optional<std::string> text = ReadWhole(m_nFile);
        if (!text)
        {
            m_pTable.reset();
            return;
        }
        auto table = std::make_shared<MountTable>();
        table->mounts = ParseMounts(*text);
        table->text = std::move(*text);
        m_pTable = std::move(table);
    }

    std::mutex m_lock;
    pid_t m_nOwner = 0;
    int m_nFile = -1;
    bool m_bMarked = false; // the kernel's own table, which marks its changes
    std::shared_ptr<const MountTable> m_pTable;
};
} // namespace

std::shared_ptr<const MountTable> CurrentMountTable()
{
    // Never destroyed: asked from exit handlers of other objects too.
    static CLiveMountTable* live = new CLiveMountTable;
    return live->Current();
}
} // namespace platform::fs
