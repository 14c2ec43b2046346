// The main window's podcast and contacts pages through their classes: the
// podcasts' automatic episodes, the address books and their groups with an
// out-of-range stored index, the contacts choices stored into the PIM store
// and read back, a media page whose library never loaded, and the sync
// window's contacts task following the contacts page's choice.

#include "app/settings/DataProviders.h"
#include "app/settings/MailClientManager.h"
#include "app/shell/main/ContactsPage.h"
#include "app/shell/main/PageStore.h"
#include "app/shell/main/PlanwellWrapper.h"
#include "app/shell/main/PodcastPage.h"
#include "app/sync/contacts/ContactDataProvider.h"
#include "app/windows/sync/CSyncWindow.h"
#include "platform/module/library.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>

namespace pages_test
{
// A PC podcast manager holding the podcasts of (album, episode count),
// episodes numbered newest first from id base * 100.
std::unique_ptr<CComMediaMgt>
PodcastManager(const std::vector<std::pair<std::u16string, int>>& podcasts)
{
    auto manager = std::make_unique<CComMediaMgt>(enumMediaSide_PC);
    manager->ResetSections();
    std::vector<std::unique_ptr<CMediaFileItem>> files;
    for (std::size_t p = 0; p < podcasts.size(); ++p)
    {
        for (int e = 0; e < podcasts[p].second; ++e)
        {
            auto file = std::make_unique<CMediaFileItem>();
            file->m_id = (p + 1) * 100 + static_cast<std::size_t>(e);
            file->m_strFirstText = podcasts[p].first;
            file->m_strSecondText = u"Episode " + std::u16string(1, char16_t(u'A' + e));
            file->m_date = 1000.0 - e; // the first is the newest
            files.push_back(std::move(file));
        }
    }
    manager->GroupPodcastFiles(&files);
    return manager;
}

// Which episodes of each podcast are ticked, as "x" and "-".
std::vector<std::string> Ticks(const CPodcastPage& page)
{
    std::vector<std::string> ticks;
    for (const PodcastGroup& group : page.Groups())
    {
        std::string line;
        for (const PodcastEpisode& episode : group.episodes)
        {
            line += episode.checked ? 'x' : '-';
        }
        ticks.push_back(line);
    }
    return ticks;
}

using Lines = std::vector<std::string>;

TEST(PodcastPage, TheNewestEpisodesOfEveryOrOfTheTickedPodcasts)
{
    corvana::testing::ScopedRoot root;
    const auto manager = PodcastManager({{u"Long", 5}, {u"Short", 2}, {u"", 1}});
    CPodCastDataProvider provider;
    CPodcastPage page;
    // A podcast without a name shows the page's text for one.
    page.FillTree(manager.get(), &provider, u"(no name)");
    ASSERT_EQ(page.Groups().size(), 3u);
    EXPECT_EQ(page.Groups()[2].name, u"(no name)");

    // Every podcast, newest 1, then 3: the short one has all its episodes.
    page.SetCountSelection(1);
    page.SetAutoEpisodes(true);
    EXPECT_FALSE(page.TreeEnabled());
    EXPECT_EQ(Ticks(page), (Lines{"x----", "x-", "x"}));
    page.SetCountSelection(2);
    EXPECT_EQ(Ticks(page), (Lines{"xxx--", "xx", "x"}));
    page.SetCountSelection(0);
    EXPECT_EQ(Ticks(page), (Lines{"xxxxx", "xx", "x"}));
    EXPECT_FALSE(page.SetPodcastChecked(0, false)) << "the tree takes no checks";

    // Chosen podcasts only: ticking one takes its newest N, unticking drops them.
    page.SetCountSelection(1);
    page.SetScope(1);
    ASSERT_TRUE(page.TreeEnabled());
    ASSERT_TRUE(page.SetPodcastChecked(0, false));
    ASSERT_TRUE(page.SetPodcastChecked(2, false));
    EXPECT_EQ(Ticks(page), (Lines{"-----", "x-", "-"}));
    ASSERT_TRUE(page.SetPodcastChecked(0, true));
    EXPECT_EQ(Ticks(page), (Lines{"x----", "x-", "-"}));
    EXPECT_FALSE(page.SetPodcastChecked(3, true));
    EXPECT_FALSE(page.SetEpisodeChecked(1, 2, true));

    // Off: the marked episodes go, one ticked by hand stays.
    ASSERT_TRUE(page.SetEpisodeChecked(0, 4, true));
    page.SetAutoEpisodes(false);
    EXPECT_EQ(Ticks(page), (Lines{"----x", "--", "-"}));
    for (const PodcastGroup& group : page.Groups())
    {
        EXPECT_FALSE(group.checked) << static_cast<int>(group.episodes.size());
    }

    // The rows: each podcast, its episodes one level in.
    const std::vector<PageRow> rows = page.Rows();
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_EQ(rows[0].name, u"Long (5 episodes)");
    EXPECT_EQ(rows[9].name, u"(no name) (1 episode)");
    EXPECT_EQ(rows[0].level, 0);
    EXPECT_EQ(rows[5].name, u"Episode E");
    EXPECT_EQ(rows[5].level, 1);
    EXPECT_EQ(rows[5].pcId, 104u);
    EXPECT_TRUE(rows[5].selected);
}

TEST(PodcastPage, LoadsItsChoicesAndStoresTheTickedEpisodes)
{
    corvana::testing::ScopedRoot root;
    const auto manager = PodcastManager({{u"Show", 3}});
    CPodCastDataProvider provider;
    for (std::uint64_t id : {100, 101, 102})
    {
        auto entry = std::make_unique<ProviderEntry>();
        entry->pcId = id;
        entry->bSelected = id == 102;
        provider.AlbumEntries().push_back(std::move(entry));
    }
    SyncOptionsView options{};
    options.abFurther[0] = 1; // automatic episodes
    options.alFurther[0] = 1; // the newest one
    options.alFurther[1] = 0; // of every podcast
    std::u16string folder = u"/home/podcasts";
    std::copy(folder.begin(), folder.end(), options.wszRootPath);
    provider.SetSyncOptions(&options);

    CPodcastPage page;
    page.FillTree(manager.get(), &provider);
    EXPECT_EQ(Ticks(page), (Lines{"--x"})) << "as the provider has them";
    page.Load(provider);
    EXPECT_TRUE(page.AutoEpisodes());
    EXPECT_EQ(Ticks(page), (Lines{"x-x"}));

    page.SetCountSelection(2);
    // No PIM store: the options are taken, their store fails.
    EXPECT_FALSE(page.Store(provider, true, true));
    SyncOptionsView stored{};
    ASSERT_TRUE(provider.GetSyncOptions(&stored));
    EXPECT_EQ(stored.abFurther[0], 1);
    EXPECT_EQ(stored.alFurther[0], 2);
    EXPECT_EQ(stored.bSyncThisKind, 1);
    EXPECT_EQ(std::u16string(stored.wszRootPath), folder);
    for (const auto& entry : provider.AlbumEntries())
    {
        EXPECT_TRUE(entry->bSelected) << entry->pcId;
    }
    EXPECT_EQ(EpisodeCountOfSelection(-1), 0);
    EXPECT_EQ(EpisodeCountOfSelection(4), 10);
    EXPECT_EQ(EpisodeCountOfSelection(5), 0);
}

// The PIM store of the program over the case's root, with a current profile.
class ContactsPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto registerServer = platform::module::GetProc<HRESULT (*)()>(
            platform::module::LoadLibrary(u"Planwell.dll"), "DllRegisterServer");
        ASSERT_TRUE(registerServer && SUCCEEDED(registerServer()));
        ASSERT_TRUE(CPlanwellWrapper::GetInstance()->Init());
        ASSERT_TRUE(CPlanwellWrapper::GetInstance()->SetCurrentProfile(u"A1B2C3D4E5"));
        SetPimStoreLink(CPlanwellWrapper::GetInstance());
    }
    void TearDown() override
    {
        SetPimStoreLink(nullptr);
        CPlanwellWrapper::GetInstance()->Close();
    }

    // Two address books; the provider has "Work" of the first ticked.
    static std::vector<MailClientView> Clients()
    {
        return {{u"Outlook Express", u"Outlook Express", 3, {u"Family", u"Work"}},
                {u"Microsoft Outlook", u"Microsoft Outlook", 1, {u"Team"}}};
    }
    static void TickWork(CContactDataProvider& provider)
    {
        auto work = std::make_unique<PimGroupEntry>();
        work->name = u"Work";
        work->bTicked = true;
        provider.m_groups.push_back(std::move(work));
    }

    corvana::testing::ScopedRoot m_root;
};

