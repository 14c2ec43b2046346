#include "lib/categories/model/WinFileSys.h"

#include "lib/categories/model/BaseStream.h"
#include "lib/categories/model/ProgramLibrary.h"
#include "lib/common/PathHelpers.h"
#include "platform/base/case.h"
#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/folder_tree.h"
#include "platform/fs/paths.h"
#include "platform/fs/private_places.h"
#include "platform/fs/trash.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace
{
struct Attributes
{
    bool bFolder = false;
    UINT64 ullCreated = 0;
    UINT64 ullAccessed = 0;
    UINT64 ullModified = 0;
    UINT64 ullSize = 0;
};

// File times to the millisecond, as the system's calendar conversion keeps them.
UINT64 FileTimeOf(const statx_timestamp& time)
{
    const timespec spec{static_cast<time_t>(time.tv_sec), static_cast<long>(time.tv_nsec)};
    const UINT64 value =
        platform::base::FileTimeToUInt64(platform::base::FileTimeFromTimespec(spec));
    return value - value % 10000;
}

// Only the fields an item keeps. Attributes are as fresh as stat's (a
// refresh is there to see changes), and a link lists as what it names.
constexpr unsigned kAttributeFields =
    STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_ATIME | STATX_BTIME;

std::optional<Attributes> ReadAttributes(int folderFd, const char* path)
{
    struct statx info
    {
    };
    if (statx(folderFd, path, 0, kAttributeFields, &info) != 0)
    {
        return std::nullopt;
    }
    Attributes attributes;
    attributes.bFolder = S_ISDIR(info.stx_mode);
    attributes.ullModified = FileTimeOf(info.stx_mtime);
    attributes.ullAccessed = FileTimeOf(info.stx_atime);
    attributes.ullCreated =
        (info.stx_mask & STATX_BTIME) ? FileTimeOf(info.stx_btime) : attributes.ullModified;
    attributes.ullSize = attributes.bFolder ? 0 : info.stx_size;
    return attributes;
}

std::string Native(std::u16string_view path)
{
    return platform::base::Utf16ToUtf8(path);
}

bool IsHiddenName(std::u16string_view name)
{
    return !name.empty() && name.front() == u'.';
}

// The length test of the views: the folder with its separator and the name.
bool FitsPath(std::u16string_view folder, std::u16string_view name)
{
    const std::size_t separator = !folder.empty() && folder.back() == u'/' ? 0 : 1;
    return folder.size() + separator + name.size() < MAX_PATH;
}

void Put(std::u16string* out, const std::u16string& text)
{
    if (out != nullptr)
    {
        *out = text;
    }
}

// A rename that never replaces what is at the target.
bool RenameNoReplace(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS)
    {
        return false;
    }
    struct stat existing
    {
    };
    return lstat(to.c_str(), &existing) != 0 && rename(from.c_str(), to.c_str()) == 0;
}

// The file a path names once its symbolic links are followed (the path
// itself when it is none, or names nothing yet); nullopt for a loop or a
// chain too long to be one.
std::optional<std::filesystem::path> FollowLinks(std::filesystem::path path)
{
    constexpr int kMaxLinks = 40; // as the kernel follows them
    for (int followed = 0; followed <= kMaxLinks; ++followed)
    {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error)))
        {
            return path;
        }
        const std::filesystem::path next = std::filesystem::read_symlink(path, error);
        if (error)
        {
            return std::nullopt;
        }
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return std::nullopt;
}

// One entry of a folder as readdir gave it.
struct FolderEntry
{
    std::u16string strName;
    std::string strNative;
    unsigned char nType; // DT_DIR, DT_REG, ... or DT_UNKNOWN
    // The name with its letter case folded; empty for an ASCII name, whose
    // folded form is its lower case, taken unit by unit (folding keeps the
    // length of a name).
    std::u16string strOrder;

    char16_t FoldedAt(std::size_t i) const
    {
        if (!strOrder.empty())
        {
            return strOrder[i];
        }
        const char16_t c = strName[i];
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    }
};

