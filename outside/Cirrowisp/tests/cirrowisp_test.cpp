/*
 * Runs the client's calls end to end against a simulated phone app. The fixture starts the phone,
 * points one client at it and builds sample contacts; a test then makes calls and checks both the
 * returned record and the thread's last error, which must be read before the next call replaces
 * it. Failures are made by arming a fault on the phone for a named operation, and the next call of
 * that operation spends it. Ids handed out by the phone are carried from one call to the next, so
 * the steps inside a test depend on their order.
 */
#include "outside/Cirrowisp/Cirrowisp.h"
#include "platform/base/last_error.h"
#include "testing/net/phone_services.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace
{
using namespace Cirrowisp;
using platform::base::GetLastError;

// The name travels in the query of the request, so its spaces, brackets and backslash (one,
// escaped here) must survive the encoding for the phone to find the account again.
constexpr const char16_t* kName = u"Outlook Contacts (pc\\ann)";
constexpr const char16_t* kType = u"com.corvana.pc";

// The ways the simulated phone fails a call, each with the code it reads as
// (a time-out past the client's second).
struct Failure
{
    // Put as it stands after "kind=" in the fault request, so it must be a word the simulated
    // phone knows.
    const char* kind;
    DWORD error;
};
// The "timeout" entry holds only for a client limited to 1000 ms, so a test that walks this table
// sets that limit first.
constexpr Failure kFailures[] = {{"500", kErrorServer},
                                 {"close", kErrorConnection},
                                 {"timeout", kErrorTimeout},
                                 {"malformed", kErrorMalformed}};

// Googletest builds a new fixture for each test, so each has its own phone and client, and the
// exact counts the tests expect rest on that. Members are destroyed in reverse order: the client
// goes first, while the phone it talks to is still there.
class CirrowispTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // 180000 ms is three minutes, long enough that a slow machine does not read as a time-out.
        // A fatal failure in SetUp keeps the test body from running, so no test starts with a
        // client that has no address.
        ASSERT_EQ(m_client.Initialize(m_service.Address().c_str(), 180000), 0);
    }

    // An ASSERT here leaves only this helper: the test is marked as failed but goes on after the
    // call.
    void Control(const std::string& what) { ASSERT_TRUE(m_service.Control(what)); }

    // Builds a new record on each call, so a test may alter or send one without touching another.
    // It sets no LID: the phone gives that when it stores the contact. The apostrophe in the sync
    // field and the spaces in the number are there to show that such text comes back unchanged.
    CSmartPtr<ws::CPSRawContact> Contact(const char16_t* name)
    {
        CSmartPtr<ws::CPSRawContact> contact = ws::CPSRawContact::CreateInstance();
        CSmartPtr<ws::CStructuredName_Nillable> structured =
            ws::CStructuredName_Nillable::CreateInstance();
        structured->SetSDisplayName(name);
        contact->SetStructuredName(structured);
        CSmartPtr<ws::CPhones_Nillable> phones = ws::CPhones_Nillable::CreateInstance();
        CSmartPtr<ws::CPSPhoneA> phone = ws::CPSPhoneA::CreateInstance();
        phone->SetSNumber(u"+44 20 7946 0000");
        phone->SetIType(2);
        phones->GetPSPhone()->Add(phone);
        contact->SetPhones(phones);
        CSmartPtr<ws::CMetadata_Nillable> metadata = ws::CMetadata_Nillable::CreateInstance();
        metadata->SetSSync1(u"ENTRY'1");
        contact->SetMetadata(metadata);
        return contact;
    }

    corvana::testing::ScopedRoot m_root;
    // The simulated phone's companion app.
    corvana::testing::PhoneServices m_phone{corvana::testing::PhoneServices::kCompanion};
    // Refers into m_phone and so has to be declared after it.
    corvana::testing::CompanionAppService& m_service = m_phone.Companion();
    ServiceClient m_client;
};

