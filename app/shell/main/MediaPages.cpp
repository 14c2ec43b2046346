// The music, photo and video pages of the page controller: their choices
// loaded from and stored into the providers' sync options, their option
// lists, the enabling by the master and option check boxes, the library
// combo boxes and the photo and video root folders.

#include "app/settings/ConfigurationProvider.h"
#include "app/settings/DataProvider.h"
#include "app/settings/ExternLibrary.h"
#include "app/settings/ProfileMgt.h"
#include "app/settings/SyncMgtLogger.h"
#include "app/shell/main/CountTexts.h"
#include "app/shell/main/PageController.h"
#include "app/shell/main/PageCtrlValues.h"
#include "app/ui/controls/CNButton.h"
#include "app/ui/controls/CNComboBox.h"
#include "app/ui/controls/CNEdit.h"
#include "app/ui/controls/CNStatic.h"
#include "app/ui/ownerdrawn/CListCtrlEx.h"
#include "app/ui/ownerdrawn/IControl.h"
#include "app/ui/support/FormatHelpers.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/windows/CPopupWnd.h"
#include "app/ui/windows/FolderPicker.h"
#include "platform/base/case.h"
#include "platform/base/text.h"

#include <algorithm>
#include <filesystem>

using page_ctrls::Enable;
using page_ctrls::Selection;
using page_ctrls::Set;
using page_ctrls::SetText;
using page_ctrls::Show;

namespace
{
// "Waiting for the music library", in the count's place.
constexpr UINT kWaitingForLibraryText = 405;
using P = PageControls;
// The values are positional and must follow the field order of MediaPageParts. A null slot means
// the page has no such control; here these are the root folder, its button and the choice with its
// label. The slots are member pointers, so one table serves whatever controls a controller holds,
// looked up through Part.
constexpr MediaPageParts kMusicParts{enumMediaPage_Music,
                                     &P::pMusicMaster,
                                     &P::pMusicAll,
                                     &P::pMusicSelected,
                                     &P::pMusicOption,
                                     &P::pMusicSubOption,
                                     &P::pMusicList,
                                     &P::pMusicFolder,
                                     &P::pMusicFolderLabel,
                                     &P::pMusicFolderButton,
                                     &P::pMusicCount,
                                     nullptr,
                                     nullptr,
                                     &P::pMusicLibrary,
                                     &P::pMusicRefresh,
                                     nullptr,
                                     nullptr,
                                     421,
                                     nullptr,
                                     nullptr};
// The photo page has no library combo box, refresh button or folder button, but it alone has the
// choice combo box, whose selection is kept in alFurther[0]. Its root key feeds both the root and
// the folder field.
constexpr MediaPageParts kPhotoParts{enumMediaPage_Photo,
                                     &P::pPhotoMaster,
                                     &P::pPhotoAll,
                                     &P::pPhotoSelected,
                                     &P::pPhotoOption,
                                     &P::pPhotoSubOption,
                                     &P::pPhotoList,
                                     &P::pPhotoFolder,
                                     &P::pPhotoFolderLabel,
                                     nullptr,
                                     &P::pPhotoCount,
                                     &P::pPhotoRoot,
                                     &P::pPhotoRootButton,
                                     nullptr,
                                     nullptr,
                                     &P::pPhotoChoice,
                                     &P::pPhotoChoiceLabel,
                                     420,
                                     u"PhotoRootPath",
                                     u"PhotoPlaylistChangeList"};
// The video page has a library combo box as well as a root folder, but no choice. The two strings
// are the profile keys StoreRootFolder writes when the root changes.
constexpr MediaPageParts kVideoParts{enumMediaPage_Video,
                                     &P::pVideoMaster,
                                     &P::pVideoAll,
                                     &P::pVideoSelected,
                                     &P::pVideoOption,
                                     &P::pVideoSubOption,
                                     &P::pVideoList,
                                     &P::pVideoFolder,
                                     &P::pVideoFolderLabel,
                                     nullptr,
                                     &P::pVideoCount,
                                     &P::pVideoRoot,
                                     &P::pVideoRootButton,
                                     &P::pVideoLibrary,
                                     &P::pVideoRefresh,
                                     nullptr,
                                     nullptr,
                                     417,
                                     u"VideoRootPath",
                                     u"VideoPlaylistChangeList"};

// The library combo boxes' choices.
constexpr int kITunes = 0;
// These values are used directly as combo box positions, both when reading and when setting the
// selection, so they must match the order of the entries.
constexpr int kWmp = 1;
// Set by the video page when neither library is usable; the music page ignores this selection.
constexpr int kNoLibrary = 2;

// A missing control and a failed read both give an empty string, so callers cannot tell them from
// an empty field.
std::u16string EditText(CBaseControl* edit)
{
    WCHAR buffer[MAX_PATH] = {};
    CtrlText value{buffer, MAX_PATH};
    if (edit == nullptr || FAILED(edit->GetProperty(enumEditProp_Text, &value, 0)))
    {
        return {};
    }
    // Ends the text in any case: if the control fills the whole buffer of 260 characters, 259 of
    // them are kept.
    buffer[MAX_PATH - 1] = 0;
    return buffer;
}

// The starting record for a request about one list row; the caller then sets value or dwState
// before passing it on, or reads them back afterwards.
ListItemData Row(int row)
{
    return ListItemData{row, 0, 0, 0, 1, 0};
}
} // namespace