bool IsAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Folded names compared unit by unit, then the names as they are.
bool ListsBefore(const FolderEntry& a, const FolderEntry& b)
{
    const std::size_t common = std::min(a.strName.size(), b.strName.size());
    std::size_t i = 0;
    if (a.strOrder.empty() && b.strOrder.empty())
    {
        // Equal units of ASCII names fold alike: names of a folder mostly
        // share their start ("Track ").
        while (i < common && a.strName[i] == b.strName[i])
        {
            ++i;
        }
    }
    for (; i < common; ++i)
    {
        const char16_t x = a.FoldedAt(i);
        const char16_t y = b.FoldedAt(i);
        if (x != y)
        {
            return x < y;
        }
    }
    return a.strName.size() != b.strName.size() ? a.strName.size() < b.strName.size()
                                                : a.strName < b.strName;
}

// The entries of a folder in name order (letter case ignored, then as
// they are), as the PC's own file systems list folders, so trees and
// playlists come out the same each time. Names that are not UTF-8 cannot
// be given back as paths and are left out.
std::vector<FolderEntry> ReadEntries(DIR* dir)
{
    std::vector<FolderEntry> entries;
    while (const dirent* entry = readdir(dir))
    {
        const std::string_view native = entry->d_name;
        if (native == "." || native == "..")
        {
            continue;
        }
        if (auto name = platform::base::Utf8ToUtf16Strict(native))
        {
            std::u16string order =
                IsAscii(native) ? std::u16string() : platform::base::FoldCase(*name);
            entries.push_back(FolderEntry{std::move(*name), std::string(native), entry->d_type,
                                          std::move(order)});
        }
    }
    std::sort(entries.begin(), entries.end(), ListsBefore);
    return entries;
}

// Fills a fresh item from an entry, taking its name; false when the entry
// is not listed at all (hidden, too long, gone); a sub-folder is known by
// its type without reading it.
bool FillItem(int folderFd, const std::u16string& folder, FolderEntry& entry, FileItemInfo& item)
{
    if (IsHiddenName(entry.strName) || !FitsPath(folder, entry.strName))
    {
        return false;
    }
    if (entry.nType == DT_DIR)
    {
        item.bFolder = true;
    }
    else
    {
        const auto attributes = ReadAttributes(folderFd, entry.strNative.c_str());
        if (!attributes)
        {
            return false;
        }
        item.bFolder = attributes->bFolder;
        if (!attributes->bFolder)
        {
            item.ullCreated = attributes->ullCreated;
            item.ullAccessed = attributes->ullAccessed;
            item.ullModified = attributes->ullModified;
            item.ullSize = attributes->ullSize;
        }
    }
    item.strPath = JoinPath(folder, entry.strName);
    item.strName = std::move(entry.strName);
    item.strThirdPath = folder;
    return true;
}

class CWinScan final : public CViewScan
{
public:
    CWinScan(DIR* dir, std::u16string folder, bool folders)
        : m_pDir(dir), m_strFolder(std::move(folder)), m_bFolders(folders),
          m_entries(ReadEntries(dir))
    {
    }
    ~CWinScan() override { closedir(m_pDir); }

    DIR* m_pDir;
    std::u16string m_strFolder;
    bool m_bFolders;
    std::vector<FolderEntry> m_entries;
    std::size_t m_nNext = 0;
};
} // namespace

CViewScan* CWinFileSys::StartScan(std::u16string_view folder, DWORD /*option*/, bool folders)
{
    if (folder.empty())
    {
        return nullptr;
    }
    DIR* dir = opendir(Native(folder).c_str());
    return dir == nullptr ? nullptr : new CWinScan(dir, std::u16string(folder), folders);
}

int CWinFileSys::ScanNext(CViewScan* handle, FileItemInfo& item)
{
    auto* scan = dynamic_cast<CWinScan*>(handle);
    if (scan == nullptr)
    {
        return 1;
    }
    while (scan->m_nNext < scan->m_entries.size())
    {
        FolderEntry& entry = scan->m_entries[scan->m_nNext++];
        // A folder listing has no use for the other entries' attributes.
        if (scan->m_bFolders && entry.nType != DT_DIR && entry.nType != DT_LNK &&
            entry.nType != DT_UNKNOWN)
        {
            continue;
        }
        FileItemInfo found;
        if (FillItem(dirfd(scan->m_pDir), scan->m_strFolder, entry, found) &&
            found.bFolder == scan->m_bFolders)
        {
            item = std::move(found);
            return 0;
        }
    }
    return 1;
}

