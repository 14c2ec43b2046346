// The instant-messaging, website and note rows of a contact: each kind's
// two record forms with their members by index, the getters' refusals, the
// whitespace rule, and the list wrappers with their collections.

#include "lib/bindings/Cirrobind.h"
#include "lib/bindings/records/tests/group_test_support.h"
#include "lib/bindings/records/tests/record_filler.h"
#include "platform/base/text.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using namespace ws;
using Cirrobind::testing::ClassNameOf;
using Cirrobind::testing::Create;
using Cirrobind::testing::MessageOf;
using Cirrobind::testing::Xml;

// Selects the variant setter and getter a member is tested with; ValueFor, StoredText and the
// read-back switch each need a branch for every kind.
enum class Kind
{
    Int,  // xs:int
    Long, // xs:long
    Text, // xs:string
};

// The element name is kept without its ws: prefix, which the tests add when they build the
// expected text.
struct Member
{
    const char* element;
    Kind kind;
};

// The plain form and the A form differ in record id and class name but share the element name and
// the member table, so one entry drives the checks of both.
struct RowKind
{
    int plainId;
    const char16_t* plainClass;
    int aId;
    const char16_t* aClass;
    const char16_t* element;
    std::vector<Member> members; // by index, from 1
};

// Built on the first call and kept until the program ends, so the returned reference stays good.
const std::vector<RowKind>& RowKinds()
{
    // Position in a member list is the property index less one: in PSIm, sData is fourth and so is
    // reached with index 4. Reordering a list changes which property each check addresses.
    static const std::vector<RowKind> kinds = {
        {174,
         u"CPSIm",
         175,
         u"CPSImA",
         u"PSIm",
         {{"iProtocol", Kind::Int},
          {"iType", Kind::Int},
          {"sCustomProtocol", Kind::Text},
          {"sData", Kind::Text},
          {"sLabel", Kind::Text},
          {"_ID", Kind::Long},
          {"iDataVersion", Kind::Int},
          {"iIsPrimary", Kind::Int},
          {"iIsSuperPrimary", Kind::Int},
          {"lRawContactId", Kind::Long}}},
        {220,
         u"CPSWebsite",
         221,
         u"CPSWebsiteA",
         u"PSWebsite",
         {{"iType", Kind::Int},
          {"sLabel", Kind::Text},
          {"sUrl", Kind::Text},
          {"_ID", Kind::Long},
          {"iDataVersion", Kind::Int},
          {"iIsPrimary", Kind::Int},
          {"iIsSuperPrimary", Kind::Int},
          {"lRawContactId", Kind::Long}}},
        {179,
         u"CPSNote",
         180,
         u"CPSNoteA",
         u"PSNote",
         {{"sNote", Kind::Text},
          {"_ID", Kind::Long},
          {"iDataVersion", Kind::Int},
          {"iIsPrimary", Kind::Int},
          {"iIsSuperPrimary", Kind::Int},
          {"lRawContactId", Kind::Long}}},
    };
    return kinds;
}

// A value of the member's type for index i, and its text once stored: a
// text's carriage returns are dropped, spaces, tabs and line feeds kept.
LtXmlLib9::LtVariant ValueFor(const Member& member, int i)
{
    LtXmlLib9::LtVariant value;
    switch (member.kind)
    {
    case Kind::Int:
        // The index is part of the value, so two members swapped by mistake show up: index 3 gives
        // -1003 and index 4 gives -1004. The sign is covered as well.
        value.SetI4(-1000 - i);
        break;
    case Kind::Long:
        // Lies beyond 32 bits: index 6 gives 25769803783. Cut to 32 bits, every index would give
        // 7, so a narrowed member cannot pass.
        value.SetI8(0x100000000LL * i + 7);
        break;
    case Kind::Text:
        // Starts with a space and holds a carriage return, a line feed and a tab, so trimming or
        // collapsing of blanks would be noticed.
        value.SetString(u" text\r\n\t" + platform::base::Utf8ToUtf16(std::to_string(i)));
        break;
    }
    return value;
}

