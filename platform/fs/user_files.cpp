#include "platform/fs/user_files.h"

#include "platform/base/last_error.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/descriptor_io.h"
#include "platform/fs/folder_tree.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/writer_temporary.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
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

// The names of the copy's temporaries, where no file can be made without a name.
std::string TemporaryPrefix(const stdfs::path& copy)
{
    return "." + copy.filename().string() + ".copy-";
}

// Copies the installed file to a temporary of this writer's own and links
// it in as the copy unless another writer was first. The temporary has no
// name until it is the copy, so a writer killed on the way leaves nothing;
// where it must have one, it is locked while it has it, and the next write
// sweeps it.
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
    CWriterTemporary temporary;
    int err = temporary.Open(copy.parent_path(), TemporaryPrefix(copy), 0600);
    if (err == 0 &&
        (fchmod(temporary.Descriptor(), 0600) != 0 || // whatever the umask
         !WriteWhole(temporary.Descriptor(), *content) || fsync(temporary.Descriptor()) != 0))
    {
        err = errno ? errno : EIO;
    }
    if (err == 0)
    {
        err = temporary.Name() ? (link(temporary.Name()->c_str(), copy.c_str()) == 0 ? 0 : errno)
                               : temporary.LinkAs(copy);
    }
    if (err != 0 && err != EEXIST)
    {
        base::SetLastError(base::Win32ErrorFromErrno(err));
        return false;
    }
    return true; // a named temporary goes with `temporary`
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
    // A named temporary of a writer that was killed goes with the next write,
    // whoever made the copy.
    SweepStaleTemporaries(copy.parent_path(), TemporaryPrefix(copy));
    std::error_code error;
    if (stdfs::exists(copy, error) || MakeCopy(m_installed, copy))
    {
        return copy;
    }
    return std::nullopt;
}
} // namespace platform::fs
