// The page controller's control tables and their making: the frame (the
// navigation list, the five tab controls, the device and Sync panels with
// the Sync button) and each page's controls on its tab control, row by
// row, every control kept in its slot.

#include "app/shell/main/DeviceMgt.h"
#include "app/shell/main/MainMenu.h"
#include "app/shell/main/PageController.h"
#include "app/ui/controls/CNButton.h"
#include "app/ui/controls/CNComboBox.h"
#include "app/ui/controls/CNComplexControl.h"
#include "app/ui/controls/CNEdit.h"
#include "app/ui/controls/CNPanel.h"
#include "app/ui/controls/CNStatic.h"
#include "app/ui/controls/CNTabCtrl.h"
#include "app/ui/ownerdrawn/CListCtrlEx.h"
#include "app/ui/ownerdrawn/IControl.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/windows/CPopupWnd.h"

namespace
{
// The main window's own event of the menu button.
constexpr DWORD kEventMenuButton = 0x5107;

// Shared by the four media pages, with two tabs captioned by texts 241 and 242. It starts at x
// 256, where the navigation list ends, and reaches down to y 388 (8 + 380), where the panels
// begin.
constexpr TabCtrlCreateParams<2> kMediaTab{{256, 8, 401, 380, 2}, {241, 242}};
// The contacts page has a single tab, which is why its second frame in kTabFrames has zero width
// and its controls lie on tab 0.
constexpr TabCtrlCreateParams<1> kContactsTab{{256, 8, 401, 380, 1}, {717}};
// The three panels share one strip at y 388: this one covers x 0 to 495, the separator 495 to 497,
// and the Sync panel starts at 497. Changing one width means moving its neighbours.
constexpr PanelCreateParams kDevicePanel{2, 0x999694, 0x858280, 0, 388, 495, 137, 0};
constexpr PanelCreateParams kSyncPanel{2, 0xC0BEBC, 0x999694, 497, 388, 157, 137, 0};
constexpr PanelCreateParams kSeparator{5, 0x696969, 0xFFFFFF, 495, 388, 2, 137, 0};
// The place is relative to the Sync panel, because the row in kFrame carries kInSyncPanel.
constexpr ButtonCreateParams kSyncButton{105, 0, 27, 56, 104, 25, 0};
// The menu opens below its button in the Sync panel.
constexpr ButtonCreateParams kMenuButton{3910, 0, 27, 90, 104, 25, 0};
// Pairs of a control's notification and the event it raises, closed by {0, 0}. Notification 0 is a
// real one here, so only the zero event tells the closing entry from the others.
constexpr NotifyBinding kSyncBinding[] = {{0, enumMenuCmd_Sync}, {0, 0}};
constexpr NotifyBinding kMenuBinding[] = {{0, kEventMenuButton}, {0, 0}};
// Notification 1 a row's check box, 2 a row selected, 3 a row left.
constexpr NotifyBinding kNavigationBinding[] = {{1, enumPageEvent_RowChecked},
                                                {2, enumPageEvent_RowSelected},
                                                {3, enumPageEvent_RowLeft},
                                                {0, 0}};
// Five rows of 76 fill the list's height of 380 exactly, so a phone with all five pages needs no
// scrolling. A sixth row or a taller one would not fit.
constexpr INT kNavigationRowHeight = 76;
constexpr ComplexCtrlCreateParams kNavigation{0, 8, 256, 380, 35, kNavigationRowHeight};

// The table flags of a control.
constexpr DWORD kHidden = 0x1;
// BuildControls acts on this flag and on kInSyncPanel for the frame, BuildPageControls on
// kMultiLine and kReadOnly for the pages, and both on kHidden. A flag set in the other kind of
// table has no effect.
constexpr DWORD kTabBorder = 0x2;
// In a panel: the Sync panel (kInSyncPanel) instead of the window.
constexpr DWORD kInSyncPanel = 0x4;
// A check box whose text wraps; an edit box the user changes only through
// its folder button.
constexpr DWORD kMultiLine = 0x8;
constexpr DWORD kReadOnly = 0x10;

// One control to make. The params pointer has lost its type, so it must point to the creation
// record that belongs to the type; RectOf casts it back on the strength of the type alone. Null
// bindings mean that the control raises no event.
struct ControlRow
{
    CBaseControl* PageControls::*slot;
    INT type;
    const void* params;
    const NotifyBinding* bindings;
    DWORD flags;
    // The tab of the page's tab control the control lies on.
    DWORD tab = 0;
};

// In this order: the navigation list comes last of the frame, once the
// controls its first row shows exist.
constexpr ControlRow kFrame[] = {
    {&PageControls::pMusicTab, enumCtrlType_TabCtrl, &kMediaTab, nullptr, kHidden | kTabBorder},
    {&PageControls::pVideoTab, enumCtrlType_TabCtrl, &kMediaTab, nullptr, kHidden | kTabBorder},
    {&PageControls::pPhotoTab, enumCtrlType_TabCtrl, &kMediaTab, nullptr, kHidden | kTabBorder},
    {&PageControls::pPodcastTab, enumCtrlType_TabCtrl, &kMediaTab, nullptr, kHidden | kTabBorder},
    {&PageControls::pContactsTab, enumCtrlType_TabCtrl, &kContactsTab, nullptr,
     kHidden | kTabBorder},
    {&PageControls::pDevicePanel, enumCtrlType_Panel, &kDevicePanel, nullptr, 0},
    {&PageControls::pSyncPanel, enumCtrlType_Panel, &kSyncPanel, nullptr, 0},
    {&PageControls::pSeparator, enumCtrlType_Panel, &kSeparator, nullptr, 0},
    {&PageControls::pSyncButton, enumCtrlType_Button, &kSyncButton, kSyncBinding, kInSyncPanel},
    {&PageControls::pMenuButton, enumCtrlType_Button, &kMenuButton, kMenuBinding, kInSyncPanel},
    {&PageControls::pNavigation, enumCtrlType_Grid, &kNavigation, kNavigationBinding, 0},
};

// The frames of the tabs' items on each page's tab control: tab 0, tab 1.
struct TabFrames
{
    CBaseControl* PageControls::*tab;
    RECT frames[2]; // x, y, width, height; a zero width: no such tab
};
// Used twice: BuildControls hands these frames to the tab controls, and OnThePage uses them to
// choose a control's background. A frame moved here can therefore change the colour its controls
// get.
constexpr TabFrames kTabFrames[] = {
    {&PageControls::pMusicTab, {{26, 52, 346, 256}, {26, 52, 346, 282}}},
    {&PageControls::pPhotoTab, {{26, 77, 346, 270}, {26, 52, 346, 282}}},
    {&PageControls::pVideoTab, {{26, 77, 346, 236}, {26, 52, 346, 282}}},
    {&PageControls::pPodcastTab, {{26, 52, 346, 287}, {26, 52, 346, 287}}},
    {&PageControls::pContactsTab, {{26, 94, 346, 250}, {0, 0, 0, 0}}},
};

// The pages' controls: check boxes (type 3, kind 2), radio buttons (type 4,
// kind 1), buttons, edit boxes, labels, combo boxes and option lists.
constexpr DWORD kCheck = 2;
constexpr DWORD kRadio = 1;
// Goes into the height of the combo boxes' records, so RectOf reports 120 for them.
constexpr INT kComboDrop = 120;
constexpr DWORD kOptionRowHeight = 20;
// Each event id gets its own constant array, whose address the control tables can hold: kClick<69>
// sends event 69 on notification 0, while kChoice sends its event on notification 1.
template <DWORD Event>
constexpr NotifyBinding kClick[] = {{0, Event}, {0, 0}};
template <DWORD Event>
constexpr NotifyBinding kChoice[] = {{1, Event}, {0, 0}};
// The mail-client list: another row (21), and any row chosen from the open
// list (26, an event of its own: 24 is the photo folder's Browse).
constexpr NotifyBinding kClientChoice[] = {{1, 21}, {9, 26}, {0, 0}};
// An option list row checked (the list's notification 3) or unchecked (4).
constexpr NotifyBinding kPhotoRowChecked[] = {
    {3, 73}, {4, enumPageEvent_PhotoRowUnchecked}, {0, 0}};
// Checking and unchecking raise the same event, unlike on the photo page, where a check is event
// 73 and an uncheck event 74. The event id alone therefore does not tell the new state.
constexpr NotifyBinding kMusicRowChecked[] = {
    {3, enumPageEvent_MusicRowTicked}, {4, enumPageEvent_MusicRowTicked}, {0, 0}};
constexpr NotifyBinding kVideoRowChecked[] = {
    {3, enumPageEvent_VideoRowTicked}, {4, enumPageEvent_VideoRowTicked}, {0, 0}};
// One event for both directions is enough, since OnCtrlEvent answers it by showing the contact
// count again.
constexpr NotifyBinding kContactGroupChecked[] = {
    {3, enumPageEvent_ContactGroupTicked}, {4, enumPageEvent_ContactGroupTicked}, {0, 0}};

// Ends at x 207 (32 + 175) to leave room for the library combo box at 218. That narrow width is
// why its row sets kMultiLine and its height is 46.
constexpr ButtonCreateParams kMusicMaster{243, kCheck, 32, 4, 175, 46, 0};
constexpr ComboBoxCreateParams kMusicLibrary{3, 218, 15, 154, kComboDrop};
constexpr ButtonCreateParams kMusicAll{244, kRadio, 45, 65, 300, 20, 0};
constexpr ButtonCreateParams kMusicSelected{245, kRadio, 45, 85, 300, 20, 0};
constexpr ButtonCreateParams kMusicOption{246, kCheck, 32, 15, 360, 23, 0};
// Shared by the second tabs of the music, photo and video pages. It sits at y 112, below the
// folder edit box, which ends at 105 (85 + 20).
constexpr ButtonCreateParams kSubOption{248, kCheck, 45, 112, 320, 46, 0};
// The column is packed tightly: the radio buttons end at y 105, the list runs from 112 to 282, and
// the count follows at 285, still within the frame that ends at 308.
constexpr ComplexCtrlCreateParams kMusicList{45, 112, 317, 170, 0, kOptionRowHeight};
// Shared by three pages. It ends at x 259, just before the music page's folder button at 265.
constexpr EditCreateParams kFolderEdit{0, 0, 59, 85, 200, 20, 0};
constexpr ButtonCreateParams kMusicFolderButton{200, 0, 265, 82, 100, 25, 0};
constexpr StaticCreateParams kMusicCount{0, 0, 45, 285, 200, 20, 0};
// At y 320 it lies below the tab's frame, which ends at 308 (52 + 256).
constexpr ButtonCreateParams kMusicRefresh{256, 0, 268, 320, 104, 25, 0};
constexpr StaticCreateParams kFolderLabel{247, 0, 45, 65, 200, 20, 0};

constexpr ButtonCreateParams kPhotoMaster{418, kCheck, 32, 15, 360, 23, 0};
constexpr ButtonCreateParams kPhotoAll{252, kRadio, 45, 90, 300, 20, 0};
constexpr ButtonCreateParams kPhotoSelected{253, kRadio, 45, 110, 300, 20, 0};
constexpr ButtonCreateParams kPhotoOption{255, kCheck, 32, 15, 360, 23, 0};
// Runs to y 297, with the count at 300 and the choice label at 319 below it. A taller list needs
// all three moved, and the frame ends at 347.
constexpr ComplexCtrlCreateParams kPhotoList{45, 137, 317, 160, 0, kOptionRowHeight};
// Shared by the photo and video pages. It fits between the master check box, which ends at y 38,
// and the frame, which starts at 77, so both pages' frames start lower than the music page's 52.
constexpr EditCreateParams kRootEdit{0, 0, 51, 45, 200, 20, 0};
constexpr ButtonCreateParams kRootButton{200, 0, 267, 42, 100, 25, 0};
constexpr StaticCreateParams kPhotoChoiceLabel{476, 0, 45, 319, 80, 19, 0};
constexpr ComboBoxCreateParams kPhotoChoice{3, 127, 318, 150, kComboDrop};
constexpr StaticCreateParams kPhotoCount{0, 0, 45, 300, 200, 17, 0};

constexpr ButtonCreateParams kVideoMaster{249, kCheck, 32, 15, 360, 23, 0};
constexpr ButtonCreateParams kVideoAll{250, kRadio, 45, 90, 200, 20, 0};
constexpr ButtonCreateParams kVideoSelected{251, kRadio, 45, 110, 200, 20, 0};
constexpr ButtonCreateParams kVideoOption{254, kCheck, 32, 15, 360, 23, 0};
// The list, its count and its frame make room below them for the Refresh
// the music page has, at the music Refresh's place.
constexpr ComplexCtrlCreateParams kVideoList{45, 137, 317, 150, 0, kOptionRowHeight};
// Lies over the master check box, which runs from x 32 to 392 at the same height. Its row keeps it
// hidden, and showing it would need another place.
constexpr ComboBoxCreateParams kVideoLibrary{3, 218, 15, 154, kComboDrop};
// Ends at y 310, just inside the frame, which ends at 313 (77 + 236).
constexpr StaticCreateParams kVideoCount{0, 0, 45, 290, 200, 20, 0};
constexpr ButtonCreateParams kVideoRefresh{256, 0, 268, 320, 104, 25, 0};

using P = PageControls;
// The rows are made in this order. The event ids are tied to PageController.cpp: 69 to 71 index
// kMasterPages there and 17 to 19 index kOptionPages, so an id changed here must change there too.
constexpr ControlRow kMusicPage[] = {
    {&P::pMusicMaster, 3, &kMusicMaster, kClick<69>, kMultiLine, 0},
    {&P::pMusicLibrary, 6, &kMusicLibrary, kChoice<33>, 0, 0},
    {&P::pMusicAll, 4, &kMusicAll, kClick<6>, 0, 0},
    {&P::pMusicSelected, 4, &kMusicSelected, kClick<7>, 0, 0},
    {&P::pMusicOption, 3, &kMusicOption, kClick<18>, 0, 1},
    {&P::pMusicSubOption, 3, &kSubOption, nullptr, kMultiLine, 1},
    {&P::pMusicList, 20, &kMusicList, kMusicRowChecked, 0, 0},
    {&P::pMusicFolder, 7, &kFolderEdit, nullptr, kReadOnly, 1},
    {&P::pMusicFolderButton, 1, &kMusicFolderButton, kClick<25>, 0, 1},
    {&P::pMusicCount, 9, &kMusicCount, nullptr, 0, 0},
    {&P::pMusicRefresh, 1, &kMusicRefresh, kClick<16>, 0, 0},
    {&P::pMusicFolderLabel, 9, &kFolderLabel, nullptr, 0, 1},
};
// Unlike the music and video pages, this one has no library combo box and no Refresh. Its choice
// combo box has no bindings, so a new selection raises no event.
constexpr ControlRow kPhotoPage[] = {
    {&P::pPhotoMaster, 3, &kPhotoMaster, kClick<70>, 0, 0},
    {&P::pPhotoAll, 4, &kPhotoAll, kClick<4>, 0, 0},
    {&P::pPhotoSelected, 4, &kPhotoSelected, kClick<5>, 0, 0},
    {&P::pPhotoOption, 3, &kPhotoOption, kClick<17>, 0, 1},
    {&P::pPhotoSubOption, 3, &kSubOption, nullptr, kMultiLine, 1},
    {&P::pPhotoList, 20, &kPhotoList, kPhotoRowChecked, 0, 0},
    {&P::pPhotoRoot, 7, &kRootEdit, nullptr, kReadOnly, 0},
    {&P::pPhotoRootButton, 1, &kRootButton, kClick<24>, 0, 0},
    {&P::pPhotoChoiceLabel, 9, &kPhotoChoiceLabel, nullptr, 0, 0},
    {&P::pPhotoChoice, 6, &kPhotoChoice, nullptr, 0, 0},
    {&P::pPhotoCount, 9, &kPhotoCount, nullptr, 0, 0},
    {&P::pPhotoFolder, 7, &kFolderEdit, nullptr, kReadOnly, 1},
    {&P::pPhotoFolderLabel, 9, &kFolderLabel, nullptr, 0, 1},
};
constexpr ControlRow kVideoPage[] = {
    {&P::pVideoMaster, 3, &kVideoMaster, kClick<71>, kMultiLine, 0},
    {&P::pVideoAll, 4, &kVideoAll, kClick<8>, 0, 0},
    {&P::pVideoSelected, 4, &kVideoSelected, kClick<9>, 0, 0},
    {&P::pVideoOption, 3, &kVideoOption, kClick<19>, 0, 1},
    {&P::pVideoSubOption, 3, &kSubOption, nullptr, kMultiLine, 1},
    {&P::pVideoList, 20, &kVideoList, kVideoRowChecked, 0, 0},
    {&P::pVideoRoot, 7, &kRootEdit, nullptr, kReadOnly, 0},
    {&P::pVideoRootButton, 1, &kRootButton, kClick<32>, 0, 0},
    // Read, set and enabled, never shown.
    {&P::pVideoLibrary, 6, &kVideoLibrary, kChoice<80>, kHidden, 0},
    {&P::pVideoCount, 9, &kVideoCount, nullptr, 0, 0},
    {&P::pVideoRefresh, 1, &kVideoRefresh, kClick<kVideoRefreshEvent>, 0, 0},
    {&P::pVideoFolder, 7, &kFolderEdit, nullptr, kReadOnly, 1},
    {&P::pVideoFolderLabel, 9, &kFolderLabel, nullptr, 0, 1},
};

constexpr ButtonCreateParams kPodcastMaster{419, kCheck, 32, 15, 360, 23, 0};
constexpr ButtonCreateParams kPodcastOption{263, kCheck, 32, 15, 360, 23, 0};
// Has the same text as kSubOption but sits at y 65, because the second tab of the podcast page has
// no folder label or edit box above it.
constexpr ButtonCreateParams kPodcastSubOption{248, kCheck, 45, 65, 320, 46, 0};
constexpr ComplexCtrlCreateParams kPodcastTree{45, 146, 317, 170, 0, kOptionRowHeight};
// Notification 1 an item checked, 2 an item unchecked.
constexpr NotifyBinding kPodcastTreeChecks[] = {{1, 67}, {2, 68}, {0, 0}};
constexpr ButtonCreateParams kAutoEpisodes{406, kCheck, 45, 65, 170, 23, 0};
constexpr ComboBoxCreateParams kEpisodeCount{3, 258, 65, 104, kComboDrop};
constexpr StaticCreateParams kEpisodesLabel{407, 0, 64, 101, 100, 25, 0};
constexpr ComboBoxCreateParams kPodcastScope{3, 210, 101, 117, kComboDrop};
// Ends at y 338 and the frame at 339 (52 + 287), so there is no room left below it inside the
// frame.
constexpr StaticCreateParams kPodcastCount{0, 0, 45, 320, 200, 18, 0};

// The combo boxes wide enough for "Merge the changes" and the books' names.
constexpr StaticCreateParams kClientLabel{306, 0, 32, 15, 150, 23, 0};
constexpr StaticCreateParams kStrategyLabel{481, 0, 32, 50, 150, 23, 0};
constexpr ComboBoxCreateParams kStrategy{3, 188, 50, 184, kComboDrop};
constexpr ComboBoxCreateParams kClient{3, 188, 15, 184, kComboDrop};
// The chosen groups below all contacts, and their list below that, so the
// book's groups can be picked.
constexpr ButtonCreateParams kAllContacts{309, kRadio, 45, 95, 300, 23, 0};
constexpr ButtonCreateParams kChosenGroups{308, kRadio, 45, 118, 300, 23, 0};
constexpr ComplexCtrlCreateParams kGroupList{63, 143, 290, 170, 0, kOptionRowHeight};
// Its place at y 260 falls inside the group list, which covers y 143 to 313. The row in
// kContactsPage sets kHidden, so the two do not show together at creation.
constexpr ButtonCreateParams kContactsOption{146, kCheck, 20, 260, 300, 20, 0};
constexpr StaticCreateParams kContactCount{0, 0, 45, 325, 200, 15, 0};
// OnCtrlEvent has no cases for this page's events (20, 34, 35, 36, 67, 68 and 72), so they reach
// OnPodcastEvent through its default branch.
constexpr ControlRow kPodcastPage[] = {
    {&P::pPodcastMaster, 3, &kPodcastMaster, kClick<72>, 0, 0},
    {&P::pPodcastOption, 3, &kPodcastOption, kClick<20>, 0, 1},
    {&P::pPodcastSubOption, 3, &kPodcastSubOption, nullptr, kMultiLine, 1},
    {&P::pPodcastTree, 22, &kPodcastTree, kPodcastTreeChecks, 0, 0},
    {&P::pAutoEpisodes, 3, &kAutoEpisodes, kClick<36>, 0, 0},
    {&P::pEpisodeCount, 6, &kEpisodeCount, kChoice<35>, 0, 0},
    {&P::pEpisodesLabel, 9, &kEpisodesLabel, nullptr, 0, 0},
    {&P::pPodcastScope, 6, &kPodcastScope, kChoice<34>, 0, 0},
    {&P::pPodcastCount, 9, &kPodcastCount, nullptr, 0, 0},
};
constexpr ControlRow kContactsPage[] = {
    {&P::pClientLabel, 9, &kClientLabel, nullptr, 0, 0},
    {&P::pStrategyLabel, 9, &kStrategyLabel, nullptr, 0, 0},
    {&P::pStrategy, 6, &kStrategy, nullptr, 0, 0},
    {&P::pClient, 6, &kClient, kClientChoice, 0, 0},
    {&P::pAllContacts, 4, &kAllContacts, kClick<22>, 0, 0},
    {&P::pChosenGroups, 4, &kChosenGroups, kClick<23>, 0, 0},
    {&P::pGroupList, 20, &kGroupList, kContactGroupChecked, 0, 0},
    {&P::pContactsOption, 3, &kContactsOption, nullptr, kHidden, 0},
    {&P::pContactCount, 9, &kContactCount, nullptr, 0, 0},
};

// Ties a page's rows to the tab control that hosts them. The tab is kept as a slot and not as a
// pointer, because the control does not exist until kFrame has been built.
struct PageTable
{
    CBaseControl* PageControls::*tab;
    const ControlRow* rows;
    std::size_t count;
};
constexpr PageTable kPageTables[] = {
    {&P::pMusicTab, kMusicPage, std::size(kMusicPage)},
    {&P::pPhotoTab, kPhotoPage, std::size(kPhotoPage)},
    {&P::pVideoTab, kVideoPage, std::size(kVideoPage)},
    {&P::pPodcastTab, kPodcastPage, std::size(kPodcastPage)},
    {&P::pContactsTab, kContactsPage, std::size(kContactsPage)},
};

// The combo boxes filled from text ids.
struct ComboItems
{
    CBaseControl* PageControls::*combo;
    std::initializer_list<UINT> texts;
};
// The order of the texts is the order of the items, so it decides what a selection index means: in
// the podcast scope, text 414 is item 0 and 413 is item 1. Append new texts, or the existing
// indexes shift.
const ComboItems kComboItems[] = {
    {&P::pMusicLibrary, {203, 204}},
    {&P::pVideoLibrary, {203, 204, 583}},
    {&P::pPhotoChoice, {477, 478, 479, 480}},
    {&P::pStrategy, {300, 301, 302, 303, 304}},
    {&P::pEpisodeCount, {408, 409, 410, 411, 412}},
    {&P::pPodcastScope, {414, 413}},
};

// Where the control lies: its creation record's rectangle.
RECT RectOf(INT type, const void* params)
{
    // The result holds width and height in right and bottom, not edges. Win32 rectangle functions
    // would misread it; the right edge is left + right.
    auto rect = [](INT x, INT y, INT cx, INT cy) { return RECT{x, y, cx, cy}; };
    switch (type)
    {
    case enumCtrlType_Button:
    case enumCtrlType_ButtonAlias3:
    case enumCtrlType_ButtonAlias4:
    {
        const auto* p = static_cast<const ButtonCreateParams*>(params);
        return rect(p->x, p->y, p->cx, p->cy);
    }
    case enumCtrlType_Static:
    {
        const auto* p = static_cast<const StaticCreateParams*>(params);
        return rect(p->x, p->y, p->cx, p->cy);
    }
    case enumCtrlType_Edit:
    {
        const auto* p = static_cast<const EditCreateParams*>(params);
        return rect(p->x, p->y, p->cx, p->cy);
    }
    case enumCtrlType_ComboBox:
    {
        const auto* p = static_cast<const ComboBoxCreateParams*>(params);
        return rect(p->x, p->y, p->cx, p->cy);
    }
    // Takes any other type, such as the lists and the tree, as a ComplexCtrlCreateParams. A new
    // type with a different record needs its own case, or the cast reads the wrong fields.
    default:
    {
        const auto* p = static_cast<const ComplexCtrlCreateParams*>(params);
        return rect(p->x, p->y, p->cx, p->cy);
    }
    }
}
constexpr COLORREF kTabBorderColor = 0xA0A0A0;
constexpr COLORREF kPageColor = 0xFFFFFF;

// Whether a control lies on the tab's white page, not in the frame of the
// tab's grey group box.
bool OnThePage(CBaseControl* PageControls::*tab, DWORD item, const RECT& control)
{
    // Only the control's top left corner is tested. On the music page's tab 0 the frame covers x
    // 26 to 372 and y 52 to 308, so the master check box at (32, 4) is on the white page and the
    // radio button at (45, 65) is in the frame.
    for (const TabFrames& frames : kTabFrames)
    {
        // The index is checked before the frame is read, since the array has two entries. A tab
        // without a frame ends in the final return and counts as white page throughout.
        if (frames.tab != tab || item >= 2 || frames.frames[item].right == 0)
        {
            continue;
        }
        const RECT& frame = frames.frames[item];
        return control.left < frame.left || control.top < frame.top ||
               control.left >= frame.left + frame.right || control.top >= frame.top + frame.bottom;
    }
    return true;
}

// Check boxes, radio buttons and labels on the white page take its colour,
// not the grey boxes of their default background.
void PaintOnPage(CBaseControl* control, INT type)
{
    // A local variable because SetProperty takes the value by address. Buttons and labels use
    // different property ids; types not named below keep their own background.
    DWORD white = kPageColor;
    if (type == enumCtrlType_ButtonAlias3 || type == enumCtrlType_ButtonAlias4)
    {
        static_cast<void>(control->SetProperty(enumButtonProp_BkColor, &white, 0));
    }
    else if (type == enumCtrlType_Static)
    {
        static_cast<void>(control->SetProperty(enumStaticProp_BkColor, &white, 0));
    }
}
} // namespace

