// The record pattern, the class factories and the document loader, shown on
// the core and contact-sync records.

#include "lib/bindings/Cirrobind.h"
#include "lib/bindings/records/tests/group_test_support.h"
#include "lib/bindings/records/tests/record_filler.h"
#include "platform/base/text.h"
#include "platform/fs/paths.h"
#include "testing/scoped_root.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using namespace ws;
using Cirrobind::testing::ClassNameOf;
using Cirrobind::testing::Create;
using Cirrobind::testing::CRefusalCase;
using Cirrobind::testing::ExpectEveryReferenceElementHasARecord;
using Cirrobind::testing::ExpectMatchesReference;
using Cirrobind::testing::ExpectRefused;
using Cirrobind::testing::Load;
using Cirrobind::testing::MessageOf;
using Cirrobind::testing::Xml;
using LtXmlLib9::CLtInvalidParamException;
using LtXmlLib9::CLtInvalidStateException;

// Adds only the XML declaration, so a case that needs an unusual root, such as one without a
// namespace, can spell it out in full.
std::u16string Doc(const std::u16string& body)
{
    return u"<?xml version=\"1.0\"?>" + body;
}
// The qualified call reaches the shared helper of the same name; without the qualifier this
// function would call itself without end.
std::u16string Root(const std::u16string& name, const std::u16string& inner,
                    const std::u16string& attrs = u"")
{
    return Doc(Cirrobind::testing::Root(name, inner, attrs));
}

// Every core record, every member set, written and read back into a fresh
// record of its class, is written again unchanged.
// Every record of the group.
const std::vector<int> kCoreRecords = {
    1,   14,  26,  62,  68,  69,  70,  71,  72,  103, 104, 105, 106, 107, 115, 116, 117, 132, 133,
    138, 156, 162, 163, 164, 165, 222, 223, 224, 225, 228, 229, 237, 241, 242, 243, 244, 249};

// Takes one class id per test, so each record of the group passes or fails by itself.
class CoreReference : public testing::TestWithParam<int>
{
};

TEST_P(CoreReference, RecordMatchesTheReferenceSchema)
{
    ExpectMatchesReference("core", GetParam());
}

INSTANTIATE_TEST_SUITE_P(CoreRecords, CoreReference, testing::ValuesIn(kCoreRecords));

// Needs the whole list at once, since a schema element left without a record cannot be noticed
// while looking at a single id.
TEST(CoreReferenceElements, EveryElementOfTheReferenceSchemaHasARecord)
{
    ExpectEveryReferenceElementHasARecord("core", kCoreRecords);
}

// A member's value and its validity flag are separate: the getter throws while the flag is off.
// Turning the flag on for an unset member yields the type's default, turning it on again changes
// nothing, and turning it off discards the value.
TEST(CoreRecordPattern, OptionalMembersFollowTheirValidityFlag)
{
    auto p = CControlIDA::CreateInstance(u"ControlID");
    EXPECT_FALSE(p->IsValidLocalEntryID());
    EXPECT_EQ(MessageOf([&] { p->GetLocalEntryID(); }),
              u"The Property GetLocalEntryID is not valid. SetLocalEntryID must be called first");
    p->SetValidLocalEntryID(true);
    EXPECT_EQ(p->GetLocalEntryID(), u"");
    // The setter normalizes line ends: both \r characters of this value are gone afterwards, while
    // the \n between a and b stays.
    p->SetLocalEntryID(u"a\r\nb\r");
    EXPECT_EQ(p->GetLocalEntryID(), u"a\nb");
    p->SetValidLocalEntryID(true);
    EXPECT_EQ(p->GetLocalEntryID(), u"a\nb") << "making a valid member valid keeps its value";
    p->SetValidLocalEntryID(false);
    EXPECT_THROW(p->GetLocalEntryID(), CLtInvalidStateException);
    p->SetValidLocalEntryID(true);
    EXPECT_EQ(p->GetLocalEntryID(), u"") << "the old value is gone";

    auto pGroup = CPSContactGroup::CreateInstance(u"PSContactGroup");
    EXPECT_EQ(MessageOf([&] { pGroup->GetLID(); }),
              u"The Property GetLID is not valid. SetLID must be called first");
    // For an integer member the default is 0, as the empty string is for text.
    pGroup->SetValidIDeleted(true);
    EXPECT_EQ(pGroup->GetIDeleted(), 0);
}

