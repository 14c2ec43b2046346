// The address book a contacts sync runs with, as the program chooses it,
// over both real books (the vCard folder and the desktop's service on the
// test's own session bus), the simulated phone, and the PIM store, profile
// and phone as the settings tests open them. A phone synced with one book
// meets, at its next sync, the books as they are then: the chosen one gone,
// listed in another place, named by a profile of an older version, another
// one chosen without the person, or another one the person chose. Where the
// book changed under the sync, nothing is added or deleted on any side and
// the person is told; the person's own choice moves the sync, deleting
// nothing. A book whose chosen groups are to be synced, with no group
// ticked, syncs nothing either, and the person is told so too.

#include "app/settings/MailClientManager.h"
#include "app/settings/tests/settings_fixture.h"
#include "app/sync/contacts/tests/sync_fixture.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/paths.h"
#include "testing/scoped_variable.h"
#include "testing/sqlite3_tool.h"

#include <functional>
#include <regex>

namespace
{
using namespace contacts_sync_testing;
using Names = std::multiset<std::u16string>;

constexpr AddrBookType kFolder = AddrBookType_OutlookExpress;
constexpr AddrBookType kDesktop = AddrBookType_Outlook;

class SyncedBookTest : public tsy_settings_test::SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        std::string why;
        if (!PrepareBook(kDesktop, &why))
        {
            GTEST_SKIP() << why;
        }
        ASSERT_TRUE(PrepareBook(kFolder, &why));
        ASSERT_TRUE(Profiles().Load());
        m_devices.Connect(u"rw512", u"356938035643809");
        ASSERT_TRUE(Profiles().SelectDeviceSettings(m_devices.Device().get()));
        NewProfileRequest request{};
        std::u16string name = u"RW512";
        std::copy(name.begin(), name.end(), request.wszProfileName);
        ASSERT_TRUE(GetDefaultMediaFolders(&request.folders));
        ASSERT_TRUE(Profiles().CreateProfile(&request, m_devices.Device().get()));
        ASSERT_TRUE(Profiles().IsSupportPIMSync());
        m_world = std::make_unique<SyncWorld>(kDesktop, DataFolder(), SyncRoute::Manager);
        m_world->ChooseAsTheProgramDoes();
    }
    void TearDown() override
    {
        m_world.reset();
        CMailClientManager::Destroy();
        SettingsTest::TearDown();
    }

public:
    SyncWorld& W() { return *m_world; }
    std::filesystem::path Folder() const
    {
        return *platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData) / "contacts";
    }
    Names NamesIn(AddrBookType kind)
    {
        W().OnBook(kind);
        return W().PcNames();
    }

    // The book the contacts page stores, by its mail client; picked when the
    // person chose it in the list.
    void Choose(const char16_t* client, bool picked)
    {
        CContactDataProvider& provider = W().Provider();
        ASSERT_TRUE(provider.Refresh());
        const auto& clients = CMailClientManager::GetInstance()->Clients();
        for (std::size_t i = 0; i < clients.size(); ++i)
        {
            if (clients[i]->Name() == client)
            {
                provider.m_bIncluded = true;
                provider.ChooseMailClient(static_cast<std::uint32_t>(i), client, picked);
                ASSERT_TRUE(provider.SaveSettings());
                return;
            }
        }
        FAIL() << "not listed";
    }

    // The profile and the cache as a version that kept only the book's
    // index left them: that index, no name, no book of the phone's pairings.
    void MakeOlder(LONG index)
    {
        const std::u16string path = Profile().GetFilePath();
        const std::filesystem::path file = platform::fs::PathFromWide(path);
        Profiles().Unload();
        const std::regex kept(
            R"(\s*<setting name="ContactMailClient(Picked)?"[^>]*>\s*(<value\s*/>|<value>[^<]*</value>)\s*</setting>)");
        tsy_settings_test::WriteFile(
            file, std::regex_replace(tsy_settings_test::ReadFile(file), kept, ""));
        ASSERT_TRUE(Profiles().Load());
        ASSERT_EQ(Profile().GetFilePath(), path);
        std::u16string none;
        ASSERT_FALSE(Profile().HasUserValue(u"ContactMailClient", &none));
        platform::com::ComPtr<ISyncOption> option;
        ASSERT_TRUE(
            SUCCEEDED(m_store.GetPimManagement()->GetSyncOption(nullptr, option.Receive())));
        tagSyncOptions record{};
        ASSERT_TRUE(
            SUCCEEDED(option->GetSyncOption(nullptr, enumDataProviderType_Contacts, &record)));
        record.lOptionEx5 = index;
        ASSERT_TRUE(
            SUCCEEDED(option->UpdateSyncOption(nullptr, enumDataProviderType_Contacts, &record)));
        EXPECT_EQ(corvana::testing::Sqlite(DataFolder() / "SyncControl" / "ControlCache.db",
                                           "DELETE FROM PairedBook; SELECT changes();"),
                  "1\n")
            << "the book of the phone's pairings was kept";
    }

