/*
 * Turns the data providers' entries into the rows, counts and sync times that the main window's
 * pages show, and carries ticks and rescans back the other way. CPageStore::FillPage gathers one
 * page into a local PageData and hands it to Set, which swaps it in under the lock, while readers
 * take copies through Get. The free functions work on the providers and media managers directly
 * and never touch the store, so a toggle or a refresh shows in it only after the page is filled
 * again. A refresh follows a fixed order: scan the folders, update the manager, rebuild its tree,
 * then refresh the provider that reads it.
 */
#include "app/shell/main/PageStore.h"

#include "app/settings/DataProvider.h"
#include "app/settings/ExternLibrary.h"
#include "app/settings/SyncMgtLogger.h"
#include "app/shell/main/ContactsPage.h"
#include "app/shell/main/PodcastPage.h"
#include "app/sync/contacts/ContactDataProvider.h"
#include "app/ui/support/ResModule.h"
#include "platform/base/case.h"
#include "platform/base/text.h"
#include "platform/base/time_text.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace
{
constexpr UINT kNeverSyncedText = 259;
constexpr UINT kTodayText = 261;
constexpr UINT kYesterdayText = 258;
constexpr UINT kUnnamedPodcastText = 335;
// The never-synced text's own bound, as its row cell takes it.
constexpr std::size_t kNeverSyncedChars = 64;

std::u16string PageText(CResModule* resources, UINT id)
{
    // Without resources, or when the text can't be loaded, the result is an empty string, so
    // callers need no check of their own.
    return resources ? LoadWholeString(resources, id).value_or(u"") : std::u16string();
}
} // namespace

std::u16string ShownRowName(const std::u16string& name)
{
    static const struct
    {
        std::u16string_view own;
        std::u16string_view shown;
    } kFolders[] = {{u"My Music", u"Music folder"},
                    {u"My Photos", u"Pictures folder"},
                    {u"My Videos", u"Videos folder"},
                    {u"My Podcast", u"Podcasts folder"}};
    for (const auto& folder : kFolders)
    {
        // The name must end right after the library's own name or go on with "(", so "My Music(3)"
        // becomes "Music folder(3)" while "My Musicals" stays as it is. A name shorter than the
        // folder's is safe here, as compare cuts its range to the string's end.
        if (name.compare(0, folder.own.size(), folder.own) == 0 &&
            (name.size() == folder.own.size() || name[folder.own.size()] == u'('))
        {
            return std::u16string(folder.shown) + name.substr(folder.own.size());
        }
    }
    return name;
}

// An entry known on both sides gives a row in each list, and one with neither id gives none. The
// rows keep pcId, by which TogglePageRow finds the entry again.
PageData CollectPage(const CBaseDataProvider& provider, bool listRoot)
{
    PageData data;
    data.loaded = true;
    data.build = provider.Build();
    for (const auto& entry : provider.AlbumEntries())
    {
        // A root an earlier choice ticked stays in the list, so the person
        // sees what is chosen and can untick it.
        if (entry->pcId != 0 && (listRoot || !entry->bRoot || entry->bSelected))
        {
            data.pcRows.push_back(
                {ShownRowName(entry->strName), entry->pcId, entry->bSelected, entry->bOnPhone});
        }
        if (entry->phoneId != 0)
        {
            data.phoneRows.push_back(ShownRowName(entry->strName));
        }
    }
    // The phone's own albums that the PC lacks.
    for (const auto& entry : provider.CollectionEntries())
    {
        // Compared by the shown name, since phoneRows already holds shown names; the raw "My
        // Music" would not match its own row "Music folder".
        const std::u16string shown = ShownRowName(entry->strName);
        if (entry->phoneId != 0 &&
            std::find(data.phoneRows.begin(), data.phoneRows.end(), shown) == data.phoneRows.end())
        {
            data.phoneRows.push_back(shown);
        }
    }
    return data;
}

PageSyncState GetPageSyncState(INT32 page)
{
    // Stays not included and never synced unless a provider answers, so a missing provider and a
    // failed read give the same result.
    PageSyncState state;
    if (page == enumMediaPage_Contacts)
    {
        ContactProviderState stored;
        if (const CContactDataProvider* contacts = GetContactsProvider();
            contacts != nullptr && contacts->GetState(&stored))
        {
            state.included = stored.bIncluded;
            state.lastSync = stored.dtLastSyncTime;
        }
        return state;
    }
    SyncOptionsView view{};
    if (const CBaseDataProvider* provider = GetDataProviderOfPage(page);
        provider != nullptr && provider->GetSyncOptions(&view))
    {
        state.included = view.bSyncThisKind != 0;
        state.lastSync = view.dtLastSync;
    }
    return state;
}