// Unlike string members, whose setters drop \r, the text of a text record is kept character for
// character, outer spaces included.
TEST(CoreRecordPattern, TextRecordsKeepTheirTextAsGiven)
{
    auto p = CRemoveRawContactRetval::CreateInstance(u"removeRawContactRetval");
    EXPECT_EQ(p->GetText(), u"");
    p->SetText(u" 12\r\n ");
    EXPECT_EQ(p->GetText(), u" 12\r\n ");
    // A conforming XML parser turns a raw \r\n into \n, so the \r comes back only if the writer
    // escapes it.
    auto pCopy = Load<CRemoveRawContactRetval>(p->ToXml());
    EXPECT_EQ(pCopy->GetText(), u" 12\r\n ");
}

// One refused access by property index. The first field becomes part of the test's name, so it has
// to be unique and made of letters, digits or underscores. With bRead true the property is read
// into the variant, otherwise it is written from it.
struct CPropertyCase
{
    const char* lpszName;
    int nClassId;
    int nIndex;
    bool bRead;
    const char16_t* lpctMessage;
};

class CorePropertyAccess : public testing::TestWithParam<CPropertyCase>
{
};

// Goes through the generic metadata access and not a typed getter or setter, since only there can
// a caller pass an index that the class does not have.
TEST_P(CorePropertyAccess, RefusesWhatTheRecordDoesNotHave)
{
    auto p = Create(GetParam().nClassId);
    LtXmlLib9::LtVariant v;
    EXPECT_EQ(
        MessageOf(
            [&]
            { LtXmlLib9Data::CClassMetaData::Access(*p, GetParam().nIndex, GetParam().bRead, v); }),
        GetParam().lpctMessage);
}

// Valid indices start at 1, so 0 and -1 are refused just like an index past the end, and reads and
// writes share that message. The last two rows use an existing index, but it stands for a
// collection, which is changed through its own methods and not replaced by a write.
INSTANTIATE_TEST_SUITE_P(
    Cases, CorePropertyAccess,
    testing::Values(CPropertyCase{"ZeroOnRecord", 68, 0, true, u"Unknown Property Index"},
                    CPropertyCase{"PastTheLast", 68, 3, false, u"Unknown Property Index"},
                    CPropertyCase{"Negative", 162, -1, true, u"Unknown Property Index"},
                    CPropertyCase{"PastContactGroup", 162, 15, true, u"Unknown Property Index"},
                    CPropertyCase{"TextIndexOne", 72, 1, true, u"Unknown Property Index"},
                    CPropertyCase{"WriteCollection", 70, 1, false, u"Collections can not be set"},
                    CPropertyCase{"WriteStringList", 249, 1, false, u"Collections can not be set"}),
    [](const auto& info) { return std::string(info.param.lpszName); });

// A plain TEST derives from testing::Test, so this one shares only the suite name with the fixture
// above and has no parameter.
TEST(CorePropertyAccess, ReadsUnsetMembersAsInvalidAndWritesInvalidAsUnset)
{
    auto p = CGroupIDPairA::CreateInstance(u"GroupIDPair");
    LtXmlLib9::LtVariant v;
    // Reading an unset property reports it through an invalid variant, where the typed getter
    // would throw.
    LtXmlLib9Data::CClassMetaData::Access(*p, 1, true, v);
    EXPECT_FALSE(v.IsValid());
    p->SetPcId(u"pc");
    // The variant is still invalid from the read above, and writing it clears the member. Index 2
    // is the pcId that was just set, so its flag must be off afterwards.
    LtXmlLib9Data::CClassMetaData::Access(*p, 2, false, v);
    EXPECT_FALSE(p->IsValidPcId());
    // Writing through the metadata normalizes line ends as the typed setter does.
    v.SetString(u"dev\r\nice");
    LtXmlLib9Data::CClassMetaData::Access(*p, 1, false, v);
    EXPECT_EQ(p->GetDeviceId(), u"dev\nice") << "row 1 is the phone-side id";
}

