#pragma once

// The main window's pages: the navigation list on the left (one row per
// kind the phone syncs, with its include check and last-sync text), one
// tab control of options per page on the right, the device panel and the
// Sync panel below them. The controller makes these controls from its
// tables, moves the choices between them and the data providers (loaded
// from the providers, stored back before anything rebuilds them), and
// answers the controls' events that the main window passes on. What the
// pages list comes from the page store, filled on the load-data thread.
// UI thread only.

#include "app/shell/main/ContactsPage.h"
#include "app/shell/main/PageStore.h"
#include "app/shell/main/PodcastPage.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

class CBaseControl;
class CPopupWnd;
class CResModule;

// The event ids of the navigation list.
enum enumPageEvent : DWORD
{
    enumPageEvent_RowChecked = 66,
    // A row of a media page's option list ticked or unticked by the user
    // (the photo list's ticks come as event 73).
    enumPageEvent_PhotoRowUnchecked = 74,
    enumPageEvent_MusicRowTicked = 75,
    enumPageEvent_VideoRowTicked = 76,
    // A group of the contacts page ticked or unticked by the user.
    enumPageEvent_ContactGroupTicked = 77,
    enumPageEvent_RowSelected = 258,
    enumPageEvent_RowLeft = 259,
};
// The video page's Refresh (the music page's is event 16).
constexpr DWORD kVideoRefreshEvent = 81;

// The message kinds of the pages.
enum enumPageMessage : int
{
    enumPageMessage_ITunesNotUsable = 0,
    enumPageMessage_WmpNotUsable = 1,
    enumPageMessage_NoMusicLibrary = 2,
    enumPageMessage_ITunesNotEnabled = 3,
    enumPageMessage_WmpNotEnabled = 4,
    enumPageMessage_NoMailClient = 5,
    enumPageMessage_ConfirmRootFolder = 6,
    enumPageMessage_None = 7,
    enumPageMessage_FlaggedPhotoFolder = 8,
};

// One row of the navigation list: the page it shows, its name and its two
// pictures.
struct NavigationRow
{
    INT32 page;
    UINT textId;
    UINT pictureId;
    UINT selectedPictureId;
};

// The rows for a phone: all five with contacts sync (even on a fitness
// phone), music and podcasts on a fitness phone, else the four media pages.
std::vector<NavigationRow> NavigationRowsFor(bool contactsSync, bool fitness);

// Which music library links the PC's music manager can use.
struct MusicLinks
{
    bool iTunesUsable = false;
    bool iTunesEnabled = false;
    bool wmpUsable = false;
    bool wmpEnabled = false;

    bool AnyUsable() const { return iTunesUsable || wmpUsable; }
};

// The page controller's controls, null until made (and when one could not be).
struct PageControls
{
    CBaseControl* pNavigation = nullptr;
    CBaseControl* pMusicTab = nullptr;
    CBaseControl* pVideoTab = nullptr;
    CBaseControl* pPhotoTab = nullptr;
    CBaseControl* pPodcastTab = nullptr;
    CBaseControl* pContactsTab = nullptr;
    CBaseControl* pDevicePanel = nullptr;
    CBaseControl* pSyncPanel = nullptr;
    CBaseControl* pSeparator = nullptr;
    CBaseControl* pSyncButton = nullptr;
    CBaseControl* pMenuButton = nullptr;

    CBaseControl* pMusicMaster = nullptr;
    CBaseControl* pMusicLibrary = nullptr;
    CBaseControl* pMusicAll = nullptr;
    CBaseControl* pMusicSelected = nullptr;
    CBaseControl* pMusicOption = nullptr;
    CBaseControl* pMusicSubOption = nullptr;
    CBaseControl* pMusicList = nullptr;
    CBaseControl* pMusicFolder = nullptr;
    CBaseControl* pMusicFolderButton = nullptr;
    CBaseControl* pMusicCount = nullptr;
    CBaseControl* pMusicRefresh = nullptr;
    CBaseControl* pMusicFolderLabel = nullptr;

