// The page controller on the offscreen display, over no phone: its rows by
// phone kind, its frame and the start row, the include checks that cover
// their pages, the last-sync texts, the pages that cannot be used saying
// why in a box instead of showing, and the media pages' controls: the radio buttons and the list,
// the enabling by the master and option checks, and root folders refused or not confirmed; and the
// podcast and music pages over a usable iTunes link and their providers: the
// podcast tree, the music count of the linked library and the selection
// reset of its first link.

#include "app/settings/ComMediaMgt.h"
#include "app/settings/DataProvider.h"
#include "app/settings/ExternLibrary.h"
#include "app/settings/ProfileMgt.h"
#include "app/settings/ProgramLinks.h"
#include "app/shell/main/PageController.h"
#include "app/shell/main/PlanwellWrapper.h"
#include "app/ui/controls/CBaseControl.h"
#include "app/ui/controls/CNComboBox.h"
#include "app/ui/controls/CNEdit.h"
#include "app/ui/ownerdrawn/CVirtualCell.h"
#include "app/ui/ownerdrawn/IControl.h"
#include "app/ui/windows/CWndMgt.h"
#include "app/windows/frame/tests/recording_main_window.h"
#include "platform/base/text.h"
#include "platform/fs/paths.h"
#include "platform/module/library.h"
#include "platform/ui/controls/list_view.h"
#include "platform/ui/folder_picker.h"
#include "platform/ui/window.h"
#include "testing/scoped_root.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <tuple>

namespace stdfs = std::filesystem;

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
    // Without iTunes the podcast row has nothing to include, whatever its
    // provider held.
    m_pages.SetRowInclude(enumMediaPage_Podcast, true);
    EXPECT_FALSE(m_pages.GetRowInclude(enumMediaPage_Podcast));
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
    // The chosen-groups button shows, so that the book's groups can be
    // picked; the option flag is made hidden.
    EXPECT_TRUE(controls.pChosenGroups->IsVisible());
    EXPECT_FALSE(controls.pContactsOption->IsVisible());
    CPageController::SetChecked(controls.pChosenGroups, true);
    EXPECT_TRUE(m_pages.OnCtrlEvent(23, 0));
    EXPECT_TRUE(controls.pGroupList->IsVisible());
    CPageController::SetChecked(controls.pAllContacts, true);
    EXPECT_TRUE(m_pages.OnCtrlEvent(22, 0));
    EXPECT_FALSE(controls.pGroupList->IsVisible());
    EXPECT_FALSE(CPageController::IsChecked(controls.pChosenGroups));
}

// The pages over an iTunes link the PC can use (a plug-in made for the
// test beside what the program ships) and the providers of a PIM store.
class ProvidedPagesTest : public PageControllerTest
{
protected:
    void SetUp() override
    {
        // The program's folder with the plug-in beside what the program ships.
        const stdfs::path shipped = platform::fs::ExecutableFolder();
        for (const auto& entry : stdfs::directory_iterator(shipped))
        {
            stdfs::create_symlink(entry.path(),
                                  m_program.ProgramFolder() / entry.path().filename());
        }
        stdfs::copy_file(stdfs::path(CORVANA_TEST_MODULE_DIR) / "tsy_fake_songsheaf" /
                             "Songsheaf.so",
                         m_program.ProgramFolder() / "Songsheaf.so");
        PageControllerTest::SetUp();
        auto registerServer = platform::module::GetProc<HRESULT (*)()>(
            platform::module::LoadLibrary(u"Planwell.dll"), "DllRegisterServer");
        ASSERT_TRUE(registerServer && SUCCEEDED(registerServer()));
        ASSERT_TRUE(CPlanwellWrapper::GetInstance()->Init());
        ASSERT_TRUE(CPlanwellWrapper::GetInstance()->SetCurrentProfile(u"A1B2C3D4E5"));
        SetPimStoreLink(CPlanwellWrapper::GetInstance());
        BeforeManagers();
        ASSERT_FALSE(HasFatalFailure());
        CreatePCMediaMgts();
    }
    void TearDown() override
    {
        DestroyDataProviders();
        DestoryShelverPC();
        CProfileMgt::GetInstance()->Unload();
        SetPimStoreLink(nullptr);
        CPlanwellWrapper::GetInstance()->Close();
        PageControllerTest::TearDown();
    }
    // What the test sets up before the PC's media managers are made.
    virtual void BeforeManagers() {}

    corvana::testing::ScopedRoot m_program{true};
};