// A child of the wrong class is not reported as an error: the write drops the child held so far
// and leaves the member null.
TEST(CorePropertyAccess, ChildOfAnotherClassEmptiesTheMember)
{
    auto p = CGroupInfo::CreateInstance(u"GroupInfo");
    p->SetPairs(CArrayOfGroupIDPair::CreateInstance(u"ArrayOfGroupIDPair"));
    LtXmlLib9::LtVariant v;
    v.SetXmlObject(CGroupIDPairs::CreateInstance(u"GroupIDPairs").get());
    // The member holds an ArrayOfGroupIDPair and is offered a GroupIDPairs record, which is a
    // different class although both names speak of pairs.
    LtXmlLib9Data::CClassMetaData::Access(*p, 1, false, v);
    EXPECT_FALSE(p->GetPairs());
}

// A record carries one element name, which whoever took it in last has set. Parents therefore
// write a child under the name of their own member and not under the one stored in the child.
TEST(CoreChildren, SetterNamesTheChildAndEachParentWritesItsOwnName)
{
    auto pPairs = CArrayOfGroupIDPair::CreateInstance(u"ArrayOfGroupIDPair");
    pPairs->GetGroupIDPair()->Add()->SetPcId(u"7");
    auto pFirst = CGroupInfo::CreateInstance(u"GroupInfo");
    pFirst->SetPairs(pPairs);
    // The record was created as ArrayOfGroupIDPair; becoming a child renamed it after the member.
    EXPECT_EQ(pPairs->GetElementName(), u"pairs");
    pFirst->SetPairs(pPairs); // setting the held child again keeps it
    EXPECT_EQ(pFirst->GetPairs().get(), pPairs.get());
    // One reference is the local pointer and one the member of pFirst. A higher count would mean
    // that the repeated set leaked a reference, a lower one that it released the child too often.
    EXPECT_EQ(pPairs->GetRefCount(), 2);

    // The same record held by a second parent of another shape: both write it.
    auto pFileInfoLike = CControlItems::CreateInstance(u"controlItems");
    // This item goes into two collections whose element names differ only in the first letter's
    // case. The second Add renames it to syncControlItem, yet the first parent must still write
    // SyncControlItem.
    auto pItem = CSyncControlItemA::CreateInstance(u"SyncControlItem");
    pItem->SetLocalEntryID(u"L1");
    pFileInfoLike->GetSyncControlItem()->Add(pItem);
    auto pTable = CSyncControlItems::CreateInstance(u"SyncControlItems");
    pTable->GetSyncControlItem()->Add(pItem);
    EXPECT_EQ(pItem->GetElementName(), u"syncControlItem");
    EXPECT_NE(Xml(*pFileInfoLike).find("<ws:SyncControlItem><ws:localEntryID>L1"),
              std::string::npos)
        << Xml(*pFileInfoLike);
    EXPECT_NE(Xml(*pTable).find("<ws:syncControlItem><ws:localEntryID>L1"), std::string::npos);
}

// An absent child is reported as a null pointer, not by an exception as with unset scalar members.
// Setting null is the way to remove a child.
TEST(CoreChildren, GetterOfAnAbsentChildIsNull)
{
    auto p = CGroupInfo::CreateInstance(u"GroupInfo");
    EXPECT_FALSE(p->GetPairs());
    p->SetPairs(CArrayOfGroupIDPair::CreateInstance(u"x"));
    p->SetPairs(nullptr);
    EXPECT_FALSE(p->GetPairs());
}

// Assignment is shallow: the target takes over the pointers to the source's list and children, so
// a change made through either record shows in both. Clone is the call for an independent record.
TEST(CoreCopies, CopySharesItsListAndItsChildren)
{
    auto pSource = CControlIDs::CreateInstance(u"controlIDs");
    pSource->GetControlID()->Add()->SetLocalEntryID(u"one");
    CControlIDs& source = *pSource;
    // Created under a different name on purpose, to show that assignment replaces the element name
    // as well.
    CSmartPtr<CControlIDs> pCopy = CControlIDs::CreateInstance(u"other");
    *pCopy = source;
    // The source held one item, so adding a second through the copy must bring the source's own
    // count to 2.
    pCopy->GetControlID()->Add()->SetLocalEntryID(u"two");
    EXPECT_EQ(pSource->GetControlID()->GetCount(), 2) << "the copy holds its source's list";
    EXPECT_EQ(pCopy->GetControlID().get(), pSource->GetControlID().get());
    EXPECT_EQ(pCopy->GetElementName(), u"controlIDs");

    // A single child is shared in the same way as a list.
    auto pInfo = CGroupInfo::CreateInstance(u"GroupInfo");
    pInfo->SetPairs(CArrayOfGroupIDPair::CreateInstance(u"p"));
    auto pInfoCopy = CGroupInfo::CreateInstance(u"GroupInfo");
    *pInfoCopy = *pInfo;
    EXPECT_EQ(pInfoCopy->GetPairs().get(), pInfo->GetPairs().get());
}