// A library's own folder is listed by what it is here, on both sides;
// albums and playlists keep their names, and the choice keeps the entry.
TEST(MediaPageRows, ALibrarysOwnFolderIsNamedByWhatItIs)
{
    CPodCastDataProvider provider;
    const struct
    {
        std::u16string name;
        std::uint64_t pcId;
        std::uint64_t phoneId;
    } entries[] = {{u"My Music(3)", 7, 8}, {u"My Music Mix(2)", 9, 0}, {u"My Photos", 10, 0}};
    for (const auto& each : entries)
    {
        auto entry = std::make_unique<ProviderEntry>();
        entry->strName = each.name;
        entry->pcId = each.pcId;
        entry->phoneId = each.phoneId;
        provider.AlbumEntries().push_back(std::move(entry));
    }
    const PageData data = CollectPage(provider);
    ASSERT_EQ(data.pcRows.size(), 3u);
    EXPECT_EQ(data.pcRows[0].name, u"Music folder(3)");
    EXPECT_EQ(data.pcRows[0].pcId, 7u);
    EXPECT_EQ(data.pcRows[1].name, u"My Music Mix(2)");
    EXPECT_EQ(data.pcRows[2].name, u"Pictures folder");
    EXPECT_EQ(data.phoneRows, (std::vector<std::u16string>{u"Music folder(3)"}));
    EXPECT_EQ(ShownRowName(u"My Videos(1)"), u"Videos folder(1)");
}