TEST_F(CirrowispTest, TheAppAndItsAccount)
{
    CSmartPtr<ws::CPSApkInfo> apk = PlatformService::GetApkVersion(&m_client, nullptr);
    ASSERT_TRUE(apk);
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(apk->GetAndroid_versionCode(), 18);
    // Makes the phone report a blank version code. The call must still return a record, with just
    // that field marked as not valid: a missing value is not a failed call.
    Control("apk?versionCode=");
    apk = PlatformService::GetApkVersion(&m_client, nullptr);
    ASSERT_TRUE(apk);
    EXPECT_FALSE(apk->IsValidAndroid_versionCode());

    CSmartPtr<ws::CSyncAccountType> type = ContactsService::GetSyncAccountType(&m_client, nullptr);
    ASSERT_TRUE(type);
    EXPECT_EQ(type->GetText(), kType);
    EXPECT_TRUE(ContactsService::PrepareForSyncing(&m_client, kName, kType, false, nullptr));
    EXPECT_EQ(GetLastError(), 0u);
}

// Follows one contact through add, fetch, update, listing and removal. The LID from the add names
// it throughout, and its version goes from 1 when stored to 2 after the single update.
TEST_F(CirrowispTest, ContactsRoundTheirLifeCycle)
{
    CSmartPtr<ws::CPSRawContactMetaData> stored =
        ContactsService::AddRawContact(&m_client, Contact(u"Zoë Quill"), nullptr);
    ASSERT_TRUE(stored);
    const std::int64_t lid = stored->GetLID();
    EXPECT_EQ(stored->GetIVersion(), 1);

    CSmartPtr<ws::CPSRawContact> fetched =
        ContactsService::GetRawContact(&m_client, lid, true, nullptr);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->GetStructuredName()->GetSDisplayName(), u"Zoë Quill");
    EXPECT_EQ((*fetched->GetPhones()->GetPSPhone()->begin())->GetSNumber(), u"+44 20 7946 0000");
    EXPECT_EQ(fetched->GetMetadata()->GetSSync1(), u"ENTRY'1");
    // Contact() left this id unset, so the value was filled in by the phone and must agree with
    // the one the add returned.
    EXPECT_EQ(fetched->GetMetadata()->GetLID(), lid);

    // The fetched record is edited rather than a new one made: UpdateRawContact takes no id
    // argument, so the contact's identity has to travel inside the record.
    fetched->GetStructuredName()->SetSDisplayName(u"Zoë Quillon");
    CSmartPtr<ws::CLastVersionOfContact> version =
        ContactsService::UpdateRawContact(&m_client, true, fetched, nullptr);
    ASSERT_TRUE(version);
    // This record carries the version as text, while the metadata list below gives the same
    // version as a number.
    EXPECT_EQ(version->GetText(), u"2");

    CSmartPtr<ws::CRawContactsMetaData> all =
        ContactsService::GetMetaDataOfRawContacts(&m_client, kName, kType, nullptr);
    ASSERT_TRUE(all);
    // Still one entry: the update changed the stored contact instead of adding a second.
    ASSERT_EQ(all->GetContactsMetaData()->GetCount(), 1);
    EXPECT_EQ((*all->GetContactsMetaData()->begin())->GetIVersion(), 2);

    EXPECT_TRUE(ContactsService::RemoveRawContact(&m_client, lid, nullptr));
    all = ContactsService::GetMetaDataOfRawContacts(&m_client, kName, kType, nullptr);
    // Removal leaves the contact in the listing with its deleted mark set, so a caller must look
    // at IDeleted and not take presence in the list as proof that the contact exists.
    EXPECT_EQ((*all->GetContactsMetaData()->begin())->GetIDeleted(), 1);
}