// The podcast page: the tree of the page store's podcasts, the automatic
// episodes, and the choices stored back.
class PodcastPageControlsTest : public ProvidedPagesTest
{
protected:
    void SetUp() override
    {
        ProvidedPagesTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        m_provider = GetDataProviderOfPage(enumMediaPage_Podcast);
        ASSERT_NE(m_provider, nullptr);
        // Two podcasts, newest episode first, the provider's entries by id.
        PageData data;
        data.loaded = true;
        data.build = m_provider->Build();
        for (const auto& [name, count, base] :
             {std::tuple{u"Long", 5, 100}, std::tuple{u"Short", 2, 200}})
        {
            PodcastGroup group;
            group.name = name;
            for (int e = 0; e < count; ++e)
            {
                PodcastEpisode episode;
                episode.id = static_cast<std::uint64_t>(base + e);
                episode.title = u"Episode " + std::u16string(1, char16_t(u'A' + e));
                group.episodes.push_back(episode);
                auto entry = std::make_unique<ProviderEntry>();
                entry->pcId = episode.id;
                m_provider->AlbumEntries().push_back(std::move(entry));
            }
            data.podcasts.push_back(std::move(group));
        }
        m_store.Set(enumMediaPage_Podcast, std::move(data));
    }

    // A click on an item's box: the tree tells it, then turns the box.
    void Click(ULONG_PTR item, bool checked)
    {
        CtrlItemEvent event{item, checked ? 1u : 0u};
        EXPECT_TRUE(m_pages.OnCtrlEvent(checked ? 67 : 68, reinterpret_cast<DWORD_PTR>(&event)));
        m_pages.SetTreeItemChecked(item, checked);
    }
    void Choose(CBaseControl* combo, DWORD id, int selection)
    {
        const DWORD value = static_cast<DWORD>(selection);
        ASSERT_TRUE(SUCCEEDED(combo->SetProperty(enumComboBoxProp_CurSel, &value, 0)));
        EXPECT_TRUE(m_pages.OnCtrlEvent(id, 0));
    }
    void Tick(CBaseControl* check, DWORD id, bool on)
    {
        CPageController::SetChecked(check, on);
        EXPECT_TRUE(m_pages.OnCtrlEvent(id, 0));
    }
    // The tree's checks of each podcast's episodes, as "x" and "-".
    std::vector<std::string> TreeTicks() const
    {
        std::vector<std::string> ticks;
        for (std::size_t p = 0; p < m_pages.Podcasts().Groups().size(); ++p)
        {
            std::string line;
            for (int e = 0; m_pages.PodcastTreeItem(p, e) != 0; ++e)
            {
                line += m_pages.IsTreeItemChecked(m_pages.PodcastTreeItem(p, e)) ? 'x' : '-';
            }
            ticks.push_back(line);
        }
        return ticks;
    }

    // The provider's ticks of the episodes, in the tree's order, as "x" and "-".
    std::string StoredTicks() const
    {
        std::string ticked;
        for (const auto& entry : m_provider->AlbumEntries())
        {
            ticked += entry->bSelected ? 'x' : '-';
        }
        return ticked;
    }

    CBaseDataProvider* m_provider = nullptr;
};

