#pragma once

// Helpers shared by the record groups' tests: documents in the target
// namespace, loading through the document loader and the text of the
// runtime's exception.

#include "lib/bindings/Cirrobind.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace Cirrobind::testing
{
inline std::u16string Root(const std::u16string& name, const std::u16string& inner,
                           const std::u16string& attrs = u"")
{
    return u"<ws:" + name + u" xmlns:ws=\"" + g_wszTargetNamespace + u"\" xmlns:xsi=\"" +
           LtXmlLib9::kXsiNamespace + u"\"" + attrs + u">" + inner + u"</ws:" + name + u">";
}

template <class T>
CSmartPtr<T> Load(const std::u16string& xml)
{
    auto p = LtXmlLib9::dynamic_pointer_cast<T>(CClassFactory::FromXml(xml.c_str()));
    EXPECT_TRUE(p) << "the document did not load as the expected class";
    return p;
}

template <class F>
std::u16string MessageOf(F f)
{
    try
    {
        f();
    }
    catch (const LtXmlLib9::CLtException& e)
    {
        return e.GetMsg();
    }
    return u"<no exception>";
}

inline std::u16string ClassNameOf(LtXmlLib9::CXmlObjectBase* p)
{
    return dynamic_cast<CInstanceMonitor&>(*p).GetInstanceClassName();
}

// The record of the class id against its group's reference schema
// (reference_schema.h): as made and with every member set it writes a
// document that the schema accepts, reading that document back gives the
// same document, and the schema's own document for the record's element reads
// into the record (as a stream and from a parsed document alike) and is
// written back as the schema has it. A record that
// stands for a content group has no element of its own and is checked
// through the records that hold it.
void ExpectMatchesReference(const char* lpszGroup, int nClassId);

// The group's reference schema declares an element for every record of the
// class ids and no other.
void ExpectEveryReferenceElementHasARecord(const char* lpszGroup, const std::vector<int>& classIds);

struct CRefusalCase
{
    const char* lpszName;
    std::u16string xml;
    std::u16string message; // a part of the expected message
};

inline void PrintTo(const CRefusalCase& c, std::ostream* os)
{
    *os << c.lpszName;
}

// Loading the document fails with a message that holds the expected part,
// read as a stream and read from a parsed document alike.
void ExpectRefused(const CRefusalCase& refusal);
} // namespace Cirrobind::testing
