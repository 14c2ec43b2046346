/*
 * Drives the main window's pages from the rows of the navigation list. A list event enters through
 * OnCtrlEvent and reaches ShowPage, which shows or hides the tab control of the row's page;
 * SelectPage starts at the other end and tells the list which row to select. Loading and storing
 * are split by kind of page, and a page's enabling and covering follow its row's include check.
 * The cached music links decide whether the music and podcast pages can show, so ReadMusicLinks
 * must have run before they are relied on.
 */
#include "app/shell/main/PageController.h"

#include "app/settings/ComMediaMgt.h"
#include "app/settings/DataProvider.h"
#include "app/settings/ExternLibrary.h"
#include "app/settings/ProfileMgt.h"
#include "app/shell/main/ContactsPage.h"
#include "app/shell/main/DeviceMgt.h"
#include "app/shell/main/MessageBoxes.h"
#include "app/sync/contacts/ContactDataProvider.h"
#include "app/ui/controls/CBaseControl.h"
#include "app/ui/controls/CWindowedControl.h"
#include "app/ui/ownerdrawn/CGridCtrl.h"
#include "app/ui/ownerdrawn/IControl.h"
#include "app/ui/support/DeviceMgtLogger.h"
#include "platform/base/time.h"

#include <algorithm>

namespace
{
// One message box: its body and caption as text ids, its buttons and its height. The kind is the
// index into kPageMessages, so the order there must match enumPageMessage.
struct PageMessage
{
    UINT textId;
    UINT captionId;
    DWORD buttons;
    INT height;
};
// By kind; kind 7 shows nothing.
constexpr PageMessage kPageMessages[] = {
    {504, 453, enumBoxButtons_Ok, 230},       {505, 453, enumBoxButtons_Ok, 230},
    {503, 453, enumBoxButtons_Ok, 230},       {555, 453, enumBoxButtons_Ok, 250},
    {554, 453, enumBoxButtons_Ok, 250},       {506, 507, enumBoxButtons_Ok, 280},
    {545, 453, enumBoxButtons_OkCancel, 230}, {0, 0, enumBoxButtons_None, 0},
    {576, 453, enumBoxButtons_OkCancel, 230},
};
// The pages of the option check boxes (events 17 to 19) and of the master
// check boxes (events 69 to 71).
constexpr INT32 kOptionPages[] = {enumMediaPage_Photo, enumMediaPage_Music, enumMediaPage_Video};
// The order differs from kOptionPages because the event ids do: 69 is the music master and 70 the
// photo master, while 17 is the photo option and 18 the music option.
constexpr INT32 kMasterPages[] = {enumMediaPage_Music, enumMediaPage_Photo, enumMediaPage_Video};
} // namespace

// Only keeps the pointers. The slots in m_ctrls stay null until BuildControls fills them.
CPageController::CPageController(CPopupWnd* owner, CResModule* resources, CPageStore* pages)
    : m_pOwner(owner), m_pResModule(resources), m_pPages(pages)
{
}

// Null for an unknown page, which includes the -1 that PageOfRow gives for a bad row, and also
// when the page's tab control could not be made. Callers have to check.
CBaseControl* CPageController::Tab(INT32 page) const
{
    switch (page)
    {
    case enumMediaPage_Music:
        return m_ctrls.pMusicTab;
    case enumMediaPage_Photo:
        return m_ctrls.pPhotoTab;
    case enumMediaPage_Video:
        return m_ctrls.pVideoTab;
    case enumMediaPage_Podcast:
        return m_ctrls.pPodcastTab;
    case enumMediaPage_Contacts:
        return m_ctrls.pContactsTab;
    default:
        return nullptr;
    }
}

// Searches the rows because their set depends on the phone, so a page has no fixed row. A page the
// list does not offer gives -1.
int CPageController::RowOfPage(INT32 page) const
{
    for (std::size_t row = 0; row < m_rows.size(); ++row)
    {
        if (m_rows[row].page == page)
        {
            return static_cast<int>(row);
        }
    }
    return -1;
}

// The range is checked before the cast: m_nSelectedRow starts at -1, which as a std::size_t would
// be a huge index.
INT32 CPageController::PageOfRow(int row) const
{
    return row >= 0 && row < RowCount() ? m_rows[static_cast<std::size_t>(row)].page : -1;
}

// Takes a snapshot of the link states. ShowPage and IsPodcastPageUsable read the snapshot, so a
// change in the plugins shows only after this has run again.
void CPageController::ReadMusicLinks()
{
    CComMediaMgt* music = GetMediaMgt(enumMediaSide_PC, enumMediaKind_Music);
    m_links.iTunesUsable = IsITunesPluginUsable(music);
    m_links.iTunesEnabled = IsITunesPluginEnabled(music);
    m_links.wmpUsable = IsWMPPluginUsable(music);
    m_links.wmpEnabled = IsWMPPluginEnabled(music);
}

bool CPageController::IsContactsPageAvailable() const
{
    // The mail clients are collected last, and only when the two cheaper conditions already hold.
    return m_bContactsAvailable && GetContactsProvider() != nullptr &&
           !CollectMailClients().empty();
}