    CBaseControl* pPhotoMaster = nullptr;
    CBaseControl* pPhotoAll = nullptr;
    CBaseControl* pPhotoSelected = nullptr;
    CBaseControl* pPhotoOption = nullptr;
    CBaseControl* pPhotoSubOption = nullptr;
    CBaseControl* pPhotoList = nullptr;
    CBaseControl* pPhotoRoot = nullptr;
    CBaseControl* pPhotoRootButton = nullptr;
    CBaseControl* pPhotoChoiceLabel = nullptr;
    CBaseControl* pPhotoChoice = nullptr;
    CBaseControl* pPhotoCount = nullptr;
    CBaseControl* pPhotoFolder = nullptr;
    CBaseControl* pPhotoFolderLabel = nullptr;

    CBaseControl* pVideoMaster = nullptr;
    CBaseControl* pVideoAll = nullptr;
    CBaseControl* pVideoSelected = nullptr;
    CBaseControl* pVideoOption = nullptr;
    CBaseControl* pVideoSubOption = nullptr;
    CBaseControl* pVideoList = nullptr;
    CBaseControl* pVideoRoot = nullptr;
    CBaseControl* pVideoRootButton = nullptr;
    CBaseControl* pVideoLibrary = nullptr;
    CBaseControl* pVideoCount = nullptr;
    CBaseControl* pVideoRefresh = nullptr;
    CBaseControl* pVideoFolder = nullptr;
    CBaseControl* pVideoFolderLabel = nullptr;

    CBaseControl* pPodcastMaster = nullptr;
    CBaseControl* pPodcastOption = nullptr;
    CBaseControl* pPodcastSubOption = nullptr;
    CBaseControl* pPodcastTree = nullptr;
    CBaseControl* pAutoEpisodes = nullptr;
    CBaseControl* pEpisodeCount = nullptr;
    CBaseControl* pEpisodesLabel = nullptr;
    CBaseControl* pPodcastScope = nullptr;
    CBaseControl* pPodcastCount = nullptr;

    CBaseControl* pClientLabel = nullptr;
    CBaseControl* pStrategyLabel = nullptr;
    CBaseControl* pStrategy = nullptr;
    CBaseControl* pClient = nullptr;
    CBaseControl* pAllContacts = nullptr;
    CBaseControl* pChosenGroups = nullptr;
    CBaseControl* pGroupList = nullptr;
    CBaseControl* pContactsOption = nullptr;
    CBaseControl* pContactCount = nullptr;
};

// The controls of a music, photo or video page by their part; null where
// the page has none.
struct MediaPageParts
{
    using Slot = CBaseControl* PageControls::*;
    INT32 page;
    Slot master;
    Slot all;
    Slot selected;
    Slot option;
    Slot subOption;
    Slot list;
    Slot folder; // the tab-1 edit box
    Slot folderLabel;
    Slot folderButton;
    Slot count;
    Slot root; // the tab-0 root-folder edit box and its button
    Slot rootButton;
    Slot library;
    Slot refresh;
    Slot choice;
    Slot choiceLabel;
    UINT countText;
    const WCHAR* rootKey;
    const WCHAR* changeListKey;
};
// The parts of the page; null for the podcast and contacts pages.
const MediaPageParts* MediaPartsOf(INT32 page);

class CPageController
{
public:
    CPageController(CPopupWnd* owner, CResModule* resources, CPageStore* pages);

    // Makes every control of the tables, hidden where they say so; false
    // without an owner.
    bool BuildControls();
    const PageControls& Controls() const { return m_ctrls; }
    // Whether the event is a choice of the user's on a page (a tick, a
    // check box, a radio button), which the owner stores at once.
    static bool IsChoiceEvent(DWORD id);

