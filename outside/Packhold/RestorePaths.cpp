#include "outside/Packhold/RestorePaths.h"

#include <algorithm>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace stdfs = std::filesystem;

namespace packhold
{
namespace
{
constexpr std::string_view kTemporarySuffix = ".packhold~";
constexpr std::string_view kKeptAsideSuffix = ".packhold-old~";

stdfs::path WithSuffix(const stdfs::path& root, const stdfs::path& relative,
                       std::string_view suffix)
{
    return root / (relative.string() + std::string(suffix));
}
} // namespace

bool IsTemporaryName(std::string_view leaf)
{
    constexpr std::string_view kSuffixes[] = {kTemporarySuffix, kKeptAsideSuffix};
    return std::any_of(std::begin(kSuffixes), std::end(kSuffixes),
                       [leaf](std::string_view suffix)
                       { return leaf.size() > suffix.size() && leaf.ends_with(suffix); });
}

stdfs::path TemporaryOf(const stdfs::path& root, const stdfs::path& relative)
{
    return WithSuffix(root, relative, kTemporarySuffix);
}

stdfs::path KeptAsideOf(const stdfs::path& root, const stdfs::path& relative)
{
    return WithSuffix(root, relative, kKeptAsideSuffix);
}

std::optional<stdfs::path> SafeRelative(std::string_view name)
{
    if (name.empty() || name.back() == '\\')
    {
        return std::nullopt;
    }
    stdfs::path relative;
    std::string part;
    std::istringstream parts{std::string(name)};
    while (std::getline(parts, part, '\\'))
    {
        if (part.empty() || part == "." || part == ".." ||
            std::any_of(part.begin(), part.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '/'; }))
        {
            return std::nullopt;
        }
        relative /= part;
    }
    if (relative.empty())
    {
        return std::nullopt;
    }
    return relative;
}

std::string CabinetSpelling(const stdfs::path& relative)
{
    std::string name = relative.generic_string();
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

bool CanRestoreAt(const stdfs::path& root, const stdfs::path& relative)
{
    stdfs::path at = root;
    for (auto part = relative.begin(); part != relative.end(); ++part)
    {
        at /= *part;
        std::error_code error;
        const stdfs::file_status status = stdfs::symlink_status(at, error);
        if (!stdfs::exists(status))
        {
            return true; // the rest is made below a real folder
        }
        // Not followed, a link is neither a folder nor a file.
        const bool leaf = std::next(part) == relative.end();
        if (leaf ? !stdfs::is_regular_file(status) : !stdfs::is_directory(status))
        {
            return false;
        }
    }
    return true;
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
    const bool ok = (wholeFileSystem ? syncfs(fd) : fsync(fd)) == 0;
    close(fd);
    return ok;
}
} // namespace packhold
