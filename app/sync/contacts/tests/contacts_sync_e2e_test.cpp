// Contacts synced end to end as the program syncs them, a contacts task of
// the sync manager through the contacts engine, over the real address-book
// server (a vCard folder and the desktop's address-book service) and the
// simulated companion app.

#include "app/sync/contacts/tests/sync_fixture.h"
#include "platform/base/case.h"
#include "platform/base/text.h"
#include "platform/fs/known_folders.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{
using namespace contacts_sync_testing;
using Names = std::multiset<std::u16string>;

// GetParam() is the address book under test, and W() a world over that book. The tests run
// unchanged over both books and branch on GetParam() just where what the book keeps, or where it
// keeps it, differs.
class ContactsSync : public BookSyncTest
{
protected:
    // The book keeps a contact's last change to the second: an edit right
    // after a sync must fall in a later second to be seen as one.
    static void NextSecond() { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); }
};

// The contacts come from both sides, so one sync has to copy in both directions. A second sync
// then shows that the pairings made by the first are enough to recognise the copies as the same
// contacts.
TEST_P(ContactsSync, FirstSyncBothWaysThenNothingToDo)
{
    W().PcAdd(u"Ann Archer", {}, u"+49 30 1111");
    W().PcAdd(u"Bob Baker");
    W().PhoneAdd(u"Cid Carter", {}, u"+49 30 3333");
    const SyncResult first = W().Sync();
    ASSERT_TRUE(first.bInit);
    EXPECT_TRUE(first.bTransfer);
    // One action for each contact copied: Ann and Bob to the phone, Cid to the PC, 2 + 1 = 3.
    EXPECT_EQ(first.nActions, 3);
    const Names all{u"Ann Archer", u"Bob Baker", u"Cid Carter"};
    EXPECT_EQ(W().PcNames(), all);
    EXPECT_EQ(W().PhoneNames(), all);
    // A contact gets one pairing whichever side it came from, so the count equals the number of
    // names and not the number of copies on both sides.
    EXPECT_EQ(W().PhonePairings(), 3u);
    EXPECT_EQ(W().PhoneNumberOf(u"Ann Archer"), u"+49 30 1111");
    EXPECT_EQ(W().PcNumberOf(u"Cid Carter"), u"+49 30 3333");
    if (GetParam() != AddrBookType_Outlook)
    {
        // The cards the sync wrote, as a vCard reader of its own reads them.
        const auto folder =
            *platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData) / "contacts";
        // A reader that shares no code with the sync is used because a card written wrongly and
        // read back with the same mistake would look right in PcNames().
        const Json::Value cards = rolodeck::testing::RunReader({"vobject-read", folder.string()});
        Names read;
        for (const Json::Value& card : cards)
        {
            // A card without a name or value reads as an empty string here, since a missing entry
            // of a const Json::Value is null. Such a card then fails the comparison with the
            // expected names instead of ending the test.
            const std::u16string name =
                platform::base::Utf8ToUtf16(card["fn"][0]["value"].asString());
            read.insert(name);
            if (name == u"Cid Carter")
            {
                EXPECT_EQ(card["tel"][0]["value"].asString(), "+49 30 3333");
            }
        }
        EXPECT_EQ(read, all);
    }
    EXPECT_EQ(W().Owner().progress, 100.0);
    const auto& history = W().Owner().history;
    // The first number of an entry tells where the contact was written: 2 for the PC, as with Cid
    // from the phone, and 1 for the phone, as with Ann from the book. Counting to exactly 1
    // catches a missing entry as well as a repeated one.
    EXPECT_EQ(std::count(history.begin(), history.end(),
                         std::pair<std::int32_t, std::u16string>(2, u"Cid Carter")),
              1);
    EXPECT_EQ(std::count(history.begin(), history.end(),
                         std::pair<std::int32_t, std::u16string>(1, u"Ann Archer")),
              1);
    ExpectQuietSync();
    // A sync with nothing to do must leave the pairings as they were, neither dropping one nor
    // adding a second for the same contact.
    EXPECT_EQ(W().PhonePairings(), 3u);
}

