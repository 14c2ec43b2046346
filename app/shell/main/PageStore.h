#pragma once

// What the main window's pages show, taken from the data providers on the
// load-data thread and handed to the UI thread whole: per page the PC's
// albums, podcasts or address-book groups (ticked or not) and the phone's,
// whether the page takes part in the sync and when it was last synced. A
// page whose provider could not be had is kept empty and marked so, never
// read.

#include "platform/base/time.h"
#include "platform/base/wintypes.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CBaseDataProvider;
class CComMediaMgt;
class CResModule;

enum enumMediaPage : INT32
{
    enumMediaPage_Music = 0,
    enumMediaPage_Photo = 1,
    enumMediaPage_Video = 2,
    enumMediaPage_Podcast = 3,
    enumMediaPage_Contacts = 4,
};
// The media pages (music to podcasts), then the contacts page.
constexpr INT32 kMediaPageCount = 4;
constexpr INT32 kPageCount = 5;

struct PageRow
{
    std::u16string name;
    std::uint64_t pcId = 0;
    bool selected = false;
    bool onPhone = false;
    // 1 for a row under the one before it (an episode, a group).
    int level = 0;
};

// A podcast of the PC and its episodes (newest first), as the podcast
// page's tree shows them; marked: among the newest N the page takes.
struct PodcastEpisode
{
    std::uint64_t id = 0;
    std::u16string title;
    bool checked = false;
    bool marked = false;
};

struct PodcastGroup
{
    std::u16string name;
    bool checked = false;
    std::vector<PodcastEpisode> episodes;
};

// Whether a page takes part in the next sync and when its kind was last
// synced (UTC, an OLE date; 0 for never), as its provider keeps them.
struct PageSyncState
{
    bool included = false;
    DATE lastSync = 0.0;
};

struct PageData
{
    bool loaded = false;
    // The provider's build the rows' ids belong to (CBaseDataProvider::Build).
    std::uint64_t build = 0;
    std::vector<PageRow> pcRows;
    std::vector<std::u16string> phoneRows;
    PageSyncState sync;
    // What the page's count label tells: songs, photos or videos on the PC.
    std::int64_t items = 0;
    // The top groups of the page's PC media manager.
    std::size_t topGroups = 0;
    // The PC library's linked media player is still being read: its lists
    // and the count come once it is.
    bool libraryPending = false;
    // The podcast page's tree, ticked as its provider has the episodes.
    std::vector<PodcastGroup> podcasts;
};

// The count of a media page (music, photo, video) in the PC manager's
// group of the page: its videos, or the media of its albums and folders,
// each file once however many of them hold it.
// Music linked to a usable iTunes counts the songs of the library's
// playlist of that number (iTunes keeps every song in it), 0 when the
// library has no such playlist.
std::int64_t ItemCountOfPage(CComMediaMgt* manager, INT32 page, bool iTunesLinked);

// The rows of one provider's album entries. Without listRoot the PC's row
// of the library's root (all of its folder) is left out unless it is
// ticked, as "All photos" or "All videos" stands for it and the list holds
// the folder's own album or files under the folder's name.
PageData CollectPage(const CBaseDataProvider& provider, bool listRoot = true);
// A row's name as the page shows it: a library's own folder is named by
// what it is here ("Music folder(3)" for "My Music(3)"); other names stay.
// The providers and the stored choices keep the library's own names.
std::u16string ShownRowName(const std::u16string& name);

// The sync state of a page from its provider; not included and never
// synced without one.
PageSyncState GetPageSyncState(INT32 page);

// When a page was last synced, as its navigation row says it: text 259
// for never (or a time that is no date), text 261 and the hour and minute
// for earlier today, text 258 for yesterday of this month, else the date
// as month/day/year. now is the local time to compare with.
std::u16string FormatLastSyncTime(CResModule* resources, DATE lastSync, const SYSTEMTIME& now);

// Rescans a media manager's folders and builds its tree again; false
// without a manager or when it never opened its library session.
bool RescanMediaManager(CComMediaMgt* manager);

// Rescans the PC media manager of a media page and reads its provider
// again; false, leaving both as they were, when the page has no manager or
// its manager never opened its library session.
bool RefreshMediaPage(INT32 page);

// The music, photo and video pages whose ticks name a PC folder (a ticked
// folder or album, or all of them) are refreshed: what changed in the
// folders while the program was closed or the phone away is in their lists
// and their syncs. The media player's playlists are read at every build.
void RereadChosenFolders();

// Builds the tree of a media page's PC manager again from its session as
// it is and reads its provider again (the linked library read behind the
// first tree); false, leaving both, without a manager or a session.
bool RebuildMediaPage(INT32 page);

// Ticks or unticks a row of a page in its provider (a media item, the
// contacts' taking part, an address-book group); false for a row that
// takes no tick.
bool TogglePageRow(INT32 page, const PageRow& row);

class CPageStore
{
public:
    // resources: the name of a podcast without one (text 335).
    explicit CPageStore(CResModule* resources = nullptr);

    // Takes the pages of the providers the registry hands out; a page
    // whose provider is missing stays unloaded.
    void Fill();
    // The one page again from its provider.
    void FillPage(INT32 page);
    void Set(INT32 page, PageData data);
    PageData Get(INT32 page);
    void Clear();

private:
    const std::u16string m_strUnnamedPodcast;
    std::mutex m_lock;
    std::array<PageData, kPageCount> m_pages;
};
