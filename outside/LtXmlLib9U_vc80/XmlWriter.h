#pragma once

// Writes one XML document as UTF-8 text. Elements and attributes in a
// namespace get the prefix that the serialization context declares for it
// (or a made-up one), declared where it is first needed; unqualified names
// carry no prefix, and no default namespace is ever declared. A character
// that XML 1.0 cannot carry (most control characters), and a name or prefix
// that is not an XML name, are refused with CLtException rather than
// written into a document no peer could parse (or one that says more than
// it was given).

#include "outside/LtXmlLib9U_vc80/SerializationContext.h"

#include <string>
#include <string_view>
#include <vector>

namespace LtXmlLib9
{
class CORVANA_VISIBLE CXmlWriter
{
public:
    explicit CXmlWriter(const CXmlSerializationContext& context);

    const CXmlSerializationContext& GetContext() const { return m_context; }

    void WriteDeclaration(std::string_view encoding);
    void StartElement(const std::string& szNamespace, std::string_view name);
    // Only between StartElement and the element's first content.
    void Attribute(const std::string& szNamespace, std::string_view name, std::string_view value);
    void Text(std::string_view value);
    void EndElement();
    // The prefix bound to a namespace at the open element, declaring it there if needed.
    std::string PrefixFor(const std::string& szNamespace);

    std::string& Output() { return m_szOut; }

private:
    struct COpenElement
    {
        std::string szQualifiedName;
        std::size_t nScopeSize;
    };
    std::string Resolve(const std::string& szNamespace, std::string& szDeclaration);
    void CloseStartTag();
    void AppendQualified(const std::string& szPrefix, std::string_view name);

    const CXmlSerializationContext& m_context;
    std::string m_szOut;
    std::vector<COpenElement> m_open;
    std::vector<std::pair<std::string, std::string>> m_scope; // namespace, prefix
    bool m_bStartTagOpen = false;
    int m_nGeneratedPrefixes = 0;
};

// Whether the text is an XML name without a colon (an NCName): what an
// element or attribute local name and a namespace prefix must be.
CORVANA_VISIBLE bool IsXmlName(std::string_view name);

// Appends text escaped for element content or an attribute value; throws
// CLtException on a character XML cannot hold.
CORVANA_VISIBLE void AppendEscaped(std::string& out, std::string_view value, bool bAttribute);
} // namespace LtXmlLib9
