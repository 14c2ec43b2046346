#include "app/shell/main/PageStore.h"

#include "app/settings/DataProvider.h"
#include "platform/base/text.h"

#include <algorithm>
#include <cstdio>

PageData CollectPage(const CBaseDataProvider& provider)
{
    PageData data;
    data.loaded = true;
    for (const auto& entry : provider.AlbumEntries())
    {
        if (entry->pcId != 0)
        {
            data.pcRows.push_back({entry->strName, entry->pcId, entry->bSelected, entry->bOnPhone});
        }
        if (entry->phoneId != 0)
        {
            data.phoneRows.push_back(entry->strName);
        }
    }
    // The phone's own albums that the PC lacks.
    for (const auto& entry : provider.CollectionEntries())
    {
        if (entry->phoneId != 0 && std::find(data.phoneRows.begin(), data.phoneRows.end(),
                                             entry->strName) == data.phoneRows.end())
        {
            data.phoneRows.push_back(entry->strName);
        }
    }
    return data;
}

int StorageSharePercent(std::int64_t used, std::int64_t total)
{
    if (total <= 0 || used <= 0)
    {
        return 0;
    }
    return used >= total ? 100 : static_cast<int>(used * 100 / total);
}

std::u16string StorageText(std::int64_t freeBytes, std::int64_t totalBytes)
{
    const double gb = 1024.0 * 1024.0 * 1024.0;
    char text[96];
    std::snprintf(text, sizeof text, "%.1f GB free of %.1f GB", static_cast<double>(freeBytes) / gb,
                  static_cast<double>(totalBytes) / gb);
    return platform::base::Utf8ToUtf16(text);
}

void CPageStore::Fill()
{
    for (INT32 page = 0; page < kMediaPageCount; ++page)
    {
        CBaseDataProvider* provider = GetDataProviderOfPage(page);
        Set(page, provider != nullptr ? CollectPage(*provider) : PageData{});
    }
}

void CPageStore::Set(INT32 page, PageData data)
{
    if (page < 0 || page >= kMediaPageCount)
    {
        return;
    }
    std::lock_guard guard(m_lock);
    m_pages[static_cast<std::size_t>(page)] = std::move(data);
}

PageData CPageStore::Get(INT32 page)
{
    if (page < 0 || page >= kMediaPageCount)
    {
        return {};
    }
    std::lock_guard guard(m_lock);
    return m_pages[static_cast<std::size_t>(page)];
}

void CPageStore::Clear()
{
    std::lock_guard guard(m_lock);
    m_pages = {};
}