// Works in three passes: the frame, the pages' controls, then the group box frames on the tab
// controls. A control that cannot be made leaves its slot null and the rest goes on, so true does
// not mean that every slot is filled.
bool CPageController::BuildControls()
{
    if (m_pOwner == nullptr)
    {
        return false;
    }
    for (const ControlRow& row : kFrame)
    {
        // The Sync panel comes before its buttons in kFrame, so its handle is there when they are
        // made. If the panel could not be made, the buttons fall back to the default parent.
        HWND parent = (row.flags & kInSyncPanel) != 0 && m_ctrls.pSyncPanel != nullptr
                          ? m_ctrls.pSyncPanel->GetSafeHwnd()
                          : nullptr;
        CBaseControl* control = m_pOwner->CreateControl(row.type, row.params, row.bindings, 0, 0, 0,
                                                        m_pResModule, parent);
        m_ctrls.*row.slot = control;
        if (control == nullptr)
        {
            continue;
        }
        if ((row.flags & kTabBorder) != 0)
        {
            const TabBorderPenValue pen{1, kTabBorderColor};
            static_cast<void>(control->SetProperty(enumTabCtrlProp_BorderPen, &pen, 0));
        }
        if ((row.flags & kHidden) != 0)
        {
            control->Show(FALSE);
        }
        // The rows must be there before one can be selected. The tab controls already exist, but
        // on the first build the pages' own controls are still null; BuildPageControls makes them
        // further down.
        if (row.slot == &PageControls::pNavigation)
        {
            StyleNavigationList();
            FillNavigationList();
            SelectStartRow();
        }
    }
    BuildPageControls();
    for (const TabFrames& tab : kTabFrames)
    {
        CBaseControl* control = m_ctrls.*tab.tab;
        // The null test in the loop condition skips a tab control that could not be made. Both
        // possible tabs are visited, and a zero width, as in the contacts page's second entry, is
        // passed over.
        for (DWORD item = 0; control != nullptr && item < 2; ++item)
        {
            const RECT& frame = tab.frames[item];
            if (frame.right == 0)
            {
                continue;
            }
            const TabPageFrameValue value{item,         frame.left, frame.top, frame.right,
                                          frame.bottom, 0,          0};
            static_cast<void>(control->SetProperty(enumTabCtrlProp_PageFrame, &value, 0));
        }
    }
    // Nothing to sync until a phone is there.
    if (!CDeviceMgt::GetInstance()->HasCurrentDevice() && m_ctrls.pSyncButton != nullptr)
    {
        m_ctrls.pSyncButton->Enable(FALSE);
    }
    return true;
}

