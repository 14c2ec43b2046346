#pragma once

// Paths split as wide text, in one place for every layer. The suite's own
// paths on this system separate with '/'; the Windows-form paths that
// devices and stored records carry ("E:\Music\a.mp3") separate with '\'
// as well. Nothing here touches the file system.

#include "platform/base/export.h"

#include <cstddef>
#include <string_view>

CORVANA_PLATFORM_API_BEGIN
namespace platform::fs
{
enum class Separators
{
    Slash,            // '/' only
    SlashOrBackslash, // '/' and '\'
};

// Splits at the last separator: the folder before it (empty when there is
// none) and the name after it (the whole path when there is none).
struct PathText
{
    std::u16string_view folder;
    std::u16string_view name;
};
PathText SplitPathText(std::u16string_view path, Separators separators);

// A name's extension from its last '.', the dot included; empty when the
// name has no dot.
std::u16string_view ExtensionOf(std::u16string_view name);
} // namespace platform::fs
CORVANA_PLATFORM_API_END
