// The contacts sync's answers to failures: a refused service call, a
// phone that cannot be read whole, a replay of cached pairings the phone
// refused, a merge cut short, a PC deletion the book refused, a phone group
// that could not be made, a mapping that could not be replaced, and an
// address book switched for another.

#include "app/sync/contacts/APKHelper.h"
#include "app/sync/contacts/tests/sync_fixture.h"
#include "platform/base/last_error.h"
#include "testing/scoped_root.h"

#include <thread>

namespace
{
using namespace contacts_sync_testing;
using Names = std::multiset<std::u16string>;

class ContactsSyncFaults : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(PrepareBook(AddrBookType_OutlookExpress, &why));
        m_world = std::make_unique<SyncWorld>(AddrBookType_OutlookExpress, m_root.Root() / "data");
    }
    SyncWorld& W() { return *m_world; }

    corvana::testing::ScopedRoot m_root;
    std::unique_ptr<SyncWorld> m_world;
};

TEST_F(ContactsSyncFaults, OnlyALastErrorOfZeroCountsAsSuccess)
{
    RecordingOwner owner;
    const std::pair<DWORD, bool> cases[] = {
        {0, true}, {5, false}, {Cirrowisp::kErrorTimeout, false}, {0x10000700, false}};
    for (const auto& [code, success] : cases)
    {
        platform::base::SetLastError(code);
        EXPECT_EQ(CheckServiceResult(&owner), success) << std::hex << code;
    }
    EXPECT_EQ(owner.records, std::vector<std::int32_t>{4}) << "the history notes the service's own";
}

TEST_F(ContactsSyncFaults, SetUpFailsWithoutThePhonesAddressOrAccountType)
{
    CAPKHelper::SetIPAddressSource([] { return std::u16string(); });
    EXPECT_FALSE(W().Sync().bInit);
    CAPKHelper::SetIPAddressSource([] { return std::u16string(u"127.0.0.1"); });
    ASSERT_TRUE(W().Service().Control("fault?operation=GetSyncAccountType&kind=500"));
    EXPECT_FALSE(W().Sync().bInit);
    EXPECT_TRUE(W().Sync().bInit);
}

TEST_F(ContactsSyncFaults, AnEmptiedBookAsksBeforeItEmptiesThePhone)
{
    const std::u16string ann = W().PcAdd(u"Ann Archer");
    ASSERT_TRUE(W().Sync().bTransfer);
    W().PcDelete(ann);
    W().Owner().answer = false;
    EXPECT_FALSE(W().Sync().bTransfer) << "a declined sync is not done";
    EXPECT_EQ(W().Owner().questions, 1);
    EXPECT_EQ(W().PhoneNames(), Names{u"Ann Archer"}) << "the owner said no";
    EXPECT_EQ(W().PhonePairings(), 1u);
    W().Owner().answer = true;
    W().Owner().history.clear();
    EXPECT_TRUE(W().Sync().bTransfer);
    EXPECT_TRUE(W().PhoneNames().empty());
    EXPECT_EQ(W().Owner().history, (std::vector<std::pair<std::int32_t, std::u16string>>{
                                       {kEntryDeletedOnPhone, u"Ann Archer"}}))
        << "the history lists what the sync deleted";
}

