#pragma once

// Settings that steer reading and writing: the namespace prefixes used when
// writing, whether a derived record names its type (xsi:type), and whether
// attributes that a record does not declare are refused or passed over.
// The default context is process-wide; the library that owns the records
// configures it once when it is loaded, before any record exists.

#include "platform/base/export.h"

#include <string>
#include <utility>
#include <vector>

namespace LtXmlLib9
{
inline constexpr char16_t kXsiNamespace[] = u"http://www.w3.org/2001/XMLSchema-instance";

class CORVANA_VISIBLE CXmlNamespaceAliases
{
public:
    void Add(const char16_t* lpctPrefix, const char16_t* lpctNamespace);
    // The prefix declared for a namespace, or null.
    const std::string* FindPrefix(const std::string& szNamespace) const;

private:
    std::vector<std::pair<std::string, std::string>> m_aliases; // prefix, namespace (UTF-8)
};

class CORVANA_VISIBLE CXmlSerializationContext
{
public:
    static CXmlSerializationContext m_defaultContext;

    // 0: element and attribute names match only together with their namespaces.
    void SetSchemaType(int nSchemaType) { m_nSchemaType = nSchemaType; }
    int GetSchemaType() const { return m_nSchemaType; }

    CXmlNamespaceAliases& GetNamespaceAliases() { return m_aliases; }
    const CXmlNamespaceAliases& GetNamespaceAliases() const { return m_aliases; }

    void SetWriteTypeAttribute(bool bWrite) { m_bWriteTypeAttribute = bWrite; }
    bool GetWriteTypeAttribute() const { return m_bWriteTypeAttribute; }

    void SetIgnoreUnknownAttributes(bool bIgnore) { m_bIgnoreUnknownAttributes = bIgnore; }
    bool GetIgnoreUnknownAttributes() const { return m_bIgnoreUnknownAttributes; }

private:
    int m_nSchemaType = 0;
    CXmlNamespaceAliases m_aliases;
    bool m_bWriteTypeAttribute = true;
    bool m_bIgnoreUnknownAttributes = false;
};
} // namespace LtXmlLib9
