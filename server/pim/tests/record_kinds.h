/*
 * Describes each kind of record through the same static members, so that one test template can add
 * samples, list them, match them by id and compare the fields that are not ignored. The kinds keep
 * no state; Store carries the access objects and the parent ids they need. Samples leave their
 * text fields null for the test to fill. List returns plain records whose strings belong to the
 * caller, who has to clear them, for example by passing them to Own.
 */
#pragma once

// The record kinds of the store as the round-trip tests drive them: how a
// record of each kind is added and listed back, which fields the store sets
// itself, and sample records with the values worth keeping intact.

#include "server/pim/tests/planwell_test_support.h"

#include <filesystem>

namespace planwell::testing
{
// The access objects of one profile.
struct Store
{
    ComPtr<IProfileAccess> profiles;
    ComPtr<IContactAccess> contacts;
    ComPtr<IContactGroupAccess> groups;
    ComPtr<IEventCategoryAccess> categories;
    ComPtr<IEventAccess> events;
    ComPtr<ITaskAccess> tasks;
    ComPtr<ISyncOption> syncOptions;
    ComPtr<IMostFrequentlyPlayedMusic> music;
    ComPtr<IMostFrequentlyPlayedPodcast> podcasts;
    std::filesystem::path folder; // for the files the most-played lists need
    // The parent id that SubRecordKind uses for both adding and listing, so a listing looks under
    // the same contact the records were added to.
    Bstr contactID{u"42"};
    // Starts as a null string. It has to be set to the id of an event before ExceptionKind is
    // used.
    Bstr seriesID;
};

// Dates the store keeps to the second, before and after 1899-12-30 included.
inline constexpr DATE kDates[] = {0.0, 36526.5, 40451.5 + 1.0 / 86400, -1.25, 2958465.0};

// The common end of the List methods: takes over the array and checks that the reported count
// matches it. A null array gives no records, so it is accepted only with a count of 0.
template <class Record>
std::vector<Record> Listed(HRESULT hr, LONG count, SAFEARRAY* array)
{
    EXPECT_EQ(hr, S_OK);
    std::vector<Record> records = TakeRecords<Record>(array);
    EXPECT_EQ(static_cast<std::size_t>(count), records.size());
    return records;
}

struct ProfileKind
{
    using Record = tagProfileInfo;
    static std::vector<std::u16string> Ignored() { return {u"bstrProfileID"}; }
    static std::u16string Id(const Record& r) { return Text(r.bstrProfileID); }
    // A profile has no dates or numbers to vary, so one blank record is enough once its texts are
    // filled.
    static std::vector<Record> Samples() { return {Record{}}; }
    static HRESULT Add(Store& s, Record& r, Bstr& id)
    {
        return s.profiles->AddProfile(nullptr, &r, id.Receive());
    }
    static std::vector<Record> List(Store& s)
    {
        LONG n = 0;
        SAFEARRAY* a = nullptr;
        HRESULT hr = s.profiles->GetAllProfiles(nullptr, &n, &a);
        return Listed<Record>(hr, n, a);
    }
};

struct ContactKind
{
    using Record = tagContactInfo;
    static std::vector<std::u16string> Ignored() { return {u"bstrContactID", u"dtModified"}; }
    static std::u16string Id(const Record& r) { return Text(r.bstrContactID); }
    static std::vector<Record> Samples()
    {
        std::vector<Record> samples;
        for (std::size_t i = 0; i < std::size(kDates); ++i)
        {
            Record r{};
            r.eTitle = static_cast<enumTitle>(i == 4 ? 7 : i); // out of range is kept too
            // Runs 4, 3, 2, 1, 0 while the title runs 0, 1, 2, 3, 7. Title and suffix differ in
            // four of the five samples, so mixing them up would show.
            r.eSuffix = static_cast<enumSuffix>(4 - static_cast<LONG>(i));
            r.dtBirthday = kDates[i];
            // Takes the next date and wraps at the end: the last sample pairs 2958465.0 with 0.0.
            // Birthday and anniversary therefore differ in every sample.
            r.dtAnniversary = kDates[(i + 1) % std::size(kDates)];
            samples.push_back(r);
        }
        return samples;
    }
    static HRESULT Add(Store& s, Record& r, Bstr& id)
    {
        return s.contacts->AddContact(nullptr, &r, id.Receive());
    }
    static std::vector<Record> List(Store& s)
    {
        LONG n = 0;
        SAFEARRAY* a = nullptr;
        HRESULT hr = s.contacts->GetAllContacts(nullptr, &n, &a);
        return Listed<Record>(hr, n, a);
    }
};

// The five sub-record kinds of a contact share their methods' shape.
template <class R, auto AddMethod, auto ListMethod, auto IdField>
struct SubRecordKind
{
    using Record = R;
    // IdField is a pointer to a data member, so each kind names its id field as a template
    // argument and shares this code.
    static std::u16string Id(const Record& r) { return Text(r.*IdField); }
    static HRESULT Add(Store& s, Record& r, Bstr& id)
    {
        // Calls the interface method given as a template argument on the contacts object. The
        // parent id comes from the Store and not from the record.
        return (s.contacts.Get()->*AddMethod)(nullptr, s.contactID.Get(), &r, id.Receive());
    }
    static std::vector<Record> List(Store& s)
    {
        LONG n = 0;
        SAFEARRAY* a = nullptr;
        HRESULT hr = (s.contacts.Get()->*ListMethod)(nullptr, s.contactID.Get(), &n, &a);
        return Listed<Record>(hr, n, a);
    }
};

// The base supplies Record, Id, Add and List. The derived kind adds only what differs: the ignored
// id field and the samples.
struct AddressKind
    : SubRecordKind<tagAddress, &IContactAccess::AddAddressToContact,
                    &IContactAccess::GetAddressesByContactID, &tagAddress::bstrAddressID>
{
    static std::vector<std::u16string> Ignored() { return {u"bstrAddressID"}; }
    static std::vector<Record> Samples()
    {
        // The leading null is the id, which the store assigns on adding. The last field appears
        // once as 1 and once as 0, so a constant in its place would fail one of the samples.
        return {Record{nullptr, enumLocationType_Home, {}, {}, {}, {}, {}, 1},
                Record{nullptr, enumLocationType_Other, {}, {}, {}, {}, {}, 0}};
    }
};

struct PhoneNumberKind
    : SubRecordKind<tagPhoneNumber, &IContactAccess::AddPhoneNumberToContact,
                    &IContactAccess::GetPhoneNumbersByContactID, &tagPhoneNumber::bstrPhoneNumberID>
{
    static std::vector<std::u16string> Ignored() { return {u"bstrPhoneNumberID"}; }
    static std::vector<Record> Samples()
    {
        // Location, number type and the last field all change between the two samples, so none of
        // them can be a fixed value in the store.
        return {Record{nullptr, enumLocationType_Work, enumPhoneNumberType_Pager, nullptr, 1},
                Record{nullptr, enumLocationType_Home, enumPhoneNumberType_Other, nullptr, 0}};
    }
};

struct EmailKind : SubRecordKind<tagEmail, &IContactAccess::AddEmailToContact,
                                 &IContactAccess::GetEmailsByContactID, &tagEmail::bstrEmailID>
{
    static std::vector<std::u16string> Ignored() { return {u"bstrEmailID"}; }
    static std::vector<Record> Samples()
    {
        return {Record{nullptr, enumLocationType_Work, nullptr, 1}};
    }
};

struct WebUrlKind : SubRecordKind<tagWebUrl, &IContactAccess::AddWebUrlToContact,
                                  &IContactAccess::GetWebUrlsByContactID, &tagWebUrl::bstrWebUrlID>
{
    static std::vector<std::u16string> Ignored() { return {u"bstrWebUrlID"}; }
    static std::vector<Record> Samples()
    {
        return {Record{nullptr, enumLocationType_Other, nullptr, 0}};
    }
};

struct IMKind : SubRecordKind<tagIM, &IContactAccess::AddIMToContact,
                              &IContactAccess::GetIMsByContactID, &tagIM::bstrIMID>
{
    static std::vector<std::u16string> Ignored() { return {u"bstrIMID"}; }
    static std::vector<Record> Samples()
    {
        return {Record{nullptr, enumLocationType_Home, nullptr, nullptr, 1}};
    }
};

struct ContactGroupKind
{
    using Record = tagContactGroupInfo;
    // A group's photo and ringtone are not stored.
    static std::vector<std::u16string> Ignored()
    {
        // Names must match the record's field names exactly. A misspelled entry matches nothing,
        // and its field is then compared after all.
        return {u"bstrContactGroupID", u"dtModified", u"bstrContactGroupPhoto",
                u"bstrContactGroupRingtone"};
    }
    static std::u16string Id(const Record& r) { return Text(r.bstrContactGroupID); }
    static std::vector<Record> Samples()
    {
        return {Record{{}, {}, {}, {}, 1, 0}, Record{{}, {}, {}, {}, 0, 0}};
    }
    static HRESULT Add(Store& s, Record& r, Bstr& id)
    {
        return s.groups->AddContactGroup(nullptr, &r, id.Receive());
    }
    static std::vector<Record> List(Store& s)
    {
        LONG n = 0;
        SAFEARRAY* a = nullptr;
        HRESULT hr = s.groups->GetAllContactGroups(nullptr, &n, &a);
        return Listed<Record>(hr, n, a);
    }
};

struct EventCategoryKind
{
    using Record = tagEventCategoryInfo;
    static std::vector<std::u16string> Ignored() { return {u"bstrEventCategoryID", u"dtModified"}; }
    static std::u16string Id(const Record& r) { return Text(r.bstrEventCategoryID); }
    static std::vector<Record> Samples()
    {
        // The third field is tried with its top byte clear and with all bits set, which checks
        // that a negative value survives. The next two are 1 and 0, then 0 and 1, so exchanging
        // them would be noticed.
        return {Record{{}, {}, 0x00FF8000, 1, 0, 0}, Record{{}, {}, -1, 0, 1, 0}};
    }
    static HRESULT Add(Store& s, Record& r, Bstr& id)
    {
        return s.categories->AddEventCategory(nullptr, &r, id.Receive());
    }
    static std::vector<Record> List(Store& s)
    {
        LONG n = 0;
        SAFEARRAY* a = nullptr;
        HRESULT hr = s.categories->GetAllEventCategories(nullptr, &n, &a);
        return Listed<Record>(hr, n, a);
    }
};

// A recurrence with every field set apart.
inline tagRecurrence SampleRecurrence(LONG base, DATE start, DATE endBy)
{
    // Numbers the plain fields base + 1 to base + 23, so a value that lands in a neighbour's
    // column comes back different. With base 100 they run from 101 to 123. Callers space their
    // bases further apart than 23, which keeps the samples' ranges from overlapping.
    return tagRecurrence{
        enumRecurrencePattern_Monthly,
        {base + 1, base + 2, base + 3},
        {base + 4, base + 5, base + 6, base + 7},
        {base + 8, base + 9, base + 10, base + 11, base + 12, base + 13, base + 14},
        {base + 15, base + 16, base + 17, base + 18, base + 19, base + 20, base + 21, base + 22},
        start,
        enumRecurrenceEnd_EndBy,
        base + 23,
        endBy};
}

inline std::vector<tagEventInfo> EventSamples()
{
    std::vector<tagEventInfo> samples;
    for (std::size_t i = 0; i < std::size(kDates); ++i)
    {
        tagEventInfo r{};
        // Gives 0, 3, 6, 9 and 12, cast without regard to which of them the enumeration names.
        r.eCategory = static_cast<enumEventCategory>(i * 3);
        r.eStatus = enumEventStatus_Tentative;
        r.eAvailability = enumAvailability_OutOfOffice;
        r.dtStartDateTime = kDates[i];
        // In a negative DATE the whole part counts days back, while the fraction is still the time
        // of day going forward. So -1.25 is 06:00 on 1899-12-29, and 18:00 that day is -1.75.
        // Adding 0.5 would give -0.75, which is 18:00 on the following day.
        r.dtEndDateTime = kDates[i] < 0 ? kDates[i] - 0.5 : kDates[i] + 0.5; // half a day later
        r.bAllDayEvent = static_cast<LONG>(i % 2);
        // The opposite of bAllDayEvent in each sample, so the two flags cannot be exchanged
        // unnoticed.
        r.bPrivate = static_cast<LONG>((i + 1) % 2);
        r.ePriority = enumEventPriority_High;
        r.lReminderTime = -15;
        // Gives 480, 420, 360, 300 and 240. The arithmetic is unsigned, so more than nine dates
        // would take it below zero before the cast.
        r.ulTimeZone = static_cast<LONG>(480 - 60 * i);
        // The end-by date is two places ahead and the original start three, so start, end-by and
        // original start are three different dates in each sample.
        r.stRecurrence = SampleRecurrence(static_cast<LONG>(100 * i), kDates[i],
                                          kDates[(i + 2) % std::size(kDates)]);
        r.dtOriginalStartTime = kDates[(i + 3) % std::size(kDates)];
        samples.push_back(r);
    }
    return samples;
}

struct EventKind
{
    using Record = tagEventInfo;
    static std::vector<std::u16string> Ignored() { return {u"bstrEventID", u"dtModified"}; }
    static std::u16string Id(const Record& r) { return Text(r.bstrEventID); }
    static std::vector<Record> Samples() { return EventSamples(); }
    static HRESULT Add(Store& s, Record& r, Bstr& id)
    {
        return s.events->AddEvent(nullptr, &r, id.Receive());
    }
    static std::vector<Record> List(Store& s)
    {
        LONG n = 0;
        SAFEARRAY* a = nullptr;
        HRESULT hr = s.events->GetAllEvents(nullptr, &n, &a);
        return Listed<Record>(hr, n, a);
    }
};

// Takes Record, Ignored, Id and Samples from EventKind and hides its Add and List. These are
// static, so the choice is made at compile time, and a template has to be given ExceptionKind
// itself to reach them.
struct ExceptionKind : EventKind
{
    static HRESULT Add(Store& s, Record& r, Bstr& id)
    {
        // The series id is a separate argument and not part of the record, so listing must pass
        // the same one to find the exception again.
        return s.events->AddException(nullptr, s.seriesID.Get(), &r, id.Receive());
    }
    static std::vector<Record> List(Store& s)
    {
        LONG n = 0;
        SAFEARRAY* a = nullptr;
        HRESULT hr = s.events->GetAllExceptions(nullptr, s.seriesID.Get(), &n, &a);
        return Listed<Record>(hr, n, a);
    }
};

struct TaskKind
{
    using Record = tagTaskInfo;
    static std::vector<std::u16string> Ignored()
    {
        return {u"bstrTaskID", u"dtCreated", u"dtModified"};
    }
    static std::u16string Id(const Record& r) { return Text(r.bstrTaskID); }
    static std::vector<Record> Samples()
    {
        std::vector<Record> samples;
        for (std::size_t i = 0; i < std::size(kDates); ++i)
        {
            Record r{};
            r.eTaskStatus = static_cast<enumTaskStatus>(i);
            // Gives 0, 25, 50, 75 and 100, so both ends of the range are covered.
            r.ulCompletePercent = static_cast<LONG>(25 * i);
            r.dtStartDate = kDates[i];
            r.dtEndDate = kDates[(i + 1) % std::size(kDates)];
            r.eTaskPriority = enumTaskPriority_Low;
            r.bPrivate = static_cast<LONG>(i % 2);
            r.eTaskCategory = enumTaskCategory_Miscellaneous;
            r.lReminderTime = static_cast<LONG>(i * 1000);
            // Two places ahead, where the end date is one ahead, so the three dates of a task
            // differ from each other.
            r.dtDateCompleted = kDates[(i + 2) % std::size(kDates)];
            // The index is unsigned, so -50 * i wraps around, and narrowing to LONG brings back 0,
            // -50, -100 and so on. For i = 1 the recurrence fields run from -49 to -27, which
            // covers negative values. Start and end-by are the same date here, unlike in the
            // events.
            r.stRecurrence = SampleRecurrence(static_cast<LONG>(-50 * i), kDates[i], kDates[i]);
            samples.push_back(r);
        }
        return samples;
    }
    static HRESULT Add(Store& s, Record& r, Bstr& id)
    {
        return s.tasks->AddTask(nullptr, &r, id.Receive());
    }
    static std::vector<Record> List(Store& s)
    {
        LONG n = 0;
        SAFEARRAY* a = nullptr;
        HRESULT hr = s.tasks->GetAllTasks(nullptr, &n, &a);
        return Listed<Record>(hr, n, a);
    }
};

struct SyncAlbumKind
{
    using Record = tagSyncAlbumItem;
    // Used in the sample, in Add and in List. They must agree, because the type is passed
    // separately from the record and selects what is listed.
    static constexpr LONG kType = 14;
    // Nothing is ignored, so every field has to come back as it was added.
    static std::vector<std::u16string> Ignored() { return {}; }
    // Sync albums have no id of their own: their name tells them apart.
    static std::u16string Id(const Record& r) { return Text(r.bstrAlbumName); }
    static std::vector<Record> Samples() { return {Record{kType, nullptr, -7}}; }
    static HRESULT Add(Store& s, Record& r, Bstr& id)
    {
        // AddSyncAlbum returns no id, so the name takes its place. It is cut at the first zero
        // character, as the stored name is; otherwise it would not match the Id of the listed
        // record.
        id = Bstr(CutAtNul(Text(r.bstrAlbumName)));
        return s.syncOptions->AddSyncAlbum(nullptr, kType, &r);
    }
    static std::vector<Record> List(Store& s)
    {
        LONG n = 0;
        SAFEARRAY* a = nullptr;
        HRESULT hr = s.syncOptions->GetSyncAlbums(nullptr, kType, &n, &a);
        return Listed<Record>(hr, n, a);
    }
};

// A file that exists at a path that ends in `text` (cut into names the
// file system takes), so that the most-played lists show its entry.
std::u16string ExistingFile(const std::filesystem::path& folder, std::u16string_view text);

// Music and podcasts differ only in record type, access object and method names. Access points to
// the member of Store that holds the object, and the other two arguments name its methods.
template <class R, auto Access, auto AddMethod, auto ListMethod>
struct MostPlayedKind
{
    using Record = R;
    static std::vector<std::u16string> Ignored() { return {u"bstrEntryID", u"dtLastPlayed"}; }
    static std::u16string Id(const Record& r) { return Text(r.bstrEntryID); }
    static std::vector<Record> Samples()
    {
        Record r{};
        r.lCounter = 1; // every new entry starts at one play
        return {r};
    }
    // The listing shows the entries whose files exist.
    static void Prepare(Store& s, Record& r)
    {
        // Has to run before Add, since an entry whose file does not exist would not be listed. The
        // old path is freed and replaced by a new string, so the record must own its path or hold
        // null.
        platform::com::SysReAllocString(
            &r.bstrFullPath, ExistingFile(s.folder, CutAtNul(Text(r.bstrFullPath))).c_str());
    }
    static HRESULT Add(Store& s, Record& r, Bstr& id)
    {
        return ((s.*Access).Get()->*AddMethod)(nullptr, &r, id.Receive());
    }
    static std::vector<Record> List(Store& s)
    {
        LONG n = 0;
        SAFEARRAY* a = nullptr;
        // Asks for 99 entries, and n tells how many of them are real. The array has the size asked
        // for and not the size found, so Listed, which requires the two to match, cannot be used
        // here.
        HRESULT hr = ((s.*Access).Get()->*ListMethod)(nullptr, 99, &n, &a);
        EXPECT_EQ(hr, S_OK);
        std::vector<Record> records = TakeRecords<Record>(a);
        EXPECT_EQ(records.size(), 99u) << "the array has as many records as asked for";
        for (std::size_t i = static_cast<std::size_t>(n); i < records.size(); ++i)
        {
            // The records past n are copies too, and dropping them does not free their strings.
            // With n = 2, records 2 to 98 are cleared here and the first two are returned to the
            // caller.
            RecordInfoOf(Record::guid)->RecordClear(&records[i]);
        }
        records.resize(static_cast<std::size_t>(n));
        return records;
    }
};

using MusicKind = MostPlayedKind<tagMostFrequentlyPlayedMusic, &Store::music,
                                 &IMostFrequentlyPlayedMusic::AddMfpmEntry,
                                 &IMostFrequentlyPlayedMusic::GetMostFrequentlyPlayedMusics>;
using PodcastKind = MostPlayedKind<tagMostFrequentlyPlayedPodcast, &Store::podcasts,
                                   &IMostFrequentlyPlayedPodcast::AddMfppEntry,
                                   &IMostFrequentlyPlayedPodcast::GetMostFrequentlyPlayedPodcasts>;
} // namespace planwell::testing