bool CWinFileSys::ListFolder(std::u16string_view folder, std::vector<FileItemInfo>& files,
                             std::vector<FileItemInfo>& folders)
{
    if (folder.empty())
    {
        return false;
    }
    DIR* dir = opendir(Native(folder).c_str());
    if (dir == nullptr)
    {
        return false;
    }
    const std::u16string name(folder);
    std::vector<FolderEntry> entries = ReadEntries(dir);
    // Items are made in place: they are large, and a growing list would
    // move every one made before.
    files.reserve(files.size() + entries.size());
    for (FolderEntry& entry : entries)
    {
        FileItemInfo& item = files.emplace_back();
        const bool listed = FillItem(dirfd(dir), name, entry, item);
        if (listed && item.bFolder)
        {
            folders.push_back(std::move(item));
        }
        if (!listed || item.bFolder)
        {
            files.pop_back();
        }
    }
    closedir(dir);
    return true;
}

int CWinFileSys::EndScan(CViewScan* scan)
{
    delete scan;
    return 0;
}

int CWinFileSys::GetItemInfo(std::u16string_view path, FileItemInfo& item)
{
    if (path.empty())
    {
        return kViewFailed;
    }
    const auto attributes = ReadAttributes(AT_FDCWD, Native(path).c_str());
    if (!attributes)
    {
        return kViewFailed;
    }
    item.ullCreated = attributes->ullCreated;
    item.ullAccessed = attributes->ullAccessed;
    item.ullModified = attributes->ullModified;
    item.ullSize = attributes->ullSize;
    item.strPath = path;
    item.strName = NameOfPath(path);
    item.strThirdPath = ParentOfPath(path);
    item.bHidden = IsHiddenName(item.strName);
    item.anIntegers.fill(-1);
    item.astrTexts.fill(std::u16string());
    return kViewOk;
}

bool CWinFileSys::IsItemExist(std::u16string_view path, bool folder)
{
    struct stat info
    {
    };
    return !path.empty() && stat(Native(path).c_str(), &info) == 0 &&
           S_ISDIR(info.st_mode) == folder;
}

bool CWinFileSys::GetIDByPath(std::u16string_view path, std::u16string& id, bool folder)
{
    if (!IsItemExist(path, folder))
    {
        return false;
    }
    id = path;
    return true;
}

bool CWinFileSys::GetPathByID(std::u16string_view id, std::u16string& path, bool /*folder*/)
{
    path = id;
    return true;
}

bool CWinFileSys::GetPathID(std::u16string_view path, std::u16string& parent)
{
    if (path.empty())
    {
        return false;
    }
    parent = ParentOfPath(path);
    return true;
}

CWinFileSys::~CWinFileSys()
{
    if (m_hPlugin != nullptr)
    {
        platform::module::FreeLibrary(m_hPlugin);
    }
}

ByteStreamPtr CWinFileSys::OpenStream(std::u16string_view path, int accessMode, DWORD option)
{
    // PC files go through the PC plug-in, whatever this view's source says.
    ByteStreamPtr pStream = CBaseStream::Open(path, nullptr, accessMode, option);
    if (pStream != nullptr && m_hPlugin == nullptr)
    {
        m_hPlugin = LoadPinnedProgramLibrary(u"Cardsift_win.Dll");
    }
    return pStream;
}

int CWinFileSys::CreateFolder(std::u16string_view parent, std::u16string_view name,
                              std::u16string* newPath)
{
    if (name.empty() || !IsItemExist(parent, true))
    {
        return kViewFailed;
    }
    if (!FitsPath(parent, name))
    {
        return kViewPathTooLong;
    }
    const std::u16string path = JoinPath(parent, name);
    if (!platform::fs::CreateFolder(Native(path)))
    {
        return kViewFailed;
    }
    Put(newPath, path);
    return kViewOk;
}

int CWinFileSys::RenameFolder(std::u16string_view folder, std::u16string_view newName,
                              std::u16string* newPath)
{
    if (newName.empty() || !IsItemExist(folder, true))
    {
        return kViewFailed;
    }
    const std::u16string_view parent = ParentOfPath(folder);
    if (!FitsPath(parent, newName))
    {
        return kViewPathTooLong;
    }
    const std::u16string path = JoinPath(parent, newName);
    if (!RenameNoReplace(Native(folder), Native(path)))
    {
        return kViewFailed;
    }
    Put(newPath, path);
    return kViewOk;
}

