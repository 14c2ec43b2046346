/*
 * Checks the search for XML elements by a path of names separated by slashes, and for a child by
 * its text. Both run on one small document that the fixture parses again for each test. Path cases
 * start at the document and recognise the found element by its text or id, while the other tests
 * compare element pointers directly.
 */
#include "lib/common/XmlPathHelpers.h"

#include <gtest/gtest.h>
#include <string>
#include <tinyxml2.h>

namespace
{
constexpr const char* kDocument =
    "<CDS><CD id='1'><Title>First</Title></CD><CD id='2'/>"
    "<Genres><g>Rock</g><g><!-- note -->Jazz</g><g>jazz</g><g>Caf\xC3\x89</g></Genres>"
    "</CDS>";

class XmlPathTest : public testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running on a document that did not parse.
    void SetUp() override { ASSERT_EQ(m_doc.Parse(kDocument), tinyxml2::XML_SUCCESS); }
    // Owns the elements, so pointers found in it are valid only as long as the fixture lives.
    tinyxml2::XMLDocument m_doc;
};

struct PathCase
{
    const char* name;
    const char* path;
    const char* expectedText; // the found element's text, or its id; null: nothing found
};

class FindXmlNodeByPathTest : public XmlPathTest, public testing::WithParamInterface<PathCase>
{
};

TEST_P(FindXmlNodeByPathTest, Follows)
{
    const PathCase& c = GetParam();
    tinyxml2::XMLElement* found = FindXmlNodeByPath(&m_doc, c.path);
    if (c.expectedText == nullptr)
    {
        EXPECT_EQ(found, nullptr);
        return;
    }
    ASSERT_NE(found, nullptr);
    // GetText gives null for the first CD, whose first child is an element, and for the empty
    // second one, so the id tells them apart.
    const char* text = found->GetText() != nullptr ? found->GetText() : found->Attribute("id");
    EXPECT_STREQ(text, c.expectedText);
}

// Empty segments are skipped, so doubled, missing or trailing slashes make no difference. A path
// without any segment finds nothing instead of the starting node. Of the two CD elements the first
// wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindXmlNodeByPathTest,
    testing::Values(PathCase{"FirstChild", "/CDS/CD", "1"},
                    PathCase{"Deeper", "/CDS/CD/Title", "First"},
                    PathCase{"DoubledSlashes", "//CDS//CD", "1"},
                    PathCase{"NoLeadingSlash", "CDS/CD/", "1"}, PathCase{"OneSlash", "/", nullptr},
                    PathCase{"Empty", "", nullptr}, PathCase{"CaseSensitive", "/cds/cd", nullptr},
                    PathCase{"MissingSegment", "/CDS/DVD", nullptr}),
    [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

TEST_F(XmlPathTest, FindXmlNodeByPathStartsAtTheGivenNode)
{
    tinyxml2::XMLElement* cds = m_doc.FirstChildElement("CDS");
    EXPECT_EQ(FindXmlNodeByPath(cds, "CD"), cds->FirstChildElement("CD"));
    EXPECT_EQ(FindXmlNodeByPath(nullptr, "/CDS"), nullptr);
    EXPECT_EQ(FindXmlNodeByPath(&m_doc, nullptr), nullptr);
}

TEST_F(XmlPathTest, FindXmlChildByTextIgnoresCaseAndNonTextChildren)
{
    tinyxml2::XMLElement* genres = FindXmlNodeByPath(&m_doc, "/CDS/Genres");
    ASSERT_NE(genres, nullptr);
    tinyxml2::XMLElement* jazz = FindXmlChildByText(genres, "JAZZ");
    ASSERT_NE(jazz, nullptr);
    // The third g is expected: the second one also reads Jazz, but behind a comment, and would be
    // found first if that text counted.
    EXPECT_EQ(jazz, genres->FirstChildElement()->NextSiblingElement()->NextSiblingElement())
        << "the child that starts with a comment has no own text";
    EXPECT_NE(FindXmlChildByText(genres, "caf\xC3\xA9"), nullptr) << "case folded beyond ASCII";
    EXPECT_EQ(FindXmlChildByText(genres, "Pop"), nullptr);
    // An empty text finds nothing, not a child without text.
    EXPECT_EQ(FindXmlChildByText(genres, ""), nullptr);
    EXPECT_EQ(FindXmlChildByText(genres, nullptr), nullptr);
    EXPECT_EQ(FindXmlChildByText(nullptr, "Rock"), nullptr);
}
} // namespace