// Stores two pairings, changes one, deletes the other and reads back what is left. Both share the
// remote id PC'1 and differ only in the local id, so deleting (2, PC'1) must leave (1, PC'1): a
// match on the remote id alone would drop both and fail the count.
TEST_F(CirrowispTest, SyncControlRecords)
{
    CSmartPtr<ws::CControlItems> items = ws::CControlItems::CreateInstance();
    for (const char16_t* local : {u"1", u"2"})
    {
        CSmartPtr<ws::CSyncControlItemA> item = ws::CSyncControlItemA::CreateInstance();
        item->SetLocalEntryID(local);
        item->SetRemoteEntryID(u"PC'1");
        item->SetLocalVersionR(1);
        item->SetLocalVersionW(1);
        item->SetRemoteVersionR(-5);
        item->SetRemoteVersionW(-5);
        items->GetSyncControlItem()->Add(item);
    }
    EXPECT_TRUE(ContactsService::AddSyncControl(&m_client, kName, kType, items, nullptr));
    (*items->GetSyncControlItem()->begin())->SetLocalVersionR(7);
    // Both pairings are sent again although only the first was changed, its LocalVersionR going
    // from 1 to 7.
    EXPECT_TRUE(ContactsService::UpdateSyncControl(&m_client, kName, kType, items, nullptr));
    CSmartPtr<ws::CControlIDs> ids = ws::CControlIDs::CreateInstance();
    CSmartPtr<ws::CControlIDA> id = ws::CControlIDA::CreateInstance();
    id->SetLocalEntryID(u"2");
    id->SetRemoteEntryID(u"PC'1");
    ids->GetControlID()->Add(id);
    EXPECT_TRUE(ContactsService::DeleteSyncControl(&m_client, kName, kType, ids, nullptr));

    CSmartPtr<ws::CSyncControlItems> kept =
        ContactsService::GetSyncControl(&m_client, kName, kType, nullptr);
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->GetSyncControlItem()->GetCount(), 1);
    auto item = *kept->GetSyncControlItem()->begin();
    EXPECT_EQ(item->GetLocalEntryID(), u"1");
    EXPECT_EQ(item->GetRemoteEntryID(), u"PC'1");
    // 7 shows that the update reached the phone and was kept; the -5 below shows that negative
    // versions keep their sign both ways.
    EXPECT_EQ(item->GetLocalVersionR(), 7);
    EXPECT_EQ(item->GetRemoteVersionW(), -5);
}

// Covers groups with their members, then mappings. The group is stored first because the
// membership needs the id the phone gives it.
TEST_F(CirrowispTest, GroupsAndMappings)
{
    CSmartPtr<ws::CPSContactGroup> group = ws::CPSContactGroup::CreateInstance();
    group->SetSTitle(u"Familj");
    group->SetIDeleted(0);
    group->SetIGroupVisible(1);
    CSmartPtr<ws::CPSContactGroup> stored =
        ContactsService::AddContactGroup(&m_client, group, nullptr);
    ASSERT_TRUE(stored);
    const std::int64_t gid = stored->GetLID();

    CSmartPtr<ws::CPSRawContact> member = Contact(u"Ann");
    CSmartPtr<ws::CGroupMemberships_Nillable> memberships =
        ws::CGroupMemberships_Nillable::CreateInstance();
    CSmartPtr<ws::CPSGroupMembershipA> membership = ws::CPSGroupMembershipA::CreateInstance();
    membership->SetLGroupRowID(gid);
    memberships->GetPSGroupMembership()->Add(membership);
    member->SetGroupMemberships(memberships);
    CSmartPtr<ws::CPSRawContactMetaData> added =
        ContactsService::AddRawContact(&m_client, member, nullptr);
    ASSERT_TRUE(added);
    // Bo belongs to no group, so the count of one further down proves that the group query filters
    // and does not simply list each contact.
    ASSERT_TRUE(ContactsService::AddRawContact(&m_client, Contact(u"Bo"), nullptr));

    CSmartPtr<ws::CLongIDs> groups =
        ContactsService::GetAllContactGroupIDs(&m_client, kName, kType, nullptr);
    ASSERT_TRUE(groups);
    ASSERT_EQ(groups->GetMyIDLong()->GetCount(), 1);
    EXPECT_EQ((*groups->GetMyIDLong()->begin())->GetLongValue(), gid);
    EXPECT_EQ(ContactsService::GetContactGroup(&m_client, gid, nullptr)->GetSTitle(), u"Familj");
    CSmartPtr<ws::CRawContactsMetaData> inGroup =
        ContactsService::GetRawContactMetaDatasInGroup(&m_client, gid, nullptr);
    ASSERT_TRUE(inGroup);
    ASSERT_EQ(inGroup->GetContactsMetaData()->GetCount(), 1);
    EXPECT_EQ((*inGroup->GetContactsMetaData()->begin())->GetLID(), added->GetLID());
    EXPECT_TRUE(ContactsService::RemoveContactGroup(&m_client, gid, nullptr));
    // Asking for a removed group is answered with an error status: the result is null and the code
    // is kErrorServer, not an empty record with success.
    EXPECT_FALSE(ContactsService::GetContactGroup(&m_client, gid, nullptr));
    EXPECT_EQ(GetLastError(), kErrorServer);

    CSmartPtr<ws::CNewMappingId> mapping =
        ContactsService::CreateMapping(&m_client, kName, kType, u"Vänner", nullptr);
    ASSERT_TRUE(mapping);
    const std::u16string text = mapping->GetText();
    // The id comes as UTF-16 text. Its digits are ASCII, so copying unit by unit into a narrow
    // string loses nothing: u"12" becomes "12" and then 12. std::stoll throws if the text does not
    // start with a number.
    const std::int64_t mid = std::stoll(std::string(text.begin(), text.end()));
    CSmartPtr<ws::CLongIDs> mappings =
        ContactsService::GetAllMapping(&m_client, kName, kType, nullptr);
    ASSERT_EQ(mappings->GetMyIDLong()->GetCount(), 1);
    CSmartPtr<ws::CGroupInfo> info =
        ContactsService::GetMapping(&m_client, kName, kType, mid, nullptr);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->GetName(), u"Vänner");
    // A new mapping has had nothing paired yet, but its list of pairs must be present.
    EXPECT_TRUE(info->GetPairs());
    EXPECT_TRUE(ContactsService::RemoveMapping(&m_client, kName, kType, mid, nullptr));
    EXPECT_EQ(
        ContactsService::GetAllMapping(&m_client, kName, kType, nullptr)->GetMyIDLong()->GetCount(),
        0);
}

