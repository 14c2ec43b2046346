// The by-index methods answer from what the last count read, and check
// every index against it.

#include "server/pim/tests/planwell_test_support.h"

#include <functional>
#include <thread>

namespace planwell::testing
{
namespace
{
// One access object with a cache, held as the interface GetAccessInterface
// hands out for `iid`: its count, its by-index read (of one text field) and
// its add.
struct CachedKind
{
    // Becomes the last part of the test's name, so it must be unique among the kinds and hold only
    // letters and digits.
    const char* name;
    IID iid;
    HRESULT (*count)(void* access, LONG* error, LONG* count);
    HRESULT (*at)(void* access, LONG* error, LONG index, std::u16string* text);
    HRESULT (*add)(void* access, const char16_t* text);
};

// The cast from void* is right only if access was made from a pointer to Itf itself; nothing
// checks this at run time.
template <class Itf, auto Count>
HRESULT CountOf(void* access, LONG* error, LONG* count)
{
    return (static_cast<Itf*>(access)->*Count)(error, count);
}

// The text is copied out while the record still exists. It is written on failure too, so callers
// must go by the HRESULT.
template <class Itf, class Record, auto At, auto Field>
HRESULT ReadAt(void* access, LONG* error, LONG index, std::u16string* text)
{
    Owned<Record> record;
    HRESULT hr = (static_cast<Itf*>(access)->*At)(error, index, record.get());
    *text = Text(record.value.*Field);
    return hr;
}

template <class Itf, class Record, auto Add, auto Field>
HRESULT AddRecord(void* access, const char16_t* text)
{
    // Every field but the one under test stays zero or null. The record only borrows the string,
    // so value has to outlive the call.
    Record record{};
    Bstr value(text);
    record.*Field = value.Get();
    Bstr id;
    return (static_cast<Itf*>(access)->*Add)(nullptr, &record, id.Receive());
}

// Naming the interface once keeps the IID and the casts in the three helpers in step: with
// ITaskAccess, the object is asked for by ITaskAccess::iid and cast back to ITaskAccess.
#define CACHED_KIND(Name, Itf, Record, CountMethod, AtMethod, AddMethod, Field)                    \
    CachedKind                                                                                     \
    {                                                                                              \
        Name, Itf::iid, &CountOf<Itf, &Itf::CountMethod>,                                          \
            &ReadAt<Itf, Record, &Itf::AtMethod, &Record::Field>,                                  \
            &AddRecord<Itf, Record, &Itf::AddMethod, &Record::Field>                               \
    }

// Serves both TEST_P and TEST_F tests; GetParam may be called only in the TEST_P ones, as the
// others have no parameter.
class Caches : public PlanwellTest, public ::testing::WithParamInterface<CachedKind>
{
};

TEST_P(Caches, AnswerFromTheLastCountOnly)
{
    UseNewProfile();
    const CachedKind& kind = GetParam();
    IID iid = kind.iid;
    // Typed as IUnknown but filled with the pointer returned for iid, which the helpers cast back.
    // Asking the object for IUnknown instead could give another address and break those casts.
    ComPtr<IUnknown> held;
    ASSERT_EQ(m_management->GetAccessInterface(nullptr, &iid, held.ReceiveVoid()), S_OK);
    void* access = held.Get();
    // Reads each index twice, with and without an error pointer, and expects the same result. The
    // second read goes to ignored, so text keeps what the first one gave.
    auto at = [&](LONG index, std::u16string* text = nullptr)
    {
        std::u16string ignored;
        LONG error = 0;
        HRESULT hr = kind.at(access, &error, index, text ? text : &ignored);
        EXPECT_EQ(error, FAILED(hr) ? PimErrorId_InvalidArgument : 0);
        EXPECT_EQ(kind.at(access, nullptr, index, &ignored), hr)
            << "the same without an error pointer";
        return hr;
    };
    EXPECT_EQ(at(0), E_INVALIDARG) << "nothing counted yet";

    ASSERT_EQ(kind.add(access, u"first"), S_OK);
    ASSERT_EQ(kind.add(access, u"second"), S_OK);
    LONG count = -1;
    ASSERT_EQ(kind.count(access, nullptr, &count), S_OK);
    ASSERT_GE(count, 2);
    // Just below the range, just past its end, and the largest and smallest 32-bit values. The
    // smallest is written as a subtraction because 0x80000000 does not fit a signed 32-bit
    // literal.
    for (LONG bad : std::initializer_list<LONG>{-1, count, 0x7FFFFFFF, -0x7FFFFFFF - 1})
    {
        EXPECT_EQ(at(bad), E_INVALIDARG) << bad;
    }
    std::u16string text;
    // Positions are taken from the end, so records that were there before the test do no harm:
    // with a count of 3, index 2 must be the second one added.
    EXPECT_EQ(at(count - 1, &text), S_OK);
    EXPECT_EQ(text, u"second");

    ASSERT_EQ(kind.add(access, u"third"), S_OK);
    // With 2 counted, index 2 is refused although the third record is already stored; after the
    // recount gives 3, the same index returns it.
    EXPECT_EQ(at(count), E_INVALIDARG) << "a record added after the count is not seen";
    LONG again = 0;
    ASSERT_EQ(kind.count(access, nullptr, &again), S_OK);
    EXPECT_EQ(again, count + 1);
    EXPECT_EQ(at(count, &text), S_OK);
    EXPECT_EQ(text, u"third");
    LONG error = 0;
    EXPECT_EQ(kind.count(access, &error, nullptr), E_INVALIDARG);
    EXPECT_EQ(error, PimErrorId_InvalidArgument);
}

// The last argument of each kind is the field that carries the text in and out; for tasks it is
// the subject, which AddTask refuses when empty.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Caches,
    ::testing::Values(CACHED_KIND("Profiles", IProfileAccess, tagProfileInfo, GetNumOfProfiles,
                                  GetProfileByIndex, AddProfile, bstrName),
                      CACHED_KIND("Contacts", IContactAccess, tagContactInfo, GetNumOfContacts,
                                  GetContactByIndex, AddContact, bstrLastName),
                      CACHED_KIND("Groups", IContactGroupAccess, tagContactGroupInfo,
                                  GetNumOfContactGroups, GetContactGroupByIndex, AddContactGroup,
                                  bstrContactGroupName),
                      CACHED_KIND("Categories", IEventCategoryAccess, tagEventCategoryInfo,
                                  GetNumOfEventCategories, GetEventCategoryByIndex,
                                  AddEventCategory, bstrEventCategoryName),
                      CACHED_KIND("Tasks", ITaskAccess, tagTaskInfo, GetNumOfTasks, GetTaskByIndex,
                                  AddTask, bstrSubject)),
    [](const ::testing::TestParamInfo<CachedKind>& info) { return info.param.name; });

// Every refill reads the same 20 records, so each index stays valid throughout. A reader that met
// a half-filled cache would show up as a failed call or a wrong name.
TEST_F(Caches, ReadsCachedRecordsWhileTheCacheIsRefilled)
{
    UseNewProfile();
    ComPtr<IContactAccess> contacts = Access<IContactAccess>();
    for (int i = 0; i < 20; ++i)
    {
        ASSERT_EQ((AddRecord<IContactAccess, tagContactInfo, &IContactAccess::AddContact,
                             &tagContactInfo::bstrLastName>(contacts.Get(), u"someone")),
                  S_OK);
    }
    LONG count = 0;
    // Fills the cache before the reads start and supplies the divisor for i % count below.
    ASSERT_EQ(contacts->GetNumOfContacts(nullptr, &count), S_OK);
    std::thread refill(
        [&]
        {
            for (int i = 0; i < 50; ++i)
            {
                LONG n = 0;
                EXPECT_EQ(contacts->GetNumOfContacts(nullptr, &n), S_OK);
            }
        });
    // EXPECT, not ASSERT: returning early would destroy a thread not yet joined, which ends the
    // process.
    for (int i = 0; i < 500; ++i)
    {
        Owned<tagContactInfo> contact;
        EXPECT_EQ(contacts->GetContactByIndex(nullptr, i % count, contact.get()), S_OK);
        EXPECT_EQ(Text(contact->bstrLastName), u"someone");
    }
    refill.join();
}

TEST_F(Caches, TasksComeInTheOrderOfTheirCreation)
{
    UseNewProfile();
    ComPtr<ITaskAccess> tasks = Access<ITaskAccess>();
    // Added out of alphabetical order, so a listing sorted by subject would fail the test.
    for (const char16_t* subject : {u"b", u"a", u"c"})
    {
        ASSERT_EQ(
            (AddRecord<ITaskAccess, tagTaskInfo, &ITaskAccess::AddTask, &tagTaskInfo::bstrSubject>(
                tasks.Get(), subject)),
            S_OK);
    }
    // Backdating the last task moves it to the front. The expected order c, b, a is then neither
    // that of insertion nor that of the alphabet; b stays before a by its earlier creation or, at
    // equal times, its lower TaskID.
    ASSERT_EQ(Sql(u"UPDATE [tTask] SET [Created] = '2001-01-01 00:00:00' WHERE [Subject] = 'c';"),
              S_OK);
    LONG n = 0;
    SAFEARRAY* a = nullptr;
    ASSERT_EQ(tasks->GetAllTasks(nullptr, &n, &a), S_OK);
    auto listed = Own(TakeRecords<tagTaskInfo>(a));
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(Text(listed[0]->bstrSubject), u"c");
    EXPECT_EQ(Text(listed[1]->bstrSubject), u"b");
    EXPECT_EQ(Text(listed[2]->bstrSubject), u"a");

    Bstr id(Text(listed[0]->bstrTaskID));
    tagTaskInfo changed{};
    // Any nonzero flag is stored as 1, as the query below shows: 5 goes in, and the row reads as
    // an empty subject, 1 and the old creation time.
    changed.bPrivate = 5;
    ASSERT_EQ(tasks->ModifyTaskByID(nullptr, id.Get(), &changed), S_OK)
        << "an empty subject is taken here";
    EXPECT_EQ(Scalar(u"SELECT [Subject] || '|' || [PrivateFlag] || '|' || [Created] FROM [tTask] "
                     u"WHERE [TaskID] = '" +
                     Text(id.Get()) + u"';"),
              u"|1|2001-01-01 00:00:00")
        << "a modification leaves the creation time";
    Owned<tagTaskInfo> task;
    EXPECT_EQ(tasks->GetTaskByID(nullptr, id.Get(), task.get()), E_NOTIMPL);
    VARIANT_BOOL found = VARIANT_FALSE;
    EXPECT_EQ(tasks->ExistTask(nullptr, id.Get(), &found), S_OK);
    EXPECT_EQ(found, VARIANT_TRUE);
    ASSERT_EQ(tasks->DeleteAllTasks(nullptr), S_OK);
    // The deletion leaves the cache alone, so only a new count shows it; n still holds 3 from the
    // listing, so the 0 must come from this call.
    ASSERT_EQ(tasks->GetNumOfTasks(nullptr, &n), S_OK);
    EXPECT_EQ(n, 0);
}
} // namespace
} // namespace planwell::testing
