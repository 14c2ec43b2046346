// The contact records: the raw contact with its fourteen slots, the
// metadata, the nillable wrappers and every data kind.

#include "lib/bindings/Cirrobind.h"
#include "lib/bindings/records/tests/group_test_support.h"
#include "lib/bindings/records/tests/record_filler.h"
#include "platform/base/text.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using namespace ws;
using Cirrobind::testing::CRefusalCase;
using Cirrobind::testing::ExpectEveryReferenceElementHasARecord;
using Cirrobind::testing::ExpectMatchesReference;
using Cirrobind::testing::Load;
using Cirrobind::testing::MessageOf;
using Cirrobind::testing::Root;
using Cirrobind::testing::Xml;

// Every contact record and wrapper, and the raw-contact lists that hold them.
const std::vector<int> kContactsRecords = {81,  86,  108, 112, 122, 139, 140, 141, 151, 152, 168,
                                           169, 170, 171, 172, 173, 174, 175, 177, 178, 179, 180,
                                           181, 182, 183, 184, 185, 186, 189, 190, 191, 192, 193,
                                           194, 195, 196, 197, 198, 220, 221, 226, 239, 240, 255};

// The parameter is a record id from kContactsRecords, so a record that strays from the schema
// fails as a test of its own.
class ContactsReference : public testing::TestWithParam<int>
{
};

TEST_P(ContactsReference, RecordMatchesTheReferenceSchema)
{
    ExpectMatchesReference("contacts", GetParam());
}

// The ids are read from kContactsRecords when the tests are registered; an id added to that list
// gets a test without further change here.
INSTANTIATE_TEST_SUITE_P(ContactRecords, ContactsReference, testing::ValuesIn(kContactsRecords));

TEST(ContactsReferenceElements, EveryElementOfTheReferenceSchemaHasARecord)
{
    // Takes the whole id list in one call, where the parameterised test above takes one id at a
    // time; both depend on the same list being kept complete.
    ExpectEveryReferenceElementHasARecord("contacts", kContactsRecords);
}

// A contact as the contacts sync builds it for the phone.
CSmartPtr<CPSRawContact> SyncContact()
{
    // Slots are filled as metadata, emails, ims, structuredName, and the metadata fields out of
    // table order too, so the writing test can tell the record's own order from the order of the
    // calls.
    auto pContact = CPSRawContact::CreateInstance(u"PSRawContact");
    auto pMeta = CMetadata_Nillable::CreateInstance(u"metadata_Nillable");
    pMeta->SetSSync2(u"s2");
    pMeta->SetSAccountType(u"type");
    // Zero is a value like others here: once set, it is written as an element and not treated as
    // unset.
    pMeta->SetIDeleted(0);
    pMeta->SetSAccountName(u"name");
    pMeta->SetSSync1(u"s1");
    pContact->SetMetadata(pMeta);
    auto pEmails = CEmails_Nillable::CreateInstance(u"emails_Nillable");
    for (const char16_t* address : {u"a@example.invalid", u"b@example.invalid"})
    {
        auto pEmail = CPSEmailA::CreateInstance(u"PSEmail");
        pEmail->SetSEmailAddr(address);
        pEmail->SetIEmailType(0);
        // The wrapper's getter hands out its live collection, so adding through the returned
        // pointer changes pEmails itself.
        pEmails->GetPSEmail()->Add(pEmail);
    }
    pContact->SetEmails(pEmails);
    auto pIms = CIms_Nillable::CreateInstance(u"ims_Nillable");
    // Add without an argument makes the item, puts it in the list and returns it, so the text is
    // set on the stored item.
    pIms->GetPSIm()->Add()->SetSData(u"me");
    pContact->SetIms(pIms);
    auto pName = CStructuredName_Nillable::CreateInstance(u"structuredName_Nillable");
    // The carriage return is there to be lost: the stored and written name is Ann, a line feed,
    // Marie.
    pName->SetSGivenName(u"Ann\r\nMarie");
    pContact->SetStructuredName(pName);
    return pContact;
}

