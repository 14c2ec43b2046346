// Answers of the phone's contacts service that confirm a write with the
// wrong id: every answer that names what the phone stored (a contact sent
// to it, the second contact of a merge, a group, a mapping, and the
// pairings added, changed and dropped) with its ids shifted by seven or
// made to look like another phone's, in a sync of contacts in chosen groups
// after edits on both sides, as the program syncs, over both books. The
// sync with the wrong answer either ends well or says the service failed
// (code 4); the next two syncs succeed, and then each contact is once on
// each side, paired, in its groups, with nothing left to do.
// And the record of a phone's pairings that cannot be trusted: damaged while
// changes wait in the cache, or naming a wrong id an earlier version kept
// from such an answer: it is mended, and the syncs go on.

#include "app/sync/contacts/SyncMetadata.h"
#include "app/sync/contacts/tests/sync_fixture.h"
#include "testing/sqlite3_tool.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace
{
using namespace contacts_sync_testing;
using Names = std::multiset<std::u16string>;

// Two syncs that succeed, telling nothing, the second with nothing left to do.
void ExpectTwoSyncsThatSucceed(SyncWorld& world)
{
    for (int sync = 0; sync < 2; ++sync)
    {
        SCOPED_TRACE(sync == 0 ? "the first sync after it" : "the second sync after it");
        world.Owner().records.clear();
        const SyncResult next = world.Sync();
        EXPECT_TRUE(next.bTransfer);
        EXPECT_TRUE(world.Owner().records.empty());
        if (sync == 1)
        {
            EXPECT_EQ(next.nActions, 0) << "nothing left to do";
        }
    }
}

class ContactsSyncConfirmedIds
    : public ::testing::TestWithParam<std::tuple<AddrBookType, const char*>>
{
protected:
    void SetUp() override
    {
        std::string why;
        if (!PrepareBook(std::get<0>(GetParam()), &why))
        {
            GTEST_SKIP() << why;
        }
        m_world = std::make_unique<SyncWorld>(std::get<0>(GetParam()), m_root.Root() / "data",
                                              SyncRoute::Manager);
    }
    SyncWorld& W() { return *m_world; }

    // The edit, then a sync whose call of `operation` is answered with the
    // wrong ids, then two that must succeed.
    void ExpectMended(const std::string& operation, const std::function<void()>& edit)
    {
        SCOPED_TRACE(operation);
        edit();
        const std::string kind = std::get<1>(GetParam());
        ASSERT_TRUE(
            W().Service().Control("fault?operation=" + operation + "&kind=" + kind + "&by=7"));
        W().Owner().records.clear();
        if (!W().Sync().bTransfer)
        {
            EXPECT_NE(std::find(W().Owner().records.begin(), W().Owner().records.end(),
                                kResultServiceFailed),
                      W().Owner().records.end())
                << "a sync that did not end well says why";
        }
        ExpectTwoSyncsThatSucceed(W());
        const Names pc = W().PcNames();
        EXPECT_EQ(W().PhoneNames(), pc);
        EXPECT_EQ(std::set<std::u16string>(pc.begin(), pc.end()).size(), pc.size())
            << "no contact twice";
        EXPECT_EQ(W().PhonePairings(), pc.size()) << "each contact paired once";
        for (const std::u16string& group : W().PcGroupNames())
        {
            EXPECT_EQ(W().PhoneGroupCount(group), 1u) << rolodeck::testing::Utf8(group);
            // The vCard folder's group card keeps the id of a member deleted
            // since, which names no contact.
            std::set<std::u16string> members = W().PcMembers(group);
            members.erase(u"");
            EXPECT_EQ(members, W().PhoneMembers(group)) << rolodeck::testing::Utf8(group);
        }
        for (const std::u16string& name : W().PhoneMappings())
        {
            EXPECT_EQ(W().PhoneMappings().count(name), 1u) << "mapped once";
        }
    }

    corvana::testing::ScopedRoot m_root;
    std::unique_ptr<SyncWorld> m_world;
};

TEST_P(ContactsSyncConfirmedIds, AWrongIdInAConfirmationNeverStopsTheSyncs)
{
    const std::u16string family = W().PcGroupAdd(u"Family");
    const std::u16string ada = W().PcAdd(u"Ada Lovelace", {family}, u"+44 20 7946 0001");
    const std::u16string alan = W().PcAdd(u"Alan Turing", {family}, u"+44 20 7946 0002");
    const std::int64_t club = W().PhoneGroupAdd(u"Club");
    const std::int64_t olga = W().PhoneAdd(u"Olga Ivanova", {club}, u"+420 2 2422 0001");
    W().PhoneAdd(u"Pablo Neruda", {club}, u"+420 2 2422 0002");
    CContactDataProvider& provider = W().Provider();
    provider.m_bAllContacts = false;
    provider.m_chosenGroupNames = {u"Family", u"Club"};
    ASSERT_TRUE(W().Sync().bTransfer);

    struct Case
    {
        const char* operation;
        std::function<void()> edit;
    };
    const Case cases[] = {
        {"AddRawContact", [&] { W().PcAdd(u"Grace Hopper", {family}); }},
        // A change of the same field on both sides: the pair takes one, a
        // second contact on each side the other.
        {"AddRawContact",
         [&]
         {
             W().PcChange(alan, u"Alan M. Turing", u"+44 20 7946 0003");
             W().PhoneChange(W().PhoneIdOf(u"Alan Turing"), u"Alan Mathison Turing",
                             u"+44 20 7946 0004");
         }},
        {"AddContactGroup",
         [&]
         {
             W().PcAdd(u"Karl Benz", {W().PcGroupAdd(u"Works")});
             provider.m_chosenGroupNames.push_back(u"Works");
         }},
        {"CreateMapping",
         [&]
         {
             W().PcAdd(u"Marie Curie", {W().PcGroupAdd(u"Lab")});
             provider.m_chosenGroupNames.push_back(u"Lab");
         }},
        {"AddSyncControl", [&] { W().PhoneAdd(u"Qiu Jin", {club}); }},
        {"UpdateSyncControl", [&] { W().PhoneChange(olga, u"Olga Ivanova", u"+420 2 2422 0009"); }},
        {"DeleteSyncControl", [&] { W().PcDelete(ada); }},
    };
    for (const Case& c : cases)
    {
        ExpectMended(c.operation, c.edit);
    }
    EXPECT_EQ(W().PhoneNumberOf(u"Olga Ivanova"), u"+420 2 2422 0009");
    EXPECT_EQ(W().PhoneIdOf(u"Ada Lovelace"), 0);
    EXPECT_EQ(W().PhoneMappings(), (Names{u"Club", u"Family", u"Lab", u"Works"}));
}

// A world over the vCard folder, as the program syncs, with two contacts on
// each side synced, and the record this PC keeps of the phone's pairings.
class ContactsSyncRecord : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(PrepareBook(AddrBookType_OutlookExpress, &why)) << why;
        m_world = std::make_unique<SyncWorld>(AddrBookType_OutlookExpress, m_root.Root() / "data",
                                              SyncRoute::Manager);
        ASSERT_EQ(m_client.Initialize(W().Service().Address().c_str(), 180000), 0);
        m_ada = W().PcAdd(u"Ada Lovelace", {}, u"+44 20 7946 0001");
        W().PcAdd(u"Alan Turing", {}, u"+44 20 7946 0002");
        W().PhoneAdd(u"Olga Ivanova", {}, u"+420 2 2422 0001");
        W().PhoneAdd(u"Pablo Neruda", {}, u"+420 2 2422 0002");
        ASSERT_TRUE(W().Sync().bTransfer);
    }
    SyncWorld& W() { return *m_world; }
    std::string Record(const std::string& sql)
    {
        return corvana::testing::Sqlite(m_root.Root() / "data/SyncControl/ControlCache.db", sql);
    }

    // Two syncs that succeed, after which both sides hold the contacts once,
    // each paired, and the record names the phone's pairings.
    void ExpectEachOncePaired(const Names& all)
    {
        ExpectTwoSyncsThatSucceed(W());
        EXPECT_EQ(W().PcNames(), all);
        EXPECT_EQ(W().PhoneNames(), all);
        EXPECT_EQ(W().PhonePairings(), all.size());
        EXPECT_EQ(Record("SELECT COUNT(*) FROM PhonePairing"), std::to_string(all.size()) + "\n");
    }

    corvana::testing::ScopedRoot m_root;
    std::unique_ptr<SyncWorld> m_world;
    Cirrowisp::ServiceClient m_client;
    std::u16string m_ada;
};