// The photo and video lists leave the library's root out ("All photos"
// stands for it): the folder is listed once, by its own name.
TEST(MediaPageRows, ThePhotoListNamesThePicturesFolderOnce)
{
    corvana::testing::ScopedRoot scoped;
    CPhotoDataProvider provider;
    for (const auto& [name, root] : {std::pair{u"My Photos", true}, std::pair{u"Holiday", false},
                                     std::pair{u"Pictures", false}})
    {
        auto entry = std::make_unique<ProviderEntry>();
        entry->strName = name;
        entry->bRoot = root;
        entry->pcId = provider.AlbumEntries().size() + 1;
        provider.AlbumEntries().push_back(std::move(entry));
    }
    const std::vector<std::u16string> all{u"Pictures folder", u"Holiday", u"Pictures"};
    const std::vector<std::u16string> folders{u"Holiday", u"Pictures"};
    for (const bool listRoot : {true, false})
    {
        std::vector<std::u16string> names;
        for (const PageRow& row : CollectPage(provider, listRoot).pcRows)
        {
            names.push_back(row.name);
        }
        EXPECT_EQ(names, listRoot ? all : folders);
    }
    // Ticked by an earlier choice, the root stays listed: hidden, its tick
    // could be neither seen nor taken back.
    provider.AlbumEntries().front()->bSelected = true;
    EXPECT_EQ(CollectPage(provider, false).pcRows.size(), all.size());
}

