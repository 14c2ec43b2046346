/*
 * Turns device-side paths into native ones and answers questions about them. Most checks go
 * through NativePath, and a path it cannot map counts as neither file nor folder. A drive letter
 * in the first three characters marks a phone volume and decides both the separator and the case
 * rule.
 */
#include "lib/device/massstorage/DevicePath.h"

#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/device/device_queries.h"
#include "platform/device/identity.h"
#include "platform/device/mount_table.h"
#include "platform/fs/path_text.h"

#include <sys/stat.h>

namespace Bulkvault
{
namespace
{
bool IsSeparator(char16_t c)
{
    return c == u'\\' || c == u'/';
}
} // namespace

std::optional<std::filesystem::path> NativePath(std::u16string_view path)
{
    const auto native = platform::device::ToNativePath(platform::base::Utf16ToUtf8Escaped(path));
    if (!native)
    {
        return std::nullopt;
    }
    return std::filesystem::path(*native);
}

// A drive path is settled by its letter without asking the file system. A PC path that does not
// map is compared exactly.
platform::fs::PathCase NameCaseOf(std::u16string_view folder)
{
    if (platform::device::ParseDriveLetter(platform::base::Utf16ToUtf8(folder.substr(0, 3))))
    {
        return platform::fs::PathCase::Folded;
    }
    const auto native = NativePath(folder);
    return native ? platform::fs::PathCaseOf(*native) : platform::fs::PathCase::Exact;
}

std::u16string JoinPath(std::u16string_view folder, std::u16string_view name)
{
    // A drive letter, or backslashes with no slash, selects the backslash: "E:\Music" and "a.mp3"
    // give "E:\Music\a.mp3". Mixed separators or none select the slash.
    const bool windowsForm =
        platform::device::ParseDriveLetter(platform::base::Utf16ToUtf8(folder.substr(0, 3)))
            .has_value() ||
        (folder.find(u'\\') != std::u16string_view::npos &&
         folder.find(u'/') == std::u16string_view::npos);
    std::u16string out(folder);
    if (out.empty() || !IsSeparator(out.back()))
    {
        out += windowsForm ? u'\\' : u'/';
    }
    return out + std::u16string(name);
}

std::u16string FolderPart(std::u16string_view path)
{
    using platform::fs::Separators;
    return std::u16string(platform::fs::SplitPathText(path, Separators::SlashOrBackslash).folder);
}

std::u16string NamePart(std::u16string_view path)
{
    using platform::fs::Separators;
    return std::u16string(platform::fs::SplitPathText(path, Separators::SlashOrBackslash).name);
}

// A path without a drive letter is first offered to ToDrivePath, so a native path may still be
// traced to its volume. If no letter results, there is no volume to query and the answer is true.
bool VolumeAnswers(std::u16string_view path)
{
    std::string drive = platform::base::Utf16ToUtf8Escaped(path);
    if (!platform::device::ParseDriveLetter(drive.substr(0, 3)))
    {
        drive = platform::device::ToDrivePath(drive);
    }
    const auto letter = platform::device::ParseDriveLetter(drive.substr(0, 3));
    return !letter || platform::device::GetVolumeInformation(*letter).has_value();
}

bool IsFolderPath(std::u16string_view path)
{
    const auto native = NativePath(path);
    struct stat info;
    return native && stat(native->c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Not the negation of IsFolderPath: a missing path fails stat and is false in both. Since stat
// follows links, a link to a folder counts as a folder.
bool IsFilePath(std::u16string_view path)
{
    const auto native = NativePath(path);
    struct stat info;
    return native && stat(native->c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool CopyField(WCHAR* field, std::size_t count, std::u16string_view text)
{
    return platform::base::CopyWhole(field, count, text);
}
} // namespace Bulkvault
