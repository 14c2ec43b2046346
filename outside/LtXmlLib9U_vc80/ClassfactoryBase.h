#pragma once

// Helpers of the generated class factories: the xsi:type of an element,
// the runtime's message formatting and its null check for mandatory members.

#include "platform/base/export.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace LtXmlLib9
{
class CXmlElement;

class CORVANA_VISIBLE CClassfactoryBase
{
public:
    // The local name of the element's xsi:type: the value after its first ":"
    // (the whole value when it has none); "" when the element has no xsi:type.
    static std::u16string GetElementType(const CXmlElement* pElement);
    // The namespace of the element's xsi:type: the one bound to its prefix
    // at the element, or the default namespace in scope when it has none ("",
    // no namespace, when no default is declared). A prefix that is bound to
    // nothing throws CLtException.
    static std::u16string GetElementTypeNamespaceUri(const CXmlElement* pElement);

    // Fills each "%s" of the format with the next argument, in order.
    static std::u16string FormatString(std::u16string_view format,
                                       std::initializer_list<std::u16string_view> args);

    // Throws CLtInvalidParamException "The Property [name] is mandatory, it may node be NULL" for a
    // null value.
    static void Throw_IfPropertyIsNull(const void* pValue, const char16_t* lpctPropertyName);

protected:
    CClassfactoryBase() = default;
    CClassfactoryBase(const CClassfactoryBase&) = default;
    CClassfactoryBase& operator=(const CClassfactoryBase&) = default;
    virtual ~CClassfactoryBase();
};
} // namespace LtXmlLib9
