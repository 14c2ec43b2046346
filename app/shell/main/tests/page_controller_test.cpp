// The page controller on the offscreen display, over no phone and no data
// providers: its rows by phone kind, its frame and the start row, the
// include checks that cover their pages, the last-sync texts, the pages
// that cannot be used saying why in a box instead of showing, and the
// media pages' controls: the radio buttons and the list, the enabling by
// the master and option checks, and root folders refused or not confirmed.

#include "app/shell/main/PageController.h"
#include "app/ui/controls/CBaseControl.h"
#include "app/ui/controls/CNComboBox.h"
#include "app/ui/controls/CNEdit.h"
#include "app/ui/ownerdrawn/CVirtualCell.h"
#include "app/ui/windows/CWndMgt.h"
#include "app/windows/frame/tests/recording_main_window.h"
#include "platform/base/text.h"
#include "platform/ui/folder_picker.h"
#include "platform/ui/window.h"
#include "testing/scoped_root.h"

#include <atomic>
#include <gtest/gtest.h>

namespace
{
TEST(NavigationRows, ByThePhonesKind)
{
    const struct Case
    {
        const char* name;
        bool contactsSync;
        bool fitness;
        std::vector<INT32> pages;
    } cases[] = {
        {"a media phone", false, false, {0, 1, 2, 3}},
        {"a phone with contacts sync", true, false, {0, 1, 2, 3, 4}},
        {"a fitness phone", false, true, {0, 3}},
        // The contacts test wins over the fitness test.
        {"a fitness phone with contacts sync", true, true, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases)
    {
        std::vector<INT32> pages;
        for (const NavigationRow& row : NavigationRowsFor(c.contactsSync, c.fitness))
        {
            pages.push_back(row.page);
            EXPECT_EQ(row.selectedPictureId + 1, row.pictureId) << c.name;
        }
        EXPECT_EQ(pages, c.pages) << c.name;
    }
}

// The message boxes the pages show, closed as a person would.
std::atomic<int>& BoxesShown()
{
    static std::atomic<int> shown{0};
    return shown;
}

void CloseBoxes(HWND, UINT, UINT_PTR, DWORD)
{
    CWndMgt* registry = CWndMgt::GetInstance();
    if (registry->HasWindowOfType(enumWndType_MsgBox))
    {
        ++BoxesShown();
        registry->CloseAllWindows();
    }
}

// The main window's part: the pages' events go to the controller.
class PagesOwner : public feature_windows_test::RecordingMainWnd
{
public:
    bool OnCtrlEvent(DWORD id, DWORD_PTR value) override
    {
        return pages != nullptr && pages->OnCtrlEvent(id, value);
    }
    CPageController* pages = nullptr;
};

class PageControllerTest : public toolkit::testing::WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(m_main.Open());
        m_main.pages = &m_pages;
        BoxesShown() = 0;
        m_closer = platform::ui::SetTimer(nullptr, 0, 30, &CloseBoxes);
        ASSERT_TRUE(m_pages.BuildControls());
    }
    void TearDown() override
    {
        platform::ui::KillTimer(nullptr, m_closer);
        WindowTest::TearDown();
    }

    corvana::testing::ScopedRoot m_root;
    feature_windows_test::RecordingHost m_host;
    PagesOwner m_main;
    CPageStore m_store;
    CPageController m_pages{&m_main, &m_resources, &m_store};
    UINT_PTR m_closer = 0;
};

TEST_F(PageControllerTest, WithoutAPhoneTheMediaRowsShowAndThePhotosComeFirst)
{
    const PageControls& controls = m_pages.Controls();
    for (CBaseControl* control : {controls.pNavigation, controls.pMusicTab, controls.pPhotoTab,
                                  controls.pVideoTab, controls.pPodcastTab, controls.pContactsTab,
                                  controls.pDevicePanel, controls.pSyncPanel, controls.pSyncButton})
    {
        EXPECT_NE(control, nullptr);
    }
    EXPECT_EQ(m_pages.RowCount(), kMediaPageCount);
    // No music library can be used: the start row is the photos'.
    EXPECT_EQ(m_pages.SelectedPage(), enumMediaPage_Photo);
    EXPECT_TRUE(m_pages.IsPageShown(enumMediaPage_Photo));
    for (INT32 page :
         {enumMediaPage_Music, enumMediaPage_Video, enumMediaPage_Podcast, enumMediaPage_Contacts})
    {
        EXPECT_FALSE(m_pages.IsPageShown(page)) << page;
    }
    // Nothing to sync without a phone.
    EXPECT_FALSE(platform::ui::IsWindowEnabled(controls.pSyncButton->GetSafeHwnd()));
    EXPECT_EQ(BoxesShown(), 0);
}