// Clone copies the whole tree, children and list items included, and keeps unset members unset:
// the id was not assigned here, so it is not valid in the clone either.
TEST(CoreCopies, CloneSharesNothing)
{
    auto pSource = CGroupInfoA::CreateInstance(u"GroupInfo");
    pSource->SetName(u"friends");
    pSource->SetPairs(CArrayOfGroupIDPair::CreateInstance(u"p"));
    pSource->GetPairs()->GetGroupIDPair()->Add()->SetDeviceId(u"9");
    auto pClone = pSource->Clone();
    EXPECT_NE(pClone->GetPairs().get(), pSource->GetPairs().get());
    EXPECT_EQ(pClone->GetPairs()->GetElementName(), u"pairs");
    // Changes the nested item two levels down from 9 to 10. The source still reading 9 proves that
    // the copy goes deeper than the direct child.
    pClone->GetPairs()->GetGroupIDPair()->Item(0)->SetDeviceId(u"10");
    EXPECT_EQ(pSource->GetPairs()->GetGroupIDPair()->Item(0)->GetDeviceId(), u"9");
    EXPECT_EQ(pClone->GetName(), u"friends");
    EXPECT_FALSE(pClone->IsValidId());
    EXPECT_EQ(Xml(*pClone).find("10") != std::string::npos, true);
}

// Adding renames the item after the collection's element, and positions outside the list throw
// instead of being clamped.
TEST(CoreCollections, ItemsTakeTheCollectionNameAndPositionsAreChecked)
{
    auto pIds = CControlIDs::CreateInstance(u"controlIDs");
    auto pList = pIds->GetControlID();
    auto pItem = CControlIDA::CreateInstance(u"elsewhere");
    pList->Add(pItem);
    EXPECT_EQ(pItem->GetElementName(), u"ControlID");
    // Position 1 equals the current count, so this appends. The insert at 0 then shifts everything
    // up, giving the order y, pItem, x and placing pItem at index 1.
    pList->AddAt(1, CControlIDA::CreateInstance(u"x"));
    pList->AddAt(0, CControlIDA::CreateInstance(u"y"));
    EXPECT_EQ(pList->GetCount(), 3);
    EXPECT_EQ(pList->Item(1).get(), pItem.get());
    EXPECT_EQ(MessageOf([&] { pList->Item(3); }), u"Index 3 is out of range, use 0 - 3");
    // With three items the highest insert position is 3, which appends; 5 would leave a gap.
    EXPECT_THROW(pList->AddAt(5, pItem), CLtInvalidParamException);
    EXPECT_THROW(pList->Item(-1), CLtInvalidParamException);
    // Removal goes by the record, not by position. The loop below then checks that the iterators
    // agree with the count.
    pList->Remove(pItem);
    EXPECT_EQ(pList->GetCount(), 2);
    int n = 0;
    for (auto it = pList->begin(); it != pList->end(); ++it)
    {
        ++n;
    }
    EXPECT_EQ(n, 2);
}