TEST_F(CirrowispTest, EachFailureHasItsCode)
{
    CSmartPtr<ws::CPSRawContactMetaData> stored =
        ContactsService::AddRawContact(&m_client, Contact(u"Ann"), nullptr);
    ASSERT_TRUE(stored);
    // The same client is initialized again with a limit of one second, so that the "timeout" case
    // ends soon instead of after three minutes.
    ASSERT_EQ(m_client.Initialize(m_service.Address().c_str(), 1000), 0);
    for (const Failure& c : kFailures)
    {
        SCOPED_TRACE(c.kind);
        Control(std::string("fault?operation=GetRawContact&kind=") + c.kind);
        // Clears the code, so that the value checked below must have been set by this call and
        // cannot be left from an earlier one.
        platform::base::SetLastError(0);
        EXPECT_FALSE(ContactsService::GetRawContact(&m_client, stored->GetLID(), true, nullptr));
        EXPECT_EQ(GetLastError(), c.error);
    }
    // The next call goes through again.
    EXPECT_TRUE(ContactsService::GetRawContact(&m_client, stored->GetLID(), true, nullptr));
    EXPECT_EQ(GetLastError(), 0u);
    // A contact the phone does not have.
    EXPECT_FALSE(ContactsService::GetRawContact(&m_client, 999, true, nullptr));
    EXPECT_EQ(GetLastError(), kErrorServer);
    // A failed send of sync-control records says so.
    Control("fault?operation=AddSyncControl&kind=500");
    // The list is empty, yet the call must fail: an error status counts whatever was sent.
    EXPECT_FALSE(ContactsService::AddSyncControl(&m_client, kName, kType,
                                                 ws::CControlItems::CreateInstance(), nullptr));
    EXPECT_EQ(GetLastError(), kErrorServer);

    // Never initialized, so it has no address to call; the failure has a code of its own, apart
    // from a connection that broke.
    ServiceClient unset;
    EXPECT_FALSE(ContactsService::GetSyncAccountType(&unset, nullptr));
    EXPECT_EQ(GetLastError(), kErrorNotInitialized);
    // Neither another scheme nor a null address is accepted; both are reported by a negative
    // result.
    EXPECT_LT(unset.Initialize(u"ftp://phone/", 180000), 0);
    EXPECT_LT(unset.Initialize(nullptr, 180000), 0);
}