void CPageController::ShowPage(int row, bool show)
{
    const INT32 page = PageOfRow(row);
    CBaseControl* tab = Tab(page);
    if (page < 0)
    {
        return;
    }
    HighlightRow(row, show);
    if (show)
    {
        // Recorded before the page's usability is looked at, so SelectedPage names this page even
        // when its tab control is missing or stays hidden. Leaving a row does not clear it.
        m_nSelectedRow = row;
    }
    if (tab == nullptr)
    {
        return;
    }
    if (!show)
    {
        tab->Show(FALSE);
        return;
    }
    int message = enumPageMessage_None;
    bool shown = true;
    switch (page)
    {
    case enumMediaPage_Music:
        shown = m_links.AnyUsable();
        message = shown ? enumPageMessage_None : enumPageMessage_NoMusicLibrary;
        break;
    case enumMediaPage_Podcast:
        // The PC's podcasts are those of the iTunes library.
        shown = m_links.iTunesUsable;
        // A link that is not enabled is reported ahead of one that is not usable: with both flags
        // false the user sees kind 3, not kind 0.
        message = !m_links.iTunesEnabled ? enumPageMessage_ITunesNotEnabled
                  : !shown               ? enumPageMessage_ITunesNotUsable
                                         : enumPageMessage_None;
        break;
    case enumMediaPage_Contacts:
        shown = IsContactsPageAvailable();
        message = shown ? enumPageMessage_None : enumPageMessage_NoMailClient;
        break;
    default:
        break;
    }
    // The page gets its final state before the message box opens, so an unusable page is already
    // hidden while the user reads why.
    tab->Show(shown ? TRUE : FALSE);
    if (message != enumPageMessage_None)
    {
        static_cast<void>(ShowPageMessage(message));
    }
}

void CPageController::SelectPage(INT32 page)
{
    const int row = RowOfPage(page);
    if (row < 0 || m_ctrls.pNavigation == nullptr)
    {
        return;
    }
    // Both conditions are needed. A row can be selected while its page stayed hidden as unusable,
    // and then the request still goes to the list.
    if (row == m_nSelectedRow && IsPageShown(page))
    {
        return;
    }
    GridCellData data{row, 0, 0, 0};
    static_cast<void>(m_ctrls.pNavigation->SetProperty(kGridSelectRow, &data, 0));
}

DWORD CPageController::ShowPageMessage(int kind)
{
    // The table has nine entries, so kinds 0 to 8 pass the range check, and kind 7 is turned away
    // separately because its entry has no texts. Kind 6, for example, opens a box with OK and
    // Cancel.
    if (kind < 0 || kind >= static_cast<int>(std::size(kPageMessages)) ||
        kind == enumPageMessage_None)
    {
        return 0;
    }
    const PageMessage& message = kPageMessages[kind];
    LogDeviceMgtInfo(u"Page message %d", kind);
    return ShowMessageText(m_pOwner, m_pResModule, message.buttons,
                           Text(m_pResModule, message.captionId),
                           Text(m_pResModule, message.textId), message.height);
}

bool CPageController::IsPageShown(INT32 page) const
{
    CBaseControl* tab = Tab(page);
    return tab != nullptr && tab->IsVisible() != FALSE;
}

void CPageController::CoverPage(INT32 page)
{
    if (CBaseControl* tab = Tab(page))
    {
        // The cover is the reverse of the include check. GetRowInclude is false for a page without
        // a row, so such a page is covered too.
        tab->SetCovered(GetRowInclude(page) ? FALSE : TRUE);
    }
}

bool CPageController::IsPageCovered(INT32 page) const
{
    // The covered state belongs to CWindowedControl. The cast gives null for a missing tab control
    // or one of another class, and both count as not covered.
    const auto* tab = dynamic_cast<const CWindowedControl*>(Tab(page));
    return tab != nullptr && tab->IsCovered() != FALSE;
}

std::u16string CPageController::LastSyncText(INT32 page) const
{
    return page >= 0 && page < kPageCount ? m_lastSync[page] : std::u16string();
}

void CPageController::LoadPage(INT32 page)
{
    // Keeps IsFilling true until this method returns, so that what the load changes in the
    // controls is not taken for the user's choice. The guard counts, so loads may nest.
    const FillGuard loading(m_nFilling);
    const PageData data = m_pPages->Get(page);
    if (const MediaPageParts* parts = MediaPartsOf(page))
    {
        LoadMediaPage(*parts);
    }
    else if (page == enumMediaPage_Contacts)
    {
        LoadContactsPage();
    }
    else if (page == enumMediaPage_Podcast)
    {
        LoadPodcastPage();
    }
    SetRowLastSyncText(
        page, FormatLastSyncTime(m_pResModule, data.sync.lastSync, platform::base::GetLocalTime()));
    // Comes last because the enabling depends on the check boxes, which the loads above have just
    // set.
    FollowRowInclude(page);
}

void CPageController::FollowRowInclude(INT32 page)
{
    UpdatePageEnabling(page, true);
    UpdateOptionEnabling(page, true);
    if (page == enumMediaPage_Contacts)
    {
        UpdateContactsEnabling();
    }
    CoverPage(page);
}