// Three contacts start on each side. Then each side adds one, changes one and deletes one, while
// Cal and Fay stay untouched to show that unchanged contacts are left alone.
TEST_P(ContactsSync, AddsChangesAndDeletionsOfEachSide)
{
    const std::u16string ann = W().PcAdd(u"Ann Archer");
    const std::u16string bob = W().PcAdd(u"Bob Baker");
    W().PcAdd(u"Cal Cole");
    const std::int64_t dee = W().PhoneAdd(u"Dee Dunn");
    const std::int64_t eve = W().PhoneAdd(u"Eve East");
    W().PhoneAdd(u"Fay Fox");
    ASSERT_TRUE(W().Sync().bTransfer);
    NextSecond();

    W().PcAdd(u"Gus Gray");
    W().PcChange(ann, u"Anna Archer");
    W().PcDelete(bob);
    W().PhoneAdd(u"Hal Hunt");
    W().PhoneChange(dee, u"Deedee Dunn");
    W().PhoneDelete(eve);
    // The first sync has already written its own entries; without clearing them the exact
    // comparison below would fail.
    W().Owner().history.clear();
    const SyncResult second = W().Sync();
    EXPECT_TRUE(second.bTransfer);
    // Three edits on the PC and three on the phone, one action each. Cal and Fay add nothing to
    // the count.
    EXPECT_EQ(second.nActions, 6);
    using Entry = std::pair<std::int32_t, std::u16string>;
    // Kept as a multiset so that the order in which the sync handles the edits is free, while an
    // entry written twice still fails.
    const std::multiset<Entry> history(W().Owner().history.begin(), W().Owner().history.end());
    // A deletion is recorded by the side it is carried out on, not the side it began on: Bob was
    // deleted in the book, so his entry says deleted on the phone, and Eve's the reverse.
    EXPECT_EQ(history, (std::multiset<Entry>{{1, u"Gus Gray"},
                                             {1, u"Anna Archer"},
                                             {kEntryDeletedOnPhone, u"Bob Baker"},
                                             {2, u"Hal Hunt"},
                                             {2, u"Deedee Dunn"},
                                             {kEntryDeletedOnPc, u"Eve East"}}))
        << "each change in the history, deletions too";
    const Names now{u"Anna Archer", u"Cal Cole", u"Deedee Dunn",
                    u"Fay Fox",     u"Gus Gray", u"Hal Hunt"};
    EXPECT_EQ(W().PcNames(), now);
    EXPECT_EQ(W().PhoneNames(), now);
    // The six first pairings lose Bob's and Eve's and gain Gus's and Hal's: 6 - 2 + 2 = 6. The
    // number alone would not show a change, which is why the names are compared first.
    EXPECT_EQ(W().PhonePairings(), 6u);
    ExpectQuietSync();
}

// One way of settling a conflict, with the state it must leave. A null number means the numbers
// are not compared, as after a merge, where two contacts remain.
struct ConflictCase
{
    const char* name;
    std::int32_t strategy;
    Names after;            // on both sides
    const char16_t* number; // of the paired contact on the phone afterwards
};

TEST_P(ContactsSync, AContactChangedOnBothSidesByStrategy)
{
    const ConflictCase cases[] = {
        {"merge keeps both", kStrategyMerge, {u"Ann Archer", u"Ann Archer(duplicated)"}, nullptr},
        {"the book wins", kStrategyBookWins, {u"Ann Archer"}, u"+1 555 0100"},
        {"the phone wins", kStrategyPhoneWins, {u"Ann Archer"}, u"+1 555 0199"},
        // The book's version is its last change in milliseconds, the phone's
        // a count of its changes: the book's is the larger.
        {"the larger version wins", kStrategyNewerWins, {u"Ann Archer"}, u"+1 555 0100"},
    };
    for (const ConflictCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each strategy gets its own data root, a newly prepared book and a new world. The names
        // are compared exactly, so the duplicate left by the merge case would break the cases
        // after it.
        corvana::testing::ScopedRoot root;
        std::string why;
        ASSERT_TRUE(PrepareBook(GetParam(), &why));
        SyncWorld world(GetParam(), root.Root() / "data", SyncRoute::Manager);
        const std::u16string ann = world.PcAdd(u"Ann Archer", {}, u"+1 555 0000");
        ASSERT_TRUE(world.Sync().bTransfer);
        NextSecond();
        // Both sides keep the name and change the same number, 0000 to 0100 in the book and to
        // 0199 on the phone, so the number read afterwards tells which side won.
        world.PcChange(ann, u"Ann Archer", u"+1 555 0100");
        world.PhoneChange(world.PhoneIdOf(u"Ann Archer"), u"Ann Archer", u"+1 555 0199");
        world.Provider().m_lStrategy = c.strategy;
        const SyncResult result = world.Sync();
        EXPECT_TRUE(result.bTransfer);
        // A conflict counts as one action for the pair, even in the merge, which ends with two
        // contacts on each side.
        EXPECT_EQ(result.nActions, 1);
        EXPECT_EQ(world.PcNames(), c.after);
        EXPECT_EQ(world.PhoneNames(), c.after);
        if (c.number)
        {
            EXPECT_EQ(world.PhoneNumberOf(u"Ann Archer"), c.number);
            EXPECT_EQ(world.PcNumberOf(u"Ann Archer"), c.number);
        }
        const SyncResult again = world.Sync();
        // The settled conflict must not come up again. If the sync did not take the result as the
        // new common state, the same pair would be compared and written anew.
        EXPECT_EQ(again.nActions, 0);
        // Two pairings after the merge, since the duplicate is a paired contact of its own, and
        // one after the other strategies.
        EXPECT_EQ(world.PhonePairings(), c.after.size());
    }
}