// Gives null for a page outside these three, podcasts included, which callers use as the test for
// a media page. The result points to a constant and is never freed.
const MediaPageParts* MediaPartsOf(INT32 page)
{
    switch (page)
    {
    case enumMediaPage_Music:
        return &kMusicParts;
    case enumMediaPage_Photo:
        return &kPhotoParts;
    case enumMediaPage_Video:
        return &kVideoParts;
    default:
        return nullptr;
    }
}

// A missing control or a failed read counts as unchecked, so callers can pass controls their page
// does not have.
bool CPageController::IsChecked(CBaseControl* control)
{
    DWORD check = 0;
    return control != nullptr && SUCCEEDED(control->GetProperty(enumButtonProp_Check, &check, 0)) &&
           check != 0;
}

void CPageController::SetChecked(CBaseControl* control, bool checked)
{
    Set(control, enumButtonProp_Check, DWORD{checked ? 1u : 0u});
}

// Zero for a missing list matters to StoreMediaPage: its loop then never runs and never touches
// the null list.
int CPageController::ListRowCount(CBaseControl* list) const
{
    DWORD count = 0;
    if (list == nullptr || FAILED(list->GetProperty(kListCount, &count, 0)))
    {
        return 0;
    }
    return static_cast<int>(count);
}

bool CPageController::IsListRowChecked(CBaseControl* list, int row) const
{
    ListItemData data = Row(row);
    // Only the lowest bit of the state is the tick; other bits are ignored. A failed read counts
    // as not ticked.
    return list != nullptr && SUCCEEDED(list->GetProperty(kListGetCheck, &data, 0)) &&
           (data.dwState & 1) != 0;
}

void CPageController::SetListRowChecked(CBaseControl* list, int row, bool checked)
{
    ListItemData data = Row(row);
    data.dwState = checked ? 1 : 0;
    Set(list, kListSetCheck, data);
}

// Empties the list and rebuilds it from the page data, so FillPage has to run first when the
// provider has changed. Each row carries the PC entry's id as its value, and StoreMediaPage and
// OnPhotoFolderChecked find the provider's entry by that id, not by the row number.
void CPageController::FillMediaList(INT32 page)
{
    const MediaPageParts* parts = MediaPartsOf(page);
    CBaseControl* list = parts ? Part(parts->list) : nullptr;
    if (list == nullptr)
    {
        return;
    }
    ListItemData none{};
    Set(list, kListDeleteAll, none);
    const PageData data = m_pPages->Get(page);
    // Remembers which build the rows come from, so that StoreMediaPage can tell stale ids from
    // current ones. The page number can be the index because MediaPartsOf has already ruled out
    // other pages.
    m_aullListBuild[static_cast<std::size_t>(page)] = data.build;
    // The checks set while filling are the provider's, not the user's.
    const FillGuard filling(m_nFilling);
    // The music library's own folder alone offers no playlists to choose.
    if (page == enumMediaPage_Music && data.topGroups < 2)
    {
        // With one top group the list stays empty, as it was cleared above; with two, every row is
        // inserted, that first group's included. The fill guard is released on this way out too.
        return;
    }
    for (std::size_t i = 0; i < data.pcRows.size(); ++i)
    {
        const PageRow& entry = data.pcRows[i];
        const int row = static_cast<int>(i);
        Set(list, kListInsertItem, Row(row));
        ListItemData text = Row(row);
        // The pointer leads into the local page data, which lives until this method returns.
        text.value = reinterpret_cast<ULONG_PTR>(entry.name.c_str());
        Set(list, kListSetText, text);
        ListItemData id = Row(row);
        id.value = static_cast<ULONG_PTR>(entry.pcId);
        Set(list, kListSetValue, id);
        SetListRowChecked(list, row, entry.selected);
    }
}