// Read in part, the phone's contacts would look deleted (and their PC
// copies be deleted) or its pairings missing (and every contact be copied
// again to both sides): a phone that cannot be read whole stops the sync
// before the compare.
TEST_F(ContactsSyncFaults, APhoneThatCannotBeReadLosesAndDuplicatesNothing)
{
    W().PcAdd(u"Ann Archer");
    W().PcAdd(u"Bob Baker");
    W().PhoneAdd(u"Cid Carter");
    ASSERT_TRUE(W().Sync().bTransfer);
    const Names all{u"Ann Archer", u"Bob Baker", u"Cid Carter"};
    for (const char* operation : {"GetMetaDataOfRawContacts", "GetSyncControl"})
    {
        for (const char* kind : {"500", "malformed", "close"})
        {
            SCOPED_TRACE(std::string(operation) + " " + kind);
            ASSERT_TRUE(W().Service().Control(std::string("fault?operation=") + operation +
                                              "&kind=" + kind));
            const SyncResult failed = W().Sync();
            EXPECT_FALSE(failed.bInit);
            EXPECT_EQ(failed.nActions, 0);
            EXPECT_EQ(W().PcNames(), all);
            EXPECT_EQ(W().PhoneNames(), all);
            EXPECT_EQ(W().PhonePairings(), 3u);
            const SyncResult next = W().Sync();
            EXPECT_TRUE(next.bTransfer);
            EXPECT_EQ(next.nActions, 0);
        }
    }
    EXPECT_EQ(W().PcNames(), all);
    EXPECT_EQ(W().PhoneNames(), all);
}

TEST_F(ContactsSyncFaults, APhoneDeletionTheBookRefusedKeepsItsPairing)
{
    W().PhoneAdd(u"Ann Archer");
    ASSERT_TRUE(W().Sync().bTransfer);
    W().PhoneDelete(W().PhoneIdOf(u"Ann Archer"));
    W().RefuseDeletes(true);
    EXPECT_TRUE(W().Sync().bTransfer);
    EXPECT_EQ(W().PcNames(), Names{u"Ann Archer"});
    EXPECT_EQ(W().PhonePairings(), 1u) << "the deletion is tried again next time";
    W().RefuseDeletes(false);
    const SyncResult again = W().Sync();
    EXPECT_EQ(again.nActions, 1);
    EXPECT_TRUE(W().PcNames().empty());
    EXPECT_EQ(W().PhonePairings(), 0u);
}

TEST_F(ContactsSyncFaults, AGroupThePhoneDidNotMakeIsNeverUsed)
{
    const std::u16string family = W().PcGroupAdd(u"Family");
    W().PcAdd(u"Ann Archer", {family});
    ASSERT_TRUE(W().Service().Control("fault?operation=AddContactGroup&kind=500"));
    EXPECT_FALSE(W().Sync().bTransfer);
    EXPECT_TRUE(W().PhoneNames().empty()) << "no contact went with a group of row id 0";
    ASSERT_TRUE(W().Sync().bTransfer);
    EXPECT_EQ(W().PhoneMembers(u"Family"), std::set<std::u16string>{u"Ann Archer"});
}

// The second of three contacts failing: a refused one is known before the
// third goes out, a malformed answer only once it is out, and that third
// contact is then finished and counted. The next sync leaves each contact
// once on both sides, paired.
struct SecondOfThree
{
    const char* name;
    const char* kind;
    std::int32_t done;
    std::size_t onPhone;
};

class ContactsSyncSecondOfThreeFails : public ContactsSyncFaults,
                                       public ::testing::WithParamInterface<SecondOfThree>
{
};

