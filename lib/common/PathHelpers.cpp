/*
 * Implements the path and file helpers on top of std::filesystem and the platform layer. Functions
 * that take zero-terminated text reject null and empty paths first, then convert with PathOf;
 * direct std::filesystem queries receive an error_code, so a failure becomes FALSE or 0 instead of
 * an exception. Results for caller buffers go through Put, which may cut the text, or PutWhole,
 * which refuses what does not fit.
 */
#include "lib/common/PathHelpers.h"

#include "lib/common/TextHelpers.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/fs/drive_type.h"
#include "platform/fs/folder_tree.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/path_text.h"
#include "platform/fs/paths.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

namespace stdfs = std::filesystem;

namespace
{
constexpr WCHAR kSeparator = u'/';

bool IsEmpty(const WCHAR* path)
{
    return path == nullptr || path[0] == 0;
}

// The path cut to what a 260-character buffer holds.
std::u16string_view Bounded(const WCHAR* path)
{
    return std::u16string_view(path, std::min(platform::base::WideLength(path), MAX_PATH - 1));
}

void Put(WCHAR* buffer, std::u16string_view text)
{
    if (buffer != nullptr)
    {
        platform::base::CopyToBuffer(buffer, MAX_PATH, text);
    }
}

// Copies a whole path or nothing: a cut folder name would point elsewhere.
BOOL PutWhole(WCHAR* buffer, std::u16string_view text)
{
    // The buffer must not be null here, so callers check it first. It is emptied before the length
    // test, so a refusal leaves an empty string; 259 characters still fit with the terminator.
    buffer[0] = 0;
    if (text.empty() || text.size() >= MAX_PATH)
    {
        return FALSE;
    }
    platform::base::CopyToBuffer(buffer, MAX_PATH, text);
    return TRUE;
}

stdfs::path PathOf(const WCHAR* path)
{
    return platform::fs::PathFromWide(path);
}
} // namespace

BOOL SplitPath(const WCHAR* path, WCHAR* fileName, WCHAR* folder, WCHAR* extension)
{
    // Clearing comes first so that a rejected path leaves empty outputs. For the same reason the
    // path must not lie in one of the output buffers.
    for (WCHAR* out : {fileName, folder, extension})
    {
        Put(out, u"");
    }
    if (IsEmpty(path))
    {
        return FALSE;
    }
    const std::u16string_view work = Bounded(path);
    const platform::fs::PathText parts =
        platform::fs::SplitPathText(work, platform::fs::Separators::Slash);
    Put(folder, parts.folder);
    // "/Music/" has no name after its last separator, so the file name output becomes the whole
    // "/Music/", while the extension is taken from the empty name and stays empty.
    Put(fileName, parts.name.empty() ? work : parts.name);
    Put(extension, platform::fs::ExtensionOf(parts.name));
    return TRUE;
}

BOOL GetModuleFolder(WCHAR* folder)
{
    if (folder == nullptr)
    {
        return FALSE;
    }
    std::u16string text = platform::fs::WideFromPath(platform::fs::ProgramFolder());
    if (!text.empty() && text.back() != kSeparator)
    {
        text += kSeparator;
    }
    return PutWhole(folder, text);
}

BOOL IsFileExist(const WCHAR* path)
{
    // Symbolic links are followed, so a link counts as what it points to and a dangling one gives
    // FALSE.
    std::error_code ec;
    return !IsEmpty(path) && stdfs::exists(PathOf(path), ec) &&
           !stdfs::is_directory(PathOf(path), ec);
}

BOOL IsFolderExist(const WCHAR* path)
{
    std::error_code ec;
    return !IsEmpty(path) && stdfs::is_directory(PathOf(path), ec);
}

BOOL CreateFolderTree(const WCHAR* path)
{
    if (IsEmpty(path) || IsFolderExist(path))
    {
        return FALSE;
    }
    // The parents first; then the answer is this call's own creation, so a
    // path with a trailing separator (made by the parent step) gives FALSE.
    WCHAR parent[MAX_PATH];
    // For "/a/b/c" this gives "/a/b", which is created with its own parents before "c" is made.
    SplitPath(path, nullptr, parent, nullptr);
    if (parent[0] != 0)
    {
        platform::fs::EnsureFolderTree(PathOf(parent));
    }
    return platform::fs::CreateFolder(PathOf(path)) ? TRUE : FALSE;
}

