/*
 * Tells from a path's text whether what is made there must be closed to other users, and applies
 * that to new files, files opened again and whole folder trees. The known folders are asked for at
 * each question, and both sides are brought to one normal form before they are compared. Opening
 * for writing and the sweep of the suite's folders share one test for what needs closing and one
 * way to cut the mode, so owner bits survive in both.
 */
#include "platform/fs/private_places.h"

#include "platform/fs/known_folders.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace platform::fs
{
namespace
{
namespace stdfs = std::filesystem;

constexpr KnownFolder kUserBases[] = {KnownFolder::LocalAppData, KnownFolder::RoamingAppData,
                                      KnownFolder::LocalState, KnownFolder::InternetCache};
constexpr const char* kBackupFolder = "CorvanaTessaly";

stdfs::path Normal(const stdfs::path& path)
{
    std::error_code error;
    // Works on the text alone, so links stay unresolved and the path need not exist. "/a/b/" ends
    // in an empty name, which would spoil the comparison by component; its parent is "/a/b".
    stdfs::path normal = stdfs::absolute(path, error).lexically_normal();
    return normal.filename().empty() ? normal.parent_path() : normal;
}

// Whether `path` is `folder` or lies below it; both normal.
bool Within(const stdfs::path& path, const stdfs::path& folder)
{
    auto at = path.begin();
    for (const stdfs::path& part : folder)
    {
        if (at == path.end() || *at != part)
        {
            return false;
        }
        ++at;
    }
    return true;
}

std::optional<stdfs::path> Known(KnownFolder folder)
{
    const std::optional<stdfs::path> path = GetKnownFolder(folder);
    return path ? std::optional(Normal(*path)) : std::nullopt;
}

// Links fail the type test, which matters because chmod would change what they point to. Another
// user's files are left out too.
bool IsOwnOpen(const struct stat& info)
{
    return info.st_uid == geteuid() && (info.st_mode & 077) != 0 &&
           (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode));
}

mode_t Closed(mode_t mode)
{
    // Keeps the owner's bits and the set-id and sticky bits: 0644 becomes 0600, 0755 becomes 0700
    // and 02775 becomes 02700.
    return mode & 07700;
}

void TightenTree(const stdfs::path& root)
{
    struct stat info
    {
    };
    // A link or another user's folder in the suite's place is left alone.
    if (lstat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
    {
        return;
    }
    // The root is closed before the walk, so others lose their way in before the files below are
    // reached.
    if (IsOwnOpen(info))
    {
        chmod(root.c_str(), Closed(info.st_mode));
    }
    std::error_code error;
    // The iterator does not enter linked folders by default, which keeps the walk inside the tree.
    stdfs::recursive_directory_iterator it(root, stdfs::directory_options::skip_permission_denied,
                                           error);
    for (; !error && it != stdfs::recursive_directory_iterator(); it.increment(error))
    {
        if (lstat(it->path().c_str(), &info) != 0)
        {
            continue;
        }
        if (IsOwnOpen(info))
        {
            chmod(it->path().c_str(), Closed(info.st_mode));
        }
        if (S_ISDIR(info.st_mode) && info.st_uid != geteuid())
        {
            // Must come before the increment, which is what would enter the folder.
            it.disable_recursion_pending();
        }
    }
}
} // namespace

bool IsPrivatePlace(const stdfs::path& path)
{
    const stdfs::path normal = Normal(path);
    const std::optional<stdfs::path> home = Known(KnownFolder::Profile);
    for (const KnownFolder base : kUserBases)
    {
        const std::optional<stdfs::path> folder = Known(base);
        if (!folder)
        {
            continue;
        }
        // The folder, what lies below it, and its parents below the home.
        if (Within(normal, *folder) ||
            (home && Within(*folder, normal) && Within(normal, *home) && normal != *home))
        {
            return true;
        }
    }
    // Only the backup folder counts here; the documents folder around it stays under the umask.
    const std::optional<stdfs::path> documents = Known(KnownFolder::Documents);
    return documents && Within(normal, *documents / kBackupFolder);
}

mode_t ModeForNewFile(const stdfs::path& path)
{
    return IsPrivatePlace(path) ? 0600 : 0666;
}

mode_t ModeForNewFolder(const stdfs::path& path)
{
    return IsPrivatePlace(path) ? 0700 : 0777;
}

int OpenFileForWriting(const stdfs::path& path, int flags, Privacy privacy)
{
    const bool bPrivate = privacy == Privacy::Private || IsPrivatePlace(path);
    int fd = -1;
    do
    {
        fd = open(path.c_str(), flags | O_CLOEXEC, bPrivate ? 0600 : 0666);
    } while (fd < 0 && errno == EINTR);
    struct stat info
    {
    };
    // The mode given to open counts only for a file it creates, so one that was already there is
    // closed here. Going through the descriptor changes the very file that was opened, even if the
    // path is renamed meanwhile.
    if (fd >= 0 && bPrivate && fstat(fd, &info) == 0 && IsOwnOpen(info))
    {
        fchmod(fd, Closed(info.st_mode));
    }
    return fd;
}

std::FILE* OpenStreamForWriting(const stdfs::path& path, int flags, Privacy privacy)
{
    const int fd = OpenFileForWriting(path, flags, privacy);
    if (fd < 0)
    {
        return nullptr;
    }
    // The mode must fit the access the descriptor already has. With fdopen "wb" does not truncate,
    // so old content goes only if the flags hold O_TRUNC.
    const bool bAppend = (flags & O_APPEND) != 0;
    const char* mode =
        (flags & O_ACCMODE) == O_RDWR ? (bAppend ? "a+b" : "r+b") : (bAppend ? "ab" : "wb");
    std::FILE* stream = fdopen(fd, mode);
    if (!stream)
    {
        // On success fclose closes the descriptor too; on failure it is still ours, and close
        // could overwrite the errno the caller is to see.
        const int error = errno;
        close(fd);
        errno = error;
    }
    return stream;
}

void TightenSuiteFolders()
{
    std::vector<stdfs::path> roots;
    for (const KnownFolder base : kUserBases)
    {
        if (const std::optional<stdfs::path> folder = Known(base))
        {
            // Only the suite's own subfolder is taken, since other programs keep files in these
            // bases.
            roots.push_back(*folder / "corvana");
        }
    }
    if (const std::optional<stdfs::path> data = Known(KnownFolder::LocalAppData))
    {
        roots.push_back(*data / "Corvana");
    }
    if (const std::optional<stdfs::path> documents = Known(KnownFolder::Documents))
    {
        roots.push_back(*documents / kBackupFolder);
    }
    for (const stdfs::path& root : roots)
    {
        TightenTree(root);
    }
}
} // namespace platform::fs
