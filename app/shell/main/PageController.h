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

#include "app/shell/main/PageStore.h"

#include <string>
#include <vector>

class CBaseControl;
class CPopupWnd;
class CResModule;

// The event ids of the navigation list.
enum enumPageEvent : DWORD
{
    enumPageEvent_RowChecked = 66,
    enumPageEvent_RowSelected = 258,
    enumPageEvent_RowLeft = 259,
};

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
};

class CPageController
{
public:
    CPageController(CPopupWnd* owner, CResModule* resources, CPageStore* pages);

    // Makes every control of the tables, hidden where they say so; false
    // without an owner.
    bool BuildControls();
    const PageControls& Controls() const { return m_ctrls; }

    // The rows of the connected phone; the start row; every page again
    // from its provider.
    void FillNavigationList();
    void SelectStartRow();
    void ReloadAllPages();
    void LoadPage(INT32 page);
    // The choices of every page into the providers.
    void StoreAllPages();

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

    // The pages' events the main window passes on; false for another id.
    bool OnCtrlEvent(DWORD id, DWORD_PTR value);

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
    const MusicLinks& Links() const { return m_links; }
    CBaseControl* Tab(INT32 page) const;

private:
    void StyleNavigationList();
    void HighlightRow(int row, bool selected);
    void AddNavigationRow(int row, const NavigationRow& desc);
    void ReadMusicLinks();
    void StoreMediaChoices(INT32 page);

    CPopupWnd* m_pOwner;
    CResModule* m_pResModule;
    CPageStore* m_pPages;
    PageControls m_ctrls;
    std::vector<NavigationRow> m_rows;
    std::u16string m_lastSync[kPageCount];
    int m_nSelectedRow = -1;
    bool m_bFitness = false;
    bool m_bContactsAvailable = false;
    MusicLinks m_links;
};
