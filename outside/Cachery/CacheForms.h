#pragma once

// The stored forms of a cache entry's paths, times and properties.

#include "outside/Cachery/Cachery.h"

#include <string>
#include <string_view>

// The columns every entry query reads, in the order ReadEntry takes them.
#define CACHERY_COLUMNS                                                                            \
    "id, path, name, display, flags, folder, value, created, modified, size, ints, texts"

namespace Cachery
{
constexpr char16_t kPathSeparator = u'/';

// A folder path as stored: with one trailing separator.
std::u16string FolderKey(std::u16string_view path);
// The folder key of the folder that holds the entry ("" for the top), and
// the entry's name: parts of the path, in UTF-16 or in UTF-8 (where the
// separator is the same single unit).
template <typename Ch>
std::basic_string_view<Ch> PathBody(std::basic_string_view<Ch> path)
{
    if (!path.empty() && path.back() == static_cast<Ch>(kPathSeparator))
    {
        path.remove_suffix(1);
    }
    return path;
}
template <typename Ch>
std::basic_string_view<Ch> ParentPart(std::basic_string_view<Ch> path)
{
    const std::basic_string_view<Ch> body = PathBody(path);
    const std::size_t cut = body.rfind(static_cast<Ch>(kPathSeparator));
    return cut == body.npos ? std::basic_string_view<Ch>() : body.substr(0, cut + 1);
}
template <typename Ch>
std::basic_string_view<Ch> NamePart(std::basic_string_view<Ch> path)
{
    const std::basic_string_view<Ch> body = PathBody(path);
    const std::size_t cut = body.rfind(static_cast<Ch>(kPathSeparator));
    return cut == body.npos ? body : body.substr(cut + 1);
}
inline std::u16string ParentOf(std::u16string_view path)
{
    return std::u16string(ParentPart(path));
}
inline std::u16string NameOf(std::u16string_view path)
{
    return std::u16string(NamePart(path));
}
// The first path after every path that begins with the folder key: in
// UTF-8 order (the file's encoding) only the folder's own entries lie
// between the key and this bound.
std::u16string RangeEnd(std::u16string_view folderKey);

// A fixed text field up to its ending 0 (or its whole capacity).
std::u16string_view FixedView(const WCHAR (&field)[kCacheItemTextLength]);

INT64 JoinHalves(DWORD high, DWORD low);
std::string IntegersOf(const CacheItemRecord& record);
std::string TextsOf(const CacheItemRecord& record);
} // namespace Cachery