void CPageController::ResetListSelection(CBaseControl* list)
{
    Set(list, kListClearSelection, ListItemData{});
}

void CPageController::SelectLibrary(CBaseControl* combo, int selection)
{
    Set(combo, enumComboBoxProp_CurSel, DWORD(selection));
}

// Puts the provider's stored options into the page's controls; StoreMediaPage is the way back.
// Without a provider the zeroed view is shown: the boxes are off and, as bAllAlbums is 0, the page
// stands on selected items with its list visible.
void CPageController::LoadMediaPage(const MediaPageParts& parts)
{
    SyncOptionsView view{};
    CBaseDataProvider* provider = GetDataProviderOfPage(parts.page);
    if (provider != nullptr)
    {
        static_cast<void>(provider->GetSyncOptions(&view));
    }
    SetChecked(Part(parts.master), view.bSyncToPhone != 0);
    SetChecked(Part(parts.option), view.bImport != 0);
    SetChecked(Part(parts.subOption), view.bDeleteAfterImport != 0);
    if (CBaseControl* choice = Part(parts.choice))
    {
        Set(choice, enumComboBoxProp_CurSel, DWORD(view.alFurther[0]));
    }
    // One stored flag drives two boxes and the list: the boxes always get opposite states, and the
    // list shows only when single items are chosen.
    const bool all = view.bAllAlbums != 0;
    SetChecked(Part(parts.all), all);
    SetChecked(Part(parts.selected), !all);
    Show(Part(parts.list), !all);
    // The music provider's first flag: the library was linked to iTunes
    // for the first time.
    if (parts.page == enumMediaPage_Music && !all && view.abFurther[0] != 0)
    {
        ResetListSelection(Part(parts.list));
    }
    SetRowInclude(parts.page, view.bSyncThisKind != 0);
    // Has to follow the setting of the option box above, since it reads that box's state back from
    // the control.
    Enable(Part(parts.subOption), IsChecked(Part(parts.option)));
    if (parts.page == enumMediaPage_Music)
    {
        // Ends the path before it is read as a string, in case the stored text fills the whole
        // array.
        view.wszRootPath[MAX_PATH - 1] = 0;
        SetText(Part(parts.folder), enumEditProp_Text, view.wszRootPath);
        int library = GetMusicLinkLibrary();
        // An unusable library gives way to the other one. If iTunes is not usable, the stored
        // choice becomes 1, the media player; if the media player is not usable, it becomes 0,
        // iTunes. With neither usable the second line has the last word and the box shows iTunes.
        library = !m_links.iTunesUsable ? kWmp : library;
        library = !m_links.wmpUsable ? kITunes : library;
        SelectLibrary(Part(parts.library), library);
    }
    else
    {
        // On the photo and video pages both fields show the same profile setting: one is the root
        // the user can change, the other the folder of the import option.
        ShowRootFolderSetting(Part(parts.root), parts.rootKey);
        ShowRootFolderSetting(Part(parts.folder), parts.rootKey);
    }
    const PageData data = m_pPages->Get(parts.page);
    const auto items = static_cast<long long>(data.items);
    // The songs are counted once the media player's lists are in.
    const std::u16string format =
        LoadWholeString(m_pResModule, data.libraryPending ? kWaitingForLibraryText
                                                          : CountTextId(parts.countText, items))
            .value_or(u"");
    // If the text resource is missing, the format is empty and the count field is cleared instead
    // of keeping an old number.
    SetText(Part(parts.count), enumStaticProp_Text, FormatString(format.c_str(), items));
}

