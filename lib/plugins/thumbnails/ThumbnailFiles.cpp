#include "lib/plugins/thumbnails/ThumbnailFiles.h"

#include "lib/common/CachePath.h"
#include "lib/common/PathHelpers.h"
#include "platform/base/last_error.h"
#include "platform/fs/descriptor_io.h"
#include "platform/fs/folder_tree.h"
#include "platform/fs/paths.h"
#include "platform/fs/private_places.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr ULONG kCopyRound = 16384;

std::filesystem::path Narrow(std::u16string_view path)
{
    return platform::fs::PathFromWide(path);
}
} // namespace

CThumbnailFiles::Modes CThumbnailFiles::ModesOf(const std::u16string& folder)
{
    // What lies below the folder is in its place.
    return platform::fs::IsPrivatePlace(Narrow(folder)) ? Modes{0600, 0700} : Modes{0666, 0777};
}

void CThumbnailFiles::Open(const std::u16string& cacheFolder, int depth, const Modes& modes)
{
    m_strFolder = cacheFolder;
    m_nDepth = depth;
    m_modes = modes;
    CreateFolderTree(m_strFolder.c_str());
}

std::u16string CThumbnailFiles::PathOf(const WCHAR* name) const
{
    return name == nullptr || name[0] == 0 ? std::u16string()
                                           : CachePathOf(m_strFolder.c_str(), name, m_nDepth);
}

bool CThumbnailFiles::IsUsable(const std::u16string& path)
{
    struct stat info
    {
    };
    return !path.empty() && stat(Narrow(path).c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_size > 0;
}

void CThumbnailFiles::Delete(const std::u16string& path)
{
    if (!path.empty())
    {
        unlink(Narrow(path).c_str());
    }
}

bool CThumbnailFiles::MakeLevelFolders(const std::u16string& path)
{
    if (m_strFolder.empty() || !path.starts_with(m_strFolder))
    {
        return false;
    }
    // The cache folder itself is made as Open makes it, should it have gone.
    CreateFolderTree(m_strFolder.c_str());
    for (std::size_t slash = path.find(u'/', m_strFolder.size()); slash != std::u16string::npos;
         slash = path.find(u'/', slash + 1))
    {
        if (!platform::fs::CreateFolder(Narrow(std::u16string_view(path).substr(0, slash)),
                                        m_modes.folder) &&
            platform::base::GetLastError() != ERROR_ALREADY_EXISTS)
        {
            return false;
        }
    }
    return true;
}

int CThumbnailFiles::Create(const std::u16string& temporary)
{
    const std::filesystem::path file = Narrow(temporary);
    const auto open = [&]
    {
        int fd = -1;
        do
        {
            fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, m_modes.file);
        } while (fd < 0 && errno == EINTR);
        return fd;
    };
    const int fd = open();
    // Most pictures go to level folders made before.
    return fd < 0 && errno == ENOENT && MakeLevelFolders(temporary) ? open() : fd;
}

bool CThumbnailFiles::Write(IStream* stream, UINT64 offset, UINT64 streamSize,
                            const std::u16string& path)
{
    if (stream == nullptr || path.empty() ||
        stream->Seek(static_cast<LONGLONG>(offset), STREAM_SEEK_SET, nullptr) != S_OK)
    {
        return false;
    }
    const std::u16string temporary = path + u".part";
    const int fd = Create(temporary);
    if (fd < 0)
    {
        return false;
    }
    const auto buffer = std::make_unique<char[]>(kCopyRound);
    bool whole = true;
    bool stored = true;
    UINT64 written = 0;
    for (;;)
    {
        ULONG read = 0;
        if (FAILED(stream->Read(buffer.get(), kCopyRound, &read)))
        {
            whole = written + offset >= streamSize; // a stream that refuses reads at its end
            break;
        }
        if (read == 0)
        {
            break;
        }
        stored = stored && platform::fs::WriteWhole(fd, std::string_view(buffer.get(), read));
        written += read;
    }
    stored = close(fd) == 0 && stored;
    if (!whole || !stored || written == 0 ||
        std::rename(Narrow(temporary).c_str(), Narrow(path).c_str()) != 0)
    {
        Delete(temporary);
        return false;
    }
    return true;
}
