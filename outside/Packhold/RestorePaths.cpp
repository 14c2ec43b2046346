/*
 * Turns a cabinet's spelling of a name into a checked path, and that path into an answer about
 * what lies there on the drive. SafeRelative judges the text alone; its result is what the other
 * path builders and CRestorePlaces::Check work on. Check then looks at the drive itself,
 * remembering each folder it found real and reaching the leaf through a CPlaceFolder, which keeps
 * one folder open at a time.
 */
#include "outside/Packhold/RestorePaths.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stdfs = std::filesystem;

namespace packhold
{
namespace
{
std::string WithSuffix(const stdfs::path& root, const stdfs::path& relative,
                       std::string_view suffix)
{
    return PlaceOf(root, relative.native()).append(suffix);
}
} // namespace

bool IsTemporaryName(std::string_view leaf)
{
    constexpr std::string_view kSuffixes[] = {kTemporarySuffix, kKeptAsideSuffix};
    // The leaf must be longer than the suffix: "a.packhold~" counts, a file named just
    // ".packhold~" does not.
    return std::any_of(std::begin(kSuffixes), std::end(kSuffixes),
                       [leaf](std::string_view suffix)
                       { return leaf.size() > suffix.size() && leaf.ends_with(suffix); });
}

std::string TemporarySpelling(std::string_view name)
{
    return std::string(name) + std::string(kTemporarySuffix);
}

std::string PlaceOf(const stdfs::path& root, std::string_view relative)
{
    std::string place = root.native();
    if (!place.ends_with('/'))
    {
        place += '/';
    }
    return place.append(relative);
}

std::string TemporaryOf(const stdfs::path& root, const stdfs::path& relative)
{
    return WithSuffix(root, relative, kTemporarySuffix);
}

std::string KeptAsideOf(const stdfs::path& root, const stdfs::path& relative)
{
    return WithSuffix(root, relative, kKeptAsideSuffix);
}

std::optional<stdfs::path> SafeRelative(std::string_view name)
{
    std::string relative;
    relative.reserve(name.size());
    // The bound includes the size so that a trailing backslash yields a last, empty part: for "a\"
    // the second round starts at 2, the size, and is refused. An empty name is refused the same
    // way.
    for (std::size_t start = 0; start <= name.size();)
    {
        const std::size_t end = std::min(name.find('\\', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        // A slash inside a part would make two path parts of one, the second never compared with
        // "..".
        if (part.empty() || part == "." || part == ".." ||
            std::any_of(part.begin(), part.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '/'; }))
        {
            return std::nullopt;
        }
        relative.append(relative.empty() ? "" : "/").append(part);
        start = end + 1;
    }
    return stdfs::path(std::move(relative));
}

std::string CabinetSpelling(const stdfs::path& relative)
{
    std::string name = relative.generic_string();
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

CPlaceFolder::~CPlaceFolder()
{
    if (m_fd >= 0)
    {
        close(m_fd);
    }
}

CPlaceFolder::At CPlaceFolder::Of(std::string_view relative, std::string_view suffix)
{
    const std::size_t slash = relative.rfind('/');
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
    // After a failed open m_fd is negative, so the next call tries again even for the same folder.
    if (m_fd < 0 || folder != m_folder)
    {
        if (m_fd >= 0)
        {
            close(m_fd);
        }
        m_folder = folder;
        m_fd = open(PlaceOf(m_root, folder).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (m_fd < 0)
    {
        return {AT_FDCWD, PlaceOf(m_root, relative).append(suffix)};
    }
    // For a file in the root, npos + 1 wraps to 0 and the whole name is the leaf.
    return {m_fd, std::string(relative.substr(slash + 1)).append(suffix)};
}

CRestorePlaces::Place CRestorePlaces::Check(const stdfs::path& relative, FileIdentity* file)
{
    const std::string& name = relative.native();
    struct stat info
    {
    };
    // Not followed, a link is neither a folder nor a file.
    for (std::size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1))
    {
        // Parents come first: "DCIM/1/a.jpg" has "DCIM" tested, then "DCIM/1".
        const std::string_view folder = std::string_view(name).substr(0, slash);
        if (m_folders.contains(folder))
        {
            continue;
        }
        if (lstat(PlaceOf(m_root, folder).c_str(), &info) != 0)
        {
            // A missing folder is not remembered, so the next name below it is looked up afresh,
            // when extraction may have made it.
            return Place::Free; // the rest is made below a real folder
        }
        if (!S_ISDIR(info.st_mode))
        {
            return Place::Refused;
        }
        m_folders.emplace(folder);
    }
    const CPlaceFolder::At leaf = m_leaves.Of(name);
    if (fstatat(leaf.folder, leaf.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    {
        return Place::Free;
    }
    if (!S_ISREG(info.st_mode))
    {
        return Place::Refused;
    }
    if (file)
    {
        *file = {info.st_dev, info.st_ino};
    }
    return Place::File;
}

bool IsWholeFile(const stdfs::path& path, std::int64_t size)
{
    struct stat info
    {
    };
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == size;
}

bool SyncPath(const stdfs::path& path, bool wholeFileSystem)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        return false;
    }
    // syncfs takes any descriptor on the file system, so one read-only open serves both calls.
    const bool ok = (wholeFileSystem ? syncfs(fd) : fsync(fd)) == 0;
    close(fd);
    return ok;
}
} // namespace packhold
