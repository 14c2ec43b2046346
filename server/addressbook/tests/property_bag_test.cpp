// The contact property bag through its interface, each row of the table
// one rule of what the bag promises its callers: puts and gets, record
// setters, groups, the 16-bit flag, the message object, and the arrays of
// values it hands out and takes back. What a put or a setter stored is seen
// in the values the bag builds.

#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "server/addressbook/CardEntry.h"
#include "server/addressbook/ContactProps.h"
#include "server/addressbook/RolodeckClasses.h"
#include "server/addressbook/RolodeckCommon.h"
#include "testing/scoped_root.h"

#include <functional>
#include <gtest/gtest.h>

namespace
{
using platform::com::AllocBstr;
using platform::com::Bstr;
using platform::com::ComPtr;

// Makes the bag straight from its class id through CreateRolodeckObject, so these rules need
// neither a registered server nor CoCreateInstance.
ComPtr<INPropertyContact> NewBag()
{
    ComPtr<INPropertyContact> bag;
    EXPECT_EQ(
        CreateRolodeckObject(CLSID_NPropertyContact, INPropertyContact::iid, bag.ReceiveVoid()),
        S_OK);
    return bag;
}

// The values of one build, given back before they are read (their texts
// are the bag's own, which live as long as the bag).
std::vector<SPropValue> Build(INPropertyContact* bag)
{
    // The address travels as a 64-bit integer, so it goes through uintptr_t on its way back to a
    // pointer. With nothing held the bag answers count 0 and address 0, and the vector is then
    // built from an empty range.
    ULONG count = 0;
    LONGLONG address = 0;
    EXPECT_EQ(bag->InternalGetPropsValue(0, &count, &address), S_OK);
    const auto* values = reinterpret_cast<const SPropValue*>(static_cast<std::uintptr_t>(address));
    // Copies the values themselves but not what they point to. That is why the values may go back
    // to the bag at once, while the bag has to outlive the reading of their texts.
    std::vector<SPropValue> built(values, values + count);
    EXPECT_EQ(bag->InternalFreePropsValue(count, static_cast<ULONGLONG>(address)), S_OK);
    return built;
}

// The texts of one tag in a build, in order.
std::vector<std::u16string> Texts(INPropertyContact* bag, ULONG tag)
{
    // Reads lpszW of each value with the tag, so the tag must be one of a single text. For a tag
    // that may hold a list, use CountOf.
    std::vector<std::u16string> texts;
    for (const SPropValue& value : Build(bag))
    {
        if (value.ulPropTag == tag)
        {
            texts.emplace_back(value.Value.lpszW);
        }
    }
    return texts;
}

// A record array holding the records (their texts go with the array).
template <class Record>
SAFEARRAY* Array(std::vector<Record> records)
{
    // The records are copied as plain memory, so each BSTR in them now belongs to the array. A
    // caller that freed one itself would free it twice.
    SAFEARRAY* array = CreateRecordArray(Record::guid, static_cast<ULONG>(records.size()));
    std::copy(records.begin(), records.end(), static_cast<Record*>(array->pvData));
    return array;
}

// Hands the array to the setter and destroys it: the bag must keep copies.
void SetAndDestroy(SAFEARRAY* array, const std::function<HRESULT(SAFEARRAY*)>& set)
{
    // The setter has to run before the array goes, and the checks read the bag only afterwards. A
    // setter that kept the array's own pointers would leave the bag reading freed texts.
    EXPECT_EQ(set(array), S_OK);
    platform::com::SafeArrayDestroy(array);
}

// An empty card whose use here is its kind: given to a bag, it switches the build from the Windows
// book's values to Outlook's. Callers pass it as a temporary that lets go of its reference at the
// end of the statement, so the bag must take one of its own.
ComPtr<IUnknown> MessageObject()
{
    return ComPtr<IUnknown>::Adopt(CCardEntry::Make(CVCard::New(), u""));
}

using Check = std::function<void(INPropertyContact*)>;

// One row of the table: the rule in words, which names the row in a failure's trace, and the
// check, which is given a bag nobody has used.
struct Rule
{
    const char* what;
    Check check;
};

// A put of a text: a null text keeps the member, a text replaces it.
Check PutKeepsOnNull(HRESULT (INPropertyContact::*put)(BSTR),
                     const std::function<std::vector<std::u16string>(INPropertyContact*)>& held)
{
    // Captures by value because the check outlives this call: the table is built before main and
    // its rows run later. A captured reference to held would by then point at a destroyed
    // temporary.
    return [put, held](INPropertyContact* bag)
    {
        Bstr first(u"first");
        EXPECT_EQ((bag->*put)(first.Get()), S_OK);
        // The null put comes between two texts. Were it to clear the member, the next read would
        // find an empty list instead of the one text first.
        EXPECT_EQ((bag->*put)(nullptr), S_OK);
        EXPECT_EQ(held(bag), std::vector<std::u16string>{u"first"});
        Bstr second(u"second");
        EXPECT_EQ((bag->*put)(second.Get()), S_OK);
        EXPECT_EQ(held(bag), std::vector<std::u16string>{u"second"});
    };
}

// How many texts the values of a tag hold: one each, or a list's.
std::size_t CountOf(INPropertyContact* bag, ULONG tag)
{
    // Counts texts, not values, so that a setter can be checked alike whether its tag is repeated
    // or holds a list. Two values of a plain tag give 2, and so does one PT_MV_UNICODE value with
    // cValues 2.
    std::size_t count = 0;
    for (const SPropValue& value : Build(bag))
    {
        if (value.ulPropTag == tag)
        {
            count += PropType(tag) == PT_MV_UNICODE ? value.Value.MVszW.cValues : 1;
        }
    }
    return count;
}

// A list setter: a null array changes nothing, a second call adds to the
// first (seen as `written` texts of the tag in the Windows book's build, or
// in Outlook's).
Check SetterAppends(const std::function<HRESULT(INPropertyContact*, SAFEARRAY*)>& set,
                    const std::function<SAFEARRAY*()>& make, ULONG tag, std::size_t written = 2,
                    bool outlook = false)
{
    // Copies set and make for the same reason as PutKeepsOnNull: both are references to
    // temporaries of the table's initializer.
    return [=](INPropertyContact* bag)
    {
        // The message object goes in before anything is built, since the build chooses its tags by
        // the object held at that moment.
        if (outlook)
        {
            EXPECT_EQ(bag->InternalSetPropInterface(MessageObject().Get()), S_OK);
        }
        EXPECT_EQ(set(bag, nullptr), S_OK);
        // The count of zero after the null call makes sure that the texts counted at the end come
        // from the two calls that follow.
        EXPECT_EQ(CountOf(bag, tag), 0u);
        // Each call gets an array of its own from make, because SetAndDestroy has already
        // destroyed the one before. With one record each, an appending setter ends at 2, while a
        // replacing one would end at 1.
        SetAndDestroy(make(), [&](SAFEARRAY* a) { return set(bag, a); });
        SetAndDestroy(make(), [&](SAFEARRAY* a) { return set(bag, a); });
        EXPECT_EQ(CountOf(bag, tag), written);
    };
}

// Gives get_Picture the same shape as Texts, so that PutKeepsOnNull can compare it: no picture is
// an empty list, a picture is a list of one.
std::vector<std::u16string> Picture(INPropertyContact* bag)
{
    Bstr picture;
    EXPECT_EQ(bag->get_Picture(picture.Receive()), S_OK);
    return picture.IsEmpty() ? std::vector<std::u16string>{}
                             : std::vector<std::u16string>{std::u16string(picture.View())};
}

// Built before main, so a row may do no more here than make its closures. Arrays, texts and
// objects are made inside the lambdas, when the row runs.
const Rule kRules[] = {
    {"NickName put: a null text keeps the nickname, a text replaces it",
     PutKeepsOnNull(&INPropertyContact::put_NickName,
                    [](INPropertyContact* bag) { return Texts(bag, tags::kNickname); })},
    {"Note put: the same, the plain note going to the Windows book",
     PutKeepsOnNull(&INPropertyContact::put_Note,
                    [](INPropertyContact* bag) { return Texts(bag, tags::kComment); })},
    {"Picture put: the same, as the Picture get hands it back",
     PutKeepsOnNull(&INPropertyContact::put_Picture, &Picture)},
    {"Picture get and NoteRTF get: E_INVALIDARG for a null output; null while nothing is held",
     [](INPropertyContact* bag)
     {
         EXPECT_EQ(bag->get_Picture(nullptr), E_INVALIDARG);
         EXPECT_EQ(bag->get_NoteRTF(nullptr), E_INVALIDARG);
         Bstr picture(u"x");
         Bstr rtf(u"x");
         EXPECT_EQ(bag->get_Picture(picture.Receive()), S_OK);
         EXPECT_EQ(bag->get_NoteRTF(rtf.Receive()), S_OK);
         EXPECT_TRUE(picture.IsEmpty());
         EXPECT_TRUE(rtf.IsEmpty());
     }},
    {"NoteRTF put: a text is held as a copy, a null text clears it",
     [](INPropertyContact* bag)
     {
         // Allocated and freed by hand rather than held in a Bstr, so that the caller's text is
         // already gone when the note is read back.
         BSTR text = AllocBstr(u"{\\rtf1 note}");
         EXPECT_EQ(bag->put_NoteRTF(text), S_OK);
         platform::com::SysFreeString(text);
         Bstr held;
         EXPECT_EQ(bag->get_NoteRTF(held.Receive()), S_OK);
         EXPECT_EQ(held.View(), u"{\\rtf1 note}");
         // Here null clears, unlike put_NickName, put_Note and put_Picture, where null leaves the
         // held text alone.
         EXPECT_EQ(bag->put_NoteRTF(nullptr), S_OK);
         Bstr cleared;
         EXPECT_EQ(bag->get_NoteRTF(cleared.Receive()), S_OK);
         EXPECT_TRUE(cleared.IsEmpty());
     }},
    {"Set_StructuredName and Set_Organization: null changes nothing, a record replaces the held "
     "one",
     [](INPropertyContact* bag)
     {
         // Two rounds, Ann and then Bea, each setting both records. One Bea under each tag at the
         // end shows that the second round replaced the first instead of adding to it.
         for (const char16_t* name : {u"Ann", u"Bea"})
         {
             _tagStructuredName record{};
             record.sDisplayName = AllocBstr(name);
             _tagOrganization org{};
             org.sCompany = AllocBstr(name);
             EXPECT_EQ(bag->Set_StructuredName(&record), S_OK);
             EXPECT_EQ(bag->Set_Organization(&org), S_OK);
             platform::com::SysFreeString(record.sDisplayName); // the bag holds a copy
             platform::com::SysFreeString(org.sCompany);
         }
         // The null calls come after Bea is held, so a setter that took null as a wish to clear
         // would leave the two lists below empty.
         EXPECT_EQ(bag->Set_StructuredName(nullptr), S_OK);
         EXPECT_EQ(bag->Set_Organization(nullptr), S_OK);
         EXPECT_EQ(Texts(bag, tags::kDisplayName), std::vector<std::u16string>{u"Bea"});
         EXPECT_EQ(Texts(bag, tags::kCompany), std::vector<std::u16string>{u"Bea"});
     }},
    {"Set_Phones called twice with one record each holds two phone records",
     SetterAppends([](INPropertyContact* b, SAFEARRAY* a) { return b->Set_Phones(a); },
                   [] {
                       // Both calls bring a number of kind 2, so the build must show two texts
                       // under the one tag PhoneTag(2, 0), the second not overwriting the first.
                       return Array<_tagPhone>({{0, 2, AllocBstr(u"+1 555"), nullptr}});
                   },
                   PhoneTag(2, 0))},
    {"Set_Websites appends",
     SetterAppends([](INPropertyContact* b, SAFEARRAY* a) { return b->Set_Websites(a); },
                   [] {
                       return Array<_tagWebsite>({{0, 4, AllocBstr(u"https://a"), nullptr}});
                   },
                   tags::kPersonalHomePage)},
    {"Set_StructuredPostals appends",
     SetterAppends([](INPropertyContact* b, SAFEARRAY* a) { return b->Set_StructuredPostals(a); },
                   []
                   {
                       // Zeroed first, so that the street, region and other texts stay null. Only
                       // the type and the city are given.
                       _tagStructuredPostal postal{};
                       postal.lType = 1;
                       postal.sCity = AllocBstr(u"Town");
                       return Array<_tagStructuredPostal>({postal});
                   },
                   0x3A59001F)},
    {"Set_Events appends",
     SetterAppends([](INPropertyContact* b, SAFEARRAY* a) { return b->Set_Events(a); },
                   [] {
                       // An event carries a date and no text. CountOf does not look into such a
                       // value and counts it as one, so two events still make 2.
                       return Array<_tagEvent>({{0, 3, 29358.0, nullptr}});
                   },
                   tags::kBirthday)},
    {"Set_Relations appends",
     SetterAppends([](INPropertyContact* b, SAFEARRAY* a) { return b->Set_Relations(a); },
                   [] {
                       return Array<_tagRelation>({{0, 3, AllocBstr(u"Ida"), nullptr}});
                   },
                   tags::kChildrensNames)},
    {"Set_Emails appends",
     SetterAppends([](INPropertyContact* b, SAFEARRAY* a) { return b->Set_Emails(a); },
                   [] {
                       return Array<_tagEmail>({{0, 0, AllocBstr(u"a@b.c"), nullptr, nullptr}});
                   },
                   tags::kContactEmailAddresses)},
    {"Set_Ims appends (Outlook writes the first one only)",
     SetterAppends([](INPropertyContact* b, SAFEARRAY* a) { return b->Set_Ims(a); },
                   [] {
                       // Two records are held, but the expected count is 1. The last argument
                       // gives the bag a message object first, as this tag is looked for in
                       // Outlook's build.
                       return Array<_tagIM>({{0, 3, nullptr, AllocBstr(u"im:a"), nullptr}});
                   },
                   tags::kImAddress, 1, true)},
    {"Set_Groups: a null array is E_INVALIDARG; Get_Groups: E_INVALIDARG for a null output, "
     "S_OK and a null array without groups, else every group in order",
     [](INPropertyContact* bag)
     {
         EXPECT_EQ(bag->Set_Groups(nullptr), E_INVALIDARG);
         EXPECT_EQ(bag->Get_Groups(nullptr), E_INVALIDARG);
         // Starts as a pointer that is not null, so that an S_OK which wrote nothing would be
         // noticed. It points at nothing real and must not be read or destroyed.
         SAFEARRAY* none = reinterpret_cast<SAFEARRAY*>(1);
         EXPECT_EQ(bag->Get_Groups(&none), S_OK);
         EXPECT_EQ(none, nullptr);
         // Two calls, A1 with B2 and then C3. The three read back in that order show that
         // Set_Groups adds to what is held, and that the bag kept its own texts, since each array
         // is destroyed right after its call.
         for (const std::vector<std::u16string>& groups :
              {std::vector<std::u16string>{u"A1", u"B2"}, std::vector<std::u16string>{u"C3"}})
         {
             SAFEARRAY* array = StringArrayOf(groups);
             EXPECT_EQ(bag->Set_Groups(array), S_OK);
             platform::com::SafeArrayDestroy(array);
         }
         SAFEARRAY* held = nullptr;
         EXPECT_EQ(bag->Get_Groups(&held), S_OK);
         EXPECT_EQ(StringsOf(held), (std::vector<std::u16string>{u"A1", u"B2", u"C3"}));
         // The array handed out is the caller's to destroy.
         platform::com::SafeArrayDestroy(held);
     }},
    {"IsOnlyGroupChanged: put keeps the low 16 bits, get writes them into the low half of the "
     "caller's BOOL, get with a null output does nothing",
     [](INPropertyContact* bag)
     {
         // The pattern in the high half shows which bits get writes. After the first get it must
         // still read 0xABCD0000, with just the low half set to 0.
         BOOL flag = static_cast<BOOL>(0xABCD0000u);
         EXPECT_EQ(bag->get_IsOnlyGroupChanged(&flag), S_OK);
         EXPECT_EQ(static_cast<std::uint32_t>(flag), 0xABCD0000u) << "0 after construction";
         // The 0x1234 in the high half must be lost. The next get gives 0xABCDFFFF: the caller's
         // own high half with the stored low one.
         EXPECT_EQ(bag->put_IsOnlyGroupChanged(static_cast<BOOL>(0x1234FFFFu)), S_OK);
         EXPECT_EQ(bag->get_IsOnlyGroupChanged(&flag), S_OK);
         EXPECT_EQ(static_cast<std::uint32_t>(flag), 0xABCDFFFFu);
         // From a cleared BOOL the result is 0xFFFF, not 1. Callers must test it for being nonzero
         // and not compare it with TRUE.
         flag = 0;
         EXPECT_EQ(bag->get_IsOnlyGroupChanged(&flag), S_OK);
         EXPECT_EQ(flag, 0xFFFF) << "counts as TRUE";
         EXPECT_EQ(bag->get_IsOnlyGroupChanged(nullptr), S_OK);
     }},
    {"InternalSetPropInterface: a null object is E_INVALIDARG and keeps the message held; "
     "another object replaces it, held only when it is a message",
     [](INPropertyContact* bag)
     {
         // The note stays held through the whole rule and only the object changes, so the count of
         // the plain note tells which rules the build follows: 1, then 0 with a message, still 0
         // after the refused null, and 1 again after an object of another kind.
         Bstr note(u"plain");
         EXPECT_EQ(bag->put_Note(note.Get()), S_OK);
         EXPECT_EQ(CountOf(bag, tags::kComment), 1u) << "without a message: the Windows book";
         EXPECT_EQ(bag->InternalSetPropInterface(MessageObject().Get()), S_OK);
         EXPECT_EQ(CountOf(bag, tags::kComment), 0u) << "with one: Outlook, which takes NoteRTF";
         EXPECT_EQ(bag->InternalSetPropInterface(nullptr), E_INVALIDARG);
         EXPECT_EQ(CountOf(bag, tags::kComment), 0u);
         // An object that is no message: the held one goes, the Windows rules apply.
         EXPECT_EQ(bag->InternalSetPropInterface(NewBag().Get()), S_OK);
         EXPECT_EQ(CountOf(bag, tags::kComment), 1u);
     }},
    {"InternalGetPropsValue: E_INVALIDARG for a null output; nothing held and no room asked "
     "gives count 0 and address 0",
     [](INPropertyContact* bag)
     {
         // Both outputs start at 7, so the zeros below must have been written by the call.
         ULONG count = 7;
         LONGLONG address = 7;
         EXPECT_EQ(bag->InternalGetPropsValue(0, nullptr, &address), E_INVALIDARG);
         EXPECT_EQ(bag->InternalGetPropsValue(0, &count, nullptr), E_INVALIDARG);
         EXPECT_EQ(bag->InternalGetPropsValue(0, &count, &address), S_OK);
         EXPECT_EQ(count, 0u);
         EXPECT_EQ(address, 0);
     }},
    {"InternalGetPropsValue: the room asked for comes zeroed after the built values",
     [](INPropertyContact* bag)
     {
         // Two rounds on one bag, first with nothing held and then with a nickname. The cast gives
         // both list entries the type const char16_t*, without which the list has no common type.
         for (const char16_t* nickname : {static_cast<const char16_t*>(nullptr), u"Nick"})
         {
             if (nickname)
             {
                 Bstr text(nickname);
                 EXPECT_EQ(bag->put_NickName(text.Get()), S_OK);
             }
             ULONG count = 0;
             LONGLONG address = 0;
             EXPECT_EQ(bag->InternalGetPropsValue(3, &count, &address), S_OK);
             // With room for 3 more, the counts are 0 + 3 = 3 in the first round and 1 + 3 = 4 in
             // the second.
             const ULONG built = nickname ? 1 : 0;
             // An assertion, not an expectation: with another count the loop below would read past
             // the array. It leaves this row's lambda, and the next row still runs.
             ASSERT_EQ(count, built + 3);
             const auto* values =
                 reinterpret_cast<const SPropValue*>(static_cast<std::uintptr_t>(address));
             if (nickname)
             {
                 EXPECT_EQ(values[0].ulPropTag, tags::kNickname);
             }
             // The built values come first, so the zeroed room starts at index built: 0 to 2 in
             // the first round, 1 to 3 in the second.
             for (ULONG i = built; i < count; ++i)
             {
                 EXPECT_EQ(values[i].ulPropTag, 0u);
                 EXPECT_EQ(values[i].Value.lpszW, nullptr);
             }
             // The count given back covers the room as well as the built values, just as
             // InternalGetPropsValue reported it.
             EXPECT_EQ(bag->InternalFreePropsValue(count, static_cast<ULONGLONG>(address)), S_OK);
         }
     }},
    {"InternalGetPropsValue twice: the second build replaces the first",
     [](INPropertyContact* bag)
     {
         Bstr first(u"first");
         EXPECT_EQ(bag->put_NickName(first.Get()), S_OK);
         EXPECT_EQ(Texts(bag, tags::kNickname), std::vector<std::u16string>{u"first"});
         Bstr second(u"second");
         // The nickname changes between two builds. The second list holds second alone, so a build
         // starts afresh and does not add to the values of the one before.
         EXPECT_EQ(bag->put_NickName(second.Get()), S_OK);
         EXPECT_EQ(Texts(bag, tags::kNickname), std::vector<std::u16string>{u"second"});
     }},
    {"InternalFreePropsValue: a zero address is S_OK",
     [](INPropertyContact* bag) { EXPECT_EQ(bag->InternalFreePropsValue(0, 0), S_OK); }},
    {"Picture for the Windows book: a path is handed on unchanged",
     [](INPropertyContact* bag)
     {
         // No file is made at this path, so what is compared is the text of the path and not a
         // picture.
         Bstr path(u"/home/u/Pictures/kim.jpg");
         EXPECT_EQ(bag->put_Picture(path.Get()), S_OK);
         EXPECT_EQ(Texts(bag, tags::kPicturePath),
                   std::vector<std::u16string>{u"/home/u/Pictures/kim.jpg"});
     }},
};

// The root comes before the first bag and outlives them all. A new bag for each row keeps the rows
// independent, so one may be added or moved without a look at the others.
TEST(PropertyBag, KeepsEachRuleOfItsInterface)
{
    corvana::testing::ScopedRoot root;
    for (const Rule& rule : kRules)
    {
        SCOPED_TRACE(rule.what);
        ComPtr<INPropertyContact> bag = NewBag();
        // Without a bag there is nothing to check, and this ends the whole test. A failed
        // expectation inside a row leaves the remaining rows to run.
        ASSERT_TRUE(bag);
        rule.check(bag.Get());
    }
}
} // namespace