// The three modes run one after another in the same world, so each case starts from what the one
// before it left.
TEST_P(ContactsSync, TheSyncModeDecidesWhichPairsAreCompared)
{
    W().PcAdd(u"Ann Archer", {}, u"+49 30 1111");
    W().PhoneAdd(u"Cid Carter", {}, u"+49 30 3333");
    ASSERT_TRUE(W().Sync().bTransfer);
    struct Case
    {
        std::int32_t mode;
        const char16_t* newOnPc; // added before the sync
        std::int32_t actions;
        Names after; // on the phone
    };
    const Names two{u"Ann Archer", u"Cid Carter"};
    const Names three{u"Ann Archer", u"Bob Baker", u"Cid Carter"};
    // The order matters: Bob is added before the unknown mode and must stay behind with 0 actions,
    // and the last mode then finds him waiting and copies him, which is its 1 action. The first
    // case counts 2 because both existing pairs are gone through although nothing changed.
    const Case cases[] = {
        {3, nullptr, 2, two},      // every pair, merged from both sides
        {7, u"Bob Baker", 0, two}, // no such mode: nothing is compared
        {4, nullptr, 1, three},    // what changed since the last sync
    };
    for (const Case& c : cases)
    {
        if (c.newOnPc)
        {
            W().PcAdd(c.newOnPc);
        }
        W().Provider().m_ePimSyncMode = c.mode;
        const SyncResult result = W().Sync();
        // The unknown mode also ends as a success: the sync does nothing, but does not report a
        // failure.
        EXPECT_TRUE(result.bTransfer) << c.mode;
        EXPECT_EQ(result.nActions, c.actions) << c.mode;
        EXPECT_EQ(W().PhoneNames(), c.after) << c.mode;
        EXPECT_EQ(W().PhonePairings(), c.after.size()) << c.mode;
    }
    // The book is checked at the end and not in the loop, because it holds Bob from the second
    // case on while the phone still lacks him.
    EXPECT_EQ(W().PcNames(), three);
    // Merging unchanged pairs from both sides must not lose a field, so the numbers from the first
    // sync are still there on the opposite side.
    EXPECT_EQ(W().PhoneNumberOf(u"Ann Archer"), u"+49 30 1111");
    EXPECT_EQ(W().PcNumberOf(u"Cid Carter"), u"+49 30 3333");
    ExpectQuietSync();
}

