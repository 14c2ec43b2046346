#pragma once

// Who wants a root's changes, and for which files: one entry per caller
// kind and extension list, in the order they were added.

#include "platform/base/wintypes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Deskward
{
struct FilterEntry
{
    std::int32_t lType = 0;       // the caller's kind, copied into each record made for it
    std::u16string strExtensions; // ".mp3;.wma"
};

// Whether the path's file name has one of the list's extensions: a whole
// item, compared without regard to case, so ".mp" is not ".mp3" and a dot in
// a folder's name is no extension. An empty list matches nothing.
bool MatchFilter(std::u16string_view extensions, std::u16string_view path);

// An extension list as a caller's fixed field holds it: up to its
// terminator, and only the items that lie whole within the first 511
// characters.
std::u16string UsableExtensionList(const WCHAR* field, std::size_t fieldChars);

class CFilterList
{
public:
    // A null or empty list, or one already there for the type, adds nothing.
    void AddFilter(std::int32_t lType, const std::u16string& extensions);
    // Appends whatever the list is (a root's first entry).
    void AddFirst(std::int32_t lType, std::u16string extensions);
    void RemoveFiltersOfType(std::int32_t lType);
    // The first entry of the type with that list; an empty list removes nothing.
    void RemoveFilter(const std::u16string& extensions, std::int32_t lType);

    bool IsEmpty() const { return m_listEntries.empty(); }
    const std::vector<FilterEntry>& Entries() const { return m_listEntries; }

private:
    std::vector<FilterEntry> m_listEntries;
};
} // namespace Deskward
