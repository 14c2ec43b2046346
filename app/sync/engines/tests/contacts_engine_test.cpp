// Contacts syncs through the sync manager and the contacts engine, over
// the real address-book server and the simulated companion app: what the
// history, the result code and the last-sync time say is what the sync
// really did.

#include "app/settings/tests/settings_fixture.h"
#include "app/sync/contacts/tests/sync_fixture.h"
#include "app/sync/engines/SmallSyncEngines.h"
#include "platform/base/time.h"
#include "testing/scoped_root.h"

namespace
{
using namespace contacts_sync_testing;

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
        m_world =
            std::make_unique<SyncWorld>(GetParam(), m_root.Root() / "data", SyncRoute::Manager);
    }
    void TearDown() override
    {
        if (m_bProfileLoaded)
        {
            CProfileMgt::GetInstance()->Unload();
        }
    }
    // The phone in another USB mode than the contacts sync's.
    void PhoneInMode(std::int32_t mode)
    {
        CPIMSyncEngine::SetSources(
            ContactsSyncSources{[mode] { return mode; }, [this] { return &m_world->Provider(); },
                                [] { return std::u16string(u"356938035643809"); },
                                [this] { return (m_root.Root() / "data").u16string(); }});
    }

    struct Outcome
    {
        std::int32_t resultCode = -1;
        bool bDone = false; // the history's contacts result 0
        std::vector<std::int32_t> codes;
        std::size_t entries = 0;
    };
    // One sync of the contacts task; cancelled once that many contacts are
    // done, when cancelAfter > 0.
    Outcome Sync(int cancelAfter = 0)
    {
        RecordingOwner& owner = m_world->Owner();
        owner.records.clear();
        owner.history.clear();
        const SyncResult result = m_world->Sync(cancelAfter);
        return Outcome{result.resultCode, result.bTransfer, owner.records, owner.history.size()};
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
    static DATE Now()
    {
        DATE now = 0;
        EXPECT_TRUE(platform::base::SystemTimeToVariantTime(platform::base::GetSystemTime(), &now));
        return now;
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
    EXPECT_TRUE(first.bDone);
    EXPECT_TRUE(first.codes.empty());
    EXPECT_EQ(first.entries, 2u);
    const std::multiset<std::u16string> both{u"Ann Archer", u"Cid Carter"};
    EXPECT_EQ(m_world->PcNames(), both);
    EXPECT_EQ(m_world->PhoneNames(), both);

    const Outcome second = Sync();
    EXPECT_EQ(second.resultCode, 0);
    EXPECT_TRUE(second.bDone);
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
    EXPECT_FALSE(cancelled.bDone);
    EXPECT_EQ(LastSyncTime(), never) << "the last good sync's time stays";
    EXPECT_GE(cancelled.entries, 3u);
    EXPECT_LT(cancelled.entries, 12u);
    const std::size_t onPhone = m_world->PhoneNames().size();
    EXPECT_EQ(m_world->PhonePairings(), onPhone) << "what was sent is paired";

    const DATE start = Now();
    const Outcome resumed = Sync();
    EXPECT_TRUE(resumed.bDone);
    EXPECT_GE(LastSyncTime(), start - 1.0 / 86400) << "the time of this sync";
    EXPECT_EQ(resumed.entries, 12u - onPhone);
    EXPECT_EQ(m_world->PhoneNames().size(), 12u);
}

TEST_P(ContactsEngine, APhoneInAnotherModeIsRefusedBeforeTheSync)
{
    PhoneInMode(2);
    m_world->PcAdd(u"Ann Archer");
    const Outcome refused = Sync();
    EXPECT_EQ(refused.resultCode, 1);
    EXPECT_FALSE(refused.bDone);
    EXPECT_EQ(refused.codes, std::vector<std::int32_t>{1});
    EXPECT_TRUE(m_world->PhoneNames().empty());
}

// A sync that could not read the phone, or that the user declined at the
// emptied book's question, changes nothing and keeps the last good sync's time.
TEST_P(ContactsEngine, ASyncThatFailedOrWasDeclinedIsNotRecordedAsDone)
{
    LoadProfileSettings();
    const std::u16string ann = m_world->PcAdd(u"Ann Archer");
    m_world->PhoneAdd(u"Cid Carter");
    ASSERT_TRUE(Sync().bDone);
    const double synced = LastSyncTime();
    const std::multiset<std::u16string> both{u"Ann Archer", u"Cid Carter"};

    ASSERT_TRUE(m_world->Service().Control("fault?operation=GetMetaDataOfRawContacts&kind=500"));
    const Outcome unread = Sync();
    EXPECT_FALSE(unread.bDone);
    EXPECT_EQ(unread.resultCode, 4) << "told as the service's failure";
    EXPECT_EQ(unread.codes, std::vector<std::int32_t>{4});
    EXPECT_EQ(LastSyncTime(), synced);
    EXPECT_EQ(m_world->PcNames(), both);
    EXPECT_EQ(m_world->PhoneNames(), both);

    m_world->PcDelete(ann);
    m_world->PcDelete(m_world->PcIdOf(u"Cid Carter"));
    m_world->Owner().answer = false;
    const int asked = m_world->Owner().questions;
    const Outcome declined = Sync();
    EXPECT_EQ(m_world->Owner().questions, asked + 1);
    EXPECT_FALSE(declined.bDone);
    EXPECT_EQ(declined.entries, 0u);
    EXPECT_EQ(LastSyncTime(), synced);
    EXPECT_EQ(m_world->PhoneNames(), both) << "the user said no";

    m_world->Owner().answer = true;
    const DATE start = Now();
    EXPECT_TRUE(Sync().bDone);
    EXPECT_GE(LastSyncTime(), start - 1.0 / 86400);
    EXPECT_TRUE(m_world->PhoneNames().empty());
}

INSTANTIATE_TEST_SUITE_P(Books, ContactsEngine,
                         ::testing::Values(AddrBookType_OutlookExpress, AddrBookType_Outlook),
                         [](const auto& info) { return BookName(info.param); });
} // namespace