// The counterpart of ValueFor, with the same formulas spelled as text; a change to one has to be
// made in the other.
std::string StoredText(const Member& member, int i)
{
    switch (member.kind)
    {
    case Kind::Int:
        return std::to_string(-1000 - i);
    case Kind::Long:
        return std::to_string(0x100000000LL * i + 7);
    case Kind::Text:
        // The same text as in ValueFor without the carriage return: for index 3, a space, the word
        // text, a line feed, a tab and 3.
        return " text\n\t" + std::to_string(i);
    }
    // Reached only by a value outside the three kinds; the language does not treat an enum switch
    // as complete, so the function needs a return here.
    return {};
}

TEST(ContactRows, EachFormHasItsMembersByIndexAndWritesThemInThatOrder)
{
    for (const RowKind& kind : RowKinds())
    {
        // Runs the whole body once for the plain form and once for the A form, with the same
        // member table.
        for (const auto& [id, name] :
             {std::pair{kind.plainId, kind.plainClass}, std::pair{kind.aId, kind.aClass}})
        {
            // Adds the class name to each failure below, which would otherwise not tell which pass
            // of the two loops it came from.
            SCOPED_TRACE(platform::base::Utf16ToUtf8(name));
            auto pRecord = Create(id);
            // An ASSERT, because the lines that follow dereference the record.
            ASSERT_TRUE(pRecord);
            EXPECT_EQ(ClassNameOf(pRecord.get()), name);
            EXPECT_EQ(pRecord->GetElementName(), kind.element);
            const std::string element = platform::base::Utf16ToUtf8(kind.element);
            EXPECT_EQ(Xml(*pRecord).find("<ws:" + element + ">"), std::string::npos)
                << "a fresh record writes no member";
            const int count = static_cast<int>(kind.members.size());
            // Set last member first: they are written in index order all the same.
            for (int i = count; i >= 1; --i)
            {
                // Table entry i - 1 belongs to property index i, and false asks Access to store
                // the value.
                LtXmlLib9::LtVariant value = ValueFor(kind.members[i - 1], i);
                LtXmlLib9Data::CClassMetaData::Access(*pRecord, i, false, value);
            }
            std::string members;
            for (int i = 1; i <= count; ++i)
            {
                // The expected members are joined in rising index order without a gap, so one
                // search proves both the order and that nothing is written between them.
                const std::string tag = kind.members[i - 1].element;
                members +=
                    "<ws:" + tag + ">" + StoredText(kind.members[i - 1], i) + "</ws:" + tag + ">";
            }
            EXPECT_NE(Xml(*pRecord).find(members), std::string::npos) << Xml(*pRecord);
            for (int i = 1; i <= count; ++i)
            {
                LtXmlLib9::LtVariant read;
                LtXmlLib9Data::CClassMetaData::Access(*pRecord, i, true, read);
                // An invalid variant has no typed value to read, so the test stops here instead of
                // calling a getter on it.
                ASSERT_TRUE(read.IsValid()) << i;
                switch (kind.members[i - 1].kind)
                {
                case Kind::Int:
                    // Numbers are compared as text so that StoredText can serve both the written
                    // document and the value read back.
                    EXPECT_EQ(std::to_string(read.GetI4()), StoredText(kind.members[i - 1], i));
                    break;
                case Kind::Long:
                    EXPECT_EQ(std::to_string(read.GetI8()), StoredText(kind.members[i - 1], i));
                    break;
                case Kind::Text:
                    EXPECT_EQ(platform::base::Utf16ToUtf8(read.GetString()),
                              StoredText(kind.members[i - 1], i));
                    break;
                }
            }
            // An invalid value unsets the member.
            LtXmlLib9::LtVariant unset;
            // A default-constructed variant is the invalid value; storing it clears the member
            // instead of raising an error.
            LtXmlLib9Data::CClassMetaData::Access(*pRecord, 1, false, unset);
            const std::string first = kind.members[0].element;
            EXPECT_EQ(Xml(*pRecord).find("<ws:" + first + ">"), std::string::npos);
            // Reading an unset member by index gives back an invalid variant without an exception,
            // whereas the named getters refuse in that state.
            LtXmlLib9Data::CClassMetaData::Access(*pRecord, 1, true, unset);
            EXPECT_FALSE(unset.IsValid());
            // Indexes start at 1, so both neighbours of the range are tried: 0 and 7 for PSNote
            // with its six members.
            for (const int outside : {0, count + 1})
            {
                for (const bool read : {true, false})
                {
                    // The value is a proper one for the first member, so the index alone can be
                    // the reason for the refusal.
                    LtXmlLib9::LtVariant value = ValueFor(kind.members[0], 1);
                    EXPECT_EQ(MessageOf(
                                  [&] {
                                      LtXmlLib9Data::CClassMetaData::Access(*pRecord, outside, read,
                                                                            value);
                                  }),
                              u"Unknown Property Index")
                        << outside;
                }
            }
        }
    }
}

