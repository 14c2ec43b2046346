#include "platform/fs/owned_temp_folder.h"

#include "platform/base/last_error.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/temp_file.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform::fs
{
namespace
{
namespace stdfs = std::filesystem;

constexpr const char* kOwnerFile = "owner";

// Field 22 of /proc/self/stat, the process's start in clock ticks after boot.
std::string OwnStartTime()
{
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t end = text.rfind(')'); // the command may hold spaces
    if (end == std::string::npos)
    {
        return {};
    }
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i)
    {
        if (i == 22)
        {
            return field;
        }
    }
    return {};
}

// Whether the owner file is written whole: its maker writes it once it holds the lock.
bool Written(int fd)
{
    char text[64] = {};
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    return n > 0 && std::string_view(text, static_cast<std::size_t>(n)).ends_with('\n');
}

bool Young(const stdfs::path& folder)
{
    std::error_code error;
    const auto written = stdfs::last_write_time(folder, error);
    return error || stdfs::file_time_type::clock::now() - written < std::chrono::minutes(1);
}

// A folder is its owner's while the owner holds the lock on its owner file.
bool OwnerAlive(const stdfs::path& folder)
{
    const stdfs::path owner = folder / kOwnerFile;
    const int fd = open(owner.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        // Not made yet, or never: only an old folder counts as left over.
        return errno != ENOENT || Young(folder);
    }
    bool alive = true;
    if (flock(fd, LOCK_SH | LOCK_NB) == 0)
    {
        alive = !Written(fd) && Young(folder);
    }
    else
    {
        alive = errno == EWOULDBLOCK || errno == EINTR || errno == ENOLCK;
    }
    close(fd);
    return alive;
}
} // namespace

COwnedTempFolder::~COwnedTempFolder()
{
    Remove();
}

COwnedTempFolder::COwnedTempFolder(COwnedTempFolder&& other) noexcept
    : m_path(std::exchange(other.m_path, {})), m_lock(std::exchange(other.m_lock, -1))
{
}

COwnedTempFolder& COwnedTempFolder::operator=(COwnedTempFolder&& other) noexcept
{
    if (this != &other)
    {
        Remove();
        m_path = std::exchange(other.m_path, {});
        m_lock = std::exchange(other.m_lock, -1);
    }
    return *this;
}

bool COwnedTempFolder::Create(std::string_view prefix)
{
    Remove();
    std::optional<stdfs::path> folder = CreateTempFolder({}, prefix);
    if (!folder)
    {
        return false;
    }
    m_path = std::move(*folder);
    const stdfs::path owner = m_path / kOwnerFile;
    m_lock = open(owner.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // A sweep that looks meanwhile finds the file empty and the folder young.
    int locked = m_lock < 0 ? -1 : flock(m_lock, LOCK_EX);
    while (locked != 0 && m_lock >= 0 && errno == EINTR)
    {
        locked = flock(m_lock, LOCK_EX);
    }
    if (locked != 0 ||
        dprintf(m_lock, "%d %s\n", static_cast<int>(getpid()), OwnStartTime().c_str()) < 0)
    {
        base::SetLastErrorFromErrno();
        Remove();
        return false;
    }
    return true;
}

void COwnedTempFolder::Remove()
{
    if (!m_path.empty())
    {
        std::error_code ignored;
        stdfs::remove_all(m_path, ignored); // while still held, so no sweep takes it meanwhile
        m_path.clear();
    }
    if (m_lock >= 0)
    {
        close(m_lock);
        m_lock = -1;
    }
}

int SweepOrphanedTempFolders(std::string_view prefix)
{
    const std::optional<stdfs::path> temp = GetKnownFolder(KnownFolder::Temp);
    if (!temp)
    {
        return 0;
    }
    int removed = 0;
    std::error_code error;
    for (stdfs::directory_iterator it(*temp, error), end; !error && it != end; it.increment(error))
    {
        const stdfs::path& folder = it->path();
        struct stat info
        {
        };
        if (folder.filename().string().rfind(prefix, 0) != 0 || lstat(folder.c_str(), &info) != 0 ||
            !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        {
            continue;
        }
        std::error_code ignored;
        if (!OwnerAlive(folder) && stdfs::remove_all(folder, ignored) > 0)
        {
            ++removed;
        }
    }
    return removed;
}
} // namespace platform::fs
