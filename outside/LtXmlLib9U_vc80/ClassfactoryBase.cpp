#include "outside/LtXmlLib9U_vc80/ClassfactoryBase.h"

#include "outside/LtXmlLib9U_vc80/LtException.h"
#include "outside/LtXmlLib9U_vc80/SerializationContext.h"
#include "outside/LtXmlLib9U_vc80/XmlDocument.h"

namespace LtXmlLib9
{
namespace
{
bool TypeAttribute(const CXmlElement* pElement, std::u16string& wszValue)
{
    return pElement->GetAttribute(kXsiNamespace, u"type", wszValue) && !wszValue.empty();
}
} // namespace

CClassfactoryBase::~CClassfactoryBase() = default;

std::u16string CClassfactoryBase::GetElementType(const CXmlElement* pElement)
{
    std::u16string value;
    if (!TypeAttribute(pElement, value))
    {
        return {};
    }
    const auto colon = value.find(u':');
    return colon == std::u16string::npos ? value : value.substr(colon + 1);
}

std::u16string CClassfactoryBase::GetElementTypeNamespaceUri(const CXmlElement* pElement)
{
    std::u16string value;
    if (!TypeAttribute(pElement, value))
    {
        return {};
    }
    const auto colon = value.find(u':');
    if (colon != std::u16string::npos)
    {
        std::u16string ns = pElement->LookupNamespaceURI(value.substr(0, colon));
        if (!ns.empty())
        {
            return ns;
        }
    }
    return pElement->GetNamespaceURI();
}

std::u16string CClassfactoryBase::FormatString(std::u16string_view format,
                                               std::initializer_list<std::u16string_view> args)
{
    std::u16string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i)
    {
        if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u's' &&
            next != args.end())
        {
            out += *next++;
            ++i;
        }
        else
        {
            out += format[i];
        }
    }
    return out;
}

void CClassfactoryBase::Throw_IfPropertyIsNull(const void* pValue, const char16_t* lpctPropertyName)
{
    if (!pValue)
    {
        throw CLtInvalidParamException(FormatString(
            u"The Property [%s] is mandatory, it may node be NULL", {lpctPropertyName}));
    }
}
} // namespace LtXmlLib9
