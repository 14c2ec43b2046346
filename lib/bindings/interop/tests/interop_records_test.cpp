// The interoperability test records: nillable wrappers, the repeated choice,
// maps, the abstract type with xsi:type, aggregates, lists, performance data,
// the complex type and the one-value results.

#include "lib/bindings/records/tests/group_test_support.h"
#include "lib/bindings/records/tests/record_filler.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
using namespace ws;
using namespace Cirrobind::testing;

// Every record of the group.
const std::vector<int> kInteropRecords = {
    6,   7,   19,  20,  56,  59,  60,  61,  65,  66,  73,  100, 111, 118, 121, 131, 134, 135, 136,
    137, 147, 148, 149, 158, 159, 166, 167, 176, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210,
    211, 212, 213, 214, 215, 216, 217, 218, 219, 235, 238, 245, 246, 247, 248, 252, 256};

// Each number in kInteropRecords becomes one test, so a schema mismatch is reported for the record
// that has it.
class InteropReference : public testing::TestWithParam<int>
{
};

TEST_P(InteropReference, RecordMatchesTheReferenceSchema)
{
    ExpectMatchesReference("interop", GetParam());
}

INSTANTIATE_TEST_SUITE_P(InteropRecords, InteropReference, testing::ValuesIn(kInteropRecords));

TEST(InteropReferenceElements, EveryElementOfTheReferenceSchemaHasARecord)
{
    ExpectEveryReferenceElementHasARecord("interop", kInteropRecords);
}

TEST(InteropNillable, NilWifeKeepsItsAttributeAndWritesNoChildren)
{
    auto pCouple = CPSTSCoupleA::CreateInstance(u"PSTSCouple");
    auto pWife = CWife_Nillable::CreateInstance(u"wife_Nillable");
    // The period is an attribute and the address a child element. Both are set before the nil
    // mark, so the test shows which of them survives it.
    pWife->SetPeriod(3);
    pWife->SetAddress(u"street");
    pWife->SetIsNil(true);
    pCouple->SetWife(pWife);
    // SetWife gives the record the name of the member, in place of the wife_Nillable it was
    // created with.
    EXPECT_EQ(pWife->GetElementName(), u"wife");
    const std::string xml = Xml(*pCouple);
    // The address set above is not written, while the period is. The writer binds the prefix xs to
    // the schema-instance namespace; the documents read here use xsi, which is equal because only
    // the namespace counts.
    EXPECT_NE(xml.find("<ws:wife period=\"3\" "
                       "xmlns:xs=\"http://www.w3.org/2001/XMLSchema-instance\" xs:nil=\"true\"/>"),
              std::string::npos)
        << xml;
    // A nil of 1 counts as true, and the line break inside the nil element is not taken for
    // content.
    auto pRead = Load<CPSTSCoupleA>(
        Root(u"PSTSCouple", u"<ws:wife xsi:nil=\"1\" period=\"2\">\n</ws:wife>"));
    EXPECT_TRUE(pRead->GetWife()->GetIsNil());
    EXPECT_FALSE(pRead->GetWife()->IsValidAge());
    EXPECT_EQ(pRead->GetWife()->GetPeriod(), 2);
    // Loaded as a root, the wrapper keeps its own name, since no member has renamed it.
    EXPECT_EQ(Load<CTelephones_Nillable>(Root(u"telephones_Nillable", u""))->GetElementName(),
              u"telephones_Nillable");
}