TEST_F(PodcastPageControlsTest, ThePageShowsItsTreeAndStoresTheChoicesBack)
{
    using Lines = std::vector<std::string>;
    const PageControls& controls = m_pages.Controls();
    const struct Case
    {
        const char* name;
        std::function<void()> choose;
        Lines ticks;
        bool autoEpisodes;
        int count;
        int scope;
        bool master;
        bool option;
        bool subOption;
        bool included;
    } cases[] = {
        {"episodes by hand",
         [this]
         {
             Click(m_pages.PodcastTreeItem(0, 1), true);
             Click(m_pages.PodcastTreeItem(1, 0), true);
             Click(m_pages.PodcastTreeItem(1, 0), false);
         },
         {"-x---", "--"},
         false,
         0,
         0,
         true,
         false,
         false,
         true},
        {"the newest 3 of every podcast",
         [this, &controls]
         {
             Tick(controls.pAutoEpisodes, 36, true);
             Choose(controls.pEpisodeCount, 35, 2);
         },
         {"xxx--", "xx"},
         true,
         2,
         0,
         true,
         false,
         false,
         true},
        {"the newest of the chosen podcast",
         [this, &controls]
         {
             Tick(controls.pAutoEpisodes, 36, true);
             Choose(controls.pEpisodeCount, 35, 1);
             Choose(controls.pPodcastScope, 34, 1);
             Click(m_pages.PodcastTreeItem(1), false);
         },
         {"x----", "--"},
         true,
         1,
         1,
         true,
         false,
         false,
         true},
        {"every episode, the phone's imported, the row left out",
         [this, &controls]
         {
             Tick(controls.pAutoEpisodes, 36, true);
             Tick(controls.pPodcastOption, 20, true);
             CPageController::SetChecked(controls.pPodcastSubOption, true);
             m_pages.SetRowInclude(enumMediaPage_Podcast, false);
         },
         {"xxxxx", "xx"},
         true,
         0,
         0,
         true,
         true,
         true,
         false},
        {"nothing to the phone",
         [this, &controls] { Tick(controls.pPodcastMaster, 72, false); },
         {"-----", "--"},
         false,
         0,
         0,
         false,
         false,
         false,
         true},
    };
    for (const Case& c : cases)
    {
        SyncOptionsView start{};
        start.bSyncToPhone = 1;
        start.bSyncThisKind = 1;
        m_provider->SetSyncOptions(&start);
        m_provider->ClearAllChecks();
        m_pages.ReloadAllPages();
        ASSERT_EQ(TreeTicks(), (Lines{"-----", "--"})) << c.name;
        c.choose();
        EXPECT_EQ(TreeTicks(), c.ticks) << c.name;
        m_pages.StoreAllPages();

        SyncOptionsView stored{};
        ASSERT_TRUE(m_provider->GetSyncOptions(&stored));
        EXPECT_EQ(stored.abFurther[0] != 0, c.autoEpisodes) << c.name;
        EXPECT_EQ(stored.alFurther[0], c.count) << c.name;
        EXPECT_EQ(stored.alFurther[1], c.scope) << c.name;
        EXPECT_EQ(stored.bSyncToPhone != 0, c.master) << c.name;
        EXPECT_EQ(stored.bImport != 0, c.option) << c.name;
        EXPECT_EQ(stored.bDeleteAfterImport != 0, c.subOption) << c.name;
        EXPECT_EQ(stored.bSyncThisKind != 0, c.included) << c.name;
        EXPECT_EQ(stored.bAllAlbums, 0) << c.name;
        EXPECT_EQ(StoredTicks(), c.ticks[0] + c.ticks[1]) << c.name;
    }
}

// The tree names the episodes of the provider's build it was filled from:
// once the provider is read again (as a sync ends), a store from it leaves
// the stored ticks as they are; a tree of the provider's build stores its
// own, each episode's.
TEST_F(PodcastPageControlsTest, ATreeOfAnEarlierBuildLeavesTheStoredTicksAsTheyAre)
{
    const struct
    {
        const char* tree;
        std::uint64_t buildsBefore;
        std::string stored;
    } cases[] = {
        {"of the provider's build", 0, "x----x-"},
        {"of an earlier build", 1, "-x-----"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.tree);
        m_provider->ClearAllChecks();
        m_provider->CheckItem(101);
        PageData data = m_store.Get(enumMediaPage_Podcast);
        for (PodcastGroup& group : data.podcasts)
        {
            for (PodcastEpisode& episode : group.episodes)
            {
                episode.checked = episode.id == 101;
            }
        }
        data.build = m_provider->Build() - c.buildsBefore;
        m_store.Set(enumMediaPage_Podcast, std::move(data));
        m_pages.ReloadAllPages();
        ASSERT_EQ(TreeTicks(), (std::vector<std::string>{"-x---", "--"}));
        Click(m_pages.PodcastTreeItem(0, 1), false);
        Click(m_pages.PodcastTreeItem(0, 0), true);
        Click(m_pages.PodcastTreeItem(1, 0), true);
        m_pages.StoreAllPages();
        EXPECT_EQ(StoredTicks(), c.stored);
    }
}

