#pragma once

// Resource files: texts and pictures by numeric id, in one file of our own
// format, standing in for the resource-only libraries the suite loads its
// user-interface texts and images from. A file is read whole and checked
// before use; a damaged or truncated file is refused, never half read.
//
// Format (little-endian): "CRSF", version 1, entry count; per entry its
// type, id, offset and size (32 bits each); then the data. Strings are
// UTF-16 without terminator; images are PNG, BMP or ICO bytes.

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

CORVANA_PLATFORM_API_BEGIN

namespace platform::module
{
constexpr DWORD RESOURCE_TYPE_IMAGE = 2;
constexpr DWORD RESOURCE_TYPE_STRING = 6;

// A handle of the loaded file; null when it is missing or damaged.
HANDLE LoadResourceFile(const std::filesystem::path& path);
BOOL FreeResourceFile(HANDLE file);
bool IsResourceFile(HANDLE file);

std::optional<std::span<const BYTE>> FindResourceData(HANDLE file, DWORD type, UINT id);
std::optional<std::u16string> FindResourceString(HANDLE file, UINT id);
// Copies the text (cut to size - 1 characters, terminated); the characters
// copied, 0 when the file has no text of the id.
int LoadStringW(HANDLE file, UINT id, WCHAR* buffer, int size);

struct ResourceEntry
{
    DWORD type = 0;
    UINT id = 0;
    std::vector<BYTE> data;
};
// Writes a resource file (for the build steps that make them).
bool WriteResourceFile(const std::filesystem::path& path,
                       const std::vector<ResourceEntry>& entries);
std::vector<BYTE> StringResourceData(std::u16string_view text);
} // namespace platform::module
CORVANA_PLATFORM_API_END