std::u16string FormatLastSyncTime(CResModule* resources, DATE lastSync, const SYSTEMTIME& now)
{
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    // A time that is no date counts as no sync, not as a date of its own.
    if (!(lastSync > 0) || !platform::base::VariantTimeToSystemTime(lastSync, &utc) ||
        !platform::base::SystemTimeToTzSpecificLocalTime(utc, &local))
    {
        return PageText(resources, kNeverSyncedText).substr(0, kNeverSyncedChars);
    }
    // The date and the time as the user's locale writes them.
    if (local.wYear == now.wYear && local.wMonth == now.wMonth)
    {
        if (local.wDay == now.wDay)
        {
            return PageText(resources, kTodayText) + u" " + platform::base::FormatShortTime(local);
        }
        // Only days of the same month are compared: on the 15th, the 14th reads as yesterday, but
        // on 1 March a sync of 28 February is shown as a date. So is a day later than now.
        if (now.wDay == local.wDay + 1)
        {
            return PageText(resources, kYesterdayText);
        }
    }
    return platform::base::FormatShortDate(local);
}

std::int64_t ItemCountOfPage(CComMediaMgt* manager, INT32 page, bool iTunesLinked)
{
    // Music and videos count their group 1 (the library's), photos group 0.
    const std::size_t group = page == enumMediaPage_Photo ? 0 : 1;
    if (manager == nullptr || group >= manager->GetSections().size())
    {
        return 0;
    }
    const MediaSection& section = *manager->GetSections()[group];
    if (page == enumMediaPage_Video)
    {
        return static_cast<std::int64_t>(section.m_items.size());
    }
    // The group number serves a second time here, as the index of the playlist within the section:
    // for music it is 1, the second item. The cast to a group item holds only because files are
    // ruled out first.
    if (page == enumMediaPage_Music && iTunesLinked)
    {
        const auto& playlists = section.m_items;
        return group < playlists.size() && !playlists[group]->m_bIsFile
                   ? static_cast<const CMediaGroupItem*>(playlists[group].get())->m_lFileCount
                   : 0;
    }
    // A song in several of the library's lists (its folder, the player's
    // "Music" list, a playlist) is one song. Each path is kept once, moved
    // in as it is read.
    std::unordered_set<std::u16string> songs;
    // Files without a path can't be told apart, and in the set they would all fold into one, so
    // each is counted by itself. Two lists holding a, b and b, plus one file without a path, give
    // 2 + 1 = 3.
    std::int64_t unnamed = 0;
    const auto add = [&](std::u16string path)
    {
        if (path.empty())
        {
            ++unnamed;
        }
        else
        {
            songs.insert(std::move(path));
        }
    };
    for (const auto& item : section.m_items)
    {
        if (item->m_bIsFile)
        {
            add(item->m_strPath);
            continue;
        }
        // A negative count is raised to 0 before the cast, as it would otherwise turn into a huge
        // unsigned size to reserve.
        songs.reserve(songs.size() +
                      static_cast<std::size_t>(std::max(manager->GetNum(item->m_id, 0), 0)));
        manager->ForEachGroupFile(item->m_id,
                                  [&](ItemID, std::u16string&& path) { add(std::move(path)); });
    }
    return static_cast<std::int64_t>(songs.size()) + unnamed;
}

namespace
{
// A media manager's tree built again from its session as it is.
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
} // namespace

bool RescanMediaManager(CComMediaMgt* manager)
{
    if (manager == nullptr || manager->GetSession() == nullptr)
    {
        return false;
    }
    // The scan below starts only once the cache scan already under way has been waited for.
    manager->WaitForCacheScan();
    // Bounded: a library that always reports more folders cannot hold the page.
    constexpr int kMostFolders = 1 << 20;
    if (manager->ScanNextFolderInCache(1))
    {
        // The condition does the work, one folder a call, until a call returns false or the bound
        // of 1,048,576 calls is reached. Only the first call, above, passes 1.
        for (int i = 0; i < kMostFolders && manager->ScanNextFolderInCache(0); ++i)
        {
        }
    }
    // Forced: a loaded tree takes what the scan wrote to the file cache only
    // when it is read from the cache again.
    manager->Update(manager->GetRootID(), 1);
    RebuildMediaTree(*manager);
    return true;
}

namespace
{
CComMediaMgt* PCManagerOfPage(INT32 page)
{
    // The contacts page (4) and numbers out of range give null, which the callers take as a page
    // that has no manager.
    return page >= 0 && page < kMediaPageCount ? GetMediaMgt(enumMediaSide_PC, page) : nullptr;
}

bool RefreshProviderOfPage(INT32 page)
{
    SyncMgtDebug(u"CBaseDataProvider::Refresh");
    CBaseDataProvider* provider = GetDataProviderOfPage(page);
    return provider != nullptr && provider->Refresh();
}
} // namespace

