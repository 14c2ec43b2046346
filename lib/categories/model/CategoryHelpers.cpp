/*
 * Turns category paths into a view's real paths, moves paths from one folder to another, carries
 * new playlist content to disk and converts automation dates. ResolvePath peels names off a path
 * with SplitCategoryPath until a lookup succeeds, then creates what it peeled off. A CTempFile is
 * filled through its stream; Close must succeed before Path names anything, and the object has to
 * outlive the copy made from that path.
 */
#include "lib/categories/model/CategoryHelpers.h"

#include "lib/categories/model/ComFileSys.h"
#include "lib/categories/model/FileStream.h"
#include "lib/common/PathHelpers.h"
#include "platform/base/debug_output.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/paths.h"

#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

bool SplitCategoryPath(std::u16string_view path, std::u16string* pFolder, std::u16string* pName)
{
    // Both results are optional and are cleared first, so no stale text survives an early return.
    // "/a/b" gives "/a" and "b"; "/a" gives an empty folder and "a".
    if (pFolder != nullptr)
    {
        pFolder->clear();
    }
    if (pName != nullptr)
    {
        pName->clear();
    }
    if (path.empty())
    {
        return false;
    }
    const std::size_t slash = path.rfind(u'/');
    if (slash != std::u16string_view::npos)
    {
        if (pFolder != nullptr)
        {
            *pFolder = path.substr(0, slash);
        }
        if (pName != nullptr)
        {
            *pName = path.substr(slash + 1);
        }
    }
    return true;
}

bool ResolvePath(CComFileSys& view, std::u16string_view given, std::u16string* pOut)
{
    std::u16string path(given);
    if (!path.empty() && path.front() != u'/')
    {
        path.insert(path.begin(), u'/');
    }
    std::u16string real;
    std::vector<std::u16string> dropped;
    // With "/a/b" and nothing there yet, the loop drops "b", then "a", then fails on "/" and falls
    // back to the storage path. The names were collected deepest first, hence the reverse walk
    // below: "a" is created before "b".
    while (!view.GetIDByPath(path, real, true))
    {
        std::u16string folder;
        std::u16string name;
        if (!SplitCategoryPath(path, &folder, &name) || (folder.empty() && path == u"/"))
        {
            real = view.GetSourceInfo()->wszStoragePath;
            break;
        }
        dropped.push_back(name);
        // Below the root the folder part is empty; the root itself is "/".
        path = folder.empty() && path.front() == u'/' ? std::u16string(u"/") : folder;
    }
    for (auto it = dropped.rbegin(); it != dropped.rend(); ++it)
    {
        // A trailing or doubled slash leaves an empty name, which stands for no folder.
        if (it->empty())
        {
            continue;
        }
        std::u16string created;
        if (view.CreateFolder(real, *it, &created) != kViewOk)
        {
            // An existing folder (made meanwhile) is as good as a new one.
            if (!view.GetIDByPath(JoinPath(real, *it), created, true))
            {
                return false;
            }
        }
        real = created;
    }
    if (pOut != nullptr)
    {
        *pOut = real;
    }
    return true;
}

bool IsPathAtOrBelowBy(std::u16string_view path, std::u16string_view folder,
                       platform::fs::PathCase rule)
{
    if (folder.empty() || path.size() < folder.size() ||
        !platform::fs::SamePath(path.substr(0, folder.size()), folder, rule))
    {
        return false;
    }
    // A matching prefix is not enough: "/music" covers "/music/x" but not "/musical", whose next
    // character is no slash. A folder that itself ends in a slash, such as "/", has already
    // matched the separator.
    return path.size() == folder.size() || folder.back() == u'/' || path[folder.size()] == u'/';
}