// Reads small documents of several shapes to pin down what the schema leaves to the reader:
// missing members, empty lists, spaces around values and the order of children.
TEST(CoreDocuments, ContactSyncDocumentsReadAsTheirRecords)
{
    auto pIds = Load<CControlIDs>(Root(u"controlIDs",
                                       u"<ws:ControlID><ws:remoteEntryID>r1</ws:remoteEntryID>"
                                       u"</ws:ControlID><ws:ControlID><ws:localEntryID>l2"
                                       u"</ws:localEntryID><ws:remoteEntryID>r2</ws:remoteEntryID>"
                                       u"</ws:ControlID>"));
    ASSERT_EQ(pIds->GetControlID()->GetCount(), 2);
    // The first item has no localEntryID element, so the member is unset and not an empty string.
    EXPECT_FALSE(pIds->GetControlID()->Item(0)->IsValidLocalEntryID());
    EXPECT_EQ(pIds->GetControlID()->Item(1)->GetLocalEntryID(), u"l2");

    // A list without items is still a list: the getter returns an empty collection, so callers can
    // ask for its count without a null check.
    auto pEmpty = Load<CControlIDs>(Root(u"controlIDs", u""));
    EXPECT_EQ(pEmpty->GetControlID()->GetCount(), 0);

    auto pTable = Load<CSyncControlItems>(
        Root(u"SyncControlItems", u"<ws:syncControlItem><ws:remoteVersionW> 42 </ws:remoteVersionW>"
                                  u"<ws:localEntryID>a</ws:localEntryID></ws:syncControlItem>"));
    // Spaces around a number are ignored when it is parsed, so " 42 " reads as 42.
    EXPECT_EQ(pTable->GetSyncControlItem()->Item(0)->GetRemoteVersionW(), 42);

    auto pMapping = Load<CGroupInfoA>(
        Root(u"GroupInfo", u"<ws:id>5000000000</ws:id><ws:name>Work</ws:name>"
                           u"<ws:pairs><ws:GroupIDPair><ws:pcId>p</ws:pcId>"
                           u"<ws:deviceId>d</ws:deviceId></ws:GroupIDPair></ws:pairs>"));
    // The value is above the 32-bit range, so it would be mangled if the id passed through an int
    // on its way.
    EXPECT_EQ(pMapping->GetId(), 5000000000LL);
    EXPECT_EQ(pMapping->GetPairs()->GetGroupIDPair()->Item(0)->GetDeviceId(), u"d");
    EXPECT_EQ(pMapping->GetPairs()->GetElementName(), u"pairs");
    const std::string xml = Xml(*pMapping);
    // The input gives name before pairs and pcId before deviceId. Both orders are accepted when
    // reading, but the writer turns them round, so the order of the input is not kept.
    EXPECT_LT(xml.find("<ws:pairs>"), xml.find("<ws:name>"))
        << "members are written in schema order";
    EXPECT_LT(xml.find("<ws:deviceId>"), xml.find("<ws:pcId>"));

    auto pIdList =
        Load<CLongIDs>(Root(u"LongIDs", u"<ws:MyIDLong><ws:longValue>3</ws:longValue></ws:MyIDLong>"
                                        u"<ws:MyIDLong/>"));
    EXPECT_TRUE(pIdList->GetMyIDLong()->Item(0)->IsValidLongValue());
    // An empty MyIDLong element still makes an item, but one whose value is unset instead of 0.
    EXPECT_FALSE(pIdList->GetMyIDLong()->Item(1)->IsValidLongValue());

    auto pAccounts =
        Load<CAccountsInfo>(Root(u"AccountsInfo", u"<ws:item><ws:accounttype>t</ws:accounttype>"
                                                  u"<ws:accountname>n</ws:accountname></ws:item>"));
    EXPECT_EQ(pAccounts->GetItem()->Item(0)->GetAccountname(), u"n");
    EXPECT_NE(Xml(*pAccounts).find("<ws:item>"), std::string::npos);

    auto pStrings = Load<CUpdatedVersions>(
        Root(u"UpdatedVersions", u"<ws:String> 1 </ws:String><ws:String>2</ws:String>"));
    // Strings in a list keep their outer spaces, in contrast to the number above.
    EXPECT_EQ(pStrings->GetString()->Item(0), u" 1 ");
}

// The document is held as a string object because it is put together at run time, while the class
// name is a plain literal.
struct CLoaderCase
{
    const char* lpszName;
    std::u16string xml;
    const char16_t* lpctClassName;
};

class CoreLoader : public testing::TestWithParam<CLoaderCase>
{
};

// Calls the loader without stating an expected class, so the class of the result comes from the
// document alone.
TEST_P(CoreLoader, PicksTheClassByRootNameOrType)
{
    auto p = Cirrobind::CClassFactory::FromXml(GetParam().xml.c_str());
    EXPECT_EQ(ClassNameOf(p), GetParam().lpctClassName);
}

