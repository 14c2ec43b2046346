#pragma once

// Turns whole XML documents into records: the class is chosen by the root
// element's xsi:type when it has one, else by its local name, in the
// target namespace; where a plain record and its A form share a name the A
// form is made. Text, bytes and files are read as a stream that keeps no
// tree (the runtime's CXmlStreamReader); an element of a parsed document is
// read from its tree.

#include "lib/bindings/core/EmptyFactories.h"

namespace Cirrobind
{
class CORVANA_VISIBLE CClassFactory : public CEmptyClassFactory
{
public:
    enum Cirrobind_Classes
    {
        enumCirrobind_Classes_NONE = 0
    };

    static CSmartPtr<LtXmlLib9::CXmlObjectBase> FromXml(const char16_t* lpctXml);
    static CSmartPtr<LtXmlLib9::CXmlObjectBase>
    FromXml(const char16_t* lpctXml, const LtXmlLib9::CXmlSerializationContext& context);
    static CSmartPtr<LtXmlLib9::CXmlObjectBase> FromXmlFile(const char16_t* lpctPath);
    static CSmartPtr<LtXmlLib9::CXmlObjectBase>
    FromXmlFile(const char16_t* lpctPath, const LtXmlLib9::CXmlSerializationContext& context);
    static CSmartPtr<LtXmlLib9::CXmlObjectBase> FromXmlStream(const LtXmlLib9::CBinaryData& data);
    static CSmartPtr<LtXmlLib9::CXmlObjectBase>
    FromXmlStream(const LtXmlLib9::CBinaryData& data,
                  const LtXmlLib9::CXmlSerializationContext& context);
    // Throws CLtInvalidStateException "The element to load has no name" for an
    // element without a name, and CLtException "Failed load the element ..." when
    // no record binds it.
    static CSmartPtr<LtXmlLib9::CXmlObjectBase> FromXmlElement(LtXmlLib9::CXmlElement* pElement);
    static CSmartPtr<LtXmlLib9::CXmlObjectBase>
    FromXmlElement(LtXmlLib9::CXmlElement* pElement,
                   const LtXmlLib9::CXmlSerializationContext& context);

private:
    // The record of the element the reader stands on.
    static CSmartPtr<LtXmlLib9::CXmlObjectBase>
    LoadElement(LtXmlLib9::CXmlReader& reader, const LtXmlLib9::CXmlSerializationContext& context);
    // The record of a whole document read as a stream.
    static CSmartPtr<LtXmlLib9::CXmlObjectBase>
    LoadDocument(LtXmlLib9::CXmlStreamReader& reader,
                 const LtXmlLib9::CXmlSerializationContext& context);
};
} // namespace Cirrobind
