/*
 * Defines the process-wide default context and the prefix list, which keeps its pairs in UTF-8 and
 * in the order they were added.
 */
#include "outside/LtXmlLib9U_vc80/SerializationContext.h"

#include "platform/base/text.h"

namespace LtXmlLib9
{
CXmlSerializationContext CXmlSerializationContext::m_defaultContext;

void CXmlNamespaceAliases::Add(const char16_t* lpctPrefix, const char16_t* lpctNamespace)
{
    m_aliases.emplace_back(platform::base::Utf16ToUtf8(lpctPrefix),
                           platform::base::Utf16ToUtf8(lpctNamespace));
}

// The first pair added for a namespace wins. The result points into the list, so a later Add may
// invalidate it.
const std::string* CXmlNamespaceAliases::FindPrefix(const std::string& szNamespace) const
{
    for (const auto& [prefix, ns] : m_aliases)
    {
        if (ns == szNamespace)
        {
            return &prefix;
        }
    }
    return nullptr;
}
} // namespace LtXmlLib9