// A contact added in halves: the phone takes it while the caller makes
// other calls, its answer is read later and fails as a whole call would;
// one contact is sent at a time, and one dropped unread frees the way.
TEST_F(CirrowispTest, AContactSentAheadIsAnsweredLater)
{
    std::unique_ptr<ContactCall> call = ContactsService::PrepareAddRawContact(Contact(u"Ann"));
    ASSERT_TRUE(call);
    ASSERT_TRUE(ContactsService::SendAddRawContact(&m_client, *call));
    std::unique_ptr<ContactCall> second = ContactsService::PrepareAddRawContact(Contact(u"Bea"));
    // Ann's answer is still outstanding on this client, so Bea is refused at once. The refused
    // call stays unsent and is used again below.
    EXPECT_FALSE(ContactsService::SendAddRawContact(&m_client, *second));
    EXPECT_EQ(GetLastError(), kErrorRequest);
    // Only a second contact is held back by the pending one; other operations of the same client
    // still go through.
    EXPECT_TRUE(ContactsService::GetSyncAccountType(&m_client, nullptr));
    // The receiving step is left out here, so this call waits for the answer itself. It takes
    // ownership, leaving the pointer null until a new contact is prepared.
    CSmartPtr<ws::CPSRawContactMetaData> stored =
        ContactsService::AnswerOfAddRawContact(std::move(call));
    ASSERT_TRUE(stored);
    EXPECT_EQ(GetLastError(), 0u);
    CSmartPtr<ws::CPSRawContact> fetched =
        ContactsService::GetRawContact(&m_client, stored->GetLID(), true, nullptr);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->GetStructuredName()->GetSDisplayName(), u"Ann");

    EXPECT_FALSE(ContactsService::AnswerOfAddRawContact(std::move(second)));
    EXPECT_EQ(GetLastError(), kErrorRequest) << "a contact never sent has no answer";
    {
        // The block ends the call's life right after sending, with its answer unread. The sends
        // further down rely on the client being free again after that.
        std::unique_ptr<ContactCall> dropped =
            ContactsService::PrepareAddRawContact(Contact(u"Cid"));
        ASSERT_TRUE(ContactsService::SendAddRawContact(&m_client, *dropped));
    }
    // The phone reads the dropped call in its own time; a fault armed before
    // that would be spent on it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A failed query gives no value and is read as "not there yet", so the loop just tries again.
    // The quotes in the search text make it match the whole name and not a part of a longer one.
    while (m_service.ControlAt(m_service.Port(), "contacts").value_or("").find("\"Cid\"") ==
           std::string::npos)
    {
        // Ends the test after ten seconds instead of letting it wait for ever.
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << "the dropped contact never arrived";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    ASSERT_EQ(m_client.Initialize(m_service.Address().c_str(), 1000), 0);
    for (const Failure& c : kFailures)
    {
        SCOPED_TRACE(c.kind);
        Control(std::string("fault?operation=AddRawContact&kind=") + c.kind);
        call = ContactsService::PrepareAddRawContact(Contact(u"Dee"));
        // Sending succeeds even though a fault is armed, since a transfer that breaks later
        // reports it only when the answer is received. That each round can send again also shows
        // that a failed answer frees the client.
        ASSERT_TRUE(ContactsService::SendAddRawContact(&m_client, *call));
        EXPECT_FALSE(ContactsService::AnswerOfAddRawContact(std::move(call)));
        EXPECT_EQ(GetLastError(), c.error);
    }
    // All armed faults are spent by now, so an ordinary contact must succeed on the same client.
    call = ContactsService::PrepareAddRawContact(Contact(u"Eve"));
    ASSERT_TRUE(ContactsService::SendAddRawContact(&m_client, *call));
    EXPECT_TRUE(ContactsService::AnswerOfAddRawContact(std::move(call)));
    EXPECT_EQ(GetLastError(), 0u);

    ServiceClient unset;
    // Writing the contact needs no client; the missing address is noticed only on sending.
    call = ContactsService::PrepareAddRawContact(Contact(u"Fay"));
    EXPECT_FALSE(ContactsService::SendAddRawContact(&unset, *call));
    EXPECT_EQ(GetLastError(), kErrorNotInitialized);
}