// Makes the controls on the window first and then hands them to their tab control together with
// the tab number and rectangle. The combo boxes and the podcast tree are filled once the controls
// of all pages exist.
void CPageController::BuildPageControls()
{
    for (const PageTable& table : kPageTables)
    {
        CBaseControl* tab = m_ctrls.*table.tab;
        for (std::size_t i = 0; i < table.count; ++i)
        {
            const ControlRow& row = table.rows[i];
            CBaseControl* control = m_pOwner->CreateControl(row.type, row.params, row.bindings, 0,
                                                            0, 0, m_pResModule, nullptr);
            m_ctrls.*row.slot = control;
            if (control == nullptr)
            {
                continue;
            }
            const DWORD yes = 1;
            const DWORD wraps = 0x2000;
            if ((row.flags & kMultiLine) != 0)
            {
                static_cast<void>(control->SetProperty(enumButtonProp_Style, &wraps, 0));
            }
            if ((row.flags & kReadOnly) != 0)
            {
                static_cast<void>(control->SetProperty(enumEditProp_ReadOnly, &yes, 0));
            }
            // The column is inserted right after creation, before the list is filled with rows.
            if (row.type == enumCtrlType_ListEx)
            {
                // One column of names, checked by the user.
                ListItemData column{0, 0, 298, 0, 0, 0};
                static_cast<void>(control->SetProperty(kListInsertColumn, &column, 0));
            }
            const RECT rect = RectOf(row.type, row.params);
            if (OnThePage(table.tab, row.tab, rect))
            {
                PaintOnPage(control, row.type);
            }
            const TabPageHostValue host{row.tab,  control,    rect.left,
                                        rect.top, rect.right, rect.bottom};
            // The control was made on the window, so without a tab control to take it in it would
            // stay visible whichever page is selected. It is hidden instead, and its slot stays
            // set.
            if (tab == nullptr || FAILED(tab->SetProperty(enumTabCtrlProp_Page, &host, 0)))
            {
                control->Show(FALSE);
            }
            // Comes after the hosting, so that the control ends up hidden whatever the tab control
            // did with it.
            if ((row.flags & kHidden) != 0)
            {
                control->Show(FALSE);
            }
        }
    }
    for (const ComboItems& combo : kComboItems)
    {
        CBaseControl* control = m_ctrls.*combo.combo;
        for (UINT id : combo.texts)
        {
            // A text that cannot be loaded becomes an empty item and is not left out, so the items
            // after it keep their indexes.
            const std::u16string text = LoadWholeString(m_pResModule, id).value_or(u"");
            if (control != nullptr)
            {
                static_cast<void>(control->SetProperty(enumComboBoxProp_AddItem, text.c_str(), 0));
            }
        }
    }
    // Picks item 0, the text 477, as the photo choice's starting value. The other combo boxes get
    // no selection in this method.
    const DWORD first = 0;
    if (m_ctrls.pPhotoChoice != nullptr)
    {
        static_cast<void>(m_ctrls.pPhotoChoice->SetProperty(enumComboBoxProp_CurSel, &first, 0));
    }
    // Has to wait until the rows above have made the tree control.
    FillPodcastTree();
}