void CPageController::ReloadAllPages()
{
    ReadMusicLinks();
    // The podcast row follows the iTunes link as it is now.
    if (RowOfPage(enumMediaPage_Podcast) >= 0 && m_bPodcastRowIncludable != IsPodcastPageUsable())
    {
        // Remembered as a page and not as a row number, because FillNavigationList rebuilds the
        // rows and the same page may get another position.
        const INT32 shown = SelectedPage();
        FillNavigationList();
        SelectPage(shown);
    }
    for (INT32 page : {enumMediaPage_Photo, enumMediaPage_Music, enumMediaPage_Video,
                       enumMediaPage_Podcast, enumMediaPage_Contacts})
    {
        if (page == enumMediaPage_Podcast)
        {
            FillPodcastTree();
        }
        ReloadPage(page);
    }
}

void CPageController::ReloadPage(INT32 page)
{
    FillMediaList(page);
    LoadPage(page);
}

void CPageController::StoreAllPages()
{
    for (INT32 page : {enumMediaPage_Photo, enumMediaPage_Music, enumMediaPage_Video})
    {
        // MediaPartsOf is null only for the podcast and contacts pages, so the result can be
        // dereferenced for these three.
        StoreMediaPage(*MediaPartsOf(page));
    }
    if (m_pPages->Get(enumMediaPage_Podcast).loaded)
    {
        StorePodcastPage();
    }
    // The contacts page needs both PIM sync support and loaded data before its controls are
    // stored.
    if (CProfileMgt::GetInstance()->IsSupportPIMSync() &&
        m_pPages->Get(enumMediaPage_Contacts).loaded)
    {
        StoreContactsPage();
    }
}

// Looks the id up in a fixed list, so a new choice event must be added here to be stored at once.
// The contacts page's events 21, 22, 23 and 77 are not in the list.
bool CPageController::IsChoiceEvent(DWORD id)
{
    static constexpr DWORD kChoices[] = {4,
                                         5,
                                         6,
                                         7,
                                         8,
                                         9,
                                         17,
                                         18,
                                         19,
                                         20,
                                         67,
                                         68,
                                         69,
                                         70,
                                         71,
                                         72,
                                         73,
                                         enumPageEvent_PhotoRowUnchecked,
                                         enumPageEvent_MusicRowTicked,
                                         enumPageEvent_VideoRowTicked};
    return std::find(std::begin(kChoices), std::end(kChoices), id) != std::end(kChoices);
}

// True means the event was dealt with here. An id without a case goes to OnPodcastEvent, whose
// answer is returned.
bool CPageController::OnCtrlEvent(DWORD id, DWORD_PTR value)
{
    switch (id)
    {
    case enumPageEvent_PhotoRowUnchecked:
    case enumPageEvent_MusicRowTicked:
    case enumPageEvent_VideoRowTicked:
        return true; // the owner stores the tick
    case enumPageEvent_RowSelected:
        ShowPage(RowOf(value), true);
        return true;
    case enumPageEvent_RowLeft:
        ShowPage(RowOf(value), false);
        return true;
    case 4:
    case 5:
        // The lower id of the pair is the "all" button and the higher one the "selected" button,
        // and the music and video pairs below work alike.
        OnItemsChoice(*MediaPartsOf(enumMediaPage_Photo), id == 4);
        return true;
    case 6:
    case 7:
        OnItemsChoice(*MediaPartsOf(enumMediaPage_Music), id == 6);
        return true;
    case 8:
    case 9:
        OnItemsChoice(*MediaPartsOf(enumMediaPage_Video), id == 8);
        return true;
    case 17:
    case 18:
    case 19:
        // The id gives the index: event 18 is entry 1, the music page. The case labels keep the
        // index within the table.
        UpdateOptionEnabling(kOptionPages[id - 17], false);
        return true;
    case 69:
    case 70:
    case 71:
        UpdatePageEnabling(kMasterPages[id - 69], false);
        return true;
    case 25:
        BrowseFolder(m_ctrls.pMusicFolder);
        return true;
    case 73:
        OnPhotoFolderChecked(value);
        return true;
    case 21:
        OnMailClientChanged();
        return true;
    case 26:
        OnMailClientChosen();
        return true;
    case 22:
    case 23:
        // Acts only when the clicked button ended up checked. The two buttons are kept exclusive
        // by hand: choosing one clears the other, and the group list shows only for the chosen
        // groups.
        if (IsChecked(id == 22 ? m_ctrls.pAllContacts : m_ctrls.pChosenGroups) &&
            m_ctrls.pGroupList != nullptr)
        {
            SetChecked(id == 22 ? m_ctrls.pChosenGroups : m_ctrls.pAllContacts, false);
            m_ctrls.pGroupList->Show(id == 22 ? FALSE : TRUE);
        }
        ShowContactCount();
        return true;
    case enumPageEvent_ContactGroupTicked:
        ShowContactCount();
        return true;
    default:
        return OnPodcastEvent(id, value);
    }
}