// Every operation called for a record answers with one: an empty answer, one
// that is no record and one too long to be one are malformed, never
// "nothing there".
TEST_F(CirrowispTest, AnAnswerThatIsNoRecordIsMalformed)
{
    // The client keeps its limit of three minutes here. The "timeout" kind, which reads as
    // kErrorTimeout under a limit of one second, therefore gets its late answer in time and is
    // judged by its content, as malformed.
    for (const char* kind : {"timeout", "empty", "malformed", "huge"})
    {
        SCOPED_TRACE(kind);
        Control(std::string("fault?operation=GetMetaDataOfRawContacts&kind=") + kind);
        platform::base::SetLastError(0);
        EXPECT_FALSE(ContactsService::GetMetaDataOfRawContacts(&m_client, kName, kType, nullptr));
        EXPECT_EQ(GetLastError(), kErrorMalformed);
    }
    Control("fault?operation=GetSyncControl&kind=empty");
    EXPECT_FALSE(ContactsService::GetSyncControl(&m_client, kName, kType, nullptr));
    EXPECT_EQ(GetLastError(), kErrorMalformed);
    // No pairing was ever stored in this test, so a proper answer is a record without items, and
    // that is a success. Only the empty body before it is an error.
    EXPECT_TRUE(ContactsService::GetSyncControl(&m_client, kName, kType, nullptr));
    EXPECT_EQ(GetLastError(), 0u);
}