TEST(InteropChoice, ChildrenAreOneItemPerSonOrDaughter)
{
    // The children element carries an attribute that its record does not declare. It is passed
    // over here, whereas the same attribute on a wife is refused in the cases further down.
    auto pWife = Load<CWife_Nillable>(
        Root(u"wife_Nillable",
             u"<ws:children any=\"ignored\"><ws:son><ws:age>1</ws:age></ws:son><ws:daughter "
             u"period=\"5\"/>"
             u"<ws:son/></ws:children>"));
    auto pItems = pWife->GetChildren()->GetCollectionOfPSTSManPSTSWoman_Choice();
    // Sons and daughters share one collection with one item per element. Their mixed order of son,
    // daughter, son is therefore kept, which two separate lists would lose.
    ASSERT_EQ(pItems->GetCount(), 3);
    EXPECT_EQ(pItems->Item(0)->GetChoiceSelectedElement(), u"son");
    EXPECT_EQ(pItems->Item(0)->GetSon()->GetAge(), 1);
    EXPECT_EQ(pItems->Item(1)->GetDaughter()->GetPeriod(), 5);
    EXPECT_EQ(pItems->Item(2)->GetChoiceSelectedElement(), u"son");
    // The ignored attribute was not stored, so children is written without it.
    EXPECT_NE(
        Xml(*pWife).find(
            "<ws:children><ws:son><ws:age>1</ws:age></ws:son><ws:daughter period=\"5\"/><ws:son/>"
            "</ws:children>"),
        std::string::npos)
        << Xml(*pWife);

    auto pChoice = pItems->Item(0);
    // Item 0 held a son. Setting the daughter drops the son, because a choice holds at most one
    // branch.
    pChoice->SetDaughter(CPSTSWomanA::CreateInstance(u"PSTSWoman"));
    EXPECT_FALSE(pChoice->GetSon());
    EXPECT_EQ(pChoice->GetChoiceSelectedElement(), u"daughter");
    // Clearing the selected branch does not bring the son back. Nothing is selected any more, and
    // the selected name is empty.
    pChoice->SetDaughter(nullptr);
    EXPECT_EQ(pChoice->GetChoiceSelectedElement(), u"");
    EXPECT_FALSE(pChoice->GetDaughter());
}

TEST(InteropAbstract, ConcreteClassComesFromTheTypeAttribute)
{
    // Both elements are called item, so the name cannot tell the classes apart and only xsi:type
    // decides. The first becomes an A form, the second a plain one.
    auto pList = Load<CMyCollection>(Root(
        u"MyCollection",
        u"<ws:item xsi:type=\"ws:PSTSVarrow\" className=\"c\"><ws:velkin>v</ws:velkin></ws:item>"
        u"<ws:item xsi:type=\"ws:PSValueAggregate\" someAttib=\"s\" "
        u"className=\"k\"><ws:quennet>q</ws:quennet>"
        u"<ws:velkin>w</ws:velkin></ws:item>"));
    auto pItems = pList->GetItem();
    ASSERT_EQ(pItems->GetCount(), 2);
    EXPECT_EQ(ClassNameOf(pItems->Item(0)), u"CPSTSVarrowA");
    EXPECT_EQ(pItems->Item(0)->GetPSTSVarrowData()->GetClassNameW(), u"c");
    // The collection hands out the abstract type, so a cast is needed to reach the aggregate's own
    // group. A null result would mean that the wrong class was made.
    auto pValue = LtXmlLib9::dynamic_pointer_cast<CPSValueAggregate>(pItems->Item(1));
    ASSERT_TRUE(pValue) << "an xsi:type makes the plain form";
    EXPECT_EQ(pValue->GetPSValueAggregateData()->GetSomeAttib(), u"s");
    EXPECT_EQ(pValue->GetElementName(), u"item");
    const std::string xml = Xml(*pList);
    // The input had someAttib before className; the output has them the other way round, in the
    // record's own order. The type is written because the name item does not reveal the class.
    EXPECT_NE(
        xml.find("<ws:item xmlns:xs=\"http://www.w3.org/2001/XMLSchema-instance\" "
                 "xs:type=\"ws:PSValueAggregate\" "
                 "className=\"k\" "
                 "someAttib=\"s\"><ws:quennet>q</ws:quennet><ws:velkin>w</ws:velkin></ws:item>"),
        std::string::npos)
        << xml;

    auto pAlone = CPSTSVarrowA::CreateInstance(u"PSTSVarrow");
    EXPECT_EQ(Xml(*pAlone).find("type="), std::string::npos)
        << "under its own name no type is written";
    // The root's own name leads to the A form. This differs from an xsi:type, which makes the
    // plain form of the same record.
    EXPECT_EQ(
        ClassNameOf(Cirrobind::CClassFactory::FromXml(Root(u"PSValueAggregate", u"").c_str())),
        u"CPSValueAggregateA");
    // The name other belongs to no record, so here the type attribute decides the class.
    EXPECT_EQ(ClassNameOf(Cirrobind::CClassFactory::FromXml(
                  Root(u"other", u"", u" xsi:type=\"ws:PSTSVarrow\"").c_str())),
              u"CPSTSVarrowA");
    // The root is placed in a foreign namespace, while the prefix in its type still points to the
    // target namespace. Only the namespace of the type may matter.
    const std::u16string foreign = u"<o:other xmlns:o=\"urn:other\" xmlns:ws=\"" +
                                   std::u16string(Cirrobind::g_wszTargetNamespace) +
                                   u"\" xmlns:xsi=\"" + LtXmlLib9::kXsiNamespace +
                                   u"\" xsi:type=\"ws:PSTSVarrow\" className=\"c\"/>";
    auto pForeign = LtXmlLib9::dynamic_pointer_cast<CPSTSVarrowA>(
        Cirrobind::CClassFactory::FromXml(foreign.c_str()));
    ASSERT_TRUE(pForeign) << "a root of any name and namespace that names the type loads as it";
    EXPECT_EQ(pForeign->GetPSTSVarrowData()->GetClassNameW(), u"c");
}