TEST_F(ContactsSyncRecord, ADamagedRecordWithChangesWaitingIsMended)
{
    struct Damage
    {
        const char* name;
        const char* sql;
    };
    const Damage damages[] = {
        {"its ids shifted", "UPDATE PhonePairing SET leftID = leftID + 7"},
        {"its rows lost", "DELETE FROM PhonePairing"},
        {"its table unreadable", "DROP TABLE PhonePairing; CREATE TABLE PhonePairing (damaged)"},
    };
    Names all{u"Ada Lovelace", u"Alan Turing", u"Olga Ivanova", u"Pablo Neruda"};
    for (const Damage& damage : damages)
    {
        SCOPED_TRACE(damage.name);
        // A contact made on each side, their pairings refused: they wait.
        const std::u16string tag(damage.name, damage.name + std::strlen(damage.name));
        W().PcAdd(u"PC " + tag);
        W().PhoneAdd(u"Phone " + tag);
        all.insert({u"PC " + tag, u"Phone " + tag});
        ASSERT_TRUE(W().Service().Control("fault?operation=AddSyncControl&kind=500"));
        ASSERT_FALSE(W().Sync().bTransfer);
        ASSERT_NE(Record("SELECT COUNT(*) FROM SyncControl WHERE controlType = 1"), "0\n");
        ASSERT_NE(Record(damage.sql), "<failed>");
        ExpectEachOncePaired(all);
    }
}

