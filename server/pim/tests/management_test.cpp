// The root object: opening the database, the current profile and handing
// out joined access objects.

#include "platform/base/text.h"
#include "server/pim/tests/planwell_test_support.h"

#include <algorithm>
#include <thread>

namespace planwell::testing
{
namespace
{
// These tests drive the root object: it opens a database file, holds the current profile and makes
// access objects that take over both. The fixture brings a root object with an open database, and
// tests about opening or about several connections create further ones. Order matters throughout,
// since an access object keeps the profile that was current when it was made, while closing the
// database affects objects already handed out. Results are checked through the returned codes, the
// separate error output and, in places, SQL on the stored rows.
class Management : public PlanwellTest
{
};

TEST_F(Management, RefusesAnOpenWithoutUserPasswordOrFile)
{
    ComPtr<IPimManagement> fresh;
    ASSERT_EQ(CreatePimManagement(&fresh), S_OK);
    std::filesystem::path file = m_root.Root() / "other.db";
    Bstr path(platform::base::Utf8ToUtf16(file.string()));
    Bstr credential(kCredential);
    Bstr empty(u"");
    // Each row spoils one of the three arguments and leaves the others good, so a refusal can be
    // traced to that one. The second argument is tried both empty and null.
    const BSTR cases[][3] = {{empty.Get(), credential.Get(), path.Get()},
                             {credential.Get(), empty.Get(), path.Get()},
                             {credential.Get(), nullptr, path.Get()},
                             {credential.Get(), credential.Get(), empty.Get()}};
    for (const auto& c : cases)
    {
        LONG error = 0;
        EXPECT_EQ(fresh->OpenPimDatabase(&error, c[0], c[1], c[2]), E_INVALIDARG);
        EXPECT_EQ(error, PimErrorId_InvalidArgument);
        // The same refusal has to work when the caller gives no place for the error number.
        EXPECT_EQ(fresh->OpenPimDatabase(nullptr, c[0], c[1], c[2]), E_INVALIDARG);
    }
    EXPECT_FALSE(std::filesystem::exists(file)) << "nothing was opened";
}

TEST_F(Management, HandsOutOnlyTheAccessInterfaces)
{
    // Being a real interface is not enough: the root's own, the storekeep's and the two general
    // COM interfaces are refused just like an identifier nobody defines.
    const IID refused[] = {IPimManagement::iid, IPimStorekeep::iid, IID_IUnknown, IID_IDispatch,
                           MakeGuid(0x12345678, 1, 2, 3, 4)};
    for (IID iid : refused)
    {
        // A non-null start value shows that the call clears the output; the pointer itself is
        // never followed.
        void* object = reinterpret_cast<void*>(1);
        LONG error = 0;
        EXPECT_EQ(m_management->GetAccessInterface(&error, &iid, &object), E_NOINTERFACE);
        EXPECT_EQ(object, nullptr) << "the caller cannot mistake its pointer for an object";
        EXPECT_EQ(error, PimErrorId_InvalidArgument);
    }
    void* object = nullptr;
    // A missing interface id is a bad argument, a different answer from the E_NOINTERFACE given
    // for an id that is refused.
    EXPECT_EQ(m_management->GetAccessInterface(nullptr, nullptr, &object), E_INVALIDARG);

    UseNewProfile();
    ComPtr<ITaskAccess> tasks = Access<ITaskAccess>();
    ASSERT_TRUE(tasks);
    tagTaskInfo task{};
    Bstr subject(u"joined to the database and the profile");
    task.bstrSubject = subject.Get();
    Bstr id;
    EXPECT_EQ(tasks->AddTask(nullptr, &task, id.Receive()), S_OK);
    // Nothing here gave the task object a database or a profile, so a row with this ProfileID
    // shows that both came with the object.
    EXPECT_EQ(Scalar(u"SELECT [ProfileID] FROM [tTask];"), m_profileID);
}

TEST_F(Management, GivesEachAccessObjectTheProfileOfItsTime)
{
    // Made before a profile is chosen; it is queried after the others to show that choosing one
    // later does not reach back to it.
    ComPtr<IContactAccess> beforeAny;
    ASSERT_EQ(m_management->GetContactAccess(nullptr, beforeAny.Receive()), S_OK);
    UseNewProfile(u"First");
    ComPtr<IContactAccess> first;
    ASSERT_EQ(m_management->GetContactAccess(nullptr, first.Receive()), S_OK);
    ComPtr<IContactAccess> second;
    ASSERT_EQ(m_management->GetContactAccess(nullptr, second.Receive()), S_OK);
    EXPECT_NE(first.Get(), second.Get()) << "every call makes a new object";

    tagContactInfo contact{};
    Bstr name(u"Ann");
    contact.bstrFirstName = name.Get();
    Bstr id;
    ASSERT_EQ(first->AddContact(nullptr, &contact, id.Receive()), S_OK);
    LONG count = -1;
    EXPECT_EQ(second->GetNumOfContacts(nullptr, &count), S_OK);
    EXPECT_EQ(count, 1) << "both objects reach the one database";
    // count still holds 1 from the call before, so the 0 expected next must have been written by
    // this call.
    EXPECT_EQ(beforeAny->GetNumOfContacts(nullptr, &count), S_OK);
    EXPECT_EQ(count, 0) << "no profile yet: no rows";

    Bstr unknown(u"no such profile");
    // An id that matches no profile is accepted; of the values tried here, the empty one is
    // refused.
    EXPECT_EQ(m_management->SetCurrentProfile(nullptr, unknown.Get()), S_OK);
    EXPECT_EQ(first->GetNumOfContacts(nullptr, &count), S_OK);
    EXPECT_EQ(count, 1) << "an object handed out keeps its profile";
    LONG error = 0;
    Bstr empty(u"");
    EXPECT_EQ(m_management->SetCurrentProfile(&error, empty.Get()), E_INVALIDARG);
    EXPECT_EQ(error, PimErrorId_InvalidArgument);
}

TEST_F(Management, ClosingStopsTheAccessObjectsHandedOut)
{
    UseNewProfile();
    ComPtr<IContactAccess> contacts = Access<IContactAccess>();
    ASSERT_EQ(m_management->ClosePimDatabase(nullptr), S_OK);
    // Starts as true so that an output left unwritten would fail the check.
    VARIANT_BOOL open = VARIANT_TRUE;
    EXPECT_EQ(m_management->IsOpenPimDatabase(nullptr, &open), S_OK);
    EXPECT_EQ(open, VARIANT_FALSE);
    LONG error = 0;
    LONG count = 0;
    // The access object is still alive and callable, but its database is closed: E_UNEXPECTED. An
    // object that never had a database object answers E_POINTER, as the next test shows; the error
    // number is PimErrorId_NoDatabase in both cases.
    EXPECT_EQ(contacts->GetNumOfContacts(&error, &count), E_UNEXPECTED);
    EXPECT_EQ(error, PimErrorId_NoDatabase) << "reported by the database object";
}

TEST_F(Management, AccessObjectsOfTheirOwnNeedADatabaseObject)
{
    ComPtr<IContactAccess> contacts;
    // Created directly rather than through a root object, so it is joined to no database.
    ASSERT_EQ(CreateStoreObject(CLSID_ContactAccess, IContactAccess::iid, contacts.ReceiveVoid()),
              S_OK);
    LONG error = 0;
    LONG count = 0;
    EXPECT_EQ(contacts->GetNumOfContacts(&error, &count), E_POINTER);
    EXPECT_EQ(error, PimErrorId_NoDatabase);
    // Cleared because it still holds the number from the call before, which would otherwise blur
    // what the next call reports.
    error = 0;
    EXPECT_EQ(contacts->SetPimStorekeep(&error, nullptr), E_INVALIDARG);
    EXPECT_EQ(error, PimErrorId_InvalidArgument);
    EXPECT_EQ(contacts->SetPimStorekeep(nullptr, m_storekeep.Get()), S_OK);
    EXPECT_EQ(contacts->SetPimStorekeep(nullptr, m_storekeep.Get()), S_OK) << "the same one again";
    // No profile was given to this object, so the test checks that the call now succeeds and
    // leaves the count alone.
    EXPECT_EQ(contacts->GetNumOfContacts(nullptr, &count), S_OK);
}

TEST_F(Management, AnswersThroughIDispatchInSlotOrder)
{
    ComPtr<IPimManagement> fresh;
    ASSERT_EQ(CreatePimManagement(&fresh), S_OK);
    ComPtr<IDispatch> dispatch = fresh.As<IDispatch>();
    ASSERT_TRUE(dispatch);

    std::filesystem::path file = m_root.Root() / "through-dispatch.db";
    VARIANT args[4];
    for (VARIANT& arg : args)
    {
        platform::com::VariantInit(&arg);
        arg.vt = VT_BSTR;
    }
    // Automation passes the arguments last first; the error pointer is left out.
    args[0].bstrVal = platform::com::AllocBstr(platform::base::Utf8ToUtf16(file.string()));
    args[1].bstrVal = platform::com::AllocBstr(kCredential);
    args[2].bstrVal = platform::com::AllocBstr(kCredential);
    // With the order reversed, args[3] is the first parameter. VT_ERROR with DISP_E_PARAMNOTFOUND
    // is Automation's mark for an omitted argument, and it replaces the VT_BSTR set in the loop.
    args[3].vt = VT_ERROR;
    args[3].scode = DISP_E_PARAMNOTFOUND;
    DISPPARAMS params{args, nullptr, 4, 0};
    EXPECT_EQ(
        dispatch->Invoke(1, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
        S_OK);
    EXPECT_TRUE(std::filesystem::exists(file)) << "DISPID 1 is OpenPimDatabase";
    // Invoke leaves the arguments to the caller, so the three strings allocated above are freed
    // here; the VT_ERROR entry owns nothing.
    for (VARIANT& arg : args)
    {
        platform::com::VariantClear(&arg);
    }

    LPOLESTR name = const_cast<LPOLESTR>(u"GetTaskAccess");
    DISPID id = 0;
    EXPECT_EQ(dispatch->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id), S_OK);
    // Late-bound callers may keep such numbers, so moving methods in the interface must not change
    // them; the test pins this one and number 1.
    EXPECT_EQ(id, 14);
    VARIANT missing;
    platform::com::VariantInit(&missing);
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;
    DISPPARAMS one{&missing, nullptr, 1, 0};
    VARIANT result;
    platform::com::VariantInit(&result);
    // The single argument stands for the omitted error pointer. The access object, an output
    // parameter in C++, comes back as the call's result.
    ASSERT_EQ(dispatch->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &one, &result, nullptr, nullptr),
              S_OK);
    ASSERT_EQ(result.vt, VT_DISPATCH);
    ComPtr<ITaskAccess> tasks;
    // QueryInterface takes a reference of its own for tasks, so clearing result afterwards gives
    // up just the reference the variant held.
    EXPECT_EQ(result.pdispVal->QueryInterface(ITaskAccess::iid, tasks.ReceiveVoid()), S_OK);
    platform::com::VariantClear(&result);
    EXPECT_EQ(fresh->ClosePimDatabase(nullptr), S_OK);
}

TEST_F(Management, RootObjectsOpeningANewFileAtOnceAllSucceed)
{
    // Each makes the schema the file lacks, or finds it made by another.
    std::filesystem::path file = m_root.Root() / "Database" / "shared.db";
    Bstr credential(kCredential);
    Bstr path(platform::base::Utf8ToUtf16(file.string()));
    constexpr int kRoots = 4;
    ComPtr<IPimManagement> roots[kRoots];
    // Each thread writes its own element and the array is read after the joins, so no lock is
    // needed.
    HRESULT results[kRoots];
    std::vector<std::thread> openers;
    for (int i = 0; i < kRoots; ++i)
    {
        ASSERT_EQ(CreatePimManagement(&roots[i]), S_OK);
        // The index is captured by value because the loop changes i while the threads run; what is
        // captured by reference outlives them thanks to the joins below.
        openers.emplace_back(
            [&, i]
            {
                results[i] = roots[i]->OpenPimDatabase(nullptr, credential.Get(), credential.Get(),
                                                       path.Get());
            });
    }
    for (std::thread& opener : openers)
    {
        opener.join();
    }
    for (int i = 0; i < kRoots; ++i)
    {
        EXPECT_EQ(results[i], S_OK) << "root object " << i;
        EXPECT_EQ(roots[i]->ClosePimDatabase(nullptr), S_OK);
    }
    ComPtr<IPimStorekeep> check;
    ASSERT_EQ(CreateStoreObject(CLSID_PimStorekeep, IPimStorekeep::iid, check.ReceiveVoid()), S_OK);
    ASSERT_EQ(check->OpenPimDatabase(nullptr, credential.Get(), credential.Get(), path.Get()),
              S_OK);
    EXPECT_EQ(m_storekeep->ClosePimDatabase(nullptr), S_OK);
    // Scalar is to query the shared file, so the fixture's storekeep is closed and replaced by the
    // one just opened on it.
    m_storekeep = check;
    // group_concat joins the values of all rows, so a schema made twice would show as
    // "101111,101111".
    EXPECT_EQ(Scalar(u"SELECT group_concat([VerString]) FROM [tVer];"), u"101111")
        << "one version row";
}

TEST_F(Management, TwoRootObjectsWorkOnOneFileAtOnce)
{
    UseNewProfile();
    ComPtr<IPimManagement> second;
    ASSERT_EQ(CreatePimManagement(&second), S_OK);
    Bstr credential(kCredential);
    Bstr path(platform::base::Utf8ToUtf16(m_database.string()));
    ASSERT_EQ(second->OpenPimDatabase(nullptr, credential.Get(), credential.Get(), path.Get()),
              S_OK);
    Bstr profile(m_profileID);
    // The current profile belongs to the root object, so the second one has to be given the same
    // id before both can count the same contacts.
    ASSERT_EQ(second->SetCurrentProfile(nullptr, profile.Get()), S_OK);

    // Each root object adds contacts through its own connection while the
    // other does the same and reads what both wrote.
    constexpr int kEach = 60;
    // Each thread fills its own vector, so the results need no lock. If no access object was
    // obtained the loop does not run, and the tally below comes out too small.
    auto work = [&](IPimManagement* root, std::u16string name, std::vector<HRESULT>* results)
    {
        ComPtr<IContactAccess> contacts;
        results->push_back(root->GetContactAccess(nullptr, contacts.Receive()));
        for (int i = 0; i < kEach && contacts; ++i)
        {
            tagContactInfo contact{};
            Bstr text(name + platform::base::Utf8ToUtf16(std::to_string(i)));
            contact.bstrLastName = text.Get();
            Bstr id;
            results->push_back(contacts->AddContact(nullptr, &contact, id.Receive()));
            LONG count = 0;
            // Just the return code is kept: how far the other thread has got is unknown, so no
            // exact count can be expected yet.
            results->push_back(contacts->GetNumOfContacts(nullptr, &count));
        }
    };
    std::vector<HRESULT> first;
    std::vector<HRESULT> other;
    std::thread a(work, m_management.Get(), u"A", &first);
    std::thread b(work, second.Get(), u"B", &other);
    a.join();
    b.join();
    for (const auto* results : {&first, &other})
    {
        // One result for getting the access object and two for each of 60 rounds make 121; a
        // single call failing because the other connection was busy would lower the number.
        EXPECT_EQ(std::count(results->begin(), results->end(), S_OK), 1 + 2 * kEach);
    }
    for (IPimManagement* root : {m_management.Get(), second.Get()})
    {
        ComPtr<IContactAccess> contacts;
        ASSERT_EQ(root->GetContactAccess(nullptr, contacts.Receive()), S_OK);
        LONG count = 0;
        EXPECT_EQ(contacts->GetNumOfContacts(nullptr, &count), S_OK);
        EXPECT_EQ(count, 2 * kEach) << "each sees both's contacts";
    }

    // What one root object stores, the other reads at once.
    ComPtr<ISyncOption> written;
    ComPtr<ISyncOption> read;
    ASSERT_EQ(second->GetSyncOption(nullptr, written.Receive()), S_OK);
    ASSERT_EQ(m_management->GetSyncOption(nullptr, read.Receive()), S_OK);
    // The numbers 1 to 8 all differ, so a value stored in the wrong column would not pass for
    // lOptionEx7, the last field.
    tagSyncOptions options{4, enumSyncGroupOption_Groups, 1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(written->UpdateSyncOption(nullptr, 4, &options), S_OK);
    tagSyncOptions stored{};
    ASSERT_EQ(read->GetSyncOption(nullptr, 4, &stored), S_OK);
    EXPECT_EQ(stored.lOptionEx7, 8);
    EXPECT_EQ(stored.eGroupOption, enumSyncGroupOption_Groups);
    EXPECT_EQ(second->ClosePimDatabase(nullptr), S_OK);
}
} // namespace
} // namespace planwell::testing