// ControlID is bound by a plain class and an A form, and the A form must win. In TypeDecides the
// root name has no class at all, so only the xsi:type can have chosen the record. The last case
// has a type without a prefix, which takes the document's default namespace and so still finds
// GroupIDPair in the target namespace.
INSTANTIATE_TEST_SUITE_P(
    Cases, CoreLoader,
    testing::Values(
        CLoaderCase{"AFormWins", Root(u"ControlID", u""), u"CControlIDA"},
        CLoaderCase{"OneFormOnly", Root(u"controlIDs", u""), u"CControlIDs"},
        CLoaderCase{"LowerCaseName", Root(u"syncAccountType", u"x"), u"CSyncAccountType"},
        CLoaderCase{"TypeDecides", Root(u"anything", u"", u" xsi:type=\"ws:GroupIDPair\""),
                    u"CGroupIDPairA"},
        CLoaderCase{"UnprefixedTypeInTheDefaultNamespace",
                    Doc(u"<other xmlns=\"" + std::u16string(Cirrobind::g_wszTargetNamespace) +
                        u"\" xmlns:xsi=\"" + LtXmlLib9::kXsiNamespace +
                        u"\" xsi:type=\"GroupIDPair\"/>"),
                    u"CGroupIDPairA"}),
    [](const auto& info) { return std::string(info.param.lpszName); });

class CoreRefusals : public testing::TestWithParam<CRefusalCase>
{
};

TEST_P(CoreRefusals, BadDocumentsAreRefusedWithTheRuntimeError)
{
    ExpectRefused(GetParam());
}

// The loader's message goes on after this sentence, so the expected texts stand for a part of the
// message and not for all of it.
const std::u16string kFailed = u"No appropriate class exists to load the data into.";

// Covers three stages: no class for the root, content the chosen record does not accept, and XML
// the reader itself turns down. 2147483648 is one more than a 32-bit int can hold. In
// UnprefixedTypeWithoutDefaultNamespace the name ControlID alone would load, but the type resolves
// to no namespace and the loader does not fall back to the element name.
INSTANTIATE_TEST_SUITE_P(
    Cases, CoreRefusals,
    testing::Values(
        CRefusalCase{"NoNamespace", Doc(u"<AccountsInfo/>"),
                     u"Failed load the element AccountsInfo:. " + kFailed},
        CRefusalCase{"OtherNamespace", Doc(u"<a:AccountsInfo xmlns:a=\"urn:other\"/>"),
                     u"Failed load the element AccountsInfo:urn:other."},
        CRefusalCase{"LetterCase", Root(u"Controlids", u""),
                     u"Failed load the element Controlids:"},
        CRefusalCase{"UnknownAttribute", Root(u"ControlID", u"", u" extra=\"1\""),
                     u"Unexpected Attribute [extra] found."},
        CRefusalCase{"UnknownElement", Root(u"ControlID", u"<ws:other/>"),
                     u"Unexpected Element [other]"},
        CRefusalCase{
            "ChildInOtherNamespace",
            Root(u"ControlID", u"<x:localEntryID xmlns:x=\"urn:other\">1</x:localEntryID>"),
            u"Unexpected Element [localEntryID]"},
        CRefusalCase{"NilWhereNotNillable", Root(u"ControlID", u"", u" xsi:nil=\"true\""),
                     u"Unexpected Attribute [nil] found."},
        CRefusalCase{
            "RepeatedAllMember",
            Root(u"MyIDLong", u"<ws:longValue>1</ws:longValue><ws:longValue>2</ws:longValue>"),
            u"appears more than once"},
        CRefusalCase{"NotANumber", Root(u"MyIDLong", u"<ws:longValue>12x</ws:longValue>"),
                     u"is not a valid xs:long"},
        CRefusalCase{"NumberOutOfRange",
                     Root(u"PSContactGroup", u"<ws:iDeleted>2147483648</ws:iDeleted>"),
                     u"is not a valid xs:int"},
        CRefusalCase{"StrayText", Root(u"ControlID", u"junk"), u"Unexpected text"},
        CRefusalCase{"ElementInsideText", Root(u"NewMappingId", u"<ws:x/>"),
                     u"Unexpected Element [x]"},
        CRefusalCase{"ElementInsideValue",
                     Root(u"ControlID", u"<ws:localEntryID><ws:b/></ws:localEntryID>"),
                     u"Unexpected Element [b]"},
        CRefusalCase{"ItemAfterOtherChild", Root(u"SyncControlItems", u"<ws:SyncControlItem/>"),
                     u"Unexpected Element [SyncControlItem]"},
        CRefusalCase{"UnprefixedTypeWithoutDefaultNamespace",
                     Root(u"ControlID", u"", u" xsi:type=\"GroupIDPair\""),
                     u"Failed load the element ControlID:"},
        CRefusalCase{"UndeclaredTypePrefix",
                     Root(u"ControlID", u"", u" xsi:type=\"p:GroupIDPair\""),
                     u"The prefix [p] of the xsi:type [p:GroupIDPair] is not declared"},
        CRefusalCase{"DocumentType", u"<!DOCTYPE x [<!ENTITY e \"e\">]><x/>",
                     u"Document type declarations are not accepted"},
        CRefusalCase{"Malformed", u"<ws:ControlID xmlns:ws=\"u\">", u"Malformed XML at line 1"}),
    [](const auto& info) { return std::string(info.param.lpszName); });

