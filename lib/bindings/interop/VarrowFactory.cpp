// Chooses the concrete record for an element of the abstract type by its
// xsi:type: "PSTSVarrow" or "PSValueAggregate" in the target namespace;
// anything else gives no record.

#include "lib/bindings/Cirrobind.h"

namespace ws
{
IPSTSVarrow::~IPSTSVarrow() = default;

CSmartPtr<LtXmlLib9::CXmlObjectBase>
CClassFactory::IPSTSVarrowCreateObject(LtXmlLib9::CXmlElement* pElement)
{
    const std::u16string type = GetElementType(pElement);
    if (type.empty() || GetElementTypeNamespaceUri(pElement) != Cirrobind::g_wszTargetNamespace)
    {
        return nullptr;
    }
    if (type == u"PSTSVarrow")
    {
        return CreateClass(enumws_Classes_CPSTSVarrowA, u"PSTSVarrow");
    }
    if (type == u"PSValueAggregate")
    {
        // The plain form: an xsi:type never makes the A form.
        return CreateClass(enumws_Classes_CPSValueAggregate, u"PSValueAggregate");
    }
    return nullptr;
}
} // namespace ws
