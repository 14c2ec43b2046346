/*
 * Supports class factories with the type name an element carries in its xsi:type attribute, and
 * with message formatting and a null check. The attribute is collapsed and split into prefix and
 * local name in one place; one method returns the local name, the other resolves the prefix
 * against the namespaces in scope at the element. The null check builds its message with the
 * formatter.
 */
#include "outside/LtXmlLib9U_vc80/ClassfactoryBase.h"

#include "outside/LtXmlLib9U_vc80/LtException.h"
#include "outside/LtXmlLib9U_vc80/SerializationContext.h"
#include "outside/LtXmlLib9U_vc80/WhitespaceUtils.h"
#include "outside/LtXmlLib9U_vc80/XmlDocument.h"
#include "platform/base/text.h"

namespace LtXmlLib9
{
namespace
{
struct CTypeName
{
    std::string prefix;
    std::string local;
};

// The element's xsi:type split at its colon; false when it has none or an empty one.
bool ReadTypeName(const CXmlElement* pElement, CTypeName& name)
{
    std::u16string value;
    if (!pElement->GetAttribute(kXsiNamespace, u"type", value))
    {
        return false;
    }
    // Collapsed before the split, so blanks around the value do not become part of the prefix or
    // the local name. A value of blanks only counts as no type.
    const std::string text = CWhitespaceUtils::Collapse(platform::base::Utf16ToUtf8(value));
    if (text.empty())
    {
        return false;
    }
    // The local name is everything after the first colon, so a value with two
    // prefixes names no type of the schema.
    const auto colon = text.find(':');
    // "a:b" gives prefix "a" and local "b"; "b" gives an empty prefix; "a:b:c" gives local "b:c".
    name.prefix = colon == std::string::npos ? std::string() : text.substr(0, colon);
    name.local = colon == std::string::npos ? text : text.substr(colon + 1);
    return true;
}
} // namespace

CClassfactoryBase::~CClassfactoryBase() = default;

std::u16string CClassfactoryBase::GetElementType(const CXmlElement* pElement)
{
    CTypeName name;
    return ReadTypeName(pElement, name) ? platform::base::Utf8ToUtf16(name.local)
                                        : std::u16string();
}

std::u16string CClassfactoryBase::GetElementTypeNamespaceUri(const CXmlElement* pElement)
{
    CTypeName name;
    if (!ReadTypeName(pElement, name))
    {
        return {};
    }
    std::u16string ns;
    const std::u16string prefix = platform::base::Utf8ToUtf16(name.prefix);
    // An empty prefix may go unresolved, which means no namespace; a written prefix has to be
    // declared.
    if (!pElement->FindNamespaceURI(prefix, ns) && !prefix.empty())
    {
        throw CLtException(u"The prefix [" + prefix + u"] of the xsi:type [" + prefix + u":" +
                           platform::base::Utf8ToUtf16(name.local) + u"] is not declared");
    }
    return ns;
}

std::u16string CClassfactoryBase::FormatString(std::u16string_view format,
                                               std::initializer_list<std::u16string_view> args)
{
    std::u16string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i)
    {
        // A "%s" with no argument left is copied as it stands: "%s-%s" with the single argument
        // "x" gives "x-%s". Inserted text is not scanned again, so a "%s" inside an argument stays
        // literal.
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
