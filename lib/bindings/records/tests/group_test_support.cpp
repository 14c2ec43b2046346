/*
 * Tests records in both directions against a schema: what a record writes must validate, and what
 * the schema generates must read in and come back in the expected form. Records come from Create
 * and FillEveryMember, sample documents and validation from CReferenceSchema, and failures are
 * reported through gtest, not returned. Pseudo elements are skipped on both the document check and
 * the name check. The refusal check compares message parts for the stream and the tree path.
 */
#include "lib/bindings/records/tests/group_test_support.h"

#include "lib/bindings/records/tests/record_filler.h"
#include "lib/bindings/records/tests/reference_schema.h"
#include "platform/base/text.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace Cirrobind::testing
{
namespace
{
// The kind is read from the class info of an instance, so callers make a record just to ask.
bool StandsForAGroup(const LtXmlLib9::CXmlGeneratedClass& rRecord)
{
    return LtXmlLib9Data::CClassMetaData::ClassInfo(rRecord).GetElementType() ==
           LtXmlLib9Data::ElementType_PseudoElement;
}
} // namespace

void ExpectMatchesReference(const char* lpszGroup, int nClassId)
{
    if (StandsForAGroup(*Create(nClassId)))
    {
        return;
    }
    const CReferenceSchema& schema = CReferenceSchema::Of(lpszGroup);
    const std::string empty = Xml(*Create(nClassId));
    EXPECT_EQ(schema.Validate(empty), "") << empty;

    auto pSource = Create(nClassId);
    // One level deeper than the default depth of 2.
    FillEveryMember(*pSource, 3);
    const std::string filled = Xml(*pSource);
    EXPECT_EQ(schema.Validate(filled), "") << filled;
    auto pCopy = Create(nClassId);
    pCopy->FromXmlStream(pSource->ToXmlStream());
    // Both texts come from the same writer, so they must be equal character for character.
    EXPECT_EQ(Xml(*pCopy), filled);

    CReferenceSchema::CInstance instance;
    try
    {
        // Throws for an element the schema does not declare or a simple type the maker does not
        // know; nothing is left to compare then, so the catch reports it and returns.
        instance = schema.MakeInstance(g_apszElementNames[nClassId]);
    }
    catch (const std::runtime_error& e)
    {
        ADD_FAILURE() << e.what();
        return;
    }
    auto pRead = Create(nClassId);
    const std::u16string message =
        MessageOf([&] { pRead->FromXml(platform::base::Utf8ToUtf16(instance.toRead).c_str()); });
    // Stops here on a failed read, since a partly read record would only add misleading
    // differences below.
    ASSERT_EQ(message, u"<no exception>") << platform::base::Utf16ToUtf8(message) << "\n"
                                          << instance.toRead;
    const std::string written = Xml(*pRead);
    EXPECT_EQ(XmlDifference(instance.written, written), "") << written;
    EXPECT_EQ(schema.Validate(written), "") << written;

    // An element of a parsed document reads the same as the stream.
    LtXmlLib9::CXmlDocument document(LtXmlLib9::CXmlSerializationContext::m_defaultContext);
    document.LoadXmlUtf8(instance.toRead);
    auto pFromTree = Create(nClassId);
    pFromTree->FromXmlElement(document.GetDocumentElement());
    EXPECT_EQ(Xml(*pFromTree), written);
}

void ExpectEveryReferenceElementHasARecord(const char* lpszGroup, const std::vector<int>& classIds)
{
    std::set<std::string> bound;
    for (int nClassId : classIds)
    {
        if (!StandsForAGroup(*Create(nClassId)))
        {
            // The name table must have an entry for each id that gets here, as a string cannot be
            // made from null.
            bound.insert(g_apszElementNames[nClassId]);
        }
    }
    const auto& declared = CReferenceSchema::Of(lpszGroup).GetElements();
    for (const std::string& name : declared)
    {
        EXPECT_TRUE(bound.count(name)) << "no record binds the element " << name;
    }
    for (const std::string& name : bound)
    {
        EXPECT_NE(std::find(declared.begin(), declared.end(), name), declared.end())
            << "the reference schema declares no element " << name;
    }
}

void ExpectRefused(const CRefusalCase& refusal)
{
    const std::u16string message = MessageOf([&] { CClassFactory::FromXml(refusal.xml.c_str()); });
    // An empty expected part would match even "<no exception>", so each case needs real text.
    EXPECT_NE(message.find(refusal.message), std::u16string::npos)
        << platform::base::Utf16ToUtf8(message);
    // The same document parsed first and read from its tree is refused the same way.
    const std::u16string fromTree = MessageOf(
        [&]
        {
            LtXmlLib9::CXmlDocument document(LtXmlLib9::CXmlSerializationContext::m_defaultContext);
            document.LoadXml(refusal.xml.c_str());
            CClassFactory::FromXmlElement(document.GetDocumentElement());
        });
    EXPECT_NE(fromTree.find(refusal.message), std::u16string::npos)
        << platform::base::Utf16ToUtf8(fromTree);
}
} // namespace Cirrobind::testing
