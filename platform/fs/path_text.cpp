/*
 * Cuts paths and names into views of the caller's text, copying nothing, so the results last only
 * as long as that text.
 */
#include "platform/fs/path_text.h"

namespace platform::fs
{
PathText SplitPathText(std::u16string_view path, Separators separators)
{
    const std::size_t cut =
        path.find_last_of(separators == Separators::Slash ? std::u16string_view(u"/") : u"/\\");
    if (cut == std::u16string_view::npos)
    {
        return {{}, path};
    }
    return {path.substr(0, cut), path.substr(cut + 1)};
}

std::u16string_view ExtensionOf(std::u16string_view name)
{
    // ".mp3" comes back whole, and "a." gives ".".
    const std::size_t dot = name.rfind(u'.');
    return dot == std::u16string_view::npos ? std::u16string_view() : name.substr(dot);
}
} // namespace platform::fs