protected:
    std::unique_ptr<SyncWorld> m_world;
};

// What happens to the books between the two syncs, and what the second does.
struct BookCase
{
    const char* name;
    bool folderMadeLater;                        // absent at the first sync, made before the second
    bool desktopGone;                            // the desktop's service off at the second sync
    std::function<void(SyncedBookTest&)> change; // what the profile and cache hold then
    int told;                                    // 0 nothing, else what the person is told
    bool moved; // the second sync runs with a book the person chose
};

class SyncedBooks : public SyncedBookTest, public ::testing::WithParamInterface<BookCase>
{
};

TEST_P(SyncedBooks, ABookChangedUnderTheSyncChangesNothingAndIsTold)
{
    const BookCase& c = GetParam();
    W().OnBook(kDesktop);
    W().PcAdd(u"Dana Desk");
    W().OnBook(kFolder);
    W().PcAdd(u"Fay Folder");
    W().PhoneAdd(u"Pam Phone");
    const std::filesystem::path away = m_root.Root() / "contacts-away";
    if (c.folderMadeLater)
    {
        std::filesystem::rename(Folder(), away);
    }
    // Synced with the desktop's book, as the person chose it.
    Choose(kDesktopBookClient, true);
    const SyncResult first = W().Sync();
    ASSERT_TRUE(first.bTransfer);
    ASSERT_EQ(W().PhoneNames(), (Names{u"Dana Desk", u"Pam Phone"}));
    if (c.folderMadeLater)
    {
        std::filesystem::rename(away, Folder());
    }
    if (c.change)
    {
        c.change(*this);
    }
    W().PhoneAdd(u"Quinn Phone");
    W().Owner() = RecordingOwner();

    std::optional<corvana::testing::ScopedVariable> gone;
    if (c.desktopGone)
    {
        gone.emplace("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    }
    const SyncResult second = W().Sync();
    gone.reset();

    const Names desktop{u"Dana Desk", u"Pam Phone"};
    const Names folder{u"Fay Folder"};
    const Names phone{u"Dana Desk", u"Pam Phone", u"Quinn Phone"};
    const auto& told = W().Owner().told;
    const auto& history = W().Owner().history;
    if (c.told != 0)
    {
        EXPECT_FALSE(second.bTransfer);
        EXPECT_EQ(second.nActions, 0);
        EXPECT_EQ(second.resultCode, kResultBookNotFollowed);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].what, c.told);
        EXPECT_EQ(told[0].chosen,
                  c.told == kBookNotListed ? u"Desktop address book" : u"vCard folder");
        if (c.told == kBookOtherThanSynced)
        {
            EXPECT_EQ(told[0].synced, u"Desktop address book");
        }
        ASSERT_EQ(history.size(), 1u) << "the history says why, and nothing else";
        EXPECT_EQ(history[0].first, kEntryBookNotListed + c.told - kBookNotListed);
        EXPECT_EQ(W().PhoneNames(), phone) << "nothing deleted or added on the phone";
        EXPECT_EQ(NamesIn(kDesktop), desktop) << "nothing deleted or added in the desktop's book";
        EXPECT_EQ(NamesIn(kFolder), folder) << "nothing deleted or added in the vCard folder";
        EXPECT_EQ(W().PhonePairings(), 2u);
        return;
    }
    EXPECT_TRUE(second.bTransfer);
    EXPECT_TRUE(told.empty());
    if (c.moved)
    {
        // Every phone contact stays and goes to the chosen folder, whose own
        // contact comes to the phone; the desktop's book is left as it was.
        ASSERT_FALSE(history.empty());
        EXPECT_EQ(history[0], (std::pair{kEntryBookNotListed + kBookChosenAnew - kBookNotListed,
                                         std::u16string(u"vCard folder")}));
        EXPECT_EQ(W().PhoneNames(),
                  (Names{u"Dana Desk", u"Pam Phone", u"Quinn Phone", u"Fay Folder"}));
        EXPECT_EQ(NamesIn(kFolder),
                  (Names{u"Dana Desk", u"Pam Phone", u"Quinn Phone", u"Fay Folder"}));
        EXPECT_EQ(NamesIn(kDesktop), desktop);
        EXPECT_EQ(W().PhonePairings(), 4u);
    }
    else
    {
        EXPECT_EQ(W().PhoneNames(), phone);
        EXPECT_EQ(NamesIn(kDesktop), phone) << "the phone's new contact reaches its book";
        EXPECT_EQ(NamesIn(kFolder), folder);
        EXPECT_EQ(W().PhonePairings(), 3u);
    }
    std::u16string kept;
    EXPECT_TRUE(Profile().HasUserValue(u"ContactMailClient", &kept));
    EXPECT_EQ(kept, c.moved ? kFolderBookClient : kDesktopBookClient)
        << "the book synced is kept by its name";
    const SyncResult again = W().Sync();
    EXPECT_TRUE(again.bTransfer);
    EXPECT_EQ(again.nActions, 0) << "the book stays the one synced";
}

