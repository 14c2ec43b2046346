/*
 * Brings every way of loading a record down to LoadElement: text, bytes and files go through
 * LoadDocument on a stream reader, while an element of a parsed document gets a tree reader.
 * LoadElement settles a name and namespace, looks up the class id, has ws::CClassFactory create
 * the record and then lets that record read itself from the same reader. The overloads without a
 * context pass the shared default one.
 */
#include "lib/bindings/core/DocumentFactory.h"

#include "lib/bindings/ClassFactory.h"
#include "lib/bindings/records/RecordBase.h"
#include "platform/base/text.h"

#include <cstring>

namespace Cirrobind
{
CSmartPtr<LtXmlLib9::CXmlObjectBase> CClassFactory::FromXml(const char16_t* lpctXml)
{
    return FromXml(lpctXml, LtXmlLib9::CXmlSerializationContext::m_defaultContext);
}

CSmartPtr<LtXmlLib9::CXmlObjectBase>
CClassFactory::FromXml(const char16_t* lpctXml, const LtXmlLib9::CXmlSerializationContext& context)
{
    LtXmlLib9::CXmlStreamReader reader(lpctXml);
    return LoadDocument(reader, context);
}

CSmartPtr<LtXmlLib9::CXmlObjectBase> CClassFactory::FromXmlFile(const char16_t* lpctPath)
{
    return FromXmlFile(lpctPath, LtXmlLib9::CXmlSerializationContext::m_defaultContext);
}

CSmartPtr<LtXmlLib9::CXmlObjectBase>
CClassFactory::FromXmlFile(const char16_t* lpctPath,
                           const LtXmlLib9::CXmlSerializationContext& context)
{
    // The object returned by OpenFile is a temporary that lives to the end of this statement, so
    // the reader outlasts the load.
    return LoadDocument(*LtXmlLib9::CXmlStreamReader::OpenFile(lpctPath), context);
}

CSmartPtr<LtXmlLib9::CXmlObjectBase>
CClassFactory::FromXmlStream(const LtXmlLib9::CBinaryData& data)
{
    return FromXmlStream(data, LtXmlLib9::CXmlSerializationContext::m_defaultContext);
}

CSmartPtr<LtXmlLib9::CXmlObjectBase>
CClassFactory::FromXmlStream(const LtXmlLib9::CBinaryData& data,
                             const LtXmlLib9::CXmlSerializationContext& context)
{
    LtXmlLib9::CXmlStreamReader reader(reinterpret_cast<const char*>(data.GetData()),
                                       data.GetLength(), false);
    return LoadDocument(reader, context);
}

CSmartPtr<LtXmlLib9::CXmlObjectBase>
CClassFactory::LoadDocument(LtXmlLib9::CXmlStreamReader& reader,
                            const LtXmlLib9::CXmlSerializationContext& context)
{
    CSmartPtr<LtXmlLib9::CXmlObjectBase> pObject;
    // The record is built inside the callback and carried out through pObject, which stays null if
    // Read returns without calling it.
    reader.Read([&] { pObject = LoadElement(reader, context); });
    return pObject;
}

CSmartPtr<LtXmlLib9::CXmlObjectBase> CClassFactory::FromXmlElement(LtXmlLib9::CXmlElement* pElement)
{
    return FromXmlElement(pElement, LtXmlLib9::CXmlSerializationContext::m_defaultContext);
}

CSmartPtr<LtXmlLib9::CXmlObjectBase>
CClassFactory::FromXmlElement(LtXmlLib9::CXmlElement* pElement,
                              const LtXmlLib9::CXmlSerializationContext& context)
{
    LtXmlLib9::CXmlTreeReader reader(pElement);
    return LoadElement(reader, context);
}

CSmartPtr<LtXmlLib9::CXmlObjectBase>
CClassFactory::LoadElement(LtXmlLib9::CXmlReader& reader,
                           const LtXmlLib9::CXmlSerializationContext& context)
{
    const LtXmlLib9::CXmlElement* pElement = reader.Current();
    // An empty type name means the element is looked up by its own name. The namespace has to be
    // picked before name falls back to the local name, because the same emptiness test decides
    // both.
    std::u16string name = GetElementType(pElement);
    std::u16string ns =
        name.empty() ? pElement->GetNamespaceURI() : GetElementTypeNamespaceUri(pElement);
    if (name.empty())
    {
        name = pElement->GetLocalName();
    }
    if (name.empty())
    {
        throw LtXmlLib9::CLtInvalidStateException(u"The element to load has no name");
    }
    // Every class is tested in id order and the last match wins, so the A form
    // (the higher id) is made where both forms bind a name.
    int nMatch = 0;
    if (ns == g_wszTargetNamespace)
    {
        const std::string utf8Name = platform::base::Utf16ToUtf8(name);
        // Null table entries are skipped, and names compare exactly, so Controlids does not find
        // controlIDs.
        for (int nClassId = 1; nClassId <= 256; ++nClassId)
        {
            if (g_apszElementNames[nClassId] && utf8Name == g_apszElementNames[nClassId])
            {
                nMatch = nClassId;
            }
        }
    }
    if (!nMatch)
    {
        // The message names the element itself, even when it was its xsi:type that matched
        // nothing.
        throw LtXmlLib9::CLtException(
            FormatString(u"Failed load the element %s:%s. No appropriate class exists to load the "
                         u"data into. Ensure that the "
                         u"XML document complies with the schema.",
                         {pElement->GetLocalName(), pElement->GetNamespaceURI()}));
    }
    CSmartPtr<LtXmlLib9::CXmlObjectBase> pObject =
        ws::CClassFactory::CreateClass(nMatch, name.c_str());
    // Casting to a reference throws std::bad_cast on a mismatch instead of yielding null.
    dynamic_cast<LtXmlLib9::CXmlGeneratedClass&>(*pObject).FromXmlReader(reader, context);
    return pObject;
}
} // namespace Cirrobind
