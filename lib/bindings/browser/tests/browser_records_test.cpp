// The browser records: bookmarks, searches and their lists.

#include "lib/bindings/records/tests/group_test_support.h"
#include "lib/bindings/records/tests/record_filler.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
using namespace ws;
using namespace Cirrobind::testing;

// Every record of the group.
const std::vector<int> kBrowserRecords = {47, 48, 49, 50, 51, 52};

// Runs once for each number in kBrowserRecords, so that a mismatch points to a single record.
class BrowserReference : public testing::TestWithParam<int>
{
};

TEST_P(BrowserReference, RecordMatchesTheReferenceSchema)
{
    ExpectMatchesReference("browser", GetParam());
}

INSTANTIATE_TEST_SUITE_P(BrowserRecords, BrowserReference, testing::ValuesIn(kBrowserRecords));

TEST(BrowserReferenceElements, EveryElementOfTheReferenceSchemaHasARecord)
{
    ExpectEveryReferenceElementHasARecord("browser", kBrowserRecords);
}

TEST(BrowserDocuments, BookmarksKeepTheirOrderAndTheirTexts)
{
    // The first bookmark has no title and the second no url, so a value that slipped from one item
    // to the next would show.
    auto pList = Load<CBrowserBookmarkArray>(Root(
        u"BrowserBookmarkArray",
        u"<ws:BrowserBookmark><ws:visits>12</ws:visits><ws:url>u1</ws:url></ws:BrowserBookmark>"
        u"<ws:BrowserBookmark><ws:title>T</ws:title></ws:BrowserBookmark>"));
    auto pItems = pList->GetBrowserBookmark();
    ASSERT_EQ(pItems->GetCount(), 2);
    // Visits is kept as text, so it is compared with a string and not with the number 12.
    EXPECT_EQ(pItems->Item(0)->GetVisits(), u"12");
    EXPECT_EQ(MessageOf([&] { pItems->Item(1)->GetUrl(); }),
              u"The Property GetUrl is not valid. SetUrl must be called first");
    // An element without any members still loads as a record.
    EXPECT_TRUE(Load<CBrowserSearchA>(Root(u"BrowserSearch", u"")));
    // Taken before the reset so that both lists can be compared: Init has to give the record a
    // new, empty list. If it emptied the existing one, pOld would drop from 2 items to 0 under its
    // holder.
    auto pOld = pList->GetBrowserBookmark();
    LtXmlLib9Data::CClassMetaData::Init(*pList);
    EXPECT_EQ(pOld->GetCount(), 2) << "a caller keeps the old list after a reset";
    EXPECT_EQ(pList->GetBrowserBookmark()->GetCount(), 0);
}

class BrowserRefusals : public testing::TestWithParam<CRefusalCase>
{
};

TEST_P(BrowserRefusals, BadBrowserDocumentsAreRefused)
{
    ExpectRefused(GetParam());
}

// BrowserSearch is a valid root element, as the test above shows, but not an item of a bookmark
// list. The repeated url is refused although both are empty, so the count of elements matters and
// not their content.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrowserRefusals,
    testing::Values(CRefusalCase{"OtherListItem",
                                 Root(u"BrowserBookmarkArray",
                                      u"<ws:BrowserBookmark/><ws:BrowserSearch/>"),
                                 u"Unexpected Element [BrowserSearch]"},
                    CRefusalCase{"RepeatedMember", Root(u"BrowserSearch", u"<ws:url/><ws:url/>"),
                                 u"appears more than once"}),
    [](const auto& info) { return std::string(info.param.lpszName); });
} // namespace
