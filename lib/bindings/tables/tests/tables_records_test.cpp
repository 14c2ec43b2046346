// The database table records: views, rows, entries and their lists.

#include "lib/bindings/records/tests/group_test_support.h"
#include "lib/bindings/records/tests/record_filler.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
using namespace ws;
using namespace Cirrobind::testing;

// Every record of the group.
const std::vector<int> kTablesRecords = {12, 23, 74, 75, 82, 83, 232, 233, 253, 254};

// Takes one record number at a time, so each number in kTablesRecords passes or fails as a test of
// its own.
class TablesReference : public testing::TestWithParam<int>
{
};

TEST_P(TablesReference, RecordMatchesTheReferenceSchema)
{
    ExpectMatchesReference("tables", GetParam());
}

INSTANTIATE_TEST_SUITE_P(TableRecords, TablesReference, testing::ValuesIn(kTablesRecords));

// Uses the same list as the parameterised test, so a record added to the group has to be entered
// in kTablesRecords to count in both.
TEST(TablesReferenceElements, EveryElementOfTheReferenceSchemaHasARecord)
{
    ExpectEveryReferenceElementHasARecord("tables", kTablesRecords);
}

TEST(TablesDocuments, ViewReadsItsRowsAndEntries)
{
    // The document has an empty infos and no error member, so the test can tell an empty list,
    // which reads as count 0, from a member never set, which raises.
    auto pView = Load<CViewA>(Root(
        u"view",
        u"<ws:rowCount>1</ws:rowCount><ws:rows><ws:row rowID=\"r1\" columnLevel=\"-2\"><ws:values>"
        u"<ws:entry name=\"n\" type=\"t\"> v </ws:entry></ws:values></ws:row></ws:rows><ws:infos/>",
        u" target=\"contacts\""));
    EXPECT_EQ(pView->GetTarget(), u"contacts");
    auto pRow = pView->GetRows()->GetRow()->Item(0);
    EXPECT_EQ(pRow->GetColumnLevel(), -2);
    // The blanks around the v must survive: entry text is not trimmed on reading.
    EXPECT_EQ(pRow->GetValues()->GetEntry()->Item(0)->GetText(), u" v ");
    EXPECT_EQ(pRow->GetValues()->GetEntry()->Item(0)->GetName(), u"n");
    EXPECT_EQ(pView->GetInfos()->GetEntry()->GetCount(), 0);
    EXPECT_EQ(MessageOf([&] { pView->GetError(); }),
              u"The Property GetError is not valid. SetError must be called first");
}

TEST(TablesRecords, OneListHeldByTwoParentsIsWrittenUnderEachParentsName)
{
    auto pEntries = CArrayOfentry::CreateInstance(u"ArrayOfentry");
    pEntries->GetEntry()->Add()->SetText(u"x");
    auto pRow = CRowA::CreateInstance(u"row");
    auto pView = CViewA::CreateInstance(u"view");
    pRow->SetValues(pEntries);
    pView->SetInfos(pEntries);
    // SetInfos ran after SetValues, so the shared list now calls itself infos. The row must still
    // write it as values, which shows that the tag comes from the parent's member and not from the
    // name the object bears.
    EXPECT_EQ(pEntries->GetElementName(), u"infos")
        << "the object bears the name of the last setter";
    EXPECT_NE(Xml(*pRow).find("<ws:values><ws:entry>x</ws:entry></ws:values>"), std::string::npos)
        << Xml(*pRow);
    EXPECT_NE(Xml(*pView).find("<ws:infos><ws:entry>x</ws:entry></ws:infos>"), std::string::npos);

    auto pDefinitions = CDatabaseDefinitionsA::CreateInstance(u"DatabaseDefinitions");
    // A clone keeps the element name it was created with.
    EXPECT_EQ(pDefinitions->Clone()->GetElementName(), u"DatabaseDefinitions");
    LtXmlLib9::LtVariant v;
    // Index 0 names no property of this record, and the access must end in a message rather than
    // leave v silently unset.
    EXPECT_EQ(MessageOf([&] { LtXmlLib9Data::CClassMetaData::Access(*pDefinitions, 0, true, v); }),
              u"Unknown Property Index");
}

class TablesRefusals : public testing::TestWithParam<CRefusalCase>
{
};

// Each case breaks one rule in an otherwise small document: a repeated single element, an
// undeclared attribute, a value of the wrong type.
TEST_P(TablesRefusals, BadTableDocumentsAreRefused)
{
    ExpectRefused(GetParam());
}

// The last argument names each case by its lpszName. GoogleTest accepts only letters, digits and
// underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(
    Cases, TablesRefusals,
    testing::Values(CRefusalCase{"SecondRows", Root(u"view", u"<ws:rows/><ws:rows/>"),
                                 u"appears more than once"},
                    CRefusalCase{"UnknownEntryAttribute", Root(u"entry", u"x", u" kind=\"k\""),
                                 u"Unexpected Attribute [kind] found."},
                    CRefusalCase{"BadColumnLevel", Root(u"row", u"", u" columnLevel=\"one\""),
                                 u"is not a valid xs:int"}),
    [](const auto& info) { return std::string(info.param.lpszName); });
} // namespace