// Pairs one getter call with the exact message it must raise on a record whose member is unset.
template <class R>
struct Refusal
{
    // A callable returning nothing, because the getters return different types and only their
    // exception matters.
    std::function<void(R&)> get;
    const char16_t* text;
};

template <class R>
void ExpectRefusals(const std::vector<Refusal<R>>& refusals)
{
    // One fresh record serves all cases, which works because a refused getter sets nothing.
    auto pRecord = R::CreateInstance();
    for (const Refusal<R>& refusal : refusals)
    {
        EXPECT_EQ(MessageOf([&] { refusal.get(*pRecord); }), refusal.text);
    }
}

TEST(ContactRows, AnUnsetMemberIsRefusedByName)
{
    // The message names the getter and the setter to call first. Both are formed from the element
    // name with its first letter raised; _ID has none to raise and gives Get_ID and Set_ID.
    ExpectRefusals<CPSImA>({
        {[](CPSImA& r) { r.GetIProtocol(); },
         u"The Property GetIProtocol is not valid. SetIProtocol must be called first"},
        {[](CPSImA& r) { r.GetIType(); },
         u"The Property GetIType is not valid. SetIType must be called first"},
        {[](CPSImA& r) { r.GetSCustomProtocol(); },
         u"The Property GetSCustomProtocol is not valid. SetSCustomProtocol must be called first"},
        {[](CPSImA& r) { r.GetSData(); },
         u"The Property GetSData is not valid. SetSData must be called first"},
        {[](CPSImA& r) { r.GetSLabel(); },
         u"The Property GetSLabel is not valid. SetSLabel must be called first"},
        {[](CPSImA& r) { r.Get_ID(); },
         u"The Property Get_ID is not valid. Set_ID must be called first"},
        {[](CPSImA& r) { r.GetIDataVersion(); },
         u"The Property GetIDataVersion is not valid. SetIDataVersion must be called first"},
        {[](CPSImA& r) { r.GetIIsPrimary(); },
         u"The Property GetIIsPrimary is not valid. SetIIsPrimary must be called first"},
        {[](CPSImA& r) { r.GetIIsSuperPrimary(); },
         u"The Property GetIIsSuperPrimary is not valid. SetIIsSuperPrimary must be called first"},
        {[](CPSImA& r) { r.GetLRawContactId(); },
         u"The Property GetLRawContactId is not valid. SetLRawContactId must be called first"},
    });
    ExpectRefusals<CPSWebsiteA>({
        {[](CPSWebsiteA& r) { r.GetIType(); },
         u"The Property GetIType is not valid. SetIType must be called first"},
        {[](CPSWebsiteA& r) { r.GetSLabel(); },
         u"The Property GetSLabel is not valid. SetSLabel must be called first"},
        {[](CPSWebsiteA& r) { r.GetSUrl(); },
         u"The Property GetSUrl is not valid. SetSUrl must be called first"},
        {[](CPSWebsiteA& r) { r.Get_ID(); },
         u"The Property Get_ID is not valid. Set_ID must be called first"},
        {[](CPSWebsiteA& r) { r.GetLRawContactId(); },
         u"The Property GetLRawContactId is not valid. SetLRawContactId must be called first"},
    });
    ExpectRefusals<CPSNoteA>({
        {[](CPSNoteA& r) { r.GetSNote(); },
         u"The Property GetSNote is not valid. SetSNote must be called first"},
        {[](CPSNoteA& r) { r.GetIIsPrimary(); },
         u"The Property GetIIsPrimary is not valid. SetIIsPrimary must be called first"},
    });

    // The protocol's number and its text are two members.
    auto pIm = CPSImA::CreateInstance(u"PSIm");
    // Setting the protocol text must not make the number valid, so code that reads iProtocol has
    // to check it separately.
    pIm->SetSCustomProtocol(u"chat");
    EXPECT_EQ(MessageOf([&] { pIm->GetIProtocol(); }),
              u"The Property GetIProtocol is not valid. SetIProtocol must be called first");
}