void CPageController::ShowRootFolderSetting(CBaseControl* edit, const WCHAR* key)
{
    // Cut to 259 characters, so that the text and its terminator fit a MAX_PATH buffer such as the
    // one EditText reads into.
    SetText(edit, enumEditProp_Text,
            ReadStringSetting(enumConfigurationKind_Profile, key).substr(0, MAX_PATH - 1));
}

// Stores the ticks first, then the options, then has the provider set its source folders. A page
// that was never loaded is left alone, because its untouched controls would otherwise overwrite
// the stored choices.
void CPageController::StoreMediaPage(const MediaPageParts& parts)
{
    CBaseDataProvider* provider = GetDataProviderOfPage(parts.page);
    if (provider == nullptr || !m_pPages->Get(parts.page).loaded)
    {
        return;
    }
    // The rows name the provider's entries of the build they were filled
    // from. Once the provider was built again (a sync or a reload reads it
    // anew before the page is filled again) they name none of them, and
    // the ticks stay as stored, which is as the user left them: each tick
    // is stored as it is given. An entry the list shows no row of keeps
    // its tick too: nobody could change it here.
    CBaseControl* list = Part(parts.list);
    if (m_aullListBuild[static_cast<std::size_t>(parts.page)] == provider->Build())
    {
        for (int row = 0; row < ListRowCount(list); ++row)
        {
            ListItemData id = Row(row);
            // A row whose id cannot be read is passed over, and its entry keeps the stored tick.
            if (SUCCEEDED(list->GetProperty(kListGetValue, &id, 0)))
            {
                provider->SetItemChecked(static_cast<ItemID>(id.value),
                                         IsListRowChecked(list, row));
            }
        }
    }
    else
    {
        SyncMgtDebug(u"The ticks of page %d are kept as stored: its rows are of an earlier build",
                     static_cast<long long>(parts.page));
    }
    // Read for the time of the last sync alone. The new view starts zeroed, so a field not set
    // below is handed to the provider as zero.
    SyncOptionsView kept{};
    static_cast<void>(provider->GetSyncOptions(&kept));
    SyncOptionsView view{};
    view.bImport = IsChecked(Part(parts.option));
    view.bDeleteAfterImport = IsChecked(Part(parts.subOption));
    view.bSyncToPhone = IsChecked(Part(parts.master));
    view.bAllAlbums = IsChecked(Part(parts.all));
    view.bSyncThisKind = GetRowInclude(parts.page);
    if (CBaseControl* choice = Part(parts.choice))
    {
        // A negative selection is stored as 0, the first entry: -1 becomes 0, while 2 stays 2.
        view.alFurther[0] = std::max(0, Selection(choice));
    }
    // The last sync is the provider's own.
    view.dtLastSync = kept.dtLastSync;
    const std::u16string folder = EditText(Part(parts.folder)).substr(0, MAX_PATH - 1);
    // The copy brings no terminator of its own. It relies on the view being zeroed and the text
    // being cut to 259 characters, which leaves the last place zero.
    std::copy(folder.begin(), folder.end(), view.wszRootPath);
    provider->SetSyncOptions(&view);
    if (!provider->SetSourceFolders())
    {
        SyncMgtError(u"The choices of page %d could not be stored",
                     static_cast<long long>(parts.page));
    }
}

// Enables what depends on the master box. The import option is left out, since it hangs on its own
// box and is handled by UpdateOptionEnabling. Podcasts have no parts table, so for them only the
// first branch acts.
void CPageController::UpdatePageEnabling(INT32 page, bool fromRow)
{
    if (page == enumMediaPage_Podcast)
    {
        UpdatePodcastEnabling(fromRow);
    }
    if (const MediaPageParts* parts = MediaPartsOf(page))
    {
        EnableBehindCheck(page, fromRow, parts->master,
                          {parts->library, parts->list, parts->all, parts->selected, parts->refresh,
                           parts->count, parts->root, parts->rootButton, parts->choice,
                           parts->choiceLabel});
    }
}