// One case of choosing a class by type. The attrs go into the start tag of an item element, and
// the two pointers select the outcome: an error, a class or no record. If both are set, the error
// is what gets checked.
struct CTypeCase
{
    const char* lpszName;
    std::u16string attrs;
    const char16_t* lpctClass; // null: no record
    const char16_t* lpctError; // a part of the expected message, or null: none
};

// GoogleTest finds this function through the argument's namespace and uses it to show the
// parameter. Without it a failing case would be shown as raw bytes.
void PrintTo(const CTypeCase& c, std::ostream* os)
{
    *os << c.lpszName;
}

class InteropTypes : public testing::TestWithParam<CTypeCase>
{
};

// The type's prefix is resolved where the element stands: an unprefixed type
// is in the default namespace, and a prefix bound to nothing is refused.
TEST_P(InteropTypes, ObjectFactoryMatchesTypesExactly)
{
    // The factory is called directly on the root element, so the result depends on the choice of
    // class alone and not on loading the content.
    LtXmlLib9::CXmlDocument document(LtXmlLib9::CXmlSerializationContext::m_defaultContext);
    document.LoadXml(Root(u"item", u"", GetParam().attrs).c_str());
    if (GetParam().lpctError)
    {
        EXPECT_NE(
            MessageOf([&]
                      { CClassFactory::IPSTSVarrowCreateObject(document.GetDocumentElement()); })
                .find(GetParam().lpctError),
            std::u16string::npos);
        // The factory threw and returned no record, so there is nothing left to compare.
        return;
    }
    auto p = CClassFactory::IPSTSVarrowCreateObject(document.GetDocumentElement());
    if (GetParam().lpctClass)
    {
        ASSERT_TRUE(p);
        EXPECT_EQ(ClassNameOf(p), GetParam().lpctClass);
    }
    else
    {
        // An unknown type is no error for the factory: it returns null and leaves it to the caller
        // to refuse the element.
        EXPECT_FALSE(p);
    }
}

// The text starts with a blank so that it can be appended directly after another attribute.
const std::u16string kDefaultIsTarget =
    u" xmlns=\"" + std::u16string(Cirrobind::g_wszTargetNamespace) + u"\"";