TEST_F(PodcastPageControlsTest, TheTreeFollowsTheAutomaticEpisodes)
{
    const PageControls& controls = m_pages.Controls();
    auto enabled = [](CBaseControl* control)
    { return platform::ui::IsWindowEnabled(control->GetSafeHwnd()) != FALSE; };
    SyncOptionsView start{};
    start.bSyncToPhone = 1;
    start.bSyncThisKind = 1;
    start.abFurther[0] = 1;
    start.alFurther[0] = 1;
    m_provider->SetSyncOptions(&start);
    m_pages.ReloadAllPages();
    // The link can be used: the page shows without a box.
    m_pages.SelectPage(enumMediaPage_Podcast);
    EXPECT_TRUE(m_pages.IsPageShown(enumMediaPage_Podcast));
    EXPECT_EQ(BoxesShown(), 0);
    EXPECT_EQ(platform::ui::GetWindowTextString(controls.pPodcastCount->GetSafeHwnd()),
              u"2 podcasts");
    EXPECT_EQ(ComboCount(controls.pEpisodeCount), 5);
    EXPECT_EQ(ComboCount(controls.pPodcastScope), 2);

    // Every podcast's newest: the tree takes no checks, the choices do.
    EXPECT_TRUE(CPageController::IsChecked(controls.pAutoEpisodes));
    EXPECT_EQ(TreeTicks(), (std::vector<std::string>{"x----", "x-"}));
    EXPECT_FALSE(enabled(controls.pPodcastTree));
    EXPECT_TRUE(enabled(controls.pPodcastScope));
    // The chosen podcasts: one ticked again takes its newest.
    Choose(controls.pPodcastScope, 34, 1);
    EXPECT_TRUE(enabled(controls.pPodcastTree));
    Click(m_pages.PodcastTreeItem(0), false);
    EXPECT_EQ(TreeTicks(), (std::vector<std::string>{"-----", "x-"}));
    Click(m_pages.PodcastTreeItem(0), true);
    EXPECT_EQ(TreeTicks(), (std::vector<std::string>{"x----", "x-"}));
    // Off: the marked episodes and the podcasts' checks go, the choices grey.
    Tick(controls.pAutoEpisodes, 36, false);
    EXPECT_EQ(TreeTicks(), (std::vector<std::string>{"-----", "--"}));
    EXPECT_FALSE(m_pages.IsTreeItemChecked(m_pages.PodcastTreeItem(1)));
    EXPECT_FALSE(enabled(controls.pPodcastScope));
    EXPECT_FALSE(enabled(controls.pEpisodeCount));
    EXPECT_TRUE(enabled(controls.pPodcastTree));
    // The master check greys the page but for itself.
    Tick(controls.pPodcastMaster, 72, false);
    EXPECT_FALSE(enabled(controls.pPodcastTree));
    EXPECT_FALSE(enabled(controls.pAutoEpisodes));
    EXPECT_TRUE(enabled(controls.pPodcastMaster));
}

// The music page over the library linked to iTunes: the plug-in's two
// playlists, "Library" of three songs and "Music" of two.
class MusicPageTest : public ProvidedPagesTest
{
protected:
    void BeforeManagers() override
    {
        for (const char* song : {"One.mp3", "Two.mp3", "Talk.mp3"})
        {
            stdfs::create_directories(m_program.Root() / "iTunes");
            std::ofstream(m_program.Root() / "iTunes" / song) << "ID3";
        }
        ASSERT_TRUE(CProfileMgt::GetInstance()->Load());
        ASSERT_TRUE(SetMusicLinkLibrary(kLinkITunes, nullptr));
    }
    static CComMediaMgt* Music() { return GetMediaMgt(enumMediaSide_PC, enumMediaKind_Music); }
    // The option list's rows that are selected (highlighted, not ticked).
    UINT SelectedRows() const
    {
        const HWND list = platform::ui::GetWindow(m_pages.Controls().pMusicList->GetSafeHwnd(),
                                                  platform::ui::GW_CHILD);
        return static_cast<UINT>(
            platform::ui::SendMessageW(list, platform::ui::LVM_GETSELECTEDCOUNT, 0, 0));
    }
    void SelectRow(int row) const
    {
        const HWND list = platform::ui::GetWindow(m_pages.Controls().pMusicList->GetSafeHwnd(),
                                                  platform::ui::GW_CHILD);
        platform::ui::LVITEMW item;
        item.stateMask = platform::ui::LVIS_SELECTED;
        item.state = platform::ui::LVIS_SELECTED;
        platform::ui::SendMessageW(list, platform::ui::LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                                   reinterpret_cast<LPARAM>(&item));
    }
};

TEST_F(MusicPageTest, LinkedToITunesTheCountIsThatOfTheLibrarysMusicPlaylist)
{
    ASSERT_EQ(GetMusicLinkLibrary(), 0);
    const MediaSections& sections = Music()->GetSections();
    ASSERT_EQ(sections.size(), 2u);
    ASSERT_EQ(sections[1]->m_strName, u"iTunes");
    ASSERT_EQ(sections[1]->m_items.size(), 2u);
    // iTunes keeps every song in its "Library" too: the playlists are not
    // added up. Another library's lists count each of their songs once,
    // the two songs in both lists too: their files are read from the
    // session, which the pages' link has read again since the tree was
    // made, so the tree is made again as a page refresh makes it.
    EXPECT_EQ(ItemCountOfPage(Music(), enumMediaPage_Music, true), 2);
    Music()->BuildGroupTree();
    EXPECT_EQ(ItemCountOfPage(Music(), enumMediaPage_Music, false), 3);
    m_store.FillPage(enumMediaPage_Music);
    EXPECT_EQ(m_store.Get(enumMediaPage_Music).items, 2);
}