// Here the option box decides, not the master box: import settings stay usable while syncing to
// the phone is switched off.
void CPageController::UpdateOptionEnabling(INT32 page, bool fromRow)
{
    if (page == enumMediaPage_Podcast)
    {
        UpdatePodcastOptionEnabling(fromRow);
    }
    if (const MediaPageParts* parts = MediaPartsOf(page))
    {
        EnableBehindCheck(
            page, fromRow, parts->option,
            {parts->subOption, parts->folder, parts->folderLabel, parts->folderButton});
    }
}

// Enables the controls behind a box by its tick. If the call comes from the page's row, the row's
// include check counts as well: with the row excluded and the box ticked, the box and all controls
// behind it are disabled, but the tick is kept and takes effect again once the row is included.
void CPageController::EnableBehindCheck(INT32 page, bool fromRow, MediaPageParts::Slot check,
                                        std::initializer_list<MediaPageParts::Slot> behind)
{
    CBaseControl* box = Part(check);
    bool on = IsChecked(box);
    if (fromRow)
    {
        // The row's include check decides the box itself too.
        const bool included = GetRowInclude(page);
        Enable(box, included);
        on = included && on;
    }
    for (MediaPageParts::Slot slot : behind)
    {
        Enable(Part(slot), on);
    }
}

// Makes the two boxes act as a pair. Only a box that is now ticked changes anything: ticking "all"
// clears "selected" and hides the list, while an untick returns at once and leaves the other box
// and the list alone.
void CPageController::OnItemsChoice(const MediaPageParts& parts, bool all)
{
    CBaseControl* clicked = Part(all ? parts.all : parts.selected);
    if (!IsChecked(clicked))
    {
        return;
    }
    SetChecked(Part(all ? parts.selected : parts.all), false);
    Show(Part(parts.list), !all);
}

// Checks the chosen library, stores it, hands it to the phone's media manager, and then rebuilds
// the page from the provider. Selections other than the two libraries are ignored.
void CPageController::OnMusicLibraryChanged()
{
    CBaseControl* combo = m_ctrls.pMusicLibrary;
    const int selection = Selection(combo);
    const bool iTunes = selection == kITunes;
    if (!iTunes && selection != kWmp)
    {
        return;
    }
    {
        const bool enabled = iTunes ? m_links.iTunesEnabled : m_links.wmpEnabled;
        const bool usable = iTunes ? m_links.iTunesUsable : m_links.wmpUsable;
        if (!enabled || !usable)
        {
            // A library that is neither enabled nor usable is reported as not enabled, since that
            // is tested first.
            static_cast<void>(ShowPageMessage(
                !enabled
                    ? (iTunes ? enumPageMessage_ITunesNotEnabled : enumPageMessage_WmpNotEnabled)
                    : (iTunes ? enumPageMessage_ITunesNotUsable : enumPageMessage_WmpNotUsable)));
            // Nothing has been stored yet at this point, so only the combo box has to be turned to
            // the other library.
            SelectLibrary(combo, iTunes ? kWmp : kITunes);
            return;
        }
    }
    const WCHAR* link = iTunes ? kLinkITunes : kLinkWindowsMediaPlayer;
    // A failure is logged and the method goes on, so the page is still read again and shows what
    // the provider then holds.
    if (!SetMusicLinkLibrary(link, GetMediaMgt(enumMediaSide_PC, enumMediaKind_Music)))
    {
        SyncMgtError(u"The music library %s could not be stored", link);
    }
    // Skipped when there is no music manager for the device side.
    if (CComMediaMgt* phone = GetMediaMgt(enumMediaSide_Device, enumMediaKind_Music))
    {
        ApplyMusicLinkLibrary(phone, link, false);
    }
    SyncMgtDebug(u"CBaseDataProvider::Refresh");
    CBaseDataProvider* provider = GetDataProviderOfPage(enumMediaPage_Music);
    if (provider != nullptr && !provider->Refresh())
    {
        SyncMgtError(u"The music choices could not be read again");
    }
    // The order matters: the provider has been refreshed, FillPage takes over its data,
    // FillMediaList makes rows of that data, and LoadPage sets the controls. Filling the list
    // earlier would show the old library's playlists.
    m_pPages->FillPage(enumMediaPage_Music);
    FillMediaList(enumMediaPage_Music);
    LoadPage(enumMediaPage_Music);
    SyncOptionsView view{};
    // The options are asked for again after the refresh. Unlike the test in LoadMediaPage, this
    // one clears the selection even when all items are chosen.
    if (provider != nullptr && provider->GetSyncOptions(&view) && view.abFurther[0] != 0)
    {
        ResetListSelection(m_ctrls.pMusicList);
    }
}