// A type matches only if its prefix leads to the target namespace and its local part is equal
// letter for letter. For ws:PSTSVarrow both hold. An unprefixed PSTSVarrow has no namespace until
// a default one is declared, so the same name gives null in one case and a record in the other.
// Blanks around the value are dropped. Two colons or a missing local part give null, and only the
// undeclared prefix throws.
INSTANTIATE_TEST_SUITE_P(
    Cases, InteropTypes,
    testing::Values(
        CTypeCase{"None", u"", nullptr, nullptr},
        CTypeCase{"Empty", u" xsi:type=\"\"", nullptr, nullptr},
        CTypeCase{"Prefixed", u" xsi:type=\"ws:PSTSVarrow\"", u"CPSTSVarrowA", nullptr},
        CTypeCase{"BlanksAround", u" xsi:type=\" ws:PSTSVarrow \"", u"CPSTSVarrowA", nullptr},
        CTypeCase{"UnprefixedWithoutDefault", u" xsi:type=\"PSTSVarrow\"", nullptr, nullptr},
        CTypeCase{"UnprefixedInDefault", u" xsi:type=\"PSTSVarrow\"" + kDefaultIsTarget,
                  u"CPSTSVarrowA", nullptr},
        CTypeCase{"OtherNamespace", u" xsi:type=\"o:PSTSVarrow\" xmlns:o=\"urn:other\"", nullptr,
                  nullptr},
        CTypeCase{"LetterCase", u" xsi:type=\"ws:pstsvarrow\"", nullptr, nullptr},
        CTypeCase{"PlainFormOnly", u" xsi:type=\"ws:PSValueAggregate\"", u"CPSValueAggregate",
                  nullptr},
        CTypeCase{"UndeclaredPrefix", u" xsi:type=\"nowhere:PSTSVarrow\"", nullptr,
                  u"The prefix [nowhere] of the xsi:type [nowhere:PSTSVarrow] is not declared"},
        CTypeCase{"TwoColons", u" xsi:type=\"ws:a:PSTSVarrow\"", nullptr, nullptr},
        CTypeCase{"NoLocalPart", u" xsi:type=\"ws:\"", nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.lpszName); });

TEST(InteropAbstract, GroupRecordsAreMandatoryAndCloneDeeply)
{
    auto pValue = CPSValueAggregate::CreateInstance(u"PSValueAggregate");
    // The message is compared whole, so the text here has to equal the thrown one letter for
    // letter.
    EXPECT_EQ(MessageOf([&] { pValue->SetPSTSVarrowData(nullptr); }),
              u"The Property [PSTSVarrowData] is mandatory, it may node be NULL");
    // Member 1 is offered a record of the other group class. An optional member would be emptied
    // by this; a mandatory one treats it like null and throws.
    LtXmlLib9::LtVariant v;
    v.SetXmlObject(CPSValueAggregate_Type::CreateInstance(u"x").get());
    EXPECT_EQ(MessageOf([&] { LtXmlLib9Data::CClassMetaData::Access(*pValue, 1, false, v); }),
              u"The Property [PSTSVarrowData] is mandatory, it may node be NULL");
    // No group record was set before this line: a new aggregate already owns one, which is why
    // null can be refused.
    pValue->GetPSValueAggregateData()->SetSomeAttib(u"a");
    // Clone returns the abstract type, so the cast is needed before the aggregate's own data can
    // be changed.
    auto pClone = LtXmlLib9::dynamic_pointer_cast<CPSValueAggregate>(pValue->Clone());
    ASSERT_TRUE(pClone);
    pClone->GetPSValueAggregateData()->SetSomeAttib(u"b");
    EXPECT_EQ(pValue->GetPSValueAggregateData()->GetSomeAttib(), u"a");
    // The group record exists, but its class name was never set, so the getter still throws. The
    // method ends in W, while the message names the property without it.
    EXPECT_EQ(MessageOf([&] { pValue->GetPSTSVarrowData()->GetClassNameW(); }),
              u"The Property GetClassName is not valid. SetClassName must be called first");

    auto pAggregator = CPSAggregatorA::CreateInstance(u"PSAggregator");
    // The member's name differs from the record's own only in its first letter. That is enough for
    // the type to be written, as the output below shows.
    pAggregator->SetValueAggregate(CPSValueAggregateA::CreateInstance(u"PSValueAggregate"));
    EXPECT_NE(Xml(*pAggregator)
                  .find("<ws:valueAggregate xmlns:xs=\"http://www.w3.org/2001/XMLSchema-instance\" "
                        "xs:type=\"ws:PSValueAggregate\"/>"),
              std::string::npos);
    // The plain form does not fit this member. As the member is optional, the store throws nothing
    // and drops the aggregate set above.
    v.SetXmlObject(CPSValueAggregate::CreateInstance(u"p").get());
    LtXmlLib9Data::CClassMetaData::Access(*pAggregator, 2, false, v);
    EXPECT_FALSE(pAggregator->GetValueAggregate()) << "the member holds the A form only";
}

