// Contacts syncs through the sync manager and the contacts engine, over
// the real address-book server and the simulated companion app: what the
// history and the result code say is what the sync really did.

#include "app/settings/tests/settings_fixture.h"
#include "app/sync/HistoryManager.h"
#include "app/sync/contacts/tests/sync_fixture.h"
#include "app/sync/engines/SmallSyncEngines.h"
#include "app/sync/engines/tests/sync_owner.h"
#include "platform/base/time.h"
#include "testing/scoped_root.h"

#include <thread>

namespace
{
using namespace contacts_sync_testing;
using engines_testing::SyncOwner;

class ContactsEngine : public ::testing::TestWithParam<AddrBookType>
{
protected:
    void SetUp() override
    {
        std::string why;
        if (!PrepareBook(GetParam(), &why))
        {
            GTEST_SKIP() << why;
        }
        m_world = std::make_unique<SyncWorld>(GetParam(), m_root.Root() / "data");
        RegisterSmallSyncEngines();
        Sources(4);
    }
    void TearDown() override
    {
        if (m_bProfileLoaded)
        {
            CProfileMgt::GetInstance()->Unload();
        }
        CPIMSyncEngine::SetSources({});
        if (m_world)
        {
            m_world->Provider().ChooseAddressBook(nullptr);
        }
    }
    void Sources(std::int32_t mode)
    {
        CPIMSyncEngine::SetSources(
            ContactsSyncSources{[mode] { return mode; }, [this] { return &m_world->Provider(); },
                                [] { return std::u16string(u"356938035643809"); },
                                [this] { return (m_root.Root() / "data").u16string(); }});
    }

    struct Outcome
    {
        std::int32_t resultCode = -1;
        std::int32_t historyResult = -1;
        std::vector<std::int32_t> codes;
        std::size_t entries = 0;
    };
    // One sync of the contacts task; cancelled once that many contacts are
    // done, when cancelAfter > 0.
    Outcome Sync(int cancelAfter = 0)
    {
        CHistoryManager::GetInstance()->BeginSession();
        CMailClient client(u"Address Book", m_world->Book(), 0);
        EXPECT_TRUE(client.Init());
        m_world->Provider().ChooseAddressBook(&client);
        {
            SyncOwner owner({SyncTask{enumSyncTask_Contacts}});
            bool cancelled = false;
            if (cancelAfter > 0)
            {
                // As the sync window's cancel would come between two actions.
                owner.onCode = [&](std::int32_t code)
                {
                    if (code == enumSyncCallback_DoneCount && !cancelled &&
                        owner.Manager().GetDoneCount() >= cancelAfter)
                    {
                        cancelled = true;
                        EXPECT_TRUE(owner.Manager().Cancel());
                    }
                };
            }
            owner.Start();
            EXPECT_TRUE(owner.WaitFor(enumSyncCallback_SyncOver, std::chrono::seconds(120)));
            Outcome outcome;
            outcome.resultCode = owner.Manager().GetResultCode();
            for (const HistoryKindRecord& record : CHistoryManager::GetInstance()->GetKindRecords())
            {
                if (record.lKind == enumSyncKind_Contacts)
                {
                    outcome.historyResult = record.lResult;
                    outcome.codes = record.codes;
                    outcome.entries = record.entries.size();
                }
            }
            m_world->Provider().ChooseAddressBook(nullptr);
            return outcome;
        }
    }

    // The profile settings that keep "ContactLastSyncTime", loaded over the
    // PIM store; the store then goes, so the provider keeps the test's own
    // choices (it cannot read them again) and takes part in the sync.
    void LoadProfileSettings()
    {
        tsy_settings_test::TestPimStore store;
        ASSERT_TRUE(store.Open(m_root.Root() / "pim" / "pim.db"));
        SetPimStoreLink(&store);
        m_bProfileLoaded = CProfileMgt::GetInstance()->Load();
        SetPimStoreLink(nullptr);
        ASSERT_TRUE(m_bProfileLoaded);
        m_world->Provider().m_bIncluded = true;
    }
    static double LastSyncTime()
    {
        double value = -1;
        CConfigurationProvider* settings =
            CProfileMgt::GetInstance()->GetCConfigurationProvider(enumConfigurationKind_Profile);
        EXPECT_TRUE(settings && settings->GetValue(u"ContactLastSyncTime", &value));
        return value;
    }

    corvana::testing::ScopedRoot m_root;
    std::unique_ptr<SyncWorld> m_world;
    bool m_bProfileLoaded = false;
};

TEST_P(ContactsEngine, FirstSyncThenOneThatChangesNothing)
{
    m_world->PcAdd(u"Ann Archer", {}, u"+49 30 1111");
    m_world->PhoneAdd(u"Cid Carter", {}, u"+49 30 3333");
    const Outcome first = Sync();
    EXPECT_EQ(first.resultCode, 0);
    EXPECT_EQ(first.historyResult, 0);
    EXPECT_TRUE(first.codes.empty());
    EXPECT_EQ(first.entries, 2u);
    const std::multiset<std::u16string> both{u"Ann Archer", u"Cid Carter"};
    EXPECT_EQ(m_world->PcNames(), both);
    EXPECT_EQ(m_world->PhoneNames(), both);

    const Outcome second = Sync();
    EXPECT_EQ(second.resultCode, 0);
    EXPECT_EQ(second.historyResult, 0);
    EXPECT_EQ(second.entries, 0u);
    EXPECT_EQ(m_world->PhonePairings(), 2u);
}

TEST_P(ContactsEngine, ACancelledSyncIsNotRecordedAsDone)
{
    LoadProfileSettings();
    for (int i = 0; i < 12; ++i)
    {
        m_world->PcAdd(u"Pc Person " + std::u16string(1, static_cast<char16_t>(u'A' + i)));
    }
    const double never = LastSyncTime();
    const Outcome cancelled = Sync(3);
    EXPECT_EQ(cancelled.historyResult, 1);
    EXPECT_EQ(LastSyncTime(), never) << "the last good sync's time stays";
    EXPECT_GE(cancelled.entries, 3u);
    EXPECT_LT(cancelled.entries, 12u);
    const std::size_t onPhone = m_world->PhoneNames().size();
    EXPECT_EQ(m_world->PhonePairings(), onPhone) << "what was sent is paired";

    DATE start = 0;
    ASSERT_TRUE(platform::base::SystemTimeToVariantTime(platform::base::GetSystemTime(), &start));
    const Outcome resumed = Sync();
    EXPECT_EQ(resumed.historyResult, 0);
    EXPECT_GE(LastSyncTime(), start - 1.0 / 86400) << "the time of this sync";
    EXPECT_EQ(resumed.entries, 12u - onPhone);
    EXPECT_EQ(m_world->PhoneNames().size(), 12u);
}

TEST_P(ContactsEngine, APhoneInAnotherModeIsRefusedBeforeTheSync)
{
    Sources(2);
    m_world->PcAdd(u"Ann Archer");
    const Outcome refused = Sync();
    EXPECT_EQ(refused.resultCode, 1);
    EXPECT_EQ(refused.codes, std::vector<std::int32_t>{1});
    EXPECT_TRUE(m_world->PhoneNames().empty());
}

INSTANTIATE_TEST_SUITE_P(Books, ContactsEngine,
                         ::testing::Values(AddrBookType_OutlookExpress, AddrBookType_Outlook),
                         [](const auto& info) { return BookName(info.param); });
} // namespace