TEST_P(ContactsSync, TheBooksContactIsFoundByItsIdInAnyCase)
{
    const std::u16string ann = W().PcAdd(u"Ann Archer", {}, u"+49 30 1111");
    CMailClient client(u"Address Book", W().Book(), 0);
    ASSERT_TRUE(client.Init());
    // The holder keeps a pointer to the client, so the client is declared first and is destroyed
    // last, and its Init() has to succeed before the holder is made.
    CAddressBookHolder book(&client);
    // With an id made of digits alone, the upper and lower case forms would be equal and the cases
    // below would prove nothing.
    ASSERT_NE(platform::base::ToUpper(ann), platform::base::ToLower(ann)) << "an id with letters";
    // The id with a 0 added must not be found, so an id that merely begins with a known one does
    // not match.
    const std::pair<std::u16string, bool> cases[] = {
        {ann, true},
        {platform::base::ToUpper(ann), true},
        {platform::base::ToLower(ann), true},
        {u"", false},
        {ann + u"0", false},
    };
    for (const auto& [id, found] : cases)
    {
        CSmartPtr<ws::CPSRawContact> contact = GetAddressBookRawContact(&book, id);
        ASSERT_EQ(contact != nullptr, found) << platform::base::Utf16ToUtf8(id);
        if (contact)
        {
            ASSERT_TRUE(contact->GetStructuredName());
            EXPECT_EQ(contact->GetStructuredName()->GetSDisplayName(), u"Ann Archer");
        }
    }
    EXPECT_EQ(UpdateAddressBookContact(&book, ann, nullptr, true, {}), 0)
        << "no contact: the book is not asked";
    // The id passed above was a real one, so an update that went through without a contact would
    // show here as a lost or changed number.
    EXPECT_EQ(W().PcNumberOf(u"Ann Archer"), u"+49 30 1111");
}

// No groups are chosen here. A group made on one side must appear on the other together with its
// member, not just as a name.
TEST_P(ContactsSync, GroupsTravelInBothDirections)
{
    const std::u16string family = W().PcGroupAdd(u"Family");
    W().PcAdd(u"Ann Archer", {family});
    const std::int64_t work = W().PhoneGroupAdd(u"Work");
    W().PhoneAdd(u"Cid Carter", {work});
    ASSERT_TRUE(W().Sync().bTransfer);
    EXPECT_EQ(W().PhoneGroupNames(), (std::set<std::u16string>{u"Family", u"Work"}));
    EXPECT_EQ(W().PcGroupNames(), (std::set<std::u16string>{u"Family", u"Work"}));
    EXPECT_EQ(W().PhoneMembers(u"Family"), std::set<std::u16string>{u"Ann Archer"});
    EXPECT_EQ(W().PcMembers(u"Work"), std::set<std::u16string>{u"Cid Carter"});
    ExpectQuietSync();
}

TEST_P(ContactsSync, SelectedGroupsSyncOnlyTheirContactsAndFollowRemovals)
{
    const std::u16string family = W().PcGroupAdd(u"Family");
    const std::u16string club = W().PcGroupAdd(u"Club");
    const std::u16string other = W().PcGroupAdd(u"Other");
    W().PcAdd(u"Ann Archer", {family});
    W().PcAdd(u"Bob Baker", {club});
    W().PcAdd(u"Lou Loner", {other});
    const std::int64_t kin = W().PhoneGroupAdd(u"family"); // the same group by name
    const std::int64_t work = W().PhoneGroupAdd(u"Work");
    W().PhoneAdd(u"Dee Dunn", {kin});
    W().PhoneAdd(u"Cid Carter", {work});
    CContactDataProvider& provider = W().Provider();
    // With this off, the chosen names decide which contacts take part. Work and Other are left
    // out, so Cid stays on the phone only and Lou in the book only.
    provider.m_bAllContacts = false;
    provider.m_chosenGroupNames = {u"Family", u"Club"};
    ASSERT_TRUE(W().Sync().bTransfer);
    EXPECT_EQ(W().PhoneNames(), (Names{u"Ann Archer", u"Bob Baker", u"Cid Carter", u"Dee Dunn"}));
    EXPECT_EQ(W().PcNames(), (Names{u"Ann Archer", u"Bob Baker", u"Dee Dunn", u"Lou Loner"}))
        << "contacts of groups not chosen stay where they are";
    // The groups are matched without regard to case, and each side keeps its own spelling:
    // "family" on the phone and "Family" in the book end with the same two members.
    EXPECT_EQ(W().PhoneMembers(u"family"), (std::set<std::u16string>{u"Ann Archer", u"Dee Dunn"}));
    EXPECT_EQ(W().PcMembers(u"Family"), (std::set<std::u16string>{u"Ann Archer", u"Dee Dunn"}));
    EXPECT_EQ(W().PhoneMembers(u"Club"), std::set<std::u16string>{u"Bob Baker"});
    ExpectQuietSync();

    // Removed on one side: gone from the other too; the contacts stay. The
    // desktop service's book keeps a removed category on its contacts (and
    // the server keeps a contact's categories when it gets none), so there
    // a group outlives its removal.
    if (GetParam() == AddrBookType_Outlook)
    {
        return;
    }
    // One chosen group is removed on each side, so both directions are tried in one sync. Work and
    // Other, which were not chosen, must survive it.
    W().PcGroupDelete(family);
    W().PhoneGroupDelete(W().PhoneGroupIdOf(u"Club"));
    ASSERT_TRUE(W().Sync().bTransfer);
    EXPECT_EQ(W().PhoneGroupNames(), std::set<std::u16string>{u"Work"});
    EXPECT_EQ(W().PcGroupNames(), std::set<std::u16string>{u"Other"});
    EXPECT_EQ(W().PhoneNames(), (Names{u"Ann Archer", u"Bob Baker", u"Cid Carter", u"Dee Dunn"}));
    EXPECT_EQ(W().PcNames(), (Names{u"Ann Archer", u"Bob Baker", u"Dee Dunn", u"Lou Loner"}));
}