TEST(InteropRecords, ComplexTypeAndResultsKeepTheirForms)
{
    auto pComplex = CComplex_typeA::CreateInstance(u"complex-type");
    // The required string of a new record is empty and is written as an empty element, so what is
    // written can be read again. A document without the element is refused.
    EXPECT_EQ(pComplex->GetRequiredString(), u"");
    EXPECT_NE(Xml(*pComplex).find("<ws:requiredString/>"), std::string::npos);
    // Hyphens in the schema's names become underscores in the methods, but the original names are
    // written.
    pComplex->SetAnother_attribute(u"x");
    // False is a value like any other: once set, the optional attribute is written and not left
    // out.
    pComplex->SetOptionalAttrib(false);
    pComplex->SetAnnotated_int_value(5);
    const std::string xml = Xml(*pComplex);
    EXPECT_NE(xml.find("another-attribute=\"x\" optionalAttrib=\"false\""), std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<ws:annotated-int-value>5</ws:annotated-int-value>"), std::string::npos);
    auto pResult = CTestBooleanXmlResult::CreateInstance(u"testBooleanXmlResult");
    // XML parsers turn a literal carriage return with line feed into a line feed alone. The text
    // can only come back unchanged if the carriage return is written as a character reference.
    pResult->SetText(u" true\r\n");
    EXPECT_EQ(Load<CTestBooleanXmlResult>(pResult->ToXml())->GetText(), u" true\r\n");
    auto pLongs = Load<CLongs>(
        Root(u"Longs", u"<ws:item>5</ws:item><ws:item>5</ws:item><ws:item>1</ws:item>"));
    // The list keeps the repeated 5, so it is no set.
    EXPECT_EQ(pLongs->GetItem()->GetCount(), 3);
}

class InteropRefusals : public testing::TestWithParam<CRefusalCase>
{
};

TEST_P(InteropRefusals, BadTestDocumentsAreRefused)
{
    ExpectRefused(GetParam());
}

// NilValue fails on its capital T, since True is not an xs:boolean form. ItemWithoutKnownType
// shows what follows when the factory gives null: the list refuses the element by name.
// AbstractRecordPassesAttributesOver is the one case that must load, so its expected text stands
// for no exception at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, InteropRefusals,
    testing::Values(CRefusalCase{"NilValue", Root(u"PSTSCouple", u"<ws:wife xsi:nil=\"True\"/>"),
                                 u"Unexpected Value for Attribute [nil] found."},
                    CRefusalCase{"NilOnPerson", Root(u"PSTSPerson", u"", u" xsi:nil=\"true\""),
                                 u"Unexpected Attribute [nil] found."},
                    CRefusalCase{"AttributeOnWife", Root(u"PSTSCouple", u"<ws:wife any=\"1\"/>"),
                                 u"Unexpected Attribute [any] found."},
                    CRefusalCase{"ItemWithoutKnownType", Root(u"MyList", u"<ws:item/>"),
                                 u"Unexpected Element [item]"},
                    CRefusalCase{"AbstractRecordPassesAttributesOver",
                                 Root(u"PSTSVarrow", u"", u" someAttib=\"x\""), u"<no exception>"},
                    CRefusalCase{"ItemsOfOtherList",
                                 Root(u"ArrayOfPerformanceTestData.Content", u"<ws:Content/>"),
                                 u"Unexpected Element [Content]"},
                    CRefusalCase{"MissingRequiredString", Root(u"complex-type", u""),
                                 u"The mandatory element [requiredString] is missing."}),
    [](const auto& info) { return std::string(info.param.lpszName); });