TEST(ContactsDocuments, SyncContactIsWrittenInSlotAndTableOrder)
{
    const std::string xml = Xml(*SyncContact());
    // One unbroken string checks order and completeness together: sSync2 was set first yet comes
    // last, and a stray element between two fields would make the search fail.
    EXPECT_NE(
        xml.find("<ws:metadata><ws:iDeleted>0</ws:iDeleted><ws:sAccountName>name</ws:sAccountName>"
                 "<ws:sAccountType>type</ws:sAccountType><ws:sSync1>s1</ws:sSync1><ws:sSync2>s2</"
                 "ws:sSync2>"
                 "</ws:metadata>"),
        std::string::npos)
        << xml;
    // A missing tag gives npos, the largest size_t. Missing emails fail this line; missing ims
    // pass it but fail the next, and missing metadata has already failed above.
    EXPECT_LT(xml.find("<ws:emails>"), xml.find("<ws:ims>"));
    EXPECT_LT(xml.find("<ws:ims>"), xml.find("<ws:metadata>"));
    EXPECT_NE(
        xml.find("<ws:PSEmail><ws:iEmailType>0</ws:iEmailType><ws:sEmailAddr>a@example.invalid"),
        std::string::npos);
    EXPECT_NE(xml.find("<ws:sGivenName>Ann\nMarie</ws:sGivenName>"), std::string::npos);
}

TEST(ContactsDocuments, PhoneContactReadsIntoItsSlots)
{
    // Covers the reading side in one document: blanks around a number, a list with an empty item,
    // base64 broken by a line feed, a nil slot and slots left out altogether.
    auto pContact = Load<CPSRawContactA>(
        Root(u"PSRawContact",
             u"<ws:metadata><ws:sSync2>x</ws:sSync2><ws:lID> 77 "
             u"</ws:lID><ws:iVersion>3</ws:iVersion></ws:metadata>"
             u"<ws:groupMemberships><ws:PSGroupMembership><ws:lGroupRowID>1</ws:lGroupRowID></"
             u"ws:PSGroupMembership>"
             u"<ws:PSGroupMembership><ws:lGroupRowID>2</ws:lGroupRowID></ws:PSGroupMembership>"
             u"<ws:PSGroupMembership/></ws:groupMemberships>"
             u"<ws:events><ws:PSEvent><ws:sStartDate>1262304000000</ws:sStartDate><ws:iType>3</"
             u"ws:iType></ws:PSEvent>"
             u"</ws:events><ws:photo><ws:bytePhoto> AAEC\n/w== </ws:bytePhoto></ws:photo>"
             u"<ws:nickname xsi:nil=\"true\"/>"));
    auto pMeta = pContact->GetMetadata();
    EXPECT_EQ(pMeta->GetLID(), 77);
    // Read from a document, the wrapper carries the slot's element name, not the _Nillable name
    // that CreateInstance is given elsewhere in these tests.
    EXPECT_EQ(pMeta->GetElementName(), u"metadata");
    // An element absent from the document leaves its field unset, which is why callers test
    // IsValid before using the getter.
    EXPECT_FALSE(pMeta->IsValidSSync1());
    auto pGroups = pContact->GetGroupMemberships()->GetPSGroupMembership();
    // The empty PSGroupMembership counts as an item too, giving three. This must be an ASSERT
    // because the lines below index up to item 2.
    ASSERT_EQ(pGroups->GetCount(), 3);
    EXPECT_EQ(pGroups->Item(1)->GetLGroupRowID(), 2);
    // Item 2 came from the empty element: the item exists, but its row id was never set, so the
    // getter refuses instead of returning zero.
    EXPECT_EQ(MessageOf([&] { pGroups->Item(2)->GetLGroupRowID(); }),
              u"The Property GetLGroupRowID is not valid. SetLGroupRowID must be called first");
    // The start date is a text member, so the digits come back as a string and are not turned into
    // a number or a date.
    EXPECT_EQ(pContact->GetEvents()->GetPSEvent()->Item(0)->GetSStartDate(), u"1262304000000");
    const auto photo = pContact->GetPhoto()->GetBytePhoto();
    // The blanks around the base64 and the line feed inside it are skipped; what is left gives
    // four bytes, 0, 1, 2 and 0xFF.
    EXPECT_EQ(photo, LtXmlLib9::CBinaryData(std::vector<std::uint8_t>{0, 1, 2, 0xFF}));
    // A nil element and a missing one differ: nickname yields a wrapper marked nil, while emails,
    // which the document lacks, yields a null pointer. Callers have to check the pointer before
    // asking GetIsNil.
    EXPECT_TRUE(pContact->GetNickname()->GetIsNil());
    EXPECT_FALSE(pContact->GetEmails());
}