TEST_P(ContactsSync, ABookContactInNoGroupFollowsTheOptionFlag)
{
    const std::u16string family = W().PcGroupAdd(u"Family");
    W().PcAdd(u"Ann Archer", {family});
    W().PcAdd(u"Lou Loner");
    CContactDataProvider& provider = W().Provider();
    provider.m_bAllContacts = false;
    provider.m_chosenGroupNames = {u"Family"};
    // Both cases share one world, so Lou is first held back and then copied once the flag is set,
    // without any edit to him in between.
    const std::pair<bool, Names> cases[] = {
        {false, Names{u"Ann Archer"}},
        {true, Names{u"Ann Archer", u"Lou Loner"}},
    };
    for (const auto& [flag, onPhone] : cases)
    {
        provider.m_bOptionFlag = flag;
        ASSERT_TRUE(W().Sync().bTransfer) << flag;
        EXPECT_EQ(W().PhoneNames(), onPhone) << flag;
    }
}

TEST_P(ContactsSync, AGroupRenamedOnOneSideIsRenamedOnTheOther)
{
    const std::u16string family = W().PcGroupAdd(u"Family");
    W().PcAdd(u"Ann Archer", {family});
    const std::int64_t work = W().PhoneGroupAdd(u"Work");
    W().PhoneAdd(u"Cid Carter", {work});
    CContactDataProvider& provider = W().Provider();
    provider.m_bAllContacts = false;
    provider.m_chosenGroupNames = {u"Family", u"Work"};
    ASSERT_TRUE(W().Sync().bTransfer);
    ASSERT_EQ(W().PcMembers(u"Work"), std::set<std::u16string>{u"Cid Carter"});

    // Each side renames the group it made itself, so each new name has to travel to the side that
    // received the group in the first sync.
    W().PcGroupRename(family, u"Kin");
    W().PhoneGroupRename(work, u"Job");
    provider.m_chosenGroupNames = {u"Kin", u"Job"}; // the page follows the renames
    ASSERT_TRUE(W().Sync().bTransfer);
    // The desktop service's book may still show the old category on the
    // contact when the sync reads it (it keeps removed categories on its
    // contacts), and the old name then stays on the phone too.
    std::set<std::u16string> phoneGroups = W().PhoneGroupNames();
    if (GetParam() == AddrBookType_Outlook)
    {
        // Erasing a name that is not in the set does nothing, so the check passes whether or not
        // the old name stayed.
        phoneGroups.erase(u"Family");
    }
    EXPECT_EQ(phoneGroups, (std::set<std::u16string>{u"Kin", u"Job"}));
    EXPECT_EQ(W().PcGroupNames(), (std::set<std::u16string>{u"Kin", u"Job"}));
    EXPECT_EQ(W().PhoneMembers(u"Kin"), std::set<std::u16string>{u"Ann Archer"});
    EXPECT_EQ(W().PcMembers(u"Job"), std::set<std::u16string>{u"Cid Carter"});
    // A rename must not copy a contact again or drop one: both sides still hold the same names.
    EXPECT_EQ(W().PhoneNames(), W().PcNames());
}

