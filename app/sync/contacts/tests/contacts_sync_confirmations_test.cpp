// Every call of a contacts sync whose answer confirms what the phone stored,
// answered empty (the phone stored nothing) or without its confirmation (the
// phone stored it and names nothing of it), over both books and as the
// program syncs: the sync fails (result 1, code 4 in the history), the next
// one finishes the work, and no contact, group or mapping is doubled or lost.

#include "app/sync/contacts/tests/sync_fixture.h"

#include <algorithm>
#include <functional>

namespace
{
using namespace contacts_sync_testing;
using Names = std::multiset<std::u16string>;

class ContactsSyncConfirmations : public BookSyncTest
{
protected:
    // A call the phone answers that way during the sync after `edit`: the
    // sync fails, the next finishes, and both sides are the same contacts,
    // each once and paired, with nothing left to do.
    void ExpectFailedThenFinished(const std::string& operation, const std::string& kind,
                                  const std::function<void()>& edit)
    {
        SCOPED_TRACE(operation + " " + kind);
        edit();
        ASSERT_TRUE(W().Service().Control("fault?operation=" + operation + "&kind=" + kind));
        W().Owner().records.clear();
        const SyncResult failed = W().Sync();
        EXPECT_FALSE(failed.bTransfer) << "the history's result is 1";
        EXPECT_NE(std::find(W().Owner().records.begin(), W().Owner().records.end(), 4),
                  W().Owner().records.end())
            << "told as the service's failure";
        EXPECT_TRUE(W().Sync().bTransfer);
        ExpectQuietSync();
        const Names pc = W().PcNames();
        EXPECT_EQ(W().PhoneNames(), pc);
        EXPECT_EQ(std::set<std::u16string>(pc.begin(), pc.end()).size(), pc.size())
            << "no contact twice";
        EXPECT_EQ(W().PhonePairings(), pc.size());
    }
};

TEST_P(ContactsSyncConfirmations, ContactsAndTheirPairings)
{
    const std::u16string ann = W().PcAdd(u"Ann Archer", {}, u"555-0100");
    W().PhoneAdd(u"Cid Carter", {}, u"555-0300");
    ASSERT_TRUE(W().Sync().bTransfer);
    for (const char* kind : {"empty", "unconfirmed"})
    {
        const std::u16string tag(kind, kind + std::char_traits<char>::length(kind));
        std::u16string dan;
        std::int64_t eve = 0;
        struct Case
        {
            const char* operation;
            std::function<void()> edit;
            std::function<void()> check;
        };
        const Case cases[] = {
            {"AddRawContact", [&] { dan = W().PcAdd(u"Dan " + tag); },
             [&] { EXPECT_NE(W().PhoneIdOf(u"Dan " + tag), 0); }},
            {"AddSyncControl",
             [&]
             {
                 eve = W().PhoneAdd(u"Eve " + tag);
                 W().PcAdd(u"Fay " + tag);
             },
             [&] { EXPECT_FALSE(W().PcIdOf(u"Eve " + tag).empty()); }},
            {"UpdateRawContact", [&] { W().PcChange(ann, u"Ann Archer", u"555-01" + tag); },
             [&] { EXPECT_EQ(W().PhoneNumberOf(u"Ann Archer"), u"555-01" + tag); }},
            {"UpdateSyncControl",
             [&] { W().PhoneChange(W().PhoneIdOf(u"Cid Carter"), u"Cid Carter", u"555-03" + tag); },
             [&] { EXPECT_EQ(W().PcNumberOf(u"Cid Carter"), u"555-03" + tag); }},
            {"RemoveRawContact", [&] { W().PcDelete(dan); },
             [&] { EXPECT_EQ(W().PhoneIdOf(u"Dan " + tag), 0); }},
            {"DeleteSyncControl", [&] { W().PhoneDelete(eve); },
             [&] { EXPECT_TRUE(W().PcIdOf(u"Eve " + tag).empty()); }},
        };
        for (const Case& c : cases)
        {
            ExpectFailedThenFinished(c.operation, kind, c.edit);
            c.check();
        }
    }
}

// Chosen groups: a group made on the phone, a mapping made and one taken
// off, and a deleted group removed from the phone.
TEST_P(ContactsSyncConfirmations, GroupsAndMappings)
{
    const std::u16string family = W().PcGroupAdd(u"Family");
    W().PcAdd(u"Ann Archer", {family});
    CContactDataProvider& provider = W().Provider();
    provider.m_bAllContacts = false;
    provider.m_chosenGroupNames = {u"Family"};
    ASSERT_TRUE(W().Sync().bTransfer);
    for (const char* kind : {"empty", "unconfirmed"})
    {
        const std::u16string tag(kind, kind + std::char_traits<char>::length(kind));
        const std::u16string club = u"Club " + tag;
        const std::u16string work = u"Work " + tag;
        std::u16string workId;
        struct Case
        {
            const char* operation;
            std::function<void()> edit;
            std::function<void()> check;
        };
        const Case cases[] = {
            {"AddContactGroup",
             [&]
             {
                 W().PcAdd(u"Bob " + tag, {W().PcGroupAdd(club)});
                 provider.m_chosenGroupNames.push_back(club);
             },
             [&]
             {
                 EXPECT_EQ(W().PhoneGroupCount(club), 1u);
                 EXPECT_EQ(W().PhoneMembers(club), std::set<std::u16string>{u"Bob " + tag});
             }},
            {"CreateMapping",
             [&]
             {
                 workId = W().PcGroupAdd(work);
                 W().PcAdd(u"Gil " + tag, {workId});
                 provider.m_chosenGroupNames.push_back(work);
             },
             [&] { EXPECT_EQ(W().PhoneMappings().count(work), 1u); }},
            {"RemoveMapping", [&] { std::erase(provider.m_chosenGroupNames, club); },
             [&]
             {
                 EXPECT_EQ(W().PhoneMappings().count(club), 0u);
                 EXPECT_EQ(W().PhoneGroupCount(club), 1u) << "only its choice went";
             }},
            {"RemoveContactGroup", [&] { W().PcGroupDelete(workId); },
             [&] { EXPECT_EQ(W().PhoneGroupCount(work), 0u); }},
        };
        for (const Case& c : cases)
        {
            // The desktop service's book keeps a removed category on its
            // contacts, so there the group outlives its removal.
            if (c.operation == std::string("RemoveContactGroup") &&
                GetParam() == AddrBookType_Outlook)
            {
                continue;
            }
            ExpectFailedThenFinished(c.operation, kind, c.edit);
            c.check();
            for (const std::u16string& name : W().PhoneMappings())
            {
                EXPECT_EQ(W().PhoneMappings().count(name), 1u) << "mapped once";
            }
            EXPECT_EQ(W().PhoneGroupCount(u"Family"), 1u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Books, ContactsSyncConfirmations,
                         ::testing::Values(AddrBookType_OutlookExpress, AddrBookType_Outlook),
                         [](const auto& info) { return BookName(info.param); });
} // namespace
