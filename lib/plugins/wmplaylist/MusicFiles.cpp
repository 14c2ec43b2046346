#include "lib/plugins/wmplaylist/MusicFiles.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>

namespace stdfs = std::filesystem;

namespace
{
struct FolderCloser
{
    void operator()(DIR* folder) const { closedir(folder); }
};
using Folder = std::unique_ptr<DIR, FolderCloser>;

class CMusicWalk
{
public:
    explicit CMusicWalk(const stdfs::path& playlistFolder) : m_playlistFolder(playlistFolder)
    {
        m_playlistName = playlistFolder.filename().native();
    }

    // The folder's files into `files`, its folders walked; false on a failure.
    bool Walk(std::string folder)
    {
        Folder listing(opendir(folder.c_str()));
        if (!listing)
        {
            // A folder that this user may not read is left out.
            return errno == EACCES;
        }
        if (!folder.ends_with('/'))
        {
            folder += '/';
        }
        const std::size_t base = folder.size();
        std::vector<std::string> below;
        errno = 0;
        while (const dirent* entry = readdir(listing.get()))
        {
            const std::string_view name = entry->d_name;
            if (name.starts_with('.'))
            {
                continue; // hidden, and "." and ".."
            }
            folder.resize(base);
            folder += name;
            if (name == m_playlistName && stdfs::path(folder) == m_playlistFolder)
            {
                continue;
            }
            switch (TypeOf(dirfd(listing.get()), *entry))
            {
            case Kind::Folder:
                below.push_back(folder);
                break;
            case Kind::File:
                m_files.push_back(folder);
                break;
            case Kind::Other:
                break;
            }
            errno = 0;
        }
        if (errno != 0)
        {
            return false;
        }
        listing.reset();
        for (std::string& next : below)
        {
            if (!Walk(std::move(next)))
            {
                return false;
            }
        }
        return true;
    }

    std::vector<std::string>& Files() { return m_files; }

private:
    enum class Kind
    {
        Folder,
        File,
        Other,
    };

    // A link counts as what it leads to when that is a file; a link to a
    // folder is not followed.
    static Kind TypeOf(int folder, const dirent& entry)
    {
        unsigned char type = entry.d_type;
        struct stat info
        {
        };
        if (type == DT_UNKNOWN)
        {
            if (fstatat(folder, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            {
                return Kind::Other;
            }
            type = S_ISDIR(info.st_mode)   ? DT_DIR
                   : S_ISLNK(info.st_mode) ? DT_LNK
                   : S_ISREG(info.st_mode) ? DT_REG
                                           : DT_UNKNOWN;
        }
        if (type == DT_LNK)
        {
            return fstatat(folder, entry.d_name, &info, 0) == 0 && S_ISREG(info.st_mode)
                       ? Kind::File
                       : Kind::Other;
        }
        return type == DT_DIR ? Kind::Folder : type == DT_REG ? Kind::File : Kind::Other;
    }

    const stdfs::path& m_playlistFolder;
    std::string m_playlistName;
    std::vector<std::string> m_files;
};

// std::filesystem::path's order for the paths of one walk (no doubled or
// trailing separator) is the order of their names folder by folder: that
// of the strings with the separator before every other character. No name
// holds a NUL, which stands for the separator while they are sorted.
void SortAsPaths(std::vector<std::string>& paths)
{
    const auto swap = [&paths](char from, char to)
    {
        for (std::string& path : paths)
        {
            std::replace(path.begin(), path.end(), from, to);
        }
    };
    swap('/', '\0');
    std::sort(paths.begin(), paths.end());
    swap('\0', '/');
}
} // namespace

std::optional<std::vector<std::string>> ListMusicFiles(const stdfs::path& musicFolder,
                                                       const stdfs::path& playlistFolder)
{
    CMusicWalk walk(playlistFolder);
    if (!walk.Walk(musicFolder.native()))
    {
        return std::nullopt;
    }
    SortAsPaths(walk.Files());
    return std::move(walk.Files());
}
