#include "app/shell/main/PageStore.h"

#include "app/settings/DataProvider.h"
#include "app/settings/SyncMgtLogger.h"
#include "app/shell/main/ContactsPage.h"
#include "app/shell/main/PodcastPage.h"
#include "app/sync/contacts/ContactDataProvider.h"
#include "platform/base/case.h"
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

void RebuildMediaTree(CComMediaMgt& manager)
{
    if (manager.GetMediaKind() == enumMediaKind_Podcast)
    {
        manager.ResetSections();
        manager.BuildPodcastTree();
        return;
    }
    manager.BuildGroupTree();
    if (manager.GetMediaKind() == enumMediaKind_Video)
    {
        manager.BuildFileItems();
    }
}

bool RefreshMediaPage(INT32 page)
{
    CComMediaMgt* manager =
        page >= 0 && page < kMediaPageCount ? GetMediaMgt(enumMediaSide_PC, page) : nullptr;
    if (manager == nullptr || manager->GetSession() == nullptr)
    {
        SyncMgtError(u"Page %d is not refreshed: its media library did not load",
                     static_cast<long long>(page));
        return false;
    }
    manager->WaitForCacheScan();
    // Bounded: a library that always reports more folders cannot hold the page.
    constexpr int kMostFolders = 1 << 20;
    if (manager->ScanNextFolderInCache(1))
    {
        for (int i = 0; i < kMostFolders && manager->ScanNextFolderInCache(0); ++i)
        {
        }
    }
    manager->Update(manager->GetRootID(), 0);
    RebuildMediaTree(*manager);
    CBaseDataProvider* provider = GetDataProviderOfPage(page);
    return provider != nullptr && provider->Refresh();
}

bool TogglePageRow(INT32 page, const PageRow& row)
{
    if (page == enumMediaPage_Contacts)
    {
        CContactDataProvider* contacts = GetContactsProvider();
        if (contacts == nullptr)
        {
            return false;
        }
        if (row.level == 0)
        {
            contacts->m_bIncluded = !row.selected;
            return true;
        }
        bool found = false;
        for (auto& group : contacts->m_groups)
        {
            if (platform::base::EqualsNoCase(group->name, row.name))
            {
                group->bTicked = !row.selected;
                found = true;
            }
        }
        return found;
    }
    CBaseDataProvider* provider = GetDataProviderOfPage(page);
    if (provider == nullptr || row.pcId == 0)
    {
        return false;
    }
    bool found = false;
    for (auto& entry : provider->AlbumEntries())
    {
        if (entry->pcId == row.pcId)
        {
            entry->bSelected = !row.selected;
            found = true;
        }
    }
    return found;
}

void CPageStore::Fill()
{
    for (INT32 page = 0; page < kPageCount; ++page)
    {
        FillPage(page);
    }
}

void CPageStore::FillPage(INT32 page)
{
    if (page == enumMediaPage_Contacts)
    {
        CContactDataProvider* contacts = GetContactsProvider();
        Set(page,
            contacts != nullptr ? CollectContactsPage(contacts, CollectMailClients()) : PageData{});
        return;
    }
    CBaseDataProvider* provider = GetDataProviderOfPage(page);
    if (provider == nullptr)
    {
        Set(page, PageData{});
    }
    else if (page == enumMediaPage_Podcast)
    {
        Set(page, CollectPodcastPage(GetMediaMgt(enumMediaSide_PC, enumMediaKind_Podcast),
                                     GetMediaMgt(enumMediaSide_Device, enumMediaKind_Podcast),
                                     *provider));
    }
    else
    {
        Set(page, CollectPage(*provider));
    }
}

void CPageStore::Set(INT32 page, PageData data)
{
    if (page < 0 || page >= kPageCount)
    {
        return;
    }
    std::lock_guard guard(m_lock);
    m_pages[static_cast<std::size_t>(page)] = std::move(data);
}

PageData CPageStore::Get(INT32 page)
{
    if (page < 0 || page >= kPageCount)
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