bool RefreshMediaPage(INT32 page)
{
    if (!RescanMediaManager(PCManagerOfPage(page)))
    {
        SyncMgtError(u"Page %d is not refreshed: its media library did not load",
                     static_cast<long long>(page));
        return false;
    }
    // Last, because the provider has to read the tree that the rescan has just rebuilt.
    return RefreshProviderOfPage(page);
}

void RereadChosenFolders()
{
    for (const INT32 page : {enumMediaPage_Music, enumMediaPage_Photo, enumMediaPage_Video})
    {
        const CBaseDataProvider* provider = GetDataProviderOfPage(page);
        // A page that takes no part in the sync, or doesn't sync to the phone, is spared the slow
        // rescan.
        if (provider == nullptr || !provider->SyncThisKind() || !provider->SyncToPhone())
        {
            continue;
        }
        // Of the music page's rows only the music folder's own are folders:
        // the media players' playlists are read at every build.
        const bool chosen =
            provider->AllAlbums() ||
            std::any_of(provider->AlbumEntries().begin(), provider->AlbumEntries().end(),
                        [&](const auto& entry) {
                            return entry->bSelected &&
                                   (page != enumMediaPage_Music || entry->lSourceKind == 2);
                        });
        // A page that fails is logged and the loop goes on, so the others are still read again.
        if (chosen && !RefreshMediaPage(page))
        {
            SyncMgtError(u"The chosen folders of page %d are not read again", page);
        }
    }
}

// The lighter sibling of RefreshMediaPage: it neither waits for nor starts a folder scan, so files
// changed on disk since the last scan are not picked up.
bool RebuildMediaPage(INT32 page)
{
    CComMediaMgt* manager = PCManagerOfPage(page);
    if (manager == nullptr || manager->GetSession() == nullptr)
    {
        return false;
    }
    RebuildMediaTree(*manager);
    return RefreshProviderOfPage(page);
}

// The new tick is the opposite of what the row showed, not of what the provider holds now, so
// passing the same row twice sets the same value twice.
bool TogglePageRow(INT32 page, const PageRow& row)
{
    if (page == enumMediaPage_Contacts)
    {
        CContactDataProvider* contacts = GetContactsProvider();
        if (contacts == nullptr)
        {
            return false;
        }
        // The row at level 0 stands for the contacts as a whole; rows below it are groups, matched
        // by name without regard to case, and groups of the same name are ticked together.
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
    // Goes on after a match, so that every entry with this id gets the same tick.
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

CPageStore::CPageStore(CResModule* resources)
    : m_strUnnamedPodcast(PageText(resources, kUnnamedPodcastText))
{
}

// Each page is stored on its own, so a reader may meet some pages new and others still old while
// this runs.
void CPageStore::Fill()
{
    for (INT32 page = 0; page < kPageCount; ++page)
    {
        FillPage(page);
    }
}

void CPageStore::FillPage(INT32 page)
{
    // Collected without holding the lock, so a slow provider doesn't keep Get waiting.
    PageData data;
    if (page == enumMediaPage_Contacts)
    {
        if (CContactDataProvider* contacts = GetContactsProvider())
        {
            data = CollectContactsPage(contacts, CollectMailClients());
        }
    }
    else if (CBaseDataProvider* provider = GetDataProviderOfPage(page))
    {
        data = page == enumMediaPage_Podcast
                   ? CollectPodcastPage(GetMediaMgt(enumMediaSide_PC, enumMediaKind_Podcast),
                                        GetMediaMgt(enumMediaSide_Device, enumMediaKind_Podcast),
                                        *provider, m_strUnnamedPodcast)
                   : CollectPage(*provider, page == enumMediaPage_Music);
    }
    if (data.loaded)
    {
        data.sync = GetPageSyncState(page);
    }
    // Only music, photos and videos carry a count; for the other pages items, topGroups and
    // libraryPending keep their defaults.
    if (CComMediaMgt* manager = GetMediaMgt(enumMediaSide_PC, page);
        data.loaded && page < enumMediaPage_Podcast && manager != nullptr)
    {
        const bool iTunesLinked = page == enumMediaPage_Music && GetMusicLinkLibrary() == 0 &&
                                  IsITunesPluginUsable(manager);
        data.items = ItemCountOfPage(manager, page, iTunesLinked);
        data.topGroups = manager->GetSections().size();
        data.libraryPending = manager->IsLinkedLibraryPending();
    }
    // Stored even when nothing was loaded, so a page whose provider has gone loses its old rows
    // instead of showing them further.
    Set(page, std::move(data));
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
    // The copy is made before the guard lets go, so the caller's data is its own and later fills
    // don't change it.
    return m_pages[static_cast<std::size_t>(page)];
}

void CPageStore::Clear()
{
    std::lock_guard guard(m_lock);
    // Every page goes back to its defaults, with loaded false, as before the first fill.
    m_pages = {};
}
