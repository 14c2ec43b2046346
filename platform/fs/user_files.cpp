#include "platform/fs/user_files.h"

#include "platform/base/last_error.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/folder_tree.h"
#include "platform/fs/known_folders.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace platform::fs
{
namespace
{
namespace stdfs = std::filesystem;

KnownFolder BaseOf(UserFolder folder)
{
    switch (folder)
    {
    case UserFolder::Data:
        return KnownFolder::LocalAppData;
    case UserFolder::State:
        return KnownFolder::LocalState;
    case UserFolder::Cache:
        break;
    }
    return KnownFolder::InternetCache;
}

bool WriteWhole(int fd, std::string_view content)
{
    while (!content.empty())
    {
        const ssize_t n = write(fd, content.data(), content.size());
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return fsync(fd) == 0;
}

// Copies the installed file to a temporary of this writer's own and links
// it in as the copy unless another writer was first.
bool MakeCopy(const stdfs::path& installed, const stdfs::path& copy)
{
    // With no installed default the copy starts empty, already private.
    std::optional<std::string> content = ReadFileContent(installed);
    if (!content && base::GetLastError() == ERROR_FILE_NOT_FOUND)
    {
        content.emplace();
    }
    if (!content)
    {
        return false;
    }
    std::string name =
        (copy.parent_path() / ("." + copy.filename().string() + ".copy-XXXXXX")).string();
    const int fd = mkostemp(name.data(), O_CLOEXEC); // 0600
    if (fd < 0)
    {
        base::SetLastErrorFromErrno();
        return false;
    }
    const bool written = WriteWhole(fd, *content);
    close(fd);
    const bool linked = written && (link(name.c_str(), copy.c_str()) == 0 || errno == EEXIST);
    if (!linked)
    {
        base::SetLastErrorFromErrno();
    }
    unlink(name.c_str());
    return linked;
}
} // namespace

void CreatePrivateFile(const stdfs::path& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
    {
        close(fd);
    }
}

std::optional<stdfs::path> GetUserFolder(UserFolder folder, bool create)
{
    if (!create)
    {
        const std::optional<stdfs::path> base = GetKnownFolder(BaseOf(folder));
        return base ? std::optional(*base / "corvana") : std::nullopt;
    }
    const std::optional<stdfs::path> base = GetKnownFolder(BaseOf(folder), true);
    if (!base)
    {
        return std::nullopt;
    }
    stdfs::path suite = *base / "corvana";
    return EnsurePrivateFolder(suite) ? std::optional(suite) : std::nullopt;
}

CUserCopy::CUserCopy(stdfs::path installed, UserFolder folder)
    : m_installed(std::move(installed)), m_folder(folder)
{
}

stdfs::path CUserCopy::UserPath() const
{
    const std::optional<stdfs::path> folder = GetUserFolder(m_folder);
    return folder ? *folder / m_installed.filename() : stdfs::path();
}

stdfs::path CUserCopy::ReadPath() const
{
    const std::optional<stdfs::path> folder = GetUserFolder(m_folder, false);
    std::error_code error;
    return folder && stdfs::exists(*folder / m_installed.filename(), error)
               ? *folder / m_installed.filename()
               : m_installed;
}

std::optional<stdfs::path> CUserCopy::WritePath() const
{
    const stdfs::path copy = UserPath();
    if (copy.empty())
    {
        return std::nullopt;
    }
    std::error_code error;
    if (stdfs::exists(copy, error) || MakeCopy(m_installed, copy))
    {
        return copy;
    }
    return std::nullopt;
}
} // namespace platform::fs