TEST_F(PageControllerTest, AnUncheckedRowCoversItsPageAndTheCheckIsTold)
{
    m_pages.SetRowInclude(enumMediaPage_Photo, true);
    m_pages.CoverPage(enumMediaPage_Photo);
    EXPECT_TRUE(m_pages.GetRowInclude(enumMediaPage_Photo));
    EXPECT_FALSE(m_pages.IsPageCovered(enumMediaPage_Photo));
    EXPECT_FALSE(m_pages.GetRowInclude(enumMediaPage_Video));

    m_pages.SetRowInclude(enumMediaPage_Photo, false);
    CellEventRecord check{3, 3, 0};
    GridCellEvent event{m_pages.RowOfPage(enumMediaPage_Photo), 0, 3, &check};
    EXPECT_TRUE(m_pages.OnNavigationCheck(reinterpret_cast<DWORD_PTR>(&event)));
    EXPECT_TRUE(m_pages.IsPageCovered(enumMediaPage_Photo));

    // Another control of the row, or no event, changes no check.
    GridCellEvent other{event.nRow, 0, 2, &check};
    EXPECT_FALSE(m_pages.OnNavigationCheck(reinterpret_cast<DWORD_PTR>(&other)));
    EXPECT_FALSE(m_pages.OnNavigationCheck(0));
    // The contacts page has no row here.
    m_pages.SetRowInclude(enumMediaPage_Contacts, true);
    EXPECT_FALSE(m_pages.GetRowInclude(enumMediaPage_Contacts));
}

TEST_F(PageControllerTest, ThePagesThatCannotBeUsedStayHiddenAndSayWhy)
{
    m_pages.SelectPage(enumMediaPage_Video);
    EXPECT_EQ(m_pages.SelectedPage(), enumMediaPage_Video);
    EXPECT_TRUE(m_pages.IsPageShown(enumMediaPage_Video));
    EXPECT_FALSE(m_pages.IsPageShown(enumMediaPage_Photo));
    EXPECT_EQ(BoxesShown(), 0);
    // Neither music library, and no iTunes for the podcasts.
    for (INT32 page : {enumMediaPage_Music, enumMediaPage_Podcast})
    {
        const int before = BoxesShown();
        m_pages.SelectPage(page);
        EXPECT_EQ(m_pages.SelectedPage(), page);
        EXPECT_FALSE(m_pages.IsPageShown(page)) << page;
        EXPECT_EQ(BoxesShown(), before + 1) << page;
    }
    // Rows that are not there do nothing.
    m_pages.ShowPage(-1, true);
    m_pages.ShowPage(4, true);
    EXPECT_EQ(m_pages.SelectedPage(), enumMediaPage_Podcast);
}

TEST_F(PageControllerTest, ARowKeepsItsLastSyncText)
{
    m_pages.SetRowLastSyncText(enumMediaPage_Video, u"Yesterday");
    EXPECT_EQ(m_pages.LastSyncText(enumMediaPage_Video), u"Yesterday");
    m_pages.FillNavigationList();
    EXPECT_EQ(m_pages.LastSyncText(enumMediaPage_Video), u"Yesterday");
    m_pages.SetRowLastSyncText(7, u"Today");
    EXPECT_EQ(m_pages.LastSyncText(7), u"");
}
} // namespace

// The media pages' controls, without a provider behind them.
using MediaPagesTest = PageControllerTest;

int ComboCount(CBaseControl* combo)
{
    INT count = 0;
    static_cast<void>(combo->GetProperty(enumComboBoxProp_Count, &count, 0));
    return count;
}

TEST_F(MediaPagesTest, ThePagesControlsLieOnTheirTabsAndTheCombosHoldTheirChoices)
{
    for (INT32 page : {enumMediaPage_Music, enumMediaPage_Photo, enumMediaPage_Video})
    {
        const MediaPageParts& parts = *MediaPartsOf(page);
        for (MediaPageParts::Slot slot : {parts.master, parts.all, parts.selected, parts.option,
                                          parts.subOption, parts.list, parts.folder, parts.count})
        {
            EXPECT_NE(m_pages.Controls().*slot, nullptr) << page;
        }
    }
    const PageControls& controls = m_pages.Controls();
    EXPECT_EQ(ComboCount(controls.pMusicLibrary), 2);
    EXPECT_EQ(ComboCount(controls.pVideoLibrary), 3);
    EXPECT_EQ(ComboCount(controls.pPhotoChoice), 4);
    INT choice = -1;
    ASSERT_TRUE(SUCCEEDED(controls.pPhotoChoice->GetProperty(enumComboBoxProp_CurSel, &choice, 0)));
    EXPECT_EQ(choice, 0);
    // The video library is read and set, never shown.
    EXPECT_FALSE(controls.pVideoLibrary->IsVisible());
    EXPECT_NE(platform::ui::GetParent(controls.pPhotoMaster->GetSafeHwnd()), m_main.m_hWnd);
}