    // The rows of the connected phone; the start row; every page again
    // from its provider.
    void FillNavigationList();
    void SelectStartRow();
    void ReloadAllPages();
    void LoadPage(INT32 page);
    // The podcast tree again from the page store (at creation and by
    // ReloadAllPages; a refresh of the podcasts' folders keeps it).
    void FillPodcastTree();
    // The page's list filled again from the page store, then the page loaded.
    void ReloadPage(INT32 page);
    // The choices of every page into the providers.
    void StoreAllPages();
    // Whether the pages are being filled or loaded: what changes then is
    // the providers', not the user's.
    bool IsFilling() const { return m_nFilling > 0; }

    // The page of the row shown or hidden (events 258 and 259); a page that
    // cannot be used stays hidden and says why.
    void ShowPage(int row, bool show);
    // Selects the row of the page, which shows it.
    void SelectPage(INT32 page);
    // Shows the message of the kind: 1 OK, 2 Cancel, 0 when another box
    // is open (or for kind 7).
    DWORD ShowPageMessage(int kind);

    // The include check of the page's row; false for a page without one.
    bool GetRowInclude(INT32 page) const;
    void SetRowInclude(INT32 page, bool on);
    void SetRowLastSyncText(INT32 page, const std::u16string& text);
    // Event 66: true when a row's include check changed (the Sync command
    // then follows the checks).
    bool OnNavigationCheck(DWORD_PTR event);
    // Greys the page's tab control while its row is not included.
    void CoverPage(INT32 page);
    // Enables the page's controls as its row's include check and its own
    // check boxes say, and covers it while the row is not included.
    void FollowRowInclude(INT32 page);

    // The pages' events the main window passes on; false for another id.
    bool OnCtrlEvent(DWORD id, DWORD_PTR value);
    // The enabling of a page's controls by its master check box and by its
    // option check box (fromRow: the master follows the row's include).
    void UpdatePageEnabling(INT32 page, bool fromRow);
    void UpdateOptionEnabling(INT32 page, bool fromRow);
    // The music and video library choices (events 33 and 80).
    void OnMusicLibraryChanged();
    void OnVideoLibraryChanged();
    // A new root folder of the photo (kind 1) or video (kind 2) page, asked
    // for, checked and confirmed; true when it changed and the page was read
    // again from it.
    bool ChangeRootFolder(int kind);
    // The music page's refresh button: the phone's, then the PC's music
    // rescanned, and the page read again.
    void RefreshMusicPage();
    // The podcast page's podcasts and episodes as its tree shows them.
    const CPodcastPage& Podcasts() const { return m_podcasts; }
    // A podcast's (episode -1) or an episode's item in the tree; 0 for none.
    ULONG_PTR PodcastTreeItem(std::size_t podcast, int episode = -1) const;
    bool IsTreeItemChecked(ULONG_PTR item) const;
    void SetTreeItemChecked(ULONG_PTR item, bool checked);
    // A check of a control or list row (the media pages' radio and check
    // boxes and rows), for the main window's script and the tests.
    static bool IsChecked(CBaseControl* control);
    static void SetChecked(CBaseControl* control, bool checked);
    // The option list rows: their count, texts and checks.
    int ListRowCount(CBaseControl* list) const;
    bool IsListRowChecked(CBaseControl* list, int row) const;
    void SetListRowChecked(CBaseControl* list, int row, bool checked);

