#include "lib/plugins/thumbnails/ThumbnailFiles.h"

#include "lib/common/CachePath.h"
#include "lib/common/PathHelpers.h"
#include "platform/base/last_error.h"
#include "platform/fs/descriptor_io.h"
#include "platform/fs/folder_tree.h"
#include "platform/fs/paths.h"
#include "platform/fs/private_places.h"
#include "platform/fs/writer_temporary.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr ULONG kCopyRound = 16384;
// The names of a level folder's temporaries, where they must have one.
constexpr const char* kTemporaryPrefix = ".thumbnail.tmp-";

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

bool CThumbnailFiles::Write(IStream* stream, UINT64 offset, UINT64 streamSize,
                            const std::u16string& path)
{
    if (stream == nullptr || path.empty() ||
        stream->Seek(static_cast<LONGLONG>(offset), STREAM_SEEK_SET, nullptr) != S_OK)
    {
        return false;
    }
    const std::filesystem::path target = Narrow(path);
    const std::filesystem::path folder = target.parent_path();
    platform::fs::CWriterTemporary temporary;
    int err = temporary.Open(folder, kTemporaryPrefix, m_modes.file);
    // Most pictures go to level folders made before.
    if (err == ENOENT && MakeLevelFolders(path))
    {
        err = temporary.Open(folder, kTemporaryPrefix, m_modes.file);
    }
    if (err != 0)
    {
        return false;
    }
    // Where the file system has no unnamed files the temporary is named
    // (0600, however open the place): what a killed writer left goes now.
    const bool named = temporary.Name().has_value();
    if (named)
    {
        platform::fs::SweepStaleTemporaries(folder, kTemporaryPrefix);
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
        stored = stored && platform::fs::WriteWhole(temporary.Descriptor(),
                                                    std::string_view(buffer.get(), read));
        written += read;
    }
    bool ok = whole && stored && written > 0;
    const bool linked = ok && !named && temporary.LinkAs(target) == 0;
    ok = temporary.Close() == 0 && (named ? ok : linked);
    if (ok && named)
    {
        ok = std::rename(temporary.Name()->c_str(), target.c_str()) == 0;
        if (ok)
        {
            temporary.Published();
        }
    }
    if (!ok && linked)
    {
        Delete(path); // a late write error the close reported
    }
    return ok; // a named temporary not published goes with `temporary`
}