// One spelling of the attribute value and the flag it must give; spellings that must be refused
// are in the ContactsRefusals cases.
struct CNilCase
{
    const char16_t* lpctValue;
    bool bNil;
};

// GoogleTest finds this by argument type and uses it in failure output. The quotes make the blanks
// in a value such as \" 1 \" visible.
void PrintTo(const CNilCase& c, std::ostream* os)
{
    *os << '"' << platform::base::Utf16ToUtf8(c.lpctValue) << '"';
}

class ContactsNilValues : public testing::TestWithParam<CNilCase>
{
};

// xsi:nil is an xs:boolean: the four lexical forms, blanks around them collapsed.
TEST_P(ContactsNilValues, EveryBooleanFormIsRead)
{
    // The text is placed in the attribute as it stands, so a value added to the cases must not
    // hold a quote or another character that XML would need escaped.
    auto pContact = Load<CPSRawContactA>(Root(
        u"PSRawContact", u"<ws:notes xsi:nil=\"" + std::u16string(GetParam().lpctValue) + u"\"/>"));
    ASSERT_TRUE(pContact);
    // For false and 0 the wrapper still exists, only not marked nil: the element was present, so
    // the slot is filled.
    EXPECT_EQ(pContact->GetNotes()->GetIsNil(), GetParam().bNil);
}

INSTANTIATE_TEST_SUITE_P(Forms, ContactsNilValues,
                         testing::Values(CNilCase{u"true", true}, CNilCase{u"1", true},
                                         CNilCase{u" 1 ", true}, CNilCase{u"false", false},
                                         CNilCase{u"0", false}));

TEST(ContactsDocuments, NilWrapperIsWrittenEmptyWhateverItHolds)
{
    auto pContact = CPSRawContact::CreateInstance(u"PSRawContact");
    auto pPhones = CPhones_Nillable::CreateInstance(u"phones_Nillable");
    // The phone is added before the nil mark on purpose: the expected text below is a closed empty
    // element, so the number must not reach the output.
    pPhones->GetPSPhone()->Add()->SetSNumber(u"123");
    pPhones->SetIsNil(true);
    pContact->SetPhones(pPhones);
    const std::string xml = Xml(*pContact);
    // The schema-instance prefix is declared on the nil element itself, so the expected text holds
    // the declaration as well as the attribute.
    EXPECT_NE(
        xml.find(
            "<ws:phones xmlns:xs=\"http://www.w3.org/2001/XMLSchema-instance\" xs:nil=\"true\"/>"),
        std::string::npos)
        << xml;
    // An empty wrapper that is not nil still writes its element, but without the nil attribute, so
    // a reader can tell an empty list from a nil one.
    auto pEmpty = CGroupMemberships_Nillable::CreateInstance(u"groupMemberships_Nillable");
    pContact->SetGroupMemberships(pEmpty);
    EXPECT_NE(Xml(*pContact).find("<ws:groupMemberships/>"), std::string::npos);
    // Pins the length of what precedes the root: the start tag begins at offset 39, so a change to
    // the prologue the writer puts out shows up here.
    EXPECT_EQ(Xml(*CPSRawContact::CreateInstance(u"PSRawContact")).find("<ws:PSRawContact"), 39u);
}