TEST_F(MusicPageTest, TheFirstLinkToITunesLeavesNoRowSelected)
{
    CBaseDataProvider* provider = GetDataProviderOfPage(enumMediaPage_Music);
    ASSERT_NE(provider, nullptr);
    const struct Case
    {
        const char* name;
        BYTE firstLink;
        BYTE allItems;
        UINT selected;
    } cases[] = {
        {"the first link, chosen playlists", 1, 0, 0},
        {"a later load", 0, 0, 1},
        // The list is hidden then: what it shows is left as it is.
        {"the first link, all songs", 1, 1, 1},
    };
    // The playlists the page offers (the provider pairs them with a phone's).
    PageData data;
    data.loaded = true;
    data.topGroups = Music()->GetSections().size();
    data.pcRows = {{u"Library", 0x51}, {u"Music", 0x52}};
    m_store.Set(enumMediaPage_Music, data);
    m_pages.ReloadAllPages();
    ASSERT_EQ(m_pages.ListRowCount(m_pages.Controls().pMusicList), 2);
    for (const Case& c : cases)
    {
        SyncOptionsView view{};
        view.abFurther[0] = c.firstLink;
        view.bAllAlbums = c.allItems;
        view.bSyncToPhone = 1;
        provider->SetSyncOptions(&view);
        SelectRow(1);
        ASSERT_EQ(SelectedRows(), 1u) << c.name;
        m_pages.LoadPage(enumMediaPage_Music);
        EXPECT_EQ(SelectedRows(), c.selected) << c.name;
    }
}

// A page's rows name the entries of the provider's build they were filled
// from. Once the provider is read again (a sync ends by reading every
// provider anew before the pages are filled again), a store from those rows
// leaves the stored ticks as they are; rows filled again store the user's
// untick, which the store keeps as the choice it is.
TEST_F(MusicPageTest, RowsOfAnEarlierBuildLeaveTheStoredTicksAsTheyAre)
{
    CBaseDataProvider* provider = GetDataProviderOfPage(enumMediaPage_Music);
    ASSERT_NE(provider, nullptr);
    // Two playlists of the media player's library, read again by each build.
    std::vector<std::unique_ptr<CMediaGroupItem>> playlists;
    for (const auto& [name, id] : {std::pair{u"Road Trip", 0x51}, std::pair{u"Evening", 0x52}})
    {
        auto group = std::make_unique<CMediaGroupItem>();
        group->m_strName = name;
        group->m_id = static_cast<ItemID>(id);
        group->m_lSourceKind = 1;
        playlists.push_back(std::move(group));
    }
    // The provider read again: a new build; the tick of Road Trip in it.
    const auto build = [&]() -> const ProviderEntry*
    {
        EXPECT_TRUE(provider->Refresh());
        const MediaItemList groups{playlists[0].get(), playlists[1].get()};
        provider->BuildEntries(groups, {}, {}, {}, u"", u"");
        for (const auto& entry : provider->AlbumEntries())
        {
            if (entry->strName == u"Road Trip")
            {
                return entry.get();
            }
        }
        return nullptr;
    };
    CBaseControl* list = m_pages.Controls().pMusicList;
    const auto fill = [&]
    {
        m_store.FillPage(enumMediaPage_Music);
        m_pages.ReloadAllPages();
        return m_pages.ListRowCount(list) == 2 &&
               m_store.Get(enumMediaPage_Music).pcRows.front().name == u"Road Trip";
    };
    ASSERT_NE(build(), nullptr);
    ASSERT_TRUE(fill());
    m_pages.SetListRowChecked(list, 0, true);
    m_pages.StoreAllPages();
    const ProviderEntry* ticked = build();
    ASSERT_NE(ticked, nullptr);
    EXPECT_TRUE(ticked->bSelected);

    // The rows of the build before: the store changes no tick.
    m_pages.SetListRowChecked(list, 0, false);
    m_pages.StoreAllPages();
    const ProviderEntry* kept = build();
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->bSelected);
    EXPECT_FALSE(provider->WasUnticked(*kept));

    // Filled again, the row unticked by the user: the untick is stored.
    ASSERT_TRUE(fill());
    EXPECT_TRUE(m_pages.IsListRowChecked(list, 0));
    m_pages.SetListRowChecked(list, 0, false);
    m_pages.StoreAllPages();
    const ProviderEntry* unticked = build();
    ASSERT_NE(unticked, nullptr);
    EXPECT_FALSE(unticked->bSelected);
    EXPECT_TRUE(provider->WasUnticked(*unticked));
}