// Only checks the choice and corrects the combo box; nothing is stored or reloaded here.
void CPageController::OnVideoLibraryChanged()
{
    CBaseControl* combo = m_ctrls.pVideoLibrary;
    const int selection = Selection(combo);
    if (!m_links.AnyUsable())
    {
        // With no usable library the box is held on the "none" entry. The message appears only if
        // the user picked something else, so choosing that entry is silent.
        if (selection != kNoLibrary)
        {
            static_cast<void>(ShowPageMessage(enumPageMessage_NoMusicLibrary));
            SelectLibrary(combo, kNoLibrary);
        }
        return;
    }
    if (selection != kITunes && selection != kWmp)
    {
        return;
    }
    const bool iTunes = selection == kITunes;
    const bool enabled = iTunes ? m_links.iTunesEnabled : m_links.wmpEnabled;
    const bool usable = iTunes ? m_links.iTunesUsable : m_links.wmpUsable;
    if (!enabled || !usable)
    {
        static_cast<void>(ShowPageMessage(
            !enabled ? (iTunes ? enumPageMessage_ITunesNotEnabled : enumPageMessage_WmpNotEnabled)
                     : (iTunes ? enumPageMessage_ITunesNotUsable : enumPageMessage_WmpNotUsable)));
        SelectLibrary(combo, iTunes ? kWmp : kITunes);
    }
}

// A cancelled dialog leaves the field as it was, whereas a chosen folder that does not pass the
// check leaves it empty, not back at the earlier text.
void CPageController::BrowseFolder(CBaseControl* edit)
{
    WCHAR path[MAX_PATH] = {};
    HWND owner = m_pOwner ? m_pOwner->m_hWnd : nullptr;
    if (!BrowseFolderToCtrl(owner, edit, path))
    {
        return;
    }
    const std::u16string chosen = EditText(edit);
    if (!chosen.empty() && !ValidateLocalFolder(owner, chosen, m_pResModule))
    {
        SetText(edit, enumEditProp_Text, u"");
    }
}

// True only when a different folder was stored. An unchanged folder and a failed store both give
// false, and ChangeRootFolder then shows the stored setting again. Letter case does not count:
// "D:/Photos" and "d:/photos" are the same folder.
bool CPageController::StoreRootFolder(CBaseControl* edit, const WCHAR* rootKey,
                                      const WCHAR* changeListKey)
{
    const std::u16string folder = EditText(edit);
    if (platform::base::EqualsNoCase(folder,
                                     ReadStringSetting(enumConfigurationKind_Profile, rootKey)))
    {
        return false;
    }
    CProfileMgt* profiles = CProfileMgt::GetInstance();
    // Held from fetching the profile until it is saved, so no other holder of this lock comes
    // between the new root, its change list entry and the save.
    std::lock_guard guard(profiles->GetLock());
    CConfigurationProvider* profile =
        profiles->GetCConfigurationProvider(enumConfigurationKind_Profile);
    // The steps stop at the first failure, so the profile is saved only after both the root and
    // the change list entry were accepted.
    if (profile == nullptr || !profile->SetValue(rootKey, folder.c_str()) ||
        !profile->AddChangeListFolder(changeListKey, folder.c_str()) || !profile->Save())
    {
        SyncMgtError(u"The root folder %s could not be stored", folder.c_str());
        return false;
    }
    return true;
}

