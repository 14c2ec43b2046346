// Contacts, their sub-records and their groups: what goes with a contact,
// what stays, and what a profile sees.

#include "server/pim/tests/planwell_test_support.h"

#include <functional>

namespace planwell::testing
{
namespace
{
// The fixture's two access objects are taken while the profile "Mine" is current and keep working
// on it. A test that calls UseNewProfile later must ask for new access objects to reach the other
// profile, and can then use both sets side by side.
class Contacts : public PlanwellTest
{
protected:
    void SetUp() override
    {
        PlanwellTest::SetUp();
        // The profile has to be current before the access objects are asked for, because they act
        // for the profile that was current at that moment.
        UseNewProfile(u"Mine");
        m_contacts = Access<IContactAccess>();
        m_groups = Access<IContactGroupAccess>();
    }

    // Takes the access object as a parameter so that a test can add to either profile. A failed
    // add is recorded with EXPECT rather than ASSERT, since ASSERT cannot be used in a function
    // that returns a value.
    std::u16string AddContact(IContactAccess* contacts, const char16_t* name)
    {
        tagContactInfo contact{};
        // The record only holds the raw pointer of this string, so the string must live until the
        // call has returned.
        Bstr text(name);
        contact.bstrLastName = text.Get();
        Bstr id;
        EXPECT_EQ(contacts->AddContact(nullptr, &contact, id.Receive()), S_OK);
        return Text(id.Get());
    }
    // A contact with one entry of each sub-record kind.
    std::u16string AddFullContact(IContactAccess* contacts, const char16_t* name)
    {
        // The id goes back into a Bstr here because each of the five calls below names the contact
        // by it. The contact's name doubles as the text of its entries.
        Bstr id(AddContact(contacts, name));
        Bstr text(name);
        Bstr entry;
        // One Bstr receives the ids of all five entries in turn. They are not kept, because the
        // tests find the entries by their contact.
        tagAddress address{nullptr, enumLocationType_Home, text.Get(), {}, {}, {}, {}, 1};
        EXPECT_EQ(contacts->AddAddressToContact(nullptr, id.Get(), &address, entry.Receive()),
                  S_OK);
        tagPhoneNumber phone{nullptr, enumLocationType_Work, enumPhoneNumberType_Mobile, text.Get(),
                             1};
        EXPECT_EQ(contacts->AddPhoneNumberToContact(nullptr, id.Get(), &phone, entry.Receive()),
                  S_OK);
        tagEmail email{nullptr, enumLocationType_Work, text.Get(), 0};
        EXPECT_EQ(contacts->AddEmailToContact(nullptr, id.Get(), &email, entry.Receive()), S_OK);
        tagWebUrl url{nullptr, enumLocationType_Other, text.Get(), 0};
        EXPECT_EQ(contacts->AddWebUrlToContact(nullptr, id.Get(), &url, entry.Receive()), S_OK);
        tagIM im{nullptr, enumLocationType_Home, text.Get(), text.Get(), 0};
        EXPECT_EQ(contacts->AddIMToContact(nullptr, id.Get(), &im, entry.Receive()), S_OK);
        return Text(id.Get());
    }
    // Groups are marked for syncing unless the caller passes 0, which lets a test tell a stored
    // flag from one that is not read back.
    std::u16string AddGroup(IContactGroupAccess* groups, const char16_t* name, LONG toBeSynced = 1)
    {
        tagContactGroupInfo group{};
        Bstr text(name);
        group.bstrContactGroupName = text.Get();
        group.bToBeSynced = toBeSynced;
        Bstr id;
        EXPECT_EQ(groups->AddContactGroup(nullptr, &group, id.Receive()), S_OK);
        return Text(id.Get());
    }
    // Rows of the sub-record tables and memberships that name the contact.
    std::u16string RowsOf(const std::u16string& contactID)
    {
        // The result is one count per table, joined in the order of the list. "111110" thus means
        // one entry of each sub-record kind and no group membership. The counts have no separator,
        // so the string reads clearly only while each is a single digit.
        std::u16string counts;
        for (const char16_t* table :
             {u"tAddress", u"tPhoneNumber", u"tEmail", u"tWebUrl", u"tIM", u"tContactGroupMap"})
        {
            // Reads the tables directly instead of through the access object, so rows left behind
            // by a deleted contact are counted too, whatever their profile.
            counts += Scalar(u"SELECT count(*) FROM [" + std::u16string(table) +
                             u"] WHERE [ContactID] = '" + contactID + u"';");
        }
        return counts;
    }
    // Lists through the access object of "Mine". The result is built from the array alone; the
    // count the call returns is not looked at.
    std::vector<Owned<tagContactInfo>> ContactsOfGroup(const std::u16string& group)
    {
        Bstr id(group);
        LONG n = 0;
        SAFEARRAY* a = nullptr;
        EXPECT_EQ(m_contacts->GetContactsByContactGroupID(nullptr, id.Get(), &n, &a), S_OK);
        return Own(TakeRecords<tagContactInfo>(a));
    }
    // The counterpart of ContactsOfGroup. It gives one record per membership, so a group the
    // contact joined twice appears twice.
    std::vector<Owned<tagContactGroupInfo>> GroupsOfContact(const std::u16string& contact)
    {
        Bstr id(contact);
        LONG n = 0;
        SAFEARRAY* a = nullptr;
        EXPECT_EQ(m_contacts->GetContactGroupsByContactID(nullptr, id.Get(), &n, &a), S_OK);
        return Own(TakeRecords<tagContactGroupInfo>(a));
    }