std::u16string RebasePath(std::u16string_view path, std::u16string_view oldFolder,
                          std::u16string_view newFolder)
{
    // The prefix is cut by length alone, so the caller must have checked that the path lies in the
    // old folder. The min keeps substr from throwing when the path is shorter.
    const std::u16string_view rest = path.substr(std::min(oldFolder.size(), path.size()));
    std::u16string rebased(newFolder);
    if (!rest.empty() && rest.front() != u'/' && (rebased.empty() || rebased.back() != u'/'))
    {
        rebased += u'/';
    }
    rebased += rest;
    return rebased;
}

namespace
{
// The temporaries of playlist saves where they need a name: one pattern
// for every save, so each save sweeps what killed saves of any playlist left.
constexpr char kTemporaryPrefix[] = "shelver-playlist-";
} // namespace

CTempFile::CTempFile()
{
    const auto folder =
        platform::fs::GetKnownFolder(platform::fs::KnownFolder::Temp, /*create=*/true);
    if (!folder)
    {
        return;
    }
    platform::fs::SweepStaleTemporaries(*folder, kTemporaryPrefix);
    if (m_file.Open(*folder, kTemporaryPrefix, 0600) != 0)
    {
        return;
    }
    struct stat status
    {
    };
    // The stream works on a duplicate, so closing it leaves the descriptor of m_file open, and
    // with it a file that has no name.
    const int fd = fcntl(m_file.Descriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0 || fstat(fd, &status) != 0)
    {
        if (fd >= 0)
        {
            close(fd);
        }
        return;
    }
    // Device and inode identify the file itself, which lets the destructor tell whether the name
    // still refers to it.
    m_device = status.st_dev;
    m_inode = status.st_ino;
    m_pStream = std::make_unique<CFileStream>(fd);
}

CTempFile::~CTempFile()
{
    m_pStream.reset();
    // A view that moved the file into place took the name with it; whatever
    // has the name now is not ours to remove.
    struct stat status
    {
    };
    if (m_file.Name() && (lstat(m_file.Name()->c_str(), &status) != 0 ||
                          status.st_dev != m_device || status.st_ino != m_inode))
    {
        m_file.Published();
    }
}

bool CTempFile::Close()
{
    if (m_pStream == nullptr)
    {
        return false;
    }
    // The flush result has to be taken before the stream goes. On failure the path stays empty.
    const bool written = SUCCEEDED(m_pStream->Flush());
    m_pStream.reset();
    if (!written)
    {
        return false;
    }
    // The writer keeps the file open until the object goes, so the
    // descriptor's path reads it as long as a view needs it.
    m_strPath =
        m_file.Name()
            ? platform::fs::WideFromPath(*m_file.Name())
            : platform::base::Utf8ToUtf16("/proc/self/fd/" + std::to_string(m_file.Descriptor()));
    return true;
}

void NoteNotCached(std::u16string_view path)
{
    const std::string line =
        "Shelver: the file cache did not take " + platform::base::Utf16ToUtf8(path) + "\n";
    platform::base::OutputDebugStringA(line.c_str());
}

bool DateToSystemTime(DATE date, SYSTEMTIME* pOut)
{
    constexpr double kHalfSecond = 5.787037037e-06;
    SYSTEMTIME time{};
    // Half a second is taken off so that rounding to the nearest second acts as truncation:
    // 12:00:00.750 becomes 12:00:00.250 and yields 12:00:00, with the 750 added back below.
    if (pOut == nullptr || !platform::base::VariantTimeToSystemTime(date - kHalfSecond, &time))
    {
        return false;
    }
    const double seconds = date * 86400.0;
    const int milliseconds = static_cast<int>((seconds - std::floor(seconds)) * 1000.0 + 0.5);
    // A fraction that rounds to 0 or 1000 milliseconds is a whole second, and the unshifted date
    // is converted instead.
    if (milliseconds >= 1 && milliseconds <= 999)
    {
        time.wMilliseconds = static_cast<WORD>(milliseconds);
        *pOut = time;
        return true;
    }
    if (!platform::base::VariantTimeToSystemTime(date, &time))
    {
        return false;
    }
    time.wMilliseconds = 0;
    *pOut = time;
    return true;
}