// The page names the address books by what they are here; a book of one
// contact says so in the singular.
TEST(ContactsPageNames, TheBooksAreNamedAsThisDesktopHasThem)
{
    for (const auto& [client, shown] :
         {std::pair{u"Microsoft Outlook", u"Desktop address book"},
          std::pair{u"Outlook Express", u"vCard folder"},
          std::pair{u"windows mail", u"vCard folder"}, std::pair{u"Another Book", u"Another Book"}})
    {
        EXPECT_EQ(ShownMailClientName(client), shown);
    }
}

TEST_F(ContactsPageTest, TheAddressBooksGroupsComeCheckedAsTheProviderHasThem)
{
    CContactDataProvider provider;
    ASSERT_TRUE(provider.Init());
    TickWork(provider);
    CContactsPage page;
    page.Load(provider, Clients());
    ASSERT_EQ(page.ClientIndex(), 0u);
    EXPECT_EQ(page.ContactCount(), 3u);
    using Groups = std::vector<std::pair<std::u16string, bool>>;
    EXPECT_EQ(page.Groups(), (Groups{{u"Family", false}, {u"Work", true}}));
    const std::vector<PageRow> rows = page.Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, u"Outlook Express (3 contacts)");
    EXPECT_EQ(rows[2].level, 1);

    // Another client's groups come unchecked; an index beyond the list changes nothing.
    ASSERT_TRUE(page.SelectClient(1));
    EXPECT_EQ(page.Groups(), (Groups{{u"Team", false}}));
    EXPECT_EQ(page.ContactCount(), 1u);
    EXPECT_EQ(page.Rows()[0].name, u"Microsoft Outlook (1 contact)");
    EXPECT_FALSE(page.SelectClient(2));
    EXPECT_EQ(page.ClientIndex(), 1u);
}

TEST_F(ContactsPageTest, AStoredIndexBeyondTheAddressBooksPicksNone)
{
    CContactDataProvider provider;
    ASSERT_TRUE(provider.Init());
    provider.m_ulMailClientIndex = 7;
    for (const std::vector<MailClientView>& clients : {Clients(), std::vector<MailClientView>{}})
    {
        CContactsPage page;
        page.Load(provider, clients);
        EXPECT_FALSE(page.ClientIndex().has_value());
        EXPECT_EQ(page.ContactCount(), 0u);
        EXPECT_TRUE(page.Groups().empty());
        EXPECT_TRUE(page.Rows().empty());
        ASSERT_EQ(page.ChoiceLines().size(), 1u);
        // Stored, the index stays as it was.
        ASSERT_TRUE(page.Store(provider, false));
        EXPECT_EQ(provider.m_ulMailClientIndex, 7u);
    }
    EXPECT_FALSE(CollectContactsPage(nullptr, Clients()).loaded);
}

// The page shows the book chosen by its name wherever the list has it now,
// and one not on this computer now as such; a store keeps that choice, its
// groups and its index as they are.
TEST_F(ContactsPageTest, TheChosenBookIsShownByItsName)
{
    struct Case
    {
        const char* name;
        const char16_t* chosen; // the chosen book's mail client; empty: none kept yet
        std::uint32_t index;    // the index stored beside it
        std::vector<MailClientView> clients;
        std::size_t shown;    // the row of the list shown chosen
        const char16_t* line; // the page's line of the book
    };
    const std::vector<MailClientView> folderOnly{Clients()[0]};
    const Case cases[] = {
        {"Listed", u"Microsoft Outlook", 1, Clients(), 1, u"Address book: Microsoft Outlook"},
        // A book appeared before it: the stored index names another one now.
        {"ListGrew",
         u"Outlook Express",
         0,
         {Clients()[1], Clients()[0]},
         1,
         u"Address book: Outlook Express"},
        {"Gone", u"Microsoft Outlook", 1, folderOnly, 1,
         u"Address book: Desktop address book (not on this computer now)"},
        {"NoNameYet", u"", 1, Clients(), 1, u"Address book: Microsoft Outlook"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CContactDataProvider provider;
        ASSERT_TRUE(provider.Init());
        provider.m_strMailClientName = c.chosen;
        provider.m_ulMailClientIndex = c.index;
        provider.m_chosenGroupNames = {u"Team"};
        const std::size_t listed = c.clients.size();
        CContactsPage page;
        page.Load(provider, c.clients);
        ASSERT_EQ(page.ClientIndex(), c.shown);
        const std::vector<std::u16string> lines = page.ChoiceLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end());
        if (c.shown >= listed)
        {
            EXPECT_EQ(page.ContactCount(), 0u);
            EXPECT_TRUE(page.Groups().empty());
            ASSERT_TRUE(page.Store(provider, true));
            EXPECT_EQ(provider.m_strMailClientName, c.chosen);
            EXPECT_EQ(provider.m_ulMailClientIndex, c.index);
            EXPECT_EQ(provider.m_chosenGroupNames, std::vector<std::u16string>{u"Team"});
        }
    }
}