// Run, it would do nothing at all and pass for a sync that found nothing
// to do.
TEST_F(SyncedBookTest, OnlyTheChosenGroupsWithNoGroupTickedSyncsNothingAndIsTold)
{
    W().OnBook(kFolder);
    W().PcAdd(u"Fay Folder", {W().PcGroupAdd(u"Family")});
    W().PcAdd(u"Gus Folder");
    W().PhoneAdd(u"Pam Phone");
    Choose(kFolderBookClient, true);
    CContactDataProvider& provider = W().Provider();
    const auto chooseGroups = [&](const std::vector<std::u16string>& groups)
    {
        ASSERT_TRUE(provider.Refresh());
        provider.m_bAllContacts = false;
        provider.ClearGroupChecks();
        for (const std::u16string& group : groups)
        {
            provider.AddEntry(static_cast<std::int32_t>(provider.m_ulMailClientIndex), group);
        }
        ASSERT_TRUE(provider.SaveSettings());
    };
    chooseGroups({});
    const SyncResult none = W().Sync();
    EXPECT_FALSE(none.bTransfer) << "no sync that did nothing passes for done";
    EXPECT_EQ(none.nActions, 0);
    EXPECT_EQ(none.resultCode, kResultNoGroupChosen);
    ASSERT_EQ(W().Owner().told.size(), 1u);
    EXPECT_EQ(W().Owner().told[0].what, kBookNoGroupChosen);
    EXPECT_EQ(W().Owner().told[0].chosen, u"vCard folder");
    EXPECT_EQ(W().Owner().history,
              (std::vector<std::pair<std::int32_t, std::u16string>>{
                  {kEntryBookNotListed + kBookNoGroupChosen - kBookNotListed, u"vCard folder"}}));
    EXPECT_EQ(W().PhoneNames(), Names{u"Pam Phone"}) << "nothing changed on the phone";
    EXPECT_EQ(W().PcNames(), (Names{u"Fay Folder", u"Gus Folder"}));
    EXPECT_EQ(W().PhonePairings(), 0u);

    // With the group ticked, its contact is synced, and only it.
    W().Owner() = RecordingOwner();
    chooseGroups({u"Family"});
    EXPECT_TRUE(W().Sync().bTransfer);
    EXPECT_TRUE(W().Owner().told.empty());
    EXPECT_EQ(W().PhoneNames(), (Names{u"Fay Folder", u"Pam Phone"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SyncedBooks,
    ::testing::Values(BookCase{"ChosenBookListed", false, false, nullptr, 0, false},
                      BookCase{"ChosenBookGone", false, true, nullptr, kBookNotListed, false},
                      // The folder now listed first, before the desktop's book.
                      BookCase{"ListReordered", true, false, nullptr, 0, false},
                      // An older version listed the desktop's book first.
                      BookCase{"OlderProfilesFirstPlace", false, false,
                               [](SyncedBookTest& t) { t.MakeOlder(0); }, 0, false},
                      BookCase{"OlderProfilesSecondPlace", false, false,
                               [](SyncedBookTest& t) { t.MakeOlder(1); }, kBookOtherThanSynced,
                               false},
                      BookCase{"OtherBookNotChosenByThePerson", false, false,
                               [](SyncedBookTest& t) { t.Choose(kFolderBookClient, false); },
                               kBookOtherThanSynced, false},
                      BookCase{"NewChoiceOnThePage", false, false,
                               [](SyncedBookTest& t) { t.Choose(kFolderBookClient, true); }, 0,
                               true}),
    [](const ::testing::TestParamInfo<BookCase>& info) { return info.param.name; });
} // namespace
