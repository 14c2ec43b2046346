#include "lib/metadata/CacheDepth.h"

#include "platform/config/profile.h"
#include "platform/fs/paths.h"

#include <ctime>
#include <mutex>
#include <sys/stat.h>

namespace
{
constexpr int kDefaultDepth = 2;

// The file a depth was read from, as it stood then.
struct ReadDepth
{
    std::string strFile;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    int nDepth = kDefaultDepth;

    bool Matches(const std::string& file, const struct stat& info) const
    {
        return file == strFile && info.st_dev == device && info.st_ino == inode &&
               info.st_size == size && info.st_mtim.tv_sec == modified.tv_sec &&
               info.st_mtim.tv_nsec == modified.tv_nsec && info.st_ctim.tv_sec == changed.tv_sec &&
               info.st_ctim.tv_nsec == changed.tv_nsec;
    }
};
} // namespace

int ReadCacheDepth()
{
    // Asked by every thumbnail store a page makes: the file is parsed again
    // only when its stat changes.
    static std::mutex lock;
    static ReadDepth last;
    const std::string file = (platform::fs::ProgramFolder() / "DUdazoVodiv.ini").string();
    struct stat info
    {
    };
    if (stat(file.c_str(), &info) != 0)
    {
        return kDefaultDepth;
    }
    const std::lock_guard<std::mutex> hold(lock);
    if (last.Matches(file, info))
    {
        return last.nDepth;
    }
    const auto read = static_cast<int>(platform::config::GetPrivateProfileInt(
        "Thumbnail", "CacheDepth", kDefaultDepth, file.c_str()));
    const int depth = read >= 1 && read <= 5 ? read : kDefaultDepth;
    // File times move in the kernel's ticks: a file changed within the last
    // second might change again with the same stat, so it is kept only once
    // it is older.
    if (std::time(nullptr) > info.st_ctim.tv_sec + 1)
    {
        last = ReadDepth{file,         info.st_dev,  info.st_ino, info.st_size,
                         info.st_mtim, info.st_ctim, depth};
    }
    return depth;
}