TEST_F(ContactsPageTest, TheChoicesAreStoredAndReadBack)
{
    struct Case
    {
        bool allContacts;
        std::int32_t strategy;
    };
    // All contacts still records the ticked groups.
    for (const Case& c : {Case{false, kStrategyPhoneWins}, Case{true, kStrategyBookWinsOnce}})
    {
        CContactDataProvider provider;
        ASSERT_TRUE(provider.Init());
        TickWork(provider);
        CContactsPage page;
        page.Load(provider, Clients());
        ASSERT_TRUE(page.SetGroupChecked(0, true));
        ASSERT_TRUE(page.SetGroupChecked(1, false));
        EXPECT_FALSE(page.SetGroupChecked(2, true));
        page.SetAllContacts(c.allContacts);
        page.SetStrategy(c.strategy);
        ASSERT_TRUE(page.Store(provider, true));
        EXPECT_FALSE(provider.m_groups[0]->bTicked) << "the provider's groups as stored";

        CContactDataProvider again;
        ASSERT_TRUE(again.Init());
        EXPECT_EQ(again.m_chosenGroupNames, std::vector<std::u16string>{u"Family"});
        EXPECT_EQ(again.m_bAllContacts, c.allContacts);
        EXPECT_EQ(again.m_lStrategy, c.strategy);
        EXPECT_TRUE(again.m_bIncluded);
        EXPECT_EQ(again.m_ulMailClientIndex, 0u);
    }
}

TEST(MediaPages, APageWhoseLibraryNeverLoadedIsNotRefreshed)
{
    corvana::testing::ScopedRoot root;
    for (INT32 page : {-1, 0, 1, 2, 3, 4, 5})
    {
        EXPECT_FALSE(RefreshMediaPage(page)) << page;
    }
    CPageStore pages;
    pages.Fill();
    for (INT32 page = 0; page < kPageCount; ++page)
    {
        EXPECT_FALSE(pages.Get(page).loaded) << page;
        EXPECT_FALSE(TogglePageRow(page, PageRow{u"Road", 7}));
    }
}

TEST(SyncSelection, ContactsAreQueuedAsTheContactsPageChose)
{
    corvana::testing::ScopedRoot root;
    const auto contactsTasks = []
    {
        int count = 0;
        for (const SyncTask& task : BuildSyncTasks(ReadSyncSelection()))
        {
            count += task.lType == enumSyncTask_Contacts ? 1 : 0;
        }
        return count;
    };
    EXPECT_EQ(contactsTasks(), 0);
    SetContactsChoiceQuery([] { return true; });
    EXPECT_EQ(contactsTasks(), 1);
    // The program's own answer: without a contacts provider, none.
    RegisterContactsSync();
    EXPECT_EQ(contactsTasks(), 0);
    SetContactsChoiceQuery(nullptr);
}
} // namespace pages_test
