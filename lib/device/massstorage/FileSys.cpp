/*
 * Carries out folder scans, lookups, file and folder changes and stream access on native paths,
 * reporting device result codes. A scan runs from StartScan through repeated ScanNext calls to
 * EndScan or the CScan destructor, and SearchObject is built on the same calls. GetFileInfo may
 * answer from CPublishedStatus instead of stat, so the methods that create, rename, delete, open a
 * stream or write call Forget before they act. Streams are plain file descriptors that the caller
 * holds between OpenStream and CloseStream.
 */
#include "lib/device/massstorage/FileSys.h"

#include "lib/device/massstorage/DevicePath.h"
#include "lib/device/massstorage/FileInfo.h"
#include "lib/device/massstorage/PublishedStatus.h"
#include "outside/Gearbox/Gearbox.h"
#include "platform/base/case.h"
#include "platform/base/last_error.h"
#include "platform/base/text.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Bulkvault
{
// Takes over the open directory handle. The folder is kept in two forms: the caller's text for
// building reported paths, and the native path for stat.
CScan::CScan(std::int32_t scanType, DIR* dir, std::u16string folder, std::filesystem::path native)
    : lScanType(scanType), pDir(dir), wsFolder(std::move(folder)), nativeFolder(std::move(native))
{
}

// Closes a scan that was dropped without EndScan, as SearchObject does on return.
CScan::~CScan()
{
    if (pDir)
    {
        closedir(pDir);
    }
}

namespace
{
constexpr std::int32_t kScanFolders = 2;
constexpr std::int32_t kScanFiles = 3;
constexpr std::int32_t kScanBoth = 4;
constexpr std::size_t kMaxPath = 260;

// Uses lstat so that a link whose target is missing still counts as a taken name.
bool ExistsAtAll(const std::u16string& path)
{
    const auto native = NativePath(path);
    struct stat info;
    return native && lstat(native->c_str(), &info) == 0;
}

// Keeps a lone "/" and a drive root such as "E:\", which would lose their meaning without the
// separator. "E:\Music\" becomes "E:\Music".
std::u16string WithoutTrailingSeparator(std::u16string path)
{
    while (path.size() > 1 && (path.back() == u'\\' || path.back() == u'/') &&
           !(path.size() == 3 && path[1] == u':'))
    {
        path.pop_back();
    }
    return path;
}

// POSIX rename replaces an existing file without asking, so both callers look with ExistsAtAll
// first.
[[nodiscard]] DeviceResult MoveTo(const std::u16string& from, const std::u16string& to)
{
    const auto a = NativePath(from);
    const auto b = NativePath(to);
    return a && b && rename(a->c_str(), b->c_str()) == 0 ? DA_S_OK : DA_E_FAILED;
}
} // namespace

DeviceResult CFileSys::SetCallback(DeviceCallback callback, void* userData)
{
    m_pfnCallback = callback;
    m_pUserData = userData;
    return DA_S_OK;
}

// Without a callback the answer is 0, the same as a callback returning 0.
std::int64_t CFileSys::Notify(std::int32_t event, std::int64_t wParam, std::int64_t lParam) const
{
    return m_pfnCallback ? m_pfnCallback(m_pUserData, event, wParam, lParam) : 0;
}

// The unnamed second argument has no effect. Null covers a missing folder argument, an unmappable
// path and a directory that cannot be opened.
std::unique_ptr<CScan> CFileSys::StartScan(const WCHAR* folder, std::int32_t, std::int32_t scanType)
{
    if (!folder)
    {
        return nullptr;
    }
    const auto native = NativePath(folder);
    DIR* dir = native ? opendir(native->c_str()) : nullptr;
    if (!dir)
    {
        return nullptr;
    }
    return std::make_unique<CScan>(scanType, dir, folder, *native);
}

// Advances until an entry matches the scan type, and returns one entry per call. DA_E_NOTFOUND
// marks the normal end of the listing. The record should arrive cleared, because the hidden flag
// of an earlier entry is not reset on success; SearchObject clears its record between calls.
DeviceResult CFileSys::ScanNext(CScan* scan, DeviceFileInfo* out)
{
    if (!scan || !out || !scan->pDir)
    {
        return DA_E_INVALIDARG;
    }
    for (;;)
    {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end.
        // Clearing it first is what tells the two apart.
        errno = 0;
        const dirent* entry = readdir(scan->pDir);
        if (!entry)
        {
            return errno == 0 ? DA_E_NOTFOUND : DA_E_FAILED;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
        {
            continue;
        }
        struct stat info;
        if (stat((scan->nativeFolder / name).c_str(), &info) != 0)
        {
            continue; // gone since it was listed
        }
        const bool folder = S_ISDIR(info.st_mode);
        // A scan type other than these three matches nothing, so such a scan runs straight to its
        // end.
        const bool fits = scan->lScanType == kScanBoth ||
                          (scan->lScanType == kScanFolders && folder) ||
                          (scan->lScanType == kScanFiles && !folder);
        if (!fits)
        {
            continue;
        }
        const std::u16string wideName = platform::base::Utf8ToUtf16Escaped(name);
        // An entry whose path is too long for the record cannot be named by it.
        if (!CopyField(out->wszName, wideName) ||
            !CopyField(out->wszFullPath, JoinPath(scan->wsFolder, wideName)))
        {
            *out = DeviceFileInfo{};
            continue;
        }
        // Folders get only the names and the hidden flag; times and size are filled for files.
        out->lIsFolder = folder ? 1 : 0;
        FillFileInfo(*out, info, name, !folder);
        return DA_S_OK;
    }
}

DeviceResult CFileSys::EndScan(CScan* scan)
{
    if (scan && scan->pDir)
    {
        closedir(scan->pDir);
        // Keeps the destructor from closing the handle again and makes a later ScanNext return
        // DA_E_INVALIDARG. The CScan object itself stays with its owner.
        scan->pDir = nullptr;
    }
    return DA_S_OK;
}

// The names come from the path text alone, so with namesOnly the call succeeds even for a path
// that does not exist.
DeviceResult CFileSys::GetFileInfo(const WCHAR* path, DeviceFileInfo* out, BOOL namesOnly)
{
    if (!path || !out)
    {
        return DA_E_INVALIDARG;
    }
    if (!CopyField(out->wszFullPath, path) || !CopyField(out->wszName, NamePart(path)))
    {
        return DA_E_TOOLONG;
    }
    if (namesOnly)
    {
        return DA_S_OK;
    }
    // A status held for this path saves the stat call on the device.
    if (const auto published = CPublishedStatus::Of(path))
    {
        FillFileInfo(*out, published->status, published->name, true);
        return DA_S_OK;
    }
    const auto native = NativePath(path);
    struct stat info;
    if (!native || stat(native->c_str(), &info) != 0)
    {
        return DA_E_FAILED;
    }
    FillFileInfo(*out, info, native->filename().string(), true);
    return DA_S_OK;
}

bool CFileSys::Exists(const WCHAR* path, bool asFolder)
{
    return path && (asFolder ? IsFolderPath(path) : IsFilePath(path));
}

// The id is itself the path and is copied as it stands. The caller's buffer must hold 260
// characters, as its size is not passed in.
bool CFileSys::GetPathById(const WCHAR* id, WCHAR* out)
{
    if (!id || !out)
    {
        return false;
    }
    return CopyField(out, kMaxPath, id);
}

DeviceResult CFileSys::SearchObject(const WCHAR* folder, const WCHAR* name, std::int32_t scanType,
                                    std::int32_t option, DeviceFileInfo* out)
{
    if (!folder || !name || !out)
    {
        return DA_E_INVALIDARG;
    }
    const std::unique_ptr<CScan> scan = StartScan(folder, option, scanType);
    if (!scan)
    {
        return DA_E_NOTFOUND;
    }
    DeviceResult result = DA_E_NOTFOUND;
    DeviceFileInfo entry{};
    // The rule is found once for the folder: on a drive path "SONG.MP3" finds "song.mp3", while a
    // PC path follows its own file system.
    const platform::fs::PathCase rule = NameCaseOf(folder);
    while (ScanNext(scan.get(), &entry) == DA_S_OK)
    {
        if (platform::fs::SamePath(entry.wszName, name, rule))
        {
            *out = entry;
            result = DA_S_OK;
            break;
        }
        entry = DeviceFileInfo{};
    }
    return result;
}

DeviceResult CFileSys::CreateFolder(const WCHAR* parent, const WCHAR* name)
{
    CPublishedStatus::Forget();
    if (!parent || !name || !IsFolderPath(parent))
    {
        return DA_E_INVALIDARG;
    }
    const std::u16string base = WithoutTrailingSeparator(parent);
    // The 1 stands for the separator. A parent of 200 characters takes a name of 58 (259 in all),
    // while 59 reaches 260 and is refused.
    if (platform::base::WideLength(parent) + platform::base::WideLength(name) + 1 >= kMaxPath)
    {
        return DA_E_TOOLONG;
    }
    const std::u16string path = JoinPath(base, name);
    const auto native = NativePath(path);
    if (native && mkdir(native->c_str(), 0777) == 0)
    {
        return DA_S_OK;
    }
    if (errno == ENAMETOOLONG)
    {
        // Some file systems take a long name by rename only.
        const std::u16string temporary = JoinPath(base, u"NewFolder");
        const auto nativeTemporary = NativePath(temporary);
        // RenameFolder applies its own length and existence checks to the final name.
        if (nativeTemporary && mkdir(nativeTemporary->c_str(), 0777) == 0 &&
            RenameFolder(temporary.c_str(), name) == DA_S_OK)
        {
            return DA_S_OK;
        }
        return DA_E_TOOLONG;
    }
    return DA_E_FAILED;
}

DeviceResult CFileSys::RenameFolder(const WCHAR* path, const WCHAR* newName)
{
    CPublishedStatus::Forget();
    if (!path || !newName || !IsFolderPath(path))
    {
        return DA_E_INVALIDARG;
    }
    // The separator must go first: the folder part of "E:\Music\" is "E:\Music", which would place
    // the target inside the folder being renamed.
    const std::u16string target = JoinPath(FolderPart(WithoutTrailingSeparator(path)), newName);
    // A target of 258 characters passes and one of 259 is refused.
    if (target.size() + 1 > kMaxPath - 1)
    {
        return DA_E_TOOLONG;
    }
    if (ExistsAtAll(target))
    {
        return DA_E_EXISTS;
    }
    return MoveTo(path, target);
}

// A null path or a folder that is already gone counts as success. rmdir removes only empty
// folders, so the contents must be deleted beforehand.
DeviceResult CFileSys::DeleteFolder(const WCHAR* path)
{
    CPublishedStatus::Forget();
    if (!path || !IsFolderPath(path))
    {
        return DA_S_OK;
    }
    const auto native = NativePath(path);
    return native && rmdir(native->c_str()) == 0 ? DA_S_OK : DA_E_FAILED;
}

DeviceResult CFileSys::CreateFile(const WCHAR* parent, const WCHAR* name)
{
    CPublishedStatus::Forget();
    if (!parent || !name || !IsFolderPath(parent))
    {
        return DA_E_INVALIDARG;
    }
    if (platform::base::WideLength(parent) + platform::base::WideLength(name) + 1 > kMaxPath - 1)
    {
        return DA_E_TOOLONG;
    }
    const auto native = NativePath(JoinPath(WithoutTrailingSeparator(parent), name));
    // O_EXCL makes the call fail when the name exists, so an existing file is never emptied or
    // reused.
    const int fd =
        native ? open(native->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666) : -1;
    if (fd < 0)
    {
        return DA_E_FAILED;
    }
    close(fd);
    return DA_S_OK;
}

DeviceResult CFileSys::RenameFile(const WCHAR* path, const WCHAR* newName)
{
    CPublishedStatus::Forget();
    if (!path || !newName || !IsFilePath(path))
    {
        return DA_E_INVALIDARG;
    }
    const std::u16string target = JoinPath(FolderPart(path), newName);
    if (target.size() + 1 > kMaxPath - 1)
    {
        return DA_E_TOOLONG;
    }
    if (ExistsAtAll(target))
    {
        return DA_E_EXISTS;
    }
    return MoveTo(path, target);
}

// Unlike DeleteFolder, a missing file is reported as a failure.
DeviceResult CFileSys::DeleteFile(const WCHAR* path)
{
    CPublishedStatus::Forget();
    const auto native = path ? NativePath(path) : std::nullopt;
    return native && unlink(native->c_str()) == 0 ? DA_S_OK : DA_E_FAILED;
}

void CFileSys::Cancel()
{
    m_lCancel = 1;
}

void CFileSys::ResetCancel()
{
    m_lCancel = 0;
}

// Returns a descriptor the caller must pass to CloseStream, or -1. The last error is set only when
// open itself fails, not for a null or unmappable path.
int CFileSys::OpenStream(const WCHAR* path, std::int32_t access, std::int32_t creation)
{
    CPublishedStatus::Forget();
    const auto native = path ? NativePath(path) : std::nullopt;
    if (!native)
    {
        return -1;
    }
    // Access 1 writes, 2 reads and writes, and other values read. Creation 0 creates or empties
    // the file, 1 creates it but keeps existing content, and other values need an existing file.
    int flags = access == 1 ? O_WRONLY : access == 2 ? O_RDWR : O_RDONLY;
    if (creation == 0)
    {
        flags |= O_CREAT | O_TRUNC;
    }
    else if (creation == 1)
    {
        flags |= O_CREAT;
    }
    const int fd = open(native->c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        platform::base::SetLastErrorFromErrno();
    }
    return fd;
}

DeviceResult CFileSys::CloseStream(int stream)
{
    // A failed OpenStream result of -1 can be passed here without effect.
    if (stream >= 0)
    {
        close(stream);
    }
    return DA_S_OK;
}

// May deliver fewer bytes than asked; a count of 0 with DA_S_OK for a nonzero size means the end
// of the file. A read failure returns the Windows error number cast to DeviceResult, not a DA_E_
// code.
DeviceResult CFileSys::Read(int stream, void* buffer, std::int32_t size, std::int32_t* count)
{
    const int fd = stream;
    if (fd < 0 || !buffer || size < 0)
    {
        return DA_E_INVALIDARG;
    }
    const ssize_t got = read(fd, buffer, static_cast<std::size_t>(size));
    if (got < 0)
    {
        return static_cast<DeviceResult>(platform::base::Win32ErrorFromErrno(errno));
    }
    if (count)
    {
        *count = static_cast<std::int32_t>(got);
    }
    return DA_S_OK;
}

DeviceResult CFileSys::Write(int stream, const void* buffer, std::int32_t size, std::int32_t* count)
{
    CPublishedStatus::Forget();
    const int fd = stream;
    if (fd < 0 || !buffer || size < 0)
    {
        return E_FAIL;
    }
    // A single write may take only part of the buffer, so the caller has to compare count with
    // size.
    const ssize_t put = write(fd, buffer, static_cast<std::size_t>(size));
    if (put < 0)
    {
        return static_cast<DeviceResult>(platform::base::Win32ErrorFromErrno(errno));
    }
    if (count)
    {
        *count = static_cast<std::int32_t>(put);
    }
    return DA_S_OK;
}

DeviceResult CFileSys::Seek(int stream, LONG low, LONG high, std::int32_t origin,
                            std::int64_t* position)
{
    const int fd = stream;
    if (fd < 0 || origin < 0 || origin > 2)
    {
        return DA_E_INVALIDARG;
    }
    // Both halves pass through uint32 so that a negative low half does not spill into the high
    // one: low -1 with high 0 is 4294967295, while low -10 with high -1 is -10.
    const std::int64_t offset = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) |
        static_cast<std::uint32_t>(low));
    // Indexed by origin, which the range check above limits to 0 through 2.
    const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    const off_t at = lseek(fd, offset, whence[origin]);
    if (at < 0)
    {
        return static_cast<DeviceResult>(platform::base::Win32ErrorFromErrno(errno));
    }
    if (position)
    {
        *position = at;
    }
    return DA_S_OK;
}
} // namespace Bulkvault