// An operation that stores something answers with what it stored: an empty
// answer, or one that does not confirm it (the service carried the call
// out but names nothing of it), is malformed, never a success; the same
// call goes through again once the service answers as it should.
TEST_F(CirrowispTest, AStoringCallWhoseAnswerDoesNotConfirmItIsMalformed)
{
    // Makes a new list holding one pairing, (5, PC'5), with all four versions set to 3. The add
    // and update cases send the same pairing, and the delete case names it by its two ids.
    const auto pairings = []
    {
        CSmartPtr<ws::CControlItems> items = ws::CControlItems::CreateInstance();
        CSmartPtr<ws::CSyncControlItemA> item = ws::CSyncControlItemA::CreateInstance();
        item->SetLocalEntryID(u"5");
        item->SetRemoteEntryID(u"PC'5");
        // The list is deduced from its elements, so the four setters must have exactly the same
        // signature.
        for (auto set :
             {&ws::CSyncControlItemA::SetLocalVersionR, &ws::CSyncControlItemA::SetLocalVersionW,
              &ws::CSyncControlItemA::SetRemoteVersionR, &ws::CSyncControlItemA::SetRemoteVersionW})
        {
            (item.get()->*set)(3);
        }
        items->GetSyncControlItem()->Add(item);
        return items;
    };
    // Serves both as the tested call for adding a group and as the preparation for removing one.
    const auto group = [this]
    {
        CSmartPtr<ws::CPSContactGroup> made = ws::CPSContactGroup::CreateInstance();
        made->SetSTitle(u"Familj");
        return ContactsService::AddContactGroup(&m_client, made, nullptr);
    };
    // Stores a new contact and gives its LID, so that the update and removal cases have a contact
    // of their own on each run.
    const auto contact = [this]
    { return ContactsService::AddRawContact(&m_client, Contact(u"Ann"), nullptr)->GetLID(); };
    // One storing operation and a way to run it. The function must call the named operation
    // exactly once, and last: a second call would meet the service without the fault, and a later
    // call would replace the error code being checked. Preparation uses other operations, which
    // the armed fault does not touch.
    struct Case
    {
        const char* operation;
        std::function<bool()> call;
    };
    // The order matters for the pairings: the add case leaves (5, PC'5) on the phone for the
    // update case, and the delete case comes after both.
    const Case cases[] = {
        {"AddRawContact",
         [&] { return bool(ContactsService::AddRawContact(&m_client, Contact(u"Bo"), nullptr)); }},
        {"UpdateRawContact",
         [&]
         {
             CSmartPtr<ws::CPSRawContact> stored =
                 ContactsService::GetRawContact(&m_client, contact(), true, nullptr);
             return bool(ContactsService::UpdateRawContact(&m_client, true, stored, nullptr));
         }},
        {"RemoveRawContact",
         [&] { return bool(ContactsService::RemoveRawContact(&m_client, contact(), nullptr)); }},
        {"AddSyncControl", [&]
         { return ContactsService::AddSyncControl(&m_client, kName, kType, pairings(), nullptr); }},
        {"UpdateSyncControl",
         [&] {
             return ContactsService::UpdateSyncControl(&m_client, kName, kType, pairings(),
                                                       nullptr);
         }},
        {"DeleteSyncControl",
         [&]
         {
             CSmartPtr<ws::CControlIDs> ids = ws::CControlIDs::CreateInstance();
             CSmartPtr<ws::CControlIDA> id = ws::CControlIDA::CreateInstance();
             id->SetLocalEntryID(u"5");
             id->SetRemoteEntryID(u"PC'5");
             ids->GetControlID()->Add(id);
             // Runs four times, and nothing stores the pairing again in between, so the test
             // counts on the phone also confirming the deletion of one it no longer holds.
             return ContactsService::DeleteSyncControl(&m_client, kName, kType, ids, nullptr);
         }},
        {"AddContactGroup", [&] { return bool(group()); }},
        {"RemoveContactGroup",
         [&] {
             return bool(
                 ContactsService::RemoveContactGroup(&m_client, group()->GetLID(), nullptr));
         }},
        {"CreateMapping",
         [&] {
             return bool(
                 ContactsService::CreateMapping(&m_client, kName, kType, u"Vänner", nullptr));
         }},
        {"RemoveMapping",
         [&]
         {
             // A new mapping is made for each run, as the one before may already be gone: an
             // unconfirmed removal was still carried out.
             CSmartPtr<ws::CNewMappingId> id =
                 ContactsService::CreateMapping(&m_client, kName, kType, u"Vänner", nullptr);
             const std::u16string text = id->GetText();
             return bool(ContactsService::RemoveMapping(
                 &m_client, kName, kType, std::stoll(std::string(text.begin(), text.end())),
                 nullptr));
         }},
    };
    for (const Case& c : cases)
    {
        for (const char* kind : {"empty", "unconfirmed"})
        {
            SCOPED_TRACE(std::string(c.operation) + " " + kind);
            Control(std::string("fault?operation=") + c.operation + "&kind=" + kind);
            platform::base::SetLastError(0);
            EXPECT_FALSE(c.call());
            EXPECT_EQ(GetLastError(), kErrorMalformed);
            // The fault was spent by the failed call, so the same function must now succeed, even
            // where the phone had already carried the operation out.
            EXPECT_TRUE(c.call());
            EXPECT_EQ(GetLastError(), 0u);
        }
    }
    // Only the records sent need be named: an empty list asks nothing.
    EXPECT_TRUE(ContactsService::AddSyncControl(&m_client, kName, kType,
                                                ws::CControlItems::CreateInstance(), nullptr));
}

// Does without the fixture, whose phone runs for the whole test: here it must be stopped before
// the call is made.
TEST(Cirrowisp, NoServiceIsAConnectionFailure)
{
    corvana::testing::ScopedRoot root;
    std::u16string address;
    {
        corvana::testing::PhoneServices phone(corvana::testing::PhoneServices::kCompanion);
        // Copied into a string outside the block, because the address is needed after the phone is
        // gone.
        address = phone.Companion().Address();
    } // stopped: its port is closed now
    ServiceClient client;
    // Succeeds although nothing listens there: only the form of the address is judged, and the
    // missing service shows at the first call.
    ASSERT_EQ(client.Initialize(address.c_str(), 2000), 0);
    EXPECT_FALSE(ContactsService::GetSyncAccountType(&client, nullptr));
    EXPECT_EQ(GetLastError(), kErrorConnection);
}
} // namespace