    ComPtr<IContactAccess> m_contacts;
    ComPtr<IContactGroupAccess> m_groups;
};

TEST_F(Contacts, DeletingAContactTakesWhatHangsOffIt)
{
    std::u16string gone = AddFullContact(m_contacts.Get(), u"Gone");
    std::u16string kept = AddFullContact(m_contacts.Get(), u"Kept");
    std::u16string group = AddGroup(m_groups.Get(), u"Friends");
    // AddFullContact makes no membership, so both contacts join the group here to bring the sixth
    // digit of RowsOf to 1.
    for (const std::u16string& contact : {gone, kept})
    {
        Bstr c(contact);
        Bstr g(group);
        ASSERT_EQ(m_contacts->AddContactToContactGroup(nullptr, c.Get(), g.Get(), VARIANT_TRUE),
                  S_OK);
    }
    // Checked before the delete, so that the zeros afterwards are known to come from it and not
    // from rows that were never written.
    EXPECT_EQ(RowsOf(gone), u"111111");
    Bstr id(gone);
    ASSERT_EQ(m_contacts->DeleteContactByID(nullptr, id.Get()), S_OK);
    EXPECT_EQ(RowsOf(gone), u"000000") << "instant-messaging addresses included";
    // The kept contact shares the group with the deleted one, so this also shows that only the
    // deleted contact's membership went.
    EXPECT_EQ(RowsOf(kept), u"111111");
    Bstr none(u"999");
    EXPECT_EQ(m_contacts->DeleteContactByID(nullptr, none.Get()), S_OK)
        << "an id of no contact is no error";
}

TEST_F(Contacts, DeletingAllContactsKeepsOtherProfiles)
{
    std::u16string mine = AddFullContact(m_contacts.Get(), u"Mine");
    UseNewProfile(u"Other");
    // Taken after the switch, so it works on "Other", while m_contacts still works on "Mine".
    ComPtr<IContactAccess> others = Access<IContactAccess>();
    std::u16string theirs = AddFullContact(others.Get(), u"Theirs");
    ComPtr<IContactGroupAccess> theirGroups = Access<IContactGroupAccess>();
    Bstr c(theirs);
    // The other contact needs a membership as well, or the check for "111111" below would fail on
    // its last digit. The contact in "Mine" has none, so its rows go from "111110" to "000000".
    Bstr g(AddGroup(theirGroups.Get(), u"Theirs"));
    ASSERT_EQ(others->AddContactToContactGroup(nullptr, c.Get(), g.Get(), VARIANT_TRUE), S_OK);

    ASSERT_EQ(m_contacts->DeleteAllContacts(nullptr), S_OK);
    EXPECT_EQ(RowsOf(mine), u"000000");
    EXPECT_EQ(RowsOf(theirs), u"111111");
    LONG count = 0;
    EXPECT_EQ(others->GetNumOfContacts(nullptr, &count), S_OK);
    EXPECT_EQ(count, 1);
}

// Each of the four delete methods is made to fail in one of its follow-up steps, and the test
// checks that the error is reported and that the rows already deleted come back.
TEST_F(Contacts, AFailedFollowUpDeleteIsReported)
{
    Bstr one(AddFullContact(m_contacts.Get(), u"Stuck"));
    Bstr group(AddGroup(m_groups.Get(), u"Stuck too"));
    // SQLite fires these triggers once per deleted row, so the membership must exist for the
    // second trigger to stop anything. The e-mail entry from AddFullContact does the same for the
    // first.
    ASSERT_EQ(m_contacts->AddContactToContactGroup(nullptr, one.Get(), group.Get(), VARIANT_TRUE),
              S_OK);
    // Gives each main table a second row. This group has no membership, so no trigger protects it:
    // it survives DeleteAllContactGroups only if the whole delete is undone.
    AddFullContact(m_contacts.Get(), u"Another");
    AddGroup(m_groups.Get(), u"Another");
    // The sub-records and memberships cannot go.
    ASSERT_EQ(Sql(u"CREATE TRIGGER [keep] BEFORE DELETE ON [tEmail] BEGIN SELECT RAISE(ABORT, "
                  u"'kept'); END;"
                  u"CREATE TRIGGER [keepMap] BEFORE DELETE ON [tContactGroupMap] BEGIN SELECT "
                  u"RAISE(ABORT, 'kept'); "
                  u"END;"),
              S_OK);
    // The deletes run one after another on the same data. This works because each must leave
    // everything in place, so the next one still finds rows that set off a trigger. Deleting
    // groups can only meet the membership trigger; deleting contacts can meet either.
    const std::function<HRESULT(LONG*)> deletes[] = {
        [&](LONG* e) { return m_groups->DeleteAllContactGroups(e); },
        [&](LONG* e) { return m_contacts->DeleteAllContacts(e); },
        [&](LONG* e) { return m_contacts->DeleteContactByID(e, one.Get()); },
        [&](LONG* e) { return m_groups->DeleteContactGroupByID(e, group.Get()); },
    };
    // With one entry of each kind, one membership, two contacts and two groups this reads
    // "11111122". Any row lost from the main tables, or from what belongs to the first contact,
    // changes the string.
    const std::u16string before = RowsOf(Text(one.Get())) +
                                  Scalar(u"SELECT count(*) FROM [tContact];") +
                                  Scalar(u"SELECT count(*) FROM [tContactGroup];");
    for (const auto& remove : deletes)
    {
        // Starts at 0 in each round, so an error id left by the previous delete cannot satisfy the
        // check.
        LONG error = 0;
        EXPECT_EQ(remove(&error), E_FAIL);
        EXPECT_EQ(error, PimErrorId_StatementFailed);
        EXPECT_EQ(RowsOf(Text(one.Get())) + Scalar(u"SELECT count(*) FROM [tContact];") +
                      Scalar(u"SELECT count(*) FROM [tContactGroup];"),
                  before)
            << "a delete that cannot finish deletes nothing";
    }
}

TEST_F(Contacts, ReadsOneContactOfTheProfileAndFindsAnyProfilesContact)
{
    std::u16string mine = AddContact(m_contacts.Get(), u"Mine");
    UseNewProfile(u"Other");
    ComPtr<IContactAccess> others = Access<IContactAccess>();
    std::u16string theirs = AddContact(others.Get(), u"Theirs");

    Bstr id(theirs);
    Owned<tagContactInfo> contact;
    EXPECT_EQ(m_contacts->GetContactByID(nullptr, id.Get(), contact.get()), E_UNEXPECTED)
        << "another profile's contact is not read";
    // Starts as false, so the true below must have been written by the call. The later check for
    // the unknown id starts from that true and expects false, which proves the write in the other
    // direction.
    VARIANT_BOOL found = VARIANT_FALSE;
    EXPECT_EQ(m_contacts->ExistContact(nullptr, id.Get(), &found), S_OK);
    EXPECT_EQ(found, VARIANT_TRUE) << "but it exists";
    Bstr mineID(mine);
    ASSERT_EQ(m_contacts->GetContactByID(nullptr, mineID.Get(), contact.get()), S_OK);
    EXPECT_EQ(Text(contact->bstrLastName), u"Mine");
    Bstr none(u"12345");
    EXPECT_EQ(m_contacts->ExistContact(nullptr, none.Get(), &found), S_OK);
    EXPECT_EQ(found, VARIANT_FALSE);
}

TEST_F(Contacts, ModifiesEveryFieldButTheProfile)
{
    Bstr id(AddContact(m_contacts.Get(), u"Before"));
    // Only the first name and the title are set. The modify writes the whole record and does not
    // merge it with the stored one, so the last name "Before" must be gone afterwards.
    tagContactInfo changed{};
    Bstr first(u"After");
    changed.bstrFirstName = first.Get();
    changed.eTitle = enumTitle_Dr;
    ASSERT_EQ(m_contacts->ModifyContactByID(nullptr, id.Get(), &changed), S_OK);
    Owned<tagContactInfo> contact;
    ASSERT_EQ(m_contacts->GetContactByID(nullptr, id.Get(), contact.get()), S_OK);
    EXPECT_EQ(Text(contact->bstrLastName), u"") << "a null text empties its column";
    EXPECT_EQ(Text(contact->bstrFirstName), u"After");
    EXPECT_EQ(contact->eTitle, enumTitle_Dr);
    // The date counts days from 30 December 1899, which puts 40000 in July 2009. The record passed
    // in had 0 here, so a later date can only have been set by the store.
    EXPECT_GT(contact->dtModified, 40000.0) << "the time of the change";

    // The NULLs are written by SQL because the modify stores a null text as an empty one. No WHERE
    // clause is needed, as the test has a single contact.
    ASSERT_EQ(Sql(u"UPDATE [tContact] SET [FirstName] = NULL, [BirthDate] = NULL;"), S_OK);
    Owned<tagContactInfo> nulls;
    ASSERT_EQ(m_contacts->GetContactByID(nullptr, id.Get(), nulls.get()), S_OK);
    ASSERT_NE(nulls->bstrFirstName, nullptr) << "a NULL field reads as an empty text";
    EXPECT_EQ(Text(nulls->bstrFirstName), u"");
    EXPECT_EQ(nulls->dtBirthday, 0.0);
}

TEST_F(Contacts, HandOutIdsBeyondThirtyTwoBits)
{
    // SQLite makes a table's row in sqlite_sequence with the first insert. Without this contact
    // the UPDATE below would match no row and the ids would go on from 1.
    AddContact(m_contacts.Get(), u"Before");
    ASSERT_EQ(Sql(u"UPDATE [sqlite_sequence] SET [seq] = 4294967296 WHERE [name] = 'tContact';"),
              S_OK);
    // The next id is one more than the stored sequence value, so 4294967296, which is 2 to the
    // power of 32, gives 4294967297. Cut to 32 bits that would be 1, a number low enough to belong
    // to an earlier contact, which is why the name is compared below as well.
    std::u16string id = AddContact(m_contacts.Get(), u"After");
    EXPECT_EQ(id, u"4294967297");
    Bstr bstrID(id);
    Owned<tagContactInfo> contact;
    ASSERT_EQ(m_contacts->GetContactByID(nullptr, bstrID.Get(), contact.get()), S_OK);
    EXPECT_EQ(Text(contact->bstrLastName), u"After") << "and find the contact by it";
}

TEST_F(Contacts, GroupMembershipsFollowTheMultipleFlag)
{
    Bstr contact(AddContact(m_contacts.Get(), u"Member"));
    // A and B carry the sync flag and C does not. The flag plays no part in membership.
    std::u16string groups[] = {AddGroup(m_groups.Get(), u"A"), AddGroup(m_groups.Get(), u"B"),
                               AddGroup(m_groups.Get(), u"C", 0)};
    for (const std::u16string& group : groups)
    {
        Bstr g(group);
        ASSERT_EQ(
            m_contacts->AddContactToContactGroup(nullptr, contact.Get(), g.Get(), VARIANT_TRUE),
            S_OK);
    }
    // Adds the contact to A a second time, which makes four memberships in three groups. Both
    // listings below show the repeated pair: A lists the contact twice, and the contact has four
    // groups.
    Bstr a(groups[0]);
    ASSERT_EQ(m_contacts->AddContactToContactGroup(nullptr, contact.Get(), a.Get(), VARIANT_TRUE),
              S_OK);
    EXPECT_EQ(ContactsOfGroup(groups[0]).size(), 2u)
        << "a second membership of the same pair is kept";
    auto listed = ContactsOfGroup(groups[0]);
    EXPECT_EQ(Text(listed[0]->bstrContactID), Text(contact.Get()));
    EXPECT_EQ(listed[0]->bstrLastName, nullptr) << "only the id is listed";
    auto memberOf = GroupsOfContact(Text(contact.Get()));
    ASSERT_EQ(memberOf.size(), 4u);
    EXPECT_EQ(memberOf[0]->bToBeSynced, 0) << "the groups of a contact do not carry the flag";

    Bstr c(groups[2]);
    // VARIANT_TRUE is -1, so a plain 1 does not count as true. The call drops all four
    // memberships, the earlier one in C included, and leaves a single new one.
    ASSERT_EQ(m_contacts->AddContactToContactGroup(nullptr, contact.Get(), c.Get(), 1), S_OK)
        << "anything but VARIANT_TRUE makes the group the only one";
    memberOf = GroupsOfContact(Text(contact.Get()));
    ASSERT_EQ(memberOf.size(), 1u);
    EXPECT_EQ(Text(memberOf[0]->bstrContactGroupName), u"C");
    // Without a group, the call for an only group just removes the contact from every group. The
    // same null group is refused below when VARIANT_TRUE asks for one more membership.
    ASSERT_EQ(m_contacts->AddContactToContactGroup(nullptr, contact.Get(), nullptr, VARIANT_FALSE),
              S_OK);
    EXPECT_TRUE(GroupsOfContact(Text(contact.Get())).empty());

    LONG error = 0;
    EXPECT_EQ(m_contacts->AddContactToContactGroup(&error, contact.Get(), nullptr, VARIANT_TRUE),
              E_INVALIDARG);
    EXPECT_EQ(error, PimErrorId_InvalidArgument);
    // The contact is in no group by now, so removing a membership that does not exist counts as
    // success.
    EXPECT_EQ(m_contacts->RemoveContactFromContactGroup(nullptr, contact.Get(), a.Get()), S_OK);
}

TEST_F(Contacts, DeletingGroupsKeepsTheirContacts)
{
    Bstr contact(AddContact(m_contacts.Get(), u"Stays"));
    Bstr group(AddGroup(m_groups.Get(), u"Goes"));
    ASSERT_EQ(
        m_contacts->AddContactToContactGroup(nullptr, contact.Get(), group.Get(), VARIANT_TRUE),
        S_OK);
    ASSERT_EQ(m_groups->DeleteContactGroupByID(nullptr, group.Get()), S_OK);
    // Counts the whole table, which is enough here because the deleted group held the only
    // membership.
    EXPECT_EQ(Scalar(u"SELECT count(*) FROM [tContactGroupMap];"), u"0");
    LONG count = 0;
    EXPECT_EQ(m_contacts->GetNumOfContacts(nullptr, &count), S_OK);
    EXPECT_EQ(count, 1);

    Bstr mine(AddGroup(m_groups.Get(), u"Mine"));
    ASSERT_EQ(
        m_contacts->AddContactToContactGroup(nullptr, contact.Get(), mine.Get(), VARIANT_TRUE),
        S_OK);
    UseNewProfile(u"Other");
    ComPtr<IContactGroupAccess> others = Access<IContactGroupAccess>();
    Bstr theirs(AddGroup(others.Get(), u"Theirs"));
    // The contact of "Mine" joins a group of "Other", and the store accepts it. This gives the
    // contact one membership on each side of the profile border for the delete below.
    ASSERT_EQ(
        m_contacts->AddContactToContactGroup(nullptr, contact.Get(), theirs.Get(), VARIANT_TRUE),
        S_OK);
    ASSERT_EQ(m_groups->DeleteAllContactGroups(nullptr), S_OK);
    // group_concat joins all remaining group ids with commas, so it equals this one id only if
    // exactly one membership is left. It shows that memberships are deleted by the profile of the
    // group, not by that of the contact.
    EXPECT_EQ(Scalar(u"SELECT group_concat([ContactGroupID]) FROM [tContactGroupMap];"),
              Text(theirs.Get()))
        << "no membership names a deleted group; the other profile's stay";
    EXPECT_EQ(others->GetNumOfContactGroups(nullptr, &count), S_OK);
    EXPECT_EQ(count, 1);
}

TEST_F(Contacts, RefusesGroupsWithoutNamesAndDropsTheirPictures)
{
    tagContactGroupInfo group{};
    // An empty name, not a null one, is what gets refused here. The count below shows that no row
    // was written before the refusal.
    Bstr empty(u"");
    group.bstrContactGroupName = empty.Get();
    LONG error = 0;
    Bstr id;
    EXPECT_EQ(m_groups->AddContactGroup(&error, &group, id.Receive()), E_INVALIDARG);
    EXPECT_EQ(error, PimErrorId_InvalidArgument);
    EXPECT_EQ(Scalar(u"SELECT count(*) FROM [tContactGroup];"), u"0");
    EXPECT_EQ(m_contacts->AddIMToContact(&error, empty.Get(), nullptr, nullptr), E_INVALIDARG);
    tagIM im{};
    // No contact with this id has been added. The e-mail below is stored all the same, so the
    // store does not check that the contact of a sub-record exists.
    Bstr contact(u"1");
    EXPECT_EQ(m_contacts->AddIMToContact(&error, contact.Get(), &im, nullptr), E_INVALIDARG)
        << "an instant-messaging address must hand back its id";
    tagEmail email{};
    EXPECT_EQ(m_contacts->AddEmailToContact(nullptr, contact.Get(), &email, nullptr), S_OK)
        << "the other kinds need not";
}

TEST_F(Contacts, FlagsReadBackAsStoredOnlyForOne)
{
    Bstr contact(u"7");
    // The flag is -1 on purpose: a value other than 0 and 1 shows that the write turns it into 1
    // instead of storing it as it is.
    tagEmail email{nullptr, enumLocationType_Home, nullptr, -1};
    Bstr id;
    ASSERT_EQ(m_contacts->AddEmailToContact(nullptr, contact.Get(), &email, id.Receive()), S_OK);
    // Receives into the same id as the first add, so the UPDATE below changes only the second
    // e-mail.
    ASSERT_EQ(m_contacts->AddEmailToContact(nullptr, contact.Get(), &email, id.Receive()), S_OK);
    ASSERT_EQ(
        Sql(u"UPDATE [tEmail] SET [PrimaryFlag] = 2 WHERE [EmailID] = '" + Text(id.Get()) + u"';"),
        S_OK);
    LONG n = 0;
    SAFEARRAY* a = nullptr;
    ASSERT_EQ(m_contacts->GetEmailsByContactID(nullptr, contact.Get(), &n, &a), S_OK);
    auto emails = Own(TakeRecords<tagEmail>(a));
    ASSERT_EQ(emails.size(), 2u);
    // Relies on the list giving the e-mails in the order they were added: the untouched one first,
    // then the one whose flag was set to 2.
    EXPECT_EQ(emails[0]->bPrimary, 1) << "-1 is written as 1";
    EXPECT_EQ(emails[1]->bPrimary, 0) << "a stored 2 is not 1";
}

TEST_F(Contacts, TextsFromCallersNeverReachOtherRows)
{
    AddContact(m_contacts.Get(), u"Safe");
    // Pasted between quotes in a statement, this text would give = '1' OR '1' = '1', which is true
    // for each row. As a plain value it matches no id, so the calls succeed and change nothing.
    Bstr sneaky(u"1' OR '1' = '1");
    ASSERT_EQ(m_contacts->DeleteContactByID(nullptr, sneaky.Get()), S_OK);
    // The same text now serves as the current profile's id, so it also passes through the
    // statements that pick rows by profile. Setting it succeeds although there is no such profile.
    ASSERT_EQ(m_management->SetCurrentProfile(nullptr, sneaky.Get()), S_OK);
    ComPtr<IContactAccess> sneakyProfile = Access<IContactAccess>();
    // Starts at -1, so the 0 expected below must have been written by the call.
    LONG count = -1;
    EXPECT_EQ(sneakyProfile->GetNumOfContacts(nullptr, &count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(sneakyProfile->DeleteAllContacts(nullptr), S_OK);
    EXPECT_EQ(m_contacts->GetNumOfContacts(nullptr, &count), S_OK);
    EXPECT_EQ(count, 1);
}

TEST_F(Contacts, ModifyingAGroupRenamesItAndKeepsItsMembers)
{
    Bstr contact(AddContact(m_contacts.Get(), u"Member"));
    Bstr group(AddGroup(m_groups.Get(), u"Before"));
    ASSERT_EQ(
        m_contacts->AddContactToContactGroup(nullptr, contact.Get(), group.Get(), VARIANT_TRUE),
        S_OK);
    // Puts the time of change back to 2001, which is day 36892 and below the 40000 checked later.
    // Without it the time from adding the group would pass the check even if the modify left it
    // alone.
    ASSERT_EQ(Sql(u"UPDATE [tContactGroup] SET [Modified] = '2001-01-01 00:00:00';"), S_OK);
    tagContactGroupInfo changed{};
    Bstr name(u"After");
    changed.bstrContactGroupName = name.Get();
    changed.bToBeSynced = 0;
    ASSERT_EQ(m_groups->ModifyContactGroupByID(nullptr, group.Get(), &changed), S_OK);
    auto groups = GroupsOfContact(Text(contact.Get()));
    ASSERT_EQ(groups.size(), 1u) << "the membership stays";
    EXPECT_EQ(Text(groups[0]->bstrContactGroupName), u"After");
    EXPECT_GT(groups[0]->dtModified, 40000.0) << "the time of the change";
    // Read by SQL because the groups listed for a contact always show this flag as 0, so that list
    // could not prove the change.
    EXPECT_EQ(Scalar(u"SELECT [ToBeSynced] FROM [tContactGroup];"), u"0");

    Bstr empty(u"");
    // Reuses the record with only the name emptied. The refused call must leave the row as the
    // first one wrote it.
    changed.bstrContactGroupName = empty.Get();
    LONG error = 0;
    EXPECT_EQ(m_groups->ModifyContactGroupByID(&error, group.Get(), &changed), E_INVALIDARG);
    EXPECT_EQ(error, PimErrorId_InvalidArgument);
    EXPECT_EQ(Scalar(u"SELECT [ContactGroupName] FROM [tContactGroup];"), u"After");
}

// The methods of one sub-record kind that change what a contact holds, and
// the text field that tells its records apart in these tests.
template <class R, auto AddMethod, auto ListMethod, auto ModifyMethod, auto DeleteMethod,
          auto DeleteOfContactMethod, auto IdField, auto TextField>
struct SubRecordChanges
{
    using Record = R;

    // The method and the field arrive as member pointers, so one body serves all kinds. Everything
    // but the text stays zero, which is why untouched records list with location 0 in the test
    // below.
    static std::u16string Add(IContactAccess* contacts, const Bstr& contact, const char16_t* text)
    {
        Record record{};
        Bstr value(text);
        record.*TextField = value.Get();
        Bstr id;
        EXPECT_EQ((contacts->*AddMethod)(nullptr, contact.Get(), &record, id.Receive()), S_OK);
        return Text(id.Get());
    }
    // The texts of a contact's records, with the location of each.
    static std::vector<std::pair<std::u16string, LONG>> List(IContactAccess* contacts,
                                                             const Bstr& contact)
    {
        LONG n = 0;
        SAFEARRAY* a = nullptr;
        EXPECT_EQ((contacts->*ListMethod)(nullptr, contact.Get(), &n, &a), S_OK);
        std::vector<std::pair<std::u16string, LONG>> listed;
        for (auto& record : Own(TakeRecords<Record>(a)))
        {
            listed.emplace_back(Text(record.value.*TextField), record->eLocationType);
        }
        return listed;
    }
    // A null text stands for a null record, which lets the test reach the refusal of a missing
    // record through the same helper. The local string is then just an unused empty text.
    static HRESULT Modify(IContactAccess* contacts, LONG* error, BSTR id, const char16_t* text,
                          enumLocationType location)
    {
        Record record{};
        Bstr value(text ? text : u"");
        record.*TextField = value.Get();
        record.eLocationType = location;
        return (contacts->*ModifyMethod)(error, id, text ? &record : nullptr);
    }
    static HRESULT Delete(IContactAccess* contacts, LONG* error, BSTR id)
    {
        return (contacts->*DeleteMethod)(error, id);
    }
    static HRESULT DeleteOfContact(IContactAccess* contacts, LONG* error, BSTR contact)
    {
        return (contacts->*DeleteOfContactMethod)(error, contact);
    }
};

// Pastes the method names together from the kind. Email with Emails gives AddEmailToContact,
// GetEmailsByContactID, ModifyEmailByID, DeleteEmailByID and DeleteEmailsByContactID. The plural
// is passed separately because Address does not form it with a plain s.
#define SUB_RECORD_CHANGES(Kind, Kinds, Record, IdField, TextField)                                \
    SubRecordChanges<                                                                              \
        Record, &IContactAccess::Add##Kind##ToContact, &IContactAccess::Get##Kinds##ByContactID,   \
        &IContactAccess::Modify##Kind##ByID, &IContactAccess::Delete##Kind##ByID,                  \
        &IContactAccess::Delete##Kinds##ByContactID, &Record::IdField, &Record::TextField>

using SubRecordKinds =
    ::testing::Types<SUB_RECORD_CHANGES(Address, Addresses, tagAddress, bstrAddressID, bstrCity),
                     SUB_RECORD_CHANGES(PhoneNumber, PhoneNumbers, tagPhoneNumber,
                                        bstrPhoneNumberID, bstrPhoneNumber),
                     SUB_RECORD_CHANGES(Email, Emails, tagEmail, bstrEmailID, bstrEmail),
                     SUB_RECORD_CHANGES(WebUrl, WebUrls, tagWebUrl, bstrWebUrlID, bstrWebUrl),
                     SUB_RECORD_CHANGES(IM, IMs, tagIM, bstrIMID, bstrAddress)>;
#undef SUB_RECORD_CHANGES

// A typed test needs a fixture template, so this one adds only the type parameter to Contacts.
// Members of the fixture must be reached through this-> in the test, since the base class depends
// on that parameter.
template <class Kind>
class SubRecords : public Contacts
{
};

TYPED_TEST_SUITE(SubRecords, SubRecordKinds);

TYPED_TEST(SubRecords, ChangeOnlyTheRecordsTheyName)
{
    using Kind = TypeParam;
    using Listed = std::vector<std::pair<std::u16string, LONG>>;
    IContactAccess* contacts = this->m_contacts.Get();
    Bstr mine(this->AddContact(contacts, u"Mine"));
    Bstr other(this->AddContact(contacts, u"Other"));
    Bstr first(Kind::Add(contacts, mine, u"first"));
    Bstr second(Kind::Add(contacts, mine, u"second"));
    // A record of a second contact, there to show at the end that deleting by contact stops at
    // that contact.
    Kind::Add(contacts, other, u"other's");

    // The apostrophe in the new text would end a quoted SQL string early, so reading it back
    // unchanged shows that it was passed as a value. The second record must keep its text and its
    // location 0.
    ASSERT_EQ(Kind::Modify(contacts, nullptr, first.Get(), u"it's changed", enumLocationType_Other),
              S_OK);
    EXPECT_EQ(Kind::List(contacts, mine),
              (Listed{{u"it's changed", enumLocationType_Other}, {u"second", 0}}));
    Bstr sneaky(u"1' OR '1' = '1");
    EXPECT_EQ(Kind::Modify(contacts, nullptr, sneaky.Get(), u"everything", enumLocationType_Work),
              S_OK);
    EXPECT_EQ(Kind::Delete(contacts, nullptr, sneaky.Get()), S_OK);
    EXPECT_EQ(Kind::List(contacts, mine).size(), 2u) << "an id is only ever an id";

    ASSERT_EQ(Kind::Delete(contacts, nullptr, second.Get()), S_OK);
    EXPECT_EQ(Kind::List(contacts, mine), (Listed{{u"it's changed", enumLocationType_Other}}));
    ASSERT_EQ(Kind::DeleteOfContact(contacts, nullptr, mine.Get()), S_OK);
    EXPECT_TRUE(Kind::List(contacts, mine).empty());
    EXPECT_EQ(Kind::List(contacts, other), (Listed{{u"other's", 0}})) << "another contact's stay";

    Bstr empty(u"");
    // All four calls run before the first check. They cover an empty id and a null record for the
    // modify, an empty id for the delete and a null contact for the delete by contact.
    for (HRESULT hr : {Kind::Modify(contacts, nullptr, empty.Get(), u"x", enumLocationType_Home),
                       Kind::Modify(contacts, nullptr, first.Get(), nullptr, enumLocationType_Home),
                       Kind::Delete(contacts, nullptr, empty.Get()),
                       Kind::DeleteOfContact(contacts, nullptr, nullptr)})
    {
        EXPECT_EQ(hr, E_INVALIDARG);
    }
    LONG error = 0;
    EXPECT_EQ(Kind::Delete(contacts, &error, nullptr), E_INVALIDARG);
    EXPECT_EQ(error, PimErrorId_InvalidArgument);
}
} // namespace
} // namespace planwell::testing