TEST(ContactsSlots, OneWrapperInTwoContactsIsWrittenByBoth)
{
    // The two contacts are of different classes, CPSRawContact and CPSRawContactA, and both accept
    // the same wrapper class in their notes slot.
    auto pNotes = CNotes_Nillable::CreateInstance(u"notes_Nillable");
    pNotes->GetPSNote()->Add()->SetSNote(u"hello");
    auto pFirst = CPSRawContact::CreateInstance(u"PSRawContact");
    auto pSecond = CPSRawContactA::CreateInstance(u"PSRawContact");
    pFirst->SetNotes(pNotes);
    pSecond->SetNotes(pNotes);
    pSecond->SetNotes(pNotes);
    // The three references are the local pointer and one for each contact. Setting the same
    // wrapper again must neither add a fourth nor release the one already held.
    EXPECT_EQ(pNotes->GetRefCount(), 3) << "set twice into one slot, it is held once there";
    EXPECT_NE(Xml(*pFirst).find("<ws:notes><ws:PSNote><ws:sNote>hello"), std::string::npos);
    EXPECT_NE(Xml(*pSecond).find("<ws:notes><ws:PSNote><ws:sNote>hello"), std::string::npos);
    // Setting null is how a slot is cleared; the getter then returns a null pointer.
    pFirst->SetNotes(nullptr);
    EXPECT_FALSE(pFirst->GetNotes());
}

TEST(ContactsSlots, WritingAnotherWrapperClassEmptiesTheSlot)
{
    auto pContact = SyncContact();
    LtXmlLib9::LtVariant v;
    v.SetXmlObject(CPhoto_Nillable::CreateInstance(u"photo").get());
    // Index 5 is the metadata slot and false means write. A photo wrapper does not fit there: the
    // call raises nothing, but the metadata held before is gone afterwards.
    LtXmlLib9Data::CClassMetaData::Access(*pContact, 5, false, v);
    EXPECT_FALSE(pContact->GetMetadata());
    // With fourteen slots, 15 is the first index past the end, and it is refused with an
    // exception, unlike the wrong class above.
    EXPECT_EQ(MessageOf([&] { LtXmlLib9Data::CClassMetaData::Access(*pContact, 15, true, v); }),
              u"Unknown Property Index");
}

TEST(ContactsCopies, CloneIsDeepAndCopySharesTheWrappers)
{
    auto pSource = SyncContact();
    auto pClone = pSource->Clone();
    EXPECT_NE(pClone->GetEmails().get(), pSource->GetEmails().get());
    // Comparing the items as well as the wrappers shows that the clone goes down through the list
    // and does not merely copy its pointers.
    EXPECT_NE(pClone->GetEmails()->GetPSEmail()->Item(0).get(),
              pSource->GetEmails()->GetPSEmail()->Item(0).get());
    // The wrapper was created as emails_Nillable; the slot's name took over, and the clone keeps
    // it.
    EXPECT_EQ(pClone->GetEmails()->GetElementName(), u"emails");
    pClone->GetStructuredName()->SetSGivenName(u"Other");
    EXPECT_EQ(pSource->GetStructuredName()->GetSGivenName(), u"Ann\nMarie");
    // Equal text from a fresh clone shows that the separate objects still carry the same content
    // in the same order.
    EXPECT_EQ(Xml(*pSource->Clone()), Xml(*pSource));

    auto pCopy = CPSRawContact::CreateInstance(u"PSRawContact");
    *pCopy = *pSource;
    // Assignment copies the slot pointers, so a change made through one contact's wrapper is seen
    // by both; Clone is the call for an independent contact.
    EXPECT_EQ(pCopy->GetEmails().get(), pSource->GetEmails().get());

    auto pWrapperCopy = CEmails_Nillable::CreateInstance(u"e");
    *pWrapperCopy = *pSource->GetEmails();
    pWrapperCopy->GetPSEmail()->Add();
    // Two addresses came from SyncContact and one from the Add on the copy, so the source's own
    // list now holds three.
    EXPECT_EQ(pSource->GetEmails()->GetPSEmail()->GetCount(), 3) << "a copy shares the list";
}