TEST(ContactRows, ValidityMarksAndTextsFollowTheirRules)
{
    auto pIm = CPSImA::CreateInstance(u"PSIm");
    // Marking a member valid without giving it a value makes it present and empty: the getter
    // returns an empty text and the element is written without content.
    pIm->SetValidSCustomProtocol(true);
    EXPECT_EQ(pIm->GetSCustomProtocol(), u"");
    EXPECT_NE(Xml(*pIm).find("<ws:sCustomProtocol/>"), std::string::npos) << Xml(*pIm);
    pIm->SetSCustomProtocol(u"chat");
    // Clearing the mark does more than hide the value. The text is dropped too, so marking the
    // member valid again does not bring chat back.
    pIm->SetValidSCustomProtocol(false);
    EXPECT_FALSE(pIm->IsValidSCustomProtocol());
    EXPECT_EQ(Xml(*pIm).find("sCustomProtocol"), std::string::npos);
    pIm->SetValidSCustomProtocol(true);
    EXPECT_EQ(pIm->GetSCustomProtocol(), u"") << "unset, the text was emptied";

    auto pNote = CPSNoteA::CreateInstance(u"PSNote");
    // Only the two carriage returns go; the double space and the tab that start the later lines
    // stay, both in the getter and in the written document.
    pNote->SetSNote(u"first\r\n  second\r\n\tthird");
    EXPECT_EQ(pNote->GetSNote(), u"first\n  second\n\tthird");
    EXPECT_NE(Xml(*pNote).find("<ws:sNote>first\n  second\n\tthird</ws:sNote>"), std::string::npos);
}

// Each kind's wrapper, its collection and the contact's slot that holds it.
template <class Item, class W, class C>
void ExpectWrapper(CSmartPtr<C> (W::*list)(), const char16_t* wrapperName,
                   const char16_t* itemClass, const char16_t* itemElement,
                   void (CPSRawContact::*set)(W*), const char* slot)
{
    SCOPED_TRACE(platform::base::Utf16ToUtf8(wrapperName));
    auto pWrapper = W::CreateInstance(wrapperName);
    EXPECT_EQ(pWrapper->GetElementName(), wrapperName);
    EXPECT_FALSE(pWrapper->GetIsNil());
    // The collection getter arrives as a pointer to member. The parentheses are needed because a
    // call binds tighter than .* does.
    auto pList = ((*pWrapper).*list)();
    // The collection is there from creation, empty and not null, so callers can add to it straight
    // away.
    ASSERT_TRUE(pList);
    EXPECT_EQ(pList->GetCount(), 0);
    // The item is made by the collection, which decides both its class, the A form, and its
    // element name.
    auto pMade = pList->Add();
    EXPECT_EQ(ClassNameOf(pMade.get()), itemClass);
    EXPECT_EQ(pMade->GetElementName(), itemElement);
    // A ready-made item goes in under a foreign name to show that the collection imposes its own
    // element name on it.
    auto pOther = Item::CreateInstance(u"other");
    pList->Add(pOther.get());
    EXPECT_EQ(pOther->GetElementName(), itemElement) << "renamed by the collection";
    EXPECT_EQ(pList->GetCount(), 2);

    auto pContact = CPSRawContact::CreateInstance(u"PSRawContact");
    ((*pContact).*set)(pWrapper.get());
    const std::string xml = Xml(*pContact);
    const std::string item = platform::base::Utf16ToUtf8(itemElement);
    // Expects the slot's name in place of the wrapper's _Nillable name, and exactly two empty
    // items between the tags, since nothing was set on either.
    EXPECT_NE(xml.find("<ws:" + std::string(slot) + "><ws:" + item + "/><ws:" + item +
                       "/></ws:" + slot + ">"),
              std::string::npos)
        << xml;
}

