// Every record kind goes into the store and comes back with every field
// kept, whatever its texts hold: apostrophes, SQL, characters beyond the
// basic plane, zeros (the text ends there, as every text of the database
// does) and texts far beyond 2048 characters.

#include "platform/base/text.h"
#include "server/pim/tests/record_kinds.h"

#include <fstream>

namespace planwell::testing
{
// Cuts the text into pieces of 60 UTF-16 units and makes each one a path component under the
// folder, the last being the file. A unit takes at most 3 bytes in UTF-8, so a piece stays within
// 180 bytes. A text of 3000 units gives 50 components.
std::u16string ExistingFile(const std::filesystem::path& folder, std::u16string_view text)
{
    // File names are at most 255 bytes: a long text becomes nested folders.
    std::filesystem::path path = folder;
    for (std::size_t start = 0; start < text.size(); start += 60)
    {
        path /= platform::base::Utf16ToUtf8(text.substr(start, 60));
    }
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path).put('x');
    return platform::base::Utf8ToUtf16(path.string());
}

namespace
{
std::u16string LongText()
{
    std::u16string text;
    // Each pass adds 10 units, so the loop stops at exactly 3000 after 300 passes; the apostrophe
    // in every piece exercises quoting along the whole length.
    while (text.size() < 3000)
    {
        text += u"it's long ";
    }
    return text;
}

// The text with the zero needs its length, 4 + 1 + 7 = 12, because a construction from the literal
// alone would stop at the zero.
const std::u16string kTexts[] = {
    u"O'Brien",
    u"x'); DELETE FROM [tContact]; DROP TABLE [tProfile]; --",
    u"\u00e9t\u00e9 \u20ac \U0001F3B5 \u4e2d",
    std::u16string(u"kept\0dropped", 12),
    LongText(),
};

template <class Kind>
class RecordRoundTrip : public PlanwellTest
{
protected:
    void SetUp() override
    {
        PlanwellTest::SetUp();
        UseNewProfile(u"Round trip");
        m_store.profiles = Access<IProfileAccess>();
        m_store.contacts = Access<IContactAccess>();
        m_store.groups = Access<IContactGroupAccess>();
        m_store.categories = Access<IEventCategoryAccess>();
        m_store.events = Access<IEventAccess>();
        m_store.tasks = Access<ITaskAccess>();
        m_store.syncOptions = Access<ISyncOption>();
        m_store.music = Access<IMostFrequentlyPlayedMusic>();
        m_store.podcasts = Access<IMostFrequentlyPlayedPodcast>();
        m_store.folder = m_root.Root() / "media";
        // The record only borrows the subject's pointer, so the Bstr must live until AddEvent has
        // returned. The id of this event stays in the store for kinds that need an event to exist.
        tagEventInfo series{};
        Bstr subject(u"series");
        series.bstrSubject = subject.Get();
        ASSERT_EQ(m_store.events->AddEvent(nullptr, &series, m_store.seriesID.Receive()), S_OK);
    }

    Store m_store;
};

// Holds for a kind that has a Prepare taking the store and a record; the test leaves the step out
// for the others.
template <class Kind>
concept Prepares = requires(Store& s, typename Kind::Record& r)
{
    Kind::Prepare(s, r);
};

using Kinds = ::testing::Types<ProfileKind, ContactKind, AddressKind, PhoneNumberKind, EmailKind,
                               WebUrlKind, IMKind, ContactGroupKind, EventCategoryKind, EventKind,
                               ExceptionKind, TaskKind, SyncAlbumKind, MusicKind, PodcastKind>;

// GetName indexes by position, so the names must stay in the order of Kinds and equal in number.
class KindNames
{
public:
    template <class Kind>
    static std::string GetName(int index)
    {
        static const char* const names[] = {"Profile",   "Contact", "Address",   "PhoneNumber",
                                            "Email",     "WebUrl",  "IM",        "Group",
                                            "Category",  "Event",   "Exception", "Task",
                                            "SyncAlbum", "Music",   "Podcast"};
        return names[index];
    }
};
TYPED_TEST_SUITE(RecordRoundTrip, Kinds, KindNames);

TYPED_TEST(RecordRoundTrip, KeepsEveryFieldAndText)
{
    using Record = typename TypeParam::Record;
    std::size_t added = 0;
    for (const std::u16string& text : kTexts)
    {
        for (Record sample : TypeParam::Samples())
        {
            Owned<Record> record(sample);
            FillTexts(Record::guid, record.get(), text);
            if constexpr (Prepares<TypeParam>)
            {
                TypeParam::Prepare(this->m_store, record.value);
            }
            // The expected copy is taken after Prepare, which may change the record, and before
            // Add. CutTexts then shortens it to what the database can return, so "kept\0dropped"
            // is expected as "kept".
            Owned<Record> expected(record.value);
            CutTexts(Record::guid, expected.get());

            Bstr id;
            ASSERT_EQ(TypeParam::Add(this->m_store, record.value, id), S_OK);
            ASSERT_FALSE(id.IsEmpty());
            ++added;

            auto listed = Own(TypeParam::List(this->m_store));
            auto found =
                std::find_if(listed.begin(), listed.end(),
                             [&](auto& r) { return TypeParam::Id(r.value) == Text(id.Get()); });
            ASSERT_NE(found, listed.end()) << "the new record is listed under the id it was given";
            ExpectSameFields(expected.value, found->value, TypeParam::Ignored());
        }
    }
    // The list may also hold records the test did not add, such as the series event from SetUp, so
    // the count is a lower bound.
    EXPECT_GE(Own(TypeParam::List(this->m_store)).size(), added)
        << "each add made a record of its own";
}
} // namespace
} // namespace planwell::testing