TEST(InteropAbstract, FlatRecordRefusesAnAttributeItDoesNotDeclare)
{
    // This is the flat class, not the A form that a PSTSVarrow root loads as. The A form passes
    // over the same attribute, while the flat one refuses it.
    auto pFlat = CPSTSVarrow::CreateInstance(u"PSTSVarrow");
    EXPECT_EQ(
        MessageOf([&] { pFlat->FromXml(Root(u"PSTSVarrow", u"", u" someAttib=\"x\"").c_str()); }),
        u"Unexpected Attribute [someAttib] found.");
    // The lenient context lifts the refusal for unknown attributes only, and the content is still
    // read as usual.
    LtXmlLib9::CXmlSerializationContext lenient;
    lenient.SetIgnoreUnknownAttributes(true);
    pFlat->FromXml(Root(u"PSTSVarrow", u"<ws:quennet>q</ws:quennet>", u" someAttib=\"x\"").c_str(),
                   lenient);
    EXPECT_EQ(pFlat->GetQuennet(), u"q");
}
// A woman's children may hold daughters, but never her.
TEST(InteropChoice, AWomanIsNeverHerOwnDaughter)
{
    auto pWoman = CPSTSWomanA::CreateInstance(u"PSTSWoman");
    auto pChildren = CChildren_Nillable::CreateInstance(u"children_Nillable");
    pWoman->SetChildren(pChildren);
    auto pItems = pChildren->GetCollectionOfPSTSManPSTSWoman_Choice();
    // The empty choice is already part of the woman's children when the daughter is set, so
    // SetDaughter itself has to look upwards and find the woman.
    auto pChoice = pItems->Add();
    EXPECT_THROW(pChoice->SetDaughter(pWoman), LtXmlLib9::CLtInvalidParamException);
    EXPECT_EQ(pChoice->GetChoiceSelectedElement(), u"") << "a refused branch changes nothing";
    auto pGrandChildren = CChildren_Nillable::CreateInstance(u"children_Nillable");
    auto pDaughter = CPSTSWomanA::CreateInstance(u"PSTSWoman");
    pDaughter->SetChildren(pGrandChildren);
    // Another woman is accepted in the same place, which builds the chain from pWoman through
    // pDaughter to pGrandChildren.
    pChoice->SetDaughter(pDaughter);
    auto pLoop = CCollectionOfPSTSManPSTSWoman_Choice::CreateInstance(u"x");
    // This succeeds because nothing holds pLoop yet. The ring would only close when pLoop joins
    // the grandchildren, so Add has to make the check as well.
    pLoop->SetDaughter(pWoman);
    EXPECT_THROW(pGrandChildren->GetCollectionOfPSTSManPSTSWoman_Choice()->Add(pLoop),
                 LtXmlLib9::CLtInvalidParamException);
    // Cloning and writing both finish because the refused item never entered the tree.
    EXPECT_NE(Xml(*pWoman->Clone()).find("<ws:daughter>"), std::string::npos) << Xml(*pWoman);
}

} // namespace