TEST_F(MediaPagesTest, TheRadioButtonsShowTheListOnlyForChosenItems)
{
    const PageControls& controls = m_pages.Controls();
    CPageController::SetChecked(controls.pPhotoSelected, true);
    EXPECT_TRUE(m_pages.OnCtrlEvent(5, 0));
    EXPECT_TRUE(controls.pPhotoList->IsVisible());
    CPageController::SetChecked(controls.pPhotoAll, true);
    EXPECT_TRUE(m_pages.OnCtrlEvent(4, 0));
    EXPECT_FALSE(controls.pPhotoList->IsVisible());
    EXPECT_FALSE(CPageController::IsChecked(controls.pPhotoSelected));
    // A radio button that is not checked changes nothing.
    CPageController::SetChecked(controls.pPhotoSelected, false);
    EXPECT_TRUE(m_pages.OnCtrlEvent(5, 0));
    EXPECT_FALSE(controls.pPhotoList->IsVisible());
}

TEST_F(MediaPagesTest, TheMasterAndOptionChecksEnableWhatTheyStandFor)
{
    const PageControls& controls = m_pages.Controls();
    auto enabled = [](CBaseControl* control)
    { return platform::ui::IsWindowEnabled(control->GetSafeHwnd()) != FALSE; };
    CPageController::SetChecked(controls.pVideoMaster, false);
    EXPECT_TRUE(m_pages.OnCtrlEvent(71, 0));
    for (CBaseControl* control : {controls.pVideoList, controls.pVideoAll, controls.pVideoRoot,
                                  controls.pVideoRootButton, controls.pVideoLibrary})
    {
        EXPECT_FALSE(enabled(control));
    }
    CPageController::SetChecked(controls.pVideoMaster, true);
    EXPECT_TRUE(m_pages.OnCtrlEvent(71, 0));
    EXPECT_TRUE(enabled(controls.pVideoList));
    // From the row: an excluded page greys its master check too.
    m_pages.SetRowInclude(enumMediaPage_Video, false);
    m_pages.UpdatePageEnabling(enumMediaPage_Video, true);
    EXPECT_FALSE(enabled(controls.pVideoMaster));
    EXPECT_FALSE(enabled(controls.pVideoList));

    CPageController::SetChecked(controls.pMusicOption, false);
    EXPECT_TRUE(m_pages.OnCtrlEvent(18, 0));
    for (CBaseControl* control : {controls.pMusicSubOption, controls.pMusicFolder,
                                  controls.pMusicFolderLabel, controls.pMusicFolderButton})
    {
        EXPECT_FALSE(enabled(control));
    }
    CPageController::SetChecked(controls.pMusicOption, true);
    EXPECT_TRUE(m_pages.OnCtrlEvent(18, 0));
    EXPECT_TRUE(enabled(controls.pMusicFolderButton));
}

TEST_F(MediaPagesTest, ARootFolderThatIsRefusedOrNotConfirmedGoesBackToTheStoredOne)
{
    const PageControls& controls = m_pages.Controls();
    const std::u16string local =
        platform::base::Utf8ToUtf16((m_root.Root() / "Pictures" / "New").string());
    const struct Case
    {
        const char* name;
        platform::ui::FolderPick pick;
        int boxes;
    } cases[] = {
        {"cancelled", {false, u"", true}, 0},
        {"longer than a local folder may be",
         {true, u"/tmp/" + std::u16string(253, u'a'), true},
         0},
        // The confirmation closed is no OK.
        {"not confirmed", {true, local, true}, 1},
    };
    for (const Case& c : cases)
    {
        platform::ui::SetFolderPickerScript([&c](const platform::ui::BROWSEINFOW&)
                                            { return c.pick; });
        const int before = BoxesShown();
        EXPECT_FALSE(m_pages.ChangeRootFolder(1)) << c.name;
        EXPECT_EQ(BoxesShown() - before, c.boxes) << c.name;
        WCHAR text[MAX_PATH] = {};
        CtrlText value{text, MAX_PATH};
        ASSERT_TRUE(SUCCEEDED(controls.pPhotoRoot->GetProperty(enumEditProp_Text, &value, 0)));
        EXPECT_EQ(std::u16string(text), u"") << c.name;
    }
    platform::ui::SetFolderPickerScript(nullptr);
}

TEST_F(MediaPagesTest, TheContactsRadioButtonsShowTheGroupsOnlyForChosenGroups)
{
    const PageControls& controls = m_pages.Controls();
    EXPECT_EQ(ComboCount(controls.pStrategy), 5);
    controls.pContactsTab->Show(TRUE);
    // The chosen-groups button and the option flag are made hidden.
    EXPECT_FALSE(controls.pChosenGroups->IsVisible());
    EXPECT_FALSE(controls.pContactsOption->IsVisible());
    CPageController::SetChecked(controls.pChosenGroups, true);
    EXPECT_TRUE(m_pages.OnCtrlEvent(23, 0));
    EXPECT_TRUE(controls.pGroupList->IsVisible());
    CPageController::SetChecked(controls.pAllContacts, true);
    EXPECT_TRUE(m_pages.OnCtrlEvent(22, 0));
    EXPECT_FALSE(controls.pGroupList->IsVisible());
    EXPECT_FALSE(CPageController::IsChecked(controls.pChosenGroups));
}