TEST(ContactsPhoto, LargePhotoTravelsByteForByteAndClonesShareIt)
{
    // The size is 3145729 bytes, one more than a multiple of three, so the base64 must end in a
    // padded group; a size divisible by three would leave that path out.
    std::vector<std::uint8_t> bytes(3 * 1024 * 1024 + 1);
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        // 31 is odd, so the low byte runs through all 256 values before repeating: index 8 gives
        // 248 and index 9 gives 279 - 256 = 23.
        bytes[i] = static_cast<std::uint8_t>(i * 31);
    }
    auto pPhoto = CPhoto_Nillable::CreateInstance(u"photo_Nillable");
    pPhoto->SetBytePhoto(LtXmlLib9::CBinaryData(bytes));
    auto pCopy = Load<CPhoto_Nillable>(pPhoto->ToXml());
    EXPECT_EQ(pCopy->GetBytePhoto(), pPhoto->GetBytePhoto());
    auto pClone = pPhoto->Clone();
    // Clone is deep for wrappers and items but not for photo bytes, which stay in one buffer so
    // that a large picture is not duplicated.
    EXPECT_TRUE(pClone->GetBytePhoto().SharesBufferWith(pPhoto->GetBytePhoto()));
    pClone->SetBytePhoto(LtXmlLib9::CBinaryData());
    // Replacing the clone's bytes must not touch the shared buffer: the source still reports its
    // full length.
    EXPECT_EQ(pPhoto->GetBytePhoto().GetLength(), bytes.size());
    // Empty data is still a set value, so the field stays valid and is written as an empty
    // element.
    EXPECT_TRUE(pClone->IsValidBytePhoto());
    EXPECT_NE(Xml(*pClone).find("<ws:bytePhoto/>"), std::string::npos);
}

TEST(ContactsLists, ItemsAreNamedByTheirList)
{
    auto pList = CRawContactsMetaData::CreateInstance(u"RawContactsMetaData");
    auto pItem = CPSRawContactMetaDataA::CreateInstance(u"PSRawContactMetaData");
    pItem->SetLID(5);
    pList->GetContactsMetaData()->Add(pItem);
    // The item was created as PSRawContactMetaData but is written as contactsMetaData, because the
    // list gives its items their element name.
    EXPECT_NE(Xml(*pList).find("<ws:contactsMetaData><ws:lID>5</ws:lID></ws:contactsMetaData>"),
              std::string::npos);
    auto pIds = Load<CRawContactIds>(
        Root(u"rawContactIds", u"<ws:long> 12 </ws:long><ws:long>-3</ws:long>"));
    // Items of a plain number list have blanks collapsed like number fields, and negative values
    // are accepted.
    EXPECT_EQ(pIds->GetLong()->Item(0), 12);
    EXPECT_EQ(pIds->GetLong()->Item(1), -3);
    // The two list classes differ in the case of the root's first letter, RawContacts against
    // rawContacts, so each has to be loaded with its own spelling.
    EXPECT_TRUE(Load<CRawContactsA>(Root(u"RawContacts", u"")));
    EXPECT_TRUE(Load<CRawContacts>(Root(u"rawContacts", u"")));
}

// Each case pairs a document with the message its refusal must carry; the case's name becomes part
// of the test name.
class ContactsRefusals : public testing::TestWithParam<CRefusalCase>
{
};

TEST_P(ContactsRefusals, BadContactDocumentsAreRefused)
{
    Cirrobind::testing::ExpectRefused(GetParam());
}