TEST_P(ContactsSyncSecondOfThreeFails, TheSyncStopsAfterWhatIsOut)
{
    for (const char16_t* name : {u"Ann Archer", u"Bea Baker", u"Cid Carter"})
    {
        W().PcAdd(name);
    }
    ASSERT_TRUE(W().Service().Control(std::string("fault?operation=AddRawContact&kind=") +
                                      GetParam().kind + "&after=1"));
    const SyncResult failed = W().Sync();
    EXPECT_FALSE(failed.bTransfer);
    EXPECT_EQ(failed.nDone, GetParam().done);
    EXPECT_EQ(W().PhoneNames().size(), GetParam().onPhone);
    ASSERT_TRUE(W().Sync().bTransfer);
    EXPECT_EQ(W().PhoneNames(), W().PcNames());
    EXPECT_EQ(W().PcNames().size(), 3u);
    EXPECT_EQ(W().PhonePairings(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Answers, ContactsSyncSecondOfThreeFails,
                         ::testing::Values(SecondOfThree{"Refused", "500", 1, 1},
                                           SecondOfThree{"Malformed", "malformed", 2, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// A step failing while a contact is still with the phone: that contact is
// answered, counted and its pairing kept for the next sync.
TEST_F(ContactsSyncFaults, AStepFailingWhileAContactIsOutFinishesThatContact)
{
    W().PcAdd(u"Ann Archer");
    W().PhoneAdd(u"Cid Carter");
    ASSERT_TRUE(W().Service().Control("fault?operation=GetRawContact&kind=500"));
    const SyncResult failed = W().Sync();
    EXPECT_FALSE(failed.bTransfer);
    EXPECT_EQ(failed.nDone, 1);
    EXPECT_EQ(W().PhoneNames(), (Names{u"Ann Archer", u"Cid Carter"}));
    EXPECT_EQ(W().PcNames(), Names{u"Ann Archer"});
    const SyncResult next = W().Sync();
    ASSERT_TRUE(next.bTransfer);
    EXPECT_EQ(next.nActions, 1) << "only the phone's contact is left";
    EXPECT_EQ(W().PhoneNames(), W().PcNames());
    EXPECT_EQ(W().PhonePairings(), 2u);
}

TEST_F(ContactsSyncFaults, AMappingThatCannotBeReplacedStaysAsItWas)
{
    const std::u16string family = W().PcGroupAdd(u"Family");
    W().PcGroupAdd(u"Club");
    W().PcGroupAdd(u"Work");
    W().PcAdd(u"Ann Archer", {family});
    CContactDataProvider& provider = W().Provider();
    provider.m_bAllContacts = false;
    provider.m_chosenGroupNames = {u"Family"};
    ASSERT_TRUE(W().Sync().bTransfer);
    ASSERT_EQ(W().PhoneMappings(), Names{u"Family"});
    struct Case
    {
        const char* fault; // the call the phone refuses once
        std::vector<std::u16string> chosen;
    };
    const Case cases[] = {
        {"CreateMapping", {u"Family", u"Club"}}, // a group added
        {"RemoveMapping", {u"Work"}},            // exchanged: Work is made before the old go
    };
    Names before{u"Family"};
    for (const Case& c : cases)
    {
        provider.m_chosenGroupNames = c.chosen;
        ASSERT_TRUE(W().Service().Control(std::string("fault?operation=") + c.fault + "&kind=500"));
        EXPECT_FALSE(W().Sync().bTransfer) << c.fault;
        EXPECT_EQ(W().PhoneMappings(), before) << c.fault << ": neither lost, doubled nor mixed";
        ASSERT_TRUE(W().Sync().bTransfer) << c.fault;
        const Names after(c.chosen.begin(), c.chosen.end());
        EXPECT_EQ(W().PhoneMappings(), after) << c.fault;
        before = after;
    }
}

TEST_F(ContactsSyncFaults, AReplayThePhoneRefusesStopsTheSyncBeforeTheCompare)
{
    for (int i = 0; i < 4; ++i)
    {
        W().PcAdd(u"Pc Contact " + std::u16string(1, static_cast<char16_t>(u'A' + i)));
    }
    // Two contacts copied before the failure; their pairings wait in the cache.
    ASSERT_TRUE(W().Service().Control("fault?operation=AddRawContact&kind=500&after=2"));
    ASSERT_FALSE(W().Sync().bTransfer);
    ASSERT_EQ(W().PhoneNames().size(), 2u);
    ASSERT_EQ(W().PhonePairings(), 0u);
    W().Owner().records.clear();
    ASSERT_TRUE(W().Service().Control("fault?operation=AddSyncControl&kind=500"));
    const SyncResult refused = W().Sync();
    EXPECT_FALSE(refused.bInit);
    EXPECT_EQ(W().Owner().records, std::vector<std::int32_t>{4}) << "told as the service's failure";
    EXPECT_EQ(W().PhoneNames().size(), 2u) << "the two unpaired ones are not copied again";
    EXPECT_EQ(W().PcNames().size(), 4u);
    const SyncResult next = W().Sync();
    EXPECT_TRUE(next.bTransfer);
    EXPECT_EQ(next.nActions, 2) << "the cache still held the two pairings";
    EXPECT_EQ(W().PhoneNames(), W().PcNames());
    EXPECT_EQ(W().PhonePairings(), 4u);
}

// The phone gone while a contact is on its way: the history names as
// added to the phone only the contacts it took.
TEST_F(ContactsSyncFaults, TheHistoryNamesOnlyTheContactsThePhoneTook)
{
    for (const char16_t* name : {u"Ann Archer", u"Bea Baker", u"Cid Carter", u"Dan Dale"})
    {
        W().PcAdd(name);
    }
    ASSERT_TRUE(W().Service().Control("fault?operation=AddRawContact&kind=close&after=2"));
    ASSERT_FALSE(W().Sync().bTransfer);
    Names added;
    for (const auto& [kind, name] : W().Owner().history)
    {
        if (kind == 1)
        {
            added.insert(name);
        }
    }
    EXPECT_EQ(added, W().PhoneNames());
    EXPECT_EQ(added.size(), 2u);
}

TEST_F(ContactsSyncFaults, AMergeWhoseSecondContactThePhoneRefusedIsNotMergedAgain)
{
    const std::u16string ann = W().PcAdd(u"Ann Archer", {}, u"+1 555 0000");
    ASSERT_TRUE(W().Sync().bTransfer);
    // The book keeps a change to the second: the edit must fall in a later one.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    W().PcChange(ann, u"Ann Archer", u"+1 555 0100");
    W().PhoneChange(W().PhoneIdOf(u"Ann Archer"), u"Ann Archer", u"+1 555 0199");
    // The pair is written to both sides, then the phone refuses the second contact.
    ASSERT_TRUE(W().Service().Control("fault?operation=AddRawContact&kind=500"));
    EXPECT_FALSE(W().Sync().bTransfer);
    const Names both{u"Ann Archer", u"Ann Archer(duplicated)"};
    EXPECT_EQ(W().PcNames(), both);
    EXPECT_EQ(W().PhoneNames(), Names{u"Ann Archer"});
    const SyncResult next = W().Sync();
    EXPECT_TRUE(next.bTransfer);
    EXPECT_EQ(next.nActions, 1) << "the book's second contact goes to the phone; the pair is done";
    EXPECT_EQ(W().PcNames(), both);
    EXPECT_EQ(W().PhoneNames(), both);
    EXPECT_EQ(W().PhonePairings(), 2u);
    EXPECT_EQ(W().Sync().nActions, 0);
}

TEST_F(ContactsSyncFaults, AnotherAddressBookDeletesNoPhoneGroup)
{
    const std::u16string family = W().PcGroupAdd(u"Family");
    const std::u16string ann = W().PcAdd(u"Ann Archer", {family});
    CContactDataProvider& provider = W().Provider();
    provider.m_bAllContacts = false;
    provider.m_chosenGroupNames = {u"Family"};
    ASSERT_TRUE(W().Sync().bTransfer);
    ASSERT_EQ(W().PhoneGroupNames(), std::set<std::u16string>{u"Family"});
    // The user picks another mail client: a book with other contacts and
    // no group of that name.
    W().PcDelete(ann);
    W().PcGroupDelete(family);
    W().PcAdd(u"Zed Zorn");
    W().PhoneAdd(u"Eve East", {W().PhoneGroupIdOf(u"Family")});
    ASSERT_TRUE(W().Sync().bTransfer);
    EXPECT_EQ(W().PhoneGroupNames(), std::set<std::u16string>{u"Family"});
    EXPECT_EQ(W().PhoneMembers(u"Family"), std::set<std::u16string>{u"Eve East"});
    EXPECT_EQ(W().PcMembers(u"Family"), std::set<std::u16string>{u"Eve East"})
        << "the group is made in the new book instead";
}
} // namespace
