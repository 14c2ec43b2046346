/*
 * Decides which callers' entries want a changed file, by its extension, and keeps the list of
 * those entries. Extension lists arrive in fixed fields and are cut to whole items by
 * UsableExtensionList before they are stored or looked up. Entries are identified by type and list
 * text without regard to case, so adding and removing agree on what counts as the same entry.
 */
#include "lib/foldermonitor/FilterList.h"

#include "lib/foldermonitor/DeskwardTypes.h"
#include "platform/base/case.h"
#include "platform/fs/path_text.h"

#include <algorithm>

namespace Deskward
{
namespace
{
bool SameList(const FilterEntry& entry, std::int32_t lType, const std::u16string& extensions)
{
    return entry.lType == lType && platform::base::EqualsNoCase(entry.strExtensions, extensions);
}
} // namespace

bool MatchFilter(std::u16string_view extensions, std::u16string_view path)
{
    const std::u16string_view name =
        platform::fs::SplitPathText(path, platform::fs::Separators::Slash).name;
    const std::u16string_view extension = platform::fs::ExtensionOf(name);
    // An extension of fewer than two characters is refused here, so an empty item, as in
    // ".mp3;;.wma", can never match.
    if (extension.size() < 2)
    {
        return false;
    }
    std::u16string_view rest = extensions;
    while (!rest.empty())
    {
        const std::size_t end = std::min(rest.find(u';'), rest.size());
        if (platform::base::EqualsNoCase(rest.substr(0, end), extension))
        {
            return true;
        }
        // With ".mp3;.wma" the first pass removes five characters, the item and its ';'. At the
        // last item end + 1 exceeds what is left, and the cap keeps remove_prefix in range.
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return false;
}

std::u16string UsableExtensionList(const WCHAR* field, std::size_t fieldChars)
{
    const WCHAR* end = std::find(field, field + fieldChars, u'\0');
    std::u16string list(field, end);
    if (list.size() > DESKWARD_FILTER_USED)
    {
        // An item cut in two would match extensions nobody asked for.
        const std::size_t lastWhole = list.rfind(u';', DESKWARD_FILTER_USED);
        // A ';' exactly at the limit counts, since the items before it fit whole. With no ';' up
        // to there, the single overlong item is dropped and the list becomes empty.
        list.resize(lastWhole == std::u16string::npos ? 0 : lastWhole);
    }
    return list;
}

void CFilterList::AddFilter(std::int32_t lType, const std::u16string& extensions)
{
    if (extensions.empty() ||
        std::any_of(m_listEntries.begin(), m_listEntries.end(),
                    [&](const FilterEntry& entry) { return SameList(entry, lType, extensions); }))
    {
        return;
    }
    m_listEntries.push_back({lType, extensions});
}

void CFilterList::AddFirst(std::int32_t lType, std::u16string extensions)
{
    m_listEntries.push_back({lType, std::move(extensions)});
}

void CFilterList::RemoveFiltersOfType(std::int32_t lType)
{
    std::erase_if(m_listEntries, [&](const FilterEntry& entry) { return entry.lType == lType; });
}

void CFilterList::RemoveFilter(const std::u16string& extensions, std::int32_t lType)
{
    if (extensions.empty())
    {
        return;
    }
    auto it =
        std::find_if(m_listEntries.begin(), m_listEntries.end(),
                     [&](const FilterEntry& entry) { return SameList(entry, lType, extensions); });
    if (it != m_listEntries.end())
    {
        m_listEntries.erase(it);
    }
}
} // namespace Deskward