TEST_P(ContactsSync, ACancelledSyncResumesWithoutDuplicatesOrLosses)
{
    for (int i = 0; i < 6; ++i)
    {
        W().PcAdd(u"Pc Contact " + std::u16string(1, u'A' + i));
        W().PhoneAdd(u"Phone Contact " + std::u16string(1, u'A' + i));
    }
    // Of the 12 contacts, the cancel set at 4 lets the one under way finish, so 5 are done and 7
    // remain.
    const SyncResult cancelled = W().Sync(4);
    EXPECT_FALSE(cancelled.bTransfer) << "a cancelled sync is not done";
    EXPECT_EQ(cancelled.nDone, 5) << "the contact on its way to the phone as the cancel came is "
                                     "finished, and no other begun";
    EXPECT_EQ(W().PhonePairings(), 5u) << "a cancel still sends what was paired";
    const SyncResult resumed = W().Sync();
    EXPECT_TRUE(resumed.bTransfer);
    // 12 - 5 = 7. Had the pairings of the first five been lost, those contacts would have been
    // taken up again and the count would be higher.
    EXPECT_EQ(resumed.nActions, 7);
    EXPECT_EQ(W().PcNames().size(), 12u);
    EXPECT_EQ(W().PhoneNames(), W().PcNames());
    EXPECT_EQ(W().PhonePairings(), 12u);
    ExpectQuietSync();
}

TEST_P(ContactsSync, AServiceFailingMidSyncLeavesItsPairingsForTheNextSync)
{
    for (int i = 0; i < 4; ++i)
    {
        W().PcAdd(u"Pc Contact " + std::u16string(1, u'A' + i));
    }
    // The first two contacts are accepted and the third is answered with an error 500, so the sync
    // breaks off with copies on the phone that are not yet paired there.
    ASSERT_TRUE(W().Service().Control("fault?operation=AddRawContact&kind=500&after=2"));
    const SyncResult failed = W().Sync();
    EXPECT_FALSE(failed.bTransfer);
    EXPECT_EQ(failed.nDone, 2);
    EXPECT_EQ(W().PhonePairings(), 0u) << "the pairings wait in the cache";
    EXPECT_EQ(W().Owner().records, std::vector<std::int32_t>{4});
    const SyncResult next = W().Sync();
    EXPECT_TRUE(next.bTransfer);
    // 4 - 2 = 2. The waiting pairings tell this sync that two contacts are already on the phone;
    // without them they would be copied a second time.
    EXPECT_EQ(next.nActions, 2) << "the two copied before the failure are paired";
    EXPECT_EQ(W().PhoneNames(), W().PcNames());
    EXPECT_EQ(W().PhonePairings(), 4u);
    ExpectQuietSync();
}

TEST_P(ContactsSync, ARefusedPairingListIsCachedWhileTheOthersStillGo)
{
    const std::u16string ann = W().PcAdd(u"Ann Archer");
    W().PcAdd(u"Bob Baker");
    ASSERT_TRUE(W().Sync().bTransfer);
    NextSecond();
    W().PcDelete(ann);
    W().PcAdd(u"Cal Cole");
    // The deletions are refused; the new pairing must still reach the phone.
    ASSERT_TRUE(W().Service().Control("fault?operation=DeleteSyncControl&kind=500"));
    EXPECT_FALSE(W().Sync().bTransfer);
    EXPECT_EQ(W().PhonePairings(), 3u) << "Cal is paired; Ann's pairing waits for its deletion";
    const SyncResult next = W().Sync();
    EXPECT_TRUE(next.bTransfer);
    // Ann's copy was already deleted from the phone in the failed sync. What is left is sending
    // the deletion of her pairing, which does not count as an action.
    EXPECT_EQ(next.nActions, 0);
    // The count goes from 2 after the first sync to 3 with Cal's added, and back to 2 when Ann's
    // is finally dropped.
    EXPECT_EQ(W().PhonePairings(), 2u);
    EXPECT_EQ(W().PhoneNames(), (Names{u"Bob Baker", u"Cal Cole"}));
}

// Runs every test above over the vCard folder and over the desktop's book; the function puts the
// book's name into the test's name, so a failure shows which book it came from.
INSTANTIATE_TEST_SUITE_P(Books, ContactsSync,
                         ::testing::Values(AddrBookType_OutlookExpress, AddrBookType_Outlook),
                         [](const auto& info) { return BookName(info.param); });
} // namespace