// A folder and an endless device can both be named by a path but are not documents. They must be
// refused by the factory and by a record's own FromXmlFile; reading /dev/zero to its end would
// never finish.
TEST(CoreDocuments, FilesAreReadOnlyWhenTheyAreDocumentFiles)
{
    corvana::testing::ScopedRoot root;
    const std::u16string folder = platform::fs::WideFromPath(root.Root());
    for (const std::u16string& path : {folder, std::u16string(u"/dev/zero")})
    {
        EXPECT_THROW(Cirrobind::CClassFactory::FromXmlFile(path.c_str()), LtXmlLib9::CLtException);
        EXPECT_THROW(CControlIDA::CreateInstance(u"ControlID")->FromXmlFile(path.c_str()),
                     LtXmlLib9::CLtException);
    }
    const auto file = root.Root() / "ids.xml";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is opened for reading.
    std::ofstream(file) << platform::base::Utf16ToUtf8(Root(u"controlIDs", u"<ws:ControlID/>"));
    auto pIds = LtXmlLib9::dynamic_pointer_cast<CControlIDs>(
        Cirrobind::CClassFactory::FromXmlFile(platform::fs::WideFromPath(file).c_str()));
    // The cast gives null for a record of another class, and ASSERT stops here before the pointer
    // is used.
    ASSERT_TRUE(pIds);
    EXPECT_EQ(pIds->GetControlID()->GetCount(), 1);
}

// A name that is not an XML name would let the caller's text become markup.
TEST(CoreDocuments, NamesThatAreNotXmlNamesAreNeverWritten)
{
    // Each name breaks the rules differently: markup, a space, a leading digit, a colon, no
    // characters at all, and the multiplication sign, which XML does not allow in names.
    for (const char16_t* lpctName :
         {u"a><ws:injected/><b", u"a b", u"1a", u"a:b", u"", u"a\u00d7b"})
    {
        // Creating a record accepts a bad name; the name is checked when the record is written,
        // for text and stream output alike.
        auto p = CControlIDA::CreateInstance(lpctName);
        p->SetLocalEntryID(u"kept");
        EXPECT_THROW(p->ToXml(), LtXmlLib9::CLtException) << platform::base::Utf16ToUtf8(lpctName);
        EXPECT_THROW(p->ToXmlStream(), LtXmlLib9::CLtException);
    }
    auto pHolder = CControlIDs::CreateInstance(u"controlIDs");
    // Shows that this record can be written with the default context, so the failure below comes
    // from the alias alone.
    EXPECT_NO_THROW(pHolder->ToXml());
    LtXmlLib9::CXmlSerializationContext context;
    // A namespace alias is written as a prefix, so it needs the same check as an element name:
    // this one would add a declaration of its own. It goes into a local context, which leaves the
    // shared default untouched for other tests.
    context.GetNamespaceAliases().Add(u"p=\"urn:x\" q", Cirrobind::g_wszTargetNamespace);
    EXPECT_THROW(pHolder->ToXml(context), LtXmlLib9::CLtException);
    // The counterpart: a check that is too strict would refuse these. The middle dot is allowed
    // inside a name though not as its first character.
    for (const char16_t* lpctName : {u"ok", u"_a-b.c", u"\u00e9t\u00e9", u"a\u00b7b"})
    {
        EXPECT_NE(CControlIDA::CreateInstance(lpctName)->ToXml().find(lpctName),
                  std::u16string::npos)
            << platform::base::Utf16ToUtf8(lpctName);
    }
}

