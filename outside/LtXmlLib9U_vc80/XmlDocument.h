#pragma once

// A parsed XML document and its elements, over libxml2. Element objects
// belong to their document and live as long as it does. Parsing never
// reaches the network and refuses document type declarations (a web-service
// document has none, and they are the way in for entity expansion attacks).

#include "outside/LtXmlLib9U_vc80/BinaryData.h"
#include "outside/LtXmlLib9U_vc80/SerializationContext.h"

#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct _xmlNode;
struct _xmlDoc;

namespace LtXmlLib9
{
class CXmlDocument;
class CXmlStreamReader;

// The namespace declarations in scope while a document is read as a stream,
// innermost last: prefix (null for the default namespace) and namespace.
using CXmlNamespaceScope = std::vector<std::pair<const char*, const char*>>;

// An element as the record reader sees it: its names, its attributes and the
// namespaces in scope. An element of a parsed document (CXmlDocument) also
// gives its children and text; an element read from a stream
// (CXmlStreamReader) lives only while the reader stands on it or inside it,
// and has no tree to walk.
class CORVANA_VISIBLE CXmlElement
{
public:
    struct CAttribute
    {
        const char* lpszNamespace; // "" for none
        const char* lpszName;
        std::string value;
    };

    std::u16string GetLocalName() const;
    std::u16string GetNamespaceURI() const;
    // The namespace bound to a prefix in scope here ("" for no prefix: the default namespace).
    std::u16string LookupNamespaceURI(const std::u16string& wszPrefix) const;
    // The same; false (and "") when nothing is bound to the prefix here.
    bool FindNamespaceURI(const std::u16string& wszPrefix, std::u16string& wszNamespace) const;
    // The value of an attribute, or false when the element has none of that name and namespace.
    bool GetAttribute(const char16_t* lpctNamespace, const char16_t* lpctName,
                      std::u16string& wszValue) const;
    // Every attribute but the namespace declarations, in document order.
    const std::vector<CAttribute>& GetAttributes() const;

    // UTF-8 forms for the runtime's own matching; the namespace is "" when the element has none.
    const char* LocalNameUtf8() const { return m_lpszName; }
    const char* NamespaceUtf8() const { return m_lpszNamespace; }

    // Only for an element of a parsed document; an element read from a
    // stream throws CLtInvalidStateException.
    CXmlElement* GetFirstElement() const;
    CXmlElement* GetNextSiblingElement() const;
    // The concatenated text and CDATA children.
    std::u16string GetText() const;
    std::string TextUtf8() const;
    _xmlNode* GetNode() const { return m_pNode; }
    CXmlDocument* GetDocument() const { return m_pDocument; }

    CXmlElement(_xmlNode* pNode, CXmlDocument* pDocument);
    CXmlElement() = default;

private:
    friend class CXmlStreamReader;

    void RequireTree() const;

    _xmlNode* m_pNode = nullptr;
    CXmlDocument* m_pDocument = nullptr;
    const char* m_lpszName = "";
    const char* m_lpszNamespace = "";
    // Filled when asked, for an element of a document; at once, for one of a stream.
    mutable std::vector<CAttribute> m_attributes;
    mutable bool m_bAttributesRead = false;
    const CXmlNamespaceScope* m_pScope = nullptr;
    std::size_t m_nScopeEnd = 0;
};

class CORVANA_VISIBLE CXmlDocument
{
public:
    explicit CXmlDocument(const CXmlSerializationContext& context);
    ~CXmlDocument();
    CXmlDocument(const CXmlDocument&) = delete;
    CXmlDocument& operator=(const CXmlDocument&) = delete;

    // Each throws CLtException with the parser's message and line on a
    // malformed document, and for a document above the runtime's limit
    // (kMaxDocumentBytes). Load reads only a regular file (CDocumentFile).
    void LoadXml(const char16_t* lpctXml);
    void LoadXmlUtf8(std::string_view xml);
    void Load(const char16_t* lpctPath);
    void LoadXmlStream(const std::uint8_t* pData, std::size_t nLength);

    CXmlElement* GetDocumentElement();
    const CXmlSerializationContext& GetContext() const { return m_context; }

    CXmlElement* Wrap(_xmlNode* pNode);

private:
    void Parse(const char* pData, std::size_t nLength, const char* lpszEncoding);

    const CXmlSerializationContext& m_context;
    _xmlDoc* m_pDoc = nullptr;
    std::deque<CXmlElement> m_elements;
};
} // namespace LtXmlLib9