TEST(ContactRows, EachListWrapperHoldsItsKindsRowsAndIsWrittenUnderItsSlot)
{
    // Only the item class is spelled out; the wrapper and collection classes are deduced from the
    // getter, so getter and slot setter must belong to the same wrapper.
    ExpectWrapper<CPSImA>(&CIms_Nillable::GetPSIm, u"ims_Nillable", u"CPSImA", u"PSIm",
                          &CPSRawContact::SetIms, "ims");
    ExpectWrapper<CPSWebsiteA>(&CWebsites_Nillable::GetPSWebsite, u"websites_Nillable",
                               u"CPSWebsiteA", u"PSWebsite", &CPSRawContact::SetWebsites,
                               "websites");
    ExpectWrapper<CPSNoteA>(&CNotes_Nillable::GetPSNote, u"notes_Nillable", u"CPSNoteA", u"PSNote",
                            &CPSRawContact::SetNotes, "notes");
}

TEST(ContactRows, AWrappersCopySharesItsCollectionAndACloneDoesNot)
{
    auto pNotes = CNotes_Nillable::CreateInstance(u"notes_Nillable");
    pNotes->GetPSNote()->Add()->SetSNote(u"one");
    // Marking the wrapper nil leaves its list alone: the counts below still include the note added
    // before.
    pNotes->SetIsNil(true);
    // Copy construction and assignment are separate paths, so both are tried, and both must carry
    // the nil mark along with the collection.
    CSmartPtr<CNotes_Nillable> pCopy(new CNotes_Nillable(*pNotes));
    auto pAssigned = CNotes_Nillable::CreateInstance(u"notes_Nillable");
    *pAssigned = *pNotes;
    auto pClone = pNotes->Clone();
    for (CNotes_Nillable* pHolder : {pCopy.get(), pAssigned.get(), pClone.get()})
    {
        EXPECT_TRUE(pHolder->GetIsNil());
    }
    // Added after the clone was made. The shared collection goes from one note to two for the
    // source and both copies, while the clone stays at one.
    pNotes->GetPSNote()->Add()->SetSNote(u"two");
    EXPECT_EQ(pCopy->GetPSNote()->GetCount(), 2) << "the copy holds the source's collection";
    EXPECT_EQ(pAssigned->GetPSNote()->GetCount(), 2);
    EXPECT_EQ(pAssigned->GetPSNote().get(), pNotes->GetPSNote().get());
    EXPECT_EQ(pClone->GetPSNote()->GetCount(), 1);
    pCopy->GetPSNote()->Add();
    // Sharing works in both directions: the note added through the copy brings the source to
    // three.
    EXPECT_EQ(pNotes->GetPSNote()->GetCount(), 3);
    // The clone's first note is a separate object with the same text, so editing it leaves the
    // source's note unchanged.
    EXPECT_NE(pClone->GetPSNote()->Item(0).get(), pNotes->GetPSNote()->Item(0).get());
    EXPECT_EQ(pClone->GetPSNote()->Item(0)->GetSNote(), u"one");
}
} // namespace
