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

struct _xmlNode;
struct _xmlDoc;

namespace LtXmlLib9
{
class CXmlDocument;

class CORVANA_VISIBLE CXmlElement
{
public:
    std::u16string GetLocalName() const;
    std::u16string GetNamespaceURI() const;
    CXmlElement* GetFirstElement() const;
    CXmlElement* GetNextSiblingElement() const;
    // The namespace bound to a prefix in scope here ("" for no prefix: the default namespace).
    std::u16string LookupNamespaceURI(const std::u16string& wszPrefix) const;
    // The same; false (and "") when nothing is bound to the prefix here.
    bool FindNamespaceURI(const std::u16string& wszPrefix, std::u16string& wszNamespace) const;
    // The value of an attribute, or false when the element has none of that name and namespace.
    bool GetAttribute(const char16_t* lpctNamespace, const char16_t* lpctName,
                      std::u16string& wszValue) const;
    // The concatenated text and CDATA children.
    std::u16string GetText() const;

    // UTF-8 forms for the runtime's own matching; the namespace is "" when the element has none.
    const char* LocalNameUtf8() const;
    const char* NamespaceUtf8() const;
    std::string TextUtf8() const;
    _xmlNode* GetNode() const { return m_pNode; }

    CXmlElement(_xmlNode* pNode, CXmlDocument* pDocument) : m_pNode(pNode), m_pDocument(pDocument)
    {
    }

private:
    _xmlNode* m_pNode;
    CXmlDocument* m_pDocument;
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