int CWinFileSys::DeleteFolder(std::u16string_view folder)
{
    if (!IsItemExist(folder, true))
    {
        return kViewFailed;
    }
    // The whole tree goes to the trash at once, so it can be put back whole.
    return platform::fs::MoveToTrash(platform::fs::PathFromWide(folder)) ? kViewOk : kViewFailed;
}

bool CWinFileSys::CreateFile(std::u16string_view parent, std::u16string_view name,
                             std::u16string* newPath)
{
    if (name.empty() || !IsItemExist(parent, true) || !FitsPath(parent, name))
    {
        return false;
    }
    const std::u16string path = JoinPath(parent, name);
    const int fd = platform::fs::OpenFileForWriting(Native(path), O_WRONLY | O_CREAT | O_EXCL);
    if (fd < 0)
    {
        return false;
    }
    close(fd);
    Put(newPath, path);
    return true;
}

int CWinFileSys::RenameFile(std::u16string_view file, std::u16string_view newName,
                            std::u16string* newPath)
{
    if (newName.empty() || !IsItemExist(file, false))
    {
        return kViewFailed;
    }
    const std::u16string_view parent = ParentOfPath(file);
    if (!FitsPath(parent, newName))
    {
        return kViewPathTooLong;
    }
    const std::u16string path = JoinPath(parent, newName);
    if (IsItemExist(path, false))
    {
        return kViewNameExists;
    }
    if (!RenameNoReplace(Native(file), Native(path)))
    {
        return errno == EEXIST ? kViewNameExists : kViewFailed;
    }
    Put(newPath, path);
    return kViewOk;
}

int CWinFileSys::DeleteFile(std::u16string_view file, bool toRecycleBin)
{
    if (file.empty())
    {
        return kViewFailed;
    }
    if (!IsItemExist(file, false))
    {
        return kViewOk;
    }
    if (toRecycleBin)
    {
        return platform::fs::MoveToTrash(platform::fs::PathFromWide(file)) ? kViewOk : E_FAIL;
    }
    return unlink(Native(file).c_str()) == 0 ? kViewOk : kViewFailed;
}

int CWinFileSys::CopyFile(const LONG* cancel, std::u16string_view source,
                          std::u16string_view folder, std::u16string_view newName,
                          std::u16string* newPath)
{
    if ((cancel != nullptr && *cancel != 0) || newName.empty() || !IsItemExist(source, false) ||
        !IsItemExist(folder, true))
    {
        return kViewFailed;
    }
    if (!FitsPath(folder, newName))
    {
        return kViewPathTooLong;
    }
    // The old file stays whole until the new one is complete beside it and
    // renamed over it; only then does the source go. A target that is a
    // symbolic link stays one: the file it names gets the content.
    const std::u16string target = JoinPath(folder, newName);
    const std::optional<std::filesystem::path> file =
        FollowLinks(platform::fs::PathFromWide(target));
    const auto content = platform::fs::ReadFileContent(platform::fs::PathFromWide(source));
    if (!file || !content || !platform::fs::WriteFileAtomically(*file, *content))
    {
        return kViewFailed;
    }
    unlink(Native(source).c_str());
    Put(newPath, target);
    return kViewOk;
}

bool CWinFileSys::GetDriveFreeSpace(std::u16string_view path, UINT64* freeBytes, UINT64* totalBytes)
{
    if (path.empty() || path.front() != u'/')
    {
        return false;
    }
    // The drive of a path that does not exist yet is the one of its nearest folder.
    std::u16string existing(path);
    struct statvfs info
    {
    };
    while (statvfs(Native(existing).c_str(), &info) != 0)
    {
        if (existing.size() <= 1)
        {
            return false;
        }
        existing = ParentOfPath(existing);
        if (existing.empty())
        {
            existing = u"/";
        }
    }
    if (freeBytes != nullptr)
    {
        *freeBytes = static_cast<UINT64>(info.f_bavail) * info.f_frsize;
    }
    if (totalBytes != nullptr)
    {
        *totalBytes = static_cast<UINT64>(info.f_blocks) * info.f_frsize;
    }
    return true;
}