BOOL IsFixedDrive(const WCHAR* path)
{
    if (IsEmpty(path))
    {
        return FALSE;
    }
    std::error_code ec;
    stdfs::path existing = stdfs::absolute(PathOf(path), ec);
    // Climbs to the nearest existing folder: with only "/a" present, "/a/b/c" goes to "/a/b" and
    // then "/a". The test for a relative part stops the climb at the root.
    while (!ec && !stdfs::exists(existing, ec) && existing.has_relative_path())
    {
        existing = existing.parent_path();
        // A probe that failed, for instance for lack of access, must not end the climb through the
        // loop condition.
        ec.clear();
    }
    return platform::fs::GetDriveType(existing) == platform::fs::DRIVE_FIXED ? TRUE : FALSE;
}

BOOL DeleteFolderTree(const WCHAR* path)
{
    if (IsEmpty(path))
    {
        return FALSE;
    }
    platform::fs::DeleteFolderTree(PathOf(path));
    return TRUE;
}

BOOL DeletePathItem(const WCHAR* path)
{
    if (IsEmpty(path))
    {
        return FALSE;
    }
    const stdfs::path item = PathOf(path);
    std::error_code ec;
    const stdfs::file_status status = stdfs::symlink_status(item, ec);
    if (ec)
    {
        return FALSE;
    }
    // Changing permissions follows a link and would alter its target, so a link is left as it is
    // and only the link itself is removed below.
    if (status.type() != stdfs::file_type::symlink)
    {
        const stdfs::perms writable = status.type() == stdfs::file_type::directory
                                          ? stdfs::perms::owner_all
                                          : stdfs::perms::owner_read | stdfs::perms::owner_write;
        // Adds to the present permissions, so the rights of group and others stay as they are.
        stdfs::permissions(item, writable, stdfs::perm_options::add, ec);
        if (ec)
        {
            return FALSE;
        }
    }
    return stdfs::remove(item, ec) ? TRUE : FALSE;
}

UINT64 GetFileSize64(const WCHAR* path)
{
    if (IsEmpty(path))
    {
        return 0;
    }
    std::error_code ec;
    const std::uintmax_t size = stdfs::file_size(PathOf(path), ec);
    // On an error file_size returns the largest value, not 0, hence the explicit test. An empty
    // file gives 0 as well, so the caller cannot tell the two apart.
    return ec ? 0 : size;
}

BOOL GetSpecialFolder(int csidl, WCHAR* path)
{
    if (path == nullptr)
    {
        return FALSE;
    }
    path[0] = 0;
    const auto folder = platform::fs::GetFolderByCsidl(csidl | platform::fs::CSIDL_FLAG_CREATE);
    return folder ? PutWhole(path, platform::fs::WideFromPath(*folder)) : FALSE;
}

std::u16string_view ParentOfPath(std::u16string_view path)
{
    return platform::fs::SplitPathText(path, platform::fs::Separators::Slash).folder;
}

std::u16string_view NameOfPath(std::u16string_view path)
{
    return platform::fs::SplitPathText(path, platform::fs::Separators::Slash).name;
}

std::u16string JoinPath(std::u16string_view folder, std::u16string_view name)
{
    std::u16string joined;
    joined.reserve(folder.size() + 1 + name.size());
    joined = folder;
    // An empty folder also gets the separator, so joining "" and "a" gives "/a", a path from the
    // root.
    if (joined.empty() || joined.back() != kSeparator)
    {
        joined += kSeparator;
    }
    joined += name;
    return joined;
}

bool IsPathAtOrBelow(std::u16string_view path, std::u16string_view folder)
{
    // Every text begins with an empty one, so an empty folder would otherwise cover all paths.
    if (folder.empty() || !StartsWithNoCase(path, folder))
    {
        return false;
    }
    // The length test comes first because it guards the index. For "/Music2/a.mp3" and "/Music"
    // the character at index 6 is "2", so the answer is false.
    return path.size() == folder.size() || folder.back() == kSeparator ||
           path[folder.size()] == kSeparator;
}