    // What shows, for the main window and the tests.
    int RowCount() const { return static_cast<int>(m_rows.size()); }
    int RowOfPage(INT32 page) const;
    INT32 PageOfRow(int row) const;
    // The page whose row is selected, -1 for none.
    INT32 SelectedPage() const { return PageOfRow(m_nSelectedRow); }
    bool IsPageShown(INT32 page) const;
    bool IsPageCovered(INT32 page) const;
    std::u16string LastSyncText(INT32 page) const;
    bool IsContactsPageAvailable() const;
    // Whether the podcast page can be used: the PC's podcasts are those of
    // the iTunes library. Without it the podcast row offers no include
    // check and says why in place of its last sync, so nothing of it is
    // synced or shown as synced.
    bool IsPodcastPageUsable() const { return m_links.iTunesUsable; }
    const MusicLinks& Links() const { return m_links; }
    CBaseControl* Tab(INT32 page) const;

private:
    void StyleNavigationList();
    void HighlightRow(int row, bool selected);
    void AddNavigationRow(int row, const NavigationRow& desc);
    void ReadMusicLinks();
    void BuildPageControls();
    void FillMediaList(INT32 page);
    // No row of the list stays selected.
    void ResetListSelection(CBaseControl* list);
    void LoadMediaPage(const MediaPageParts& parts);
    void StoreMediaPage(const MediaPageParts& parts);
    void OnItemsChoice(const MediaPageParts& parts, bool all);
    void OnPhotoFolderChecked(DWORD_PTR event);
    void ShowRootFolderSetting(CBaseControl* edit, const WCHAR* key);
    bool StoreRootFolder(CBaseControl* edit, const WCHAR* rootKey, const WCHAR* changeListKey);
    void BrowseFolder(CBaseControl* edit);
    void SelectLibrary(CBaseControl* combo, int selection);
    // The podcast page (PodcastControls.cpp).
    void LoadPodcastPage();
    void StorePodcastPage();
    bool OnPodcastEvent(DWORD id, DWORD_PTR value);
    void OnPodcastTreeCheck(DWORD_PTR event, bool checked);
    // The tree's checks into the page (the clicked item's as the event has
    // it), and the page's back into the tree (but for the one excepted).
    void ReadPodcastTree(ULONG_PTR clicked = 0, bool clickedState = false);
    void ShowPodcastChecks(ULONG_PTR except = 0);
    // The automatic-episodes choices shown, and the tree as they leave it.
    void ShowAutoEpisodes();
    void UpdatePodcastEnabling(bool fromRow);
    void UpdatePodcastOptionEnabling(bool fromRow);
    // The contacts page (ContactsControls.cpp).
    void LoadContactsPage();
    void StoreContactsPage();
    void OnMailClientChanged();
    // A row of the mail-client list chosen, the one shown too.
    void OnMailClientChosen();
    void FillContactGroups();
    void ShowContactCount();
    void UpdateContactsEnabling();
    // Enables what lies behind a page's check box: on while it is ticked
    // and, when the row decides too, the row is included.
    void EnableBehindCheck(INT32 page, bool fromRow, MediaPageParts::Slot check,
                           std::initializer_list<MediaPageParts::Slot> behind);
    CBaseControl* Part(MediaPageParts::Slot slot) const { return slot ? m_ctrls.*slot : nullptr; }

    // Counts the fills and loads under way while it lives.
    struct FillGuard
    {
        explicit FillGuard(int& count) : m_count(++count) {}
        ~FillGuard() { --m_count; }
        FillGuard(const FillGuard&) = delete;
        FillGuard& operator=(const FillGuard&) = delete;
        int& m_count;
    };

    CPopupWnd* m_pOwner;
    CResModule* m_pResModule;
    CPageStore* m_pPages;
    PageControls m_ctrls;
    // The provider's build each media page's list was filled from.
    std::array<std::uint64_t, kMediaPageCount> m_aullListBuild{};
    std::uint64_t m_ullPodcastBuild = 0; // the podcast tree's
    int m_nFilling = 0;
    std::vector<NavigationRow> m_rows;
    std::u16string m_lastSync[kPageCount];
    int m_nSelectedRow = -1;
    bool m_bFitness = false;
    bool m_bContactsAvailable = false;
    // Whether the podcast row was made with its include check (iTunes usable then).
    bool m_bPodcastRowIncludable = false;
    MusicLinks m_links;
    CContactsPage m_contacts;
    CPodcastPage m_podcasts;
    // The tree's items: per podcast its own, then its episodes'.
    struct PodcastItems
    {
        ULONG_PTR podcast = 0;
        std::vector<ULONG_PTR> episodes;
    };
    std::vector<PodcastItems> m_podcastItems;
};