// Covers nil values outside the boolean forms, nil elements with content, nil where it is not
// allowed, and unknown, repeated or wrongly placed elements. GoogleTest needs the case names to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContactsRefusals,
    testing::Values(
        CRefusalCase{"NilValueInCapitals", Root(u"PSRawContact", u"<ws:notes xsi:nil=\"TRUE\"/>"),
                     u"Unexpected Value for Attribute [nil] found."},
        CRefusalCase{"NilValueNotBoolean", Root(u"PSRawContact", u"<ws:notes xsi:nil=\"yes\"/>"),
                     u"Unexpected Value for Attribute [nil] found."},
        CRefusalCase{"NilValueEmpty", Root(u"PSRawContact", u"<ws:notes xsi:nil=\"\"/>"),
                     u"Unexpected Value for Attribute [nil] found."},
        CRefusalCase{"NilWithAnItem",
                     Root(u"PSRawContact",
                          u"<ws:notes xsi:nil=\"true\"><ws:PSNote><ws:sNote>kept?</ws:sNote>"
                          u"</ws:PSNote></ws:notes>"),
                     u"The element [notes] is nil and may have no content."},
        CRefusalCase{"NilWithAField",
                     Root(u"PSRawContact",
                          u"<ws:nickname xsi:nil=\"1\"><ws:sName>lost</ws:sName></ws:nickname>"),
                     u"The element [nickname] is nil and may have no content."},
        CRefusalCase{"NilWithText",
                     Root(u"PSRawContact", u"<ws:nickname xsi:nil=\"1\"> lost </ws:nickname>"),
                     u"The element [nickname] is nil and may have no content."},
        CRefusalCase{"NilOnRecord", Root(u"PSRawContact", u"", u" xsi:nil=\"true\""),
                     u"Unexpected Attribute [nil] found."},
        CRefusalCase{"AttributeOnItem",
                     Root(u"PSRawContact", u"<ws:emails><ws:PSEmail kind=\"x\"/></ws:emails>"),
                     u"Unexpected Attribute [kind] found."},
        CRefusalCase{"ItemOfOtherList",
                     Root(u"PSRawContact", u"<ws:emails><ws:PSPhone/></ws:emails>"),
                     u"Unexpected Element [PSPhone]"},
        CRefusalCase{"SlotTwice", Root(u"PSRawContact", u"<ws:photo/><ws:photo/>"),
                     u"appears more than once"},
        CRefusalCase{"SlotInOtherNamespace", Root(u"PSRawContact", u"<photo/>"),
                     u"Unexpected Element [photo]"},
        CRefusalCase{"BadBase64", Root(u"PSPhoto", u"<ws:bytePhoto>AB$=</ws:bytePhoto>"),
                     u"Invalid base64 data"}),
    [](const auto& info) { return std::string(info.param.lpszName); });
} // namespace

namespace
{
// Bytes go to the parser as they are, with no helper building a document around them, since most
// of these inputs are not well formed.
struct CUnreadableBytes
{
    const char* lpszName;
    std::string bytes;
};

// Prints the name alone, so control bytes from the case do not end up in the test log.
void PrintTo(const CUnreadableBytes& c, std::ostream* os)
{
    *os << c.lpszName;
}

class ContactsUnreadableAnswers : public testing::TestWithParam<CUnreadableBytes>
{
};

// An answer the parser stops on, or one without a root, is refused; read on,
// it would hand the record a null element.
TEST_P(ContactsUnreadableAnswers, AreRefusedNotRead)
{
    CSmartPtr<CPSRawContact> pContact = CPSRawContact::CreateInstance(u"PSRawContact");
    const std::string& bytes = GetParam().bytes;
    // The length is passed along with the pointer, so the empty case is a real zero-length input.
    // The check fails if nothing is thrown and also if the exception is of a type other than
    // CLtException.
    EXPECT_THROW(pContact->FromXmlStream(LtXmlLib9::CBinaryData(
                     reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())),
                 LtXmlLib9::CLtException);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContactsUnreadableAnswers,
    testing::Values(
        // Declared UTF-7, a control byte inside the start tag.
        CUnreadableBytes{"Utf7WithAControlByte",
                         std::string("<?xml version=\"1.0\" encoding=\"UTF-7\"?><PSRawContact\x01"
                                     " xmlns=\"urn:x\"/>")},
        CUnreadableBytes{"DeclarationOnly", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
        CUnreadableBytes{"Empty", ""},
        CUnreadableBytes{"Truncated", "<?xml version='1.0'?><PSRawContact><metadata>"},
        CUnreadableBytes{"Utf7Shifted", "<?xml version='1.0' encoding='UTF-7'?>+AAE-<a/>"},
        CUnreadableBytes{"ControlByteInUtf8", std::string("<PSRawContact\x02/>")}),
    [](const auto& info) { return std::string(info.param.lpszName); });
} // namespace