// An earlier version kept the pairing of a PC contact with the id of a
// wrong answer: the phone's copy of that contact names it, and the phone,
// asked for the copy, confirms it.
TEST_F(ContactsSyncRecord, AWrongIdAnEarlierSyncKeptIsMended)
{
    const std::string lid = std::to_string(W().PhoneIdOf(u"Ada Lovelace"));
    const std::string wrong = std::to_string(W().PhoneIdOf(u"Ada Lovelace") + 7);
    CSmartPtr<ws::CSyncControlItems> held = Cirrowisp::ContactsService::GetSyncControl(
        &m_client, SyncAccountName().c_str(), SyncAccountType().c_str(), nullptr);
    ASSERT_TRUE(held);
    CSmartPtr<ws::CControlIDs> gone = ws::CControlIDs::CreateInstance(u"controlIDs");
    CSmartPtr<ws::CControlItems> kept = ws::CControlItems::CreateInstance(u"controlItems");
    for (auto it = held->GetSyncControlItem()->begin(); it != held->GetSyncControlItem()->end();
         ++it)
    {
        CSmartPtr<ws::CSyncControlItemA> item = *it;
        if (item->GetRemoteEntryID() != m_ada)
        {
            continue;
        }
        CSmartPtr<ws::CControlIDA> id = gone->GetControlID()->Add();
        id->SetLocalEntryID(item->GetLocalEntryID());
        id->SetRemoteEntryID(m_ada);
        item->SetLocalEntryID(std::u16string(wrong.begin(), wrong.end()));
        kept->GetSyncControlItem()->Add(item);
    }
    ASSERT_TRUE(Cirrowisp::ContactsService::DeleteSyncControl(
        &m_client, SyncAccountName().c_str(), SyncAccountType().c_str(), gone, nullptr));
    ASSERT_TRUE(Cirrowisp::ContactsService::AddSyncControl(
        &m_client, SyncAccountName().c_str(), SyncAccountType().c_str(), kept, nullptr));
    ASSERT_NE(
        Record("UPDATE PhonePairing SET leftID = '" + wrong + "' WHERE leftID = '" + lid + "'"),
        "<failed>");

    // Edits on both sides since.
    W().PcChange(m_ada, u"Ada Lovelace", u"+44 20 7946 0009");
    W().PhoneAdd(u"Qiu Jin");
    ExpectEachOncePaired(
        {u"Ada Lovelace", u"Alan Turing", u"Olga Ivanova", u"Pablo Neruda", u"Qiu Jin"});
    EXPECT_EQ(W().PhoneNumberOf(u"Ada Lovelace"), u"+44 20 7946 0009");
    EXPECT_EQ(Record("SELECT COUNT(*) FROM PhonePairing WHERE leftID = '" + wrong + "'"), "0\n");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ContactsSyncConfirmedIds,
    ::testing::Combine(::testing::Values(AddrBookType_OutlookExpress, AddrBookType_Outlook),
                       ::testing::Values("shifted", "foreign")),
    [](const auto& info)
    { return BookName(std::get<0>(info.param)) + "_" + std::get<1>(info.param); });
} // namespace