// Kind 1 is the photo page and any other value the video page. True means a new root was stored
// and the page rebuilt; it is returned even if rereading the media failed, which is only logged.
bool CPageController::ChangeRootFolder(int kind)
{
    const MediaPageParts& parts = kind == 1 ? kPhotoParts : kVideoParts;
    CBaseControl* edit = Part(parts.root);
    WCHAR path[MAX_PATH] = {};
    HWND owner = m_pOwner ? m_pOwner->m_hWnd : nullptr;
    if (!BrowseFolderToCtrl(owner, edit, path) || EditText(edit).empty())
    {
        return false;
    }
    // The order of the tests keeps the steps apart: the user is asked only about a folder that
    // passed the check, and the root is stored only after the answer 1. On any other outcome the
    // field, already holding the new path, is set back to the stored one.
    if (!ValidateLocalFolder(owner, EditText(edit), m_pResModule) ||
        ShowPageMessage(enumPageMessage_ConfirmRootFolder) != 1 ||
        !StoreRootFolder(edit, parts.rootKey, parts.changeListKey))
    {
        ShowRootFolderSetting(edit, parts.rootKey);
        return false;
    }
    // Done before the provider is refreshed, while the rows still belong to its present build;
    // afterwards the user's ticks could no longer be matched to its entries.
    StoreMediaPage(parts);
    // The PC's media manager is created anew before the refresh, so that the provider reads from
    // the new root and not from the old one.
    if (!(kind == 1 ? RecreatePCPhotoMediaMgt() : RecreatePCVideoMediaMgt()))
    {
        SyncMgtError(u"The media of the new root folder could not be read");
    }
    SyncMgtDebug(u"CBaseDataProvider::Refresh");
    if (CBaseDataProvider* provider = GetDataProviderOfPage(parts.page);
        provider != nullptr && !provider->Refresh())
    {
        SyncMgtError(u"The choices of page %d could not be read again",
                     static_cast<long long>(parts.page));
    }
    // The import field shows the same setting as the root and has to follow it.
    ShowRootFolderSetting(Part(parts.folder), parts.rootKey);
    m_pPages->FillPage(parts.page);
    FillMediaList(parts.page);
    LoadPage(parts.page);
    return true;
}

// Warns when the ticked folder's name contains that of the import folder, and takes the tick back
// on the answer 2; any other answer leaves it.
void CPageController::OnPhotoFolderChecked(DWORD_PTR event)
{
    const int row = RowOf(event);
    CBaseControl* list = m_ctrls.pPhotoList;
    ListItemData id = Row(row);
    const CBaseDataProvider* provider = GetDataProviderOfPage(enumMediaPage_Photo);
    // The row and both pointers are tested before the list is asked for the id, so a negative row
    // or a missing list ends here.
    if (row < 0 || list == nullptr || provider == nullptr ||
        FAILED(list->GetProperty(kListGetValue, &id, 0)))
    {
        return;
    }
    // The folder the phone's photos are imported into: syncing it back
    // puts the phone's own photos on it again.
    const std::u16string imports =
        std::filesystem::path(platform::base::Utf16ToUtf8(provider->ImportFolder()))
            .filename()
            .u16string();
    // Only the last part of the path is compared: "Pictures/Phone" looks for "Phone". A path that
    // ends in a separator has no last part, and the empty name skips the question. The name has
    // only to be contained, so a folder called "Phone 2" is asked about too.
    if (!imports.empty() &&
        provider->ItemNameContains(static_cast<ItemID>(id.value), imports.c_str()) &&
        ShowPageMessage(enumPageMessage_FlaggedPhotoFolder) == 2)
    {
        SetListRowChecked(list, row, false);
    }
}

// Rescans both sides and then rebuilds the page. A side that cannot be rescanned is logged and
// does not stop the rest.
void CPageController::RefreshMusicPage()
{
    // The phone's side first, as the provider pairs the PC's with it.
    for (INT32 side : {enumMediaSide_Device, enumMediaSide_PC})
    {
        if (!RescanMediaManager(GetMediaMgt(side, enumMediaKind_Music)))
        {
            SyncMgtError(u"The music of side %d is not rescanned", static_cast<long long>(side));
        }
    }
    SyncMgtDebug(u"CBaseDataProvider::Refresh");
    if (CBaseDataProvider* provider = GetDataProviderOfPage(enumMediaPage_Music);
        provider != nullptr && !provider->Refresh())
    {
        SyncMgtError(u"The music choices could not be read again");
    }
    // The same order as after a library change: page data first, then the rows made from it, then
    // the controls.
    m_pPages->FillPage(enumMediaPage_Music);
    FillMediaList(enumMediaPage_Music);
    LoadPage(enumMediaPage_Music);
}
