/*
 * Writes a contact's picture bytes to a fresh file in a private temporary folder and returns its
 * path. WritePictureCopy asks PrivateFolder for the folder, which is made on first use and kept in
 * statics under a mutex, then creates, fills and closes the file. Failures to make the folder or
 * file, or to write it in full, end in nullopt, with no partial file kept.
 */
#include "server/addressbook/PictureCopies.h"

#include "platform/base/text.h"
#include "platform/fs/known_folders.h"
#include "server/addressbook/RolodeckCommon.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::optional<std::filesystem::path> PrivateFolder()
{
    // One folder per process and temporary folder (tests change the root).
    static std::mutex lock;
    static std::filesystem::path folder;
    static std::filesystem::path madeIn;
    std::lock_guard guard(lock);
    std::optional<std::filesystem::path> temp =
        platform::fs::GetKnownFolder(platform::fs::KnownFolder::Temp, true);
    if (!temp)
    {
        return std::nullopt;
    }
    std::error_code error;
    // The first call finds madeIn empty and so makes a folder. A folder deleted since, for
    // instance by a temp cleaner, fails is_directory and is made anew; the error_code overload
    // keeps that test from throwing.
    if (madeIn != *temp || !std::filesystem::is_directory(folder, error))
    {
        std::string pattern = (*temp / "Rolodeck-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in pattern, so folder is taken from pattern
        // afterwards. On failure the statics stay as they were and the next call tries again.
        if (!mkdtemp(pattern.data()))
        {
            RolodeckLog(u"Rolodeck: cannot make the picture folder in %s (errno %d)",
                        platform::base::Utf8ToUtf16(temp->string()).c_str(), errno);
            return std::nullopt;
        }
        folder = pattern;
        madeIn = *temp;
    }
    return folder;
}
} // namespace

std::optional<std::filesystem::path> WritePictureCopy(const std::string& bytes,
                                                      const std::string& type)
{
    std::optional<std::filesystem::path> folder = PrivateFolder();
    if (!folder)
    {
        return std::nullopt;
    }
    const std::string suffix = type == "PNG" ? ".png" : type == "GIF" ? ".gif" : ".jpg";
    std::string pattern = (*folder / ("ContactXXXXXX" + suffix)).string();
    // The suffix length, 4 for ".png", tells mkstemps where the X's end.
    const int fd = mkstemps(pattern.data(), static_cast<int>(suffix.size()));
    if (fd < 0)
    {
        RolodeckLog(u"Rolodeck: cannot make a picture copy in %s (errno %d)",
                    platform::base::Utf8ToUtf16(folder->string()).c_str(), errno);
        return std::nullopt;
    }
    std::size_t written = 0;
    while (written < bytes.size())
    {
        // write may take fewer bytes than asked, so the loop goes on from the count already
        // written.
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    close(fd);
    if (written != bytes.size())
    {
        RolodeckLog(u"Rolodeck: picture copy %s cut short",
                    platform::base::Utf8ToUtf16(pattern).c_str());
        unlink(pattern.c_str());
        return std::nullopt;
    }
    return std::filesystem::path(pattern);
}
