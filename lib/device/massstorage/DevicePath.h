#pragma once

// Paths as the mass-storage library receives them: drive paths of a phone's
// volume ("E:\Music\a.mp3", mapped to the volume's mount point by the device
// platform) or the PC's own Linux paths. Paths built here keep the
// separator of the folder they extend.

#include "platform/base/wintypes.h"
#include "platform/fs/path_case.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Bulkvault
{
// Names convert without loss (platform::base::Utf16ToUtf8Escaped), so any
// name a scan reports leads to the same file.
std::optional<std::filesystem::path> NativePath(std::u16string_view path);
std::u16string JoinPath(std::u16string_view folder, std::u16string_view name);
// How names compare below the folder: folded on a phone's volume (a drive
// path: FAT or exFAT), as the file system that holds it decides for a PC path.
platform::fs::PathCase NameCaseOf(std::u16string_view folder);
// The folder part (without its last separator) and the name part.
std::u16string FolderPart(std::u16string_view path);
std::u16string NamePart(std::u16string_view path);
bool IsFolderPath(std::u16string_view path);
bool IsFilePath(std::u16string_view path); // anything but a folder
// Whether the volume that holds a device-side path answers: a drive path's
// volume must be mounted and readable; a PC path always answers.
bool VolumeAnswers(std::u16string_view path);
// Copies the whole text into a fixed wide field and terminates it; a text
// that does not fit leaves the field empty and gives false, so a record
// never names a cut path.
bool CopyField(WCHAR* field, std::size_t count, std::u16string_view text);
template <std::size_t N>
bool CopyField(WCHAR (&field)[N], std::u16string_view text)
{
    return CopyField(field, N, text);
}
} // namespace Bulkvault