// Records and collections have separate ids: 265 makes a collection but no record, and 69 a record
// but no collection. The value 114 shows that ids have gaps, so lying between two valid ids is not
// enough.
TEST(CoreFactory, RefusesIdsItHasNoClassFor)
{
    EXPECT_EQ(MessageOf([] { CClassFactory::CreateClass(0, u"x"); }), u"Invalid Class (NONE)");
    EXPECT_EQ(MessageOf([] { CClassFactory::CreateClass(114, u"x"); }), u"Unknown Class id");
    EXPECT_EQ(MessageOf([] { CClassFactory::CreateClass(265, u"x"); }), u"Unknown Class id");
    EXPECT_EQ(MessageOf([] { CClassFactory::CreateClass(307, u"x"); }), u"Unknown Class id");
    EXPECT_EQ(MessageOf([] { CClassFactory::CreateClassCollection(0, u"x", u"", 0, -1); }),
              u"Invalid Class (NONE)");
    EXPECT_EQ(MessageOf([] { CClassFactory::CreateClassCollection(69, u"x", u"", 0, -1); }),
              u"Unknown Collection Class id");
    EXPECT_EQ(MessageOf([] { CClassFactory::CreateEnumCollection(265, u"x", u"", 0, -1); }),
              u"Unknown Collection Class id");
    EXPECT_EQ(MessageOf([] { wsdl::CClassFactory::CreateClass(1, u"x"); }), u"Unknown Class id");
    EXPECT_EQ(
        MessageOf([] { SOAP_ENC::CClassFactory::CreateClassCollection(0, u"x", u"", 0, -1); }),
        u"Invalid Class (NONE)");
    // Id 1 is a real record in the ws factory, but the Cirrobind factory inherits the CreateClass
    // that makes nothing; it can only load documents.
    EXPECT_EQ(MessageOf([] { Cirrobind::CClassFactory::CreateClass(1, u"x"); }),
              u"Unknown Class id");
}

// Threads that first use a class at the same moment, right after its
// descriptors were freed, share one set that is whole: each writes and reads
// a contact group through it and gets the same document.
TEST(CoreMetaData, ThreadsAskingFirstGetOneSetOfDescriptors)
{
    // Earlier tests may already have built the descriptors, and then the threads would merely find
    // them instead of competing to create them.
    CClassFactory::CleanMetaData();
    constexpr std::size_t kThreads = 8;
    // Both vectors get their full size up front and each thread writes only its own slot, so no
    // lock is needed and no element moves while threads run.
    std::vector<const void*> seen(kThreads);
    std::vector<std::string> written(kThreads);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < kThreads; ++i)
    {
        // The index is captured by value, because the loop changes i while the threads are
        // running.
        threads.emplace_back(
            [&seen, &written, i]
            {
                auto pGroup = CPSContactGroupA::CreateInstance(u"PSContactGroup");
                pGroup->SetLID(5);
                pGroup->SetSTitle(u"t");
                pGroup->SetIDeleted(0);
                auto pRead = CPSContactGroupA::CreateInstance(u"PSContactGroup");
                pRead->FromXml(pGroup->ToXml().c_str());
                written[i] = Xml(*pRead);
                // Records the address of the descriptor table, not its content, so two equal but
                // separate sets would be told apart.
                seen[i] = LtXmlLib9Data::CClassMetaData::Elements(*pRead);
            });
    }
    // Joining all threads first makes their results visible to the checks below.
    for (auto& thread : threads)
    {
        thread.join();
    }
    for (std::size_t i = 0; i < kThreads; ++i)
    {
        EXPECT_EQ(seen[i], seen.front());
        // The members were set as lID, sTitle, iDeleted but come out in schema order, the reverse.
        // The 0 is written too, because what counts is that the member was set and not its value.
        EXPECT_EQ(written[i], "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ws:PSContactGroup "
                              "xmlns:ws=\"urn:corvana:lumbrel:services\"><ws:iDeleted>0</"
                              "ws:iDeleted><ws:sTitle>t</ws:sTitle><ws:lID>5</ws:lID></"
                              "ws:PSContactGroup>");
    }
}

// The factory uses the caller's name as it stands, even if it is not an element name of the class,
// and the returned pointer holds the only reference.
TEST(CoreFactory, MakesTheClassOfAnIdUnderTheGivenName)
{
    auto p = CClassFactory::CreateClass(CClassFactory::enumws_Classes_CControlIDA, u"given");
    EXPECT_EQ(ClassNameOf(p), u"CControlIDA");
    EXPECT_EQ(p->GetElementName(), u"given");
    EXPECT_EQ(p->GetRefCount(), 1);
    auto pList = CClassFactory::CreateClassCollection(265, u"ControlID",
                                                      Cirrobind::g_wszTargetNamespace, 0, -1);
    EXPECT_EQ(ClassNameOf(pList), u"CControlIDACol");
}
} // namespace
