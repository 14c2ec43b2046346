/*
 * Moves an item into a trash folder on its own file system, so that a plain rename is enough.
 * MoveToTrash picks the trash by device number, writes the info file to reserve a name, and then
 * renames the item to that name. If a step fails after the reservation, the info file is removed
 * again.
 */
#include "platform/fs/trash.h"

#include "platform/base/last_error.h"
#include "platform/base/percent_encoding.h"
#include "platform/fs/folder_tree.h"
#include "platform/fs/known_folders.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs
{
namespace
{
namespace stdfs = std::filesystem;

// lstat looks at a symbolic link itself and not its target, as the later rename moves the link. On
// failure the output is left untouched.
bool DeviceOf(const stdfs::path& path, dev_t* device)
{
    struct stat info
    {
    };
    if (lstat(path.c_str(), &info) != 0)
    {
        return false;
    }
    *device = info.st_dev;
    return true;
}

// The highest folder above the item that is still on the item's file system.
stdfs::path MountTop(const stdfs::path& item, dev_t device)
{
    // For /mnt/usb/a/b.mp3 on a disk mounted at /mnt/usb, this starts at /mnt/usb/a, climbs to
    // /mnt/usb and stops as /mnt is on another device. The root is its own parent, which ends the
    // loop there.
    stdfs::path top = item.parent_path();
    for (stdfs::path up = top.parent_path(); up != top; up = top.parent_path())
    {
        dev_t upDevice = 0;
        if (!DeviceOf(up, &upDevice) || upDevice != device)
        {
            break;
        }
        top = up;
    }
    return top;
}

// The path as a ".trashinfo" file stores it: percent-encoded bytes, slashes kept.
std::string Encode(const std::string& path)
{
    return platform::base::PercentEncode(path, "-_.~/");
}

std::string Now()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

bool MakePrivateFolder(const stdfs::path& folder)
{
    if (!EnsureFolderTree(folder))
    {
        base::SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    return true;
}

// A write may take only part of the text, so the loop goes on from what is done: 40 of 60 bytes,
// then the other 20. A result of 0 counts as failure, or the loop might never end.
bool WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size())
    {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}
} // namespace

bool MoveToTrash(const stdfs::path& given)
{
    std::error_code ec;
    const stdfs::path item = stdfs::absolute(given, ec).lexically_normal();
    dev_t device = 0;
    if (ec || !item.has_filename() || !DeviceOf(item, &device))
    {
        base::SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }

    auto data = GetKnownFolder(KnownFolder::LocalAppData, true);
    dev_t homeDevice = 0;
    stdfs::path trash;
    std::string storedPath;
    if (data && DeviceOf(*data, &homeDevice) && homeDevice == device)
    {
        trash = *data / "Trash";
        storedPath = item.string();
    }
    else
    {
        const stdfs::path top = MountTop(item, device);
        trash = top / (".Trash-" + std::to_string(getuid()));
        // Stored relative to the mount, as in a/b.mp3, so the entry still fits when the disk is
        // mounted elsewhere.
        storedPath = item.lexically_relative(top).string();
    }
    if (!MakePrivateFolder(trash / "files") || !MakePrivateFolder(trash / "info"))
    {
        return false;
    }
    const std::string info =
        "[Trash Info]\nPath=" + Encode(storedPath) + "\nDeletionDate=" + Now() + "\n";

    const std::string name = item.filename().string();
    for (int n = 1; n < 10000; ++n)
    {
        const std::string candidate = n == 1 ? name : name + "." + std::to_string(n);
        const stdfs::path infoFile = trash / "info" / (candidate + ".trashinfo");
        const stdfs::path target = trash / "files" / candidate;
        const int fd = open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            if (errno == EEXIST)
            {
                continue;
            }
            base::SetLastErrorFromErrno();
            return false;
        }
        const bool written = WriteAll(fd, info);
        close(fd);
        struct stat existing
        {
        };
        if (!written)
        {
            unlink(infoFile.c_str());
            base::SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        // rename would silently replace an existing file, so a taken target moves on to the next
        // number.
        if (lstat(target.c_str(), &existing) == 0)
        {
            unlink(infoFile.c_str()); // a stray file of that name without its info
            continue;
        }
        if (rename(item.c_str(), target.c_str()) == 0)
        {
            return true;
        }
        // The error is recorded before unlink, which may change errno.
        base::SetLastErrorFromErrno();
        unlink(infoFile.c_str());
        return false;
    }
    base::SetLastError(ERROR_FILE_EXISTS);
    return false;
}
} // namespace platform::fs
