/*
 * Checks how ConflictCompare joins two versions of a contact, with or without the state of the
 * last sync as a base, and how IsSameDay compares event dates. Contacts go in through
 * ContactFromText and come back through TextOfContact, so a case is a row of short texts. With no
 * conflict only the merged record is filled; with one, it holds what could be settled, and two
 * further records give each side's version. The other tests cover what the table leaves out:
 * outputs left alone on a null input, objects shared with the inputs, and log lines free of
 * contact values.
 */
#include "app/sync/contacts/ContactMerge.h"
#include "app/sync/contacts/tests/contact_text.h"
#include "app/sync/contacts/tests/logged_test.h"
#include "platform/base/text.h"
#include "testing/scoped_root.h"

#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>

namespace
{
class ContactMerge : public LoggedTest
{
};

// One row of the table, its contacts in the notation of contact_text.h. The last two fields are
// read only for a row with a conflict, so the other rows leave them at their defaults.
struct MergeCase
{
    const char* what;
    const char* base; // null: no base
    const char* first;
    const char* second;
    bool conflict;
    const char* merged;
    const char* firstWins = "";
    const char* secondWins = "";
};

// The event rows turn on the day, not on the hours between: in days of 86400000 ms, 1272960000000
// and 1273015800000 both fall in day 14733, while 1273019400000 falls in day 14734, though only
// 16.5 hours after the first. On one day the first side's time is kept. The suffix goes on both
// name fields of secondWins, even an empty one, but a contact with no names gets none.
TEST_F(ContactMerge, TableOfBaseFirstAndSecond)
{
    // Without a base, a value on one side alone is kept, as an addition can't be told from a
    // removal. With one, the side that differs from it wins: base phone 2:1, first 2:5 and second
    // 2:1 give 2:5. An edited phone beats a removed one, yet a display name changed on one side
    // and emptied on the other is a conflict.
    const MergeCase cases[] = {
        {"identical", nullptr, "name=Ann;phone=2:555", "name=Ann;phone=2:555", false,
         "name=Ann;phone=2:555"},
        {"names differ in case", nullptr, "name=Ann", "name=ann", true, "", "name=Ann",
         "name=ann(duplicated);family=(duplicated)"},
        {"a name only the second has", nullptr, "phone=2:1", "name=Ann", false,
         "name=Ann;phone=2:1"},
        {"one number differs", nullptr, "name=Ann;family=Lee;phone=2:1",
         "name=Ann;family=Lee;phone=2:9", true, "name=Ann;family=Lee",
         "name=Ann;family=Lee;phone=2:1", "name=Ann(duplicated);family=Lee(duplicated);phone=2:9"},
        {"phones pair by type in order", nullptr, "phone=2:a;phone=2:b;phone=1:c", "phone=2:a",
         false, "phone=2:a;phone=2:b;phone=1:c"},
        {"unpaired second items come last", nullptr, "phone=2:a", "phone=3:x;phone=2:a", false,
         "phone=2:a;phone=3:x"},
        {"notes pair by position", nullptr, "note=a;note=b", "note=b;note=a", true, "",
         "note=a;note=b", "note=b;note=a"},
        {"events on one day", nullptr, "event=3:1272960000000", "event=3:1273015800000", false,
         "event=3:1272960000000"},
        {"events a day apart", nullptr, "event=3:1272960000000", "event=3:1273019400000", true, "",
         "event=3:1272960000000", "event=3:1273019400000"},
        {"an empty address yields", nullptr, "email=email-1:a@x", "email=email-1:", false,
         "email=email-1:a@x"},
        {"e-mails pair by slot", nullptr, "email=email-1:a@x", "email=email-2:b@x", false,
         "email=email-1:a@x;email=email-2:b@x"},
        {"two different photos", nullptr, "photo=abc", "photo=xyz", true, "", "photo=abc",
         "photo=xyz"},
        {"the same photo", nullptr, "photo=abc", "photo=abc", false, "photo=abc"},
        {"a photo only the second has", nullptr, "name=A", "name=A;photo=xyz", false,
         "name=A;photo=xyz"},
        {"nicknames differ", nullptr, "nick=Bob", "nick=Bobby", true, "", "nick=Bob", "nick=Bobby"},
        {"streets differ", nullptr, "street=1:Main", "street=1:High", true,
         "street=1:", "street=1:Main", "street=1:High"},
        {"companies agree", nullptr, "company=1:Acme", "company=1:Acme", false, "company=1:Acme"},
        {"no names and a conflict", nullptr, "phone=2:1", "phone=2:9", true, "", "phone=2:1",
         "phone=2:9"},
        // With the state of the last sync.
        {"a number removed on the first side", "name=A;phone=2:555", "name=A", "name=A;phone=2:555",
         false, "name=A"},
        {"a number removed on the second side", "phone=2:555;phone=1:6", "phone=2:555;phone=1:6",
         "phone=1:6", false, "phone=1:6"},
        {"a number emptied on the second side", "phone=2:555", "phone=2:555", "phone=2:", false,
         "phone=2:"},
        {"a display name emptied on the first side", "name=Ann;family=Lee", "family=Lee",
         "name=Ann;family=Lee", false, "family=Lee"},
        {"a name changed on the second side only", "name=Ann", "name=Ann", "name=Anna", false,
         "name=Anna"},
        {"a number changed on the first side only", "phone=2:1", "phone=2:5", "phone=2:1", false,
         "phone=2:5"},
        {"changed on one side, removed on the other", "phone=2:1", "phone=2:5", "", false,
         "phone=2:5"},
        {"a name changed on one side, emptied on the other", "name=Ann", "name=Anna", "family=X",
         true, "family=X", "name=Anna;family=X", "name=(duplicated);family=X(duplicated)"},
        {"a photo removed on the second side", "photo=abc", "photo=abc", "name=A", false, "name=A"},
        {"a photo changed on the first side only", "photo=abc", "photo=new", "photo=abc", false,
         "photo=new"},
        {"a nickname removed on the first side", "nick=Bob", "", "nick=Bob", false, ""},
        {"a note added on both sides", "", "note=a", "note=b", true, "", "note=a", "note=b"},
        {"a street removed on the first side", "street=1:Main", "name=A", "street=1:Main;name=A",
         false, "name=A"},
    };
    for (const MergeCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        CSmartPtr<ws::CPSRawContact> firstWins;
        CSmartPtr<ws::CPSRawContact> secondWins;
        CSmartPtr<ws::CPSRawContact> merged;
        // A base of "" is an empty contact, saying that both sides lacked the value at the last
        // sync, while a null base says nothing about that time.
        const bool conflict = ConflictCompare(firstWins, secondWins, ContactFromText(c.first),
                                              ContactFromText(c.second), merged,
                                              c.base ? ContactFromText(c.base) : nullptr);
        EXPECT_EQ(conflict, c.conflict);
        EXPECT_EQ(TextOfContact(merged), c.merged);
        if (c.conflict)
        {
            EXPECT_EQ(TextOfContact(firstWins), c.firstWins);
            EXPECT_EQ(TextOfContact(secondWins), c.secondWins);
        }
        else
        {
            // Both pointers start null, so this shows that no record for either side is made when
            // nothing conflicts.
            EXPECT_FALSE(firstWins);
            EXPECT_FALSE(secondWins);
        }
    }
}

TEST_F(ContactMerge, AnEmptyInputTouchesNothing)
{
    // The outputs start at a known object rather than null, since a call that cleared them would
    // otherwise look the same as one that left them alone.
    CSmartPtr<ws::CPSRawContact> kept = ContactFromText("name=Kept");
    CSmartPtr<ws::CPSRawContact> firstWins = kept;
    CSmartPtr<ws::CPSRawContact> secondWins = kept;
    CSmartPtr<ws::CPSRawContact> merged = kept;
    EXPECT_FALSE(
        ConflictCompare(firstWins, secondWins, ContactFromText("name=A"), nullptr, merged));
    EXPECT_EQ(merged.get(), kept.get());
    EXPECT_EQ(firstWins.get(), kept.get());
    EXPECT_TRUE(Logged().empty());
}

TEST_F(ContactMerge, TheSuffixChangesTheSecondWinsRecordAlone)
{
    CSmartPtr<ws::CPSRawContact> first = ContactFromText("name=Ann Lee;family=Lee;phone=2:1");
    // The second side has no name, so both result records take theirs from the first. The suffix
    // must therefore go on a copy: written to a shared name object, it would turn up in first and
    // firstWins too.
    CSmartPtr<ws::CPSRawContact> second = ContactFromText("phone=2:9");
    CSmartPtr<ws::CPSRawContact> firstWins;
    CSmartPtr<ws::CPSRawContact> secondWins;
    CSmartPtr<ws::CPSRawContact> merged;
    ASSERT_TRUE(ConflictCompare(firstWins, secondWins, first, second, merged));
    EXPECT_EQ(TextOfContact(secondWins),
              "name=Ann Lee(duplicated);family=Lee(duplicated);phone=2:9");
    EXPECT_EQ(TextOfContact(first), "name=Ann Lee;family=Lee;phone=2:1");
    EXPECT_EQ(TextOfContact(firstWins), "name=Ann Lee;family=Lee;phone=2:1");
    // Items taken whole are the inputs' own objects.
    EXPECT_EQ((*firstWins->GetPhones()->GetPSPhone()->begin()).get(),
              (*first->GetPhones()->GetPSPhone()->begin()).get());
}

TEST_F(ContactMerge, LogLinesNameFieldsNotValues)
{
    CSmartPtr<ws::CPSRawContact> firstWins;
    CSmartPtr<ws::CPSRawContact> secondWins;
    CSmartPtr<ws::CPSRawContact> merged;
    ASSERT_TRUE(ConflictCompare(
        firstWins, secondWins,
        ContactFromText("name=Zoë Quill;nick=Zed;phone=2:+441234;email=email-1:zq@example.org;"
                        "note=secret;street=1:Elm Row;company=1:Quillco;photo=abc"),
        ContactFromText("name=Zoe Quill;nick=Zee;phone=2:+449999;email=email-1:zoe@example.org;"
                        "note=private;street=1:Oak Row;company=1:Inkco;photo=xyz"),
        merged));
    const std::vector<std::u16string> lines = Logged();
    // With no line logged, the loop below would pass without checking anything.
    EXPECT_FALSE(lines.empty());
    for (const std::u16string& line : lines)
    {
        const std::string text = platform::base::Utf16ToUtf8(line);
        // Some entries are the part common to both sides' values, so one search covers the two: Zo
        // finds Zoë and Zoe, Ze finds Zed and Zee.
        for (const char* value :
             {"Zo", "Quill", "Ze", "+44", "example", "secret", "private", "Row", "Inkco"})
        {
            EXPECT_EQ(text.find(value), std::string::npos) << text;
        }
    }
}

// Day 0 ends at 86399999, one millisecond before 86400000. An empty date is not read as 0, two
// null dates count as the same day, and a negative date beyond the 32-bit range is still taken.
TEST(IsSameDay, ComparesCalendarDays)
{
    corvana::testing::ScopedRoot root;
    EXPECT_TRUE(IsSameDay(u"0", u"86399999"));
    EXPECT_FALSE(IsSameDay(u"0", u"86400000"));
    EXPECT_FALSE(IsSameDay(u"", u"0"));
    EXPECT_TRUE(IsSameDay(nullptr, nullptr));
    EXPECT_TRUE(IsSameDay(u"-2500000000000", u"-2500000000000"));
}
} // namespace
